#pragma once
// Line-by-line reading of a text file whose encoding is told by its byte-order mark: UTF-8
// (EF BB BF), UTF-16 little-endian (FF FE), UTF-16 big-endian (FE FF); anything else is read as
// Windows-1252. Lines end at LF; a CR right before the line end is dropped.
//
// Failures are not returned as texts: each stores a message as the calling thread's last error
// text (GetErrorText), so threads reading files at once never see each other's messages.
#include <QString>

#include <memory>

class TextFileReader;

class TextFile {
public:
    enum Encoding {
        EncodingNone = 0, // empty file
        EncodingAnsi = 1,
        EncodingUtf16LE = 2,
        EncodingUtf16BE = 3,
        EncodingUtf8 = 4,
    };

    static constexpr int kBufferSize = 4096;

    TextFile();
    ~TextFile();
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    // Opens path for reading and detects the encoding. 0 on success, -2 on failure (the reason
    // is the thread's error text).
    int Open(const QString& path);

    // Delivers the next line into line: 0 = a line (possibly empty), -1 = end of file (line is
    // then empty). A read error ends the line in progress (0 when part of it was read, else -1);
    // the next call tries to read again.
    int ReadLine(QString& line);

    // Closes the file; nothing happens on a closed object. Returns 0.
    int Close();

    bool IsOpen() const { return m_mode == 1; }
    int GetEncoding() const { return m_encoding; }
    QString GetPath() const { return m_path; }

    // The calling thread's last error text; a null text when that thread has had no error.
    static QString GetErrorText();

private:
    QString m_path;
    int m_mode = 0;
    int m_encoding = EncodingNone;
    int m_bufferSize = kBufferSize;
    int m_fd = -1;
    std::unique_ptr<TextFileReader> m_reader;
};

// Replaces the calling thread's last error text (cut to 8191 characters). errno is preserved.
void SetTextFileError(const QString& text);
