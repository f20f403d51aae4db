#include "media/TarnwickEventAdapter.h"

#include "TarnwickMessages.h"

namespace tarnwick::app {

TarnwickEventAdapter::TarnwickEventAdapter(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("eventAdapter"));
}

bool TarnwickEventAdapter::event(QEvent* event)
{
    auto* message = dynamic_cast<TarnwickEvent*>(event);
    if (message == nullptr)
        return QObject::event(event);
    const auto w = static_cast<int>(message->WParam());
    const auto l = static_cast<int>(message->LParam());
    switch (message->Message()) {
    case WM_MEDIA_STATUS_UPDATE: emit mediaStatusChanged(l); break;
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
    case WM_TRANSFERREDFILES_ADD: emit filesTransferred(l); break;
    case WM_ERRORS_ADD: emit errorsAdded(l); break;
    case WM_ACTIVATE_INSTANCE: emit activationRequested(); break;
    case WM_PREVIEW_ENABLE: emit previewEnabled(w == 1); break;
    default: return QObject::event(event);
    }
    return true;
}

} // namespace tarnwick::app
