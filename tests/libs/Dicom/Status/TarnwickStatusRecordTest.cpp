// Recording media rows, states, counters and transfers, and reading them back.
#include "TarnwickStatusTestSupport.h"

#include "Dicom/Settings/DcmStation.h"

#include <QDir>
#include <QFile>

using statustest::RawDb;
using statustest::TarnwickStatusTest;

namespace {

// Builds a destination station in which only the alias varies; the transfer rows read back later
// show this alias as their destination, as "PACS" and "Archiv Süd" do in the round-trip test.
DcmStation Station(const QString& alias)
{
    DcmStation station;
    station.SetAlias(alias);
    station.SetAeTitle("ARCHIVE");
    station.SetHost("127.0.0.1");
    station.SetPort(104);
    return station;
}

// Umlauts, Ø and CJK characters give a path of many multi-byte UTF-8 sequences, so the round trip
// below proves the path is stored and read back as UTF-8 without loss.
const QString kNonAsciiPath = QString::fromUtf8("/media/usb/Röntgen Müller/Ø 東京");

} // namespace

TEST_F(TarnwickStatusTest, MediaRowRoundTripWithCountersAndTimes)
{
    auto& status = Status();
    // The third argument is the recursive flag; it lands in the recursive column as 1.
    ASSERT_TRUE(status.AddNewMedia(4, kNonAsciiPath, true));
    RawDb db(DbPath());
    // A fresh row has state 0, which reads back as "Detected*" in the states test.
    EXPECT_EQ(db.Value("SELECT status FROM media WHERE id = 4"), "0");
    // End time and counters stay NULL until something writes them; the helper renders NULL as
    // "<null>".
    EXPECT_EQ(db.Value("SELECT enddatetime FROM media WHERE id = 4"), "<null>");
    EXPECT_EQ(db.Value("SELECT totalfiles FROM media WHERE id = 4"), "<null>");
    EXPECT_EQ(QString::fromStdString(db.Value("SELECT path FROM media WHERE id = 4")), kNonAsciiPath);
    EXPECT_EQ(db.Value("SELECT recursive FROM media WHERE id = 4"), "1");
    // Local wall-clock seconds, ten digits of text, computed by the database.
    EXPECT_EQ(db.Value("SELECT startdatetime = strftime('%s','now','localtime') OR "
                       "startdatetime = strftime('%s','now','localtime','-1 seconds') FROM media"),
              "1");

    ASSERT_TRUE(status.SetMediaScanning(4));
    // Passing false here overwrites the recursive flag set at registration, so the combined row
    // below shows 0.
    ASSERT_TRUE(status.SetMediaPath(4, "/media/usb/chosen", false));
    ASSERT_TRUE(status.SetDicomDir(4, true, "/media/usb/chosen/DICOMDIR"));
    ASSERT_TRUE(status.SetScanInfo(4, 120, 110, 100));
    ASSERT_TRUE(status.SetTransferInfo(4, 100, 97, 3));
    ASSERT_TRUE(status.SetMediaSending(4));
    EXPECT_EQ(db.Value("SELECT path || '|' || recursive || '|' || usedicomdir || '|' || dicomdir FROM media"),
              "/media/usb/chosen|0|1|/media/usb/chosen/DICOMDIR");
    // One of the calls above fills the end time; only its presence is checked, not its value.
    EXPECT_NE(db.Value("SELECT enddatetime FROM media"), "<null>");

    sMediaInfo info;
    // Null bounds mean no time window, so the medium is found whatever its start time.
    ASSERT_TRUE(status.GetMediaInfo(4, info, nullptr, nullptr));
    EXPECT_EQ(info.mediaId, 4);
    EXPECT_EQ(info.mediaIdText, "4");
    EXPECT_EQ(info.status, TarnwickStatus::SENDING);
    // The asterisked texts are what the language object gives when it holds no entry for the key;
    // a loaded language replaces them, as the German test shows.
    EXPECT_EQ(info.statusText, "Sending*");
    EXPECT_EQ(info.totalFiles, 120);
    EXPECT_EQ(info.scannedFiles, 110);
    EXPECT_EQ(info.validFiles, 100);
    EXPECT_EQ(info.totalTransfers, 100);
    EXPECT_EQ(info.transferred, 97);
    EXPECT_EQ(info.transferFailed, 3);
    EXPECT_EQ(info.totalFilesText, "120");
    EXPECT_EQ(info.validFilesText, "100");
    EXPECT_EQ(info.transferredText, "97");
    // The start text is the local wall-clock time the database wrote, read back with UTC rules.
    const std::string stamp = db.Value(
        "SELECT strftime('%Y-%m-%d|%H:%M:%S', startdatetime, 'unixepoch') FROM media WHERE id = 4");
    // Date and time are joined with '|' so they compare against the one value the query formats in
    // the same shape.
    EXPECT_EQ((info.startDate + "|" + info.startTime).toStdString(), stamp);
}

// A file as a kill in the middle of a transfer leaves it: the rows of the instances recorded,
// the counters behind them. The next start marks the media FAILED and takes the counters from
// the rows.
TEST_F(TarnwickStatusTest, AbandonedMediaAreFailedWithCountersFromTheirTransferRows)
{
    // Creates and initialises the file, so the tables exist before the raw inserts below.
    Status();
    {
        RawDb db(DbPath());
        // Medium 1 is sending with four transfers planned and zero counted; medium 2 is scanning
        // with NULL counters; medium 3 is sending with counters that already match its rows.
        db.Exec("INSERT INTO media(id,path,status,startdatetime,totaltransfers,transfered,transferfailed) VALUES"
                "(1,'/media/cd',3,'1700000000',4,0,0),(2,'/media/usb',1,'1700000100',NULL,NULL,NULL),"
                "(3,'/media/dvd',3,'1700000200',2,2,0)");
        // Medium 1 gets two successful rows and one failed row, three of its four planned
        // transfers; medium 3 gets one success.
        db.Exec("INSERT INTO transfers(mediaid,instanceuid,destination,syntax,reason,status) VALUES"
                "(1,'1.2.1','PACS','','',1),(1,'1.2.2','PACS','','Association failed',0),"
                "(1,'1.2.3','PACS','','',1),(3,'1.3.1','PACS','','',1)");
    }
    // A second handle over the same file stands in for the next program start.
    TarnwickStatus next(&m_language, nullptr);
    ASSERT_TRUE(next.Initialize(DbPathW(), false, nullptr));
    for (int id : {1, 2})
        ASSERT_TRUE(next.SetAbandonedMediaFailed(id));

    RawDb db(DbPath());
    const auto row = [&](int id) {
        // Concatenating a NULL makes the whole text NULL, so totaltransfers, which stays NULL for
        // medium 2, goes through ifnull; the other columns must be non-NULL after the call or the
        // row would read as NULL.
        return db.Value("SELECT status || '|' || ifnull(totaltransfers,'-') || '|' || transfered || '|' || "
                        "transferfailed || '|' || (enddatetime IS NOT NULL) FROM media WHERE id = " +
                        std::to_string(id));
    };
    // 5 is FAILED; the planned total 4 is kept, the two status-1 rows give transferred 2, the
    // status-0 row gives failed 1, and the end time is set.
    EXPECT_EQ(row(1), "5|4|2|1|1");
    // Medium 2 has no transfer rows, so both counts become 0 while the planned total stays NULL,
    // shown as '-'.
    EXPECT_EQ(row(2), "5|-|0|0|1");
    // Another medium's rows and counters are not touched.
    EXPECT_EQ(db.Value("SELECT status || '|' || transfered || '|' || transferfailed FROM media WHERE id = 3"), "3|2|0");
    sMediaInfo info;
    ASSERT_TRUE(next.GetMediaInfo(1, info, nullptr, nullptr));
    EXPECT_EQ(info.statusText, "Failed*");
    EXPECT_EQ(info.transferredText, "2");
    EXPECT_EQ(info.transferFailed, 1);
}

TEST_F(TarnwickStatusTest, StatesAreStoredByNumberAndReadWithTheirTexts)
{
    auto& status = Status();
    ASSERT_TRUE(status.AddNewMedia(1, "/media/cd", false));
    const struct {
        // A pointer to each state setter, each taking the media id, with the number it must store
        // and the text it must read back as.
        bool (TarnwickStatus::*setter)(int);
        int number;
        const char* text;
    } cases[] = {
        {&TarnwickStatus::SetMediaScanning, 1, "Scanning*"},
        {&TarnwickStatus::SetMediaProcessing, 2, "Processing*"},
        {&TarnwickStatus::SetMediaSending, 3, "Sending*"},
        {&TarnwickStatus::SetMediaStopped, 4, "Stopped*"},
        {&TarnwickStatus::SetMediaFailed, 5, "Failed*"},
        {&TarnwickStatus::SetMediaFinished, 6, "Finished*"},
        {&TarnwickStatus::SetMediaUpdate, 7, "Update DB*"},
        {&TarnwickStatus::SetMediaFinishedError, 8, "Finished with Errors*"},
    };
    sMediaInfo info;
    ASSERT_TRUE(status.GetMediaInfo(1, info, nullptr, nullptr));
    EXPECT_EQ(info.statusText, "Detected*");
    // The states are applied in turn to the same row, each one read back before the next
    // overwrites it.
    for (const auto& c : cases) {
        ASSERT_TRUE((status.*c.setter)(1));
        sMediaInfo read;
        ASSERT_TRUE(status.GetMediaInfo(1, read, nullptr, nullptr));
        EXPECT_EQ(read.status, c.number);
        EXPECT_EQ(read.statusText, c.text);
    }
    // Numbers outside the known states are stored as given and read as "UNKNOWN".
    ASSERT_TRUE(status.SetMediaStatus(1, static_cast<TarnwickStatus::eMediaStatus>(9)));
    ASSERT_TRUE(status.GetMediaInfo(1, info, nullptr, nullptr));
    EXPECT_EQ(info.status, 9);
    EXPECT_EQ(info.statusText, "UNKNOWN");
    // A negative number falls outside the known states as well.
    EXPECT_EQ(status.GetStatusText(-1), "UNKNOWN");
    // The static log names are the plain upper-case forms, with no asterisk and no language
    // look-up.
    EXPECT_STREQ(TarnwickStatus::GetStatusLogName(8), "FINISHED ERROR");
    EXPECT_STREQ(TarnwickStatus::GetStatusLogName(9), "UNKNOWN");

    // A state change of a medium without a row changes nothing and succeeds.
    EXPECT_TRUE(status.SetMediaFinished(99));
    // No row was created for id 99 by the state change.
    EXPECT_EQ(RawDb(DbPath()).Count("SELECT COUNT(*) FROM media"), 1);
}

TEST_F(TarnwickStatusTest, StateTextsComeFromTheLoadedLanguage)
{
    const QString folder = QString::fromStdString(m_dir.file("lang"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // The language file holds a [Deutsch] section with a translation for the finished state only.
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.file("lang/german.txt"),
                                            "[Deutsch]\nstatus_status_finished=Fertig\n"));
    CTarnwickLanguage german;
    // The folder must be set before the language is loaded by its section name.
    ASSERT_TRUE(german.SetLanguageFolder(folder));
    ASSERT_TRUE(german.LoadLanguage("Deutsch"));
    TarnwickStatus status(&german, nullptr);
    ASSERT_TRUE(status.Initialize(DbPathW(), false, nullptr));
    EXPECT_EQ(status.GetStatusText(TarnwickStatus::FINISHED), "Fertig");
    // FAILED has no entry in that file, so its default text is used.
    EXPECT_EQ(status.GetStatusText(TarnwickStatus::FAILED), "Failed*");
}

TEST_F(TarnwickStatusTest, RegisteringAnExistingIdFailsAndKeepsTheRow)
{
    auto& status = Status();
    ASSERT_TRUE(status.AddNewMedia(3, "/media/first", true));
    ASSERT_TRUE(status.SetMediaFinished(3));
    EXPECT_FALSE(status.AddNewMedia(3, "/media/second", false));
    RawDb db(DbPath());
    // Path and FINISHED state (6) of the first registration remain; the second call replaced
    // nothing.
    EXPECT_EQ(db.Value("SELECT path || '|' || status FROM media WHERE id = 3"), "/media/first|6");
}

TEST_F(TarnwickStatusTest, PathsAreKeptWholeUidsThatDoNotFitAreRefusedReasonsAreCut)
{
    auto& status = Status();
    const QString longPath = "/media/" + QString(600, 'p');
    // "/media/" plus 600 characters makes 607; "/chosen" adds 7 for 614 and "/DICOMDIR" adds 9 for
    // 616, the lengths checked below.
    ASSERT_TRUE(status.AddNewMedia(1, longPath, false));
    ASSERT_TRUE(status.SetMediaPath(1, longPath + "/chosen", true));
    ASSERT_TRUE(status.SetDicomDir(1, true, longPath + "/DICOMDIR"));
    // A lone surrogate has no UTF-8 form.
    EXPECT_FALSE(status.SetMediaPath(1, QString(QChar(0xd800)), true));

    const DcmStation pacs = Station("PACS");
    // Reasons are stored whole up to 65,535 bytes of UTF-8.
    EXPECT_TRUE(status.AddTransfer(1, "1.2.3", pacs, "", QString(32767, QChar(0x00e4)) + "x", 0));
    // A reason that does not fit is cut at a character, never the row dropped: 65,536 bytes of
    // two-byte characters keep 65,534, and a surrogate pair at the edge is not split.
    EXPECT_TRUE(status.AddTransfer(1, "1.2.4", pacs, "", QString(32768, QChar(0x00e4)), 0));
    // 65,533 bytes of 'a' plus a four-byte character would be 65,537; the four-byte character
    // cannot fit whole, so only the 65,533 bytes of 'a' are kept.
    EXPECT_TRUE(status.AddTransfer(1, "1.2.5", pacs, "", QString(65533, 'a') + QString::fromUtf8("\xF0\x9F\x98\x80"), 0));
    // A pair just past the edge, and a text many times the limit.
    EXPECT_TRUE(status.AddTransfer(1, "1.2.6", pacs, "", QString(65535, 'a') + QString::fromUtf8("\xF0\x9F\x98\x80"), 0));
    // Two million bytes of two-byte characters are cut to 65,534, the largest even count within
    // the limit.
    EXPECT_TRUE(status.AddTransfer(1, "1.2.7", pacs, "", QString(1000000, QChar(0x00e4)), 0));
    // UIDs are never shortened: a wrong UID would be a wrong record.
    EXPECT_FALSE(status.AddTransfer(1, QString(65536, '1'), pacs, "", "x", 0));

    RawDb db(DbPath());
    // The failed surrogate call left the path of the earlier SetMediaPath, and its recursive flag
    // of 1, in place.
    EXPECT_EQ(db.Value("SELECT length(path) || '|' || recursive || '|' || length(dicomdir) FROM media"),
              "614|1|616");
    // Five rows, 1.2.3 to 1.2.7; the row with the 65,536-digit UID was refused.
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM transfers"), 5);
    EXPECT_EQ(db.Count("SELECT length(CAST(reason AS BLOB)) FROM transfers WHERE instanceuid = '1.2.3'"), 65535);
    // 32,768 two-byte characters are 65,536 bytes, one byte over, so the last character goes and
    // 65,534 remain.
    EXPECT_EQ(db.Count("SELECT length(CAST(reason AS BLOB)) FROM transfers WHERE instanceuid = '1.2.4'"), 65534);
    EXPECT_EQ(db.Count("SELECT length(CAST(reason AS BLOB)) FROM transfers WHERE instanceuid = '1.2.5'"), 65533);
    // Exactly the 65,535 bytes of 'a' remain; the character just past the limit is dropped whole.
    EXPECT_EQ(db.Value("SELECT reason FROM transfers WHERE instanceuid = '1.2.6'"), std::string(65535, 'a'));
    EXPECT_EQ(db.Count("SELECT length(CAST(reason AS BLOB)) FROM transfers WHERE instanceuid = '1.2.7'"), 65534);
}

TEST_F(TarnwickStatusTest, TransfersRoundTripInOrderWithStatus)
{
    auto& status = Status();
    ASSERT_TRUE(status.AddNewMedia(2, "/media/cd", false));
    const QString uid1 = "1.2.826.0.1.3680043.2.1125.1";
    const QString reason = QString::fromUtf8("Peer refused: Zugriff verweigert (Ü 'quoted')");
    ASSERT_TRUE(status.AddTransfer(2, uid1, Station("PACS"), "1.2.840.10008.1.2.1", "", 1));
    // The same UID sent to a second station, this time as a failure with a reason that holds
    // quotes and non-ASCII text.
    ASSERT_TRUE(status.AddTransfer(2, uid1, Station(QString::fromUtf8("Archiv Süd")), "", reason, 0));
    ASSERT_TRUE(status.AddTransfer(2, "1.2.3.4", Station("PACS"), nullptr, "", 1));
    // Medium 5 has no media row, yet its transfer row is accepted; it must not show up in the list
    // of medium 2.
    ASSERT_TRUE(status.AddTransfer(5, "9.9", Station("OTHER"), "1.2.840.10008.1.2", "", 1));

    // Three default entries are placed first; a result of exactly three proves they were replaced
    // rather than appended to.
    std::vector<TarnwickStatus::sTransfer> list(3); // emptied first
    ASSERT_TRUE(status.GetTransfers(2, list));
    ASSERT_EQ(list.size(), 3u);
    // Rows come back in the order they were added.
    EXPECT_EQ(list[0].instanceUid, uid1);
    EXPECT_EQ(list[0].destination, "PACS");
    EXPECT_EQ(list[0].syntax, "1.2.840.10008.1.2.1");
    EXPECT_EQ(list[0].reason, "");
    EXPECT_TRUE(list[0].status);
    EXPECT_EQ(list[1].destination, QString::fromUtf8("Archiv Süd"));
    EXPECT_EQ(list[1].syntax, "");
    EXPECT_EQ(list[1].reason, reason);
    EXPECT_FALSE(list[1].status);
    EXPECT_EQ(list[2].instanceUid, "1.2.3.4");

    RawDb db(DbPath());
    // The time of the transfer is filled in by the call even though none is passed.
    EXPECT_EQ(db.Value("SELECT datetime IS NOT NULL FROM transfers LIMIT 1"), "1");

    // Id 0 has no rows: the call fails, yet the list is still emptied.
    EXPECT_FALSE(status.GetTransfers(0, list));
    EXPECT_TRUE(list.empty());
}

TEST_F(TarnwickStatusTest, TransferRowWithCountersStoresEachEvenWhenTheOtherFails)
{
    auto& status = Status();
    ASSERT_TRUE(status.AddNewMedia(1, "/media/cd", false));
    const DcmStation pacs = Station("PACS");
    RawDb db(DbPath());
    const auto counters = [&] {
        return db.Value("SELECT totaltransfers || '|' || transfered || '|' || transferfailed FROM media WHERE id = 1");
    };

    // The counter fields map in order to totaltransfers, transfered and transferfailed, as the
    // "4|1|0" below shows.
    const TarnwickStatus::sTransferCounters first{4, 1, 0};
    EXPECT_TRUE(status.AddTransfer(1, "1.2.1", pacs, "1.2.840.10008.1.2.1", "", 1, &first));
    EXPECT_EQ(counters(), "4|1|0");

    // A row that cannot be stored: its counters still are.
    const TarnwickStatus::sTransferCounters second{4, 1, 1};
    // The oversized UID makes the row fail and the call return false, but the counters are written
    // anyway.
    EXPECT_FALSE(status.AddTransfer(1, QString(65536, '1'), pacs, "", "refused", 0, &second));
    EXPECT_EQ(counters(), "4|1|1");

    // Counters that cannot be stored: the row still is.
    db.Exec("ALTER TABLE media RENAME TO kept");
    const TarnwickStatus::sTransferCounters third{4, 2, 1};
    EXPECT_TRUE(status.AddTransfer(1, "1.2.3", pacs, "1.2.840.10008.1.2.1", "", 1, &third));
    // The name is restored before reading, so the counters show what the second call left.
    db.Exec("ALTER TABLE kept RENAME TO media");
    EXPECT_EQ(counters(), "4|1|1");
    EXPECT_EQ(db.Column("SELECT instanceuid FROM transfers ORDER BY id"), (std::vector<std::string>{"1.2.1", "1.2.3"}));
}

TEST_F(TarnwickStatusTest, EndedMediaCarryCountsNamesAndDestinations)
{
    auto& status = Status();
    ASSERT_TRUE(status.AddNewMedia(1, "/media/cd", false));
    ASSERT_TRUE(status.SetMediaSending(1));
    {
        RawDb db(DbPath());
        // Doe^Jane appears twice, the doubled quote is SQL escaping for O'Brien^Liam, and the last
        // patient belongs to medium 2 and must not be counted.
        db.Exec("INSERT INTO patients(mediaid,patientsname,included) VALUES(1,'Doe^Jane',1),(1,'Doe^Jane',1),"
                "(1,'O''Brien^Liam',1),(2,'Other^One',1)");
        db.Exec("INSERT INTO studies(mediaid,patientsid,studyuid,included) VALUES(1,1,'1.1',1),(1,2,'1.2',1),(1,3,'1.3',1)");
        db.Exec("INSERT INTO series(mediaid,studiesid,seriesuid,included) VALUES(1,1,'1.1.1',1)");
    }
    // Three rows to two destinations, PACS twice, so the destination list must hold each one once.
    ASSERT_TRUE(status.AddTransfer(1, "1", Station("PACS"), "", "", 1));
    ASSERT_TRUE(status.AddTransfer(1, "1", Station("BACKUP"), "", "", 1));
    ASSERT_TRUE(status.AddTransfer(1, "2", Station("PACS"), "", "", 1));

    // Still sending: nothing of the look-ups yet.
    sMediaInfo sending;
    ASSERT_TRUE(status.GetMediaInfo(1, sending, nullptr, nullptr));
    // While the medium is still sending, the counts and names are left at their empty values.
    EXPECT_EQ(sending.patientCount, 0);
    EXPECT_EQ(sending.patientCountText, "0");
    EXPECT_EQ(sending.patientNames, "");
    EXPECT_EQ(sending.destinations, "");

    ASSERT_TRUE(status.SetMediaStopped(1));
    sMediaInfo stopped;
    ASSERT_TRUE(status.GetMediaInfo(1, stopped, nullptr, nullptr));
    // The count is of patient rows, three, while the names below are distinct, so Doe^Jane is
    // counted twice but named once.
    EXPECT_EQ(stopped.patientCount, 3);
    EXPECT_EQ(stopped.studyCount, 3);
    EXPECT_EQ(stopped.seriesCount, 1);
    EXPECT_EQ(stopped.patientCountText, "3");
    EXPECT_EQ(stopped.studyCountText, "3");
    EXPECT_EQ(stopped.seriesCountText, "1");
    EXPECT_EQ(stopped.patientNames, "Doe^Jane, O'Brien^Liam");
    EXPECT_EQ(stopped.destinations, "PACS, BACKUP");

    // The list reads every medium's lookups at once and gives the same.
    std::vector<sMediaInfo> list;
    // The whole-list read must agree with the single-medium read for the same row.
    ASSERT_TRUE(status.GetMediaInfos(list, nullptr, nullptr));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].patientCountText, "3");
    EXPECT_EQ(list[0].studyCountText, "3");
    EXPECT_EQ(list[0].seriesCountText, "1");
    EXPECT_EQ(list[0].patientNames, "Doe^Jane, O'Brien^Liam");
    EXPECT_EQ(list[0].destinations, "PACS, BACKUP");
}

// A medium of 60,000 patients with 30,000 distinct names: each name once, in the order first
// met, NULL and the empty text told apart as SELECT DISTINCT tells them.
TEST_F(TarnwickStatusTest, PatientNamesOfALargeMediumAreJoinedOnceEachInOrder)
{
    auto& status = Status();
    ASSERT_TRUE(status.AddNewMedia(1, "/media/cd", false));
    ASSERT_TRUE(status.SetMediaFinished(1));
    constexpr int kDistinct = 30000;
    {
        RawDb db(DbPath());
        db.Exec("INSERT INTO patients(mediaid,patientsname,included) VALUES(1,NULL,1),(1,'',1)");
        // i runs from 0 to 59,999, and 29,999 - i % 30,000 counts down from 29,999 to 0 twice, so
        // every name occurs twice with the first pass setting the order.
        db.Exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 59999) "
                "INSERT INTO patients(mediaid,patientsname,included) "
                "SELECT 1, 'Name^' || (" + std::to_string(kDistinct) + " - 1 - i % " + std::to_string(kDistinct) +
                "), 1 FROM n");
    }
    // NULL and the empty text are distinct values, each shown as an empty string, so the join
    // starts with two empty entries.
    QStringList expected{QString(), QString()};
    for (int i = 0; i < kDistinct; ++i)
        expected.append(QStringLiteral("Name^%1").arg(kDistinct - 1 - i));
    const QString joined = expected.join(QStringLiteral(", "));

    sMediaInfo info;
    ASSERT_TRUE(status.GetMediaInfo(1, info, nullptr, nullptr));
    // 60,000 generated rows plus the NULL and empty-name rows make 60,002, counted as rows, not
    // names.
    EXPECT_EQ(info.patientCount, 60002);
    // Sizes are compared first so a mismatch reports lengths rather than printing two huge
    // strings.
    EXPECT_EQ(info.patientNames.size(), joined.size());
    EXPECT_TRUE(info.patientNames == joined);
    std::vector<sMediaInfo> list;
    ASSERT_TRUE(status.GetMediaInfos(list, nullptr, nullptr));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_TRUE(list[0].patientNames == joined);
}

TEST_F(TarnwickStatusTest, MediaListAndTimeWindow)
{
    auto& status = Status();
    std::vector<sMediaInfo> list;
    // A file with no media rows still reads successfully as an empty list.
    ASSERT_TRUE(status.GetMediaInfos(list, nullptr, nullptr));
    EXPECT_TRUE(list.empty());

    for (int id = 1; id <= 3; ++id)
        ASSERT_TRUE(status.AddNewMedia(id, "/media/cd", false));
    // Midnight at the start of 2000 in epoch seconds, read back with UTC rules as the date and
    // time checked below.
    RawDb(DbPath()).Exec("UPDATE media SET startdatetime = '0946684800' WHERE id = 2"); // year 2000

    sMediaInfo kept;
    kept.mediaId = 77;
    list.push_back(kept); // the list is appended to, not emptied
    ASSERT_TRUE(status.GetMediaInfos(list, nullptr, nullptr));
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0].mediaId, 77);
    EXPECT_EQ(list[1].mediaId, 1);
    EXPECT_EQ(list[2].startDate, "2000-01-01");
    EXPECT_EQ(list[2].startTime, "00:00:00");
    EXPECT_EQ(list[3].mediaId, 3);

    // The bounds are SQL expressions, not values: the first and last second of today in local
    // seconds.
    const char* today = "strftime('%s','now','localtime','start of day')";
    const char* tonight = "strftime('%s','now','localtime','+1 day','start of day','-1 seconds')";
    list.clear();
    ASSERT_TRUE(status.GetMediaInfos(list, today, tonight));
    // Medium 2, dated in 2000, falls outside today's window.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].mediaId, 1);
    EXPECT_EQ(list[1].mediaId, 3);

    // Only one bound: no window.
    list.clear();
    ASSERT_TRUE(status.GetMediaInfos(list, today, nullptr));
    EXPECT_EQ(list.size(), 3u);

    // A single medium outside the window, or missing, leaves the record as it was.
    sMediaInfo info;
    info.statusText = "untouched";
    // Outside the window the read fails, as it does for a missing id, and neither call writes into
    // the record.
    EXPECT_FALSE(status.GetMediaInfo(2, info, today, tonight));
    EXPECT_FALSE(status.GetMediaInfo(42, info, nullptr, nullptr));
    EXPECT_EQ(info.statusText, "untouched");
    // Without a window the same medium is found.
    EXPECT_TRUE(status.GetMediaInfo(2, info, nullptr, nullptr));
}

TEST_F(TarnwickStatusTest, ReadersFailWithoutAFile)
{
    TarnwickStatus status(&m_language, nullptr);
    ASSERT_TRUE(status.Initialize(DbPathW(), false, nullptr));
    // The file is removed after a successful Initialize, so each reader below has to open it anew.
    ASSERT_TRUE(QFile::remove(DbPathW()));
    std::vector<sMediaInfo> list;
    std::vector<TarnwickStatus::sTransfer> transfers;
    sMediaInfo info;
    int id = 0;
    EXPECT_FALSE(status.GetMediaInfos(list, nullptr, nullptr));
    EXPECT_FALSE(status.GetMediaInfo(1, info, nullptr, nullptr));
    EXPECT_FALSE(status.GetTransfers(1, transfers));
    // The last id cannot be read either, and the call reports failure.
    EXPECT_FALSE(status.GetLastMediaId(&id));
    EXPECT_FALSE(QFile::exists(DbPathW())); // reading never creates the file
}
