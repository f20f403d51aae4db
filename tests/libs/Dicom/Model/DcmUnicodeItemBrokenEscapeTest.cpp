// Values under ISO 2022 code extensions with one escape broken, made from the standard's own
// examples (pydicom's copies of them): reading for display decodes what can be decoded and gives
// U+FFFD for the rest, never an empty text or a failure; the bytes stay as they are when the
// text read is written back, and the strict decoding used for rewritten values still refuses.
#include "DcmUnicodeItem.h"

#include "TestSupport.h"

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "ValueBytes.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace Qt::StringLiterals;

namespace {

using valuebytes::Hex;
using valuebytes::Raw;

// The bytes with the first occurrence of what replaced by with (the case's own break).
std::string Replace(std::string bytes, const std::string& what, const std::string& with)
{
    const std::size_t at = bytes.find(what);
    EXPECT_NE(at, std::string::npos) << Hex(what);
    if (at != std::string::npos)
        bytes.replace(at, what.size(), with);
    return bytes;
}

// The bytes cut after the first occurrence of what.
std::string CutAfter(const std::string& bytes, const std::string& what)
{
    const std::size_t at = bytes.find(what);
    EXPECT_NE(at, std::string::npos) << Hex(what);
    return at == std::string::npos ? bytes : bytes.substr(0, at + what.size());
}

struct BrokenCase {
    const char* label;
    const char* file;     // in pydicom's charset_files; null: charset and bytes below
    const char* charset;  // for a case without file
    std::string bytes;    // for a case without file
    bool nested;          // the value of the first item of (0032,1064), under the dataset's sets
    std::function<std::string(const std::string&)> breakIt;
    QString expected;
    // What the strict decoding of rewritten values reads; null: it refuses the value.
    const char16_t* strictText = nullptr;
};

const QString kH31Whole = u"Yamada^Tarou=山田^太郎=やまだ^たろう"_s;

std::vector<BrokenCase> Cases()
{
    return {
        // The name of the report: the second group's last component ends in an escape that the
        // value's end cuts.
        {"IR 87: escape cut at the end of the value", "chrH31.dcm", nullptr, {}, false,
         [](const std::string& b) { return CutAfter(b, "\x1b(B^\x1b$"); }, u"Yamada^Tarou=山田^\uFFFD"_s},
        {"IR 87: lone ESC at the end", "chrH31.dcm", nullptr, {}, false,
         [](const std::string& b) { return b.substr(0, b.size() - 2); }, u"Yamada^Tarou=山田^太郎=やまだ^たろう\uFFFD"_s},
        {"IR 87: ESC and one byte at the end", "chrH31.dcm", nullptr, {}, false,
         [](const std::string& b) { return b.substr(0, b.size() - 1); }, u"Yamada^Tarou=山田^太郎=やまだ^たろう\uFFFD"_s},
        {"IR 87: escape to an unknown set", "chrH31.dcm", nullptr, {}, false,
         [](const std::string& b) { return Replace(b, "\x1b$BB@O:", "\x1b$ZB@O:"); },
         u"Yamada^Tarou=山田^\uFFFD=やまだ^たろう"_s},
        {"IR 87: escape to an unknown set at the value's start", "chrH31.dcm", nullptr, {}, false,
         [](const std::string& b) { return "\x1b$Z" + b; }, u"\uFFFD^Tarou=山田^太郎=やまだ^たろう"_s},
        {"IR 87: escape without its final byte before a delimiter", "chrH31.dcm", nullptr, {}, false,
         [](const std::string& b) { return Replace(b, "\x1b(B^\x1b$BB@O:\x1b(B=", "\x1b(B^\x1b$="); },
         u"Yamada^Tarou=山田^\uFFFD=やまだ^たろう"_s},
        {"IR 87: odd byte count", "chrH31.dcm", nullptr, {}, false,
         [](const std::string& b) { return Replace(b, ";3ED", ";3E"); }, u"Yamada^Tarou=山\uFFFD^太郎=やまだ^たろう"_s,
         // There a lone last byte stands for itself, as the converter reads it.
         u"Yamada^Tarou=山E^太郎=やまだ^たろう"},
        {"IR 13 and IR 87: escape to an unknown set in place of JIS X 0201", "chrH32.dcm", nullptr, {}, false,
         [](const std::string& b) { return Replace(b, "\x1b(J^", "\x1b(Z^"); },
         u"ﾔﾏﾀﾞ^ﾀﾛｳ=山田\uFFFD^太郎=やまだ^たろう"_s},
        {"IR 13 and IR 87: escape cut at the end", "chrH32.dcm", nullptr, {}, false,
         [](const std::string& b) { return CutAfter(b, "=\x1b$"); }, u"ﾔﾏﾀﾞ^ﾀﾛｳ=\uFFFD"_s},
        {"IR 149: escape to an unknown set", "chrI2.dcm", nullptr, {}, false,
         [](const std::string& b) { return Replace(b, "=\x1b$)C", "=\x1b$)Z"); }, u"Hong^Gildong=\uFFFD^吉洞=홍^길동"_s},
        {"IR 149: odd byte count", "chrI2.dcm", nullptr, {}, false,
         [](const std::string& b) { return Replace(b, "\xB1\xE6\xB5\xBF", "\xB1\xE6\xB5"); },
         u"Hong^Gildong=洪^吉洞=홍^길\uFFFD"_s},
        {"IR 149: escape cut at the end", "chrI2.dcm", nullptr, {}, false,
         [](const std::string& b) { return CutAfter(b, "\xC8\xAB^\x1b$)"); }, u"Hong^Gildong=洪^吉洞=홍^\uFFFD"_s},
        {"in a sequence item: escape cut at the end", "chrSQEncoding1.dcm", nullptr, {}, true,
         [](const std::string& b) { return CutAfter(b, "\x1b(B^\x1b$"); }, u"ﾔﾏﾀﾞ^ﾀﾛｳ=山田^\uFFFD"_s},
        {"in a sequence item: escape to an unknown set", "chrSQEncoding1.dcm", nullptr, {}, true,
         [](const std::string& b) { return Replace(b, "\x1b$B$?", "\x1b$Z$?"); }, u"ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^\uFFFD"_s},
        // The kanji of the writer's own example from the unicode item tests, under IR 159.
        {"IR 159: odd byte count", nullptr, "ISO 2022 IR 159\\ISO 2022 IR 100", "\x1b$(D0!\x1b(B Taro", false,
         [](const std::string& b) { return Replace(b, "0!", "0!0"); }, u"丂\uFFFD Taro"_s, u"丂0 Taro"},
        {"IR 159: escape cut at the end", nullptr, "ISO 2022 IR 159\\ISO 2022 IR 100", "\x1b$(D0!\x1b(B Taro", false,
         [](const std::string& b) { return b + "\x1b$("; }, u"丂 Taro\uFFFD"_s},
        // GB 2312 (ISO 2022 IR 58) is not one of the sets read here: its escape reads as one it
        // cannot use, the ASCII groups as they are. "Wang^XiaoDong=王^小东=" of chrX1.dcm.
        {"IR 58: escape cut at the end", nullptr, "\\ISO 2022 IR 58", "Wang^XiaoDong=\x1b$)A\xCD\xF5^\x1b$)A\xD0\xA1\xB6\xAB=",
         false, [](const std::string& b) { return CutAfter(b, "^\x1b$)"); }, u"Wang^XiaoDong=\uFFFD^\uFFFD"_s},
    };
}

std::string CharsetDir()
{
    return testsupport::PydicomFile("charset_files");
}

TEST(DcmUnicodeItemBrokenEscape, ReadsTheReadablePartAndKeepsTheBytes)
{
    for (const BrokenCase& c : Cases()) {
        SCOPED_TRACE(c.label);
        DcmFileFormat file;
        DcmItem* top = file.getDataset();
        if (c.file != nullptr) {
            ASSERT_TRUE(file.loadFile((CharsetDir() + "/" + c.file).c_str()).good()) << c.file;
        } else {
            ASSERT_TRUE(top->putAndInsertString(DCM_SpecificCharacterSet, c.charset).good());
            ASSERT_TRUE(top->putAndInsertString(DCM_PatientName, c.bytes.data(), Uint32(c.bytes.size())).good());
        }
        DcmItem* owner = top;
        if (c.nested) {
            ASSERT_TRUE(top->findAndGetSequenceItem(DcmTagKey(0x0032, 0x1064), owner, 0).good());
        }
        const std::string broken = c.breakIt(Raw(*owner, DCM_PatientName));
        ASSERT_TRUE(owner->putAndInsertString(DCM_PatientName, broken.data(), Uint32(broken.size())).good());
        const std::string charsetBefore = Raw(*top, DCM_SpecificCharacterSet);

        QString text = u"stale"_s;
        const OFCondition read = FindAndGetUnicodeString(*owner, DCM_PatientName, text);
        EXPECT_TRUE(read.good()) << read.text();
        EXPECT_EQ(text.toStdString(), c.expected.toStdString()) << Hex(broken);
        if (c.nested) {
            // Found from the top, the value still reads under its own item's sets.
            QString fromTop;
            EXPECT_TRUE(FindAndGetUnicodeString(*top, DCM_PatientName, fromTop, true).good());
            EXPECT_EQ(fromTop.toStdString(), c.expected.toStdString());
        }

        // Written back unchanged: the same bytes, the same sets.
        ASSERT_TRUE(PutAndInsertUnicodeString(*owner, DcmTag(DCM_PatientName), text).good());
        EXPECT_EQ(Hex(Raw(*owner, DCM_PatientName)), Hex(broken));
        EXPECT_EQ(Raw(*top, DCM_SpecificCharacterSet), charsetBefore);
        EXPECT_FALSE(owner->tagExists(DCM_SpecificCharacterSet, OFFalse) && owner != top);

        // A value that is rewritten never takes the replacement character for good.
        DcmCharsetList list = CharsetListFor(*owner);
        if (c.strictText == nullptr) {
            EXPECT_THROW(DecodeValue(broken, list, true), std::runtime_error);
        } else {
            EXPECT_EQ(DecodeValue(broken, list, true), QString::fromUtf16(c.strictText));
        }
    }
}

// Where no escape is broken the display decoding is the exact one: the examples read whole.
TEST(DcmUnicodeItemBrokenEscape, UnbrokenExamplesReadExactly)
{
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile((CharsetDir() + "/chrH31.dcm").c_str()).good());
    const std::string bytes = Raw(*file.getDataset(), DCM_PatientName);
    DcmCharsetList lenient = CharsetListFor(*file.getDataset());
    DcmCharsetList strict = lenient;
    EXPECT_EQ(DecodeValue(bytes, lenient), kH31Whole);
    EXPECT_EQ(DecodeValue(bytes, strict, true), kH31Whole);
}

} // namespace
