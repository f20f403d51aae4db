// What the status database records of an instance's way to the station: the transfer syntax of
// its file, and why none could be agreed on.
#include "MediaTransferTestFixture.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <fstream>

using namespace importtest;

namespace {

class MediaTransferSyntaxTest : public ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        config.sendmode = 0;
        config.defaultdestination = QStringLiteral("Archive");
    }

    // The syntax in which the one file storescp wrote arrived.
    std::string ReceivedSyntax(const std::string& name)
    {
        const auto files = FilesIn(received[name]);
        if (files.size() != 1)
            return "(" + std::to_string(files.size()) + " files)";
        DcmFileFormat format;
        if (format.loadFile(files.front().c_str()).bad())
            return "(unreadable)";
        return DcmXfer(format.getDataset()->getOriginalXfer()).getXferID();
    }
};

// The row holds the syntax in which the file lies on the medium, whatever the station took it in.
struct SyntaxCase {
    const char* name;
    const char* file;
    std::vector<std::string> storescpOptions;
    Sint32 stationSyntax; // -1: as the file
    const char* received;
    const char* recorded;
};

void PrintTo(const SyntaxCase& c, std::ostream* out)
{
    *out << c.name;
}

class RecordedSyntaxTest : public MediaTransferSyntaxTest, public ::testing::WithParamInterface<SyntaxCase> {};

TEST_P(RecordedSyntaxTest, RowHoldsTheSyntaxOfTheFileOnTheMedium)
{
    const SyntaxCase& c = GetParam();
    CopyReal(c.file, medium / "instance");
    auto peer = StartStorescp("a", c.storescpOptions);
    AddStation(QStringLiteral("Archive"), peer->port(), c.stationSyntax);

    EXPECT_EQ(Import(), 0u);
    EXPECT_EQ(ReceivedSyntax("a"), c.received) << peer->output();
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0].status);
    EXPECT_EQ(rows[0].syntax.toStdString(), c.recorded);
}

INSTANTIATE_TEST_SUITE_P(
    Stations, RecordedSyntaxTest,
    ::testing::Values(
        // An RT plan in Implicit VR on the medium; the station prefers Explicit VR.
        SyntaxCase{"planToExplicitStation", "rtplan.dcm", {}, -1, UID_LittleEndianExplicitTransferSyntax,
                   UID_LittleEndianImplicitTransferSyntax},
        // A station that accepts Implicit VR only.
        SyntaxCase{"ctToImplicitOnlyStation", "CT_small.dcm", {"+xi"}, -1, UID_LittleEndianImplicitTransferSyntax,
                   UID_LittleEndianExplicitTransferSyntax},
        // The station's preferred syntax is compressed: the image is converted on the way.
        SyntaxCase{"ctConvertedToRle", "CT_small.dcm", {"+xa"}, EXS_RLELossless, UID_RLELosslessTransferSyntax,
                   UID_LittleEndianExplicitTransferSyntax},
        // A compressed image that a station of uncompressed syntaxes gets decompressed.
        SyntaxCase{"jpeg2000Decompressed", "JPEG2000.dcm", {}, -1, UID_LittleEndianExplicitTransferSyntax,
                   UID_JPEG2000TransferSyntax}),
    [](const auto& info) { return std::string(info.param.name); });

// A station that takes the SOP class in none of the syntaxes offered: every row says so, with
// the SOP class and the syntaxes, instead of a bare association failure.
TEST_F(MediaTransferSyntaxTest, StationThatAcceptsNoneOfTheSyntaxesIsTheRecordedReason)
{
    CopyReal("CT_small.dcm", medium / "ct1");
    ASSERT_EQ(Shell("dcmodify -q -nb -gst -gse -gin '" + (medium / "ct1").string() + "'"), 0);
    fs::copy_file(medium / "ct1", medium / "ct2");
    ASSERT_EQ(Shell("dcmodify -q -nb -gin '" + (medium / "ct2").string() + "'"), 0);
    // storescp configured to take CT images in JPEG Lossless only.
    const fs::path profile = fs::path(dir.path()) / "jpeg-only.cfg";
    std::ofstream(profile) << "[[TransferSyntaxes]]\n[JpegLosslessOnly]\n"
                              "TransferSyntax1 = JPEGLossless:Non-hierarchical-1stOrderPrediction\n"
                              "[[PresentationContexts]]\n[CtJpegLossless]\n"
                              "PresentationContext1 = CTImageStorage\\JpegLosslessOnly\n"
                              "[[Profiles]]\n[JpegOnly]\nPresentationContexts = CtJpegLossless\n";
    auto peer = StartStorescp("a", {"-xf", profile.string(), "JpegOnly"});
    AddStation(QStringLiteral("Archive"), peer->port());

    EXPECT_EQ(Import(), 1u);
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    for (const auto& row : rows) {
        EXPECT_FALSE(row.status);
        EXPECT_EQ(row.reason.toStdString(),
                  "The station accepts none of the instance's transfer syntaxes (SOP class CTImageStorage "
                  "(1.2.840.10008.5.1.4.1.1.2); offered: Little Endian Explicit (1.2.840.10008.1.2.1), Big Endian "
                  "Explicit (1.2.840.10008.1.2.2), Little Endian Implicit (1.2.840.10008.1.2))*");
    }
    ExpectTransferCounters(2, 0, 2);
}

} // namespace
