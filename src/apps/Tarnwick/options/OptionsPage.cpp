#include "options/OptionsPage.h"

// The page base has no code of its own; this unit gives its meta-object a home.
