// Records transfers through TarnwickStatus, one operation per row as the media transfer does it,
// and the same rows inserted in one transaction on one connection (what SQLite can do at best).
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Settings/DcmStation.h"
#include "TarnwickLanguage.h"
#include "TarnwickStatus.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <empty folder> [rows]\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const int rows = argc > 2 ? std::atoi(argv[2]) : 10000;
    const std::string syntax = "1.2.840.10008.1.2.4.70";

    CTarnwickLanguage language;
    DcmStation station;
    station.SetAlias("PACS");

    // Ours: every row is its own transaction on the handle's write connection, committed with a
    // full sync before AddTransfer returns.
    const QString oursPath = QString::fromStdString(folder + "/ours.db");
    TarnwickStatus status(&language, nullptr);
    if (!status.Initialize(oursPath, false, nullptr) || !status.AddNewMedia(1, "/media/cdrom", true)) {
        std::fprintf(stderr, "cannot initialise %s\n", oursPath.toUtf8().constData());
        return 1;
    }
    std::vector<double> each;
    each.reserve(static_cast<size_t>(rows));
    const auto oursStart = Clock::now();
    for (int i = 0; i < rows; ++i) {
        const QString uid = QStringLiteral("1.2.826.0.1.3680043.8.498.%1").arg(i);
        const auto t0 = Clock::now();
        if (!status.AddTransfer(1, uid, station, syntax.c_str(), QString(), 1)) {
            std::fprintf(stderr, "transfer %d not recorded\n", i);
            return 1;
        }
        each.push_back(Ms(Clock::now() - t0));
    }
    const double oursTotal = Ms(Clock::now() - oursStart);
    std::sort(each.begin(), each.end());
    const double median = each[each.size() / 2];
    const double p95 = each[each.size() * 95 / 100];

    // Floor: the same schema and inserts, one transaction on one connection.
    const std::string floorPath = folder + "/floor.db";
    TarnwickStatus schema(&language, nullptr);
    if (!schema.Initialize(QString::fromStdString(floorPath), false, nullptr))
        return 1;
    sqlite3* db = nullptr;
    sqlite3_open_v2(floorPath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    sqlite3_stmt* insert = nullptr;
    const auto floorStart = Clock::now();
    sqlite3_exec(db, "begin transaction;", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO transfers(id,mediaid,instanceuid,datetime,destination,syntax,reason,"
                       "status) VALUES(NULL,?,?,strftime('%s','now','localtime'),?,?,?,?)",
                       -1, &insert, nullptr);
    for (int i = 0; i < rows; ++i) {
        const std::string uid = "1.2.826.0.1.3680043.8.498." + std::to_string(i);
        sqlite3_bind_int(insert, 1, 1);
        sqlite3_bind_text(insert, 2, uid.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, "PACS", -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 4, syntax.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 5, "", -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 6, 1);
        if (sqlite3_step(insert) != SQLITE_DONE)
            return 1;
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "commit transaction;", nullptr, nullptr, nullptr);
    const double floorTotal = Ms(Clock::now() - floorStart);
    sqlite3_close(db);

    // How long a media worker holds the write lock for a large content tree: what the other
    // workers' transfers wait for.
    DcmMediaContent content(2, nullptr);
    content.patients.push_back(std::make_unique<DcmPatient>(nullptr, nullptr, true));
    DcmPatient& patient = *content.patients.back();
    patient.SetPatientID("BENCH");
    patient.push_back(std::make_unique<DcmStudy>(nullptr, nullptr, true));
    DcmStudy& study = *patient.back();
    study.SetStudyInstanceUID("1.2.826.0.1.3680043.8.498.1");
    for (int i = 0; i < rows; ++i) {
        if (i % 100 == 0) {
            study.push_back(std::make_unique<DcmSeries>(nullptr, nullptr, true));
            study.back()->SetSeriesInstanceUID(QStringLiteral("1.2.826.0.1.3680043.8.498.1.%1").arg(i / 100));
        }
        DcmSeries& series = *study.back();
        series.push_back(std::make_unique<DcmInstance>(nullptr, QStringLiteral("/media/cdrom/DICOM/I%1").arg(i),
                                                       nullptr, EXS_JPEGProcess14SV1, true, false));
        series.back()->SetSOPInstanceUID(QStringLiteral("1.2.826.0.1.3680043.8.498.2.%1").arg(i));
    }
    const auto treeStart = Clock::now();
    if (!status.AddContent(2, &content))
        return 1;
    const double treeMs = Ms(Clock::now() - treeStart);

    std::printf("ours: %.0f rows/s (%d rows, one connection and transaction per row; "
                "median %.3f ms, 95th percentile %.3f ms per row)\n",
                rows / (oursTotal / 1000.0), rows, median, p95);
    std::printf("floor: %.0f rows/s (%d rows in one transaction on one connection)\n",
                rows / (floorTotal / 1000.0), rows);
    std::printf("content tree of %d instances: %.1f ms in one transaction\n", rows, treeMs);
    std::printf("ms_per_row: %.3f\n", median);
    return 0;
}
