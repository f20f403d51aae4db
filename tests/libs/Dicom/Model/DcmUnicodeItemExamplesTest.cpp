// Decoding the standard's character-set examples (pydicom's copies of them): every text value
// of every file, nested items included. Expected texts were produced once with pydicom.
#include "DcmUnicodeItem.h"

#include "TestSupport.h"

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcsequen.h>

#include <gtest/gtest.h>

#include <QDir>

#include <map>
#include <set>
#include <string>

namespace {

// One expected decoded value: the file it comes from, where the value sits in that file, and its
// text as the test must read it.
struct ExampleValue {
    const char* file;
    const char* path; // "(gggg,eeee)" steps; "[n]" selects an item of a sequence
    const char* text; // UTF-8
};

// The AGFA private values (0019,10xx) of the multi-value files are stored with VR UN; only
// pydicom's private dictionary makes text of them, so they are not listed.
const ExampleValue kExamples[] = {
    {"chrArab.dcm", "(0008,0090)", "^^^^"},
    {"chrArab.dcm", "(0008,0201)", "-0400"},
    {"chrArab.dcm", "(0010,0010)", "قباني^لنزار"},
    {"chrArab.dcm", "(0010,0020)", "SCSARAB"},
    {"chrArab.dcm", "(0020,0010)", "SCSARAB"},
    {"chrFren.dcm", "(0008,0090)", "^^^^"},
    {"chrFren.dcm", "(0008,0201)", "-0400"},
    {"chrFren.dcm", "(0010,0010)", "Buc^Jérôme"},
    {"chrFren.dcm", "(0010,0020)", "SCSFREN"},
    {"chrFren.dcm", "(0020,0010)", "SCSFREN"},
    {"chrFrenMulti.dcm", "(0008,0090)", "^^^^"},
    {"chrFrenMulti.dcm", "(0008,0201)", "-0400"},
    {"chrFrenMulti.dcm", "(0010,0010)", "Buc^Jérôme"},
    {"chrFrenMulti.dcm", "(0010,0020)", "SCSFREN"},
    {"chrFrenMulti.dcm", "(0010,1000)", "eggs\\spam"},
    {"chrFrenMulti.dcm", "(0010,1001)", "Buc^Jérôme\\Buc^Jérôme"},
    {"chrFrenMulti.dcm", "(0020,0010)", "SCSFREN"},
    {"chrGerm.dcm", "(0008,0090)", "^^^^"},
    {"chrGerm.dcm", "(0008,0201)", "-0400"},
    {"chrGerm.dcm", "(0010,0010)", "Äneas^Rüdiger"},
    {"chrGerm.dcm", "(0010,0020)", "SCSGERM"},
    {"chrGerm.dcm", "(0020,0010)", "SCSGERM"},
    {"chrGreek.dcm", "(0008,0090)", "^^^^"},
    {"chrGreek.dcm", "(0008,0201)", "-0400"},
    {"chrGreek.dcm", "(0010,0010)", "Διονυσιος"},
    {"chrGreek.dcm", "(0010,0020)", "SCSGREEK"},
    {"chrGreek.dcm", "(0020,0010)", "SCSGREEK"},
    {"chrH31.dcm", "(0008,0090)", "^^^^"},
    {"chrH31.dcm", "(0008,0201)", "-0400"},
    {"chrH31.dcm", "(0010,0010)", "Yamada^Tarou=山田^太郎=やまだ^たろう"},
    {"chrH31.dcm", "(0010,0020)", "H31EXAMPLE"},
    {"chrH31.dcm", "(0020,0010)", "H31EXAMPLE"},
    {"chrH32.dcm", "(0008,0090)", "^^^^"},
    {"chrH32.dcm", "(0008,0201)", "-0400"},
    {"chrH32.dcm", "(0010,0010)", "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう"},
    {"chrH32.dcm", "(0010,0020)", "H32EXAMPLE"},
    {"chrH32.dcm", "(0020,0010)", "H32EXAMPLE"},
    {"chrHbrw.dcm", "(0008,0090)", "^^^^"},
    {"chrHbrw.dcm", "(0008,0201)", "-0400"},
    {"chrHbrw.dcm", "(0010,0010)", "שרון^דבורה"},
    {"chrHbrw.dcm", "(0010,0020)", "SCSHBRW"},
    {"chrHbrw.dcm", "(0020,0010)", "SCSHBRW"},
    {"chrI2.dcm", "(0008,0090)", "^^^^"},
    {"chrI2.dcm", "(0008,0201)", "-0400"},
    {"chrI2.dcm", "(0010,0010)", "Hong^Gildong=洪^吉洞=홍^길동"},
    {"chrI2.dcm", "(0010,0020)", "I2EXAMPLE"},
    {"chrI2.dcm", "(0020,0010)", "I2EXAMPLE"},
    {"chrJapMulti.dcm", "(0008,0050)", "2008050417172310"},
    {"chrJapMulti.dcm", "(0008,0070)", "Agfa-Gevaert AG"},
    {"chrJapMulti.dcm", "(0008,1010)", "CR250"},
    {"chrJapMulti.dcm", "(0008,1030)", "Chest"},
    {"chrJapMulti.dcm", "(0008,103E)", "Chest PA PA"},
    {"chrJapMulti.dcm", "(0008,1090)", "ADC_5156"},
    {"chrJapMulti.dcm", "(0010,0010)", "やまだ^たろう"},
    {"chrJapMulti.dcm", "(0010,0020)", "2008-4"},
    {"chrJapMulti.dcm", "(0010,1001)", "やまだ^たろう\\やまだ^たろう"},
    {"chrJapMulti.dcm", "(0010,21B0)", "たろう"},
    {"chrJapMulti.dcm", "(0018,1000)", "1871"},
    {"chrJapMulti.dcm", "(0018,1004)", "ID0VAZ"},
    {"chrJapMulti.dcm", "(0018,1020)", "c25_1008"},
    {"chrJapMulti.dcm", "(0018,1260)", "code37"},
    {"chrJapMulti.dcm", "(0018,1401)", "60059"},
    {"chrJapMulti.dcm", "(0019,0010)", "AGFA"},
    {"chrJapMulti.dcm", "(0028,1054)", "OD REL"},
    {"chrJapMulti.dcm", "(0028,3003)", "E25"},
    {"chrJapMultiExplicitIR6.dcm", "(0008,0050)", "2008050417172310"},
    {"chrJapMultiExplicitIR6.dcm", "(0008,0070)", "Agfa-Gevaert AG"},
    {"chrJapMultiExplicitIR6.dcm", "(0008,1010)", "CR250"},
    {"chrJapMultiExplicitIR6.dcm", "(0008,1030)", "Chest"},
    {"chrJapMultiExplicitIR6.dcm", "(0008,103E)", "Chest PA PA"},
    {"chrJapMultiExplicitIR6.dcm", "(0008,1090)", "ADC_5156"},
    {"chrJapMultiExplicitIR6.dcm", "(0010,0010)", "やまだ^たろう"},
    {"chrJapMultiExplicitIR6.dcm", "(0010,0020)", "2008-4"},
    {"chrJapMultiExplicitIR6.dcm", "(0010,1001)", "やまだ^たろう\\やまだ^たろう"},
    {"chrJapMultiExplicitIR6.dcm", "(0010,21B0)", "たろう"},
    {"chrJapMultiExplicitIR6.dcm", "(0018,1000)", "1871"},
    {"chrJapMultiExplicitIR6.dcm", "(0018,1004)", "ID0VAZ"},
    {"chrJapMultiExplicitIR6.dcm", "(0018,1020)", "c25_1008"},
    {"chrJapMultiExplicitIR6.dcm", "(0018,1260)", "code37"},
    {"chrJapMultiExplicitIR6.dcm", "(0018,1401)", "60059"},
    {"chrJapMultiExplicitIR6.dcm", "(0019,0010)", "AGFA"},
    {"chrJapMultiExplicitIR6.dcm", "(0028,1054)", "OD REL"},
    {"chrJapMultiExplicitIR6.dcm", "(0028,3003)", "E25"},
    {"chrKoreanMulti.dcm", "(0008,0050)", "2008050417172310"},
    {"chrKoreanMulti.dcm", "(0008,0070)", "Agfa-Gevaert AG"},
    {"chrKoreanMulti.dcm", "(0008,1010)", "CR250"},
    {"chrKoreanMulti.dcm", "(0008,1030)", "Chest"},
    {"chrKoreanMulti.dcm", "(0008,103E)", "Chest PA PA"},
    {"chrKoreanMulti.dcm", "(0008,1070)", "김희중"},
    {"chrKoreanMulti.dcm", "(0008,1090)", "ADC_5156"},
    {"chrKoreanMulti.dcm", "(0010,0010)", "김희중"},
    {"chrKoreanMulti.dcm", "(0010,0020)", "2008-3"},
    {"chrKoreanMulti.dcm", "(0010,1001)", "김희중\\김희중"},
    {"chrKoreanMulti.dcm", "(0010,21B0)", "김희중"},
    {"chrKoreanMulti.dcm", "(0018,1000)", "1871"},
    {"chrKoreanMulti.dcm", "(0018,1004)", "ID0VAZ"},
    {"chrKoreanMulti.dcm", "(0018,1020)", "c25_1008"},
    {"chrKoreanMulti.dcm", "(0018,1260)", "code37"},
    {"chrKoreanMulti.dcm", "(0018,1401)", "60059"},
    {"chrKoreanMulti.dcm", "(0019,0010)", "AGFA"},
    {"chrKoreanMulti.dcm", "(0028,1054)", "OD REL"},
    {"chrKoreanMulti.dcm", "(0028,3003)", "E25"},
    {"chrRuss.dcm", "(0008,0090)", "^^^^"},
    {"chrRuss.dcm", "(0008,0201)", "-0400"},
    {"chrRuss.dcm", "(0010,0010)", "Люкceмбypг"},
    {"chrRuss.dcm", "(0010,0020)", "SCSRUSS"},
    {"chrRuss.dcm", "(0020,0010)", "SCSRUSS"},
    {"chrSQEncoding.dcm", "(0008,0100)", "Code Value"},
    {"chrSQEncoding.dcm", "(0032,1032)", "Doctor^Who^^MD"},
    {"chrSQEncoding.dcm", "(0032,1064)[0](0008,0100)", "CodeValue"},
    {"chrSQEncoding.dcm", "(0032,1064)[0](0010,0010)", "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう"},
    {"chrSQEncoding1.dcm", "(0008,0100)", "Code Value"},
    {"chrSQEncoding1.dcm", "(0032,1032)", "Doctor^Who^^MD"},
    {"chrSQEncoding1.dcm", "(0032,1064)[0](0008,0100)", "CodeValue"},
    {"chrSQEncoding1.dcm", "(0032,1064)[0](0010,0010)", "ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう"},
    {"chrX1.dcm", "(0008,0090)", "^^^^"},
    {"chrX1.dcm", "(0008,0201)", "-0400"},
    {"chrX1.dcm", "(0010,0010)", "Wang^XiaoDong=王^小東="},
    {"chrX1.dcm", "(0010,0020)", "X1EXAMPLE"},
    {"chrX1.dcm", "(0020,0010)", "X1EXAMPLE"},
    {"chrX2.dcm", "(0008,0090)", "^^^^"},
    {"chrX2.dcm", "(0008,0201)", "-0400"},
    {"chrX2.dcm", "(0010,0010)", "Wang^XiaoDong=王^小东="},
    {"chrX2.dcm", "(0010,0020)", "X2EXAMPLE"},
    {"chrX2.dcm", "(0020,0010)", "X2EXAMPLE"},
};

// Every load in this file appends "/" and a file name to this directory, and the coverage check
// lists the .dcm files in it.
std::string CharsetDir()
{
    return testsupport::PydicomFile("charset_files");
}

// Finds the item that holds the value at path, and the value's tag.
bool Resolve(DcmItem& root, const std::string& path, DcmItem*& owner, DcmTagKey& tag)
{
    // Resolution starts at the dataset. Each "[n]" moves item down one level, so the item left at
    // the end is the one that holds the last tag.
    DcmItem* item = &root;
    std::size_t pos = 0;
    // Each pass parses one tag step, then an optional "[n]". For "(0032,1064)[0](0008,0100)" the
    // first pass reads (0032,1064), finds '[' at position 11, takes item 0 and moves pos to 14.
    // The second pass reads (0008,0100) and reaches the end at 25, so that item and (0008,0100)
    // are returned.
    while (pos < path.size()) {
        unsigned group = 0, element = 0;
        // A step that does not parse as two hex numbers fails the lookup. The fixed advance of 11
        // relies on every step having exactly four digits per number, as every table row does.
        if (std::sscanf(path.c_str() + pos, "(%4x,%4x)", &group, &element) != 2)
            return false;
        pos += 11;
        tag = DcmTagKey(static_cast<Uint16>(group), static_cast<Uint16>(element));
        if (pos < path.size() && path[pos] == '[') {
            const std::size_t close = path.find(']', pos);
            // The digits between '[' and the next ']' give the zero-based item index.
            const unsigned long index = std::stoul(path.substr(pos + 1, close - pos - 1));
            DcmSequenceOfItems* sequence = nullptr;
            // A missing sequence, or an index past the last item, returns false rather than
            // dereferencing a null item.
            if (item->findAndGetSequence(tag, sequence).bad() || !sequence || !sequence->getItem(index))
                return false;
            item = sequence->getItem(index);
            pos = close + 1;
        }
    }
    // owner and the final tag are meaningful only when true is returned. With no "[n]" in the
    // path, owner is the dataset itself.
    owner = item;
    return true;
}

// Walks the whole table in order. The first row naming a file loads it, and later rows of that
// file reuse the loaded copy.
TEST(DcmUnicodeItemExamples, EveryTextValueOfEveryFileDecodes)
{
    // Keyed by file name. operator[] default-constructs an entry on first use, and the map also
    // records which files the table covered.
    std::map<std::string, DcmFileFormat> files;
    for (const ExampleValue& example : kExamples) {
        DcmFileFormat& file = files[example.file];
        // A just-created entry has an empty dataset, and that is what marks the file as not yet
        // loaded.
        if (file.getDataset()->card() == 0) {
            ASSERT_TRUE(file.loadFile((CharsetDir() + "/" + example.file).c_str()).good()) << example.file;
        }
        DcmItem* owner = nullptr;
        DcmTagKey tag;
        // A path that does not resolve stops the test, since owner would be null below.
        ASSERT_TRUE(Resolve(*file.getDataset(), example.path, owner, tag)) << example.file << example.path;
        QString value;
        // The value is decoded through owner, so a value inside a sequence item is read under the
        // declaration that governs that item, not by searching from the top.
        const OFCondition cond = FindAndGetUnicodeString(*owner, tag, value);
        EXPECT_TRUE(cond.good()) << example.file << example.path << ": " << cond.text();
        // Expected texts are UTF-8 literals, so the decoded QString is compared as UTF-8.
        EXPECT_EQ(value.toStdString(), example.text) << example.file << " " << example.path;
    }
    // The table covers every file that is there.
    const QStringList present = QDir(QString::fromStdString(CharsetDir())).entryList({"*.dcm"}, QDir::Files);
    // Without this check an empty or missing directory would let the coverage loop below pass with
    // nothing checked.
    ASSERT_FALSE(present.isEmpty());
    // A std::map count is 0 or 1, so each .dcm file present must appear in at least one table row.
    for (const QString& name : present)
        EXPECT_EQ(files.count(name.toStdString()), 1u) << "no expected values for " << name.toStdString();
}

// A value found in a nested item decodes under that item's (0008,0005), or the enclosing one.
TEST(DcmUnicodeItemExamples, NestedValueFoundFromTheTopDecodesUnderItsOwnItem)
{
    // In both files the patient name exists only inside the item of (0032,1064), as the table
    // shows.
    for (const char* name : {"chrSQEncoding.dcm", "chrSQEncoding1.dcm"}) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile((CharsetDir() + "/" + name).c_str()).good());
        QString value;
        // The final true lets the search go into nested items. Even so, the name must decode under
        // the nested item where it is found, not under the top-level declaration.
        ASSERT_TRUE(FindAndGetUnicodeString(*file.getDataset(), DCM_PatientName, value, true).good()) << name;
        EXPECT_EQ(value, QStringLiteral("ﾔﾏﾀﾞ^ﾀﾛｳ=山田^太郎=やまだ^たろう")) << name;
    }
}

// Writing the example names gives the standard's own bytes.
TEST(DcmUnicodeItemExamples, WritingTheExampleNamesGivesTheStandardsBytes)
{
    // Each of these files holds a single patient name at the top level, under the declaration the
    // file carries.
    for (const char* name : {"chrH31.dcm", "chrH32.dcm", "chrI2.dcm", "chrX1.dcm", "chrX2.dcm", "chrRuss.dcm",
                             "chrGreek.dcm", "chrArab.dcm", "chrHbrw.dcm", "chrGerm.dcm", "chrFren.dcm"}) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile((CharsetDir() + "/" + name).c_str()).good());
        DcmDataset& source = *file.getDataset();
        const char* charset = nullptr;
        const char* original = nullptr;
        // The declaration is taken as raw text, backslashes included, so the new item declares
        // exactly the same sets.
        ASSERT_TRUE(source.findAndGetString(DCM_SpecificCharacterSet, charset).good());
        // The original undecoded bytes of the name, which the rewrite must reproduce.
        ASSERT_TRUE(source.findAndGetString(DCM_PatientName, original).good());
        QString text;
        ASSERT_TRUE(FindAndGetUnicodeString(source, DCM_PatientName, text).good());

        // In a fresh item the writer must pick by itself the same sets, escapes and byte order as
        // the file's writer.
        DcmItem item;
        ASSERT_TRUE(item.putAndInsertString(DCM_SpecificCharacterSet, charset).good());
        const OFCondition cond = PutAndInsertUnicodeString(item, DcmTag(DCM_PatientName), text);
        ASSERT_TRUE(cond.good()) << name << ": " << cond.text();
        const char* written = nullptr;
        ASSERT_TRUE(item.findAndGetString(DCM_PatientName, written).good());
        // Compared as C strings up to the first NUL, so the written value must match the file's
        // bytes one for one.
        EXPECT_STREQ(written, original) << name;
        const char* charsetAfter = nullptr;
        ASSERT_TRUE(item.findAndGetString(DCM_SpecificCharacterSet, charsetAfter).good());
        // The declared sets already hold every name, so writing one must neither extend nor
        // replace them.
        EXPECT_STREQ(charsetAfter, charset) << name;
    }
}

} // namespace
