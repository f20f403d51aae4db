// The converter on images with a damaged frame (pydicom's real files): each conversion fails
// with the reason before the toolkit's decoder reads where a damaged RLE header points or spins
// on a JPEG marker, and the same converter goes on converting sound images.
#include "DcmConverter.h"

#include "DamagedFrames.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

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

} // namespace
