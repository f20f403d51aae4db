// A damaged medium scanned and sent to a real storescp: what the scan refuses never reaches the
// transfer, and nothing it refuses costs the medium one of its images.
#include "LogCapture.h"
#include "MediaTransferTestFixture.h"

#include <dcmtk/dcmdata/dcuid.h>

#include <set>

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

// A real image with the given Specific Character Set and Patient ID bytes, a new SOP Instance UID.
void WriteWithPatientId(const fs::path& target, const char* charset, const std::string& id)
{
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(testsupport::PydicomFile("test_files/CT_small.dcm").c_str()).good());
    DcmDataset& dataset = *file.getDataset();
    ASSERT_TRUE(dataset.putAndInsertString(DCM_SpecificCharacterSet, charset).good());
    ASSERT_TRUE(dataset.putAndInsertString(DCM_PatientID, id.c_str()).good());
    char uid[100];
    ASSERT_TRUE(dataset.putAndInsertString(DCM_SOPInstanceUID, dcmGenerateUniqueIdentifier(uid)).good());
    ASSERT_TRUE(file.saveFile(target.c_str()).good());
}

std::string PatientIdBytes(const fs::path& file)
{
    DcmFileFormat format;
    OFString id;
    if (format.loadFile(file.c_str()).bad() || format.getDataset()->findAndGetOFStringArray(DCM_PatientID, id).bad())
        return "(unreadable)";
    return std::string(id.c_str(), id.length());
}

// UTF-8 declared over Latin-1 bytes: the Patient ID decodes only with a replacement character.
// The file is imported and arrives as it lies on the medium; IDs whose decoded texts collide are
// still told apart by their bytes, while the same bytes stay one patient. An ID with no byte
// that decodes in its set (two bytes no KS X 1001 character holds) reads as replacement
// characters alike and is imported the same way.
TEST_F(MediaScanImportTest, PatientIdThatDecodesOnlyWithReplacementsIsImportedWithoutMergingPatients)
{
    const std::string latin1 = "M\xFCller01";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"A1", latin1},
        {"A2", latin1},                        // the same bytes: the same patient
        {"B", "M\xFDller01"},                 // another Latin-1 letter: the same decoded text
        {"C", "M\xEF\xBF\xBDller01"},           // U+FFFD itself, in valid UTF-8
    };
    for (const auto& [name, id] : files)
        WriteWithPatientId(medium / name, "ISO_IR 192", id);
    const std::string korean = "\x1B$)C\xFF\xFE";
    WriteWithPatientId(medium / "KOREAN", "\\ISO 2022 IR 149", korean);
    config.sendmode = 0;
    config.defaultdestination = QStringLiteral("Archive");
    auto archive = StartStorescp("archive");
    AddStation(QStringLiteral("Archive"), archive->port());

    testsupport::LogCapture log;
    EXPECT_EQ(Import(), 0u);
    ASSERT_EQ(content.patients.size(), 4u);
    std::multiset<int> instances;
    std::multiset<QString> ids;
    for (const auto& patient : content.patients) {
        ids.insert(patient->GetPatientID());
        instances.insert(patient->GetSelectedInstanceCount());
    }
    const QString replaced = QString::fromUtf8("M\uFFFDller01");
    EXPECT_EQ(ids, (std::multiset<QString>{replaced, replaced, replaced, QString::fromUtf8("\uFFFD\uFFFD")}));
    EXPECT_EQ(instances, (std::multiset<int>{1, 1, 1, 2}));
    std::multiset<std::string> arrived;
    for (const fs::path& file : FilesIn(received["archive"]))
        arrived.insert(PatientIdBytes(file));
    std::multiset<std::string> sent{korean};
    for (const auto& file : files)
        sent.insert(file.second);
    EXPECT_EQ(arrived, sent);
    EXPECT_EQ(scan->GetRejectedFileCount(), 0);
    EXPECT_FALSE(log.Contains("Failed to read patient id")) << ::testing::PrintToString(log.Messages());
    EXPECT_FALSE(log.Contains("cannot be decoded")) << ::testing::PrintToString(log.Messages());
    EXPECT_TRUE(log.Contains("Patient id does not decode under the character set of the file and is read with "
                             "replacement characters (file: \"" + (medium / "KOREAN").string() + "\")"))
        << ::testing::PrintToString(log.Messages());
}

} // namespace
