/*
 * Keeps each media worker's context and thread together in one entry. Start appends an entry and
 * starts its thread. Remove moves a medium's entry to the retired list once the worker reports its
 * end, and Sweep frees retired entries whose thread has finished; Sweep runs after each Remove
 * and, queued, on every thread's finished signal. WaitForAll spins a local event loop until every
 * thread ends or the bound passes, and EndWaiting cuts that wait short. The destructor joins every
 * thread without bound.
 */
#include "media/MediaThreads.h"

#include "TarnwickLog.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace tarnwick::app {

MediaThreads::MediaThreads(QObject* parent) : QObject(parent) {}

MediaThreads::~MediaThreads()
{
    // Only active entries get the flag; retired ones have already reported their end.
    for (Entry& entry : m_entries)
        entry.context->stop = true;
    const int running = static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(),
                                                       [](const Entry& e) { return !e.thread->isFinished(); }));
    if (running > 0)
        TW_WARN("Waiting for " << running << " media worker(s) to end");
    // Each thread is joined before its context is reset, since the thread reads the context until
    // it leaves.
    for (std::vector<Entry>* list : {&m_entries, &m_retired}) {
        for (Entry& entry : *list) {
            entry.thread->wait();
            entry.thread.reset();
            entry.context.reset();
        }
    }
}

void MediaThreads::Start(std::unique_ptr<sMediaThreadContext> context)
{
    // The thread keeps a raw pointer into the context; both go into one entry so they are freed
    // together.
    auto thread = std::make_unique<CMediaThread>(context.get());
    // Queued: the thread emits finished on its own thread, the freeing happens here.
    connect(thread.get(), &QThread::finished, this, &MediaThreads::Sweep, Qt::QueuedConnection);
    // Kept because thread is moved from in the push below.
    CMediaThread* started = thread.get();
    m_entries.push_back({std::move(context), std::move(thread)});
    started->start();
}

int MediaThreads::Remove(int mediaId)
{
    for (size_t index = 0; index < m_entries.size(); ++index) {
        if (m_entries[index].context->mediaId != mediaId)
            continue;
        // Moved before erasing, since the thread may still be tidying up. The returned index is
        // the former position: removing the second of three entries returns 1.
        m_retired.push_back(std::move(m_entries[index]));
        m_entries.erase(m_entries.begin() + static_cast<std::ptrdiff_t>(index));
        Sweep();
        return static_cast<int>(index);
    }
    return -1;
}

bool MediaThreads::IsRunning(int mediaId) const
{
    for (const Entry& entry : m_entries) {
        if (entry.context->mediaId == mediaId)
            return !entry.thread->isFinished();
    }
    return false;
}

sMediaThreadContext* MediaThreads::Find(int mediaId) const
{
    for (const Entry& entry : m_entries) {
        if (entry.context->mediaId == mediaId)
            return entry.context.get();
    }
    return nullptr;
}

std::vector<int> MediaThreads::MediaIds() const
{
    std::vector<int> ids;
    for (const Entry& entry : m_entries)
        ids.push_back(entry.context->mediaId);
    return ids;
}

int MediaThreads::HighestMediaId() const
{
    int highest = 0;
    // Retired entries count too, so an id still held by a leaving thread is never handed out
    // again.
    for (const std::vector<Entry>* list : {&m_entries, &m_retired})
        for (const Entry& entry : *list)
            highest = std::max(highest, entry.context->mediaId);
    return highest;
}

bool MediaThreads::AllFinished() const
{
    for (const std::vector<Entry>* list : {&m_entries, &m_retired})
        for (const Entry& entry : *list)
            if (!entry.thread->isFinished())
                return false;
    return true;
}

std::vector<int> MediaThreads::RunningMediaIds() const
{
    std::vector<int> ids;
    // The lists are walked retired first, but the sort leaves the ids in ascending order.
    for (const std::vector<Entry>* list : {&m_retired, &m_entries})
        for (const Entry& entry : *list)
            if (!entry.thread->isFinished())
                ids.push_back(entry.context->mediaId);
    std::sort(ids.begin(), ids.end());
    return ids;
}

void MediaThreads::RequestStopAll()
{
    for (Entry& entry : m_entries)
        entry.context->stop = true;
}

bool MediaThreads::WaitForAll(int timeoutMs)
{
    if (AllFinished())
        return true;
    QEventLoop loop;
    auto check = [this, &loop] {
        if (AllFinished())
            loop.quit();
    };
    for (const std::vector<Entry>* list : {&m_entries, &m_retired})
        for (const Entry& entry : *list)
            connect(entry.thread.get(), &QThread::finished, &loop, check, Qt::QueuedConnection);
    // A thread that finished between the first look and the connection has no signal left.
    QTimer poll;
    connect(&poll, &QTimer::timeout, &loop, check);
    poll.start(50);
    // The bound only quits the loop; a negative timeout acts as 0.
    QTimer::singleShot(std::max(0, timeoutMs), &loop, &QEventLoop::quit);
    // Once EndWaiting has run, the loop is never entered and the result depends on the threads'
    // state alone.
    if (!AllFinished() && !m_waitingEnded) {
        m_waitLoop = &loop;
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        m_waitLoop = nullptr;
    }
    if (!AllFinished())
        return false;
    // The workers' last messages (their end among them) are handled before the threads go.
    QCoreApplication::sendPostedEvents();
    Sweep();
    return true;
}

void MediaThreads::EndWaiting()
{
    // Sticky: every later WaitForAll skips its loop as well.
    m_waitingEnded = true;
    if (m_waitLoop)
        m_waitLoop->quit();
}

void MediaThreads::Sweep()
{
    for (auto it = m_retired.begin(); it != m_retired.end();) {
        if (!it->thread->isFinished()) {
            ++it;
            continue;
        }
        // isFinished turns true while the thread is still leaving: wait for its very end.
        it->thread->wait();
        // Erasing destroys the thread object before the context, the reverse of their declaration
        // order in Entry.
        it = m_retired.erase(it);
    }
}

} // namespace tarnwick::app
