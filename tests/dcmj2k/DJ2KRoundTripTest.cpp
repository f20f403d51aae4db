// Lossless round trips through our encoder and decoder, checked as well with an independent
// decoder (gdcmconv), and the lossy encoder's attribute updates.
#include "J2kTestHelpers.h"
#include "TestSupport.h"

#include "dcmtk/dcmdata/dcuid.h"
#include "dcmtk/dcmdata/dcxfer.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cmath>
#include <cstring>

using namespace j2ktest;
using testsupport::TempDir;

namespace {

const ImageSpec kLosslessCases[] = {
    // name               rows cols spp BA  BS signed PC frames PI
    {"Mono8Unsigned",      64,  48, 1,  8,  8, false, 0, 1, "MONOCHROME2"},
    {"Mono8Signed",        33,  17, 1,  8,  8, true,  0, 1, "MONOCHROME2"},
    {"Mono16Unsigned",     64,  64, 1, 16, 16, false, 0, 1, "MONOCHROME2"},
    {"Mono16Signed",       40,  70, 1, 16, 16, true,  0, 1, "MONOCHROME2"},
    {"Mono12Signed",       50,  50, 1, 16, 12, true,  0, 1, "MONOCHROME1"},
    {"Rgb8ByPixel",        30,  41, 3,  8,  8, false, 0, 1, "RGB"},
    {"Rgb8ByPlane",        30,  41, 3,  8,  8, false, 1, 1, "RGB"},
    {"Rgb16ByPixel",       20,  24, 3, 16, 16, false, 0, 1, "RGB"},
    {"Rgb16ByPlane",       20,  24, 3, 16, 16, false, 1, 1, "RGB"},
    {"Mono16MultiFrame",   32,  32, 1, 16, 16, false, 0, 4, "MONOCHROME2"},
    {"Rgb8MultiFramePlane",16,  20, 3,  8,  8, false, 1, 3, "RGB"},
    {"TinyRgb3x3",          3,   3, 3,  8,  8, false, 0, 1, "RGB"},
    {"SinglePixel",         1,   1, 1, 16, 16, true,  0, 1, "MONOCHROME2"},
};

// Each image spec is paired with the flag handed to ScopedCodecs, so every image is run once with
// the flag false and once with it true.
struct RoundTripCase
{
    ImageSpec spec;
    bool cooked;
};

// Each spec in kLosslessCases is added twice, raw first and then cooked, so the 13 specs give 26
// cases. Their names differ only by the Raw or Cooked suffix that the instantiation adds.
std::vector<RoundTripCase> AllRoundTripCases()
{
    std::vector<RoundTripCase> cases;
    for (const ImageSpec& spec : kLosslessCases)
    {
        cases.push_back({spec, false});
        cases.push_back({spec, true});
    }
    return cases;
}

// Colour-by-plane frames rewritten colour-by-pixel.
std::vector<Uint8> Interleave(const std::vector<Uint8>& planes, size_t pixels, size_t frames, size_t bytes)
{
    // The output has the same size as the input. The loops assume exactly three samples per pixel.
    // In the planar input, sample c of pixel i in frame f sits at ((f*3+c)*pixels+i)*bytes. In the
    // output it moves to ((f*pixels+i)*3+c)*bytes. For example, with pixels=4, bytes=1, f=0, c=1
    // and i=2, the byte moves from offset 6 to offset 7.
    std::vector<Uint8> out(planes.size());
    for (size_t f = 0; f < frames; ++f)
        for (size_t c = 0; c < 3; ++c)
            for (size_t i = 0; i < pixels; ++i)
                std::memcpy(&out[((f * pixels + i) * 3 + c) * bytes], &planes[((f * 3 + c) * pixels + i) * bytes], bytes);
    return out;
}

// Gives gtest the same readable label that the instantiation's name generator builds, instead of a
// byte dump of the struct.
void PrintTo(const RoundTripCase& c, std::ostream* out)
{
    *out << std::string(c.spec.name) + (c.cooked ? "Cooked" : "Raw");
}

class LosslessRoundTrip : public ::testing::TestWithParam<RoundTripCase>
{
};

TEST_P(LosslessRoundTrip, DecodesToTheOriginalPixelsWithOursAndWithGdcm)
{
    const RoundTripCase& param = GetParam();
    ScopedCodecs codecs(param.cooked);
    TempDir dir;
    auto original = MakeImage(param.spec);
    const std::vector<Uint8> expected = NativePixels(original->getDataset());
    ASSERT_FALSE(expected.empty());
    OFString originalUid;
    original->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, originalUid);

    DcmFileFormat encoded(*original);
    ASSERT_TRUE(encoded.getDataset()->chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr).good());
    // Checks that the encoded representation is present and writable in this syntax before saving.
    // A failed encode would otherwise show up only as a save error.
    ASSERT_TRUE(encoded.getDataset()->canWriteXfer(EXS_JPEG2000LosslessOnly));
    auto reloaded = SaveAndLoad(encoded, dir.file("j2k.dcm"), EXS_JPEG2000LosslessOnly);
    ASSERT_TRUE(reloaded);
    // The syntax the file was read in proves that the saved pixel data really is encapsulated JPEG
    // 2000, not native data written under another syntax.
    EXPECT_EQ(reloaded->getDataset()->getOriginalXfer(), EXS_JPEG2000LosslessOnly);

    // Lossless with the default UID mode keeps the instance.
    OFString uid;
    reloaded->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid);
    EXPECT_EQ(uid, originalUid);
    Uint16 bitsAllocated = 0;
    reloaded->getDataset()->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    EXPECT_EQ(bitsAllocated, param.spec.bitsAllocated);

    // Decoding must give back the native bytes exactly, since lossless means byte-for-byte
    // equality, including the sign and the unused high bits.
    ASSERT_TRUE(Decompress(*reloaded).good());
    EXPECT_EQ(NativePixels(reloaded->getDataset()), expected);

    OFString photometric;
    reloaded->getDataset()->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    EXPECT_EQ(photometric, param.spec.photometric);
    // A single-frame image must not gain a Number of Frames element anywhere on the encode and
    // decode path.
    if (param.spec.frames == 1)
    {
        EXPECT_FALSE(reloaded->getDataset()->tagExists(DCM_NumberOfFrames));
    }

    // An independent decoder reads what we wrote to the same pixels.
    ASSERT_TRUE(RunCommand("gdcmconv --raw " + Quote(dir.file("j2k.dcm")) + " " + Quote(dir.file("raw.dcm"))));
    auto gdcm = Load(dir.file("raw.dcm"));
    ASSERT_TRUE(gdcm);
    // gdcmconv writes colour pixels interleaved whatever the source's layout.
    Uint16 gdcmPlanar = 0;
    gdcm->getDataset()->findAndGetUint16(DCM_PlanarConfiguration, gdcmPlanar);
    // The comparison targets stay equal to the original unless gdcmconv's planar configuration
    // differs from the spec's. That happens only for the by-plane colour cases, whose planes are
    // then interleaved. For example, Rgb8ByPlane uses 41*30=1230 pixels, one frame and one byte
    // per sample.
    std::vector<Uint8> comparable = expected;
    if (param.spec.samples == 3 && gdcmPlanar != param.spec.planar)
        comparable = Interleave(expected, size_t(param.spec.rows) * param.spec.columns, param.spec.frames,
                                param.spec.bitsAllocated / 8);
    EXPECT_EQ(NativePixels(gdcm->getDataset()), comparable);
}

INSTANTIATE_TEST_SUITE_P(Images, LosslessRoundTrip, ::testing::ValuesIn(AllRoundTripCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) {
                             return std::string(info.param.spec.name) + (info.param.cooked ? "Cooked" : "Raw");
                         });

TEST(LosslessRoundTrip, JPEG2000SyntaxWithRatioOneIsLosslessAndKeepsTheInstance)
{
    ScopedCodecs codecs;
    // Index 3 is Mono16Signed, so reordering kLosslessCases changes what this test covers.
    auto original = MakeImage(kLosslessCases[3]);
    const auto expected = NativePixels(original->getDataset());
    OFString originalUid;
    original->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, originalUid);

    // With a ratio of 1, the general JPEG 2000 syntax is expected to take the lossless path: no
    // lossy attributes and the same SOP Instance UID.
    DJ2KRepresentationParameter ratioOne(1);
    DcmDataset* ds = original->getDataset();
    ASSERT_TRUE(ds->chooseRepresentation(EXS_JPEG2000, &ratioOne).good());
    // Dropping the native representation forces the later switch back to Little Endian Explicit to
    // really decode the stream, rather than reuse the pixels it started from.
    ds->removeAllButCurrentRepresentations();
    EXPECT_FALSE(ds->tagExists(DCM_LossyImageCompression));
    EXPECT_FALSE(ds->tagExists(DCM_DerivationDescription));
    OFString uid;
    ds->findAndGetOFString(DCM_SOPInstanceUID, uid);
    EXPECT_EQ(uid, originalUid);
    ASSERT_TRUE(ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    EXPECT_EQ(NativePixels(ds), expected);
}

TEST(LosslessRoundTrip, AlwaysCreatingUidsGivesLosslessCopiesANewInstance)
{
    // With EJ2KUC_always, even a lossless encode replaces the instance UID. This is checked
    // directly after chooseRepresentation, without saving.
    ScopedCodecs codecs(true, EJ2KUC_always);
    // Index 0 is Mono8Unsigned.
    auto original = MakeImage(kLosslessCases[0]);
    OFString before;
    original->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, before);
    ASSERT_TRUE(original->getDataset()->chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr).good());
    OFString after;
    original->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, after);
    EXPECT_NE(before, after);
}

// ---------------------------------------------------------------------------------------------

double MeanAbsoluteDifference16(const std::vector<Uint8>& a, const std::vector<Uint8>& b)
{
    // Each pair of bytes is read as an unsigned 16-bit sample in host order, and only the shorter
    // buffer's length is compared. For example, {100,110} against {104,100} gives (4+10)/2=7. If
    // either buffer has fewer than two bytes, 1e9 is returned so that a "less than" check fails
    // instead of passing on nothing.
    const size_t n = std::min(a.size(), b.size()) / 2;
    double sum = 0;
    for (size_t i = 0; i < n; ++i)
    {
        Uint16 x = 0, y = 0;
        std::memcpy(&x, &a[2 * i], 2);
        std::memcpy(&y, &b[2 * i], 2);
        sum += std::fabs(double(x) - double(y));
    }
    return n ? sum / double(n) : 1e9;
}

TEST(LossyEncoding, SetsTheLossyAttributesAndANewInstance)
{
    ScopedCodecs codecs;
    TempDir dir;
    const ImageSpec spec = {"Mono12", 128, 128, 1, 16, 12, false, 0, 1, "MONOCHROME2"};
    auto file = MakeImage(spec);
    DcmDataset* ds = file->getDataset();
    // A smooth image, as lossy coding is meant for.
    std::vector<Uint16> smooth(size_t(spec.rows) * spec.columns);
    // The samples vary slowly along the columns (i%columns) and the rows (i/columns). They range
    // from 500 to 3500, which fits the 12 bits stored.
    for (size_t i = 0; i < smooth.size(); ++i)
        smooth[i] = static_cast<Uint16>(2000 + 1500 * std::sin(double(i % spec.columns) / 9.0) * std::cos(double(i / spec.columns) / 13.0));
    // The synthetic image replaces the generated pixel data before the original pixels are
    // captured as the reference.
    ds->putAndInsertUint16Array(DCM_PixelData, smooth.data(), static_cast<unsigned long>(smooth.size()));
    const auto expected = NativePixels(ds);
    OFString before;
    ds->findAndGetOFString(DCM_SOPInstanceUID, before);

    DJ2KRepresentationParameter ratio10(10);
    // A requested ratio of 10 is checked below only loosely: the achieved ratio must lie strictly
    // between 5 and 20.
    ASSERT_TRUE(ds->chooseRepresentation(EXS_JPEG2000, &ratio10).good());

    OFString value;
    EXPECT_TRUE(ds->findAndGetOFString(DCM_LossyImageCompression, value).good());
    EXPECT_EQ(value, "01");
    EXPECT_TRUE(ds->findAndGetOFStringArray(DCM_LossyImageCompressionMethod, value).good());
    EXPECT_EQ(value, "ISO_15444_1");
    ASSERT_TRUE(ds->findAndGetOFStringArray(DCM_LossyImageCompressionRatio, value).good());
    const double achieved = std::atof(value.c_str());
    EXPECT_GT(achieved, 5.0);
    EXPECT_LT(achieved, 20.0);
    ds->findAndGetOFString(DCM_DerivationDescription, value);
    // Only the fixed 39-character prefix is compared, because the factor that follows it is
    // whatever the encoder achieved.
    EXPECT_EQ(value.substr(0, 39), "JPEG 2000 irreversible (lossy), factor ");
    EXPECT_TRUE(ds->tagExists(DCM_DerivationCodeSequence));
    // Value 0 of Image Type must become DERIVED after lossy coding.
    ds->findAndGetOFString(DCM_ImageType, value, 0);
    EXPECT_EQ(value, "DERIVED");
    OFString after;
    ds->findAndGetOFString(DCM_SOPInstanceUID, after);
    EXPECT_NE(before, after);

    // What we wrote is a valid lossy image: both decoders give pixels close to the original.
    auto reloaded = SaveAndLoad(*file, dir.file("lossy.dcm"), EXS_JPEG2000);
    ASSERT_TRUE(reloaded);
    ASSERT_TRUE(Decompress(*reloaded).good());
    const auto ours = NativePixels(reloaded->getDataset());
    ASSERT_EQ(ours.size(), expected.size());
    EXPECT_LT(MeanAbsoluteDifference16(ours, expected), 10.0);

    ASSERT_TRUE(RunCommand("gdcmconv --raw " + Quote(dir.file("lossy.dcm")) + " " + Quote(dir.file("raw.dcm"))));
    auto gdcm = Load(dir.file("raw.dcm"));
    ASSERT_TRUE(gdcm);
    // gdcmconv must agree exactly with our decoder on the lossy stream, not just come close to the
    // original.
    EXPECT_EQ(NativePixels(gdcm->getDataset()), ours);
}

// Sets up pre-existing lossy attributes before a further lossy encode. After the encode, ratio and
// method must have the same value count, and the method list is padded where earlier methods were
// unknown.
struct LossyHistoryCase
{
    const char* name;
    const char* oldRatio;  // nullptr: absent
    const char* oldMethod; // nullptr: absent
    unsigned expectedCount;
    const char* expectedMethod;
};

void PrintTo(const LossyHistoryCase& c, std::ostream* out)
{
    *out << c.name;
}

class LossyHistory : public ::testing::TestWithParam<LossyHistoryCase>
{
};

TEST_P(LossyHistory, MethodAndRatioKeepTheirHistoryInStep)
{
    const LossyHistoryCase& c = GetParam();
    ScopedCodecs codecs;
    auto file = MakeImage({"Mono8", 64, 64, 1, 8, 8, false, 0, 1, "MONOCHROME2"});
    DcmDataset* ds = file->getDataset();
    if (c.oldRatio)
        ds->putAndInsertString(DCM_LossyImageCompressionRatio, c.oldRatio);
    if (c.oldMethod)
        ds->putAndInsertString(DCM_LossyImageCompressionMethod, c.oldMethod);
    // An earlier derivation description must survive inside the new one, in brackets.
    ds->putAndInsertString(DCM_DerivationDescription, "earlier step");

    DJ2KRepresentationParameter ratio5(5);
    ASSERT_TRUE(ds->chooseRepresentation(EXS_JPEG2000, &ratio5).good());

    DcmElement* ratio = nullptr;
    DcmElement* method = nullptr;
    ASSERT_TRUE(ds->findAndGetElement(DCM_LossyImageCompressionRatio, ratio).good());
    ASSERT_TRUE(ds->findAndGetElement(DCM_LossyImageCompressionMethod, method).good());
    // Ratio and method must stay in step: one value per lossy step so far.
    EXPECT_EQ(ratio->getVM(), c.expectedCount);
    EXPECT_EQ(method->getVM(), c.expectedCount);
    OFString text;
    ds->findAndGetOFStringArray(DCM_LossyImageCompressionMethod, text);
    EXPECT_EQ(text, c.expectedMethod);
    ds->findAndGetOFString(DCM_DerivationDescription, text);
    EXPECT_NE(text.find(" [earlier step]"), OFString_npos);
}

// In TwoRatiosNoMethod, two earlier ratios with no method give three method values: two empty ones
// and then ISO_15444_1. In C++ source that list is written "\\\\ISO_15444_1".
INSTANTIATE_TEST_SUITE_P(
    Attributes, LossyHistory,
    ::testing::Values(LossyHistoryCase{"Fresh", nullptr, nullptr, 1, "ISO_15444_1"},
                      LossyHistoryCase{"OneEarlier", "8", "ISO_10918_1", 2, "ISO_10918_1\\ISO_15444_1"},
                      LossyHistoryCase{"TwoRatiosNoMethod", "8\\3", nullptr, 3, "\\\\ISO_15444_1"}),
    [](const ::testing::TestParamInfo<LossyHistoryCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------

TEST(EncoderFailures, TooShortPixelDataIsRefusedWithoutReadingPastIt)
{
    ScopedCodecs codecs(false);
    auto file = MakeImage({"Mono16", 16, 16, 1, 16, 16, false, 0, 1, "MONOCHROME2"});
    DcmDataset* ds = file->getDataset();
    // The header now claims a huge multi-frame image over 512 bytes of pixel data; the size
    // must be computed without wrapping around.
    ds->putAndInsertUint16(DCM_Rows, 65535);
    ds->putAndInsertUint16(DCM_Columns, 65535);
    ds->putAndInsertString(DCM_NumberOfFrames, "2");
    const OFCondition result = ds->chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr);
    EXPECT_TRUE(result.bad());
    // After the failure, no JPEG 2000 representation may be left behind that could be written.
    EXPECT_FALSE(ds->canWriteXfer(EXS_JPEG2000LosslessOnly));
}

TEST(EncoderFailures, RawEncodingReportsTheShortBufferCondition)
{
    DJ2KCodecParameter param(OFFalse, 0, OFTrue, EJ2KUC_default, OFFalse);
    DJ2KEncoderLossLessOnly encoder;
    auto file = MakeImage({"Mono16", 16, 16, 1, 16, 16, false, 0, 1, "MONOCHROME2"});
    DcmDataset* ds = file->getDataset();
    DcmElement* pixelData = nullptr;
    ASSERT_TRUE(ds->findAndGetElement(DCM_PixelData, pixelData).good());
    DcmStack stack;
    // The dataset is pushed below its pixel data element, so the encoder finds both on the stack
    // as it does when reached through chooseRepresentation.
    stack.push(ds);
    stack.push(pixelData);
    // The buffer has 100 words, passed as 200 bytes, while one 16x16 frame of 16-bit samples needs
    // 512 bytes.
    std::vector<Uint16> shortBuffer(100);
    DcmPixelSequence* sequence = nullptr;
    OFBool removeOld = OFFalse;
    const OFCondition result = encoder.encode(shortBuffer.data(), 200, nullptr, sequence, &param, stack, removeOld);
    EXPECT_EQ(result, EC_J2KUncompressedBufferTooSmall);
    // On failure, no pixel sequence is handed back to the caller.
    EXPECT_EQ(sequence, nullptr);
}

TEST(EncoderFailures, PaletteImagesAreEncodedRawEvenWhenCookedIsPreferred)
{
    ScopedCodecs codecs(true);
    auto file = MakeImage({"Palette", 20, 20, 1, 8, 8, false, 0, 1, "PALETTE COLOR"});
    DcmDataset* ds = file->getDataset();
    const auto expected = NativePixels(ds);
    // A palette image is encoded and then decoded again. It must come back byte-for-byte even
    // though the cooked flag is set.
    ASSERT_TRUE(ds->chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr).good());
    ds->removeAllButCurrentRepresentations();
    ASSERT_TRUE(ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    EXPECT_EQ(NativePixels(ds), expected);
}

// The decoder only goes from either JPEG 2000 syntax to a native one. The lossy encoder goes from
// native to general JPEG 2000 only. The lossless encoder goes from native to the lossless-only
// syntax.
TEST(CodecInterfaces, CanChangeCoding)
{
    DJ2KDecoder decoder;
    DJ2KEncoderLossLessOnly lossless;
    DJ2KEncoder lossy;
    EXPECT_TRUE(decoder.canChangeCoding(EXS_JPEG2000, EXS_LittleEndianExplicit));
    EXPECT_TRUE(decoder.canChangeCoding(EXS_JPEG2000LosslessOnly, EXS_LittleEndianImplicit));
    EXPECT_FALSE(decoder.canChangeCoding(EXS_JPEG2000, EXS_JPEGProcess1));
    EXPECT_FALSE(decoder.canChangeCoding(EXS_LittleEndianExplicit, EXS_JPEG2000LosslessOnly));
    EXPECT_TRUE(lossy.canChangeCoding(EXS_LittleEndianExplicit, EXS_JPEG2000));
    EXPECT_FALSE(lossy.canChangeCoding(EXS_JPEGProcess1, EXS_JPEG2000));
    EXPECT_FALSE(lossy.canChangeCoding(EXS_LittleEndianExplicit, EXS_JPEG2000LosslessOnly));
    EXPECT_TRUE(lossless.canChangeCoding(EXS_LittleEndianExplicit, EXS_JPEG2000LosslessOnly));
}

TEST(CodecInterfaces, RepresentationParametersCompareByRatio)
{
    // Equality is tested through base-class references, as the registry uses them: ratio 10
    // against 10 is equal, 10 against 1 is not. The clone must compare equal and keep its class
    // name.
    DJ2KRepresentationParameter a(10), b(10), c(1);
    // Through the toolkit's interface, as the codec registry compares them.
    const DcmRepresentationParameter& other = b;
    const DcmRepresentationParameter& lossless = c;
    EXPECT_TRUE(a == other);
    EXPECT_FALSE(a == lossless);
    std::unique_ptr<DcmRepresentationParameter> copy(a.clone());
    EXPECT_TRUE(*copy == a);
    EXPECT_STREQ(copy->className(), "DJ2KRepresentationParameter");
}

} // namespace

namespace {

// Each parameter is a file name under test_files in pydicom's test data.
class RealFileRoundTrip : public ::testing::TestWithParam<const char*>
{
};

// pydicom's real images through our encoder: our decoder and gdcmconv both give the original.
TEST_P(RealFileRoundTrip, EncodesLosslessly)
{
    ScopedCodecs codecs;
    TempDir dir;
    auto file = Load(testsupport::PydicomFile(std::string("test_files/") + GetParam()));
    ASSERT_TRUE(file);
    // Decompress is needed for the RLE-coded files. Removing the other representations then leaves
    // the native pixels as the only source for the encoder.
    ASSERT_TRUE(Decompress(*file).good()); // the RLE ones
    file->getDataset()->removeAllButCurrentRepresentations();
    const auto expected = NativePixels(file->getDataset());
    ASSERT_FALSE(expected.empty());
    ASSERT_TRUE(file->getDataset()->chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr).good());
    auto reloaded = SaveAndLoad(*file, dir.file("j2k.dcm"), EXS_JPEG2000LosslessOnly);
    ASSERT_TRUE(reloaded);
    ASSERT_TRUE(Decompress(*reloaded).good());
    EXPECT_EQ(NativePixels(reloaded->getDataset()), expected);

    ASSERT_TRUE(RunCommand("gdcmconv --raw " + Quote(dir.file("j2k.dcm")) + " " + Quote(dir.file("raw.dcm"))));
    auto gdcm = Load(dir.file("raw.dcm"));
    ASSERT_TRUE(gdcm);
    EXPECT_EQ(NativePixels(gdcm->getDataset()), expected);
}

// (gdcmconv cannot handle 16-bit colour multi-frames even uncompressed: the single frame it is.)
INSTANTIATE_TEST_SUITE_P(Pydicom, RealFileRoundTrip,
                         ::testing::Values("CT_small.dcm", "MR_small.dcm", "SC_rgb_small_odd.dcm",
                                           "SC_rgb_rle_2frame.dcm", "SC_rgb_rle_16bit.dcm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // The extension is cut off and every character that is not
                             // alphanumeric becomes '_', since gtest test names allow only
                             // letters, digits and underscores. For example, SC_rgb_small_odd.dcm
                             // becomes SC_rgb_small_odd.
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// Cooked encoding keeps Bits Stored only: an overlay in the spare bit 12 is moved into its own
// Overlay Data element first, and the pixels lose that bit.
TEST(CookedEncoding, EmbeddedOverlayGetsItsOwnElement)
{
    ScopedCodecs codecs(true);
    auto file = MakeImage({"Mono12", 16, 16, 1, 16, 12, false, 0, 1, "MONOCHROME2"});
    DcmDataset* ds = file->getDataset();
    std::vector<Uint8> bytes = NativePixels(ds);
    std::vector<Uint16> words(bytes.size() / 2);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    std::vector<Uint16> withOverlay(words);
    // Every third sample gets bit 12 set. That bit lies just above the 12 bits stored (bits 0 to
    // 11), which is where the overlay attributes below place it.
    for (size_t i = 0; i < withOverlay.size(); i += 3)
        withOverlay[i] |= 0x1000;
    ds->putAndInsertUint16Array(DCM_PixelData, withOverlay.data(), static_cast<unsigned long>(withOverlay.size()));
    // These attributes describe an overlay in group 6000: 16 rows by 16 columns, type G, origin
    // 1\1, bits allocated 16 and bit position 12.
    ds->putAndInsertUint16(DcmTagKey(0x6000, 0x0010), 16);
    ds->putAndInsertUint16(DcmTagKey(0x6000, 0x0011), 16);
    ds->putAndInsertString(DcmTagKey(0x6000, 0x0040), "G");
    const Sint16 origin[2] = {1, 1};
    // Two inserts at positions 0 and 1 build the two-valued Overlay Origin.
    ds->putAndInsertSint16(DcmTagKey(0x6000, 0x0050), origin[0], 0);
    ds->putAndInsertSint16(DcmTagKey(0x6000, 0x0050), origin[1], 1);
    ds->putAndInsertUint16(DcmTagKey(0x6000, 0x0100), 16);
    ds->putAndInsertUint16(DcmTagKey(0x6000, 0x0102), 12);

    ASSERT_TRUE(ds->chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr).good());
    ds->removeAllButCurrentRepresentations();
    // The overlay must now have its own Overlay Data element, one bit per overlay pixel, at bit
    // position 0.
    EXPECT_TRUE(ds->tagExists(DcmTagKey(0x6000, 0x3000)));
    Uint16 value = 0;
    ds->findAndGetUint16(DcmTagKey(0x6000, 0x0100), value);
    EXPECT_EQ(value, 1);
    ds->findAndGetUint16(DcmTagKey(0x6000, 0x0102), value);
    EXPECT_EQ(value, 0);
    ds->findAndGetUint16(DCM_BitsStored, value);
    EXPECT_EQ(value, 12);

    ASSERT_TRUE(ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    // After decoding, the pixels must equal the originals without bit 12. The overlay therefore
    // lives only in its own element.
    EXPECT_EQ(NativePixels(ds), bytes);
}

} // namespace
