// The preview strip: its geometry without a window, the rendering of pydicom's real files (grey,
// colour, odd widths, multi-frame, big-endian, compressed; damaged files take no slot) and the
// strip widget with its scroll bar and its decoding off the window thread.
#include "LogCapture.h"
#include "ManyFragments.h"
#include "TestSupport.h"

#include "wizard/MediaContentPreviewCtrl.h"
#include "wizard/PreviewGeometry.h"
#include "wizard/PreviewRenderer.h"

#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

using namespace tarnwick::app;

namespace {

QString Pydicom(const char* name)
{
    return QString::fromStdString(testsupport::PydicomFile(std::string("test_files/") + name));
}

// ---- geometry ----

TEST(PreviewGeometry, SlotsShareTheLengthWithSevenPixelGaps)
{
    struct Case {
        QRect area;
        int files;
        bool vertical;
        std::vector<QRect> areas;
    };
    const std::vector<Case> cases = {
        // Five files: five equal areas, the full width used.
        {{0, 0, 700, 100}, 5, false, {{0, 0, 134, 100}, {141, 0, 134, 100}, {282, 0, 134, 100}, {423, 0, 134, 100}, {564, 0, 134, 100}}},
        // Ten files: six areas.
        {{10, 5, 700, 100}, 10, false,
         {{10, 5, 111, 100}, {128, 5, 111, 100}, {246, 5, 111, 100}, {364, 5, 111, 100}, {482, 5, 111, 100}, {600, 5, 111, 100}}},
        {{0, 0, 100, 400}, 2, true, {{0, 0, 100, 197}, {0, 204, 100, 197}}},
        {{0, 0, 100, 400}, 0, true, {}},
        {{0, 0, 20, 100}, 6, false, {}}, // too narrow for six: nothing rather than negative areas
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewGeometry::Slots(c.area, c.files, c.vertical), c.areas) << c.files << " files";
}

TEST(PreviewGeometry, LetterboxKeepsTheAspectAndCentres)
{
    struct Case {
        QRect slot;
        QSize image;
        QRect target;
    };
    const std::vector<Case> cases = {
        {{10, 0, 200, 100}, {50, 100}, {85, 0, 50, 100}},   // portrait in a wide slot: equal side margins
        {{0, 10, 100, 300}, {100, 50}, {0, 135, 100, 50}},  // landscape in a tall slot: centred vertically
        {{0, 0, 200, 100}, {400, 200}, {0, 0, 200, 100}},   // same aspect: the slot itself
        {{0, 0, 101, 100}, {3, 3}, {1, 0, 100, 100}},       // odd margin rounded
        {{0, 0, 100, 100}, {0, 10}, {}},                    // no image
        {{0, 0, 0, 100}, {10, 10}, {}},                     // no slot
    };
    for (const auto& c : cases)
        EXPECT_EQ(PreviewGeometry::Letterbox(c.slot, c.image), c.target) << c.image.width() << "x" << c.image.height();
}

TEST(PreviewGeometry, ScrollBarForMoreThanFiveFiles)
{
    EXPECT_FALSE(PreviewGeometry::Scrolling(5).visible);
    EXPECT_EQ(PreviewGeometry::Scrolling(0).maximum, 0);
    EXPECT_TRUE(PreviewGeometry::Scrolling(6).visible);
    EXPECT_EQ(PreviewGeometry::Scrolling(10).maximum, 5);
    EXPECT_TRUE(PreviewGeometry::IsVertical({100, 100}));
    EXPECT_FALSE(PreviewGeometry::IsVertical({101, 100}));
}

// ---- rendering ----

struct RenderCase {
    const char* file;
    QSize size;    // of the first frame
    bool colour;
};

void PrintTo(const RenderCase& c, std::ostream* out)
{
    *out << c.file;
}

class RenderRealFiles : public testing::TestWithParam<RenderCase> {};

TEST_P(RenderRealFiles, FirstFrameScaledIntoItsSlot)
{
    const RenderCase& c = GetParam();
    const QString path = Pydicom(c.file);
    EXPECT_EQ(PreviewRenderer::ImageSize(path, nullptr), c.size);
    // An odd target width: QImage rows are padded, the toolkit's are not.
    const QImage image = PreviewRenderer::RenderFrame(path, {37, 23}, nullptr);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.size(), QSize(37, 23));
    EXPECT_EQ(image.format(), c.colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    // Not a blank: the window spans the image's own values.
    bool varied = false;
    for (int y = 0; y < image.height() && !varied; ++y)
        for (int x = 0; x < image.width() && !varied; ++x)
            varied = image.pixel(x, y) != image.pixel(0, 0);
    EXPECT_TRUE(varied);
}

INSTANTIATE_TEST_SUITE_P(
    Pydicom, RenderRealFiles,
    testing::Values(RenderCase{"CT_small.dcm", {128, 128}, false}, RenderCase{"MR_small.dcm", {64, 64}, false},
                    RenderCase{"MR_small_bigendian.dcm", {64, 64}, false},
                    RenderCase{"ExplVR_BigEnd.dcm", {80, 60}, true},
                    RenderCase{"SC_ybr_full_422_uncompressed.dcm", {100, 100}, true},
                    RenderCase{"rtdose.dcm", {10, 10}, false},           // 15 frames
                    RenderCase{"SC_rgb_rle_2frame.dcm", {100, 100}, true}, // 2 frames, RLE
                    RenderCase{"MR_small_RLE.dcm", {64, 64}, false},
                    RenderCase{"JPGExtended.dcm", {256, 1024}, false},
                    RenderCase{"SC_rgb_jpeg_dcmtk.dcm", {100, 100}, true},
                    RenderCase{"MR_small_jpeg_ls_lossless.dcm", {64, 64}, false},
                    RenderCase{"MR_small_jp2klossless.dcm", {64, 64}, false},
                    RenderCase{"JPEG2000.dcm", {256, 1024}, false}),
    [](const testing::TestParamInfo<RenderCase>& info) {
        std::string name = info.param.file;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// Each colour pixel lands where the file has it, although a row of 3 RGB pixels (9 bytes) is
// padded to 12 in the QImage.
TEST(PreviewRenderer, OddWidthColourKeepsEveryRow)
{
    const QString path = Pydicom("SC_rgb_small_odd.dcm");
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(QFile::encodeName(path).constData()).good());
    const Uint8* pixels = nullptr;
    unsigned long count = 0;
    ASSERT_TRUE(file.getDataset()->findAndGetUint8Array(DCM_PixelData, pixels, &count).good());
    ASSERT_GE(count, 27u); // padded to an even length
    const QImage image = PreviewRenderer::RenderFrame(path, {3, 3}, nullptr);
    ASSERT_EQ(image.format(), QImage::Format_RGB888);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            const Uint8* rgb = pixels + (y * 3 + x) * 3;
            EXPECT_EQ(image.pixel(x, y), qRgb(rgb[0], rgb[1], rgb[2])) << x << "," << y;
        }
}

// A grey image of odd width with one value per row: a mishandled row padding shears the rows.
TEST(PreviewRenderer, OddWidthGreyKeepsEveryRow)
{
    testsupport::TempDir dir;
    const int width = 33, height = 20;
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    char uid[100];
    data->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    data->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    data->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    data->putAndInsertUint16(DCM_Rows, height);
    data->putAndInsertUint16(DCM_Columns, width);
    data->putAndInsertUint16(DCM_BitsAllocated, 8);
    data->putAndInsertUint16(DCM_BitsStored, 8);
    data->putAndInsertUint16(DCM_HighBit, 7);
    data->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint8> pixels((width * height + 1) & ~1); // an even length
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[static_cast<size_t>(y * width + x)] = static_cast<Uint8>(y * 13);
    data->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    const std::string path = dir.file("odd.dcm");
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());

    const QImage image = PreviewRenderer::RenderFrame(QString::fromStdString(path), {width, height}, nullptr);
    ASSERT_EQ(image.size(), QSize(width, height));
    ASSERT_EQ(image.format(), QImage::Format_Grayscale8);
    int previous = -1;
    for (int y = 0; y < height; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < width; ++x)
            ASSERT_EQ(row[x], row[0]) << "row " << y << " column " << x;
        EXPECT_GT(row[0], previous) << "row " << y;
        previous = row[0];
    }
}

TEST(PreviewRenderer, DamagedOrNoImageFilesTakeNoSlot)
{
    testsupport::TempDir dir;
    // The first 3000 bytes of a real image: its pixel data cut off.
    const std::string bytes = testsupport::ReadFileBytes(Pydicom("CT_small.dcm").toStdString());
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("cut.dcm"), bytes.substr(0, 3000)));
    const std::vector<QString> unreadable = {
        Pydicom("MR_truncated.dcm"), QString::fromStdString(dir.file("cut.dcm")), Pydicom("rtplan.dcm"),
        Pydicom("README.txt"), QString::fromStdString(dir.file("missing.dcm"))};
    for (const QString& path : unreadable) {
        EXPECT_TRUE(PreviewRenderer::RenderFrame(path, {20, 20}, nullptr).isNull()) << path.toStdString();
        EXPECT_FALSE(PreviewRenderer::ImageSize(path, nullptr).isValid()) << path.toStdString();
    }

    // The second of three cannot be read: the first and third fill areas 0 and 1.
    const auto areas = PreviewGeometry::Slots({0, 0, 300, 100}, 3, false);
    const auto drawn = PreviewRenderer::RenderSlots(
        {Pydicom("MR_small.dcm"), Pydicom("MR_truncated.dcm"), Pydicom("CT_small.dcm")}, areas, 1.0, nullptr);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].fileIndex, 0);
    EXPECT_EQ(drawn[1].fileIndex, 2);
    EXPECT_EQ(drawn[0].target, PreviewGeometry::Letterbox(areas[0], {64, 64}));
    EXPECT_EQ(drawn[1].target, PreviewGeometry::Letterbox(areas[1], {128, 128}));
    EXPECT_FALSE(drawn[1].image.isNull());
}

TEST(PreviewRenderer, RendersAtTheDevicePixelRatio)
{
    const auto drawn = PreviewRenderer::RenderSlots({Pydicom("MR_small.dcm")}, {QRect(0, 0, 50, 50)}, 2.0, nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].target, QRect(0, 0, 50, 50));
    EXPECT_EQ(drawn[0].image.size(), QSize(100, 100));
    EXPECT_EQ(drawn[0].image.devicePixelRatio(), 2.0);
}

// The largest single allocation while one is alive, where the address sanitizer can tell.
#if defined(__SANITIZE_ADDRESS__)
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
std::atomic<bool> g_recording{false};
std::atomic<size_t> g_largest{0};
void OnMalloc(const volatile void*, size_t size)
{
    if (!g_recording.load(std::memory_order_relaxed))
        return;
    size_t seen = g_largest.load(std::memory_order_relaxed);
    while (size > seen && !g_largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
    }
}
void OnFree(const volatile void*) {}
#endif

class LargestAllocation {
public:
    LargestAllocation()
    {
#if defined(__SANITIZE_ADDRESS__)
        static const bool installed = __sanitizer_install_malloc_and_free_hooks(OnMalloc, OnFree) != 0;
        m_available = installed;
        g_largest = 0;
        g_recording = true;
#endif
    }
    ~LargestAllocation()
    {
#if defined(__SANITIZE_ADDRESS__)
        g_recording = false;
#endif
    }
    bool Available() const { return m_available; }
#if defined(__SANITIZE_ADDRESS__)
    size_t Bytes() const { return g_largest.load(); }
#else
    size_t Bytes() const { return 0; }
#endif

private:
    bool m_available = false;
};

// A file of a few kilobytes that declares an image of rows x columns: a real header, the pixel
// data's element header and its declared length left as a hole (a sparse file of zeros).
std::string DeclaredImage(testsupport::TempDir& dir, int rows, int columns, int samples, int bits)
{
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    char uid[100];
    data->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    data->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_PhotometricInterpretation, samples == 3 ? "RGB" : "MONOCHROME2");
    data->putAndInsertUint16(DCM_SamplesPerPixel, static_cast<Uint16>(samples));
    if (samples == 3)
        data->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    data->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    data->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns));
    data->putAndInsertUint16(DCM_BitsAllocated, static_cast<Uint16>(bits));
    data->putAndInsertUint16(DCM_BitsStored, static_cast<Uint16>(bits));
    data->putAndInsertUint16(DCM_HighBit, static_cast<Uint16>(bits - 1));
    data->putAndInsertUint16(DCM_PixelRepresentation, 0);
    const std::string path = dir.file("declared-" + std::to_string(rows) + "x" + std::to_string(columns) + ".dcm");
    EXPECT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    const auto length = static_cast<Uint32>(static_cast<quint64>(rows) * columns * samples * (bits / 8));
    {
        std::ofstream out(path, std::ios::binary | std::ios::app);
        const char header[8] = {'\xe0', '\x7f', '\x10', '\x00', 'O', bits > 8 ? 'W' : 'B', 0, 0};
        out.write(header, sizeof header);
        for (int shift = 0; shift < 32; shift += 8)
            out.put(static_cast<char>((length >> shift) & 0xff));
    }
    std::filesystem::resize_file(path, std::filesystem::file_size(path) + length);
    return path;
}

// A frame is judged by its declared size, not by its file's size. One above the largest a
// modality writes is never read (no allocation of its size), keeps its slot marked as too large
// and is logged with its file; a large one within the bound is shown, read at reduced size
// without ever holding the whole frame.
TEST(PreviewRenderer, DeclaredSizeDecidesBetweenReducedReadingAndTooLarge)
{
    testsupport::TempDir dir;
    struct Case {
        int rows;
        int columns;
        int samples;
        int bits;
        bool shown;
    };
    for (const Case c : {Case{30000, 30000, 1, 16, false}, Case{8193, 8192, 1, 16, false},
                         Case{8192, 8192, 3, 16, false}, Case{8192, 8192, 1, 16, true},
                         Case{4096, 4096, 3, 8, true}, Case{8192, 8192, 3, 8, true},
                         Case{4096, 2048, 1, 16, true}, Case{7000, 7000, 1, 32, true},
                         Case{8192, 8192, 1, 32, false}}) {
        SCOPED_TRACE(testing::Message() << c.columns << " x " << c.rows << " x " << c.samples << " x " << c.bits);
        const QString path = QString::fromStdString(DeclaredImage(dir, c.rows, c.columns, c.samples, c.bits));
        testsupport::LogCapture log;
        std::vector<PreviewRenderer::Slot> drawn;
        size_t largest = 0;
        {
            LargestAllocation allocations;
            drawn = PreviewRenderer::RenderSlots({path}, {QRect(0, 0, 100, 100)}, 1.0, nullptr);
            largest = allocations.Bytes();
        }
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].tooLarge, !c.shown);
        EXPECT_EQ(drawn[0].image.isNull(), !c.shown);
        EXPECT_EQ(log.Contains("too large to preview: " + path.toStdString()), !c.shown);
        if (!c.shown) {
            EXPECT_EQ(drawn[0].target, QRect(0, 0, 100, 100)); // the whole slot, for its text
            EXPECT_FALSE(PreviewRenderer::ImageSize(path, nullptr).isValid());
            EXPECT_LT(largest, size_t{1} << 20) << "an allocation of " << largest << " bytes";
        } else {
            EXPECT_EQ(PreviewRenderer::ImageSize(path, nullptr), QSize(c.columns, c.rows));
            const quint64 frameBytes = quint64{static_cast<unsigned>(c.rows)} * c.columns * c.samples * (c.bits / 8);
            if (frameBytes > PreviewRenderer::kDirectFrameBytes) {
                EXPECT_LT(largest, size_t{4} << 20) << "an allocation of " << largest << " bytes";
            }
        }
    }
}

// A large real image: 16-bit grey whose top half rises from 0 to 2047 to the right and whose
// bottom half from 2047 to 4094, or 8-bit RGB with red rising to the right, green downwards and
// blue at 128. Written uncompressed (colour by plane when planar is 1) or in syntax through the
// program's own converter.
std::string LargeImage(testsupport::TempDir& dir, int rows, int columns, bool colour, E_TransferSyntax syntax,
                       Uint16 planar = 0)
{
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    char uid[100];
    data->putAndInsertString(DCM_SOPClassUID, colour ? UID_SecondaryCaptureImageStorage
                                                     : UID_DigitalXRayImageStorageForPresentation);
    data->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_StudyInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_SeriesInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_PhotometricInterpretation, colour ? "RGB" : "MONOCHROME2");
    data->putAndInsertUint16(DCM_SamplesPerPixel, colour ? 3 : 1);
    if (colour)
        data->putAndInsertUint16(DCM_PlanarConfiguration, planar);
    data->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    data->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns));
    data->putAndInsertUint16(DCM_BitsAllocated, colour ? 8 : 16);
    data->putAndInsertUint16(DCM_BitsStored, colour ? 8 : 12);
    data->putAndInsertUint16(DCM_HighBit, colour ? 7 : 11);
    data->putAndInsertUint16(DCM_PixelRepresentation, 0);
    const size_t pixels = static_cast<size_t>(rows) * columns;
    if (colour) {
        std::vector<Uint8> rgb(pixels * 3);
        for (size_t y = 0; y < static_cast<size_t>(rows); ++y)
            for (size_t x = 0; x < static_cast<size_t>(columns); ++x) {
                const Uint8 values[3] = {static_cast<Uint8>(x * 255 / (columns - 1)),
                                         static_cast<Uint8>(y * 255 / (rows - 1)), 128};
                for (size_t s = 0; s < 3; ++s)
                    rgb[planar ? s * pixels + y * columns + x : (y * columns + x) * 3 + s] = values[s];
            }
        data->putAndInsertUint8Array(DCM_PixelData, rgb.data(), static_cast<unsigned long>(rgb.size()));
    } else {
        std::vector<Uint16> grey(pixels);
        for (size_t y = 0; y < static_cast<size_t>(rows); ++y)
            for (size_t x = 0; x < static_cast<size_t>(columns); ++x)
                grey[y * columns + x] = static_cast<Uint16>(x * 2048 / columns + (y >= static_cast<size_t>(rows / 2) ? 2047 : 0));
        data->putAndInsertUint16Array(DCM_PixelData, grey.data(), static_cast<unsigned long>(grey.size()));
    }
    if (syntax != EXS_LittleEndianExplicit) {
        const DcmCodecParams params;
        DcmConverter converter("", &params);
        const DcmXfer target(syntax);
        EXPECT_TRUE(converter.ConvertDataset(data, &target).good()) << target.getXferName();
    }
    const std::string path = dir.file(std::string(colour ? "rgb-" : "grey-") + DcmXfer(syntax).getXferID() + "-"
                                      + std::to_string(planar) + ".dcm");
    EXPECT_TRUE(file.saveFile(path.c_str(), syntax).good());
    return path;
}

struct LargeCase {
    const char* name;
    int rows;
    int columns;
    bool colour;
    E_TransferSyntax syntax;
    Uint16 planar;
    int tolerance; // of a colour sample, beyond the reduction's own
};

void PrintTo(const LargeCase& c, std::ostream* out)
{
    *out << c.name;
}

class RenderLargeFrames : public testing::TestWithParam<LargeCase> {};

// A flat-panel radiograph and a large colour image, uncompressed and compressed, are shown with
// their pixels where they belong (no swapped bytes, sheared rows or mixed colours).
TEST_P(RenderLargeFrames, ShownAtReducedSizeWithTheirPixelsInPlace)
{
    const LargeCase& c = GetParam();
    testsupport::TempDir dir;
    const QString path = QString::fromStdString(LargeImage(dir, c.rows, c.columns, c.colour, c.syntax, c.planar));
    EXPECT_EQ(PreviewRenderer::ImageSize(path, nullptr), QSize(c.columns, c.rows));
    const int size = 64;
    const QImage image = PreviewRenderer::RenderFrame(path, {size, size}, nullptr);
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(size, size));
    if (c.colour) {
        ASSERT_EQ(image.format(), QImage::Format_RGB888);
        const int tolerance = 8 + c.tolerance;
        for (int y = 0; y < size; y += 3)
            for (int x = 0; x < size; x += 3) {
                const QRgb pixel = image.pixel(x, y);
                SCOPED_TRACE(testing::Message() << x << "," << y);
                EXPECT_NEAR(qRed(pixel), 255 * x / (size - 1), tolerance);
                EXPECT_NEAR(qGreen(pixel), 255 * y / (size - 1), tolerance);
                EXPECT_NEAR(qBlue(pixel), 128, 2 + c.tolerance);
            }
        return;
    }
    ASSERT_EQ(image.format(), QImage::Format_Grayscale8);
    // Away from the middle row: the top half rises from black to mid grey, the bottom half from
    // mid grey to white, in every row.
    for (int y = 0; y < size; ++y) {
        if (y >= size / 2 - 1 && y <= size / 2)
            continue;
        const uchar* row = image.constScanLine(y);
        const int base = y < size / 2 ? 0 : 127;
        for (int x = 0; x < size; ++x) {
            SCOPED_TRACE(testing::Message() << x << "," << y);
            EXPECT_NEAR(row[x], base + 128 * x / size, 6);
            if (x > 0) {
                EXPECT_GE(row[x], row[x - 1]);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Large, RenderLargeFrames,
    testing::Values(LargeCase{"Grey3072Uncompressed", 3072, 3072, false, EXS_LittleEndianExplicit, 0, 0},
                    LargeCase{"Grey3072JpegLsLossless", 3072, 3072, false, EXS_JPEGLSLossless, 0, 0},
                    LargeCase{"Mammogram4096x3328Rle", 4096, 3328, false, EXS_RLELossless, 0, 0},
                    LargeCase{"Rgb4096Uncompressed", 4096, 4096, true, EXS_LittleEndianExplicit, 0, 0},
                    LargeCase{"Rgb4096ByPlane", 4096, 4096, true, EXS_LittleEndianExplicit, 1, 0},
                    LargeCase{"Rgb4096Rle", 4096, 4096, true, EXS_RLELossless, 0, 0},
                    LargeCase{"Rgb4096JpegBaseline", 4096, 4096, true, EXS_JPEGProcess1, 0, 6}),
    [](const testing::TestParamInfo<LargeCase>& info) { return std::string(info.param.name); });

// A 32-bit grey frame of 2050 x 2100 (17 MB) read at reduced size picks exactly every third
// pixel of every third row: those hold (k << 16) | 0xff with k running from 0 to 255 over the
// reduced image, all others a value far above them that would move the window if picked. Shown
// at the reduced size, each pixel is k itself: no value is mixed in, shifted or read as 16 bits.
TEST(PreviewRenderer, ThirtyTwoBitFrameReadAtReducedSizeExactly)
{
    testsupport::TempDir dir;
    const int rows = 2100, columns = 2050, step = 3;
    const int outRows = rows / step, outColumns = (columns + step - 1) / step;
    const auto k = [](int x, int y) { return (x * 7 + y * 3) % 256; };
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    char uid[100];
    data->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage);
    data->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    data->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    data->putAndInsertUint16(DCM_Rows, rows);
    data->putAndInsertUint16(DCM_Columns, columns);
    data->putAndInsertUint16(DCM_BitsAllocated, 32);
    data->putAndInsertUint16(DCM_BitsStored, 32);
    data->putAndInsertUint16(DCM_HighBit, 31);
    data->putAndInsertUint16(DCM_PixelRepresentation, 0);
    {
        std::vector<Uint32> pixels(static_cast<size_t>(rows) * columns, 0x7f000000u);
        for (int y = 0; y < rows; y += step)
            for (int x = 0; x < columns; x += step)
                pixels[static_cast<size_t>(y) * columns + x] =
                    (static_cast<Uint32>(k(x / step, y / step)) << 16) | 0xffu;
        // OW, in words of the host's order: the 32-bit values of a little-endian host.
        data->putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(pixels.data()),
                                      static_cast<unsigned long>(pixels.size() * 2));
    }
    const std::string path = dir.file("grey32.dcm");
    ASSERT_TRUE(file.saveFile(path.c_str(), EXS_LittleEndianExplicit).good());
    ASSERT_GT(static_cast<quint64>(rows) * columns * 4, PreviewRenderer::kDirectFrameBytes);

    EXPECT_EQ(PreviewRenderer::ImageSize(QString::fromStdString(path), nullptr), QSize(columns, rows));
    QImage image;
    size_t largest = 0;
    {
        LargestAllocation allocations;
        image = PreviewRenderer::RenderFrame(QString::fromStdString(path), {outColumns, outRows}, nullptr);
        largest = allocations.Bytes();
    }
    EXPECT_LT(largest, size_t{4} << 20) << "an allocation of " << largest << " bytes";
    ASSERT_EQ(image.size(), QSize(outColumns, outRows));
    ASSERT_EQ(image.format(), QImage::Format_Grayscale8);
    int wrong = 0;
    for (int y = 0; y < outRows; ++y) {
        const uchar* row = image.constScanLine(y);
        for (int x = 0; x < outColumns; ++x)
            if (std::abs(row[x] - k(x, y)) > 1 && wrong++ < 5)
                ADD_FAILURE() << x << "," << y << ": " << int{row[x]} << " instead of " << k(x, y);
    }
    EXPECT_EQ(wrong, 0);
}

// A grey ramp rising to the right and downwards, 0 to 4094, as a 16-bit PGM compressed by
// OpenJPEG's own encoder with options, in a JPEG 2000 file (lossy unless lossless).
std::string OpenJpegImage(testsupport::TempDir& dir, int rows, int columns, const std::string& options, bool lossless)
{
    std::string pgm = "P5\n" + std::to_string(columns) + " " + std::to_string(rows) + "\n4095\n";
    pgm.reserve(pgm.size() + static_cast<size_t>(rows) * columns * 2);
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) {
            const int value = x * 2047 / (columns - 1) + y * 2047 / (rows - 1);
            pgm += static_cast<char>(value >> 8);
            pgm += static_cast<char>(value & 0xff);
        }
    const std::string in = dir.file("ramp.pgm");
    const std::string out = dir.file("ramp.j2k");
    EXPECT_TRUE(testsupport::WriteFileBytes(in, pgm));
    EXPECT_EQ(std::system(("opj_compress -i '" + in + "' -o '" + out + "' " + options + " >/dev/null").c_str()), 0);
    std::string stream = testsupport::ReadFileBytes(out);
    if (stream.size() % 2)
        stream += '\0';

    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    char uid[100];
    data->putAndInsertString(DCM_SOPClassUID, UID_DigitalXRayImageStorageForPresentation);
    data->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    data->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    data->putAndInsertUint16(DCM_Rows, static_cast<Uint16>(rows));
    data->putAndInsertUint16(DCM_Columns, static_cast<Uint16>(columns));
    data->putAndInsertUint16(DCM_BitsAllocated, 16);
    data->putAndInsertUint16(DCM_BitsStored, 12);
    data->putAndInsertUint16(DCM_HighBit, 11);
    data->putAndInsertUint16(DCM_PixelRepresentation, 0);
    const E_TransferSyntax syntax = lossless ? EXS_JPEG2000LosslessOnly : EXS_JPEG2000;
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));
    auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
    fragment->putUint8Array(reinterpret_cast<const Uint8*>(stream.data()), static_cast<unsigned long>(stream.size()));
    sequence->insert(fragment);
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(syntax, nullptr, sequence);
    data->insert(pixelData, OFTrue);
    const std::string path = dir.file("opj.dcm");
    EXPECT_TRUE(file.saveFile(path.c_str(), syntax).good());
    return path;
}

struct Jpeg2000Case {
    const char* name;
    bool colour;
    bool lossless;
    // opj_compress options; null: the program's own encoder (LargeImage).
    const char* openJpegOptions;
    // Whether the code stream's levels bring the frame to the reduced side (else it is reduced
    // less, or decoded whole when it has none).
    enum { Reduced, OneLevel, Whole } road;
};

void PrintTo(const Jpeg2000Case& c, std::ostream* out)
{
    *out << c.name;
}

class RenderLargeJpeg2000 : public testing::TestWithParam<Jpeg2000Case> {};

// A large JPEG 2000 frame is decoded at a reduced resolution straight from its code stream: no
// allocation of the frame's size, and the preview matches the frame decoded whole and scaled
// down. A code stream without levels to drop is decoded whole and shown all the same.
TEST_P(RenderLargeJpeg2000, ReducedResolutionMatchesTheWholeDecode)
{
    const Jpeg2000Case& c = GetParam();
    testsupport::TempDir dir;
    const int rows = 3072, columns = 3072;
    const std::string file = c.openJpegOptions ? OpenJpegImage(dir, rows, columns, c.openJpegOptions, c.lossless)
                                               : LargeImage(dir, rows, columns, c.colour,
                                                            c.lossless ? EXS_JPEG2000LosslessOnly : EXS_JPEG2000);
    const QString path = QString::fromStdString(file);
    const quint64 frameBytes = quint64{rows} * columns * (c.colour ? 3 : 2);
    ASSERT_GT(frameBytes, PreviewRenderer::kDirectFrameBytes);
    const int size = 64;

    // The whole frame decoded by the toolkit and scaled down as the preview scales.
    QImage expected(size, size, c.colour ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    {
        const DcmCodecParams params;
        DcmConverter codecs("", &params);
        DicomImage whole(file.c_str());
        ASSERT_EQ(whole.getStatus(), EIS_Normal);
        if (whole.isMonochrome())
            whole.setMinMaxWindow(0);
        std::unique_ptr<DicomImage> scaled(whole.createScaledImage(static_cast<unsigned long>(size),
                                                                   static_cast<unsigned long>(size), 1, 0));
        ASSERT_TRUE(scaled);
        const auto* bytes = static_cast<const uchar*>(scaled->getOutputData(8, 0, 0));
        ASSERT_TRUE(bytes);
        const int rowBytes = size * (c.colour ? 3 : 1);
        for (int y = 0; y < size; ++y)
            std::memcpy(expected.scanLine(y), bytes + rowBytes * y, static_cast<size_t>(rowBytes));
    }

    EXPECT_EQ(PreviewRenderer::ImageSize(path, nullptr), QSize(columns, rows));
    QImage image;
    size_t largest = 0;
    bool measured = false;
    {
        LargestAllocation allocations;
        image = PreviewRenderer::RenderFrame(path, {size, size}, nullptr);
        largest = allocations.Bytes();
        measured = allocations.Available();
    }
    ASSERT_FALSE(image.isNull());
    ASSERT_EQ(image.size(), QSize(size, size));
    ASSERT_EQ(image.format(), expected.format());
    if (measured) {
        switch (c.road) {
        case Jpeg2000Case::Reduced:
            EXPECT_LT(largest, size_t{4} << 20) << "an allocation of " << largest << " bytes";
            break;
        case Jpeg2000Case::OneLevel:
            EXPECT_LT(largest, frameBytes) << "an allocation of " << largest << " bytes";
            break;
        case Jpeg2000Case::Whole:
            EXPECT_GE(largest, frameBytes) << "an allocation of " << largest << " bytes";
            break;
        }
    }
    // The rows at the middle edge of LargeImage's grey ramp aside, every sample within a few
    // levels of the whole decode's.
    int worst = 0;
    QPoint where;
    for (int y = 0; y < size; ++y) {
        if (!c.colour && !c.openJpegOptions && y >= size / 2 - 1 && y <= size / 2)
            continue;
        for (int x = 0; x < size; ++x) {
            const QRgb a = image.pixel(x, y), b = expected.pixel(x, y);
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            if (d > worst) {
                worst = d;
                where = {x, y};
            }
        }
    }
    EXPECT_LE(worst, 6) << "at " << where.x() << "," << where.y();
}

INSTANTIATE_TEST_SUITE_P(
    Large, RenderLargeJpeg2000,
    testing::Values(Jpeg2000Case{"OwnGreyLossless", false, true, nullptr, Jpeg2000Case::Reduced},
                    Jpeg2000Case{"OwnGreyLossy", false, false, nullptr, Jpeg2000Case::Reduced},
                    Jpeg2000Case{"OwnRgbLossless", true, true, nullptr, Jpeg2000Case::Reduced},
                    Jpeg2000Case{"OpenJpegTiledLayers", false, false, "-t 1024,1024 -r 40,20,10",
                                 Jpeg2000Case::Reduced},
                    Jpeg2000Case{"OpenJpegOneLevel", false, true, "-n 2", Jpeg2000Case::OneLevel},
                    Jpeg2000Case{"OpenJpegNoLevel", false, true, "-n 1", Jpeg2000Case::Whole}),
    [](const testing::TestParamInfo<Jpeg2000Case>& info) { return std::string(info.param.name); });

class RenderManyFragments : public testing::TestWithParam<manyfragments::Case> {};

// An image whose frames are cut into 20,000 fragments in all is shown as the same streams in one
// fragment per frame; the decode of its first frame read fragments by number, in time that grew
// with the square of their count.
TEST_P(RenderManyFragments, ShownAsTheImageInOneFragmentPerFrame)
{
    const manyfragments::Case& c = GetParam();
    testsupport::TempDir dir;
    const std::string twin = dir.file("one-per-frame.dcm");
    const std::string cut = dir.file("cut.dcm");
    ASSERT_TRUE(manyfragments::Write(c, twin, cut));
    ASSERT_EQ(manyfragments::LayoutOf(cut).fragments, c.frames * c.perFrame);
    const QString twinPath = QString::fromStdString(twin), cutPath = QString::fromStdString(cut);
    testsupport::LogCapture log;
    EXPECT_EQ(PreviewRenderer::ImageSize(cutPath, nullptr), QSize(static_cast<int>(c.size), static_cast<int>(c.size)));
    const QImage expected = PreviewRenderer::RenderFrame(twinPath, {48, 48}, nullptr);
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(PreviewRenderer::RenderFrame(cutPath, {48, 48}, nullptr), expected) << testing::PrintToString(log.Lines());
}

INSTANTIATE_TEST_SUITE_P(Encoders, RenderManyFragments, testing::ValuesIn(manyfragments::Cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the strip ----

class PreviewStrip : public testing::Test {
protected:
    // count copies of MR_small with their own names; the ones in broken are cut short.
    std::vector<QString> Files(int count, std::vector<int> broken = {})
    {
        std::vector<QString> files;
        const std::string bytes = testsupport::ReadFileBytes(Pydicom("MR_small.dcm").toStdString());
        for (int i = 0; i < count; ++i) {
            const std::string path = m_dir.file("img" + std::to_string(i) + ".dcm");
            const bool cut = std::find(broken.begin(), broken.end(), i) != broken.end();
            EXPECT_TRUE(testsupport::WriteFileBytes(path, cut ? bytes.substr(0, 1500) : bytes));
            files.push_back(QString::fromStdString(path));
        }
        return files;
    }

    static bool WaitReady(QSignalSpy& spy, CMediaContentPreviewCtrl& strip)
    {
        return QTest::qWaitFor([&] { return spy.count() > 0 && !strip.IsBusy(); }, 20000);
    }

    testsupport::TempDir m_dir;
};

TEST_F(PreviewStrip, TenFilesScrollThroughSixSlots)
{
    CMediaContentPreviewCtrl strip;
    strip.resize(700, 120);
    strip.show();
    ASSERT_FALSE(strip.IsVertical());
    const auto files = Files(10);
    QSignalSpy ready(&strip, &CMediaContentPreviewCtrl::previewReady);
    strip.ShowFiles(files);
    ASSERT_TRUE(WaitReady(ready, strip));
    QScrollBar* bar = strip.ScrollBar();
    EXPECT_TRUE(bar->isVisible());
    EXPECT_EQ(bar->orientation(), Qt::Horizontal);
    EXPECT_EQ(bar->pageStep(), 6);
    EXPECT_EQ(bar->maximum(), 5);
    EXPECT_EQ(strip.ShownFiles().size(), 6);

    ready.clear();
    bar->setValue(2);
    ASSERT_TRUE(WaitReady(ready, strip));
    QStringList expected;
    for (int i = 2; i < 8; ++i)
        expected << files[static_cast<size_t>(i)];
    EXPECT_EQ(strip.ShownFiles(), expected);
    // The strip holds the shown images only, each no larger than its slot.
    for (const auto& slot : strip.ShownSlots())
        EXPECT_LE(slot.image.width(), 111 * strip.devicePixelRatioF() + 1);

    // Line steps stop at the ends.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar->value(), 5);
}

TEST_F(PreviewStrip, FiveFilesNoScrollBarAndABrokenFileTakesNoSlot)
{
    CMediaContentPreviewCtrl strip;
    strip.resize(700, 120);
    strip.show();
    const auto files = Files(5, {1});
    QSignalSpy ready(&strip, &CMediaContentPreviewCtrl::previewReady);
    strip.ShowFiles(files);
    ASSERT_TRUE(WaitReady(ready, strip));
    EXPECT_FALSE(strip.ScrollBar()->isVisible());
    EXPECT_EQ(strip.ShownFiles(), (QStringList{files[0], files[2], files[3], files[4]}));
    // Five areas were laid out; the last stays empty.
    const auto areas = PreviewGeometry::Slots(strip.rect(), 5, false);
    ASSERT_EQ(strip.ShownSlots().size(), 4u);
    EXPECT_EQ(strip.ShownSlots()[1].target, PreviewGeometry::Letterbox(areas[1], {64, 64}));

    ready.clear();
    strip.Clear();
    ASSERT_TRUE(WaitReady(ready, strip));
    EXPECT_TRUE(strip.ShownFiles().isEmpty());
    EXPECT_TRUE(strip.Files().empty());
}

// A newer fill wins over a decode still running for an older one.
TEST_F(PreviewStrip, NewerFillReplacesARunningOne)
{
    CMediaContentPreviewCtrl strip;
    strip.resize(400, 100);
    strip.show();
    const auto files = Files(3);
    QSignalSpy ready(&strip, &CMediaContentPreviewCtrl::previewReady);
    strip.ShowFiles(files);
    strip.ShowFiles({files[2]});
    ASSERT_TRUE(WaitReady(ready, strip));
    EXPECT_EQ(strip.ShownFiles(), QStringList{files[2]});
}

// The wizard closes while its strip decodes: the decode ends on its own and calls nothing back.
TEST_F(PreviewStrip, ClosedWhileDecoding)
{
    const auto files = Files(6);
    auto strip = std::make_unique<CMediaContentPreviewCtrl>();
    strip->resize(700, 120);
    strip->show();
    strip->ShowFiles(files);
    EXPECT_TRUE(strip->IsBusy());
    strip.reset();
    EXPECT_TRUE(AsyncTask::WaitForIdle(20000));
    QCoreApplication::processEvents();
}

// A flat-panel radiograph beside a file that declares 30000 x 30000 pixels: the radiograph is
// drawn, the other's slot says in words that it is too large.
TEST_F(PreviewStrip, LargeRadiographShownAndAnOversizedFrameSaysSo)
{
    CMediaContentPreviewCtrl strip;
    strip.resize(400, 150);
    strip.show();
    const QString radiograph = QString::fromStdString(LargeImage(m_dir, 3072, 3072, false, EXS_LittleEndianExplicit));
    const QString oversized = QString::fromStdString(DeclaredImage(m_dir, 30000, 30000, 1, 16));
    QSignalSpy ready(&strip, &CMediaContentPreviewCtrl::previewReady);
    strip.ShowFiles({radiograph, oversized});
    ASSERT_TRUE(WaitReady(ready, strip));
    EXPECT_EQ(strip.ShownFiles(), (QStringList{radiograph, oversized}));
    ASSERT_EQ(strip.ShownSlots().size(), 2u);
    const auto& image = strip.ShownSlots()[0];
    const auto& text = strip.ShownSlots()[1];
    EXPECT_FALSE(image.image.isNull());
    EXPECT_FALSE(image.tooLarge);
    EXPECT_TRUE(text.tooLarge);
    EXPECT_EQ(strip.TooLargeText(), QStringLiteral("Too large to preview*"));

    // On the screen: the radiograph's slot holds its grey ramp, the other one the text's colour
    // on the base colour.
    const QImage shown = strip.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb base = strip.palette().color(QPalette::Base).rgb();
    const QRgb ink = strip.palette().color(QPalette::Text).rgb();
    const auto count = [&](QRect area, auto&& match) {
        int n = 0;
        area = area & shown.rect();
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += match(shown.pixel(x, y)) ? 1 : 0;
        return n;
    };
    const QRect picture = image.target.adjusted(2, 2, -2, -2);
    EXPECT_GT(count(picture, [&](QRgb p) { return qGray(p) < 40; }), 0) << "no dark end of the ramp";
    EXPECT_GT(count(picture, [&](QRgb p) { return qGray(p) > 215; }), 0) << "no bright end of the ramp";
    EXPECT_GT(count(text.target, [&](QRgb p) { return p == ink; }), 20) << "no text";
    EXPECT_GT(count(text.target, [&](QRgb p) { return p == base; }), text.target.width() * text.target.height() / 2);
}

TEST_F(PreviewStrip, HigherThanWideRunsVertically)
{
    CMediaContentPreviewCtrl strip;
    strip.resize(120, 500);
    strip.show();
    EXPECT_TRUE(strip.IsVertical());
    QSignalSpy ready(&strip, &CMediaContentPreviewCtrl::previewReady);
    strip.ShowFiles(Files(8));
    ASSERT_TRUE(WaitReady(ready, strip));
    EXPECT_EQ(strip.ScrollBar()->orientation(), Qt::Vertical);
    ASSERT_EQ(strip.ShownSlots().size(), 6u);
    EXPECT_LT(strip.ShownSlots()[0].target.bottom(), strip.ShownSlots()[1].target.top());
    // Resizing afterwards does not turn it.
    strip.resize(500, 120);
    EXPECT_TRUE(strip.IsVertical());
}

} // namespace
