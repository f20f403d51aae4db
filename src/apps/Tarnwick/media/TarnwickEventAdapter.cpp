#include "media/TarnwickEventAdapter.h"

#include "TarnwickMessages.h"

#include <algorithm>
#include <utility>

namespace tarnwick::app {

TarnwickEventAdapter::TarnwickEventAdapter(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("eventAdapter"));
    m_flush.setSingleShot(true);
    m_flush.setInterval(kCoalesceMs);
    connect(&m_flush, &QTimer::timeout, this, &TarnwickEventAdapter::Flush);
}

void TarnwickEventAdapter::Flush()
{
    m_flush.stop();
    // Taken first: a slot may post again, or run the event loop.
    const int transferred = std::exchange(m_transferred, 0);
    const std::vector<int> changed = std::exchange(m_changedMedia, {});
    if (transferred > 0)
        emit filesTransferred(transferred);
    for (const int mediaId : changed)
        emit mediaStatusChanged(mediaId);
}

bool TarnwickEventAdapter::event(QEvent* event)
{
    auto* message = dynamic_cast<TarnwickEvent*>(event);
    if (message == nullptr)
        return QObject::event(event);
    const auto w = static_cast<int>(message->WParam());
    const auto l = static_cast<int>(message->LParam());
    switch (message->Message()) {
    case WM_MEDIA_STATUS_UPDATE:
        if (std::find(m_changedMedia.begin(), m_changedMedia.end(), l) == m_changedMedia.end())
            m_changedMedia.push_back(l);
        if (!m_flush.isActive())
            m_flush.start();
        return true;
    case WM_TRANSFERREDFILES_ADD:
        // A count below one adds nothing (as the counter's owner takes it).
        if (l > 0)
            m_transferred += l;
        if (!m_flush.isActive())
            m_flush.start();
        return true;
    default:
        break;
    }
    // What was added up goes first, so every other message is told in its place.
    Flush();
    switch (message->Message()) {
    case WM_QUERYWINDOW_SIZE: emit queryWindowSizeChanged(w, l); break;
    case WM_QUERYWINDOW_POS: emit queryWindowMoved(w, l); break;
    case WM_QUERYCOLUMNS_UPDATE:
        // A payload of another type is ignored like a missing one.
        if (const auto* columns = std::any_cast<sColumnList>(&message->Payload()))
            emit queryColumnsChanged(*columns);
        break;
    case WM_MEDIATHREAD_STARTED: emit workerStarted(); break;
    case WM_MEDIATHREAD_ENDED: emit workerEnded(w); break;
    case WM_SCANNEDMEDIA_INCREMENT: emit mediaScanned(); break;
    case WM_ERRORS_ADD: emit errorsAdded(l); break;
    case WM_ACTIVATE_INSTANCE: emit activationRequested(); break;
    case WM_PREVIEW_ENABLE: emit previewEnabled(w == 1); break;
    default: return QObject::event(event);
    }
    return true;
}

} // namespace tarnwick::app
