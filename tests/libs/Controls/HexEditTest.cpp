// The hexadecimal tag edit: its value rules and what a user can type into it.
#include "CHexEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QTest>

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct HexCase {
    const char* name;
    const char* text;
    int value;
};
void PrintTo(const HexCase& c, std::ostream* out) { *out << c.name; }

class HexEditValueTest : public testing::TestWithParam<HexCase> {};

TEST_P(HexEditValueTest, ReadsAtMostFourLeadingHexDigits)
{
    CHexEdit edit;
    edit.setText(GetParam().text);
    EXPECT_EQ(edit.GetValue(), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Values, HexEditValueTest,
    testing::Values(HexCase{"Group0028", "0028", 0x0028}, HexCase{"LowerCase7fe0", "7fe0", 0x7FE0},
                    HexCase{"UpperCaseFFFF", "FFFF", 0xFFFF}, HexCase{"TwoDigits", "10", 0x0010},
                    HexCase{"FifthDigitIgnored", "123456", 0x1234}, HexCase{"StopsAtNonHex", "1G2", 0x0001},
                    HexCase{"Empty", "", 0}, HexCase{"StartsWithNonHex", "x12", 0},
                    // Characters next to the digits in the code table are no digits.
                    HexCase{"CommaIsNoDigit", "1,20", 0x0001}, HexCase{"ColonIsNoDigit", ":", 0},
                    HexCase{"LetterOIsNoZero", "001O", 0x0001}),
    [](const testing::TestParamInfo<HexCase>& info) { return std::string(info.param.name); });

TEST(HexEditTest, TypingAndPastingTakeOnlyHexDigits)
{
    CHexEdit edit;
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    QTest::keyClicks(&edit, "1,20");
    EXPECT_EQ(edit.text(), "120");
    edit.clear();
    QTest::keyClicks(&edit, "0G0 1O-x:?aF");
    EXPECT_EQ(edit.text(), "001aF");
    QTest::keyClick(&edit, Qt::Key_Backspace);
    EXPECT_EQ(edit.text(), "001a");

    // A paste that holds anything else is refused as a whole, never read as another number.
    edit.clear();
    QApplication::clipboard()->setText("1,20");
    edit.paste();
    EXPECT_EQ(edit.text(), "");
    QApplication::clipboard()->setText("7FE0");
    edit.paste();
    EXPECT_EQ(edit.GetValue(), 0x7FE0);

    EXPECT_EQ(edit.GetErrorMessage(), "1-9 and a-f allowed only.");
    edit.SetErrorMessage("only hex");
    EXPECT_EQ(edit.GetErrorMessage(), "only hex");
}

} // namespace
