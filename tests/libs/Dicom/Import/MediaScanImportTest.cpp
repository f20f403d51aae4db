// A damaged medium scanned and sent to a real storescp: what the scan refuses never reaches the
// transfer, and nothing it refuses costs the medium one of its images.
#include "MediaTransferTestFixture.h"

using namespace importtest;

namespace {

class MediaScanImportTest : public ImportFixture {};

// A DICOMDIR whose damaged record once made the toolkit throw (ending the program), and beside
// the images a zero-filled file and files the toolkit refuses to load (once registered as valid
// and failed only when sent): every image arrives, the rest fails alone in the scan.
TEST_F(MediaScanImportTest, DamagedMediumStillDeliversEveryImage)
{
    MakeFiles(medium / "IMAGES");
    fs::copy_file(DamagedRecordFile(), medium / "DICOMDIR");
    ASSERT_TRUE(WriteSparse(medium / "ZEROS", "", std::uint64_t(2) << 30));
    int refused = 0;
    for (const auto& [what, bytes] : FilesTheToolkitRefuses())
        ASSERT_TRUE(testsupport::WriteFileBytes((medium / ("REFUSED" + std::to_string(refused++))).string(), bytes));
    config.usedicomdir = true;
    config.sendmode = 0;
    config.defaultdestination = QStringLiteral("Archive");
    auto archive = StartStorescp("archive");
    AddStation(QStringLiteral("Archive"), archive->port());

    EXPECT_EQ(Import(), 0u);
    EXPECT_EQ(CountFiles(received["archive"]), kInstanceCount);
    ExpectTransferCounters(kInstanceCount, kInstanceCount, 0);
    EXPECT_EQ(scan->GetValidFileCount(), kInstanceCount);
    // The zero-filled file and the refused ones: checked, not valid, so the medium ends
    // FINISHED ERROR. The DICOMDIR is passed over by the walk that replaced it.
    EXPECT_EQ(scan->GetCheckedFileCount(), kInstanceCount + 1 + refused);
}

} // namespace
