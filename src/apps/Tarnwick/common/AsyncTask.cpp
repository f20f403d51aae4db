#include "common/AsyncTask.h"

#include <QDeadlineTimer>

#include <algorithm>
#include <mutex>
#include <vector>

namespace tarnwick::app::AsyncTask {

namespace {

constexpr int kExitPollMs = 20;

// The work of RunThenCallback not yet returned, and which of it runs now.
struct Tracked {
    std::mutex mutex;
    std::vector<const detail::TrackedWork*> submitted;
    std::vector<const detail::TrackedWork*> running;
};

Tracked& TrackedWorks()
{
    static Tracked* const tracked = new Tracked; // pool threads may use it while the program ends
    return *tracked;
}

void Erase(std::vector<const detail::TrackedWork*>& list, const detail::TrackedWork* work)
{
    list.erase(std::remove(list.begin(), list.end(), work), list.end());
}

// Whether all the pool still runs is cancelled work, and nothing else waits to run.
bool OnlyCancelledLeft()
{
    Tracked& tracked = TrackedWorks();
    std::lock_guard<std::mutex> lock(tracked.mutex);
    for (const detail::TrackedWork* work : tracked.submitted)
        if (!work->IsCancelled())
            return false;
    // Work the pool runs that is not tracked (or not yet marked returned) counts as not cancelled.
    return Pool().activeThreadCount() <= static_cast<int>(tracked.running.size());
}

} // namespace

namespace detail {

TrackedWork::TrackedWork(CancelToken cancel) : m_cancel(std::move(cancel))
{
    Tracked& tracked = TrackedWorks();
    std::lock_guard<std::mutex> lock(tracked.mutex);
    tracked.submitted.push_back(this);
}

TrackedWork::~TrackedWork() { Returned(); }

void TrackedWork::Started()
{
    Tracked& tracked = TrackedWorks();
    std::lock_guard<std::mutex> lock(tracked.mutex);
    tracked.running.push_back(this);
}

void TrackedWork::Returned()
{
    Tracked& tracked = TrackedWorks();
    std::lock_guard<std::mutex> lock(tracked.mutex);
    Erase(tracked.submitted, this);
    Erase(tracked.running, this);
}

} // namespace detail

QThreadPool& Pool()
{
    static QThreadPool* const pool = [] {
        auto* created = new QThreadPool;
        created->setObjectName(QStringLiteral("TarnwickBackground"));
        // Queries and echoes mostly wait on a peer: more threads than cores is right here.
        created->setMaxThreadCount(16);
        return created;
    }();
    return *pool;
}

bool WaitForIdle(int msecs) { return Pool().waitForDone(msecs); }

ExitWait WaitForExit(int msecs)
{
    const QDeadlineTimer deadline(msecs);
    for (;;) {
        if (Pool().waitForDone(static_cast<int>(std::min<qint64>(deadline.remainingTime(), kExitPollMs))))
            return ExitWait::Idle;
        if (OnlyCancelledLeft())
            return ExitWait::OnlyCancelled;
        if (deadline.hasExpired())
            return ExitWait::Busy;
    }
}

} // namespace tarnwick::app::AsyncTask
