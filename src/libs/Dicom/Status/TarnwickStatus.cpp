// The status database: lifecycle, checks of the file and its schema, size limit, reset and the
// media-id counter. Recording is in TarnwickStatusRecord.cpp, reading in TarnwickStatusRead.cpp.
#include "TarnwickStatusInternal.h"

#include "TarnwickLanguage.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include <unistd.h>

using tarnwick::sqlite::Connection;
using tarnwick::sqlite::Statement;
using tarnwick::sqlite::Value;
using tarnwick::sqlite::WriteTransaction;
namespace statusdb = tarnwick::status;

namespace {

// The six tables: each created by exactly this text when it is missing, and each column a file's
// table of that name must have to be taken for ours.
struct TableSchema {
    const char* name;
    const char* create;
    std::vector<const char*> columns;
};

const TableSchema kTables[] = {
    {"media",
     "CREATE TABLE media(id INTEGER PRIMARY KEY ASC,path TEXT,recursive NUMERIC,usedicomdir "
     "NUMERIC,dicomdir TEXT,cache TEXT,status NUMERIC,startdatetime TEXT,enddatetime "
     "TEXT,totalfiles NUMERIC,scannedfiles NUMERIC,validfiles NUMERIC,totaltransfers "
     "NUMERIC,transfered NUMERIC,transferfailed NUMERIC)",
     {"id", "path", "recursive", "usedicomdir", "dicomdir", "cache", "status", "startdatetime", "enddatetime",
      "totalfiles", "scannedfiles", "validfiles", "totaltransfers", "transfered", "transferfailed"}},
    {"patients",
     "CREATE TABLE patients(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,patientid "
     "TEXT,patientsname TEXT,patientsbirthdate TEXT,patientssex TEXT,included INTEGER NOT NULL)",
     {"id", "mediaid", "patientid", "patientsname", "patientsbirthdate", "patientssex", "included"}},
    {"studies",
     "CREATE TABLE studies(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,patientsid "
     "INTEGER NOT NULL,studyuid TEXT NOT NULL,studydescription TEXT,studydate TEXT,studytime "
     "TEXT,accessionno TEXT,included INTEGER NOT NULL)",
     {"id", "mediaid", "patientsid", "studyuid", "studydescription", "studydate", "studytime", "accessionno",
      "included"}},
    {"series",
     "CREATE TABLE series(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,studiesid INTEGER "
     "NOT NULL,seriesuid TEXT NOT NULL,seriesdescription TEXT,modality TEXT,included INTEGER NOT "
     "NULL)",
     {"id", "mediaid", "studiesid", "seriesuid", "seriesdescription", "modality", "included"}},
    {"instances",
     "CREATE TABLE instances(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,seriesid "
     "INTEGER NOT NULL,filename TEXT NOT NULL,instanceuid TEXT NOT NULL,classuid TEXT NOT "
     "NULL,syntax TEXT NOT NULL,included INTEGER NOT NULL)",
     {"id", "mediaid", "seriesid", "filename", "instanceuid", "classuid", "syntax", "included"}},
    {"transfers",
     "CREATE TABLE transfers(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,instanceuid "
     "TEXT NOT NULL,datetime TEXT,destination TEXT NOT NULL,syntax TEXT NOT NULL,reason "
     "TEXT,status NUMERIC NOT NULL)",
     {"id", "mediaid", "instanceuid", "datetime", "destination", "syntax", "reason", "status"}},
};

// The indexes on the media id of the tables below a medium: reading, counting or deleting one
// medium's rows would otherwise step through every row of every medium. Created with the tables
// and added to files written before they existed.
struct IndexSchema {
    const char* name;
    const char* create;
};

const IndexSchema kIndexes[] = {
    {"patients_mediaid", "CREATE INDEX IF NOT EXISTS patients_mediaid ON patients(mediaid)"},
    {"studies_mediaid", "CREATE INDEX IF NOT EXISTS studies_mediaid ON studies(mediaid)"},
    {"series_mediaid", "CREATE INDEX IF NOT EXISTS series_mediaid ON series(mediaid)"},
    {"instances_mediaid", "CREATE INDEX IF NOT EXISTS instances_mediaid ON instances(mediaid)"},
    {"transfers_mediaid", "CREATE INDEX IF NOT EXISTS transfers_mediaid ON transfers(mediaid)"},
};

// The text SQLite keeps of an index made by one of the texts above: the same without the
// "IF NOT EXISTS".
std::string StoredIndexText(const char* create)
{
    std::string text = create;
    const std::string clause = "IF NOT EXISTS ";
    if (const size_t at = text.find(clause); at != std::string::npos)
        text.erase(at, clause.size());
    return text;
}

// Why an index the program did not make cannot stay, as "a unique index"; empty for a plain
// one. A unique index refuses rows, a partial one or one over an expression runs the file's own
// SQL on every write (an expression can fail a write), and a collation the program does not
// know makes every write to the table fail.
std::string IndexRefusal(Connection& db, const std::string& name, const std::string& table)
{
    Statement list = db.Prepare("SELECT \"unique\",partial FROM pragma_index_list(?) WHERE name = ?");
    if (list.Bind({Value::Str(table), Value::Str(name)}) != SQLITE_OK || list.Step() != SQLITE_ROW)
        return "an index that cannot be read";
    if (list.Int(0) != 0)
        return "a unique index";
    if (list.Int(1) != 0)
        return "a partial index";
    Statement columns = db.Prepare("SELECT cid,coll FROM pragma_index_xinfo(?) WHERE key = 1");
    if (columns.Bind({Value::Str(name)}) != SQLITE_OK)
        return "an index that cannot be read";
    int rc = SQLITE_OK;
    while ((rc = columns.Step()) == SQLITE_ROW) {
        if (columns.Int(0) == -2) // -1 is the row id, a column like the others
            return "an index over an expression";
        const std::string collation = columns.Utf8(1);
        if (sqlite3_stricmp(collation.c_str(), "BINARY") != 0 && sqlite3_stricmp(collation.c_str(), "NOCASE") != 0 &&
            sqlite3_stricmp(collation.c_str(), "RTRIM") != 0)
            return "an index with the collation " + collation;
    }
    return rc == SQLITE_DONE ? std::string() : "an index that cannot be read";
}

std::mutex g_registeredMutex;
std::map<std::string, int> g_highestRegisteredMediaId;

std::string SystemReason(int error)
{
    char buffer[256] = {};
    return strerror_r(error, buffer, sizeof buffer);
}

// What a failed statement on a file that is not (or no longer) a sound database means.
std::string DamageText(int rc, const Connection& db)
{
    switch (rc & 0xff) {
    case SQLITE_NOTADB:
        return "it is not a database file";
    case SQLITE_CORRUPT:
        return "it is damaged (" + db.Error() + ")";
    default:
        return "it cannot be read (" + db.Error() + ")";
    }
}

// Whether the file is sound: every page of it readable and consistent. Empty when it is.
std::string CheckSound(Connection& db)
{
    int rc = SQLITE_OK;
    Statement check = db.Prepare("PRAGMA quick_check;", &rc);
    if (rc != SQLITE_OK)
        return DamageText(rc, db);
    rc = check.Step();
    if (rc != SQLITE_ROW)
        return DamageText(rc, db);
    const std::string result = check.Utf8(0);
    if (result != "ok")
        return "it is damaged (integrity check: " + result + ")";
    return {};
}

// Removes the medium with the lowest id with all its rows, in one transaction so that a busy
// file never leaves a medium half deleted. SQLITE_DONE when there was no medium left.
int DeleteOldestMedia(Connection& db)
{
    Statement oldest = db.Prepare("SELECT MIN(id) FROM media");
    int rc = oldest.Step();
    if (rc != SQLITE_ROW)
        return rc;
    if (oldest.IsNull(0))
        return SQLITE_DONE;
    const std::int64_t id = oldest.Int64(0);
    oldest = Statement();
    WriteTransaction transaction(db);
    if (transaction.BeginResult() != SQLITE_OK)
        return transaction.BeginResult();
    for (const char* sql : {"DELETE FROM patients WHERE mediaid = ?", "DELETE FROM studies WHERE mediaid = ?",
                            "DELETE FROM series WHERE mediaid = ?", "DELETE FROM instances WHERE mediaid = ?",
                            "DELETE FROM transfers WHERE mediaid = ?", "DELETE FROM media WHERE id = ?"}) {
        Statement statement = db.Prepare(sql, &rc);
        if (rc == SQLITE_OK)
            rc = statement.Run({Value::Int(id)});
        if (rc != SQLITE_OK)
            return rc;
    }
    return transaction.Commit();
}

std::int64_t MeasureDatabase(Connection& db)
{
    return db.Integer("PRAGMA page_count;") * db.Integer("PRAGMA page_size;");
}

} // namespace

namespace tarnwick::status {

bool ToUtf8(const QString& text, std::string& utf8)
{
    if (!QStringView(text).isValidUtf16())
        return false;
    utf8 = text.toStdString();
    return true;
}

bool ToLimitedUtf8(const QString& text, int limit, const char* what, std::string& utf8)
{
    if (ToUtf8(text, utf8) && utf8.size() < static_cast<size_t>(limit))
        return true;
    DB_ERROR("<DB>: Value of '" << what << "' does not fit into " << (limit - 1)
                                << " bytes of UTF-8 text; nothing written");
    return false;
}

QString FitToUtf8(const QString& text, int size)
{
    // One pass over the characters, adding up their UTF-8 lengths: a long text (a peer's
    // answer, a broken medium's value) is never converted again for each character chopped.
    qsizetype bytes = 0;
    qsizetype end = 0;
    const qsizetype length = text.size();
    while (end < length) {
        const QChar c = text.at(end);
        qsizetype units = 1;
        qsizetype width = 0;
        if (c.isHighSurrogate() && end + 1 < length && text.at(end + 1).isLowSurrogate()) {
            units = 2;
            width = 4;
        } else {
            const char16_t u = c.unicode();
            width = u < 0x80 ? 1 : u < 0x800 ? 2 : 3;
        }
        if (bytes + width >= size)
            break;
        bytes += width;
        end += units;
    }
    return text.left(end);
}

int RunLogged(sqlite::Connection& db, const char* sql, const sqlite::Values& values)
{
    const int rc = db.Run(sql, values);
    if (rc != SQLITE_OK && !IsBusy(rc))
        DB_ERROR("<DB>: failed to execute query (" << db.Error() << ")");
    return rc;
}

void RaiseRegisteredMediaId(const std::string& path, int mediaId)
{
    std::lock_guard<std::mutex> lock(g_registeredMutex);
    int& highest = g_highestRegisteredMediaId[path];
    if (mediaId > highest)
        highest = mediaId;
}

int HighestRegisteredMediaId(const std::string& path)
{
    std::lock_guard<std::mutex> lock(g_registeredMutex);
    const auto found = g_highestRegisteredMediaId.find(path);
    return found == g_highestRegisteredMediaId.end() ? 0 : found->second;
}

} // namespace tarnwick::status

TarnwickStatus::TarnwickStatus(CTarnwickLanguage* language, CTarnwickConfiguration*)
    : m_language(language), m_write(std::make_unique<WriteState>())
{
}

TarnwickStatus::~TarnwickStatus()
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    m_write->writer.Close();
    // The last handle on the file writes what is still queued, with a bounded wait.
    m_write->queue.reset();
}

// ---------------------------------------------------------------------------------------------
// Initialisation and upkeep

std::string TarnwickStatus::CheckFile() const
{
    namespace fs = std::filesystem;
    const fs::path file(m_path);
    std::error_code error;
    const fs::file_status state = fs::status(file, error);
    if (fs::exists(state)) {
        if (!fs::is_regular_file(state))
            return "it is not a regular file";
        if (::access(m_path.c_str(), R_OK | W_OK) != 0)
            return "the file cannot be written (" + SystemReason(errno) + ")";
    }
    // The log and its index lie beside the file.
    const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
    if (!fs::is_directory(folder, error))
        return "its folder does not exist";
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return "its folder cannot be written (" + SystemReason(errno) + ")";
    return {};
}

std::string TarnwickStatus::UpdateDatabaseStructure(Connection& db)
{
    // What the file holds: the six tables by name, and anything else.
    std::map<std::string, std::string> objects; // name -> type
    std::map<std::string, std::string> texts;   // name -> its CREATE text
    std::vector<std::pair<std::string, std::string>> indexes; // (name, table) of every index
    {
        int rc = SQLITE_OK;
        Statement list = db.Prepare("SELECT name,type,tbl_name,sql FROM sqlite_master", &rc);
        if (rc == SQLITE_OK)
            while ((rc = list.Step()) == SQLITE_ROW) {
                const std::string name = list.Utf8(0);
                const std::string type = list.Utf8(1);
                objects[name] = type;
                texts[name] = list.Utf8(3);
                // The status database has neither triggers nor views: one of another program
                // would run on every write (a trigger can delete what was just recorded).
                if (type == "trigger" || type == "view")
                    return "it holds a " + type + " named " + name + " that the status database did not create " +
                           "(a foreign schema)";
                if (type == "index")
                    indexes.emplace_back(name, list.Utf8(2));
            }
        if (rc != SQLITE_DONE)
            return DamageText(rc, db);
    }
    // Another program's index on the six tables is kept when it is a plain one: it only orders
    // rows for reading. One that can refuse or change the program's writes is not.
    for (const auto& [name, table] : indexes) {
        const bool ourTable = std::any_of(std::begin(kTables), std::end(kTables),
                                          [&table = table](const TableSchema& t) { return table == t.name; });
        if (!ourTable)
            continue;
        const auto own = std::find_if(std::begin(kIndexes), std::end(kIndexes),
                                      [&name = name](const IndexSchema& index) { return name == index.name; });
        if (own != std::end(kIndexes) && texts[name] == StoredIndexText(own->create))
            continue;
        if (const std::string kind = IndexRefusal(db, name, table); !kind.empty())
            return "it holds " + kind + " named " + name + " on table " + table +
                   " that the status database did not create (a foreign schema)";
        DB_TRACE("<DB>: Index '" << name << "' on table '" << table << "' of another program kept (a plain index)");
    }
    int ours = 0;
    bool otherTables = false;
    for (const auto& object : objects) {
        // Named references, not a structured binding: clang 14 cannot capture one in a lambda.
        const auto& name = object.first;
        const auto& type = object.second;
        const bool known = std::any_of(std::begin(kTables), std::end(kTables),
                                       [&](const TableSchema& table) { return name == table.name; });
        otherTables = otherTables || (!known && type == "table" && name.rfind("sqlite_", 0) != 0);
    }
    std::vector<const TableSchema*> missing;
    for (const TableSchema& table : kTables) {
        const auto found = objects.find(table.name);
        if (found == objects.end()) {
            missing.push_back(&table);
            continue;
        }
        if (found->second != "table")
            return std::string("it holds a ") + found->second + " named " + table.name +
                   " where the status database keeps a table (a foreign schema)";
        std::set<std::string> columns;
        Statement info = db.Prepare("SELECT name FROM pragma_table_info(?)");
        if (info.Bind({Value::Str(table.name)}) == SQLITE_OK)
            while (info.Step() == SQLITE_ROW)
                columns.insert(info.Utf8(0));
        for (const char* column : table.columns)
            if (columns.count(column) == 0)
                return std::string("its table ") + table.name + " has no column " + column + " (a foreign schema)";
        // Every version of the program made its tables by exactly these texts; any other
        // definition (a constraint, a default, a column more) is not the program's.
        if (texts[table.name] != table.create)
            return std::string("its table ") + table.name +
                   " is not defined as the status database defines it (a foreign schema)";
        ++ours;
    }
    if (ours == 0 && otherTables)
        return "it holds tables of another program and none of the status database";
    if (!missing.empty()) {
        // All or none: a file is never left with part of the tables.
        WriteTransaction transaction(db);
        if (transaction.BeginResult() != SQLITE_OK)
            return "its tables cannot be created (" + db.Error() + ")";
        for (const TableSchema* table : missing) {
            if (db.Exec(table->create) != SQLITE_OK)
                return std::string("table ") + table->name + " cannot be created (" + db.Error() + ")";
            DB_TRACE("<DB>: Table '" << table->name << "' created");
        }
        if (transaction.Commit() != SQLITE_OK)
            return "its tables cannot be created (" + db.Error() + ")";
    }
    // The indexes only make reads faster: a file where one cannot be made (its name taken by
    // another object, a busy file) is still used, only read more slowly. Only missing ones are
    // made, so that opening a file of this version writes nothing while workers write to it.
    for (const IndexSchema& index : kIndexes) {
        const auto found = objects.find(index.name);
        if (found != objects.end()) {
            if (found->second != "index")
                DB_WARN("<DB>: index " << index.name << " not created: a " << found->second << " has its name");
            continue;
        }
        if (db.Exec(index.create) != SQLITE_OK)
            DB_WARN("<DB>: index " << index.name << " cannot be created (" << db.Error() << ")");
        else
            DB_TRACE("<DB>: Index '" << index.name << "' created");
    }
    return {};
}

void TarnwickStatus::PruneToLimit(Connection& db)
{
    // Deleted rows only free pages; the file shrinks when it is compacted. Delete while the pages
    // in use are over the limit, then compact and measure the file again.
    bool pruned = false;
    for (;;) {
        const std::int64_t size = MeasureDatabase(db);
        if (size <= kMaxDatabaseSize)
            break;
        const std::int64_t freeBytes = db.Integer("PRAGMA freelist_count;") * db.Integer("PRAGMA page_size;");
        pruned = true;
        if (size - freeBytes > kMaxDatabaseSize) {
            if (DeleteOldestMedia(db) != SQLITE_OK)
                break; // busy, failed or nothing left to delete: the next start tries again
            continue;
        }
        if (db.Exec("VACUUM;") != SQLITE_OK)
            break;
        if (MeasureDatabase(db) > kMaxDatabaseSize && DeleteOldestMedia(db) != SQLITE_OK)
            break;
    }
    // The compacted database still sits in the log: fold it into the file and empty the log, so
    // that the file on disk is within the limit and no large log is left behind.
    if (pruned)
        db.Exec("PRAGMA wal_checkpoint(TRUNCATE);");
}

bool TarnwickStatus::Initialize(const QString& path, bool logDatabase, int* lastMediaId)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    m_write->writer.Close();
    m_write->queue.reset();
    m_path.clear();
    m_refusal.clear();
    const auto fail = [&](const std::string& why) {
        // Always logged: without the file nothing of the program's history is recorded.
        DB_ERROR("<DB>: Status database '" << path << "' cannot be used: " << why);
        m_refusal = why;
        m_path.clear();
        m_write->writer.Close();
        m_write->queue.reset();
        return false;
    };
    std::string utf8;
    if (!statusdb::ToUtf8(path, utf8))
        return fail("the path has no UTF-8 form");
    if (utf8.empty())
        return fail("no database path");
    m_path = utf8;
    if (const std::string why = CheckFile(); !why.empty())
        return fail(why);

    // Reading a file in write-ahead log mode makes its log and shared index beside it. A refused
    // file is left as it was found: where neither was there, the connection's close may fold the
    // (empty) log back and remove both; where they were, they are another connection's, or hold
    // what was not yet folded into the file, and stay as they are.
    const auto besideExists = [this](const char* suffix) {
        std::error_code error;
        return std::filesystem::exists(std::filesystem::symlink_status(m_path + suffix, error));
    };
    const bool logFilesBefore = besideExists("-wal") || besideExists("-shm");
    auto queue = statusdb::WriteQueue::ForPath(m_path);
    std::unique_lock<std::mutex> gate(queue->Gate());
    std::string error;
    Connection db = Connection::Open(m_path, Connection::Mode::ReadWriteCreate, false, &error);
    if (!db)
        return fail("it cannot be opened (" + error + ")");
    const auto refuse = [&](const std::string& why) {
        if (!logFilesBefore)
            db.FoldLogOnClose();
        db.Close();
        return fail(why);
    };
    db.SetBusyTimeout(statusdb::kMaintenanceWaitMs);
    if (db.IsReadOnly())
        return refuse("it can only be read");
    // Nothing is written before the file has shown that it is a sound database of ours.
    if (const std::string why = CheckSound(db); !why.empty())
        return refuse(why);
    if (const std::string why = UpdateDatabaseStructure(db); !why.empty())
        return refuse(why);

    // Stored in the file: set once, every later connection finds it. Where the log cannot be used
    // (a file system without shared memory) the rollback journal stays, only slower.
    {
        Statement mode = db.Prepare("PRAGMA journal_mode=WAL;");
        if (mode.Step() != SQLITE_ROW || mode.Utf8(0) != "wal")
            DB_WARN("<DB>: write-ahead log not available; rollback journal kept");
    }
    PruneToLimit(db);
    gate.unlock();

    statusdb::SetDatabaseLogging(logDatabase);
    if (lastMediaId != nullptr)
        QueryLastMediaId(db, lastMediaId);

    m_write->queue = std::move(queue);
    // Opened while this connection still holds the log, so the shared index is never rebuilt.
    WriteConnection();
    return true;
}

bool TarnwickStatus::AttachReader(const QString& path)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    m_write->writer.Close();
    m_write->queue.reset();
    std::string utf8;
    if (!statusdb::ToUtf8(path, utf8) || utf8.empty()) {
        m_path.clear();
        return false;
    }
    m_path = std::move(utf8);
    return true;
}

void TarnwickStatus::SetLogging(bool on)
{
    statusdb::SetDatabaseLogging(on);
}

bool TarnwickStatus::IsLogging()
{
    return statusdb::IsDatabaseLogging();
}

bool TarnwickStatus::QueryLastMediaId(Connection& db, int* id)
{
    if (id == nullptr)
        return false;
    int rc = SQLITE_OK;
    Statement statement = db.Prepare("SELECT MAX(id) FROM media", &rc);
    if (rc != SQLITE_OK || statement.Step() != SQLITE_ROW) {
        DB_ERROR("<DB>: failed to execute query (" << db.Error() << ")");
        return false;
    }
    const int found = statement.IsNull(0) ? 0 : statement.Int(0);
    const int registered = statusdb::HighestRegisteredMediaId(m_path);
    *id = found > registered ? found : registered;
    return true;
}

bool TarnwickStatus::GetLastMediaId(int* id)
{
    if (id == nullptr)
        return false;
    Connection db = OpenReader();
    return db && QueryLastMediaId(db, id);
}

bool TarnwickStatus::ResetDatabase()
{
    DB_TRACE("<DB>: Reset database");
    std::lock_guard<std::mutex> lock(m_writeMutex);
    Connection* db = WriteConnection();
    if (db == nullptr)
        return false;
    std::lock_guard<std::mutex> gate(m_write->queue->Gate());
    // Rows still waiting for the file go in first, as they would have without the wait.
    m_write->queue->FlushLocked(*db, statusdb::WriteQueue::kWriteWaitMs);
    db->SetBusyTimeout(statusdb::kMaintenanceWaitMs);
    // The reset is durable at once, whatever level the rows before it were written at.
    bool ok = db->SetFullSync(true) == SQLITE_OK;
    {
        WriteTransaction transaction(*db);
        ok = ok && transaction.BeginResult() == SQLITE_OK;
        if (!ok)
            DB_ERROR("<DB>: Failed to reset database (" << db->Error() << ")");
        for (const char* table : {"media", "patients", "studies", "series", "instances", "transfers"}) {
            if (!ok)
                break;
            DB_TRACE("Reset table '" << table << "'");
            const std::string sql = std::string("DELETE FROM ") + table + ";";
            ok = statusdb::RunLogged(*db, sql.c_str()) == SQLITE_OK;
        }
        // All or nothing: a half-reset database would keep content rows of deleted media.
        ok = ok && transaction.Commit() == SQLITE_OK;
    }
    if (db->InTransaction()) {
        DB_ERROR("<DB>: transaction could not be ended (connection closed)");
        db->Close();
        return false;
    }
    // Best effort: the emptied tables go from the log into the file, and the log is emptied.
    if (ok)
        db->Exec("PRAGMA wal_checkpoint(TRUNCATE);");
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
