// Compiled with the include paths of the content tree's library only: the configuration is a
// higher layer, so its header must not be found.
#include "Config/CTarnwickConfiguration.h"
