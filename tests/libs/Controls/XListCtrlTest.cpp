// The report list driven by mouse and keys as a user would, with the signals the windows rely on.
#include "CSortedXListCtrl.h"
#include "CXHeaderCtrl.h"
#include "XListModel.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>

// Failures show texts as texts.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
// The printer sits in Qt's namespace so googletest finds it through argument-dependent lookup for
// QString.
QT_END_NAMESPACE

namespace {

using Signal = QList<QVariant>;
// Builds the argument list a QSignalSpy records for a (row, column) signal, so spy entries compare
// directly.
Signal At(int row, int column) { return {row, column}; }

// Fixture that shows a sorted report list with a fatal model tester. The window is activated so
// that in-place edits and combos can receive keyboard focus.
class XListCtrlTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_list = std::make_unique<CSortedXListCtrl>();
        m_tester = std::make_unique<QAbstractItemModelTester>(m_list->GetModel(),
                                                              QAbstractItemModelTester::FailureReportingMode::Fatal);
        m_list->resize(640, 320);
        m_list->show();
        m_list->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_list.get()));
    }
    void TearDown() override
    {
        m_tester.reset();
        m_list.reset();
    }

    // Columns "Name" (with a header box when asked), "Value", "Action"; rows of texts.
    void Fill(const QStringList& names, int headerBox = kNoCheckbox)
    {
        // Three columns, 200 px each. Rows are appended by inserting at the current count.
        m_list->InsertColumn(0, "Name", Qt::AlignLeft, 200, headerBox);
        m_list->InsertColumn(1, "Value", Qt::AlignLeft, 200);
        m_list->InsertColumn(2, "Action", Qt::AlignLeft, 200);
        for (const QString& name : names)
            m_list->InsertItem(m_list->GetItemCount(), name);
    }
    QWidget* Viewport() const { return m_list->viewport(); }
    QPoint CellCentre(int row, int column) const
    {
        return m_list->visualRect(m_list->GetModel()->index(row, column)).center();
    }
    void Click(const QPoint& pos) { QTest::mouseClick(Viewport(), Qt::LeftButton, {}, pos); }
    void ClickHeaderBox(int column)
    {
        QTest::mouseClick(m_list->GetHeaderCtrl()->viewport(), Qt::LeftButton, {},
                          m_list->GetHeaderCtrl()->CheckboxRect(column).center());
    }
    void ClickHeading(int column)
    {
        CXHeaderCtrl* header = m_list->GetHeaderCtrl();
        // The click point is 20 px short of the section's right edge, at half the header's height.
        // sectionViewportPosition accounts for horizontal scrolling.
        const QPoint pos(header->sectionViewportPosition(column) + header->sectionSize(column) - 20, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, pos);
    }
    // Reads the texts in the list's current row order, so after sorting it shows the new order.
    QStringList Column(int column) const
    {
        QStringList texts;
        for (int row = 0; row < m_list->GetItemCount(); ++row)
            texts << m_list->GetItemText(row, column);
        return texts;
    }

    std::unique_ptr<CSortedXListCtrl> m_list;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
};

// Every call names a row or column outside the 1×3 list, or a negative one. Each returns its
// failure value, and the last checks show the real cell unchanged.
TEST_F(XListCtrlTest, OperationsOutsideTheListAnswerTheirFailureValueAndChangeNothing)
{
    Fill({"Doe^John"});
    m_list->SetCheckbox(0, 1, kChecked);
    EXPECT_EQ(m_list->InsertItem(-1, "x"), -1);
    EXPECT_FALSE(m_list->DeleteItem(1));
    EXPECT_FALSE(m_list->DeleteColumn(3));
    EXPECT_FALSE(m_list->SetItemText(1, 0, "x"));
    EXPECT_FALSE(m_list->SetItemText(0, 3, "x"));
    EXPECT_FALSE(m_list->SetCheckbox(0, -1, kChecked));
    EXPECT_FALSE(m_list->SetComboBox(2, 0, true, {"a"}));
    EXPECT_FALSE(m_list->SetButton(0, 5, "Echo"));
    EXPECT_FALSE(m_list->SetProgress(-1, 0));
    EXPECT_FALSE(m_list->SetItemData(1, 7));
    EXPECT_EQ(m_list->GetItemText(0, 3), QString());
    EXPECT_EQ(m_list->GetComboSel(1, 0), -1);
    EXPECT_EQ(m_list->GetCheckbox(0, 3), kNoCheckbox);
    // Item data of a missing row reads as 0.
    EXPECT_EQ(m_list->GetItemData(4), 0u);
    EXPECT_EQ(m_list->GetItemCount(), 1);
    EXPECT_EQ(m_list->GetItemText(0, 0), "Doe^John");
    EXPECT_EQ(m_list->GetCheckbox(0, 1), kChecked);
}

TEST_F(XListCtrlTest, CellBoxesToggleByClickAndTheHeaderBoxMirrorsEveryBoxChecked)
{
    // The header box is checked only when every cell box in the column is checked. Starting
    // unchecked, checked, checked gives unchecked. A click on row 0 makes all checked, and a click
    // on row 2 unchecks one again.
    Fill({"CT", "MR", "US"}, kUnchecked);
    m_list->SetCheckbox(0, 0, kUnchecked);
    m_list->SetCheckbox(1, 0, kChecked);
    m_list->SetCheckbox(2, 0, kChecked);
    EXPECT_EQ(m_list->GetHeaderCheckbox(0), kUnchecked);
    QSignalSpy clicked(m_list.get(), &CXListCtrl::checkboxClicked);

    Click(m_list->CheckboxRect(0, 0).center());
    EXPECT_EQ(m_list->GetCheckbox(0, 0), kChecked);
    EXPECT_EQ(m_list->GetHeaderCheckbox(0), kChecked);
    // The click marks only that cell, and through it the whole list, as modified.
    EXPECT_TRUE(m_list->GetModified(0, 0));
    EXPECT_FALSE(m_list->GetModified(1, 0));
    EXPECT_TRUE(m_list->GetListModified());
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0), At(0, 0));

    Click(m_list->CheckboxRect(2, 0).center());
    EXPECT_EQ(m_list->GetCheckbox(2, 0), kUnchecked);
    EXPECT_EQ(m_list->GetHeaderCheckbox(0), kUnchecked);

    // A click on the text beside the box does not toggle it.
    Click(CellCentre(1, 0) + QPoint(60, 0));
    EXPECT_EQ(m_list->GetCheckbox(1, 0), kChecked);
    EXPECT_EQ(clicked.count(), 2);

    // Pressed on the box but released elsewhere: nothing.
    QTest::mousePress(Viewport(), Qt::LeftButton, {}, m_list->CheckboxRect(1, 0).center());
    QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, CellCentre(1, 1));
    EXPECT_EQ(m_list->GetCheckbox(1, 0), kChecked);
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(XListCtrlTest, HeaderBoxClickTogglesTheWholeColumnAndAlwaysReports)
{
    // Row 1 is given no box here, to show the header click leaves such cells alone.
    Fill({"CT", "MR", "US"}, kUnchecked);
    // Column 3 has a header box but no cell boxes, so a click toggles only the header box itself.
    m_list->InsertColumn(3, "Send", Qt::AlignLeft, 80, kChecked); // a column without cell boxes
    m_list->SetCheckbox(0, 0, kUnchecked);
    m_list->SetCheckbox(2, 0, kChecked);
    QSignalSpy clicked(m_list.get(), &CXListCtrl::checkboxClicked);
    QSignalSpy columnClicked(m_list.get(), &CXListCtrl::columnClicked);
    // Sorting on column 1 is switched on so the test can show that header-box clicks neither sort
    // nor move the sort column.
    m_list->EnableSorting(1);

    ClickHeaderBox(0);
    EXPECT_EQ(m_list->GetHeaderCheckbox(0), kChecked);
    EXPECT_EQ(m_list->GetCheckbox(0, 0), kChecked);
    EXPECT_EQ(m_list->GetCheckbox(1, 0), kNoCheckbox); // a cell without a box stays without one
    EXPECT_EQ(m_list->GetCheckbox(2, 0), kChecked);
    EXPECT_TRUE(m_list->GetModified(0, 0));
    EXPECT_TRUE(m_list->GetModified(2, 0));
    ClickHeaderBox(0);
    EXPECT_EQ(m_list->GetCheckbox(0, 0), kUnchecked);
    EXPECT_EQ(m_list->GetCheckbox(2, 0), kUnchecked);
    ClickHeaderBox(3);
    EXPECT_EQ(m_list->GetHeaderCheckbox(3), kUnchecked);
    // Three header-box clicks give three signals with row -1 for the column: (-1, 0), (-1, 0),
    // (-1, 3). Each click also emits columnClicked.
    EXPECT_EQ(clicked.size(), 3);
    EXPECT_EQ(clicked.at(0), At(-1, 0));
    EXPECT_EQ(clicked.at(2), At(-1, 3));
    EXPECT_EQ(columnClicked.size(), 3);
    // A click on a header box never sorts.
    EXPECT_EQ(m_list->GetSortColumn(), 1);
    EXPECT_EQ(Column(0), QStringList({"CT", "MR", "US"}));

    // Pressed on the header box, released outside it: unchanged.
    CXHeaderCtrl* header = m_list->GetHeaderCtrl();
    QTest::mousePress(header->viewport(), Qt::LeftButton, {}, header->CheckboxRect(0).center());
    QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, header->CheckboxRect(0).center() + QPoint(80, 0));
    EXPECT_EQ(m_list->GetHeaderCheckbox(0), kUnchecked);
    EXPECT_EQ(clicked.size(), 3);
}

// ---------------------------------------------------------------- in-place edit

struct EditCase {
    const char* name;
    const char* typed;      // keys typed after the edit opened (the text is selected)
    Qt::Key finish;         // Return, Escape, or Key_unknown for a click on another cell
    bool parentAccepts;
    const char* expectedText;
    bool expectedModified;
    int expectedEditEnds;
};
void PrintTo(const EditCase& c, std::ostream* out) { *out << c.name; }

class XListCtrlEditTest : public XListCtrlTest, public testing::WithParamInterface<EditCase> {};

TEST_P(XListCtrlEditTest, EndsAsTheUserAndTheParentDecide)
{
    const EditCase& c = GetParam();
    Fill({"Doe^John", "Roe^Jane"});
    // Both rows' value cells are editable. Row 1 is the target of the click-away case.
    m_list->SetEdit(0, 1);
    m_list->SetEdit(1, 1);
    m_list->SetItemText(0, 1, "ANON");
    m_list->SetItemText(1, 1, "PAT 9");
    int asked = 0;
    // The handler is asked once per commit attempt, with the edit's text, and its answer decides
    // whether the text is stored. An empty typed string leaves "ANON" in the edit.
    m_list->SetEndEditHandler([&](int row, int column, const QString& text) {
        ++asked;
        EXPECT_EQ(row, 0);
        EXPECT_EQ(column, 1);
        EXPECT_EQ(text, QString(c.typed).isEmpty() ? QString("ANON") : QString(c.typed));
        return c.parentAccepts;
    });
    QSignalSpy editEnd(m_list.get(), &CXListCtrl::editEnd);

    Click(CellCentre(0, 1));
    QLineEdit* edit = m_list->GetEditControl();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->objectName(), "XListCtrlEdit");
    // Focus reaches the edit asynchronously, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return edit->hasFocus(); }));
    EXPECT_EQ(edit->text(), "ANON");
    // The text is selected when the edit opens, so typing replaces it.
    QTest::keyClicks(edit, c.typed);
    if (c.finish == Qt::Key_unknown)
        Click(CellCentre(1, 1));
    else
        QTest::keyClick(edit, c.finish);

    // Commit stores "PAT 7" and marks the cell modified. Escape keeps "ANON" without asking or
    // emitting editEnd. A refusal asks and emits editEnd but keeps "ANON". An unchanged commit
    // emits editEnd without marking anything modified.
    EXPECT_EQ(m_list->GetItemText(0, 1), c.expectedText);
    EXPECT_EQ(m_list->GetModified(0, 1), c.expectedModified);
    EXPECT_EQ(m_list->GetListModified(), c.expectedModified);
    ASSERT_EQ(editEnd.size(), c.expectedEditEnds);
    if (c.expectedEditEnds > 0) {
        EXPECT_EQ(editEnd.at(0), At(0, 1));
    }
    EXPECT_EQ(asked, c.expectedEditEnds);
    if (c.finish == Qt::Key_unknown) {
        // The click on the other cell committed first and then opened that cell's edit.
        ASSERT_NE(m_list->GetEditControl(), nullptr);
        EXPECT_EQ(m_list->GetEditControl()->text(), "PAT 9");
    } else {
        EXPECT_EQ(m_list->GetEditControl(), nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XListCtrlEditTest,
    testing::Values(EditCase{"Commit", "PAT 7", Qt::Key_Return, true, "PAT 7", true, 1},
                    EditCase{"Cancel", "PAT 7", Qt::Key_Escape, true, "ANON", false, 0},
                    EditCase{"RefusedByParent", "PAT 7", Qt::Key_Return, false, "ANON", false, 1},
                    EditCase{"UnchangedCommit", "", Qt::Key_Return, true, "ANON", false, 1},
                    EditCase{"ClickOnAnotherCell", "PAT 7", Qt::Key_unknown, true, "PAT 7", true, 1}),
    [](const testing::TestParamInfo<EditCase>& info) { return std::string(info.param.name); });

TEST_F(XListCtrlTest, EditCommitsIntoItsOwnRowWhenRowsAreInsertedMeanwhile)
{
    Fill({"Doe^John", "Roe^Jane"});
    m_list->SetEdit(1, 1);
    QSignalSpy editEnd(m_list.get(), &CXListCtrl::editEnd);
    Click(CellCentre(1, 1));
    ASSERT_NE(m_list->GetEditControl(), nullptr);
    QTest::keyClicks(m_list->GetEditControl(), "PAT 9");
    // Inserting at row 0 shifts the edited row from 1 to 2 while the edit is open.
    m_list->InsertItem(0, "Poe^Edgar"); // a refresh adds a row above the edited one
    // The edit moves with its cell.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return m_list->visualRect(m_list->GetModel()->index(2, 1)).contains(m_list->GetEditControl()->geometry().center());
    }));
    QTest::keyClick(m_list->GetEditControl(), Qt::Key_Return);
    EXPECT_EQ(m_list->GetItemText(2, 0), "Roe^Jane");
    EXPECT_EQ(m_list->GetItemText(2, 1), "PAT 9");
    // The old row index now belongs to "Doe^John", whose value cell stays empty: the commit
    // followed the row rather than the index.
    EXPECT_EQ(m_list->GetItemText(1, 1), QString());
    EXPECT_TRUE(m_list->GetModified(2, 1));
    ASSERT_EQ(editEnd.size(), 1);
    EXPECT_EQ(editEnd.at(0), At(2, 1));
}

TEST_F(XListCtrlTest, DigitsOnlyEditTakesDigitsAndCommasAndBeginHandlerMayRefuse)
{
    Fill({"Doe^John"});
    // Per the test's name, an edit that takes only digits (and commas).
    m_list->SetEditEx(0, 1, true, true);
    m_list->SetItemText(0, 1, "9");
    Click(CellCentre(0, 1));
    ASSERT_NE(m_list->GetEditControl(), nullptr);
    // Of "1a2,-5" the letter and the minus are dropped, so the selected "9" is replaced by "12,5".
    QTest::keyClicks(m_list->GetEditControl(), "1a2,-5");
    QTest::keyClick(m_list->GetEditControl(), Qt::Key_Return);
    EXPECT_EQ(m_list->GetItemText(0, 1), "12,5");

    // A begin-edit handler that answers false keeps the edit from opening.
    m_list->SetBeginEditHandler([](int, int, const QString&) { return false; });
    Click(CellCentre(0, 1));
    EXPECT_EQ(m_list->GetEditControl(), nullptr);
}

// ---------------------------------------------------------------- in-cell combo

class XListCtrlComboTest : public XListCtrlTest {
protected:
    // Answers null when the click opened no combo, and waits for focus only when one opened.
    CAdvComboBox* OpenCombo(int row, int column)
    {
        Click(CellCentre(row, column));
        CAdvComboBox* combo = m_list->GetComboControl();
        if (combo) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return combo->hasFocus(); }));
        }
        return combo;
    }
    // A click on the combo opens its popup list before the item is picked by the pointer.
    void ChooseByClick(CAdvComboBox* combo, int item)
    {
        QTest::mouseClick(combo, Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return combo->view()->isVisible(); }));
        QAbstractItemView* view = combo->view();
        const QPoint pos = view->visualRect(view->model()->index(item, 0)).center();
        // The pointer travels to the item first, as a user's does.
        QTest::mouseMove(view->viewport(), pos - QPoint(0, 20));
        // Two moves deliver a real pointer move that ends inside the item.
        QTest::mouseMove(view->viewport(), pos);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, pos);
    }
};

TEST_F(XListCtrlComboTest, AClickChoosesAndCompletesAndTheSameChoiceStillReports)
{
    Fill({"Doe^John"});
    // The arguments after the strings are the visible row count (10) and the chosen index (0),
    // which shows "Keep" at once.
    m_list->SetComboBox(0, 2, true, {"Keep", "Remove", "Replace"}, 10, 0);
    QSignalSpy selection(m_list.get(), &CXListCtrl::comboSelection);
    EXPECT_EQ(m_list->GetItemText(0, 2), "Keep");

    CAdvComboBox* combo = OpenCombo(0, 2);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->objectName(), "XListCtrlCombo");
    EXPECT_EQ(combo->GetCount(), 3);
    ChooseByClick(combo, 2);
    // The choice is reported asynchronously, so the test waits for the signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return selection.size() == 1; }));
    EXPECT_EQ(selection.at(0), At(0, 2));
    EXPECT_EQ(m_list->GetItemText(0, 2), "Replace");
    EXPECT_TRUE(m_list->GetModified(0, 2));
    EXPECT_EQ(m_list->GetComboSel(0, 2), 2);
    // The combo closes itself once the choice is taken.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_list->GetComboControl() == nullptr; }));

    // The same choice again: reported, nothing modified further, the selection index kept.
    m_list->SetComboBox(0, 1, true, {"A", "B"}, 10, 1);
    combo = OpenCombo(0, 1);
    ASSERT_NE(combo, nullptr);
    ChooseByClick(combo, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return selection.size() == 2; }));
    EXPECT_EQ(m_list->GetItemText(0, 1), "B");
    EXPECT_FALSE(m_list->GetModified(0, 1));
    EXPECT_EQ(m_list->GetComboSel(0, 1), 1);
}

TEST_F(XListCtrlComboTest, EscapeClosesOnlyTheOpenListThenTheComboWithoutTakingTheChoice)
{
    Fill({"Doe^John"});
    m_list->SetComboBox(0, 2, true, {"Keep", "Remove"}, 10, 0);
    QSignalSpy selection(m_list.get(), &CXListCtrl::comboSelection);
    CAdvComboBox* combo = OpenCombo(0, 2);
    ASSERT_NE(combo, nullptr);
    // Down changes the closed combo's current item but takes nothing into the cell.
    QTest::keyClick(combo, Qt::Key_Down); // moves the closed combo's choice to "Remove"
    QTest::keyClick(combo, Qt::Key_F4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo->view()->isVisible(); }));
    // The first Escape closes only the popup, so the combo stays open. The second closes the combo
    // and drops "Remove".
    QTest::keyClick(combo->view(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !combo->view()->isVisible(); }));
    EXPECT_EQ(m_list->GetComboControl(), combo);
    QTest::keyClick(combo, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_list->GetComboControl() == nullptr; }));
    EXPECT_EQ(m_list->GetItemText(0, 2), "Keep");
    EXPECT_FALSE(m_list->GetModified(0, 2));
    EXPECT_EQ(selection.size(), 0);
}

TEST_F(XListCtrlComboTest, LeavingTheComboForAnotherCellTakesNoUnconfirmedChoice)
{
    Fill({"Doe^John", "Roe^Jane"});
    m_list->SetComboBox(0, 2, true, {"Keep", "Remove"}, 10, 0);
    QSignalSpy selection(m_list.get(), &CXListCtrl::comboSelection);
    CAdvComboBox* combo = OpenCombo(0, 2);
    ASSERT_NE(combo, nullptr);
    QTest::keyClick(combo, Qt::Key_Down);
    // Clicking another cell closes the combo, discards the pending "Remove", and selects row 1.
    Click(CellCentre(1, 0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_list->GetComboControl() == nullptr; }));
    EXPECT_EQ(m_list->GetItemText(0, 2), "Keep");
    EXPECT_FALSE(m_list->GetModified(0, 2));
    EXPECT_EQ(selection.size(), 0);
    EXPECT_EQ(m_list->GetCurSel(), 1);
}

TEST_F(XListCtrlComboTest, ReturnOnTheClosedComboTakesTheChoice)
{
    Fill({"Doe^John"});
    // The empty string is left out of the combo, so it offers 2 items. The cell's index still
    // counts it, which puts "Remove" at 2, not 1.
    m_list->SetComboBox(0, 2, true, {"Keep", "", "Remove"}, 10, 0);
    QSignalSpy selection(m_list.get(), &CXListCtrl::comboSelection);
    CAdvComboBox* combo = OpenCombo(0, 2);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), 2); // empty strings are not offered
    QTest::keyClick(combo, Qt::Key_Down);
    QTest::keyClick(combo, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return selection.size() == 1; }));
    EXPECT_EQ(m_list->GetItemText(0, 2), "Remove");
    // The index refers to the cell's own strings, empty ones included.
    EXPECT_EQ(m_list->GetComboSel(0, 2), 2);
}

TEST_F(XListCtrlComboTest, SetComboBoxChoosesTheShownTextAndTheVisibleRows)
{
    Fill({"Doe^John"});
    // The extra true sorts the strings without regard to case, giving "a", "b", "C". Index 7 lies
    // past the three strings, and the cell ends with index 0 and the text "a".
    m_list->SetComboBox(0, 1, true, {"b", "C", "a"}, 4, 7, true);
    EXPECT_EQ(m_list->GetComboStrings(0, 1), QStringList({"a", "b", "C"}));
    EXPECT_EQ(m_list->GetComboSel(0, 1), 0);
    EXPECT_EQ(m_list->GetItemText(0, 1), "a");
    CAdvComboBox* combo = OpenCombo(0, 1);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->maxVisibleItems(), 4);
    QTest::keyClick(combo, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_list->GetComboControl() == nullptr; }));

    // An empty string list leaves the cell text empty, yet the combo still opens, with no items.
    m_list->SetComboBox(0, 2, true, {}, 10, 0);
    EXPECT_EQ(m_list->GetItemText(0, 2), QString());
    combo = OpenCombo(0, 2);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->GetCount(), 0);
}

// ---------------------------------------------------------------- buttons and disabled cells

TEST_F(XListCtrlTest, ButtonReportsOnlyAPressReleasedOnIt)
{
    Fill({"STORESCP", "ARCHIVE"});
    m_list->SetButton(1, 2, "Echo");
    QSignalSpy clicked(m_list.get(), &CXListCtrl::buttonClicked);
    const QRect button = m_list->ButtonRect(1, 2);
    ASSERT_FALSE(button.isEmpty());
    // The row is tall enough to hold the whole button.
    EXPECT_GE(m_list->rowHeight(1), button.height());

    QTest::mousePress(Viewport(), Qt::LeftButton, {}, button.center());
    // Released one button width to the left, outside the button, so the press is not reported.
    QTest::mouseRelease(Viewport(), Qt::LeftButton, {}, button.center() - QPoint(button.width(), 0));
    EXPECT_EQ(clicked.size(), 0);

    Click(button.center());
    ASSERT_EQ(clicked.size(), 1);
    EXPECT_EQ(clicked.at(0), At(1, 2));
    // A reported click also selects the button's row.
    EXPECT_EQ(m_list->GetCurSel(), 1);
}

TEST_F(XListCtrlTest, DisabledCellsIgnorePresses)
{
    Fill({"Doe^John"});
    m_list->SetCheckbox(0, 0, kUnchecked);
    m_list->SetEdit(0, 1);
    m_list->SetButton(0, 2, "Echo");
    // Every cell of the row is disabled: the box, the edit and the button.
    for (int column = 0; column < 3; ++column)
        m_list->SetCellEnabled(0, column, false);
    QSignalSpy box(m_list.get(), &CXListCtrl::checkboxClicked);
    QSignalSpy button(m_list.get(), &CXListCtrl::buttonClicked);

    Click(m_list->CheckboxRect(0, 0).center());
    Click(CellCentre(0, 1));
    Click(m_list->ButtonRect(0, 2).center());
    EXPECT_EQ(m_list->GetCheckbox(0, 0), kUnchecked);
    EXPECT_EQ(m_list->GetEditControl(), nullptr);
    EXPECT_EQ(box.size(), 0);
    EXPECT_EQ(button.size(), 0);
    // Nothing was toggled, edited or pressed, so the list is not modified.
    EXPECT_FALSE(m_list->GetListModified());
}

// ---------------------------------------------------------------- progress, empty list, tooltips

struct ProgressCase {
    const char* name;
    int percent;
    bool showText;
    const char* format;
    const char* expected;
};
void PrintTo(const ProgressCase& c, std::ostream* out) { *out << c.name; }

class XListCtrlProgressTest : public XListCtrlTest, public testing::WithParamInterface<ProgressCase> {};

TEST_P(XListCtrlProgressTest, ShowsItsText)
{
    const ProgressCase& c = GetParam();
    Fill({"1"});
    m_list->SetItemText(0, 2, "cell text");
    ASSERT_TRUE(m_list->SetProgress(0, 2, c.showText, c.format));
    // Both the progress text and the cell's display text must equal the expected text, so "cell
    // text" no longer shows.
    m_list->UpdateProgress(0, 2, c.percent);
    EXPECT_EQ(m_list->GetProgressText(0, 2), c.expected);
    EXPECT_EQ(m_list->GetModel()->index(0, 2).data().toString(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, XListCtrlProgressTest,
    testing::Values(ProgressCase{"Half", 50, true, "", "50%"},
                    ProgressCase{"NothingAtZero", 0, true, "", ""},
                    ProgressCase{"Full", 100, true, "", "100%"},
                    ProgressCase{"AboveFullIsFull", 130, true, "", "100%"},
                    ProgressCase{"TextOff", 50, false, "", ""},
                    ProgressCase{"OwnFormat", 7, true, "%d of 100 %%", "7 of 100 %"},
                    ProgressCase{"OtherPercentSignsStayText", 7, true, "%s %n %d", "%s %n 7"}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

TEST_F(XListCtrlTest, EmptyListShowsItsMessageUntilARowArrives)
{
    Fill({});
    // The default message shown while the list has no rows.
    EXPECT_EQ(m_list->GetShownEmptyMessage(), "There are no items to show in this view.");
    // Grabbed now, while the list is still empty. The pixel scan below reads this image.
    const QImage empty = m_list->viewport()->grab().toImage();
    m_list->SetEmptyMessage("No media recorded since %s");
    EXPECT_EQ(m_list->GetShownEmptyMessage(), "No media recorded since %s");
    m_list->InsertItem(0, "1");
    // Once a row exists, no message is shown.
    EXPECT_EQ(m_list->GetShownEmptyMessage(), QString());
    m_list->DeleteAllItems();
    // Something is drawn below the header: the message.
    const QColor base = m_list->palette().color(QPalette::Base);
    int inked = 0;
    // Scans viewport rows 10 to 39. Any pixel that differs from the base colour counts as ink.
    for (int y = 10; y < 40; ++y)
        for (int x = 0; x < empty.width(); ++x)
            inked += empty.pixelColor(x, y) != base ? 1 : 0;
    EXPECT_GT(inked, 0);
}

TEST_F(XListCtrlTest, TooltipsShowDataAsWritten)
{
    // The tooltip is HTML. Read back as plain text through QTextDocument, the markup characters
    // and %s come out exactly as written.
    Fill({"<b>Doe</b> & %s"});
    const QString html = m_list->GetModel()->index(0, 0).data(Qt::ToolTipRole).toString();
    QTextDocument document;
    document.setHtml(html);
    EXPECT_EQ(document.toPlainText(), "<b>Doe</b> & %s");
    m_list->SetItemToolTipText(0, 0, "line 1\nline <2>");
    document.setHtml(m_list->GetModel()->index(0, 0).data(Qt::ToolTipRole).toString());
    EXPECT_EQ(document.toPlainText(), "line 1\nline <2>");
    // An empty cell has no tooltip at all, so the role's value is invalid.
    m_list->SetItemText(0, 0, "");
    EXPECT_FALSE(m_list->GetModel()->index(0, 0).data(Qt::ToolTipRole).isValid());
}

// ---------------------------------------------------------------- sorting

TEST_F(XListCtrlTest, HeadingClicksSortLogicallyWithTheArrow)
{
    // Logical order ignores case and compares digit runs as numbers: "b", "img1", "IMG2", "img10".
    Fill({"img10", "IMG2", "img1", "b"});
    for (int row = 0; row < 4; ++row)
        m_list->SetItemText(row, 1, QString::number(4 - row));
    // Row 0's data of 100 belongs to "img10", which ends up at row 3 after sorting.
    m_list->SetItemData(0, 100); // item data travels with its row
    // -1 sorts no column at first, so the first heading click sorts ascending.
    m_list->EnableSorting(-1);
    CXHeaderCtrl* header = m_list->GetHeaderCtrl();

    ClickHeading(0);
    EXPECT_EQ(Column(0), QStringList({"b", "img1", "IMG2", "img10"}));
    EXPECT_EQ(m_list->GetItemData(3), 100u);
    EXPECT_TRUE(header->isSortIndicatorShown());
    EXPECT_EQ(header->sortIndicatorSection(), 0);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);

    ClickHeading(0);
    // A second click on the same heading reverses the order.
    EXPECT_EQ(Column(0), QStringList({"img10", "IMG2", "img1", "b"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    ClickHeading(1);
    // A new column starts ascending again: the values 4, 3, 2, 1 become 1, 2, 3, 4.
    EXPECT_EQ(Column(1), QStringList({"1", "2", "3", "4"}));
    EXPECT_EQ(header->sortIndicatorSection(), 1);
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
}

TEST_F(XListCtrlTest, WithoutSortingAHeadingClickOnlyReports)
{
    Fill({"b", "a"});
    QSignalSpy columnClicked(m_list.get(), &CXListCtrl::columnClicked);
    ClickHeading(0);
    EXPECT_EQ(Column(0), QStringList({"b", "a"}));
    EXPECT_FALSE(m_list->GetHeaderCtrl()->isSortIndicatorShown());
    ASSERT_EQ(columnClicked.size(), 1);
    EXPECT_EQ(columnClicked.at(0).at(0).toInt(), 0);
}

TEST_F(XListCtrlTest, CellRecordsFollowColumnChanges)
{
    Fill({"Doe^John"});
    m_list->SetCheckbox(0, 2, kChecked);
    // Inserting a column at 1 moves the box from column 2 to 3. Deleting column 0 then moves "x"
    // to 0 and the box to 2.
    m_list->InsertColumn(1, "New", Qt::AlignRight, 50);
    EXPECT_EQ(m_list->GetCheckbox(0, 3), kChecked);
    EXPECT_TRUE(m_list->SetItemText(0, 1, "x"));
    EXPECT_TRUE(m_list->DeleteColumn(0));
    EXPECT_EQ(m_list->GetItemText(0, 0), "x");
    EXPECT_EQ(m_list->GetCheckbox(0, 2), kChecked);
}

// In a window the list is one stop of the tab order: Tab and Shift+Tab go on to the next and
// previous controls, the arrows move from row to row.
TEST(XListCtrlKeys, TabLeavesTheListAndTheArrowsMoveInside)
{
    // The line edits are created before and after the list, which makes them its neighbours in the
    // default tab order.
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* list = new CXListCtrl(&window);
    auto* after = new QLineEdit(&window);
    list->InsertColumn(0, "Name", Qt::AlignLeft, 100);
    list->InsertColumn(1, "Value", Qt::AlignLeft, 100);
    for (const char* name : {"a", "b", "c"})
        list->InsertItem(list->GetItemCount(), name);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    list->setFocus();
    // The list has focus and row 0 selected before Down moves to row 1.
    list->SetCurSel(0);
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_EQ(QApplication::focusWidget(), list);
    QTest::keyClick(list, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), after);
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), before);
}

} // namespace
