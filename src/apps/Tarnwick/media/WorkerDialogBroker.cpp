#include "media/WorkerDialogBroker.h"

#include "TarnwickLog.h"

#include <QDialog>
#include <QThread>

#include <chrono>
#include <vector>

namespace tarnwick::app {

namespace {
// How often a waiting worker looks at its stop flag.
constexpr std::chrono::milliseconds kStopPollInterval(100);

const char* KindName(WorkerDialogKind kind)
{
    switch (kind) {
    case WorkerDialogKind::BrowseFolder: return "folder dialog";
    case WorkerDialogKind::ProcessWizard: return "processing wizard";
    case WorkerDialogKind::ChooseDestination: return "destination dialog";
    case WorkerDialogKind::Question: return "question";
    }
    return "dialog";
}
} // namespace

// One request between a worker and the GUI thread. The worker and the GUI thread each hold it,
// so it lives until both are done with it.
struct WorkerDialogBroker::Pending {
    std::uint64_t id = 0;
    WorkerDialogRequest request;
    std::mutex mutex;
    std::condition_variable changed;
    bool settled = false;  // the answer is fixed
    bool released = false; // the GUI thread holds no dialog for it any more
    WorkerDialogAnswer answer;
    // GUI thread only.
    QPointer<QDialog> dialog;
};

WorkerDialogBroker::WorkerDialogBroker(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("workerDialogBroker"));
    qRegisterMetaType<WorkerDialogKind>("tarnwick::app::WorkerDialogKind");
    qRegisterMetaType<WorkerDialogOutcome>("tarnwick::app::WorkerDialogOutcome");
}

WorkerDialogBroker::~WorkerDialogBroker()
{
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_closed = true;
    }
    // No loop may run after this to delete them later.
    CancelWhere([](const Pending&) { return true; }, true);
}

void WorkerDialogBroker::SetOpener(WorkerDialogKind kind, Opener opener)
{
    if (opener)
        m_openers[kind] = std::move(opener);
    else
        m_openers.erase(kind);
}

bool WorkerDialogBroker::HasOpener(WorkerDialogKind kind) const
{
    return m_openers.count(kind) != 0;
}

WorkerDialogAnswer WorkerDialogBroker::Ask(const WorkerDialogRequest& request, const std::atomic<bool>* stopFlag)
{
    WorkerDialogAnswer answer;
    if (QThread::currentThread() == thread()) {
        // Waiting here would freeze the window that must show the dialog.
        TW_ERROR("[" << request.mediaId << "] A " << KindName(request.Kind())
                     << " cannot be asked for on the user-interface thread (internal error)");
        answer.outcome = WorkerDialogOutcome::NotAvailable;
        return answer;
    }
    const auto stopped = [stopFlag] { return stopFlag != nullptr && stopFlag->load(std::memory_order_acquire); };
    auto pending = std::make_shared<Pending>();
    pending->request = request;
    {
        // Registered before the GUI thread sees it, so a Cancel in between is not lost.
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        if (stopped() || m_closed) {
            answer.outcome = WorkerDialogOutcome::Cancelled;
            return answer;
        }
        pending->id = m_nextId++;
        m_pending[pending->id] = pending;
    }
    QMetaObject::invokeMethod(this, [this, pending] { Open(pending); }, Qt::QueuedConnection);

    std::unique_lock<std::mutex> lock(pending->mutex);
    while (!pending->settled) {
        pending->changed.wait_for(lock, kStopPollInterval);
        if (!pending->settled && stopped()) {
            // The stop ends the wait now; the GUI thread closes the dialog when it gets to it.
            pending->settled = true;
            pending->answer = WorkerDialogAnswer();
            pending->answer.outcome = WorkerDialogOutcome::Cancelled;
            const std::uint64_t id = pending->id;
            const int mediaId = request.mediaId;
            const WorkerDialogKind kind = request.Kind();
            QMetaObject::invokeMethod(
                this,
                [this, id, mediaId, kind] {
                    if (Retire(id))
                        emit requestFinished(mediaId, kind, WorkerDialogOutcome::Cancelled);
                },
                Qt::QueuedConnection);
        }
    }
    // A wizard works on the worker's own objects: they must not go before its window is gone.
    // (Every way out of the GUI side, the broker's end included, releases the request.)
    const WizardRequest* wizard = request.As<WizardRequest>();
    if (wizard != nullptr && wizard->content != nullptr)
        pending->changed.wait(lock, [&] { return pending->released; });
    return pending->answer;
}

namespace {

template <typename Record>
WorkerDialogReply<Record> Typed(const WorkerDialogAnswer& answer)
{
    WorkerDialogReply<Record> reply;
    reply.outcome = answer.outcome;
    if (const Record* record = answer.As<Record>())
        reply.answer = *record;
    return reply;
}

} // namespace

WorkerDialogReply<FolderAnswer> WorkerDialogBroker::AskFolder(int mediaId, FolderRequest request,
                                                              const std::atomic<bool>* stopFlag)
{
    return Typed<FolderAnswer>(Ask(WorkerDialogRequest{mediaId, std::move(request)}, stopFlag));
}

WorkerDialogReply<DestinationAnswer> WorkerDialogBroker::AskDestination(int mediaId, DestinationRequest request,
                                                                        const std::atomic<bool>* stopFlag)
{
    return Typed<DestinationAnswer>(Ask(WorkerDialogRequest{mediaId, std::move(request)}, stopFlag));
}

WorkerDialogOutcome WorkerDialogBroker::AskWizard(int mediaId, WizardRequest request, const std::atomic<bool>* stopFlag)
{
    request.mediaId = mediaId;
    return Ask(WorkerDialogRequest{mediaId, std::move(request)}, stopFlag).outcome;
}

WorkerDialogOutcome WorkerDialogBroker::AskQuestion(int mediaId, QuestionRequest request, const std::atomic<bool>* stopFlag)
{
    return Ask(WorkerDialogRequest{mediaId, std::move(request)}, stopFlag).outcome;
}

void WorkerDialogBroker::Open(const std::shared_ptr<Pending>& pending)
{
    const std::uint64_t id = pending->id;
    bool settled = false;
    {
        std::lock_guard<std::mutex> lock(pending->mutex);
        settled = pending->settled;
    }
    if (settled) {
        // Stopped or cancelled before the GUI thread got to it: nothing to open.
        Retire(id);
        return;
    }
    const WorkerDialogKind kind = pending->request.Kind();
    const int mediaId = pending->request.mediaId;
    // No dialog of this kind (none registered, or its opener could not make one).
    const auto notAvailable = [&] {
        WorkerDialogAnswer answer;
        answer.outcome = WorkerDialogOutcome::NotAvailable;
        if (Settle(*pending, answer))
            emit requestFinished(mediaId, kind, WorkerDialogOutcome::NotAvailable);
        Retire(id);
    };
    const auto opener = m_openers.find(kind);
    if (opener == m_openers.end() || !opener->second) {
        TW_DEBUG("[" << mediaId << "] No " << KindName(kind) << " available");
        notAvailable();
        return;
    }
    // The answer may come from the dialog's finished signal, or at once from the opener itself.
    QPointer<WorkerDialogBroker> self(this);
    const AnswerFunction answerFunction = [self, pending, id](const WorkerDialogAnswer& answer) {
        if (self == nullptr)
            return;
        WorkerDialogAnswer given = answer;
        if (given.outcome == WorkerDialogOutcome::Cancelled)
            given.outcome = WorkerDialogOutcome::Rejected;
        if (Settle(*pending, given))
            emit self->requestFinished(pending->request.mediaId, pending->request.Kind(), given.outcome);
        // Not from inside the dialog's own signal: it is retired when control returns to the loop.
        QMetaObject::invokeMethod(
            self.data(), [self, id] { if (self) self->Retire(id); }, Qt::QueuedConnection);
    };
    QDialog* dialog = opener->second(pending->request, answerFunction);
    if (dialog == nullptr) {
        notAvailable();
        return;
    }
    // The dialog may point into the request (the station list) until it is destroyed.
    connect(dialog, &QObject::destroyed, [keep = pending]() { (void)keep; });
    pending->dialog = dialog;
    bool settledMeanwhile = false;
    {
        std::lock_guard<std::mutex> lock(pending->mutex);
        settledMeanwhile = pending->settled;
    }
    if (!settledMeanwhile)
        emit dialogOpened(mediaId, kind, dialog);
}

bool WorkerDialogBroker::Settle(Pending& pending, const WorkerDialogAnswer& answer)
{
    std::lock_guard<std::mutex> lock(pending.mutex);
    if (pending.settled)
        return false;
    pending.settled = true;
    pending.answer = answer;
    pending.changed.notify_all();
    return true;
}

bool WorkerDialogBroker::Retire(std::uint64_t id, bool deleteNow)
{
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        const auto found = m_pending.find(id);
        if (found == m_pending.end())
            return false;
        pending = found->second;
        m_pending.erase(found);
    }
    const QPointer<QDialog> dialog = pending->dialog;
    pending->dialog.clear();
    if (dialog != nullptr) {
        // A dialog still showing was cancelled: close it as the user's Cancel would.
        if (dialog->isVisible())
            dialog->reject();
        if (deleteNow)
            delete dialog.data();
        else
            dialog->deleteLater();
    }
    std::lock_guard<std::mutex> lock(pending->mutex);
    pending->released = true;
    pending->changed.notify_all();
    return true;
}

void WorkerDialogBroker::CancelWhere(const std::function<bool(const Pending&)>& which, bool deleteNow)
{
    std::vector<std::shared_ptr<Pending>> chosen;
    {
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        for (const auto& [id, pending] : m_pending)
            if (which(*pending))
                chosen.push_back(pending);
    }
    for (const auto& pending : chosen) {
        WorkerDialogAnswer answer;
        answer.outcome = WorkerDialogOutcome::Cancelled;
        if (Settle(*pending, answer))
            emit requestFinished(pending->request.mediaId, pending->request.Kind(), WorkerDialogOutcome::Cancelled);
        Retire(pending->id, deleteNow);
    }
}

void WorkerDialogBroker::Cancel(int mediaId)
{
    CancelWhere([mediaId](const Pending& pending) { return pending.request.mediaId == mediaId; });
}

void WorkerDialogBroker::CancelAll()
{
    {
        // From now on nothing opens: the program is ending.
        std::lock_guard<std::mutex> lock(m_pendingMutex);
        m_closed = true;
    }
    CancelWhere([](const Pending&) { return true; });
}

int WorkerDialogBroker::PendingCount() const
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    return static_cast<int>(m_pending.size());
}

QDialog* WorkerDialogBroker::OpenDialog(int mediaId) const
{
    std::lock_guard<std::mutex> lock(m_pendingMutex);
    for (const auto& [id, pending] : m_pending)
        if (pending->request.mediaId == mediaId && pending->dialog != nullptr)
            return pending->dialog.data();
    return nullptr;
}

} // namespace tarnwick::app
