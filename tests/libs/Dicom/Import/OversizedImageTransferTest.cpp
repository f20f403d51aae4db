// Images whose decoded pixel data would hold more than one value can (OversizedImages.h: a 73 KB
// JPEG-LS image of 64 frames of 8192 x 8192, the same in colour, in JPEG baseline and JPEG
// 2000) on a medium: they ended the process (JPEG-LS) or kept the transfer decoding for seconds
// before they failed. Whether the disclaimer is burned in or the station needs another syntax,
// each fails alone with its size and the good image beside them is sent. A disclaimer whose
// display window comes from such an image does not decode it.
#include "DamagedTransferFixture.h"
#include "DcmBurnInImage.h"
#include "OversizedImages.h"
#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <map>
#include <string>

using namespace importtest;

namespace {

class OversizedImageTransferTest : public DamagedTransferFixture {};

TEST_P(OversizedImageTransferTest, EachFailsAloneWithItsSize)
{
    CopyReal("CT_small.dcm", medium / "good");
    std::map<std::string, std::string> damaged; // SOP Instance UID -> the reason
    for (const char* name : {"JpegLs", "JpegLsColour", "JpegBaseline", "Jpeg2000"}) {
        const oversized::Kind& k = oversized::KindNamed(name);
        const fs::path path = medium / name;
        ASSERT_TRUE(oversized::Write(k, k.frames, path.string())) << name;
        damaged[SopInstanceUid(path)] = oversized::Reason(k);
    }
    SendAndExpectEachDamagedFailsAlone(damaged, [](const QString& reason, const std::string& expected) {
        return reason.contains(QString::fromStdString(expected)) && reason.contains(QLatin1String(oversized::kBound));
    });
}

INSTANTIATE_TEST_SUITE_P(Roads, OversizedImageTransferTest, Roads(),
                         [](const auto& info) { return std::string(info.param.name); });

// The window of the disclaimer's values is taken from the reference's decoded pixels where the
// image has none: a reference of 64 black frames of 8192 x 8192 in JPEG-LS ended the process.
// Its pixels are not decoded: the burn-in fails before it touches the image, or burns the
// disclaimer in with the window of the whole stored range (the black pixels would give another).
TEST(OversizedImageBurnIn, ReferenceIsNotDecoded)
{
    testsupport::TempDir dir;
    WriteBitmap(dir.file("disclaimer.bmp"));
    DcmFileFormat image;
    ASSERT_TRUE(image.loadFile(testsupport::PydicomFile("test_files/image_dfl.dcm").c_str()).good());
    ASSERT_TRUE(image.loadAllDataIntoMemory().good());
    ASSERT_FALSE(image.getDataset()->tagExists(DCM_WindowCenter));
    const oversized::Kind& k = oversized::KindNamed("JpegLs");
    DcmFileFormat reference;
    ASSERT_TRUE(oversized::Write(k, k.frames, dir.file("reference.dcm")));
    ASSERT_TRUE(reference.loadFile(dir.file("reference.dcm").c_str()).good());

    // The decoders are registered while any converter exists, as in the running program.
    const DcmCodecParams params;
    const DcmConverter codecs("", &params);
    DcmBurnInImage burnIn;
    burnIn.SetDataset(image.getDataset());
    burnIn.SetReferenceDataset(reference.getDataset());
    burnIn.SetBitmapPath(QString::fromStdString(dir.file("disclaimer.bmp")));
    const OFCondition result = burnIn.BurnIn(true);
    if (result.bad()) {
        EXPECT_FALSE(burnIn.ImageChanged()) << result.text();
        return;
    }
    EXPECT_DOUBLE_EQ(burnIn.WindowCenter(), 127.5);
    EXPECT_DOUBLE_EQ(burnIn.WindowWidth(), 256.0);
}

} // namespace
