// The anonymisation page's models: the patient/study tree and the attribute table, checked with
// Qt's model tester, their colours, plain-text tool tips and the tree's navigation.
#include "wizard/AnonymAttributeModel.h"
#include "wizard/AnonymizationTreeModel.h"

#include "Dicom/Model/DcmMediaContent.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QTextDocument>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tarnwick::app;
using A = DcmAnonymAttribute;

namespace {

// Builds content with one study-level rule that replaces InstitutionName with a fixed value, plus
// five files. P1 gets three studies, P2 one study without an institution, and P3 one. The study
// argument yields distinct study, series and SOP UIDs and also serves as the file path.
std::unique_ptr<DcmMediaContent> MakeContent()
{
    DcmContentOptions options;
    options.modifyDicomData = true;
    options.modifyProfile = DcmContentOptions::ANONYMIZATION;
    DcmAnonymAttribute rule;
    rule.SetTag(DCM_InstitutionName);
    rule.level = A::STUDY;
    rule.action = A::VALUE;
    rule.newValue = QStringLiteral("anonymized");
    options.profileAttributes.push_back(rule);
    auto content = std::make_unique<DcmMediaContent>(1, options);
    // A failing ASSERT_TRUE inside this lambda returns only from the lambda, so MakeContent goes
    // on adding the remaining files.
    const auto add = [&](const char* id, const char* name, const char* study, const char* description,
                         const char* institution) {
        DcmDataset dataset;
        dataset.putAndInsertString(DCM_PatientID, id);
        dataset.putAndInsertString(DCM_PatientName, name);
        dataset.putAndInsertString(DCM_StudyInstanceUID, study);
        dataset.putAndInsertString(DCM_StudyDescription, description);
        dataset.putAndInsertString(DCM_SeriesInstanceUID, (std::string(study) + ".1").c_str());
        dataset.putAndInsertString(DCM_SOPInstanceUID, (std::string(study) + ".1.1").c_str());
        if (institution != nullptr)
            dataset.putAndInsertString(DCM_InstitutionName, institution);
        ASSERT_TRUE(content->AddFile(QString::fromLatin1(study), &dataset, EXS_LittleEndianExplicit, true));
    };
    // The description holds a format placeholder and markup so the tree test can check that both
    // are shown verbatim.
    add("P1", "Zeta^Zoe", "1.1", "Head %1 <b>bold</b>", "JFK");
    add("P1", "Zeta^Zoe", "1.2", "Knee", "JFK");
    add("P1", "Zeta^Zoe", "1.3", "Hand", "JFK");
    // A null institution skips the tag, so this study has nothing on the medium for the VALUE rule
    // to replace.
    add("P2", "Alpha^Al", "2.1", "Chest", nullptr);
    add("P3", "Mid^Max", "3.1", "Foot", "JFK");
    return content;
}

// Deselected patients and studies are left out of the tree. Patients are sorted by name rather
// than by insertion order. Each study keeps its position number among all of its patient's
// studies, so hiding Knee leaves the numbers 0001 and 0003.
TEST(AnonymizationTreeModelTest, SelectedPatientsSortedWithNumberedSelectedStudies)
{
    auto content = MakeContent();
    // Study 2 of Zeta not selected (it keeps its number 0002 away from the others), Mid not selected.
    (*content->patients[0])[1]->SetSelected(false);
    content->patients[2]->SetSelected(false);
    // Alpha's study has no institution: the VALUE rule still gives its new value, so it is red.
    AnonymizationTreeModel model;
    // In Fatal mode the tester checks the model's consistency on every change and aborts at the
    // first violation. It is created before Fill so it sees the rows being built.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetContent(content.get());
    model.Fill(true);
    model.SetContent(nullptr); // keeps the content
    // A second Fill after clearing the content must produce the same rows as the first.
    model.Fill(true);
    // Two rows, because Mid is deselected. Alpha comes before Zeta because rows are sorted by
    // name.
    ASSERT_EQ(model.rowCount(), 2);
    EXPECT_EQ(model.index(0, 0).data().toString(), QStringLiteral("Alpha^Al"));
    const QModelIndex zeta = model.index(1, 0);
    EXPECT_EQ(zeta.data().toString(), QStringLiteral("Zeta^Zoe"));
    ASSERT_EQ(model.rowCount(zeta), 2);
    // The description is shown as it is: never a format, never markup.
    EXPECT_EQ(model.index(0, 0, zeta).data().toString(), QStringLiteral("0001: Head %1 <b>bold</b>"));
    EXPECT_EQ(model.index(1, 0, zeta).data().toString(), QStringLiteral("0003: Hand"));
    // The tool tip is the plain text converted to rich text, so the markup is escaped rather than
    // rendered.
    EXPECT_EQ(model.index(0, 0, zeta).data(Qt::ToolTipRole).toString(),
              Qt::convertFromPlainText(QStringLiteral("0001: Head %1 <b>bold</b>"), Qt::WhiteSpaceNormal));

    // Node maps an index back to its level, patient and study. Row 1 under Zeta is Hand, which is
    // the patient's third study (index 2) because Knee is hidden.
    const AnonymNode node = model.Node(model.index(1, 0, zeta));
    EXPECT_EQ(node.level, 1);
    EXPECT_EQ(node.patient, content->patients[0].get());
    EXPECT_EQ(node.study, (*content->patients[0])[2].get());
    // A patient node carries no study, and an invalid index yields a node with no patient.
    EXPECT_EQ(model.Node(zeta).study, nullptr);
    EXPECT_EQ(model.Node(QModelIndex()).patient, nullptr);

    // Red while changed, the palette's colour otherwise; a recolour says so.
    EXPECT_EQ(model.index(1, 0, zeta).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_EQ(zeta.data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    DcmStudy& hand = *(*content->patients[0])[2];
    // Removing Hand's new value leaves it unchanged. Fill(false) must then announce the recolour
    // through dataChanged, at least twice.
    hand.RemoveNewValue(DCM_InstitutionName);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.Fill(false);
    EXPECT_GE(changed.count(), 2);
    // An invalid ForegroundRole lets the view use the palette's colour.
    EXPECT_FALSE(model.index(1, 0, zeta).data(Qt::ForegroundRole).isValid());
    EXPECT_TRUE(zeta.data(Qt::ForegroundRole).isValid()) << "study 0001 is still changed";
}

// Next walks depth first: a patient, then its studies in order, then the next patient. Here every
// patient is selected, so all five studies appear.
TEST(AnonymizationTreeModelTest, NextAndPreviousWalkTheTree)
{
    auto content = MakeContent();
    AnonymizationTreeModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetContent(content.get());
    model.Fill(true);
    // Alpha (1 study), Mid (1 study), Zeta (3 studies).
    std::vector<QString> forward;
    for (QModelIndex index = model.index(0, 0); index.isValid(); index = model.Next(index))
        forward.push_back(index.data().toString());
    const std::vector<QString> expected = {QStringLiteral("Alpha^Al"), QStringLiteral("0001: Chest"),
                                           QStringLiteral("Mid^Max"),  QStringLiteral("0001: Foot"),
                                           QStringLiteral("Zeta^Zoe"), QStringLiteral("0001: Head %1 <b>bold</b>"),
                                           QStringLiteral("0002: Knee"), QStringLiteral("0003: Hand")};
    EXPECT_EQ(forward, expected);
    // Previous: the previous sibling, else the parent (not the previous sibling's last child).
    const QModelIndex zeta = model.index(2, 0);
    EXPECT_EQ(model.Previous(model.index(1, 0, zeta)), model.index(0, 0, zeta));
    EXPECT_EQ(model.Previous(model.index(0, 0, zeta)), zeta);
    EXPECT_EQ(model.Previous(zeta), model.index(1, 0));
    // The first top-level row has no predecessor, and the last study of the last patient has no
    // successor.
    EXPECT_FALSE(model.Previous(model.index(0, 0)).isValid());
    EXPECT_FALSE(model.Next(model.index(2, 0, zeta)).isValid());
}

// Three records are built. The first is an EDIT row whose medium value is markup and whose new
// value is empty. The second is a VALUE row whose new value differs from the medium. The third is
// a copy of the second with equal values, marked unchanged.
std::vector<AnonymAttributeRecord> Records()
{
    AnonymAttributeRecord name;
    name.id = 3;
    name.tag = DcmTag(DCM_PatientName);
    name.name = QStringLiteral("PatientName");
    name.level = A::PATIENT;
    name.action = A::EDIT;
    name.mediumValue = QStringLiteral("<img src=\"/etc/passwd\">");
    name.newValue = QString();
    name.changed = true;
    AnonymAttributeRecord institution;
    institution.id = 5;
    institution.tag = DcmTag(DCM_InstitutionName);
    institution.name = QStringLiteral("InstitutionName");
    institution.level = A::STUDY;
    institution.action = A::VALUE;
    institution.mediumValue = QStringLiteral("JFK");
    institution.newValue = QStringLiteral("anonymized");
    institution.changed = true;
    AnonymAttributeRecord same = institution;
    same.id = 6;
    same.mediumValue = same.newValue;
    same.changed = false;
    return {name, institution, same};
}

// Configures the model with the anonymisation page's four columns, marking of new values, right
// alignment and a handler for edits.
TEST(AnonymAttributeModelTest, PageColumnsMarkNewValuesAndKeepTextPlain)
{
    AnonymAttributeModel model({AnonymColumn::Name, AnonymColumn::Tag, AnonymColumn::MediumValue,
                                AnonymColumn::NewValue});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    model.SetMarkNewValues(true);
    // Right alignment applies only to the new-value column (3). The name column returns no
    // alignment.
    model.SetRightAligned(true);
    model.SetEditable([](const AnonymAttributeRecord&, AnonymColumn column) { return column == AnonymColumn::NewValue; });
    model.SetHeaderTexts({QStringLiteral("Name"), QStringLiteral("Tag"), QStringLiteral("Original value"),
                          QStringLiteral("New value")});
    model.SetRows(Records());
    ASSERT_EQ(model.rowCount(), 3);
    ASSERT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Original value"));
    EXPECT_FALSE(model.index(0, 0).data(Qt::TextAlignmentRole).isValid());
    EXPECT_EQ(model.index(0, 3).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    // The tag is shown as "(group,element)" in hexadecimal.
    EXPECT_EQ(model.index(0, 1).data().toString(), QStringLiteral("(0010,0010)"));
    EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("<img src=\"/etc/passwd\">"));
    // A tool tip is rich text made from the plain value, so the markup is shown, not followed.
    EXPECT_EQ(model.index(0, 2).data(Qt::ToolTipRole).toString(),
              Qt::convertFromPlainText(QStringLiteral("<img src=\"/etc/passwd\">"), Qt::WhiteSpaceNormal));
    EXPECT_FALSE(model.index(0, 2).data(Qt::ToolTipRole).toString().contains(QStringLiteral("<img")));

    // Empty new value: beige ground; differs from the medium: red; same: plain.
    EXPECT_EQ(model.index(0, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(245, 245, 220));
    EXPECT_FALSE(model.index(1, 3).data(Qt::BackgroundRole).isValid());
    EXPECT_EQ(model.index(1, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    EXPECT_FALSE(model.index(2, 3).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(model.index(1, 2).data(Qt::ForegroundRole).isValid());

    // Editability comes from the SetEditable predicate for each cell. setData on a cell that is
    // not editable is refused.
    EXPECT_TRUE(model.flags(model.index(0, 3)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, 2), QStringLiteral("x")));

    // The handler decides what an edit stores.
    std::vector<std::tuple<int, AnonymColumn, QString>> edits;
    // The handler receives the row, the column and the typed text. This one stores the text
    // upper-cased through SetRow and returns true to accept it.
    model.SetEditHandler([&](int row, AnonymColumn column, const QString& text) {
        edits.emplace_back(row, column, text);
        AnonymAttributeRecord record = model.Row(row);
        record.newValue = text.toUpper();
        model.SetRow(row, record);
        return true;
    });
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setData(model.index(1, 3), QStringLiteral("clinic")));
    ASSERT_EQ(edits.size(), 1u);
    EXPECT_EQ(std::get<0>(edits[0]), 1);
    EXPECT_EQ(std::get<1>(edits[0]), AnonymColumn::NewValue);
    EXPECT_EQ(model.index(1, 3).data().toString(), QStringLiteral("CLINIC"));
    // Only one dataChanged is emitted for the whole edit, even though the handler calls SetRow.
    EXPECT_EQ(changed.count(), 1);
}

// Configures the model like the profile dialog: level, action and source-tag columns with no
// medium value and no marking.
TEST(AnonymAttributeModelTest, ProfileDialogColumnsShowLevelActionAndSourceTag)
{
    AnonymAttributeModel model({AnonymColumn::Tag, AnonymColumn::Name, AnonymColumn::Level, AnonymColumn::Action,
                                AnonymColumn::NewValue, AnonymColumn::SourceTag});
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The texts are looked up by the rule's level and action values, in the order given here.
    model.SetLevelTexts({QStringLiteral("Patient"), QStringLiteral("Study")});
    model.SetActionTexts({QStringLiteral("None"), QStringLiteral("Edit"), QStringLiteral("Copy"), QStringLiteral("Value"),
                          QStringLiteral("Delete"), QStringLiteral("January, 1st"), QStringLiteral("Today"),
                          QStringLiteral("Midnight"), QStringLiteral("Now")});
    // Only what the action uses is editable: the new value of VALUE, the source tag of COPY.
    model.SetEditable([](const AnonymAttributeRecord& record, AnonymColumn column) {
        return (column == AnonymColumn::NewValue && record.action == A::VALUE)
               || (column == AnonymColumn::SourceTag && record.action == A::COPY);
    });
    std::vector<AnonymAttributeRecord> rows = Records();
    DcmAnonymAttribute copy;
    copy.SetId(3);
    copy.SetTag(DCM_PatientName);
    copy.level = A::PATIENT;
    copy.action = A::COPY;
    copy.SetSourceTag(DCM_PatientID);
    // RecordOf turns a rule into a record. For this COPY rule the source tag becomes
    // "(0010,0020)".
    rows[0] = AnonymAttributeModel::RecordOf(copy, QStringLiteral("PatientName"));
    DcmAnonymAttribute value = copy;
    value.action = A::VALUE;
    value.SetSourceTag(DcmTagKey(0xffff, 0xffff));
    // A rule whose source tag is (ffff,ffff) gets an empty source-tag text.
    EXPECT_EQ(AnonymAttributeModel::RecordOf(value, QString()).sourceTag, QString());
    model.SetRows(rows);
    // ColumnOf returns -1 for a column that is not configured, and otherwise the column's
    // position.
    EXPECT_EQ(model.ColumnOf(AnonymColumn::MediumValue), -1);
    EXPECT_EQ(model.ColumnOf(AnonymColumn::SourceTag), 5);
    EXPECT_EQ(model.index(0, 2).data().toString(), QStringLiteral("Patient"));
    EXPECT_EQ(model.index(1, 2).data().toString(), QStringLiteral("Study"));
    EXPECT_EQ(model.index(0, 3).data().toString(), QStringLiteral("Copy"));
    EXPECT_EQ(model.index(1, 3).data().toString(), QStringLiteral("Value"));
    EXPECT_EQ(model.index(0, 5).data().toString(), QStringLiteral("(0010,0020)"));
    // Without marking the cells are plain.
    EXPECT_FALSE(model.index(0, 4).data(Qt::BackgroundRole).isValid());
    // Row 0 is COPY, so only its source tag is editable. Row 1 is VALUE, so its new value is
    // editable.
    EXPECT_FALSE(model.flags(model.index(0, 4)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(0, 5)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.flags(model.index(1, 4)) & Qt::ItemIsEditable);
    // Without a handler an edit goes into the record.
    EXPECT_TRUE(model.setData(model.index(0, 5), QStringLiteral("(0010,0030)")));
    EXPECT_EQ(model.Row(0).sourceTag, QStringLiteral("(0010,0030)"));
    EXPECT_TRUE(model.setData(model.index(1, 4), QStringLiteral("x")));
    EXPECT_EQ(model.Row(1).newValue, QStringLiteral("x"));
}

} // namespace
