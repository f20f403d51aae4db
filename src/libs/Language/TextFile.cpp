/*
 * Opens a language text file for reading. It checks that the path names a regular file, then reads
 * up to three head bytes to pick an encoding from the byte-order mark. It then seeks to just past
 * the mark and hands the descriptor to the matching TextFileReader subclass, which serves each
 * ReadLine. TextFile owns both the descriptor and the reader; Close releases them, and Open and
 * the destructor call it first. Failures are recorded through SetTextFileError as the calling
 * thread's message.
 */
#include "TextFile.h"

#include "TextFileReader.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

thread_local QString t_lastError;

constexpr qsizetype kMaxErrorLength = 8191;

QString ErrnoText(int error)
{
    char buffer[256] = {};
    return QString::fromUtf8(strerror_r(error, buffer, sizeof(buffer)));
}

void SetOpenError(const QString& path, int error, const QString& message)
{
    SetTextFileError(QStringLiteral("Cannot open file '%1' - error %2 (%3)")
                         .arg(path, QString::number(error), message));
}

void SetReadError(const QString& path, int error)
{
    SetTextFileError(QStringLiteral("Error %1 reading file '%2' (%3)")
                         .arg(QString::number(error), path, ErrnoText(error)));
}

// Reads up to size bytes from the start of the file; -1 on a read error (errno set).
ssize_t ReadHead(int fd, unsigned char* head, size_t size)
{
    size_t got = 0;
    // A short read is not the end: the loop reads again until size bytes have arrived or read
    // returns 0, and it retries reads broken by a signal, so a 1-byte file gives 1.
    while (got < size) {
        const ssize_t n = ::read(fd, head + got, size - got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

} // namespace

void SetTextFileError(const QString& text)
{
    const int savedErrno = errno;
    t_lastError = text.left(kMaxErrorLength);
    // left() of a null text stays null; making it empty keeps a recorded error apart from the null
    // that GetErrorText returns when no error happened.
    if (t_lastError.isNull())
        t_lastError = QLatin1String("");
    errno = savedErrno;
}

QString TextFile::GetErrorText()
{
    return t_lastError;
}

TextFile::TextFile() = default;

TextFile::~TextFile()
{
    Close();
}

int TextFile::Open(const QString& path)
{
    Close();

    const QByteArray nativePath = QFile::encodeName(path);
    // Non-blocking open so that a FIFO in the folder cannot hang the caller; only regular files
    // are read.
    const int fd = nativePath.isEmpty() ? -1 : ::open(nativePath.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // An empty encoded path is refused without calling open and is reported as a missing file.
        const int error = nativePath.isEmpty() ? ENOENT : errno;
        SetOpenError(path, error, ErrnoText(error));
        return -2;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        SetOpenError(path, error, S_ISDIR(info.st_mode) ? ErrnoText(error) : QStringLiteral("not a regular file"));
        ::close(fd);
        return -2;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

    m_path = path;
    m_mode = 1;
    m_bufferSize = kBufferSize;
    m_fd = fd;
    m_encoding = EncodingNone;

    unsigned char head[3] = {};
    const ssize_t got = ReadHead(fd, head, sizeof(head));
    if (got < 0) {
        SetReadError(path, errno);
        return -2;
    }

    off_t start = 0;
    // An empty file gets the base reader, whose ReadLine reports end of file at once, and the
    // encoding stays EncodingNone.
    if (got == 0) {
        m_reader = std::make_unique<TextFileReader>(m_path, m_fd, m_bufferSize);
    } else if (got == 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) {
        m_encoding = EncodingUtf8;
        start = 3;
        m_reader = std::make_unique<UTF8_TextFileReader>(m_path, m_fd, m_bufferSize);
    } else if (got >= 2 && head[0] == 0xFF && head[1] == 0xFE) {
        m_encoding = EncodingUtf16LE;
        start = 2;
        m_reader = std::make_unique<UTF16LE_TextFileReader>(m_path, m_fd, m_bufferSize);
    } else if (got >= 2 && head[0] == 0xFE && head[1] == 0xFF) {
        m_encoding = EncodingUtf16BE;
        start = 2;
        m_reader = std::make_unique<UTF16BE_TextFileReader>(m_path, m_fd, m_bufferSize);
    } else {
        // Files of one or two bytes without a mark, or ones starting EF BB without BF, are read as
        // Windows-1252.
        m_encoding = EncodingAnsi;
        m_reader = std::make_unique<ANSI_TextFileReader>(m_path, m_fd, m_bufferSize);
    }
    // ReadHead consumed up to 3 bytes, so the offset is set to just past the mark: for FF FE 41 00
    // it goes from 3 back to 2, so the reader sees 0x41.
    if (::lseek(fd, start, SEEK_SET) != start) {
        const int error = errno;
        m_reader.reset();
        m_encoding = EncodingNone;
        SetReadError(path, error);
        return -2;
    }
    return 0;
}

int TextFile::ReadLine(QString& line)
{
    if (!m_reader) {
        line.clear();
        return -1;
    }
    return m_reader->ReadLine(line);
}

int TextFile::Close()
{
    if (m_mode == 0 && m_fd < 0)
        return 0;
    // The reader goes before the descriptor it reads from is closed.
    m_reader.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_path.clear();
    m_mode = 0;
    return 0;
}
