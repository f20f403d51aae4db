// The converter and the frame decoder on JPEG streams that stop early or lack their
// end-of-image marker. A progressive stream of a real encoder (the system's libjpeg) closed after
// one of its scans, which the toolkit's decoder turned into a blurred picture without a word, is
// refused with what is never coded in full; its sound streams (grey and colour, every sampling,
// up to 8192 x 8192) convert to the pixels an independent decoder gives. A stream whose
// end-of-image marker is missing or overwritten with padding, which the toolkit refused with
// "Illegal call, perhaps wrong parameters", converts to the pixels of the stream with it, in
// every kind of JPEG the toolkit decodes and in any frame of a multi-frame image. A real stream
// whose scans hold the least coded data a scan may converts; one byte less is refused as cut.
#include "DcmCheckedDecoders.h"
#include "DcmConverter.h"

#include "CutJpegFrames.h"
#include "JpegDecoderStarts.h"
#include "JpegSurgery.h"
#include "Libjpeg.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using jpegsurgery::Bytes;

std::string Text(DcmItem& item, const DcmTagKey& tag)
{
    OFString value;
    item.findAndGetOFStringArray(tag, value);
    return value.c_str();
}

// Frame frameNo of the file at path as the toolkit's frame decoder gives it; empty,
// with refusal set to the condition's text, when it fails.
Bytes DecodeFrame(const std::string& path, Uint32 frameNo, std::string& refusal)
{
    const DcmCodecParams params;
    DcmConverter registration("", &params);
    DcmFileFormat file;
    DcmElement* element = nullptr;
    if (file.loadFile(path.c_str()).bad() || file.getDataset()->findAndGetElement(DCM_PixelData, element).bad()) {
        refusal = "cannot load " + path;
        return {};
    }
    Uint32 size = 0;
    if (static_cast<DcmPixelData*>(element)->getUncompressedFrameSize(file.getDataset(), size).bad()) {
        refusal = "no frame size";
        return {};
    }
    // The toolkit asks for room for a pad byte behind a frame of odd length.
    Bytes frame((size + 1) & ~Uint32{1});
    Uint32 start = 0;
    OFString colour;
    const OFCondition read = static_cast<DcmPixelData*>(element)->getUncompressedFrame(
        file.getDataset(), frameNo, start, frame.data(), static_cast<Uint32>(frame.size()), colour);
    if (read.bad()) {
        refusal = read.text();
        return {};
    }
    refusal.clear();
    frame.resize(size);
    return frame;
}

// Frame 1 of the file at path opened by the toolkit's image class as the preview opens it (which
// also asks the decoder for the colour model the frame decodes to), as 8-bit output; empty, with
// status set, when it cannot be.
Bytes OpenAsPicture(const std::string& path, std::string& status)
{
    const DcmCodecParams params;
    DcmConverter registration("", &params);
    DcmFileFormat file;
    if (file.loadFile(path.c_str()).bad()) {
        status = "cannot load " + path;
        return {};
    }
    (void)TakeDecoderRefusal();
    DicomImage image(file.getDataset(), file.getDataset()->getOriginalXfer(), CIF_UsePartialAccessToPixelData, 0, 1);
    status = DicomImage::getString(image.getStatus());
    const std::string refusal = TakeDecoderRefusal();
    if (!refusal.empty())
        status += " (" + refusal + ")";
    const auto* data = image.getStatus() == EIS_Normal ? static_cast<const Uint8*>(image.getOutputData(8)) : nullptr;
    return data ? Bytes(data, data + image.getOutputDataSize(8)) : Bytes{};
}

// How many samples of a and b differ, and by how much at most.
struct Difference {
    size_t samples = 0;
    int most = 0;
};

Difference Compare(const Bytes& a, const Bytes& b)
{
    Difference d;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        if (a[i] != b[i]) {
            ++d.samples;
            d.most = std::max(d.most, std::abs(int{a[i]} - int{b[i]}));
        }
    return d;
}

// ---- Progressive streams that stop early ----

class JpegEarlyStopConvert : public testing::TestWithParam<jpegsurgery::EarlyStop> {};

// Before, each converted to the picture the scans so far give, counted as converted.
TEST_P(JpegEarlyStopConvert, IsRefusedOnEveryDecode)
{
    const jpegsurgery::EarlyStop& e = GetParam();
    const Bytes whole = jpegsurgery::Stream(e.coded);
    const Bytes stopped = jpegsurgery::Stream(e);
    ASSERT_FALSE(stopped.empty());
    // The fixture: an independent decoder takes the stream without a warning, and its picture
    // is not the whole stream's.
    int warnings = -1;
    const libjpeg::Picture blurred = libjpeg::Decode(stopped, &warnings);
    ASSERT_FALSE(blurred.samples.empty());
    EXPECT_EQ(warnings, 0);
    EXPECT_GT(Compare(blurred.samples, libjpeg::Decode(whole).samples).most, 0);

    testsupport::TempDir dir;
    const std::string path = dir.file("stopped.dcm");
    ASSERT_TRUE(jpegsurgery::Write(e, path));
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    for (const E_TransferSyntax syntax : {EXS_LittleEndianExplicit, EXS_JPEGLSLossless}) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path.c_str()).good());
        DcmDataset* dataset = file.getDataset();
        const std::string photometric = Text(*dataset, DCM_PhotometricInterpretation);
        const DcmXfer target(syntax);
        const OFCondition result = converter.Convert(dataset, &target, nullptr, nullptr, nullptr);
        EXPECT_TRUE(result.bad()) << target.getXferName();
        EXPECT_NE(std::string(result.text()).find(e.reason), std::string::npos) << result.text();
        EXPECT_EQ(std::string(result.text()).find("Illegal call"), std::string::npos) << result.text();
        EXPECT_TRUE(dataset->hasRepresentation(e.syntax, nullptr));
        EXPECT_EQ(Text(*dataset, DCM_PhotometricInterpretation), photometric);
    }

    std::string refusal;
    EXPECT_TRUE(DecodeFrame(path, 0, refusal).empty());
    EXPECT_NE(refusal.find(e.reason), std::string::npos) << refusal;
    std::string status;
    EXPECT_TRUE(OpenAsPicture(path, status).empty());
    EXPECT_NE(status.find("(" + std::string(e.reason) + ")"), std::string::npos) << status;

    // The whole stream converts.
    const std::string sound = dir.file("whole.dcm");
    ASSERT_TRUE(jpegsurgery::WriteCoded(e.coded, whole, e.syntax, sound));
    EXPECT_EQ(jpegsurgery::DecodeFile(sound).failure, "");
}

INSTANTIATE_TEST_SUITE_P(Libjpeg, JpegEarlyStopConvert, testing::ValuesIn(jpegsurgery::EarlyStops()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Sound progressive streams ----

class SoundProgressiveJpegConvert : public testing::TestWithParam<jpegsurgery::Coded> {};

// Each converts, whole and frame by frame, to exactly the pixels the system's libjpeg-turbo
// decodes from the same stream (the same islow IDCT, fancy upsampling and YCbCr conversion).
TEST_P(SoundProgressiveJpegConvert, ConvertsToTheIndependentDecodersPixels)
{
    const jpegsurgery::Coded& c = GetParam();
    const Bytes stream = jpegsurgery::Stream(c);
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(jpegsurgery::ScanCount(stream), c.colour ? 10u : 6u);
    const libjpeg::Picture expected = libjpeg::Decode(stream);
    ASSERT_EQ(expected.samples.size(), size_t{c.width} * c.height * (c.colour ? 3 : 1));

    testsupport::TempDir dir;
    const std::string path = dir.file("progressive.dcm");
    ASSERT_TRUE(jpegsurgery::WriteCoded(c, stream, EXS_JPEGProcess10_12, path));
    const jpegsurgery::Decoded decoded = jpegsurgery::DecodeFile(path);
    ASSERT_EQ(decoded.failure, "");
    EXPECT_EQ(decoded.photometric, c.colour ? "RGB" : "MONOCHROME2");
    // Pixel data of odd length are padded to even.
    ASSERT_EQ(decoded.pixels.size(), (expected.samples.size() + 1) & ~size_t{1});
    const Difference whole = Compare(decoded.pixels, expected.samples);
    EXPECT_EQ(whole.samples, 0u) << "differing by up to " << whole.most;

    std::string refusal;
    const Bytes frame = DecodeFrame(path, 0, refusal);
    EXPECT_EQ(refusal, "");
    EXPECT_TRUE(frame == expected.samples);
}

INSTANTIATE_TEST_SUITE_P(Libjpeg, SoundProgressiveJpegConvert, testing::ValuesIn(jpegsurgery::SoundProgressive()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The least coded data a scan holds ----

// A scan that codes every block holds at least a bit for each. libjpeg's progression of an
// all-black 8192 x 8192 picture (as cjpeg -progressive writes it) sits on that bound: its DC
// scans, the first (scan 1) and the refinement (scan 5), hold 131073 and 131072 bytes for its
// 1048576 blocks. It converts to the independent decoder's pixels. With a byte less in the
// refinement, or two in the first scan, it is refused as cut before the toolkit's decoder starts
// (which would allocate and decode the frame and then report the damage).
TEST(JpegCodedDataBound, ARealStreamOnTheBoundConvertsOneByteLessIsRefused)
{
    libjpeg::Picture black;
    black.width = black.height = 8192;
    black.components = 1;
    black.samples.assign(size_t{8192} * 8192, 0);
    libjpeg::Encoding encoding = jpegsurgery::Progressive();
    encoding.quality = 75; // cjpeg's
    const Bytes stream = libjpeg::Encode(black, encoding);
    const std::vector<size_t> coded = jpegsurgery::CodedBytes(stream);
    ASSERT_EQ(coded.size(), 6u);
    EXPECT_EQ(coded[0], 131073u);
    ASSERT_EQ(coded[4], 131072u);

    const DcmCodecParams params;
    DcmConverter registration("", &params);
    testsupport::TempDir dir;
    const std::string sound = dir.file("black.dcm");
    ASSERT_TRUE(jpegsurgery::WriteImage({stream}, 8192, 8192, 1, "MONOCHROME2", EXS_JPEGProcess10_12, sound));
    {
        const jpegtrace::DecoderStarts starts;
        const jpegsurgery::Decoded decoded = jpegsurgery::DecodeFile(sound);
        EXPECT_EQ(decoded.failure, "");
        EXPECT_TRUE(decoded.pixels == libjpeg::Decode(stream).samples);
        EXPECT_GT(starts.Count(), 0);
    }

    struct Case {
        size_t scan;
        size_t less;
        const char* reason;
    };
    for (const Case& c : {Case{5, 1, "JPEG stream of frame 1 is cut: scan 5 of 1048576 blocks holds 131071 bytes"},
                          Case{1, 2, "JPEG stream of frame 1 is cut: scan 1 of 1048576 blocks holds 131071 bytes"}}) {
        SCOPED_TRACE("scan " + std::to_string(c.scan));
        const std::string path = dir.file("short-" + std::to_string(c.scan) + ".dcm");
        ASSERT_TRUE(jpegsurgery::WriteImage({jpegsurgery::ShortenScan(stream, c.scan, c.less)}, 8192, 8192, 1,
                                            "MONOCHROME2", EXS_JPEGProcess10_12, path));
        const jpegtrace::DecoderStarts starts;
        const std::string failure = jpegsurgery::DecodeFile(path).failure;
        EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
        EXPECT_EQ(starts.Count(), 0);
    }
}

// ---- Streams without their end-of-image marker ----

enum class Ending { MarkerRemoved, MarkerAsPadding };

Bytes Ended(const Bytes& stream, Ending ending)
{
    return ending == Ending::MarkerRemoved ? jpegsurgery::WithoutEndMarker(stream)
                                           : jpegsurgery::EndMarkerAsPadding(stream);
}

const char* Name(Ending ending)
{
    return ending == Ending::MarkerRemoved ? "MarkerRemoved" : "MarkerAsPadding";
}

void PrintTo(Ending ending, std::ostream* out)
{
    *out << Name(ending);
}

class JpegWithoutEndMarkerConvert : public testing::TestWithParam<std::tuple<cutjpeg::Kind, Ending>> {};

// Before, each was refused with "Illegal call, perhaps wrong parameters".
TEST_P(JpegWithoutEndMarkerConvert, ConvertsToThePixelsOfTheStreamWithIt)
{
    const auto& [kind, ending] = GetParam();
    testsupport::TempDir dir;
    const std::string sound = dir.file("sound.dcm");
    const std::string open = dir.file("open.dcm");
    ASSERT_TRUE(cutjpeg::WriteSound(kind, testsupport::PydicomFile("test_files"), sound));
    const std::vector<Bytes> fragments = jpegsurgery::Fragments(sound);
    ASSERT_EQ(fragments.size(), 1u);
    const Bytes stream = Ended(fragments[0], ending);
    ASSERT_FALSE(stream.empty());
    ASSERT_TRUE(jpegsurgery::WriteWithFrames(sound, {stream}, open));

    const jpegsurgery::Decoded expected = jpegsurgery::DecodeFile(sound);
    ASSERT_EQ(expected.failure, "");
    ASSERT_FALSE(expected.pixels.empty());
    const jpegsurgery::Decoded decoded = jpegsurgery::DecodeFile(open);
    EXPECT_EQ(decoded.failure, "");
    EXPECT_EQ(decoded.photometric, expected.photometric);
    EXPECT_TRUE(decoded.pixels == expected.pixels);

    std::string refusal;
    const Bytes frame = DecodeFrame(open, 0, refusal);
    EXPECT_EQ(refusal, "");
    EXPECT_TRUE(frame == DecodeFrame(sound, 0, refusal));

    std::string status;
    const Bytes picture = OpenAsPicture(sound, status);
    ASSERT_FALSE(picture.empty()) << status;
    EXPECT_TRUE(OpenAsPicture(open, status) == picture) << status;
}

INSTANTIATE_TEST_SUITE_P(Real, JpegWithoutEndMarkerConvert,
                         testing::Combine(testing::ValuesIn(cutjpeg::Kinds()),
                                          testing::Values(Ending::MarkerRemoved, Ending::MarkerAsPadding)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + Name(std::get<1>(info.param));
                         });

// 96 frames of the toolkit's encoder, one fragment each: a frame without its end-of-image marker,
// the last or one in the middle (the next fragment then starts with the next frame's
// start-of-image marker), decodes to the pixels of the image with it, whole and frame by frame,
// and so do the frames around it.
TEST(MultiFrameJpegWithoutEndMarker, ConvertsToThePixelsOfTheImageWithIt)
{
    testsupport::TempDir dir;
    const std::string sound = dir.file("sound.dcm");
    ASSERT_TRUE(jpegsurgery::WriteToolkitMultiFrame(96, sound));
    const std::vector<Bytes> frames = jpegsurgery::Fragments(sound);
    ASSERT_EQ(frames.size(), 96u);
    const jpegsurgery::Decoded expected = jpegsurgery::DecodeFile(sound);
    ASSERT_EQ(expected.failure, "");
    const size_t frameSize = expected.pixels.size() / 96;

    struct Case {
        const char* name;
        size_t frame; // from 0
        Ending ending;
    };
    for (const Case& c : {Case{"last", 95, Ending::MarkerRemoved}, Case{"middle", 47, Ending::MarkerRemoved},
                          Case{"middlePadded", 47, Ending::MarkerAsPadding}}) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> changed = frames;
        changed[c.frame] = Ended(frames[c.frame], c.ending);
        const std::string path = dir.file(std::string(c.name) + ".dcm");
        ASSERT_TRUE(jpegsurgery::WriteWithFrames(sound, changed, path));
        const jpegsurgery::Decoded decoded = jpegsurgery::DecodeFile(path);
        EXPECT_EQ(decoded.failure, "");
        EXPECT_TRUE(decoded.pixels == expected.pixels);
        for (const size_t frame : {size_t{0}, c.frame - 1, c.frame, std::min<size_t>(c.frame + 1, 95)}) {
            std::string refusal;
            const Bytes pixels = DecodeFrame(path, static_cast<Uint32>(frame), refusal);
            EXPECT_EQ(refusal, "") << "frame " << frame;
            ASSERT_EQ(pixels.size(), frameSize);
            EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(),
                                   expected.pixels.begin() + static_cast<std::ptrdiff_t>(frame * frameSize)))
                << "frame " << frame;
        }
    }
}

} // namespace
