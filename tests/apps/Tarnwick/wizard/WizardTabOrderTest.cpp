// The wizard with the keyboard only: Tab and Shift+Tab walk every page's controls, the page's
// tree among them, and reach Transfer and Cancel; a table is left by one Tab, its rows are
// walked with the arrows.
#include "wizard/AnonymAttributeView.h"
#include "wizard/AnonymizationPage.h"
#include "wizard/ProcessPageSelectStudies.h"
#include "wizard/ProcessSheet.h"
#include "wizard/ReconciliationPage.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Language/TarnwickLanguage.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <memory>
#include <vector>

using namespace tarnwick::app;

namespace {

// The names of the widgets that Tab (or Shift+Tab) gives the focus to, from start until the
// focus comes back to it; a walk that does not come back within 40 keys ends with "(trapped)".
QStringList Walk(QWidget* start, bool forward)
{
    start->setFocus(Qt::TabFocusReason);
    QStringList names{start->objectName()};
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), forward ? Qt::Key_Tab : Qt::Key_Backtab);
        QWidget* now = QApplication::focusWidget();
        if (now == start)
            return names;
        names << (now ? now->objectName() : QStringLiteral("(none)"));
    }
    names << QStringLiteral("(trapped)");
    return names;
}

class WizardTabOrderTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_configuration.selectedindividualstudies = true;
        m_configuration.modifydicomdata = true;
        m_configuration.anonymizeparams.CreateDefaultProfile();
        m_configuration.defaultmodifyautoquery = 0;
        m_content = std::make_unique<DcmMediaContent>(3, m_configuration.GetContentOptions());
        for (const char* file : {"test_files/CT_small.dcm", "test_files/MR_small.dcm"}) {
            DcmFileFormat format;
            ASSERT_TRUE(format.loadFile(testsupport::PydicomFile(file).c_str()).good());
            ASSERT_TRUE(m_content->AddFile(QString::fromStdString(testsupport::PydicomFile(file)), format.getDataset(),
                                           format.getDataset()->getOriginalXfer(), true));
        }
        m_context = {m_content.get(), &m_configuration, &m_language, nullptr, 3};
    }

    static CProcessSheet::PageFactories Factories()
    {
        return {[](ProcessContext& c, QWidget* p) -> CProcessPage* { return new CProcessPageReconsilation(c, p); },
                [](ProcessContext& c, QWidget* p) -> CProcessPage* { return new CProcessPageAnonymization(c, p); }};
    }

    CTarnwickConfiguration m_configuration;
    CTarnwickLanguage m_language;
    std::unique_ptr<DcmMediaContent> m_content;
    ProcessContext m_context;
};

TEST_F(WizardTabOrderTest, TabWalksEveryPageAndReachesTransferAndCancel)
{
    struct Case {
        int profile;
        int page;
        const char* tree;
        const char* table; // nullptr: the page has none
    };
    for (const Case c : {Case{2, 0, "contentTree", nullptr}, Case{1, 1, "reconciliationTree", "reconciliationList"},
                         Case{2, 1, "anonymizationTree", "anonymizationList"}}) {
        SCOPED_TRACE(c.tree);
        m_configuration.modifyprofile = c.profile;
        CProcessSheet sheet(m_context, Factories());
        sheet.open();
        sheet.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
        sheet.SetActivePage(c.page);
        auto* tree = sheet.findChild<QAbstractItemView*>(QString::fromLatin1(c.tree));
        ASSERT_NE(tree, nullptr);

        const QStringList forward = Walk(tree, true);
        QStringList backward = Walk(tree, false);
        ASSERT_FALSE(backward.isEmpty());
        std::reverse(backward.begin() + 1, backward.end());
        EXPECT_EQ(backward.join(u' ').toStdString(), forward.join(u' ').toStdString());
        EXPECT_FALSE(forward.contains(QStringLiteral("(trapped)"))) << forward.join(u' ').toStdString();
        for (const QString& name : {QStringLiteral("transferButton"), QStringLiteral("cancelButton")})
            EXPECT_EQ(forward.count(name), 1) << name.toStdString() << ": " << forward.join(u' ').toStdString();
        // The page's own controls come before the wizard's buttons.
        EXPECT_LT(forward.lastIndexOf(QString::fromLatin1(c.table ? c.table : c.tree)),
                  forward.indexOf(QStringLiteral("transferButton")));

        if (c.table) {
            EXPECT_EQ(forward.count(QString::fromLatin1(c.table)), 1) << forward.join(u' ').toStdString();
            // Inside the table the arrows move from row to row.
            auto* table = sheet.findChild<QAbstractItemView*>(QString::fromLatin1(c.table));
            ASSERT_NE(table, nullptr);
            ASSERT_GT(table->model()->rowCount(), 1);
            table->setFocus();
            table->setCurrentIndex(table->model()->index(0, 0));
            QTest::keyClick(table, Qt::Key_Down);
            EXPECT_EQ(table->currentIndex().row(), 1);
            EXPECT_EQ(QApplication::focusWidget(), table);
        }
        sheet.CloseAsCancelled();
    }
}

// Tab in an open cell of the anonymisation table takes the typed value and leaves the table.
TEST_F(WizardTabOrderTest, TabInAnOpenCellTakesTheValueAndLeavesTheTable)
{
    m_configuration.modifyprofile = 2;
    CProcessSheet sheet(m_context, Factories());
    sheet.open();
    sheet.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet));
    sheet.SetActivePage(1);
    auto* page = static_cast<CProcessPageAnonymization*>(sheet.Page(1));
    AnonymAttributeView* table = page->List();
    ASSERT_GT(table->model()->rowCount(), 1);
    const int last = table->model()->rowCount() - 1;
    table->setFocus();
    table->setCurrentIndex(table->model()->index(last, 3));
    QTest::keyClick(table, Qt::Key_F2);
    QWidget* editor = QApplication::focusWidget();
    ASSERT_NE(editor, table);
    // The last row is the patient's sex: a value it takes.
    QTest::keyClicks(editor, QStringLiteral("O"));
    QTest::keyClick(editor, Qt::Key_Tab);
    EXPECT_EQ(table->model()->index(last, 3).data().toString(), QStringLiteral("O"));
    EXPECT_FALSE(table->IsEditing());
    QWidget* now = QApplication::focusWidget();
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now, table);
    EXPECT_FALSE(table->isAncestorOf(now)) << now->objectName().toStdString();
    sheet.CloseAsCancelled();
}

} // namespace
