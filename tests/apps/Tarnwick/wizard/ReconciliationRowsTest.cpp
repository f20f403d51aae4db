// The reconciliation page's logic without a window: the rows of a node and their colours, edits
// (a typed time stored as a valid TM), resets, accession numbers, query results read the way they
// were queried, and the tree over the content.
#include "wizard/ReconciliationRows.h"
#include "wizard/ReconciliationTreeModel.h"

#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Settings/DcmQueryLayout.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

using namespace tarnwick::app;

namespace {

DcmStudy* AddStudy(DcmPatient& patient, const QString& description, bool selected, const QString& time = {})
{
    patient.push_back(std::make_unique<DcmStudy>(nullptr, nullptr, selected));
    DcmStudy* study = patient.back().get();
    study->SetStudyDescription(description);
    study->SetAccessionNumber(QStringLiteral("A-") + description);
    study->SetStudyDate(QStringLiteral("20240105"));
    if (!time.isEmpty())
        study->SetStudyTime(time);
    return study;
}

DcmPatient* AddPatient(DcmMediaContent& content, const QString& name, bool selected = true)
{
    content.patients.push_back(std::make_unique<DcmPatient>(nullptr, nullptr, selected));
    DcmPatient* patient = content.patients.back().get();
    patient->SetPatientName(name);
    patient->SetPatientID(QStringLiteral("ID-") + name.left(3));
    patient->SetPatientSex(QStringLiteral("F"));
    patient->SetPatientBirthDate(QStringLiteral("19700101"));
    return patient;
}

const ReconcileRow& RowOf(const std::vector<ReconcileRow>& rows, const DcmTagKey& tag)
{
    for (const ReconcileRow& row : rows)
        if (row.tag == tag)
            return row;
    static const ReconcileRow none;
    ADD_FAILURE() << "no row " << tag.toString().c_str();
    return none;
}

std::vector<DcmTagKey> TagsOf(const std::vector<ReconcileRow>& rows)
{
    std::vector<DcmTagKey> tags;
    for (const ReconcileRow& row : rows)
        tags.push_back(row.tag);
    return tags;
}

class ReconciliationRowsTest : public testing::Test {
protected:
    void SetUp() override
    {
        patient = AddPatient(content, QStringLiteral("MUELLER^HANS"));
        first = AddStudy(*patient, QStringLiteral("Chest"), true, QStringLiteral("103000"));
        second = AddStudy(*patient, QStringLiteral("Knee"), true, QStringLiteral("0915"));
    }

    DcmMediaContent content{1, {}};
    DcmPatient* patient = nullptr;
    DcmStudy* first = nullptr;
    DcmStudy* second = nullptr;
};

} // namespace

// Which rows a node shows on each level, and the medium's values as the list shows them.
TEST_F(ReconciliationRowsTest, RowsOfEachNodeKind)
{
    const std::vector<DcmTagKey> patientTags{DCM_PatientID, DCM_PatientName, DCM_PatientSex, DCM_PatientBirthDate};
    const std::vector<DcmTagKey> studyTags{DCM_AccessionNumber, DCM_StudyDate, DCM_StudyTime};
    std::vector<DcmTagKey> all = patientTags;
    all.insert(all.end(), studyTags.begin(), studyTags.end());
    EXPECT_EQ(TagsOf(BuildReconcileRows({patient, nullptr}, 0)), patientTags);
    EXPECT_EQ(TagsOf(BuildReconcileRows({patient, first}, 0)), studyTags);
    EXPECT_EQ(TagsOf(BuildReconcileRows({patient, first}, 1)), all);

    const auto rows = BuildReconcileRows({patient, first}, 1);
    EXPECT_EQ(RowOf(rows, DCM_PatientBirthDate).mediumValue, QStringLiteral("19700101"));
    EXPECT_EQ(RowOf(rows, DCM_StudyDate).mediumValue, QStringLiteral("20240105"));
    EXPECT_EQ(RowOf(rows, DCM_StudyTime).mediumValue, QStringLiteral("10:30"));
    for (const ReconcileRow& row : rows) {
        EXPECT_EQ(row.newValue, row.mediumValue);
        EXPECT_FALSE(row.changed);
    }
}

// Typed values: stored as valid DICOM values, shown as the list shows them, removed again when
// they equal the medium's value, refused (nothing changed) when they are no date or time.
TEST_F(ReconciliationRowsTest, EditsStoreValidValuesAndCompareAsShown)
{
    struct Case {
        DcmTagKey tag;
        const char* typed;
        ReconcileEditResult result;
        const char* stored; // the new value in the content tree afterwards; null: none
        bool changed;
    };
    const Case cases[] = {
        {DCM_StudyTime, "10:30", ReconcileEditResult::Removed, nullptr, false}, // medium 103000
        {DCM_StudyTime, "1030", ReconcileEditResult::Removed, nullptr, false},
        {DCM_StudyTime, "11:45", ReconcileEditResult::Stored, "114500", true},
        {DCM_StudyTime, "11:45:12", ReconcileEditResult::Stored, "114512", true},
        {DCM_StudyTime, "11", ReconcileEditResult::Stored, "110000", true},
        {DCM_StudyTime, "25:00", ReconcileEditResult::Rejected, nullptr, false},
        {DCM_StudyTime, "half past ten", ReconcileEditResult::Rejected, nullptr, false},
        {DCM_StudyDate, "2024-02-29", ReconcileEditResult::Stored, "20240229", true},
        {DCM_StudyDate, "20230229", ReconcileEditResult::Rejected, nullptr, false},
        {DCM_StudyDate, "20240105", ReconcileEditResult::Removed, nullptr, false},
        {DCM_AccessionNumber, "%s%n{0}", ReconcileEditResult::Stored, "%s%n{0}", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        first->ClearNewValues();
        const ReconcileNode node{patient, first};
        const ReconcileRow row = RowOf(BuildReconcileRows(node, 0), c.tag);
        EXPECT_EQ(ApplyReconcileEdit(node, row, QString::fromUtf8(c.typed), {}), c.result);
        const bool has = first->GetNewValues()->tagExists(c.tag);
        EXPECT_EQ(has, c.stored != nullptr);
        if (c.stored) {
            EXPECT_EQ(first->GetNewValue(c.tag, {}), QString::fromUtf8(c.stored));
        }
        EXPECT_EQ(RowOf(BuildReconcileRows(node, 0), c.tag).changed, c.changed);
    }
    // A time with an hour of one digit on the medium ("0915") shows as 09:15 and matches it.
    const ReconcileNode node{patient, second};
    EXPECT_EQ(RowOf(BuildReconcileRows(node, 0), DCM_StudyTime).mediumValue, QStringLiteral("09:15"));
    EXPECT_EQ(ApplyReconcileEdit(node, RowOf(BuildReconcileRows(node, 0), DCM_StudyTime), QStringLiteral("09:15"), {}),
              ReconcileEditResult::Removed);
}

TEST_F(ReconciliationRowsTest, ChangedRowsAndNodesAreRed)
{
    const ReconcileNode node{patient, nullptr};
    ASSERT_EQ(ApplyReconcileEdit(node, RowOf(BuildReconcileRows(node, 0), DCM_PatientName), QStringLiteral("DOE^JANE"),
                                 {}),
              ReconcileEditResult::Stored);
    const ReconcileRow row = RowOf(BuildReconcileRows(node, 0), DCM_PatientName);
    EXPECT_TRUE(row.changed);
    EXPECT_EQ(row.newValue, QStringLiteral("DOE^JANE"));
    EXPECT_EQ(row.mediumValue, QStringLiteral("MUELLER^HANS"));

    ReconciliationTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Fill(&content, 0);
    const QModelIndex root = model.index(0, 0);
    EXPECT_EQ(root.data(Qt::ForegroundRole).value<QColor>(), ReconcileChangedColour());
    EXPECT_FALSE(model.index(0, 0, root).data(Qt::ForegroundRole).isValid());

    // Back to the medium's value: the new value goes, and so does the red.
    EXPECT_EQ(ApplyReconcileEdit(node, row, QStringLiteral("MUELLER^HANS"), {}), ReconcileEditResult::Removed);
    model.Recolour();
    EXPECT_FALSE(root.data(Qt::ForegroundRole).isValid());
}

TEST_F(ReconciliationRowsTest, ResetsAndAccessionNumbers)
{
    ReconcileSettings shared;
    shared.sameAccessionForPatient = true;
    // Patient node: with the shared option every study gets the number; without it nothing.
    EXPECT_FALSE(SetReconcileAccessionNumber({patient, nullptr}, QStringLiteral("N1"), {}));
    EXPECT_FALSE(first->IsModified());
    EXPECT_TRUE(SetReconcileAccessionNumber({patient, nullptr}, QStringLiteral("N2"), shared));
    EXPECT_EQ(first->GetNewValue(DCM_AccessionNumber, {}), QStringLiteral("N2"));
    EXPECT_EQ(second->GetNewValue(DCM_AccessionNumber, {}), QStringLiteral("N2"));
    // Study node without the option: only its study. Study level ignores the option.
    EXPECT_TRUE(SetReconcileAccessionNumber({patient, second}, QStringLiteral("N3"), {}));
    EXPECT_EQ(first->GetNewValue(DCM_AccessionNumber, {}), QStringLiteral("N2"));
    EXPECT_EQ(second->GetNewValue(DCM_AccessionNumber, {}), QStringLiteral("N3"));
    ReconcileSettings studyLevel = shared;
    studyLevel.modifyLevel = 1;
    EXPECT_TRUE(SetReconcileAccessionNumber({patient, first}, QStringLiteral("N4"), studyLevel));
    EXPECT_EQ(second->GetNewValue(DCM_AccessionNumber, {}), QStringLiteral("N3"));

    patient->SetNewValue(DCM_PatientName, QStringLiteral("X"));
    ResetReconcileAttribute({patient, first}, RowOf(BuildReconcileRows({patient, first}, 0), DCM_AccessionNumber));
    EXPECT_FALSE(first->GetNewValues()->tagExists(DCM_AccessionNumber));
    ResetReconcileNode({patient, nullptr});
    EXPECT_FALSE(patient->DcmMediaContentItem::IsModified());
    EXPECT_TRUE(second->IsModified());
    ResetReconcilePatient({patient, nullptr});
    EXPECT_FALSE(patient->IsModified());
}

// A result is read the way it was queried: a worklist result gives its step's date and time
// (when the worklist layout takes them), a study-root result its own study date and time.
TEST_F(ReconciliationRowsTest, QueryResultsAreAppliedByTheirKind)
{
    DcmUnicodeDataset result;
    result.PutAndInsertUnicodeString(DCM_PatientName, QString::fromUtf8("Müller^Jürgen"));
    result.putAndInsertString(DCM_PatientID, "WL001");
    result.putAndInsertString(DCM_AccessionNumber, "ACC9");
    result.putAndInsertString(DCM_StudyDate, "20200101");
    result.putAndInsertString(DCM_StudyTime, "0800");
    DcmItem* step = nullptr;
    result.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0);
    step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, "20240102");
    step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, "101500");

    DcmQueryLayout layout;
    for (DcmBaseQueryLayout* kind : {static_cast<DcmBaseQueryLayout*>(&layout.GetWorklistLayout()),
                                     static_cast<DcmBaseQueryLayout*>(&layout.GetPacsLayout())}) {
        for (const DcmTagKey& tag : {DCM_PatientName, DCM_PatientID, DCM_AccessionNumber, DCM_StudyDate,
                                     DCM_StudyTime, DCM_ScheduledProcedureStepStartDate,
                                     DCM_ScheduledProcedureStepStartTime}) {
            kind->SetEnabled(tag, true);
            kind->SetDefault(tag, true);
        }
    }
    struct Case {
        QueryKind kind;
        const char* date;
        const char* time;
    };
    for (const Case& c : {Case{QueryKind::Worklist, "20240102", "101500"}, Case{QueryKind::Pacs, "20200101", "080000"}}) {
        SCOPED_TRACE(c.kind == QueryKind::Worklist ? "worklist" : "pacs");
        ResetReconcilePatient({patient, nullptr});
        first->SetReconciled(false);
        ApplyReconcileQueryResult({patient, first}, result, c.kind, layout, {});
        EXPECT_EQ(patient->GetNewValue(DCM_PatientName, {}), QString::fromUtf8("Müller^Jürgen"));
        EXPECT_EQ(patient->GetNewValue(DCM_PatientID, {}), QStringLiteral("WL001"));
        EXPECT_EQ(first->GetNewValue(DCM_StudyDate, {}), QString::fromLatin1(c.date));
        EXPECT_EQ(first->GetNewValue(DCM_StudyTime, {}), QString::fromLatin1(c.time));
        EXPECT_EQ(first->GetNewValue(DCM_AccessionNumber, {}), QStringLiteral("ACC9"));
        EXPECT_TRUE(first->IsReconciled());
        EXPECT_FALSE(second->IsModified());
    }

    // Without the step date as a default key of the worklist layout the study date stays.
    ResetReconcilePatient({patient, nullptr});
    layout.GetWorklistLayout().SetDefault(DCM_ScheduledProcedureStepStartDate, false);
    ApplyReconcileQueryResult({patient, first}, result, QueryKind::Worklist, layout, {});
    EXPECT_FALSE(first->GetNewValues()->tagExists(DCM_StudyDate));

    // From a patient node with the shared option every study takes the accession number.
    ReconcileSettings shared;
    shared.sameAccessionForPatient = true;
    second->SetReconciled(false);
    ApplyReconcileQueryResult({patient, nullptr}, result, QueryKind::Pacs, layout, shared);
    EXPECT_EQ(second->GetNewValue(DCM_AccessionNumber, {}), QStringLiteral("ACC9"));
    EXPECT_TRUE(second->IsReconciled());
}

// Every form of a DICOM time is one, stored with seconds as the list's edits store it; the old
// form with colons too. Anything else is none.
TEST(ReconcileStoredValueTest, TimesInEveryFormAndNothingElse)
{
    struct Case {
        const char* text;
        const char* stored; // null: not a time
    };
    const Case cases[] = {
        {"10", "100000"},
        {"1030", "103000"},
        {"103000", "103000"},
        {"103000.5", "103000.5"},
        {"103000.123456", "103000.123456"},
        {"10:30", "103000"},
        {"10:30:15", "103015"},
        {"235960", "235960"}, // a leap second
        {" 10 ", "100000"},
        {"1", nullptr},
        {"24", nullptr},
        {"1060", nullptr},
        {"103061", nullptr},
        {"10.5", nullptr},
        {"1030.5", nullptr},
        {"103000.1234567", nullptr},
        {"10:", nullptr},
        {"ten", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        QString stored = QStringLiteral("old");
        EXPECT_EQ(ReconcileStoredValue(DCM_StudyTime, QString::fromLatin1(c.text), stored), c.stored != nullptr);
        if (c.stored) {
            EXPECT_EQ(stored, QString::fromLatin1(c.stored));
        }
    }
}

// A match's date and time are one moment: when either is no date or time, the study takes
// neither, never the match's date with the medium's time. One the match does not have at all
// leaves the study's own, and the other is taken alone.
TEST_F(ReconciliationRowsTest, AMatchsDateAndTimeAreTakenTogether)
{
    struct Case {
        const char* date;
        const char* time;
        const char* newDate; // null: none
        const char* newTime;
    };
    const Case cases[] = {
        {"20240102", "10", "20240102", "100000"},
        {"20240102", "25", nullptr, nullptr},
        {"20240102", "ten", nullptr, nullptr},
        {"20241302", "1015", nullptr, nullptr},
        {"20240102", "", "20240102", nullptr}, // no time sent: the date alone
        {"", "1015", nullptr, "101500"},       // no date sent: the time alone
    };
    DcmQueryLayout layout;
    for (const DcmTagKey& tag : {DCM_ScheduledProcedureStepStartDate, DCM_ScheduledProcedureStepStartTime})
        layout.GetWorklistLayout().SetDefault(tag, true);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.date << " " << c.time);
        DcmUnicodeDataset result;
        DcmItem* step = nullptr;
        result.findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, 0);
        step->putAndInsertString(DCM_ScheduledProcedureStepStartDate, c.date);
        step->putAndInsertString(DCM_ScheduledProcedureStepStartTime, c.time);
        first->ClearNewValues();
        first->SetReconciled(false);
        ApplyReconcileQueryResult({patient, first}, result, QueryKind::Worklist, layout, {});
        EXPECT_EQ(first->GetNewValues()->tagExists(DCM_StudyDate), c.newDate != nullptr);
        EXPECT_EQ(first->GetNewValues()->tagExists(DCM_StudyTime), c.newTime != nullptr);
        if (c.newDate) {
            EXPECT_EQ(first->GetNewValue(DCM_StudyDate, {}), QString::fromLatin1(c.newDate));
        }
        if (c.newTime) {
            EXPECT_EQ(first->GetNewValue(DCM_StudyTime, {}), QString::fromLatin1(c.newTime));
        }
        EXPECT_TRUE(first->IsReconciled());
    }
}

// Patient level: sorted roots of selected patients with their selected studies numbered over all
// studies; study level: one root per selected study. Names are shown as they are.
TEST(ReconciliationTreeModelTest, NodesOnBothLevelsWithTextsFromTheMedium)
{
    DcmMediaContent content(1, {});
    DcmPatient* zeta = AddPatient(content, QStringLiteral("Zeta^%1%2 %s%n<b>"));
    AddStudy(*zeta, QStringLiteral("Head %2"), false);
    AddStudy(*zeta, QStringLiteral("Neck"), true);
    DcmPatient* alpha = AddPatient(content, QStringLiteral("alpha^A"));
    AddStudy(*alpha, QStringLiteral("Chest"), true);
    AddPatient(content, QStringLiteral("Hidden"), false);

    ReconciliationTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.Fill(&content, 0);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("alpha^A"));
    const QModelIndex zetaIndex = model.index(1, 0);
    EXPECT_EQ(zetaIndex.data().toString(), QStringLiteral("Zeta^%1%2 %s%n<b>"));
    ASSERT_EQ(model.rowCount(zetaIndex), 1);
    EXPECT_EQ(model.index(0, 0, zetaIndex).data().toString(), QStringLiteral("0002: Neck"));

    // Navigation: next goes into children and on to the next root; previous goes back up.
    const QModelIndex a = model.First();
    const QModelIndex aChest = model.Next(a);
    EXPECT_EQ(aChest.data().toString(), QStringLiteral("0001: Chest"));
    EXPECT_EQ(model.Next(aChest), zetaIndex);
    EXPECT_EQ(model.Next(model.Next(zetaIndex)), model.Next(zetaIndex)); // the last node stays
    EXPECT_EQ(model.Previous(aChest), a);
    EXPECT_EQ(model.Previous(a), a);

    model.Fill(&content, 1);
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("alpha^A: 0001: Chest"));
    EXPECT_EQ(model.index(1, 0).data().toString(), QStringLiteral("Zeta^%1%2 %s%n<b>: 0002: Neck"));
    EXPECT_TRUE(model.NodeAt(model.index(1, 0)).IsStudyNode());
    EXPECT_EQ(model.rowCount(model.index(0, 0)), 0);
    // The tool tip is plain text made safe for Qt's markup detection.
    EXPECT_FALSE(model.index(1, 0).data(Qt::ToolTipRole).toString().contains(QStringLiteral("<b>")));
}
