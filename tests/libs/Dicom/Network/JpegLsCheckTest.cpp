// JPEG-LS frames read as the toolkit's JPEG-LS decoder reads them, before it allocates the image.
// The toolkit allocated the whole image from the attributes first: a stream of a few hundred
// bytes declaring 60000 x 60000 pixels cost 3.4 GB and 22 s before the decoder said "Invalid
// compressed image data", and an image whose Bits Allocated (8) understated what its decoder
// takes for 12- or 16-bit samples (two bytes a sample) wrapped the image's size and ended the
// process, or went out with pixel data twice as long as Bits Allocated says.
//
// Sound streams of the toolkit's own encoder (dcmcjpls) pass and decode, flat ones of every kind
// included (about a bit a line); the same streams cut below a bit a line, forged headers and
// headers the decoder refuses are refused from the header with words that say why, on the
// conversion's road and on the preview's.
#include "DcmConverter.h"
#include "DcmFrameCheck.h"

#include "JpegLsFrames.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using jpegls::Bytes;
using jpegls::Coding;
using jpegls::Pattern;

E_TransferSyntax SyntaxOf(const Coding& c)
{
    return jpegls::NearLossless(c) ? EXS_JPEGLSLossy : EXS_JPEGLSLossless;
}

// The interleave mode of frame's first scan header.
unsigned Interleave(const Bytes& frame)
{
    const size_t at = jpegls::MarkerAt(frame, 0xda);
    const size_t components = frame[at + 4];
    return frame[at + 4 + 1 + 2 * components + 1];
}

// The lines the frame's scans code, as its decoder counts them.
std::uint64_t Lines(const Coding& c, const Bytes& frame)
{
    return std::uint64_t{c.height} * (Interleave(frame) == 2 ? 1 : c.samples);
}

OFCondition ConvertToNative(DcmDataset& dataset)
{
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    return converter.Convert(&dataset, &native, nullptr, nullptr, nullptr);
}

// The native pixel data of dataset, as bytes.
Bytes NativePixels(DcmDataset& dataset)
{
    DcmElement* element = nullptr;
    Uint8* data = nullptr;
    if (dataset.findAndGetElement(DCM_PixelData, element).bad() || element->getUint8Array(data).bad() || !data)
        return {};
    return Bytes(data, data + element->getLength());
}

bool StillEncapsulated(DcmDataset& dataset, E_TransferSyntax syntax)
{
    return dataset.canWriteXfer(syntax) && !dataset.canWriteXfer(EXS_LittleEndianExplicit);
}

// Every kind of stream the toolkit's encoder writes: grey of 8, 12 and 16 bits, colour in each
// interleave mode, near-lossless; flat black and white pictures (the fewest bits a line) and
// noise. The 8192 x 8192 black frame is about 1.1 KB.
const Coding kSound[] = {
    {"Grey8Black8192", 8192, 8192, 1, 8, 8, Pattern::Black, ""},
    {"Grey8White", 1024, 4096, 1, 8, 8, Pattern::White, ""},
    {"Grey8Noise", 256, 256, 1, 8, 8, Pattern::Noise, ""},
    {"Grey12Black", 1024, 4096, 1, 16, 12, Pattern::Black, "+pc"},
    {"Grey12Noise", 256, 256, 1, 16, 12, Pattern::Noise, "+pc"},
    {"Grey16White", 1024, 4096, 1, 16, 16, Pattern::White, ""},
    {"Grey16Noise", 256, 256, 1, 16, 16, Pattern::Noise, ""},
    {"ColourLineBlack", 1024, 4096, 3, 8, 8, Pattern::Black, "+il"},
    {"ColourLineNoise", 256, 256, 3, 8, 8, Pattern::Noise, "+il"},
    {"ColourSampleBlack", 1024, 4096, 3, 8, 8, Pattern::Black, "+is"},
    {"ColourSampleWhite", 1024, 4096, 3, 8, 8, Pattern::White, "+is"},
    {"ColourNoneBlack", 1024, 4096, 3, 8, 8, Pattern::Black, "+in"},
    {"ColourNoneWhite", 1024, 4096, 3, 8, 8, Pattern::White, "+in"},
    {"ColourNoneNoise", 256, 256, 3, 8, 8, Pattern::Noise, "+in"},
    {"Colour16LineBlack", 1024, 4096, 3, 16, 16, Pattern::Black, "+il"},
    {"NearLosslessBlack", 1024, 4096, 1, 8, 8, Pattern::Black, "+en"},
    {"NearLosslessNoise", 256, 256, 1, 8, 8, Pattern::Noise, "+en"},
    {"NearLosslessColourSampleWhite", 1024, 4096, 3, 8, 8, Pattern::White, "+en +is"},
    {"Wide65535", 65535, 16, 1, 8, 8, Pattern::Black, ""},
};

class SoundJpegLs : public testing::TestWithParam<Coding> {};

// Two frames of the stream pass the check on both roads and convert to the picture (within the
// near-lossless error of 2), without the end-of-image marker too (the decoder is shown one).
TEST_P(SoundJpegLs, PassesAndDecodesToThePicture)
{
    const Coding& c = GetParam();
    const Bytes frame = jpegls::Encode(c);
    ASSERT_FALSE(frame.empty()) << "dcmcjpls could not code " << c.name;
    const std::uint64_t coded = frame.size() - jpegls::ScanData(frame);
    EXPECT_LE(Lines(c, frame), 8 * coded) << "the encoder wrote less than a bit a line";

    Bytes withoutEnd = frame;
    while (!withoutEnd.empty() && withoutEnd.back() != 0xd9)
        withoutEnd.pop_back();
    withoutEnd.resize(withoutEnd.size() - 2);

    const Bytes picture = jpegls::Samples(c);
    for (const Bytes& stream : {frame, withoutEnd}) {
        SCOPED_TRACE(&stream == &frame ? "as coded" : "without its end-of-image marker");
        const auto file =
            jpegls::Image({stream, stream}, SyntaxOf(c), c.width, c.height, c.samples, c.bitsAllocated, c.bitsStored);
        ASSERT_TRUE(file);
        DcmDataset& dataset = *file->getDataset();
        EXPECT_EQ(CheckEncapsulatedFrames(dataset, FrameScope::FirstFrame), "");
        EXPECT_EQ(CheckEncapsulatedFrames(dataset, FrameScope::AllFrames), "");
        const OFCondition converted = ConvertToNative(dataset);
        ASSERT_TRUE(converted.good()) << converted.text();
        const Bytes pixels = NativePixels(dataset);
        ASSERT_EQ(pixels.size(), 2 * picture.size());
        const int tolerance = jpegls::NearLossless(c) ? 2 : 0;
        size_t wrong = 0;
        for (size_t i = 0; i < pixels.size(); ++i)
            if (std::abs(int(pixels[i]) - int(picture[i % picture.size()])) > tolerance)
                ++wrong;
        EXPECT_EQ(wrong, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Encoder, SoundJpegLs, testing::ValuesIn(kSound),
                         [](const testing::TestParamInfo<Coding>& info) { return std::string(info.param.name); });

// A flat stream cut below a bit a line is refused from its header, on both roads, before the
// decoder allocates the image; cut at a bit a line it passes the check (the rule is no stricter
// than the decoder) and the decoder refuses it itself.
TEST(CutJpegLs, BelowABitALineRefusedFromTheHeader)
{
    const Coding kinds[] = {kSound[0], kSound[3], kSound[9], kSound[11], kSound[15]};
    for (const Coding& c : kinds) {
        SCOPED_TRACE(c.name);
        const Bytes frame = jpegls::Encode(c);
        ASSERT_FALSE(frame.empty());
        const std::uint64_t lines = Lines(c, frame);
        const size_t start = jpegls::ScanData(frame);
        for (const std::uint64_t coded : {(lines - 1) / 8, (lines + 7) / 8}) {
            const Bytes cut(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(start + coded));
            const auto file =
                jpegls::Image({cut}, SyntaxOf(c), c.width, c.height, c.samples, c.bitsAllocated, c.bitsStored);
            ASSERT_TRUE(file);
            DcmDataset& dataset = *file->getDataset();
            const std::string words = "JPEG-LS stream of frame 1 is cut: it holds " + std::to_string(coded)
                                    + " bytes of coded data for " + std::to_string(lines) + " lines, less than a bit a line";
            const OFCondition result = ConvertToNative(dataset);
            EXPECT_TRUE(result.bad());
            EXPECT_TRUE(StillEncapsulated(dataset, SyntaxOf(c)));
            if (8 * coded < lines) {
                EXPECT_EQ(CheckEncapsulatedFrames(dataset, FrameScope::FirstFrame), words);
                EXPECT_NE(std::string(result.text()).find(words), std::string::npos) << result.text();
            } else {
                EXPECT_EQ(CheckEncapsulatedFrames(dataset, FrameScope::AllFrames), "");
                EXPECT_NE(std::string(result.text()).find("JPEG-LS stream of frame 1: "), std::string::npos)
                    << result.text();
            }
        }
    }
}

// Streams of a few hundred bytes whose header (and image) declare a frame of gigabytes, just
// below the size one value holds: refused as cut, from the header.
TEST(CutJpegLs, ForgedLargeFramesRefusedAsCut)
{
    struct Forged {
        Uint16 side;
        Uint16 samples;
        const char* options;
    };
    for (const Forged& f : {Forged{60000, 1, ""}, Forged{65500, 1, ""}, Forged{37837, 3, "+is"}}) {
        SCOPED_TRACE(f.side);
        const Coding small{"small", 64, 64, f.samples, 8, 8, Pattern::Black, f.options};
        Bytes frame = jpegls::Encode(small);
        ASSERT_FALSE(frame.empty());
        jpegls::SetFrameHeader(frame, 8, f.side, f.side, f.samples);
        const auto file = jpegls::Image({frame}, EXS_JPEGLSLossless, f.side, f.side, f.samples, 8, 8);
        ASSERT_TRUE(file);
        DcmDataset& dataset = *file->getDataset();
        const std::string cut = "JPEG-LS stream of frame 1 is cut: it holds "
                              + std::to_string(frame.size() - jpegls::ScanData(frame)) + " bytes of coded data for "
                              + std::to_string(f.side) + " lines";
        EXPECT_NE(CheckEncapsulatedFrames(dataset, FrameScope::FirstFrame).find(cut), std::string::npos);
        const OFCondition result = ConvertToNative(dataset);
        EXPECT_NE(std::string(result.text()).find(cut), std::string::npos) << result.text();
        EXPECT_TRUE(StillEncapsulated(dataset, EXS_JPEGLSLossless));
    }
}

// Header surgery on a sound 64 x 64 frame, and what the decoder would refuse (after the toolkit
// allocated the image); each refused from the header with its words, the same on the preview's
// road.
struct HeaderCase {
    const char* name;
    Uint16 samples; // of the image and the coded picture
    Uint16 bitsAllocated;
    Uint16 bitsStored;
    void (*damage)(Bytes&);
    const char* words; // behind "JPEG-LS stream of frame 1 "
};

void PrintTo(const HeaderCase& h, std::ostream* out)
{
    *out << h.name;
}

void InsertBehindStart(Bytes& frame, const Bytes& segment)
{
    frame.insert(frame.begin() + 2, segment.begin(), segment.end());
}

const HeaderCase kHeaders[] = {
    {"NoStartOfImage", 1, 8, 8, [](Bytes& f) { f[1] = 0xd9; },
     "does not begin with a start-of-image marker (FF D8)"},
    {"MarkerOfAnotherProcess", 1, 8, 8, [](Bytes& f) { InsertBehindStart(f, {0xff, 0xc0, 0x00, 0x04, 0x00, 0x00}); },
     "holds a marker its decoder does not take (FFC0 at offset 2)"},
    {"ByteWhereAMarkerBegins", 1, 8, 8, [](Bytes& f) { InsertBehindStart(f, {0x00}); },
     "holds byte 00 at offset 2 where its decoder reads a marker"},
    {"CutInTheFrameHeader", 1, 8, 8, [](Bytes& f) { f.resize(jpegls::MarkerAt(f, 0xf7) + 7); },
     "ends inside its frame header, before its first scan"},
    {"ScanHeaderOfLengthOne", 1, 8, 8, [](Bytes& f) { f[jpegls::MarkerAt(f, 0xda) + 3] = 1; },
     "has a scan header of length 1 at offset"},
    {"InterleaveModeThree", 1, 8, 8,
     [](Bytes& f) { f[jpegls::MarkerAt(f, 0xda) + 4 + 1 + 2 + 1] = 3; },
     "codes 1 components with interleave mode 3 (unknown), which its decoder does not read"},
    {"GreyWithLineInterleave", 1, 8, 8, [](Bytes& f) { f[jpegls::MarkerAt(f, 0xda) + 4 + 1 + 2 + 1] = 1; },
     "codes 1 components with interleave mode 1 (line), which its decoder does not read"},
    {"FiveBitSamples", 1, 8, 8, [](Bytes& f) { jpegls::SetFrameHeader(f, 5, 64, 64, 1); },
     "holds 5-bit samples, which its decoder does not read (6 to 16 bits)"},
    {"ThreeComponentsOfAGreyImage", 1, 8, 8, [](Bytes& f) { jpegls::SetFrameHeader(f, 8, 64, 64, 3); },
     "holds 64 x 64 pixels of 3 components, the image declares 64 x 64 pixels of 1 samples"},
    {"SixteenBitsWhereEightAreAllocated", 1, 8, 8, [](Bytes& f) { jpegls::SetFrameHeader(f, 16, 64, 64, 1); },
     "holds 16-bit samples, the image declares 8 bits allocated"},
    {"EightBitsWhereTheDecoderTakesTwoBytes", 1, 16, 8, [](Bytes&) {},
     "holds 8-bit samples, where its decoder takes samples of more than 8 bits for the image's 16 bits allocated "
     "and 8 bits stored"},
    {"ColourTransformOfAnotherKind", 3, 8, 8,
     [](Bytes& f) { InsertBehindStart(f, {0xff, 0xe8, 0x00, 0x07, 'm', 'r', 'f', 'x', 4}); },
     "declares colour transform 4, which its decoder does not take"},
    {"ColourTransformOnSevenBits", 3, 8, 8,
     [](Bytes& f) {
         jpegls::SetFrameHeader(f, 7, 64, 64, 3);
         InsertBehindStart(f, {0xff, 0xe8, 0x00, 0x07, 'm', 'r', 'f', 'x', 1});
     },
     "declares colour transform 1 on 7-bit samples, which its decoder does not take"},
};

class JpegLsHeader : public testing::TestWithParam<HeaderCase> {};

TEST_P(JpegLsHeader, RefusedFromTheHeaderWithItsWords)
{
    const HeaderCase& h = GetParam();
    const Coding sound{"sound", 64, 64, h.samples, 8, 8, Pattern::Noise, h.samples == 3 ? "+il" : ""};
    Bytes frame = jpegls::Encode(sound);
    ASSERT_FALSE(frame.empty());
    h.damage(frame);
    const auto file = jpegls::Image({frame, frame}, EXS_JPEGLSLossless, 64, 64, h.samples, h.bitsAllocated, h.bitsStored);
    ASSERT_TRUE(file);
    DcmDataset& dataset = *file->getDataset();
    const std::string words = std::string("JPEG-LS stream of frame 1 ") + h.words;
    EXPECT_NE(CheckEncapsulatedFrames(dataset, FrameScope::FirstFrame).find(words), std::string::npos)
        << CheckEncapsulatedFrames(dataset, FrameScope::FirstFrame);
    const OFCondition result = ConvertToNative(dataset);
    EXPECT_NE(std::string(result.text()).find(words), std::string::npos) << result.text();
    EXPECT_TRUE(StillEncapsulated(dataset, EXS_JPEGLSLossless));
}

INSTANTIATE_TEST_SUITE_P(Surgery, JpegLsHeader, testing::ValuesIn(kHeaders),
                         [](const testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

// A colour frame of a scan a component whose data end behind its first scan, with and without an
// end-of-image marker: the decoder reads the next scan's header from where the first one
// stopped, without looking where the data end. It is shown end-of-image markers enough behind
// them to read there, and fails with its words.
TEST(JpegLsScans, LaterScanHeaderReadWithinTheData)
{
    const Coding c{"colour", 64, 64, 3, 8, 8, Pattern::Noise, "+in"};
    const Bytes frame = jpegls::Encode(c);
    ASSERT_FALSE(frame.empty());
    // The first scan's data, up to the marker of the second scan, then an end-of-image marker.
    size_t second = jpegls::ScanData(frame);
    while (second + 1 < frame.size() && !(frame[second] == 0xff && frame[second + 1] == 0xda))
        ++second;
    ASSERT_LT(second + 1, frame.size());
    for (const size_t tail : {size_t{0}, size_t{2}}) {
        Bytes cut(frame.begin(), frame.begin() + static_cast<std::ptrdiff_t>(second));
        if (tail == 2) {
            cut.push_back(0xff);
            cut.push_back(0xd9);
        }
        const auto file = jpegls::Image({cut}, EXS_JPEGLSLossless, 64, 64, 3, 8, 8);
        ASSERT_TRUE(file);
        DcmDataset& dataset = *file->getDataset();
        EXPECT_EQ(CheckEncapsulatedFrames(dataset, FrameScope::AllFrames), "");
        const OFCondition result = ConvertToNative(dataset);
        EXPECT_NE(std::string(result.text()).find("JPEG-LS stream of frame 1: "), std::string::npos) << result.text();
        EXPECT_TRUE(StillEncapsulated(dataset, EXS_JPEGLSLossless));
    }
}

// Images whose Bits Allocated (8) understates the samples of their 12- or 16-bit streams, which
// the toolkit's decoder takes two bytes wide (Bits Stored above 8): from 32 frames of 8192 x 8192
// their decoded size passes what one value holds and is refused for it, with two bytes a sample;
// below it every frame's header is refused for its depth. The honest image of 32 frames (Bits
// Allocated 16) is refused for its size; so is an icon of the understated kind, with its place.
struct Understated {
    const char* name;
    Uint16 bitsStored; // and the stream's precision
    const char* options;
};

const Understated kUnderstated[] = {
    {"TwelveBits", 12, "+pc"},
    {"SixteenBits", 16, ""},
};

class UnderstatedDepth : public testing::TestWithParam<Understated> {};

std::string SizeWords(Sint32 frames)
{
    return "decoded pixel data would hold " + std::to_string(std::uint64_t{8192} * 8192 * 2 * frames) + " bytes ("
         + std::to_string(frames) + " frames of 8192 x 8192 pixels, 1 sample of 2 bytes), more than one value holds";
}

TEST_P(UnderstatedDepth, RefusedForItsSizeOrItsDepth)
{
    const Understated& u = GetParam();
    const Bytes frame = jpegls::Encode({"black", 8192, 8192, 1, 16, u.bitsStored, Pattern::Black, u.options});
    ASSERT_FALSE(frame.empty());
    const std::string depth = "JPEG-LS stream of frame 1 holds " + std::to_string(u.bitsStored)
                            + "-bit samples, the image declares 8 bits allocated";
    for (const Sint32 frames : {2, 31, 32}) {
        SCOPED_TRACE(frames);
        const std::vector<Bytes> frameList(static_cast<size_t>(frames), frame);
        for (const Uint16 allocated : {Uint16{8}, Uint16{16}}) {
            SCOPED_TRACE(allocated);
            const auto file = jpegls::Image(frameList, EXS_JPEGLSLossless, 8192, 8192, 1, allocated, u.bitsStored);
            ASSERT_TRUE(file);
            DcmDataset& dataset = *file->getDataset();
            if (allocated == 16 && frames < 32) {
                // Sound: checked only, its decode would take gigabytes.
                EXPECT_EQ(CheckEncapsulatedFrames(dataset, FrameScope::AllFrames), "");
                continue;
            }
            const std::string words = frames == 32 ? SizeWords(frames) : depth;
            EXPECT_NE(CheckEncapsulatedFrames(dataset, FrameScope::AllFrames).find(words), std::string::npos)
                << CheckEncapsulatedFrames(dataset, FrameScope::AllFrames);
            const OFCondition result = ConvertToNative(dataset);
            EXPECT_NE(std::string(result.text()).find(words), std::string::npos) << result.text();
            EXPECT_TRUE(StillEncapsulated(dataset, EXS_JPEGLSLossless));
            if (allocated == 8) { // frame 1 alone, as the preview reads it
                EXPECT_EQ(CheckEncapsulatedFrames(dataset, FrameScope::FirstFrame), depth);
            }
        }
    }

    // Inside a sound image, two sequences deep.
    for (const Sint32 frames : {2, 32}) {
        SCOPED_TRACE(frames);
        const auto icon = jpegls::Image(std::vector<Bytes>(static_cast<size_t>(frames), frame), EXS_JPEGLSLossless,
                                        8192, 8192, 1, 8, u.bitsStored);
        ASSERT_TRUE(icon);
        const Coding host{"host", 64, 64, 1, 8, 8, Pattern::Noise, ""};
        const auto file = jpegls::Image({jpegls::Encode(host)}, EXS_JPEGLSLossless, 64, 64, 1, 8, 8);
        ASSERT_TRUE(file);
        ASSERT_TRUE(damagedframes::InsertNestedIcon(*file->getDataset(), *icon->getDataset()));
        const OFCondition result = ConvertToNative(*file->getDataset());
        const std::string words = std::string("pixel data of ReferencedImageSequence item 1 > IconImageSequence item 1: ")
                                + (frames == 32 ? SizeWords(frames) : depth);
        EXPECT_NE(std::string(result.text()).find(words), std::string::npos) << result.text();
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, UnderstatedDepth, testing::ValuesIn(kUnderstated),
                         [](const testing::TestParamInfo<Understated>& info) { return std::string(info.param.name); });

} // namespace
