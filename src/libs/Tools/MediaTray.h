#pragma once
// The tray of a CD/DVD drive: after the import of a disc the program can hand it back to the
// user. Only a CD or DVD is ever unmounted and ejected; a USB medium or a folder is left
// alone.
#include "MediumClassifier.h"

#include <QString>

#include <functional>

class QObject;

namespace tarnwick {

// Opens (open true) or closes the tray of the drive whose medium holds path (the medium's
// root or a folder on it). Opening unmounts the medium first; when it cannot be unmounted (a
// file on it is still open) the failure is logged and the disc stays in. True when the tray
// was moved; every failure is logged.
// It blocks for as long as the drive and the disks service take (the service is given up after
// 30 s): for a worker thread, never for the window thread.
bool OpenMediaTray(const QString& path, bool open, const MediumClassifier& classifier = ClassifyMount);

// The same for the window thread: returns at once, moves the tray on a thread of the platform
// layer, and calls done(moved) on context's thread when that has ended (within the bound above),
// unless context is gone by then. Call on context's thread; done may be empty.
void OpenMediaTrayAsync(const QString& path, bool open, QObject* context, std::function<void(bool)> done = {},
                        MediumClassifier classifier = ClassifyMount);

// Waits up to msecs for trays still being moved by OpenMediaTrayAsync; true when none is left.
// For the program's exit once its window is gone, and for tests.
bool WaitForMediaTrays(int msecs);

} // namespace tarnwick
