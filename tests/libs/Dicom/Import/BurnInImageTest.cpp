// Burning the disclaimer bitmap into real images: orientation, placement inside the shutter,
// the values used, and refusal of images whose pixel data do not match their attributes.
#include "DcmBurnInImage.h"
#include "Dicom/Model/TarnwickCondition.h"

#include "Config/CTarnwickConfiguration.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <QColor>
#include <QImage>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testsupport::PydicomFile;
using testsupport::TempDir;

namespace {

// An 8 x 4 bitmap: white top row and white left column, black elsewhere. Flipping it either
// way moves the white row or column, so orientation is visible in the burned image.
bool PatternBright(int x, int y) { return y == 0 || x == 0; }

// Stretches the 8 x 4 pattern over width x height by integer scaling. For 800 x 400, x * 8 / 800
// is 0 for x from 0 to 99, so the white left column is 100 pixels wide and the white top row is
// 100 pixels tall.
QString SaveMonoBitmap(const TempDir& dir, int width = 8, int height = 4, const char* name = "mark.bmp") {
    QImage image(width, height, QImage::Format_Mono);
    // Index 0 is black and index 1 is white, so setPixel(…, 1) paints white.
    image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, PatternBright(x * 8 / width, y * 4 / height) ? 1 : 0);
    const QString path = QString::fromStdString(dir.file(name));
    EXPECT_TRUE(image.save(path, "BMP"));
    return path;
}

// Loads the file and pulls all element values into memory, so the pixel arrays can be read and
// rewritten afterwards. Failure is reported with EXPECT, and the file object is still returned.
std::unique_ptr<DcmFileFormat> Load(const std::string& path) {
    auto file = std::make_unique<DcmFileFormat>();
    EXPECT_TRUE(file->loadFile(path.c_str()).good()) << path;
    file->loadAllDataIntoMemory();
    return file;
}

// The first frame's samples as signed or unsigned numbers.
std::vector<long> Samples(DcmDataset* dataset) {
    // Missing attributes stay 0, so a dataset without BitsAllocated is read as 8-bit bytes and as
    // unsigned.
    Uint16 bitsAllocated = 0, pixelRepresentation = 0;
    dataset->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    dataset->findAndGetUint16(DCM_PixelRepresentation, pixelRepresentation);
    std::vector<long> out;
    unsigned long count = 0;
    if (bitsAllocated == 16) {
        const Uint16* words = nullptr;
        dataset->findAndGetUint16Array(DCM_PixelData, words, &count);
        for (unsigned long i = 0; i < count; ++i)
            out.push_back(pixelRepresentation ? static_cast<Sint16>(words[i]) : words[i]);
    } else {
        const Uint8* bytes = nullptr;
        dataset->findAndGetUint8Array(DCM_PixelData, bytes, &count);
        out.assign(bytes, bytes + count);
    }
    return out;
}

// Gives the pixel bytes as one string so that whole buffers can be compared before and after. It
// returns an empty string when there is no pixel data.
std::string PixelBytes(DcmDataset* dataset) {
    const Uint8* bytes = nullptr;
    unsigned long count = 0;
    dataset->findAndGetUint8Array(DCM_PixelData, bytes, &count);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), count) : std::string();
}

// Returns the whole value, with multiple values joined by backslashes, or an empty string when the
// tag is absent.
std::string Text(DcmItem* item, const DcmTagKey& tag) {
    OFString value;
    item->findAndGetOFStringArray(tag, value);
    return value.c_str();
}

// A half-open rectangle: right and bottom are excluded, matching the loop bounds used with it.
struct Rect {
    int left, top, right, bottom;
    bool Contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

// Checks every pixel: inside the rectangle the pattern in hi/lo (all samples), outside the
// original values. Returns hi and lo as found.
void ExpectBurned(const std::vector<long>& before, const std::vector<long>& after, int columns, int rows,
                  int samples, bool planar, const Rect& r, long lo, long hi) {
    // Both vectors must have the same size; otherwise the indexing below would run past one of
    // them.
    ASSERT_EQ(before.size(), after.size());
    const int rw = r.right - r.left;
    const int rh = r.bottom - r.top;
    int wrong = 0;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x)
            for (int k = 0; k < samples; ++k) {
                const size_t p = static_cast<size_t>(y) * columns + x;
                // With planar layout, sample k of every pixel sits in plane k. For 100 x 100 RGB,
                // pixel 2500 sample 1 is at 10000 + 2500 = 12500 when planar and at 2500 * 3 + 1 =
                // 7501 when interleaved.
                const size_t at = planar ? static_cast<size_t>(k) * rows * columns + p : p * samples + k;
                long expected = before[at];
                if (r.Contains(x, y))
                    expected = PatternBright((x - r.left) * 8 / rw, (y - r.top) * 4 / rh) ? hi : lo;
                // Every mismatch is counted, but only the first five are printed, which keeps a
                // wholly wrong image from flooding the output.
                if (after[at] != expected && ++wrong <= 5)
                    ADD_FAILURE() << "pixel " << x << "," << y << " sample " << k << ": " << after[at]
                                  << " expected " << expected;
            }
    EXPECT_EQ(wrong, 0);
}

// dir is declared before bitmap, so it is constructed first and SaveMonoBitmap writes into a
// folder that already exists. Each test gets its own folder and bitmap.
class BurnInImageTest : public testing::Test {
protected:
    TempDir dir;
    QString bitmap = SaveMonoBitmap(dir);

    // Sets up one burn-in and runs it. BurnIn gets true exactly when a reference dataset is
    // passed.
    OFCondition Burn(DcmDataset* dataset, int position, double scaling, DcmDataset* reference = nullptr) {
        DcmBurnInImage burnIn;
        burnIn.SetDataset(dataset);
        burnIn.SetReferenceDataset(reference);
        burnIn.SetBitmapPath(bitmap);
        burnIn.SetPosition(position);
        burnIn.SetScaling(scaling);
        const OFCondition result = burnIn.BurnIn(reference != nullptr);
        // Every burn-in here is one that reaches the pixels.
        EXPECT_EQ(burnIn.ImageChanged(), result.good());
        return result;
    }
};

TEST_F(BurnInImageTest, MonochromeWithWindowUsesItsDarkAndBrightValues) {
    // MR_small: 64 x 64, 16 bits signed, window 600 / 1600, no rescale: lo -200, hi 1399.
    auto file = Load(PydicomFile("test_files/MR_small.dcm"));
    DcmDataset* ds = file->getDataset();
    const auto before = Samples(ds);
    ASSERT_TRUE(Burn(ds, 4, 100.0).good());
    // 2:1 bitmap across the full width, centred: rows 16 to 48.
    ExpectBurned(before, Samples(ds), 64, 64, 1, false, {0, 16, 64, 48}, -200, 1399);
    // The image already had a window, so the stored window values must come out unchanged.
    EXPECT_EQ(Text(ds, DCM_WindowCenter), "600");
    EXPECT_EQ(Text(ds, DCM_WindowWidth), "1600");
}

TEST_F(BurnInImageTest, MonochromeOneSwapsDarkAndBright) {
    // A real CR: MONOCHROME1, 12 of 16 bits, window 1600 / 2800, intercept 200, slope 0.684.
    // Dark (black bitmap pixels) is the high stored value 4092, bright is 0.
    auto file = Load(PydicomFile("test_files/dicomdirtests/77654033/CR1/6154"));
    DcmDataset* ds = file->getDataset();
    const auto before = Samples(ds);
    ASSERT_TRUE(Burn(ds, 0, 50.0).good());
    // 16 x 16: fitted 16 x 8 at rows 4..12, halved to 8 x 4 centred, moved to the top.
    ExpectBurned(before, Samples(ds), 16, 16, 1, false, {4, 0, 12, 4}, 4092, 0);
}

TEST_F(BurnInImageTest, SignedImageWithoutWindowTakesRenderedWindowAndWritesIt) {
    auto file = Load(PydicomFile("test_files/CT_small.dcm"));
    DcmDataset* ds = file->getDataset();
    ASSERT_FALSE(ds->tagExists(DCM_WindowCenter));
    const auto before = Samples(ds);
    ASSERT_TRUE(Burn(ds, 1, 100.0).good());
    const auto after = Samples(ds);
    // Bottom position: rows 64 to 128. Bright and dark read off the corners of the pattern.
    const long hi = after[64 * 128 + 0];
    const long lo = after[127 * 128 + 127];
    EXPECT_GT(hi, lo);
    ExpectBurned(before, after, 128, 128, 1, false, {0, 64, 128, 128}, lo, hi);
    // The window is written as whole numbers.
    const std::string centre = Text(ds, DCM_WindowCenter);
    const std::string width = Text(ds, DCM_WindowWidth);
    ASSERT_FALSE(centre.empty());
    // A '.' in either value would mean fractional numbers were written.
    EXPECT_EQ(centre.find('.'), std::string::npos);
    EXPECT_EQ(width.find('.'), std::string::npos);
}

TEST_F(BurnInImageTest, EightBitMonochromeWithFullWindowUsesZeroAnd255) {
    // An 8-bit MONOCHROME2 image made from a bitmap of its own, then given a window.
    TempDir other;
    DcmDataset ds;
    DcmBurnInImage create;
    create.SetDataset(&ds);
    create.SetBitmapPath(SaveMonoBitmap(other, 40, 20, "base.bmp"));
    ASSERT_TRUE(create.CreateImage().good());
    ds.putAndInsertString(DCM_WindowCenter, "128");
    ds.putAndInsertString(DCM_WindowWidth, "256");
    // Make the background grey so the burn is told apart from it.
    std::vector<Uint8> grey(800, 77);
    ds.putAndInsertUint8Array(DCM_PixelData, grey.data(), grey.size());
    const auto before = Samples(&ds);
    ASSERT_TRUE(Burn(&ds, 4, 100.0).good());
    // The 40 x 20 image already has the pattern's 2:1 shape, so the burned rectangle is the whole
    // image.
    ExpectBurned(before, Samples(&ds), 40, 20, 1, false, {0, 0, 40, 20}, 0, 255);
}

// The RLE decoder is registered only while the dataset is converted to uncompressed explicit
// little endian. The decoded pixels stay in the dataset after cleanup.
std::unique_ptr<DcmFileFormat> DecodedRgb() {
    DcmRLEDecoderRegistration::registerCodecs();
    auto file = Load(PydicomFile("test_files/SC_rgb_rle.dcm"));
    EXPECT_TRUE(file->getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    DcmRLEDecoderRegistration::cleanup();
    return file;
}

TEST_F(BurnInImageTest, RgbGetsTheValueInEverySample) {
    auto file = DecodedRgb();
    DcmDataset* ds = file->getDataset();
    const auto before = Samples(ds);
    ASSERT_TRUE(Burn(ds, 4, 100.0).good());
    const auto after = Samples(ds);
    // 100 x 100: fitted 100 x 50 at rows 25..75.
    const long hi = after[(25 * 100 + 0) * 3];
    EXPECT_GT(hi, 0);
    ExpectBurned(before, after, 100, 100, 3, false, {0, 25, 100, 75}, 0, hi);
}

TEST_F(BurnInImageTest, RgbPlanarConfigurationOneWritesEveryPlane) {
    auto file = DecodedRgb();
    DcmDataset* ds = file->getDataset();
    // Rearrange the decoded pixels into three planes.
    const auto interleaved = Samples(ds);
    std::vector<Uint8> planes(interleaved.size());
    // 10000 is 100 x 100 pixels. Sample k of pixel p moves from p * 3 + k to k * 10000 + p.
    for (size_t p = 0; p < 10000; ++p)
        for (size_t k = 0; k < 3; ++k)
            planes[k * 10000 + p] = static_cast<Uint8>(interleaved[p * 3 + k]);
    ds->putAndInsertUint8Array(DCM_PixelData, planes.data(), planes.size());
    // Without this, the planes would be read as interleaved samples.
    ds->putAndInsertUint16(DCM_PlanarConfiguration, 1);
    const auto before = Samples(ds);
    ASSERT_TRUE(Burn(ds, 4, 100.0).good());
    const auto after = Samples(ds);
    // Plane 0 at pixel (0, 25), the first bright pixel of the rectangle.
    const long hi = after[25 * 100];
    ExpectBurned(before, after, 100, 100, 3, true, {0, 25, 100, 75}, 0, hi);
}

TEST_F(BurnInImageTest, RectangularShutterBoundsTheBitmap) {
    auto file = Load(PydicomFile("test_files/MR_small.dcm"));
    DcmDataset* ds = file->getDataset();
    // The open area is columns 16 to 48 and rows 8 to 40, 32 pixels square. The 2:1 bitmap fits it
    // as 32 x 16, and position 0 puts it at rows 8 to 24.
    ds->putAndInsertString(DCM_ShutterShape, "RECTANGULAR");
    ds->putAndInsertString(DCM_ShutterLeftVerticalEdge, "16");
    ds->putAndInsertString(DCM_ShutterRightVerticalEdge, "48");
    ds->putAndInsertString(DCM_ShutterUpperHorizontalEdge, "8");
    ds->putAndInsertString(DCM_ShutterLowerHorizontalEdge, "40");
    const auto before = Samples(ds);
    // Top of the shown area, not of the image (which the shutter hides).
    ASSERT_TRUE(Burn(ds, 0, 100.0).good());
    ExpectBurned(before, Samples(ds), 64, 64, 1, false, {16, 8, 48, 24}, -200, 1399);
}

TEST_F(BurnInImageTest, BitmapScaledBeyondTheShutterIsCutAtItsEdges) {
    auto file = Load(PydicomFile("test_files/MR_small.dcm"));
    DcmDataset* ds = file->getDataset();
    ds->putAndInsertString(DCM_ShutterShape, "CIRCULAR");
    ds->putAndInsertString(DCM_CenterOfCircularShutter, "32\\32");
    ds->putAndInsertString(DCM_RadiusOfCircularShutter, "20");
    const auto before = Samples(ds);
    // Scaling 400 makes the bitmap larger than the open area, so its edges must be cut off.
    ASSERT_TRUE(Burn(ds, 4, 400.0).good());
    const auto after = Samples(ds);
    // Area: the square inside the circle, 18..46. Nothing outside it may change.
    int changed = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const size_t p = static_cast<size_t>(y) * 64 + x;
            if (after[p] == before[p])
                continue;
            ++changed;
            // Half the side of a square inside a circle of radius 20 is about 14, so the square
            // runs from 32 - 14 = 18 to 32 + 14 = 46.
            EXPECT_TRUE(x >= 18 && x < 46 && y >= 18 && y < 46) << x << "," << y;
            // The check uses pixel centres (x + 0.5, y + 0.5), and 400 is the radius squared.
            const double dx = x + 0.5 - 32, dy = y + 0.5 - 32;
            EXPECT_LT(dx * dx + dy * dy, 400.0) << x << "," << y;
        }
    EXPECT_GT(changed, 0);
}

TEST_F(BurnInImageTest, BitmapLargerThanTheImageIsScaledDown) {
    TempDir other;
    // The fixture's bitmap member is replaced, and Burn reads it from there. The result must match
    // the 8 x 4 case, because the bitmap shrinks to the same 64 x 32 fit.
    bitmap = SaveMonoBitmap(other, 800, 400, "large.bmp");
    auto file = Load(PydicomFile("test_files/MR_small.dcm"));
    DcmDataset* ds = file->getDataset();
    const auto before = Samples(ds);
    ASSERT_TRUE(Burn(ds, 4, 100.0).good());
    ExpectBurned(before, Samples(ds), 64, 64, 1, false, {0, 16, 64, 48}, -200, 1399);
}

TEST_F(BurnInImageTest, OnlyTheFirstFrameChanges) {
    auto file = Load(PydicomFile("test_files/MR_small.dcm"));
    DcmDataset* ds = file->getDataset();
    auto one = Samples(ds);
    std::vector<Uint16> three;
    for (int f = 0; f < 3; ++f)
        for (long v : one)
            three.push_back(static_cast<Uint16>(v));
    // The one 64 x 64 frame is repeated three times, and NumberOfFrames is set to 3 to match.
    ds->putAndInsertUint16Array(DCM_PixelData, three.data(), three.size());
    ds->putAndInsertString(DCM_NumberOfFrames, "3");
    ASSERT_TRUE(Burn(ds, 4, 100.0).good());
    const auto after = Samples(ds);
    ASSERT_EQ(after.size(), three.size());
    // 4096 is 64 x 64, one frame, so every sample from the second frame on must equal its
    // original. The cast to Sint16 matches Samples reading these signed.
    for (size_t i = 4096; i < after.size(); ++i)
        ASSERT_EQ(after[i], static_cast<Sint16>(three[i])) << i;
    // Pixel (0, 16) of the first frame is the first bright pixel.
    EXPECT_EQ(after[16 * 64], 1399);
}

TEST_F(BurnInImageTest, ValuesFromReferenceAndNewIdentity) {
    // A blank copy burned with the window of its source, as the disclaimer series does.
    auto source = Load(PydicomFile("test_files/MR_small.dcm"));
    auto copy = Load(PydicomFile("test_files/MR_small.dcm"));
    DcmDataset* ds = copy->getDataset();
    ds->findAndDeleteElement(DCM_WindowCenter);
    ds->findAndDeleteElement(DCM_WindowWidth);
    // A Source Image Sequence from before is replaced.
    auto* old = new DcmSequenceOfItems(DCM_SourceImageSequence);
    old->append(new DcmItem());
    old->append(new DcmItem());
    ds->insert(old, true);
    const std::string oldUid = Text(ds, DCM_SOPInstanceUID);
    const std::string sopClass = Text(ds, DCM_SOPClassUID);

    int32_t background = 0;
    // The blank copy is filled with the source's background value, which the last check expects to
    // find untouched outside the bitmap.
    ASSERT_TRUE(DcmBurnInImage::GetBackgroundValue(source->getDataset(), background).good());
    std::vector<Uint16> blank(4096, static_cast<Uint16>(background));
    ds->putAndInsertUint16Array(DCM_PixelData, blank.data(), blank.size());

    // The window is the image's own; bit depth and rescale come from the reference.
    ds->putAndInsertString(DCM_WindowCenter, "5");
    ds->putAndInsertString(DCM_WindowWidth, "10");
    source->getDataset()->putAndInsertString(DCM_RescaleIntercept, "-1000");
    source->getDataset()->putAndInsertString(DCM_RescaleSlope, "1");
    ASSERT_TRUE(Burn(ds, 4, 100.0, source->getDataset()).good());
    const auto after = Samples(ds);
    EXPECT_EQ(after[16 * 64], 1009);      // bright: (9 + 1000)
    EXPECT_EQ(after[47 * 64 + 63], 1000); // dark: (0 + 1000)
    EXPECT_EQ(after[0], background);      // outside the bitmap the blank stays

    // The burned copy must get a new, non-empty instance UID.
    EXPECT_NE(Text(ds, DCM_SOPInstanceUID), oldUid);
    EXPECT_FALSE(Text(ds, DCM_SOPInstanceUID).empty());
    DcmSequenceOfItems* sequence = nullptr;
    ASSERT_TRUE(ds->findAndGetSequence(DCM_SourceImageSequence, sequence).good());
    // The earlier two-item sequence is replaced by a single item that points at the copy's old
    // instance UID and its SOP class.
    ASSERT_EQ(sequence->card(), 1u);
    EXPECT_EQ(Text(sequence->getItem(0), DCM_ReferencedSOPInstanceUID), oldUid);
    EXPECT_EQ(Text(sequence->getItem(0), DCM_ReferencedSOPClassUID), sopClass);
}

TEST_F(BurnInImageTest, BurnInDisclaimerTakesConfiguredBitmapAndLogsFailures) {
    auto source = Load(PydicomFile("test_files/MR_small.dcm"));
    auto copy = Load(PydicomFile("test_files/MR_small.dcm"));
    CTarnwickConfiguration configuration;
    configuration.disclaimerimagefilepath = bitmap;
    configuration.disclaimerposition = 4;
    configuration.disclaimerscaling = 100.0;
    // A null image or a null reference both return false.
    EXPECT_FALSE(BurnInDisclaimer(nullptr, source->getDataset(), &configuration, 3));
    EXPECT_FALSE(BurnInDisclaimer(copy->getDataset(), nullptr, &configuration, 3));
    ASSERT_TRUE(BurnInDisclaimer(copy->getDataset(), source->getDataset(), &configuration, 3));
    EXPECT_EQ(Samples(copy->getDataset())[16 * 64], 1399);
    // A configured bitmap that does not exist also makes the call return false.
    configuration.disclaimerimagefilepath = QString::fromStdString(dir.file("missing.bmp"));
    EXPECT_FALSE(BurnInDisclaimer(copy->getDataset(), source->getDataset(), &configuration, 3));
}

// ---- refusals: a clear condition, nothing written ----

struct RefusalCase {
    const char* name;
    const char* file;
    // Applied to the loaded dataset before the pixels and UID are recorded.
    void (*change)(DcmDataset*);
    unsigned short code;
    // When this is set, the condition text must equal it; when it is null, the generic burn-in
    // text is expected.
    const char* text; // null: the code's own text
};

void NoChange(DcmDataset*) {}
void TruncatePixels(DcmDataset* ds) {
    // 100 words fall far short of one 64 x 64 frame.
    std::vector<Uint16> few(100, 7);
    ds->putAndInsertUint16Array(DCM_PixelData, few.data(), few.size());
}
// With 65535 rows, one frame would need far more data than the buffer holds.
void HugeRows(DcmDataset* ds) { ds->putAndInsertUint16(DCM_Rows, 65535); }
// Declares 16-bit samples while the buffer still holds the file's 8-bit data.
void SixteenBitsOnEightBitBuffer(DcmDataset* ds) {
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ds->putAndInsertUint16(DCM_BitsStored, 16);
}
void StoredAboveAllocated(DcmDataset* ds) { ds->putAndInsertUint16(DCM_BitsStored, 17); }
// The left edge, 40, lies to the right of the right edge, 20, so no columns are open.
void EmptyShutter(DcmDataset* ds) {
    ds->putAndInsertString(DCM_ShutterShape, "RECTANGULAR");
    ds->putAndInsertString(DCM_ShutterLeftVerticalEdge, "40");
    ds->putAndInsertString(DCM_ShutterRightVerticalEdge, "20");
    ds->putAndInsertString(DCM_ShutterUpperHorizontalEdge, "0");
    ds->putAndInsertString(DCM_ShutterLowerHorizontalEdge, "64");
}
// A circle centred at (500, 500) lies wholly outside the image.
void ShutterOutsideImage(DcmDataset* ds) {
    ds->putAndInsertString(DCM_ShutterShape, "CIRCULAR");
    ds->putAndInsertString(DCM_CenterOfCircularShutter, "500\\500");
    ds->putAndInsertString(DCM_RadiusOfCircularShutter, "10");
}
void NoRows(DcmDataset* ds) { ds->findAndDeleteElement(DCM_Rows); }

// Lets googletest print the case's name instead of its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// Every case expects code 7 with the generic text, except the compressed image, which expects code
// 0 and its own text.
const RefusalCase kRefusals[] = {
    {"OneBitAllocated", "test_files/liver_1frame.dcm", NoChange, 7, nullptr},
    {"ThirtyTwoBitsAllocated", "test_files/rtdose_1frame.dcm", NoChange, 7, nullptr},
    {"SubsampledColourShorterThanFrame", "test_files/SC_ybr_full_422_uncompressed.dcm", NoChange, 7, nullptr},
    {"PixelDataShorterThanFrame", "test_files/MR_small.dcm", TruncatePixels, 7, nullptr},
    {"RowsBeyondBuffer", "test_files/MR_small.dcm", HugeRows, 7, nullptr},
    {"BitsAllocatedMismatchBuffer", "test_files/SC_rgb_small_odd.dcm", SixteenBitsOnEightBitBuffer, 7, nullptr},
    {"BitsStoredAboveAllocated", "test_files/MR_small.dcm", StoredAboveAllocated, 7, nullptr},
    {"ShutterLeavesNothing", "test_files/MR_small.dcm", EmptyShutter, 7, nullptr},
    {"ShutterOutsideImage", "test_files/MR_small.dcm", ShutterOutsideImage, 7, nullptr},
    {"MissingRows", "test_files/MR_small.dcm", NoRows, 7, nullptr},
    {"Compressed", "test_files/SC_rgb_rle.dcm", NoChange, 0, "Pixel data are compressed"},
};

class BurnInRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(BurnInRefusalTest, RefusesAndLeavesThePixelsAlone) {
    const RefusalCase& c = GetParam();
    TempDir dir;
    auto file = Load(PydicomFile(c.file));
    DcmDataset* ds = file->getDataset();
    c.change(ds);
    // Pixels and UID are recorded after the change, so the test checks that the refused burn-in
    // left them exactly as they were.
    const std::string pixels = PixelBytes(ds);
    const std::string uid = Text(ds, DCM_SOPInstanceUID);
    DcmBurnInImage burnIn;
    burnIn.SetDataset(ds);
    burnIn.SetBitmapPath(SaveMonoBitmap(dir));
    burnIn.SetPosition(4);
    burnIn.SetScaling(100.0);
    const OFCondition result = burnIn.BurnIn(false);
    ASSERT_TRUE(result.bad());
    EXPECT_EQ(result.module(), OFM_tarnwick);
    EXPECT_EQ(result.code(), c.code);
    if (c.text)
        EXPECT_STREQ(result.text(), c.text);
    else
        EXPECT_STREQ(result.text(), "Failed to prepare burnin (error in DICOM image)");
    EXPECT_EQ(PixelBytes(ds), pixels);
    EXPECT_EQ(Text(ds, DCM_SOPInstanceUID), uid);
    // What the transfer relies on to send the image without the disclaimer.
    EXPECT_FALSE(burnIn.ImageChanged());
}

// Each case's name becomes the suffix of its test name, so names must be unique and valid
// identifiers.
INSTANTIATE_TEST_SUITE_P(Images, BurnInRefusalTest, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& info) { return info.param.name; });

TEST(BurnInBitmapTest, WrongOrMissingBitmapIsRefused) {
    TempDir dir;
    QImage colour(8, 4, QImage::Format_RGB32);
    colour.fill(Qt::white);
    const QString colourPath = QString::fromStdString(dir.file("colour.bmp"));
    ASSERT_TRUE(colour.save(colourPath, "BMP"));
    const QString missing = QString::fromStdString(dir.file("missing.bmp"));
    // A 300-character name that is not an existing file; it is expected to give the same code as a
    // missing file.
    const QString tooLong = QString(300, QChar(u'a'));

    // A colour bitmap is refused with code 5. A missing or overlong path is refused with code 6.
    const std::pair<QString, unsigned short> burnCases[] = {{colourPath, 5}, {missing, 6}, {tooLong, 6}};
    for (const auto& [path, code] : burnCases) {
        auto file = Load(PydicomFile("test_files/MR_small.dcm"));
        const std::string pixels = PixelBytes(file->getDataset());
        DcmBurnInImage burnIn;
        burnIn.SetDataset(file->getDataset());
        burnIn.SetBitmapPath(path);
        const OFCondition result = burnIn.BurnIn(false);
        EXPECT_EQ(result.code(), code) << path.toStdString();
        EXPECT_EQ(PixelBytes(file->getDataset()), pixels);
        EXPECT_FALSE(burnIn.ImageChanged());
    }

    const std::pair<QString, const char*> createCases[] = {
        {colourPath, "Only 1-bit burn-in images supported"}, {missing, "Can not load burn-in image"}};
    for (const auto& [path, text] : createCases) {
        DcmDataset ds;
        DcmBurnInImage burnIn;
        burnIn.SetDataset(&ds);
        burnIn.SetBitmapPath(path);
        EXPECT_STREQ(burnIn.CreateImage().text(), text);
        // A refused CreateImage must leave the dataset without pixel data.
        EXPECT_FALSE(ds.tagExists(DCM_PixelData));
    }

    DcmBurnInImage noDataset;
    noDataset.SetBitmapPath(colourPath);
    // Without a dataset, both calls report "No dataset", even though a bitmap path is set.
    EXPECT_STREQ(noDataset.BurnIn(false).text(), "No dataset");
    EXPECT_STREQ(noDataset.CreateImage().text(), "No dataset");
}

TEST(BurnInCreateImageTest, BitmapBecomesTheWholeImageTheRightWayUp) {
    TempDir dir;
    DcmDataset ds;
    DcmBurnInImage burnIn;
    burnIn.SetDataset(&ds);
    burnIn.SetBitmapPath(SaveMonoBitmap(dir, 300, 100, "wide.bmp"));
    ASSERT_TRUE(burnIn.CreateImage().good());
    Uint16 rows = 0, columns = 0, bits = 0;
    ds.findAndGetUint16(DCM_Rows, rows);
    ds.findAndGetUint16(DCM_Columns, columns);
    ds.findAndGetUint16(DCM_BitsAllocated, bits);
    EXPECT_EQ(rows, 100);
    EXPECT_EQ(columns, 300);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(Text(&ds, DCM_PhotometricInterpretation), "MONOCHROME2");
    const auto pixels = Samples(&ds);
    ASSERT_EQ(pixels.size(), 30000u);
    // The white top row must land at y = 0, so the image comes out the right way up.
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 300; ++x)
            ASSERT_EQ(pixels[static_cast<size_t>(y) * 300 + x], PatternBright(x * 8 / 300, y * 4 / 100) ? 255 : 0)
                << x << "," << y;
}

TEST(BurnInBackgroundTest, BlankIsTheStoredValueThatDisplaysDarkest) {
    // CT_small: signed with intercept -1024; the blank is the smallest stored value, not the
    // smallest rescaled one.
    auto ct = Load(PydicomFile("test_files/CT_small.dcm"));
    const auto ctPixels = Samples(ct->getDataset());
    int32_t value = 1;
    ASSERT_TRUE(DcmBurnInImage::GetBackgroundValue(ct->getDataset(), value).good());
    EXPECT_EQ(value, *std::min_element(ctPixels.begin(), ctPixels.end()));

    // MONOCHROME1: the largest stored value (12 bits) is the darkest.
    auto cr = Load(PydicomFile("test_files/dicomdirtests/77654033/CR1/6154"));
    const auto crPixels = Samples(cr->getDataset());
    ASSERT_TRUE(DcmBurnInImage::GetBackgroundValue(cr->getDataset(), value).good());
    long maximum = 0;
    for (long v : crPixels)
        maximum = std::max(maximum, v & 0xfff);
    EXPECT_EQ(value, maximum);
    EXPECT_GT(value, 0);

    // The same image as MONOCHROME2: the smallest.
    cr->getDataset()->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ASSERT_TRUE(DcmBurnInImage::GetBackgroundValue(cr->getDataset(), value).good());
    // 4096 is above every 12-bit value, so the first sample always replaces it.
    long minimum = 4096;
    for (long v : crPixels)
        minimum = std::min(minimum, v & 0xfff);
    EXPECT_EQ(value, minimum);

    // Colour: 0. Short pixel data: refused.
    auto rgb = Load(PydicomFile("test_files/SC_rgb_small_odd.dcm"));
    // Starting at 9 means the 0 checked below must come from the call.
    value = 9;
    ASSERT_TRUE(DcmBurnInImage::GetBackgroundValue(rgb->getDataset(), value).good());
    EXPECT_EQ(value, 0);
    TruncatePixels(ct->getDataset());
    // Once the pixel data is shorter than a frame, the call is refused with code 7.
    EXPECT_EQ(DcmBurnInImage::GetBackgroundValue(ct->getDataset(), value).code(), 7);
}

TEST(BurnInPhotometricTest, NamesNormalisedToTheToolkitNumbers) {
    // Names are matched regardless of case. An unknown or empty name gives 0.
    const std::pair<const char*, int> cases[] = {{"MONOCHROME1", 2}, {"monochrome2", 3}, {"PALETTE COLOR", 4},
                                                 {"RGB", 5}, {"YBR_FULL_422", 10}, {"YBR_PARTIAL_422", 11},
                                                 {"XYZ", 0}, {"", 0}};
    for (const auto& [name, number] : cases) {
        DcmDataset ds;
        ds.putAndInsertString(DCM_PhotometricInterpretation, name);
        EXPECT_EQ(GetPhotometricInterpretation(&ds), number) << name;
    }
    DcmDataset none;
    // A dataset with no Photometric Interpretation also gives 0.
    EXPECT_EQ(GetPhotometricInterpretation(&none), 0);
}

} // namespace
