#pragma once
// What the parts of DcmUnicodeItem share: the escape and delimiter rules of encoded values
// and the converter cache.
#include "CharsetConversion.h"
#include "DcmCharsetList.h"

#include <map>
#include <string>

namespace tarnwick::unicode {

inline constexpr char kEsc = '\x1b';
inline constexpr char16_t kReplacementCharacter = 0xFFFD;

inline bool IsDelimiter(char c, bool codeExtensions)
{
    if (c == '^' || c == '=' || c == '\\')
        return true;
    return codeExtensions && (c == '\r' || c == '\n' || c == '\f');
}

// A designation of a two-byte set into G0 (JIS X 0208, JIS X 0212): while it is in force the
// bytes of ASCII delimiters are parts of characters, and ASCII needs G0 designated back.
inline bool IsG0MultiByte(const DcmCharsetDesignation& d)
{
    const std::string& e = d.escape;
    return e.size() >= 3 && e[0] == kEsc && e[1] == '$' && (e[2] == 'B' || e[2] == '@' || e[2] == '(');
}

inline bool IsG0SingleByte(const DcmCharsetDesignation& d)
{
    const std::string& e = d.escape;
    return e.size() >= 3 && e[0] == kEsc && e[1] == '(';
}

// ASCII in G0, designated back with its escape.
inline const DcmCharsetDesignation& G0Ascii()
{
    static const DcmCharsetDesignation ascii("ISO_IR 6", "\x1b(B");
    return ascii;
}

// The set in force at the start of each value and after each delimiter. A two-byte G0 set
// named first is not taken as already designated: its characters always come after its
// escape, and text before it is ASCII, as other readers take it.
inline DcmCharsetDesignation InitialDesignation(const DcmCharsetList& list)
{
    const DcmCharsetDesignation primary = list.GetFirstEntry().GetPrimary();
    return IsG0MultiByte(primary) ? G0Ascii() : primary;
}

// Caches one converter per term while a value is decoded or encoded.
class ConverterCache {
public:
    const CCharsetConversion& Get(const std::string& term)
    {
        auto [it, inserted] = m_converters.try_emplace(term);
        if (inserted) {
            try {
                it->second.SetCharacterSet(term);
            } catch (...) {
                m_converters.erase(it);
                throw;
            }
        }
        return it->second;
    }

private:
    std::map<std::string, CCharsetConversion> m_converters;
};

} // namespace tarnwick::unicode
