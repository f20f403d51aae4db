/*
 * Posts events carrying a message number, two integers and a payload, and binds a stop flag per
 * thread for IsStopRequestedOnThisThread to read.
 */
#include "TarnwickMessages.h"

#include <utility>

namespace tarnwick {

namespace {
thread_local const std::atomic<bool>* boundStopFlag = nullptr;
}

// The message number becomes the QEvent type.
TarnwickEvent::TarnwickEvent(int message, qint64 w, qint64 l, std::any value)
    : QEvent(static_cast<QEvent::Type>(message)), wParam(w), lParam(l), payload(std::move(value))
{
}

TarnwickEvent::~TarnwickEvent() = default;

void PostMessage(QObject* target, int message, qint64 wParam, qint64 lParam, std::any payload)
{
    if (target == nullptr)
        return;
    QCoreApplication::postEvent(target, new TarnwickEvent(message, wParam, lParam, std::move(payload)));
}

// Keeps the earlier binding, so nested bindings on one thread unwind in order.
StopFlagBinding::StopFlagBinding(const std::atomic<bool>* flag) : previous(boundStopFlag)
{
    boundStopFlag = flag;
}

StopFlagBinding::~StopFlagBinding()
{
    boundStopFlag = previous;
}

bool IsStopRequestedOnThisThread()
{
    const std::atomic<bool>* flag = boundStopFlag;
    // False when no flag is bound on this thread.
    return flag != nullptr && flag->load(std::memory_order_acquire);
}

} // namespace tarnwick
