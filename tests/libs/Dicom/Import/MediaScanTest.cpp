// The file scan mode of the media scan on folders of real files.
#include "MediaScanTestFixture.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace scantest;

namespace {

class MediaScanTest : public ScanFixture {};

TEST_F(MediaScanTest, RealFilesInNestedFoldersFillTheTreeCountersRowAndEvents)
{
    const auto& files = RealFiles();
    for (size_t i = 0; i < files.size(); ++i)
        CopyReal(files[i], medium / (i % 2 == 0 ? "a" : "b/c") / ("IMG" + std::to_string(i)));
    ASSERT_TRUE(testsupport::WriteFileBytes((medium / "junk.bin").string(), "not a DICOM file"));
    ASSERT_TRUE(testsupport::WriteFileBytes((medium / "readme.txt").string(), "skipped by extension"));
    ASSERT_TRUE(testsupport::WriteFileBytes((medium / "DICOMDIR").string(), "skipped by name"));

    EXPECT_EQ(Scan(), 0u);

    EXPECT_EQ(CountInstances(content), 5);
    // The unreadable file counts as checked but not valid, so the medium ends with an error;
    // the filtered file and the DICOMDIR count only as scanned.
    ExpectCounters(8, 6, 5, 8);
    ExpectAllBelow(content, medium);
    ASSERT_GE(recorder.messages.size(), 2u); // after the count and at the end
    for (const auto& [message, mediaId] : recorder.messages) {
        EXPECT_EQ(message, tarnwick::WM_MEDIA_STATUS_UPDATE);
        EXPECT_EQ(mediaId, 1);
    }
}

TEST_F(MediaScanTest, ProgressIsReportedEveryTwentyFilesOfAFolder)
{
    for (int i = 0; i < 45; ++i)
        CopyReal("CT_small.dcm", medium / ("IMG" + std::to_string(i)));
    EXPECT_EQ(Scan(), 0u);
    ExpectCounters(45, 45, 45, 45);
    // After the count, after the 20th and 40th file, and at the end.
    EXPECT_EQ(recorder.messages.size(), 4u);
}

TEST_F(MediaScanTest, FilesTheTreeRefusesCountAgainstValidFiles)
{
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(testsupport::PydicomFile("test_files/CT_small.dcm").c_str()).good());
    file.getDataset()->findAndDeleteElement(DCM_PatientID);
    ASSERT_TRUE(file.saveFile((medium / "NOPATID").c_str()).good());
    DcmFileFormat noSeries;
    ASSERT_TRUE(noSeries.loadFile(testsupport::PydicomFile("test_files/MR_small.dcm").c_str()).good());
    noSeries.getDataset()->findAndDeleteElement(DCM_SeriesInstanceUID);
    ASSERT_TRUE(noSeries.saveFile((medium / "NOSERIES").c_str()).good());
    CopyReal("rtplan.dcm", medium / "GOOD");

    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 1);
    ExpectCounters(3, 3, 1, 3);
}

// The ignore rules and the anonymisation profile read attributes the tree itself does not keep;
// the scan must read them from every file too.
TEST_F(MediaScanTest, IgnoreRulesAndProfileSeeAttributesBeyondTheTree)
{
    CopyReal("CT_small.dcm", medium / "CT");  // Manufacturer "GE MEDICAL SYSTEMS", Patient's Age "000Y"
    CopyReal("MR_small.dcm", medium / "MR");  // Manufacturer "TOSHIBA_MEC"
    config.ignoreimages = true;
    config.ignoreimagelist.SetCheckAttributes(true);
    ASSERT_TRUE(config.ignoreimagelist.AddAttribute(DcmIgnoreAttribute(DCM_Manufacturer, QStringLiteral("GE*"))));
    config.modifydicomdata = true;
    config.modifyprofile = 2;
    DcmAnonymAttribute age;
    age.SetTag(DCM_PatientAge);
    age.action = DcmAnonymAttribute::VALUE;
    age.level = DcmAnonymAttribute::PATIENT;
    age.newValue = QStringLiteral("099Y");
    DcmAnonymProfile profile;
    profile.AddAttribute(age);
    config.anonymizeparams.SetCurrentProfileId(config.anonymizeparams.AddProfile(profile));

    EXPECT_EQ(Scan(), 0u);
    ASSERT_EQ(CountInstances(content), 2);
    bool sawCt = false;
    for (const auto& patient : content.patients)
        for (const auto& study : *patient)
            for (const auto& series : *study)
                for (const auto& instance : *series) {
                    const bool ct = instance->GetFilePath().endsWith(QStringLiteral("/CT"));
                    sawCt = sawCt || ct;
                    EXPECT_EQ(instance->IsSelected(), !ct) << instance->GetFilePath().toStdString();
                    EXPECT_EQ(patient->GetOriginalValue(DCM_PatientAge), ct ? QStringLiteral("000Y") : QString());
                    EXPECT_EQ(patient->GetNewValue(DCM_PatientAge, QString()), QStringLiteral("099Y"));
                }
    EXPECT_TRUE(sawCt);
}

TEST_F(MediaScanTest, WalkSkipsSpecialFilesAndLinksLeavingTheMedium)
{
    CopyReal("CT_small.dcm", medium / "IMG1");
    CopyReal("MR_small.dcm", outside / "SECRET");
    ASSERT_EQ(::mkfifo((medium / "fifo").c_str(), 0600), 0);
    fs::create_symlink(outside / "SECRET", medium / "LINKOUT");
    fs::create_directory_symlink(outside, medium / "DIROUT");
    fs::create_symlink(medium / "IMG1", medium / "LINKIN");
    fs::create_directory_symlink(medium, medium / "LOOP"); // must not walk forever

    EXPECT_EQ(Scan(), 0u);
    // The file and its link inside the medium; both links out are skipped and count as errors.
    EXPECT_EQ(CountInstances(content), 2);
    ExpectAllBelow(content, medium);
    EXPECT_EQ(scan->GetCheckedFileCount(), 4);
    EXPECT_EQ(scan->GetValidFileCount(), 2);
}

TEST_F(MediaScanTest, ScanThatIsNotRecursivePassesOverSubFolders)
{
    parameter.recursive = false;
    CopyReal("CT_small.dcm", medium / "IMG1");
    CopyReal("MR_small.dcm", medium / "SUB" / "IMG2");
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 1);
    ExpectCounters(1, 1, 1, 1);
}

TEST_F(MediaScanTest, ExtensionFilterIgnoresLetterCaseAndCapitalZipIsNoArchive)
{
    CopyReal("CT_small.dcm", medium / "report.EXE");
    ASSERT_TRUE(testsupport::WriteFileBytes((medium / "IMAGE.ZIP").string(), "PK not really"));
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(content), 0);
    ExpectCounters(2, 1, 0, 2);

    // With the filter off the same file is registered.
    DcmMediaContent second(1, &config);
    config.useextensionfilter = false;
    parameter.content = &second;
    EXPECT_EQ(Scan(), 0u);
    EXPECT_EQ(CountInstances(second), 1);
}

TEST_F(MediaScanTest, StopRequestedBeforeTheScanChecksNothingAndEndsStopped)
{
    for (int i = 0; i < 5; ++i)
        CopyReal("CT_small.dcm", medium / ("IMG" + std::to_string(i)));
    stop = true;
    EXPECT_EQ(Scan(), 1u);
    EXPECT_EQ(scan->GetCheckedFileCount(), 0);
    EXPECT_LE(scan->GetTotalFileCount(), 1); // the count ends after its first entry
    EXPECT_TRUE(content.patients.empty());
    EXPECT_EQ(Row().status, TarnwickStatus::STOPPED);
    EXPECT_FALSE(recorder.messages.empty()); // the final progress report still goes out
}

TEST_F(MediaScanTest, StopFlagBelongsToItsOwnThread)
{
    std::atomic<bool> other{true};
    EXPECT_FALSE(IsStopRequested());
    {
        tarnwick::StopFlagBinding binding(&other);
        EXPECT_TRUE(IsStopRequested());
        {
            tarnwick::StopFlagBinding inner(&stop);
            EXPECT_FALSE(IsStopRequested());
        }
        EXPECT_TRUE(IsStopRequested());
    }
    EXPECT_FALSE(IsStopRequested());
}

TEST_F(MediaScanTest, MissingParameterPartsFailWithoutTouchingTheDatabase)
{
    parameter.content = nullptr;
    EXPECT_EQ(Scan(), 1u);
    EXPECT_EQ(Row().status, TarnwickStatus::DETECTED);
    EXPECT_TRUE(recorder.messages.empty());
    DcmMediaScan none(nullptr);
    EXPECT_EQ(none.Scan(), 1u);
}

} // namespace
