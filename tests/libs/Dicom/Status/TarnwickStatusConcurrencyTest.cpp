// Several threads, each with its own handle, record at the same time while another connection
// holds the write lock for longer than the old two-second retry budget. Nothing may be lost.
#include "StatusTestSupport.h"

#include "Dicom/Settings/DcmStation.h"

#include <atomic>
#include <chrono>
#include <thread>

using statustest::RawDb;
using statustest::StatusTest;

namespace {

constexpr int kWorkers = 4;
constexpr int kTransfersPerWorker = 2000;
constexpr int kBatchRows = 10000;

struct WorkerResult {
    int failures = 0;
};

} // namespace

TEST_F(StatusTest, ConcurrentWorkersLoseNothingWhileALargeBatchIsWritten)
{
    Status();
    std::atomic<bool> batchHoldsLock{false};
    std::atomic<bool> workersDone{false};
    std::vector<WorkerResult> results(kWorkers);
    std::atomic<int> readerFailures{0};

    // The large writer: one transaction, held for a while (like a big content tree).
    std::thread batch([&] {
        RawDb db(DbPath());
        db.Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        ASSERT_EQ(sqlite3_prepare_v2(db.get(),
                                     "INSERT INTO transfers(mediaid,instanceuid,destination,syntax,status) "
                                     "VALUES(1000,?,'BATCH','',1)",
                                     -1, &insert, nullptr),
                  SQLITE_OK);
        for (int i = 0; i < kBatchRows; ++i) {
            const std::string uid = "2.25." + std::to_string(i);
            sqlite3_bind_text(insert, 1, uid.c_str(), -1, SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        batchHoldsLock = true;
        // Longer than ten attempts 200 ms apart: the workers must wait, not give up.
        std::this_thread::sleep_for(std::chrono::milliseconds(3000));
        db.Exec("COMMIT");
    });
    while (!batchHoldsLock)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
        workers.emplace_back([&, w] {
            CTarnwickLanguage language;
            TarnwickStatus status(&language, nullptr);
            int& failures = results[static_cast<size_t>(w)].failures;
            if (!status.Initialize(DbPathW(), false, nullptr))
                ++failures;
            const int mediaId = w + 1;
            DcmStation station;
            station.SetAlias(QString("DEST%1").arg(w));
            failures += !status.AddNewMedia(mediaId, QString("/media/%1").arg(w), true);
            failures += !status.SetMediaScanning(mediaId);
            failures += !status.SetScanInfo(mediaId, kTransfersPerWorker, kTransfersPerWorker, kTransfersPerWorker);
            failures += !status.SetMediaSending(mediaId);
            for (int i = 0; i < kTransfersPerWorker; ++i) {
                const QString uid = QString("1.2.%1.%2").arg(mediaId).arg(i);
                failures += !status.AddTransfer(mediaId, uid, station, "1.2.840.10008.1.2.1", "", i % 7 ? 1 : 0);
                if (i % 200 == 0)
                    failures += !status.SetTransferInfo(mediaId, kTransfersPerWorker, i, 0);
            }
            failures += !status.SetTransferInfo(mediaId, kTransfersPerWorker, kTransfersPerWorker, 0);
            failures += !status.SetMediaFinished(mediaId);
        });
    }
    // The status list reads while all this goes on.
    std::thread reader([&] {
        CTarnwickLanguage language;
        TarnwickStatus status(&language, nullptr);
        if (!status.Initialize(DbPathW(), false, nullptr))
            ++readerFailures;
        while (!workersDone) {
            std::vector<sMediaInfo> list;
            if (!status.GetMediaInfos(list, nullptr, nullptr))
                ++readerFailures;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    for (auto& worker : workers)
        worker.join();
    workersDone = true;
    reader.join();
    batch.join();

    for (int w = 0; w < kWorkers; ++w)
        EXPECT_EQ(results[static_cast<size_t>(w)].failures, 0) << "worker " << w;
    EXPECT_EQ(readerFailures.load(), 0);

    RawDb db(DbPath());
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM transfers WHERE mediaid = 1000"), kBatchRows);
    for (int mediaId = 1; mediaId <= kWorkers; ++mediaId) {
        const std::string where = " WHERE mediaid = " + std::to_string(mediaId);
        EXPECT_EQ(db.Count("SELECT COUNT(*) FROM transfers" + where), kTransfersPerWorker);
        EXPECT_EQ(db.Count("SELECT COUNT(DISTINCT instanceuid) FROM transfers" + where), kTransfersPerWorker);
        EXPECT_EQ(db.Value("SELECT status || '|' || transfered || '|' || totalfiles FROM media WHERE id = " +
                           std::to_string(mediaId)),
                  "6|" + std::to_string(kTransfersPerWorker) + "|" + std::to_string(kTransfersPerWorker));
    }
    EXPECT_EQ(db.Value("PRAGMA integrity_check"), "ok");
}
