#pragma once
// The media workers as the main window keeps them: one entry per started worker, in start
// order, removed when the worker reports its end. A removed entry's thread may still be
// destroying the medium's objects, so its thread object and context wait in a retired list and
// are freed only once the thread has finished. Lives on the GUI thread.
#include "media/MediaWorker.h"

#include <QObject>

class QEventLoop;

#include <memory>
#include <vector>

namespace tarnwick::app {

class MediaThreads : public QObject {
    Q_OBJECT
public:
    explicit MediaThreads(QObject* parent = nullptr);
    // Stops every worker and waits for its thread without bound: a context must never go while
    // its thread runs, and the threads post to objects that go with the window.
    ~MediaThreads() override;
    MediaThreads(const MediaThreads&) = delete;
    MediaThreads& operator=(const MediaThreads&) = delete;

    // Starts a worker on the complete context and appends its entry.
    void Start(std::unique_ptr<sMediaThreadContext> context);
    // Removes the entry of a medium whose worker ended; its position in the array, -1 when the
    // medium has no entry.
    int Remove(int mediaId);

    // Entries in the array (workers that have not reported their end).
    int Count() const { return static_cast<int>(m_entries.size()); }
    // Whether the medium has an entry whose thread still runs.
    bool IsRunning(int mediaId) const;
    // The context of a medium's entry; null when it has none.
    sMediaThreadContext* Find(int mediaId) const;
    // The media ids of the entries, in array order.
    std::vector<int> MediaIds() const;
    // The highest media id of any thread not yet freed (entries and retired); 0 when none.
    int HighestMediaId() const;
    // Whether no thread of an entry or a retired one runs any more.
    bool AllFinished() const;
    // The media ids of the threads (entries and retired) that still run, in start order.
    std::vector<int> RunningMediaIds() const;
    // Threads not yet freed (entries and retired).
    int ThreadCount() const { return static_cast<int>(m_entries.size() + m_retired.size()); }

    // Sets the stop flag of every entry's worker.
    void RequestStopAll();
    // Waits until every thread has finished, at most timeoutMs, while the GUI thread keeps
    // painting and handling posted messages (user input waits). True when all finished.
    bool WaitForAll(int timeoutMs);
    // Ends the wait of WaitForAll now, and every later one at once (the program was told again to
    // end while it waited).
    void EndWaiting();

private:
    struct Entry {
        std::unique_ptr<sMediaThreadContext> context;
        std::unique_ptr<CMediaThread> thread;
    };
    // Frees the retired entries whose thread has finished.
    void Sweep();

    std::vector<Entry> m_entries;
    std::vector<Entry> m_retired;
    QEventLoop* m_waitLoop = nullptr;
    bool m_waitingEnded = false;
};

} // namespace tarnwick::app
