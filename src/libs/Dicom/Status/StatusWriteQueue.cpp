#include "StatusWriteQueue.h"

#include "StatusLog.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>

namespace tarnwick::status {

namespace {

// A queued write is tried again this often, each time without waiting for the file.
constexpr auto kRetryPause = std::chrono::milliseconds(200);
constexpr int kRetryWaitMs = 50;

const char* const kSetScanInfo = "UPDATE media SET totalfiles = ?,scannedfiles = ?,validfiles = ? WHERE id = ?";
const char* const kSetTransferInfo =
    "UPDATE media SET totaltransfers = ?,transfered = ?,transferfailed = ? WHERE id = ?";

std::mutex g_queuesMutex;
std::map<std::string, std::weak_ptr<WriteQueue>> g_queues;

int WriteCounters(sqlite::Connection& connection, const char* sql, const std::vector<int>& values, int mediaId)
{
    const int rc = connection.Run(sql, {sqlite::Value::Int(values[0]), sqlite::Value::Int(values[1]),
                                        sqlite::Value::Int(values[2]), sqlite::Value::Int(mediaId)});
    if (rc != SQLITE_OK && !IsBusy(rc))
        DB_ERROR("<DB>: failed to execute query (" << connection.Error() << ")");
    return rc;
}

} // namespace

bool IsBusy(int rc)
{
    return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED;
}

std::shared_ptr<WriteQueue> WriteQueue::ForPath(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_queuesMutex);
    std::weak_ptr<WriteQueue>& slot = g_queues[path];
    std::shared_ptr<WriteQueue> queue = slot.lock();
    if (queue == nullptr) {
        queue = std::make_shared<WriteQueue>(path);
        slot = queue;
    }
    return queue;
}

WriteQueue::WriteQueue(std::string path) : m_path(std::move(path)) {}

WriteQueue::~WriteQueue()
{
    {
        std::lock_guard<std::mutex> lock(m_gate);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_retrier.joinable())
        m_retrier.join();
}

WriteQueue::Outcome WriteQueue::Submit(sqlite::Connection* connection, std::optional<StatusWrite> write, int mediaId,
                                       const MediaCounters& counters)
{
    std::lock_guard<std::mutex> lock(m_gate);
    if (connection == nullptr || !*connection)
        return Outcome::Failed;
    const bool waiting = !m_entries.empty();
    std::uint64_t id = 0;
    if (write) {
        id = m_nextId++;
        m_entries.push_back({id, std::move(*write)});
    }
    if (counters.scan || counters.transfer) {
        MediaCounters& kept = m_counters[mediaId];
        if (counters.scan)
            kept.scan = counters.scan;
        if (counters.transfer)
            kept.transfer = counters.transfer;
    }
    const Flush result = WriteAll(*connection, waiting ? 0 : kWriteWaitMs);
    if (result == Flush::Busy) {
        StartRetrying();
        return Outcome::Queued;
    }
    if (id != 0) {
        const auto found = m_results.find(id);
        return found != m_results.end() && found->second == SQLITE_OK ? Outcome::Written : Outcome::Failed;
    }
    const bool countersFailed =
        std::find(m_failedCounters.begin(), m_failedCounters.end(), mediaId) != m_failedCounters.end();
    return result == Flush::Failed || countersFailed ? Outcome::Failed : Outcome::Written;
}

bool WriteQueue::FlushLocked(sqlite::Connection& connection, int waitMs)
{
    return WriteAll(connection, waitMs) != Flush::Busy;
}

WriteQueue::Flush WriteQueue::WriteAll(sqlite::Connection& connection, int waitMs)
{
    m_results.clear();
    m_failedCounters.clear();
    if (m_entries.empty() && m_counters.empty())
        return Flush::Written;
    connection.SetBusyTimeout(waitMs);
    // Counters are overwritten moments later, and rows marked so are re-created by their medium's
    // next run: their commit goes into the log without a sync of its own (a power loss may take
    // them back; a medium left running is failed at the next start); the next durable commit syncs
    // them along. This keeps one disk sync per sent instance out of every transfer. The level
    // stays as it is between writes of the same kind (a transfer's rows set it once).
    const bool deferrable = std::all_of(m_entries.begin(), m_entries.end(),
                                        [](const Entry& entry) { return entry.write.deferSync; });
    if (!deferrable || connection.SetFullSync(false) != SQLITE_OK) {
        if (connection.SetFullSync(true) != SQLITE_OK) {
            // Never a durable row without its sync: the write fails and the next one opens the
            // file again.
            DB_ERROR("<DB>: full sync could not be set (" << connection.Error() << "; connection closed)");
            connection.Close();
        }
    }

    Flush result = Flush::Written;
    int failure = SQLITE_OK;
    std::string why;
    {
        sqlite::WriteTransaction transaction(connection);
        const int begin = transaction.BeginResult();
        if (IsBusy(begin)) {
            result = Flush::Busy;
        } else if (begin != SQLITE_OK) {
            failure = begin;
            why = connection.Error();
            result = Flush::Failed;
        } else {
            for (const Entry& entry : m_entries) {
                const int rc = entry.write.run(connection);
                if (IsBusy(rc)) {
                    result = Flush::Busy;
                    break;
                }
                m_results[entry.id] = rc;
                if (!connection.InTransaction()) {
                    // SQLite ended the transaction itself (an I/O error, a full disk): the rows
                    // written so far in it are gone as well.
                    failure = rc;
                    why = connection.Error();
                    result = Flush::Failed;
                    break;
                }
            }
            for (const auto& [mediaId, counters] : m_counters) {
                if (result != Flush::Written)
                    break;
                for (const auto& [values, sql] : {std::pair{&counters.scan, kSetScanInfo},
                                                  std::pair{&counters.transfer, kSetTransferInfo}}) {
                    if (!*values)
                        continue;
                    const int rc = WriteCounters(connection, sql, **values, mediaId);
                    if (IsBusy(rc)) {
                        result = Flush::Busy;
                        break;
                    }
                    if (rc != SQLITE_OK)
                        m_failedCounters.push_back(mediaId);
                }
            }
            if (result == Flush::Written) {
                const int commit = transaction.Commit();
                if (IsBusy(commit)) {
                    result = Flush::Busy;
                } else if (commit != SQLITE_OK) {
                    failure = commit;
                    why = connection.Error();
                    result = Flush::Failed;
                }
            }
        }
        // Leaving the scope rolls back whatever was not committed.
    }
    if (connection.InTransaction()) {
        // Left open, the transaction would keep the write lock from every other writer.
        DB_ERROR("<DB>: transaction could not be ended (connection closed)");
        connection.Close();
    }
    if (result == Flush::Busy) {
        m_results.clear();
        m_failedCounters.clear();
        return result;
    }
    if (result == Flush::Failed) {
        DB_ERROR("<DB>: Failed to write to database " << m_path << " (" << why << ")");
        for (const Entry& entry : m_entries)
            m_results[entry.id] = failure;
        for (const auto& [mediaId, counters] : m_counters)
            m_failedCounters.push_back(mediaId);
    }
    for (const Entry& entry : m_entries)
        if (m_results[entry.id] != SQLITE_OK)
            DB_ERROR("<DB>: " << entry.write.what << " not written");
    for (int mediaId : m_failedCounters)
        DB_ERROR("<DB>: Counters of media '" << mediaId << "' not written");
    m_entries.clear();
    m_counters.clear();
    return result;
}

void WriteQueue::StartRetrying()
{
    if (m_retrying)
        return;
    // A thread that ended when its queue was empty no longer needs the gate.
    if (m_retrier.joinable())
        m_retrier.join();
    m_retrying = true;
    m_retrier = std::thread(&WriteQueue::RetryLoop, this);
}

void WriteQueue::RetryLoop()
{
    sqlite::Connection connection; // closed after the gate is released
    std::unique_lock<std::mutex> lock(m_gate);
    for (;;) {
        m_wake.wait_for(lock, kRetryPause, [this] { return m_stopping; });
        const bool last = m_stopping;
        if (m_entries.empty() && m_counters.empty())
            break;
        if (!connection || connection.HasMoved()) {
            connection = sqlite::Connection::Open(m_path, sqlite::Connection::Mode::ReadWrite, false);
            if (connection && connection.SetFullSync(true) != SQLITE_OK)
                connection.Close();
        }
        if (!connection) {
            if (last) {
                ReportLost("the file cannot be opened");
                break;
            }
            continue;
        }
        if (WriteAll(connection, last ? kFinalWaitMs : kRetryWaitMs) != Flush::Busy)
            break;
        if (last) {
            ReportLost("the file stayed locked");
            break;
        }
    }
    m_retrying = false;
}

void WriteQueue::ReportLost(const char* why)
{
    for (const Entry& entry : m_entries)
        DB_ERROR("<DB>: " << entry.write.what << " could not be written to " << m_path << " and is lost (" << why
                          << ")");
    for (const auto& [mediaId, counters] : m_counters)
        DB_ERROR("<DB>: Counters of media '" << mediaId << "' could not be written to " << m_path << " (" << why
                                             << ")");
    m_entries.clear();
    m_counters.clear();
}

} // namespace tarnwick::status
