#pragma once
// The navigation icons of the processing wizard's pages, drawn here so they stay sharp at any
// scale.
#include <QIcon>

namespace tarnwick::app {

// The icon of a page kind (CProcessPage::PageType); an empty icon for an unknown kind.
QIcon WizardPageIcon(int pageType);

} // namespace tarnwick::app
