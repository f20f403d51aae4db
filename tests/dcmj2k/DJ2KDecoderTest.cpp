// The decoder on code streams of other encoders (pydicom's real files, gdcmconv), on damaged
// or mismatching code streams, and its frame delimiting.
#include "J2kTestHelpers.h"
#include "TestSupport.h"

#include "dcmtk/dcmdata/dcpixel.h"
#include "dcmtk/dcmdata/dcpixseq.h"
#include "dcmtk/dcmdata/dcpxitem.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>
#include <ostream>

using namespace j2ktest;
using testsupport::PydicomFile;
using testsupport::TempDir;

namespace {

// Adds the pydicom test-file folder to the name. A null result means the file did not load, which
// the tests check with ASSERT_TRUE.
std::unique_ptr<DcmFileFormat> LoadPydicom(const std::string& name)
{
    return Load(PydicomFile("test_files/" + name));
}

// Encodes a synthetic image to JPEG 2000 lossless, saves it and loads it back.
std::unique_ptr<DcmFileFormat> EncodedImage(const TempDir& dir, const ImageSpec& spec, std::vector<Uint8>* pixels = nullptr)
{
    auto file = MakeImage(spec);
    // Taken before chooseRepresentation, so the vector holds the native samples that every later
    // decode is compared with.
    if (pixels)
        *pixels = NativePixels(file->getDataset());
    // An encoder failure returns null instead of a file, and the caller's ASSERT_TRUE(file) stops
    // the test.
    if (file->getDataset()->chooseRepresentation(EXS_JPEG2000LosslessOnly, nullptr).bad())
        return nullptr;
    // Loops in this file call this with the same spec name, so each call writes over the same file
    // in the directory. What comes back is the dataset read from disk, with JPEG 2000 lossless as
    // its original transfer syntax.
    return SaveAndLoad(*file, dir.file(std::string(spec.name) + ".dcm"), EXS_JPEG2000LosslessOnly);
}

TEST(RealFiles, LosslessMrDecodesToItsUncompressedOriginal)
{
    ScopedCodecs codecs;
    // The same MR image compressed and uncompressed. Decoding the compressed one must give the
    // native pixels byte for byte.
    auto compressed = LoadPydicom("MR_small_jp2klossless.dcm");
    auto original = LoadPydicom("MR_small.dcm");
    ASSERT_TRUE(compressed && original);
    ASSERT_TRUE(Decompress(*compressed).good());
    EXPECT_EQ(NativePixels(compressed->getDataset()), NativePixels(original->getDataset()));
}

struct RealFileCase
{
    const char* file;
    // The Photometric Interpretation the dataset must carry after decoding, for example "RGB" for
    // the colour file.
    const char* photometricAfter;
};

// Lets gtest print a parameter as its file name instead of as raw bytes.
void PrintTo(const RealFileCase& c, std::ostream* out)
{
    *out << c.file;
}

class RealFileAgainstGdcm : public ::testing::TestWithParam<RealFileCase>
{
};

// gdcmconv decodes the same file with its own reader; our pixels must be the same.
TEST_P(RealFileAgainstGdcm, DecodesLikeGdcm)
{
    ScopedCodecs codecs;
    TempDir dir;
    const std::string source = PydicomFile(std::string("test_files/") + GetParam().file);
    // gdcmconv --raw writes an uncompressed copy using its own decoder. If the command fails, the
    // test stops here.
    ASSERT_TRUE(RunCommand("gdcmconv --raw " + Quote(source) + " " + Quote(dir.file("raw.dcm"))));
    auto gdcm = Load(dir.file("raw.dcm"));
    auto ours = Load(source);
    ASSERT_TRUE(gdcm && ours);
    ASSERT_TRUE(Decompress(*ours).good());
    EXPECT_EQ(NativePixels(ours->getDataset()), NativePixels(gdcm->getDataset()));
    OFString photometric;
    // The decoder may rewrite Photometric Interpretation, so its value after decoding is checked
    // against the case.
    ours->getDataset()->findAndGetOFString(DCM_PhotometricInterpretation, photometric);
    EXPECT_EQ(photometric, GetParam().photometricAfter);
}

INSTANTIATE_TEST_SUITE_P(Pydicom, RealFileAgainstGdcm,
                         ::testing::Values(RealFileCase{"GDCMJ2K_TextGBR.dcm", "RGB"},
                                           RealFileCase{"J2K_pixelrep_mismatch.dcm", "MONOCHROME2"},
                                           RealFileCase{"693_J2KI.dcm", "MONOCHROME2"},
                                           RealFileCase{"JPEG2000.dcm", "MONOCHROME2"},
                                           RealFileCase{"MR_small_jp2klossless.dcm", "MONOCHROME2"}),
                         [](const ::testing::TestParamInfo<RealFileCase>& info) {
                             // gtest names must be identifiers, so the name is cut at the first
                             // '.' and every non-alphanumeric character becomes '_'. For example,
                             // "693_J2KI.dcm" becomes "693_J2KI".
                             std::string name = info.param.file;
                             name = name.substr(0, name.find('.'));
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

class GdcmEncoded : public ::testing::TestWithParam<const char*>
{
};

// gdcmconv --j2k compresses an uncompressed original; we decode it back to the original.
TEST_P(GdcmEncoded, DecodesToTheUncompressedOriginal)
{
    ScopedCodecs codecs;
    TempDir dir;
    auto original = LoadPydicom(GetParam());
    ASSERT_TRUE(original);
    ASSERT_TRUE(Decompress(*original).good()); // the RLE files
    // gdcmconv is given a native explicit little endian file to compress.
    ASSERT_TRUE(original->saveFile(dir.file("native.dcm").c_str(), EXS_LittleEndianExplicit).good());
    const auto expected = NativePixels(original->getDataset());

    ASSERT_TRUE(RunCommand("gdcmconv --j2k " + Quote(dir.file("native.dcm")) + " " + Quote(dir.file("j2k.dcm"))));
    auto compressed = Load(dir.file("j2k.dcm"));
    ASSERT_TRUE(compressed);
    const E_TransferSyntax xfer = compressed->getDataset()->getOriginalXfer();
    // gdcmconv may write either JPEG 2000 transfer syntax, so both are accepted.
    ASSERT_TRUE(xfer == EXS_JPEG2000LosslessOnly || xfer == EXS_JPEG2000);
    ASSERT_TRUE(Decompress(*compressed).good());
    EXPECT_EQ(NativePixels(compressed->getDataset()), expected);
}

INSTANTIATE_TEST_SUITE_P(Pydicom, GdcmEncoded,
                         // (gdcmconv itself cannot compress SC_rgb_small_odd or 16-bit colour multi-frames.)
                         ::testing::Values("MR_small.dcm", "CT_small.dcm", "SC_rgb_rle_2frame.dcm",
                                           "SC_rgb_rle_16bit.dcm"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             std::string name = info.param;
                             name = name.substr(0, name.find('.'));
                             for (char& ch : name)
                                 if (!isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return name;
                         });

// ---------------------------------------------------------------------------------------------

struct MismatchCase
{
    const char* name;
    DcmTagKey tag;
    Uint16 value;
    // A default DcmTagKey means the case changes only one attribute (see the check before the
    // second put).
    DcmTagKey secondTag = DcmTagKey();
    Uint16 secondValue = 0;
};

void PrintTo(const MismatchCase& c, std::ostream* out)
{
    *out << c.name;
}

class HeaderMismatch : public ::testing::TestWithParam<MismatchCase>
{
};

// The dataset's attributes decide the size of the native buffer; a code stream that does not
// fit them must be refused before a sample is written.
TEST_P(HeaderMismatch, IsRefusedWithoutWritingOutsideTheFrame)
{
    ScopedCodecs codecs;
    TempDir dir;
    // The 64 x 48 image that the cases change: the case names put 65 and 63 against 64, and 47 and
    // 512 against 48.
    auto file = EncodedImage(dir, {"Mono16", 64, 48, 1, 16, 16, false, 0, 1, "MONOCHROME2"});
    ASSERT_TRUE(file);
    DcmDataset* ds = file->getDataset();
    ds->putAndInsertUint16(GetParam().tag, GetParam().value);
    if (GetParam().secondTag != DcmTagKey())
        ds->putAndInsertUint16(GetParam().secondTag, GetParam().secondValue);
    const OFCondition result = ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    // Failure alone is not enough: canWriteXfer must also be false, which means no native
    // representation was kept.
    EXPECT_TRUE(result.bad());
    EXPECT_FALSE(ds->canWriteXfer(EXS_LittleEndianExplicit));
}

// EightBitFrames also lowers Bits Stored to 8. Otherwise Bits Stored 16 above Bits Allocated 8
// would fail on the depth check tested below, not on the mismatch.
INSTANTIATE_TEST_SUITE_P(
    Attributes, HeaderMismatch,
    ::testing::Values(MismatchCase{"MoreRows", DCM_Rows, 65}, MismatchCase{"FewerRows", DCM_Rows, 63},
                      MismatchCase{"FewerColumns", DCM_Columns, 47}, MismatchCase{"MoreColumns", DCM_Columns, 512},
                      MismatchCase{"ThreeSamples", DCM_SamplesPerPixel, 3},
                      MismatchCase{"EightBitFrames", DCM_BitsAllocated, 8, DCM_BitsStored, 8}),
    [](const ::testing::TestParamInfo<MismatchCase>& info) { return std::string(info.param.name); });

TEST(HeaderMismatch, ConditionIsTheImageDataMismatch)
{
    ScopedCodecs codecs;
    TempDir dir;
    auto file = EncodedImage(dir, {"Mono8", 20, 20, 1, 8, 8, false, 0, 1, "MONOCHROME2"});
    ASSERT_TRUE(file);
    DcmDataset* ds = file->getDataset();
    // The stream stays 20 x 20 while the attributes now claim 21 columns.
    ds->putAndInsertUint16(DCM_Columns, 21);
    DcmElement* element = nullptr;
    ASSERT_TRUE(ds->findAndGetElement(DCM_PixelData, element).good());
    // One byte per sample for the claimed 21 x 20 frame, so the buffer is big enough for the
    // claim. The error must then come from comparing the stream with the attributes.
    std::vector<Uint8> buffer(21 * 20);
    Uint32 start = 0;
    OFString colorModel;
    const OFCondition result = static_cast<DcmPixelData*>(element)->getUncompressedFrame(
        ds, 0, start, buffer.data(), static_cast<Uint32>(buffer.size()), colorModel);
    EXPECT_EQ(result, EC_J2KImageDataMismatch);
}

TEST(DepthMismatch, EightBitStreamInSixteenBitFramesIsWidened)
{
    ScopedCodecs codecs(false);
    TempDir dir;
    std::vector<Uint8> eightBit;
    auto file = EncodedImage(dir, {"Mono8", 16, 10, 1, 8, 8, true, 0, 1, "MONOCHROME2"}, &eightBit);
    ASSERT_TRUE(file);
    DcmDataset* ds = file->getDataset();
    // Only Bits Allocated grows. Bits Stored stays 8 and the stream still holds 8-bit samples, so
    // each sample must be widened into two bytes.
    ds->putAndInsertUint16(DCM_BitsAllocated, 16);
    ASSERT_TRUE(ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    const auto pixels = NativePixels(ds);
    ASSERT_EQ(pixels.size(), 2 * eightBit.size());
    for (size_t i = 0; i < eightBit.size(); ++i)
    {
        Sint16 value = 0;
        std::memcpy(&value, &pixels[2 * i], 2);
        // Each 8-bit sample, read as Sint8, must come back sign-extended into a Sint16. For
        // example, 0xFF must give -1 (0xFFFF), not 255.
        ASSERT_EQ(value, static_cast<Sint8>(eightBit[i])) << "sample " << i;
    }
}

// Bits Stored above Bits Allocated: the samples would go out two bytes wide where Bits Allocated
// says one. Refused with the two depths, the whole image and a frame alone, the pixel data left
// compressed.
TEST(DepthMismatch, BitsStoredAboveBitsAllocatedIsRefused)
{
    ScopedCodecs codecs(false);
    TempDir dir;
    // Both 12 and 16 are above the 8 that Bits Allocated is set to below.
    for (const Uint16 stored : {Uint16{12}, Uint16{16}})
    {
        SCOPED_TRACE(stored);
        auto file = EncodedImage(dir, {"Mono16", 16, 10, 1, 16, stored, false, 0, 1, "MONOCHROME2"});
        ASSERT_TRUE(file);
        DcmDataset* ds = file->getDataset();
        ds->putAndInsertUint16(DCM_BitsAllocated, 8);
        // The condition's text must name both depths, for example "Bits Stored (12) exceeds Bits
        // Allocated (8)".
        const std::string words = "Bits Stored (" + std::to_string(stored) + ") exceeds Bits Allocated (8)";
        const OFCondition whole = ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
        EXPECT_EQ(whole, EC_J2KUnsupportedBitDepth);
        EXPECT_NE(std::string(whole.text()).find(words), std::string::npos) << whole.text();
        EXPECT_FALSE(ds->canWriteXfer(EXS_LittleEndianExplicit));

        DcmElement* element = nullptr;
        ASSERT_TRUE(ds->findAndGetElement(DCM_PixelData, element).good());
        // The buffer holds a full 16 x 10 frame at two bytes per sample, so the refusal cannot be
        // put down to a short buffer.
        std::vector<Uint8> buffer(16 * 10 * 2);
        Uint32 start = 0;
        OFString colorModel;
        const OFCondition frame = static_cast<DcmPixelData*>(element)->getUncompressedFrame(
            ds, 0, start, buffer.data(), static_cast<Uint32>(buffer.size()), colorModel);
        EXPECT_EQ(frame, EC_J2KUnsupportedBitDepth);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(DamagedStreams, TruncatedCodeStreamIsAnError)
{
    ScopedCodecs codecs;
    TempDir dir;
    auto file = EncodedImage(dir, {"Mono16", 64, 64, 1, 16, 16, false, 0, 1, "MONOCHROME2"});
    ASSERT_TRUE(file);
    DcmDataset* ds = file->getDataset();
    std::vector<Uint8> stream = Fragment(ds, 1);
    ASSERT_GT(stream.size(), 200u);
    // Cuts the code stream in the middle of its data, so its end marker is lost as well.
    stream.resize(stream.size() / 2);
    ReplaceFragments(ds, {stream});
    EXPECT_TRUE(ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad());
}

TEST(DamagedStreams, BytesThatAreNoCodeStreamAreInvalidData)
{
    ScopedCodecs codecs;
    TempDir dir;
    auto file = EncodedImage(dir, {"Mono16", 8, 8, 1, 16, 16, false, 0, 1, "MONOCHROME2"});
    ASSERT_TRUE(file);
    DcmDataset* ds = file->getDataset();
    // 64 bytes with no JPEG 2000 start marker must give the invalid-data condition rather than a
    // generic failure.
    ReplaceFragments(ds, {std::vector<Uint8>(64, 0x5A)});
    DcmElement* element = nullptr;
    ASSERT_TRUE(ds->findAndGetElement(DCM_PixelData, element).good());
    std::vector<Uint8> buffer(128);
    Uint32 start = 0;
    OFString colorModel;
    EXPECT_EQ(static_cast<DcmPixelData*>(element)->getUncompressedFrame(ds, 0, start, buffer.data(), 128, colorModel),
              EC_J2KInvalidCompressedData);
}

TEST(DamagedStreams, RealFileWithSequenceDelimiterInsideFailsCleanly)
{
    ScopedCodecs codecs;
    auto file = LoadPydicom("JPEG2000-embedded-sequence-delimiter.dcm");
    // Skipped, not failed, when the toolkit cannot parse the file.
    if (!file)
        GTEST_SKIP() << "the toolkit does not parse this file";
    (void)Decompress(*file); // any outcome but a crash or a sanitizer report
}

struct EocCase
{
    const char* name;
    // MissingEoc removes 2 bytes, exactly the FF D9 end marker.
    int trim;          // bytes removed from the end of the stream (its EOC marker)
    std::vector<Uint8> appended;
};

void PrintTo(const EocCase& c, std::ostream* out)
{
    *out << c.name;
}

class EndOfCodestream : public ::testing::TestWithParam<EocCase>
{
};

TEST_P(EndOfCodestream, IsRepairedAndTheFrameDecodes)
{
    ScopedCodecs codecs;
    TempDir dir;
    std::vector<Uint8> expected;
    auto file = EncodedImage(dir, {"Mono16", 32, 32, 1, 16, 16, false, 0, 1, "MONOCHROME2"}, &expected);
    ASSERT_TRUE(file);
    DcmDataset* ds = file->getDataset();
    std::vector<Uint8> stream = Fragment(ds, 1);
    // Drops the bytes after FF D9 (the padding that gives the fragment an even length), so trim
    // and appended work on the bare stream.
    while (stream.size() >= 2 && !(stream[stream.size() - 2] == 0xFF && stream.back() == 0xD9))
        stream.pop_back(); // fragment padding
    stream.resize(stream.size() - GetParam().trim);
    stream.insert(stream.end(), GetParam().appended.begin(), GetParam().appended.end());
    // Keep the length odd where the case depends on its last byte.
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    sequence->insert(new DcmPixelItem(DCM_PixelItemTag));
    auto* item = new DcmPixelItem(DCM_PixelItemTag);
    item->putUint8Array(stream.data(), static_cast<Uint32>(stream.size()));
    sequence->insert(item);
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(ds->getOriginalXfer(), nullptr, sequence);
    // OFTrue replaces the existing Pixel Data with this element.
    ds->insert(pixelData, OFTrue);
    ASSERT_TRUE(ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    EXPECT_EQ(NativePixels(ds), expected);
}

INSTANTIATE_TEST_SUITE_P(Repairs, EndOfCodestream,
                         ::testing::Values(EocCase{"PaddingAfterEoc", 0, {0x00}},
                                           EocCase{"MissingEoc", 2, {}}),
                         [](const ::testing::TestParamInfo<EocCase>& info) { return std::string(info.param.name); });

// A minimal tile part: SOT with segment length 10 and Psot, then 'body' bytes.
std::vector<Uint8> TilePart(Uint32 psot, size_t body)
{
    // Bytes 0 to 5 are SOC, the SIZ marker and a zero length, so the SOT segment starts at offset
    // 6. Psot counts from there: 12 bytes of SOT plus the body.
    std::vector<Uint8> bytes = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 0x00}; // SOC, SIZ (never parsed here)
    const std::vector<Uint8> sot = {0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00,
                                    Uint8(psot >> 24), Uint8(psot >> 16), Uint8(psot >> 8), Uint8(psot),
                                    0x00, 0x01};
    bytes.insert(bytes.end(), sot.begin(), sot.end());
    bytes.insert(bytes.end(), body, 0x11);
    return bytes;
}

TEST(EndOfCodestream, TrailingZeroIsToldApartByTheLastTilePart)
{
    const size_t body = 20;
    const size_t sotPos = 6;
    // The zero belongs to the tile part: Psot reaches the end.
    std::vector<Uint8> codec = TilePart(Uint32(12 + body + 1), body);
    codec.push_back(0x00);
    ASSERT_EQ(codec.size() - sotPos, 12 + body + 1);
    const size_t codecLength = codec.size();
    EXPECT_TRUE(J2kInternals::RepairEndOfCodestream(codec).good());
    EXPECT_EQ(codec.size(), codecLength + 2);
    EXPECT_EQ(codec[codecLength - 1], 0x00);

    // DICOM padding: Psot ends one byte before the end.
    std::vector<Uint8> padded = TilePart(Uint32(12 + body), body);
    padded.push_back(0x00);
    const size_t paddedLength = padded.size();
    EXPECT_TRUE(J2kInternals::RepairEndOfCodestream(padded).good());
    EXPECT_EQ(padded.size(), paddedLength + 1);
    EXPECT_EQ(padded[paddedLength - 2], 0x11);
    EXPECT_EQ(padded[paddedLength - 1], 0xFF);

    // Psot that fits neither, no SOT, or too short a stream: the stream is refused.
    std::vector<Uint8> wrong = TilePart(Uint32(5), body);
    wrong.push_back(0x00);
    EXPECT_EQ(J2kInternals::RepairEndOfCodestream(wrong), EC_InvalidStream);
    std::vector<Uint8> noSot(40, 0x22);
    noSot.push_back(0x00);
    EXPECT_EQ(J2kInternals::RepairEndOfCodestream(noSot), EC_InvalidStream);
    std::vector<Uint8> shortStream = {0x01, 0x00};
    EXPECT_EQ(J2kInternals::RepairEndOfCodestream(shortStream), EC_InvalidStream);
}

// ---------------------------------------------------------------------------------------------

TEST(Frames, OffsetTableOnlyCannotBeDecoded)
{
    ScopedCodecs codecs;
    TempDir dir;
    auto file = EncodedImage(dir, {"Mono8", 8, 8, 1, 8, 8, false, 0, 1, "MONOCHROME2"});
    ASSERT_TRUE(file);
    DcmDataset* ds = file->getDataset();
    // Leaves only the offset table item, so there are no fragments to count.
    ReplaceFragments(ds, {});
    DcmElement* element = nullptr;
    ASSERT_TRUE(ds->findAndGetElement(DCM_PixelData, element).good());
    DcmPixelSequence* sequence = nullptr;
    ASSERT_TRUE(static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(ds->getOriginalXfer(), nullptr, sequence).good());
    DJ2KDecoder decoder;
    DJ2KCodecParameter param(EJ2KUC_default, EJ2KPC_restore, OFFalse);
    DcmPolymorphOBOW native(DCM_PixelData);
    DcmStack stack;
    // Dataset first, then its Pixel Data element, as the decoder reads them from the stack.
    stack.push(ds);
    stack.push(element);
    OFBool removeOld = OFFalse;
    EXPECT_EQ(decoder.decode(nullptr, sequence, native, &param, stack, removeOld), EC_J2KCannotComputeNumberOfFragments);
}

TEST(Frames, NumberOfFramesFollowsTheFragmentsPresent)
{
    ScopedCodecs codecs;
    TempDir dir;
    std::vector<Uint8> expected;
    auto file = EncodedImage(dir, {"Multi", 16, 16, 1, 16, 16, false, 0, 5, "MONOCHROME2"}, &expected);
    ASSERT_TRUE(file);
    DcmDataset* ds = file->getDataset();
    // Claims 10 frames when 5 were encoded. After decoding, the attribute must say 5 and the
    // pixels must match the 5 frames.
    ds->putAndInsertString(DCM_NumberOfFrames, "10");
    ASSERT_TRUE(ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    OFString frames;
    ds->findAndGetOFString(DCM_NumberOfFrames, frames);
    EXPECT_EQ(frames, "5");
    EXPECT_EQ(NativePixels(ds), expected);
}

struct FragmentCase
{
    const char* name;
    // Whether the encoder writes a basic offset table.
    bool createOffsetTable;
    // Whether the decoder ignores the table and finds frames by where each code stream starts.
    bool ignoreOffsetTable;
};

void PrintTo(const FragmentCase& c, std::ostream* out)
{
    *out << c.name;
}

class FragmentedFrames : public ::testing::TestWithParam<FragmentCase>
{
};

// Frames split into 1 KB fragments are found by the offset table, or without one by the
// start of each code stream.
TEST_P(FragmentedFrames, DecodeExactly)
{
    const FragmentCase& c = GetParam();
    TempDir dir;
    std::vector<Uint8> expected;
    std::unique_ptr<DcmFileFormat> file;
    {
        // These encoder settings last only for this block. The decoder settings below are set up
        // after they end.
        ScopedCodecs encoders(false, EJ2KUC_default, EJ2KPC_restore, false, 1, c.createOffsetTable);
        file = EncodedImage(dir, {"Fragmented", 64, 64, 1, 16, 16, false, 0, 3, "MONOCHROME2"}, &expected);
        ASSERT_TRUE(file);
    }
    DcmElement* element = nullptr;
    ASSERT_TRUE(file->getDataset()->findAndGetElement(DCM_PixelData, element).good());
    DcmPixelSequence* sequence = nullptr;
    ASSERT_TRUE(static_cast<DcmPixelData*>(element)->getEncapsulatedRepresentation(EXS_JPEG2000LosslessOnly, nullptr, sequence).good());
    // A count of 5 or more for 3 frames: the offset table item plus more than one fragment for at
    // least one frame.
    ASSERT_GT(sequence->card(), 4ul); // more fragments than frames

    ScopedCodecs decoders(true, EJ2KUC_default, EJ2KPC_restore, c.ignoreOffsetTable);
    // Frame by frame, as a viewer would, and all at once.
    const size_t frameBytes = 64 * 64 * 2;
    // getUncompressedFrame takes start by reference and moves it on. Keeping it across frames lets
    // each search begin where the last frame ended; it is set to 0 for frame 0.
    Uint32 start = 0;
    for (Uint32 f = 0; f < 3; ++f)
    {
        std::vector<Uint8> frame(frameBytes);
        OFString colorModel;
        if (f == 0)
            start = 0;
        ASSERT_TRUE(static_cast<DcmPixelData*>(element)->getUncompressedFrame(
                        file->getDataset(), f, start, frame.data(), static_cast<Uint32>(frameBytes), colorModel).good())
            << "frame " << f;
        // Frame f is compared with bytes f x 8192 to (f + 1) x 8192 of the native image.
        EXPECT_TRUE(std::equal(frame.begin(), frame.end(), expected.begin() + f * frameBytes)) << "frame " << f;
        EXPECT_EQ(colorModel, "MONOCHROME2");
    }
    ASSERT_TRUE(file->getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    EXPECT_EQ(NativePixels(file->getDataset()), expected);
}

INSTANTIATE_TEST_SUITE_P(OffsetTables, FragmentedFrames,
                         ::testing::Values(FragmentCase{"WithTable", true, false},
                                           FragmentCase{"WithoutTable", false, false},
                                           FragmentCase{"TableIgnored", true, true}),
                         [](const ::testing::TestParamInfo<FragmentCase>& info) { return std::string(info.param.name); });

TEST(Frames, ForcedColorByPixelRewritesThePlanarConfiguration)
{
    TempDir dir;
    std::vector<Uint8> planes;
    std::unique_ptr<DcmFileFormat> file;
    {
        ScopedCodecs encoders;
        // Three 8-bit samples with planar configuration 1, so the captured native pixels are three
        // planes of 120 samples each.
        file = EncodedImage(dir, {"ByPlane", 10, 12, 3, 8, 8, false, 1, 1, "RGB"}, &planes);
        ASSERT_TRUE(file);
    }
    ScopedCodecs decoders(true, EJ2KUC_default, EJ2KPC_colorByPixel);
    DcmDataset* ds = file->getDataset();
    ASSERT_TRUE(ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).good());
    // Starts at 9, so a missing attribute cannot pass as 0.
    Uint16 planar = 9;
    ds->findAndGetUint16(DCM_PlanarConfiguration, planar);
    EXPECT_EQ(planar, 0);
    const auto pixels = NativePixels(ds);
    const size_t n = 10 * 12;
    ASSERT_EQ(pixels.size(), 3 * n);
    for (size_t i = 0; i < n; ++i)
        for (size_t c = 0; c < 3; ++c)
            ASSERT_EQ(pixels[3 * i + c], planes[c * n + i]);
}

TEST(Sizes, HugeImageHeaderIsRefusedBeforeAllocating)
{
    ScopedCodecs codecs;
    TempDir dir;
    auto file = EncodedImage(dir, {"Mono16", 8, 8, 1, 16, 16, false, 0, 1, "MONOCHROME2"});
    ASSERT_TRUE(file);
    DcmDataset* ds = file->getDataset();
    // 65535 x 65535 x 3 x 2 bytes is beyond 32 bits; computed in 32 bits it would wrap.
    ds->putAndInsertUint16(DCM_Rows, 65535);
    ds->putAndInsertUint16(DCM_Columns, 65535);
    ds->putAndInsertUint16(DCM_SamplesPerPixel, 3);
    ds->putAndInsertUint16(DCM_PlanarConfiguration, 0);
    ds->putAndInsertString(DCM_PhotometricInterpretation, "RGB");
    EXPECT_TRUE(ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr).bad());
}

// The attributes and the code stream's own header can each claim an image far larger than
// the file; the decoder refuses it before the native image is allocated and cleared.
struct CostCase
{
    const char* name;
    Uint16 rows;
    Uint16 columns;
    // When false, only the attributes claim the large size, and the stream keeps its 8 x 8 header.
    bool forgeStreamSize; // the stream's header claims the same size as the attributes
    OFConditionConst expected;
};

void PrintTo(const CostCase& c, std::ostream* out)
{
    *out << c.name;
}

class FrameCost : public ::testing::TestWithParam<CostCase>
{
};

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is the process's peak resident size, counted in kilobytes on Linux. Because it is
    // a peak, only growth above the earlier peak shows.
    return usage.ru_maxrss;
}

void PutBigEndian32(std::vector<Uint8>& bytes, size_t at, Uint32 value)
{
    // Writes the value high byte first into bytes at to at+3. For example, 4096 gives 00 00 10 00.
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = Uint8(value >> (24 - 8 * i));
}

Uint32 BigEndian32At(const std::string& bytes, size_t at)
{
    Uint32 value = 0;
    // Reads the four bytes high byte first, the inverse of PutBigEndian32.
    for (size_t i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

TEST_P(FrameCost, ImageLargerThanTheFileIsRefusedBeforeAllocating)
{
    const CostCase& c = GetParam();
    ScopedCodecs codecs;
    TempDir dir;
    auto file = EncodedImage(dir, {"Mono16", 8, 8, 1, 16, 16, false, 0, 1, "MONOCHROME2"});
    ASSERT_TRUE(file);
    DcmDataset* ds = file->getDataset();
    if (c.forgeStreamSize)
    {
        std::vector<Uint8> stream = Fragment(ds, 1);
        ASSERT_GT(stream.size(), 32u);
        ASSERT_EQ(stream[2], 0xFF);
        ASSERT_EQ(stream[3], 0x51); // SIZ: Xsiz, Ysiz at 8 and 12, XTsiz, YTsiz at 24 and 28
        // Image and tile size are set to the same values, so the forged stream still declares one
        // tile that covers the whole claimed image.
        for (size_t at : {size_t(8), size_t(24)})
            PutBigEndian32(stream, at, c.columns);
        for (size_t at : {size_t(12), size_t(28)})
            PutBigEndian32(stream, at, c.rows);
        ReplaceFragments(ds, {stream});
    }
    ds->putAndInsertUint16(DCM_Rows, c.rows);
    ds->putAndInsertUint16(DCM_Columns, c.columns);

    const long before = PeakKilobytes();
    EXPECT_EQ(ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr), OFCondition(c.expected));
    // The peak may rise by at most 16 MiB (16 x 1024 kilobytes), far below any of the claimed
    // images.
    EXPECT_LT(PeakKilobytes() - before, 16 * 1024) << "the decoder took memory for the claimed image";
    EXPECT_FALSE(ds->canWriteXfer(EXS_LittleEndianExplicit));
}

// OpenJPEG sets up every tile of the grid the SIZ marker declares while it reads the main
// header: a few hundred bytes declaring a huge image, or more tiles than the stream could hold,
// cost it seconds. The declared grid is compared with the attributes and the stream's length
// before OpenJPEG sees the stream.
TEST(DeclaredGrid, IsCheckedBeforeOpenJpegReadsTheHeader)
{
    struct Case
    {
        const char* what;
        // In SIZ, offset 8 is Xsiz, 16 is XOsiz, 24 is XTsiz (28 is YTsiz) and 32 is XTOsiz.
        size_t at; // offset of a 32-bit SIZ field in the code stream
        Uint32 value;
        OFConditionConst expected;
    };
    const Case cases[] = {
        {"an image far wider than the attributes", 8, 200000000, EC_J2KImageDataMismatch},
        {"an image offset from the origin", 16, 1, EC_J2KImageDataMismatch},
        {"one-pixel tiles, more than the stream holds", 24, 1, EC_J2KInvalidCompressedData},
        {"a tile grid offset from the image", 32, 1, EC_J2KInvalidCompressedData},
    };
    ScopedCodecs codecs;
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto file = EncodedImage(dir, {"Mono16", 32, 32, 1, 16, 16, false, 0, 1, "MONOCHROME2"});
        ASSERT_TRUE(file);
        DcmDataset* ds = file->getDataset();
        std::vector<Uint8> stream = Fragment(ds, 1);
        // One-pixel tiles make 32 x 32 = 1024 tiles, each needing at least 14 bytes (12 for SOT
        // and 2 for SOD), which is 14336 bytes. The stream must be shorter than that for the third
        // case to make sense.
        ASSERT_LT(stream.size(), 32u * 32u * 14u); // one-pixel tiles need more
        PutBigEndian32(stream, c.at, c.value);
        // Tile height is set with tile width, so the tiles really are one pixel.
        if (c.at == 24)
            PutBigEndian32(stream, 28, c.value);
        ReplaceFragments(ds, {stream});
        EXPECT_EQ(ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr), OFCondition(c.expected));
    }
}

// A code stream of one 8-bit component and one tile-part with a few bytes of data, whose coding
// style (COD) declares the given layers, decomposition levels, code-block and precinct sizes
// (exponents).
std::vector<Uint8> DeclaredStream(Uint32 width, Uint32 height, Uint16 layers, Uint8 levels, Uint8 block,
                                  Uint8 precinct)
{
    // SOC, then SIZ with Lsiz 41 (38 plus 3 for one component) and Rsiz 0.
    std::vector<Uint8> s = {0xFF, 0x4F, 0xFF, 0x51, 0x00, 41, 0x00, 0x00};
    auto put32 = [&s](Uint32 v) {
        for (int i = 3; i >= 0; --i)
            s.push_back(Uint8(v >> (8 * i)));
    };
    // Image size, zero image offset, a tile the size of the image (one tile), and zero tile
    // offset.
    for (Uint32 v : {width, height, 0u, 0u, width, height, 0u, 0u})
        put32(v);
    for (Uint8 b : {0x00, 0x01, 0x07, 0x01, 0x01})
        s.push_back(b); // Csiz 1, 8 bits, no sub-sampling
    // COD: Lcod is 12 plus one precinct byte per resolution. Scod 1 means precincts are given,
    // then progression, the 16-bit layer count, no colour transform, the levels, and code-block
    // exponents stored as the exponent minus 2, with the reversible transform.
    s.insert(s.end(), {0xFF, 0x52, 0x00, Uint8(13 + levels), 0x01, 0x00, Uint8(layers >> 8), Uint8(layers & 0xFF),
                       0x00, levels, Uint8(block - 2), Uint8(block - 2), 0x00, 0x01});
    for (int r = 0; r <= levels; ++r)
        s.push_back(Uint8(precinct | (precinct << 4)));
    // QCD with no quantization and 2 guard bits, followed by one byte for each of the 3 x levels +
    // 1 subbands.
    s.insert(s.end(), {0xFF, 0x5C, 0x00, Uint8(3 + 3 * levels + 1), 0x40});
    for (int b = 0; b < 3 * levels + 1; ++b)
        s.push_back(8 << 3);
    const std::vector<Uint8> data(200, 0x00);
    s.insert(s.end(), {0xFF, 0x90, 0x00, 0x0A, 0x00, 0x00});
    // Psot covers the 12-byte SOT segment, the 2-byte SOD marker and the 200 data bytes.
    put32(Uint32(12 + 2 + data.size()));
    s.insert(s.end(), {0x00, 0x01, 0xFF, 0x93});
    s.insert(s.end(), data.begin(), data.end());
    s.insert(s.end(), {0xFF, 0xD9});
    return s;
}

// The work a stream declares beyond what its bytes can hold kept OpenJPEG busy for minutes on
// 300 bytes: packets (layers over precincts) and code-blocks are bounded by the stream's length.
TEST(DeclaredWork, IsBoundedByTheStreamsLength)
{
    struct Case
    {
        const char* what;
        Uint16 layers;
        Uint8 block;
        Uint8 precinct;
        OFConditionConst expected;
    };
    const Case cases[] = {
        {"65535 layers over two-pixel precincts", 65535, 6, 1, EC_J2KInvalidCompressedData},
        {"a million code-blocks of 4 x 4", 1, 2, 15, EC_TooManyBytesRequested},
    };
    ScopedCodecs codecs;
    TempDir dir;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto file = EncodedImage(dir, {"Mono8", 8, 8, 1, 8, 8, false, 0, 1, "MONOCHROME2"});
        ASSERT_TRUE(file);
        DcmDataset* ds = file->getDataset();
        ReplaceFragments(ds, {DeclaredStream(4096, 4096, c.layers, 5, c.block, c.precinct)});
        // The attributes match the declared 4096 x 4096, so what is refused is the declared work,
        // not a size mismatch.
        ds->putAndInsertUint16(DCM_Rows, 4096);
        ds->putAndInsertUint16(DCM_Columns, 4096);
        EXPECT_EQ(ds->chooseRepresentation(EXS_LittleEndianExplicit, nullptr), OFCondition(c.expected));
    }
}

// A real tiled stream (sixteen tiles, from OpenJPEG's own encoder) still decodes.
TEST(DeclaredGrid, TiledStreamDecodesToItsOriginal)
{
    ScopedCodecs codecs;
    TempDir dir;
    std::vector<Uint8> original;
    auto file = EncodedImage(dir, {"Mono16", 32, 32, 1, 16, 16, false, 0, 1, "MONOCHROME2"}, &original);
    ASSERT_TRUE(file);
    // The same pixels as a 16-bit PGM (big endian) for opj_compress.
    std::string pgm = "P5\n32 32\n65535\n";
    for (size_t i = 0; i + 1 < original.size(); i += 2)
    {
        Uint16 sample = 0;
        std::memcpy(&sample, original.data() + i, 2);
        pgm += static_cast<char>(sample >> 8);
        pgm += static_cast<char>(sample & 0xFF);
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.file("in.pgm"), pgm));
    // -t 8,8 makes 8 x 8 tiles, sixteen over the 32 x 32 image. -n 3 sets three resolutions.
    ASSERT_TRUE(RunCommand("opj_compress -i " + Quote(dir.file("in.pgm")) + " -o " + Quote(dir.file("out.j2k")) +
                           " -t 8,8 -n 3 >/dev/null"));
    const std::string bytes = testsupport::ReadFileBytes(dir.file("out.j2k"));
    // More than 42 bytes, so the SIZ fields up to YTOsiz are present to read.
    ASSERT_GT(bytes.size(), 42u);
    ASSERT_EQ(BigEndian32At(bytes, 24), 8u); // the tile width opj_compress wrote
    std::vector<Uint8> stream(bytes.begin(), bytes.end());
    ReplaceFragments(file->getDataset(), {stream});
    ASSERT_TRUE(Decompress(*file).good());
    EXPECT_EQ(NativePixels(file->getDataset()), original);
}

// The claims are rows x columns x 2 bytes. For example, 8192 x 8192 x 2 = 128 MiB in the last
// case, where stream and attributes agree.
INSTANTIATE_TEST_SUITE_P(
    Claims, FrameCost,
    ::testing::Values(
        // 32 MiB claimed by the attributes: the stream's 8 x 8 header tells otherwise.
        CostCase{"AttributesLargerThanStream", 4096, 4096, false, EC_J2KImageDataMismatch},
        // 2 GiB from a few hundred bytes, whatever the stream says.
        CostCase{"AttributesClaimGigabytes", 32768, 32768, false, EC_TooManyBytesRequested},
        CostCase{"StreamAndAttributesClaimGigabytes", 32768, 32768, true, EC_TooManyBytesRequested},
        CostCase{"StreamAndAttributesClaimMoreThanTheBound", 8192, 8192, true, EC_TooManyBytesRequested}),
    [](const ::testing::TestParamInfo<CostCase>& info) { return std::string(info.param.name); });

} // namespace
