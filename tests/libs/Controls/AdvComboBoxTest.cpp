// The combo box's own rules, without a list around it.
#include "CAdvComboBox.h"

#include <QAbstractItemView>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

TEST(AdvComboBoxTest, KeepsInsertionOrderAndFindsExactly)
{
    CAdvComboBox combo;
    // AddString appends and returns the new index. Duplicates and case variants are kept as
    // separate items.
    EXPECT_EQ(combo.AddString("Keep"), 0);
    EXPECT_EQ(combo.AddString("keep"), 1);
    EXPECT_EQ(combo.AddString("Anonymize"), 2);
    EXPECT_EQ(combo.AddString("Keep"), 3);
    EXPECT_EQ(combo.GetLBText(2), "Anonymize");
    EXPECT_EQ(combo.GetLBText(4), QString());
    EXPECT_EQ(combo.GetLBText(-1), QString());

    struct Find {
        int start;
        const char* text;
        int found;
    };
    // Index -1 searches from the start. Any other start is included in the search and nothing
    // wraps around, so starting at 4 finds nothing even though items 0 and 3 match. Matching is
    // exact and case-sensitive.
    for (const Find& f : {Find{-1, "Keep", 0}, Find{-1, "keep", 1}, Find{1, "Keep", 3}, Find{0, "Kee", -1},
                          Find{3, "Keep", 3}, Find{4, "Keep", -1}, Find{-1, "KEEP", -1}}) {
        EXPECT_EQ(combo.FindStringExact(f.start, f.text), f.found) << f.start << " " << f.text;
    }

    EXPECT_EQ(combo.SetCurSel(3), 3);
    EXPECT_EQ(combo.GetCurSel(), 0); // the first item with the current text
    // An index past the end is refused with -1 and leaves the current index at 3, while -1 clears
    // the selection.
    EXPECT_EQ(combo.SetCurSel(9), -1);
    EXPECT_EQ(combo.currentIndex(), 3);
    EXPECT_EQ(combo.SetCurSel(-1), -1);
    EXPECT_EQ(combo.GetCurSel(), -1);
}

TEST(AdvComboBoxTest, EscapeClosesTheOpenListFirstAndReturnCompletes)
{
    CAdvComboBox combo;
    for (const char* text : {"Keep", "Remove", "Replace"})
        combo.AddString(text);
    combo.SetCurSel(0);
    // The combo must be shown and focused for the simulated keys to reach it and its list.
    combo.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
    combo.setFocus();
    QSignalSpy escape(&combo, &CAdvComboBox::escapePressed);
    QSignalSpy complete(&combo, &CAdvComboBox::returnPressed);

    // F4 opens the list. Escape pressed in the open list only closes it, and escapePressed is
    // emitted only by the next Escape on the closed combo.
    QTest::keyClick(&combo, Qt::Key_F4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo.IsDropped() && combo.view()->isVisible(); }));
    QTest::keyClick(combo.view(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !combo.view()->isVisible(); }));
    EXPECT_EQ(escape.size(), 0);
    QTest::keyClick(&combo, Qt::Key_Escape);
    EXPECT_EQ(escape.size(), 1);

    // Return in the open list chooses without completing; Return on the closed combo completes.
    QTest::keyClick(&combo, Qt::Key_F4);
    ASSERT_TRUE(QTest::qWaitFor([&] { return combo.view()->isVisible(); }));
    // Down moves from Keep to Remove, and Return in the list takes Remove without emitting
    // returnPressed.
    QTest::keyClick(combo.view(), Qt::Key_Down);
    QTest::keyClick(combo.view(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !combo.view()->isVisible(); }));
    EXPECT_EQ(combo.currentText(), "Remove");
    EXPECT_EQ(complete.size(), 0);
    QTest::keyClick(&combo, Qt::Key_Return);
    EXPECT_EQ(complete.size(), 1);
}

TEST(AdvComboBoxTest, OpenListShowsAtMostTheRowLimit)
{
    struct Limit {
        int items;
        int rows;
        int shown;
    };
    // Each row builds a new combo. The last row has fewer items than the limit, so all 3 items
    // show.
    for (const Limit& limit : {Limit{30, 5, 5}, Limit{30, 14, 14}, Limit{14, 14, 14}, Limit{3, 10, 3}}) {
        CAdvComboBox combo;
        for (int i = 0; i < limit.items; ++i)
            combo.AddString(QString("Station %1").arg(i));
        combo.SetDropRows(limit.rows);
        combo.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&combo));
        combo.showPopup();
        QAbstractItemView* view = combo.view();
        ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
        const int rowHeight = view->sizeHintForRow(0);
        ASSERT_GT(rowHeight, 0);
        // The viewport height divided by one row's height estimates the number of rows shown. The
        // 0.5 tolerance absorbs frames and margins.
        const double shown = double(view->viewport()->height()) / rowHeight;
        EXPECT_NEAR(shown, limit.shown, 0.5) << limit.items << " items, limit " << limit.rows;
        combo.hidePopup();
    }
}

} // namespace
