// Content trees written by AddContent and rebuilt by GetMediaContent.
#include "ContentTreeBuilder.h"
#include "TarnwickStatusTestSupport.h"

#include "Dicom/Settings/DcmStation.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <QFile>

using statustest::AddInstance;
using statustest::AddPatient;
using statustest::AddSeries;
using statustest::AddStudy;
using statustest::RawDb;
using statustest::TarnwickStatusTest;

namespace {

// Non-ASCII patient names and paths check that UTF-8 survives the round trip through the file.
const QString kMuller = QString::fromUtf8("Müller^Jürgen");
const QString kYamada = QString::fromUtf8("山田^太郎=やまだ^たろう");
const QString kJapanesePath = QString::fromUtf8("/media/usb/画像/Ö 1.dcm");

// Two patients: one as read from the medium, one whose values the wizard changed.
void BuildTree(DcmMediaContent& content)
{
    // The ID holds % and _, which are wildcards in SQL LIKE; the read-back expects them unchanged.
    DcmPatient* first = AddPatient(content, "ID%_1", kMuller, true);
    first->SetPatientSex("M");
    first->SetPatientBirthDate("19610203");
    DcmStudy* study = AddStudy(*first, "1.2.3.1", true);
    study->SetStudyDescription(QString::fromUtf8("Thorax ä"));
    study->SetAccessionNumber("ACC-1");
    study->SetStudyDate("20230506");
    study->SetStudyTime("142301");
    DcmSeries* selected = AddSeries(*study, "1.2.3.1.1", "CT", true);
    selected->SetSeriesDescription("Axial");
    AddInstance(*selected, kJapanesePath, "1.2.3.1.1.1", EXS_JPEG2000LosslessOnly, true);
    // EXS_Unknown is stored as an empty syntax and read back as EXS_Unknown.
    AddInstance(*selected, "/media/usb/b.dcm", "1.2.3.1.1.2", EXS_Unknown, true);
    // An unselected series holds one unselected and one selected instance; the read-back expects
    // each flag kept on its own.
    DcmSeries* unselected = AddSeries(*study, "1.2.3.1.2", "SR", false);
    AddInstance(*unselected, "/media/usb/c.dcm", "1.2.3.1.2.1", EXS_LittleEndianImplicit, false);
    AddInstance(*unselected, "/media/usb/d.dcm", "1.2.3.1.2.2", EXS_LittleEndianImplicit, true);

    DcmPatient* second = AddPatient(content, "O'Hara", kYamada, false);
    // New values stand beside the read values. AddContent's default stores the new ones, while
    // READ_VALUES stores the originals.
    second->SetNewValue(DCM_PatientName, "Anonymous^Patient");
    second->SetNewValue(DCM_PatientBirthDate, "19700101");
    DcmStudy* changed = AddStudy(*second, "1.2.3.2", false);
    // A study date that is not a date is stored empty. The new study time is stored as given
    // ("101500") but read back formatted as "10:15:00".
    changed->SetStudyDate("not a date");
    changed->SetNewValue(DCM_StudyTime, "101500");
    changed->SetNewValue(DCM_StudyInstanceUID, "1.2.3.2.99");
    AddSeries(*changed, "1.2.3.2.1", "MR", false);

    // A patient with no studies must still get a row of its own.
    AddPatient(content, "EMPTY", "No^Studies", true);
}

} // namespace

TEST_F(TarnwickStatusTest, ContentTreeRoundTripWithFlagsValuesAndNewValues)
{
    auto& status = Status();
    DcmMediaContent written(5, {});
    BuildTree(written);
    ASSERT_TRUE(status.AddContent(5, &written));

    // What the file holds: new values where the wizard changed them, in their DICOM forms.
    RawDb db(DbPath());
    // The included column mirrors each patient's selected flag. The second row shows the new name
    // and birth date, and the third has an empty birth date because none was set.
    EXPECT_EQ(db.Column("SELECT patientsname || '|' || patientsbirthdate || '|' || included FROM patients ORDER BY id"),
              (std::vector<std::string>{kMuller.toStdString() + "|19610203|1", "Anonymous^Patient|19700101|0",
                                        "No^Studies||1"}));
    // Read dates and times are stored formatted (20230506 becomes 2023-05-06, 142301 becomes
    // 14:23:01). The changed study holds an empty date and its raw new time.
    EXPECT_EQ(db.Column("SELECT studyuid || '|' || studydate || '|' || studytime FROM studies ORDER BY id"),
              (std::vector<std::string>{"1.2.3.1|2023-05-06|14:23:01", "1.2.3.2.99||101500"}));
    // One syntax UID per instance in tree order: the JPEG 2000 lossless one, empty for
    // EXS_Unknown, then the implicit little endian UID twice.
    EXPECT_EQ(db.Column("SELECT syntax FROM instances ORDER BY id"),
              (std::vector<std::string>{"1.2.840.10008.1.2.4.90", "", "1.2.840.10008.1.2", "1.2.840.10008.1.2"}));
    // Every child row points at its parent row.
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM studies s JOIN patients p ON s.patientsid = p.id AND s.mediaid = p.mediaid"), 2);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM series r JOIN studies s ON r.studiesid = s.id"), 3);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM instances i JOIN series r ON i.seriesid = r.id"), 4);

    DcmMediaContent read(5, {});
    ASSERT_TRUE(status.GetMediaContent(5, &read));
    ASSERT_EQ(read.patients.size(), 3u);

    const DcmPatient& p1 = *read.patients[0];
    EXPECT_EQ(p1.GetPatientID(), "ID%_1");
    EXPECT_EQ(p1.GetPatientName(), kMuller);
    EXPECT_EQ(p1.GetPatientSex(), "M");
    EXPECT_EQ(p1.GetPatientBirthDate(), "19610203");
    EXPECT_TRUE(p1.IsSelected());
    // Rows read back carry their database id, which is positive.
    EXPECT_GT(p1.GetRowId(), 0);
    ASSERT_EQ(p1.size(), 1u);
    const DcmStudy& s1 = *p1[0];
    EXPECT_EQ(s1.GetStudyInstanceUID(), "1.2.3.1");
    EXPECT_EQ(s1.GetStudyDescription(), QString::fromUtf8("Thorax ä"));
    EXPECT_EQ(s1.GetAccessionNumber(), "ACC-1");
    EXPECT_EQ(s1.GetStudyDate(true), "2023-05-06");
    EXPECT_EQ(s1.GetStudyTime(true), "14:23:01");
    ASSERT_EQ(s1.size(), 2u);
    const DcmSeries& r1 = *s1[0];
    EXPECT_EQ(r1.GetSeriesInstanceUID(), "1.2.3.1.1");
    EXPECT_EQ(r1.GetSeriesDescription(), "Axial");
    EXPECT_EQ(r1.GetModality(), "CT");
    EXPECT_TRUE(r1.IsSelected());
    ASSERT_EQ(r1.size(), 2u);
    EXPECT_EQ(r1[0]->GetFilePath(), kJapanesePath);
    EXPECT_EQ(r1[0]->GetSOPInstanceUID(), "1.2.3.1.1.1");
    EXPECT_EQ(r1[0]->GetSOPClassUID(), "1.2.840.10008.5.1.4.1.1.2");
    EXPECT_EQ(r1[0]->GetTransferSyntax(), EXS_JPEG2000LosslessOnly);
    // No instance number was set, so the read-back gives kNoInstanceNumber.
    EXPECT_EQ(r1[0]->GetInstanceNumber(), DcmInstance::kNoInstanceNumber);
    EXPECT_FALSE(r1[0]->IsTemporary());
    EXPECT_EQ(r1[1]->GetTransferSyntax(), EXS_Unknown);
    const DcmSeries& r2 = *s1[1];
    EXPECT_FALSE(r2.IsSelected());
    ASSERT_EQ(r2.size(), 2u);
    EXPECT_FALSE(r2[0]->IsSelected());
    EXPECT_TRUE(r2[1]->IsSelected()); // each instance keeps its own flag

    const DcmPatient& p2 = *read.patients[1];
    EXPECT_EQ(p2.GetPatientID(), "O'Hara");
    EXPECT_EQ(p2.GetPatientName(), "Anonymous^Patient");
    EXPECT_EQ(p2.GetPatientBirthDate(), "19700101");
    EXPECT_FALSE(p2.IsSelected());
    ASSERT_EQ(p2.size(), 1u);
    EXPECT_EQ(p2[0]->GetStudyInstanceUID(), "1.2.3.2.99");
    EXPECT_EQ(p2[0]->GetStudyDate(true), "");
    EXPECT_EQ(p2[0]->GetStudyTime(true), "10:15:00");
    ASSERT_EQ(p2[0]->size(), 1u);
    // The changed study's one series has no instances and comes back empty.
    EXPECT_TRUE((*p2[0])[0]->empty());

    EXPECT_TRUE(read.patients[2]->empty()); // a patient without studies
}

// A medium that ends before anything is sent keeps the values its medium holds: a new value the
// user abandoned (an anonymised name) would hide whose medium it was. The flags stay as selected.
TEST_F(TarnwickStatusTest, ContentAsReadLeavesTheNewValuesOutAndKeepsTheFlags)
{
    auto& status = Status();
    DcmMediaContent written(5, {});
    BuildTree(written);
    ASSERT_TRUE(status.AddContent(5, &written, TarnwickStatus::READ_VALUES));

    RawDb db(DbPath());
    EXPECT_EQ(db.Column("SELECT patientsname || '|' || patientsbirthdate || '|' || included FROM patients ORDER BY id"),
              (std::vector<std::string>{kMuller.toStdString() + "|19610203|1", kYamada.toStdString() + "||0",
                                        "No^Studies||1"}));
    EXPECT_EQ(db.Column("SELECT studyuid || '|' || studytime || '|' || included FROM studies ORDER BY id"),
              (std::vector<std::string>{"1.2.3.1|14:23:01|1", "1.2.3.2||0"}));
    EXPECT_EQ(db.Column("SELECT included FROM instances ORDER BY id"), (std::vector<std::string>{"1", "1", "0", "1"}));
}

// A medium is recorded before its first instance is sent and, when the transfer corrected its
// tree, once more: the second record takes the place of the first, whatever the transfer wrote
// in between stays, and no other medium is touched.
TEST_F(TarnwickStatusTest, RecordingAMediumAgainReplacesItsTreeAndKeepsItsTransfersAndOtherMedia)
{
    auto& status = Status();
    ASSERT_TRUE(status.AddNewMedia(5, "/media/usb", true));
    ASSERT_TRUE(status.AddNewMedia(6, "/media/cdrom", true));
    DcmMediaContent five(5, {});
    BuildTree(five);
    DcmMediaContent six(6, {});
    // Medium 6 gets one row at each level; the checks below make sure that recording medium 5
    // again leaves them untouched.
    AddInstance(*AddSeries(*AddStudy(*AddPatient(six, "P6", "Other^Medium", true), "6.1", true), "6.1.1", "CT", true),
                "/media/cdrom/a", "6.1.1.1", EXS_LittleEndianExplicit, true);
    ASSERT_TRUE(status.AddContent(5, &five, TarnwickStatus::READ_VALUES));
    ASSERT_TRUE(status.AddContent(6, &six));
    DcmStation archive;
    archive.SetAlias("ARCHIVE");
    // Counters passed with a transfer set the medium's totals. GetMediaInfo later reports 2
    // transfers, 1 transferred and 1 failed.
    const TarnwickStatus::sTransferCounters counters{2, 1, 1};
    ASSERT_TRUE(status.AddTransfer(5, "1.2.3.1.1.1", archive, "1.2.840.10008.1.2.4.90", "", 1));
    ASSERT_TRUE(status.AddTransfer(5, "1.2.3.1.1.2", archive, "", "Refused", 0, &counters));

    // The transfer read another UID from a file than its DICOMDIR record named.
    (*five.patients[0]->front()->front())[1]->SetSOPInstanceUID("1.2.3.1.1.20");
    // This second record uses the default mode, so the stored names become the new values, as
    // GetMediaInfo later shows.
    ASSERT_TRUE(status.AddContent(5, &five));
    ASSERT_TRUE(status.SetMediaFailed(5));

    RawDb db(DbPath());
    for (const char* table : {"patients", "studies", "series", "instances"})
        EXPECT_EQ(db.Count(std::string("SELECT COUNT(*) FROM ") + table + " WHERE mediaid = 6"), 1) << table;
    // The counts equal one tree (3 patients, 2 studies, 3 series), so the second record replaced
    // the first and did not add to it.
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM patients WHERE mediaid = 5"), 3);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM studies WHERE mediaid = 5"), 2);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM series WHERE mediaid = 5"), 3);
    EXPECT_EQ(db.Column("SELECT instanceuid FROM instances WHERE mediaid = 5 ORDER BY id"),
              (std::vector<std::string>{"1.2.3.1.1.1", "1.2.3.1.1.20", "1.2.3.1.2.1", "1.2.3.1.2.2"}));
    // No row is left without its parent.
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM studies WHERE patientsid NOT IN (SELECT id FROM patients)"), 0);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM series WHERE studiesid NOT IN (SELECT id FROM studies)"), 0);
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM instances WHERE seriesid NOT IN (SELECT id FROM series)"), 0);

    sMediaInfo info;
    ASSERT_TRUE(status.GetMediaInfo(5, info, nullptr, nullptr));
    EXPECT_EQ(info.patientCount, 3);
    EXPECT_EQ(info.studyCount, 2);
    EXPECT_EQ(info.seriesCount, 3);
    EXPECT_EQ(info.patientNames, kMuller + ", Anonymous^Patient, No^Studies"); // the values sent
    EXPECT_EQ(info.totalTransfers, 2);
    EXPECT_EQ(info.transferred, 1);
    EXPECT_EQ(info.transferFailed, 1);
    std::vector<TarnwickStatus::sTransfer> transfers;
    ASSERT_TRUE(status.GetTransfers(5, transfers));
    ASSERT_EQ(transfers.size(), 2u);
    // Both transfers from before the second AddContent remain: the first succeeded, and the second
    // keeps its reason "Refused".
    EXPECT_TRUE(transfers[0].status);
    EXPECT_EQ(transfers[1].reason, "Refused");

    DcmMediaContent read(5, {});
    ASSERT_TRUE(status.GetMediaContent(5, &read));
    ASSERT_EQ(read.patients.size(), 3u);
    EXPECT_EQ((*read.patients[0]->front()->front())[1]->GetSOPInstanceUID(), "1.2.3.1.1.20");
}

TEST_F(TarnwickStatusTest, ContentOfSeveralMediaStaysApart)
{
    auto& status = Status();
    DcmMediaContent a(1, {});
    DcmMediaContent b(2, {});
    // Same UIDs on both media: each medium's rows must hang under its own parents.
    for (DcmMediaContent* content : {&a, &b}) {
        DcmPatient* patient = AddPatient(*content, "P", "Same^Name", true);
        AddInstance(*AddSeries(*AddStudy(*patient, "1.9", true), "1.9.1", "CT", true), "/x", "1.9.1.1",
                    EXS_LittleEndianExplicit, true);
    }
    // Only medium 2 gets a second instance, so its series reads back with 2 instances and medium
    // 1's with 1.
    AddInstance(*b.patients[0]->front()->front(), "/y", "1.9.1.2", EXS_LittleEndianExplicit, true);
    ASSERT_TRUE(status.AddContent(1, &a));
    ASSERT_TRUE(status.AddContent(2, &b));

    DcmMediaContent readA(1, {});
    DcmMediaContent readB(2, {});
    ASSERT_TRUE(status.GetMediaContent(1, &readA));
    ASSERT_TRUE(status.GetMediaContent(2, &readB));
    EXPECT_EQ(readA.patients[0]->front()->front()->size(), 1u);
    EXPECT_EQ(readB.patients[0]->front()->front()->size(), 2u);
}

TEST_F(TarnwickStatusTest, ContentArgumentsAndEmptyTrees)
{
    auto& status = Status();
    DcmMediaContent empty(3, {});
    // A null tree and a negative medium id are refused. An empty tree, even for medium 0, succeeds
    // because there is nothing to store.
    EXPECT_FALSE(status.AddContent(3, nullptr));
    EXPECT_FALSE(status.AddContent(-1, &empty));
    EXPECT_TRUE(status.AddContent(3, &empty)); // nothing to store
    EXPECT_TRUE(status.AddContent(0, &empty));

    DcmMediaContent read(3, {});
    // Reading fails when the medium has no patient rows, for medium 0 and for a null target, and
    // the target is left empty.
    EXPECT_FALSE(status.GetMediaContent(3, &read)); // no patients rows
    EXPECT_TRUE(read.patients.empty());
    EXPECT_FALSE(status.GetMediaContent(0, &read));
    EXPECT_FALSE(status.GetMediaContent(3, nullptr));
}

TEST_F(TarnwickStatusTest, RowThatCannotBeStoredLosesOnlyWhatHangsBelowIt)
{
    auto& status = Status();
    DcmMediaContent content(9, {});
    // The patient row cannot be stored, so its study is dropped too. The next patient and its tree
    // are still stored.
    AddPatient(content, "BAD", QString(QChar(0xd800)), true); // a lone surrogate has no UTF-8 form
    AddStudy(*content.patients[0], "1.1", true);
    DcmPatient* good = AddPatient(content, "GOOD", "Good^One", true);
    DcmSeries* series = AddSeries(*AddStudy(*good, "1.2", true), "1.2.1", "CT", true);
    AddInstance(*series, "/a", "1.2.1.1", EXS_LittleEndianExplicit, true);
    // A 65,536-character UID is refused whole instead of cut, so only this instance is lost; its
    // neighbours /a and /c remain.
    AddInstance(*series, "/b", QString(65536, '2'), EXS_LittleEndianExplicit, true); // a UID is never cut
    AddInstance(*series, "/c", "1.2.1.3", EXS_LittleEndianExplicit, true);

    // AddContent reports false when any row failed, yet keeps the rows that succeeded.
    EXPECT_FALSE(status.AddContent(9, &content)); // not everything was stored...
    RawDb db(DbPath());                           // ...but everything else is there
    EXPECT_EQ(db.Column("SELECT patientid FROM patients"), std::vector<std::string>{"GOOD"});
    EXPECT_EQ(db.Column("SELECT studyuid FROM studies"), std::vector<std::string>{"1.2"});
    EXPECT_EQ(db.Column("SELECT filename FROM instances ORDER BY id"), (std::vector<std::string>{"/a", "/c"}));
}

// A conformant three-group name in a multi-byte character set is longer than 511 bytes of
// UTF-8; it is recorded and read back whole, and its patient keeps the tree below it. A
// non-conformant name of megabytes is cut, and its patient's tree is still recorded.
TEST_F(TarnwickStatusTest, LongNamesAreRecordedWholeWithTheTreeBelowThem)
{
    auto& status = Status();
    // 3 groups of 64 characters of three bytes each, with their "=" between: 578 bytes; and
    // a description of the same kind.
    const QString group(64, QChar(0x5c71));
    // The name is 264 three-byte characters plus four ASCII separators, well above the 600 bytes
    // asserted next.
    const QString name = group + "^" + group + "=" + group + "^" + group.left(8) + "=" + group;
    ASSERT_GT(name.toUtf8().size(), 600);
    // 250 characters of three bytes each make a 750-byte description that must also come back
    // whole.
    const QString description = QString(250, QChar(0x6771));
    DcmMediaContent content(3, {});
    DcmPatient* patient = AddPatient(content, "LONG", name, true);
    DcmStudy* study = AddStudy(*patient, "1.2.3", true);
    study->SetStudyDescription(description);
    DcmSeries* series = AddSeries(*study, "1.2.3.1", "CT", true);
    AddInstance(*series, "/media/cd/IMG1", "1.2.3.1.1", EXS_LittleEndianExplicit, true);
    // Three million bytes of name are cut to 65535 bytes when stored, and the patient's tree below
    // is still recorded.
    DcmPatient* huge = AddPatient(content, "HUGE", QString(3000000, 'h'), true);
    AddInstance(*AddSeries(*AddStudy(*huge, "1.2.4", true), "1.2.4.1", "MR", true), "/media/cd/IMG2", "1.2.4.1.1",
                EXS_LittleEndianExplicit, true);
    ASSERT_TRUE(status.AddContent(3, &content));

    RawDb db(DbPath());
    EXPECT_EQ(db.Column("SELECT patientsname FROM patients WHERE patientid = 'LONG'"),
              std::vector<std::string>{name.toStdString()});
    EXPECT_EQ(db.Count("SELECT length(CAST(patientsname AS BLOB)) FROM patients WHERE patientid = 'HUGE'"), 65535);
    // Both instances are stored, so neither long name cost the tree below it.
    EXPECT_EQ(db.Column("SELECT instanceuid FROM instances ORDER BY id"),
              (std::vector<std::string>{"1.2.3.1.1", "1.2.4.1.1"}));

    DcmMediaContent read(3, {});
    ASSERT_TRUE(status.GetMediaContent(3, &read));
    ASSERT_EQ(read.patients.size(), 2u);
    EXPECT_EQ(read.patients[0]->GetPatientName(), name);
    ASSERT_EQ(read.patients[0]->size(), 1u);
    EXPECT_EQ((*read.patients[0])[0]->GetStudyDescription(), description);
    ASSERT_EQ((*read.patients[0])[0]->size(), 1u);
    ASSERT_EQ((*(*read.patients[0])[0])[0]->size(), 1u);
    EXPECT_EQ((*(*(*read.patients[0])[0])[0])[0]->GetSOPInstanceUID(), "1.2.3.1.1");
    ASSERT_EQ(read.patients[1]->size(), 1u);

    // The status list shows the name whole as well.
    ASSERT_TRUE(status.AddNewMedia(3, "/media/cd", false));
    ASSERT_TRUE(status.SetMediaFinished(3));
    sMediaInfo info;
    ASSERT_TRUE(status.GetMediaInfo(3, info, nullptr, nullptr));
    // The status list joins patient names with ", ", and the long name appears first and whole.
    EXPECT_TRUE(info.patientNames.startsWith(name + ", "));
}

TEST_F(TarnwickStatusTest, LongPathsAreStoredAndReadWhole)
{
    // Paths the file system accepts, far beyond the 259 bytes of a fixed buffer: a medium, its
    // DICOMDIR and an instance, each 1,000 bytes of UTF-8 with a non-ASCII character at the end.
    const auto longPath = [](const QString& prefix) {
        // The path grows by "/folder" until it has at least 998 bytes and is then cut to 997 ASCII
        // characters. Adding "/ü" (1 + 2 bytes) gives exactly 1000 bytes.
        QString path = prefix;
        while (path.toUtf8().size() < 998)
            path += QStringLiteral("/folder");
        path = path.left(997);
        return path + QString::fromUtf8("/ü");
    };
    const QString medium = longPath("/media/usb");
    const QString dicomdir = longPath("/media/usb/DICOMDIR");
    const QString file = longPath("/media/usb/IMAGES");
    ASSERT_EQ(file.toUtf8().size(), 1000);

    auto& status = Status();
    ASSERT_TRUE(status.AddNewMedia(6, medium, true));
    // The DICOMDIR path is stored in the media row and checked at full length below.
    ASSERT_TRUE(status.SetDicomDir(6, true, dicomdir));
    DcmMediaContent content(6, {});
    AddInstance(*AddSeries(*AddStudy(*AddPatient(content, "P", "N", true), "1.6", true), "1.6.1", "CT", true), file,
                "1.6.1.1", EXS_LittleEndianExplicit, true);
    ASSERT_TRUE(status.AddContent(6, &content));

    RawDb db(DbPath());
    // Path, DICOMDIR and file name are each compared whole after the round trip.
    EXPECT_EQ(QString::fromStdString(db.Value("SELECT path FROM media WHERE id = 6")), medium);
    EXPECT_EQ(QString::fromStdString(db.Value("SELECT dicomdir FROM media WHERE id = 6")), dicomdir);
    EXPECT_EQ(QString::fromStdString(db.Value("SELECT filename FROM instances")), file);
    DcmMediaContent read(6, {});
    ASSERT_TRUE(status.GetMediaContent(6, &read));
    EXPECT_EQ(read.patients.at(0)->at(0)->at(0)->at(0)->GetFilePath(), file);
}

TEST_F(TarnwickStatusTest, DestroyingARebuiltTreeDeletesNoFile)
{
    auto& status = Status();
    // A real file on disk is named by the instance path, so the test can see whether destroying a
    // tree removes it.
    const std::string file = m_dir.file("kept.dcm");
    ASSERT_TRUE(testsupport::WriteFileBytes(file, "DICM"));
    {
        DcmMediaContent content(4, {});
        DcmPatient* patient = AddPatient(content, "P", "N", true);
        AddInstance(*AddSeries(*AddStudy(*patient, "1", true), "1.1", "CT", true), QString::fromStdString(file),
                    "1.1.1", EXS_LittleEndianExplicit, true);
        ASSERT_TRUE(status.AddContent(4, &content));
    }
    {
        DcmMediaContent read(4, {});
        ASSERT_TRUE(status.GetMediaContent(4, &read));
    }
    // Both trees, the one written and the one rebuilt by GetMediaContent, have been destroyed at
    // this point, and the file must still exist.
    EXPECT_TRUE(QFile::exists(QString::fromStdString(file)));
}
