#include "TarnwickStatus.h"

#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Settings/DcmStation.h"
#include "TarnwickLanguage.h"
#include "TarnwickLog.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace {

// Off at process start; shared by every instance.
std::atomic<bool> g_logDatabase{false};

// The highest media id registered by this process, per database file. A reset empties the
// media table while workers may still be recording their media; the id counter re-seeded from
// the table must not hand those ids out again.
std::mutex g_registeredMutex;
std::map<std::string, int> g_highestRegisteredMediaId;

#define DB_TRACE(msg)                                                                              \
    do {                                                                                           \
        if (g_logDatabase.load(std::memory_order_relaxed))                                         \
            TW_TRACE(msg);                                                                         \
    } while (0)
#define DB_WARN(msg)                                                                               \
    do {                                                                                           \
        if (g_logDatabase.load(std::memory_order_relaxed))                                         \
            TW_WARN(msg);                                                                          \
    } while (0)
#define DB_ERROR(msg)                                                                              \
    do {                                                                                           \
        if (g_logDatabase.load(std::memory_order_relaxed))                                         \
            TW_ERROR(msg);                                                                         \
    } while (0)

// Writers of this process take turns here before they begin a transaction. SQLite's file locks
// alone make a waiting writer poll with growing sleeps, which under four busy media workers costs
// several times the write itself; the file locks and the busy wait still guard against other
// processes. Write transactions begin IMMEDIATE: they wait for the write lock at once, where a
// deferred one could meet a newer log snapshot on its first write and fail without waiting.
std::mutex g_writeGate;

constexpr int kAttempts = 10;
constexpr auto kOpenPause = std::chrono::milliseconds(200);
constexpr auto kPreparePause = std::chrono::milliseconds(500);
constexpr auto kQueryPause = std::chrono::milliseconds(200);

// SQLite waits this long on a busy file inside every attempt before it reports SQLITE_BUSY. A
// worker writing a large content tree holds the write lock for a while; without the wait the
// other workers' ten short attempts would run out and their rows would be lost.
constexpr int kBusyTimeoutMs = 5000;

// Run on every connection that writes. In write-ahead-log mode FULL syncs the log at every commit,
// so a committed row survives a power loss as well as a crash; the mode itself never risks a
// corrupt file, and one sync per commit is what makes a transfer row cheap.
const char* const kWriteConnectionSetup = "PRAGMA synchronous=FULL;";

// Buffer sizes of the stored texts, terminating zero included.
constexpr int kPathBytes = 260;
constexpr int kTextBytes = 512;
constexpr int kReadChars = 512;

const char* const kCreateMedia =
    "CREATE TABLE media(id INTEGER PRIMARY KEY ASC,path TEXT,recursive NUMERIC,usedicomdir "
    "NUMERIC,dicomdir TEXT,cache TEXT,status NUMERIC,startdatetime TEXT,enddatetime "
    "TEXT,totalfiles NUMERIC,scannedfiles NUMERIC,validfiles NUMERIC,totaltransfers "
    "NUMERIC,transfered NUMERIC,transferfailed NUMERIC)";
const char* const kCreatePatients =
    "CREATE TABLE patients(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,patientid "
    "TEXT,patientsname TEXT,patientsbirthdate TEXT,patientssex TEXT,included INTEGER NOT NULL)";
const char* const kCreateStudies =
    "CREATE TABLE studies(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,patientsid "
    "INTEGER NOT NULL,studyuid TEXT NOT NULL,studydescription TEXT,studydate TEXT,studytime "
    "TEXT,accessionno TEXT,included INTEGER NOT NULL)";
const char* const kCreateSeries =
    "CREATE TABLE series(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,studiesid INTEGER "
    "NOT NULL,seriesuid TEXT NOT NULL,seriesdescription TEXT,modality TEXT,included INTEGER NOT "
    "NULL)";
const char* const kCreateInstances =
    "CREATE TABLE instances(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,seriesid "
    "INTEGER NOT NULL,filename TEXT NOT NULL,instanceuid TEXT NOT NULL,classuid TEXT NOT "
    "NULL,syntax TEXT NOT NULL,included INTEGER NOT NULL)";
const char* const kCreateTransfers =
    "CREATE TABLE transfers(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,instanceuid "
    "TEXT NOT NULL,datetime TEXT,destination TEXT NOT NULL,syntax TEXT NOT NULL,reason "
    "TEXT,status NUMERIC NOT NULL)";

const char* const kMediaColumns =
    "SELECT id,status,startdatetime,totalfiles,scannedfiles,validfiles,totaltransfers,"
    "transfered,transferfailed FROM media";

void Pause(std::chrono::milliseconds pause)
{
    std::this_thread::sleep_for(pause);
}

// The UTF-8 form of text in a buffer of size bytes. A text that does not fit is refused as a
// whole: a shortened UID or path would be a wrong record.
bool ToUtf8(const QString& text, char* buffer, int size, const char* what)
{
    const std::u16string wide = text.toStdU16String();
    if (WideToUtf8(wide.c_str(), buffer, size) != nullptr)
        return true;
    DB_ERROR("<DB>: Value of '" << what << "' does not fit into " << (size - 1)
                                << " bytes of UTF-8 text; nothing written");
    return false;
}

// The longest start of text whose UTF-8 form fits into size bytes with its terminator, never
// splitting a surrogate pair. Used for the free-text reason of a transfer row only: a row with
// its reason cut short is worth more than no row at all.
QString FitToUtf8(const QString& text, int size)
{
    QString fitted = text;
    while (!fitted.isEmpty() && fitted.toUtf8().size() >= size) {
        fitted.chop(1);
        if (!fitted.isEmpty() && fitted.back().isHighSurrogate())
            fitted.chop(1);
    }
    return fitted;
}

// A text column read into 512 wide characters; NULL, invalid UTF-8 or a text that does not fit
// read as the empty text.
QString ColumnText(sqlite3_stmt* statement, int column)
{
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    char16_t buffer[kReadChars];
    if (text == nullptr || Utf8ToWide(text, buffer, kReadChars) == nullptr)
        return QString();
    return QString::fromUtf16(buffer);
}

int BindAll(sqlite3_stmt* statement, const std::vector<TarnwickStatus::BindValue>& values)
{
    int index = 1;
    for (const auto& value : values) {
        int rc = SQLITE_OK;
        switch (value.kind) {
        case TarnwickStatus::BindValue::Null:
            rc = sqlite3_bind_null(statement, index);
            break;
        case TarnwickStatus::BindValue::Integer:
            rc = sqlite3_bind_int64(statement, index, value.number);
            break;
        case TarnwickStatus::BindValue::Text:
            rc = sqlite3_bind_text(statement, index, value.text, -1, SQLITE_TRANSIENT);
            break;
        }
        if (rc != SQLITE_OK)
            return rc;
        ++index;
    }
    return SQLITE_OK;
}

// The single integer of a pragma; 0 when it cannot be read. The statement is finalised at
// once: a statement left open would make a later VACUUM fail.
std::int64_t PragmaValue(sqlite3* db, const char* sql)
{
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = 0;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

// Runs a prepared single-row statement again with new values, waiting out a busy file as every
// other statement does.
int StepWithRetries(sqlite3* db, sqlite3_stmt* statement,
                    const std::vector<TarnwickStatus::BindValue>& values)
{
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        rc = BindAll(statement, values);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(statement);
            if (rc == SQLITE_DONE || rc == SQLITE_ROW)
                rc = SQLITE_OK;
        }
        if (rc == SQLITE_OK)
            break;
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            DB_WARN("<DB>: database or table locked (try again)");
            Pause(kQueryPause);
            continue;
        }
        DB_ERROR("<DB>: failed to execute query (" << sqlite3_errmsg(db) << ")");
        break;
    }
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED)
        DB_ERROR("<DB>: failed to execute query (waittime over)");
    sqlite3_reset(statement);
    return rc;
}

void RaiseRegisteredMediaId(const char* path, int mediaId)
{
    std::lock_guard<std::mutex> lock(g_registeredMutex);
    int& highest = g_highestRegisteredMediaId[path];
    if (mediaId > highest)
        highest = mediaId;
}

int HighestRegisteredMediaId(const char* path)
{
    std::lock_guard<std::mutex> lock(g_registeredMutex);
    const auto found = g_highestRegisteredMediaId.find(path);
    return found == g_highestRegisteredMediaId.end() ? 0 : found->second;
}

// One statement prepared for the caller's connection and finalised when it goes out of scope.
class Statement {
public:
    Statement() = default;
    ~Statement() { sqlite3_finalize(m_statement); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt** Out() { return &m_statement; }
    sqlite3_stmt* Get() const { return m_statement; }

private:
    sqlite3_stmt* m_statement = nullptr;
};

} // namespace

TarnwickStatus::TarnwickStatus(CTarnwickLanguage* language, CTarnwickConfiguration* configuration)
    : m_language(language), m_configuration(configuration)
{
}

TarnwickStatus::~TarnwickStatus()
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    CloseWriter();
}

// ---------------------------------------------------------------------------------------------
// Connections and statements

int TarnwickStatus::OpenDatabase(sqlite3** db, bool readOnly, bool keepsLog)
{
    *db = nullptr;
    if (m_path[0] == '\0') {
        // An empty name would make SQLite open a private temporary database.
        DB_ERROR("<DB>: Failed to access database (no database path)");
        return SQLITE_CANTOPEN;
    }
    const int flags = readOnly ? (SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX)
                               : (SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX);
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        sqlite3* handle = nullptr;
        rc = sqlite3_open_v2(m_path, &handle, flags, nullptr);
        if (rc == SQLITE_OK) {
            sqlite3_busy_timeout(handle, kBusyTimeoutMs);
            // The handles' write connections fold the log back into the file when the last one
            // closes; any other connection's close must not pay for a checkpoint.
            if (!keepsLog)
                sqlite3_db_config(handle, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int*>(nullptr));
            if (!readOnly && sqlite3_exec(handle, kWriteConnectionSetup, nullptr, nullptr, nullptr) != SQLITE_OK) {
                DB_ERROR("<DB>: Failed to set up connection (" << sqlite3_errmsg(handle) << ")");
                rc = sqlite3_errcode(handle);
                sqlite3_close(handle);
                return rc;
            }
            *db = handle;
            DB_TRACE("<DB>: Database opened at " << m_path);
            return SQLITE_OK;
        }
        if (rc == SQLITE_BUSY) {
            DB_WARN("<DB>: Database locked (try again)");
            sqlite3_close(handle);
            Pause(kOpenPause);
            continue;
        }
        DB_ERROR("<DB>: Failed to access database ("
                 << (handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(rc)) << ")");
        sqlite3_close(handle);
        return rc;
    }
    return rc;
}

int TarnwickStatus::CloseDatabase(sqlite3** db)
{
    if (*db == nullptr)
        return SQLITE_OK;
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        rc = sqlite3_close(*db);
        if (rc == SQLITE_OK) {
            DB_TRACE("<DB>: Database closed");
            break;
        }
        if (rc == SQLITE_BUSY) {
            DB_WARN("<DB>: Database busy (try again)");
            Pause(kOpenPause);
            continue;
        }
        DB_ERROR("<DB>: Failed to close database (" << sqlite3_errmsg(*db) << ")");
        break;
    }
    if (rc != SQLITE_OK)
        sqlite3_close_v2(*db); // never leak the handle: it goes once its statements are gone
    *db = nullptr;
    return rc;
}

// Opens the write connection and lets it read once, which attaches it to the log and its shared
// index; it then holds them until it closes.
void TarnwickStatus::OpenWriter()
{
    sqlite3* writer = nullptr;
    if (OpenDatabase(&writer, false, true) != SQLITE_OK)
        return;
    if (sqlite3_exec(writer, "SELECT 1 FROM sqlite_master LIMIT 1;", nullptr, nullptr, nullptr) != SQLITE_OK)
        DB_WARN("<DB>: write connection could not read (" << sqlite3_errmsg(writer) << ")");
    // The new one is open before the old one closes, so the log is never left without a holder.
    CloseWriter();
    m_writer = writer;
}

void TarnwickStatus::CloseWriter()
{
    // Finalised first, so the close cannot be refused. When it is the last connection on the
    // file, SQLite checkpoints and removes the log here; an unfinished transaction rolls back.
    for (auto& [sql, statement] : m_statements)
        sqlite3_finalize(statement);
    m_statements.clear();
    CloseDatabase(&m_writer);
}

sqlite3* TarnwickStatus::WriteConnection()
{
    if (m_writer != nullptr) {
        // A file removed or replaced under the connection would take the rows into a file no one
        // reads any more; a new connection writes where the path points, as a reader reads.
        int moved = 0;
        if (sqlite3_file_control(m_writer, "main", SQLITE_FCNTL_HAS_MOVED, &moved) != SQLITE_OK || moved != 0) {
            DB_WARN("<DB>: Database file moved or removed (reopen)");
            CloseWriter();
        }
    }
    if (m_writer == nullptr)
        OpenWriter();
    return m_writer;
}

sqlite3_stmt* TarnwickStatus::CachedStatement(const char* sql)
{
    const auto found = m_statements.find(std::string_view(sql));
    if (found != m_statements.end())
        return found->second;
    sqlite3_stmt* statement = nullptr;
    if (PrepareStatement(m_writer, sql, &statement, SQLITE_PREPARE_PERSISTENT) != SQLITE_OK)
        return nullptr;
    m_statements.emplace(sql, statement);
    return statement;
}

int TarnwickStatus::RunCached(const char* sql, const std::vector<BindValue>& values)
{
    DB_TRACE("<DB>: execute query: " << sql);
    sqlite3_stmt* statement = CachedStatement(sql);
    if (statement == nullptr)
        return SQLITE_ERROR;
    return StepWithRetries(m_writer, statement, values);
}

bool TarnwickStatus::BeginWrite()
{
    return RunCached("begin immediate transaction;") == SQLITE_OK;
}

bool TarnwickStatus::EndWrite(bool commit)
{
    // A row whose commit failed is not in the file: that is no success.
    const bool committed = commit && RunCached("commit transaction;") == SQLITE_OK;
    if (!committed && m_writer != nullptr && sqlite3_get_autocommit(m_writer) == 0) {
        // Left open, the transaction would keep the write lock from every other writer.
        if (RunCached("rollback transaction;") != SQLITE_OK || sqlite3_get_autocommit(m_writer) == 0) {
            DB_ERROR("<DB>: transaction could not be ended (connection closed)");
            CloseWriter();
        }
    }
    return committed;
}

int TarnwickStatus::PrepareStatement(sqlite3* db, const char* sql, sqlite3_stmt** statement, unsigned int flags)
{
    *statement = nullptr;
    if (db == nullptr)
        return SQLITE_MISUSE;
    DB_TRACE("<DB>: prepare query");
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        rc = sqlite3_prepare_v3(db, sql, -1, flags, statement, nullptr);
        if (rc == SQLITE_OK) {
            DB_TRACE("<DB>: query prepared");
            return SQLITE_OK;
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            DB_WARN("<DB>: database or table locked (try again)");
            Pause(kPreparePause);
            continue;
        }
        DB_ERROR("<DB>: failed to prepare query (" << sqlite3_errmsg(db) << ")");
        return rc;
    }
    DB_ERROR("<DB>: failed to execute query (waittime over)");
    return rc;
}

int TarnwickStatus::QueryDatabase(sqlite3* db, const char* sql, const std::vector<BindValue>& values,
                                  RowCallback callback, void* arg)
{
    DB_TRACE("<DB>: query database");
    DB_TRACE("<DB>: execute query: " << sql);
    if (db == nullptr)
        return SQLITE_MISUSE;
    int rc = SQLITE_BUSY;
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        Statement statement;
        rc = sqlite3_prepare_v2(db, sql, -1, statement.Out(), nullptr);
        if (rc == SQLITE_OK)
            rc = BindAll(statement.Get(), values);
        std::vector<char*> texts;
        std::vector<char*> names;
        while (rc == SQLITE_OK) {
            const int step = sqlite3_step(statement.Get());
            if (step == SQLITE_DONE)
                break;
            if (step != SQLITE_ROW) {
                rc = step;
                break;
            }
            if (callback == nullptr)
                continue;
            const int columns = sqlite3_column_count(statement.Get());
            texts.assign(static_cast<size_t>(columns), nullptr);
            names.assign(static_cast<size_t>(columns), nullptr);
            for (int i = 0; i < columns; ++i) {
                texts[static_cast<size_t>(i)] = const_cast<char*>(
                    reinterpret_cast<const char*>(sqlite3_column_text(statement.Get(), i)));
                names[static_cast<size_t>(i)] =
                    const_cast<char*>(sqlite3_column_name(statement.Get(), i));
            }
            if (callback(arg, columns, texts.data(), names.data()) != 0)
                rc = SQLITE_ABORT;
        }
        if (rc == SQLITE_OK) {
            DB_TRACE("<DB>: query executed");
            return SQLITE_OK;
        }
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            DB_WARN("<DB>: database or table locked (try again)");
            Pause(kQueryPause);
            continue;
        }
        DB_ERROR("<DB>: failed to execute query ("
                 << (rc == SQLITE_ABORT ? sqlite3_errstr(rc) : sqlite3_errmsg(db)) << ")");
        return rc;
    }
    DB_ERROR("<DB>: failed to execute query (waittime over)");
    return rc;
}

// ---------------------------------------------------------------------------------------------
// Initialisation and upkeep

int TarnwickStatus::TableCheckCallback(void* arg, int columns, char** values, char** names)
{
    auto* check = static_cast<sTableCheckStruct*>(arg);
    if (check == nullptr || columns != 1 || names == nullptr || names[0] == nullptr ||
        std::strcmp(names[0], "name") != 0 || values == nullptr || values[0] == nullptr)
        return 201;
    const char* name = values[0];
    if (std::strcmp(name, "media") == 0)
        check->media = true;
    else if (std::strcmp(name, "patients") == 0)
        check->patients = true;
    else if (std::strcmp(name, "studies") == 0)
        check->studies = true;
    else if (std::strcmp(name, "series") == 0)
        check->series = true;
    else if (std::strcmp(name, "instances") == 0)
        check->instances = true;
    else if (std::strcmp(name, "transfers") == 0)
        check->transfers = true;
    // Any other table (sqlite_stat1, a table a maintainer added) is none of ours: ignore it.
    return 0;
}

bool TarnwickStatus::UpdateDatabaseStructure(sTableCheckStruct& check)
{
    const struct {
        bool present;
        const char* name;
        const char* sql;
    } tables[] = {
        {check.media, "media", kCreateMedia},
        {check.patients, "patients", kCreatePatients},
        {check.studies, "studies", kCreateStudies},
        {check.series, "series", kCreateSeries},
        {check.instances, "instances", kCreateInstances},
        {check.transfers, "transfers", kCreateTransfers},
    };
    for (const auto& table : tables) {
        if (table.present)
            continue;
        if (QueryDatabase(check.db, table.sql) != SQLITE_OK)
            return false;
        DB_TRACE("<DB>: Table '" << table.name << "' created");
    }
    return true;
}

std::int64_t TarnwickStatus::MeasureDatabase(sqlite3* db)
{
    return PragmaValue(db, "PRAGMA page_count;") * PragmaValue(db, "PRAGMA page_size;");
}

// Removes the medium with the lowest id with all its rows, in one transaction so that a busy
// file never leaves a medium half deleted. SQLITE_DONE when there was no medium left.
int TarnwickStatus::DeleteOldestMedia(sqlite3* db)
{
    std::int64_t oldest = 0;
    bool found = false;
    {
        Statement statement;
        int rc = sqlite3_prepare_v2(db, "SELECT MIN(id) FROM media", -1, statement.Out(), nullptr);
        if (rc != SQLITE_OK)
            return rc;
        rc = sqlite3_step(statement.Get());
        if (rc != SQLITE_ROW)
            return rc;
        found = sqlite3_column_type(statement.Get(), 0) != SQLITE_NULL;
        oldest = sqlite3_column_int64(statement.Get(), 0);
    }
    if (!found)
        return SQLITE_DONE;
    const char* const deletes[] = {
        "DELETE FROM patients WHERE mediaid = ?",  "DELETE FROM studies WHERE mediaid = ?",
        "DELETE FROM series WHERE mediaid = ?",    "DELETE FROM instances WHERE mediaid = ?",
        "DELETE FROM transfers WHERE mediaid = ?", "DELETE FROM media WHERE id = ?",
    };
    int rc = sqlite3_exec(db, "begin immediate transaction;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        return rc;
    for (const char* sql : deletes) {
        Statement statement;
        rc = sqlite3_prepare_v2(db, sql, -1, statement.Out(), nullptr);
        if (rc == SQLITE_OK)
            rc = sqlite3_bind_int64(statement.Get(), 1, oldest);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(statement.Get());
            if (rc == SQLITE_DONE)
                rc = SQLITE_OK;
        }
        if (rc != SQLITE_OK) {
            sqlite3_exec(db, "rollback transaction;", nullptr, nullptr, nullptr);
            return rc;
        }
    }
    rc = sqlite3_exec(db, "commit transaction;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        sqlite3_exec(db, "rollback transaction;", nullptr, nullptr, nullptr);
    return rc;
}

bool TarnwickStatus::Initialize(const QString& path, bool logDatabase, int* lastMediaId)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    char utf8[kPathBytes];
    if (!ToUtf8(path, utf8, kPathBytes, "database path")) {
        m_path[0] = '\0';
        CloseWriter();
        return false;
    }
    std::memcpy(m_path, utf8, std::strlen(utf8) + 1);

    sqlite3* db = nullptr;
    if (OpenDatabase(&db, false) != SQLITE_OK) {
        // The next write opens its connection on the new path, if it can.
        CloseWriter();
        return false;
    }

    std::unique_lock<std::mutex> gate(g_writeGate);
    // Only tables count: an index or a view may carry any name.
    sTableCheckStruct check;
    check.db = db;
    bool ok = QueryDatabase(db, "SELECT name FROM sqlite_master WHERE type = 'table'", {},
                            &TarnwickStatus::TableCheckCallback, &check) == SQLITE_OK;
    if (ok)
        ok = UpdateDatabaseStructure(check);

    if (ok) {
        // Stored in the file: set once, every later connection finds it. Where the log cannot be
        // used (a file system without shared memory) the rollback journal stays, only slower.
        Statement mode;
        const bool wal = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL;", -1, mode.Out(), nullptr) == SQLITE_OK &&
                         sqlite3_step(mode.Get()) == SQLITE_ROW &&
                         sqlite3_strnicmp(reinterpret_cast<const char*>(sqlite3_column_text(mode.Get(), 0)), "wal",
                                          4) == 0;
        if (!wal)
            DB_WARN("<DB>: write-ahead log not available; rollback journal kept");
    }

    bool pruned = false;
    if (ok) {
        // Deleted rows only free pages; the file shrinks when it is compacted. Delete while the
        // pages in use are over the limit, then compact and measure the file again.
        for (;;) {
            const std::int64_t size = MeasureDatabase(db);
            if (size <= kMaxDatabaseSize)
                break;
            const std::int64_t freeBytes =
                PragmaValue(db, "PRAGMA freelist_count;") * PragmaValue(db, "PRAGMA page_size;");
            pruned = true;
            if (size - freeBytes > kMaxDatabaseSize) {
                if (DeleteOldestMedia(db) != SQLITE_OK)
                    break; // busy, failed or nothing left to delete: the next start tries again
                continue;
            }
            if (sqlite3_exec(db, "VACUUM;", nullptr, nullptr, nullptr) != SQLITE_OK)
                break;
            if (MeasureDatabase(db) > kMaxDatabaseSize && DeleteOldestMedia(db) != SQLITE_OK)
                break;
        }
    }
    // The compacted database still sits in the log: fold it into the file and empty the log, so
    // that the file on disk is within the limit and no large log is left behind.
    if (pruned)
        sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);

    gate.unlock();
    g_logDatabase.store(logDatabase);

    if (ok && lastMediaId != nullptr)
        QueryLastMediaId(db, lastMediaId);

    // Opened while this connection still holds the log, so the shared index is never rebuilt.
    if (ok)
        OpenWriter();
    else
        CloseWriter();
    CloseDatabase(&db);
    return ok;
}

void TarnwickStatus::SetLogging(bool on)
{
    g_logDatabase.store(on);
}

bool TarnwickStatus::IsLogging()
{
    return g_logDatabase.load();
}

int TarnwickStatus::MaxIdCallback(void* arg, int columns, char** values, char** names)
{
    if (arg == nullptr || columns != 1)
        return 1;
    auto* id = static_cast<int*>(arg);
    *id = (values == nullptr || values[0] == nullptr) ? 0 : std::atoi(values[0]);
    return 0;
}

bool TarnwickStatus::QueryLastMediaId(sqlite3* db, int* id)
{
    if (db == nullptr || id == nullptr)
        return false;
    int found = 0;
    if (QueryDatabase(db, "SELECT MAX(id) FROM media", {}, &TarnwickStatus::MaxIdCallback, &found) !=
        SQLITE_OK)
        return false;
    const int registered = HighestRegisteredMediaId(m_path);
    *id = found > registered ? found : registered;
    return true;
}

bool TarnwickStatus::GetLastMediaId(int* id)
{
    if (id == nullptr)
        return false;
    sqlite3* db = nullptr;
    if (OpenDatabase(&db, true) != SQLITE_OK)
        return false;
    const bool ok = QueryLastMediaId(db, id);
    CloseDatabase(&db);
    return ok;
}

bool TarnwickStatus::ResetDatabase()
{
    DB_TRACE("<DB>: Reset database");
    std::lock_guard<std::mutex> lock(m_writeMutex);
    sqlite3* db = WriteConnection();
    if (db == nullptr)
        return false;
    std::lock_guard<std::mutex> gate(g_writeGate);
    if (!BeginWrite())
        return false;
    const struct {
        const char* name;
        const char* sql;
    } tables[] = {
        {"media", "DELETE FROM media;"},         {"patients", "DELETE FROM patients;"},
        {"studies", "DELETE FROM studies;"},     {"series", "DELETE FROM series;"},
        {"instances", "DELETE FROM instances;"}, {"transfers", "DELETE FROM transfers;"},
    };
    bool ok = true;
    for (const auto& table : tables) {
        DB_TRACE("Reset table '" << table.name << "'");
        if (QueryDatabase(db, table.sql) != SQLITE_OK) {
            ok = false;
            break;
        }
    }
    // All or nothing: a half-reset database would keep content rows of deleted media.
    ok = EndWrite(ok);
    // Best effort: the emptied tables go from the log into the file, and the log is emptied.
    if (ok)
        sqlite3_exec(m_writer, "PRAGMA wal_checkpoint(TRUNCATE);", nullptr, nullptr, nullptr);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// States

QString TarnwickStatus::GetStatusText(int state) const
{
    static const char16_t* const keys[] = {
        u"status_status_detected", u"status_status_scanning", u"status_status_processing",
        u"status_status_sending",  u"status_status_stopped",  u"status_status_failed",
        u"status_status_finished", u"status_status_update",   u"status_status_finished_error",
    };
    if (state < DETECTED || state > FINISHED_ERROR)
        return QStringLiteral("UNKNOWN");
    const QString key = QString::fromUtf16(keys[state]);
    if (m_language != nullptr)
        return m_language->GetText(key);
    static const CTarnwickLanguage builtIn;
    return builtIn.GetText(key);
}

const char* TarnwickStatus::GetStatusLogName(int state)
{
    static const char* const names[] = {"DETECTED", "SCANNING", "PROCESSING",
                                        "SENDING",  "STOPPED",  "FAILED",
                                        "FINISHED", "UPDATE",   "FINISHED ERROR"};
    if (state < DETECTED || state > FINISHED_ERROR)
        return "UNKNOWN";
    return names[state];
}

// ---------------------------------------------------------------------------------------------
// Recording

bool TarnwickStatus::UpdateMedia(const char* sql, const std::vector<BindValue>& values,
                                 const char* message, bool progress)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (WriteConnection() == nullptr)
        return false;
    std::lock_guard<std::mutex> gate(g_writeGate);
    // A progress counter is overwritten moments later: its commit goes into the log without a
    // sync of its own (the log stays consistent; a power loss may take back the last counters,
    // never a row). The next durable commit syncs it along.
    if (progress && RunCached("PRAGMA synchronous=NORMAL;") != SQLITE_OK)
        progress = false;
    bool written = BeginWrite();
    if (written) {
        DB_TRACE(message);
        written = EndWrite(RunCached(sql, values) == SQLITE_OK);
    }
    if (progress && m_writer != nullptr && RunCached(kWriteConnectionSetup) != SQLITE_OK) {
        // Never left without full syncs for the rows that follow.
        DB_ERROR("<DB>: full sync could not be restored (connection closed)");
        CloseWriter();
    }
    return written;
}

bool TarnwickStatus::AddNewMedia(int mediaId, const QString& path, bool recursive)
{
    // The id is in use from now on, whatever the database says.
    if (m_path[0] != '\0')
        RaiseRegisteredMediaId(m_path, mediaId);
    char utf8[kPathBytes];
    if (!ToUtf8(path, utf8, kPathBytes, "path"))
        return false;
    const std::string message = "<DB>: Register new media '" + std::to_string(mediaId) + "' in database";
    return UpdateMedia(
        "INSERT INTO media(id,path,recursive,startdatetime,status) "
        "VALUES(?,?,?,strftime('%s','now','localtime'),0)",
        {BindValue::Int(mediaId), BindValue::Str(utf8), BindValue::Int(recursive ? 1 : 0)},
        message.c_str());
}

bool TarnwickStatus::SetMediaPath(int mediaId, const QString& path, bool recursive)
{
    char utf8[kPathBytes];
    if (!ToUtf8(path, utf8, kPathBytes, "path"))
        return false;
    return UpdateMedia("UPDATE media SET path = ?,recursive = ? WHERE id = ?",
                       {BindValue::Str(utf8), BindValue::Int(recursive ? 1 : 0), BindValue::Int(mediaId)},
                       "<DB>: Set media path in database");
}

bool TarnwickStatus::SetDicomDir(int mediaId, bool used, const QString& dicomdir)
{
    char utf8[kPathBytes];
    if (!ToUtf8(dicomdir, utf8, kPathBytes, "dicomdir"))
        return false;
    return UpdateMedia("UPDATE media SET usedicomdir = ?,dicomdir = ? WHERE id = ?",
                       {BindValue::Int(used ? 1 : 0), BindValue::Str(utf8), BindValue::Int(mediaId)},
                       "<DB>: Set DICOMDIR info");
}

bool TarnwickStatus::SetMediaStatus(int mediaId, eMediaStatus state)
{
    const std::string message = std::string("<DB>: Set media status to ") + GetStatusLogName(state);
    return UpdateMedia(
        "UPDATE media SET status = ?,enddatetime = strftime('%s','now','localtime') WHERE id = ?",
        {BindValue::Int(static_cast<int>(state)), BindValue::Int(mediaId)}, message.c_str());
}

bool TarnwickStatus::SetScanInfo(int mediaId, int total, int scanned, int valid)
{
    return UpdateMedia(
        "UPDATE media SET totalfiles = ?,scannedfiles = ?,validfiles = ? WHERE id = ?",
        {BindValue::Int(total), BindValue::Int(scanned), BindValue::Int(valid), BindValue::Int(mediaId)},
        "<DB>: Set media scan info", true);
}

namespace {

const char* const kSetTransferInfo =
    "UPDATE media SET totaltransfers = ?,transfered = ?,transferfailed = ? WHERE id = ?";

std::vector<TarnwickStatus::BindValue> TransferInfoValues(int mediaId, int total, int transferred, int failed)
{
    using Value = TarnwickStatus::BindValue;
    return {Value::Int(total), Value::Int(transferred), Value::Int(failed), Value::Int(mediaId)};
}

} // namespace

bool TarnwickStatus::SetTransferInfo(int mediaId, int total, int transferred, int failed)
{
    return UpdateMedia(kSetTransferInfo, TransferInfoValues(mediaId, total, transferred, failed),
                       "<DB>: Set media transfer info");
}

bool TarnwickStatus::AddTransfer(int mediaId, const QString& instanceUid, const DcmStation& destination,
                                 const char* syntax, const QString& reason, int status,
                                 const sTransferCounters* counters)
{
    char uid[kTextBytes];
    char alias[kTextBytes];
    char why[kTextBytes];
    if (syntax == nullptr)
        syntax = "";
    bool fits = true;
    if (std::strlen(syntax) >= static_cast<size_t>(kTextBytes)) {
        DB_ERROR("<DB>: Value of 'syntax' does not fit into " << (kTextBytes - 1)
                                                              << " bytes of UTF-8 text; nothing written");
        fits = false;
    }
    QString fittedReason = reason;
    if (fits && reason.toUtf8().size() >= kTextBytes) {
        fittedReason = FitToUtf8(reason, kTextBytes);
        TW_WARN("<DB>: Transfer reason shortened to " << (kTextBytes - 1) << " bytes: " << reason);
    }
    fits = fits && ToUtf8(instanceUid, uid, kTextBytes, "instanceuid") &&
           ToUtf8(destination.GetAlias(), alias, kTextBytes, "destination") &&
           ToUtf8(fittedReason, why, kTextBytes, "reason");
    if (!fits) {
        // The counters do not depend on the row.
        if (counters != nullptr)
            SetTransferInfo(mediaId, counters->total, counters->transferred, counters->failed);
        return false;
    }

    std::lock_guard<std::mutex> lock(m_writeMutex);
    if (WriteConnection() == nullptr)
        return false;
    std::lock_guard<std::mutex> gate(g_writeGate);
    if (!BeginWrite())
        return false;
    const bool inserted = RunCached("INSERT INTO transfers(id,mediaid,instanceuid,datetime,destination,syntax,"
                                    "reason,status) VALUES(NULL,?,?,strftime('%s','now','localtime'),?,?,?,?)",
                                    {BindValue::Int(mediaId), BindValue::Str(uid), BindValue::Str(alias),
                                     BindValue::Str(syntax), BindValue::Str(why), BindValue::Int(status)}) ==
                          SQLITE_OK;
    bool counted = false;
    if (counters != nullptr) {
        DB_TRACE("<DB>: Set media transfer info");
        counted = RunCached(kSetTransferInfo, TransferInfoValues(mediaId, counters->total, counters->transferred,
                                                                 counters->failed)) == SQLITE_OK;
    }
    // A failed statement undid only itself: whatever went in is committed.
    const bool committed = EndWrite(inserted || counted);
    return inserted && committed;
}

bool TarnwickStatus::AddContent(int mediaId, DcmMediaContent* content)
{
    if (content == nullptr || mediaId < 0)
        return false;
    std::lock_guard<std::mutex> lock(m_writeMutex);
    sqlite3* db = WriteConnection();
    if (db == nullptr)
        return false;
    std::lock_guard<std::mutex> gate(g_writeGate);
    if (!BeginWrite())
        return false;
    DB_TRACE("<DB>: Add content of media '" << mediaId << "'");

    bool complete = false;
    {
        // One statement per level, prepared once: the write lock is held only as long as the rows
        // take. The row id of a parent is the row just inserted, never looked up by value.
        Statement insertPatient;
        Statement insertStudy;
        Statement insertSeries;
        Statement insertInstance;
        const bool prepared =
            PrepareStatement(db,
                             "INSERT INTO patients(id,mediaid,patientid,patientsname,patientsbirthdate,"
                             "patientssex,included) VALUES(NULL,?,?,?,?,?,?)",
                             insertPatient.Out()) == SQLITE_OK &&
            PrepareStatement(db,
                             "INSERT INTO studies(id,mediaid,patientsid,studyuid,studydescription,studydate,"
                             "studytime,accessionno,included) VALUES(NULL,?,?,?,?,?,?,?,?)",
                             insertStudy.Out()) == SQLITE_OK &&
            PrepareStatement(db,
                             "INSERT INTO series(id,mediaid,studiesid,seriesuid,seriesdescription,modality,"
                             "included) VALUES(NULL,?,?,?,?,?,?)",
                             insertSeries.Out()) == SQLITE_OK &&
            PrepareStatement(db,
                             "INSERT INTO instances(id,mediaid,seriesid,filename,instanceuid,classuid,syntax,"
                             "included) VALUES(NULL,?,?,?,?,?,?,?)",
                             insertInstance.Out()) == SQLITE_OK;
        complete = prepared;

        struct Text {
            char utf8[kTextBytes];
        };
        auto convert = [](const QString& value, Text& text, const char* what) {
            return ToUtf8(value, text.utf8, kTextBytes, what);
        };
        auto insert = [db](sqlite3_stmt* statement, const std::vector<BindValue>& values, std::int64_t& rowId) {
            if (StepWithRetries(db, statement, values) != SQLITE_OK)
                return false;
            rowId = sqlite3_last_insert_rowid(db);
            return true;
        };

        for (const auto& patient : content->patients) {
            if (!prepared)
                break;
            Text id, name, birth, sex;
            std::int64_t patientRow = 0;
            if (!convert(patient->GetNewValue(DCM_PatientID, patient->GetPatientID()), id, "patientid") ||
                !convert(patient->GetNewValue(DCM_PatientName, patient->GetPatientName()), name, "patientsname") ||
                !convert(patient->GetNewValue(DCM_PatientBirthDate, patient->GetPatientBirthDate()), birth,
                         "patientsbirthdate") ||
                !convert(patient->GetNewValue(DCM_PatientSex, patient->GetPatientSex()), sex, "patientssex") ||
                !insert(insertPatient.Get(),
                        {BindValue::Int(mediaId), BindValue::Str(id.utf8), BindValue::Str(name.utf8),
                         BindValue::Str(birth.utf8), BindValue::Str(sex.utf8),
                         BindValue::Int(patient->IsSelected() ? 1 : 0)},
                        patientRow)) {
                complete = false;
                continue;
            }
            for (const auto& study : *patient) {
                Text accession, uid, description, date, time;
                std::int64_t studyRow = 0;
                if (!convert(study->GetNewValue(DCM_AccessionNumber, study->GetAccessionNumber()), accession,
                             "accessionno") ||
                    !convert(study->GetNewValue(DCM_StudyInstanceUID, study->GetStudyInstanceUID()), uid,
                             "studyuid") ||
                    !convert(study->GetNewValue(DCM_StudyDescription, study->GetStudyDescription()), description,
                             "studydescription") ||
                    !convert(study->GetNewValue(DCM_StudyDate, study->GetStudyDate(true)), date, "studydate") ||
                    !convert(study->GetNewValue(DCM_StudyTime, study->GetStudyTime(true)), time, "studytime") ||
                    !insert(insertStudy.Get(),
                            {BindValue::Int(mediaId), BindValue::Int(patientRow), BindValue::Str(uid.utf8),
                             BindValue::Str(description.utf8), BindValue::Str(date.utf8),
                             BindValue::Str(time.utf8), BindValue::Str(accession.utf8),
                             BindValue::Int(study->IsSelected() ? 1 : 0)},
                            studyRow)) {
                    complete = false;
                    continue;
                }
                for (const auto& series : *study) {
                    Text seriesUid, seriesDescription, modality;
                    std::int64_t seriesRow = 0;
                    if (!convert(series->GetSeriesInstanceUID(), seriesUid, "seriesuid") ||
                        !convert(series->GetSeriesDescription(), seriesDescription, "seriesdescription") ||
                        !convert(series->GetModality(), modality, "modality") ||
                        !insert(insertSeries.Get(),
                                {BindValue::Int(mediaId), BindValue::Int(studyRow), BindValue::Str(seriesUid.utf8),
                                 BindValue::Str(seriesDescription.utf8), BindValue::Str(modality.utf8),
                                 BindValue::Int(series->IsSelected() ? 1 : 0)},
                                seriesRow)) {
                        complete = false;
                        continue;
                    }
                    for (const auto& instance : *series) {
                        Text file, instanceUid, classUid;
                        const E_TransferSyntax xfer = instance->GetTransferSyntax();
                        const DcmXfer table(xfer);
                        const char* syntax = (xfer == EXS_Unknown || table.getXferID() == nullptr) ? "" : table.getXferID();
                        std::int64_t instanceRow = 0;
                        if (!convert(instance->GetFilePath(), file, "filename") ||
                            !convert(instance->GetSOPInstanceUID(), instanceUid, "instanceuid") ||
                            !convert(instance->GetSOPClassUID(), classUid, "classuid") ||
                            !insert(insertInstance.Get(),
                                    {BindValue::Int(mediaId), BindValue::Int(seriesRow), BindValue::Str(file.utf8),
                                     BindValue::Str(instanceUid.utf8), BindValue::Str(classUid.utf8),
                                     BindValue::Str(syntax), BindValue::Int(instance->IsSelected() ? 1 : 0)},
                                    instanceRow))
                            complete = false;
                    }
                }
            }
        }
    }

    // Whatever was stored stays: commit in every case.
    if (!EndWrite(true))
        complete = false;
    return complete;
}

// ---------------------------------------------------------------------------------------------
// Reading

int TarnwickStatus::ReadMediaInfo(sqlite3_stmt* statement, sMediaInfo& info) const
{
    if (statement == nullptr || sqlite3_column_count(statement) == 0)
        return 1;
    info.mediaId = sqlite3_column_int(statement, 0);
    info.status = sqlite3_column_int(statement, 1);
    info.totalFiles = sqlite3_column_int(statement, 3);
    info.scannedFiles = sqlite3_column_int(statement, 4);
    info.validFiles = sqlite3_column_int(statement, 5);
    info.totalTransfers = sqlite3_column_int(statement, 6);
    info.transferred = sqlite3_column_int(statement, 7);
    info.transferFailed = sqlite3_column_int(statement, 8);
    info.totalFilesText = QString::number(info.totalFiles);
    info.validFilesText = QString::number(info.validFiles);
    info.transferredText = QString::number(info.transferred);
    info.mediaIdText = ColumnText(statement, 0);
    info.statusText = GetStatusText(info.status);

    // The count is the local wall-clock time written as if it were UTC.
    const std::time_t start = static_cast<std::time_t>(sqlite3_column_int64(statement, 2));
    std::tm fields{};
    char date[128] = {};
    char time[128] = {};
    if (gmtime_r(&start, &fields) != nullptr) {
        if (std::strftime(date, sizeof date, "%Y-%m-%d", &fields) == 0)
            date[0] = '\0';
        if (std::strftime(time, sizeof time, "%H:%M:%S", &fields) == 0)
            time[0] = '\0';
    }
    info.startDate = QString::fromLatin1(date);
    info.startTime = QString::fromLatin1(time);
    return 0;
}

int TarnwickStatus::JoinDistinct(sqlite3* db, const char* sql, int mediaId, QString& target)
{
    Statement statement;
    int rc = PrepareStatement(db, sql, statement.Out());
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_bind_int64(statement.Get(), 1, mediaId);
    int rows = 0;
    for (;;) {
        rc = sqlite3_step(statement.Get());
        if (rc == SQLITE_DONE)
            return SQLITE_OK;
        if (rc != SQLITE_ROW) {
            DB_ERROR("<DB>: SQL error while fetching row " << rows << " (" << sqlite3_errmsg(db) << ")");
            return rc;
        }
        if (!target.isEmpty())
            target += QStringLiteral(", ");
        target += ColumnText(statement.Get(), 0);
        ++rows;
    }
}

int TarnwickStatus::CountRows(sqlite3* db, const char* sql, int mediaId, int& count, QString& text)
{
    Statement statement;
    int rc = PrepareStatement(db, sql, statement.Out());
    if (rc != SQLITE_OK)
        return rc;
    sqlite3_bind_int64(statement.Get(), 1, mediaId);
    rc = sqlite3_step(statement.Get());
    if (rc != SQLITE_ROW) {
        DB_ERROR("<DB>: SQL error while fetching row 0 (" << sqlite3_errmsg(db) << ")");
        return rc;
    }
    count = sqlite3_column_int(statement.Get(), 0);
    text = QString::number(count);
    return SQLITE_OK;
}

int TarnwickStatus::GetPatientNames(sqlite3* db, sMediaInfo& info)
{
    if (info.status < STOPPED)
        return SQLITE_OK;
    return JoinDistinct(db, "SELECT DISTINCT patientsname FROM patients WHERE mediaid = ?", info.mediaId,
                        info.patientNames);
}

int TarnwickStatus::GetDestinations(sqlite3* db, sMediaInfo& info)
{
    if (info.status < STOPPED)
        return SQLITE_OK;
    return JoinDistinct(db, "SELECT DISTINCT destination FROM transfers WHERE mediaid = ?", info.mediaId,
                        info.destinations);
}

int TarnwickStatus::GetPatientCount(sqlite3* db, sMediaInfo& info)
{
    if (info.status < STOPPED)
        return SQLITE_OK;
    return CountRows(db, "SELECT COUNT(*) FROM patients WHERE mediaid = ?", info.mediaId,
                     info.patientCount, info.patientCountText);
}

int TarnwickStatus::GetStudyCount(sqlite3* db, sMediaInfo& info)
{
    if (info.status < STOPPED)
        return SQLITE_OK;
    return CountRows(db, "SELECT COUNT(*) FROM studies WHERE mediaid = ?", info.mediaId,
                     info.studyCount, info.studyCountText);
}

int TarnwickStatus::GetSeriesCount(sqlite3* db, sMediaInfo& info)
{
    if (info.status < STOPPED)
        return SQLITE_OK;
    return CountRows(db, "SELECT COUNT(*) FROM series WHERE mediaid = ?", info.mediaId,
                     info.seriesCount, info.seriesCountText);
}

void TarnwickStatus::FillLookups(sqlite3* db, sMediaInfo& info)
{
    GetPatientNames(db, info);
    GetDestinations(db, info);
    GetPatientCount(db, info);
    GetStudyCount(db, info);
    GetSeriesCount(db, info);
}

namespace {

// The time window joins the statement text; both bounds or none.
std::string MediaStatement(bool oneMedium, const char* from, const char* to)
{
    std::string sql = kMediaColumns;
    const bool window = from != nullptr && to != nullptr;
    if (oneMedium)
        sql += " WHERE id = ?";
    if (window) {
        sql += oneMedium ? " AND " : " WHERE ";
        sql += std::string("startdatetime >= ") + from + " AND startdatetime <= " + to;
    }
    return sql;
}

// Steps through the rows of a prepared statement and hands each to row; true at the end of the
// rows, false with the fetch-error message on any other step result.
template <typename Row>
bool ForEachRow(sqlite3_stmt* statement, Row&& row)
{
    for (int rows = 0;; ++rows) {
        const int rc = sqlite3_step(statement);
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW) {
            DB_ERROR("<DB>: SQL error while fetching row " << rows << " ("
                                                           << sqlite3_errmsg(sqlite3_db_handle(statement)) << ")");
            return false;
        }
        row(statement);
    }
}

} // namespace

bool TarnwickStatus::GetMediaInfo(int mediaId, sMediaInfo& info, const char* from, const char* to)
{
    sqlite3* db = nullptr;
    if (OpenDatabase(&db, true) != SQLITE_OK)
        return false;
    const std::string sql = MediaStatement(true, from, to);
    DB_TRACE("<DB>: Get media info for media '" << mediaId << "'");
    DB_TRACE("<DB>: SQL query: " << sql);
    bool ok = false;
    {
        Statement statement;
        if (PrepareStatement(db, sql.c_str(), statement.Out()) != SQLITE_OK) {
            // nothing to read
        } else if (sqlite3_column_count(statement.Get()) != 9) {
            DB_ERROR("<DB>: SQL error (incomplete result)");
        } else {
            sqlite3_bind_int64(statement.Get(), 1, mediaId);
            const int rc = sqlite3_step(statement.Get());
            if (rc == SQLITE_ROW) {
                if (ReadMediaInfo(statement.Get(), info) == 0) {
                    FillLookups(db, info);
                    ok = true;
                }
            } else if (rc != SQLITE_DONE) {
                DB_ERROR("<DB>: SQL error while fetching row 0 (" << sqlite3_errmsg(db) << ")");
            }
        }
    }
    CloseDatabase(&db);
    return ok;
}

bool TarnwickStatus::GetMediaInfos(std::vector<sMediaInfo>& list, const char* from, const char* to)
{
    sqlite3* db = nullptr;
    if (OpenDatabase(&db, true) != SQLITE_OK)
        return false;
    const std::string sql = MediaStatement(false, from, to);
    DB_TRACE("<DB>: Get media infos");
    DB_TRACE("<DB>: SQL query: " << sql);
    bool ok = false;
    {
        Statement statement;
        if (PrepareStatement(db, sql.c_str(), statement.Out()) != SQLITE_OK) {
            // nothing to read
        } else if (sqlite3_column_count(statement.Get()) != 9) {
            DB_ERROR("<DB>: SQL error (incomplete result)");
        } else {
            int rows = 0;
            for (;;) {
                const int rc = sqlite3_step(statement.Get());
                if (rc == SQLITE_DONE) {
                    ok = true;
                    break;
                }
                if (rc != SQLITE_ROW) {
                    DB_ERROR("<DB>: SQL error while fetching row " << rows << " ("
                                                                   << sqlite3_errmsg(db) << ")");
                    break;
                }
                ++rows;
                sMediaInfo info;
                if (ReadMediaInfo(statement.Get(), info) == 0) {
                    FillLookups(db, info);
                    list.push_back(info);
                }
            }
        }
    }
    CloseDatabase(&db);
    return ok;
}

bool TarnwickStatus::AddTransfersToList(sqlite3* db, int mediaId, std::vector<sTransfer>& list)
{
    if (db == nullptr)
        return false;
    Statement statement;
    if (PrepareStatement(db,
                         "SELECT instanceuid,destination,syntax,reason,status FROM transfers "
                         "WHERE mediaid = ? ORDER BY id",
                         statement.Out()) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(statement.Get(), 1, mediaId);
    return ForEachRow(statement.Get(), [&](sqlite3_stmt* row) {
        sTransfer transfer;
        transfer.instanceUid = ColumnText(row, 0);
        transfer.destination = ColumnText(row, 1);
        transfer.syntax = ColumnText(row, 2);
        transfer.reason = ColumnText(row, 3);
        transfer.status = sqlite3_column_int(row, 4) > 0;
        list.push_back(transfer);
    });
}

bool TarnwickStatus::GetTransfers(int mediaId, std::vector<sTransfer>& list)
{
    list.clear();
    if (mediaId == 0)
        return false;
    sqlite3* db = nullptr;
    if (OpenDatabase(&db, true) != SQLITE_OK)
        return false;
    const bool ok = AddTransfersToList(db, mediaId, list);
    CloseDatabase(&db);
    return ok;
}

bool TarnwickStatus::AddPatientsToContent(sqlite3* db, int mediaId, DcmMediaContent* content)
{
    if (db == nullptr || content == nullptr || mediaId == 0)
        return false;
    Statement statement;
    if (PrepareStatement(db,
                         "SELECT id,patientid,patientsname,patientsbirthdate,patientssex,included "
                         "FROM patients WHERE mediaid = ? ORDER BY id",
                         statement.Out()) != SQLITE_OK)
        return false;
    sqlite3_bind_int64(statement.Get(), 1, mediaId);
    return ForEachRow(statement.Get(), [&](sqlite3_stmt* row) {
        auto patient = std::make_unique<DcmPatient>(m_configuration, nullptr, sqlite3_column_int(row, 5) == 1);
        patient->SetRowId(sqlite3_column_int(row, 0));
        patient->SetPatientID(ColumnText(row, 1));
        patient->SetPatientName(ColumnText(row, 2));
        patient->SetPatientBirthDate(ColumnText(row, 3));
        patient->SetPatientSex(ColumnText(row, 4));
        content->patients.push_back(std::move(patient));
    });
}

bool TarnwickStatus::AddStudiesToPatient(sqlite3_stmt* statement, DcmPatient* patient)
{
    if (statement == nullptr || patient == nullptr)
        return false;
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, patient->GetRowId());
    return ForEachRow(statement, [&](sqlite3_stmt* row) {
        auto study = std::make_unique<DcmStudy>(m_configuration, nullptr, sqlite3_column_int(row, 6) == 1);
        study->SetRowId(sqlite3_column_int(row, 0));
        study->SetStudyInstanceUID(ColumnText(row, 1));
        study->SetStudyDescription(ColumnText(row, 2));
        study->SetStudyDate(ColumnText(row, 3));
        study->SetStudyTime(ColumnText(row, 4));
        study->SetAccessionNumber(ColumnText(row, 5));
        patient->push_back(std::move(study));
    });
}

bool TarnwickStatus::AddSeriesToStudy(sqlite3_stmt* statement, DcmStudy* study)
{
    if (statement == nullptr || study == nullptr)
        return false;
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, study->GetRowId());
    return ForEachRow(statement, [&](sqlite3_stmt* row) {
        auto series = std::make_unique<DcmSeries>(m_configuration, nullptr, sqlite3_column_int(row, 4) == 1);
        series->SetRowId(sqlite3_column_int(row, 0));
        series->SetSeriesInstanceUID(ColumnText(row, 1));
        series->SetSeriesDescription(ColumnText(row, 2));
        series->SetModality(ColumnText(row, 3));
        study->push_back(std::move(series));
    });
}

bool TarnwickStatus::AddInstancesToSeries(sqlite3_stmt* statement, DcmSeries* series)
{
    if (statement == nullptr || series == nullptr)
        return false;
    sqlite3_reset(statement);
    sqlite3_bind_int64(statement, 1, series->GetRowId());
    return ForEachRow(statement, [&](sqlite3_stmt* row) {
        const QString syntaxUid = ColumnText(row, 4);
        E_TransferSyntax xfer = EXS_Unknown;
        if (!syntaxUid.isEmpty()) {
            const QByteArray uid = syntaxUid.toUtf8();
            xfer = DcmXfer(uid.constData()).getXfer();
        }
        // Rebuilt instances are never temporary: destroying the tree deletes no file.
        auto instance = std::make_unique<DcmInstance>(m_configuration, ColumnText(row, 1), nullptr, xfer,
                                                      sqlite3_column_int(row, 5) == 1, false);
        instance->SetRowId(sqlite3_column_int(row, 0));
        instance->SetSOPInstanceUID(ColumnText(row, 2));
        instance->SetSOPClassUID(ColumnText(row, 3));
        series->push_back(std::move(instance));
    });
}

bool TarnwickStatus::GetMediaContent(int mediaId, DcmMediaContent* content)
{
    if (mediaId == 0 || content == nullptr)
        return false;
    sqlite3* db = nullptr;
    if (OpenDatabase(&db, true) != SQLITE_OK)
        return false;
    if (!AddPatientsToContent(db, mediaId, content) || content->patients.empty()) {
        CloseDatabase(&db);
        return false;
    }
    // A level below the patients that cannot be read leaves the tree less complete; the
    // caller shows what there is.
    {
        Statement studies;
        Statement series;
        Statement instances;
        PrepareStatement(db,
                         "SELECT id,studyuid,studydescription,studydate,studytime,accessionno,included "
                         "FROM studies WHERE patientsid = ? ORDER BY id",
                         studies.Out());
        PrepareStatement(db,
                         "SELECT id,seriesuid,seriesdescription,modality,included FROM series "
                         "WHERE studiesid = ? ORDER BY id",
                         series.Out());
        PrepareStatement(db,
                         "SELECT id,filename,instanceuid,classuid,syntax,included FROM instances "
                         "WHERE seriesid = ? ORDER BY id",
                         instances.Out());
        for (const auto& patient : content->patients) {
            if (!AddStudiesToPatient(studies.Get(), patient.get()))
                continue;
            for (const auto& study : *patient) {
                if (!AddSeriesToStudy(series.Get(), study.get()))
                    continue;
                for (const auto& oneSeries : *study)
                    AddInstancesToSeries(instances.Get(), oneSeries.get());
            }
        }
    }
    CloseDatabase(&db);
    return true;
}
