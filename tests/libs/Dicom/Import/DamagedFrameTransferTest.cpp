// Images with a damaged frame on a medium (pydicom's real files with a bad RLE header, a
// fragment cut short or missing, a JPEG stream the toolkit's marker walk never leaves, in the
// image or in its icon, a frame of another size than the image declares, a JPEG stream of
// many empty scans or of samples deeper than Bits Allocated, coded data cut at half that the
// decoder reports as damaged, a stream cut without its end-of-image marker, a real encoder's
// progressive stream that stops after one of its scans): whether the disclaimer is burned in or
// the station needs another syntax, each fails alone with its reason and the good image beside
// them is sent. So are whole streams without their end-of-image marker, with the pixels of the
// same streams with it, and sound images whose frames are cut into many fragments, with the
// pixels of the same streams in one fragment per frame.
#include "CutJpegFrames.h"
#include "DamagedFrames.h"
#include "DamagedTransferFixture.h"
#include "JpegStreams.h"
#include "JpegSurgery.h"
#include "ManyFragments.h"

#include <map>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace importtest;

namespace {

class DamagedRleTransferTest : public DamagedTransferFixture {};

// Names the image at path in its Image Comments, which the transfer leaves as they are (its SOP
// Instance UID is new where the disclaimer is burned in and again where it is coded lossy again).
void Label(const fs::path& path)
{
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(path.c_str()).good());
    ASSERT_TRUE(file.loadAllDataIntoMemory().good());
    const E_TransferSyntax syntax = file.getDataset()->getOriginalXfer();
    ASSERT_TRUE(file.getDataset()->putAndInsertString(DCM_ImageComments, path.filename().c_str()).good());
    ASSERT_TRUE(file.saveFile(path.c_str(), syntax).good());
}

std::string LabelOf(const fs::path& path)
{
    DcmFileFormat file;
    OFString label;
    if (file.loadFile(path.c_str()).good())
        file.getDataset()->findAndGetOFStringArray(DCM_ImageComments, label);
    return label.c_str();
}

// Every file that arrived decodes, and the first of each pair of labels arrived with the pixels
// of the second.
void ExpectTwinsArrivedAlike(const std::vector<fs::path>& files,
                             const std::vector<std::pair<std::string, std::string>>& twins)
{
    std::map<std::string, jpegsurgery::Bytes> arrived; // label -> pixels
    for (const fs::path& file : files) {
        const std::string name = LabelOf(file);
        const jpegsurgery::Decoded decoded = jpegsurgery::DecodeFile(file.string());
        EXPECT_EQ(decoded.failure, "") << name;
        arrived[name] = decoded.pixels;
    }
    for (const auto& [one, other] : twins) {
        SCOPED_TRACE(one);
        ASSERT_EQ(arrived.count(one), 1u);
        ASSERT_EQ(arrived.count(other), 1u);
        EXPECT_FALSE(arrived[other].empty());
        EXPECT_TRUE(arrived[one] == arrived[other]);
    }
}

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
// size, their lower half grey (a progressive one blurred); cut without an end-of-image marker
// they failed with "Illegal call, perhaps wrong parameters". The decoder's report of the damage,
// or what the stream lacks, now fails each alone.
TEST_P(DamagedRleTransferTest, CutJpegFramesFailAloneWithTheDecodersReport)
{
    CopyReal("CT_small.dcm", medium / "good");
    std::map<std::string, std::string> damaged; // SOP Instance UID -> the reason
    for (const cutjpeg::Kind& kind : cutjpeg::Kinds())
        for (const cutjpeg::Cut cut : cutjpeg::Cuts()) {
            const fs::path path = medium / (std::string(kind.name) + cutjpeg::Name(cut));
            ASSERT_TRUE(cutjpeg::WriteCut(kind, testsupport::PydicomFile("test_files"), path.string(), cut)) << path;
            damaged[SopInstanceUid(path)] = cutjpeg::CutReason(kind, cut);
        }
    SendAndExpectEachDamagedFailsAlone(damaged, [](const QString& reason, const std::string& expected) {
        return reason.contains(QString::fromStdString(expected)) && !reason.contains(QStringLiteral("Illegal call"));
    });
}

// A real encoder's progressive streams that stop after one of their scans went out blurred,
// counted as sent; whole streams without their end-of-image marker (every JPEG kind, a frame of a
// multi-frame image) failed with "Illegal call, perhaps wrong parameters". Now the first fail
// alone with what is never coded in full, and the others arrive with the pixels of the same
// streams with their marker, sent beside them.
TEST_P(DamagedRleTransferTest, EarlyStopsFailAloneAndStreamsWithoutEndMarkerArriveWhole)
{
    CopyReal("CT_small.dcm", medium / "good");
    std::map<std::string, std::string> damaged; // SOP Instance UID -> the reason
    for (const jpegsurgery::EarlyStop& e : jpegsurgery::EarlyStops()) {
        const fs::path path = medium / e.name;
        ASSERT_TRUE(jpegsurgery::Write(e, path.string())) << e.name;
        damaged[SopInstanceUid(path)] = e.reason;
    }

    int arriving = 1; // the good CT, and each file added
    std::vector<std::pair<std::string, std::string>> twins; // names: without the marker, with it
    const auto add = [&](const fs::path& path) {
        Label(path);
        ++arriving;
    };
    for (const cutjpeg::Kind& kind : cutjpeg::Kinds()) {
        const fs::path whole = medium / (std::string(kind.name) + "Whole");
        ASSERT_TRUE(cutjpeg::WriteSound(kind, testsupport::PydicomFile("test_files"), whole.string())) << kind.name;
        add(whole);
        const auto fragments = jpegsurgery::Fragments(whole.string());
        ASSERT_EQ(fragments.size(), 1u);
        for (const bool padded : {false, true}) {
            const fs::path open = medium / (std::string(kind.name) + (padded ? "MarkerAsPadding" : "MarkerRemoved"));
            const auto stream =
                padded ? jpegsurgery::EndMarkerAsPadding(fragments[0]) : jpegsurgery::WithoutEndMarker(fragments[0]);
            ASSERT_TRUE(jpegsurgery::WriteWithFrames(whole.string(), {stream}, open.string()));
            add(open);
            twins.emplace_back(open.filename().string(), whole.filename().string());
        }
    }
    const fs::path frames = medium / "MultiFrameWhole";
    ASSERT_TRUE(jpegsurgery::WriteToolkitMultiFrame(96, frames.string()));
    add(frames);
    for (const size_t frame : {size_t{47}, size_t{95}}) {
        auto fragments = jpegsurgery::Fragments(frames.string());
        ASSERT_EQ(fragments.size(), 96u);
        fragments[frame] = jpegsurgery::WithoutEndMarker(fragments[frame]);
        const fs::path open = medium / ("MultiFrameFrame" + std::to_string(frame + 1) + "MarkerRemoved");
        ASSERT_TRUE(jpegsurgery::WriteWithFrames(frames.string(), fragments, open.string()));
        add(open);
        twins.emplace_back(open.filename().string(), frames.filename().string());
    }

    SendAndExpectEachDamagedFailsAlone(
        damaged,
        [](const QString& reason, const std::string& expected) {
            return reason.contains(QString::fromStdString(expected)) && !reason.contains(QStringLiteral("Illegal call"));
        },
        arriving);
    ExpectTwinsArrivedAlike(FilesIn(received["a"]), twins);
}

// Sound images of every compressed syntax with their frames cut into 20,000 fragments in all (one
// frame; 200 frames found through the offset table or without it) arrive with the pixels of the
// same streams in one fragment per frame, sent beside them, burned in or converted. Their decode
// read fragments by number, in time that grew with the square of their count: minutes of an open
// association for a long cine.
TEST_P(DamagedRleTransferTest, ImagesOfManyFragmentsArriveWithThePixelsOfOneFragmentPerFrame)
{
    CopyReal("CT_small.dcm", medium / "good");
    int arriving = 1; // the good CT, and each file added
    std::vector<std::pair<std::string, std::string>> twins; // names: cut, in one fragment per frame
    for (const manyfragments::Case& c : manyfragments::Cases()) {
        const fs::path twin = medium / (std::string(c.name) + "OnePerFrame");
        const fs::path cut = medium / c.name;
        ASSERT_TRUE(manyfragments::Write(c, twin.string(), cut.string())) << c.name;
        Label(twin);
        Label(cut);
        arriving += 2;
        twins.emplace_back(cut.filename().string(), twin.filename().string());
    }

    SendAndExpectEachDamagedFailsAlone(
        {}, [](const QString&, const std::string&) { return false; }, arriving);
    ExpectTwinsArrivedAlike(FilesIn(received["a"]), twins);
}

INSTANTIATE_TEST_SUITE_P(Roads, DamagedRleTransferTest, Roads(),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
