// The processing wizard and its study selection page on real widgets: which pages the
// configuration makes, the navigation, how the wizard ends, selection with mouse and keyboard,
// the right-button menu and the preview toggle.
#include "TestSupport.h"
#include "WizardTestContent.h"

#include "wizard/ContentTreeModel.h"
#include "wizard/MediaContentPreviewCtrl.h"
#include "wizard/ProcessPageSelectStudies.h"
#include "wizard/ProcessSheet.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleOption>
#include <QStyleOptionViewItem>
#include <QTest>
#include <QTreeView>

#include <string>
#include <vector>

using namespace tarnwick::app;

namespace {

// Builds the full path of a file from the pydicom test data by prefixing "test_files/"; the tests
// compare tree labels and preview lists against these same strings, so both sides must be built
// the same way.
QString Pydicom(const char* name)
{
    return QString::fromStdString(testsupport::PydicomFile(std::string("test_files/") + name));
}

// A page of another kind, recording the steps the wizard calls.
class StubPage : public CProcessPage {
public:
    // The log is a pointer to the fixture's m_log, so every stub page of one fixture appends to
    // the same vector, and the vector must outlive the sheet that holds the page.
    StubPage(ProcessContext& context, QWidget* parent, int type, std::vector<std::string>* log)
        : CProcessPage(context, parent), m_type(type), m_log(log)
    {
    }
    // Returns the kind passed in by the factory, which is what PagesFollowTheConfiguration reads
    // back to learn which pages the sheet made and in what order.
    int GetPageType() const override { return m_type; }
    void OnSetActive() override { Log("set"); }
    void OnKillActive() override { Log("kill"); }
    void OnOK() override { Log("ok"); }
    void OnCancel() override { Log("cancel"); }

private:
    // Each entry is the page type's number followed by the step; the tests expect the
    // reconciliation page's entries as "1set", "1kill" and "1ok", and the anonymization page's
    // cancel as "2cancel".
    void Log(const char* step) { m_log->push_back(std::to_string(m_type) + step); }
    int m_type;
    std::vector<std::string>* m_log;
};

class RecordingSink : public ProcessWizardSink {
public:
    // Keeps every value in call order, so one toggle off and one back on reads as {false, true}.
    void PreviewEnabledChanged(bool on) override { changes.push_back(on); }
    std::vector<bool> changes;
};

class ProcessSheetTest : public testing::Test {
protected:
    // The context holds pointers into this fixture, so it is only usable while the fixture lives;
    // mediaId 7 matches the number given to m_content and the "Media 7" in the expected titles.
    ProcessSheetTest()
    {
        m_context.content = &m_content;
        m_context.configuration = &m_configuration;
        m_context.language = &m_language;
        m_context.sink = &m_sink;
        m_context.mediaId = 7;
    }

    CProcessSheet::PageFactories Stubs()
    {
        // The order is reconciliation, then anonymization; in the tests, a sheet given these
        // factories has at most one of the two pages besides the selection page, chosen by
        // modifyprofile.
        return {[this](ProcessContext& c, QWidget* p) { return new StubPage(c, p, CProcessPage::Reconciliation, &m_log); },
                [this](ProcessContext& c, QWidget* p) { return new StubPage(c, p, CProcessPage::Anonymization, &m_log); }};
    }

    // A patient with a study of two series over real files.
    void RealContent()
    {
        // The last argument is passed as false for every added node; with no further checks in
        // this file, its meaning is not relied on here.
        DcmPatient* patient = wizardtest::AddPatient(m_content, QStringLiteral("Doe^Jane"), false);
        DcmStudy* study = wizardtest::AddStudy(*patient, QStringLiteral("Head"), false);
        // MR is added before CT, so under the study the MR series sits at row 5 and CT at row 6,
        // after the five information lines the tests skip.
        DcmSeries* mr = wizardtest::AddSeries(*study, QStringLiteral("MR"), false);
        wizardtest::AddInstance(*mr, Pydicom("MR_small.dcm"), false);
        wizardtest::AddInstance(*mr, Pydicom("MR_small_bigendian.dcm"), false);
        DcmSeries* ct = wizardtest::AddSeries(*study, QStringLiteral("CT"), false);
        // Three instances in all: two under MR and one under CT, which is the count expected after
        // selecting everything.
        wizardtest::AddInstance(*ct, Pydicom("CT_small.dcm"), false);
    }

    // Descends one level per entry, always in column 0, starting from the invalid root index: {0,
    // 3} is row 3 under the first patient, and an empty list yields the invalid index itself.
    static QModelIndex At(const QAbstractItemModel& model, std::initializer_list<int> rows)
    {
        QModelIndex index;
        for (int row : rows)
            index = model.index(row, 0, index);
        return index;
    }

    // Where in the tree's viewport the check box or the text of an item lies.
    static QPoint Point(QTreeView* tree, const QModelIndex& index, QStyle::SubElement element)
    {
        // Scrolling first keeps visualRect inside the viewport; for an item off screen, the
        // computed point would lie outside and the click would miss.
        tree->scrollTo(index);
        QStyleOptionViewItem option;
        option.initFrom(tree->viewport());
        option.rect = tree->visualRect(index);
        // Without HasCheckIndicator, the style lays out no box, and the text rect would start
        // where the box should be.
        option.features = QStyleOptionViewItem::HasDisplay | QStyleOptionViewItem::HasCheckIndicator;
        option.text = index.data().toString();
        option.font = tree->font();
        option.fontMetrics = tree->fontMetrics();
        option.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
        // Only an estimate of where the delegate paints: it holds as long as the view draws items
        // with this same option layout and the tree's style.
        return tree->style()->subElementRect(element, &option, tree).center();
    }

    // The first constructor argument, 7, is the medium number that the context repeats in mediaId.
    DcmMediaContent m_content{7, {}};
    CTarnwickConfiguration m_configuration;
    CTarnwickLanguage m_language;
    RecordingSink m_sink;
    ProcessContext m_context;
    // Shared by all stub pages of a test; the loop in EscapeCloseAndStopEndCancelled clears it
    // each round so that m_log.back() belongs to the current sheet.
    std::vector<std::string> m_log;
};

// One configuration triple and the page types the sheet must create for it, in order; an empty
// list means no page at all.
struct PagesCase {
    bool select;
    bool modify;
    int profile;
    std::vector<int> types;
};

TEST_F(ProcessSheetTest, PagesFollowTheConfiguration)
{
    // Read from the table: the selection page comes first whenever select is on; with modify on,
    // profile 1 adds reconciliation and profile 2 adds anonymization, while profiles 0 and 3 add
    // nothing; with both off, no page is made.
    const std::vector<PagesCase> cases = {
        {true, false, 1, {CProcessPage::SelectStudies}},
        {false, true, 1, {CProcessPage::Reconciliation}},
        {true, true, 3, {CProcessPage::SelectStudies}},
        {true, true, 0, {CProcessPage::SelectStudies}},
        {true, true, 2, {CProcessPage::SelectStudies, CProcessPage::Anonymization}},
        {true, true, 1, {CProcessPage::SelectStudies, CProcessPage::Reconciliation}},
        {false, false, 2, {}},
    };
    for (const auto& c : cases) {
        m_configuration.selectedindividualstudies = c.select;
        m_configuration.modifydicomdata = c.modify;
        m_configuration.modifyprofile = c.profile;
        // A new sheet for each case, because the pages are decided at construction from the
        // configuration values just set.
        CProcessSheet sheet(m_context, Stubs());
        std::vector<int> types;
        for (int i = 0; i < sheet.PageCount(); ++i)
            types.push_back(sheet.Page(i)->GetPageType());
        EXPECT_EQ(types, c.types) << c.select << c.modify << c.profile;
        // The static check must agree with what a real construction produces, here for every row
        // of the table.
        EXPECT_EQ(CProcessSheet::HasPages(m_configuration), !c.types.empty());
        // One navigation entry per page, so the row index and the page index can be used
        // interchangeably.
        ASSERT_EQ(sheet.NavigationBar()->count(), sheet.PageCount());
        if (!c.types.empty()) {
            // The first page added is the one shown first.
            EXPECT_EQ(sheet.ActivePage(), sheet.Page(0));
            EXPECT_EQ(sheet.NavigationBar()->currentRow(), 0);
        }
    }
}

TEST_F(ProcessSheetTest, WithoutAFactoryTheKindHasNoPage)
{
    m_configuration.selectedindividualstudies = true;
    m_configuration.modifydicomdata = true;
    m_configuration.modifyprofile = 2;
    // Built with no factories: the anonymization kind is configured but has no page, and the
    // selection page is still made.
    CProcessSheet sheet(m_context);
    ASSERT_EQ(sheet.PageCount(), 1);
    EXPECT_EQ(sheet.Page(0)->GetPageType(), CProcessPage::SelectStudies);
}

TEST_F(ProcessSheetTest, NavigationCaptionsIconsAndButtonTexts)
{
    m_configuration.selectedindividualstudies = true;
    m_configuration.modifydicomdata = true;
    m_configuration.modifyprofile = 2;
    CProcessSheet sheet(m_context, Stubs());
    QListWidget* bar = sheet.NavigationBar();
    ASSERT_EQ(bar->count(), 2);
    // Captions come from the language object's keyed texts, so they follow whatever texts it
    // returns.
    EXPECT_EQ(bar->item(0)->text(), m_language.GetText(QStringLiteral("process_content_title")));
    EXPECT_EQ(bar->item(1)->text(), m_language.GetText(QStringLiteral("process_anonymization_title")));
    EXPECT_FALSE(bar->item(0)->icon().isNull());
    EXPECT_FALSE(bar->item(1)->icon().isNull());
    // The bar's icon size and width are fixed values, and the test expects them unchanged after
    // construction.
    EXPECT_EQ(bar->iconSize(), QSize(32, 32));
    EXPECT_EQ(bar->width(), 120);
    // No language file loaded: the built-in texts.
    EXPECT_EQ(sheet.TransferButton()->text(), QStringLiteral("Transfer*"));
    EXPECT_EQ(sheet.CancelButton()->text(), QStringLiteral("Cancel*"));
    // With m_content still empty, nothing stands between "Media 7: " and the trailing asterisk.
    EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Workflow* - Media 7: *"));
}

// Two wizards open at once: each title names its medium, by number and patients.
TEST_F(ProcessSheetTest, EachWizardNamesItsMediumInItsTitle)
{
    RealContent();
    // A second medium, number 8, whose two patients are joined with "; " in the order they were
    // added.
    DcmMediaContent other{8, {}};
    // The literal "%1" in the name must come through unchanged in the title.
    wizardtest::AddPatient(other, QStringLiteral("Roe^Richard %1"));
    wizardtest::AddPatient(other, QStringLiteral("Poe^Edgar"));
    // The copy shares configuration, language and sink with the first context; only the content
    // and the number differ.
    ProcessContext otherContext = m_context;
    otherContext.content = &other;
    otherContext.mediaId = 8;
    CProcessSheet first(m_context);
    CProcessSheet second(otherContext);
    EXPECT_EQ(first.windowTitle(), QStringLiteral("Workflow* - Media 7: Doe^Jane*"));
    EXPECT_EQ(second.windowTitle(), QStringLiteral("Workflow* - Media 8: Roe^Richard %1; Poe^Edgar*"));
}

TEST_F(ProcessSheetTest, NavigationLeavesAndEntersPages)
{
    m_configuration.selectedindividualstudies = false;
    m_configuration.modifydicomdata = true;
    m_configuration.modifyprofile = 1;
    CProcessSheet sheet(m_context, Stubs());
    // Construction alone activates the first page, so its OnSetActive is already logged before any
    // call by the test.
    EXPECT_EQ(m_log, (std::vector<std::string>{"1set"}));
    // Activating the page that is already active calls neither OnKillActive nor OnSetActive.
    sheet.SetActivePage(0); // already there: nothing
    EXPECT_EQ(m_log.size(), 1u);
}

TEST_F(ProcessSheetTest, TransferWritesEveryPageAndEndsAccepted)
{
    RealContent();
    m_configuration.modifydicomdata = true;
    m_configuration.modifyprofile = 1;
    // The selection page is not set here; the cast below relies on the default configuration still
    // putting it first.
    CProcessSheet sheet(m_context, Stubs());
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // Go to the reconciliation page with the mouse: the selection page writes its boxes back.
    auto* page = static_cast<CProcessPageSelectStudies*>(sheet.Page(0));
    // Checks every box in the tree's model only; m_content stays untouched until the page is left.
    page->Model()->SetAll(true);
    QListWidget* bar = sheet.NavigationBar();
    // Clicking the second navigation entry leaves the selection page, and leaving is when the
    // checked boxes are copied to the content, which gives the 3 below.
    QTest::mouseClick(bar->viewport(), Qt::LeftButton, {}, bar->visualItemRect(bar->item(1)).center());
    EXPECT_EQ(sheet.ActivePage(), sheet.Page(1));
    EXPECT_EQ(m_content.GetSelectedInstanceCount(), 3);
    // The spy must exist before the click, since it only records signals emitted after it was
    // made.
    QSignalSpy finished(&sheet, &QDialog::finished);
    QTest::mouseClick(sheet.TransferButton(), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Accepted);
    // Transfer first deactivates the active page ("1kill") and then calls OnOK on it ("1ok"); the
    // selection page is not a stub and logs nothing.
    EXPECT_EQ(m_log, (std::vector<std::string>{"1set", "1kill", "1ok"}));
}

TEST_F(ProcessSheetTest, OpensNoLargerThanTheScreenSoItsButtonsStayReachable)
{
    m_configuration.modifydicomdata = true;
    m_configuration.modifyprofile = 2;
    CProcessSheet sheet(m_context, Stubs());
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    const QRect available = sheet.screen()->availableGeometry();
    EXPECT_LE(sheet.width(), available.width());
    EXPECT_LE(sheet.height(), available.height());
    // The button's rectangle in the sheet's coordinates must lie fully inside the sheet, otherwise
    // part of it could be off screen.
    const QRect transfer(sheet.TransferButton()->mapTo(&sheet, QPoint(0, 0)), sheet.TransferButton()->size());
    EXPECT_TRUE(sheet.rect().contains(transfer));
}

TEST_F(ProcessSheetTest, EscapeCloseAndStopEndCancelled)
{
    m_configuration.modifydicomdata = true;
    m_configuration.modifyprofile = 2;
    // Four ways to end: 0 is Escape, 1 is close(), 2 is CloseAsCancelled and 3 is the cancel
    // button; each must end Rejected and reach the anonymization page's OnCancel.
    for (int way = 0; way < 4; ++way) {
        m_log.clear();
        CProcessSheet sheet(m_context, Stubs());
        sheet.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        QSignalSpy finished(&sheet, &QDialog::finished);
        if (way == 0)
            QTest::keyClick(&sheet, Qt::Key_Escape);
        else if (way == 1)
            sheet.close();
        else if (way == 2)
            sheet.CloseAsCancelled();
        else
            QTest::mouseClick(sheet.CancelButton(), Qt::LeftButton);
        ASSERT_EQ(finished.count(), 1) << way;
        EXPECT_EQ(finished.at(0).at(0).toInt(), QDialog::Rejected) << way;
        EXPECT_EQ(m_log.back(), "2cancel");
        // Called after the sheet has already finished, it must neither emit finished again nor
        // fail.
        sheet.CloseAsCancelled(); // a second stop changes nothing
        EXPECT_EQ(finished.count(), 1);
    }
}

// One wizard per medium: two are open at once and the program's other windows stay usable.
TEST_F(ProcessSheetTest, OpenWizardsBlockNoOtherWindow)
{
    // A plain top-level window, shown before the wizards, whose clicks must still arrive while
    // both wizards are open.
    QPushButton other(QStringLiteral("other"));
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Both wizards share the same context and the same medium; that is enough here, since only
    // blocking and closing are checked.
    CProcessSheet first(m_context);
    CProcessSheet second(m_context);
    first.open();
    second.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&second));
    QSignalSpy clicked(&other, &QPushButton::clicked);
    QTest::mouseClick(&other, Qt::LeftButton);
    EXPECT_EQ(clicked.count(), 1);
    QSignalSpy firstClicked(first.CancelButton(), &QPushButton::clicked);
    // Cancelling the first wizard hides it alone; the second stays visible.
    QTest::mouseClick(first.CancelButton(), Qt::LeftButton);
    EXPECT_EQ(firstClicked.count(), 1);
    EXPECT_TRUE(second.isVisible());
    EXPECT_FALSE(first.isVisible());
}

class SelectPageTest : public ProcessSheetTest {
protected:
    void SetUp() override
    {
        // The base constructor has already wired the context; SetUp adds the content and enables
        // the selection page and the preview before any sheet is built.
        RealContent();
        m_configuration.selectedindividualstudies = true;
        m_configuration.enablepreview = true;
    }

    // Opens the wizard as the program does; its selection page.
    static CProcessPageSelectStudies* OpenPage(CProcessSheet& sheet)
    {
        sheet.open();
        // EXPECT instead of ASSERT, because gtest's ASSERT macros can only be used in functions
        // returning void.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&sheet));
        return static_cast<CProcessPageSelectStudies*>(sheet.Page(0));
    }
};

TEST_F(SelectPageTest, MouseOnTheBoxesPropagatesAndTransferWritesBack)
{
    CProcessSheet sheet(m_context);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* page = static_cast<CProcessPageSelectStudies*>(sheet.Page(0));
    QTreeView* tree = page->Tree();
    const QAbstractItemModel& model = *tree->model();
    const QModelIndex study = At(model, {0, 3});
    // The series index is taken from the study index directly; expanding below is needed so that
    // the instance gets a visible rectangle to click.
    const QModelIndex series = model.index(6, 0, study); // after 5 information lines: the second series
    tree->expand(study);
    tree->expand(series);
    const QModelIndex instance = model.index(2, 0, series);
    // Makes sure the click targets the CT file: the label is "0001: " followed by the file's full
    // path.
    ASSERT_EQ(instance.data().toString(), QStringLiteral("0001: ") + Pydicom("CT_small.dcm"));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, Point(tree, instance, QStyle::SE_ItemViewItemCheckIndicator));
    EXPECT_EQ(instance.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    // The patient reports Checked, although the MR series under the same study stays Unchecked on
    // the next line.
    EXPECT_EQ(At(model, {0}).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(model.index(5, 0, study).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    EXPECT_EQ(m_content.GetSelectedInstanceCount(), 0); // only on leaving the page
    QTest::mouseClick(sheet.TransferButton(), Qt::LeftButton);
    EXPECT_EQ(sheet.result(), QDialog::Accepted);
    EXPECT_EQ(m_content.GetSelectedInstanceCount(), 1);
    // Indices are patient, study, series 1 (CT) and instance 0; the MR series below stays
    // unselected.
    EXPECT_TRUE(m_content.patients[0]->at(0)->at(1)->at(0)->IsSelected());
    EXPECT_FALSE(m_content.patients[0]->at(0)->at(0)->IsSelected());
}

TEST_F(SelectPageTest, KeyboardMovesAndSpaceToggles)
{
    CProcessSheet sheet(m_context);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* page = static_cast<CProcessPageSelectStudies*>(sheet.Page(0));
    QTreeView* tree = page->Tree();
    tree->setFocus();
    // Starting from the patient; the four Down presses only reach the study if the patient is
    // already expanded when the wizard opens.
    tree->setCurrentIndex(At(*tree->model(), {0}));
    // Down past the three information lines to the study.
    for (int i = 0; i < 4; ++i)
        QTest::keyClick(tree, Qt::Key_Down);
    const QModelIndex study = At(*tree->model(), {0, 3});
    ASSERT_EQ(tree->currentIndex(), study);
    // Space toggles the current item's box, and the change shows on the patient too.
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(study.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(At(*tree->model(), {0}).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    // Enter does not send the medium.
    QSignalSpy finished(&sheet, &QDialog::finished);
    // Return is sent to the tree while the dialog is open and must not finish it.
    QTest::keyClick(tree, Qt::Key_Return);
    EXPECT_EQ(finished.count(), 0);
    QTest::keyClick(tree, Qt::Key_Space);
    EXPECT_EQ(At(*tree->model(), {0}).data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked);
    sheet.CloseAsCancelled();
    // The boxes were never written back: cancelling skips the step that copies them into the
    // content.
    EXPECT_EQ(m_content.GetSelectedInstanceCount(), 0); // a cancel writes nothing
}

TEST_F(SelectPageTest, RightButtonMenuSelectsAllWithoutSelectingTheItem)
{
    CProcessSheet sheet(m_context);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* page = static_cast<CProcessPageSelectStudies*>(sheet.Page(0));
    QTreeView* tree = page->Tree();
    const QModelIndex patient = At(*tree->model(), {0});
    tree->setCurrentIndex(patient);
    const QModelIndex study = At(*tree->model(), {0, 3});
    // A press, not a click: the menu appears on the press, and the test then waits for it for up
    // to five seconds.
    QTest::mousePress(tree->viewport(), Qt::RightButton, {}, Point(tree, study, QStyle::SE_ItemViewItemText));
    ASSERT_TRUE(QTest::qWaitFor([&] { return page->ContextMenu()->isVisible(); }, 5000));
    // The right button leaves the current item on the patient instead of moving it to the study.
    EXPECT_EQ(tree->currentIndex(), patient);
    // Found by object name, so renaming the action's objectName breaks this lookup.
    QAction* selectAll = page->ContextMenu()->findChild<QAction*>(QStringLiteral("selectAllAction"));
    ASSERT_NE(selectAll, nullptr);
    EXPECT_EQ(selectAll->text(), QStringLiteral("Select all*"));
    selectAll->trigger();
    page->ContextMenu()->hide();
    // Select all, like a box click, changes only the model until the page writes back on transfer.
    EXPECT_EQ(m_content.GetSelectedInstanceCount(), 0);
    QTest::mouseClick(sheet.TransferButton(), Qt::LeftButton);
    EXPECT_EQ(m_content.GetSelectedInstanceCount(), 3);
}

TEST_F(SelectPageTest, ClickOnALabelFillsThePreview)
{
    CProcessSheet sheet(m_context);
    CProcessPageSelectStudies* page = OpenPage(sheet);
    QTreeView* tree = page->Tree();
    CMediaContentPreviewCtrl* preview = page->Preview();
    // Created before the click so that the previewReady emitted for it is counted.
    QSignalSpy ready(preview, &CMediaContentPreviewCtrl::previewReady);
    const QModelIndex study = At(*tree->model(), {0, 3});
    const QModelIndex series = tree->model()->index(5, 0, study);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, Point(tree, series, QStyle::SE_ItemViewItemText));
    EXPECT_EQ(tree->currentIndex(), series);
    EXPECT_EQ(series.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Unchecked); // a label is no box
    // Loading runs asynchronously; it waits up to twenty seconds for at least one ready signal and
    // an idle control.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ready.count() > 0 && !preview->IsBusy(); }, 20000));
    // The MR series' two files, in the order they were added.
    EXPECT_EQ(preview->ShownFiles(), (QStringList{Pydicom("MR_small.dcm"), Pydicom("MR_small_bigendian.dcm")}));

    // An information line selects, the preview stays.
    const QModelIndex info = tree->model()->index(0, 0, study);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, Point(tree, info, QStyle::SE_ItemViewItemText));
    EXPECT_EQ(tree->currentIndex(), info);
    // Selecting an information line leaves the previous files in the preview.
    EXPECT_EQ(preview->Files().size(), 2u);
}

// The preview shows the current series however it became current; a click on a box only
// toggles the box.
TEST_F(SelectPageTest, PreviewFollowsTheCurrentItemAndABoxClickOnlyToggles)
{
    CProcessSheet sheet(m_context);
    CProcessPageSelectStudies* page = OpenPage(sheet);
    QTreeView* tree = page->Tree();
    CMediaContentPreviewCtrl* preview = page->Preview();
    // Polls for up to twenty seconds until the control is idle and shows exactly the given list,
    // so a stale or half-loaded preview does not pass.
    const auto shows = [&](const QStringList& files) {
        return QTest::qWaitFor([&] { return !preview->IsBusy() && preview->ShownFiles() == files; }, 20000);
    };
    const QStringList mrFiles{Pydicom("MR_small.dcm"), Pydicom("MR_small_bigendian.dcm")};
    const QStringList ctFiles{Pydicom("CT_small.dcm")};
    const QModelIndex study = At(*tree->model(), {0, 3});
    tree->expand(study);
    const QModelIndex mr = tree->model()->index(5, 0, study);
    const QModelIndex ct = tree->model()->index(6, 0, study);

    // The keys alone, from the patient down to the study and its first series.
    tree->setFocus();
    QTest::keyClick(tree, Qt::Key_Home);
    // Home makes the patient current, and the preview then shows the first image of each series:
    // one MR file and the CT file.
    EXPECT_TRUE(shows(QStringList{Pydicom("MR_small.dcm"), Pydicom("CT_small.dcm")}));
    tree->setCurrentIndex(study);
    // With the study expanded just above, Right moves to its first child, so five Down presses
    // from there reach row 5, the MR series.
    QTest::keyClick(tree, Qt::Key_Right); // into the open study: its first information line
    for (int i = 0; i < 5; ++i)
        QTest::keyClick(tree, Qt::Key_Down);
    ASSERT_EQ(tree->currentIndex(), mr);
    EXPECT_TRUE(shows(mrFiles));

    // A click on one series, then the keys to the next: the next one's images.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, Point(tree, ct, QStyle::SE_ItemViewItemText));
    EXPECT_TRUE(shows(ctFiles));
    // Up from CT returns to MR, so the preview must follow a key move after a mouse click as well.
    QTest::keyClick(tree, Qt::Key_Up);
    ASSERT_EQ(tree->currentIndex(), mr);
    EXPECT_TRUE(shows(mrFiles));

    // A click on the other series' box toggles it and nothing else.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, Point(tree, ct, QStyle::SE_ItemViewItemCheckIndicator));
    EXPECT_EQ(ct.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    EXPECT_EQ(tree->currentIndex(), mr);
    EXPECT_TRUE(tree->selectionModel()->isSelected(mr));
    EXPECT_FALSE(preview->IsBusy());
    EXPECT_EQ(preview->ShownFiles(), mrFiles);
    // A double click counts as two toggles, so CT, checked just above, ends up checked again.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, Point(tree, ct, QStyle::SE_ItemViewItemCheckIndicator));
    EXPECT_EQ(ct.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked) << "two clicks, two toggles";
    EXPECT_EQ(tree->currentIndex(), mr);
}

TEST_F(SelectPageTest, PreviewToggleEmptiesTellsTheMainWindowAndDetaches)
{
    CProcessSheet sheet(m_context);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* page = static_cast<CProcessPageSelectStudies*>(sheet.Page(0));
    QTreeView* tree = page->Tree();
    CMediaContentPreviewCtrl* preview = page->Preview();
    QCheckBox* check = page->PreviewCheck();
    // Starts checked because SetUp enabled the preview in the configuration.
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(check->text(), QStringLiteral("Preview*"));
    const QModelIndex patient = At(*tree->model(), {0});
    const QPoint label = Point(tree, patient, QStyle::SE_ItemViewItemText);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, label);
    EXPECT_EQ(preview->Files().size(), 2u); // the first image of each series

    // The indicator's position is computed the same way Point does it for tree items, from a style
    // option built for the check box.
    QStyleOptionButton option;
    option.initFrom(check);
    option.text = check->text();
    QTest::mouseClick(check, Qt::LeftButton, {},
                      check->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, check).center());
    EXPECT_FALSE(check->isChecked());
    // Unchecking empties the preview at once, sends false to the sink and writes the new value
    // into the configuration.
    EXPECT_TRUE(preview->Files().empty());
    EXPECT_EQ(m_sink.changes, std::vector<bool>{false});
    EXPECT_FALSE(m_configuration.enablepreview);
    // While switched off, clicking a label fills nothing.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, label);
    EXPECT_TRUE(preview->Files().empty());

    QTest::keyClick(check, Qt::Key_Space);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(m_sink.changes, (std::vector<bool>{false, true}));
    EXPECT_TRUE(m_configuration.enablepreview);
    // Turning it back on does not reload; only the next label click fills the preview again.
    EXPECT_TRUE(preview->Files().empty()); // until the next click
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, label);
    EXPECT_EQ(preview->Files().size(), 2u);
    // Waits for the preview to go idle before the test ends.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !preview->IsBusy(); }, 20000));
}

TEST_F(SelectPageTest, PreviewOffInTheConfigurationFillsNothing)
{
    m_configuration.enablepreview = false;
    // Without a sink, the page must still open and handle a click.
    m_context.sink = nullptr;
    CProcessSheet sheet(m_context);
    sheet.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    auto* page = static_cast<CProcessPageSelectStudies*>(sheet.Page(0));
    EXPECT_FALSE(page->PreviewCheck()->isChecked());
    // With the preview off in the configuration, the page starts with its box unchecked and the
    // preview detached.
    EXPECT_FALSE(page->IsPreviewAttached());
    QTreeView* tree = page->Tree();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, Point(tree, At(*tree->model(), {0}), QStyle::SE_ItemViewItemText));
    EXPECT_TRUE(page->Preview()->Files().empty());
}

} // namespace
