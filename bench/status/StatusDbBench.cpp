// Records transfers through TarnwickStatus, one operation per row as the media transfer does it,
// beside the sqlite3 command-line tool running the same inserts, each its own commit under the
// same journal mode and sync setting (write-ahead log; a transfer row commits without a sync of
// its own, synchronous=NORMAL, and the medium's next state change syncs it along).
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Settings/DcmStation.h"
#include "TarnwickLanguage.h"
#include "TarnwickStatus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Uid(int i)
{
    return "1.2.826.0.1.3680043.8.498." + std::to_string(i);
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

    // Ours: every row is its own transaction on the handle's write connection, committed before
    // AddTransfer returns, without a sync of its own.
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
        const auto t0 = Clock::now();
        if (!status.AddTransfer(1, QString::fromStdString(Uid(i)), station, syntax.c_str(), QString(), 1)) {
            std::fprintf(stderr, "transfer %d not recorded\n", i);
            return 1;
        }
        each.push_back(Ms(Clock::now() - t0));
    }
    const double oursTotal = Ms(Clock::now() - oursStart);
    std::sort(each.begin(), each.end());
    const double median = each[each.size() / 2];

    // Reference: the same schema, the sqlite3 tool running the same inserts one by one, each in
    // its own transaction.
    const std::string toolPath = folder + "/tool.db";
    {
        TarnwickStatus schema(&language, nullptr);
        if (!schema.Initialize(QString::fromStdString(toolPath), false, nullptr) ||
            !schema.AddNewMedia(1, "/media/cdrom", true))
            return 1;
    }
    const std::string script = folder + "/inserts.sql";
    {
        std::ofstream sql(script);
        sql << "PRAGMA journal_mode=WAL;\nPRAGMA synchronous=NORMAL;\n";
        for (int i = 0; i < rows; ++i)
            sql << "INSERT INTO transfers(id,mediaid,instanceuid,datetime,destination,syntax,reason,status) "
                   "VALUES(NULL,1,'"
                << Uid(i) << "',strftime('%s','now','localtime'),'PACS','" << syntax << "','',1);\n";
    }
    const std::string command = "sqlite3 '" + toolPath + "' < '" + script + "' > /dev/null";
    const auto toolStart = Clock::now();
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "sqlite3 failed\n");
        return 1;
    }
    const double toolTotal = Ms(Clock::now() - toolStart);

    // How long a media worker holds the write lock for a large content tree: what the other
    // workers' transfers wait for.
    DcmMediaContent content(2, {});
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

    std::printf("ours: %.0f ms for %d transfers, each its own commit (median %.3f ms per row)\n", oursTotal, rows,
                median);
    std::printf("sqlite3: %.0f ms for the same %d inserts, each its own commit\n", toolTotal, rows);
    std::printf("content tree of %d instances: %.1f ms in one transaction\n", rows, treeMs);
    std::printf("ratio: %.2f\n", oursTotal / toolTotal);
    return 0;
}
