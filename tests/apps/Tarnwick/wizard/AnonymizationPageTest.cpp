// The anonymisation page as a widget: what only the widgets do. A cell edited with the keyboard
// reaches the content tree, the list's menu resets rows to the profile's value, the buttons walk
// the tree, and the transfer button writes every row's value. A real file's patient and study.
#include "wizard/AnonymAttributeView.h"
#include "wizard/AnonymizationPage.h"
#include "options/LookTestSupport.h"

#include "DarkDesktopPalette.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Language/TarnwickLanguage.h"
#include "TestSupport.h"
#include "AppTestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QStyleFactory>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace tarnwick::app;

namespace {

class AnonymizationPageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        config.modifydicomdata = true;
        config.modifyprofile = 2;
        config.anonymizeparams.CreateDefaultProfile();
        content = std::make_unique<DcmMediaContent>(4, config.GetContentOptions());
        for (const char* file : {"test_files/CT_small.dcm", "test_files/MR_small.dcm"}) {
            DcmFileFormat format;
            ASSERT_TRUE(format.loadFile(testsupport::PydicomFile(file).c_str()).good());
            ASSERT_TRUE(content->AddFile(QString::fromLatin1(file), format.getDataset(),
                                         format.getDataset()->getOriginalXfer(), true));
        }
        context.content = content.get();
        context.configuration = &config;
        context.language = &language;
        context.mediaId = 4;
        page = std::make_unique<CProcessPageAnonymization>(context);
        page->resize(760, 600);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        page->OnSetActive();
    }

    // The row of a tag in the list, -1 when missing.
    int RowOf(const DcmTagKey& tag) const
    {
        const AnonymAttributeModel& model = page->ListModel();
        for (int row = 0; row < model.rowCount(); ++row)
            if (model.Row(row).tag == tag)
                return row;
        return -1;
    }

    QString NewValueCell(int row) const { return page->ListModel().index(row, 3).data().toString(); }

    // Selects a row and types a new value into its cell with the keyboard.
    void TypeIntoRow(int row, const QString& text) { apptest::TypeIntoAnonymRow(*page, row, text); }

    QMenu* OpenMenuOnRow(int row)
    {
        AnonymAttributeView* list = page->List();
        const QPoint position = list->visualRect(page->ListModel().index(row, 0)).center();
        QContextMenuEvent event(QContextMenuEvent::Mouse, position, list->viewport()->mapToGlobal(position));
        QApplication::sendEvent(list->viewport(), &event);
        QMenu* menu = page->ContextMenu();
        EXPECT_TRUE(QTest::qWaitFor([menu] { return menu->isVisible(); }));
        return menu;
    }

    QAction* MenuAction(const char* name) const { return page->ContextMenu()->findChild<QAction*>(QLatin1String(name)); }

    void SelectStudyNode()
    {
        // The first patient's first study: one step on with the button.
        page->findChild<QToolButton*>(QStringLiteral("anonymizationNext"))->click();
        ASSERT_EQ(page->CurrentNode().level, 1);
    }

    CTarnwickConfiguration config;
    CTarnwickLanguage language;
    std::unique_ptr<DcmMediaContent> content;
    ProcessContext context;
    std::unique_ptr<CProcessPageAnonymization> page;
};

TEST_F(AnonymizationPageTest, OpensOnTheFirstPatientWithItsRows)
{
    EXPECT_EQ(page->GetPageType(), 2);
    ASSERT_EQ(page->CurrentNode().level, 0);
    // Sorted by name: CompressedSamples^CT1 before ^MR1.
    EXPECT_EQ(page->CurrentNode().patient->GetPatientName(), QStringLiteral("CompressedSamples^CT1"));
    EXPECT_EQ(page->findChildren<QGroupBox*>().at(1)->title(), language.GetText(QStringLiteral("process_anonymization_currentpatient")));
    const int name = RowOf(DCM_PatientName);
    ASSERT_GE(name, 0);
    EXPECT_EQ(page->ListModel().index(name, 2).data().toString(), QStringLiteral("CompressedSamples^CT1"));
    // An EDIT row shows the empty value that is sent, on the beige ground, never the name.
    EXPECT_EQ(NewValueCell(name), QString());
    EXPECT_EQ(page->ListModel().index(name, 3).data(Qt::BackgroundRole).value<QColor>(), QColor(245, 245, 220));
    EXPECT_EQ(RowOf(DCM_OtherPatientIDsSequence), -1) << "DELETE rules have no row";
}

TEST_F(AnonymizationPageTest, CellEditedWithTheKeyboardReachesTheTree)
{
    SelectStudyNode();
    DcmStudy* study = page->CurrentNode().study;
    const int row = RowOf(DCM_InstitutionName);
    ASSERT_GE(row, 0);
    EXPECT_EQ(NewValueCell(row), QStringLiteral("anonymized"));

    TypeIntoRow(row, QStringLiteral("Clinic <b>%1</b>"));
    EXPECT_EQ(NewValueCell(row), QStringLiteral("Clinic <b>%1</b>"));
    EXPECT_EQ(study->GetNewValue(DCM_InstitutionName, QString()), QStringLiteral("Clinic <b>%1</b>"));
    EXPECT_EQ(page->ListModel().index(row, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));

    // Typed back to the medium's own value: kept as typed, drawn as changed (the user set it,
    // the profile's value would go out otherwise) and still there after the transfer button.
    TypeIntoRow(row, QStringLiteral("JFK IMAGING CENTER"));
    EXPECT_EQ(NewValueCell(row), QStringLiteral("JFK IMAGING CENTER"));
    EXPECT_EQ(page->ListModel().index(row, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    // Another node and back: the mark stays with the value.
    page->Tree()->setFocus();
    QTest::keyClick(page->Tree(), Qt::Key_Up);
    ASSERT_EQ(page->CurrentNode().level, 0);
    QTest::keyClick(page->Tree(), Qt::Key_Down);
    ASSERT_EQ(page->CurrentNode().study, study);
    EXPECT_EQ(page->ListModel().index(row, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    page->OnOK();
    EXPECT_EQ(study->GetNewValue(DCM_InstitutionName, QString()), QStringLiteral("JFK IMAGING CENTER"));

    // A study time typed with a colon is stored as a DICOM time; nonsense is refused, named,
    // and the cell keeps what the tree holds.
    apptest::MessageBoxAnswerer answers;
    const int time = RowOf(DCM_StudyTime);
    ASSERT_GE(time, 0);
    TypeIntoRow(time, QStringLiteral("10:30"));
    EXPECT_EQ(study->GetNewValue(DCM_StudyTime, QString()), QStringLiteral("1030"));
    TypeIntoRow(time, QStringLiteral("half past ten"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Asked().size() == 1; }));
    EXPECT_TRUE(answers.Asked()[0].second.startsWith(QStringLiteral("StudyTime: the value cannot be stored. It is not a time")))
        << answers.Asked()[0].second.toStdString();
    EXPECT_EQ(NewValueCell(time), QStringLiteral("1030"));
    EXPECT_EQ(study->GetNewValue(DCM_StudyTime, QString()), QStringLiteral("1030"));
}

TEST_F(AnonymizationPageTest, MenuResetsRowsToTheProfileValue)
{
    SelectStudyNode();
    DcmStudy* study = page->CurrentNode().study;
    const int institution = RowOf(DCM_InstitutionName);
    const int accession = RowOf(DCM_AccessionNumber);
    ASSERT_GE(institution, 0);
    ASSERT_GE(accession, 0);
    TypeIntoRow(institution, QStringLiteral("Clinic"));
    TypeIntoRow(accession, QStringLiteral("A-77"));

    page->List()->selectRow(institution);
    QMenu* menu = OpenMenuOnRow(institution);
    ASSERT_TRUE(MenuAction("resetAttributeAction")->isEnabled());
    MenuAction("resetAttributeAction")->trigger();
    menu->close();
    EXPECT_EQ(NewValueCell(institution), QStringLiteral("anonymized"));
    EXPECT_EQ(study->GetNewValue(DCM_InstitutionName, QStringLiteral("<none>")), QStringLiteral("anonymized"));
    EXPECT_EQ(NewValueCell(accession), QStringLiteral("A-77"));

    // Two rows selected: only "reset all" applies.
    page->List()->selectRow(institution);
    page->List()->selectionModel()->select(page->ListModel().index(accession, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    menu = OpenMenuOnRow(accession);
    EXPECT_FALSE(MenuAction("resetAttributeAction")->isEnabled());
    ASSERT_TRUE(MenuAction("resetAllAttributesAction")->isEnabled());
    MenuAction("resetAllAttributesAction")->trigger();
    menu->close();
    // An EDIT row goes back to empty, which is what is sent: never the medium's value.
    EXPECT_EQ(NewValueCell(accession), QString());
    EXPECT_EQ(study->GetNewValue(DCM_AccessionNumber, QStringLiteral("<none>")), QString());
}

// A profile value its attribute cannot hold (an institution name of 65 characters), stored
// before the options refused such a value: a site may rely on it, so the reset commands put it
// back as stored, as the transfer applies it to a row nobody changed, and say nothing (the
// start of the program named it once).
TEST_F(AnonymizationPageTest, ResetPutsBackAStoredProfileValueAsStored)
{
    page.reset();
    const QString stored(65, QLatin1Char('I'));
    DcmAnonymProfile profile;
    ASSERT_TRUE(config.anonymizeparams.GetCurrentProfile(profile));
    for (DcmAnonymAttribute& rule : profile.attributes)
        if (rule.tag == DCM_InstitutionName)
            rule.newValue = stored;
    ASSERT_TRUE(config.anonymizeparams.SetProfile(config.anonymizeparams.GetCurrentProfileId(), profile));
    page = std::make_unique<CProcessPageAnonymization>(context);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->OnSetActive();
    apptest::MessageBoxAnswerer answers;
    SelectStudyNode();
    DcmStudy* study = page->CurrentNode().study;
    const int institution = RowOf(DCM_InstitutionName);
    const int accession = RowOf(DCM_AccessionNumber);
    ASSERT_GE(institution, 0);
    ASSERT_GE(accession, 0);
    TypeIntoRow(institution, QStringLiteral("Clinic"));
    TypeIntoRow(accession, QStringLiteral("A-77"));

    page->List()->selectRow(institution);
    QMenu* menu = OpenMenuOnRow(institution);
    MenuAction("resetAttributeAction")->trigger();
    menu->close();
    EXPECT_EQ(NewValueCell(institution), stored);
    EXPECT_EQ(study->GetNewValue(DCM_InstitutionName, QString()), stored);

    TypeIntoRow(institution, QStringLiteral("Clinic"));
    menu = OpenMenuOnRow(accession);
    MenuAction("resetAllAttributesAction")->trigger();
    menu->close();
    EXPECT_EQ(study->GetNewValue(DCM_InstitutionName, QString()), stored);
    EXPECT_EQ(NewValueCell(accession), QString());
    EXPECT_EQ(study->GetNewValue(DCM_AccessionNumber, QStringLiteral("<none>")), QString());
    page->OnOK();
    EXPECT_EQ(study->GetNewValue(DCM_InstitutionName, QString()), stored);
    QApplication::processEvents();
    EXPECT_TRUE(answers.Asked().empty()) << answers.Asked().front().second.toStdString();
}

TEST_F(AnonymizationPageTest, ButtonsWalkTheTreeAndTransferWritesEveryRow)
{
    QTreeView* tree = page->Tree();
    auto* next = page->findChild<QToolButton*>(QStringLiteral("anonymizationNext"));
    auto* previous = page->findChild<QToolButton*>(QStringLiteral("anonymizationPrevious"));
    std::vector<int> levels;
    for (int i = 0; i < 4; ++i) {
        levels.push_back(page->CurrentNode().level);
        next->click();
    }
    EXPECT_EQ(levels, (std::vector<int>{0, 1, 0, 1}));
    EXPECT_EQ(page->CurrentNode().level, 1) << "the last node stays";
    previous->click();
    EXPECT_EQ(page->CurrentNode().level, 0);
    EXPECT_EQ(page->CurrentNode().patient->GetPatientName(), QStringLiteral("CompressedSamples^MR1"));
    EXPECT_TRUE(tree->hasFocus());

    // Before the transfer button the scan left the EDIT rules without a value; after it every
    // selected patient and study holds the value its rows show.
    for (const auto& patient : content->patients)
        EXPECT_FALSE(patient->GetNewValues()->tagExists(DCM_PatientName));
    page->OnOK();
    for (const auto& patient : content->patients) {
        EXPECT_EQ(patient->GetNewValue(DCM_PatientName, QStringLiteral("<none>")), QString());
        EXPECT_EQ(patient->GetNewValue(DCM_PatientID, QStringLiteral("<none>")), QString());
        for (const auto& study : *patient)
            EXPECT_EQ(study->GetNewValue(DCM_AccessionNumber, QStringLiteral("<none>")), QString());
    }
}

TEST_F(AnonymizationPageTest, WithoutProfileTheListStaysEmpty)
{
    config.anonymizeparams.RemoveAll();
    CProcessPageAnonymization empty(context);
    empty.OnSetActive();
    EXPECT_FALSE(empty.HasProfile());
    EXPECT_EQ(empty.CurrentNode().level, 0);
    EXPECT_EQ(empty.ListModel().rowCount(), 0);
    empty.OnOK();
}

// A dark desktop: the new-value cells lie on a dark tint of the base (not the light beige) with
// readable text, and a changed value's red reads on the base; the pixels drawn show it.
TEST_F(AnonymizationPageTest, DarkPaletteGivesDarkNewValueCellsWithReadableText)
{
    page.reset();
    const QPalette old = QApplication::palette();
    QApplication::setPalette(testsupport::DarkDesktopPalette());
    struct Restore {
        QPalette palette;
        ~Restore() { QApplication::setPalette(palette); }
    } restore{old};
    page = std::make_unique<CProcessPageAnonymization>(context);
    page->resize(760, 600);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->OnSetActive();

    const QColor base = QApplication::palette().color(QPalette::Base);
    const QColor text = QApplication::palette().color(QPalette::Text);
    const int name = RowOf(DCM_PatientName);
    ASSERT_GE(name, 0);
    const QModelIndex cell = page->ListModel().index(name, 3);
    ASSERT_EQ(cell.data().toString(), QString());
    const QColor ground = cell.data(Qt::BackgroundRole).value<QColor>();
    EXPECT_LT(testsupport::RelativeLuminance(ground), 0.18) << "a dark ground";
    EXPECT_LT(testsupport::Contrast(ground, base), 1.5) << "a tint of the base";
    EXPECT_GE(testsupport::Contrast(text, ground), 4.5);
    // Drawn so: the empty cell's pixels are its ground.
    page->List()->clearSelection();
    const QRect rect = page->List()->visualRect(cell);
    const QImage image = page->List()->viewport()->grab(rect).toImage();
    const QColor drawn = image.pixelColor(image.width() / 2, image.height() / 2);
    EXPECT_LT(testsupport::Contrast(drawn, ground), 1.1) << drawn.name().toStdString();

    SelectStudyNode();
    const int institution = RowOf(DCM_InstitutionName);
    ASSERT_GE(institution, 0);
    const QColor changed = page->ListModel().index(institution, 3).data(Qt::ForegroundRole).value<QColor>();
    EXPECT_GE(testsupport::Contrast(changed, base), 4.5);
    EXPECT_GT(changed.red(), changed.green() + 60) << "still red";
    // The study carries the profile's values: its node is red, and reads.
    const QVariant node = page->Tree()->currentIndex().data(Qt::ForegroundRole);
    ASSERT_TRUE(node.isValid());
    EXPECT_GE(testsupport::Contrast(node.value<QColor>(), base), 4.5);
}

// Pictures of the page for a person to look at, only when TARNWICK_SHOTS_DIR names a folder.
TEST_F(AnonymizationPageTest, Screenshots)
{
    const QString folder = qEnvironmentVariable("TARNWICK_SHOTS_DIR");
    if (folder.isEmpty())
        GTEST_SKIP() << "TARNWICK_SHOTS_DIR not set";
    QDir().mkpath(folder);
    const QString scale = qEnvironmentVariable("QT_SCALE_FACTOR", QStringLiteral("1"));
    SelectStudyNode();
    TypeIntoRow(RowOf(DCM_InstitutionName), QStringLiteral("Clinic"));
    page->List()->selectRow(RowOf(DCM_AccessionNumber));
    QApplication::processEvents();
    ASSERT_TRUE(page->grab().save(folder + QStringLiteral("/anonymization-light-x%1.png").arg(scale)));

    const QPalette old = QApplication::palette();
    QApplication::setPalette(testsupport::DarkDesktopPalette());
    QApplication::processEvents();
    const bool saved = page->grab().save(folder + QStringLiteral("/anonymization-dark-x%1.png").arg(scale));
    QApplication::setPalette(old);
    ASSERT_TRUE(saved);
}

// Chinese typed for the institution of a study that declares ISO_IR 100 is kept as typed; a
// value no instance can hold is named where it was typed and the cell keeps what stays.
TEST_F(AnonymizationPageTest, TextBeyondTheStudysSetIsKeptAndAnUnwritableValueIsNamed)
{
    apptest::MessageBoxAnswerer answers;
    SelectStudyNode();
    DcmStudy* study = page->CurrentNode().study;
    ASSERT_EQ(study->GetNewValue(DCM_SpecificCharacterSet, {}), QStringLiteral("ISO_IR 100"));
    const int row = RowOf(DCM_InstitutionName);
    ASSERT_GE(row, 0);
    const auto type = [&](const QString& text) { apptest::TypeIntoAnonymRow(*page, row, text); };

    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("北京协和医院 \U0001F3E5")));
    EXPECT_EQ(NewValueCell(row), QStringLiteral("北京协和医院 \U0001F3E5"));
    EXPECT_EQ(study->GetNewValue(DCM_InstitutionName, QString()), QStringLiteral("北京协和医院 \U0001F3E5"));
    EXPECT_TRUE(answers.Asked().empty());

    ASSERT_NO_FATAL_FAILURE(type(QStringLiteral("Clinic ") + QChar(0xDE00)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answers.Asked().empty(); }));
    EXPECT_EQ(answers.Asked()[0].first, QMessageBox::Warning);
    const QString message = answers.Asked()[0].second;
    EXPECT_TRUE(message.startsWith(QStringLiteral("InstitutionName: "))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("U+DE00 (position 8)"))) << message.toStdString();
    EXPECT_EQ(NewValueCell(row), QStringLiteral("北京协和医院 \U0001F3E5"));
    EXPECT_EQ(study->GetNewValue(DCM_InstitutionName, QString()), QStringLiteral("北京协和医院 \U0001F3E5"));
}

// A value its attribute cannot hold is named where it was typed, with the attribute and the
// reason; the cell and the tree keep the value that was there. The last value that fits is taken.
TEST_F(AnonymizationPageTest, AValueItsAttributeCannotHoldIsNamedAndTheOldValueStays)
{
    apptest::MessageBoxAnswerer answers;
    DcmPatient* patient = page->CurrentNode().patient;
    ASSERT_NE(patient, nullptr);
    const int idRow = RowOf(DCM_PatientID);
    ASSERT_GE(idRow, 0);
    TypeIntoRow(idRow, QStringLiteral("ANON-1"));
    ASSERT_EQ(patient->GetNewValue(DCM_PatientID, QString()), QStringLiteral("ANON-1"));

    struct Case {
        DcmTagKey tag;
        QString typed;
        QString says;
    } const cases[] = {
        {DCM_PatientID, QStringLiteral("AB\\CD"), QStringLiteral("backslash (position 3)")},
        {DCM_PatientID, QString(80, QLatin1Char('7')), QStringLiteral("It has 80 characters; this attribute holds at most 64.")},
        {DCM_PatientID, QStringLiteral("AB\nCD"), QStringLiteral("control character such as U+000A (position 3)")},
        {DCM_PatientName, QStringLiteral("\U0001F600A") + QChar(0x1B) + QStringLiteral("(B"),
         QStringLiteral("control character such as U+001B (position 3)")},
        {DCM_PatientName, QStringLiteral("A=B=C=D"), QStringLiteral("three component groups")},
        {DCM_PatientBirthDate, QStringLiteral("20231301"), QStringLiteral("month 13 does not exist")},
        {DCM_PatientBirthDate, QStringLiteral("2023-02-29"), QStringLiteral("2023 is not a leap year")},
        {DCM_PatientBirthDate, QStringLiteral("born 1970"), QStringLiteral("It is not a date")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        const int row = RowOf(c.tag);
        ASSERT_GE(row, 0);
        const QString before = NewValueCell(row);
        const QString held = patient->GetNewValue(c.tag, QStringLiteral("<none>"));
        const size_t asked = answers.Asked().size();
        ASSERT_NO_FATAL_FAILURE(TypeIntoRow(row, c.typed));
        ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Asked().size() == asked + 1; })) << "no message";
        const QString message = answers.Asked().back().second;
        EXPECT_EQ(answers.Asked().back().first, QMessageBox::Warning);
        EXPECT_TRUE(message.startsWith(QString::fromLatin1(DcmTag(c.tag).getTagName()) + QStringLiteral(": ")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(c.says)) << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("The old value was kept."))) << message.toStdString();
        EXPECT_EQ(NewValueCell(row), before);
        EXPECT_EQ(patient->GetNewValue(c.tag, QStringLiteral("<none>")), held);
    }
    EXPECT_EQ(patient->GetNewValue(DCM_PatientID, QString()), QStringLiteral("ANON-1"));

    const size_t asked = answers.Asked().size();
    TypeIntoRow(idRow, QString(64, QLatin1Char('7')));
    EXPECT_EQ(patient->GetNewValue(DCM_PatientID, QString()), QString(64, QLatin1Char('7')));
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.Asked().size(), asked);
}

// Here too a code string typed in lower case is taken in upper case, and the medium's own value
// typed back is taken as it is, also one its attribute cannot hold (a Patient's Sex of "m",
// made so with the toolkit); typed, it is marked, as every typed value on this page.
TEST_F(AnonymizationPageTest, LowerCaseIsTakenInUpperCaseAndTheMediumsOwnValueAsItIs)
{
    page.reset();
    content = std::make_unique<DcmMediaContent>(4, config.GetContentOptions());
    DcmFileFormat format;
    ASSERT_TRUE(format.loadFile(testsupport::PydicomFile("test_files/CT_small.dcm").c_str()).good());
    ASSERT_TRUE(format.getDataset()->putAndInsertString(DCM_PatientSex, "m").good());
    ASSERT_TRUE(content->AddFile(QStringLiteral("ct.dcm"), format.getDataset(), format.getDataset()->getOriginalXfer(), true));
    context.content = content.get();
    page = std::make_unique<CProcessPageAnonymization>(context);
    page->resize(760, 600);
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page.get()));
    page->OnSetActive();
    apptest::MessageBoxAnswerer answers;
    DcmPatient* patient = page->CurrentNode().patient;
    ASSERT_NE(patient, nullptr);
    const int row = RowOf(DCM_PatientSex);
    ASSERT_GE(row, 0);
    ASSERT_EQ(page->ListModel().index(row, 2).data().toString(), QStringLiteral("m"));

    TypeIntoRow(row, QStringLiteral("f"));
    EXPECT_EQ(patient->GetNewValue(DCM_PatientSex, QString()), QStringLiteral("F"));
    EXPECT_EQ(NewValueCell(row), QStringLiteral("F"));
    TypeIntoRow(row, QStringLiteral("m"));
    EXPECT_EQ(patient->GetNewValue(DCM_PatientSex, QString()), QStringLiteral("m"));
    EXPECT_EQ(NewValueCell(row), QStringLiteral("m"));
    EXPECT_EQ(page->ListModel().index(row, 3).data(Qt::ForegroundRole).value<QColor>(), QColor(255, 0, 0));
    QCoreApplication::processEvents();
    EXPECT_TRUE(answers.Asked().empty()) << answers.Asked().front().second.toStdString();

    TypeIntoRow(row, QStringLiteral("u"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Asked().size() == 1; })) << "no message";
    const QString message = answers.Asked()[0].second;
    EXPECT_TRUE(message.startsWith(QStringLiteral("PatientSex: the value cannot be stored. This attribute takes only M, F or O.")))
        << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("The old value was kept."))) << message.toStdString();
    EXPECT_EQ(patient->GetNewValue(DCM_PatientSex, QString()), QStringLiteral("m"));
    EXPECT_EQ(NewValueCell(row), QStringLiteral("m"));
}

} // namespace
