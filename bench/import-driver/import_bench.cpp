// Benchmark helper for bench/import.
//   import_bench make SOURCE DIR COUNT        writes COUNT copies of SOURCE with new UIDs
//   import_bench import HOST PORT AE DIR DB   scans DIR into a content tree and sends it
#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Import/DcmMediaScan.h"
#include "Dicom/Import/DcmMediaTransfer.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Tools/TarnwickLog.h"
#include "Tools/TarnwickMessages.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <QCoreApplication>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Loads SOURCE once, then for each copy writes one fresh UID into both the dataset's SOP Instance
// UID and the meta header's Media Storage SOP Instance UID so the two agree, and saves. It returns
// 1 at the first failed load or save, leaving earlier copies on disk. A count of zero or less
// writes nothing and returns 0.
int Make(const char* source, const std::string& dir, int count)
{
    DcmFileFormat file;
    if (file.loadFile(source).bad())
        return 1;
    for (int i = 0; i < count; ++i) {
        const std::string uid = GenerateUid();
        file.getDataset()->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
        file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, uid.c_str());
        char name[32];
        // The leading slash joins the name to dir: i = 7 gives "/img00007.dcm". Past 99999 the
        // number widens, as in "/img100000.dcm", still well inside 32 bytes.
        std::snprintf(name, sizeof(name), "/img%05d.dcm", i);
        if (file.saveFile((dir + name).c_str(), EXS_LittleEndianExplicit).bad())
            return 1;
    }
    return 0;
}

// User and system seconds of the process so far, for the phases' share of the processor time.
std::string ProcessorTime()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    char text[64];
    // Each figure is seconds plus microseconds over 1e6: 2 s and 250000 µs print as 2.250.
    std::snprintf(text, sizeof(text), "user %.3f s, system %.3f s",
                  usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6, usage.ru_stime.tv_sec + usage.ru_stime.tv_usec / 1e6);
    return text;
}

// Registers one storage station as the default destination, adds medium 1 at dir to the status
// database, scans it into a content tree and sends that tree. It then prints each phase's wall
// time, the processor time at three points and the instance counts.
int Import(const char* host, int port, const char* ae, const QString& dir, const QString& database)
{
    tarnwick::Log().setLogLevel(OFLogger::WARN_LOG_LEVEL);
    CTarnwickConfiguration config;
    config.useextensionfilter = false;
    config.sendmode = 0;
    config.defaultdestination = QStringLiteral("Archive");
    DcmStation station;
    station.SetAlias(QStringLiteral("Archive"));
    station.SetAeTitle(ae);
    station.SetHost(QString::fromUtf8(host));
    station.SetPort(static_cast<Uint16>(port));
    station.SetStorageScp(true);
    config.stationlist.AddStation(station);

    TarnwickStatus status(nullptr, &config);
    // The status database must be open and medium 1 added before the scan. Every parameter below
    // names that same media id 1.
    if (!status.Initialize(database, false, nullptr) || !status.AddNewMedia(1, dir, true))
        return 1;
    DcmMediaContent content(1, config.GetContentOptions());
    // The flag stays false throughout, and the binding lives until return, so both phases run
    // under it.
    std::atomic<bool> stop{false};
    tarnwick::StopFlagBinding binding(&stop);

    DcmMediaScanParameter scanParameter;
    scanParameter.mediaId = 1;
    scanParameter.mediaPath = dir;
    scanParameter.recursive = true;
    scanParameter.status = &status;
    scanParameter.configuration = &config;
    scanParameter.content = &content;
    // Taken before the clock starts, so this snapshot's formatting is not counted in the scan's
    // wall time.
    const std::string atStart = ProcessorTime();
    const auto start = std::chrono::steady_clock::now();
    DcmMediaScan scan(&scanParameter);
    if (scan.Scan() != 0)
        return 1;
    const auto scanned = std::chrono::steady_clock::now();
    const std::string afterScan = ProcessorTime();

    DcmMediaTransferParameter parameter;
    parameter.mediaId = 1;
    parameter.status = &status;
    parameter.configuration = &config;
    parameter.content = &content;
    DcmMediaTransfer transfer(&parameter);
    // The counts below are printed whatever the result is.
    const unsigned int result = transfer.Transfer();
    const auto sent = std::chrono::steady_clock::now();
    std::printf("ours: scan %.3f s, transfer %.3f s\n", std::chrono::duration<double>(scanned - start).count(),
                std::chrono::duration<double>(sent - scanned).count());
    std::printf("ours: processor time at start %s; after the scan %s; after the transfer %s\n", atStart.c_str(),
                afterScan.c_str(), ProcessorTime().c_str());
    std::printf("ours: %llu of %llu instances sent, %llu failed\n",
                static_cast<unsigned long long>(transfer.GetTransferredInstances()),
                static_cast<unsigned long long>(transfer.GetTotalInstances()),
                static_cast<unsigned long long>(transfer.GetFailedInstances()));
    // Any nonzero transfer result exits with 1, even when some instances went out.
    return result == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // With no arguments the mode is empty, matches nothing and falls through to the usage text.
    const std::string mode = argc > 1 ? argv[1] : "";
    // argc includes the program name, so make needs argc == 5. atoi turns a non-numeric count into
    // 0, which writes no files.
    if (mode == "make" && argc == 5)
        return Make(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "import" && argc == 7)
        return Import(argv[2], std::atoi(argv[3]), argv[4], QString::fromUtf8(argv[5]), QString::fromUtf8(argv[6]));
    std::fprintf(stderr, "usage: import_bench make SOURCE DIR COUNT | import HOST PORT AE DIR DATABASE\n");
    // Exit code 2 marks a usage error, apart from the 1 that the modes return on failure.
    return 2;
}
