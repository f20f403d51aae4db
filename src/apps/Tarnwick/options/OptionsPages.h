#pragma once
// The pages and entry dialogs that the program's options sheet holds beyond its own General and
// Media pages: one place that knows them all, so the sheet and the main window know none.
#include "options/OptionsSheet.h"

namespace tarnwick::app {

void AddOptionsPages(COptionsSheet::Services& services);

} // namespace tarnwick::app
