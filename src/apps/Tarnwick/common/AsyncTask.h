#pragma once
// Runs work away from the window thread and hands its result back to a window object on that
// object's own thread, only while the object still lives. The window thread never waits for the
// work: an object closed while its work runs is simply not called back, and the work, which must
// own or share everything it touches (never the object itself), ends on its own.
//
//   AsyncTask::RunThenCallback(this, [path] { return ReadRecords(path); },
//                              [this](Records records) { Show(std::move(records)); });
//
// Work that talks to a peer keeps a finite wait of its own and a cancel flag it shares with the
// caller (CancelToken), so that nothing outlives the program's exit by more than that wait. Work
// given its flag no longer holds the exit once the flag is set: a cancelled query that still
// waits on a silent peer is left to the end of the process (see WaitForExit).
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

namespace tarnwick::app::AsyncTask {

// A flag shared between a caller and its work: the caller sets it, the work looks at it.
using CancelToken = std::shared_ptr<std::atomic_bool>;
inline CancelToken MakeCancelToken() { return std::make_shared<std::atomic_bool>(false); }

// The pool of the window's background work, apart from Qt's global pool so that a slow peer's
// query never waits behind other work or delays it.
QThreadPool& Pool();

namespace detail {
// One piece of work of RunThenCallback with its cancel flag, known to WaitForExit from its
// submission until its work has returned.
class TrackedWork {
public:
    explicit TrackedWork(CancelToken cancel);
    ~TrackedWork();
    TrackedWork(const TrackedWork&) = delete;
    TrackedWork& operator=(const TrackedWork&) = delete;
    // Marks the work as running on a pool thread, then as returned.
    void Started();
    void Returned();
    bool IsCancelled() const { return m_cancel && m_cancel->load(); }

private:
    CancelToken m_cancel;
};
} // namespace detail

// Runs work() on the pool; when it ends, calls callback(result) (or callback() for work that
// returns nothing) on context's thread if context still exists. cancel: the flag the work looks
// at, if it has one; once it is set the work no longer holds the program's exit.
template <typename Work, typename Callback>
void RunThenCallback(QObject* context, Work work, Callback callback, CancelToken cancel = {})
{
    using Result = std::invoke_result_t<Work>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context,
                     [watcher, callback = std::move(callback)]() mutable {
                         if constexpr (std::is_void_v<Result>)
                             callback();
                         else
                             callback(watcher->future().takeResult());
                         watcher->deleteLater();
                     });
    auto tracked = std::make_shared<detail::TrackedWork>(std::move(cancel));
    watcher->setFuture(QtConcurrent::run(&Pool(), [work = std::move(work), tracked = std::move(tracked)]() mutable {
        tracked->Started();
        struct Returned {
            detail::TrackedWork& work;
            ~Returned() { work.Returned(); }
        } returned{*tracked};
        return work();
    }));
}

// Waits until the pool's work has ended, at most msecs; true when nothing runs any more. For
// tests, never for a window's ordinary work.
bool WaitForIdle(int msecs);

enum class ExitWait {
    Idle,          // nothing runs any more
    OnlyCancelled, // what still runs was cancelled by its caller and is not waited for
    Busy,          // work that was not cancelled still ran when the time was up
};
// The program's exit: waits, at most msecs, until no work holds it any more.
ExitWait WaitForExit(int msecs);

} // namespace tarnwick::app::AsyncTask
