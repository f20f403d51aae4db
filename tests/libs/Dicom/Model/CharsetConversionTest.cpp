/*
 * Tests the charset conversion class on its own. Each test makes a CCharsetConversion and picks a
 * set by its defined term with SetCharacterSet. It then encodes with FromUnicode or decodes with
 * ToUnicode, ToUnicodeStrict or ToUnicodeReplacing. The three decoders differ: plain decoding
 * throws or substitutes U+FFFD depending on the set, the strict one throws on anything unmapped,
 * and the replacing one never throws. Encoding returns an empty string for text the selected set
 * cannot represent, so an empty result is how a refusal shows.
 */
#include "CharsetConversion.h"

#include "ValueBytes.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using valuebytes::Hex;

// A fresh converter for each call, so no selection carries over from one case to the next. An
// empty return means the text is not representable in the set.
std::string Encode(const char* term, const QString& text)
{
    CCharsetConversion conversion;
    conversion.SetCharacterSet(term);
    return conversion.FromUnicode(text);
}

// Plain ToUnicode only. Tests that need the strict or replacing variant build their own converter.
QString Decode(const char* term, const std::string& bytes)
{
    CCharsetConversion conversion;
    conversion.SetCharacterSet(term);
    return conversion.ToUnicode(bytes);
}

TEST(CharsetConversion, UnknownTermThrowsAndResets)
{
    CCharsetConversion conversion;
    conversion.SetCharacterSet("ISO_IR 100");
    EXPECT_EQ(conversion.GetTerm(), "ISO_IR 100");
    try {
        conversion.SetCharacterSet("ISO 2022 IR 100"); // a defined term, not a set
        FAIL() << "no exception";
    } catch (const CCharsetConversionExceptionNoTable& e) {
        EXPECT_STREQ(e.what(), "The requested ISO table doesn't exist");
    }
    // A rejected term resets the converter instead of leaving ISO_IR 100 active. A caller that
    // catches the exception and goes on cannot encode with the stale set: encoding now yields
    // nothing, as with no set at all.
    EXPECT_EQ(conversion.GetTerm(), "");
    EXPECT_TRUE(conversion.FromUnicode(QStringLiteral("A")).empty());
}

TEST(CharsetConversion, EmptyInputIsEmptyEvenWithoutSet)
{
    // Empty input returns before any table is needed, so neither direction needs SetCharacterSet
    // first.
    CCharsetConversion conversion;
    EXPECT_TRUE(conversion.FromUnicode(QString()).empty());
    EXPECT_TRUE(conversion.ToUnicode(std::string()).isEmpty());
}

// One encoding expectation. Because empty bytes mean refusal, no case here can expect a genuinely
// empty encoding.
struct EncodeCase {
    const char* term;
    QString text;
    std::string bytes; // empty: not representable
};

TEST(CharsetConversion, EncodesOrRefuses)
{
    const EncodeCase cases[] = {
        {"ISO_IR 6", QStringLiteral("ABC^"), "ABC^"},
        {"ISO_IR 6", QStringLiteral("é"), ""},
        {"ISO_IR 100", QStringLiteral("é"), "\xE9"},
        {"ISO_IR 100", QStringLiteral("e\u0301"), "\xE9"}, // composed before encoding
        {"ISO_IR 100", QStringLiteral("Ж"), ""},
        {"ISO_IR 101", QStringLiteral("ş"), "\xBA"},
        {"ISO_IR 144", QStringLiteral("Иванов"), "\xB8\xD2\xD0\xDD\xDE\xD2"},
        {"ISO_IR 127", QStringLiteral("ب"), "\xC8"},
        {"ISO_IR 126", QStringLiteral("Δ"), "\xC4"},
        {"ISO_IR 138", QStringLiteral("ש"), "\xF9"},
        {"ISO_IR 148", QStringLiteral("ğ"), "\xF0"},
        {"ISO_IR 166", QStringLiteral("ก"), "\xA1"},
        // JIS X 0201: romaji and halfwidth katakana only, never kanji or fullwidth forms.
        {"ISO_IR 13", QStringLiteral("ﾔﾏﾀﾞ"), "\xD4\xCF\xC0\xDE"},
        {"ISO_IR 13", QStringLiteral("Yamada"), "Yamada"},
        {"ISO_IR 13", QStringLiteral("山"), ""},
        {"ISO_IR 13", QStringLiteral("ヤ"), ""},
        {"ISO_IR 13", QStringLiteral("홍"), ""},
        {"ISO_IR 14", QStringLiteral("Taro"), "Taro"},
        {"ISO_IR 14", QStringLiteral("ﾔ"), ""},
        // JIS X 0208 and 0212: 7-bit two-byte codes; ASCII is not part of them.
        {"ISO_IR 87", QStringLiteral("山田"), ";3ED"},
        {"ISO_IR 87", QStringLiteral("やまだ"), "$d$^$@"},
        {"ISO_IR 87", QStringLiteral("A"), ""},
        {"ISO_IR 87", QStringLiteral("丂"), ""}, // only in JIS X 0212
        {"ISO_IR 159", QStringLiteral("丂"), "\x30\x21"},
        {"ISO_IR 149", QStringLiteral("홍"), "\xC8\xAB"},
        {"ISO_IR 149", QStringLiteral("洪"), "\xFB\xF3"},
        {"ISO_IR 192", QStringLiteral("王^小東"), "\xE7\x8E\x8B^\xE5\xB0\x8F\xE6\x9D\xB1"},
        {"GB18030", QStringLiteral("王^小东"), "\xCD\xF5^\xD0\xA1\xB6\xAB"},
    };
    // Comparing hex renderings makes a failing case print readable bytes instead of raw high-bit
    // characters.
    for (const EncodeCase& c : cases)
        EXPECT_EQ(Hex(Encode(c.term, c.text)), Hex(c.bytes)) << c.term << " " << c.text.toStdString();
}

TEST(CharsetConversion, LoneSurrogateIsNotRepresentable)
{
    // A lone high surrogate is not a valid code point. Every set must refuse it, including ISO_IR
    // 192 and GB18030, which can encode any real character.
    const QString lone(QChar(0xD800));
    for (const char* term : {"ISO_IR 100", "ISO_IR 192", "GB18030", "ISO_IR 87"})
        EXPECT_TRUE(Encode(term, lone).empty()) << term;
}

TEST(CharsetConversion, JisX0208Cells)
{
    struct Case {
        std::string bytes;
        char16_t expected;
    };
    // Each two-byte cell must decode to exactly one UTF-16 unit. A single ASCII byte passes
    // through as itself.
    const Case cases[] = {
        {"\x30\x21", 0x4E9C}, {"\x24\x22", 0x3042}, {"\x26\x32", 0x03A3}, {"\x27\x27", 0x0401},
        {"\x21\x40", 0x005C}, {"\x21\x21", 0x3000}, {"\x21\x31", 0xFFE3}, {"\x21\x41", 0xFF5E},
        {"\x21\x42", 0x2016}, {"\x21\x43", 0xFF5C}, {"\x21\x5D", 0x2212}, {"\x21\x71", 0x00A2},
        {"\x21\x72", 0x00A3}, {"\x22\x4C", 0x00AC}, {"\x74\x26", 0x7199}, {"\x23\x41", 0xFF21},
        {"A", u'A'},
        // Unmapped cells give the replacement character, never a NUL inside the text.
        {"\x30\x20", 0xFFFD}, {"\x22\x2F", 0xFFFD}, {"\x4F\x54", 0xFFFD},
    };
    for (const Case& c : cases) {
        const QString text = Decode("ISO_IR 87", c.bytes);
        ASSERT_EQ(text.size(), 1) << Hex(c.bytes);
        EXPECT_EQ(text[0].unicode(), c.expected) << Hex(c.bytes);
    }
    // The strict variant turns the same unmapped cell, which plain decoding replaced above, into
    // an exception.
    CCharsetConversion conversion;
    conversion.SetCharacterSet("ISO_IR 87");
    EXPECT_THROW(conversion.ToUnicodeStrict("\x30\x20"), CCharsetConversionExceptionNoTable);
}

// Every character that a JIS cell decodes to encodes back into a cell that decodes to it.
TEST(CharsetConversion, JisTablesRoundTrip)
{
    // Both JIS sets are walked over the whole 0x21–0x7E grid: 94 × 94 = 8836 cells each.
    for (const char* term : {"ISO_IR 87", "ISO_IR 159"}) {
        CCharsetConversion conversion;
        conversion.SetCharacterSet(term);
        int mapped = 0;
        for (int hi = 0x21; hi <= 0x7E; ++hi)
            for (int lo = 0x21; lo <= 0x7E; ++lo) {
                const std::string cell{static_cast<char>(hi), static_cast<char>(lo)};
                const QString text = conversion.ToUnicode(cell);
                // Skips unmapped cells and cells decoding below 0x80. Those would not encode back
                // as a two-byte cell; ISO_IR 87 refuses ASCII outright.
                if (text == QString(QChar(0xFFFD)) || text[0].unicode() < 0x80)
                    continue;
                ++mapped;
                const std::string back = conversion.FromUnicode(text);
                ASSERT_EQ(back.size(), 2u) << term << " " << Hex(cell);
                // Only the decoded text is compared, not the cell. Two cells sharing one character
                // pass as long as the encoder picks either of them.
                EXPECT_EQ(conversion.ToUnicode(back), text) << term << " " << Hex(cell);
            }
        // Requiring more than 6000 mapped cells catches a table that loads but is mostly empty,
        // which the round trip alone would accept.
        EXPECT_GT(mapped, 6000) << term;
    }
}

TEST(CharsetConversion, InvalidBytesThrowUnderStrictSets)
{
    CCharsetConversion conversion;
    conversion.SetCharacterSet("ISO_IR 149");
    try {
        // A lone lead byte is invalid in ISO_IR 149, and plain decoding there throws rather than
        // replacing it.
        conversion.ToUnicode("\xC8");
        FAIL() << "no exception";
    } catch (const CCharsetConversionExceptionNoTable& e) {
        const std::string message = e.what();
        // The message must begin with this prefix and end with a newline.
        EXPECT_EQ(message.rfind("Cannot convert to Unicode (", 0), 0u) << message;
        EXPECT_EQ(message.back(), '\n');
    }
    // Every byte is a character of ISO 8859-1.
    conversion.SetCharacterSet("ISO_IR 100");
    std::string all;
    // Bytes 1 to 255 must give 255 characters, one UTF-16 unit per byte; NUL is left out of the
    // input.
    for (int b = 1; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    EXPECT_EQ(conversion.ToUnicode(all).size(), 255);
}

TEST(CharsetConversion, LenientSetsReplaceInvalidBytes)
{
    // UTF-8 and ISO_IR 13 are lenient: plain decoding puts U+FFFD in place of the bad byte and
    // keeps the rest. The strict variant below still throws on the same input.
    EXPECT_EQ(Decode("ISO_IR 192", "A\xFF" "B"), QStringLiteral("A\uFFFDB"));
    EXPECT_EQ(Decode("ISO_IR 13", "\xD4\x80"), QStringLiteral("ﾔ\uFFFD"));
    CCharsetConversion conversion;
    conversion.SetCharacterSet("ISO_IR 192");
    EXPECT_THROW(conversion.ToUnicodeStrict("A\xFF"), CCharsetConversionExceptionNoTable);
}

// For display every set replaces what it cannot decode and decodes the rest; where the plain
// decoding reads a lone last byte of a two-byte set as itself or throws, this gives U+FFFD.
TEST(CharsetConversion, ReplacingDecodingNeverThrows)
{
    struct Case {
        const char* term;
        std::string bytes;
        QString expected;
    };
    // A trailing half cell or an unmapped pair becomes one U+FFFD. In the second ISO_IR 149 case,
    // two invalid bytes give two replacements, and the ASCII byte after them is still read
    // normally.
    const Case cases[] = {
        {"ISO_IR 87", "\x30\x21\x41", QStringLiteral("亜\uFFFD")},
        {"ISO_IR 87", "\x30\x21\x30\x20", QStringLiteral("亜\uFFFD")},
        {"ISO_IR 159", "\x30\x21\x30", QStringLiteral("丂\uFFFD")},
        {"ISO_IR 149", "\xC8\xAB\xB1", QStringLiteral("홍\uFFFD")},
        {"ISO_IR 149", "\xFF\xFE" "A", QStringLiteral("\uFFFD\uFFFDA")},
        {"ISO_IR 127", "\xC7\xA1", QStringLiteral("\u0627\uFFFD")},
        {"ISO_IR 192", "A\xFF" "B", QStringLiteral("A\uFFFDB")},
        {"ISO_IR 13", "\xD4\x80", QStringLiteral("ﾔ\uFFFD")},
    };
    for (const Case& c : cases) {
        CCharsetConversion conversion;
        conversion.SetCharacterSet(c.term);
        // Compared as std::string so a failure prints UTF-8 text.
        EXPECT_EQ(conversion.ToUnicodeReplacing(c.bytes).toStdString(), c.expected.toStdString())
            << c.term << " " << Hex(c.bytes);
    }
    // For contrast, plain decoding of the same ISO_IR 87 input reads the odd last byte as itself.
    EXPECT_EQ(Decode("ISO_IR 87", "\x30\x21\x41"), QStringLiteral("亜A"));
    CCharsetConversion korean;
    korean.SetCharacterSet("ISO_IR 149");
    EXPECT_THROW(korean.ToUnicode("\xC8\xAB\xB1"), CCharsetConversionExceptionNoTable);
}

TEST(CharsetConversion, SameTermTwiceKeepsSelection)
{
    CCharsetConversion conversion;
    conversion.SetCharacterSet("ISO_IR 144");
    // Selecting the already active term again must leave a working table.
    conversion.SetCharacterSet("ISO_IR 144");
    EXPECT_EQ(conversion.FromUnicode(QStringLiteral("Ж")), "\xB6");
    // Switching to ISO_IR 100 then refuses the Cyrillic letter, which shows the selection really
    // changed.
    conversion.SetCharacterSet("ISO_IR 100");
    EXPECT_TRUE(conversion.FromUnicode(QStringLiteral("Ж")).empty());
}

} // namespace
