/*
 * Evaluates one rule condition and builds its display texts. Evaluate dispatches on type. The time
 * and weekday tests read the local clock and compare against inclusive spans that may wrap. The
 * tag tests read the attribute as a Unicode string and check its presence, or compare its value
 * with WildcardMatch. The raw result is returned and DcmRule applies the negation. The text
 * methods map types, days and tags to labels through CLanguage keys.
 */
#include "DcmRuleCondition.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Language/Language.h"
#include "ParseTagKey.h"
#include "Tools/TarnwickLog.h"

namespace {

// Inclusive span of start..end that wraps when start lies above end.
bool InSpan(int now, int start, int end)
{
    // With equal bounds only that single value matches.
    if (start == end)
        return now == start;
    if (start < end)
        return start <= now && now <= end;
    // A wrapping span matches the values on either side. For example, 22..6 matches hour 23 and
    // hour 3 but not hour 7; days 5..1 match Sunday (0).
    return now >= start || now <= end;
}

QString LookUp(const CLanguage* language, const char* key)
{
    if (language == nullptr || key == nullptr)
        return QStringLiteral("unknown");
    return language->GetText(QString::fromLatin1(key));
}

QString TwoDigits(int value)
{
    // Zero-pads to two digits, for example 8 becomes "08".
    return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0'));
}

QString HexPart(Uint16 value)
{
    // Zero-padded, lowercase hexadecimal with four digits, for example 0x7fe0 becomes "7fe0".
    return QStringLiteral("%1").arg(value, 4, 16, QChar(u'0'));
}

// Equals the default value of the condition's tag field and marks the tag as unset.
const DcmTagKey kUnsetTag(0xffff, 0xffff);

} // namespace

bool DcmRuleCondition::IsInTime(const tarnwick::LocalClock& clock) const
{
    // Any failure yields false rather than a skip, so a negated time condition then passes.
    try {
        const QDateTime now = tarnwick::ReadLocalClock(clock);
        if (!now.isValid()) {
            TW_WARN("Invalid argument to localtime_s (skip condition)");
            return false;
        }
        // The hour runs from 0 to 23. For example, a span of 8..17 at 17:45 gives true, matching
        // the description "08:00:00 - 17:59:59".
        return InSpan(now.time().hour(), timeStart, timeEnd);
    } catch (...) {
        TW_WARN("Unknown exception in IsInTime (skip condition)");
        return false;
    }
}

bool DcmRuleCondition::IsInDay(const tarnwick::LocalClock& clock) const
{
    try {
        const QDateTime now = tarnwick::ReadLocalClock(clock);
        if (!now.isValid()) {
            TW_WARN("Invalid argument to localtime_s (skip condition)");
            return false;
        }
        // Qt counts Monday 1 .. Sunday 7; the rules count Sunday 0 .. Saturday 6.
        return InSpan(now.date().dayOfWeek() % 7, dayStart, dayEnd);
    } catch (...) {
        TW_WARN("unknown exception in IsInDay (skip condition)");
        return false;
    }
}

std::optional<bool> DcmRuleCondition::Evaluate(int mediaId, DcmUnicodeDataset* dataset,
                                               const tarnwick::LocalClock& clock) const
{
    switch (type) {
    case TIMESPAN: {
        const bool inTime = IsInTime(clock);
        TW_TRACE("[" << mediaId << "] " << (inTime ? "Is in time" : "Is not in time"));
        return inTime;
    }
    case DAYSOFTHEWEEK: {
        const bool inDay = IsInDay(clock);
        TW_TRACE("[" << mediaId << "] "
                     << (inDay ? "Is in day of the week" : "Is not in day of the week"));
        return inDay;
    }
    case TAGEXISTS:
    case TAGCOMPARE:
        break;
    default:
        return std::nullopt;
    }
    // The unset-tag check is reached only by the two tag types, so time and weekday conditions
    // ignore the tag.
    if (tag == kUnsetTag)
        return std::nullopt;

    const QString tagText = TagKeyToText(tag);
    QString value;
    // A null dataset counts as not found.
    const bool found = dataset != nullptr &&
                       FindAndGetUnicodeString(*dataset, tag, value, true).good();
    // TAGEXISTS depends only on the status of the lookup; the value itself is not checked.
    if (type == TAGEXISTS) {
        TW_TRACE("[" << mediaId << "] Tag " << tagText << (found ? " found" : " not found"));
        return found;
    }
    // A missing or empty value gives false before negation, so a negated comparison then passes.
    if (!found || value.isEmpty()) {
        TW_TRACE("[" << mediaId << "] Tag " << tagText << " not found");
        return false;
    }
    TW_TRACE("[" << mediaId << "] Tag " << tagText << " found with value ='" << value << "'");
    TW_TRACE("[" << mediaId << "] Compare with '" << compareValue << "'");
    const bool matches = WildcardMatch(value, compareValue);
    TW_TRACE("[" << mediaId << "] "
                 << (matches ? "Tag matches compare value" : "Tag does not match compare value"));
    return matches;
}

QString DcmRuleCondition::GetTypeText(const CLanguage* language) const
{
    static const char* const keys[] = {
        "page4_rules_conditiontype_timespan", "page4_rules_conditiontype_daysoftheweek",
        "page4_rules_conditiontype_tagexists", "page4_rules_conditiontype_tagcompare"};
    // The bounds check guards the array index, since the order of the keys follows the enum values
    // 0 to 3.
    if (type < 0 || type > 3)
        return QStringLiteral("unknown");
    return LookUp(language, keys[type]);
}

QString DcmRuleCondition::GetDayText(const CLanguage* language, int day) const
{
    static const char* const keys[] = {"page4_rules_dow_sunday",   "page4_rules_dow_monday",
                                       "page4_rules_dow_tuesday",  "page4_rules_dow_wednesday",
                                       "page4_rules_dow_thursday", "page4_rules_dow_friday",
                                       "page4_rules_dow_saturday"};
    // Days are indexed from Sunday as 0, the same scheme IsInDay uses.
    if (day < 0 || day > 6)
        return QStringLiteral("unknown");
    return LookUp(language, keys[day]);
}

QString DcmRuleCondition::GetDescription(const CLanguage* language) const
{
    // The negation text is prefixed without a separator, and the TAGCOMPARE text does not use it.
    const QString prefix = positive ? QString() : LookUp(language, "page4_rules_conditions_not");
    switch (type) {
    case TIMESPAN:
        // For example, a span of 8..17 reads "08:00:00 - 17:59:59". The end hour is shown up to
        // :59:59 because the span includes the whole end hour.
        return prefix + TwoDigits(timeStart) + QStringLiteral(":00:00 - ") + TwoDigits(timeEnd) +
               QStringLiteral(":59:59");
    case DAYSOFTHEWEEK:
        // A single-day span shows only that day's name.
        if (dayStart == dayEnd)
            return prefix + GetDayText(language, dayStart);
        return prefix + GetDayText(language, dayStart) + QStringLiteral(" - ") +
               GetDayText(language, dayEnd);
    case TAGEXISTS:
        return prefix + QStringLiteral("(") + HexPart(tag.getGroup()) + QStringLiteral(",") +
               HexPart(tag.getElement()) + QStringLiteral(")");
    case TAGCOMPARE:
        // For a comparison the negation appears as " != " instead of the prefix.
        return QStringLiteral("(") + HexPart(tag.getGroup()) + QStringLiteral(",") +
               HexPart(tag.getElement()) + QStringLiteral(")") +
               (positive ? QStringLiteral(" = ") : QStringLiteral(" != ")) + compareValue;
    default:
        // Any unknown type gives an empty line.
        return QString();
    }
}
