/*
 * Checks how the DcmUnicodeItem functions turn text into bytes and back on DCMTK items. Each test
 * builds an item, sometimes with a (0008,0005) of its own, writes text through
 * PutAndInsertUnicodeString, and checks three things: the raw bytes (through valuebytes::Raw and
 * Hex), the declaration the item ends with, and what FindAndGetUnicodeString reads back. The cases
 * cover when a write keeps, extends or replaces the declared sets, how nested items follow their
 * own or the enclosing declaration, refusals that must leave the item as it was, lenient and
 * strict decoding of broken escapes, and the buffer forms of reading. Where a value is 7-bit, the
 * C library's ISO-2022-JP-2 decoder reads it as a second, independent check.
 */
#include "DcmUnicodeItem.h"

#include "CharsetConversion.h"

#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include "ValueBytes.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <string>

using namespace Qt::StringLiterals;

namespace {

using valuebytes::Hex;
using valuebytes::Raw;

// "(absent)" lets expectations tell a missing declaration from an empty one put in on purpose.
std::string Charset(DcmItem& item)
{
    return item.tagExists(DCM_SpecificCharacterSet) ? Raw(item, DCM_SpecificCharacterSet) : "(absent)";
}

// A failed read is recorded without stopping the test, and the value as it stands is still
// returned for comparison.
QString Read(DcmItem& item, const DcmTagKey& tag)
{
    QString value;
    const OFCondition cond = FindAndGetUnicodeString(item, tag, value);
    EXPECT_TRUE(cond.good()) << cond.text();
    return value;
}

// ASSERT here leaves only this helper, not the test that called it.
void SetCharset(DcmItem& item, const char* value)
{
    ASSERT_TRUE(item.putAndInsertString(DCM_SpecificCharacterSet, value).good());
}

// Position -2 makes DCMTK append a new item each call, so two calls on one sequence tag give two
// separate items. The result is null if creation fails.
DcmItem* AddNestedItem(DcmItem& parent, const DcmTagKey& sequenceTag)
{
    DcmItem* nested = nullptr;
    EXPECT_TRUE(parent.findOrCreateSequenceItem(sequenceTag, nested, -2).good());
    return nested;
}

// The worked examples of the character-set model, byte for byte.
TEST(DcmUnicodeItem, CyrillicIntoItemWithoutCharsetAddsCodeExtensions)
{
    // The item starts with no declaration. Cyrillic is not in the default set, so the writer
    // declares Latin-1 and Cyrillic with code extensions. The value then starts with the escape
    // that designates the Cyrillic set, followed by one byte for each of the six letters.
    DcmItem item;
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_InstitutionName), QStringLiteral("Иванов")).good());
    EXPECT_EQ(Hex(Raw(item, DCM_InstitutionName)), "1B 2D 4C B8 D2 D0 DD DE D2");
    EXPECT_EQ(Charset(item), "ISO 2022 IR 100\\ISO 2022 IR 144");
    EXPECT_EQ(Read(item, DCM_InstitutionName), QStringLiteral("Иванов"));
}

// Where no item declares a set, a value beyond ASCII declares the one it is written in, at the
// outermost item, so other systems read it; the values already there keep their bytes and text.
TEST(DcmUnicodeItem, LatinWhereNoSetIsDeclaredDeclaresIsoIr100AtTheTop)
{
    struct Case {
        const char* label;
        bool nested;
        const char* emptyCharset; // an empty (0008,0005) at the top: declares nothing
        QString text;
        std::string bytes;
        std::string topCharset;
    };
    // The two ASCII rows show that a value the default set holds declares nothing, even inside a
    // sequence item.
    const Case cases[] = {
        {"top level", false, nullptr, u"Müller^Hans"_s, "M\xFCller^Hans", "ISO_IR 100"},
        {"empty declaration", false, "", u"Müller^Hans"_s, "M\xFCller^Hans", "ISO_IR 100"},
        {"sequence item", true, nullptr, u"Müller^Hans"_s, "M\xFCller^Hans", "ISO_IR 100"},
        {"ASCII", false, nullptr, u"Mueller^Hans"_s, "Mueller^Hans", "(absent)"},
        {"ASCII in a sequence item", true, nullptr, u"Mueller^Hans"_s, "Mueller^Hans", "(absent)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DcmItem top;
        // An empty (0008,0005) is written for the "empty declaration" row, and it must be treated
        // like no declaration.
        if (c.emptyCharset != nullptr)
            SetCharset(top, c.emptyCharset);
        // Raw Latin-1 bytes written before any declaration. They must keep their bytes and still
        // read as Jérôme once ISO_IR 100 is declared above them.
        ASSERT_TRUE(top.putAndInsertString(DCM_StudyDescription, "J\xE9r\xF4me").good());
        // The sequence item has no declaration of its own, so the declaration it needs must land
        // on the outermost item.
        DcmItem* target = c.nested ? AddNestedItem(top, DCM_ScheduledProcedureStepSequence) : &top;
        ASSERT_TRUE(PutAndInsertUnicodeString(*target, DcmTag(DCM_PatientName), c.text).good());
        EXPECT_EQ(Hex(Raw(*target, DCM_PatientName)), Hex(c.bytes));
        EXPECT_EQ(Charset(top), c.topCharset);
        if (c.nested) {
            // The nested item stays without a declaration and reads under the one put on the top.
            EXPECT_EQ(Charset(*target), "(absent)");
        }
        EXPECT_EQ(Read(*target, DCM_PatientName), c.text);
        EXPECT_EQ(Hex(Raw(top, DCM_StudyDescription)), Hex("J\xE9r\xF4me"));
        EXPECT_EQ(Read(top, DCM_StudyDescription), u"Jérôme"_s);
    }
}

// Under ISO_IR 100 a name whose first group is Cyrillic cannot use the first set. The item
// switches to ISO_IR 192 instead, and every value it governs is re-encoded to UTF-8, including the
// values of nested items that inherit its declaration.
TEST(DcmUnicodeItem, PersonNameOutsideFirstSetSwitchesItemToUtf8IncludingNestedItems)
{
    DcmItem item;
    SetCharset(item, "ISO_IR 100");
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_StudyDescription), QStringLiteral("Jérôme")).good());
    // This nested item has no declaration, so it follows the top item and must be re-encoded along
    // with it.
    DcmItem* inherits = AddNestedItem(item, DCM_ReferencedStudySequence);
    ASSERT_TRUE(PutAndInsertUnicodeString(*inherits, DcmTag(DCM_CodeMeaning), QStringLiteral("Müller")).good());
    DcmItem* own = AddNestedItem(item, DCM_RequestAttributesSequence);
    SetCharset(*own, "ISO_IR 144");
    ASSERT_TRUE(PutAndInsertUnicodeString(*own, DcmTag(DCM_CodeMeaning), QStringLiteral("Иван")).good());
    // Kept so the test can show that a nested item with its own declaration is left byte for byte
    // as it was.
    const std::string ownBytes = Raw(*own, DCM_CodeMeaning);

    // This write triggers the switch. The earlier values were written under ISO_IR 100.
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_PatientName), QStringLiteral("Иванов^Иван")).good());
    EXPECT_EQ(Charset(item), "ISO_IR 192");
    // The source literals are UTF-8, so after the switch the raw bytes equal the literal text.
    EXPECT_EQ(Raw(item, DCM_PatientName), "Иванов^Иван");
    EXPECT_EQ(Raw(item, DCM_StudyDescription), "Jérôme");
    EXPECT_EQ(Raw(*inherits, DCM_CodeMeaning), "Müller");
    // Re-encoding an inheriting item adds no declaration to it.
    EXPECT_EQ(Charset(*inherits), "(absent)");
    // An item with its own (0008,0005) keeps its values and its sets.
    EXPECT_EQ(Raw(*own, DCM_CodeMeaning), ownBytes);
    EXPECT_EQ(Charset(*own), "ISO_IR 144");
    EXPECT_EQ(Read(*own, DCM_CodeMeaning), QStringLiteral("Иван"));
    EXPECT_EQ(Read(*inherits, DCM_CodeMeaning), QStringLiteral("Müller"));
    EXPECT_EQ(Read(item, DCM_PatientName), QStringLiteral("Иванов^Иван"));

    // Once in UTF-8, no write changes (0008,0005) again.
    for (const QString& text : {QStringLiteral("山田^太郎"), QStringLiteral("홍"), QStringLiteral("\U0001F600")}) {
        // Each text is CJK, Hangul or a character outside the BMP. UTF-8 holds them all, so the
        // declaration stays ISO_IR 192.
        ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_PatientName), text).good());
        EXPECT_EQ(Read(item, DCM_PatientName), text);
        EXPECT_EQ(Charset(item), "ISO_IR 192");
    }
}

// An empty first group puts no demand on the first set. So, unlike the test above, ISO_IR 100 is
// only extended with code extensions: it becomes its ISO 2022 form with the Cyrillic set appended,
// and no UTF-8 switch happens.
TEST(DcmUnicodeItem, NameWithEmptyFirstGroupSwitchesNothing)
{
    DcmItem item;
    SetCharset(item, "ISO_IR 100");
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_PatientName), QStringLiteral("=Иванов")).good());
    EXPECT_EQ(Charset(item), "ISO 2022 IR 100\\ISO 2022 IR 144");
    EXPECT_EQ(Read(item, DCM_PatientName), QStringLiteral("=Иванов"));
}

TEST(DcmUnicodeItem, MixedSetPersonNameRoundTrip)
{
    DcmItem item;
    SetCharset(item, "ISO 2022 IR 100\\ISO 2022 IR 144");
    const QString name = QStringLiteral("Mueller=Иванов^Müller");
    // The name is an ASCII group, a Cyrillic group after its escape, then a Latin-1 component.
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_PatientName), name).good());
    // After "^" a reader returns to the first set, so ü is the plain Latin-1 byte \xFC with no
    // escape before it.
    EXPECT_EQ(Hex(Raw(item, DCM_PatientName)),
              Hex("Mueller=\x1b-L\xB8\xD2\xD0\xDD\xDE\xD2^M\xFCller"));
    EXPECT_EQ(Read(item, DCM_PatientName), name);
    EXPECT_EQ(Charset(item), "ISO 2022 IR 100\\ISO 2022 IR 144");
}

// Each example name written into an item with the matching sets reads back unchanged.
TEST(DcmUnicodeItem, ExampleNamesRoundTrip)
{
    struct Case {
        const char* charset; // null: no (0008,0005)
        QString name;
    };
    // Most rows pair a name with the sets its example file declares. Rows with a null or too
    // narrow declaration leave the writer free to add or switch sets.
    const Case cases[] = {
        {"\\ISO 2022 IR 87", QStringLiteral("Yamada^Tarou=山田^太郎=やまだ^たろう")},
        {"ISO 2022 IR 13\\ISO 2022 IR 87", QStringLiteral("ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう")},
        {"\\ISO 2022 IR 149", QStringLiteral("Hong^Gildong=洪^吉洞=홍^길동")},
        {"\\ISO 2022 IR 159", QStringLiteral("Abc=丂^丄")},
        {"ISO_IR 192", QStringLiteral("Wang^XiaoDong=王^小東=")},
        {"GB18030", QStringLiteral("Wang^XiaoDong=王^小东=")},
        {"ISO_IR 144", QStringLiteral("Люкceмбypг")},
        {"ISO_IR 126", QStringLiteral("Διονυσιος")},
        {"ISO_IR 127", QStringLiteral("قباني^لنزار")},
        {"ISO_IR 138", QStringLiteral("שרון^דבורה")},
        {"ISO_IR 166", QStringLiteral("สมชาย^ใจดี")},
        {nullptr, QStringLiteral("Äneas^Rüdiger")},
        // Names the first set cannot hold go through the sets that can.
        {nullptr, QStringLiteral("Hong^Gildong=洪^吉洞=홍^길동")},
        {"ISO_IR 13", QStringLiteral("ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう")},
        {"ISO_IR 13", QStringLiteral("ﾔﾏﾀﾞ=홍^길동")},
        // More "=" and "^" than a name has stay inside the last group and component.
        {nullptr, QStringLiteral("A=B=C=D=E")},
        {nullptr, QStringLiteral("a^b^c^d^e^f^g")},
    };
    // Only the text read back is checked, not the declaration, because the writer may extend or
    // replace the sets.
    for (const Case& c : cases) {
        DcmItem item;
        if (c.charset)
            SetCharset(item, c.charset);
        const OFCondition cond = PutAndInsertUnicodeString(item, DcmTag(DCM_PatientName), c.name);
        ASSERT_TRUE(cond.good()) << c.name.toStdString() << ": " << cond.text();
        // On failure the message shows the declaration before and after the write.
        EXPECT_EQ(Read(item, DCM_PatientName), c.name) << (c.charset ? c.charset : "") << " -> " << Charset(item);
    }
}

TEST(DcmUnicodeItem, KanjiAndHangulAreWrittenThroughTheIso2022Sets)
{
    struct Case {
        const char* charset;
        QString text;
        const char* charsetAfter;
        std::string bytes;
    };
    // Under ISO_IR 13 the katakana are single bytes of the first set. The kanji follow after their
    // escape, and the value ends with the escape back to that set's own G0 (ESC ( J), where the
    // third row ends with ESC ( B. Hangul goes into G1, so no escape back follows it. Without a
    // declaration the writer declares ISO 2022 IR 100 first. An empty first value keeps its place
    // and Latin-1 is appended third.
    const Case cases[] = {
        {"ISO_IR 13", QStringLiteral("ﾔﾏﾀﾞ山田"), "ISO 2022 IR 13\\ISO 2022 IR 87",
         "\xD4\xCF\xC0\xDE\x1b$B;3ED\x1b(J"},
        {"ISO_IR 13", QStringLiteral("홍"), "ISO 2022 IR 13\\ISO 2022 IR 149", "\x1b$)C\xC8\xAB"},
        {nullptr, QStringLiteral("山田 Taro"), "ISO 2022 IR 100\\ISO 2022 IR 87", "\x1b$B;3ED\x1b(B Taro"},
        {"\\ISO 2022 IR 87", QStringLiteral("山田é"), "\\ISO 2022 IR 87\\ISO 2022 IR 100",
         "\x1b$B;3ED\x1b-A\xE9\x1b(B"},
    };
    for (const Case& c : cases) {
        DcmItem item;
        // For the null row the declaration is put in and then removed and freed, so the item
        // starts with none.
        SetCharset(item, c.charset ? c.charset : "");
        if (!c.charset)
            delete item.remove(DCM_SpecificCharacterSet);
        const OFCondition cond = PutAndInsertUnicodeString(item, DcmTag(DCM_StudyDescription), c.text);
        ASSERT_TRUE(cond.good()) << c.text.toStdString() << ": " << cond.text();
        EXPECT_EQ(Charset(item), c.charsetAfter) << c.text.toStdString();
        EXPECT_EQ(Hex(Raw(item, DCM_StudyDescription)), Hex(c.bytes)) << c.text.toStdString();
        EXPECT_EQ(Read(item, DCM_StudyDescription), c.text);
    }
}

// Inside a two-byte JIS run, bytes that look like "^", "=" or "\" belong to characters.
TEST(DcmUnicodeItem, KanjiWhoseCodesHoldDelimiterBytesSurvive)
{
    // Three two-byte JIS codes whose bytes include 0x5C, 0x3D and 0x5E, the ASCII codes of "\",
    // "=" and "^".
    CCharsetConversion jis;
    jis.SetCharacterSet("ISO_IR 87");
    const QString withBackslash = jis.ToUnicode("\x5C\x21\x3D\x21\x30\x5E");
    // Three characters and no replacement character confirm the source bytes really decode as
    // kanji under this set.
    ASSERT_EQ(withBackslash.size(), 3);
    ASSERT_FALSE(withBackslash.contains(QChar(0xFFFD)));
    DcmItem item;
    SetCharset(item, "\\ISO 2022 IR 87");
    // The only real delimiter is the "\" between the values. The writer must not split inside the
    // kanji run, and the reader must not split on bytes inside it.
    const QString values = withBackslash + QStringLiteral("\\A") + withBackslash;
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_AdmittingDiagnosesDescription), values).good());
    EXPECT_EQ(Read(item, DCM_AdmittingDiagnosesDescription), values);
}

// After every delimiter a reader starts again in the first set: the writer designates again.
TEST(DcmUnicodeItem, MultiValuedAndMultiLineTextRoundTrip)
{
    DcmItem item;
    // With no declaration, each of the two Cyrillic values gets its own escape, because the
    // backslash returns the reader to the first set.
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_AdmittingDiagnosesDescription), QStringLiteral("Иванов\\Петров")).good());
    EXPECT_EQ(Hex(Raw(item, DCM_AdmittingDiagnosesDescription)),
              Hex("\x1b-L\xB8\xD2\xD0\xDD\xDE\xD2\\\x1b-L\xBF\xD5\xE2\xE0\xDE\xD2"));
    EXPECT_EQ(Read(item, DCM_AdmittingDiagnosesDescription), QStringLiteral("Иванов\\Петров"));

    // CR LF also returns a reader to the first set, so Ж on the middle line needs its own escape
    // before it.
    const QString lines = QStringLiteral("AB\r\nЖ\r\nCD");
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_AdditionalPatientHistory), lines).good());
    EXPECT_EQ(Read(item, DCM_AdditionalPatientHistory), lines);
    DcmItem plain;
    SetCharset(plain, "ISO 2022 IR 100");
    // Plain ASCII lines under an ISO 2022 declaration keep their CR LF when read.
    ASSERT_TRUE(plain.putAndInsertString(DCM_AdditionalPatientHistory, "AB\r\nCD").good());
    EXPECT_EQ(Read(plain, DCM_AdditionalPatientHistory), QStringLiteral("AB\r\nCD"));
}

TEST(DcmUnicodeItem, UcIsTextUnderTheCharacterSet)
{
    DcmItem item;
    SetCharset(item, "ISO_IR 192");
    // Under ISO_IR 192 a UC value is stored as UTF-8 bytes, like the other text VRs.
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_LongCodeValue), QStringLiteral("Müller 山田")).good());
    EXPECT_EQ(Raw(item, DCM_LongCodeValue), "Müller 山田");
    EXPECT_EQ(Read(item, DCM_LongCodeValue), QStringLiteral("Müller 山田"));

    DcmItem latin;
    // Without a declaration, Cyrillic in a UC value is written with code extensions and the
    // Cyrillic escape, as an LO value is.
    ASSERT_TRUE(PutAndInsertUnicodeString(latin, DcmTag(DCM_LongCodeValue), QStringLiteral("Ж")).good());
    EXPECT_EQ(Hex(Raw(latin, DCM_LongCodeValue)), "1B 2D 4C B6");
    EXPECT_EQ(Read(latin, DCM_LongCodeValue), QStringLiteral("Ж"));
}

TEST(DcmUnicodeItem, OtherVrsAreByteForByteAndRefuseWiderCharacters)
{
    DcmItem item;
    SetCharset(item, "ISO_IR 192");
    // CS, UI and DA values ignore the declaration: é is the single byte E9 even under ISO_IR 192.
    for (const DcmTagKey& tag : {DCM_Modality, DCM_StudyInstanceUID, DCM_StudyDate}) {
        ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(tag), QStringLiteral("é")).good());
        EXPECT_EQ(Hex(Raw(item, tag)), "E9");
        EXPECT_EQ(Read(item, tag), QStringLiteral("é"));
    }
    // A known value, so the test can show that a refused write leaves it in place.
    ASSERT_TRUE(item.putAndInsertString(DCM_Modality, "CT").good());
    // Ж has no single-byte form for these VRs, so the write is refused with module 1, code 78, the
    // same condition the later refusals check.
    const OFCondition cond = PutAndInsertUnicodeString(item, DcmTag(DCM_Modality), QStringLiteral("Ж"));
    EXPECT_TRUE(cond.bad());
    EXPECT_EQ(cond.module(), 1);
    EXPECT_EQ(cond.code(), 78);
    EXPECT_EQ(Raw(item, DCM_Modality), "CT");
}

TEST(DcmUnicodeItem, ValuesOfNestedItemsFollowTheirOwnOrTheEnclosingSets)
{
    DcmItem top;
    SetCharset(top, "ISO_IR 192");
    // This item inherits ISO_IR 192 from the top, so its name is written as plain UTF-8 and it
    // gets no declaration.
    DcmItem* inherits = AddNestedItem(top, DCM_ReferencedStudySequence);
    ASSERT_TRUE(PutAndInsertUnicodeString(*inherits, DcmTag(DCM_PatientName), QStringLiteral("山田^太郎")).good());
    EXPECT_EQ(Raw(*inherits, DCM_PatientName), "山田^太郎");
    EXPECT_EQ(Charset(*inherits), "(absent)");

    DcmItem* own = AddNestedItem(top, DCM_RequestAttributesSequence);
    // With its own Japanese declaration, the item is written with ISO 2022 escapes, and the top's
    // UTF-8 does not apply to it.
    SetCharset(*own, "\\ISO 2022 IR 87");
    const QString name = QStringLiteral("Yamada^Taro=山田^太郎");
    ASSERT_TRUE(PutAndInsertUnicodeString(*own, DcmTag(DCM_PatientName), name).good());
    EXPECT_EQ(Raw(*own, DCM_PatientName), "Yamada^Taro=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B");
    EXPECT_EQ(Charset(*own), "\\ISO 2022 IR 87");
    EXPECT_EQ(Charset(top), "ISO_IR 192");

    QString value;
    ASSERT_TRUE(FindAndGetUnicodeString(*own, DCM_PatientName, value).good());
    EXPECT_EQ(value, name);
    // Found from the top, the value still decodes under the item that holds it.
    delete inherits->remove(DCM_PatientName);
    ASSERT_TRUE(FindAndGetUnicodeString(top, DCM_PatientName, value, true).good());
    EXPECT_EQ(value, name);
}

// A re-encoding that fails half-way leaves every value and (0008,0005) as they were.
TEST(DcmUnicodeItem, FailedReencodingChangesNothing)
{
    // Each bad value is stored raw and cannot be decoded strictly under its declaration. Both
    // writes need the switch to UTF-8, and that switch has to decode and re-encode every value.
    // The bad value makes it fail, and the whole switch must be undone.
    struct Case {
        const char* charset;
        std::string badValue; // undecodable under charset
    };
    const Case cases[] = {
        {"ISO 2022 IR 100", "AB\x1b"},
        {"ISO 2022 IR 100", "A\x1b$Z"},
        {"\\ISO 2022 IR 149", "\x1b$)C\xC8"},
        {"\\ISO 2022 IR 87", "\x1b$B\x22\x2F\x1b(B"}, // an empty JIS cell
    };
    // A Thai name and a Chinese institution: none of these sets holds them, so the item must
    // switch to UTF-8.
    const std::pair<DcmTagKey, QString> writes[] = {{DCM_PatientName, QStringLiteral("สมชาย")},
                                                    {DCM_InstitutionName, QStringLiteral("北京协和医院")}};
    for (const Case& c : cases) {
        for (const auto& [tag, text] : writes) {
            DcmItem item;
            SetCharset(item, c.charset);
            ASSERT_TRUE(item.putAndInsertString(DCM_StudyDescription, "Jerome").good());
            // Written with putAndInsertString, so the undecodable bytes go in as they are.
            ASSERT_TRUE(item.putAndInsertString(DCM_PatientComments, c.badValue.c_str()).good());
            DcmItem* nested = AddNestedItem(item, DCM_ReferencedStudySequence);
            ASSERT_TRUE(nested->putAndInsertString(DCM_CodeMeaning, "Code").good());

            // Refused with module 1, code 78, and the text of the decoding error.
            const OFCondition cond = PutAndInsertUnicodeString(item, DcmTag(tag), text);
            EXPECT_TRUE(cond.bad()) << Hex(c.badValue);
            EXPECT_EQ(cond.module(), 1);
            EXPECT_EQ(cond.code(), 78) << cond.text();
            EXPECT_EQ(Charset(item), c.charset);
            EXPECT_EQ(Raw(item, DCM_StudyDescription), "Jerome");
            EXPECT_EQ(Raw(item, DCM_PatientComments), c.badValue);
            EXPECT_EQ(Raw(*nested, DCM_CodeMeaning), "Code");
            // Besides the declaration and the older values, the new value itself must not have
            // been inserted.
            EXPECT_FALSE(item.tagExists(tag));
        }
    }
}

TEST(DcmUnicodeItem, AddCharacterSetReencodesOnlyWhenReplacing)
{
    DcmItem item;
    SetCharset(item, "ISO_IR 100");
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_StudyDescription), QStringLiteral("Jérôme")).good());

    // Adding Cyrillic to ISO_IR 100 only extends the declaration into its ISO 2022 form, so the
    // Latin-1 bytes stay as they were.
    DcmCharsetEntry cyrillic;
    ASSERT_TRUE(LookupDefinedTerm("ISO 2022 IR 144", cyrillic));
    ASSERT_TRUE(AddCharacterSet(item, cyrillic).good());
    EXPECT_EQ(Charset(item), "ISO 2022 IR 100\\ISO 2022 IR 144");
    EXPECT_EQ(Raw(item, DCM_StudyDescription), "J\xE9r\xF4me");

    DcmCharsetEntry utf8;
    ASSERT_TRUE(LookupDefinedTerm("ISO_IR 192", utf8));
    // Adding UTF-8 replaces the declaration, so existing values are re-encoded to UTF-8.
    ASSERT_TRUE(AddCharacterSet(item, utf8).good());
    EXPECT_EQ(Charset(item), "ISO_IR 192");
    EXPECT_EQ(Raw(item, DCM_StudyDescription), "Jérôme");

    DcmCharsetEntry japanese;
    ASSERT_TRUE(LookupDefinedTerm("ISO 2022 IR 87", japanese));
    // Once the item is UTF-8, adding an ISO 2022 set is refused with code 85 and the declaration
    // is kept.
    const OFCondition refused = AddCharacterSet(item, japanese);
    EXPECT_EQ(refused.code(), 85);
    EXPECT_STREQ(refused.text(), "Specific character set not allowed");
    EXPECT_EQ(Charset(item), "ISO_IR 192");
}

// Text that no set joining the item's sets can hold (simplified Chinese beside Latin-1 or
// Japanese, an emoji) switches the item to UTF-8 as a name does, for every text VR: the value
// is stored as typed and every value already there, nested items included, reads as before.
TEST(DcmUnicodeItem, TextOnlyUtf8HoldsSwitchesTheItemToUtf8)
{
    const QString hospital = u"北京协和医院"_s;
    const QString emoji = u"Knee \U0001F9B5 left"_s;
    struct Case {
        const char* label;
        const char* charset; // null: no (0008,0005)
        std::string oldBytes; // an older value in that set (undeclared: Latin-1)
        QString oldText;
        DcmTagKey tag;
        QString text;
    };
    // One row per text VR and starting declaration. Each text needs characters that no set joining
    // the declared ones holds, so the item has to switch to UTF-8.
    const Case cases[] = {
        {"LO, undeclared Latin-1", nullptr, "J\xE9r\xF4me", u"Jérôme"_s, DCM_InstitutionName, hospital},
        {"LO, ISO_IR 100", "ISO_IR 100", "J\xE9r\xF4me", u"Jérôme"_s, DCM_InstitutionName, hospital},
        {"SH", "ISO_IR 100", "J\xE9r\xF4me", u"Jérôme"_s, DCM_AccessionNumber, u"协和1"_s},
        {"ST", "ISO_IR 100", "J\xE9r\xF4me", u"Jérôme"_s, DCM_InstitutionAddress, u"北京市东城区 \U0001F3E5"_s},
        {"LT", nullptr, "J\xE9r\xF4me", u"Jérôme"_s, DCM_AdditionalPatientHistory, emoji},
        {"UT", "ISO_IR 100", "J\xE9r\xF4me", u"Jérôme"_s, DCM_TextValue, emoji},
        {"PN in an ideographic group", "ISO_IR 100", "J\xE9r\xF4me", u"Jérôme"_s, DCM_PatientName,
         u"Wang^Xiaodong=王^晓东"_s},
        {"LO, ISO 2022 Japanese", "\\ISO 2022 IR 87", "\x1b$B;3ED\x1b(B", u"山田"_s, DCM_InstitutionName, hospital},
        {"LO, ISO 2022 Latin-1 and Cyrillic", "ISO 2022 IR 100\\ISO 2022 IR 144", "\x1b-L\xB8\xD2\xD0\xDD",
         u"Иван"_s, DCM_StudyDescription, emoji},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DcmItem item;
        if (c.charset != nullptr)
            SetCharset(item, c.charset);
        // The older value is stored raw in the starting set. It must come out as UTF-8 bytes of
        // the same text.
        ASSERT_TRUE(item.putAndInsertString(DCM_PatientComments, c.oldBytes.c_str()).good());
        DcmItem* inherits = AddNestedItem(item, DCM_ReferencedStudySequence);
        ASSERT_TRUE(inherits->putAndInsertString(DCM_CodeMeaning, c.oldBytes.c_str()).good());
        DcmItem* own = AddNestedItem(item, DCM_RequestAttributesSequence);
        // Own declaration with raw Cyrillic bytes. This item must stay untouched by the switch on
        // its parent.
        SetCharset(*own, "ISO_IR 144");
        ASSERT_TRUE(own->putAndInsertString(DCM_CodeMeaning, "\xB8\xD2\xD0\xDD").good());

        const OFCondition cond = PutAndInsertUnicodeString(item, DcmTag(c.tag), c.text);
        ASSERT_TRUE(cond.good()) << cond.text();
        EXPECT_EQ(Charset(item), "ISO_IR 192");
        // After the switch the raw bytes equal the UTF-8 form of the typed text.
        EXPECT_EQ(Raw(item, c.tag), c.text.toStdString());
        EXPECT_EQ(Read(item, c.tag), c.text);
        EXPECT_EQ(Raw(item, DCM_PatientComments), c.oldText.toStdString());
        EXPECT_EQ(Read(item, DCM_PatientComments), c.oldText);
        EXPECT_EQ(Raw(*inherits, DCM_CodeMeaning), c.oldText.toStdString());
        EXPECT_EQ(Charset(*inherits), "(absent)");
        EXPECT_EQ(Raw(*own, DCM_CodeMeaning), "\xB8\xD2\xD0\xDD");
        EXPECT_EQ(Read(*own, DCM_CodeMeaning), u"Иван"_s);
    }
}

// A value written into a sequence item switches the item whose (0008,0005) governs it, or the
// outermost one: a nested item never declares a set of its own for it.
TEST(DcmUnicodeItem, TextOnlyUtf8HoldsSwitchesTheGoverningItem)
{
    // Runs once with no declaration on the top item and once with ISO_IR 100.
    for (const char* charset : {static_cast<const char*>(nullptr), "ISO_IR 100"}) {
        SCOPED_TRACE(charset ? charset : "undeclared");
        DcmItem top;
        if (charset != nullptr)
            SetCharset(top, charset);
        ASSERT_TRUE(top.putAndInsertString(DCM_StudyDescription, "J\xE9r\xF4me").good());
        DcmItem* step = AddNestedItem(top, DCM_ScheduledProcedureStepSequence);
        // Writing into the nested item switches the top item that governs it, and re-encodes the
        // top's older Latin-1 value.
        ASSERT_TRUE(PutAndInsertUnicodeString(*step, DcmTag(DCM_ScheduledStationName), u"协和"_s).good());
        EXPECT_EQ(Charset(top), "ISO_IR 192");
        EXPECT_EQ(Charset(*step), "(absent)");
        EXPECT_EQ(Raw(*step, DCM_ScheduledStationName), "协和");
        EXPECT_EQ(Raw(top, DCM_StudyDescription), "Jérôme");
    }
}

// What no set can hold, or a value that is not text cannot take, is refused; the item stays.
TEST(DcmUnicodeItem, WhatNoSetHoldsIsRefusedAndChangesNothing)
{
    struct Case {
        const char* label;
        DcmTagKey tag;
        QString text;
        std::string reason;
        qsizetype at; // where UnwritableCharacterAt finds it
    };
    // The index counts UTF-16 units. The emoji takes two units and "x" one, so the lone surrogate
    // after them is at 3. "Wang=王" is six units, so its surrogate is at 6. In "M男" the ideograph
    // is at 1 because a CS value takes no wider character. Lone surrogates and characters a VR
    // cannot take give different reason texts.
    const Case cases[] = {
        {"lone surrogate", DCM_StudyDescription, QString(QChar(0xDC00)),
         "Can not convert from unicode (no specific character set)", 0},
        {"lone surrogate after an emoji", DCM_InstitutionName, u"\U0001F600x"_s + QChar(0xD800),
         "Can not convert from unicode (no specific character set)", 3},
        {"lone surrogate in a name", DCM_PatientName, u"Wang=王"_s + QChar(0xD800),
         "Can not convert from unicode (no specific character set)", 6},
        {"CJK in a code string", DCM_PatientSex, u"M男"_s,
         "Can not convert from unicode (character not representable in this value representation)", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DcmItem item;
        SetCharset(item, "ISO_IR 100");
        ASSERT_TRUE(item.putAndInsertString(DCM_PatientComments, "J\xE9r\xF4me").good());
        // The index depends only on the tag and the text, not on the item or its declaration.
        EXPECT_EQ(UnwritableCharacterAt(c.tag, c.text), c.at);
        const OFCondition cond = PutAndInsertUnicodeString(item, DcmTag(c.tag), c.text);
        EXPECT_EQ(cond.code(), 78);
        EXPECT_EQ(std::string(cond.text()), c.reason);
        EXPECT_FALSE(item.tagExists(c.tag));
        EXPECT_EQ(Charset(item), "ISO_IR 100");
        EXPECT_EQ(Raw(item, DCM_PatientComments), "J\xE9r\xF4me");
    }
    // What is written finds nothing.
    EXPECT_EQ(UnwritableCharacterAt(DCM_InstitutionName, u"北京协和医院 \U0001F3E5"_s), -1);
    EXPECT_EQ(UnwritableCharacterAt(DCM_PatientSex, u"é"_s), -1);
    EXPECT_EQ(UnwritableCharacterAt(DCM_PatientName, QString()), -1);
}

TEST(DcmUnicodeItem, DecodingFailuresAndRepairs)
{
    DcmItem item;
    SetCharset(item, "ISO_IR 100");
    // An escape that (0008,0005) lacks but the term table knows is still understood.
    ASSERT_TRUE(item.putAndInsertString(DCM_StudyDescription, "\x1b-L\xB6").good());
    EXPECT_EQ(Read(item, DCM_StudyDescription), QStringLiteral("Ж"));
    EXPECT_EQ(Charset(item), "ISO_IR 100");

    // Without code extensions ESC is an ordinary byte of the first set.
    ASSERT_TRUE(item.putAndInsertString(DCM_PatientComments, "AB\x1b").good());
    EXPECT_EQ(Read(item, DCM_PatientComments), QStringLiteral("AB\x1b"));

    // With code extensions, an escape cut by the value's end or naming an unknown set reads as
    // the replacement character; the strict decoding of rewritten values refuses it.
    SetCharset(item, "ISO 2022 IR 100");
    EXPECT_EQ(Read(item, DCM_PatientComments), QStringLiteral("AB\uFFFD"));
    // The set list the item's declaration gives. DecodeValue with true decodes strictly and throws
    // std::runtime_error where the lenient read used U+FFFD.
    DcmCharsetList list = CharsetListFor(item);
    try {
        DecodeValue("AB\x1b", list, true);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Invalid escape character (string end reached)");
    }
    ASSERT_TRUE(item.putAndInsertString(DCM_PatientComments, "A\x1b$Z").good());
    EXPECT_EQ(Read(item, DCM_PatientComments), QStringLiteral("A\uFFFD"));
    try {
        DecodeValue("A\x1b$Z", list, true);
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "Encountered invalid escape character (invalid escape specific character set information)");
    }

    // An empty JIS cell reads as the replacement character, never as a NUL.
    SetCharset(item, "\\ISO 2022 IR 87");
    // The first two-byte code is an empty cell and the second is 亜, so only the first reads as
    // U+FFFD.
    ASSERT_TRUE(item.putAndInsertString(DCM_PatientComments, "\x1b$B\x22\x2F\x30\x21\x1b(B").good());
    EXPECT_EQ(Read(item, DCM_PatientComments), QStringLiteral("\uFFFD亜"));
}

TEST(DcmUnicodeItem, EmptyAbsentAndBufferForms)
{
    DcmItem item;
    // An empty value is found and reads as an empty string.
    ASSERT_TRUE(item.putAndInsertString(DCM_PatientID, "").good());
    QString value = QStringLiteral("x");
    EXPECT_TRUE(FindAndGetUnicodeString(item, DCM_PatientID, value).good());
    EXPECT_TRUE(value.isEmpty());
    value = QStringLiteral("x");
    // An absent tag returns EC_TagNotFound and clears the output.
    EXPECT_EQ(FindAndGetUnicodeString(item, DCM_PatientName, value), EC_TagNotFound);
    EXPECT_TRUE(value.isEmpty());

    // Writing empty text still creates the element, and needs no declaration.
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_PatientName), QString()).good());
    EXPECT_TRUE(item.tagExists(DCM_PatientName));
    EXPECT_FALSE(item.tagExists(DCM_SpecificCharacterSet));

    ASSERT_TRUE(item.putAndInsertString(DCM_PatientID, "ABCDE").good());
    // Room for five UTF-16 units, terminator included, while "ABCDE" needs six. The read is
    // refused with code 83 and the buffer is left as it was.
    char16_t small[5] = {u'1', u'2', u'3', u'4', 0};
    char16_t* buffer = small;
    size_t capacity = 5;
    const OFCondition tooSmall = FindAndGetUnicodeString(item, DCM_PatientID, buffer, &capacity);
    EXPECT_EQ(tooSmall.code(), 83);
    EXPECT_STREQ(tooSmall.text(), "Buffer too small");
    EXPECT_EQ(std::u16string(small), u"1234");
    // Without a capacity, the length of the text the buffer holds is its size.
    EXPECT_EQ(FindAndGetUnicodeString(item, DCM_PatientID, buffer, nullptr).code(), 83);

    char16_t fits[6] = {};
    buffer = fits;
    capacity = 6;
    // With exactly six units it fits, and capacity stays 6, which counts the terminator.
    ASSERT_TRUE(FindAndGetUnicodeString(item, DCM_PatientID, buffer, &capacity).good());
    EXPECT_EQ(std::u16string(fits), u"ABCDE");
    EXPECT_EQ(capacity, 6u);

    // With a null buffer the function allocates one and reports its size through capacity. The
    // caller frees it with delete[].
    char16_t* allocated = nullptr;
    capacity = 0;
    ASSERT_TRUE(FindAndGetUnicodeString(item, DCM_PatientID, allocated, &capacity).good());
    EXPECT_EQ(std::u16string(allocated), u"ABCDE");
    EXPECT_EQ(capacity, 6u);
    delete[] allocated;
}

TEST(DcmUnicodeItem, CombiningMarksAndSurrogatePairs)
{
    DcmItem item;
    // E followed by a combining acute is written as the single Latin-1 byte E9 for é, so the text
    // is composed before it is encoded.
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_StudyDescription), QStringLiteral("Rene\u0301")).good());
    EXPECT_EQ(Hex(Raw(item, DCM_StudyDescription)), "52 65 6E E9");

    DcmItem utf8;
    SetCharset(utf8, "ISO_IR 192");
    const QString emoji = QStringLiteral("A\U0001F600B");
    // A character outside the BMP is two UTF-16 units but becomes one four-byte UTF-8 sequence.
    ASSERT_TRUE(PutAndInsertUnicodeString(utf8, DcmTag(DCM_StudyDescription), emoji).good());
    EXPECT_EQ(Raw(utf8, DCM_StudyDescription), "A\xF0\x9F\x98\x80" "B");
    EXPECT_EQ(Read(utf8, DCM_StudyDescription), emoji);
}

TEST(DcmUnicodeItem, CopyingAsAnItem)
{
    DcmUnicodeItem item;
    ASSERT_TRUE(item.PutAndInsertUnicodeString(DcmTag(DCM_PatientName), QStringLiteral("Иванов")).good());
    DcmUnicodeItem copy;
    // The member functions of DcmUnicodeItem work on the copied item too. Copying from a dataset
    // is refused with EC_IllegalCall.
    ASSERT_TRUE(copy.copyFrom(item).good());
    QString value;
    ASSERT_TRUE(copy.FindAndGetUnicodeString(DCM_PatientName, value).good());
    EXPECT_EQ(value, QStringLiteral("Иванов"));
    DcmDataset dataset;
    EXPECT_EQ(copy.copyFrom(dataset), EC_IllegalCall);
    // clone keeps the DcmUnicodeItem type and still reports itself as an item.
    std::unique_ptr<DcmObject> clone(item.clone());
    ASSERT_NE(dynamic_cast<DcmUnicodeItem*>(clone.get()), nullptr);
    EXPECT_EQ(clone->ident(), EVR_item);
}

} // namespace

namespace {

// A value read and written back unchanged keeps its bytes and its character set.
TEST(DcmUnicodeItem, ValueWrittenBackUnchangedKeepsItsBytes)
{
    struct Case {
        const char* label;
        const char* charset;
        std::string bytes;
    };
    // Each row's bytes decode to text that a fresh encoding would write differently. Examples are
    // a compatibility ideograph, a kanji run under an escape no declared set names, and bytes
    // after a NUL. Writing the unchanged text back must therefore reuse the stored bytes.
    const Case cases[] = {
        // A hanja that decodes to a compatibility ideograph (U+F900); its composed form is
        // another character at another code of the same set.
        {"compatibility ideograph", "\\ISO 2022 IR 149", "\x1b$)C\xCB\xD0"},
        {"hangul and the ideograph", "\\ISO 2022 IR 149", "\x1b$)C\xC8\xAB\xB1\xE6\xB5\xBF \xCB\xD0"},
        {"combining-looking Latin", "ISO_IR 100", "Fran\xE7ois Ang\xC5str\xF6m"},
        {"two-byte set named first", "ISO 2022 IR 87\\ISO 2022 IR 100", "\x1b$B;3ED\x1b(B Taro"},
        // Bytes the declared sets do not hold: their text cannot be written in those sets again,
        // so only the original bytes keep both.
        {"kanji by an escape no set names", nullptr, "Yamada^\x1b$B;3ED\x1b(B"},
        {"an 8-bit byte among kanji of a 7-bit set", "\\ISO 2022 IR 87", "Yamada^\x1b$B$?$m\xA3\x1b$B$?%m\x1b(B"},
        {"Arabic set with an undesignated escape", "ISO_IR 127", "\xC7\xE4 \x1b$B$d\x1b(B"},
        // Text reads up to a NUL; what follows it stays.
        {"kanji by an escape no set names, then a NUL", nullptr, std::string("\x1b$B;3\x1b(B\0 more", 14)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DcmItem item;
        if (c.charset != nullptr)
            SetCharset(item, c.charset);
        for (const DcmTagKey& tag : {DCM_StudyDescription, DCM_PatientName}) {
            // The explicit length keeps the NUL and the bytes after it in the last row.
            ASSERT_TRUE(item.putAndInsertString(tag, c.bytes.data(), Uint32(c.bytes.size())).good());
            const QString text = Read(item, tag);
            // The text is read and written back with no change in between. Both the bytes and the
            // declaration must stay exactly as they were.
            ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(tag), text).good());
            EXPECT_EQ(Charset(item), c.charset != nullptr ? c.charset : "(absent)");
            EXPECT_EQ(Hex(Raw(item, tag)), Hex(c.bytes));
        }
    }
    // A changed value is encoded anew, and a value of another VR than the element's is written
    // in the VR asked for.
    DcmItem item;
    SetCharset(item, "ISO_IR 100");
    ASSERT_TRUE(item.putAndInsertString(DCM_StudyDescription, "Fran\xE7ois").good());
    // A changed value is encoded anew, so the new ending is plain Latin-1.
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_StudyDescription), u"Françoise"_s).good());
    EXPECT_EQ(Hex(Raw(item, DCM_StudyDescription)), Hex("Fran\xE7oise"));
    // The DcmTag carries EVR_LT, so the element is created with VR LT rather than the VR of the
    // data dictionary.
    ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(DCM_StudyDescription, EVR_LT), u"Françoise"_s).good());
    DcmElement* element = nullptr;
    ASSERT_TRUE(item.findAndGetElement(DCM_StudyDescription, element).good());
    EXPECT_EQ(element->ident(), EVR_LT);
}

// The text of 7-bit ISO 2022 bytes as the C library's ISO-2022-JP-2 decoder reads them (ASCII
// at the start, JIS X 0208 and JIS X 0212 after their escapes): a reader independent of ours.
// The toolkit's own converter cannot open these sets through the C library.
QString Iso2022JpText(const std::string& bytes)
{
    // Converts from ISO-2022-JP-2 to UTF-8 with the C library. A failed open is recorded and gives
    // an empty string.
    const iconv_t cd = iconv_open("UTF-8", "ISO-2022-JP-2");
    EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1));
    if (cd == reinterpret_cast<iconv_t>(-1))
        return {};
    std::string in = bytes;
    // Four output bytes per input byte plus sixteen spare is more than any ISO-2022-JP-2 input can
    // expand to in UTF-8.
    std::string out(bytes.size() * 4 + 16, '\0');
    char* inPtr = in.data();
    char* outPtr = out.data();
    std::size_t inLeft = in.size();
    std::size_t outLeft = out.size();
    // One call converts everything. Any error or partial conversion is recorded below rather than
    // stopping the test.
    const std::size_t result = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    iconv_close(cd);
    EXPECT_NE(result, static_cast<std::size_t>(-1)) << Hex(bytes);
    // Keeps only the bytes iconv wrote.
    out.resize(out.size() - outLeft);
    return QString::fromStdString(out);
}

// ISO-2022-JP-2 is a 7-bit encoding, so only values with no byte at or above 0x80 are also given
// to the C library.
bool SevenBit(const std::string& bytes)
{
    for (const char c : bytes)
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    return true;
}

// A two-byte set named first is not in force at the start of a value: its characters come
// after its escape, and ASCII is designated back before each delimiter and at the end, so
// other readers do not merge the letters that follow into kanji.
TEST(DcmUnicodeItem, TwoByteSetNamedFirstIsDesignatedByItsEscape)
{
    struct Case {
        const char* label;
        const char* charset;
        DcmTagKey tag;
        QString text;
        std::string bytes;
    };
    // In each row a two-byte set named first is still entered only by its escape, and ASCII is
    // designated again before every delimiter and at the end. The "Latin-1 after kanji" row holds
    // 8-bit bytes, and the hangul row holds G1 bytes, so neither goes through the C library.
    const Case cases[] = {
        {"IR 87 then Latin", "ISO 2022 IR 87\\ISO 2022 IR 100", DCM_StudyDescription, u"山田 Taro"_s,
         "\x1b$B;3ED\x1b(B Taro"},
        {"ASCII before kanji", "ISO 2022 IR 87", DCM_StudyDescription, u"Taro 山田"_s, "Taro \x1b$B;3ED\x1b(B"},
        {"Latin-1 after kanji", "ISO 2022 IR 87\\ISO 2022 IR 100", DCM_StudyDescription, u"山田 Jérôme"_s,
         "\x1b$B;3ED\x1b(B J\x1b-A\xE9r\xF4me"},
        {"multi-valued", "ISO 2022 IR 87", DCM_StudyDescription, u"山田\\Taro\\田"_s,
         "\x1b$B;3ED\x1b(B\\Taro\\\x1b$BED\x1b(B"},
        {"IR 159 first", "ISO 2022 IR 159\\ISO 2022 IR 100", DCM_StudyDescription, u"丂 Taro"_s,
         "\x1b$(D0!\x1b(B Taro"},
        {"IR 159 first with IR 87", "ISO 2022 IR 159\\ISO 2022 IR 87", DCM_StudyDescription, u"丂山"_s,
         "\x1b$(D0!\x1b$B;3\x1b(B"},
        {"person name groups", "ISO 2022 IR 87", DCM_PatientName, u"Yamada^Tarou=山田^太郎=やまだ^たろう"_s,
         "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B=\x1b$B$d$^$@\x1b(B^\x1b$B$?$m$&\x1b(B"},
        {"kanji first group", "ISO 2022 IR 87\\ISO 2022 IR 100", DCM_PatientName, u"山田^太郎"_s,
         "\x1b$B;3ED\x1b(B^\x1b$BB@O:\x1b(B"},
        // A first group that the listed sets hold keeps them, after ASCII named first too.
        {"kanji first group after ASCII", "\\ISO 2022 IR 87", DCM_PatientName, u"やまだ^たろう"_s,
         "\x1b$B$d$^$@\x1b(B^\x1b$B$?$m$&\x1b(B"},
        {"hangul first group after ASCII", "\\ISO 2022 IR 149", DCM_PatientName, u"홍길동"_s,
         "\x1b$)C\xC8\xAB\xB1\xE6\xB5\xBF"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        DcmItem item;
        SetCharset(item, c.charset);
        ASSERT_TRUE(PutAndInsertUnicodeString(item, DcmTag(c.tag), c.text).good());
        // Every row's declaration already holds its text, so it must not change.
        EXPECT_EQ(Charset(item), c.charset);
        EXPECT_EQ(Hex(Raw(item, c.tag)), Hex(c.bytes));
        EXPECT_EQ(Read(item, c.tag), c.text);
        // The independent decoder must read the same text, so other readers do not merge the ASCII
        // after a kanji run into kanji.
        if (SevenBit(c.bytes)) {
            EXPECT_EQ(Iso2022JpText(Raw(item, c.tag)), c.text);
        }
    }
}

// Bytes under such a set without its escape are ASCII from the start of the value.
TEST(DcmUnicodeItem, UndesignatedBytesUnderTwoByteSetNamedFirstReadAsAscii)
{
    const char* charset = "ISO 2022 IR 87\\ISO 2022 IR 100";
    // No escape to the kanji set comes first, so the first four bytes are the ASCII ";3ED". The
    // Latin-1 escape that follows designates its set, and " Taro" reads as ASCII.
    const std::string bytes = "\x3B\x33\x45\x44\x1B\x2D\x41\x20\x54\x61\x72\x6F";
    DcmItem item;
    SetCharset(item, charset);
    ASSERT_TRUE(item.putAndInsertString(DCM_StudyDescription, bytes.c_str()).good());
    EXPECT_EQ(Read(item, DCM_StudyDescription), u";3ED Taro"_s);
}

} // namespace
