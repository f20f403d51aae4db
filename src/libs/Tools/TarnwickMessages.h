#pragma once
// The program's own messages between media workers, dialogs and the main window. A posted
// message is a TarnwickEvent whose event type is the message number (all numbers lie in Qt's
// user range); its payloads travel as values inside the event, so there is nothing to free.
//
// The stop request of a media worker does not travel as an event: it is a sticky atomic flag
// of the worker, bound to the worker's thread, that the stop checks read.
#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <any>
#include <atomic>

namespace tarnwick {

enum TarnwickMessage : int {
    WM_MEDIATHREAD_STOP = 1625,
    WM_MEDIA_STATUS_UPDATE = 1626,
    WM_QUERYWINDOW_SIZE = 1627,
    WM_QUERYWINDOW_POS = 1628,
    WM_QUERYCOLUMNS_UPDATE = 1629,
    WM_MEDIATHREAD_ISRUNNING = 1630,
    WM_MEDIATHREAD_CANCEL = 1631,
    WM_MEDIAINFO_SHOW = 1632,
    WM_MEDIATHREAD_STARTED = 1633,
    WM_MEDIATHREAD_ENDED = 1634,
    WM_SCANNEDMEDIA_INCREMENT = 1635,
    WM_TRANSFERREDFILES_ADD = 1636,
    WM_ERRORS_ADD = 1637,
    WM_ACTIVATE_INSTANCE = 2345,
    WM_PREVIEW_ENABLE = 2346,
};

// One posted message. wParam and lParam carry the integer payloads (a media id, a count, a
// width ...); payload carries a value of another type (the column list of 1629).
class TarnwickEvent : public QEvent {
public:
    TarnwickEvent(int message, qint64 wParam = 0, qint64 lParam = 0, std::any payload = {});
    ~TarnwickEvent() override;

    int Message() const { return static_cast<int>(type()); }
    qint64 WParam() const { return wParam; }
    qint64 LParam() const { return lParam; }
    const std::any& Payload() const { return payload; }

private:
    qint64 wParam;
    qint64 lParam;
    std::any payload;
};

// Posts a message to target without waiting; nothing when target is null.
void PostMessage(QObject* target, int message, qint64 wParam = 0, qint64 lParam = 0, std::any payload = {});

// Binds a worker's stop flag to the calling thread for the lifetime of the object, so that
// IsStopRequestedOnThisThread reads it. Bindings nest; the previous one comes back at the end.
class StopFlagBinding {
public:
    explicit StopFlagBinding(const std::atomic<bool>* flag);
    ~StopFlagBinding();
    StopFlagBinding(const StopFlagBinding&) = delete;
    StopFlagBinding& operator=(const StopFlagBinding&) = delete;

private:
    const std::atomic<bool>* previous;
};

// Whether the flag bound to this thread is set; false when no flag is bound.
bool IsStopRequestedOnThisThread();

} // namespace tarnwick
