// Several threads, each with its own handle, record at the same time while a large content tree
// is written, or while another connection holds the write lock for longer than ten short retries
// would wait. Nothing may be lost, and no writer waits for another program's lock.
#include "ContentTreeBuilder.h"
#include "TarnwickStatusTestSupport.h"

#include "Dicom/Settings/DcmStation.h"

#include <atomic>
#include <chrono>
#include <thread>

using statustest::RawDb;
using statustest::TarnwickStatusTest;

namespace {

constexpr int kWorkers = 4;
constexpr int kTransfersPerWorker = 2000;
constexpr int kTreeInstances = 10000;

// One media worker's road on a handle: register, scan, send every instance, finish. Returns the
// failures.
int RecordOn(TarnwickStatus& status, int mediaId, int transfers)
{
    int failures = 0;
    DcmStation station;
    station.SetAlias(QString("DEST%1").arg(mediaId));
    failures += !status.AddNewMedia(mediaId, QString("/media/%1").arg(mediaId), true);
    failures += !status.SetMediaScanning(mediaId);
    failures += !status.SetScanInfo(mediaId, transfers, transfers, transfers);
    failures += !status.SetMediaSending(mediaId);
    for (int i = 0; i < transfers; ++i) {
        const QString uid = QString("1.2.%1.%2").arg(mediaId).arg(i);
        failures += !status.AddTransfer(mediaId, uid, station, "1.2.840.10008.1.2.1", "", i % 7 ? 1 : 0);
        if (i % 200 == 0)
            failures += !status.SetTransferInfo(mediaId, transfers, i, 0);
    }
    failures += !status.SetTransferInfo(mediaId, transfers, transfers, 0);
    failures += !status.SetMediaFinished(mediaId);
    return failures;
}

// The same on a handle of the worker's own.
int RecordMedium(const QString& dbPath, int mediaId, int transfers)
{
    CTarnwickLanguage language;
    TarnwickStatus status(&language, nullptr);
    if (!status.Initialize(dbPath, false, nullptr))
        return 1;
    return RecordOn(status, mediaId, transfers);
}

void ExpectMediumComplete(const RawDb& db, int mediaId, int transfers)
{
    const std::string where = " WHERE mediaid = " + std::to_string(mediaId);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM transfers" + where), transfers) << mediaId;
    EXPECT_EQ(db.Count("SELECT COUNT(DISTINCT instanceuid) FROM transfers" + where), transfers) << mediaId;
    EXPECT_EQ(db.Value("SELECT status || '|' || transfered || '|' || totalfiles FROM media WHERE id = " +
                       std::to_string(mediaId)),
              "6|" + std::to_string(transfers) + "|" + std::to_string(transfers));
}

} // namespace

TEST_F(TarnwickStatusTest, FourWorkersLoseNothingWhileALargeContentTreeIsWritten)
{
    Status();
    std::atomic<bool> workersDone{false};
    std::atomic<int> readerFailures{0};
    std::vector<int> failures(kWorkers, 0);
    bool treeStored = false;

    std::vector<std::thread> threads;
    for (int w = 0; w < kWorkers; ++w)
        threads.emplace_back([&, w] { failures[static_cast<size_t>(w)] = RecordMedium(DbPathW(), w + 1, kTransfersPerWorker); });
    // The fifth: a worker storing the content tree of a large medium.
    threads.emplace_back([&] {
        CTarnwickLanguage language;
        TarnwickStatus status(&language, nullptr);
        DcmMediaContent content(100, {});
        statustest::BuildLargeTree(content, kTreeInstances);
        treeStored = status.Initialize(DbPathW(), false, nullptr) && status.AddNewMedia(100, "/media/large", true) &&
                     status.SetMediaUpdate(100) && status.AddContent(100, &content) && status.SetMediaFinished(100);
    });
    // The status list reads while all this goes on.
    std::thread reader([&] {
        CTarnwickLanguage language;
        TarnwickStatus status(&language, nullptr);
        readerFailures += !status.Initialize(DbPathW(), false, nullptr);
        while (!workersDone) {
            std::vector<sMediaInfo> list;
            readerFailures += !status.GetMediaInfos(list, nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    for (auto& thread : threads)
        thread.join();
    workersDone = true;
    reader.join();

    for (int w = 0; w < kWorkers; ++w)
        EXPECT_EQ(failures[static_cast<size_t>(w)], 0) << "worker " << w;
    EXPECT_TRUE(treeStored);
    EXPECT_EQ(readerFailures.load(), 0);

    RawDb db(DbPath());
    for (int mediaId = 1; mediaId <= kWorkers; ++mediaId)
        ExpectMediumComplete(db, mediaId, kTransfersPerWorker);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM instances WHERE mediaid = 100"), kTreeInstances);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM series WHERE mediaid = 100"), kTreeInstances / 100);
    EXPECT_EQ(db.Value("PRAGMA integrity_check"), "ok");

    CTarnwickLanguage language;
    TarnwickStatus status(&language, nullptr);
    ASSERT_TRUE(status.Initialize(DbPathW(), false, nullptr));
    DcmMediaContent read(100, {});
    ASSERT_TRUE(status.GetMediaContent(100, &read));
    size_t instances = 0;
    for (const auto& series : *read.patients.at(0)->at(0))
        instances += series->size();
    EXPECT_EQ(instances, static_cast<size_t>(kTreeInstances));
}

// Another connection (another process, a database tool) holds the write lock until the workers
// are through. Their writes must not wait for it: they return at once and go in, in order, when
// the file is free.
TEST_F(TarnwickStatusTest, WritersDoNotWaitForALockHeldByAnotherConnection)
{
    auto& status = Status();
    constexpr int kMedia = 2;
    constexpr int kTransfers = 50;
    std::atomic<bool> locked{false};
    std::atomic<bool> workersDone{false};
    bool releasedByWorkers = false;
    std::thread holder([&] {
        RawDb db(DbPath());
        db.Exec("BEGIN IMMEDIATE");
        db.Exec("INSERT INTO transfers(mediaid,instanceuid,destination,syntax,status) VALUES(1000,'2.25.1','HOLD','',1)");
        locked = true;
        // A minute at most, should the workers wait for the lock after all.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!workersDone && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        releasedByWorkers = workersDone;
        db.Exec("COMMIT");
    });
    while (!locked)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::vector<int> failures(kMedia, 0);
    std::vector<std::thread> workers;
    for (int w = 0; w < kMedia; ++w)
        workers.emplace_back([&, w] { failures[static_cast<size_t>(w)] = RecordMedium(DbPathW(), w + 1, kTransfers); });
    for (auto& worker : workers)
        worker.join();
    // Progress counters while the file is locked: only the latest values are kept.
    for (int scanned = 1; scanned <= 3; ++scanned)
        EXPECT_TRUE(status.SetScanInfo(1, kTransfers, scanned * 10, scanned));
    workersDone = true;
    holder.join();
    EXPECT_TRUE(releasedByWorkers);

    // The next write of the process goes in behind everything that waited.
    ASSERT_TRUE(status.AddNewMedia(3, "/media/next", false));
    RawDb db(DbPath());
    for (int w = 0; w < kMedia; ++w) {
        EXPECT_EQ(failures[static_cast<size_t>(w)], 0);
        const std::string where = " WHERE mediaid = " + std::to_string(w + 1);
        EXPECT_EQ(db.Count("SELECT COUNT(*) FROM transfers" + where), kTransfers);
        // In the order they were recorded.
        EXPECT_EQ(db.Value("SELECT instanceuid FROM transfers" + where + " ORDER BY id LIMIT 1"),
                  "1.2." + std::to_string(w + 1) + ".0");
        EXPECT_EQ(db.Value("SELECT status || '|' || transfered FROM media WHERE id = " + std::to_string(w + 1)),
                  "6|" + std::to_string(kTransfers));
    }
    EXPECT_EQ(db.Value("SELECT scannedfiles || '|' || validfiles FROM media WHERE id = 1"), "30|3");
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM transfers WHERE mediaid = 1000"), 1);
    EXPECT_EQ(db.Column("SELECT id FROM media ORDER BY id"), (std::vector<std::string>{"1", "2", "3"}));
}

TEST_F(TarnwickStatusTest, QueuedRowThatFinallyCannotBeWrittenIsReportedAsAnError)
{
    auto& status = Status();
    ASSERT_TRUE(status.AddNewMedia(1, "/media/cd", false));
    DcmStation pacs;
    pacs.SetAlias("PACS");
    statustest::LogCapture log;
    {
        RawDb db(DbPath());
        db.Exec("BEGIN IMMEDIATE");
        EXPECT_TRUE(status.AddTransfer(1, "1.2.3", pacs, "1.2.840.10008.1.2.1", "", 1)); // queued
        // While it waits, the table goes away.
        db.Exec("ALTER TABLE transfers RENAME TO kept");
        db.Exec("COMMIT");
    }
    EXPECT_TRUE(status.SetMediaFinished(1)); // writes what waited, then itself
    EXPECT_TRUE(log->Contains("<DB>: failed to execute query (no such table: transfers)"));
    EXPECT_TRUE(log->Contains("<DB>: Transfer of instance 1.2.3 to 'PACS' not written"));
    RawDb db(DbPath());
    EXPECT_EQ(db.Value("SELECT status FROM media WHERE id = 1"), "6");
}

TEST_F(TarnwickStatusTest, RowsStillWaitingWhenTheLastHandleClosesAreReportedLost)
{
    DcmStation pacs;
    pacs.SetAlias("PACS");
    statustest::LogCapture log;
    RawDb holder(DbPath());
    {
        TarnwickStatus status(&m_language, nullptr);
        ASSERT_TRUE(status.Initialize(DbPathW(), false, nullptr));
        ASSERT_TRUE(status.AddNewMedia(1, "/media/cd", false));
        holder.Exec("BEGIN IMMEDIATE"); // and never let go while the program runs
        EXPECT_TRUE(status.AddTransfer(1, "1.2.3", pacs, "1.2.840.10008.1.2.1", "", 1)); // queued
        EXPECT_TRUE(status.SetTransferInfo(1, 1, 1, 0));
    } // the last handle on the file: a last bounded wait, then the loss is said
    EXPECT_TRUE(log->Contains("<DB>: Transfer of instance 1.2.3 to 'PACS' could not be written to " + DbPath() +
                              " and is lost (the file stayed locked)"))
        << ::testing::PrintToString(log->Messages());
    EXPECT_TRUE(log->Contains("<DB>: Counters of media '1' could not be written to " + DbPath()));
    holder.Exec("COMMIT");
    EXPECT_EQ(holder.Count("SELECT COUNT(*) FROM transfers"), 0);
}

TEST_F(TarnwickStatusTest, ThreadsSharingOneHandleLoseNothing)
{
    // Three threads write through one handle (its one write connection) while a fourth writes
    // through a handle of its own and a fifth reads through the shared one.
    constexpr int kSharers = 3;
    constexpr int kTransfers = 500;
    auto& shared = Status();
    std::vector<int> failures(kSharers + 1, 0);
    std::atomic<bool> writersDone{false};
    std::atomic<int> readerFailures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kSharers; ++w)
        threads.emplace_back([&, w] { failures[static_cast<size_t>(w)] = RecordOn(shared, w + 1, kTransfers); });
    threads.emplace_back([&] { failures[kSharers] = RecordMedium(DbPathW(), kSharers + 1, kTransfers); });
    std::thread reader([&] {
        while (!writersDone) {
            std::vector<TarnwickStatus::sTransfer> list;
            readerFailures += !shared.GetTransfers(1, list);
        }
    });
    for (auto& thread : threads)
        thread.join();
    writersDone = true;
    reader.join();

    for (int w = 0; w <= kSharers; ++w)
        EXPECT_EQ(failures[static_cast<size_t>(w)], 0) << "writer " << w;
    EXPECT_EQ(readerFailures.load(), 0);
    RawDb db(DbPath());
    for (int mediaId = 1; mediaId <= kSharers + 1; ++mediaId)
        ExpectMediumComplete(db, mediaId, kTransfers);
    EXPECT_EQ(db.Value("PRAGMA integrity_check"), "ok");
}
