// The converter on JPEG streams the toolkit's decoders would take at too high a cost or widen,
// made from pydicom's real files: a progressive stream of many empty scans (which kept the
// decoder busy for minutes on a large frame and then went out as one grey image), a sequential
// or lossless one that codes a component twice, and samples deeper than the image's Bits
// Allocated (which went out widened to 16 bits with Bits Stored as declared). Each fails with
// the reason; the sound streams they are made from convert, the deepest the checks allow among
// them.
#include "DcmConverter.h"
#include "DcmFrameCheck.h"

#include "JpegStreams.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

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
        const OFCondition result = converter.Convert(file.getDataset(), &target, nullptr, nullptr, nullptr);
        EXPECT_TRUE(result.bad()) << target.getXferName();
        EXPECT_NE(std::string(result.text()).find(s.reason), std::string::npos) << result.text();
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

INSTANTIATE_TEST_SUITE_P(Real, SoundJpegConvert, testing::ValuesIn(jpegstreams::Sound()),
                         [](const testing::TestParamInfo<jpegstreams::Stream>& info) { return std::string(info.param.name); });

} // namespace
