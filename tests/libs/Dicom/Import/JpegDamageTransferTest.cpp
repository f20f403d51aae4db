// JPEG images whose coded data were cut at half and closed with an end-of-image marker (pydicom's
// real files of every JPEG kind) on a medium sent to a real storescp: whether the disclaimer is
// burned in or the station needs another syntax, each fails alone with the decoder's report and
// the good image beside them arrives. Before, each arrived whole in size, its lower half grey.
#include "CutJpegFrames.h"
#include "MediaTransferTestFixture.h"

#include <QImage>

#include <map>
#include <ostream>
#include <string>
#include <vector>

using namespace importtest;

namespace {

struct Road {
    const char* name;
    bool burnIn;                              // the disclaimer is burned into every image
    std::vector<std::string> storescpOptions; // default: uncompressed syntaxes only
};

void PrintTo(const Road& road, std::ostream* out)
{
    *out << road.name;
}

class CutJpegTransferTest : public ImportFixture, public ::testing::WithParamInterface<Road> {};

TEST_P(CutJpegTransferTest, EachFailsAloneWithTheDecodersReport)
{
    const Road& road = GetParam();
    CopyReal("CT_small.dcm", medium / "good");
    std::map<std::string, std::string> damaged; // SOP Instance UID -> kind
    for (const cutjpeg::Kind& kind : cutjpeg::Kinds()) {
        const fs::path path = medium / kind.name;
        ASSERT_TRUE(cutjpeg::WriteCut(kind, testsupport::PydicomFile("test_files"), path.string())) << kind.name;
        damaged[SopInstanceUid(path)] = kind.name;
    }

    auto peer = StartStorescp("a", road.storescpOptions);
    AddStation(QStringLiteral("Archive"), peer->port());
    config.sendmode = 0;
    config.defaultdestination = QStringLiteral("Archive");
    if (road.burnIn) {
        const std::string bitmap = dir.file("disclaimer.bmp");
        QImage image(32, 16, QImage::Format_Mono);
        image.fill(1);
        ASSERT_TRUE(image.save(QString::fromStdString(bitmap), "BMP"));
        config.insertdisclaimer = true;
        config.disclaimertype = 1;
        config.disclaimerimagefilepath = QString::fromStdString(bitmap);
    }

    Import();
    EXPECT_EQ(CountFiles(received["a"]), 1) << peer->output();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), damaged.size() + 1);
    for (const auto& row : rows) {
        const auto it = damaged.find(row.instanceUid.toStdString());
        if (it == damaged.end()) {
            EXPECT_TRUE(row.status) << row.reason.toStdString();
            continue;
        }
        SCOPED_TRACE(it->second);
        EXPECT_FALSE(row.status);
        EXPECT_TRUE(row.reason.contains(
            QStringLiteral("JPEG stream of frame 1: Corrupt JPEG data: premature end of data segment")))
            << row.reason.toStdString();
    }
    ExpectTransferCounters(static_cast<int>(rows.size()), 1, static_cast<int>(damaged.size()));
}

INSTANTIATE_TEST_SUITE_P(Roads, CutJpegTransferTest,
                         ::testing::Values(Road{"disclaimerBurnIn", true, {"+xa"}}, Road{"conversion", false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
