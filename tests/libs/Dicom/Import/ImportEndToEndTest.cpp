// Media import end to end, further media and faults: a DICOMDIR medium as a mounted disc shows
// it, bzip2 archives, the legal disclaimer image on real series, an association aborted after
// some instances, and a stop request while the scan runs.
#include "Dicom/Network/DcmConverter.h"
#include "MediaTransferTestFixture.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <QImage>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <thread>

using namespace importtest;

namespace {

// Every name below root in lower case and every file with the version ";1", as a disc mounted
// without name mapping shows them.
void LowerCaseWithVersions(const fs::path& root)
{
    std::vector<fs::path> all;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        all.push_back(entry.path());
    std::sort(all.rbegin(), all.rend()); // children before their folders
    for (const fs::path& path : all) {
        std::string name = path.filename().string();
        for (char& c : name)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (fs::is_regular_file(path))
            name += ";1";
        fs::rename(path, path.parent_path() / name);
    }
}

enum class Medium { LowerCaseDicomdir, Bzip2Zip };

const char* MediumName(Medium medium)
{
    return medium == Medium::LowerCaseDicomdir ? "LowerCaseDicomdir" : "Bzip2Zip";
}

void PrintTo(Medium medium, std::ostream* out)
{
    *out << MediumName(medium);
}

class MoreMediaTest : public ImportFixture, public ::testing::WithParamInterface<Medium> {};

TEST_P(MoreMediaTest, EveryInstanceArrivesWithRowsCountersAndStates)
{
    int totalFiles = kInstanceCount;
    if (GetParam() == Medium::LowerCaseDicomdir) {
        MakeFiles(medium / "IMAGES");
        ASSERT_EQ(Shell("cd '" + medium.string() + "' && dcmmkdir -q +I -Nxc +r IMAGES"), 0);
        LowerCaseWithVersions(medium);
        ASSERT_TRUE(fs::is_regular_file(medium / "dicomdir;1"));
        ASSERT_TRUE(fs::is_regular_file(medium / "images" / "img00001;1"));
        config.usedicomdir = true;
    } else {
        const fs::path source = fs::path(dir.path()) / "source";
        MakeFiles(source / "study");
        ASSERT_EQ(Shell("cd '" + source.string() + "' && zip -q -r -Z bzip2 '" + (medium / "study.zip").string()
                        + "' study"),
                  0);
        ++totalFiles; // the archive itself
    }
    auto peer = StartStorescp("a");
    config.sendmode = 0;
    config.defaultdestination = QStringLiteral("Archive");
    AddStation(QStringLiteral("Archive"), peer->port());

    ASSERT_EQ(Scan(), 0u);
    ExpectCounters(totalFiles, kInstanceCount, kInstanceCount, kInstanceCount);
    for (const QString& path : InstancePaths(content))
        EXPECT_TRUE(fs::is_regular_file(path.toStdString())) << path.toStdString();
    std::set<std::string> sourceUids;
    for (const QString& path : InstancePaths(content))
        sourceUids.insert(SopInstanceUid(path.toStdString()));
    ASSERT_EQ(sourceUids.size(), static_cast<size_t>(kInstanceCount));
    recorder.messages.clear();

    EXPECT_EQ(Transfer(), 0u);
    std::set<std::string> receivedUids;
    for (const fs::path& file : FilesIn(received["a"]))
        receivedUids.insert(SopInstanceUid(file));
    EXPECT_EQ(receivedUids, sourceUids) << peer->output();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), static_cast<size_t>(kInstanceCount));
    std::set<std::string> rowUids;
    for (const auto& row : rows) {
        EXPECT_TRUE(row.status);
        EXPECT_TRUE(row.reason.isEmpty());
        EXPECT_EQ(row.destination, QStringLiteral("Archive"));
        rowUids.insert(row.instanceUid.toStdString());
    }
    EXPECT_EQ(rowUids, sourceUids);
    ExpectTransferCounters(kInstanceCount, kInstanceCount, 0);
    // The scan's file counters stay as the scan wrote them.
    EXPECT_EQ(Row().totalFiles, totalFiles);
    EXPECT_EQ(Row().validFiles, kInstanceCount);
    EXPECT_EQ(Row().status, TarnwickStatus::DETECTED);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_TRANSFERREDFILES_ADD), kInstanceCount);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_ERRORS_ADD), 0);
    ExpectRhythm(recorder);
}

INSTANTIATE_TEST_SUITE_P(Media, MoreMediaTest, ::testing::Values(Medium::LowerCaseDicomdir, Medium::Bzip2Zip),
                         [](const auto& info) { return std::string(MediumName(info.param)); });

// ---------------------------------------------------------------------------------------------
// The legal disclaimer on real series.

// White in its top-left quarter only: an image burned upside down or mirrored shows its bright
// pixels on the wrong side.
void WriteQuarterBitmap(const std::string& path)
{
    QImage image(64, 32, QImage::Format_Mono);
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, (x < 32 && y < 16) ? 1 : 0);
    ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
}

// The displayed brightness of every pixel of the first frame: samples summed, MONOCHROME1
// inverted, so that a larger level is always brighter.
struct Levels {
    int rows = 0, columns = 0;
    std::vector<long> level;
    long at(int row, int column) const { return level[std::size_t(row) * columns + column]; }
};

Levels ReadLevels(DcmDataset* dataset)
{
    Levels out;
    EXPECT_TRUE(dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    Uint16 rows = 0, columns = 0, samples = 1, bitsAllocated = 0, planar = 0, signedPixels = 0;
    dataset->findAndGetUint16(DCM_Rows, rows);
    dataset->findAndGetUint16(DCM_Columns, columns);
    dataset->findAndGetUint16(DCM_SamplesPerPixel, samples);
    dataset->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    dataset->findAndGetUint16(DCM_PlanarConfiguration, planar);
    dataset->findAndGetUint16(DCM_PixelRepresentation, signedPixels);
    OFString photometric;
    dataset->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    const long sign = photometric == "MONOCHROME1" ? -1 : 1;
    const std::size_t pixels = std::size_t(rows) * columns;
    out.rows = rows;
    out.columns = columns;
    out.level.assign(pixels, 0);
    unsigned long count = 0;
    if (bitsAllocated > 8) {
        const Uint16* words = nullptr;
        EXPECT_TRUE(dataset->findAndGetUint16Array(DCM_PixelData, words, &count).good());
        EXPECT_GE(count, pixels * samples);
        for (std::size_t i = 0; i < pixels && i < count; ++i)
            out.level[i] = sign * (signedPixels ? long(Sint16(words[i])) : long(words[i]));
    } else {
        const Uint8* bytes = nullptr;
        EXPECT_TRUE(dataset->findAndGetUint8Array(DCM_PixelData, bytes, &count).good());
        EXPECT_GE(count, pixels * samples);
        for (std::size_t i = 0; i < pixels; ++i)
            for (Uint16 s = 0; s < samples; ++s) {
                const std::size_t at = planar ? s * pixels + i : i * samples + s;
                if (at < count)
                    out.level[i] += sign * bytes[at];
            }
    }
    return out;
}

// A displayed area, rows [top, bottom) and columns [left, right).
struct Area {
    int top, left, bottom, right;
    bool contains(int row, int column) const { return row >= top && row < bottom && column >= left && column < right; }
};

// The rectangular display shutter of a dataset as a displayed area (its edges are 1-based and
// inclusive), or the whole image.
Area DisplayedArea(DcmDataset* dataset, int rows, int columns)
{
    OFString shape;
    Sint32 left = 0, right = 0, upper = 0, lower = 0;
    if (dataset->findAndGetOFString(DCM_ShutterShape, shape).good() && shape == "RECTANGULAR"
        && dataset->findAndGetSint32(DCM_ShutterLeftVerticalEdge, left).good()
        && dataset->findAndGetSint32(DCM_ShutterRightVerticalEdge, right).good()
        && dataset->findAndGetSint32(DCM_ShutterUpperHorizontalEdge, upper).good()
        && dataset->findAndGetSint32(DCM_ShutterLowerHorizontalEdge, lower).good())
        return {int(upper) - 1, int(left) - 1, int(lower), int(right)};
    return {0, 0, rows, columns};
}

// The bitmap was placed in the centre of area: its bright pixels (candidates at the brightest
// level among the candidates) lie in the area, in its upper-left quarter; the pixel in the middle
// of them is bright and its mirror images across the area's middle lines are not.
void ExpectUprightBitmap(const Levels& image, const std::vector<bool>& candidate, const Area& area)
{
    long bright = 0;
    bool any = false;
    for (std::size_t i = 0; i < candidate.size(); ++i)
        if (candidate[i] && (!any || image.level[i] > bright))
            bright = image.level[i], any = true;
    ASSERT_TRUE(any) << "no pixel carries the bitmap";
    int top = image.rows, left = image.columns, bottom = -1, right = -1;
    for (int r = 0; r < image.rows; ++r)
        for (int c = 0; c < image.columns; ++c)
            if (candidate[std::size_t(r) * image.columns + c] && image.at(r, c) == bright) {
                EXPECT_TRUE(area.contains(r, c)) << "bitmap pixel " << r << "," << c << " outside the displayed area";
                top = std::min(top, r), bottom = std::max(bottom, r);
                left = std::min(left, c), right = std::max(right, c);
            }
    const int row = (top + bottom) / 2;
    const int column = (left + right) / 2;
    EXPECT_LT(2 * row + 1, area.top + area.bottom) << "bright quarter not in the upper half";
    EXPECT_LT(2 * column + 1, area.left + area.right) << "bright quarter not in the left half";
    EXPECT_EQ(image.at(row, column), bright);
    EXPECT_NE(image.at(area.top + area.bottom - 1 - row, column), bright) << "bitmap upside down";
    EXPECT_NE(image.at(row, area.left + area.right - 1 - column), bright) << "bitmap mirrored";
}

struct DisclaimerCase {
    const char* name;
    const char* file;  // below pydicom's test files
    bool decompress;   // the series is written uncompressed
    bool shutter;      // a rectangular shutter over the right part of the lower three quarters
    int type;          // 0: new first image, 1: burned into every image
};

void PrintTo(const DisclaimerCase& c, std::ostream* out)
{
    *out << c.name;
}

class DisclaimerEndToEndTest : public ImportFixture, public ::testing::WithParamInterface<DisclaimerCase> {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        WriteQuarterBitmap(dir.file("disclaimer.bmp"));
        config.insertdisclaimer = true;
        config.disclaimertype = GetParam().type;
        config.disclaimerimagefilepath = QString::fromStdString(dir.file("disclaimer.bmp"));
        config.disclaimerposition = 4;
        config.disclaimerscaling = 100.0;
        // The raised instance numbers reach the sent images through the change list.
        config.modifydicomdata = true;
        config.modifyprofile = 0;
        config.sendmode = 0;
        config.defaultdestination = QStringLiteral("Archive");
    }

    // Three copies of the file in a series of their own, numbered 4, 2 and 7.
    void MakeSeries(const DisclaimerCase& c)
    {
        char study[100], series[100];
        dcmGenerateUniqueIdentifier(study);
        dcmGenerateUniqueIdentifier(series);
        int index = 0;
        for (const int number : {4, 2, 7}) {
            DcmFileFormat file;
            ASSERT_TRUE(file.loadFile(testsupport::PydicomFile(std::string("test_files/") + c.file).c_str()).good());
            DcmDataset* dataset = file.getDataset();
            E_TransferSyntax xfer = dataset->getOriginalXfer();
            if (c.decompress) {
                ASSERT_TRUE(dataset->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
                xfer = EXS_LittleEndianExplicit;
            }
            char uid[100];
            dataset->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
            dataset->putAndInsertString(DCM_StudyInstanceUID, study);
            dataset->putAndInsertString(DCM_SeriesInstanceUID, series);
            dataset->putAndInsertString(DCM_InstanceNumber, std::to_string(number).c_str());
            if (c.shutter) {
                Uint16 rows = 0, columns = 0;
                dataset->findAndGetUint16(DCM_Rows, rows);
                dataset->findAndGetUint16(DCM_Columns, columns);
                dataset->putAndInsertString(DCM_ShutterShape, "RECTANGULAR");
                dataset->putAndInsertString(DCM_ShutterLeftVerticalEdge, std::to_string(columns / 2 + 1).c_str());
                dataset->putAndInsertString(DCM_ShutterRightVerticalEdge, std::to_string(columns).c_str());
                dataset->putAndInsertString(DCM_ShutterUpperHorizontalEdge, std::to_string(rows / 4 + 1).c_str());
                dataset->putAndInsertString(DCM_ShutterLowerHorizontalEdge, std::to_string(rows).c_str());
            }
            const fs::path path = medium / "series" / ("IMG" + std::to_string(++index));
            fs::create_directories(path.parent_path());
            ASSERT_TRUE(file.saveFile(path.c_str(), xfer).good()) << path;
            sources[uid] = path;
        }
    }

    static std::unique_ptr<DcmFileFormat> Load(const fs::path& path)
    {
        auto file = std::make_unique<DcmFileFormat>();
        EXPECT_TRUE(file->loadFile(path.c_str()).good()) << path;
        file->loadAllDataIntoMemory();
        return file;
    }

    static Sint32 Number(DcmDataset* dataset)
    {
        Sint32 number = -1;
        dataset->findAndGetSint32(DCM_InstanceNumber, number);
        return number;
    }

    std::map<std::string, fs::path> sources; // SOP Instance UID -> file on the medium
    // Keeps the codecs registered so that compressed sources can be read back.
    DcmConverter codecs{"", &config.codecParams};
};

TEST_P(DisclaimerEndToEndTest, ReceivedSeriesShowsTheBitmapUpright)
{
    const DisclaimerCase& c = GetParam();
    MakeSeries(c);
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    OFString seriesUid;
    Load(sources.begin()->second)->getDataset()->findAndGetOFString(DCM_SeriesInstanceUID, seriesUid);

    EXPECT_EQ(Import(), 0u);
    const std::vector<fs::path> files = FilesIn(received["a"]);
    ASSERT_EQ(files.size(), c.type == 0 ? 4u : 3u) << peer->output();
    ExpectTransferCounters(int(files.size()), int(files.size()), 0);

    if (c.type == 0) {
        // One new image, numbered as the lowest source was; the others moved up by one.
        std::vector<fs::path> added;
        std::multiset<Sint32> numbers;
        for (const fs::path& file : files) {
            auto format = Load(file);
            OFString series;
            format->getDataset()->findAndGetOFString(DCM_SeriesInstanceUID, series);
            EXPECT_EQ(series, seriesUid);
            if (sources.count(SopInstanceUid(file)) == 0)
                added.push_back(file);
            else
                numbers.insert(Number(format->getDataset()));
        }
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(numbers, (std::multiset<Sint32>{3, 5, 8}));
        auto image = Load(added.front());
        DcmDataset* dataset = image->getDataset();
        EXPECT_EQ(Number(dataset), 2);
        // The copy shows the whole image: no shutter of its source.
        EXPECT_FALSE(dataset->tagExists(DCM_ShutterShape));
        const Levels levels = ReadLevels(dataset);
        ExpectUprightBitmap(levels, std::vector<bool>(levels.level.size(), true),
                            {0, 0, levels.rows, levels.columns});
        return;
    }

    // Type 1: every image burned, with a new identity that names its source; pixels change only
    // inside the shutter.
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        auto format = Load(file);
        DcmDataset* dataset = format->getDataset();
        EXPECT_EQ(sources.count(SopInstanceUid(file)), 0u);
        DcmItem* reference = nullptr;
        ASSERT_TRUE(dataset->findAndGetSequenceItem(DCM_SourceImageSequence, reference, 0).good());
        OFString sourceUid;
        reference->findAndGetOFString(DCM_ReferencedSOPInstanceUID, sourceUid);
        ASSERT_EQ(sources.count(sourceUid.c_str()), 1u) << sourceUid;
        EXPECT_EQ(dataset->tagExists(DCM_ShutterShape), c.shutter);
        auto source = Load(sources[sourceUid.c_str()]);
        const Levels before = ReadLevels(source->getDataset());
        const Levels after = ReadLevels(dataset);
        ASSERT_EQ(after.level.size(), before.level.size());
        const Area area = DisplayedArea(source->getDataset(), after.rows, after.columns);
        std::vector<bool> changed(after.level.size(), false);
        for (std::size_t i = 0; i < changed.size(); ++i) {
            changed[i] = after.level[i] != before.level[i];
            if (changed[i]) {
                EXPECT_TRUE(area.contains(int(i / after.columns), int(i % after.columns)))
                    << "changed pixel " << i / after.columns << "," << i % after.columns << " outside the shutter";
            }
        }
        ExpectUprightBitmap(after, changed, area);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Series, DisclaimerEndToEndTest,
    ::testing::Values(DisclaimerCase{"NewImageCtWithShutter", "CT_small.dcm", false, true, 0},
                      DisclaimerCase{"NewImageMr", "MR_small.dcm", false, false, 0},
                      DisclaimerCase{"NewImageMonochrome1", "dicomdirtests/77654033/CR1/6154", false, false, 0},
                      DisclaimerCase{"NewImageRgb", "SC_rgb_rle.dcm", true, false, 0},
                      DisclaimerCase{"NewImageRle", "MR_small_RLE.dcm", false, false, 0},
                      DisclaimerCase{"NewImageRgbRle", "SC_rgb_rle.dcm", false, false, 0},
                      DisclaimerCase{"BurnedCtWithShutter", "CT_small.dcm", false, true, 1},
                      DisclaimerCase{"BurnedMonochrome1", "dicomdirtests/77654033/CR1/6154", false, false, 1},
                      DisclaimerCase{"BurnedRgbWithShutter", "SC_rgb_rle.dcm", true, true, 1},
                      DisclaimerCase{"BurnedRle", "MR_small_RLE.dcm", false, false, 1},
                      DisclaimerCase{"BurnedRgbRle", "SC_rgb_rle.dcm", false, false, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Faults.

// Four CT instances of one series: one association.
class ImportFaultTest : public ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        CopyReal("CT_small.dcm", medium / "ct1");
        ASSERT_EQ(Shell("dcmodify -q -nb -gst -gse -gin '" + (medium / "ct1").string() + "'"), 0);
        for (const char* name : {"ct2", "ct3", "ct4"}) {
            fs::copy_file(medium / "ct1", medium / name);
            ASSERT_EQ(Shell("dcmodify -q -nb -gin '" + (medium / name).string() + "'"), 0);
        }
        config.sendmode = 0;
        config.defaultdestination = QStringLiteral("Archive");
    }
};

class AbortAfterTest : public ImportFaultTest, public ::testing::WithParamInterface<int> {};

// The peer aborts the association on the C-STORE after the first N: those N are sent, the rest
// fail over the lost association.
TEST_P(AbortAfterTest, FirstInstancesAreSentAndTheRestFail)
{
    const int after = GetParam();
    testsupport::PeerProcess peer(TARNWICK_TEST_STORE_PEER,
                                  {"--port", "{port}", "--abort-after", std::to_string(after)});
    ASSERT_TRUE(peer.started()) << peer.output();
    AddStation(QStringLiteral("Archive"), peer.port());

    EXPECT_EQ(Import(), 1u);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 4u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rows[i].status, i < after) << i;
        EXPECT_EQ(rows[i].reason.isEmpty(), i < after) << i;
    }
    ExpectTransferCounters(4, after, 4 - after);
    EXPECT_EQ(Row().status, TarnwickStatus::FAILED);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_TRANSFERREDFILES_ADD), after);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_ERRORS_ADD), 4 - after);
    ExpectRhythm(recorder);
    EXPECT_NE(peer.output().find("ABORTING"), std::string::npos) << peer.output();
}

INSTANTIATE_TEST_SUITE_P(Faults, AbortAfterTest, ::testing::Values(1, 2),
                         [](const auto& info) { return "AbortAfter" + std::to_string(info.param); });

// Holds the thread that logs the given text for the n-th time until the flag is set, and
// tells when it got there.
class HoldingAppender : public dcmtk::log4cplus::Appender {
public:
    HoldingAppender(std::string text, int n, std::atomic<bool>* flag) : text(std::move(text)), n(n), flag(flag) {}
    void close() override {}
    std::atomic<bool> holding{false};

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
    {
        if (std::string(event.getMessage().c_str()).find(text) == std::string::npos || ++seen != n)
            return;
        holding = true;
        flag->wait(false);
    }

private:
    std::string text;
    int n;
    int seen = 0;
    std::atomic<bool>* flag;
};

// Sets the stop flag when the first status update arrives.
class StopOnStatusUpdate : public EventRecorder {
public:
    bool event(QEvent* e) override
    {
        const bool handled = EventRecorder::event(e);
        if (!messages.empty() && messages.back().first == tarnwick::WM_MEDIA_STATUS_UPDATE) {
            stop->store(true);
            stop->notify_all();
        }
        return handled;
    }
    std::atomic<bool>* stop = nullptr;
};

// The scan runs on its own thread and is held at its third file until the target has set the
// flag on the first status update it is given: the scan ends stopped with files left unchecked,
// and a transfer started with the flag still set sends nothing.
TEST_F(ImportFaultTest, StopDuringTheScanEndsStoppedAndSendsNothing)
{
    for (int i = 5; i <= 30; ++i)
        fs::copy_file(medium / "ct1", medium / ("ct" + std::to_string(i)));
    auto peer = StartStorescp("a");
    AddStation(QStringLiteral("Archive"), peer->port());
    StopOnStatusUpdate stopper;
    stopper.stop = &stop;
    parameter.mainWindow = &stopper;

    // The program logger at TRACE, its lines kept to the holding appender.
    dcmtk::log4cplus::Logger& log = tarnwick::Log();
    const dcmtk::log4cplus::LogLevel level = log.getLogLevel();
    const bool additive = log.getAdditivity();
    auto* holder = new HoldingAppender("Check file '", 3, &stop);
    dcmtk::log4cplus::SharedAppenderPtr appender(holder);
    log.setLogLevel(dcmtk::log4cplus::TRACE_LOG_LEVEL);
    log.setAdditivity(false);
    log.addAppender(appender);

    std::atomic<bool> done{false};
    unsigned int result = 0;
    std::thread worker([&] {
        tarnwick::StopFlagBinding binding(&stop);
        scan = std::make_unique<DcmMediaScan>(&parameter);
        result = scan->Scan();
        done = true;
    });
    while (!holder->holding && !done)
        std::this_thread::yield();
    const bool held = holder->holding;
    if (held)
        QCoreApplication::sendPostedEvents(&stopper);
    else
        stop = true; // nothing to wait for any more
    worker.join();
    QCoreApplication::sendPostedEvents(&stopper);
    log.removeAppender(appender);
    log.setAdditivity(additive);
    log.setLogLevel(level);
    ASSERT_TRUE(held) << "the scan ended without reaching its third file";

    EXPECT_EQ(result, 1u);
    EXPECT_EQ(Row().status, TarnwickStatus::STOPPED);
    EXPECT_LT(scan->GetCheckedFileCount(), 30);
    EXPECT_LT(CountInstances(content), 30);
    ASSERT_FALSE(stopper.messages.empty());
    for (const auto& [type, value] : stopper.messages) {
        EXPECT_EQ(type, tarnwick::WM_MEDIA_STATUS_UPDATE);
        EXPECT_EQ(value, 1);
    }

    recorder.messages.clear();
    if (CountInstances(content) > 0) {
        EXPECT_EQ(Transfer(), 1u);
        EXPECT_EQ(transfer->GetTransferredInstances(), 0u);
        EXPECT_EQ(transfer->GetFailedInstances(), 0u);
    }
    EXPECT_EQ(CountFiles(received["a"]), 0);
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(Row().status, TarnwickStatus::STOPPED);
    EXPECT_EQ(Sum(recorder, tarnwick::WM_TRANSFERREDFILES_ADD), 0);
}

} // namespace
