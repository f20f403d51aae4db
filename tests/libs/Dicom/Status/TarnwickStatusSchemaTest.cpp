// Schema, table check, size limit, reset and the media-id counter of the status database.
#include "TarnwickStatusTestSupport.h"

#include "Dicom/Settings/DcmStation.h"
#include "SqliteConnection.h"

#include <algorithm>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

using statustest::RawDb;
using statustest::TarnwickStatusTest;

namespace {

const char* const kTables[] = {"instances", "media", "patients", "series", "studies", "transfers"};

// The exact texts the file must carry, so other tools reading the file see the known format.
const std::pair<const char*, const char*> kCreateTexts[] = {
    {"media",
     "CREATE TABLE media(id INTEGER PRIMARY KEY ASC,path TEXT,recursive NUMERIC,usedicomdir "
     "NUMERIC,dicomdir TEXT,cache TEXT,status NUMERIC,startdatetime TEXT,enddatetime TEXT,totalfiles "
     "NUMERIC,scannedfiles NUMERIC,validfiles NUMERIC,totaltransfers NUMERIC,transfered "
     "NUMERIC,transferfailed NUMERIC)"},
    {"patients",
     "CREATE TABLE patients(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,patientid "
     "TEXT,patientsname TEXT,patientsbirthdate TEXT,patientssex TEXT,included INTEGER NOT NULL)"},
    {"studies",
     "CREATE TABLE studies(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,patientsid INTEGER "
     "NOT NULL,studyuid TEXT NOT NULL,studydescription TEXT,studydate TEXT,studytime TEXT,accessionno "
     "TEXT,included INTEGER NOT NULL)"},
    {"series",
     "CREATE TABLE series(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,studiesid INTEGER NOT "
     "NULL,seriesuid TEXT NOT NULL,seriesdescription TEXT,modality TEXT,included INTEGER NOT NULL)"},
    {"instances",
     "CREATE TABLE instances(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,seriesid INTEGER "
     "NOT NULL,filename TEXT NOT NULL,instanceuid TEXT NOT NULL,classuid TEXT NOT NULL,syntax TEXT NOT "
     "NULL,included INTEGER NOT NULL)"},
    {"transfers",
     "CREATE TABLE transfers(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,instanceuid TEXT NOT "
     "NULL,datetime TEXT,destination TEXT NOT NULL,syntax TEXT NOT NULL,reason TEXT,status NUMERIC "
     "NOT NULL)"},
};

// The indexes on the media id of the tables below a medium, as the file holds them.
const std::pair<const char*, const char*> kIndexTexts[] = {
    {"instances_mediaid", "CREATE INDEX instances_mediaid ON instances(mediaid)"},
    {"patients_mediaid", "CREATE INDEX patients_mediaid ON patients(mediaid)"},
    {"series_mediaid", "CREATE INDEX series_mediaid ON series(mediaid)"},
    {"studies_mediaid", "CREATE INDEX studies_mediaid ON studies(mediaid)"},
    {"transfers_mediaid", "CREATE INDEX transfers_mediaid ON transfers(mediaid)"},
};

std::vector<std::string> Indexes(const RawDb& db)
{
    return db.Column("SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name");
}

std::vector<std::string> IndexNames()
{
    std::vector<std::string> names;
    for (const auto& index : kIndexTexts)
        names.push_back(index.first);
    return names;
}

// The steps SQLite plans for a statement, as EXPLAIN QUERY PLAN describes them.
std::vector<std::string> QueryPlan(const RawDb& db, const std::string& sql)
{
    std::vector<std::string> steps;
    sqlite3_stmt* statement = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db.get(), ("EXPLAIN QUERY PLAN " + sql).c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sql;
    while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
        const auto* detail = reinterpret_cast<const char*>(sqlite3_column_text(statement, 3));
        steps.emplace_back(detail != nullptr ? detail : "");
    }
    sqlite3_finalize(statement);
    return steps;
}

std::vector<std::string> Tables(const RawDb& db)
{
    return db.Column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
}

} // namespace

TEST_F(TarnwickStatusTest, NewFileHasExactlyTheSixTablesWithTheirTexts)
{
    int last = -5;
    ASSERT_TRUE(m_status.Initialize(DbPathW(), false, &last));
    EXPECT_EQ(last, 0);

    RawDb db(DbPath());
    EXPECT_EQ(Tables(db), std::vector<std::string>(std::begin(kTables), std::end(kTables)));
    EXPECT_EQ(Indexes(db), IndexNames());
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM sqlite_master"), 11); // nothing else
    for (const auto& [table, text] : kCreateTexts)
        EXPECT_EQ(db.Value(std::string("SELECT sql FROM sqlite_master WHERE name = '") + table + "'"),
                  text);
    for (const auto& [index, text] : kIndexTexts)
        EXPECT_EQ(db.Value(std::string("SELECT sql FROM sqlite_master WHERE name = '") + index + "'"), text);
    // A plain SQLite file in write-ahead-log mode, which any SQLite tool opens on its own.
    EXPECT_EQ(db.Value("PRAGMA journal_mode"), "wal");
}

TEST_F(TarnwickStatusTest, LogIsKeptBetweenOperationsAndFoldedBackByTheLastHandle)
{
    const std::string log = DbPath() + "-wal";
    struct stat info {};
    {
        TarnwickStatus status(&m_language, nullptr);
        ASSERT_TRUE(status.Initialize(DbPathW(), false, nullptr));
        ASSERT_TRUE(status.AddNewMedia(3, "/media/cd", false));
        // The handle's write connection keeps the log and its index for the next operation.
        EXPECT_EQ(::stat(log.c_str(), &info), 0);
    }
    // No handle left: the rows are in the database file itself and no log remains beside it.
    EXPECT_NE(::stat(log.c_str(), &info), 0);
    RawDb db(DbPath());
    EXPECT_EQ(db.Value("SELECT path FROM media WHERE id = 3"), "/media/cd");
}

TEST_F(TarnwickStatusTest, OpenHandleHoldsNoTransactionOrLockBetweenWrites)
{
    auto& status = Status();
    DcmStation pacs;
    pacs.SetAlias("PACS");
    ASSERT_TRUE(status.AddNewMedia(1, "/media/cd", false));
    ASSERT_TRUE(status.AddTransfer(1, "1.2.3", pacs, "1.2.840.10008.1.2.1", "", 1));
    ASSERT_TRUE(status.SetTransferInfo(1, 1, 1, 0));
    // Writes that fail inside their transaction: a duplicate row, a missing table.
    EXPECT_FALSE(status.AddNewMedia(1, "/media/cd", false));
    RawDb db(DbPath());
    db.Exec("ALTER TABLE transfers RENAME TO kept");
    EXPECT_FALSE(status.AddTransfer(1, "1.2.4", pacs, "1.2.840.10008.1.2.1", "", 1));

    // Without waiting, another connection takes the write lock and folds the whole log back.
    sqlite3_busy_timeout(db.get(), 0);
    db.Exec("BEGIN IMMEDIATE");
    db.Exec("COMMIT");
    EXPECT_EQ(db.Value("PRAGMA wal_checkpoint(TRUNCATE)"), "0"); // 0: not blocked by a reader
    struct stat info {};
    ASSERT_EQ(::stat((DbPath() + "-wal").c_str(), &info), 0);
    EXPECT_EQ(info.st_size, 0);

    // The table back under its name: the handle's kept statement works on it again.
    db.Exec("ALTER TABLE kept RENAME TO transfers");
    EXPECT_TRUE(status.AddTransfer(1, "1.2.5", pacs, "1.2.840.10008.1.2.1", "", 1));
    EXPECT_EQ(db.Column("SELECT instanceuid FROM transfers ORDER BY id"), (std::vector<std::string>{"1.2.3", "1.2.5"}));
    EXPECT_EQ(db.Value("SELECT transfered FROM media WHERE id = 1"), "1");
}

TEST_F(TarnwickStatusTest, WriteAfterTheFileWasRemovedIsNotReportedAsStored)
{
    auto& status = Status();
    DcmStation pacs;
    pacs.SetAlias("PACS");
    ASSERT_TRUE(status.AddNewMedia(1, "/media/cd", false));
    ASSERT_EQ(::unlink(DbPath().c_str()), 0);
    // The open connection could still write into the removed file, where no one would read it.
    EXPECT_FALSE(status.AddTransfer(1, "1.2.3", pacs, "1.2.840.10008.1.2.1", "", 1));
    EXPECT_FALSE(status.SetTransferInfo(1, 1, 1, 0));
}

TEST_F(TarnwickStatusTest, UnknownSchemaObjectsAreIgnoredAndMissingTablesCreated)
{
    {
        RawDb db(DbPath());
        db.Exec(kCreateTexts[0].second);
        db.Exec("INSERT INTO media(id,path,status) VALUES(7,'/media/cd',6)");
        db.Exec("ANALYZE"); // leaves sqlite_stat1 behind
        db.Exec("CREATE TABLE notes(text TEXT)");
    }
    int last = 0;
    ASSERT_TRUE(m_status.Initialize(DbPathW(), false, &last));
    EXPECT_EQ(last, 7);

    RawDb db(DbPath());
    const auto tables = Tables(db);
    for (const char* table : kTables)
        EXPECT_NE(std::find(tables.begin(), tables.end(), table), tables.end()) << table;
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('sqlite_stat1','notes')"), 2);
    EXPECT_EQ(db.Value("SELECT path FROM media WHERE id = 7"), "/media/cd");
}

// A trigger that another connection adds while the program runs never runs on the program's
// writes: the write is refused with an error and the rows stay; the next start refuses the file.
TEST_F(TarnwickStatusTest, TriggerAddedWhileRunningIsRefusedAndDeletesNothing)
{
    auto& status = Status();
    DcmStation pacs;
    pacs.SetAlias("PACS");
    ASSERT_TRUE(status.AddNewMedia(1, "/media/cd", false));
    ASSERT_TRUE(status.AddTransfer(1, "1.2.3", pacs, "", "", 1));
    ASSERT_TRUE(status.AddTransfer(1, "1.2.4", pacs, "", "", 1));
    // The program's own schema, its media-id indexes included, opens again.
    {
        TarnwickStatus second(&m_language, nullptr);
        ASSERT_TRUE(second.Initialize(DbPathW(), false, nullptr));
    }
    // Every connection of the program trusts nothing in the file's schema.
    for (const auto mode : {tarnwick::sqlite::Connection::Mode::ReadOnly, tarnwick::sqlite::Connection::Mode::ReadWrite}) {
        tarnwick::sqlite::Connection connection = tarnwick::sqlite::Connection::Open(DbPath(), mode, false);
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection.Integer("PRAGMA trusted_schema;", -1), 0);
    }
    RawDb db(DbPath());
    db.Exec("CREATE TRIGGER wipe AFTER INSERT ON transfers BEGIN DELETE FROM transfers; END");
    db.Exec("CREATE VIEW sent AS SELECT * FROM transfers");

    statustest::LogCapture log;
    EXPECT_FALSE(status.AddTransfer(1, "1.2.5", pacs, "", "", 1));
    EXPECT_EQ(db.Column("SELECT instanceuid FROM transfers ORDER BY id"), (std::vector<std::string>{"1.2.3", "1.2.4"}));
    EXPECT_TRUE(log->Contains("not authorized")) << ::testing::PrintToString(log->Messages());
    // Other writes go on.
    EXPECT_TRUE(status.SetMediaFinished(1));

    TarnwickStatus next(&m_language, nullptr);
    EXPECT_FALSE(next.Initialize(DbPathW(), false, nullptr));
    EXPECT_TRUE(log->Contains("cannot be used: it holds a "));
}

// What the program asks of one medium's rows goes through the media-id index, never through
// every row of every medium.
TEST_F(TarnwickStatusTest, ReadsOfOneMediumUseTheMediaIdIndexes)
{
    Status();
    RawDb db(DbPath());
    for (const char* sql : {"SELECT mediaid,patientsname FROM patients WHERE mediaid = 1 ORDER BY id",
                            "SELECT mediaid FROM studies WHERE mediaid = 1",
                            "SELECT mediaid FROM series WHERE mediaid = 1",
                            "SELECT mediaid,destination FROM transfers WHERE mediaid = 1 ORDER BY id",
                            "SELECT instanceuid FROM transfers WHERE mediaid = 1 ORDER BY id",
                            "SELECT id FROM studies WHERE mediaid = 1 AND patientsid = 2 ORDER BY id",
                            "SELECT id FROM series WHERE mediaid = 1 AND studiesid = 2 ORDER BY id",
                            "SELECT id FROM instances WHERE mediaid = 1 AND seriesid = 2 ORDER BY id",
                            "DELETE FROM instances WHERE mediaid = 1"}) {
        const auto plan = QueryPlan(db, sql);
        const bool indexed = std::any_of(plan.begin(), plan.end(), [](const std::string& step) {
            return step.find("USING INDEX") != std::string::npos || step.find("USING COVERING INDEX") != std::string::npos;
        });
        EXPECT_TRUE(indexed) << sql << ": " << ::testing::PrintToString(plan);
    }
}

// A file of an older version (the tables without the indexes) gets them when opened; a file where
// an index's name is taken by something else is still used.
TEST_F(TarnwickStatusTest, OlderFileGetsTheIndexesAndATakenNameIsTolerated)
{
    {
        RawDb db(DbPath());
        for (const auto& [table, text] : kCreateTexts)
            db.Exec(text);
        db.Exec("INSERT INTO media(id,status) VALUES(4,6)");
        db.Exec("INSERT INTO patients(mediaid,patientsname,included) VALUES(4,'DOE^JANE',1)");
    }
    ASSERT_EQ(Indexes(RawDb(DbPath())).size(), 0u);
    ASSERT_TRUE(m_status.Initialize(DbPathW(), false, nullptr));
    EXPECT_EQ(Indexes(RawDb(DbPath())), IndexNames());
    sMediaInfo info;
    ASSERT_TRUE(m_status.GetMediaInfo(4, info, nullptr, nullptr));
    EXPECT_EQ(info.patientNames, "DOE^JANE");

    RawDb(DbPath()).Exec("DROP INDEX series_mediaid; CREATE TABLE series_mediaid(x)");
    TarnwickStatus again(&m_language, nullptr);
    ASSERT_TRUE(again.Initialize(DbPathW(), false, nullptr));
    EXPECT_EQ(Indexes(RawDb(DbPath())).size(), 4u);
    ASSERT_TRUE(again.GetMediaInfo(4, info, nullptr, nullptr));
    EXPECT_EQ(info.patientCount, 1);
}

// A plain index another program (or an administrator) added to a file laid out as the program
// makes it changes nothing of what the program writes or reads: the file is used, the index stays.
TEST_F(TarnwickStatusTest, PlainIndexOfAnotherProgramIsKeptAndTheFileUsed)
{
    const char* const plainIndexes[] = {
        "CREATE INDEX i ON transfers(mediaid)",
        "CREATE INDEX media_path ON media(path COLLATE NOCASE DESC, id)",
        "CREATE INDEX transfers_mediaid ON transfers(destination)", // the program's name, another column
    };
    for (const char* index : plainIndexes) {
        SCOPED_TRACE(index);
        std::filesystem::remove(DbPath());
        {
            RawDb db(DbPath());
            for (const auto& [table, text] : kCreateTexts)
                db.Exec(text);
            db.Exec("INSERT INTO media(id,path,status) VALUES(3,'/media/old',6)");
            db.Exec(index);
        }
        TarnwickStatus status(&m_language, nullptr);
        ASSERT_TRUE(status.Initialize(DbPathW(), false, nullptr));
        DcmStation pacs;
        pacs.SetAlias("PACS");
        ASSERT_TRUE(status.AddNewMedia(4, "/media/cd", false));
        ASSERT_TRUE(status.AddTransfer(4, "1.2.3", pacs, "1.2.840.10008.1.2.1", "", 1));
        ASSERT_TRUE(status.SetTransferInfo(4, 1, 1, 0));
        ASSERT_TRUE(status.SetMediaFinished(4));
        std::vector<sMediaInfo> media;
        ASSERT_TRUE(status.GetMediaInfos(media, nullptr, nullptr));
        ASSERT_EQ(media.size(), 2u);
        const auto added = std::find_if(media.begin(), media.end(), [](const sMediaInfo& m) { return m.mediaId == 4; });
        ASSERT_NE(added, media.end());
        EXPECT_EQ(added->destinations, "PACS");
        RawDb db(DbPath());
        EXPECT_EQ(db.Count(std::string("SELECT COUNT(*) FROM sqlite_master WHERE sql = '") + index + "'"), 1);
    }
}

TEST_F(TarnwickStatusTest, FolderThatDoesNotExistFailsInitializeAndEveryOperationAfterIt)
{
    EXPECT_FALSE(m_status.Initialize(QString::fromStdString(m_dir.file("missing/tarnwick.db")), false, nullptr));
    EXPECT_STREQ(m_status.GetDatabasePath(), "");

    // Without a usable path every operation fails instead of using a temporary database.
    int id = -1;
    EXPECT_FALSE(m_status.AddNewMedia(1, "/media/cd", false));
    EXPECT_FALSE(m_status.GetLastMediaId(&id));
    EXPECT_FALSE(m_status.ResetDatabase());
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("missing")));
}

TEST_F(TarnwickStatusTest, DatabasePathOfAnyLengthIsKept)
{
    // Deeper than the 259 bytes of a fixed buffer, with non-ASCII folder names.
    std::string folder = m_dir.path();
    while (folder.size() < 400)
        folder += "/Röntgen-Archiv";
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    const std::string path = folder + "/tarnwick.db";
    ASSERT_TRUE(m_status.Initialize(QString::fromStdString(path), false, nullptr));
    EXPECT_EQ(m_status.GetDatabasePath(), path);
    ASSERT_TRUE(m_status.AddNewMedia(1, "/media/cd", false));
    int id = 0;
    ASSERT_TRUE(m_status.GetLastMediaId(&id));
    EXPECT_EQ(id, 1);
    EXPECT_EQ(RawDb(path).Value("SELECT path FROM media"), "/media/cd");
}

TEST_F(TarnwickStatusTest, GetLastMediaIdFollowsTheTableAndRejectsNull)
{
    Status();
    EXPECT_FALSE(m_status.GetLastMediaId(nullptr));
    int id = -1;
    ASSERT_TRUE(m_status.GetLastMediaId(&id));
    EXPECT_EQ(id, 0);
    RawDb(DbPath()).Exec("INSERT INTO media(id) VALUES(3),(12),(5)");
    ASSERT_TRUE(m_status.GetLastMediaId(&id));
    EXPECT_EQ(id, 12);
}

TEST_F(TarnwickStatusTest, ResetEmptiesEveryTableButKeepsThem)
{
    Status();
    {
        RawDb db(DbPath());
        db.Exec("INSERT INTO media(id,status) VALUES(1,6),(2,6)");
        db.Exec("INSERT INTO patients(mediaid,included) VALUES(1,1)");
        db.Exec("INSERT INTO studies(mediaid,patientsid,studyuid,included) VALUES(1,1,'1.2',1)");
        db.Exec("INSERT INTO series(mediaid,studiesid,seriesuid,included) VALUES(1,1,'1.2.3',1)");
        db.Exec("INSERT INTO instances(mediaid,seriesid,filename,instanceuid,classuid,syntax,included) "
                "VALUES(1,1,'/a','1.2.3.4','1.2.840.10008.5.1.4.1.1.2','',1)");
        db.Exec("INSERT INTO transfers(mediaid,instanceuid,destination,syntax,status) VALUES(1,'1.2.3.4','PACS','',1)");
    }
    ASSERT_TRUE(m_status.ResetDatabase());
    RawDb db(DbPath());
    for (const char* table : kTables)
        EXPECT_EQ(db.Count(std::string("SELECT COUNT(*) FROM ") + table), 0) << table;
    EXPECT_EQ(Tables(db).size(), 6u);
    EXPECT_EQ(Indexes(db), IndexNames());
    // An empty database resets as well.
    EXPECT_TRUE(m_status.ResetDatabase());
    int id = -1;
    ASSERT_TRUE(m_status.GetLastMediaId(&id));
    EXPECT_EQ(id, 0); // nothing was registered through this process
}

TEST_F(TarnwickStatusTest, FailedResetReportsFailureAndDeletesNothing)
{
    Status();
    RawDb db(DbPath());
    db.Exec("INSERT INTO media(id,status) VALUES(1,6)");
    db.Exec("INSERT INTO patients(mediaid,included) VALUES(1,1)");
    db.Exec("DROP TABLE transfers");
    EXPECT_FALSE(m_status.ResetDatabase());
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM media"), 1);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM patients"), 1);
}

TEST_F(TarnwickStatusTest, CounterAfterResetSkipsIdsOfMediaStillRunning)
{
    Status();
    ASSERT_TRUE(m_status.AddNewMedia(1, "/media/cd", false));
    ASSERT_TRUE(m_status.AddNewMedia(2, "/media/usb", true));
    ASSERT_TRUE(m_status.ResetDatabase());

    // The worker of medium 2 still records after the reset.
    TarnwickStatus worker(&m_language, nullptr);
    ASSERT_TRUE(worker.Initialize(DbPathW(), false, nullptr));
    DcmStation pacs;
    pacs.SetAlias("PACS");
    EXPECT_TRUE(worker.AddTransfer(2, "1.2.3", pacs, "1.2.840.10008.1.2.1", "", 1));

    int id = 0;
    ASSERT_TRUE(m_status.GetLastMediaId(&id));
    EXPECT_GE(id, 2);
    int seeded = 0;
    TarnwickStatus restarted(&m_language, nullptr);
    ASSERT_TRUE(restarted.Initialize(DbPathW(), false, &seeded));
    EXPECT_GE(seeded, 2);
}

TEST_F(TarnwickStatusTest, OversizedFileIsPrunedOldestMediaFirst)
{
    Status();
    constexpr int kMedia = 60;
    const std::int64_t rowBytes = TarnwickStatus::kMaxDatabaseSize / 50; // 60 media: about 120 MiB
    {
        RawDb db(DbPath());
        db.Exec("BEGIN");
        for (int id = 1; id <= kMedia; ++id) {
            db.Exec("INSERT INTO media(id,status) VALUES(" + std::to_string(id) + ",6)");
            db.Exec("INSERT INTO patients(mediaid,patientsname,included) VALUES(" + std::to_string(id) +
                    ",zeroblob(" + std::to_string(rowBytes) + "),1)");
            db.Exec("INSERT INTO transfers(mediaid,instanceuid,destination,syntax,status) VALUES(" +
                    std::to_string(id) + ",'1.2','PACS','',1)");
        }
        db.Exec("COMMIT");
    }
    struct stat before {};
    ASSERT_EQ(::stat(DbPath().c_str(), &before), 0);
    ASSERT_GT(before.st_size, TarnwickStatus::kMaxDatabaseSize);

    TarnwickStatus status(&m_language, nullptr);
    ASSERT_TRUE(status.Initialize(DbPathW(), false, nullptr));

    struct stat after {};
    ASSERT_EQ(::stat(DbPath().c_str(), &after), 0);
    EXPECT_LE(after.st_size, TarnwickStatus::kMaxDatabaseSize);
    EXPECT_GT(after.st_size, TarnwickStatus::kMaxDatabaseSize * 9 / 10); // no more than needed

    RawDb db(DbPath());
    const auto remaining = db.Column("SELECT id FROM media ORDER BY id");
    ASSERT_FALSE(remaining.empty());
    const int first = std::stoi(remaining.front());
    EXPECT_GT(first, 1);
    // The survivors are exactly the newest media, each with all its rows.
    EXPECT_EQ(static_cast<int>(remaining.size()), kMedia - first + 1);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM patients"), static_cast<long long>(remaining.size()));
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM transfers"), static_cast<long long>(remaining.size()));
    EXPECT_EQ(db.Count("SELECT MIN(mediaid) FROM transfers"), first);
}

TEST_F(TarnwickStatusTest, FileWithinTheLimitIsLeftAlone)
{
    Status();
    RawDb(DbPath()).Exec("INSERT INTO media(id,status) VALUES(1,6),(2,6)");
    TarnwickStatus status(&m_language, nullptr);
    ASSERT_TRUE(status.Initialize(DbPathW(), false, nullptr));
    EXPECT_EQ(RawDb(DbPath()).Count("SELECT COUNT(*) FROM media"), 2);
}

TEST_F(TarnwickStatusTest, LogSwitchIsProcessWideAndSetByInitialize)
{
    TarnwickStatus a(&m_language, nullptr);
    TarnwickStatus b(&m_language, nullptr);
    ASSERT_TRUE(a.Initialize(DbPathW(), true, nullptr));
    EXPECT_TRUE(TarnwickStatus::IsLogging());
    b.SetLogging(false);
    EXPECT_FALSE(TarnwickStatus::IsLogging());
    a.SetLogging(true);
    EXPECT_TRUE(TarnwickStatus::IsLogging());
    ASSERT_TRUE(b.Initialize(DbPathW(), false, nullptr));
    EXPECT_FALSE(TarnwickStatus::IsLogging());
}
