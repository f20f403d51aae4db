/*
 * Tests for DcmConverter on pydicom sample images. NativeSource decodes each image to explicit
 * little endian, optionally reorders its planes, and reloads it so that only native pixels remain.
 * Every source image is compressed with five lossless target syntaxes, saved, reloaded and decoded
 * by fresh converters, and the pixels must compare equal. Further tests check that lossy encodings
 * set the lossy attributes and a new instance UID, how missing arguments, missing settings and
 * fall back syntaxes are handled, and the icon sequence correction. The last tests cover codec
 * registration lasting while any converter exists, and four threads converting at once.
 */
#include "DcmConverter.h"

#include "Dicom/Settings/DcmCodecParams.h"
#include "ConverterTestSupport.h"
#include "NetworkTestSupport.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <ostream>
#include <thread>

using convtest::InterleavedPixels;
using convtest::LoadPydicom;
using convtest::SaveAndLoad;

namespace {

// Passed to every converter here; the log checks expect each converter line to begin with this
// prefix.
const char* kPrefix = "[1] <2>: ";

// The native test images, each prepared from a real pydicom file.
struct SourceCase {
    const char* name;
    const char* file;
    int planar; // -1: as the file has it
};

// Entries with planar 0 or 1 are rewritten in that order, so one RLE file yields both
// colour-by-pixel and colour-by-plane inputs. Monochrome entries must keep -1, because
// SetPlanarConfiguration refuses images with fewer than two samples.
const SourceCase kSources[] = {
    {"Mono8", "image_dfl.dcm", -1},
    {"Mono16Signed", "CT_small.dcm", -1},
    {"Mono16Unsigned", "JPGExtended.dcm", -1},
    {"RgbPlanar0", "SC_rgb_rle.dcm", 0},
    {"RgbPlanar1", "SC_rgb_rle.dcm", 1},
    {"RgbMultiFrame", "SC_rgb_rle_2frame.dcm", 0},
    {"Rgb16MultiFramePlanar0", "SC_rgb_rle_16bit_2frame.dcm", 0},
    {"Rgb16MultiFramePlanar1", "SC_rgb_rle_16bit_2frame.dcm", 1},
    {"Rgb16Planar1", "SC_rgb_rle_16bit.dcm", 1},
};

// A native copy of a pydicom file (decoded where the file is compressed).
std::unique_ptr<DcmFileFormat> NativeSource(const SourceCase& source, const DcmCodecParams& params)
{
    auto file = LoadPydicom(source.file);
    if (!file)
        return nullptr;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    if (converter.Convert(file->getDataset(), &native, nullptr, nullptr, nullptr).bad())
        return nullptr;
    // A failed reorder discards the source, rather than testing an image whose order is not the
    // declared one.
    if (source.planar >= 0 && !convtest::SetPlanarConfiguration(file->getDataset(), Uint16(source.planar)))
        return nullptr;
    // Only the native representation is kept, as if read from an uncompressed file.
    testsupport::TempDir dir;
    // Saving and reloading drops the encapsulated representation the dataset may still hold. The
    // TempDir is removed on return, which the in-memory load of SaveAndLoad allows.
    return SaveAndLoad(file->getDataset(), dir.file("native.dcm"), EXS_LittleEndianExplicit);
}

struct RoundTripCase {
    SourceCase source;
    E_TransferSyntax target;
};

// Every source paired with every lossless target: 9 sources x 5 syntaxes gives 45 cases.
std::vector<RoundTripCase> AllRoundTrips()
{
    std::vector<RoundTripCase> cases;
    for (const auto& source : kSources)
        for (E_TransferSyntax target : {EXS_JPEGProcess14SV1, EXS_JPEGLSLossless, EXS_RLELossless,
                                        EXS_JPEG2000LosslessOnly, EXS_JPEG2000})
            cases.push_back({source, target});
    return cases;
}

std::string CaseName(const RoundTripCase& c)
{
    std::string target;
    // default catches EXS_JPEG2000, the only other target AllRoundTrips produces.
    switch (c.target) {
    case EXS_JPEGProcess14SV1: target = "JpegLossless"; break;
    case EXS_JPEGLSLossless: target = "JpegLsLossless"; break;
    case EXS_RLELossless: target = "Rle"; break;
    case EXS_JPEG2000LosslessOnly: target = "J2kLosslessOnly"; break;
    default: target = "J2kRatio1"; break;
    }
    return std::string(c.source.name) + "_" + target;
}

// GoogleTest uses this overload to print the parameter in failure messages, instead of a byte
// dump.
void PrintTo(const RoundTripCase& c, std::ostream* out)
{
    *out << CaseName(c);
}

// Compresses, writes, reads back and decompresses with fresh converters each time: the
// pixels that come back must be the very pixels that went in.
void ExpectExactRoundTrip(DcmFileFormat& source, E_TransferSyntax target, const DcmCodecParams& params)
{
    // The reference pixels are taken in colour-by-pixel order. A decode that comes back in the
    // other planar configuration still compares equal.
    const std::vector<Uint8> before = InterleavedPixels(source.getDataset());
    ASSERT_FALSE(before.empty());
    // Compresses a copy, so the source keeps its native pixels and its original Lossy Image
    // Compression value for the comparisons below.
    DcmDataset copy(*source.getDataset());
    const DcmXfer targetXfer(target);
    double ratio = 0.0;
    // Both start at values the converter must overwrite: usedFallback must come back false and
    // ratio above zero.
    bool usedFallback = true;
    {
        DcmConverter converter(kPrefix, &params);
        ASSERT_TRUE(converter.Convert(&copy, &targetXfer, nullptr, &usedFallback, &ratio).good());
    }
    EXPECT_FALSE(usedFallback);
    EXPECT_GT(ratio, 0.0);

    testsupport::TempDir dir;
    // Writing in the target syntax and reading back leaves only the compressed stream for the
    // decoder to work from.
    auto compressed = SaveAndLoad(&copy, dir.file("compressed.dcm"), target);
    ASSERT_TRUE(compressed);
    // Confirms the file really was written in the target syntax and not in some other syntax.
    ASSERT_EQ(compressed->getDataset()->getOriginalXfer(), target);
    // Lossless compression leaves the image's lossy history as it was.
    OFString lossyBefore, lossyAfter;
    source.getDataset()->findAndGetOFString(DCM_LossyImageCompression, lossyBefore);
    compressed->getDataset()->findAndGetOFString(DCM_LossyImageCompression, lossyAfter);
    EXPECT_EQ(lossyAfter, lossyBefore);

    const DcmXfer native(EXS_LittleEndianExplicit);
    DcmConverter converter(kPrefix, &params);
    ASSERT_TRUE(converter.Convert(compressed->getDataset(), &native, nullptr, nullptr, nullptr).good());
    // Decoded from the reloaded compressed stream; its size must match before the bytes are
    // compared.
    const std::vector<Uint8> after = InterleavedPixels(compressed->getDataset());
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(after == before) << "pixels differ after the round trip";

    // The Photometric Interpretation must also survive the round trip unchanged.
    OFString photometric;
    source.getDataset()->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    OFString photometricAfter;
    compressed->getDataset()->findAndGetOFString(DCM_PhotometricInterpretation, photometricAfter);
    EXPECT_EQ(photometricAfter, photometric);
}

class ConverterRoundTrip : public testing::TestWithParam<RoundTripCase> {};

TEST_P(ConverterRoundTrip, LosslessSyntaxesGiveBackTheExactPixels)
{
    const DcmCodecParams params;
    auto source = NativeSource(GetParam().source, params);
    ASSERT_TRUE(source) << GetParam().source.file;
    ExpectExactRoundTrip(*source, GetParam().target, params);
}

INSTANTIATE_TEST_SUITE_P(AllImages, ConverterRoundTrip, testing::ValuesIn(AllRoundTrips()),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return CaseName(info.param); });

struct LossyCase {
    const char* file;
    E_TransferSyntax target;
    int j2kRatio;
    const char* method;
    const char* logLine;
};

// Builds a name from file, syntax name and ratio. Every character that is not alphanumeric becomes
// '_', because GoogleTest only accepts letters, digits and underscores in parameter names.
std::string LossyName(const LossyCase& c)
{
    std::string name = std::string(c.file) + "_" + DcmXfer(c.target).getXferName() + "_" + std::to_string(c.j2kRatio);
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return name;
}

void PrintTo(const LossyCase& c, std::ostream* out)
{
    *out << LossyName(c);
}

class ConverterLossy : public testing::TestWithParam<LossyCase> {};

TEST_P(ConverterLossy, LossyEncodingsMarkTheImage)
{
    DcmCodecParams params;
    // Only the JPEG 2000 case uses a ratio other than 1; its 10 shows up as "~1:10" in the
    // expected log line.
    params.j2kRatio = GetParam().j2kRatio;
    // An unnamed source case with planar -1, so the file's pixel order is kept.
    auto source = NativeSource({"", GetParam().file, -1}, params);
    ASSERT_TRUE(source);
    OFString uidBefore;
    source->getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uidBefore);

    // Capture starts before the converter is built, so that every line it logs is seen.
    nettest::LogCapture log;
    const DcmXfer target(GetParam().target);
    DcmConverter converter(kPrefix, &params);
    ASSERT_TRUE(converter.Convert(source->getDataset(), &target, nullptr, nullptr, nullptr).good());
    EXPECT_TRUE(log.Contains(std::string(kPrefix) + GetParam().logLine));

    DcmDataset* dataset = source->getDataset();
    OFString lossy, method, ratio, uidAfter;
    EXPECT_TRUE(dataset->findAndGetOFString(DCM_LossyImageCompression, lossy).good());
    // "01" is the value that marks an image as lossy compressed.
    EXPECT_EQ(lossy, "01");
    EXPECT_TRUE(dataset->findAndGetOFString(DCM_LossyImageCompressionMethod, method).good());
    EXPECT_EQ(method, GetParam().method);
    EXPECT_TRUE(dataset->findAndGetOFString(DCM_LossyImageCompressionRatio, ratio).good());
    EXPECT_FALSE(ratio.empty());
    // A lossy image is another image: it gets its own instance UID.
    dataset->findAndGetOFString(DCM_SOPInstanceUID, uidAfter);
    EXPECT_NE(uidAfter, uidBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Codecs, ConverterLossy,
    testing::Values(LossyCase{"image_dfl.dcm", EXS_JPEGProcess1, 1, "ISO_10918_1", "Conversion is lossy (JPEG quality 90)"},
                    LossyCase{"image_dfl.dcm", EXS_JPEGLSLossy, 1, "ISO_14495_1", "Conversion is lossy"},
                    LossyCase{"CT_small.dcm", EXS_JPEG2000, 10, "ISO_15444_1",
                              "Conversion is lossy (JPEG 2000 ratio ~1:10)"}),
    [](const testing::TestParamInfo<LossyCase>& info) { return LossyName(info.param); });

TEST(Converter, RefusesMissingArgumentsAndConvertsNothingWithoutSettings)
{
    const DcmCodecParams params;
    auto file = LoadPydicom("CT_small.dcm");
    ASSERT_TRUE(file);
    const DcmXfer target(EXS_RLELossless);
    DcmConverter converter(kPrefix, &params);
    // A null dataset or a null target is refused with EC_IllegalParameter before anything else.
    EXPECT_EQ(converter.Convert(nullptr, &target, nullptr, nullptr, nullptr), EC_IllegalParameter);
    EXPECT_EQ(converter.Convert(file->getDataset(), nullptr, nullptr, nullptr, nullptr), EC_IllegalParameter);

    // Without codec settings the conversion fails. usedFallback is cleared, the ratio is reported
    // as 1.0, and the dataset keeps its native representation with no RLE one added.
    DcmConverter unconfigured(kPrefix, nullptr);
    bool usedFallback = true;
    double ratio = 0.0;
    EXPECT_TRUE(unconfigured.Convert(file->getDataset(), &target, nullptr, &usedFallback, &ratio).bad());
    EXPECT_FALSE(usedFallback);
    EXPECT_EQ(ratio, 1.0);
    EXPECT_TRUE(file->getDataset()->hasRepresentation(EXS_LittleEndianExplicit, nullptr));
    EXPECT_FALSE(file->getDataset()->hasRepresentation(EXS_RLELossless, nullptr));
}

TEST(Converter, FallBackIsUsedOnlyWhenGivenAndKnown)
{
    const DcmCodecParams params;
    // MPEG-2 is the target here, and the test expects direct conversion to it to fail, so only a
    // fall back syntax can succeed.
    const DcmXfer noCodec(EXS_MPEG2MainProfileAtMainLevel);
    const DcmXfer implicit(EXS_LittleEndianImplicit);
    const DcmXfer unknown(EXS_Unknown);

    auto jpeg = LoadPydicom("SC_rgb_jpeg_dcmtk.dcm");
    ASSERT_TRUE(jpeg);
    {
        nettest::LogCapture log;
        DcmConverter converter(kPrefix, &params);
        bool usedFallback = false;
        double ratio = 0.0;
        // The failed MPEG-2 attempt is followed by a conversion to implicit little endian, and
        // usedFallback reports that this happened.
        EXPECT_TRUE(converter.Convert(jpeg->getDataset(), &noCodec, &implicit, &usedFallback, &ratio).good());
        EXPECT_TRUE(usedFallback);
        // Against the decompressed pixels: the JPEG stream is smaller than they are.
        EXPECT_LT(ratio, 1.0);
        EXPECT_TRUE(log.Contains(std::string(kPrefix) + "Conversion failed, try fall back syntax ("));
        EXPECT_TRUE(jpeg->getDataset()->canWriteXfer(EXS_LittleEndianImplicit, EXS_Unknown));
    }
    // An unknown fall back syntax and a null one are both left untried: the call fails and
    // usedFallback stays false.
    for (const DcmXfer* fallback : {&unknown, static_cast<const DcmXfer*>(nullptr)}) {
        auto file = LoadPydicom("CT_small.dcm");
        ASSERT_TRUE(file);
        DcmConverter converter(kPrefix, &params);
        bool usedFallback = true;
        EXPECT_TRUE(converter.Convert(file->getDataset(), &noCodec, fallback, &usedFallback, nullptr).bad());
        EXPECT_FALSE(usedFallback);
    }
}

// A structured report without pixel data converts successfully and reports a ratio of exactly 1.0.
TEST(Converter, DatasetWithoutPixelDataHasRatioOne)
{
    const DcmCodecParams params;
    auto report = LoadPydicom("reportsi.dcm");
    ASSERT_TRUE(report);
    const DcmXfer target(EXS_LittleEndianImplicit);
    DcmConverter converter(kPrefix, &params);
    double ratio = 0.0;
    EXPECT_TRUE(converter.Convert(report->getDataset(), &target, nullptr, nullptr, &ratio).good());
    EXPECT_EQ(ratio, 1.0);
}

TEST(Converter, TranscodingGoesThroughExplicitLittleEndian)
{
    const DcmCodecParams params;
    auto file = LoadPydicom("SC_rgb_jpeg_dcmtk.dcm");
    ASSERT_TRUE(file);
    nettest::LogCapture log;
    const DcmXfer target(EXS_JPEG2000LosslessOnly);
    DcmConverter converter(kPrefix, &params);
    ASSERT_TRUE(converter.Convert(file->getDataset(), &target, nullptr, nullptr, nullptr).good());
    // From JPEG to JPEG 2000 the converter first decodes to explicit little endian and logs that
    // step.
    EXPECT_TRUE(log.Contains(std::string(kPrefix)
                             + "Convert to 'Little Endian Explicit' first (direct transcoding not possible)"));
    EXPECT_TRUE(file->getDataset()->canWriteXfer(EXS_JPEG2000LosslessOnly, EXS_Unknown));
    // Target syntaxes that take no representation parameter say nothing about loss.
    EXPECT_FALSE(log.Contains("Conversion is lossless"));
    EXPECT_FALSE(log.Contains("Conversion is lossy"));
}

// An icon in a JPEG file whose "encapsulated" pixel data are raw bytes in one fragment.
struct IconCase {
    const char* name;
    Uint16 rows, columns, bitsAllocated;
    // Byte count of the single raw fragment that follows the empty offset table.
    size_t fragmentSize;
    int items;        // items of the icon sequence
    bool expectNative; // the fragment becomes native pixel data
    // Whether CheckIconImageSequence is expected to succeed.
    bool expectGood;
};

void PrintTo(const IconCase& c, std::ostream* out)
{
    *out << c.name;
}

class ConverterIcon : public testing::TestWithParam<IconCase> {};

TEST_P(ConverterIcon, RawFragmentBecomesNativePixelData)
{
    const IconCase& icon = GetParam();
    auto file = LoadPydicom("SC_rgb_jpeg_dcmtk.dcm");
    ASSERT_TRUE(file);
    DcmDataset* dataset = file->getDataset();
    ASSERT_EQ(dataset->getOriginalXfer(), EXS_JPEGProcess1);

    // Builds items icon items, each with 8-bit geometry and one raw fragment declared as JPEG
    // baseline encapsulated data.
    auto* sequence = new DcmSequenceOfItems(DCM_IconImageSequence);
    for (int i = 0; i < icon.items; ++i) {
        auto* item = new DcmItem();
        item->putAndInsertUint16(DCM_SamplesPerPixel, 1);
        item->putAndInsertUint16(DCM_Rows, icon.rows);
        item->putAndInsertUint16(DCM_Columns, icon.columns);
        item->putAndInsertUint16(DCM_BitsAllocated, icon.bitsAllocated);
        auto* pixelData = new DcmPixelData(DCM_PixelData);
        auto* pixelSequence = new DcmPixelSequence(DCM_PixelSequenceTag);
        pixelSequence->insert(new DcmPixelItem(DCM_PixelItemTag)); // empty offset table
        auto* fragment = new DcmPixelItem(DCM_PixelItemTag);
        std::vector<Uint8> bytes(icon.fragmentSize);
        for (size_t b = 0; b < bytes.size(); ++b)
            bytes[b] = Uint8(b * 7);
        fragment->putUint8Array(bytes.data(), static_cast<Uint32>(bytes.size()));
        pixelSequence->insert(fragment);
        pixelData->putOriginalRepresentation(EXS_JPEGProcess1, nullptr, pixelSequence);
        item->insert(pixelData);
        sequence->insert(item);
    }
    // OFTrue replaces any icon sequence the file already has.
    dataset->insert(sequence, OFTrue);

    const DcmCodecParams params;
    DcmConverter converter(kPrefix, &params);
    const OFCondition cond = converter.CheckIconImageSequence(dataset);
    EXPECT_EQ(cond.good(), icon.expectGood) << cond.text();
    if (!icon.expectGood) {
        EXPECT_STREQ(cond.text(), "File correction failed");
    }

    // Only the first item is inspected; in the two-item case it must stay encapsulated.
    DcmItem* item = sequence->getItem(0);
    DcmElement* element = nullptr;
    ASSERT_TRUE(item->findAndGetElement(DCM_PixelData, element).good());
    auto* pixelData = dynamic_cast<DcmPixelData*>(element);
    ASSERT_TRUE(pixelData);
    DcmPixelSequence* encapsulated = nullptr;
    const bool stillEncapsulated =
        pixelData->getEncapsulatedRepresentation(EXS_JPEGProcess1, nullptr, encapsulated).good();
    EXPECT_EQ(stillEncapsulated, !icon.expectNative);
    if (icon.expectNative) {
        // Once converted, the native pixel data is exactly the fragment's bytes.
        EXPECT_EQ(pixelData->getLength(EXS_LittleEndianExplicit), icon.fragmentSize);
        Uint8* bytes = nullptr;
        ASSERT_TRUE(pixelData->getUint8Array(bytes).good());
        EXPECT_EQ(bytes[3], Uint8(21));
    }
}

// MatchingSize: 64*64*1 byte = 4096 equals the fragment, so it becomes native. OtherSize: 3000
// bytes differ, so it stays encapsulated yet passes. TwoItems fails with "File correction failed".
// LargeMatchingSize: 256*256*2 bytes = 131072 matches.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConverterIcon,
    testing::Values(IconCase{"MatchingSize", 64, 64, 8, 4096, 1, true, true},
                    IconCase{"OtherSize", 64, 64, 8, 3000, 1, false, true},
                    IconCase{"TwoItems", 64, 64, 8, 4096, 2, false, false},
                    // 272 x 256 bytes is 69632: in 16 bits it would wrap to 4096 and match.
                    IconCase{"SizeAbove16Bits", 272, 256, 8, 4096, 1, false, true},
                    IconCase{"LargeMatchingSize", 256, 256, 16, 131072, 1, true, true}),
    [](const testing::TestParamInfo<IconCase>& info) { return std::string(info.param.name); });

// Two empty icon items make the icon check fail, but Convert still succeeds and only logs the
// failure with its reason.
TEST(Converter, FailedIconCheckOnlyWarnsAndConversionGoesOn)
{
    const DcmCodecParams params;
    auto file = LoadPydicom("CT_small.dcm");
    ASSERT_TRUE(file);
    auto* sequence = new DcmSequenceOfItems(DCM_IconImageSequence);
    sequence->insert(new DcmItem());
    sequence->insert(new DcmItem());
    file->getDataset()->insert(sequence, OFTrue);
    nettest::LogCapture log;
    const DcmXfer target(EXS_RLELossless);
    DcmConverter converter(kPrefix, &params);
    EXPECT_TRUE(converter.Convert(file->getDataset(), &target, nullptr, nullptr, nullptr).good());
    EXPECT_TRUE(log.Contains(std::string(kPrefix)
                             + "Failed to check and correct icon image sequence (File correction failed)"));
}

TEST(Converter, CodecsStayRegisteredWhileAnyConverterLives)
{
    const DcmCodecParams params;
    // Registration is shared by all converters. This first check needs every converter from
    // earlier tests in the same process to be gone.
    EXPECT_FALSE(DcmConverter::CodecsRegistered());
    auto first = std::make_unique<DcmConverter>(kPrefix, &params);
    {
        DcmConverter second(kPrefix, &params);
        // A converter without settings also counts as a live converter.
        DcmConverter unconfigured(kPrefix, nullptr);
        EXPECT_TRUE(DcmConverter::CodecsRegistered());
    }
    EXPECT_TRUE(DcmConverter::CodecsRegistered());
    first.reset();
    EXPECT_FALSE(DcmConverter::CodecsRegistered());
}

// Four workers convert at once, each building and dropping its own converters, so
// registrations and clean-ups interleave with running conversions.
TEST(Converter, FourThreadsConvertAtOnce)
{
    const DcmCodecParams params;
    // kSources[1] is the signed 16-bit CT image.
    auto source = NativeSource(kSources[1], params);
    ASSERT_TRUE(source);
    const std::vector<Uint8> expected = InterleavedPixels(source->getDataset());
    // Indexed by (t + round) % 4, so in any round the four workers use four different syntaxes,
    // and each worker goes through all four.
    const E_TransferSyntax targets[] = {EXS_JPEGProcess14SV1, EXS_JPEGLSLossless, EXS_RLELossless,
                                        EXS_JPEG2000LosslessOnly};
    constexpr int kRounds = 6;
    // The toolkit does not promise that one dataset can be copied by several threads at once:
    // every worker gets copies of its own.
    std::vector<std::vector<std::unique_ptr<DcmDataset>>> copies(4);
    for (auto& own : copies)
        for (int round = 0; round < kRounds; ++round)
            own.push_back(std::make_unique<DcmDataset>(*source->getDataset()));
    // Workers only count failures. The single assertion on the count runs after every thread has
    // joined.
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                DcmDataset& copy = *copies[size_t(t)][size_t(round)];
                const DcmXfer target(targets[(t + round) % 4]);
                // Decodes to implicit little endian here, while InterleavedPixels compares the
                // same bytes as the reference.
                const DcmXfer native(EXS_LittleEndianImplicit);
                {
                    DcmConverter converter(kPrefix, &params);
                    if (converter.Convert(&copy, &target, nullptr, nullptr, nullptr).bad()) {
                        ++failures;
                        // A failed compression skips the decode for that round.
                        continue;
                    }
                }
                // Decode from the compressed stream alone.
                DcmPixelData* pixelData = nullptr;
                DcmElement* element = nullptr;
                if (copy.findAndGetElement(DCM_PixelData, element).good())
                    pixelData = dynamic_cast<DcmPixelData*>(element);
                if (!pixelData) {
                    ++failures;
                    continue;
                }
                // Drops every representation except the current compressed one, so the native
                // pixels kept alongside cannot stand in for a real decode.
                pixelData->removeAllButCurrentRepresentations();
                DcmConverter converter(kPrefix, &params);
                if (converter.Convert(&copy, &native, nullptr, nullptr, nullptr).bad()
                    || InterleavedPixels(&copy) != expected)
                    ++failures;
            }
        });
    }
    for (auto& worker : workers)
        worker.join();
    EXPECT_EQ(failures.load(), 0);
    // Once every worker and its converters are gone, the codecs must be unregistered again.
    EXPECT_FALSE(DcmConverter::CodecsRegistered());
}

} // namespace
