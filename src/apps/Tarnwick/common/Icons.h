#pragma once
// The program's own icons, drawn here so they stay sharp at any scale.
#include <QIcon>

#include <vector>

namespace tarnwick::app {

// The window and tray icon: a disc with an arrow into the archive.
QIcon ProgramIcon();
// The eight frames shown in turn while media are processed: a light running round the disc.
std::vector<QIcon> AnimationIcons();
// The state images of the status list: 0 finished, 1 detected or update, 2 running, 3 failed.
QIcon StateIcon(int index);

} // namespace tarnwick::app
