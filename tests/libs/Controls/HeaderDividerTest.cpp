// A double click on a heading's divider sizes the column by the list's own rule.
#include "CXHeaderCtrl.h"
#include "CXListCtrl.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

namespace {

// One divider case. rows says whether the list gets two rows, firstRowText is row 0's text,
// headerCheckbox is column 0's header box state, and expect is the width the double click should
// leave.
struct DividerCase {
    const char* name;
    bool rows;
    const char* firstRowText;
    int headerCheckbox;
    enum Expect { Unchanged, HeadingPlus5, HeadingPlus25, Contents } expect;
};

void PrintTo(const DividerCase& c, std::ostream* out) { *out << c.name; }

class HeaderDividerTest : public testing::TestWithParam<DividerCase> {};

TEST_P(HeaderDividerTest, SizesTheColumn)
{
    const DividerCase& c = GetParam();
    CXListCtrl list;
    list.resize(600, 300);
    const QString heading = QStringLiteral("Patient name");
    // A starting width of 300 lets the Unchanged case tell whether anything happened.
    list.InsertColumn(0, heading, Qt::AlignLeft, 300, c.headerCheckbox);
    if (c.rows) {
        list.InsertItem(0, QString::fromUtf8(c.firstRowText));
        list.InsertItem(1, QStringLiteral("A much longer second row that the rule does not measure at all"));
    }
    // Measured with the header's font, in which the heading is drawn. For example, a heading 80 px
    // wide makes HeadingPlus5 expect 85 and HeadingPlus25 expect 105.
    const int headingWidth = list.GetHeaderCtrl()->fontMetrics().horizontalAdvance(heading);

    // Emitting the signal directly runs the list's handler without locating the divider on screen.
    emit list.GetHeaderCtrl()->sectionHandleDoubleClicked(0);

    switch (c.expect) {
    case DividerCase::Unchanged:
        EXPECT_EQ(list.columnWidth(0), 300);
        break;
    case DividerCase::HeadingPlus5:
        EXPECT_EQ(list.columnWidth(0), headingWidth + 5);
        break;
    case DividerCase::HeadingPlus25:
        EXPECT_EQ(list.columnWidth(0), headingWidth + 25);
        break;
    // The width after the double click must equal what resizeColumnToContents produces from 300.
    // The NE check proves that the width actually changed.
    case DividerCase::Contents: {
        const int fitted = list.columnWidth(0);
        list.setColumnWidth(0, 300);
        list.resizeColumnToContents(0);
        EXPECT_EQ(fitted, list.columnWidth(0));
        EXPECT_NE(fitted, 300);
        break;
    }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HeaderDividerTest,
    testing::Values(DividerCase{"EmptyListKeepsItsWidth", false, "", kNoCheckbox, DividerCase::Unchanged},
                    DividerCase{"FirstRowTextFitsTheContents", true, "Doe^John", kNoCheckbox,
                                DividerCase::Contents},
                    DividerCase{"EmptyFirstRowFitsTheHeading", true, "  ", kNoCheckbox,
                                DividerCase::HeadingPlus5},
                    DividerCase{"HeaderBoxFitsTheHeadingAndTheBox", true, "Doe^John", 1, DividerCase::HeadingPlus25}),
    [](const testing::TestParamInfo<DividerCase>& info) { return std::string(info.param.name); });

} // namespace
