// Images whose decoded pixel data would hold more than one value can (0xFFFFFFFE bytes), in every
// syntax the program decodes: black frames of a real encoder repeated in as many fragments as the
// image declares frames (OversizedImages.h). The toolkit's decoders computed the whole image's
// size in 32 bits: a 73 KB JPEG-LS image of 64 frames of 8192 x 8192 ended the process, a JPEG
// image decoded for seconds before it failed or ended the process. Each decode of the whole image
// (the converter's, a nested icon's) is refused with the size, from the attributes, before a frame
// is decoded; frame 1 alone still decodes, as the preview reads it, and so do two such frames.
#include "DcmConverter.h"
#include "DcmFrameCheck.h"

#include "JpegDecoderStarts.h"
#include "OversizedImages.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using oversized::Kind;

// Whether the native pixel data of item hold exactly bytes bytes (padded to even), all black.
testing::AssertionResult BlackPixels(DcmItem& item, std::uint64_t bytes)
{
    DcmElement* element = nullptr;
    Uint8* data = nullptr;
    if (item.findAndGetElement(DCM_PixelData, element, OFFalse).bad() || element->getUint8Array(data).bad() || !data)
        return testing::AssertionFailure() << "no native pixel data";
    if (element->getLength() != ((bytes + 1) & ~std::uint64_t{1}))
        return testing::AssertionFailure() << element->getLength() << " bytes of pixel data";
    const Uint8* begin = data;
    const Uint8* end = data + bytes;
    const Uint8* lit = std::find_if(begin, end, [](Uint8 b) { return b != 0; });
    if (lit != end)
        return testing::AssertionFailure() << "byte " << (lit - begin) << " is " << int(*lit);
    return testing::AssertionSuccess();
}

void ExpectRefusedForItsSize(const OFCondition& result, const Kind& k)
{
    EXPECT_TRUE(result.bad());
    const std::string text = result.text();
    EXPECT_NE(text.find(oversized::Reason(k)), std::string::npos) << text;
    EXPECT_NE(text.find(oversized::kBound), std::string::npos) << text;
}

class OversizedImageConvert : public testing::TestWithParam<Kind> {};

// The image of the fewest frames that pass the bound is refused whole and left as it was, one
// frame fewer is not; its frame 1 decodes alone, black; two of its frames convert.
TEST_P(OversizedImageConvert, RefusedWholeWhileFrameOneAndTwoFramesDecode)
{
    const Kind& k = GetParam();
    ASSERT_GT(oversized::DecodedBytes(k, k.frames), oversized::kMaxValueBytes);
    ASSERT_LE(oversized::DecodedBytes(k, k.frames - 1), oversized::kMaxValueBytes);
    // One frame fewer passes, as the check before a decode of the whole image judges it (it
    // decodes nothing; the decode itself would take 4 GB). Where its streams are not too long
    // to walk: the check reads every JPEG and RLE frame (not the 248 MB of the lossless one).
    if (oversized::BlackFrame(k).frame.size() * std::uint64_t(k.frames - 1) <= (std::uint64_t{64} << 20)) {
        const auto below = oversized::Image(k, k.frames - 1);
        ASSERT_TRUE(below);
        EXPECT_EQ(CheckEncapsulatedFrames(*below->getDataset(), FrameScope::AllFrames), "");
    }
    const auto file = oversized::Image(k, k.frames);
    ASSERT_TRUE(file);
    DcmDataset* dataset = file->getDataset();
    const std::string checked = CheckEncapsulatedFrames(*dataset, FrameScope::AllFrames);
    EXPECT_NE(checked.find(oversized::Reason(k)), std::string::npos) << checked;
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    {
        const jpegtrace::DecoderStarts starts;
        ExpectRefusedForItsSize(converter.Convert(dataset, &native, nullptr, nullptr, nullptr), k);
        EXPECT_EQ(starts.Count(), 0) << "the toolkit's JPEG decoder started";
    }
    EXPECT_TRUE(dataset->canWriteXfer(k.syntax));
    Sint32 frames = 0;
    EXPECT_TRUE(dataset->findAndGetSint32(DCM_NumberOfFrames, frames).good());
    EXPECT_EQ(frames, k.frames);

    // Frame 1 alone, as the preview reads it: checked as the preview checks it, then decoded.
    EXPECT_EQ(CheckEncapsulatedFrames(*dataset, FrameScope::FirstFrame), "");
    DcmElement* element = nullptr;
    ASSERT_TRUE(dataset->findAndGetElement(DCM_PixelData, element).good());
    {
        std::vector<Uint8> frame(static_cast<size_t>(oversized::FrameBytes(k)), 0xff);
        Uint32 start = 0;
        OFString colour;
        const OFCondition read = static_cast<DcmPixelData*>(element)->getUncompressedFrame(
            dataset, 0, start, frame.data(), static_cast<Uint32>(frame.size()), colour);
        ASSERT_TRUE(read.good()) << read.text();
        EXPECT_TRUE(std::all_of(frame.begin(), frame.end(), [](Uint8 b) { return b == 0; }));
    }

    const auto two = oversized::Image(k, 2);
    ASSERT_TRUE(two);
    const OFCondition converted = converter.Convert(two->getDataset(), &native, nullptr, nullptr, nullptr);
    ASSERT_TRUE(converted.good()) << converted.text();
    EXPECT_TRUE(BlackPixels(*two->getDataset(), oversized::DecodedBytes(k, 2)));
}

INSTANTIATE_TEST_SUITE_P(Encoders, OversizedImageConvert, testing::ValuesIn(oversized::Kinds()),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// The toolkit's JPEG decoder sizes the image by its stream's precision, whatever Bits Allocated
// says (it rewrites Bits Allocated after): 8-bit frames under a Bits Allocated of 16 take a byte a
// sample, so 40 of 8192 x 8192 fit in one value and 64 do not, with the size of one byte.
TEST(OversizedBound, JpegSizedByItsStreamsPrecision)
{
    const Kind& k = oversized::KindNamed("JpegBaseline");
    for (const Sint32 frames : {40, 64}) {
        SCOPED_TRACE(frames);
        const auto file = oversized::Image(k, frames);
        ASSERT_TRUE(file);
        DcmDataset* dataset = file->getDataset();
        dataset->putAndInsertUint16(DCM_BitsAllocated, 16);
        const std::string checked = CheckEncapsulatedFrames(*dataset, FrameScope::AllFrames);
        if (frames == 40)
            EXPECT_EQ(checked, "");
        else
            EXPECT_NE(checked.find("(64 frames of 8192 x 8192 pixels, 1 sample of 1 byte)"), std::string::npos)
                << checked;
    }
}

// Every pixel data element of a dataset is decoded, an icon's too: an icon two sequences deep
// whose decoded pixel data would pass one value fails the conversion with its place, whatever
// its syntax (the JPEG 2000 decoder's refusal named none, so the instance's row blamed its sound
// main image); the same icon of two frames converts with the image.
class OversizedIcon : public testing::TestWithParam<const char*> {};

TEST_P(OversizedIcon, RefusedWithItsPlace)
{
    const Kind& k = oversized::KindNamed(GetParam());
    ASSERT_EQ(k.name, std::string(GetParam()));
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    for (const Sint32 frames : {k.frames, 2}) {
        SCOPED_TRACE(frames);
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(testsupport::PydicomFile("test_files/MR_small_jpeg_ls_lossless.dcm").c_str()).good());
        const auto icon = oversized::Image(k, frames);
        ASSERT_TRUE(icon);
        ASSERT_TRUE(damagedframes::InsertNestedIcon(*file.getDataset(), *icon->getDataset()));

        const OFCondition result = converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr);
        if (frames == 2) {
            ASSERT_TRUE(result.good()) << result.text();
            DcmItem* converted = nullptr;
            ASSERT_TRUE(file.getDataset()
                            ->findAndGetSequenceItem(DCM_ReferencedImageSequence, converted, 0)
                            .good());
            ASSERT_TRUE(converted->findAndGetSequenceItem(DCM_IconImageSequence, converted, 0).good());
            EXPECT_TRUE(BlackPixels(*converted, oversized::DecodedBytes(k, 2)));
            continue;
        }
        ExpectRefusedForItsSize(result, k);
        EXPECT_NE(std::string(result.text())
                      .find("pixel data of ReferencedImageSequence item 1 > IconImageSequence item 1: decoded pixel "
                            "data would hold"),
                  std::string::npos)
            << result.text();
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, OversizedIcon, testing::Values("JpegLs", "Jpeg2000", "Rle", "JpegBaseline"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

} // namespace
