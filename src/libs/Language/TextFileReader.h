#pragma once
// The readers behind TextFile, one per encoding. Each reads the file in blocks of the buffer
// size and assembles lines across block boundaries.
#include <QByteArray>
#include <QString>

#include <vector>

class TextFileReader {
public:
    // fd is borrowed from the TextFile; path is used for error texts.
    TextFileReader(const QString& path, int fd, int bufferSize);
    virtual ~TextFileReader();
    TextFileReader(const TextFileReader&) = delete;
    TextFileReader& operator=(const TextFileReader&) = delete;

    // The base reads nothing: end of file at once.
    virtual int ReadLine(QString& line);

protected:
    enum class Fill { Data, End, Error };

    // Moves the unread bytes to the front and reads as much as fits behind them. After a read of
    // 0 bytes no further read is made.
    Fill FillBuffer();

    // A line of bytes up to LF (LF not included, a CR right before the line end dropped).
    int ReadByteLine(QByteArray& bytes);

    // A line of 16-bit units up to the unit 0x000A in the given byte order.
    int ReadUnitLine(QString& line, bool bigEndian);

    QString m_path;
    int m_fd;
    std::vector<char> m_buffer;
    size_t m_position = 0;
    size_t m_filled = 0;
    bool m_endOfFile = false;
};

// Windows-1252 text.
class ANSI_TextFileReader : public TextFileReader {
public:
    using TextFileReader::TextFileReader;
    ~ANSI_TextFileReader() override;
    int ReadLine(QString& line) override;

private:
    QByteArray m_bytes;
};

class UTF8_TextFileReader : public TextFileReader {
public:
    using TextFileReader::TextFileReader;
    ~UTF8_TextFileReader() override;
    int ReadLine(QString& line) override;

private:
    QByteArray m_bytes;
};

class UTF16LE_TextFileReader : public TextFileReader {
public:
    using TextFileReader::TextFileReader;
    ~UTF16LE_TextFileReader() override;
    int ReadLine(QString& line) override;
};

class UTF16BE_TextFileReader : public TextFileReader {
public:
    using TextFileReader::TextFileReader;
    ~UTF16BE_TextFileReader() override;
    int ReadLine(QString& line) override;
};

// Decodes UTF-8 strictly: each ill-formed or cut-short sequence becomes one U+FFFD without
// swallowing the characters after it; no overlong form, surrogate or value beyond U+10FFFF gets
// into the text.
QString DecodeUtf8(const QByteArray& bytes);

// Decodes Windows-1252 bytes; the five unassigned bytes map to the C1 controls of the same
// value, so no byte is ever lost.
QString DecodeWindows1252(const QByteArray& bytes);
