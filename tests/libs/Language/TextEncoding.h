#pragma once
// Builds the bytes of text files in the encodings the readers recognise.
#include <QString>

#include <stdexcept>
#include <string>

namespace langtest {

enum class Enc { Ansi, Utf8, Utf16LE, Utf16BE };

inline const char* EncName(Enc e)
{
    switch (e) {
    case Enc::Ansi: return "ANSI";
    case Enc::Utf8: return "UTF-8";
    case Enc::Utf16LE: return "UTF-16LE";
    case Enc::Utf16BE: return "UTF-16BE";
    }
    return "?";
}

inline std::string Bom(Enc e)
{
    switch (e) {
    case Enc::Ansi: return {};
    case Enc::Utf8: return "\xEF\xBB\xBF";
    case Enc::Utf16LE: return "\xFF\xFE";
    case Enc::Utf16BE: return "\xFE\xFF";
    }
    return {};
}

inline int UnitSize(Enc e)
{
    return (e == Enc::Utf16LE || e == Enc::Utf16BE) ? 2 : 1;
}

// Text without byte-order mark. ANSI takes Latin-1 characters and the euro sign only.
inline std::string Encode(const QString& text, Enc e)
{
    std::string out;
    switch (e) {
    case Enc::Ansi:
        for (QChar c : text) {
            if (c == QChar(0x20AC))
                out += '\x80';
            else if (c.unicode() < 0x100 && (c.unicode() < 0x80 || c.unicode() > 0x9F))
                out += static_cast<char>(c.unicode());
            else
                throw std::invalid_argument("not representable in Windows-1252");
        }
        break;
    case Enc::Utf8:
        out = text.toStdString();
        break;
    case Enc::Utf16LE:
    case Enc::Utf16BE:
        for (QChar c : text) {
            const char hi = static_cast<char>(c.unicode() >> 8);
            const char lo = static_cast<char>(c.unicode() & 0xFF);
            if (e == Enc::Utf16LE) {
                out += lo;
                out += hi;
            } else {
                out += hi;
                out += lo;
            }
        }
        break;
    }
    return out;
}

// File bytes made of head, an ASCII padding, then tail, where the padding is sized so that the
// first unit of tail lands at offset `at` of the reader's blocks (counted after the mark).
// The padding is made of pad characters; the caller puts it where padding does no harm.
inline std::string PlaceAt(Enc e, const QString& head, const QString& tail, size_t at, char pad)
{
    const std::string headBytes = Encode(head, e);
    if (headBytes.size() > at)
        throw std::invalid_argument("head too long");
    const size_t padChars = (at - headBytes.size()) / static_cast<size_t>(UnitSize(e));
    return Bom(e) + headBytes + Encode(QString(static_cast<qsizetype>(padChars), QLatin1Char(pad)), e) +
           Encode(tail, e);
}

} // namespace langtest
