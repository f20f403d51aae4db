// The preview of JPEG images whose stream was cut (pydicom's real files of every JPEG kind): coded
// data cut at half and closed with an end-of-image marker, which the toolkit's decoder only warns
// of and the preview showed with its lower half grey (a progressive one blurred); cut without an
// end-of-image marker or inside a marker segment; a real encoder's progressive stream that stops
// after one of its scans, which the preview showed blurred. Now such a file takes no slot, the
// log names it and says why, and the good file beside it is shown. A whole stream whose
// end-of-image marker is missing or overwritten with padding, which the toolkit refused with
// "Illegal call, perhaps wrong parameters", is shown as the stream with it.
#include "CutJpegFrames.h"
#include "JpegSurgery.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include "wizard/PreviewGeometry.h"
#include "wizard/PreviewRenderer.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>

using namespace tarnwick::app;

namespace {

// The file at path takes no slot beside a good one, and the log names it with reason; no
// message of the toolkit without the frame named reaches the log.
void ExpectNoSlotAndTheReason(const std::string& path, const std::string& reason)
{
    const QString name = QString::fromStdString(path);
    const QString good = QString::fromStdString(testsupport::PydicomFile("test_files/MR_small.dcm"));
    testsupport::LogCapture log;
    EXPECT_TRUE(PreviewRenderer::RenderFrame(name, {32, 32}, nullptr).isNull());
    EXPECT_FALSE(PreviewRenderer::ImageSize(name, nullptr).isValid());

    const auto areas = PreviewGeometry::Slots({0, 0, 200, 100}, 2, false);
    const auto drawn = PreviewRenderer::RenderSlots({name, good}, areas, 1.0, nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].fileIndex, 1);
    EXPECT_FALSE(drawn[0].image.isNull());
    EXPECT_TRUE(log.Contains("first frame cannot be decoded (" + reason + "): " + path))
        << testing::PrintToString(log.Lines());
    EXPECT_FALSE(log.Contains("Illegal call")) << testing::PrintToString(log.Lines());
}

class PreviewCutJpeg : public testing::TestWithParam<std::tuple<cutjpeg::Kind, cutjpeg::Cut>> {};

TEST_P(PreviewCutJpeg, TakesNoSlotAndTheLogSaysWhy)
{
    const auto& [kind, cut] = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file(std::string(kind.name) + ".dcm");
    ASSERT_TRUE(cutjpeg::WriteCut(kind, testsupport::PydicomFile("test_files"), path, cut));
    ExpectNoSlotAndTheReason(path, cutjpeg::CutReason(kind, cut));
}

INSTANTIATE_TEST_SUITE_P(Real, PreviewCutJpeg,
                         testing::Combine(testing::ValuesIn(cutjpeg::Kinds()), testing::ValuesIn(cutjpeg::Cuts())),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) + cutjpeg::Name(std::get<1>(info.param));
                         });

class PreviewEarlyStop : public testing::TestWithParam<jpegsurgery::EarlyStop> {};

TEST_P(PreviewEarlyStop, TakesNoSlotAndTheLogSaysWhy)
{
    const jpegsurgery::EarlyStop& e = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file(std::string(e.name) + ".dcm");
    ASSERT_TRUE(jpegsurgery::Write(e, path));
    ExpectNoSlotAndTheReason(path, e.reason);
}

INSTANTIATE_TEST_SUITE_P(Libjpeg, PreviewEarlyStop, testing::ValuesIn(jpegsurgery::EarlyStops()),
                         [](const auto& info) { return std::string(info.param.name); });

class PreviewWithoutEndMarker : public testing::TestWithParam<std::tuple<cutjpeg::Kind, bool>> {};

// Before, such a file took no slot.
TEST_P(PreviewWithoutEndMarker, IsShownAsTheStreamWithIt)
{
    const auto& [kind, padded] = GetParam();
    testsupport::TempDir dir;
    const std::string sound = dir.file("sound.dcm");
    const std::string open = dir.file("open.dcm");
    ASSERT_TRUE(cutjpeg::WriteSound(kind, testsupport::PydicomFile("test_files"), sound));
    const auto fragments = jpegsurgery::Fragments(sound);
    ASSERT_EQ(fragments.size(), 1u);
    const auto stream =
        padded ? jpegsurgery::EndMarkerAsPadding(fragments[0]) : jpegsurgery::WithoutEndMarker(fragments[0]);
    ASSERT_TRUE(jpegsurgery::WriteWithFrames(sound, {stream}, open));

    testsupport::LogCapture log;
    const QImage expected = PreviewRenderer::RenderFrame(QString::fromStdString(sound), {48, 48}, nullptr);
    ASSERT_FALSE(expected.isNull());
    EXPECT_EQ(PreviewRenderer::RenderFrame(QString::fromStdString(open), {48, 48}, nullptr), expected)
        << testing::PrintToString(log.Lines());
    const auto areas = PreviewGeometry::Slots({0, 0, 200, 100}, 2, false);
    const auto drawn =
        PreviewRenderer::RenderSlots({QString::fromStdString(open), QString::fromStdString(sound)}, areas, 1.0, nullptr);
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].image, drawn[1].image);
    EXPECT_FALSE(log.Contains("Illegal call")) << testing::PrintToString(log.Lines());
}

INSTANTIATE_TEST_SUITE_P(Real, PreviewWithoutEndMarker,
                         testing::Combine(testing::ValuesIn(cutjpeg::Kinds()), testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name)
                                  + (std::get<1>(info.param) ? "MarkerAsPadding" : "MarkerRemoved");
                         });

} // namespace
