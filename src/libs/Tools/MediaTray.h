#pragma once
// The tray of a CD/DVD drive: after the import of a disc the program can hand it back to the
// user. Only a CD or DVD is ever unmounted and ejected; a USB medium or a folder is left
// alone.
#include "MediumClassifier.h"

#include <QString>

namespace tarnwick {

// Opens (open true) or closes the tray of the drive whose medium holds path (the medium's
// root or a folder on it). Opening unmounts the medium first; when it cannot be unmounted (a
// file on it is still open) the failure is logged and the disc stays in. True when the tray
// was moved; every failure is logged.
bool OpenMediaTray(const QString& path, bool open, const MediumClassifier& classifier = ClassifyMount);

} // namespace tarnwick
