/*
 * Parses tag parts character by character and builds a tag from a group and an element, refusing
 * (ffff,ffff). Also formats parts as four lowercase hex digits and supplies a validator that
 * limits an edit to four hex digits while typing.
 */
#include "TagInput.h"

#include <QRegularExpression>
#include <QRegularExpressionValidator>

namespace tarnwick::app {

std::optional<Uint16> ParseTagPartStrict(const QString& text)
{
    if (text.isEmpty() || text.size() > 4)
        return std::nullopt;
    Uint16 value = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        int digit;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        else
            return std::nullopt;
        // Example: "1A" gives 1*16+10 = 26. Four digits at most keep the value within 16 bits.
        value = static_cast<Uint16>(value * 16 + digit);
    }
    return value;
}

std::optional<DcmTagKey> ParseUserTag(const QString& group, const QString& element)
{
    const auto g = ParseTagPartStrict(group);
    const auto e = ParseTagPartStrict(element);
    if (!g || !e || (*g == 0xffff && *e == 0xffff))
        return std::nullopt;
    return DcmTagKey(*g, *e);
}

QString TagPartText(Uint16 part)
{
    return QStringLiteral("%1").arg(part, 4, 16, QLatin1Char('0'));
}

QValidator* NewTagPartValidator(QObject* parent)
{
    // {0,4} accepts the empty text, so a cleared edit is allowed while typing and is refused only
    // by the parser.
    return new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,4}")), parent);
}

} // namespace tarnwick::app
