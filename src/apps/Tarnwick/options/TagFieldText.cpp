/*
 * Parses typed tag parts digit by digit, so a text is either entirely one to four hexadecimal
 * digits or refused. Formats a part back as four lowercase hex digits padded with zeros.
 */
#include "options/TagFieldText.h"

namespace tarnwick::app {

std::optional<Uint16> ParseStrictTagPart(const QString& text)
{
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    unsigned value = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        unsigned digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        value = value * 16 + digit;
    }
    // Four digits reach at most 0xffff, so the cast loses nothing.
    return static_cast<Uint16>(value);
}

std::optional<DcmTagKey> ParseStrictTag(const QString& group, const QString& element)
{
    const std::optional<Uint16> g = ParseStrictTagPart(group);
    const std::optional<Uint16> e = ParseStrictTagPart(element);
    if (!g || !e || (*g == 0xffff && *e == 0xffff))
        return std::nullopt;
    return DcmTagKey(*g, *e);
}

QString TagPartText(Uint16 part)
{
    return QStringLiteral("%1").arg(part, 4, 16, QChar(u'0'));
}

} // namespace tarnwick::app
