/*
 * Checks the DICOM helper functions through table-driven cases: status-word texts, hexadecimal tag
 * parts, whole-string wildcard matching, UTF-8 and UTF-16 conversions with their holder classes,
 * transfer syntax and UID names, UID generation and the program's folders. The last test compares
 * RemoveEverywhere against RemoveByNumber, a recursive removal by element index kept here as the
 * reference. Both run on separate copies of four pydicom sample files and of a synthetic
 * three-level dataset. They must report the same count, save to identical bytes and leave every
 * parent link pointing at the container that holds it.
 */
#include "DcmUtilities.h"
#include "TestSupport.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdatset.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcstack.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// The cases probe the edges of each group: 0x0000 alone prints with a colon, 0xB000 and 0xBFFF
// bound the warning block, and 0xFF00 and 0xFF01 are pending. 0x0122, 0xA700 and 0xC000 sit next
// to known codes yet fall to the unknown text; apart from 0x0000 the hex digits print in lower
// case.
TEST(DimseStatusToText, GroupsStatusWords)
{
    struct Case {
        Uint16 status;
        const char* text;
    } const cases[] = {
        {0x0000, "0x0000: Success"},
        {0x0001, "0x0001 - Warning"},
        {0x0107, "0x0107 - Warning"},
        {0x0116, "0x0116 - Warning"},
        {0xB000, "0xb000 - Warning"},
        {0xB007, "0xb007 - Warning"},
        {0xBFFF, "0xbfff - Warning"},
        {0xFF00, "0xff00 - Pending"},
        {0xFF01, "0xff01 - Pending"},
        {0x0122, "0x0122 - Unknown Status Code"},
        {0xA700, "0xa700 - Unknown Status Code"},
        {0xC000, "0xc000 - Unknown Status Code"},
    };
    // std::hex makes a failing case report its status word in hexadecimal, matching the expected
    // texts.
    for (const auto& c : cases)
        EXPECT_EQ(DimseStatusToText(c.status), c.text) << std::hex << c.status;
}

// Parsing stops at four digits or at the first non-hexadecimal character, whichever comes first,
// and accepts either letter case. "12345" gives 0x1234, "1g" gives 1, "00,1" stops at the comma
// with 0, and "(0010" yields 0 because its first character is no digit.
TEST(ParseHexTagPart, ReadsAtMostFourLeadingDigits)
{
    struct Case {
        const char* text;
        int value;
    } const cases[] = {
        {"0008", 0x0008}, {"7FE0", 0x7FE0}, {"7fe0", 0x7FE0}, {"12345", 0x1234}, {"1g", 1},
        {"", 0},          {"0010,0020", 0x0010}, {"(0010", 0},   {"00,1", 0},      {"FFFF", 0xFFFF},
    };
    // Each case goes through both the char pointer and the QString overload so the two stay in
    // step.
    for (const auto& c : cases) {
        EXPECT_EQ(ParseHexTagPart(c.text), c.value) << c.text;
        EXPECT_EQ(ParseHexTagPart(QString::fromUtf8(c.text)), c.value) << c.text;
    }
    // Wide digits outside ASCII are no hexadecimal digits.
    EXPECT_EQ(ParseHexTagPart(QStringLiteral("1\uFF10")), 1);
    // The cast picks the char pointer overload; a null pointer reads as no digits and gives 0.
    EXPECT_EQ(ParseHexTagPart(static_cast<const char*>(nullptr)), 0);
}

// The pattern must cover the whole value: '*' takes any run, the empty one included, '?' takes
// exactly one character, and letters compare case-sensitively. For "abcbc" against "a*bc" the star
// takes "bc" and the final "bc" ends the value; "abcb" fails because it does not end in "bc".
TEST(WildcardMatch, FollowsWholeStringRules)
{
    struct Case {
        const char16_t* value;
        const char16_t* pattern;
        bool match;
    } const cases[] = {
        {u"anything", u"*", true},   {u"", u"*", true},        {u"", u"", true},
        {u"a", u"", false},          {u"CT", u"CT*", true},    {u"CTA", u"CT*", true},
        {u"MCT", u"CT*", false},     {u"x", u"?", true},       {u"", u"?", false},
        {u"xy", u"?", false},        {u"a", u"a?", false},     {u"CT", u"ct", false},
        {u"abc", u"a**c", true},     {u"abc", u"a*b*c", true}, {u"abcbc", u"a*bc", true},
        {u"abcb", u"a*bc", false},   {u"1.2.840.10008.5.1.4.1.1.2", u"1.2.840.10008.5.1.4.1.1.*", true},
        {u"Doe^John", u"*^J?hn", true}, {u"Doe^John", u"*^j?hn", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WildcardMatch(c.value, c.pattern), c.match)
            << QString::fromUtf16(c.value).toStdString() << " ~ " << QString::fromUtf16(c.pattern).toStdString();

    // A null value or a null pattern never matches, not even the pattern that matches everything.
    EXPECT_FALSE(WildcardMatch(nullptr, u"*"));
    EXPECT_FALSE(WildcardMatch(u"a", nullptr));
}

// The test has no timeout of its own, so it passes only by finishing; appending the one 'b' checks
// that the same pattern still succeeds on the long value.
TEST(WildcardMatch, ManyStarsOverALongValueFinish)
{
    // Naive back-tracking explores an exponential number of splits here.
    const QString value(10000, u'a');
    EXPECT_FALSE(WildcardMatch(value, QStringLiteral("*a*a*a*a*a*b")));
    EXPECT_TRUE(WildcardMatch(value + u'b', QStringLiteral("*a*a*a*a*a*b")));
}

TEST(Utf8Conversions, NeverGiveTruncatedResults)
{
    const char* text = "M\xC3\xBCller";  // "Müller": 6 wide characters, 7 UTF-8 bytes
    // The size counts the terminating null: 6 characters plus 1 make 7, the least that fits. The
    // '#' filling shows which slots a call writes.
    char16_t wide[7];
    std::fill(std::begin(wide), std::end(wide), u'#');
    ASSERT_EQ(Utf8ToWide(text, wide, 7), wide);
    EXPECT_EQ(QString::fromUtf16(wide), QStringLiteral("M\u00FCller"));

    // One slot short, the conversion returns null and writes nothing, not even a truncated prefix.
    char16_t small[6];
    std::fill(std::begin(small), std::end(small), u'#');
    EXPECT_EQ(Utf8ToWide(text, small, 6), nullptr);
    for (char16_t c : small)
        EXPECT_EQ(c, u'#');  // untouched

    char narrow[8];
    // The UTF-8 direction works the same way: 7 bytes plus the null need 8, and with 7 the call
    // fails and leaves the buffer as it was.
    ASSERT_EQ(WideToUtf8(u"M\u00FCller", narrow, 8), narrow);
    EXPECT_STREQ(narrow, text);
    char narrowSmall[7] = "######";
    EXPECT_EQ(WideToUtf8(u"M\u00FCller", narrowSmall, 7), nullptr);
    EXPECT_STREQ(narrowSmall, "######");

    // Null input, a lead byte with no continuation byte, and a high surrogate with no low one each
    // give null rather than a partial result.
    EXPECT_EQ(Utf8ToWide(nullptr, wide, 7), nullptr);
    EXPECT_EQ(WideToUtf8(nullptr, narrow, 8), nullptr);
    EXPECT_EQ(Utf8ToWide("\xC3", wide, 7), nullptr);          // truncated sequence
    const char16_t loneSurrogate[] = {u'a', 0xD800, 0};
    EXPECT_EQ(WideToUtf8(loneSurrogate, narrow, 8), nullptr);
}

TEST(TextHolders, ConvertUtf8AndNeverPartOfAText)
{
    // The cast selects the char constructor; a null text gives a null Get() rather than an empty
    // string.
    const CharToWide nullHolder(static_cast<const char*>(nullptr));
    EXPECT_EQ(nullHolder.Get(), nullptr);

    const CharToWide name("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2");  // Иванов
    EXPECT_EQ(QString::fromUtf16(name.Get()), QStringLiteral("\u0418\u0432\u0430\u043D\u043E\u0432"));

    // The literal is split so that \xFF ends its escape instead of swallowing "cd" as more
    // hexadecimal digits. An invalid byte makes the holder keep an empty string, so no caller sees
    // the valid prefix "ab".
    const CharToWide broken("ab\xFF" "cd");
    ASSERT_NE(broken.Get(), nullptr);
    EXPECT_EQ(broken.Get()[0], 0);  // empty, never "ab"

    // The reverse holder encodes a QString as UTF-8: É becomes the two bytes C3 89.
    const WideToChar back(QStringLiteral("/media/\u00C9tude"));
    EXPECT_STREQ(back.Get(), "/media/\xC3\x89tude");
    EXPECT_EQ(WideToChar(static_cast<const char16_t*>(nullptr)).Get(), nullptr);
}

// Both texts take the form name, slash, UID. An unknown transfer syntax has an empty UID part, and
// an unregistered UID gets the "Unknown UID" name.
TEST(DicomTexts, TransferSyntaxAndUidNames)
{
    EXPECT_EQ(TransferSyntaxToText(EXS_LittleEndianExplicit), "Little Endian Explicit/1.2.840.10008.1.2.1");
    EXPECT_EQ(TransferSyntaxToText(EXS_Unknown), "Unknown Transfer Syntax/");
    EXPECT_EQ(UidToText("1.2.840.10008.5.1.4.1.1.2"), "CTImageStorage/1.2.840.10008.5.1.4.1.1.2");
    EXPECT_EQ(UidToText("1.2.3.4.5"), "Unknown UID/1.2.3.4.5");
}

TEST(GenerateUid, UsesTheRootAndIsUnique)
{
    // The root is shared state, so it is restored before any expectation runs and later tests see
    // the previous root whatever the checks find.
    const std::string saved = GetUidRoot();
    SetUidRoot("1.2.826.0.1.3680043.10.999");
    const std::string a = GenerateUid();
    const std::string b = GenerateUid();
    SetUidRoot(saved);
    // rfind with start position 0 is a starts-with test; the trailing dot in the prefix requires
    // at least one component after the root.
    EXPECT_EQ(a.rfind("1.2.826.0.1.3680043.10.999.", 0), 0u) << a;
    EXPECT_NE(a, b);
    // 64 characters is the DICOM limit for a UID value.
    EXPECT_LE(a.size(), 64u);
}

TEST(FileLocations, ExecutableFolderAndDataFolder)
{
    // The path is that of the running test executable, and the module folder must equal its
    // absolute directory.
    const QString path = GetModuleFilePath();
    EXPECT_TRUE(QFileInfo(path).isExecutable()) << path.toStdString();
    EXPECT_EQ(GetModuleFolder(), QFileInfo(path).absolutePath());

    // With XDG_DATA_HOME set, the program data folder is that variable's value exactly as given.
    qputenv("XDG_DATA_HOME", "/tmp/tarnwick-xdg-test");
    EXPECT_EQ(GetProgramDataFolder(), QStringLiteral("/tmp/tarnwick-xdg-test"));
}

// The removal by element number that the walks in one pass replaced, as the reference.
int RemoveByNumber(DcmItem& item, const std::function<bool(const DcmTagKey&)>& drop)
{
    // Indexes run from the last element down, so removing element i shifts only elements already
    // visited. The i-- > 0 form also ends cleanly on an empty item with unsigned indexes.
    int count = 0;
    for (unsigned long i = item.card(); i-- > 0;) {
        DcmElement* element = item.getElement(i);
        if (drop(element->getTag())) {
            // remove hands the detached element to the caller, hence the delete. A dropped
            // sequence counts as one removal and its items are not searched.
            delete item.remove(i);
            ++count;
        } else if (element->ident() == EVR_SQ) {
            auto* sequence = static_cast<DcmSequenceOfItems*>(element);
            for (unsigned long j = 0; j < sequence->card(); ++j)
                count += RemoveByNumber(*sequence->getItem(j), drop);
        }
    }
    return count;
}

// Three levels with private blocks, overlay groups and text at each: 400 elements at the top, a
// sequence of 60 items, each with a sequence of 4 items.
std::unique_ptr<DcmDataset> Layered()
{
    auto dataset = std::make_unique<DcmDataset>();
    // For each i the lambda writes a private creator and a private element in one of the five odd
    // groups from 0x0009 to 0x0011, plus an element in an even group from 0x6000 to 0x6004. For i
    // = 7 that is element 0x1007 in group 0x000D, and 0x6002,4007. putAndInsertString replaces an
    // existing element by default, so each group's creator at 0x0010 appears once however often it
    // is written.
    const auto fill = [](DcmItem& item, int count, int seed) {
        for (int i = 0; i < count; ++i) {
            const Uint16 group = static_cast<Uint16>(0x0009 + 2 * (i % 5));
            item.putAndInsertString(DcmTag(group, 0x0010, EVR_LO), "TARNWICK TEST");
            item.putAndInsertString(DcmTag(group, static_cast<Uint16>(0x1000 + i), EVR_LO),
                                    std::to_string(seed + i).c_str());
            item.putAndInsertString(DcmTag(static_cast<Uint16>(0x6000 + 2 * (i % 3)), static_cast<Uint16>(0x4000 + i), EVR_LT),
                                    "overlay");
        }
        // The comment carries the seed, so each item's content differs from the others.
        item.putAndInsertString(DCM_ImageComments, std::to_string(seed).c_str());
    };
    fill(*dataset, 400, 0);
    for (int i = 0; i < 60; ++i) {
        DcmItem* frame = nullptr;
        // Item number -2 asks for a new item appended to the sequence, so 60 passes give 60
        // frames; the nested loop gives each frame 4 items of its own.
        dataset->findOrCreateSequenceItem(DCM_PerFrameFunctionalGroupsSequence, frame, -2);
        fill(*frame, 3, 1000 * i);
        for (int j = 0; j < 4; ++j) {
            DcmItem* nested = nullptr;
            frame->findOrCreateSequenceItem(DCM_FrameContentSequence, nested, -2);
            // Seeds stay distinct per item: frame 2, nested item 3 gets 2030.
            fill(*nested, 2, 1000 * i + 10 * j);
        }
    }
    return dataset;
}

// Whether every element and item names the container that holds it as its parent.
bool ParentsHold(DcmDataset& dataset)
{
    // nextObject with intoSub walks depth first and keeps the path to the current object on the
    // stack. top() is that object and elem(1) is the entry directly below it, which must be its
    // container.
    DcmStack stack;
    while (dataset.nextObject(stack, OFTrue).good())
        if (stack.card() > 1 && stack.top()->getParent() != stack.elem(1))
            return false;
    return true;
}

// The walk in one pass removes what the removal by number removed, at every depth, and leaves the
// same dataset byte for byte: the kept elements in their order, in real files and in a dataset
// of many items.
TEST(RemoveEverywhere, LeavesWhatTheRemovalByNumberLeaves)
{
    // Each sample file's dataset is copied out of its DcmFileFormat, so the copies outlive the
    // file objects and every rule starts from the same untouched data.
    testsupport::TempDir dir;
    std::vector<std::pair<std::string, std::unique_ptr<DcmDataset>>> datasets;
    for (const char* name : {"nested_priv_SQ.dcm", "priv_SQ.dcm", "rtplan.dcm", "CT_small.dcm"}) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(testsupport::PydicomFile(std::string("test_files/") + name).c_str()).good()) << name;
        datasets.emplace_back(name, std::make_unique<DcmDataset>(*file.getDataset()));
    }
    datasets.emplace_back("layered", Layered());
    // "private" drops odd groups, "overlays" drops the group range 0x6000 to 0x601E, and
    // "sequences" drops what the dictionary types as SQ. "nothing" expects a zero count and
    // unchanged data, and "everything" removes each top-level element, each counted once.
    const struct {
        const char* what;
        std::function<bool(const DcmTagKey&)> drop;
    } rules[] = {
        {"private", [](const DcmTagKey& t) { return (t.getGroup() & 1) != 0; }},
        {"overlays", [](const DcmTagKey& t) { return t.getGroup() >= 0x6000 && t.getGroup() <= 0x601e; }},
        {"sequences", [](const DcmTagKey& t) { return DcmTag(t).getEVR() == EVR_SQ; }},
        {"nothing", [](const DcmTagKey&) { return false; }},
        {"everything", [](const DcmTagKey&) { return true; }},
    };
    for (const auto& [name, original] : datasets)
        for (const auto& rule : rules) {
            SCOPED_TRACE(name + ", " + rule.what);
            // Fresh copies are taken for each rule, so one rule's removals never leak into the
            // next.
            DcmDataset walked(*original);
            DcmDataset numbered(*original);
            const int count = RemoveEverywhere(walked, rule.drop);
            EXPECT_EQ(count, RemoveByNumber(numbered, rule.drop));
            // Saving both in the same transfer syntax and comparing bytes checks that the kept
            // elements, their values and their order agree, not just the count.
            ASSERT_TRUE(walked.saveFile(dir.file("walked").c_str(), EXS_LittleEndianExplicit).good());
            ASSERT_TRUE(numbered.saveFile(dir.file("numbered").c_str(), EXS_LittleEndianExplicit).good());
            EXPECT_TRUE(testsupport::ReadFileBytes(dir.file("walked")) == testsupport::ReadFileBytes(dir.file("numbered")));
            EXPECT_TRUE(ParentsHold(walked));
            // Except for rtplan.dcm, the private rule must remove something, so the comparison
            // does not pass merely because both sides kept everything.
            if (std::string(rule.what) == "private" && name != "rtplan.dcm") {
                EXPECT_GT(count, 0);
            }
        }
}

} // namespace
