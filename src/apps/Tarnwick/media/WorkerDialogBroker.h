#pragma once
// The one way a media worker reaches the user. Widgets live only on the GUI thread, so a worker
// hands its dialog request to the broker and waits for the answer; the GUI thread opens the
// dialog with open() (never a nested exec(), so several media can each have a dialog open and
// the window stays responsive) and answers when the dialog finishes. While it waits the worker
// watches its stop flag: a stop, Cancel(mediaId) or CancelAll() closes the dialog as cancelled.
#include "media/WorkerDialogRecords.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

class QDialog;

namespace tarnwick::app {

class WorkerDialogBroker : public QObject {
    Q_OBJECT
public:
    // Called once per accepted or rejected dialog with its answer; safe to call more than once
    // (only the first answer counts) and after the request was cancelled (then ignored).
    using AnswerFunction = std::function<void(const WorkerDialogAnswer& answer)>;
    // Builds the dialog for a request on the GUI thread, connects its finished signal to answer
    // and opens it with open(); returns the dialog, which the broker then owns (it is deleted
    // after its answer or when it is closed as cancelled). Null when it cannot be shown: the
    // request is answered NotAvailable unless answer was already called.
    using Opener = std::function<QDialog*(const WorkerDialogRequest& request, const AnswerFunction& answer)>;

    // Lives on the thread that creates it: the GUI thread.
    explicit WorkerDialogBroker(QObject* parent = nullptr);
    // Every pending request is answered Cancelled and its dialog closed.
    ~WorkerDialogBroker() override;

    // GUI thread. Replaces the opener of a kind; an empty one removes it.
    void SetOpener(WorkerDialogKind kind, Opener opener);
    bool HasOpener(WorkerDialogKind kind) const;

    // Worker thread: asks and waits for the answer, checking stopFlag (may be null) about every
    // 100 ms. A set stop flag ends the wait at once with Cancelled and closes the dialog on the
    // GUI thread; a flag already set when asking opens nothing. Called on the broker's own
    // thread it would block the window: it answers NotAvailable at once (logged).
    WorkerDialogAnswer Ask(const WorkerDialogRequest& request, const std::atomic<bool>* stopFlag);
    // The same, typed by kind of dialog: what a worker calls.
    WorkerDialogReply<FolderAnswer> AskFolder(int mediaId, FolderRequest request, const std::atomic<bool>* stopFlag);
    WorkerDialogReply<DestinationAnswer> AskDestination(int mediaId, DestinationRequest request,
                                                        const std::atomic<bool>* stopFlag);
    WorkerDialogOutcome AskWizard(int mediaId, WizardRequest request, const std::atomic<bool>* stopFlag);
    WorkerDialogOutcome AskQuestion(int mediaId, QuestionRequest request, const std::atomic<bool>* stopFlag);

    // GUI thread: closes the open dialogs of one medium (Cancel) or of all (CancelAll, at exit)
    // as cancelled; their workers' Ask returns Cancelled. After CancelAll every later Ask is
    // answered Cancelled at once: the program is ending.
    void Cancel(int mediaId);
    void CancelAll();

    // The requests that are waiting for an answer (opened or about to open).
    int PendingCount() const;
    // The open dialog of a medium, null when none.
    QDialog* OpenDialog(int mediaId) const;

signals:
    // A worker's dialog was opened on the GUI thread.
    void dialogOpened(int mediaId, tarnwick::app::WorkerDialogKind kind, QDialog* dialog);
    // A worker's request was answered or cancelled.
    void requestFinished(int mediaId, tarnwick::app::WorkerDialogKind kind, tarnwick::app::WorkerDialogOutcome outcome);

private:
    struct Pending;

    void Open(const std::shared_ptr<Pending>& pending);
    // First answer wins; false when the request was answered before.
    static bool Settle(Pending& pending, const WorkerDialogAnswer& answer);
    // Removes the request and closes and frees its dialog (GUI thread; at once with deleteNow,
    // else when control returns to the loop); false when it was retired before.
    bool Retire(std::uint64_t id, bool deleteNow = false);
    void CancelWhere(const std::function<bool(const Pending&)>& which, bool deleteNow = false);

    std::map<WorkerDialogKind, Opener> m_openers;
    // The requests handed over and not yet retired, by number; a worker adds, the GUI thread
    // removes.
    mutable std::mutex m_pendingMutex;
    std::map<std::uint64_t, std::shared_ptr<Pending>> m_pending;
    bool m_closed = false; // guarded by m_pendingMutex
    std::uint64_t m_nextId = 1; // guarded by m_pendingMutex
};

} // namespace tarnwick::app

Q_DECLARE_METATYPE(tarnwick::app::WorkerDialogKind)
Q_DECLARE_METATYPE(tarnwick::app::WorkerDialogOutcome)
