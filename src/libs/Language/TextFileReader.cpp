/*
 * Turns the bytes of a descriptor that TextFile has opened and positioned into lines of text. The
 * base class keeps one fixed buffer with a read position and a fill mark. FillBuffer moves unread
 * bytes to the front and reads more behind them; ReadByteLine cuts the bytes at LF, and
 * ReadUnitLine does the same on 16-bit units. The ANSI and UTF-8 readers take a byte line and
 * decode it with DecodeWindows1252 or DecodeUtf8; the UTF-16 readers call ReadUnitLine with their
 * byte order.
 */
#include "TextFileReader.h"

#include "TextFile.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace {

QString ErrnoText(int error)
{
    char buffer[256] = {};
    return QString::fromUtf8(strerror_r(error, buffer, sizeof(buffer)));
}

// Bytes 0x80 to 0x9F of Windows-1252; the rest of the page equals Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

} // namespace

// Bad input never stops decoding: each bad lead byte or broken sequence becomes one U+FFFD. For E2
// 82 AC, lead E2 gives length 3 and value 2, then (2 << 6) | 0x02 = 0x82 and (0x82 << 6) | 0x2C =
// 0x20AC.
QString DecodeUtf8(const QByteArray& bytes)
{
    QString text;
    text.reserve(bytes.size());
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype i = 0;
    while (i < size) {
        const unsigned char lead = data[i];
        if (lead < 0x80) {
            text.append(QChar(lead));
            ++i;
            continue;
        }
        // Length and the allowed range of the first continuation byte, which excludes overlong
        // forms, surrogates and values beyond U+10FFFF.
        int length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        char32_t value = 0;
        // Leads 80 to C1 and F5 to FF start no valid sequence and fall to the replacement branch.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            value = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            value = lead & 0x0F;
            // After E0 the first continuation must be at least A0, or the form is overlong; after
            // ED it may be at most 9F, or it would encode a surrogate.
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            value = lead & 0x07;
            // F0 needs at least 90 to avoid overlong forms, and F4 at most 8F to stay at or below
            // U+10FFFF.
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            text.append(QChar(QChar::ReplacementCharacter));
            ++i;
            continue;
        }
        qsizetype k = 1;
        for (; k < length; ++k) {
            if (i + k >= size)
                break;
            const unsigned char next = data[i + k];
            if (next < low || next > high)
                break;
            value = (value << 6) | (next & 0x3F);
            low = 0x80;
            high = 0xBF;
        }
        if (k < length) {
            // One replacement for the broken sequence; the byte that broke it is read anew.
            text.append(QChar(QChar::ReplacementCharacter));
            // For E2 41, k is 1: one U+FFFD is added and 0x41 is decoded next as 'A'. A sequence
            // cut short by the end of the bytes ends the same way.
            i += k;
            continue;
        }
        // F0 9F 98 80 gives 0x1F600, which is stored as the pair D83D DE00.
        if (value > 0xFFFF) {
            text.append(QChar(QChar::highSurrogate(value)));
            text.append(QChar(QChar::lowSurrogate(value)));
        } else {
            text.append(QChar(static_cast<char16_t>(value)));
        }
        i += length;
    }
    return text;
}

QString DecodeWindows1252(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        // Byte 0x85 takes entry 5 of the table; 0xE9 becomes U+00E9 unchanged.
        out[i] = (byte >= 0x80 && byte <= 0x9F) ? QChar(kCp1252High[byte - 0x80]) : QChar(byte);
    }
    return text;
}

// A bufferSize of zero or less gives an empty buffer, on which FillBuffer reports end of file at
// once.
TextFileReader::TextFileReader(const QString& path, int fd, int bufferSize)
    : m_path(path), m_fd(fd), m_buffer(bufferSize > 0 ? static_cast<size_t>(bufferSize) : 0)
{
}

TextFileReader::~TextFileReader() = default;

int TextFileReader::ReadLine(QString& line)
{
    line.clear();
    return -1;
}

TextFileReader::Fill TextFileReader::FillBuffer()
{
    if (m_endOfFile || m_buffer.empty())
        return Fill::End;
    // Unread bytes, such as the odd byte of a UTF-16 unit, are moved to the front so the rest of
    // the buffer can be read into behind them.
    const size_t keep = m_filled - m_position;
    if (keep > 0 && m_position > 0)
        std::memmove(m_buffer.data(), m_buffer.data() + m_position, keep);
    m_position = 0;
    m_filled = keep;
    if (keep >= m_buffer.size())
        return Fill::Data;

    ssize_t got;
    do {
        got = ::read(m_fd, m_buffer.data() + keep, m_buffer.size() - keep);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        const int error = errno;
        SetTextFileError(QStringLiteral("Error %1 reading file '%2' (%3)")
                             .arg(QString::number(error), m_path, ErrnoText(error)));
        return Fill::Error;
    }
    if (got == 0) {
        // From now on every fill ends without calling read again.
        m_endOfFile = true;
        return Fill::End;
    }
    m_filled += static_cast<size_t>(got);
    return Fill::Data;
}

int TextFileReader::ReadByteLine(QByteArray& bytes)
{
    bytes.clear();
    int result = -1;
    for (;;) {
        // A fill happens only once the buffer is used up. End or Error ends the line with whatever
        // bytes were gathered, and result stays -1 if there were none.
        if (m_position >= m_filled && FillBuffer() != Fill::Data)
            break;
        result = 0;
        const char* begin = m_buffer.data() + m_position;
        const size_t available = m_filled - m_position;
        const auto* lf = static_cast<const char*>(std::memchr(begin, '\n', available));
        const size_t piece = lf ? static_cast<size_t>(lf - begin) : available;
        bytes.append(begin, static_cast<qsizetype>(piece));
        m_position += piece;
        if (lf) {
            ++m_position;
            break;
        }
    }
    // Only a CR that ends the line belongs to the line break; one that merely ended a block is
    // still part of the text and was kept until the next block told which it is.
    if (bytes.endsWith('\r'))
        bytes.chop(1);
    return result;
}

int TextFileReader::ReadUnitLine(QString& line, bool bigEndian)
{
    line.clear();
    int result = -1;
    const char16_t lf = 0x000A;
    for (;;) {
        if (m_filled - m_position < 2) {
            const Fill fill = FillBuffer();
            if (fill == Fill::End) {
                // A final odd byte is never part of a unit.
                m_position = m_filled;
                break;
            }
            if (fill == Fill::Error)
                break;
            // A fill that brought just one byte still leaves half a unit; the loop fills again,
            // keeping that byte.
            if (m_filled - m_position < 2)
                continue;
        }
        result = 0;
        const auto* bytes = reinterpret_cast<const unsigned char*>(m_buffer.data() + m_position);
        const size_t units = (m_filled - m_position) / 2;
        size_t i = 0;
        bool found = false;
        for (; i < units; ++i) {
            const unsigned char b0 = bytes[2 * i];
            const unsigned char b1 = bytes[2 * i + 1];
            const char16_t unit = bigEndian ? static_cast<char16_t>((b0 << 8) | b1)
                                            : static_cast<char16_t>((b1 << 8) | b0);
            // Units are appended unchecked, so a surrogate pair split across two blocks still ends
            // up adjacent.
            if (unit == lf) {
                found = true;
                break;
            }
            line.append(QChar(unit));
        }
        // The position moves by whole units only; an odd trailing byte waits for the next fill.
        m_position += 2 * i;
        if (found) {
            m_position += 2;
            break;
        }
    }
    if (line.endsWith(QChar(0x000D)))
        line.chop(1);
    return result;
}

ANSI_TextFileReader::~ANSI_TextFileReader() = default;

int ANSI_TextFileReader::ReadLine(QString& line)
{
    const int result = ReadByteLine(m_bytes);
    line = DecodeWindows1252(m_bytes);
    return result;
}

UTF8_TextFileReader::~UTF8_TextFileReader() = default;

int UTF8_TextFileReader::ReadLine(QString& line)
{
    const int result = ReadByteLine(m_bytes);
    line = DecodeUtf8(m_bytes);
    return result;
}

UTF16LE_TextFileReader::~UTF16LE_TextFileReader() = default;

int UTF16LE_TextFileReader::ReadLine(QString& line)
{
    return ReadUnitLine(line, false);
}

UTF16BE_TextFileReader::~UTF16BE_TextFileReader() = default;

int UTF16BE_TextFileReader::ReadLine(QString& line)
{
    return ReadUnitLine(line, true);
}
