#pragma once
// A connection to one SQLite file that owns its handle and the statements prepared on it. Opening
// is retried while the file is busy; a busy file is otherwise waited for by SQLite itself for as
// long as the connection's busy timeout says, after which the caller gets SQLITE_BUSY and decides.
#include "SqliteStatement.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

struct sqlite3;

namespace tarnwick::sqlite {

class Connection {
public:
    enum class Mode { ReadOnly, ReadWrite, ReadWriteCreate };

    Connection() = default;
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens path (UTF-8) in mode. keepsLog: this connection's close may fold the write-ahead log
    // back into the file; other connections leave that to it. On failure the connection is empty
    // and error (when given) says why.
    static Connection Open(const std::string& path, Mode mode, bool keepsLog, std::string* error = nullptr);

    explicit operator bool() const { return m_db != nullptr; }
    sqlite3* Handle() const { return m_db; }
    void Close();

    // Lets this connection's close fold the write-ahead log back into the file and remove the
    // log and its shared index when it is the last connection, as one opened with keepsLog does.
    void FoldLogOnClose();
    void SetBusyTimeout(int milliseconds);
    // A statement of the caller's, finalised when it goes; rc (when given) is SQLite's result.
    Statement Prepare(std::string_view sql, int* rc = nullptr);
    // A statement prepared once and kept until the connection closes; null when it cannot be
    // prepared. Reset after use, so it holds no lock between uses.
    Statement* Cached(const char* sql);
    // Runs a kept statement with values to its end; SQLITE_OK or the error code, whose text
    // Error() then gives.
    int Run(const char* sql, const Values& values = {});
    // Runs fixed SQL without values (pragmas, schema statements, transactions).
    int Exec(const char* sql);
    // Sets whether every commit syncs the log (FULL) or leaves that to the next one that does
    // (NORMAL). The level is remembered, so a run of writes of one kind sets it once.
    int SetFullSync(bool full);
    // The single integer of a pragma or aggregate; fallback when it gives no row.
    std::int64_t Integer(const char* sql, std::int64_t fallback = 0);

    std::int64_t LastInsertRowId() const;
    bool InTransaction() const;
    bool IsReadOnly() const;
    // The file behind the connection was removed or replaced.
    bool HasMoved() const;
    // SQLite's error text of the last failure, with the system's reason when a file operation
    // failed.
    std::string Error() const;
    // Keeps the text of a failure over the statements that clean up after it.
    void KeepError(std::string error) { m_lastError = std::move(error); }

private:
    explicit Connection(sqlite3* db) : m_db(db) {}

    sqlite3* m_db = nullptr;
    std::string m_lastError;
    enum class Sync { Unknown, Normal, Full };
    Sync m_sync = Sync::Unknown;
    std::map<std::string, std::unique_ptr<Statement>, std::less<>> m_statements;
};

// An immediate write transaction on a connection: it takes the write lock when it begins (waiting
// as long as the connection's busy timeout), and rolls back unless it was committed.
class WriteTransaction {
public:
    explicit WriteTransaction(Connection& connection);
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // SQLITE_OK when the transaction began; SQLITE_BUSY when another connection held the lock.
    int BeginResult() const { return m_begin; }
    bool Active() const { return m_active; }
    // SQLITE_OK when committed. A failed commit is rolled back.
    int Commit();
    // False when the connection could not leave its transaction (it is then unusable).
    bool Rollback();

private:
    Connection& m_connection;
    int m_begin = 0;
    bool m_active = false;
};

} // namespace tarnwick::sqlite
