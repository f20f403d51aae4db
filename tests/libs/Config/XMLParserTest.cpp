/*
 * Tests XMLParser against real files in a temporary directory. It checks that loading needs a
 * well-formed document whose root is TARNWICK and reports why a load failed. It checks reading and
 * writing attributes by a path of element names and child indexes, and that saving produces
 * indented, escaped output that keeps a byte order mark only when one was read. It also checks the
 * temporary file a save writes before renaming it over the target, and how the parser tells that
 * file apart from copies a user keeps. The XmlValueTest cases cover the free helpers that parse
 * strings, bools, integers and doubles with defaults and ranges, and that format values back to
 * text.
 */
#include "XMLParser.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Each test gets a fresh temporary directory and an empty parser. LoadText rewrites the same
// in.xml file on every call, so one test can load several texts in turn.
class XMLParserTest : public ::testing::Test {
protected:
    // Loads the given text as a file.
    bool LoadText(const std::string& text)
    {
        const std::string path = dir.file("in.xml");
        WriteFileBytes(path, text);
        return parser.Load(path.c_str());
    }
    std::string SaveText()
    {
        const std::string path = dir.file("out.xml");
        // A failed save fails the test, but whatever out.xml holds is still read back and
        // returned.
        EXPECT_TRUE(parser.Save(path.c_str()));
        return ReadFileBytes(path);
    }

    TempDir dir;
    XMLParser parser;
};

TEST_F(XMLParserTest, LoadFailsWithoutWellFormedRoot)
{
    // Missing is for a file that does not exist, Malformed for a parse error, and NoRoot for a
    // well-formed document with a different root name. After each failed load, no value can be
    // read.
    EXPECT_FALSE(parser.Load(dir.file("missing.xml").c_str()));
    EXPECT_EQ(parser.GetLoadError(), XMLParser::LoadError::Missing);
    EXPECT_FALSE(LoadText("<TARNWICK>\n<general a=\"1\"></TARNWICK>"));
    EXPECT_EQ(parser.GetLoadError(), XMLParser::LoadError::Malformed);
    EXPECT_EQ(parser.GetErrorLine(), 2);
    EXPECT_NE(parser.GetErrorReason().find("XML_ERROR"), std::string::npos) << parser.GetErrorReason();
    EXPECT_EQ(parser.GetValue("general", "a"), nullptr);
    EXPECT_FALSE(LoadText("<OTHER><general a=\"1\"/></OTHER>"));
    EXPECT_EQ(parser.GetLoadError(), XMLParser::LoadError::NoRoot);
    EXPECT_EQ(parser.GetValue("general", "a"), nullptr);
    EXPECT_FALSE(LoadText(""));
    // A self-closing root with nothing in it is enough for a successful load.
    EXPECT_TRUE(LoadText("<TARNWICK/>"));
}

TEST_F(XMLParserTest, PathsReadTheFirstElementOfEachName)
{
    ASSERT_TRUE(LoadText("<TARNWICK>"
                         "<general a=\"first\"><child k=\"c1\"/></general>"
                         "<general a=\"second\"/>"
                         "<media><list><!-- note --><item v=\"0\"><sub s=\"x\"/><sub s=\"y\"/></item>"
                         "<other v=\"1\"/></list></media>"
                         "</TARNWICK>"));
    // Only the first general element is read, so the second one's value is unreachable through
    // this path.
    EXPECT_STREQ(parser.GetValue("general", "a"), "first");
    EXPECT_STREQ(parser.GetValue("general", "child", "k"), "c1");
    EXPECT_EQ(parser.GetValue("general", "nokey"), nullptr);
    EXPECT_EQ(parser.GetValue("nosection", "a"), nullptr);

    // The comment is item 0 and has no attributes; item names are not looked at.
    EXPECT_EQ(parser.GetCount("media", "list"), 3);
    EXPECT_EQ(parser.GetListValue("media", "list", 0, "v"), nullptr);
    EXPECT_STREQ(parser.GetListValue("media", "list", 1, "v"), "0");
    EXPECT_STREQ(parser.GetListValue("media", "list", 2, "v"), "1");
    EXPECT_EQ(parser.GetListValue("media", "list", 3, "v"), nullptr);
    EXPECT_EQ(parser.GetListValue("media", "list", -1, "v"), nullptr);

    // The extra index picks a child of the list, here item 1, which is the item element, and
    // counts its children. Item 0, the comment, has none, and a negative index counts as empty.
    EXPECT_EQ(parser.GetCount("media", "list", 1), 2);
    EXPECT_EQ(parser.GetCount("media", "list", 0), 0);
    EXPECT_EQ(parser.GetCount("media", "list", -1), 0);
    // List child 1, then its child 1: the second sub element.
    EXPECT_STREQ(parser.GetListValue("media", "list", 1, 1, "s"), "y");
    EXPECT_EQ(parser.GetListValue("media", "list", 1, -1, "s"), nullptr);
    EXPECT_EQ(parser.GetCount("media", "nolist"), 0);
}

TEST_F(XMLParserTest, WritingCreatesPathsAndKeepsAttributePlaces)
{
    // SetValue creates each missing element on the path. Setting an existing attribute again
    // changes it in place, so a stays before b in the saved output.
    parser.SetValue("general", "a", "1");
    parser.SetValue("general", "b", "2");
    parser.SetValue("general", "a", "3"); // keeps its place before b
    // A null value writes nothing: media does not appear in the saved text at all.
    parser.SetValue("media", "c", nullptr);
    parser.SetValue("dicom", "opts", "x", "y");
    parser.AddListItem("dicom", "list", "item");
    parser.SetListValue("dicom", "list", 0, "k", "v");
    // An index past the end of the list is ignored rather than creating an item, and so is
    // AddListItem at index 5 below.
    parser.SetListValue("dicom", "list", 1, "k", "lost"); // no such item
    parser.AddListItem("dicom", "list", 0, "sub");
    parser.SetListValue("dicom", "list", 0, 0, "s", "t");
    parser.AddListItem("dicom", "list", 5, "sub"); // no such item
    parser.AddListItem("dicom", "opts", "inner", "entry");
    parser.SetListValue("dicom", "opts", "inner", 0, "e", "&<\"");

    // Elements keep the order they were created in, so opts, made by the SetValue above, comes
    // before list. Empty elements close themselves, each level is indented four spaces, and the
    // value written as ampersand, less-than and quote is stored escaped.
    EXPECT_EQ(SaveText(), "<TARNWICK>\n"
                          "    <general a=\"3\" b=\"2\"/>\n"
                          "    <dicom>\n"
                          "        <opts x=\"y\">\n"
                          "            <inner>\n"
                          "                <entry e=\"&amp;&lt;&quot;\"/>\n"
                          "            </inner>\n"
                          "        </opts>\n"
                          "        <list>\n"
                          "            <item k=\"v\">\n"
                          "                <sub s=\"t\"/>\n"
                          "            </item>\n"
                          "        </list>\n"
                          "    </dicom>\n"
                          "</TARNWICK>\n");
}

TEST_F(XMLParserTest, ByteOrderMarkAndLineEnds)
{
    // The mark and the CRLF line ends do not stop the load, and values come back as the UTF-8
    // bytes in the file.
    ASSERT_TRUE(LoadText("\xEF\xBB\xBF<TARNWICK>\r\n<general a=\"\xC3\xA4\"/>\r\n</TARNWICK>\r\n"));
    EXPECT_STREQ(parser.GetValue("general", "a"), "\xC3\xA4");
    // Read with a mark, written with a mark; a new document has none.
    EXPECT_EQ(SaveText().substr(0, 3), "\xEF\xBB\xBF");
    // A parser that never loaded a file saves with no mark, starting straight with the root tag.
    XMLParser fresh;
    fresh.SetValue("general", "a", "1");
    ASSERT_TRUE(fresh.Save(dir.file("fresh.xml").c_str()));
    EXPECT_EQ(ReadFileBytes(dir.file("fresh.xml")).substr(0, 10), "<TARNWICK>");
}

TEST_F(XMLParserTest, SaveToUnwritablePathFails)
{
    // The save does not create missing folders; it reports failure instead.
    EXPECT_FALSE(parser.Save(dir.file("no/such/folder/x.xml").c_str()));
}

// A save killed while it writes (here by the file size limit) leaves its temporary file, whose
// name has the save's own shape and which is the user's own with mode 0600 whatever the umask; the
// copies a user keeps beside the file never have that shape.
TEST_F(XMLParserTest, AKilledSaveLeavesATemporaryFileOfItsOwnShape)
{
    const std::string path = dir.file("tarnwick.xml");
    ASSERT_TRUE(WriteFileBytes(path, "<TARNWICK/>"));
    // A 100000-character value makes the saved text far larger than the 4096-byte size limit set
    // in the child.
    parser.SetValue("general", "note", std::string(100000, 'x').c_str());
    // The save runs in a forked child so the size limit and umask affect only that process.
    // Exceeding the limit raises SIGXFSZ, whose default action kills the child mid-write.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A umask that takes the owner's write bit: the file must still be writable to finish.
        ::umask(0277);
        const struct rlimit limit = {4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        parser.Save(path.c_str());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    // The target still holds its old text because the killed save never got as far as replacing
    // it.
    EXPECT_EQ(ReadFileBytes(path), "<TARNWICK/>");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename() != "tarnwick.xml")
            left.push_back(entry.path().filename().string());
    // Exactly one file besides the target is left, and it must be the interrupted save's temporary
    // file.
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("tarnwick.xml.tmp-", 0), 0u) << left[0];
    EXPECT_TRUE(XMLParser::IsSaveTemporaryName("tarnwick.xml", left[0])) << left[0];
    struct stat info {};
    ASSERT_EQ(::lstat(dir.file(left[0]).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(info.st_uid, ::geteuid());
    EXPECT_TRUE(XMLParser::IsSaveTemporaryFile("tarnwick.xml", dir.file(left[0])));

    // "backup" and "before" are six letters too: a name of letters only is a user's.
    for (const char* users : {"tarnwick.xml.backup", "tarnwick.xml.before", "tarnwick.xml.orig01", "tarnwick.xml.Ab12Cd",
                              "tarnwick.xml.tmp-backup", "tarnwick.xml.tmp-before", "tarnwick.xml.tmp-201201",
                              "tarnwick.xml.tmp-Ab12C", "tarnwick.xml.tmp-Ab12Cd7", "tarnwick.xml.tmp-Ab_2Cd",
                              "tarnwick.xml.tmp-Ab1\xC3\xA4" "d", "tarnwick.xml.broken-20261201-101010", "other.xml.tmp-Ab12Cd",
                              "other.xml.tmp-a1B2c3", "tarnwick.xml"})
        EXPECT_FALSE(XMLParser::IsSaveTemporaryName("tarnwick.xml", users)) << users;
}

// Only a file as the save makes it counts as its temporary file: the shape, a regular file of
// the user's own, mode 0600. A link, another mode or another owner is someone else's.
TEST_F(XMLParserTest, OnlyAFileAsTheSaveMakesItIsItsTemporaryFile)
{
    const std::string path = dir.file("tarnwick.xml");
    parser.SetValue("general", "a", "1");
    ASSERT_TRUE(parser.Save(path.c_str()));
    struct stat saved {};
    ASSERT_EQ(::stat(path.c_str(), &saved), 0);
    // A normal save leaves the target itself at mode 0600.
    EXPECT_EQ(saved.st_mode & 07777, 0600u) << "the settings file is the temporary file renamed";
    // Every row is checked independently. taken is what IsSaveTemporaryFile should return. Only
    // the first two rows are regular files of the right shape, owned by the test user and at mode
    // 0600; every other row breaks exactly one of these.
    const struct {
        const char* name;
        mode_t mode;
        bool otherOwner;
        bool link;
        bool taken;
    } cases[] = {
        {"tarnwick.xml.tmp-a1B2c3", 0600, false, false, true},
        {"tarnwick.xml.tmp-Z9y8X7", 0600, false, false, true},
        {"tarnwick.xml.tmp-a1B2c4", 0644, false, false, false},
        {"tarnwick.xml.tmp-a1B2c5", 0400, false, false, false},
        {"tarnwick.xml.tmp-a1B2c6", 0600, true, false, false},
        {"tarnwick.xml.tmp-a1B2c7", 0600, false, true, false},
        {"tarnwick.xml.tmp-backup", 0600, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        // The link's target is given the row's mode, 0600, so only the fact that the file is a
        // symlink can make it refuse.
        if (c.link) {
            ASSERT_TRUE(WriteFileBytes(dir.file("target"), "<TARNWICK/>"));
            ASSERT_EQ(::chmod(dir.file("target").c_str(), c.mode), 0);
            ASSERT_EQ(::symlink(dir.file("target").c_str(), file.c_str()), 0);
        } else {
            ASSERT_TRUE(WriteFileBytes(file, "<TARNWICK/>"));
            ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
        }
        if (c.otherOwner) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0) << "the tests run as root";
        }
        EXPECT_EQ(XMLParser::IsSaveTemporaryFile("tarnwick.xml", file), c.taken);
    }
    // A name of the right shape with no file behind it is not taken.
    EXPECT_FALSE(XMLParser::IsSaveTemporaryFile("tarnwick.xml", dir.file("tarnwick.xml.tmp-n0N0n0")));
}

TEST(XmlValueTest, StringLimits)
{
    // A null text gives the default, while an empty or invalid UTF-8 text gives an empty string,
    // not the default.
    EXPECT_EQ(XmlGetString(nullptr, QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_EQ(XmlGetString("", QStringLiteral("def")), QString());
    EXPECT_EQ(XmlGetString("\xC3\xA4\xE2\x82\xAC", {}), QString::fromUtf8("\xC3\xA4\xE2\x82\xAC"));
    EXPECT_EQ(XmlGetString("bad\xFF", QStringLiteral("def")), QString());
    // A text of any length reads whole.
    const std::string tooLong(512, 'x');
    EXPECT_EQ(XmlGetString(tooLong.c_str(), QStringLiteral("d")).size(), 512);
    std::string cjk;
    for (int i = 0; i < 300; ++i)
        cjk += "\xE6\x9D\xB1";
    EXPECT_EQ(XmlGetString(cjk.c_str(), {}), QString(300, QChar(0x6771)));
    // A run of x characters is no valid bool, integer or double, so each reader falls back to its
    // default.
    EXPECT_EQ(XmlGetBool(tooLong.c_str(), true), true);
    EXPECT_EQ(XmlGetInt(tooLong.c_str(), 7, 0, 10), 7);
    EXPECT_EQ(XmlGetDouble(tooLong.c_str(), 7.5, 0, 10), 7.5);
    // XmlGetIntA has no length limit.
    EXPECT_EQ(XmlGetIntA((std::string(600, ' ') + "5").c_str(), 7, 0, 10), 5);
}

TEST(XmlValueTest, BoolWords)
{
    const struct {
        const char* text;
        bool defaultValue;
        bool expected;
    } cases[] = {
        {"yes", false, true},  {"On", false, true},   {"t", false, true},   {"1", false, true},
        {"TRUE", false, true}, {"Y", false, true},    {"off", true, false}, {"0", true, false},
        {"No", true, false},   {"f", true, false},    {"False", true, false}, {"maybe", true, true},
        {"maybe", false, false}, {"", true, true},    {nullptr, false, false}, {" true", false, false},
    };
    // The words are accepted in mixed letter case. Unknown words, the empty text, null and a word
    // with a leading space all keep the default.
    for (const auto& c : cases)
        EXPECT_EQ(XmlGetBool(c.text, c.defaultValue), c.expected) << (c.text ? c.text : "(null)");
}

TEST(XmlValueTest, Integers)
{
    const struct {
        const char* text;
        int defaultValue, minimum, maximum, expected;
    } cases[] = {
        // A number is the whole text: a typo is refused, never read as its leading digits.
        {"12abc", 5, 0, 4000, 5},
        {"113O1", 7, 0, 65535, 7},
        {"abc", 5, 0, 4000, 5},
        {" 42 ", 5, 0, 4000, 42},
        {"4 2", 5, 0, 4000, 5},
        {"-", 5, -10, 10, 5},
        {"abc", 16384, 4096, 131072, 16384},
        {"  -7", 5, -10, 10, -7},
        {"+8", 5, -10, 10, 8},
        {"5000", 0, 0, 4000, 0},
        {"-1", 9, 0, 2, 9},
        {"2147483647", 1, 0, 2147483647, 2147483647},
        {"99999999999999999999", 3, 0, 2147483647, 3},
        {"", 4, 0, 10, 4},
        {nullptr, 4, 0, 10, 4},
        {"--1", 4, 0, 10, 4},
    };
    // Both integer readers must agree on every case. Spaces around the number and one leading sign
    // are allowed, but an inner space or a doubled sign is not. A value outside the minimum and
    // maximum, or too large for int, gives the default rather than being clamped.
    for (const auto& c : cases) {
        const char* label = c.text ? c.text : "(null)";
        EXPECT_EQ(XmlGetInt(c.text, c.defaultValue, c.minimum, c.maximum), c.expected) << label;
        EXPECT_EQ(XmlGetIntA(c.text, c.defaultValue, c.minimum, c.maximum), c.expected) << label;
    }
}

TEST(XmlValueTest, Doubles)
{
    EXPECT_EQ(XmlGetDouble("66.000000", 1.0, 0.0, 100.0), 66.0);
    EXPECT_EQ(XmlGetDouble(" 12.5 ", 1.0, 0.0, 100.0), 12.5);
    // The same whole-text rule applies to doubles: a trailing unit or a bare exponent is refused.
    // Values out of range, NaN and values that overflow to infinity give the default.
    EXPECT_EQ(XmlGetDouble(" 12.5mm", 1.0, 0.0, 100.0), 1.0);
    EXPECT_EQ(XmlGetDouble("1e1", 1.0, 0.0, 100.0), 10.0);
    EXPECT_EQ(XmlGetDouble("1e", 1.0, 0.0, 100.0), 1.0);
    EXPECT_EQ(XmlGetDouble(".5", 1.0, 0.0, 100.0), 0.5);
    EXPECT_EQ(XmlGetDouble("abc", 1.0, 0.0, 100.0), 1.0);
    EXPECT_EQ(XmlGetDouble("150", 1.0, 0.0, 100.0), 1.0);
    EXPECT_EQ(XmlGetDouble("nan", 1.0, 0.0, 100.0), 1.0);
    EXPECT_EQ(XmlGetDouble("1e999", 1.0, 0.0, 100.0), 1.0);
}

TEST(XmlValueTest, Formatting)
{
    EXPECT_EQ(XmlFormatInt(-1), "-1");
    EXPECT_EQ(XmlFormatInt(10485760), "10485760");
    // Hex output is lowercase with no prefix or leading zeros. Doubles are written with six
    // decimals, rounded.
    EXPECT_EQ(XmlFormatHex(0x0008), "8");
    EXPECT_EQ(XmlFormatHex(0x7FE0), "7fe0");
    EXPECT_EQ(XmlFormatHex(0), "0");
    EXPECT_EQ(XmlFormatDouble(66.0), "66.000000");
    EXPECT_EQ(XmlFormatDouble(0.1234567), "0.123457");
    EXPECT_STREQ(XmlFormatBool(true), "true");
    EXPECT_STREQ(XmlFormatBool(false), "false");

    // XmlText holds the UTF-8 bytes of a QString. Get returns a null pointer when there is no
    // UTF-8 form, and an empty string for a null QString.
    EXPECT_STREQ(XmlText(QString::fromUtf8("\xC3\xA4")).Get(), "\xC3\xA4");
    // Whole, whatever its length; only a lone surrogate has no UTF-8 form.
    EXPECT_EQ(std::string(XmlText(QString(5000, QChar(0xE4))).Get()), QString(5000, QChar(0xE4)).toStdString());
    EXPECT_EQ(XmlText(QString(QChar(0xD800))).Get(), nullptr);
    EXPECT_STREQ(XmlText(QString()).Get(), "");
}

} // namespace
