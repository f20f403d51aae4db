/*
 * Converts between QString text and the bytes of character sets named by designation terms.
 * SetCharacterSet looks the term up in a fixed table that selects either an iconv name or one of
 * the built-in JIS converters. Encoding returns an empty string whenever the text cannot be
 * represented, which FromUnicode reads as failure before trying a composed form. The three
 * decoders differ only in what an undecodable byte does: throw, insert U+FFFD, or depend on the
 * set's noFlags. The JIS double-byte sets decode through JisTables and encode through reverse maps
 * built once on first use.
 */
#include "CharsetConversion.h"

#include "JisTables.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <unordered_map>
#include <vector>

namespace {

using Kind = CCharsetConversion::Kind;

// noFlags marks the sets that FromUnicode encodes without trying composition and whose lenient
// decoding replaces bad bytes instead of throwing.
struct CodePageRow {
    const char* term;
    Kind kind;
    const char* iconvName;
    bool noFlags; // lenient: convert without refusing, replace what cannot be decoded
};

// The keys are designation terms, not the defined terms of (0008,0005).
constexpr CodePageRow kCharsetCodePages[] = {
    {"ISO_IR 6", Kind::Iconv, "ANSI_X3.4-1968", false},
    {"ISO_IR 100", Kind::Iconv, "ISO-8859-1", false},
    {"ISO_IR 101", Kind::Iconv, "ISO-8859-2", false},
    {"ISO_IR 109", Kind::Iconv, "ISO-8859-3", false},
    {"ISO_IR 110", Kind::Iconv, "ISO-8859-4", false},
    {"ISO_IR 144", Kind::Iconv, "ISO-8859-5", false},
    {"ISO_IR 127", Kind::Iconv, "ISO-8859-6", false},
    {"ISO_IR 126", Kind::Iconv, "ISO-8859-7", false},
    {"ISO_IR 138", Kind::Iconv, "ISO-8859-8", false},
    {"ISO_IR 148", Kind::Iconv, "ISO-8859-9", false},
    {"ISO_IR 13", Kind::JisX0201Katakana, nullptr, true},
    {"ISO_IR 14", Kind::JisX0201Roman, nullptr, true},
    {"ISO_IR 166", Kind::Iconv, "TIS-620", false},
    {"ISO_IR 87", Kind::JisX0208, nullptr, false},
    {"ISO_IR 159", Kind::JisX0212, nullptr, false},
    {"ISO_IR 149", Kind::Iconv, "EUC-KR", false},
    {"ISO_IR 192", Kind::Iconv, "UTF-8", true},
    {"GB18030", Kind::Iconv, "GB18030", true},
};

// QString holds UTF-16 in host byte order, so iconv is given the matching explicit name.
constexpr const char* kUtf16Native = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";
constexpr char16_t kReplacement = 0xFFFD;

// The item turns the exception into a condition for its caller, who logs it.
[[noreturn]] void Throw(const std::string& message)
{
    throw CCharsetConversionExceptionNoTable(message);
}

class Iconv {
public:
    // iconv_open reports failure as (iconv_t)-1, which ok tests and the destructor skips; copying
    // is deleted so the descriptor is closed once.
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {}
    ~Iconv()
    {
        if (m_cd != reinterpret_cast<iconv_t>(-1))
            iconv_close(m_cd);
    }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool ok() const { return m_cd != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return m_cd; }

private:
    iconv_t m_cd;
};

// Reverse of a JIS table: Unicode to the 7-bit two-byte code; the first cell wins.
// ASCII is left out: it is never part of these double-byte sets.
using ReverseMap = std::unordered_map<char16_t, Uint16>;

const ReverseMap& ReverseJisX0208()
{
    // Cells giving 0 or ASCII fail the u >= 0x80 test. emplace never overwrites, so when two codes
    // give one character the lowest code wins, and an alias counts only for a character no cell
    // produced.
    static const ReverseMap map = [] {
        ReverseMap m;
        for (unsigned hi = 0x21; hi < 0x21 + jis::kJisX0208Rows; ++hi)
            for (unsigned lo = 0x21; lo <= 0x7E; ++lo) {
                const Uint16 code = static_cast<Uint16>((hi << 8) | lo);
                const char16_t u = CCharsetConversion::JisToUnicode(code);
                if (u >= 0x80)
                    m.emplace(u, code);
            }
        for (std::size_t i = 0; i < jis::kJisX0208AliasCount; ++i)
            m.emplace(jis::kJisX0208Aliases[i].unicode, jis::kJisX0208Aliases[i].code);
        return m;
    }();
    return map;
}

const ReverseMap& ReverseJisX0212()
{
    static const ReverseMap map = [] {
        ReverseMap m;
        for (unsigned hi = 0x21; hi <= 0x7E; ++hi)
            for (unsigned lo = 0x21; lo <= 0x7E; ++lo) {
                const Uint16 code = static_cast<Uint16>((hi << 8) | lo);
                const char16_t u = CCharsetConversion::Jis0212ToUnicode(code);
                if (u >= 0x80)
                    m.emplace(u, code);
            }
        return m;
    }();
    return map;
}

// Empty doubles as failure: one unmapped character discards the whole result. Each character gives
// its code high byte first, so 0x2422 becomes the bytes 0x24 0x22.
std::string EncodeJis(const QString& text, const ReverseMap& map)
{
    std::string out;
    out.reserve(static_cast<std::size_t>(text.size()) * 2);
    for (const QChar c : text) {
        const auto it = map.find(c.unicode());
        if (it == map.end())
            return {};
        out.push_back(static_cast<char>(it->second >> 8));
        out.push_back(static_cast<char>(it->second & 0xFF));
    }
    return out;
}

std::string EncodeIconv(const QString& text, iconv_t cd)
{
    // The descriptor is cached across calls, so its shift state is reset before every text.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    const char16_t* data = reinterpret_cast<const char16_t*>(text.utf16());
    char* in = const_cast<char*>(reinterpret_cast<const char*>(data));
    std::size_t inLeft = static_cast<std::size_t>(text.size()) * sizeof(char16_t);
    // Output room is twice the input bytes plus 16: three UTF-16 characters, 6 bytes in, get 28
    // bytes out.
    std::vector<char> buffer(inLeft * 2 + 16);
    char* out = buffer.data();
    std::size_t outLeft = buffer.size();
    // Any character without a mapping stops the conversion: the text is not representable.
    if (iconv(cd, &in, &inLeft, &out, &outLeft) == static_cast<std::size_t>(-1))
        return {};
    // A call without input writes whatever returns a stateful encoding to its initial state, so
    // the bytes end complete.
    if (iconv(cd, nullptr, nullptr, &out, &outLeft) == static_cast<std::size_t>(-1))
        return {};
    return std::string(buffer.data(), buffer.size() - outLeft);
}

} // namespace

std::string FormatSystemError(const char* message, int errorCode)
{
    char text[256] = {};
    // This is the GNU form of strerror_r, which returns a pointer to the text that may be a static
    // string rather than the buffer.
    const char* system = strerror_r(errorCode, text, sizeof text);
    std::string result = message ? message : "";
    result += " (" + std::to_string(errorCode) + ": " + (system ? system : "") + ")\n";
    return result;
}

CCharsetConversion::~CCharsetConversion()
{
    Reset();
}

// The encoder descriptor is not taken over: the copy opens its own on first Encode, so none is
// closed twice.
CCharsetConversion::CCharsetConversion(const CCharsetConversion& other)
    : m_term(other.m_term), m_kind(other.m_kind), m_iconvName(other.m_iconvName), m_noFlags(other.m_noFlags)
{
}

CCharsetConversion& CCharsetConversion::operator=(const CCharsetConversion& other)
{
    if (this != &other) {
        // Reset closes this object's encoder before the settings change; the other object keeps
        // its own.
        Reset();
        m_term = other.m_term;
        m_kind = other.m_kind;
        m_iconvName = other.m_iconvName;
        m_noFlags = other.m_noFlags;
    }
    return *this;
}

void CCharsetConversion::Reset()
{
    if (m_encoder) {
        iconv_close(static_cast<iconv_t>(m_encoder));
        m_encoder = nullptr;
    }
    m_term.clear();
    m_kind = Kind::None;
    m_iconvName = nullptr;
    m_noFlags = false;
}

void CCharsetConversion::SetCharacterSet(const std::string& term)
{
    for (const CodePageRow& row : kCharsetCodePages) {
        if (term == row.term) {
            // Asking for the current term again keeps the open encoder; another known term resets
            // first so no encoder for the old set is reused.
            if (term != m_term) {
                Reset();
                m_term = row.term;
                m_kind = row.kind;
                m_iconvName = row.iconvName;
                m_noFlags = row.noFlags;
            }
            return;
        }
    }
    // An unknown term leaves the None state before throwing: Encode then returns empty and every
    // decode throws.
    Reset();
    Throw("The requested ISO table doesn't exist");
}

std::string CCharsetConversion::FromUnicode(const QString& text) const
{
    if (text.isEmpty())
        return {};
    // The Unicode sets keep the text exactly as given.
    if (m_noFlags && m_kind == Kind::Iconv)
        return Encode(text);
    // The text as given first: a value read from a file and written back keeps its characters
    // (KS X 1001 holds compatibility ideographs that composition would turn into other
    // characters at other codes, JIS X 0208 the Angstrom sign). Only a text the set cannot take
    // as it is gets composed, so a base letter and a combining mark become the precomposed
    // character where the set has one.
    std::string bytes = Encode(text);
    if (bytes.empty()) {
        // Composition is tried only when it changes the text. Example: an e followed by a
        // combining acute accent becomes the single precomposed character for ISO-8859-1.
        const QString composed = text.normalized(QString::NormalizationForm_C);
        if (composed != text)
            bytes = Encode(composed);
    }
    return bytes;
}

std::string CCharsetConversion::Encode(const QString& source) const
{
    switch (m_kind) {
    case Kind::None:
        return {};
    case Kind::Iconv:
        // The encoder is opened on first use and kept in m_encoder until Reset, so later calls
        // reuse it.
        if (!m_encoder) {
            const iconv_t cd = iconv_open(m_iconvName, kUtf16Native);
            if (cd == reinterpret_cast<iconv_t>(-1))
                return {};
            m_encoder = cd;
        }
        return EncodeIconv(source, static_cast<iconv_t>(m_encoder));
    case Kind::JisX0201Katakana:
    case Kind::JisX0201Roman: {
        std::string out;
        for (const QChar qc : source) {
            const char16_t c = qc.unicode();
            if (c < 0x80)
                out.push_back(static_cast<char>(c));
            else if (m_kind == Kind::JisX0201Katakana && c >= 0xFF61 && c <= 0xFF9F)
                out.push_back(static_cast<char>(0xA1 + (c - 0xFF61)));
            else
                return {};
        }
        return out;
    }
    case Kind::JisX0208:
        return EncodeJis(source, ReverseJisX0208());
    case Kind::JisX0212:
        return EncodeJis(source, ReverseJisX0212());
    }
    return {};
}

QString CCharsetConversion::ToUnicode(const std::string& bytes) const
{
    return Decode(bytes, Undecodable::Lenient);
}

QString CCharsetConversion::ToUnicodeStrict(const std::string& bytes) const
{
    return Decode(bytes, Undecodable::Throw);
}

QString CCharsetConversion::ToUnicodeReplacing(const std::string& bytes) const
{
    return Decode(bytes, Undecodable::Replace);
}

QString CCharsetConversion::Decode(const std::string& bytes, Undecodable mode) const
{
    if (bytes.empty())
        return {};
    const bool strict = mode == Undecodable::Throw;
    const bool replace = mode == Undecodable::Replace;
    QString out;
    switch (m_kind) {
    case Kind::JisX0208:
    case Kind::JisX0212: {
        // Two bytes per character; a lone last byte stands for itself.
        for (std::size_t i = 0; i < bytes.size(); i += 2) {
            const auto hi = static_cast<unsigned char>(bytes[i]);
            char16_t u;
            if (i + 1 < bytes.size()) {
                const Uint16 code = static_cast<Uint16>((hi << 8) | static_cast<unsigned char>(bytes[i + 1]));
                u = m_kind == Kind::JisX0208 ? JisToUnicode(code) : Jis0212ToUnicode(code);
            } else {
                // A lone last byte is looked up as a single-byte code (up to 0x7E itself, 0x80 to
                // 0xFF the high table); in Replace mode it is marked undecodable at once.
                u = replace ? 0 : JisToUnicode(hi);
            }
            if (u == 0) {
                // Values travel as zero-terminated strings: never a NUL for an empty cell.
                if (strict)
                    Throw(FormatSystemError("Cannot convert to Unicode", EILSEQ));
                // In Lenient and Replace modes an empty cell and an undecodable lone byte both
                // become U+FFFD.
                u = kReplacement;
            }
            out.append(QChar(u));
        }
        return out;
    }
    case Kind::JisX0201Katakana:
    case Kind::JisX0201Roman:
        for (const char ch : bytes) {
            const auto b = static_cast<unsigned char>(ch);
            if (b < 0x80)
                out.append(QChar(b));
            else if (m_kind == Kind::JisX0201Katakana && b >= 0xA1 && b <= 0xDF)
                out.append(QChar(static_cast<char16_t>(0xFF61 + (b - 0xA1))));
            else if (strict)
                Throw(FormatSystemError("Cannot convert to Unicode", EILSEQ));
            else
                out.append(QChar(kReplacement));
        }
        return out;
    case Kind::None:
    case Kind::Iconv:
        break;
    }

    // With no set chosen nothing can be decoded, so this fails with EINVAL.
    if (m_kind == Kind::None)
        Throw(FormatSystemError("Cannot convert to Unicode", EINVAL));
    // Unlike Encode, each decode opens its own descriptor, so no shift state carries over between
    // calls.
    Iconv cd(kUtf16Native, m_iconvName);
    if (!cd.ok())
        Throw(FormatSystemError("Cannot convert to Unicode", errno));
    // Two UTF-16 units per input byte plus four; if more is needed iconv stops with E2BIG, the
    // loop appends what it has and goes on into the emptied buffer.
    std::vector<char16_t> buffer(bytes.size() * 2 + 4);
    char* in = const_cast<char*>(bytes.data());
    std::size_t inLeft = bytes.size();
    while (inLeft > 0) {
        char* outStart = reinterpret_cast<char*>(buffer.data());
        char* outPtr = outStart;
        std::size_t outLeft = buffer.size() * sizeof(char16_t);
        const std::size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        // errno is saved at once, before the appends below can change it.
        const int error = errno;
        out.append(reinterpret_cast<const QChar*>(buffer.data()),
                   static_cast<qsizetype>((outPtr - outStart) / static_cast<std::ptrdiff_t>(sizeof(char16_t))));
        if (rc != static_cast<std::size_t>(-1))
            break;
        if (error == E2BIG)
            continue;
        // Strict always throws; Lenient throws for sets without noFlags and replaces for the rest;
        // Replace replaces for every set.
        if ((!m_noFlags && !replace) || strict)
            Throw(FormatSystemError("Cannot convert to Unicode", error));
        // Lenient sets, and any set for display: the undecodable byte becomes a replacement
        // character (an incomplete character at the end one byte at a time).
        out.append(QChar(kReplacement));
        // Skipping one byte and resetting the descriptor resumes right after it, so three bad
        // bytes give three replacement characters.
        ++in;
        --inLeft;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

char16_t CCharsetConversion::JisToUnicode(Uint16 code)
{
    // Codes up to 0x7E pass through; 0x80 to 0xFF come from kCp437High, which also serves the lone
    // byte in Decode.
    if (code <= 0x007E)
        return code;
    if (code >= 0x0080 && code <= 0x00FF)
        return jis::kCp437High[code - 0x80];
    // The subtraction wraps in char16_t: 0x2330 - 0x2420 is -0xF0, which becomes 0xFF10, and
    // 0x237A becomes 0xFF5A.
    if (code >= 0x2330 && code <= 0x237A)
        return static_cast<char16_t>(code - 0x2420);
    // Rows 0x24 and 0x25 shift by constants: 0x2421 gives 0x3041 and 0x2521 gives 0x30A1.
    if (code >= 0x2421 && code <= 0x2473)
        return static_cast<char16_t>(code + 0x0C20);
    if (code >= 0x2521 && code <= 0x2576)
        return static_cast<char16_t>(code + 0x0B80);
    if ((code >> 8) == 0x26) {
        // Row 0x26 maps in four linear runs: 0x2631 gives 0x03A1 and 0x2632 jumps to 0x03A3; any
        // other cell of the row gives 0.
        if (code >= 0x2621 && code <= 0x2631)
            return static_cast<char16_t>(0x0391 + (code - 0x2621));
        if (code >= 0x2632 && code <= 0x2638)
            return static_cast<char16_t>(0x03A3 + (code - 0x2632));
        if (code >= 0x2641 && code <= 0x2651)
            return static_cast<char16_t>(0x03B1 + (code - 0x2641));
        if (code >= 0x2652 && code <= 0x2658)
            return static_cast<char16_t>(0x03C3 + (code - 0x2652));
        return 0;
    }
    if ((code >> 8) == 0x27) {
        // Row 0x27 runs linearly apart from single cells: 0x2726 gives 0x0415, 0x2727 gives
        // 0x0401, and 0x2728 resumes at 0x0416.
        if (code >= 0x2721 && code <= 0x2726)
            return static_cast<char16_t>(0x0410 + (code - 0x2721));
        if (code == 0x2727)
            return 0x0401;
        if (code >= 0x2728 && code <= 0x2741)
            return static_cast<char16_t>(0x0416 + (code - 0x2728));
        if (code >= 0x2751 && code <= 0x2756)
            return static_cast<char16_t>(0x0430 + (code - 0x2751));
        if (code == 0x2757)
            return 0x0451;
        if (code >= 0x2758 && code <= 0x2771)
            return static_cast<char16_t>(0x0436 + (code - 0x2758));
        return 0;
    }
    // Rows 1 and 2 (symbols), 8 (box drawing) and 16 to 84 (kanji) come from the table.
    const unsigned hi = code >> 8;
    const unsigned lo = code & 0xFF;
    // Codes outside the table's rows or cells 0x21..0x7E give 0, which Decode treats as
    // undecodable.
    if (hi < 0x21 || hi >= 0x21 + jis::kJisX0208Rows || lo < 0x21 || lo > 0x7E)
        return 0;
    return jis::kJisX0208[(hi - 0x21) * jis::kJisCells + (lo - 0x21)];
}

char16_t CCharsetConversion::Jis0212ToUnicode(Uint16 code)
{
    const unsigned hi = code >> 8;
    const unsigned lo = code & 0xFF;
    // Every valid cell comes from the table, with no arithmetic rows; either byte outside
    // 0x21..0x7E gives 0.
    if (hi < 0x21 || hi > 0x7E || lo < 0x21 || lo > 0x7E)
        return 0;
    return jis::kJisX0212[(hi - 0x21) * jis::kJisCells + (lo - 0x21)];
}
