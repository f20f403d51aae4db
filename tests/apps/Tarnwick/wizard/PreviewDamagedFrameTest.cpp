// The preview of images whose frame is damaged (pydicom's real files with a bad RLE header, a
// fragment cut short or missing, a JPEG stream the toolkit's marker walk never leaves, a frame of
// another size than the image declares): the file
// takes no slot, the log names it, and the good file beside it is shown, on the whole-frame
// road and on the reduced road of large frames alike.
#include "DamagedFrames.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include "wizard/MediaContentPreviewCtrl.h"
#include "wizard/PreviewGeometry.h"
#include "wizard/PreviewRenderer.h"

#include "Dicom/Network/DcmConverter.h"
#include "Dicom/Settings/DcmCodecParams.h"

#include <dcmtk/dcmdata/dcxfer.h>

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include <string>
#include <vector>

using namespace tarnwick::app;

namespace {

QString Pydicom(const char* name)
{
    return QString::fromStdString(testsupport::PydicomFile(std::string("test_files/") + name));
}

QString Damaged(testsupport::TempDir& dir, const std::string& source, damagedframes::Damage damage, const std::string& name)
{
    const std::string path = dir.file(name + ".dcm");
    EXPECT_TRUE(damagedframes::Write(source, damage, path)) << name;
    return QString::fromStdString(path);
}

class PreviewDamagedRle : public testing::TestWithParam<damagedframes::Case> {};

TEST_P(PreviewDamagedRle, TakesNoSlotAndTheGoodFileBesideItIsShown)
{
    const damagedframes::Case& c = GetParam();
    testsupport::TempDir dir;
    const QString path = Damaged(dir, testsupport::PydicomFile(std::string("test_files/") + c.source), c.damage, c.name);
    testsupport::LogCapture log;
    EXPECT_TRUE(PreviewRenderer::RenderFrame(path, {32, 32}, nullptr).isNull());
    EXPECT_FALSE(PreviewRenderer::ImageSize(path, nullptr).isValid());

    const auto areas = PreviewGeometry::Slots({0, 0, 200, 100}, 2, false);
    const auto drawn = PreviewRenderer::RenderSlots({path, Pydicom("MR_small.dcm")}, areas, 1.0, nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].fileIndex, 1);
    EXPECT_FALSE(drawn[0].image.isNull());
    EXPECT_TRUE(log.Contains("first frame cannot be decoded")) << testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains(path.toStdString()));
}

INSTANTIATE_TEST_SUITE_P(Real, PreviewDamagedRle, testing::ValuesIn(damagedframes::Cases()),
                         [](const testing::TestParamInfo<damagedframes::Case>& info) { return std::string(info.param.name); });

// A 16-bit frame above the size decoded whole (4096 x 2100, 17 MB), RLE-compressed by the
// program's converter: damaged, it is never handed to the reduced road's frame decoder either.
// Its 12-bit noise keeps both segments about half of the fragment, so a cut to 30 % leaves the
// second segment's offset behind the fragment's end.
TEST(PreviewDamagedRleLarge, ReducedRoadRefusesTheDamagedFrame)
{
    testsupport::TempDir dir;
    constexpr Uint16 kRows = 2100, kColumns = 4096;
    static_assert(quint64{kRows} * kColumns * 2 > PreviewRenderer::kDirectFrameBytes);
    DcmFileFormat file;
    DcmDataset* data = file.getDataset();
    char uid[100];
    data->putAndInsertString(DCM_SOPClassUID, UID_DigitalXRayImageStorageForPresentation);
    data->putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid));
    data->putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    data->putAndInsertUint16(DCM_SamplesPerPixel, 1);
    data->putAndInsertUint16(DCM_Rows, kRows);
    data->putAndInsertUint16(DCM_Columns, kColumns);
    data->putAndInsertUint16(DCM_BitsAllocated, 16);
    data->putAndInsertUint16(DCM_BitsStored, 12);
    data->putAndInsertUint16(DCM_HighBit, 11);
    data->putAndInsertUint16(DCM_PixelRepresentation, 0);
    std::vector<Uint16> pixels(size_t{kRows} * kColumns);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<Uint16>(((i * 2654435761u) >> 20) & 0x0fff); // noise: both segments large
    data->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(pixels.size()));
    const DcmCodecParams params;
    DcmConverter converter("", &params);
    const DcmXfer rle(EXS_RLELossless);
    ASSERT_TRUE(converter.ConvertDataset(data, &rle).good());
    const std::string good = dir.file("large-rle.dcm");
    ASSERT_TRUE(file.saveFile(good.c_str(), EXS_RLELossless).good());
    ASSERT_FALSE(PreviewRenderer::RenderFrame(QString::fromStdString(good), {32, 32}, nullptr).isNull());

    for (const auto damage : {damagedframes::Damage::CutTo30Percent, damagedframes::Damage::OffsetPastEnd,
                              damagedframes::Damage::CutTo1Percent}) {
        const QString path = Damaged(dir, good, damage, "large-" + std::to_string(static_cast<int>(damage)));
        testsupport::LogCapture log;
        EXPECT_TRUE(PreviewRenderer::RenderFrame(path, {32, 32}, nullptr).isNull()) << path.toStdString();
        EXPECT_TRUE(log.Contains("first frame cannot be decoded")) << path.toStdString();
    }
}

class PreviewResized : public testing::TestWithParam<damagedframes::Resized> {};

// Before, the preview showed the frame sheared, cut or part black (frames declared above 16 MB
// take the reduced road, which decodes the frame alone).
TEST_P(PreviewResized, TakesNoSlotAndTheLogSaysWhy)
{
    const damagedframes::Resized& c = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file(std::string(c.name) + ".dcm");
    ASSERT_TRUE(damagedframes::WriteResized(testsupport::PydicomFile(std::string("test_files/") + c.source), c.rows,
                                            c.columns, path));
    const QString name = QString::fromStdString(path);
    testsupport::LogCapture log;
    EXPECT_TRUE(PreviewRenderer::RenderFrame(name, {32, 32}, nullptr).isNull());
    EXPECT_FALSE(PreviewRenderer::ImageSize(name, nullptr).isValid());
    const auto areas = PreviewGeometry::Slots({0, 0, 200, 100}, 2, false);
    const auto drawn = PreviewRenderer::RenderSlots({name, Pydicom("MR_small.dcm")}, areas, 1.0, nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].fileIndex, 1);
    EXPECT_TRUE(log.Contains(c.reason)) << testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains(path));
}

INSTANTIATE_TEST_SUITE_P(Real, PreviewResized, testing::ValuesIn(damagedframes::ResizedCases()),
                         [](const testing::TestParamInfo<damagedframes::Resized>& info) { return std::string(info.param.name); });

TEST(PreviewDamagedJpeg, TemMarkerTakesNoSlot)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("tem.dcm");
    ASSERT_TRUE(damagedframes::WriteJpegWithTemMarker(testsupport::PydicomFile("test_files/SC_rgb_jpeg_dcmtk.dcm"), path));
    testsupport::LogCapture log;
    EXPECT_TRUE(PreviewRenderer::RenderFrame(QString::fromStdString(path), {32, 32}, nullptr).isNull());
    EXPECT_TRUE(log.Contains("TEM marker")) << testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains(path));
}

// In the wizard's strip: the damaged image beside a good one leaves the good one the first slot.
TEST(PreviewDamagedRleStrip, GoodFileTakesTheSlot)
{
    testsupport::TempDir dir;
    const QString damaged = Damaged(dir, testsupport::PydicomFile("test_files/MR_small_RLE.dcm"),
                                    damagedframes::Damage::OffsetPastEnd, "damaged");
    const QString good = Pydicom("MR_small.dcm");
    CMediaContentPreviewCtrl strip;
    strip.resize(400, 120);
    strip.show();
    QSignalSpy ready(&strip, &CMediaContentPreviewCtrl::previewReady);
    strip.ShowFiles({damaged, good});
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() > 0 && !strip.IsBusy(); }, 20000));
    EXPECT_EQ(strip.ShownFiles(), QStringList{good});
    const auto areas = PreviewGeometry::Slots(strip.rect(), 2, false);
    ASSERT_EQ(strip.ShownSlots().size(), 1u);
    EXPECT_EQ(strip.ShownSlots()[0].target, PreviewGeometry::Letterbox(areas[0], {64, 64}));
}

} // namespace

// A frame the toolkit's own decoder refuses (a JPEG-LS stream of zeros, which no header check
// of ours reads): no slot, and the log still names the file.
TEST(PreviewDamagedJpegLs, ADecoderRefusalNamesTheFile)
{
    testsupport::TempDir dir;
    const std::string path = dir.file("zeros.dcm");
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(testsupport::PydicomFile("test_files/MR_small_jpeg_ls_lossless.dcm").c_str()).good());
    DcmElement* element = nullptr;
    ASSERT_TRUE(file.getDataset()->findAndGetElement(DCM_PixelData, element).good());
    DcmPixelSequence* sequence = nullptr;
    E_TransferSyntax syntax = EXS_Unknown;
    const DcmRepresentationParameter* parameter = nullptr;
    auto* pixelData = static_cast<DcmPixelData*>(element);
    pixelData->getOriginalRepresentationKey(syntax, parameter);
    ASSERT_TRUE(pixelData->getEncapsulatedRepresentation(syntax, parameter, sequence).good());
    DcmPixelItem* fragment = nullptr;
    ASSERT_TRUE(sequence->getItem(fragment, 1).good());
    std::vector<Uint8> zeros(fragment->getLength(), 0);
    ASSERT_TRUE(fragment->putUint8Array(zeros.data(), static_cast<unsigned long>(zeros.size())).good());
    ASSERT_TRUE(file.saveFile(path.c_str(), syntax).good());

    testsupport::LogCapture log;
    EXPECT_TRUE(PreviewRenderer::RenderFrame(QString::fromStdString(path), {32, 32}, nullptr).isNull());
    EXPECT_TRUE(log.Contains("first frame cannot be decoded")) << testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains(path));
}
