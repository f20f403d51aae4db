// Benchmark helper for bench/scan and bench/scan-memory.
//   scan_bench make SOURCE DIR COUNT        writes COUNT copies of SOURCE with new UIDs below DIR,
//                                           spread over patients, studies and series, named as
//                                           DICOM file ids (P01/ST1/SE1/I0000001)
//   scan_bench speed MEDIUM DATABASE ROUNDS the media scan (file scan mode) beside a plain read of
//                                           the first 4 KiB of each file, after a warm-up
//   scan_bench memory MEDIUM DATABASE MODE  one scan (MODE "files" or "dicomdir"), then the
//                                           process's peak resident memory
#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Import/DcmMediaScan.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Language/TarnwickLanguage.h"
#include "Tools/TarnwickLog.h"
#include "Tools/TarnwickMessages.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>

#include <QCoreApplication>
#include <QObject>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 4 patients x 2 studies x 5 series gives 40 series. Speed prints these same figures.
constexpr int kPatients = 4;
constexpr int kStudiesPerPatient = 2;
constexpr int kSeriesPerStudy = 5;

// One loaded file is rewritten for every copy, and only the identifying attributes change. The
// study and series UIDs are generated once, up front, so each group of copies shares them. It
// returns 1 on a load or save failure. A count of zero or less writes nothing.
int Make(const char* source, const fs::path& dir, int count)
{
    DcmFileFormat file;
    if (file.loadFile(source).bad()) {
        std::fprintf(stderr, "cannot load %s\n", source);
        return 1;
    }
    DcmDataset* dataset = file.getDataset();
    constexpr int seriesCount = kPatients * kStudiesPerPatient * kSeriesPerStudy;
    std::vector<std::string> studyUids(kPatients * kStudiesPerPatient);
    std::vector<std::string> seriesUids(seriesCount);
    for (auto& uid : studyUids)
        uid = GenerateUid();
    for (auto& uid : seriesUids)
        uid = GenerateUid();
    for (int i = 0; i < count; ++i) {
        // Consecutive files share a series, as a modality writes them.
        const int series = static_cast<int>(static_cast<long long>(i) * seriesCount / count);
        // Series are numbered consecutively within studies, and studies within patients, so
        // integer division recovers the parents: 0 to 7 for studies and 0 to 3 for patients.
        const int study = series / kSeriesPerStudy;
        const int patient = study / kStudiesPerPatient;
        char text[64];
        std::snprintf(text, sizeof text, "BENCH%02d", patient + 1);
        dataset->putAndInsertString(DCM_PatientID, text);
        std::snprintf(text, sizeof text, "Bench^Patient%02d", patient + 1);
        dataset->putAndInsertString(DCM_PatientName, text);
        dataset->putAndInsertString(DCM_StudyInstanceUID, studyUids[study].c_str());
        dataset->putAndInsertString(DCM_SeriesInstanceUID, seriesUids[series].c_str());
        std::snprintf(text, sizeof text, "%d", series % kSeriesPerStudy + 1);
        dataset->putAndInsertString(DCM_SeriesNumber, text);
        std::snprintf(text, sizeof text, "%d", i + 1);
        dataset->putAndInsertString(DCM_InstanceNumber, text);
        // Each copy gets a fresh SOP instance UID, and the meta header's media storage UID is set
        // to the same value so the two agree.
        const std::string uid = GenerateUid();
        dataset->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
        file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, uid.c_str());

        char folder[64];
        // Folder indices are one-based within their parent. For example, series 13 is study 2 of
        // patient 1, which gives P02/ST1/SE4.
        std::snprintf(folder, sizeof folder, "P%02d/ST%d/SE%d", patient + 1, study % kStudiesPerPatient + 1,
                      series % kSeriesPerStudy + 1);
        const fs::path target = dir / folder;
        std::error_code ec;
        // A creation error is ignored here. It surfaces as the save failure below.
        fs::create_directories(target, ec);
        // The seven-digit running index is unique across the whole medium, not only within its
        // folder.
        std::snprintf(text, sizeof text, "I%07d", i + 1);
        if (file.saveFile((target / text).c_str(), EXS_LittleEndianExplicit).bad()) {
            std::fprintf(stderr, "cannot write %s\n", (target / text).c_str());
            return 1;
        }
    }
    return 0;
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// The reference: every file below the medium found and its first 4 KiB read, nothing else.
long long PlainRead(const fs::path& medium, int& files)
{
    files = 0;
    long long bytes = 0;
    char buffer[4096];
    for (const auto& entry : fs::recursive_directory_iterator(medium)) {
        if (!entry.is_regular_file())
            continue;
        // Files that cannot be opened are skipped, and so is a read that returns nothing (below).
        // Neither counts toward `files`, and Speed compares `files` with the scan's results.
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        ::close(fd);
        if (got > 0) {
            // Adding the last byte read makes the total depend on the file contents, not only on
            // their sizes.
            bytes += got + static_cast<unsigned char>(buffer[got - 1]);
            ++files;
        }
    }
    return bytes;
}

// The toolkit's own share of the scan: each file loaded as the scan loads it, nothing kept.
int ToolkitLoads(const fs::path& medium)
{
    int loaded = 0;
    for (const auto& entry : fs::recursive_directory_iterator(medium)) {
        if (!entry.is_regular_file())
            continue;
        DcmFileFormat file;
        // The maximum read length of 4096 leaves longer element values out of memory during the
        // load. The transfer syntax and the read mode are left to autodetection.
        if (file.loadFile(OFFilename(entry.path().c_str()), EXS_Unknown, EGL_withoutGL, 4096, ERM_autoDetect).good())
            ++loaded;
    }
    return loaded;
}

// Counts the instances by summing the series sizes over the patient, study and series tree.
int CountInstances(const DcmMediaContent& content)
{
    int count = 0;
    for (const auto& patient : content.patients)
        for (const auto& study : *patient)
            for (const auto& series : *study)
                count += static_cast<int>(series->size());
    return count;
}

// One scan of the medium into a fresh tree, as a media worker runs it.
struct ScanRun {
    int instances = 0;
    int valid = 0;
    int total = 0;
    // `result` starts at 1, so a run that could not register the medium reads as failed to callers
    // that test `result != 0`.
    unsigned int result = 1;
};

class ScanSetup {
public:
    // The configuration is set before the status database opens. If initialization fails, `ok`
    // stays false, and callers check it before calling Run.
    ScanSetup(const fs::path& database, bool useDicomdir)
    {
        configuration.usedicomdir = useDicomdir;
        configuration.promptdicomdir = false;
        ok = status.Initialize(QString::fromStdString(database.string()), false, nullptr);
    }

    // Each call registers the medium under a new `mediaId` through AddNewMedia, so callers pass a
    // different id every time. `seconds` may be null when no time is wanted.
    ScanRun Run(const fs::path& medium, int mediaId, double* seconds)
    {
        ScanRun run;
        if (!status.AddNewMedia(mediaId, QString::fromStdString(medium.string()), true))
            return run;
        DcmMediaContent content(mediaId, configuration.GetContentOptions());
        DcmMediaScanParameter parameter;
        parameter.mainWindow = &receiver;
        parameter.mediaId = mediaId;
        parameter.mediaPath = QString::fromStdString(medium.string());
        parameter.recursive = true;
        parameter.status = &status;
        parameter.configuration = &configuration;
        parameter.language = &language;
        parameter.content = &content;
        // This flag is never set, so nothing asks the scan to stop.
        std::atomic<bool> stop{false};
        tarnwick::StopFlagBinding binding(&stop);
        const auto start = std::chrono::steady_clock::now();
        {
            DcmMediaScan scan(&parameter);
            run.result = scan.Scan();
            run.valid = static_cast<int>(scan.GetValidFileCount());
            run.total = scan.GetTotalFileCount();
        }
        if (seconds != nullptr)
            *seconds = Seconds(start);
        // The tree is counted after the clock stops, so counting is not part of the scan time.
        run.instances = CountInstances(content);
        // The progress messages are the window's work, not the scan's: delivered afterwards.
        QCoreApplication::sendPostedEvents(&receiver);
        return run;
    }

    bool ok = false;

private:
    CTarnwickConfiguration configuration;
    CTarnwickLanguage language;
    TarnwickStatus status{&language, &configuration};
    QObject receiver;
};

// `values` must not be empty. Speed only passes vectors with at least one round.
double Best(std::vector<double> values)
{
    return *std::min_element(values.begin(), values.end());
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    // Like the encode benchmark, this takes the upper middle value for an even count.
    return values[values.size() / 2];
}

std::string Runs(const std::vector<double>& values)
{
    std::string text;
    char item[32];
    for (double v : values) {
        // Values are joined with single spaces, three decimals each.
        std::snprintf(item, sizeof item, "%s%.3f", text.empty() ? "" : " ", v);
        text += item;
    }
    return text;
}

// Times a plain read, the scan and toolkit-only loads once per round. It fails as soon as any
// count disagrees with the number of files.
int Speed(const fs::path& medium, const fs::path& database, int rounds)
{
    ScanSetup setup(database, false);
    if (!setup.ok) {
        std::fprintf(stderr, "cannot open the status database\n");
        return 1;
    }
    // Warm-up: page cache, directory cache, the toolkit's dictionary and the database file.
    int files = 0;
    // The file count from this plain read is the reference that every scan and load below must
    // match.
    PlainRead(medium, files);
    int mediaId = 1;
    ScanRun warm = setup.Run(medium, mediaId++, nullptr);
    // The warm-up must succeed and report every file both as an instance and as valid. Later
    // rounds recheck only the instance count.
    if (warm.result != 0 || warm.instances != files || warm.valid != files) {
        std::fprintf(stderr, "scan failed: result %u, %d instances, %d valid of %d files\n", warm.result,
                     warm.instances, warm.valid, files);
        return 1;
    }

    std::vector<double> plain, ours, toolkit;
    for (int round = 0; round < rounds; ++round) {
        int read = 0;
        auto start = std::chrono::steady_clock::now();
        PlainRead(medium, read);
        plain.push_back(Seconds(start));

        double seconds = 0;
        const ScanRun run = setup.Run(medium, mediaId++, &seconds);
        if (run.result != 0 || run.instances != files || read != files) {
            std::fprintf(stderr, "round %d: scan gave %d instances of %d files\n", round, run.instances, files);
            return 1;
        }
        ours.push_back(seconds);

        start = std::chrono::steady_clock::now();
        const int loaded = ToolkitLoads(medium);
        toolkit.push_back(Seconds(start));
        // This mismatch returns 1 without a message.
        if (loaded != files)
            return 1;
    }
    std::printf("files: %d (%d patients, %d studies, %d series)\n", files, kPatients, kPatients * kStudiesPerPatient,
                kPatients * kStudiesPerPatient * kSeriesPerStudy);
    std::printf("plain read of 4 KiB: best %.3f s, median %.3f s (runs: %s)\n", Best(plain), Median(plain),
                Runs(plain).c_str());
    std::printf("toolkit loads alone: best %.3f s, median %.3f s (runs: %s)\n", Best(toolkit), Median(toolkit),
                Runs(toolkit).c_str());
    // The per-file figure is derived from the best run.
    std::printf("ours (scan into the tree): best %.3f s, median %.3f s, %.1f us per file (runs: %s)\n", Best(ours),
                Median(ours), Best(ours) * 1e6 / files, Runs(ours).c_str());
    // The ratio compares the best scan with the best plain read. For example, 1.2 s against 0.3 s
    // prints 4.00.
    std::printf("ratio: %.2f\n", Best(ours) / Best(plain));
    return 0;
}

// A value of /proc/self/status in KiB.
long StatusKiB(const char* key)
{
    // Lines in this file look like "VmRSS:   12345 kB". strtol skips the spaces and stops at "
    // kB". The function returns -1 when the key is missing or the file cannot be read.
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

int Memory(const fs::path& medium, const fs::path& database, const std::string& mode)
{
    ScanSetup setup(database, mode == "dicomdir");
    if (!setup.ok)
        return 1;
    // VmRSS is the current resident size. VmHWM is the peak over the whole process, so `peak` also
    // covers the setup done before the scan.
    const long before = StatusKiB("VmRSS");
    double seconds = 0;
    const ScanRun run = setup.Run(medium, 1, &seconds);
    const long peak = StatusKiB("VmHWM");
    // A scan that finds no instances counts as a failure here, unlike in Speed, which compares
    // against the file count.
    if (run.result != 0 || run.instances == 0) {
        std::fprintf(stderr, "scan failed: result %u, %d instances\n", run.result, run.instances);
        return 1;
    }
    std::printf("%s: %d instances in %.2f s, resident before the scan %.1f MB, peak %.1f MB\n", mode.c_str(),
                run.instances, seconds, before / 1024.0, peak / 1024.0);
    std::printf("peak_mb: %.1f\n", peak / 1024.0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The application object is created first, because Run delivers the posted progress events to
    // its receiver.
    QCoreApplication application(argc, argv);
    tarnwick::Log().setLogLevel(OFLogger::WARN_LOG_LEVEL);
    const std::string mode = argc > 1 ? argv[1] : "";
    // Each mode needs exactly five arguments. Anything else prints the usage and exits with 2.
    if (mode == "make" && argc == 5)
        return Make(argv[2], argv[3], std::atoi(argv[4]));
    if (mode == "speed" && argc == 5)
        return Speed(argv[2], argv[3], std::max(1, std::atoi(argv[4])));
    if (mode == "memory" && argc == 5)
        return Memory(argv[2], argv[3], argv[4]);
    std::fprintf(stderr,
                 "usage: scan_bench make SOURCE DIR COUNT | speed MEDIUM DATABASE ROUNDS | "
                 "memory MEDIUM DATABASE files|dicomdir\n");
    return 2;
}
