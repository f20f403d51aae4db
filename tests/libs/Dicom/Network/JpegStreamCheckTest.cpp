// The converter on JPEG streams the toolkit's decoders would take at too high a cost or widen,
// made from pydicom's real files: a progressive stream of many empty scans (which kept the
// decoder busy for minutes on a large frame and then went out as one grey image), a sequential
// or lossless one that codes a component twice, and samples deeper than the image's Bits
// Allocated (which went out widened to 16 bits with Bits Stored as declared), a stream of a few
// kilobytes that declares a frame of gigabytes (allocated, and decoded from nothing, before the
// damage was reported). Each fails with the reason, before the toolkit's decoder starts; the
// sound streams they are made from convert, the deepest the checks allow among them.
#include "DcmConverter.h"
#include "DcmFrameCheck.h"

#include "JpegDecoderStarts.h"
#include "JpegStreams.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace {

std::string Source(const jpegstreams::Stream& s)
{
    return testsupport::PydicomFile(std::string("test_files/") + s.source);
}

class HostileJpegConvert : public testing::TestWithParam<jpegstreams::Stream> {};

TEST_P(HostileJpegConvert, FailsWithTheReason)
{
    const jpegstreams::Stream& s = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("hostile.dcm");
    ASSERT_TRUE(jpegstreams::Write(s, Source(s), path));
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    for (const E_TransferSyntax syntax : {EXS_LittleEndianExplicit, EXS_JPEGLSLossless}) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path.c_str()).good());
        EXPECT_NE(CheckEncapsulatedFrames(*file.getDataset(), FrameScope::FirstFrame).find(s.reason), std::string::npos);
        const DcmXfer target(syntax);
        const jpegtrace::DecoderStarts starts;
        const OFCondition result = converter.Convert(file.getDataset(), &target, nullptr, nullptr, nullptr);
        EXPECT_TRUE(result.bad()) << target.getXferName();
        EXPECT_NE(std::string(result.text()).find(s.reason), std::string::npos) << result.text();
        EXPECT_EQ(starts.Count(), 0) << "the toolkit's decoder started";
    }
}

INSTANTIATE_TEST_SUITE_P(Real, HostileJpegConvert, testing::ValuesIn(jpegstreams::Hostile()),
                         [](const testing::TestParamInfo<jpegstreams::Stream>& info) { return std::string(info.param.name); });

class SoundJpegConvert : public testing::TestWithParam<jpegstreams::Stream> {};

// Each converts with the image's depth as it was: the lossless one to the very pixels of its
// source, within Bits Stored 12 of Bits Allocated 16.
TEST_P(SoundJpegConvert, ConvertsUnchanged)
{
    const jpegstreams::Stream& s = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("sound.dcm");
    ASSERT_TRUE(jpegstreams::Write(s, Source(s), path));
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    DcmFileFormat file, source;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    ASSERT_TRUE(source.loadFile(Source(s).c_str()).good());
    DcmDataset* dataset = file.getDataset();
    EXPECT_EQ(CheckEncapsulatedFrames(*dataset, FrameScope::FirstFrame), "");
    EXPECT_EQ(CheckEncapsulatedFrames(*dataset, FrameScope::AllFrames), "");
    const DcmXfer native(EXS_LittleEndianExplicit);
    const OFCondition result = converter.Convert(dataset, &native, nullptr, nullptr, nullptr);
    ASSERT_TRUE(result.good()) << result.text();
    for (const DcmTagKey& tag : {DCM_BitsAllocated, DCM_BitsStored, DCM_HighBit}) {
        Uint16 before = 0, after = 0;
        EXPECT_TRUE(source.getDataset()->findAndGetUint16(tag, before).good());
        EXPECT_TRUE(dataset->findAndGetUint16(tag, after).good());
        EXPECT_EQ(after, before) << DcmTag(tag).getTagName();
    }
    if (s.made == jpegstreams::Made::Lossless) {
        ASSERT_TRUE(converter.Convert(source.getDataset(), &native, nullptr, nullptr, nullptr).good());
        const Uint16 *expected = nullptr, *got = nullptr;
        unsigned long expectedCount = 0, gotCount = 0;
        ASSERT_TRUE(source.getDataset()->findAndGetUint16Array(DCM_PixelData, expected, &expectedCount).good());
        ASSERT_TRUE(dataset->findAndGetUint16Array(DCM_PixelData, got, &gotCount).good());
        ASSERT_EQ(gotCount, expectedCount);
        EXPECT_TRUE(std::equal(got, got + gotCount, expected));
    }
}

// The bound lets 64 scans of a component through (65 are refused above); the decoder then
// judges the stream itself, and copies of a refinement scan it reports as damage.
TEST(JpegScanBound, SixtyFourScansPassTheCheckAndTheDecoderJudgesThem)
{
    const jpegstreams::Stream& s = jpegstreams::AtTheScanBound();
    testsupport::TempDir dir;
    const std::string path = dir.file("bound.dcm");
    ASSERT_TRUE(jpegstreams::Write(s, Source(s), path));
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    EXPECT_EQ(CheckEncapsulatedFrames(*file.getDataset(), FrameScope::AllFrames), "");
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    const OFCondition result = converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr);
    EXPECT_TRUE(result.bad());
    EXPECT_NE(std::string(result.text()).find("JPEG stream of frame 1: Inconsistent progression sequence"),
              std::string::npos)
        << result.text();
}

// The fragments of the pixel data of the file at path, copied.
std::vector<std::vector<Uint8>> Fragments(const std::string& path)
{
    std::vector<std::vector<Uint8>> fragments;
    DcmFileFormat file;
    DcmElement* element = nullptr;
    DcmPixelSequence* sequence = nullptr;
    E_TransferSyntax syntax = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    if (file.loadFile(path.c_str()).bad() || file.getDataset()->findAndGetElement(DCM_PixelData, element).bad())
        return fragments;
    auto* pixels = static_cast<DcmPixelData*>(element);
    pixels->getOriginalRepresentationKey(syntax, parameter);
    if (pixels->getEncapsulatedRepresentation(syntax, parameter, sequence).bad())
        return fragments;
    for (unsigned long i = 1; i < sequence->card(); ++i) {
        DcmPixelItem* item = nullptr;
        Uint8* bytes = nullptr;
        if (sequence->getItem(item, i).good() && item->getUint8Array(bytes).good() && bytes)
            fragments.emplace_back(bytes, bytes + item->getLength());
    }
    return fragments;
}

// Pixel data of fragments (JPEG baseline, the offset table offsets) put into dataset; its sequence.
DcmPixelSequence* PutFragments(DcmDataset& dataset, std::span<const Uint32> offsets,
                               const std::vector<std::vector<Uint8>>& fragments)
{
    auto* sequence = new DcmPixelSequence(DCM_PixelSequenceTag);
    auto* table = new DcmPixelItem(DCM_PixelItemTag);
    if (!offsets.empty()) // little endian host
        table->putUint8Array(reinterpret_cast<const Uint8*>(offsets.data()), static_cast<Uint32>(offsets.size_bytes()));
    sequence->insert(table);
    for (const auto& bytes : fragments) {
        auto* item = new DcmPixelItem(DCM_PixelItemTag);
        if (!bytes.empty())
            item->putUint8Array(bytes.data(), static_cast<Uint32>(bytes.size()));
        sequence->insert(item);
    }
    auto* pixelData = new DcmPixelData(DCM_PixelData);
    pixelData->putOriginalRepresentation(EXS_JPEGProcess1, nullptr, sequence);
    EXPECT_TRUE(dataset.insert(pixelData, OFTrue).good());
    return sequence;
}

// The conversion of dataset to Explicit VR Little Endian fails with reason, never with the
// toolkit's words alone.
void ExpectConversionRefused(DcmDataset& dataset, const std::string& reason)
{
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    const OFCondition result = converter.Convert(&dataset, &native, nullptr, nullptr, nullptr);
    EXPECT_TRUE(result.bad());
    EXPECT_NE(std::string(result.text()).find(reason), std::string::npos) << result.text();
    EXPECT_EQ(std::string(result.text()).find("Illegal call"), std::string::npos) << result.text();
}

// A second frame whose scans hide behind a comment that runs on into its second fragment,
// beginning it with FF D8, is read through both its fragments on both roads: the whole image,
// where the decoder takes the frame behind the first one's last fragment, and the frame alone,
// found through the offset table.
TEST(JpegScanWalk, EveryRoadReadsAFrameThroughItsFragments)
{
    const auto& hostile = jpegstreams::Hostile();
    const auto hidden = std::find_if(hostile.begin(), hostile.end(), [](const jpegstreams::Stream& s) {
        return s.hide == jpegstreams::Hide::StreamStartInComment;
    });
    ASSERT_NE(hidden, hostile.end());
    jpegstreams::Stream sound = *hidden;
    sound.emptyScans = 0;
    sound.hide = jpegstreams::Hide::None;
    testsupport::TempDir dir;
    ASSERT_TRUE(jpegstreams::Write(*hidden, Source(*hidden), dir.file("hidden.dcm")));
    ASSERT_TRUE(jpegstreams::Write(sound, Source(sound), dir.file("sound.dcm")));
    std::vector<std::vector<Uint8>> fragments = Fragments(dir.file("sound.dcm"));
    const std::vector<std::vector<Uint8>> second = Fragments(dir.file("hidden.dcm"));
    ASSERT_EQ(fragments.size(), 1u);
    ASSERT_EQ(second.size(), 2u);
    ASSERT_EQ(second[1][0], 0xff);
    ASSERT_EQ(second[1][1], 0xd8);
    fragments.insert(fragments.end(), second.begin(), second.end());

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(dir.file("sound.dcm").c_str()).good());
    DcmDataset* dataset = file.getDataset();
    ASSERT_TRUE(dataset->putAndInsertString(DCM_NumberOfFrames, "2").good());
    const Uint32 offsets[] = {0, static_cast<Uint32>(fragments[0].size() + 8)};
    DcmPixelSequence* sequence = PutFragments(*dataset, offsets, fragments);

    const std::string reason = "JPEG stream of frame 2 holds 1006 scans of component 1";
    EXPECT_NE(CheckEncapsulatedFrames(*dataset, FrameScope::AllFrames).find(reason), std::string::npos);
    FrameRequest secondFrame;
    secondFrame.allFrames = false;
    secondFrame.frame = 1;
    EXPECT_NE(CheckFragments(*dataset, *sequence, EXS_JPEGProcess1, secondFrame).find(reason), std::string::npos);
    FrameRequest firstFrame = secondFrame;
    firstFrame.frame = 0;
    EXPECT_EQ(CheckFragments(*dataset, *sequence, EXS_JPEGProcess1, firstFrame), "");

    ExpectConversionRefused(*dataset, reason);
}

// Two sound frames with an empty fragment between them: the whole-image decoder takes the second
// frame from the empty fragment. It was refused with the toolkit's "Illegal call, perhaps wrong
// parameters"; the check names the empty fragment on the conversion's and the frame's road.
TEST(JpegScanWalk, FrameAtAnEmptyFragmentIsRefusedWithItsPlace)
{
    const auto& sound = jpegstreams::Sound();
    ASSERT_FALSE(sound.empty());
    testsupport::TempDir dir;
    ASSERT_TRUE(jpegstreams::Write(sound.front(), Source(sound.front()), dir.file("sound.dcm")));
    const std::vector<std::vector<Uint8>> frame = Fragments(dir.file("sound.dcm"));
    ASSERT_EQ(frame.size(), 1u);

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(dir.file("sound.dcm").c_str()).good());
    DcmDataset* dataset = file.getDataset();
    ASSERT_TRUE(dataset->putAndInsertString(DCM_NumberOfFrames, "2").good());
    DcmPixelSequence* sequence = PutFragments(*dataset, {}, {frame[0], std::vector<Uint8>(), frame[0]});

    const std::string reason = "JPEG stream of frame 2 starts at fragment 2, which is empty";
    FrameRequest secondFrame;
    secondFrame.allFrames = false;
    secondFrame.frame = 1;
    secondFrame.startFragment = 2;
    EXPECT_EQ(CheckFragments(*dataset, *sequence, EXS_JPEGProcess1, secondFrame), reason);

    ExpectConversionRefused(*dataset, reason);
}

INSTANTIATE_TEST_SUITE_P(Real, SoundJpegConvert, testing::ValuesIn(jpegstreams::Sound()),
                         [](const testing::TestParamInfo<jpegstreams::Stream>& info) { return std::string(info.param.name); });

} // namespace
