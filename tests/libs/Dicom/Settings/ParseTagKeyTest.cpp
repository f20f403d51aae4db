/*
 * Tests ParseTagKey and TagKeyToText. One parameterised test parses each case's text and compares
 * group and element with the expected values. The accepted set covers eight bare hex digits,
 * "gggg,eeee" and "(gggg,eeee)" in any letter case. The refused set must yield group and element
 * 0xffff, and the input text is printed on failure.
 */
#include "ParseTagKey.h"

#include <gtest/gtest.h>

namespace {

// Holds one input as UTF-16 text, so non-ASCII characters can be written in the cases, together
// with the group and element expected from it.
struct TagCase {
    const char16_t* text;
    Uint16 group;
    Uint16 element;
};

class ParseTagKeyCases : public ::testing::TestWithParam<TagCase> {};

TEST_P(ParseTagKeyCases, ReadsOnlyTheThreeFormsOfHexDigits)
{
    const TagCase& c = GetParam();
    // The streamed text is printed only when the expectation fails, naming the input that broke.
    const DcmTagKey key = ParseTagKey(QString::fromUtf16(c.text));
    EXPECT_EQ(key.getGroup(), c.group) << QString::fromUtf16(c.text).toStdString();
    EXPECT_EQ(key.getElement(), c.element) << QString::fromUtf16(c.text).toStdString();
}

// "(aBcD,eF09)" shows that mixed upper and lower case hex is read. "ffffffff" gives the largest
// group and element.
INSTANTIATE_TEST_SUITE_P(
    Forms, ParseTagKeyCases,
    ::testing::Values(TagCase{u"00100020", 0x0010, 0x0020}, TagCase{u"0010,0020", 0x0010, 0x0020},
                      TagCase{u"(0010,0020)", 0x0010, 0x0020}, TagCase{u"7fe00010", 0x7fe0, 0x0010},
                      TagCase{u"(7FE0,0010)", 0x7fe0, 0x0010}, TagCase{u"(aBcD,eF09)", 0xabcd, 0xef09},
                      TagCase{u"ffffffff", 0xffff, 0xffff}));

// Punctuation that a plain digit reader would take as a low nibble, blanks, wrong separators
// and brackets, and other lengths.
INSTANTIATE_TEST_SUITE_P(
    Refused, ParseTagKeyCases,
    ::testing::Values(TagCase{u"", 0xffff, 0xffff}, TagCase{u"0010002", 0xffff, 0xffff},
                      TagCase{u"001000200", 0xffff, 0xffff}, TagCase{u" 00100020", 0xffff, 0xffff},
                      TagCase{u"00100020 ", 0xffff, 0xffff}, TagCase{u"0010 0020", 0xffff, 0xffff},
                      TagCase{u"0010;0020", 0xffff, 0xffff}, TagCase{u"0010.0020", 0xffff, 0xffff},
                      TagCase{u"(0010,0020", 0xffff, 0xffff}, TagCase{u"[0010,0020]", 0xffff, 0xffff},
                      TagCase{u"(0010;0020)", 0xffff, 0xffff}, TagCase{u"001g0020", 0xffff, 0xffff},
                      TagCase{u"0010002+", 0xffff, 0xffff}, TagCase{u"0010,002:", 0xffff, 0xffff},
                      TagCase{u"(00*0,0020)", 0xffff, 0xffff}, TagCase{u"0-100020", 0xffff, 0xffff},
                      TagCase{u"00?00020", 0xffff, 0xffff}, TagCase{u"0010,0020)", 0xffff, 0xffff},
                      TagCase{u"\uff10010\uff10020", 0xffff, 0xffff}));

// Output is always the bracketed, comma-separated form with four lower-case hex digits each. For
// example, element 0x103E is written "103e".
TEST(TagKeyToText, LowerCaseFourDigitsEach)
{
    EXPECT_EQ(TagKeyToText(DcmTagKey(0x7fe0, 0x0010)), QStringLiteral("(7fe0,0010)"));
    EXPECT_EQ(TagKeyToText(DcmTagKey(0x0008, 0x103E)), QStringLiteral("(0008,103e)"));
}

} // namespace
