// What only the reconciliation page's widgets do: a value typed into the list's new-value cell
// reaches the content tree as a valid value and is shown back as stored, the tree turns red and
// back, the keyboard moves through the tree, the accession-number button fills the studies.
#include "options/AccessionNumberDlg.h"
#include "options/DicomPage.h"
#include "wizard/ProcessSheet.h"
#include "wizard/ReconciliationPage.h"
#include "wizard/ReconciliationTreeModel.h"

#include "Config/CTarnwickConfiguration.h"
#include "Controls/CXListCtrl.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Language/TarnwickLanguage.h"

#include "AppTestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <functional>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

using namespace tarnwick::app;

namespace {

class ReconciliationPageTest : public testing::Test {
protected:
    void SetUp() override
    {
        content.patients.push_back(std::make_unique<DcmPatient>(nullptr, nullptr, true));
        patient = content.patients.back().get();
        patient->SetPatientName(QStringLiteral("MUELLER^HANS"));
        patient->SetPatientID(QStringLiteral("P1"));
        for (const char* time : {"103000", "0800"}) {
            patient->push_back(std::make_unique<DcmStudy>(nullptr, nullptr, true));
            patient->back()->SetStudyTime(QString::fromLatin1(time));
            patient->back()->SetStudyDescription(QStringLiteral("Study"));
        }
        configuration.modifyprofile = 1;
        configuration.defaultmodifyautoquery = 0;
        page = std::make_unique<CProcessPageReconsilation>(context);
        page->resize(700, 600);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        page->OnSetActive();
    }

    // Types text into the new-value cell of row and commits it with Enter.
    void Type(int row, const QString& text)
    {
        ASSERT_NO_FATAL_FAILURE(TypeOnly(row, text));
        CXListCtrl* list = page->List();
        QTest::keyClick(list->GetEditControl(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetEditControl() == nullptr; }));
        QCoreApplication::processEvents();
    }

    // Types text into the new-value cell of row and leaves the editor open.
    void TypeOnly(int row, const QString& text)
    {
        CXListCtrl* list = page->List();
        const QRect cell = list->visualRect(list->model()->index(row, 2));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QLineEdit* edit = list->GetEditControl();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
    }

    void ClickNode(const QModelIndex& index)
    {
        QTreeView* tree = page->Tree();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualRect(index).center());
    }

    void ClickButton(const char* name) { QTest::mouseClick(page->findChild<QToolButton*>(QLatin1String(name)), Qt::LeftButton); }

    int RowOf(const char* labelKey) const
    {
        for (size_t i = 0; i < page->Rows().size(); ++i)
            if (page->Rows()[i].labelKey == QLatin1String(labelKey))
                return static_cast<int>(i);
        return -1;
    }

    DcmMediaContent content{1, {}};
    DcmPatient* patient = nullptr;
    CTarnwickConfiguration configuration;
    CTarnwickLanguage language;
    ProcessContext context{&content, &configuration, &language, nullptr, 1};
    std::unique_ptr<CProcessPageReconsilation> page;
};

} // namespace

TEST_F(ReconciliationPageTest, TypedValuesAreStoredValidAndShownAsStored)
{
    // The right arrow moves from the patient to its first study.
    ASSERT_EQ(page->CurrentNode().study, nullptr);
    QTest::keyClick(page->Tree(), Qt::Key_Right);
    DcmStudy* study = page->CurrentNode().study;
    ASSERT_EQ(study, patient->front().get());
    const int timeRow = RowOf("process_reconcilation_attr_studytime");
    ASSERT_GE(timeRow, 0);
    CXListCtrl* list = page->List();
    EXPECT_EQ(list->GetItemText(timeRow, 1), QStringLiteral("10:30"));

    Type(timeRow, QStringLiteral("11:45"));
    EXPECT_EQ(study->GetNewValue(DCM_StudyTime, {}), QStringLiteral("114500"));
    EXPECT_EQ(list->GetItemText(timeRow, 2), QStringLiteral("11:45"));
    QColor text, background;
    ASSERT_TRUE(list->GetItemColors(timeRow, 2, text, background));
    EXPECT_EQ(text, ReconcileChangedColour());
    const QModelIndex studyIndex = page->Tree()->currentIndex();
    EXPECT_EQ(studyIndex.data(Qt::ForegroundRole).value<QColor>(), ReconcileChangedColour());

    // The medium's own time typed as the list shows it: nothing is changed any more.
    Type(timeRow, QStringLiteral("10:30"));
    EXPECT_FALSE(study->GetNewValues()->tagExists(DCM_StudyTime));
    ASSERT_TRUE(list->GetItemColors(timeRow, 2, text, background));
    EXPECT_NE(text, ReconcileChangedColour());
    EXPECT_FALSE(studyIndex.data(Qt::ForegroundRole).isValid());

    // A time that is none is named, and the cell shows the value that stays.
    apptest::MessageBoxAnswerer answers;
    Type(timeRow, QStringLiteral("99:99"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Asked().size() == 1; }));
    EXPECT_TRUE(answers.Asked()[0].second.contains(QStringLiteral("hour 99 does not exist"))) << answers.Asked()[0].second.toStdString();
    EXPECT_FALSE(study->GetNewValues()->tagExists(DCM_StudyTime));
    EXPECT_EQ(list->GetItemText(timeRow, 2), QStringLiteral("10:30"));
}

TEST_F(ReconciliationPageTest, AccessionButtonAndResetOnThePatientNode)
{
    configuration.sameaccessionnoforpatient = true;
    configuration.accessionnumbertemplate.prefix = QStringLiteral("ACC");
    ASSERT_EQ(page->CurrentNode().study, nullptr);
    QTest::mouseClick(page->findChild<QToolButton*>(QStringLiteral("reconciliationAccessionNumber")), Qt::LeftButton);
    const QString first = patient->front()->GetNewValue(DCM_AccessionNumber, {});
    EXPECT_FALSE(first.isEmpty());
    EXPECT_EQ(patient->back()->GetNewValue(DCM_AccessionNumber, {}), first);
    EXPECT_EQ(page->Tree()->currentIndex().data(Qt::ForegroundRole).value<QColor>(), ReconcileChangedColour());
    page->OnResetPatient();
    EXPECT_FALSE(patient->IsModified());
    EXPECT_FALSE(page->Tree()->currentIndex().data(Qt::ForegroundRole).isValid());
}

// With the default (empty) template the accession-number button gives a study without accession
// number an empty one: the value goes out as the user set it, so its cell shows the changed
// colour until a reset takes it back.
TEST_F(ReconciliationPageTest, AccessionButtonWithTheEmptyTemplateMarksTheCellUntilReset)
{
    QTest::keyClick(page->Tree(), Qt::Key_Right);
    DcmStudy* study = page->CurrentNode().study;
    ASSERT_EQ(study, patient->front().get());
    const int row = RowOf("process_reconcilation_attr_accessionno");
    ASSERT_GE(row, 0);
    CXListCtrl* list = page->List();
    QColor text, background;
    ASSERT_TRUE(list->GetItemColors(row, 2, text, background));
    EXPECT_NE(text, ReconcileChangedColour());

    ClickButton("reconciliationAccessionNumber");
    ASSERT_TRUE(study->GetNewValues()->tagExists(DCM_AccessionNumber));
    EXPECT_EQ(study->GetNewValue(DCM_AccessionNumber, QStringLiteral("<none>")), QString());
    EXPECT_EQ(list->GetItemText(row, 2), QString());
    ASSERT_TRUE(list->GetItemColors(row, 2, text, background));
    EXPECT_EQ(text, ReconcileChangedColour());
    // Red text shows nothing in an empty cell: the ground carries the mark, and is drawn.
    EXPECT_EQ(background, ReconcileChangedGround());
    list->clearSelection();
    const QImage drawn = list->viewport()->grab(list->visualRect(list->model()->index(row, 2))).toImage();
    EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, drawn.height() / 2).rgb(), ReconcileChangedGround().rgb());

    // Another node and back: still marked.
    QTest::keyClick(page->Tree(), Qt::Key_Down);
    ASSERT_NE(page->CurrentNode().study, study);
    QTest::keyClick(page->Tree(), Qt::Key_Up);
    ASSERT_EQ(page->CurrentNode().study, study);
    ASSERT_TRUE(list->GetItemColors(row, 2, text, background));
    EXPECT_EQ(text, ReconcileChangedColour());

    list->selectRow(row);
    page->OnResetAttribute();
    EXPECT_FALSE(study->GetNewValues()->tagExists(DCM_AccessionNumber));
    ASSERT_TRUE(list->GetItemColors(row, 2, text, background));
    EXPECT_NE(text, ReconcileChangedColour());
    EXPECT_NE(background, ReconcileChangedGround());
}

// A value typed into the list and left without Enter lands on the patient or study it was typed
// for, whichever way the user leaves the editor, and on no other node.
TEST_F(ReconciliationPageTest, EveryWayOutOfTheEditorKeepsTheTypedValueWhereItWasTyped)
{
    configuration.sameaccessionnoforpatient = true;
    configuration.accessionnumbertemplate.prefix = QStringLiteral("ACC");
    DcmStudy* first = patient->front().get();
    DcmStudy* second = patient->back().get();
    ReconciliationTreeModel* model = page->TreeModel();
    const QModelIndex patientNode = model->First();
    const QModelIndex firstNode = model->index(0, 0, patientNode);
    const QModelIndex secondNode = model->index(1, 0, patientNode);
    struct Road {
        const char* name;
        QModelIndex start;
        const char* rowKey;
        DcmMediaContentItem* target;
        DcmTagKey tag;
        std::function<void()> leave;
    };
    const Road roads[] = {
        {"focus leaves for the tree", patientNode, "process_reconcilation_attr_patientsname", patient, DCM_PatientName,
         [&] { ClickNode(patientNode); }},
        {"click on another node", patientNode, "process_reconcilation_attr_patientsname", patient, DCM_PatientName,
         [&] { ClickNode(secondNode); }},
        {">>>", patientNode, "process_reconcilation_attr_patientid", patient, DCM_PatientID,
         [&] { ClickButton("reconciliationNext"); }},
        {"<<<", secondNode, "process_reconcilation_attr_studydate", second, DCM_StudyDate,
         [&] { ClickButton("reconciliationPrevious"); }},
        {"right arrow in the tree", firstNode, "process_reconcilation_attr_studydate", first, DCM_StudyDate, [&] {
             page->Tree()->setFocus();
             QTest::keyClick(page->Tree(), Qt::Key_Right);
         }},
        {"accession-number button", patientNode, "process_reconcilation_attr_patientsname", patient, DCM_PatientName,
         [&] { ClickButton("reconciliationAccessionNumber"); }},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        page->OnResetPatient();
        page->Tree()->setCurrentIndex(road.start);
        const int row = RowOf(road.rowKey);
        ASSERT_GE(row, 0);
        const QString typed = QStringLiteral("20240229");
        TypeOnly(row, typed);
        road.leave();
        EXPECT_TRUE(QTest::qWaitFor([&] { return road.target->GetNewValue(road.tag, {}) == typed; }))
            << road.target->GetNewValue(road.tag, {}).toStdString();
        for (DcmMediaContentItem* other : std::initializer_list<DcmMediaContentItem*>{patient, first, second}) {
            if (other != road.target) {
                EXPECT_NE(other->GetNewValue(road.tag, {}), typed);
            }
        }
        EXPECT_EQ(page->List()->GetEditControl(), nullptr);
    }
}

// The attribute names stand at the left, the values on the medium and the new values at the right.
TEST_F(ReconciliationPageTest, ValuesAreRightAligned)
{
    QAbstractItemModel* model = page->List()->model();
    ASSERT_GT(model->rowCount(), 0);
    for (int column = 0; column < 3; ++column) {
        const Qt::Alignment expected = column == 0 ? Qt::AlignLeft : Qt::AlignRight;
        const auto cell = model->index(0, column).data(Qt::TextAlignmentRole).value<Qt::Alignment>();
        const auto header = model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        EXPECT_EQ(cell & Qt::AlignHorizontal_Mask, expected) << column;
        EXPECT_EQ(header & Qt::AlignHorizontal_Mask, expected) << column;
    }
}

// The wizard's own roads out of an open editor: Transfer, and another page in the navigation bar.
TEST_F(ReconciliationPageTest, TransferAndAnotherPageKeepTheTypedValue)
{
    page.reset();
    configuration.modifydicomdata = true;
    configuration.selectedindividualstudies = true;
    for (const bool transfer : {true, false}) {
        SCOPED_TRACE(transfer ? "Transfer" : "navigation bar");
        patient->ClearNewValues();
        CProcessSheet::PageFactories factories;
        factories.reconciliation = [](ProcessContext& c, QWidget* parent) {
            return new CProcessPageReconsilation(c, parent);
        };
        CProcessSheet sheet(context, factories);
        sheet.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        QListWidget* bar = sheet.NavigationBar();
        QTest::mouseClick(bar->viewport(), Qt::LeftButton, {}, bar->visualItemRect(bar->item(1)).center());
        auto* reconciliation = static_cast<CProcessPageReconsilation*>(sheet.ActivePage());
        ASSERT_EQ(reconciliation->GetPageType(), CProcessPage::Reconciliation);
        CXListCtrl* list = reconciliation->List();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 2)).center());
        ASSERT_NE(list->GetEditControl(), nullptr);
        list->GetEditControl()->selectAll();
        QTest::keyClicks(list->GetEditControl(), QStringLiteral("NEW^NAME"));
        if (transfer)
            QTest::mouseClick(sheet.TransferButton(), Qt::LeftButton);
        else
            QTest::mouseClick(bar->viewport(), Qt::LeftButton, {}, bar->visualItemRect(bar->item(0)).center());
        // Before anything else runs: the wizard hands the content back as soon as it ends.
        EXPECT_EQ(patient->GetNewValue(DCM_PatientName, {}), QStringLiteral("NEW^NAME"));
    }
}

// A patient ID and name in Chinese are stored as typed; what no instance can hold (a sex beyond
// Latin-1, half of a character) is named in a message and the cell shows the value that stays.
TEST_F(ReconciliationPageTest, ChineseIsStoredAndAnUnwritableValueIsNamed)
{
    apptest::MessageBoxAnswerer answers;
    CXListCtrl* list = page->List();
    const auto type = [&](int row, const QString& text) {
        const QRect cell = list->visualRect(list->model()->index(row, 2));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QLineEdit* edit = list->GetEditControl();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        apptest::TypeCharacters(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetEditControl() == nullptr; }));
    };
    const int idRow = RowOf("process_reconcilation_attr_patientid");
    const int nameRow = RowOf("process_reconcilation_attr_patientsname");
    const int sexRow = RowOf("process_reconcilation_attr_patientssex");
    ASSERT_GE(idRow, 0);
    ASSERT_GE(nameRow, 0);
    ASSERT_GE(sexRow, 0);

    ASSERT_NO_FATAL_FAILURE(type(idRow, QStringLiteral("协和-0001")));
    ASSERT_NO_FATAL_FAILURE(type(nameRow, QStringLiteral("Wang^Xiaodong=王^晓东")));
    EXPECT_EQ(patient->GetNewValue(DCM_PatientID, {}), QStringLiteral("协和-0001"));
    EXPECT_EQ(patient->GetNewValue(DCM_PatientName, {}), QStringLiteral("Wang^Xiaodong=王^晓东"));
    EXPECT_EQ(list->GetItemText(idRow, 2), QStringLiteral("协和-0001"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(answers.Asked().empty());

    ASSERT_NO_FATAL_FAILURE(type(sexRow, QStringLiteral("男")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Asked().size() == 1; }));
    EXPECT_EQ(answers.Asked()[0].first, QMessageBox::Warning);
    const QString sexLabel = language.GetText(QStringLiteral("process_reconcilation_attr_patientssex"));
    EXPECT_TRUE(answers.Asked()[0].second.startsWith(sexLabel + QStringLiteral(": "))) << answers.Asked()[0].second.toStdString();
    EXPECT_TRUE(answers.Asked()[0].second.contains(QStringLiteral("takes only M, F or O, not \"男\" (U+7537) (position 1)")))
        << answers.Asked()[0].second.toStdString();
    EXPECT_FALSE(patient->GetNewValues()->tagExists(DCM_PatientSex));
    EXPECT_EQ(list->GetItemText(sexRow, 2), list->GetItemText(sexRow, 1));

    ASSERT_NO_FATAL_FAILURE(type(idRow, QStringLiteral("ID") + QChar(0xD800)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Asked().size() == 2; }));
    EXPECT_TRUE(answers.Asked()[1].second.contains(QStringLiteral("U+D800 (position 3)"))) << answers.Asked()[1].second.toStdString();
    EXPECT_EQ(patient->GetNewValue(DCM_PatientID, {}), QStringLiteral("协和-0001"));
    EXPECT_EQ(list->GetItemText(idRow, 2), QStringLiteral("协和-0001"));
}

// A value its attribute cannot hold (a backslash in a single value, a control character, more
// characters than the attribute holds, a date or time that is none) is named where it was typed,
// with the field and the reason; the cell and the tree keep the value that was there.
TEST_F(ReconciliationPageTest, AValueItsAttributeCannotHoldIsNamedAndTheOldValueStays)
{
    apptest::MessageBoxAnswerer answers;
    CXListCtrl* list = page->List();
    const auto type = [&](int row, const QString& text) {
        const QRect cell = list->visualRect(list->model()->index(row, 2));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QLineEdit* edit = list->GetEditControl();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        apptest::TypeCharacters(edit, text);
        ASSERT_EQ(edit->text(), text) << "the editor holds what was typed";
        QTest::keyClick(edit, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetEditControl() == nullptr; }));
    };
    const int idRow = RowOf("process_reconcilation_attr_patientid");
    ASSERT_GE(idRow, 0);
    ASSERT_NO_FATAL_FAILURE(type(idRow, QStringLiteral("P-OLD")));
    ASSERT_EQ(patient->GetNewValue(DCM_PatientID, {}), QStringLiteral("P-OLD"));

    const QString emoji = QStringLiteral("\U0001F600");
    struct Case {
        const char* rowKey;
        DcmTagKey tag;
        QString typed;
        QString says;
    } const cases[] = {
        {"process_reconcilation_attr_patientid", DCM_PatientID, QStringLiteral("AB\\CD"), QStringLiteral("backslash (position 3)")},
        {"process_reconcilation_attr_patientid", DCM_PatientID, QString(80, QLatin1Char('7')),
         QStringLiteral("It has 80 characters; this attribute holds at most 64.")},
        {"process_reconcilation_attr_patientid", DCM_PatientID, emoji.repeated(65),
         QStringLiteral("It has 65 characters; this attribute holds at most 64.")},
        {"process_reconcilation_attr_patientid", DCM_PatientID, QStringLiteral("AB\tCD"),
         QStringLiteral("control character such as U+0009 (position 3)")},
        {"process_reconcilation_attr_patientsname", DCM_PatientName, emoji + QStringLiteral("DOE\rJOHN"),
         QStringLiteral("control character such as U+000D (position 5)")},
        {"process_reconcilation_attr_patientsname", DCM_PatientName, emoji + QStringLiteral("DOE") + QChar(0x1B) + QStringLiteral("$B"),
         QStringLiteral("control character such as U+001B (position 5)")},
        // The character by its code point and its place counted in characters.
        {"process_reconcilation_attr_patientsname", DCM_PatientName, emoji + QStringLiteral("A") + QChar(0xD800),
         QStringLiteral("character U+D800 (position 3)")},
        // A code string of a few values names them, whatever was wrong.
        {"process_reconcilation_attr_patientssex", DCM_PatientSex, QStringLiteral("M") + emoji,
         QStringLiteral("This attribute takes only M, F or O, not \"") + emoji + QStringLiteral("\" (U+1F600) (position 2)")},
        {"process_reconcilation_attr_patientssex", DCM_PatientSex, emoji, QStringLiteral("takes only M, F or O, not")},
        {"process_reconcilation_attr_patientssex", DCM_PatientSex, QStringLiteral("x"),
         QStringLiteral("This attribute takes only M, F or O.")},
        {"process_reconcilation_attr_patientssex", DCM_PatientSex, QStringLiteral("MALE"),
         QStringLiteral("This attribute takes only M, F or O.")},
        // A date names what does not exist in it.
        {"process_reconcilation_attr_patientsbirthdate", DCM_PatientBirthDate, QStringLiteral("2023-02-29"),
         QStringLiteral("2023 is not a leap year, so its February has no day 29.")},
        {"process_reconcilation_attr_patientsbirthdate", DCM_PatientBirthDate, QStringLiteral("2024-13-01"),
         QStringLiteral("month 13 does not exist")},
        {"process_reconcilation_attr_patientsbirthdate", DCM_PatientBirthDate, QStringLiteral("19800431"),
         QStringLiteral("month 4 has 30 days, so day 31 does not exist")},
        {"process_reconcilation_attr_patientsbirthdate", DCM_PatientBirthDate, QStringLiteral("1980-01-32"),
         QStringLiteral("day 32 does not exist")},
        {"process_reconcilation_attr_patientsbirthdate", DCM_PatientBirthDate, QStringLiteral("1980 01 01"),
         QStringLiteral("It is not a date")},
    };
    size_t asked = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const int row = RowOf(c.rowKey);
        ASSERT_GE(row, 0);
        const QString before = list->GetItemText(row, 2);
        const bool had = patient->GetNewValues() && patient->GetNewValues()->tagExists(c.tag);
        const QString held = patient->GetNewValue(c.tag, {});
        ASSERT_NO_FATAL_FAILURE(type(row, c.typed));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Asked().size() == asked + 1; })) << "no message";
        const QString message = answers.Asked()[asked++].second;
        const QString label = language.GetText(QString::fromLatin1(c.rowKey));
        EXPECT_TRUE(message.startsWith(label + QStringLiteral(": "))) << message.toStdString();
        EXPECT_TRUE(message.contains(c.says)) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("The old value was kept."))) << message.toStdString();
        EXPECT_EQ(list->GetItemText(row, 2), before);
        EXPECT_EQ(patient->GetNewValues() && patient->GetNewValues()->tagExists(c.tag), had);
        EXPECT_EQ(patient->GetNewValue(c.tag, {}), held);
    }
    EXPECT_EQ(patient->GetNewValue(DCM_PatientID, {}), QStringLiteral("P-OLD"));

    // The last value that fits is taken.
    ASSERT_NO_FATAL_FAILURE(type(idRow, QString(64, QLatin1Char('7'))));
    EXPECT_EQ(patient->GetNewValue(DCM_PatientID, {}), QString(64, QLatin1Char('7')));
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.Asked().size(), asked);

    // A study time that is none is named too, by what does not exist in it.
    QTest::keyClick(page->Tree(), Qt::Key_Right);
    DcmStudy* study = page->CurrentNode().study;
    ASSERT_NE(study, nullptr);
    const int timeRow = RowOf("process_reconcilation_attr_studytime");
    for (const auto& [typed, says] : {std::pair{"25:00", "hour 25 does not exist"}, std::pair{"10:60", "minute 60 does not exist"},
                                      std::pair{"103061", "second 61 does not exist"}, std::pair{"noon", "It is not a time"}}) {
        ASSERT_NO_FATAL_FAILURE(type(timeRow, QString::fromLatin1(typed)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Asked().size() == asked + 1; })) << "no message";
        const QString message = answers.Asked()[asked++].second;
        EXPECT_TRUE(message.contains(QString::fromLatin1(says))) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("The old value was kept."))) << message.toStdString();
        EXPECT_FALSE(study->GetNewValues() && study->GetNewValues()->tagExists(DCM_StudyTime));
    }
}

// A study time typed with seconds is kept with them, also when its hours and minutes are the
// medium's: only the shown HH:MM itself gives the medium's value back.
TEST_F(ReconciliationPageTest, ATimeTypedWithOtherSecondsIsKept)
{
    page.reset();
    patient->front()->SetStudyTime(QStringLiteral("103045"));
    page = std::make_unique<CProcessPageReconsilation>(context);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->OnSetActive();
    QTest::keyClick(page->Tree(), Qt::Key_Right);
    DcmStudy* study = page->CurrentNode().study;
    ASSERT_EQ(study, patient->front().get());
    const int timeRow = RowOf("process_reconcilation_attr_studytime");
    ASSERT_GE(timeRow, 0);
    CXListCtrl* list = page->List();
    ASSERT_EQ(list->GetItemText(timeRow, 1), QStringLiteral("10:30"));

    Type(timeRow, QStringLiteral("10:30:15"));
    EXPECT_EQ(study->GetNewValue(DCM_StudyTime, {}), QStringLiteral("103015"));
    // Shown with its seconds: HH:MM alone would read as the medium's.
    EXPECT_EQ(list->GetItemText(timeRow, 2), QStringLiteral("10:30:15"));
    QColor text, background;
    ASSERT_TRUE(list->GetItemColors(timeRow, 2, text, background));
    EXPECT_EQ(text, ReconcileChangedColour());

    // The medium's own seconds: nothing changed any more.
    Type(timeRow, QStringLiteral("103045"));
    EXPECT_FALSE(study->GetNewValues()->tagExists(DCM_StudyTime));
    Type(timeRow, QStringLiteral("11:00"));
    ASSERT_EQ(study->GetNewValue(DCM_StudyTime, {}), QStringLiteral("110000"));
    // HH:MM as shown: the medium's value with its seconds.
    Type(timeRow, QStringLiteral("10:30"));
    EXPECT_FALSE(study->GetNewValues()->tagExists(DCM_StudyTime));
}

// The accession-number button names a number its attribute cannot hold (16 characters), keeps
// the value that was there and says where in the options the template that made it is changed.
TEST_F(ReconciliationPageTest, AnAccessionNumberTooLongForItsAttributeIsNamed)
{
    apptest::MessageBoxAnswerer answers;
    configuration.accessionnumbertemplate.prefix = QStringLiteral("RADIOLOGY-");
    configuration.accessionnumbertemplate.useDateTime = true;
    QTest::keyClick(page->Tree(), Qt::Key_Right);
    DcmStudy* study = page->CurrentNode().study;
    ASSERT_NE(study, nullptr);
    ClickButton("reconciliationAccessionNumber");
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Asked().size() == 1; })) << "no message";
    const QString message = answers.Asked()[0].second;
    EXPECT_TRUE(message.startsWith(language.GetText(QStringLiteral("process_reconcilation_attr_accessionno")) + QStringLiteral(": ")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("It has 24 characters; this attribute holds at most 16."))) << message.toStdString();
    // It says where the template is changed, in the words the options show there (the built-in
    // texts carry their mark).
    const QString plain = QString(message).remove(QLatin1Char('*'));
    const auto caption = [](QString text) { return text.remove(QLatin1Char('&')).remove(QLatin1Char('*')); };
    OptionsContext options;
    options.configuration = &configuration;
    options.language = &language;
    options.mediaBusy = [] { return false; };
    const COptionsPage4Dicom dicomPage(options);
    const COptionAccessionNoDlg templateDialog(&language, configuration.accessionnumbertemplate);
    const auto shown = [&caption](const QObject& in, const char* name) {
        const auto* button = in.findChild<const QAbstractButton*>(QString::fromLatin1(name));
        return button != nullptr ? caption(button->text()) : QStringLiteral("<no %1>").arg(QLatin1String(name));
    };
    const auto buddyOf = [&caption](const QObject& in, const char* name) {
        for (const QLabel* label : in.findChildren<const QLabel*>())
            if (label->buddy() != nullptr && label->buddy()->objectName() == QLatin1String(name))
                return caption(label->text());
        return QStringLiteral("<no label of %1>").arg(QLatin1String(name));
    };
    EXPECT_TRUE(plain.endsWith(
        QStringLiteral(" The old value was kept.\n\nThis number comes from the accession-number template, set in the "
                       "options: page \"%1\", button \"%2\", with the fields \"%3\" and \"%4\" and the switches \"%5\" "
                       "and \"%6\".")
            .arg(caption(dicomPage.Title()), shown(dicomPage, "configureAccessionNo"), buddyOf(templateDialog, "prefix"),
                 buddyOf(templateDialog, "suffix"), shown(templateDialog, "useDateTime"),
                 shown(templateDialog, "useUserName"))))
        << plain.toStdString();
    EXPECT_TRUE(plain.contains(QStringLiteral("page \"DICOM\", button \"Accession number...\"")));
    EXPECT_FALSE(study->GetNewValues() && study->GetNewValues()->tagExists(DCM_AccessionNumber));

    configuration.accessionnumbertemplate.prefix = QStringLiteral("RX");
    ClickButton("reconciliationAccessionNumber");
    EXPECT_EQ(study->GetNewValue(DCM_AccessionNumber, {}).size(), 16);
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.Asked().size(), 1u);
}

// The medium's own value typed back is the medium's value again, also one its attribute cannot
// hold (a Patient's Sex of "m"); a code string typed in lower case is taken in upper case, which
// may itself be the medium's value.
TEST_F(ReconciliationPageTest, TheMediumsOwnValueIsTakenBackAndLowerCaseIsTakenInUpperCase)
{
    apptest::MessageBoxAnswerer answers;
    CXListCtrl* list = page->List();
    const auto marked = [&](int row) {
        QColor text, background;
        return list->GetItemColors(row, 2, text, background) && text == ReconcileChangedColour();
    };
    const auto hasNewSex = [&] { return patient->GetNewValues() && patient->GetNewValues()->tagExists(DCM_PatientSex); };
    for (const char* medium : {"m", "M"}) {
        SCOPED_TRACE(medium);
        page.reset();
        patient->ClearNewValues();
        patient->SetPatientSex(QString::fromLatin1(medium));
        page = std::make_unique<CProcessPageReconsilation>(context);
        page->resize(700, 600);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        page->OnSetActive();
        list = page->List();
        const int sexRow = RowOf("process_reconcilation_attr_patientssex");
        ASSERT_GE(sexRow, 0);
        ASSERT_EQ(list->GetItemText(sexRow, 1), QString::fromLatin1(medium));

        Type(sexRow, QStringLiteral("F"));
        EXPECT_EQ(patient->GetNewValue(DCM_PatientSex, {}), QStringLiteral("F"));
        EXPECT_TRUE(marked(sexRow));
        // "m" is the medium's own value, or in upper case the medium's "M": either way the
        // medium's value again, unmarked.
        Type(sexRow, QStringLiteral("m"));
        EXPECT_FALSE(hasNewSex());
        EXPECT_EQ(list->GetItemText(sexRow, 2), QString::fromLatin1(medium));
        EXPECT_FALSE(marked(sexRow));
        Type(sexRow, QStringLiteral("f"));
        EXPECT_EQ(patient->GetNewValue(DCM_PatientSex, {}), QStringLiteral("F"));
        EXPECT_EQ(list->GetItemText(sexRow, 2), QStringLiteral("F"));
        EXPECT_TRUE(marked(sexRow));
        Type(sexRow, QStringLiteral("o"));
        EXPECT_EQ(patient->GetNewValue(DCM_PatientSex, {}), QStringLiteral("O"));
        QCoreApplication::processEvents();
        EXPECT_TRUE(answers.Asked().empty()) << answers.Asked().front().second.toStdString();
    }
    // Under a medium's "m", "M" is a value of its own: it goes out, marked.
    page.reset();
    patient->ClearNewValues();
    patient->SetPatientSex(QStringLiteral("m"));
    page = std::make_unique<CProcessPageReconsilation>(context);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->OnSetActive();
    list = page->List();
    const int sexRow = RowOf("process_reconcilation_attr_patientssex");
    Type(sexRow, QStringLiteral("M"));
    EXPECT_EQ(patient->GetNewValue(DCM_PatientSex, {}), QStringLiteral("M"));
    EXPECT_TRUE(marked(sexRow));
}
