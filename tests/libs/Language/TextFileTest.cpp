/*
 * Tests of TextFile, a line reader that takes the encoding from a byte-order mark (no mark means
 * ANSI, i.e. Windows-1252), reads the file in blocks of kBufferSize bytes and ends lines at LF or
 * CR LF. ReadBytes writes the bytes to a temp file and ReadAll collects every line, also checking
 * that the end of the file stays the end. The cases cover line ends and long lines across block
 * boundaries, marks and short or odd-length files, strict UTF-8 decoding, open failures with their
 * per-thread error text, and reopening one object.
 */
#include "TextFile.h"

#include "TestSupport.h"
#include "TextEncoding.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <thread>
#include <vector>

using namespace langtest;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// The return code of Open, the detected encoding and the lines read, in order.
struct ReadResult {
    int open = 0;
    int encoding = -1;
    std::vector<QString> lines;
};

// The encoding is recorded even when Open fails. ReadLine returns 0 for each line, and the first
// non-zero result ends the loop.
ReadResult ReadAll(const std::string& path)
{
    ReadResult result;
    TextFile file;
    result.open = file.Open(QString::fromStdString(path));
    result.encoding = file.GetEncoding();
    if (result.open != 0)
        return result;
    QString line;
    while (file.ReadLine(line) == 0)
        result.lines.push_back(line);
    EXPECT_TRUE(line.isEmpty()) << "the end of file leaves an empty line";
    EXPECT_EQ(file.ReadLine(line), -1) << "end of file stays end of file";
    return result;
}

// Every call rewrites text.txt in the given folder, so the cases of a loop reuse one path.
ReadResult ReadBytes(const TempDir& dir, const std::string& bytes)
{
    const std::string path = dir.file("text.txt");
    EXPECT_TRUE(WriteFileBytes(path, bytes));
    return ReadAll(path);
}

// Maps the test's encoding enum to TextFile's constants; -1 matches none of them.
int EncodingOf(Enc e)
{
    switch (e) {
    case Enc::Ansi: return TextFile::EncodingAnsi;
    case Enc::Utf8: return TextFile::EncodingUtf8;
    case Enc::Utf16LE: return TextFile::EncodingUtf16LE;
    case Enc::Utf16BE: return TextFile::EncodingUtf16BE;
    }
    return -1;
}

constexpr Enc kAllEncodings[] = {Enc::Ansi, Enc::Utf8, Enc::Utf16LE, Enc::Utf16BE};

// Encode throws on characters outside Windows-1252, so the ANSI text leaves out the musical symbol
// and Greek; that symbol needs a surrogate pair in UTF-16 and four bytes in UTF-8.
QString SpecialText(Enc e)
{
    // Characters beyond ASCII; a supplementary character where the encoding can carry it.
    return e == Enc::Ansi ? QString::fromUtf8("Grüße € ½") : QString::fromUtf8("Grüße € ½ 𝄞 Ωμέγα");
}

} // namespace

TEST(TextFileTest, EachEncodingReadsLinesWithCrLfAcrossTheBlockBoundary)
{
    TempDir dir;
    for (Enc e : kAllEncodings) {
        SCOPED_TRACE(EncName(e));
        const size_t unit = static_cast<size_t>(UnitSize(e));
        // The CR of the second line is the last unit of the first block, its LF the first of
        // the next one.
        const QString head = QStringLiteral("first line\r\npad ");
        const QString tail = QStringLiteral("\r\n") + SpecialText(e) + QStringLiteral("\r\na\rb\n\r\n\nlast");
        // The padding is sized so the tail's opening CR is the last unit of the first block.
        const std::string bytes = PlaceAt(e, head, tail, TextFile::kBufferSize - unit, 'x');
        const size_t bom = Bom(e).size();
        // Offsets count from the start of the file, so the mark's size is added. In UTF-16LE the
        // CR unit is 0D 00 and begins at kBufferSize-2; in UTF-16BE it is 00 0D, so the 0D byte
        // sits at kBufferSize-1, and the LF byte after the boundary sits at kBufferSize+1 instead
        // of kBufferSize.
        ASSERT_EQ(bytes[bom + TextFile::kBufferSize - (e == Enc::Utf16BE ? 1 : unit)], '\r');
        ASSERT_EQ(bytes[bom + TextFile::kBufferSize + (e == Enc::Utf16BE ? 1 : 0)], '\n');

        const ReadResult read = ReadBytes(dir, bytes);
        ASSERT_EQ(read.open, 0);
        EXPECT_EQ(read.encoding, EncodingOf(e));
        // The x count follows PlaceAt: with 2-byte units it pads (kBufferSize-2-2*head.size())/2 =
        // (kBufferSize-2)/2 - head.size() characters after "pad ".
        const QString padLine = QStringLiteral("pad ") +
            QString(static_cast<qsizetype>((TextFile::kBufferSize - unit) / unit - head.size()), QLatin1Char('x'));
        // The lone CR in "a\rb" stays in the line; "\n\r\n\n" yields two empty lines before
        // "last".
        const std::vector<QString> expected = {QStringLiteral("first line"), padLine, SpecialText(e),
                                               QStringLiteral("a\rb"), QString(), QString(),
                                               QStringLiteral("last")};
        EXPECT_EQ(read.lines, expected);
    }
}

TEST(TextFileTest, LoneCrAtTheBlockBoundaryStaysInTheLine)
{
    TempDir dir;
    for (Enc e : kAllEncodings) {
        SCOPED_TRACE(EncName(e));
        const size_t unit = static_cast<size_t>(UnitSize(e));
        // With an empty head, y's fill the first block up to a CR in its last unit, and the next
        // block starts with 't'. The CR is then part of the text, not a line end.
        const std::string bytes = PlaceAt(e, QString(), QStringLiteral("\rtail\r\nnext"), TextFile::kBufferSize - unit, 'y');
        const ReadResult read = ReadBytes(dir, bytes);
        ASSERT_EQ(read.lines.size(), 2u);
        EXPECT_TRUE(read.lines[0].endsWith(QStringLiteral("y\rtail")));
        EXPECT_EQ(read.lines[1], QStringLiteral("next"));
    }
}

TEST(TextFileTest, LongLinesAreAssembledAcrossSeveralBlocks)
{
    TempDir dir;
    for (Enc e : kAllEncodings) {
        SCOPED_TRACE(EncName(e));
        QString longLine;
        for (int i = 0; i < 5000; ++i)
            longLine += QString::number(i % 10) + (e == Enc::Ansi ? QStringLiteral("é") : QStringLiteral("€"));
        // 5000 pairs make 10000 characters; as € takes three bytes in UTF-8, many of its sequences
        // are cut by block boundaries, and the assert below ensures the line spans more than two
        // blocks.
        const std::string bytes = Bom(e) + Encode(longLine + QStringLiteral("\r\nshort\n"), e);
        ASSERT_GT(bytes.size(), 2u * TextFile::kBufferSize);
        const ReadResult read = ReadBytes(dir, bytes);
        const std::vector<QString> expected = {longLine, QStringLiteral("short")};
        EXPECT_EQ(read.lines, expected);
    }
}

TEST(TextFileTest, MarksAndShortFiles)
{
    struct Case {
        const char* name;
        std::string bytes;
        int encoding;
        std::vector<QString> lines;
    };
    // A broken mark or a lone FF falls back to ANSI and its bytes become text; a trailing odd byte
    // in UTF-16 is dropped; line ends are matched on whole units, so BE 0A 00 is U+0A00, not LF;
    // 0x81, which Windows-1252 leaves undefined, comes back as U+0081.
    const std::vector<Case> cases = {
        {"empty file", "", TextFile::EncodingNone, {}},
        {"only UTF-8 mark", "\xEF\xBB\xBF", TextFile::EncodingUtf8, {}},
        {"only UTF-16LE mark", "\xFF\xFE", TextFile::EncodingUtf16LE, {}},
        {"only UTF-16BE mark", "\xFE\xFF", TextFile::EncodingUtf16BE, {}},
        {"broken UTF-8 mark is ANSI from the first byte", "\xEF\xBB" "A\n", TextFile::EncodingAnsi,
         {QString::fromUtf8("ï»A")}},
        {"FF without FE is ANSI", "\xFF" "A", TextFile::EncodingAnsi, {QString::fromUtf8("ÿA")}},
        {"single byte", "Z", TextFile::EncodingAnsi, {QStringLiteral("Z")}},
        {"UTF-16LE of odd length", std::string("\xFF\xFE" "a\0b\0\n\0c\0d", 11), TextFile::EncodingUtf16LE,
         {QStringLiteral("ab"), QStringLiteral("c")}},
        {"UTF-16BE of odd length", std::string("\xFE\xFF\0a\0\x0A\0b\0", 9), TextFile::EncodingUtf16BE,
         {QStringLiteral("a"), QStringLiteral("b")}},
        {"UTF-16 mark and one odd byte", "\xFF\xFE" "x", TextFile::EncodingUtf16LE, {}},
        {"LF and CR LF end lines, last line without LF", "a\nb\r\nc", TextFile::EncodingAnsi,
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
        {"final CR LF gives no extra line", "a\r\n", TextFile::EncodingAnsi, {QStringLiteral("a")}},
        {"empty lines", "\n\r\n\n", TextFile::EncodingAnsi, {QString(), QString(), QString()}},
        {"Windows-1252 upper half", "\x80\x81\x8A\x9F\xA0\xE9", TextFile::EncodingAnsi,
         {QString::fromUtf16(u"\u20AC\u0081\u0160\u0178\u00A0\u00E9")}},
        {"BE bytes 0A 00 are no line end", std::string("\xFE\xFF\x0A\x00\x00\x0A", 6), TextFile::EncodingUtf16BE,
         {QString(QChar(0x0A00))}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult read = ReadBytes(dir, c.bytes);
        ASSERT_EQ(read.open, 0);
        EXPECT_EQ(read.encoding, c.encoding);
        EXPECT_EQ(read.lines, c.lines);
    }
}

// Each case gets a UTF-8 mark in front and an LF behind, so it is decoded as UTF-8 into exactly
// one line. Rejected bytes are replaced one by one: F4 90 80 80 would exceed U+10FFFF, so the lead
// byte becomes U+FFFD and the three continuation bytes are strays, giving four replacements.
TEST(TextFileTest, Utf8DecodingIsStrict)
{
    struct Case {
        const char* name;
        std::string bytes;
        QString line;
    };
    const QString r(QChar(0xFFFD));
    const std::vector<Case> cases = {
        {"four-byte character gives a surrogate pair", "\xF0\x9D\x84\x9E", QString::fromUtf16(u"\U0001D11E")},
        {"highest code point", "\xF4\x8F\xBF\xBF", QString::fromUtf16(u"\U0010FFFF")},
        {"two- and three-byte characters", "\xC3\xA9\xE2\x82\xAC", QString::fromUtf16(u"\u00E9\u20AC")},
        {"sequence cut short by the line end", "ab\xE2\x82", QStringLiteral("ab") + r},
        {"sequence broken by a plain character", "\xE2\x82z", r + QStringLiteral("z")},
        {"value above U+10FFFF is replaced, not clamped", "\xF4\x90\x80\x80z", r + r + r + r + QStringLiteral("z")},
        {"stray continuation byte does not swallow the next character", "a\x80" "bc",
         QStringLiteral("a") + r + QStringLiteral("bc")},
        {"encoded surrogate is replaced", "\xED\xA0\x80z", r + r + r + QStringLiteral("z")},
        {"overlong form is replaced", "\xC0\xAFz", r + r + QStringLiteral("z")},
        {"byte F8 is replaced", "\xF8z", r + QStringLiteral("z")},
        {"mark inside the text is kept", "\xEF\xBB\xBFx", QString(QChar(0xFEFF)) + QStringLiteral("x")},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult read = ReadBytes(dir, "\xEF\xBB\xBF" + c.bytes + "\n");
        ASSERT_EQ(read.lines.size(), 1u);
        EXPECT_EQ(read.lines[0], c.line);
    }
}

TEST(TextFileTest, OpenFailuresSetTheThreadsErrorText)
{
    TempDir dir;
    const QString missing = QString::fromStdString(dir.file("nö such file.txt"));
    TextFile file;
    // A failed Open returns -2, and the error text holds the quoted path and "error " followed by
    // the errno value.
    EXPECT_EQ(file.Open(missing), -2);
    EXPECT_FALSE(file.IsOpen());
    const QString text = TextFile::GetErrorText();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Cannot open file '") + missing + QStringLiteral("' - error ")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QString::number(ENOENT)));

    // A folder and a FIFO are refused at once; the FIFO must not block the open.
    EXPECT_EQ(file.Open(QString::fromStdString(dir.path())), -2);
    EXPECT_TRUE(TextFile::GetErrorText().startsWith(QStringLiteral("Cannot open file '")));
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(file.Open(QString::fromStdString(fifo)), -2);
    EXPECT_TRUE(TextFile::GetErrorText().contains(QString::fromStdString(fifo)));

    // A path that looks like a format is reported literally.
    const QString percent = QString::fromStdString(dir.file("%s %1 %2.txt"));
    EXPECT_EQ(file.Open(percent), -2);
    EXPECT_TRUE(TextFile::GetErrorText().contains(percent));
}

TEST(TextFileTest, ErrorTextIsPerThreadAndKeepsErrno)
{
    TempDir dir;
    TextFile file;
    ASSERT_EQ(file.Open(QString::fromStdString(dir.file("missing-here"))), -2);
    const QString mine = TextFile::GetErrorText();

    QString otherBefore;
    QString otherAfter;
    // A second thread first sees a null text, then only its own failure, and the main thread's
    // text stays unchanged.
    std::thread other([&] {
        otherBefore = TextFile::GetErrorText();
        TextFile otherFile;
        otherFile.Open(QString::fromStdString(dir.file("missing-there")));
        otherAfter = TextFile::GetErrorText();
    });
    other.join();

    EXPECT_TRUE(otherBefore.isNull()) << "a thread without errors has no text";
    EXPECT_TRUE(otherAfter.contains(QStringLiteral("missing-there")));
    EXPECT_EQ(TextFile::GetErrorText(), mine);

    // SetTextFileError leaves errno untouched and cuts the 9000-character text to 8191 characters.
    errno = EACCES;
    SetTextFileError(QString(9000, QLatin1Char('e')));
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(TextFile::GetErrorText().size(), 8191);
}

TEST(TextFileTest, CloseAndReuse)
{
    TempDir dir;
    ASSERT_TRUE(WriteFileBytes(dir.file("a.txt"), "alpha\n"));
    ASSERT_TRUE(WriteFileBytes(dir.file("b.txt"), std::string("\xFF\xFE" "b\0", 4)));
    TextFile file;
    QString line;
    // ReadLine on an object that was never opened gives -1, and Close on it returns 0.
    EXPECT_EQ(file.ReadLine(line), -1) << "a closed file reads nothing";
    EXPECT_EQ(file.Close(), 0);
    ASSERT_EQ(file.Open(QString::fromStdString(dir.file("a.txt"))), 0);
    EXPECT_EQ(file.ReadLine(line), 0);
    EXPECT_EQ(line, QStringLiteral("alpha"));
    // Opening a second file without Close switches to it and detects its encoding anew.
    ASSERT_EQ(file.Open(QString::fromStdString(dir.file("b.txt"))), 0);
    EXPECT_EQ(file.GetEncoding(), TextFile::EncodingUtf16LE);
    EXPECT_EQ(file.ReadLine(line), 0);
    EXPECT_EQ(line, QStringLiteral("b"));
    EXPECT_EQ(file.Close(), 0);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.ReadLine(line), -1);
}
