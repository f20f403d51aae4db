#include "common/RefusedValue.h"

#include "Dicom/Model/DcmUnicodeItem.h"
#include "Dicom/Model/DcmValueCheck.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dctag.h>

#include <QDate>
#include <QRegularExpression>

#include <cstdlib>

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

QString Key(const char* key) { return QString::fromLatin1(key); }

// The language key of the refusal of an attribute with enumerated values, which names them;
// with "_character" appended, the one that names a character too. Empty for other attributes.
QString TermsKey(const DcmTagKey& tag)
{
    if (tag == DCM_PatientSex)
        return Key("value_refused_patientsex");
    return {};
}

// A date or time typed the way the pages take it (2024-01-31, 10:30:15) in its DICOM form, so
// that what is wrong in it can be named; empty when it is not in such a form.
QString TypedDigits(DcmEVR vr, const QString& value)
{
    static const QRegularExpression date(QStringLiteral(R"(^(\d{4})[-.](\d{2})[-.](\d{2})$)"));
    static const QRegularExpression time(QStringLiteral(R"(^(\d{2}):(\d{2})(?::(\d{2})(\.\d{1,6})?)?$)"));
    const QRegularExpressionMatch match = (vr == EVR_DA ? date : time).match(value.trimmed());
    if ((vr != EVR_DA && vr != EVR_TM) || !match.hasMatch())
        return {};
    return match.captured(1) + match.captured(2) + match.captured(3) + match.captured(4);
}

QString Number(int number) { return QString::number(number); }

// What is wrong with a value that is not in its VR's form: the part that does not exist when
// the value has the form's shape, or else the form itself.
QString FormText(const CLanguage& texts, const QString& label, const DcmValueFault& fault)
{
    const bool integer = fault.vr == EVR_IS;
    switch (fault.part) {
    case DcmValueFault::WHOLE:
        break;
    case DcmValueFault::YEAR:
        return texts.GetText(Key("value_refused_year")).arg(label, Number(fault.number).rightJustified(4, u'0'));
    case DcmValueFault::MONTH:
        return texts.GetText(Key("value_refused_month")).arg(label, Number(fault.number));
    case DcmValueFault::DAY:
        if (fault.month == 0)
            return texts.GetText(Key("value_refused_daynumber")).arg(label, Number(fault.number));
        if (fault.month == 2 && fault.number == 29)
            return texts.GetText(Key("value_refused_leapday")).arg(label, Number(fault.year));
        return texts.GetText(Key("value_refused_day"))
            .arg(label, Number(fault.number), Number(fault.month),
                 Number(QDate(fault.year == 0 ? 2000 : fault.year, fault.month, 1).daysInMonth()));
    case DcmValueFault::HOUR:
        return texts.GetText(Key("value_refused_hour")).arg(label, Number(fault.number));
    case DcmValueFault::MINUTE:
        return texts.GetText(Key("value_refused_minute")).arg(label, Number(fault.number));
    case DcmValueFault::SECOND:
        return texts.GetText(Key("value_refused_second")).arg(label, Number(fault.number));
    case DcmValueFault::OFFSET: {
        const QString offset = (fault.number < 0 ? QStringLiteral("-") : QStringLiteral("+"))
                               + Number(std::abs(fault.number)).rightJustified(4, u'0');
        return texts.GetText(Key("value_refused_offset")).arg(label, offset);
    }
    case DcmValueFault::NOT_NUMBER:
        break;
    case DcmValueFault::RANGE:
        return texts.GetText(Key(integer ? "value_refused_integerrange" : "value_refused_decimalrange")).arg(label);
    }
    return texts.GetText(FormKey(fault.vr)).arg(label);
}

// The refusal of a value of an attribute with enumerated values: they are named, with the
// character that cannot belong to any of them when there is one.
QString TermText(const CLanguage& texts, const QString& label, const DcmTagKey& tag, const QString& value,
                 const DcmValueFault& fault)
{
    const QString key = TermsKey(tag);
    const QString withCharacter = key + QStringLiteral("_character");
    if (const qsizetype at = UnwritableCharacterAt(tag, value); at >= 0)
        return texts.GetText(withCharacter)
            .arg(label, CharacterText(CharacterAt(value, at)), QString::number(CharacterPosition(value, at)));
    if (fault.kind == DcmValueFault::CHARACTER || fault.kind == DcmValueFault::CONTROL
        || fault.kind == DcmValueFault::BACKSLASH)
        return texts.GetText(withCharacter).arg(label, CharacterText(fault.character), QString::number(fault.position + 1));
    return texts.GetText(key).arg(label);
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
    const CLanguage& texts = Texts(language);
    const auto text = [&texts](const char* key) { return texts.GetText(QString::fromLatin1(key)); };
    DcmValueFault fault = CheckValueForTag(tag, stored != nullptr ? *stored : value);
    if (!TermsKey(tag).isEmpty()) {
        if (fault.Ok() && UnwritableCharacterAt(tag, value) < 0)
            return {};
        return TermText(texts, label, tag, value, fault);
    }
    // A code string or a title names the characters it takes, also for one no set holds.
    if (QString unwritable = UnwritableCharacterText(language, label, tag, value);
        !unwritable.isEmpty() && fault.kind != DcmValueFault::CHARACTER)
        return unwritable;
    if (fault.kind == DcmValueFault::FORM && fault.part == DcmValueFault::WHOLE && stored == nullptr) {
        // Typed as the pages take dates and times but with a part that does not exist.
        if (const QString digits = TypedDigits(fault.vr, value); !digits.isEmpty()) {
            const DcmValueFault part = CheckValueForVR(fault.vr, digits);
            if (part.kind == DcmValueFault::FORM && part.part != DcmValueFault::WHOLE)
                fault = part;
        }
    }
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
        return FormText(texts, label, fault);
    case DcmValueFault::TERM:
        return TermText(texts, label, tag, value, fault);
    }
    return {};
}

QString RefusedValueKeptText(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                             const QString& value, const QString* stored)
{
    return ValueKeptText(language, RefusedValueText(language, label, tag, value, stored));
}

QString ValueKeptText(const CLanguage* language, const QString& refused)
{
    if (refused.isEmpty())
        return {};
    return Texts(language).GetText(Key("value_refused_kept")).arg(refused);
}

} // namespace tarnwick::app
