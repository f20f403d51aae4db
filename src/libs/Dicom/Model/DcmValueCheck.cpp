#include "DcmValueCheck.h"

#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcdict.h>
#include <dcmtk/dcmdata/dctag.h>

#include <QDate>
#include <QRegularExpression>

#include <limits>
#include <vector>

namespace {

// The value as code points: a surrogate pair is one character, a lone surrogate one of its own.
std::vector<char32_t> CodePoints(const QString& value)
{
    std::vector<char32_t> points;
    points.reserve(static_cast<size_t>(value.size()));
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate()) {
            points.push_back(QChar::surrogateToUcs4(c, value.at(i + 1)));
            ++i;
        } else {
            points.push_back(c.unicode());
        }
    }
    return points;
}

bool IsControl(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// LT, ST and UT are free text: lines, pages and tabs belong to it, and so does a backslash.
bool IsFreeText(DcmEVR vr) { return vr == EVR_LT || vr == EVR_ST || vr == EVR_UT; }

bool TextControlAllowed(char32_t c) { return c == U'\r' || c == U'\n' || c == U'\f' || c == U'\t'; }

// The most characters a value holds; 0 for no limit below the element's own.
qsizetype MaxLength(DcmEVR vr)
{
    switch (vr) {
    case EVR_AE:
    case EVR_CS:
    case EVR_SH:
        return 16;
    case EVR_LO:
    case EVR_PN: // each component group
    case EVR_UI:
        return 64;
    case EVR_ST:
        return 1024;
    case EVR_LT:
        return 10240;
    default:
        return 0;
    }
}

bool IsFormVR(DcmEVR vr)
{
    switch (vr) {
    case EVR_DA:
    case EVR_TM:
    case EVR_DT:
    case EVR_AS:
    case EVR_IS:
    case EVR_DS:
    case EVR_UI:
        return true;
    default:
        return false;
    }
}

bool IsTextVR(DcmEVR vr)
{
    switch (vr) {
    case EVR_AE:
    case EVR_CS:
    case EVR_LO:
    case EVR_LT:
    case EVR_PN:
    case EVR_SH:
    case EVR_ST:
    case EVR_UC:
    case EVR_UR:
    case EVR_UT:
        return true;
    default:
        return IsFormVR(vr);
    }
}

// Whether a character of the default repertoire (or beyond it for text) belongs to the VR.
bool InRepertoire(DcmEVR vr, char32_t c)
{
    switch (vr) {
    case EVR_CS:
        return (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') || c == U' ' || c == U'_';
    case EVR_AE:
    case EVR_UR:
        return c >= 0x20 && c < 0x7F;
    default:
        return true;
    }
}

bool ValidTime(const QString& hh, const QString& mm, const QString& ss)
{
    return hh.toInt() <= 23 && (mm.isEmpty() || mm.toInt() <= 59) && (ss.isEmpty() || ss.toInt() <= 60);
}

bool ValidDate(const QString& yyyy, const QString& mm, const QString& dd)
{
    if (mm.isEmpty())
        return true;
    const int month = mm.toInt();
    if (month < 1 || month > 12)
        return false;
    // A year without a day is any year; a day is checked against its month (29 February
    // against its year).
    return dd.isEmpty() || QDate(yyyy.toInt() == 0 ? 2000 : yyyy.toInt(), month, dd.toInt()).isValid();
}

// One value of a DA, TM, DT, AS, IS, DS or UI in its DICOM form (padding already removed).
bool FitsForm(DcmEVR vr, const QString& v)
{
    switch (vr) {
    case EVR_DA: {
        static const QRegularExpression form(QStringLiteral(R"(^(\d{4})(\d{2})(\d{2})$)"));
        const auto m = form.match(v);
        return m.hasMatch() && m.captured(1).toInt() > 0 && ValidDate(m.captured(1), m.captured(2), m.captured(3));
    }
    case EVR_TM: {
        static const QRegularExpression form(QStringLiteral(R"(^(\d{2})(?:(\d{2})(?:(\d{2})(?:\.\d{1,6})?)?)?$)"));
        const auto m = form.match(v);
        return m.hasMatch() && ValidTime(m.captured(1), m.captured(2), m.captured(3));
    }
    case EVR_DT: {
        static const QRegularExpression form(QStringLiteral(
            R"(^(\d{4})(?:(\d{2})(?:(\d{2})(?:(\d{2})(?:(\d{2})(?:(\d{2})(?:\.\d{1,6})?)?)?)?)?)?(?:([+-])(\d{2})(\d{2}))?$)"));
        const auto m = form.match(v);
        if (!m.hasMatch() || !ValidDate(m.captured(1), m.captured(2), m.captured(3)))
            return false;
        if (!m.captured(4).isEmpty() && !ValidTime(m.captured(4), m.captured(5), m.captured(6)))
            return false;
        if (m.captured(7).isEmpty())
            return true;
        // UTC offsets run from -1200 to +1400.
        const int offset = m.captured(8).toInt() * 60 + m.captured(9).toInt();
        return m.captured(9).toInt() <= 59 && offset <= (m.captured(7) == QLatin1String("-") ? 12 * 60 : 14 * 60);
    }
    case EVR_AS: {
        static const QRegularExpression form(QStringLiteral(R"(^\d{3}[DWMY]$)"));
        return form.match(v).hasMatch();
    }
    case EVR_IS: {
        static const QRegularExpression form(QStringLiteral(R"(^ *[+-]?\d+ *$)"));
        if (v.size() > 12 || !form.match(v).hasMatch())
            return false;
        bool ok = false;
        const qlonglong number = v.trimmed().toLongLong(&ok);
        return ok && number >= std::numeric_limits<qint32>::min() && number <= std::numeric_limits<qint32>::max();
    }
    case EVR_DS: {
        static const QRegularExpression form(QStringLiteral(R"(^ *[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)? *$)"));
        if (v.size() > 16 || !form.match(v).hasMatch())
            return false;
        bool ok = false;
        const double number = v.trimmed().toDouble(&ok);
        return ok && number <= std::numeric_limits<double>::max() && number >= -std::numeric_limits<double>::max();
    }
    case EVR_UI: {
        // Digits in components separated by dots, none empty, none with a leading zero.
        static const QRegularExpression form(QStringLiteral(R"(^(?:0|[1-9]\d*)(?:\.(?:0|[1-9]\d*))*$)"));
        return v.size() <= 64 && form.match(v).hasMatch();
    }
    default:
        return true;
    }
}

// Padding DICOM ignores: trailing spaces everywhere, leading ones in numbers too.
QString WithoutPadding(DcmEVR vr, const QString& value)
{
    if (vr == EVR_IS || vr == EVR_DS)
        return value; // their forms take the spaces themselves
    QString v = value;
    while (v.endsWith(QLatin1Char(' ')))
        v.chop(1);
    return v;
}

DcmValueFault CheckOne(DcmEVR vr, const std::vector<char32_t>& points, size_t begin, size_t end)
{
    DcmValueFault fault;
    fault.vr = vr;
    if (begin == end)
        return fault;
    if (vr == EVR_PN) {
        // Up to three component groups (alphabetic, ideographic, phonetic) of up to five
        // components; each group holds 64 characters.
        int groups = 1;
        int components = 1;
        qsizetype groupLength = 0;
        for (size_t i = begin; i <= end; ++i) {
            if (i == end || points[i] == U'=') {
                if (groupLength > MaxLength(vr)) {
                    fault.kind = DcmValueFault::LENGTH;
                    fault.length = groupLength;
                    fault.limit = MaxLength(vr);
                    return fault;
                }
                if (i != end && ++groups > 3) {
                    fault.kind = DcmValueFault::NAME_FORM;
                    return fault;
                }
                groupLength = 0;
                components = 1;
                continue;
            }
            ++groupLength;
            if (points[i] == U'^' && ++components > 5) {
                fault.kind = DcmValueFault::NAME_FORM;
                return fault;
            }
        }
        return fault;
    }
    const qsizetype length = static_cast<qsizetype>(end - begin);
    if (IsFormVR(vr)) {
        QString value;
        for (size_t i = begin; i < end; ++i)
            value += QString::fromUcs4(&points[i], 1);
        if (!FitsForm(vr, WithoutPadding(vr, value)))
            fault.kind = DcmValueFault::FORM;
        return fault;
    }
    if (MaxLength(vr) > 0 && length > MaxLength(vr)) {
        fault.kind = DcmValueFault::LENGTH;
        fault.length = length;
        fault.limit = MaxLength(vr);
    }
    return fault;
}

} // namespace

DcmValueFault CheckValueForVR(DcmEVR vr, const QString& value, bool multiValued)
{
    DcmValueFault fault;
    fault.vr = vr;
    if (!IsTextVR(vr) || value.isEmpty())
        return fault;
    const std::vector<char32_t> points = CodePoints(value);
    const bool freeText = IsFreeText(vr);
    // The characters first: the first one that does not belong is named by its position.
    for (size_t i = 0; i < points.size(); ++i) {
        const char32_t c = points[i];
        DcmValueFault::Kind kind = DcmValueFault::NONE;
        if (IsControl(c) && !(freeText && TextControlAllowed(c)))
            kind = DcmValueFault::CONTROL;
        else if (c == U'\\' && !freeText && !multiValued)
            kind = DcmValueFault::BACKSLASH;
        else if (c != U'\\' && !InRepertoire(vr, c))
            kind = DcmValueFault::CHARACTER;
        if (kind != DcmValueFault::NONE) {
            fault.kind = kind;
            fault.position = static_cast<qsizetype>(i);
            fault.character = c;
            return fault;
        }
    }
    // Then each value on its own.
    size_t begin = 0;
    for (size_t i = 0; i <= points.size(); ++i) {
        if (i < points.size() && (freeText || !multiValued || points[i] != U'\\'))
            continue;
        const DcmValueFault one = CheckOne(vr, points, begin, i);
        if (!one.Ok())
            return one;
        begin = i + 1;
    }
    return fault;
}

DcmValueFault CheckValueForTag(const DcmTagKey& tag, const QString& value)
{
    const DcmTag known(tag);
    bool multiValued = false;
    {
        const DcmDataDictionary& dictionary = dcmDataDict.rdlock();
        if (const DcmDictEntry* entry = dictionary.findEntry(tag, nullptr))
            multiValued = entry->getVMMax() > 1 || entry->getVMMax() == DcmVariableVM;
        dcmDataDict.rdunlock();
    }
    return CheckValueForVR(known.getEVR(), value, multiValued);
}
