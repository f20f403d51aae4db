// The converter on images with a damaged frame (pydicom's real files): each conversion fails
// with the reason before the toolkit's decoder reads where a damaged RLE header points, spins
// on a JPEG marker (in the image or in its icon) or fills a frame of the declared size from a
// stream of another size, and the same converter goes on converting sound images.
#include "DcmConverter.h"
#include "DcmFrameCheck.h"

#include "DamagedFrames.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmimgle/dcmimage.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

class DamagedRleConvert : public testing::TestWithParam<damagedframes::Case> {};

TEST_P(DamagedRleConvert, FailsWithTheReason)
{
    const damagedframes::Case& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("damaged.dcm");
    ASSERT_TRUE(damagedframes::Write(testsupport::PydicomFile(std::string("test_files/") + c.source), c.damage, path));
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    for (const E_TransferSyntax syntax : {EXS_LittleEndianExplicit, EXS_JPEGLSLossless}) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path.c_str()).good());
        const DcmXfer target(syntax);
        const OFCondition result = converter.Convert(file.getDataset(), &target, nullptr, nullptr, nullptr);
        EXPECT_TRUE(result.bad()) << target.getXferName();
        EXPECT_NE(std::string(result.text()).find(c.reason), std::string::npos) << result.text();
    }
    DcmFileFormat sound;
    ASSERT_TRUE(sound.loadFile(testsupport::PydicomFile(std::string("test_files/") + c.source).c_str()).good());
    const DcmXfer native(EXS_LittleEndianExplicit);
    EXPECT_TRUE(converter.Convert(sound.getDataset(), &native, nullptr, nullptr, nullptr).good());
}

INSTANTIATE_TEST_SUITE_P(Real, DamagedRleConvert, testing::ValuesIn(damagedframes::Cases()),
                         [](const testing::TestParamInfo<damagedframes::Case>& info) { return std::string(info.param.name); });

// The toolkit's JPEG decoders would walk the markers of such a stream for ever.
TEST(DamagedJpegConvert, TemMarkerFailsWithTheReason)
{
    testsupport::TempDir dir;
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    for (const char* name : {"JPEG-lossy.dcm", "SC_rgb_jpeg_dcmtk.dcm"}) {
        SCOPED_TRACE(name);
        const std::string source = testsupport::PydicomFile(std::string("test_files/") + name);
        const std::string path = dir.file(name);
        ASSERT_TRUE(damagedframes::WriteJpegWithTemMarker(source, path));
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path.c_str()).good());
        const DcmXfer native(EXS_LittleEndianExplicit);
        const OFCondition result = converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr);
        EXPECT_TRUE(result.bad());
        EXPECT_NE(std::string(result.text()).find("TEM marker"), std::string::npos) << result.text();
        DcmFileFormat sound;
        ASSERT_TRUE(sound.loadFile(source.c_str()).good());
        EXPECT_TRUE(converter.Convert(sound.getDataset(), &native, nullptr, nullptr, nullptr).good());
    }
}

class ResizedConvert : public testing::TestWithParam<damagedframes::Resized> {};

// Before, the toolkit filled the declared size from the stream: sheared, cut or part black.
TEST_P(ResizedConvert, FailsWithTheReason)
{
    const damagedframes::Resized& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("resized.dcm");
    const std::string source = testsupport::PydicomFile(std::string("test_files/") + c.source);
    ASSERT_TRUE(damagedframes::WriteResized(source, c.rows, c.columns, path));
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    for (const E_TransferSyntax syntax : {EXS_LittleEndianExplicit, EXS_JPEGLSLossless}) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path.c_str()).good());
        const DcmXfer target(syntax);
        const OFCondition result = converter.Convert(file.getDataset(), &target, nullptr, nullptr, nullptr);
        EXPECT_TRUE(result.bad()) << target.getXferName();
        EXPECT_NE(std::string(result.text()).find(c.reason), std::string::npos) << result.text();
    }
    DcmFileFormat sound;
    ASSERT_TRUE(sound.loadFile(source.c_str()).good());
    const DcmXfer native(EXS_LittleEndianExplicit);
    EXPECT_TRUE(converter.Convert(sound.getDataset(), &native, nullptr, nullptr, nullptr).good());
}

INSTANTIATE_TEST_SUITE_P(Real, ResizedConvert, testing::ValuesIn(damagedframes::ResizedCases()),
                         [](const testing::TestParamInfo<damagedframes::Resized>& info) { return std::string(info.param.name); });

// Every RLE and JPEG file of pydicom's that the toolkit decodes passes the checks whole and frame
// by frame, so none is refused for the checks' sake (odd sizes, padded segments, several frames).
TEST(SoundFramesConvert, EveryRealFilePasses)
{
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(testsupport::PydicomFile("test_files"))) {
        if (entry.path().extension() != ".dcm")
            continue;
        DcmFileFormat file;
        if (file.loadFile(entry.path().c_str()).bad())
            continue;
        DcmDataset* dataset = file.getDataset();
        const E_TransferSyntax syntax = dataset->getOriginalXfer();
        const DcmXfer xfer(syntax);
        if (!dataset->tagExists(DCM_PixelData))
            continue;
        if (syntax != EXS_RLELossless && !(xfer.isEncapsulated() && xfer.getXferID()
                                           && std::string(xfer.getXferID()).rfind("1.2.840.10008.1.2.4.", 0) == 0
                                           && syntax != EXS_JPEGLSLossless && syntax != EXS_JPEGLSLossy
                                           && syntax != EXS_JPEG2000 && syntax != EXS_JPEG2000LosslessOnly))
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++checked;
        EXPECT_EQ(CheckEncapsulatedFrames(*dataset, FrameScope::FirstFrame), "");
        EXPECT_EQ(CheckEncapsulatedFrames(*dataset, FrameScope::AllFrames), "");
        DicomImage image(dataset, syntax, CIF_UsePartialAccessToPixelData, 0, 0);
        EXPECT_EQ(image.getStatus(), EIS_Normal) << DicomImage::getString(image.getStatus());
        const DcmXfer native(EXS_LittleEndianExplicit);
        const OFCondition converted = converter.ConvertDataset(dataset, &native);
        EXPECT_TRUE(converted.good()) << converted.text();
    }
    EXPECT_GE(checked, 20);
}

// A frame spread over two fragments is counted as the toolkit's whole-image decoder walks them:
// sound, it converts to the same pixels as whole; declared smaller, it is refused.
TEST(SplitFrameConvert, CountedAcrossFragments)
{
    testsupport::TempDir dir;
    const std::string source = testsupport::PydicomFile("test_files/MR_small_RLE.dcm");
    const std::string split = dir.file("split.dcm");
    const std::string resized = dir.file("split-as-32.dcm");
    ASSERT_TRUE(damagedframes::WriteSplit(source, split));
    ASSERT_TRUE(damagedframes::WriteResized(split, 32, 32, resized));
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    std::vector<std::string> pixels;
    for (const std::string& path : {source, split}) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path.c_str()).good());
        EXPECT_EQ(CheckEncapsulatedFrames(*file.getDataset(), FrameScope::AllFrames), "");
        ASSERT_TRUE(converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr).good()) << path;
        const Uint8* data = nullptr;
        unsigned long count = 0;
        ASSERT_TRUE(file.getDataset()->findAndGetUint8Array(DCM_PixelData, data, &count).good());
        pixels.emplace_back(reinterpret_cast<const char*>(data), count);
    }
    EXPECT_EQ(pixels[0].size(), 64u * 64u * 2u);
    EXPECT_EQ(pixels[0], pixels[1]);

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(resized.c_str()).good());
    const OFCondition result = converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr);
    EXPECT_TRUE(result.bad());
    EXPECT_NE(std::string(result.text()).find("RLE segment 1 of frame 1 decodes to 4096 bytes"), std::string::npos)
        << result.text();
}

// An icon whose JPEG stream holds a TEM marker: the toolkit decodes every pixel data element of
// a dataset, the icon's too, and spun on it for ever (this test then ended only by its time
// limit). The icon's fault fails the conversion with its place; a sound icon converts.
TEST(DamagedIconConvert, TemMarkerInTheIconFailsWithItsPlace)
{
    testsupport::TempDir dir;
    const std::string source = testsupport::PydicomFile("test_files/SC_rgb_jpeg_dcmtk.dcm");
    const std::string iconSource = testsupport::PydicomFile("test_files/SC_rgb_small_odd_jpeg.dcm");
    const std::string damaged = dir.file("tem-icon.dcm");
    const std::string resized = dir.file("resized-icon.dcm");
    const std::string sound = dir.file("sound-icon.dcm");
    ASSERT_TRUE(damagedframes::WriteWithJpegIcon(source, iconSource, true, 1, damaged));
    ASSERT_TRUE(damagedframes::WriteWithJpegIcon(source, iconSource, false, 2, resized));
    ASSERT_TRUE(damagedframes::WriteWithJpegIcon(source, iconSource, false, 1, sound));
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer native(EXS_LittleEndianExplicit);
    const DcmXfer fallback(EXS_LittleEndianImplicit);
    for (const auto& [path, reason] : {std::pair<std::string, std::string>{damaged, "TEM marker"},
                                       {resized, "holds 3 x 3 pixels of 3 components, the image declares 6 x 6"}}) {
        SCOPED_TRACE(path);
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(path.c_str()).good());
        const OFCondition result = converter.Convert(file.getDataset(), &native, &fallback, nullptr, nullptr);
        EXPECT_TRUE(result.bad());
        const std::string text = result.text();
        EXPECT_NE(text.find("IconImageSequence item 1"), std::string::npos) << text;
        EXPECT_NE(text.find(reason), std::string::npos) << text;
    }

    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(sound.c_str()).good());
    ASSERT_TRUE(converter.Convert(file.getDataset(), &native, nullptr, nullptr, nullptr).good());
    DcmItem* icon = nullptr;
    ASSERT_TRUE(file.getDataset()->findAndGetSequenceItem(DCM_IconImageSequence, icon, 0).good());
    DcmElement* pixels = nullptr;
    ASSERT_TRUE(icon->findAndGetElement(DCM_PixelData, pixels).good());
    EXPECT_EQ(pixels->getLength(), 28u); // 3 x 3 x 3 bytes, padded to even
}

// Each decode of the toolkit is checked, whoever asks for it and wherever the pixel data lie: a
// dataset's own change of representation and a single frame read for a picture.
TEST(CheckedDecoders, EveryDecodeIsChecked)
{
    testsupport::TempDir dir;
    const std::string icon = dir.file("tem-icon.dcm");
    const std::string rle = dir.file("rle-as-32.dcm");
    ASSERT_TRUE(damagedframes::WriteWithJpegIcon(testsupport::PydicomFile("test_files/SC_rgb_jpeg_dcmtk.dcm"),
                                                 testsupport::PydicomFile("test_files/SC_rgb_small_odd_jpeg.dcm"), true,
                                                 1, icon));
    ASSERT_TRUE(damagedframes::WriteResized(testsupport::PydicomFile("test_files/MR_small_RLE.dcm"), 32, 32, rle));
    const DcmCodecParams params;
    DcmConverter converter("", &params);

    DcmFileFormat withIcon;
    ASSERT_TRUE(withIcon.loadFile(icon.c_str()).good());
    const OFCondition decoded = withIcon.getDataset()->chooseRepresentation(EXS_LittleEndianExplicit, nullptr);
    EXPECT_TRUE(decoded.bad());
    EXPECT_NE(std::string(decoded.text()).find("IconImageSequence item 1: JPEG stream of frame 1 holds a TEM marker"),
              std::string::npos)
        << decoded.text();

    DcmFileFormat resized;
    ASSERT_TRUE(resized.loadFile(rle.c_str()).good());
    DcmElement* element = nullptr;
    ASSERT_TRUE(resized.getDataset()->findAndGetElement(DCM_PixelData, element).good());
    std::vector<Uint8> frame(32 * 32 * 2);
    Uint32 start = 0;
    OFString colour;
    const OFCondition read = static_cast<DcmPixelData*>(element)->getUncompressedFrame(
        resized.getDataset(), 0, start, frame.data(), static_cast<Uint32>(frame.size()), colour);
    EXPECT_TRUE(read.bad());
    EXPECT_NE(std::string(read.text()).find("RLE segment 1 of frame 1 decodes to 4096 bytes"), std::string::npos)
        << read.text();
    DicomImage image(resized.getDataset(), EXS_RLELossless, CIF_UsePartialAccessToPixelData, 0, 1);
    EXPECT_NE(image.getStatus(), EIS_Normal);
}

} // namespace
