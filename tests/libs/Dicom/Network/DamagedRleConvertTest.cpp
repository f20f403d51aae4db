// The converter on RLE images with a damaged frame (pydicom's real files): each conversion
// fails with the reason before the toolkit's decoder reads where the damaged header points,
// and the same converter goes on converting sound images.
#include "DcmConverter.h"

#include "DamagedRle.h"
#include "Dicom/Settings/DcmCodecParams.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace {

class DamagedRleConvert : public testing::TestWithParam<damagedrle::Case> {};

TEST_P(DamagedRleConvert, FailsWithTheReason)
{
    const damagedrle::Case& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file("damaged.dcm");
    ASSERT_TRUE(damagedrle::Write(testsupport::PydicomFile(std::string("test_files/") + c.source), c.damage, path));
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

INSTANTIATE_TEST_SUITE_P(Real, DamagedRleConvert, testing::ValuesIn(damagedrle::Cases()),
                         [](const testing::TestParamInfo<damagedrle::Case>& info) { return std::string(info.param.name); });

} // namespace
