// What only the reconciliation page's widgets do: a value typed into the list's new-value cell
// reaches the content tree as a valid value and is shown back as stored, the tree turns red and
// back, the keyboard moves through the tree, the accession-number button fills the studies.
#include "wizard/ReconciliationPage.h"
#include "wizard/ReconciliationTreeModel.h"

#include "Config/CTarnwickConfiguration.h"
#include "Controls/CXListCtrl.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

#include <QLineEdit>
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
        CXListCtrl* list = page->List();
        const QRect cell = list->visualRect(list->model()->index(row, 2));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        QLineEdit* edit = list->GetEditControl();
        ASSERT_NE(edit, nullptr);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
        // The page takes the value after the edit has ended.
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetEditControl() == nullptr; }));
        QCoreApplication::processEvents();
    }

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

    // A time that is none: the cell shows the value that stays.
    Type(timeRow, QStringLiteral("99:99"));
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
