// Images with a damaged frame on a medium (pydicom's real files with a bad RLE header, a
// fragment cut short or missing, a JPEG stream the toolkit's marker walk never leaves, in the
// image or in its icon, a frame of another size than the image declares, a JPEG stream of
// many empty scans or of samples deeper than Bits Allocated, coded data cut at half that the
// decoder reports as damaged): whether the disclaimer is burned in or the station needs another
// syntax, each fails alone with its reason and the good image beside them is sent.
#include "CutJpegFrames.h"
#include "DamagedFrames.h"
#include "JpegStreams.h"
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
    bool burnIn;                               // the disclaimer is burned into every image
    std::vector<std::string> storescpOptions; // default: uncompressed syntaxes only
};

void PrintTo(const Road& road, std::ostream* out)
{
    *out << road.name;
}

void WriteBitmap(const std::string& path)
{
    QImage image(32, 16, QImage::Format_Mono);
    image.fill(0);
    for (int x = 0; x < 32; ++x)
        image.setPixel(x, x / 2, 1);
    ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
}

class DamagedRleTransferTest : public ImportFixture, public ::testing::WithParamInterface<Road> {
protected:
    // Sends the medium (a good CT beside the damaged files) on the road of the test to a real
    // storescp: only the good CT arrives, each damaged file fails alone and its reason passes
    // reasonMatches (given the entry of damaged for its SOP Instance UID).
    template <typename Matches>
    void SendAndExpectEachDamagedFailsAlone(const std::map<std::string, std::string>& damaged, Matches reasonMatches)
    {
        const Road& road = GetParam();
        auto peer = StartStorescp("a", road.storescpOptions);
        AddStation(QStringLiteral("Archive"), peer->port());
        config.sendmode = 0;
        config.defaultdestination = QStringLiteral("Archive");
        if (road.burnIn) {
            config.insertdisclaimer = true;
            config.disclaimertype = 1;
            config.disclaimerimagefilepath = QString::fromStdString(dir.file("disclaimer.bmp"));
            WriteBitmap(dir.file("disclaimer.bmp"));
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
            EXPECT_TRUE(reasonMatches(row.reason, it->second)) << row.reason.toStdString();
        }
        ExpectTransferCounters(static_cast<int>(rows.size()), 1, static_cast<int>(damaged.size()));
    }
};

TEST_P(DamagedRleTransferTest, EachFailsAloneWithItsReason)
{
    CopyReal("CT_small.dcm", medium / "good");
    std::map<std::string, std::string> damaged; // SOP Instance UID -> case
    for (const damagedframes::Case& c : damagedframes::Cases()) {
        const fs::path path = medium / c.name;
        ASSERT_TRUE(damagedframes::Write(testsupport::PydicomFile(std::string("test_files/") + c.source), c.damage,
                                      path.string()))
            << c.name;
        damaged[SopInstanceUid(path)] = c.name;
    }
    const fs::path jpeg = medium / "JpegTemMarker";
    ASSERT_TRUE(damagedframes::WriteJpegWithTemMarker(testsupport::PydicomFile("test_files/JPEG-lossy.dcm"), jpeg.string()));
    damaged[SopInstanceUid(jpeg)] = "JpegTemMarker";
    SendAndExpectEachDamagedFailsAlone(damaged, [](const QString& reason, const std::string&) {
        return reason.contains(QStringLiteral("RLE")) || reason.contains(QStringLiteral("fragment"))
            || reason.contains(QStringLiteral("TEM marker"));
    });
}

// The icon's damage hung the transfer for ever on both roads (the test then ended only by its
// time limit); the frames of another size went out sheared or part black, counted as sent.
TEST_P(DamagedRleTransferTest, IconsAndFramesOfAnotherSizeFailAlone)
{
    CopyReal("CT_small.dcm", medium / "good");
    std::map<std::string, std::string> damaged; // SOP Instance UID -> part of the reason
    for (const damagedframes::Resized& c : damagedframes::ResizedCases()) {
        const fs::path path = medium / c.name;
        ASSERT_TRUE(damagedframes::WriteResized(testsupport::PydicomFile(std::string("test_files/") + c.source), c.rows,
                                                c.columns, path.string()))
            << c.name;
        damaged[SopInstanceUid(path)] = c.reason;
    }
    const fs::path icon = medium / "IconTemMarker";
    ASSERT_TRUE(damagedframes::WriteWithJpegIcon(testsupport::PydicomFile("test_files/SC_rgb_jpeg_dcmtk.dcm"),
                                                 testsupport::PydicomFile("test_files/SC_rgb_small_odd_jpeg.dcm"), true,
                                                 1, icon.string()));
    damaged[SopInstanceUid(icon)] = "IconImageSequence item 1: JPEG stream of frame 1 holds a TEM marker";
    SendAndExpectEachDamagedFailsAlone(damaged, [](const QString& reason, const std::string& expected) {
        return reason.contains(QString::fromStdString(expected));
    });
}

// A progressive stream of many empty scans kept the transfer busy as long as the stream was
// long and went out grey; samples deeper than Bits Allocated went out widened to 16 bits.
TEST_P(DamagedRleTransferTest, HostileJpegStreamsFailAlone)
{
    CopyReal("CT_small.dcm", medium / "good");
    std::map<std::string, std::string> damaged; // SOP Instance UID -> part of the reason
    for (const jpegstreams::Stream& s : jpegstreams::Hostile()) {
        const fs::path path = medium / s.name;
        ASSERT_TRUE(jpegstreams::Write(s, testsupport::PydicomFile(std::string("test_files/") + s.source), path.string()))
            << s.name;
        damaged[SopInstanceUid(path)] = s.reason;
    }
    SendAndExpectEachDamagedFailsAlone(damaged, [](const QString& reason, const std::string& expected) {
        return reason.contains(QString::fromStdString(expected));
    });
}

// JPEG frames of every kind cut at half and closed with an end-of-image marker arrived whole in
// size, their lower half grey: the decoder's report of the damage now fails each alone.
TEST_P(DamagedRleTransferTest, CutJpegFramesFailAloneWithTheDecodersReport)
{
    CopyReal("CT_small.dcm", medium / "good");
    std::map<std::string, std::string> damaged; // SOP Instance UID -> kind
    for (const cutjpeg::Kind& kind : cutjpeg::Kinds()) {
        const fs::path path = medium / kind.name;
        ASSERT_TRUE(cutjpeg::WriteCut(kind, testsupport::PydicomFile("test_files"), path.string())) << kind.name;
        damaged[SopInstanceUid(path)] = kind.name;
    }
    SendAndExpectEachDamagedFailsAlone(damaged, [](const QString& reason, const std::string&) {
        return reason.contains(QStringLiteral("JPEG stream of frame 1: Corrupt JPEG data: premature end of data segment"));
    });
}

INSTANTIATE_TEST_SUITE_P(Roads, DamagedRleTransferTest,
                         ::testing::Values(Road{"disclaimerBurnIn", true, {"+xa"}}, Road{"conversion", false, {}}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
