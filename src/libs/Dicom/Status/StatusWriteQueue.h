#pragma once
// The writes of one process to one status database file, in the order they were made. A write
// that meets a file another process keeps locked is not waited for: it stays queued and the next
// write, or a retry thread, writes it with everything behind it in one transaction as soon as the
// file is free. Progress counters are kept per medium as their latest values and written along.
// When the queue goes (the last handle on the file closes), what is left is written with a last
// bounded wait, and whatever still cannot be written is logged as an error.
#include "SqliteConnection.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tarnwick::status {

// True for SQLite's busy and locked codes (extended ones included).
bool IsBusy(int rc);

// One write: its statements, run inside the queue's open transaction. It returns SQLITE_OK when
// every row was stored, a busy code when the file was busy (it is then run again later), or the
// error code of what could not be stored, which it has logged.
struct StatusWrite {
    std::string what; // names the write in the error line when it is lost
    std::function<int(sqlite::Connection&)> run;
    // A row that a power loss may take back without harm: its commit goes into the log without a
    // sync of its own, and the next durable commit syncs it along. A crash of the program loses
    // nothing either way.
    bool deferSync = false;
};

// A medium's progress counters; either part may be absent.
struct MediaCounters {
    std::optional<std::vector<int>> scan;     // total, scanned, valid
    std::optional<std::vector<int>> transfer; // total, transferred, failed
};

class WriteQueue {
public:
    enum class Outcome { Written, Failed, Queued };

    // The queue of a file, shared by every handle of this process on it.
    static std::shared_ptr<WriteQueue> ForPath(const std::string& path);

    explicit WriteQueue(std::string path);
    ~WriteQueue();
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    // Queues the write and the counters (either may be absent), then writes everything queued on
    // connection. Waits for a busy file only briefly and only when nothing was waiting before.
    // The outcome is that of the write, or of the counters when there is no write.
    Outcome Submit(sqlite::Connection* connection, std::optional<StatusWrite> write, int mediaId,
                   const MediaCounters& counters);

    // Writers of this process take turns here; the caller of FlushLocked holds it.
    std::mutex& Gate() { return m_gate; }
    // Writes what is queued, waiting up to waitMs for a busy file; true when nothing is left.
    bool FlushLocked(sqlite::Connection& connection, int waitMs);

    // How long a write waits for a busy file before it is queued, and how long the queue waits at
    // its end.
    static constexpr int kWriteWaitMs = 250;
    static constexpr int kFinalWaitMs = 10000;

private:
    struct Entry {
        std::uint64_t id = 0;
        StatusWrite write;
    };
    enum class Flush { Written, Busy, Failed };

    Flush WriteAll(sqlite::Connection& connection, int waitMs);
    void StartRetrying();
    void RetryLoop();
    void ReportLost(const char* why);

    const std::string m_path;
    std::mutex m_gate;
    std::deque<Entry> m_entries;
    std::map<int, MediaCounters> m_counters;
    std::uint64_t m_nextId = 1;
    // Results of the last transaction that was written: entry id to result, and the media whose
    // counters could not be written.
    std::map<std::uint64_t, int> m_results;
    std::vector<int> m_failedCounters;

    std::condition_variable m_wake;
    std::thread m_retrier;
    bool m_retrying = false;
    bool m_stopping = false;
};

} // namespace tarnwick::status
