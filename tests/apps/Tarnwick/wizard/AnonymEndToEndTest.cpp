// From the anonymisation page's rows to the bytes that would be sent, without a window: real
// files scanned into the content tree, the rows changed as the page's commands change them, the
// send plan and the per-instance changes run as the transfer runs them, and the prepared dataset
// written out. In every row state the sent value of each rule is the value its row shows, and no
// identifying value of the medium is left in the bytes unless the user typed it back.
#include "wizard/AnonymRows.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Import/DcmMediaTransfer.h"
#include "Dicom/Import/DcmTransferList.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <gtest/gtest.h>

#include <map>

using tarnwick::app::AnonymRow;
using tarnwick::app::AnonymRows;
using A = DcmAnonymAttribute;

namespace {

// How the page's rows are changed before the transfer, one state per test run. The byte search and
// the EDIT-row check are skipped only for EditedBack.
enum class RowState { Untouched, ResetEachRow, ResetAll, EditedBack, EditedThenReset, EditedToNew };

struct StateCase {
    RowState state;
    const char* name;
};

// Lets gtest print the parameter by its name rather than as raw bytes.
void PrintTo(const StateCase& c, std::ostream* out) { *out << c.name; }

// Identifying values written into pydicom's files, one set per file, so that a find in the sent
// bytes can only come from the medium.
struct Identity {
    const char* file;
    const char* patientName;
    const char* patientId;
    const char* accession;
    const char* institution;
    const char* referring;
    const char* studyId;
    const char* birthDate;
};

// chrFren's name is left as the file has it. AddFile still reads that name back into the
// identifying values, so it is searched for too.
const Identity kIdentities[] = {
    {"test_files/CT_small.dcm", "Roe^Jane^Secret", "PID77341", "ACC99812", "ST ELSEWHERE INFIRMARY",
     "Kildare^James", "SID4410", "19610723"},
    {"test_files/MR_small.dcm", "Moe^Anton", "PID55120", "ACC31337", "GENERAL HOSPITAL WEST", "Casey^Ben",
     "SID9921", "19480212"},
    // Its own name, with an accented letter under ISO_IR 100.
    {"charset_files/chrFren.dcm", nullptr, "PID66002", "ACC20077", "HOPITAL SAINT ANTOINE", "Gachet^Paul",
     "SID1880", "19530330"},
};

class AnonymEndToEndTest : public ::testing::TestWithParam<StateCase> {
protected:
    // Turns the ProtocolName rule into a COPY from Modality before GetCurrentProfile copies the
    // current profile into the fixture. The fixture's profile is the one used by every row call,
    // so the order matters. A station named Archive is added and made the default destination so
    // that the send plan has somewhere to send.
    void SetUp() override
    {
        config.modifydicomdata = true;
        config.modifyprofile = 2;
        config.anonymizeparams.CreateDefaultProfile();
        // One rule of the copy kind as well: Protocol Name from Modality.
        DcmAnonymProfile& profile = config.anonymizeparams.profiles.front();
        for (DcmAnonymAttribute& rule : profile.attributes)
            if (rule.tag == DCM_ProtocolName) {
                rule.action = A::COPY;
                rule.SetSourceTag(DCM_Modality);
            }
        ASSERT_TRUE(config.anonymizeparams.GetCurrentProfile(this->profile));
        config.sendmode = 0;
        DcmStation station;
        station.SetAlias(QStringLiteral("Archive"));
        station.SetHost(QStringLiteral("127.0.0.1"));
        station.SetPort(104);
        ASSERT_TRUE(config.stationlist.AddStation(station));
        config.defaultdestination = QStringLiteral("Archive");

        // The media id 7 must match parameter.mediaId in the test. The index given to AddFile
        // counts from 1, one per file.
        content = std::make_unique<DcmMediaContent>(7, config.GetContentOptions());
        int index = 0;
        for (const Identity& identity : kIdentities)
            AddFile(identity, ++index);
    }

    // Writes the identity into a pydicom file and saves it in the temporary directory with its
    // original transfer syntax. It then reloads that file and hands the reloaded dataset to the
    // content, so the tree sees the values as the file stores them.
    void AddFile(const Identity& identity, int index)
    {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(testsupport::PydicomFile(identity.file).c_str()).good());
        DcmDataset* dataset = file.getDataset();
        if (identity.patientName != nullptr)
            dataset->putAndInsertString(DCM_PatientName, identity.patientName);
        dataset->putAndInsertString(DCM_PatientID, identity.patientId);
        dataset->putAndInsertString(DCM_AccessionNumber, identity.accession);
        dataset->putAndInsertString(DCM_InstitutionName, identity.institution);
        dataset->putAndInsertString(DCM_ReferringPhysicianName, identity.referring);
        dataset->putAndInsertString(DCM_StudyID, identity.studyId);
        dataset->putAndInsertString(DCM_PatientBirthDate, identity.birthDate);
        dataset->putAndInsertString(DCM_StudyDate, "20191107");
        dataset->putAndInsertString(DCM_StudyTime, "101500");
        // A study or series UID is added only when the file lacks one. An added UID ends in the
        // file's index, so files stay distinct.
        if (!dataset->tagExists(DCM_StudyInstanceUID))
            dataset->putAndInsertString(DCM_StudyInstanceUID, ("1.2.826.0.1.3680043.9.7.1." + std::to_string(index)).c_str());
        if (!dataset->tagExists(DCM_SeriesInstanceUID))
            dataset->putAndInsertString(DCM_SeriesInstanceUID, ("1.2.826.0.1.3680043.9.7.2." + std::to_string(index)).c_str());
        const std::string path = dir.file("IMG" + std::to_string(index));
        ASSERT_TRUE(file.saveFile(path.c_str(), dataset->getOriginalXfer()).good());

        // The identifying values as bytes, as the file holds them.
        for (const DcmTagKey& tag : {DCM_PatientName, DCM_PatientID, DCM_AccessionNumber, DCM_InstitutionName,
                                     DCM_ReferringPhysicianName, DCM_StudyID, DCM_PatientBirthDate}) {
            OFString raw;
            // Values shorter than four characters are left out, as so short a string could match
            // unrelated bytes in the sent file.
            if (dataset->findAndGetOFStringArray(tag, raw).good() && raw.length() >= 4)
                identifying.emplace_back(raw.c_str(), raw.length());
        }
        // What CT_small keeps in Other Patient IDs Sequence.
        DcmItem* other = nullptr;
        // The first item's Patient ID is taken at any length.
        if (dataset->findAndGetSequenceItem(DCM_OtherPatientIDsSequence, other, 0).good() && other != nullptr) {
            OFString raw;
            if (other->findAndGetOFStringArray(DCM_PatientID, raw).good())
                identifying.emplace_back(raw.c_str(), raw.length());
        }
        DcmFileFormat reread;
        ASSERT_TRUE(reread.loadFile(path.c_str()).good());
        ASSERT_TRUE(content->AddFile(QString::fromStdString(path), reread.getDataset(),
                                     reread.getDataset()->getOriginalXfer(), true));
    }

    // Dates and times as a user types them; names and ids with a letter beyond ASCII.
    static QString Typed(const DcmAnonymAttribute& rule, int& counter)
    {
        // Chooses the typed text by the rule's VR. Dates come with dashes, times with a colon, and
        // code strings as "X". Any other VR gets "Anon<n> Jürgen", with the shared counter making
        // each such value distinct: first "Anon1 Jürgen", then "Anon2 Jürgen".
        const DcmEVR vr = DcmTag(rule.tag).getEVR();
        if (vr == EVR_DA)
            return QStringLiteral("2001-02-03");
        if (vr == EVR_TM)
            return QStringLiteral("12:34");
        if (vr == EVR_CS)
            return QStringLiteral("X");
        return QStringLiteral("Anon%1 J\u00fcrgen").arg(++counter);
    }

    // Each row of the item changed as the state says, through the page's logic.
    void ChangeRows(DcmMediaContentItem& item, int level, int& counter)
    {
        // ASSERT_* inside this void helper returns only from the helper. The test body goes on
        // running with the failure recorded.
        const std::vector<DcmAnonymAttribute> rules = AnonymRows::RulesOfLevel(profile, level);
        switch (GetParam().state) {
        case RowState::Untouched:
            break;
        case RowState::ResetEachRow:
            for (const DcmAnonymAttribute& rule : rules)
                ASSERT_TRUE(AnonymRows::Reset(item, rule));
            break;
        case RowState::ResetAll:
            ASSERT_TRUE(AnonymRows::ResetAll(item, level, profile));
            break;
        case RowState::EditedBack:
            // The user keeps the medium's own values on purpose: they are sent as typed.
            for (const AnonymRow& row : AnonymRows::Build(&item, level, profile)) {
                // A row whose medium value is empty has nothing to keep, so it is skipped.
                if (!row.mediumValue.isEmpty()) {
                    EXPECT_EQ(AnonymRows::Edit(item, row.rule, row.mediumValue), AnonymRows::STORED)
                        << row.rule.tag.toString();
                }
            }
            break;
        case RowState::EditedThenReset:
            // Each rule is edited and then reset, so after the reset the row is expected to be
            // back where an untouched row is.
            for (const DcmAnonymAttribute& rule : rules) {
                EXPECT_EQ(AnonymRows::Edit(item, rule, Typed(rule, counter)), AnonymRows::STORED);
                ASSERT_TRUE(AnonymRows::Reset(item, rule));
            }
            break;
        case RowState::EditedToNew:
            for (const DcmAnonymAttribute& rule : rules)
                EXPECT_EQ(AnonymRows::Edit(item, rule, Typed(rule, counter)), AnonymRows::STORED)
                    << rule.tag.toString();
            break;
        }
    }

    // This directory holds both the written input files and the "sent" copies.
    testsupport::TempDir dir;
    CTarnwickConfiguration config;
    DcmAnonymProfile profile;
    std::unique_ptr<DcmMediaContent> content;
    // These are the raw byte strings that must not appear in any sent file.
    std::vector<std::string> identifying;
};

TEST_P(AnonymEndToEndTest, SentDatasetHoldsWhatTheRowsShowAndNothingOfTheMedium)
{
    // The counter is shared across all patients and studies, so typed values differ from item to
    // item.
    int counter = 0;
    for (const auto& patient : content->patients) {
        ChangeRows(*patient, A::PATIENT, counter);
        for (const auto& study : *patient)
            ChangeRows(*study, A::STUDY, counter);
    }
    // What the page shows, per study: the patient's rows and the study's rows.
    std::map<std::string, std::vector<AnonymRow>> shown;
    for (const auto& patient : content->patients)
        for (const auto& study : *patient) {
            std::vector<AnonymRow> rows = AnonymRows::Build(patient.get(), A::PATIENT, profile);
            for (AnonymRow& row : AnonymRows::Build(study.get(), A::STUDY, profile))
                rows.push_back(std::move(row));
            for (const AnonymRow& row : rows)
                EXPECT_FALSE(GetParam().state != RowState::EditedBack && !row.mediumValue.trimmed().isEmpty()
                             && row.newValue == row.mediumValue && row.rule.action == A::EDIT)
                    << "an EDIT row shows the medium's value " << row.newValue.toStdString();
            shown[study->GetStudyInstanceUID().toStdString()] = std::move(rows);
        }

    // The transfer button.
    ASSERT_TRUE(AnonymRows::WriteBack(*content, profile));

    DcmMediaTransferParameter parameter;
    parameter.mediaId = 7;
    parameter.configuration = &config;
    parameter.content = content.get();
    DcmTransferList plan(&parameter);
    ASSERT_TRUE(plan.BuildTransferList());
    DcmMediaTransfer transfer(&parameter);
    int prepared = 0;
    for (const auto& record : plan) {
        for (const auto& instance : record->GetInstances()) {
            // The file is built around a DcmUnicodeDataset, so loading fills that type. The load's
            // result is passed to PrepareInstance instead of being asserted here.
            DcmFileFormat file(new DcmUnicodeDataset(), OFFalse);
            const OFCondition loaded = file.loadFile(instance->GetFilePath().toUtf8().constData());
            DcmUnicodeDataset* dataset = nullptr;
            QString reason;
            // PrepareInstance applies the per-instance changes and returns through the
            // out-parameter the dataset that would be sent. On refusal it fills reason, which the
            // failure message shows.
            ASSERT_TRUE(transfer.PrepareInstance(record->GetId(), instance.get(), file, loaded, dataset, reason))
                << reason.toStdString();
            ASSERT_NE(dataset, nullptr);
            ++prepared;

            const std::string out = dir.file("sent" + std::to_string(prepared));
            // The prepared dataset is saved as little endian explicit and read back as raw bytes.
            // The identifying values are then searched for in those bytes as written.
            ASSERT_TRUE(dataset->saveFile(out.c_str(), EXS_LittleEndianExplicit).good());
            const std::string bytes = testsupport::ReadFileBytes(out);
            ASSERT_FALSE(bytes.empty());
            // Only values the user kept leave the medium.
            if (GetParam().state != RowState::EditedBack) {
                // EditedBack is skipped here because its typed values are the medium's own.
                for (const std::string& value : identifying)
                    EXPECT_EQ(bytes.find(value), std::string::npos) << "the medium's " << value << " is sent";
            }

            OFString studyUid;
            ASSERT_TRUE(dataset->findAndGetOFString(DCM_StudyInstanceUID, studyUid).good());
            const auto rows = shown.find(studyUid.c_str());
            ASSERT_NE(rows, shown.end());
            for (const AnonymRow& row : rows->second) {
                QString sent;
                // Every shown row's tag must be present in the sent dataset. Its value is compared
                // through SameValue under the tag's VR, not as a plain string.
                const bool present = ::FindAndGetUnicodeString(*dataset, row.rule.tag, sent).good();
                EXPECT_TRUE(present) << row.rule.tag.toString();
                EXPECT_TRUE(AnonymRows::SameValue(DcmTag(row.rule.tag).getEVR(), sent, row.newValue))
                    << row.rule.tag.toString() << ": shown \"" << row.newValue.toStdString() << "\", sent \""
                    << sent.toStdString() << "\"";
            }
            // Neither sequence may reach the sent dataset, including the one CT_small carries its
            // other patient IDs in.
            EXPECT_FALSE(dataset->tagExists(DCM_OtherPatientIDsSequence));
            EXPECT_FALSE(dataset->tagExists(DCM_OriginalAttributesSequence));
        }
    }
    // Each of the three files is one instance, so exactly three are expected to be prepared.
    EXPECT_EQ(prepared, 3);
}

// Each state's name becomes the suffix of its test's name.
INSTANTIATE_TEST_SUITE_P(RowStates, AnonymEndToEndTest,
                         ::testing::Values(StateCase{RowState::Untouched, "Untouched"},
                                           StateCase{RowState::ResetEachRow, "ResetEachRow"},
                                           StateCase{RowState::ResetAll, "ResetAll"},
                                           StateCase{RowState::EditedBack, "EditedBack"},
                                           StateCase{RowState::EditedThenReset, "EditedThenReset"},
                                           StateCase{RowState::EditedToNew, "EditedToNew"}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
