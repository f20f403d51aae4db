#include "DcmValueCheck.h"

#include <dcmtk/dcmdata/dcdicent.h>
#include <dcmtk/dcmdata/dcdeftag.h>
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

using Part = DcmValueFault::Part;

// Marks fault as a FORM fault of part (with the number that part holds); false, so that a check
// ends with it.
bool Refuse(DcmValueFault& fault, Part part, int number = 0)
{
    fault.kind = DcmValueFault::FORM;
    fault.part = part;
    fault.number = number;
    return false;
}

bool CheckTime(const QString& hh, const QString& mm, const QString& ss, DcmValueFault& fault)
{
    if (hh.toInt() > 23)
        return Refuse(fault, Part::HOUR, hh.toInt());
    if (!mm.isEmpty() && mm.toInt() > 59)
        return Refuse(fault, Part::MINUTE, mm.toInt());
    if (!ss.isEmpty() && ss.toInt() > 60) // 60: a leap second
        return Refuse(fault, Part::SECOND, ss.toInt());
    return true;
}

bool CheckDate(const QString& yyyy, const QString& mm, const QString& dd, DcmValueFault& fault)
{
    if (mm.isEmpty())
        return true;
    const int month = mm.toInt();
    if (month < 1 || month > 12)
        return Refuse(fault, Part::MONTH, month);
    if (dd.isEmpty())
        return true;
    const int day = dd.toInt();
    if (day < 1 || day > 31)
        return Refuse(fault, Part::DAY, day);
    // A day is checked against its month (29 February against its year).
    const int year = yyyy.toInt();
    if (QDate(year == 0 ? 2000 : year, month, day).isValid())
        return true;
    fault.month = month;
    fault.year = year;
    return Refuse(fault, Part::DAY, day);
}

// One value of a DA, TM, DT, AS, IS, DS or UI in its DICOM form (padding already removed);
// false with fault saying what is wrong.
bool CheckForm(DcmEVR vr, const QString& v, DcmValueFault& fault)
{
    switch (vr) {
    case EVR_DA: {
        static const QRegularExpression form(QStringLiteral(R"(^(\d{4})(\d{2})(\d{2})$)"));
        const auto m = form.match(v);
        if (!m.hasMatch())
            return Refuse(fault, Part::WHOLE);
        if (m.captured(1).toInt() == 0)
            return Refuse(fault, Part::YEAR, 0);
        return CheckDate(m.captured(1), m.captured(2), m.captured(3), fault);
    }
    case EVR_TM: {
        static const QRegularExpression form(QStringLiteral(R"(^(\d{2})(?:(\d{2})(?:(\d{2})(?:\.\d{1,6})?)?)?$)"));
        const auto m = form.match(v);
        if (!m.hasMatch())
            return Refuse(fault, Part::WHOLE);
        return CheckTime(m.captured(1), m.captured(2), m.captured(3), fault);
    }
    case EVR_DT: {
        static const QRegularExpression form(QStringLiteral(
            R"(^(\d{4})(?:(\d{2})(?:(\d{2})(?:(\d{2})(?:(\d{2})(?:(\d{2})(?:\.\d{1,6})?)?)?)?)?)?(?:([+-])(\d{2})(\d{2}))?$)"));
        const auto m = form.match(v);
        if (!m.hasMatch())
            return Refuse(fault, Part::WHOLE);
        if (!CheckDate(m.captured(1), m.captured(2), m.captured(3), fault))
            return false;
        if (!m.captured(4).isEmpty() && !CheckTime(m.captured(4), m.captured(5), m.captured(6), fault))
            return false;
        if (m.captured(7).isEmpty())
            return true;
        // UTC offsets run from -1200 to +1400.
        const bool west = m.captured(7) == QLatin1String("-");
        const int hours = m.captured(8).toInt();
        const int minutes = m.captured(9).toInt();
        const int offset = hours * 60 + minutes;
        if (minutes <= 59 && offset <= (west ? 12 * 60 : 14 * 60))
            return true;
        return Refuse(fault, Part::OFFSET, (west ? -1 : 1) * (hours * 100 + minutes));
    }
    case EVR_AS: {
        static const QRegularExpression form(QStringLiteral(R"(^\d{3}[DWMY]$)"));
        return form.match(v).hasMatch() || Refuse(fault, Part::WHOLE);
    }
    case EVR_IS:
    case EVR_DS: {
        static const QRegularExpression integer(QStringLiteral(R"(^ *[+-]?\d+ *$)"));
        static const QRegularExpression decimal(
            QStringLiteral(R"(^ *[+-]?(?:\d+\.?\d*|\.\d+)(?:[eE][+-]?\d+)? *$)"));
        if (!(vr == EVR_IS ? integer : decimal).match(v).hasMatch())
            return Refuse(fault, Part::NOT_NUMBER);
        const qsizetype limit = vr == EVR_IS ? 12 : 16;
        if (v.size() > limit) {
            fault.kind = DcmValueFault::LENGTH;
            fault.length = v.size();
            fault.limit = limit;
            return false;
        }
        bool ok = false;
        if (vr == EVR_IS) {
            const qlonglong number = v.trimmed().toLongLong(&ok);
            ok = ok && number >= std::numeric_limits<qint32>::min() && number <= std::numeric_limits<qint32>::max();
        } else {
            const double number = v.trimmed().toDouble(&ok);
            ok = ok && number <= std::numeric_limits<double>::max() && number >= -std::numeric_limits<double>::max();
        }
        return ok || Refuse(fault, Part::RANGE);
    }
    case EVR_UI: {
        // Digits in components separated by dots, none empty, none with a leading zero.
        static const QRegularExpression form(QStringLiteral(R"(^(?:0|[1-9]\d*)(?:\.(?:0|[1-9]\d*))*$)"));
        return (v.size() <= 64 && form.match(v).hasMatch()) || Refuse(fault, Part::WHOLE);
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
        CheckForm(vr, WithoutPadding(vr, value), fault);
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
    DcmValueFault fault = CheckValueForVR(known.getEVR(), value, multiValued);
    if (!fault.Ok())
        return fault;
    const QStringList terms = EnumeratedValues(tag);
    QString v = value;
    while (v.endsWith(QLatin1Char(' ')))
        v.chop(1);
    if (!terms.isEmpty() && !v.isEmpty() && !terms.contains(v))
        fault.kind = DcmValueFault::TERM;
    return fault;
}

QStringList EnumeratedValues(const DcmTagKey& tag)
{
    if (tag == DCM_PatientSex)
        return {QStringLiteral("M"), QStringLiteral("F"), QStringLiteral("O")};
    return {};
}

QString TypedValueForTag(const DcmTagKey& tag, const QString& value)
{
    if (DcmTag(tag).getEVR() != EVR_CS)
        return value;
    // Only the letters a to z: what other case pairs give is no code string either, and is
    // named as it was typed.
    QString upper = value;
    for (QChar& c : upper)
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - u'a' + u'A');
    return upper;
}
