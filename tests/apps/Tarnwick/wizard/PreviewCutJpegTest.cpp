// The preview of JPEG images whose coded data were cut at half and closed with an end-of-image
// marker (pydicom's real files of every JPEG kind): the toolkit's decoder only warns of such a
// frame, and the preview showed it with its lower half grey. Now the file takes no slot, the log
// names it and the decoder's report, and the good file beside it is shown.
#include "CutJpegFrames.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include "wizard/PreviewGeometry.h"
#include "wizard/PreviewRenderer.h"

#include <gtest/gtest.h>

#include <string>

using namespace tarnwick::app;

namespace {

class PreviewCutJpeg : public testing::TestWithParam<cutjpeg::Kind> {};

TEST_P(PreviewCutJpeg, TakesNoSlotAndTheLogSaysWhy)
{
    const cutjpeg::Kind& kind = GetParam();
    testsupport::TempDir dir;
    const std::string path = dir.file(std::string(kind.name) + ".dcm");
    ASSERT_TRUE(cutjpeg::WriteCut(kind, testsupport::PydicomFile("test_files"), path));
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
    const std::string line = "first frame cannot be decoded (JPEG stream of frame 1: Corrupt JPEG data: premature end "
                             "of data segment): "
                           + path;
    EXPECT_TRUE(log.Contains(line)) << testing::PrintToString(log.Lines());
}

INSTANTIATE_TEST_SUITE_P(Real, PreviewCutJpeg, testing::ValuesIn(cutjpeg::Kinds()),
                         [](const testing::TestParamInfo<cutjpeg::Kind>& info) { return std::string(info.param.name); });

} // namespace
