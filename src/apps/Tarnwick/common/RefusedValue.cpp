#include "common/RefusedValue.h"

#include "Dicom/Model/DcmUnicodeItem.h"
#include "Dicom/Model/DcmValueCheck.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dctag.h>

namespace tarnwick::app {

namespace {

// A character by its code point; a lone surrogate or a control character has no glyph to show
// beside it.
QString CharacterText(char32_t c)
{
    QString text = QStringLiteral("U+%1").arg(QString::number(static_cast<uint>(c), 16).toUpper().rightJustified(4, u'0'));
    const bool surrogate = c >= 0xD800 && c <= 0xDFFF;
    const bool control = c < 0x20 || (c >= 0x7F && c <= 0x9F);
    if (!surrogate && !control)
        text = QLatin1Char('"') + QString::fromUcs4(&c, 1) + QStringLiteral("\" (") + text + QLatin1Char(')');
    return text;
}

// The place of the UTF-16 unit at in value, counted in characters from 1.
qsizetype CharacterPosition(const QString& value, qsizetype at)
{
    qsizetype position = 0;
    for (qsizetype i = 0; i < at; ++i) {
        if (value.at(i).isHighSurrogate() && i + 1 < at && value.at(i + 1).isLowSurrogate())
            ++i;
        ++position;
    }
    return position + 1;
}

char32_t CharacterAt(const QString& value, qsizetype at)
{
    const QChar c = value.at(at);
    if (c.isHighSurrogate() && at + 1 < value.size() && value.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(c, value.at(at + 1));
    return c.unicode();
}

QString FormKey(DcmEVR vr)
{
    switch (vr) {
    case EVR_DA:
        return QStringLiteral("value_refused_date");
    case EVR_TM:
        return QStringLiteral("value_refused_time");
    case EVR_DT:
        return QStringLiteral("value_refused_datetime");
    case EVR_AS:
        return QStringLiteral("value_refused_age");
    case EVR_IS:
        return QStringLiteral("value_refused_integer");
    case EVR_DS:
        return QStringLiteral("value_refused_decimal");
    default:
        return QStringLiteral("value_refused_uid");
    }
}

const CLanguage& Texts(const CLanguage* language)
{
    static const CTarnwickLanguage builtIn;
    return language != nullptr ? *language : builtIn;
}

} // namespace

QString UnwritableCharacterText(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                                const QString& value)
{
    const qsizetype at = UnwritableCharacterAt(tag, value);
    if (at < 0)
        return {};
    const bool charsetText = IsCharsetVR(DcmTag(tag).getEVR());
    return Texts(language)
        .GetText(charsetText ? QStringLiteral("value_refused_nocharset") : QStringLiteral("value_refused_notlatin"))
        .arg(label, CharacterText(CharacterAt(value, at)), QString::number(CharacterPosition(value, at)));
}

QString RefusedValueText(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                         const QString& value, const QString* stored)
{
    if (QString unwritable = UnwritableCharacterText(language, label, tag, value); !unwritable.isEmpty())
        return unwritable;
    const CLanguage& texts = Texts(language);
    const auto text = [&texts](const char* key) { return texts.GetText(QString::fromLatin1(key)); };
    const DcmValueFault fault = CheckValueForTag(tag, stored != nullptr ? *stored : value);
    const QString position = QString::number(fault.position + 1);
    switch (fault.kind) {
    case DcmValueFault::NONE:
        return {};
    case DcmValueFault::BACKSLASH:
        return text("value_refused_backslash").arg(label, position);
    case DcmValueFault::CONTROL:
        return text("value_refused_control").arg(label, CharacterText(fault.character), position);
    case DcmValueFault::CHARACTER:
        return text(fault.vr == EVR_CS ? "value_refused_code" : "value_refused_ascii")
            .arg(label, CharacterText(fault.character), position);
    case DcmValueFault::LENGTH:
        return text(fault.vr == EVR_PN ? "value_refused_namegroup" : "value_refused_length")
            .arg(label, QString::number(fault.length), QString::number(fault.limit));
    case DcmValueFault::NAME_FORM:
        return text("value_refused_nameform").arg(label);
    case DcmValueFault::FORM:
        return texts.GetText(FormKey(fault.vr)).arg(label);
    }
    return {};
}

} // namespace tarnwick::app
