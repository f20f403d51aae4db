#pragma once
// What a media worker tells the main window, one typed call per message: the message numbers and
// which of wParam or lParam carries a value are decided here once, and read back in one place
// (TarnwickEventAdapter). Each posts without waiting; a null window receives nothing.
#include "TarnwickMessages.h"

namespace tarnwick::app::WorkerMessages {

inline void WorkerStarted(QObject* window) { PostMessage(window, WM_MEDIATHREAD_STARTED); }
inline void WorkerEnded(QObject* window, int mediaId) { PostMessage(window, WM_MEDIATHREAD_ENDED, mediaId); }
// The medium's row is to be read again.
inline void MediumChanged(QObject* window, int mediaId) { PostMessage(window, WM_MEDIA_STATUS_UPDATE, 0, mediaId); }
inline void MediumScanned(QObject* window) { PostMessage(window, WM_SCANNEDMEDIA_INCREMENT); }
inline void ErrorsAdded(QObject* window, int count) { PostMessage(window, WM_ERRORS_ADD, 0, count); }

} // namespace tarnwick::app::WorkerMessages
