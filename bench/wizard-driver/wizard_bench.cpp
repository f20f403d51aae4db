// Benchmark helper for bench/wizard.
//   wizard_bench make SOURCE DIR COUNT SERIES  writes COUNT copies of SOURCE with new UIDs below
//                                              DIR, spread over SERIES series (5 per study, 10
//                                              studies per patient)
//   wizard_bench frames DIR/FILE FRAMES        writes one image of FRAMES frames of 512 x 512
//                                              16-bit pixels
//   wizard_bench large DIR/FILE ROWS COLUMNS [32|NOISE]  writes one image of one frame of ROWS
//                                              x COLUMNS grey pixels, 32-bit ones, or 16-bit ones
//                                              with up to NOISE added to each
//   wizard_bench jpeg2000 SOURCE TARGET        SOURCE compressed to JPEG 2000 (lossless) by the
//                                              program's own codec
//   wizard_bench ybr422 DIR/FILE ROWS COLUMNS  writes one uncompressed YBR_FULL_422 frame
//   wizard_bench colour DIR/FILE ROWS COLUMNS  writes one uncompressed 8-bit RGB frame
//   wizard_bench speed MEDIUM DATABASE ROUNDS  the media scan of MEDIUM beside the time until
//                                              the wizard's selection page shows its tree and the
//                                              first series' preview strip
//   wizard_bench memory FILE                   the preview strip showing FILE, then the process's
//                                              peak resident memory
//   wizard_bench shots OUTDIR MEDIUM TAG       pictures of the wizard over MEDIUM (offscreen)
#include "wizard/ContentTreeModel.h"
#include "wizard/MediaContentPreviewCtrl.h"
#include "wizard/ProcessPageSelectStudies.h"
#include "wizard/ProcessSheet.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Import/DcmMediaScan.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Language/TarnwickLanguage.h"
#include "Tools/TarnwickLog.h"
#include "Tools/TarnwickMessages.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPalette>
#include <QStyleFactory>
#include <QTest>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace tarnwick::app;

namespace {

constexpr int kSeriesPerStudy = 5;
constexpr int kStudiesPerPatient = 10;

// Writes count copies of the source, each under new patient, study, series and instance
// identifiers, and returns 1 at the first file that cannot be loaded or written. Copies are spread
// evenly over seriesCount series, five series to a study and ten studies to a patient.
int Make(const char* source, const fs::path& dir, int count, int seriesCount)
{
    DcmFileFormat file;
    if (file.loadFile(source).bad()) {
        std::fprintf(stderr, "cannot load %s\n", source);
        return 1;
    }
    DcmDataset* dataset = file.getDataset();
    // Rounds up, so a last partial study still gets a UID: 12 series make (12 + 4) / 5 = 3
    // studies.
    const int studyCount = (seriesCount + kSeriesPerStudy - 1) / kSeriesPerStudy;
    // Every study and series UID is made once here, so all copies mapped to the same series share
    // its UIDs.
    std::vector<std::string> studyUids(static_cast<size_t>(studyCount)), seriesUids(static_cast<size_t>(seriesCount));
    for (auto& uid : studyUids)
        uid = GenerateUid();
    for (auto& uid : seriesUids)
        uid = GenerateUid();
    for (int i = 0; i < count; ++i) {
        // Maps copies to series in even, ascending blocks, with the product taken in long long so
        // it cannot overflow int. With count 100 and seriesCount 20, copies 0 to 4 go to series 0
        // and copy 5 to series 1. A count of 0 never enters the loop, so there is no division by
        // zero.
        const int series = static_cast<int>(static_cast<long long>(i) * seriesCount / count);
        const int study = series / kSeriesPerStudy;
        const int patient = study / kStudiesPerPatient;
        char text[64];
        std::snprintf(text, sizeof text, "WIZ%02d", patient + 1);
        dataset->putAndInsertString(DCM_PatientID, text);
        std::snprintf(text, sizeof text, "Wizard^Patient%02d", patient + 1);
        dataset->putAndInsertString(DCM_PatientName, text);
        dataset->putAndInsertString(DCM_StudyInstanceUID, studyUids[static_cast<size_t>(study)].c_str());
        std::snprintf(text, sizeof text, "Study %d", study + 1);
        dataset->putAndInsertString(DCM_StudyDescription, text);
        dataset->putAndInsertString(DCM_SeriesInstanceUID, seriesUids[static_cast<size_t>(series)].c_str());
        std::snprintf(text, sizeof text, "Series %d", series + 1);
        dataset->putAndInsertString(DCM_SeriesDescription, text);
        std::snprintf(text, sizeof text, "%d", i + 1);
        dataset->putAndInsertString(DCM_InstanceNumber, text);
        // Each copy gets its own SOP instance UID, and the same UID goes into the meta header so
        // that header and dataset agree.
        const std::string uid = GenerateUid();
        dataset->putAndInsertString(DCM_SOPInstanceUID, uid.c_str());
        file.getMetaInfo()->putAndInsertString(DCM_MediaStorageSOPInstanceUID, uid.c_str());
        char folder[64];
        // The folder numbers restart in each patient and each study: series 12 is study 2 of
        // patient 0, so it lands in P01/ST03/SE3.
        std::snprintf(folder, sizeof folder, "P%02d/ST%02d/SE%d", patient + 1, study % kStudiesPerPatient + 1,
                      series % kSeriesPerStudy + 1);
        const fs::path target = dir / folder;
        std::error_code ec;
        // Any error is ignored here; a folder that could not be made shows up as the failed save
        // below.
        fs::create_directories(target, ec);
        std::snprintf(text, sizeof text, "I%07d", i + 1);
        // The same DcmFileFormat is rewritten for every copy, so any attribute not set above
        // carries over unchanged from the source.
        if (file.saveFile((target / text).c_str(), EXS_LittleEndianExplicit).bad()) {
            std::fprintf(stderr, "cannot write %s\n", (target / text).c_str());
            return 1;
        }
    }
    return 0;
}

// A dataset of one image with its UIDs and patient, for the pixel attributes to be added.
void PutImageHeader(DcmDataset* data, const char* sopClass)
{
    char uid[100];
    data->putAndInsertString(DCM_SOPClassUID, sopClass);
    data->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_PatientID, "FRAMES");
}

// One grey 32-bit image of rows x columns pixels.
int WriteGrey32(const char* path, int rows, int columns)
{
    // The 32-bit image for the large mode. Its pixels ramp with x and y so that a viewer's
    // windowing has real contrast to work on.
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    PutImageHeader(data, UID_SecondaryCaptureImageStorage);
    data->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    data->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    data->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    data->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns));
    data->putAndInsertUint16(DCM_BitsAllocated, 32);
    data->putAndInsertUint16(DCM_BitsStored, 32);
    data->putAndInsertUint16(DCM_HighBit, 31);
    data->putAndInsertUint16(DCM_PixelRepresentation, 0);
    const size_t width = static_cast<size_t>(columns);
    const size_t count = static_cast<size_t>(rows) * width;
    std::vector<Uint32> pixels(count);
    // Each value is (x mod 512 + y mod 512) shifted into the upper 16 bits, so it ranges from 0 to
    // 1022 << 16. For example, x = 3 and y = 2 give 5 << 16 = 327680.
    for (size_t i = 0; i < count; ++i)
        pixels[i] = static_cast<Uint32>((i % width % 512 + i / width % 512) << 16);
    // OW, in words of the host's order: the 32-bit values of a little-endian host.
    data->putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(pixels.data()),
                                  static_cast<unsigned long>(count * 2));
    // DCMTK keeps its own copy of the pixel data, so releasing the local buffer before the save
    // lowers peak memory for large images.
    pixels = {};
    if (file.saveFile(path, EXS_LittleEndianExplicit).bad()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// One uncompressed colour frame of rows x columns pixels: 8-bit RGB, or YBR_FULL_422 (two
// luminance values and one blue and red difference for each pair of pixels).
int WriteColour(const char* path, int rows, int columns, bool ybr422)
{
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    PutImageHeader(data, UID_SecondaryCaptureImageStorage);
    data->putAndInsertString(DCM_PhotometricInterpretation, ybr422 ? "YBR_FULL_422" : "RGB");
    data->putAndInsertUint16(DCM_SamplesPerPixel, 3);
    data->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    data->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    data->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns));
    data->putAndInsertUint16(DCM_BitsAllocated, 8);
    data->putAndInsertUint16(DCM_BitsStored, 8);
    data->putAndInsertUint16(DCM_HighBit, 7);
    data->putAndInsertUint16(DCM_PixelRepresentation, 0);
    const size_t width = static_cast<size_t>(columns);
    const size_t pixels = static_cast<size_t>(rows) * width;
    // DICOM values must have even length, so the buffer size is rounded up to even. A 3 x 3 RGB
    // frame needs 27 bytes and gets 28.
    std::vector<Uint8> bytes(((ybr422 ? pixels * 2 : pixels * 3) + 1) & ~size_t{1});
    for (size_t i = 0; i < pixels; ++i) {
        const size_t x = i % width, y = i / width;
        if (!ybr422) {
            // Red ramps across the columns and green down the rows, each from 0 to just under 255;
            // blue stays at mid level.
            bytes[3 * i] = static_cast<Uint8>(x * 255 / width);
            bytes[3 * i + 1] = static_cast<Uint8>(y * 255 / rows);
            bytes[3 * i + 2] = 128;
        } else if (i % 2 == 0) {
            bytes[2 * i] = static_cast<Uint8>((x + y) % 256);
            bytes[2 * i + 1] = static_cast<Uint8>((x + 1 + y) % 256);
            bytes[2 * i + 2] = static_cast<Uint8>(x * 255 / width);
            bytes[2 * i + 3] = static_cast<Uint8>(y * 255 / rows);
        }
    }
    data->putAndInsertUint8Array(DCM_PixelData, bytes.data(), static_cast<unsigned long>(bytes.size()));
    bytes = {};
    if (file.saveFile(path, EXS_LittleEndianExplicit).bad()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// source compressed to JPEG 2000 lossless by the program's own codec, as the import writes it.
int CompressJpeg2000(const char* source, const char* target)
{
    // Produces the compressed test input that the preview and memory modes read.
    DcmFileFormat file;
    if (file.loadFile(source).bad()) {
        std::fprintf(stderr, "cannot load %s\n", source);
        return 1;
    }
    // Default codec parameters are used, so the output has whatever lossless settings the import
    // applies by default.
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer syntax(EXS_JPEG2000LosslessOnly);
    // The || short-circuits, so nothing is saved when the conversion fails, and either failure
    // returns 1.
    if (converter.ConvertDataset(file.getDataset(), &syntax).bad()
        || file.saveFile(target, EXS_JPEG2000LosslessOnly).bad()) {
        std::fprintf(stderr, "cannot compress %s to %s\n", source, target);
        return 1;
    }
    return 0;
}

// One grey 16-bit image of frames frames of rows x columns pixels (12 bits stored); noise adds
// up to that much to each pixel, so that it compresses about as a radiograph does.
int WriteGrey(const char* path, int rows, int columns, int frames, int noise = 0)
{
    // Serves both the frames mode and the large mode. One frame gives a digital X-ray image, and
    // more than one frame gives a multiframe secondary capture.
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    char uid[100];
    data->putAndInsertString(DCM_SOPClassUID, frames > 1 ? UID_MultiframeGrayscaleWordSecondaryCaptureImageStorage
                                                         : UID_DigitalXRayImageStorageForPresentation);
    data->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_PatientID, "FRAMES");
    data->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    data->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    // Number of Frames is written only for multiframe images, so a single frame carries no such
    // attribute.
    if (frames > 1)
        data->putAndInsertString(DCM_NumberOfFrames, std::to_string(frames).c_str());
    data->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    data->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns));
    data->putAndInsertUint16(DCM_BitsAllocated, 16);
    data->putAndInsertUint16(DCM_BitsStored, 12);
    data->putAndInsertUint16(DCM_HighBit, 11);
    data->putAndInsertUint16(DCM_PixelRepresentation, 0);
    // frame is the number of pixels in one frame, so i / frame below is the frame index of pixel
    // i.
    const size_t frame = static_cast<size_t>(rows) * static_cast<size_t>(columns);
    const size_t count = frame * static_cast<size_t>(frames);
    std::vector<Uint16> pixels(count);
    unsigned long long random = 1;
    for (size_t i = 0; i < count; ++i) {
        const size_t x = i % static_cast<size_t>(columns);
        const size_t y = (i / static_cast<size_t>(columns)) % static_cast<size_t>(rows);
        // The pattern shifts by one per frame so frames differ, and it is kept below 4096 to fit
        // the 12 stored bits. Pixel x = 600, y = 10 of frame 2 is 88 + 10 + 2 = 100.
        pixels[i] = static_cast<Uint16>((x % 512 + y % 512 + i / frame) % 4096);
        if (noise > 0) {
            // A 64-bit linear congruential step seeded with 1, so the same noise comes out on
            // every run and results stay comparable.
            random = random * 6364136223846793005ull + 1442695040888963407ull;
            // The upper bits of the state, taken modulo noise + 1, give an addition from 0 to
            // noise inclusive.
            const unsigned added = static_cast<unsigned>((random >> 33) % static_cast<unsigned>(noise + 1));
            // Sums are clamped at 4095 so the noise never leaves the 12-bit range.
            pixels[i] = static_cast<Uint16>(std::min<unsigned>(4095, pixels[i] + added));
        }
    }
    data->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(count));
    pixels = {};
    if (file.saveFile(path, EXS_LittleEndianExplicit).bad()) {
        std::fprintf(stderr, "cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// The frames mode always writes 512 x 512 frames without noise.
int Frames(const char* path, int frames)
{
    return WriteGrey(path, 512, 512, frames);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// One scan of a medium into a fresh tree, as a media worker runs it.
class Scanner {
public:
    // Sets up the options for previews and study selection, then opens the status database at the
    // given path. ok records whether the database opened, and a caller must check it before
    // scanning.
    explicit Scanner(const fs::path& database)
    {
        configuration.promptdicomdir = false;
        configuration.selectedindividualstudies = true;
        configuration.enablepreview = true;
        ok = status.Initialize(QString::fromStdString(database.string()), false, nullptr);
    }

    // Returns the content tree only when the scan result is 0. It returns null when the media
    // cannot be registered or the scan fails, and seconds, when given, receives the time of the
    // scan alone.
    std::unique_ptr<DcmMediaContent> Scan(const fs::path& medium, int mediaId, double* seconds)
    {
        // Each scan needs a media id that is not in the database yet; Speed passes a new one every
        // round.
        if (!status.AddNewMedia(mediaId, QString::fromStdString(medium.string()), true))
            return {};
        auto content = std::make_unique<DcmMediaContent>(mediaId, configuration.GetContentOptions());
        DcmMediaScanParameter parameter;
        // The scan's messages go to a private QObject instead of a real main window.
        parameter.mainWindow = &receiver;
        parameter.mediaId = mediaId;
        parameter.mediaPath = QString::fromStdString(medium.string());
        parameter.recursive = true;
        parameter.status = &status;
        parameter.configuration = &configuration;
        parameter.language = &language;
        parameter.content = content.get();
        // The flag is never set here, so nothing asks the scan to stop early.
        std::atomic<bool> stop{false};
        tarnwick::StopFlagBinding binding(&stop);
        const auto start = std::chrono::steady_clock::now();
        unsigned int result = 1;
        {
            DcmMediaScan scan(&parameter);
            result = scan.Scan();
        }
        if (seconds)
            *seconds = Seconds(start);
        // Delivers the events the scan posted to the receiver, so they do not pile up over the
        // rounds.
        QCoreApplication::sendPostedEvents(&receiver);
        return result == 0 ? std::move(content) : nullptr;
    }

    // configuration and language are public because the wizard's ProcessContext points at them.
    CTarnwickConfiguration configuration;
    CTarnwickLanguage language;
    bool ok = false;

private:
    // Declared after configuration and language, so both are already built when status is given
    // pointers to them; members are built in declaration order.
    TarnwickStatus status{&language, &configuration};
    QObject receiver;
};

// Adds up the instances under every series of every study of every patient.
int CountInstances(const DcmMediaContent& content)
{
    int count = 0;
    for (const auto& patient : content.patients)
        for (const auto& study : *patient)
            for (const auto& series : *study)
                count += static_cast<int>(series->size());
    return count;
}

// The index of the first series of the first patient's first study.
QModelIndex FirstSeries(const ContentTreeModel& model)
{
    // Only the first patient is searched. Children that are not studies, and study children that
    // are not series, are skipped by their level, and an invalid index is returned when no series
    // is found.
    const QModelIndex patient = model.index(0, 0);
    for (int row = 0; row < model.rowCount(patient); ++row) {
        const QModelIndex study = model.index(row, 0, patient);
        if (model.NodeAt(study)->level != ContentCheckTree::StudyLevel)
            continue;
        for (int r = 0; r < model.rowCount(study); ++r) {
            const QModelIndex series = model.index(r, 0, study);
            if (model.NodeAt(series)->level == ContentCheckTree::SeriesLevel)
                return series;
        }
    }
    return {};
}

// Opens the wizard over content, shows the tree and the first series' preview; seconds until
// both are on the screen.
double OpenWizard(Scanner& scanner, DcmMediaContent& content, int* shown)
{
    // Returns -1 if the sheet is not exposed within 10 s or the preview is not ready within 20 s.
    // The timer starts before the sheet is built, so building it counts towards the time.
    ProcessContext context;
    context.content = &content;
    context.configuration = &scanner.configuration;
    context.language = &scanner.language;
    QElapsedTimer timer;
    timer.start();
    CProcessSheet sheet(context);
    sheet.open();
    if (!QTest::qWaitForWindowExposed(&sheet, 10000))
        return -1;
    auto* page = static_cast<CProcessPageSelectStudies*>(sheet.Page(0));
    QTreeView* tree = page->Tree();
    const QModelIndex series = FirstSeries(*page->Model());
    CMediaContentPreviewCtrl* preview = page->Preview();
    bool ready = false;
    // A previewReady that arrives while the strip is still busy does not count; only one with no
    // work left ends the wait.
    QObject::connect(preview, &CMediaContentPreviewCtrl::previewReady, preview, [&] { ready = !preview->IsBusy(); });
    tree->setCurrentIndex(series);
    // setCurrentIndex alone does not emit clicked, so the click is emitted by hand as a user's
    // click would be.
    emit tree->clicked(series);
    if (!QTest::qWaitFor([&] { return ready; }, 20000))
        return -1;
    // Paints at once, so the measured time includes drawing the tree and strip.
    sheet.repaint();
    const double seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    *shown = static_cast<int>(preview->ShownFiles().size());
    // Closes the sheet as cancelled, so each round ends with no selection made.
    sheet.CloseAsCancelled();
    return seconds;
}

// Runs rounds + 1 scan and wizard pairs, discards the first, and prints the best time of each and
// their ratio. main makes rounds at least 1, so both time lists are non-empty when their minimum
// is taken.
int Speed(const fs::path& medium, const fs::path& database, int rounds)
{
    Scanner scanner(database);
    if (!scanner.ok)
        return 1;
    int mediaId = 1;
    std::vector<double> scans, wizards;
    int instances = 0, series = 0, shown = 0;
    // Round 0 is excluded: its times enter neither list.
    for (int round = 0; round <= rounds; ++round) { // round 0 warms the caches
        double scanSeconds = 0;
        auto content = scanner.Scan(medium, mediaId++, &scanSeconds);
        if (!content) {
            std::fprintf(stderr, "scan failed\n");
            return 1;
        }
        instances = CountInstances(*content);
        // series is recounted every round, so the printed counts come from the last scan.
        series = 0;
        for (const auto& patient : content->patients)
            for (const auto& study : *patient)
                series += static_cast<int>(study->size());
        const double wizardSeconds = OpenWizard(scanner, *content, &shown);
        if (wizardSeconds < 0) {
            std::fprintf(stderr, "the wizard did not show its preview\n");
            return 1;
        }
        if (round > 0) {
            scans.push_back(scanSeconds);
            wizards.push_back(wizardSeconds);
        }
    }
    const double scan = *std::min_element(scans.begin(), scans.end());
    const double wizard = *std::min_element(wizards.begin(), wizards.end());
    std::printf("medium: %d instances in %d series\n", instances, series);
    std::printf("scan: best %.3f s\n", scan);
    std::printf("wizard until tree and first series' preview (%d images): best %.3f s\n", shown, wizard);
    std::printf("ratio: %.3f\n", wizard / scan);
    return 0;
}

// Reads a field such as "VmHWM:  123456 kB" from the Linux process status file and returns its
// number in KiB. strtol skips the spaces and stops at " kB". The result is -1 when the key is
// absent or the file cannot be read.
long StatusKiB(const char* key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(key) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0)
            return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    return -1;
}

int Memory(const QString& file)
{
    // Measures one file's preview in a bare strip, without the wizard or a scan.
    CMediaContentPreviewCtrl strip;
    strip.resize(700, 140);
    strip.show();
    if (!QTest::qWaitForWindowExposed(&strip))
        return 1;
    // VmHWM is the peak resident size so far. This baseline is taken after the window is shown, so
    // the widget's own cost falls into it.
    const long before = StatusKiB("VmHWM");
    bool ready = false;
    QObject::connect(&strip, &CMediaContentPreviewCtrl::previewReady, &strip, [&] { ready = !strip.IsBusy(); });
    strip.ShowFiles({file});
    // Waits up to 120 s for large files, and counts success only as exactly one slot holding a
    // non-null image.
    if (!QTest::qWaitFor([&] { return ready; }, 120000) || strip.ShownSlots().size() != 1
        || strip.ShownSlots()[0].image.isNull()) {
        std::fprintf(stderr, "the preview did not show %s\n", qPrintable(file));
        return 1;
    }
    const long peak = StatusKiB("VmHWM");
    std::printf("%s: %lld MB file, peak before %.1f MB, with the preview %.1f MB\n", qPrintable(file),
                static_cast<long long>(fs::file_size(file.toStdString()) >> 20), before / 1024.0, peak / 1024.0);
    std::printf("peak_mb: %.1f\n", peak / 1024.0);
    return 0;
}

int Shots(const fs::path& out, const fs::path& medium, const std::string& tag)
{
    // A tag containing "dark" switches the whole application to the Fusion style with a dark
    // palette before any widget is made.
    if (tag.find("dark") != std::string::npos) {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QPalette dark;
        dark.setColor(QPalette::Window, QColor(45, 45, 48));
        dark.setColor(QPalette::WindowText, QColor(220, 220, 220));
        dark.setColor(QPalette::Base, QColor(30, 30, 32));
        dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
        dark.setColor(QPalette::Text, QColor(220, 220, 220));
        dark.setColor(QPalette::Button, QColor(55, 55, 58));
        dark.setColor(QPalette::ButtonText, QColor(220, 220, 220));
        dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
        dark.setColor(QPalette::HighlightedText, Qt::white);
        QApplication::setPalette(dark);
    }
    // Each tag gets its own database under out, so shots of different tags start from separate
    // databases.
    Scanner scanner(out / ("shots-" + tag + ".db"));
    auto content = scanner.Scan(medium, 1, nullptr);
    if (!content)
        return 1;
    ProcessContext context;
    context.content = content.get();
    context.configuration = &scanner.configuration;
    context.language = &scanner.language;
    CProcessSheet sheet(context);
    sheet.open();
    if (!QTest::qWaitForWindowExposed(&sheet))
        return 1;
    auto* page = static_cast<CProcessPageSelectStudies*>(sheet.Page(0));
    QTreeView* tree = page->Tree();
    // Open the patient with the most series down to its instances and show its preview.
    QModelIndex patient = page->Model()->index(0, 0);
    // Picks the top-level row with the most preview files. Only a strictly larger count replaces
    // the pick, so ties keep the earlier row.
    for (int row = 1; row < page->Model()->rowCount(); ++row) {
        const QModelIndex other = page->Model()->index(row, 0);
        if (ContentCheckTree::PreviewFiles(page->Model()->NodeAt(other)).size()
            > ContentCheckTree::PreviewFiles(page->Model()->NodeAt(patient)).size())
            patient = other;
    }
    tree->expandRecursively(patient);
    tree->setCurrentIndex(patient);
    bool ready = false;
    // The page is the connection's context, so the handler goes away with the page.
    QObject::connect(page->Preview(), &CMediaContentPreviewCtrl::previewReady, page,
                     [&] { ready = !page->Preview()->IsBusy(); });
    emit tree->clicked(patient);
    if (!QTest::qWaitFor([&] { return ready; }, 20000))
        return 1;
    const fs::path file = out / ("wizard-" + tag + ".png");
    // grab renders the sheet to a pixmap, which also works on the offscreen platform. On success
    // the PNG's path is printed.
    if (!sheet.grab().save(QString::fromStdString(file.string())))
        return 1;
    std::printf("%s\n", file.c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Defaults to the offscreen platform so the tool runs without a display; a platform set by the
    // caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Lowers logging to warnings so the program's messages do not mix into the timings printed on
    // stdout.
    tarnwick::Log().setLogLevel(OFLogger::WARN_LOG_LEVEL);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make" && argc == 6)
        return Make(argv[2], argv[3], std::atoi(argv[4]), std::max(1, std::atoi(argv[5])));
    if (mode == "frames" && argc == 4)
        return Frames(argv[2], std::max(1, std::atoi(argv[3])));
    if (mode == "large" && (argc == 5 || argc == 6)) {
        // Sizes are clamped to 1 to 65535, the range of the 16-bit Rows and Columns attributes.
        const int rows = std::clamp(std::atoi(argv[3]), 1, 65535);
        const int columns = std::clamp(std::atoi(argv[4]), 1, 65535);
        // A fifth argument of 32 selects the 32-bit image; any other value is taken as NOISE, so a
        // NOISE of exactly 32 is not reachable.
        if (argc == 6 && std::atoi(argv[5]) == 32)
            return WriteGrey32(argv[2], rows, columns);
        return WriteGrey(argv[2], rows, columns, 1, argc == 6 ? std::max(0, std::atoi(argv[5])) : 0);
    }
    if (mode == "jpeg2000" && argc == 4)
        return CompressJpeg2000(argv[2], argv[3]);
    if ((mode == "ybr422" || mode == "colour") && argc == 5)
        return WriteColour(argv[2], std::clamp(std::atoi(argv[3]), 2, 65534) & ~1,
                           std::clamp(std::atoi(argv[4]), 2, 65534) & ~1, mode == "ybr422");
    if (mode == "speed" && argc == 5)
        return Speed(argv[2], argv[3], std::max(1, std::atoi(argv[4])));
    if (mode == "memory" && argc == 3)
        return Memory(QString::fromLocal8Bit(argv[2]));
    if (mode == "shots" && argc == 5)
        return Shots(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "usage: wizard_bench make SOURCE DIR COUNT SERIES | frames FILE FRAMES | "
                         "large FILE ROWS COLUMNS [32|NOISE] | jpeg2000 SOURCE TARGET | "
                         "ybr422 FILE ROWS COLUMNS | colour FILE ROWS COLUMNS | speed MEDIUM DATABASE ROUNDS | "
                         "memory FILE | shots OUTDIR MEDIUM TAG\n");
    // Exit code 2 marks unrecognised arguments, as distinct from 1 for a failed run.
    return 2;
}
