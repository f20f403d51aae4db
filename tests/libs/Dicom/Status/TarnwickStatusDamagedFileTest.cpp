// Files that cannot serve as the status database: Initialize refuses them, says what is wrong and
// where the file is, and never writes to them.
#include "TarnwickStatusTestSupport.h"

#include "Dicom/Model/DcmMediaContent.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <ostream>

#include <sys/stat.h>
#include <unistd.h>

using statustest::LogCapture;
using statustest::RawDb;
using statustest::TarnwickStatusTest;

namespace {

// Our table texts, as a file of the status database holds them.
const char* const kMedia =
    "CREATE TABLE media(id INTEGER PRIMARY KEY ASC,path TEXT,recursive NUMERIC,usedicomdir NUMERIC,dicomdir "
    "TEXT,cache TEXT,status NUMERIC,startdatetime TEXT,enddatetime TEXT,totalfiles NUMERIC,scannedfiles "
    "NUMERIC,validfiles NUMERIC,totaltransfers NUMERIC,transfered NUMERIC,transferfailed NUMERIC)";
const char* const kTransfers =
    "CREATE TABLE transfers(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,instanceuid TEXT NOT "
    "NULL,datetime TEXT,destination TEXT NOT NULL,syntax TEXT NOT NULL,reason TEXT,status NUMERIC NOT NULL)";

struct DamagedCase {
    const char* name;
    std::function<void(const std::string& path)> make;
    const char* reason; // part of the logged error
};

void PrintTo(const DamagedCase& c, std::ostream* os)
{
    *os << c.name;
}

void Sql(const std::string& path, const std::string& sql)
{
    RawDb(path).Exec(sql);
}

// A sound file of ours with enough rows for several pages; the page of the transfers rows is then
// overwritten, as a failing disk or a copy cut short leaves it.
void MakeMalformed(const std::string& path)
{
    {
        RawDb db(path);
        db.Exec(kMedia);
        db.Exec(kTransfers);
        db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                "INSERT INTO transfers(mediaid,instanceuid,destination,syntax,status) "
                "SELECT 1, '1.2.826.0.1.3680043.2.' || i, 'PACS', '', 1 FROM n");
    }
    std::string bytes = testsupport::ReadFileBytes(path);
    ASSERT_GT(bytes.size(), 4u * 4096u);
    for (size_t i = 3 * 4096 + 8; i < 4 * 4096; ++i)
        bytes[i] = static_cast<char>(0xA5);
    ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
}

// A file of ours with a medium and its transfer rows, to which another program added one object.
void MakeOurs(const std::string& path, const std::string& foreign)
{
    RawDb db(path);
    db.Exec(kMedia);
    db.Exec(kTransfers);
    db.Exec("INSERT INTO media(id,path,status) VALUES(1,'/media/cd',6)");
    db.Exec("INSERT INTO transfers(mediaid,instanceuid,destination,syntax,reason,status) "
            "VALUES(1,'1.2.3','PACS','','',1),(1,'1.2.4','PACS','','',1)");
    db.Exec(foreign);
}

const DamagedCase kDamaged[] = {
    {"NotADatabase", [](const std::string& path) { ASSERT_TRUE(testsupport::WriteFileBytes(path, std::string(5000, 'x'))); },
     "it is not a database file"},
    {"Malformed", MakeMalformed, "it is damaged"},
    {"ViewNamedLikeATable", [](const std::string& path) { Sql(path, std::string(kMedia) + ";CREATE VIEW series AS SELECT 1 AS x"); },
     "it holds a view named series"},
    {"TableWithOtherColumns", [](const std::string& path) { Sql(path, "CREATE TABLE media(id INTEGER PRIMARY KEY, name TEXT)"); },
     "its table media has no column path"},
    {"TablesOfAnotherProgram", [](const std::string& path) { Sql(path, "CREATE TABLE notes(id INTEGER, text TEXT)"); },
     "it holds tables of another program"},
    // Objects another program added to a file of ours: they would run on, refuse or change the
    // program's own writes (the trigger deletes every transfer row as the next one goes in).
    {"TriggerDeletingTransferRows",
     [](const std::string& path) {
         MakeOurs(path, "CREATE TRIGGER wipe AFTER INSERT ON transfers BEGIN DELETE FROM transfers; END");
     },
     "it holds a trigger named wipe that the status database did not create"},
    {"ViewOfAnotherProgram",
     [](const std::string& path) { MakeOurs(path, "CREATE VIEW sent AS SELECT * FROM transfers WHERE status = 1"); },
     "it holds a view named sent that the status database did not create"},
    {"OwnIndexNameWithAnotherDefinition",
     [](const std::string& path) { MakeOurs(path, "CREATE UNIQUE INDEX transfers_mediaid ON transfers(instanceuid)"); },
     "it holds a unique index named transfers_mediaid on table transfers that the status database did not create"},
    {"PartialIndex",
     [](const std::string& path) { MakeOurs(path, "CREATE INDEX sent ON transfers(mediaid) WHERE status = 1"); },
     "it holds a partial index named sent on table transfers that the status database did not create"},
    {"IndexOverAnExpression",
     [](const std::string& path) { MakeOurs(path, "CREATE INDEX lowered ON transfers(lower(destination))"); },
     "it holds an index over an expression named lowered on table transfers that the status database did not "
     "create"},
    {"TableWithAConstraintOfAnotherProgram",
     [](const std::string& path) {
         std::string transfers = kTransfers;
         transfers.insert(transfers.size() - 1, ",CHECK(status = 0)");
         Sql(path, std::string(kMedia) + ";" + transfers);
     },
     "its table transfers is not defined as the status database defines it"},
};

// Every value of every row of the six tables, NULL told apart from the empty text.
std::vector<std::string> AllRows(const std::string& path)
{
    RawDb db(path);
    std::vector<std::string> rows;
    for (const char* table : {"media", "patients", "studies", "series", "instances", "transfers"}) {
        sqlite3_stmt* statement = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db.get(), (std::string("SELECT * FROM ") + table + " ORDER BY id").c_str(), -1,
                                     &statement, nullptr),
                  SQLITE_OK);
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            std::string row = table;
            for (int i = 0; i < sqlite3_column_count(statement); ++i) {
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                row += text != nullptr ? "|'" + std::string(text) + "'" : std::string("|NULL");
            }
            rows.push_back(row);
        }
        sqlite3_finalize(statement);
    }
    return rows;
}

class DamagedFileTest : public TarnwickStatusTest, public ::testing::WithParamInterface<DamagedCase> {};

} // namespace

TEST_P(DamagedFileTest, IsRefusedWithItsReasonAndNeverWritten)
{
    GetParam().make(DbPath());
    const std::string before = testsupport::ReadFileBytes(DbPath());
    LogCapture log;
    int last = -7;
    EXPECT_FALSE(m_status.Initialize(DbPathW(), false, &last)); // logging off: still said
    EXPECT_EQ(last, -7);
    EXPECT_TRUE(log->Contains("Status database '" + DbPath() + "' cannot be used: " + GetParam().reason))
        << ::testing::PrintToString(log->Messages());
    // Nothing goes into the file afterwards either.
    EXPECT_FALSE(m_status.AddNewMedia(1, "/media/cd", false));
    EXPECT_FALSE(m_status.SetScanInfo(1, 1, 1, 1));
    EXPECT_EQ(testsupport::ReadFileBytes(DbPath()), before);
    EXPECT_FALSE(std::filesystem::exists(DbPath() + "-wal"));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest, ::testing::ValuesIn(kDamaged),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) { return std::string(info.param.name); });

// A refused file in write-ahead log mode, as the program leaves its own: left as it was, its
// bytes and the files beside it. Where no log was there, the refusal leaves none; where one
// was (a program killed before it folded its log back), it stays with what it holds, and the file
// is not changed by folding it in.
TEST_F(TarnwickStatusTest, ARefusedFileInWriteAheadLogModeIsLeftWithTheFilesThatWereBesideIt)
{
    {
        RawDb db(DbPath());
        db.Exec("PRAGMA journal_mode=WAL");
    }
    MakeOurs(DbPath(), "CREATE TRIGGER wipe AFTER INSERT ON transfers BEGIN DELETE FROM transfers; END");
    const auto beside = [this] {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(DbPath()).parent_path()))
            names.push_back(entry.path().filename().string() + " " +
                            std::to_string(entry.is_regular_file() ? entry.file_size() : 0));
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> files = beside();
    ASSERT_EQ(files, std::vector<std::string>{"tarnwick.db " + std::to_string(std::filesystem::file_size(DbPath()))});
    const std::string before = testsupport::ReadFileBytes(DbPath());
    LogCapture log;
    EXPECT_FALSE(m_status.Initialize(DbPathW(), false, nullptr));
    EXPECT_TRUE(log->Contains("it holds a trigger named wipe")) << ::testing::PrintToString(log->Messages());
    EXPECT_EQ(beside(), files);
    EXPECT_TRUE(testsupport::ReadFileBytes(DbPath()) == before) << "the file's bytes";

    // A log another program's connection left, holding a row not yet in the file.
    {
        RawDb db(DbPath());
        sqlite3_db_config(db.get(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, static_cast<int*>(nullptr));
        db.Exec("INSERT INTO media(id,path,status) VALUES(2,'/media/usb',6)");
    }
    ASSERT_TRUE(std::filesystem::exists(DbPath() + "-wal"));
    const std::vector<std::string> withLog = beside();
    const std::string walBytes = testsupport::ReadFileBytes(DbPath() + "-wal");
    EXPECT_FALSE(m_status.Initialize(DbPathW(), false, nullptr));
    EXPECT_EQ(beside(), withLog);
    EXPECT_TRUE(testsupport::ReadFileBytes(DbPath()) == before) << "the file's bytes";
    EXPECT_TRUE(testsupport::ReadFileBytes(DbPath() + "-wal") == walBytes) << "the log's bytes";
    EXPECT_EQ(RawDb(DbPath()).Column("SELECT path FROM media ORDER BY id"),
              (std::vector<std::string>{"/media/cd", "/media/usb"}));
}

// A file or folder the program may only read. The tests run as root, who may write anything, so
// the handle is initialised in a child process that has given up root.
TEST_F(TarnwickStatusTest, ReadOnlyFileOrFolderIsRefusedAndNeverWritten)
{
    const std::string folder = m_dir.file("readonly");
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    ASSERT_EQ(::chmod(m_dir.path().c_str(), 0755), 0); // the other user may look into the test's folder
    const std::string file = folder + "/tarnwick.db";
    Sql(file, kMedia);
    const std::string before = testsupport::ReadFileBytes(file);
    const struct {
        mode_t fileMode;
        mode_t folderMode;
        const char* reason;
    } cases[] = {
        {0444, 0777, "the file cannot be written (Permission denied)"},
        {0666, 0555, "its folder cannot be written (Permission denied)"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(::chmod(file.c_str(), c.fileMode), 0);
        ASSERT_EQ(::chmod(folder.c_str(), c.folderMode), 0);
        EXPECT_EXIT(
            {
                if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                    std::_Exit(2);
                LogCapture log;
                CTarnwickLanguage language;
                TarnwickStatus status(&language, nullptr);
                const bool refused = !status.Initialize(QString::fromStdString(file), false, nullptr) &&
                                     !status.AddNewMedia(1, "/media/cd", false);
                const bool said = log->Contains(file + "' cannot be used: " + c.reason);
                if (!refused || !said)
                    std::fprintf(stderr, "%s\n", ::testing::PrintToString(log->Messages()).c_str());
                std::_Exit(refused && said ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "")
            << c.reason;
        EXPECT_EQ(testsupport::ReadFileBytes(file), before) << c.reason;
    }
    ::chmod(folder.c_str(), 0755);
}

// A file written by the previous version of the program: the same tables, texts at the old
// limits (259 bytes of path, 511 of other text), counters left NULL where nothing wrote them.
TEST_F(TarnwickStatusTest, FileOfThePreviousVersionOpensAndReadsUnchanged)
{
    const std::string path259 = "/media/" + std::string(252, 'p');
    const std::string reason511(511, 'r');
    {
        RawDb db(DbPath());
        db.Exec("PRAGMA journal_mode=WAL");
        db.Exec(kMedia);
        db.Exec("CREATE TABLE patients(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,patientid TEXT,"
                "patientsname TEXT,patientsbirthdate TEXT,patientssex TEXT,included INTEGER NOT NULL)");
        db.Exec("CREATE TABLE studies(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,patientsid INTEGER NOT "
                "NULL,studyuid TEXT NOT NULL,studydescription TEXT,studydate TEXT,studytime TEXT,accessionno "
                "TEXT,included INTEGER NOT NULL)");
        db.Exec("CREATE TABLE series(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,studiesid INTEGER NOT "
                "NULL,seriesuid TEXT NOT NULL,seriesdescription TEXT,modality TEXT,included INTEGER NOT NULL)");
        db.Exec("CREATE TABLE instances(id INTEGER PRIMARY KEY ASC,mediaid INTEGER NOT NULL,seriesid INTEGER NOT "
                "NULL,filename TEXT NOT NULL,instanceuid TEXT NOT NULL,classuid TEXT NOT NULL,syntax TEXT NOT "
                "NULL,included INTEGER NOT NULL)");
        db.Exec(kTransfers);
        db.Exec("INSERT INTO media(id,path,recursive,usedicomdir,dicomdir,status,startdatetime,enddatetime,"
                "totalfiles,scannedfiles,validfiles,totaltransfers,transfered,transferfailed) VALUES"
                "(1,'" + path259 + "',1,1,'/media/cd/DICOMDIR',8,'1700000000','1700000100',3,3,2,2,1,1),"
                "(2,'/media/usb',0,NULL,NULL,3,'1700001000',NULL,NULL,NULL,NULL,NULL,NULL,NULL)");
        db.Exec("INSERT INTO patients VALUES(1,1,'PID','Müller^Jürgen','19610203','M',1)");
        db.Exec("INSERT INTO studies VALUES(1,1,1,'1.2.3','Thorax','2023-05-06','14:23:01','ACC',1)");
        db.Exec("INSERT INTO series VALUES(1,1,1,'1.2.3.1','Axial','CT',1)");
        db.Exec("INSERT INTO instances VALUES(1,1,1,'/media/cd/IMG1','1.2.3.1.1','1.2.840.10008.5.1.4.1.1.2',"
                "'1.2.840.10008.1.2.1',1),(2,1,1,'/media/cd/IMG2','1.2.3.1.2','1.2.840.10008.5.1.4.1.1.2','',0)");
        db.Exec("INSERT INTO transfers VALUES(1,1,'1.2.3.1.1','1700000050','PACS','1.2.840.10008.1.2.1','',1),"
                "(2,1,'1.2.3.1.2','1700000060','PACS','','" + reason511 + "',0)");
    }
    const std::vector<std::string> before = AllRows(DbPath());

    int last = 0;
    ASSERT_TRUE(m_status.Initialize(DbPathW(), false, &last));
    EXPECT_EQ(last, 2);
    std::vector<sMediaInfo> media;
    ASSERT_TRUE(m_status.GetMediaInfos(media, nullptr, nullptr));
    ASSERT_EQ(media.size(), 2u);
    EXPECT_EQ(media[0].statusText, "Finished with Errors*");
    EXPECT_EQ(media[0].validFilesText, "2");
    EXPECT_EQ(media[0].patientNames, QString::fromUtf8("Müller^Jürgen"));
    EXPECT_EQ(media[0].destinations, "PACS");
    EXPECT_EQ(media[0].seriesCount, 1);
    EXPECT_EQ(media[1].totalFiles, 0); // NULL counters read as 0
    std::vector<TarnwickStatus::sTransfer> transfers;
    ASSERT_TRUE(m_status.GetTransfers(1, transfers));
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[1].reason.toStdString(), reason511);
    DcmMediaContent content(1, {});
    ASSERT_TRUE(m_status.GetMediaContent(1, &content));
    const auto& series = *content.patients.at(0)->at(0)->at(0);
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[1]->GetFilePath(), "/media/cd/IMG2");
    EXPECT_EQ(series[0]->GetTransferSyntax(), EXS_LittleEndianExplicit);

    // Opening and reading changed no value; writing goes on as before.
    EXPECT_EQ(AllRows(DbPath()), before);
    RawDb db(DbPath());
    ASSERT_TRUE(m_status.AddNewMedia(3, "/media/cd", false));
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM media"), 3);
}
