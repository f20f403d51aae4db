/*
 * Tests for DcmCharsetList and the free charset table functions: building a list from an item's
 * (0008,0005), merging a further set with or without permission to replace, finding a designation
 * by escape sequence, the defined-term, escape and counterpart lookups, picking a set for a text,
 * and the texts and codes of the conditions. The helpers Terms and Row turn a list into its
 * defined terms and a defined term into its table entry, so each case can be written as plain
 * strings.
 */
#include "DcmCharsetList.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Keeps the entries' order and any repeats, so a comparison with the expected vector also checks
// order and that no term is listed twice.
std::vector<std::string> Terms(const DcmCharsetList& list)
{
    std::vector<std::string> terms;
    for (const DcmCharsetEntry& entry : list.GetEntries())
        terms.push_back(entry.definedTerm);
    return terms;
}

DcmCharsetEntry Row(const char* term)
{
    DcmCharsetEntry entry;
    // EXPECT rather than ASSERT because a function that returns a value cannot use ASSERT; an
    // unknown term still fails the test and yields whatever the lookup left in the entry.
    EXPECT_TRUE(LookupDefinedTerm(term, entry)) << term;
    return entry;
}

// One row: the stored value, the defined terms the list should hold, the value GetValue should
// compose from them, and whether the list uses ISO 2022 code extensions.
struct BuildCase {
    const char* value; // (0008,0005) as it stands in the item; null: absent
    std::vector<std::string> entries;
    const char* composed;
    bool codeExtensions;
};

TEST(DcmCharsetList, BuildsFromTheItemsValue)
{
    // A leading backslash yields "ISO 2022 IR 6" as first entry, and a plain first set beside an
    // ISO 2022 one takes its ISO 2022 form. A value that gives no usable entry, such as "ISO_IR
    // 6", "ISO_IR 203" or "UNKNOWN\\", falls back to "ISO_IR 100". A first value that names a
    // known set is kept even when a later value is dropped, as with "ISO_IR 192\\ISO 2022 IR 87".
    const BuildCase cases[] = {
        {nullptr, {"ISO_IR 100"}, "ISO_IR 100", false},
        {"", {"ISO_IR 100"}, "ISO_IR 100", false},
        {"ISO_IR 6", {"ISO_IR 100"}, "ISO_IR 100", false}, // no defined term
        {"ISO_IR 14", {"ISO_IR 13"}, "ISO_IR 13", false},
        {"\\ISO 2022 IR 87", {"ISO 2022 IR 6", "ISO 2022 IR 87"}, "\\ISO 2022 IR 87", true},
        {"ISO 2022 IR 6\\ISO 2022 IR 87", {"ISO 2022 IR 6", "ISO 2022 IR 87"}, "\\ISO 2022 IR 87", true},
        {"ISO_IR 100\\ISO 2022 IR 87", {"ISO 2022 IR 100", "ISO 2022 IR 87"}, "ISO 2022 IR 100\\ISO 2022 IR 87",
         true},
        {"iso_ir 100", {"ISO_IR 100"}, "ISO_IR 100", false},
        {"ISO 2022 IR 100", {"ISO 2022 IR 100"}, "ISO 2022 IR 100", true},
        {"ISO_IR 100\\ISO_IR 144", {"ISO_IR 100"}, "ISO_IR 100", false},
        {"ISO_IR 192\\ISO 2022 IR 87", {"ISO_IR 192"}, "ISO_IR 192", false},
        {"UNKNOWN\\ISO_IR 144", {"ISO_IR 144"}, "ISO_IR 144", false},
        {"UNKNOWN\\", {"ISO_IR 100"}, "ISO_IR 100", false},
        {"ISO 2022 IR 100\\", {"ISO 2022 IR 100"}, "ISO 2022 IR 100", true},
        {"ISO 2022 IR 13\\ISO 2022 IR 87", {"ISO 2022 IR 13", "ISO 2022 IR 87"}, "ISO 2022 IR 13\\ISO 2022 IR 87",
         true},
        {"ISO_IR 203", {"ISO_IR 100"}, "ISO_IR 100", false},
        {"GB18030", {"GB18030"}, "GB18030", false},
    };
    for (const BuildCase& c : cases) {
        DcmItem item;
        // The absent case still inserts another element, so the item is not empty and only
        // (0008,0005) is missing.
        if (c.value)
            ASSERT_TRUE(item.putAndInsertString(DCM_SpecificCharacterSet, c.value).good());
        else
            ASSERT_TRUE(item.putAndInsertString(DCM_PatientID, "X").good());
        DcmCharsetList list(&item);
        const std::string label = c.value ? c.value : "(absent)";
        EXPECT_EQ(Terms(list), c.entries) << label;
        EXPECT_STREQ(list.GetValue(), c.composed) << label;
        EXPECT_EQ(list.HasCodeExtensions(), c.codeExtensions) << label;
        // A list built from an item never starts out as default-only or needing re-encoding,
        // whatever the value was.
        EXPECT_FALSE(list.IsDefaultOnly()) << label;
        EXPECT_FALSE(list.IsReencodeRequired()) << label;
    }
    // The cast picks the item constructor, since a bare nullptr would fit both it and the string
    // constructor used below and so be ambiguous.
    DcmCharsetList fromNull(static_cast<DcmItem*>(nullptr));
    EXPECT_EQ(Terms(fromNull), std::vector<std::string>{"ISO_IR 100"});
}

TEST(DcmCharsetList, MergeRules)
{
    DcmCharsetList list("ISO_IR 100");
    EXPECT_TRUE(list.Merge(Row("ISO_IR 100"), false).good()); // already there
    EXPECT_EQ(Terms(list), std::vector<std::string>{"ISO_IR 100"});

    // Without permission to replace, a set that cannot join is refused with module 1, code 85, and
    // the list stays as it was.
    const OFCondition refused = list.Merge(Row("ISO_IR 144"), false);
    EXPECT_EQ(refused.module(), 1);
    EXPECT_EQ(refused.code(), 85);
    EXPECT_STREQ(refused.text(), "Specific character set not allowed");
    EXPECT_TRUE(refused.bad());
    EXPECT_EQ(Terms(list), std::vector<std::string>{"ISO_IR 100"});

    // With permission the new set replaces the old one, and the list is flagged as needing
    // re-encoding.
    EXPECT_TRUE(list.Merge(Row("ISO_IR 144"), true).good());
    EXPECT_EQ(Terms(list), std::vector<std::string>{"ISO_IR 144"});
    EXPECT_TRUE(list.IsReencodeRequired());

    DcmCharsetList japanese("\\ISO 2022 IR 87");
    // Replacing a code-extension list with "ISO_IR 192" also drops the code extensions.
    EXPECT_TRUE(japanese.Merge(Row("ISO_IR 192"), true).good());
    EXPECT_EQ(Terms(japanese), std::vector<std::string>{"ISO_IR 192"});
    EXPECT_TRUE(japanese.IsReencodeRequired());
    EXPECT_FALSE(japanese.HasCodeExtensions());

    // A plain set gets its ISO 2022 counterpart when an ISO 2022 set joins.
    DcmCharsetList cyrillic("ISO_IR 100");
    EXPECT_TRUE(cyrillic.Merge(Row("ISO 2022 IR 144"), false).good());
    EXPECT_EQ(Terms(cyrillic), (std::vector<std::string>{"ISO 2022 IR 100", "ISO 2022 IR 144"}));
    EXPECT_FALSE(cyrillic.IsReencodeRequired());
    // Merging the counterpart itself does not list it twice.
    DcmCharsetList latin("ISO_IR 100");
    EXPECT_TRUE(latin.Merge(Row("ISO 2022 IR 100"), false).good());
    EXPECT_EQ(Terms(latin), std::vector<std::string>{"ISO 2022 IR 100"});

    DcmCharsetList unicode("ISO_IR 192");
    // A UTF-8 list refuses an ISO 2022 set unless replacing is allowed.
    EXPECT_EQ(unicode.Merge(Row("ISO 2022 IR 87"), false).code(), 85);
}

TEST(DcmCharsetList, FindByEscape)
{
    DcmCharsetList list("ISO 2022 IR 13\\ISO 2022 IR 87");
    DcmCharsetDesignation found;
    // Set to true first, so the false below proves the call wrote it.
    bool multiByte = true;
    ASSERT_TRUE(list.FindByEscape("\x1b(J", found, multiByte));
    // The designation names the set as "ISO_IR 14", not by the defined term "ISO 2022 IR 13" in
    // the list.
    EXPECT_EQ(found.term, "ISO_IR 14");
    EXPECT_FALSE(multiByte);
    ASSERT_TRUE(list.FindByEscape("\x1b$B", found, multiByte));
    EXPECT_EQ(found.term, "ISO_IR 87");
    EXPECT_TRUE(multiByte);
    // Preset so the failed lookup can be seen to leave the output untouched.
    found = DcmCharsetDesignation("x", "y");
    EXPECT_FALSE(list.FindByEscape("\x1b-L", found, multiByte));
    EXPECT_EQ(found.term, "x"); // untouched
}

TEST(DcmCharsetList, TermTableLookups)
{
    DcmCharsetEntry entry;
    bool primary = false;
    ASSERT_TRUE(LookupEscapeSequence("\x1b(B", entry, primary));
    EXPECT_EQ(entry.definedTerm, "ISO 2022 IR 6");
    EXPECT_TRUE(primary);
    ASSERT_TRUE(LookupEscapeSequence("\x1b(J", entry, primary));
    EXPECT_EQ(entry.definedTerm, "ISO 2022 IR 13");
    EXPECT_FALSE(primary);
    // Unlike FindByEscape, a failed table lookup resets the entry to its default.
    EXPECT_FALSE(LookupEscapeSequence("\x1b$A", entry, primary));
    EXPECT_EQ(entry, DcmCharsetEntry());

    // The empty term is found and stands for the default repertoire.
    EXPECT_TRUE(LookupDefinedTerm("", entry));
    EXPECT_EQ(entry, DefaultRepertoireEntry());
    EXPECT_FALSE(LookupDefinedTerm("ISO_IR 87", entry));

    struct Pair {
        const char* plain;
        const char* iso2022; // null: none
    };
    // Plain sets map to their ISO 2022 counterparts; sets without one, an ISO 2022 term itself and
    // null are not found and leave an empty defined term.
    const Pair pairs[] = {{"", "ISO 2022 IR 6"},           {"ISO_IR 100", "ISO 2022 IR 100"},
                          {"ISO_IR 148", "ISO 2022 IR 148"}, {"ISO_IR 13", "ISO 2022 IR 13"},
                          {"ISO_IR 166", "ISO 2022 IR 166"}, {"ISO_IR 14", nullptr},
                          {"ISO_IR 192", nullptr},           {"GB18030", nullptr},
                          {"ISO 2022 IR 100", nullptr},      {nullptr, nullptr}};
    for (const Pair& p : pairs) {
        const bool found = LookupCodeExtensionEntry(p.plain, entry);
        EXPECT_EQ(found, p.iso2022 != nullptr) << (p.plain ? p.plain : "(null)");
        EXPECT_EQ(entry.definedTerm, p.iso2022 ? p.iso2022 : "") << (p.plain ? p.plain : "(null)");
    }
}

TEST(DcmCharsetList, FindCharsetFor)
{
    struct Case {
        QString text;
        const char* term; // null: none
        const char* escape;
    };
    const Case cases[] = {
        {QStringLiteral("A"), "ISO_IR 6", ""},
        {QStringLiteral("é"), "ISO_IR 100", ""},
        {QStringLiteral("ş"), "ISO_IR 101", ""},
        {QStringLiteral("ğ"), "ISO_IR 109", ""},
        {QStringLiteral("Ж"), "ISO_IR 144", ""},
        {QStringLiteral("ﾔ"), "ISO_IR 13", ""},
        {QStringLiteral("ก"), "ISO_IR 166", ""},
        // Kanji and hangul are not taken by the single-byte Japanese set.
        {QStringLiteral("山"), "ISO_IR 87", "\x1b$B"},
        {QStringLiteral("丂"), "ISO_IR 159", "\x1b$(D"},
        {QStringLiteral("홍"), "ISO_IR 149", "\x1b$)C"},
        {QStringLiteral("\U0001F600"), "ISO_IR 192", ""},
        {QString(), nullptr, ""},
    };
    for (const Case& c : cases) {
        // Preset so both fields are seen to be overwritten, to "" on failure as with the empty
        // text.
        DcmCharsetDesignation found("x", "y");
        EXPECT_EQ(FindCharsetFor(c.text, found), c.term != nullptr) << c.text.toStdString();
        EXPECT_EQ(found.term, c.term ? c.term : "") << c.text.toStdString();
        // The escape is empty for every single-byte set and for UTF-8, and set only for the
        // multi-byte ISO 2022 sets.
        EXPECT_EQ(found.escape, c.escape) << c.text.toStdString();
    }
}

TEST(DcmCharsetList, ConditionTexts)
{
    // Codes 82 and 83 sit in module 1 beside the 85 of a refused merge, with error status.
    EXPECT_STREQ(CannotUpdateCharsetCondition().text(), "Can not update specific character set");
    EXPECT_EQ(CannotUpdateCharsetCondition().code(), 82);
    EXPECT_STREQ(BufferTooSmallCondition().text(), "Buffer too small");
    EXPECT_EQ(BufferTooSmallCondition().code(), 83);
    EXPECT_EQ(BufferTooSmallCondition().module(), 1);
    EXPECT_EQ(BufferTooSmallCondition().status(), OF_error);
}

} // namespace
