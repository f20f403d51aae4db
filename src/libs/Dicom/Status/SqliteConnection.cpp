#include "SqliteConnection.h"

#include "StatusLog.h"

#include <sqlite3.h>

#include <chrono>
#include <thread>
#include <utility>

namespace tarnwick::sqlite {

namespace {

constexpr int kOpenAttempts = 10;
constexpr auto kOpenPause = std::chrono::milliseconds(200);

// The status database has no trigger and no view of its own: an access made on behalf of one
// (the last argument names it) comes from an object another program put into the file, which
// would otherwise run on the program's own writes. The statement is refused instead.
int RefuseTriggersAndViews(void*, int, const char*, const char*, const char*, const char* triggerOrView)
{
    return triggerOrView != nullptr ? SQLITE_DENY : SQLITE_OK;
}

} // namespace

Connection::~Connection()
{
    Close();
}

Connection::Connection(Connection&& other) noexcept
    : m_db(std::exchange(other.m_db, nullptr)), m_sync(std::exchange(other.m_sync, Sync::Unknown)),
      m_statements(std::move(other.m_statements))
{
}

Connection& Connection::operator=(Connection&& other) noexcept
{
    if (this != &other) {
        Close();
        m_db = std::exchange(other.m_db, nullptr);
        m_sync = std::exchange(other.m_sync, Sync::Unknown);
        m_statements = std::move(other.m_statements);
    }
    return *this;
}

Connection Connection::Open(const std::string& path, Mode mode, bool keepsLog, std::string* error)
{
    if (path.empty()) {
        // An empty name would make SQLite open a private temporary database.
        if (error != nullptr)
            *error = "no database path";
        return {};
    }
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (mode) {
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::ReadWriteCreate:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        sqlite3* handle = nullptr;
        rc = sqlite3_open_v2(path.c_str(), &handle, flags, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_extended_result_codes(handle, 1);
            // PRAGMA trusted_schema=OFF: nothing in the file's schema may call a function with
            // side effects.
            sqlite3_db_config(handle, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, static_cast<int*>(nullptr));
            sqlite3_set_authorizer(handle, RefuseTriggersAndViews, nullptr);
            // Only the handles' write connections fold the log back when the last one closes;
            // any other close must not pay for a checkpoint.
            if (!keepsLog)
                sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int*>(nullptr));
            DB_TRACE("<DB>: Database opened at " << path);
            return Connection(handle);
        }
        const std::string why = handle != nullptr ? status::ErrorText(handle) : sqlite3_errstr(rc);
        sqlite3_close(handle);
        if ((rc & 0xff) != SQLITE_BUSY) {
            if (error != nullptr)
                *error = why;
            return {};
        }
        DB_WARN("<DB>: Database locked (try again)");
        std::this_thread::sleep_for(kOpenPause);
    }
    if (error != nullptr)
        *error = sqlite3_errstr(rc);
    return {};
}

void Connection::Close()
{
    if (m_db == nullptr)
        return;
    // Finalised first, so the close cannot be refused. The last connection on the file
    // checkpoints and removes the log here; an unfinished transaction rolls back.
    m_statements.clear();
    m_sync = Sync::Unknown;
    if (sqlite3_close(m_db) == SQLITE_OK)
        DB_TRACE("<DB>: Database closed");
    else
        sqlite3_close_v2(m_db); // never leak the handle: it goes once its statements are gone
    m_db = nullptr;
}

void Connection::FoldLogOnClose()
{
    if (m_db != nullptr)
        sqlite3_db_config(m_db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, static_cast<int*>(nullptr));
}

void Connection::SetBusyTimeout(int milliseconds)
{
    if (m_db != nullptr)
        sqlite3_busy_timeout(m_db, milliseconds);
}

Statement Connection::Prepare(std::string_view sql, int* rc)
{
    sqlite3_stmt* statement = nullptr;
    const int result = m_db != nullptr
                           ? sqlite3_prepare_v3(m_db, sql.data(), static_cast<int>(sql.size()), 0, &statement, nullptr)
                           : SQLITE_MISUSE;
    if (rc != nullptr)
        *rc = result;
    return Statement(result == SQLITE_OK ? statement : nullptr);
}

Statement* Connection::Cached(const char* sql)
{
    const auto found = m_statements.find(std::string_view(sql));
    if (found != m_statements.end())
        return found->second.get();
    if (m_db == nullptr)
        return nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr) != SQLITE_OK)
        return nullptr;
    return m_statements.emplace(sql, std::make_unique<Statement>(statement)).first->second.get();
}

int Connection::Run(const char* sql, const Values& values)
{
    DB_TRACE("<DB>: execute query: " << sql);
    m_lastError.clear();
    Statement* statement = Cached(sql);
    if (statement == nullptr) {
        m_lastError = Error();
        return m_db != nullptr ? sqlite3_errcode(m_db) : SQLITE_MISUSE;
    }
    return statement->Run(values, &m_lastError);
}

int Connection::Exec(const char* sql)
{
    m_lastError.clear();
    return m_db != nullptr ? sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) : SQLITE_MISUSE;
}

int Connection::SetFullSync(bool full)
{
    const Sync wanted = full ? Sync::Full : Sync::Normal;
    if (m_db != nullptr && m_sync == wanted)
        return SQLITE_OK;
    const int rc = Exec(full ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=NORMAL;");
    m_sync = rc == SQLITE_OK ? wanted : Sync::Unknown;
    return rc;
}

std::int64_t Connection::Integer(const char* sql, std::int64_t fallback)
{
    // Never kept: a statement left open would make a later VACUUM fail.
    Statement statement = Prepare(sql);
    if (statement.Step() != SQLITE_ROW || statement.IsNull(0))
        return fallback;
    return statement.Int64(0);
}

std::int64_t Connection::LastInsertRowId() const
{
    return sqlite3_last_insert_rowid(m_db);
}

bool Connection::InTransaction() const
{
    return m_db != nullptr && sqlite3_get_autocommit(m_db) == 0;
}

bool Connection::IsReadOnly() const
{
    return m_db == nullptr || sqlite3_db_readonly(m_db, "main") != 0;
}

bool Connection::HasMoved() const
{
    int moved = 0;
    return m_db == nullptr || sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK ||
           moved != 0;
}

std::string Connection::Error() const
{
    return m_lastError.empty() ? status::ErrorText(m_db) : m_lastError;
}

WriteTransaction::WriteTransaction(Connection& connection) : m_connection(connection)
{
    // Immediate: the write lock is taken (or waited for) now, where a deferred transaction could
    // meet a newer log snapshot at its first write and fail without waiting.
    m_begin = m_connection.Run("begin immediate transaction;");
    m_active = m_begin == SQLITE_OK;
}

WriteTransaction::~WriteTransaction()
{
    if (m_active)
        Rollback();
}

int WriteTransaction::Commit()
{
    if (!m_active)
        return SQLITE_MISUSE;
    const int rc = m_connection.Run("commit transaction;");
    if (rc == SQLITE_OK) {
        m_active = false;
    } else {
        std::string error = m_connection.Error();
        Rollback();
        m_connection.KeepError(std::move(error));
    }
    return rc;
}

bool WriteTransaction::Rollback()
{
    m_active = false;
    if (!m_connection.InTransaction())
        return true;
    m_connection.Run("rollback transaction;");
    return !m_connection.InTransaction();
}

} // namespace tarnwick::sqlite
