// The preview of JPEG streams the toolkit's decoder would take at too high a cost or widen (a
// progressive stream of many empty scans, which kept the one preview decoder busy for seconds on
// a large frame and then showed it grey; samples deeper than Bits Allocated; a stream of a few
// kilobytes declaring a frame of 32768 x 32768, whose slot said it was too large to preview): the
// file takes no slot, the log names it and says why, and the good file beside it is shown. The
// sound streams they are made from are shown.
#include "JpegStreams.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include "wizard/PreviewGeometry.h"
#include "wizard/PreviewRenderer.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarnwick::app;

namespace {

QString Made(testsupport::TempDir& dir, const jpegstreams::Stream& s)
{
    const std::string path = dir.file(std::string(s.name) + ".dcm");
    EXPECT_TRUE(jpegstreams::Write(s, testsupport::PydicomFile(std::string("test_files/") + s.source), path)) << s.name;
    return QString::fromStdString(path);
}

class PreviewHostileJpeg : public testing::TestWithParam<jpegstreams::Stream> {};

TEST_P(PreviewHostileJpeg, TakesNoSlotAndTheLogSaysWhy)
{
    const jpegstreams::Stream& s = GetParam();
    testsupport::TempDir dir;
    const QString path = Made(dir, s);
    testsupport::LogCapture log;
    EXPECT_TRUE(PreviewRenderer::RenderFrame(path, {32, 32}, nullptr).isNull());
    const auto areas = PreviewGeometry::Slots({0, 0, 200, 100}, 2, false);
    const QString good = QString::fromStdString(testsupport::PydicomFile("test_files/MR_small.dcm"));
    const auto drawn = PreviewRenderer::RenderSlots({path, good}, areas, 1.0, nullptr);
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].fileIndex, 1);
    EXPECT_FALSE(drawn[0].image.isNull());
    EXPECT_TRUE(log.Contains(s.reason)) << testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains(path.toStdString()));
}

INSTANTIATE_TEST_SUITE_P(Real, PreviewHostileJpeg, testing::ValuesIn(jpegstreams::Hostile()),
                         [](const testing::TestParamInfo<jpegstreams::Stream>& info) { return std::string(info.param.name); });

class PreviewSoundJpeg : public testing::TestWithParam<jpegstreams::Stream> {};

TEST_P(PreviewSoundJpeg, IsShown)
{
    testsupport::TempDir dir;
    const QString path = Made(dir, GetParam());
    EXPECT_FALSE(PreviewRenderer::RenderFrame(path, {32, 32}, nullptr).isNull());
}

INSTANTIATE_TEST_SUITE_P(Real, PreviewSoundJpeg, testing::ValuesIn(jpegstreams::Sound()),
                         [](const testing::TestParamInfo<jpegstreams::Stream>& info) { return std::string(info.param.name); });

} // namespace
