/*
 * Turns the anonymisation profile's rules for a patient or study level into rows. Each row pairs
 * the medium's value of the rule's tag with the value that will be sent, and the commands here
 * write values into the item's new values. SentValue prefers a new value already in the item and
 * otherwise falls back to ProfileValue. Reset, ResetAll and WriteBack store ProfileValue as the
 * new value, while Edit stores typed text after NormaliseValue has put dates and times into their
 * DICOM form. SameValue compares dates, times and person names by meaning, so a row counts as
 * changed only when the sent value differs from the medium's or the user set it.
 */
#include "wizard/AnonymRows.h"

#include "wizard/UserSetValues.h"

#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Settings/DcmAnonymProfile.h"

#include <dcmtk/dcmdata/dcvras.h>
#include <dcmtk/dcmdata/dcvrds.h>
#include <dcmtk/dcmdata/dcvris.h>
#include <dcmtk/dcmdata/dcvrui.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTime>

namespace tarnwick::app {

namespace {

// Accepts eight digits with an optional '-' or '.' after the year and after the month, for example
// "2020-01-31", "2020.01.31" or "20200131". Each separator is optional on its own, so "2020-0131"
// matches as well. Captures year, month and day. The expression is built once and shared by every
// caller.
const QRegularExpression& DateForm()
{
    static const QRegularExpression form(QStringLiteral(R"(^(\d{4})[-.]?(\d{2})[-.]?(\d{2})$)"));
    return form;
}

const QRegularExpression& TimeForm()
{
    // Accepts hours alone, or hours and minutes with an optional ':'. The backreference \2 makes
    // the seconds repeat that same separator, so "10:30:15" and "103015" match but "10:3015" does
    // not. A fraction of one to six digits is allowed only after the seconds.
    static const QRegularExpression form(
        QStringLiteral(R"(^(\d{2})(?:(:?)(\d{2})(?:\2(\d{2})(?:\.(\d{1,6}))?)?)?$)"));
    return form;
}

const QRegularExpression& DateTimeForm()
{
    // Checks only the DICOM date-time shape, not the ranges. It takes a four-digit year, then
    // month, day, hour, minute and second, each only when the one before is present. An optional
    // fraction and an optional "+HHMM" or "-HHMM" offset may follow.
    static const QRegularExpression form(
        QStringLiteral(R"(^\d{4}(\d{2}(\d{2}(\d{2}(\d{2}(\d{2}(\.\d{1,6})?)?)?)?)?)?([+-]\d{4})?$)"));
    return form;
}

// A date text in its DICOM form, or empty when it is none.
QString DateValue(const QString& text)
{
    // The pattern checks only for digits. QDate then rejects impossible days, so "20230230"
    // matches the pattern but still yields empty text.
    const QRegularExpressionMatch match = DateForm().match(text);
    if (!match.hasMatch())
        return QString();
    const QDate date(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    // The separators are dropped from the result: "2020-01-31" becomes "20200131".
    return date.isValid() ? match.captured(1) + match.captured(2) + match.captured(3) : QString();
}

// A time text read as a time of day; invalid when it is none.
QTime TimeValue(const QString& text, QString* dicomForm = nullptr)
{
    const QRegularExpressionMatch match = TimeForm().match(text);
    if (!match.hasMatch())
        return QTime();
    const int hour = match.captured(1).toInt();
    // Missing minutes or seconds count as zero, so "10" reads as 10:00:00.
    const int minute = match.captured(3).isEmpty() ? 0 : match.captured(3).toInt();
    const int second = match.captured(4).isEmpty() ? 0 : match.captured(4).toInt();
    const QString fraction = match.captured(5);
    // The fraction is right-padded to six digits, so ".5" gives 500000 microseconds and ".000123"
    // gives 123.
    const int micro = fraction.isEmpty() ? 0 : fraction.leftJustified(6, QLatin1Char('0')).toInt();
    // The pattern lets any two digits through, so values such as hour 24 or minute 75 are refused
    // here.
    if (hour > 23 || minute > 59 || second > 59)
        return QTime();
    // The DICOM form keeps the digits exactly as typed, without colons. "10:30" gives "1030", and
    // "10:30:15.25" gives "103015.25".
    if (dicomForm != nullptr) {
        *dicomForm = match.captured(1) + match.captured(3) + match.captured(4);
        if (!fraction.isEmpty())
            *dicomForm += QLatin1Char('.') + fraction;
    }
    // The micro seconds beyond the millisecond are compared apart (TimeMicro).
    return QTime(hour, minute, second, micro / 1000);
}

// Returns the full six-digit microsecond count of a time text's fraction, or 0 when there is no
// fraction or no match. SameValue compares it beside the millisecond QTime, so "103015.0001" and
// "103015.0002" differ even though both give the same QTime.
int TimeMicro(const QString& text)
{
    const QRegularExpressionMatch match = TimeForm().match(text);
    const QString fraction = match.hasMatch() ? match.captured(5) : QString();
    return fraction.isEmpty() ? 0 : fraction.leftJustified(6, QLatin1Char('0')).toInt();
}

// A person name without the trailing empty components and groups that say nothing.
QString NameValue(const QString& text)
{
    // Trailing '^', '=' and spaces are chopped in any mix, so "DOE^JOHN^^ " and "DOE^JOHN" compare
    // equal. Empty components in the middle of a name stay.
    QString value = text.trimmed();
    while (value.endsWith(QLatin1Char('^')) || value.endsWith(QLatin1Char('=')) || value.endsWith(QLatin1Char(' ')))
        value.chop(1);
    return value;
}

// The rule's VR plays no part here. The value goes in as the new value of the rule's target tag,
// and the result is whatever SetNewValue reports.
bool StoreValue(DcmMediaContentItem& item, const DcmAnonymAttribute& rule, const QString& value)
{
    // The rule's VR decides how the value is encoded, as the transfer will write it.
    return item.SetNewValue(rule.tag, value);
}

} // namespace

bool AnonymRows::HasRow(int action)
{
    // Only these seven actions yield a value to show; any other action value gives no row.
    switch (action) {
    case DcmAnonymAttribute::EDIT:
    case DcmAnonymAttribute::COPY:
    case DcmAnonymAttribute::VALUE:
    case DcmAnonymAttribute::JANUARYFIRST:
    case DcmAnonymAttribute::TODAY:
    case DcmAnonymAttribute::MIDNIGHT:
    case DcmAnonymAttribute::NOW:
        return true;
    default:
        return false;
    }
}

std::vector<DcmAnonymAttribute> AnonymRows::RulesOfLevel(const DcmAnonymProfile& profile, int level)
{
    std::vector<DcmAnonymAttribute> rules;
    // Rules are copied in profile order. A rule of another level, or one without a row, is left
    // out, so an empty profile gives an empty list.
    for (const DcmAnonymAttribute& rule : profile.GetAttributes())
        if (rule.level == level && HasRow(rule.action))
            rules.push_back(rule);
    return rules;
}

QString AnonymRows::ProfileValue(const DcmMediaContentItem& item, const DcmAnonymAttribute& rule)
{
    switch (rule.action) {
    case DcmAnonymAttribute::COPY:
        // COPY reads the original value of the source tag, not the target's own value.
        return item.GetOriginalValue(rule.sourceTag);
    case DcmAnonymAttribute::VALUE:
        return rule.newValue;
    case DcmAnonymAttribute::JANUARYFIRST:
    case DcmAnonymAttribute::TODAY:
    case DcmAnonymAttribute::MIDNIGHT:
    case DcmAnonymAttribute::NOW: {
        // As the scan computed it: from the target's own text on the medium.
        OFString text;
        // When the item has no original values or the tag is absent, DateTimeActionValue gets a
        // null source instead of empty text.
        const bool haveSource = item.GetOriginalValues() != nullptr
                                && item.GetOriginalValues()->findAndGetOFString(rule.tag, text).good();
        // When the item has its own clock, it replaces the system time for these date and time
        // actions.
        const QDateTime now = item.GetClock() ? item.GetClock()() : QDateTime::currentDateTime();
        return DcmMediaContentItem::DateTimeActionValue(rule.action, DcmTag(rule.tag).getEVR(),
                                                        haveSource ? &text : nullptr, now);
    }
    default:
        // EDIT: the user's value, none yet. Never the medium's own value.
        return QString();
    }
}

QString AnonymRows::SentValue(const DcmMediaContentItem& item, const DcmAnonymAttribute& rule)
{
    // A stored new value wins even when it is empty, so an emptied value does not fall back to the
    // profile's value.
    if (item.GetNewValues() != nullptr && item.GetNewValues()->tagExists(rule.tag))
        return item.GetNewValue(rule.tag, QString());
    return ProfileValue(item, rule);
}

std::vector<AnonymRow> AnonymRows::Build(const DcmMediaContentItem* item, int level, const DcmAnonymProfile& profile,
                                         const UserSetValues* userSet)
{
    std::vector<AnonymRow> rows;
    if (item == nullptr)
        return rows;
    for (const DcmAnonymAttribute& rule : RulesOfLevel(profile, level)) {
        AnonymRow row;
        row.rule = rule;
        row.mediumValue = item->GetOriginalValue(rule.tag);
        row.newValue = SentValue(*item, rule);
        // The flag compares under the target tag's dictionary VR. For example, "2020-01-31" sent
        // against "20200131" on the medium counts as unchanged, while a tag recorded in userSet
        // for this item counts as changed regardless.
        row.changed = !SameValue(DcmTag(rule.tag).getEVR(), row.newValue, row.mediumValue)
                      || (userSet != nullptr && userSet->Has(item, rule.tag));
        rows.push_back(std::move(row));
    }
    return rows;
}

bool AnonymRows::Reset(DcmMediaContentItem& item, const DcmAnonymAttribute& rule)
{
    // This overwrites any value the user typed. For an EDIT rule it stores empty text.
    return StoreValue(item, rule, ProfileValue(item, rule));
}

bool AnonymRows::ResetAll(DcmMediaContentItem& item, int level, const DcmAnonymProfile& profile)
{
    bool ok = true;
    for (const DcmAnonymAttribute& rule : RulesOfLevel(profile, level))
        ok = Reset(item, rule) && ok;
    return ok;
}

AnonymRows::EditResult AnonymRows::Edit(DcmMediaContentItem& item, const DcmAnonymAttribute& rule,
                                        const QString& text)
{
    // The medium's own value typed back goes out as the medium holds it.
    if (text == item.GetOriginalValue(rule.tag))
        return StoreValue(item, rule, text) ? STORED : REFUSED;
    const DcmEVR vr = DcmTag(rule.tag).getEVR();
    QString value;
    // Any text other than the medium's own value must normalise under the tag's dictionary VR.
    // Blank text normalises to empty and is stored as such.
    if (!NormaliseValue(vr, text, value))
        return REFUSED;
    return StoreValue(item, rule, value) ? STORED : REFUSED;
}

bool AnonymRows::WriteBack(DcmMediaContent& content, const DcmAnonymProfile& profile)
{
    const auto writeLevel = [&](DcmMediaContentItem& item, int level) {
        bool ok = true;
        for (const DcmAnonymAttribute& rule : RulesOfLevel(profile, level)) {
            // Tags that already hold a new value are skipped, so user edits and earlier resets
            // survive; only the missing values get the profile's value.
            if (item.GetNewValues() != nullptr && item.GetNewValues()->tagExists(rule.tag))
                continue;
            ok = Reset(item, rule) && ok;
        }
        return ok;
    };
    bool ok = true;
    // Every patient and every study of the content is written, whether or not it is selected.
    for (const auto& patient : content.patients) {
        ok = writeLevel(*patient, DcmAnonymAttribute::PATIENT) && ok;
        for (const auto& study : *patient)
            ok = writeLevel(*study, DcmAnonymAttribute::STUDY) && ok;
    }
    return ok;
}

bool AnonymRows::NormaliseValue(DcmEVR vr, const QString& text, QString& value)
{
    const QString trimmed = text.trimmed();
    // The trimmed text decides; blank text is a valid empty value for any VR.
    if (trimmed.isEmpty()) {
        value.clear();
        return true;
    }
    switch (vr) {
    case EVR_DA:
        value = DateValue(trimmed);
        return !value.isEmpty();
    case EVR_TM: {
        QString form;
        if (!TimeValue(trimmed, &form).isValid())
            return false;
        value = form;
        return true;
    }
    case EVR_DT:
        // A date-time passes a shape check only and is kept as trimmed.
        if (!DateTimeForm().match(trimmed).hasMatch())
            return false;
        value = trimmed;
        return true;
    case EVR_AS:
        value = trimmed;
        // Ages are checked with DCMTK's value check for exactly one value.
        return DcmAgeString::checkStringValue(OFString(trimmed.toLatin1().constData()), "1").good();
    case EVR_IS:
        value = trimmed;
        // The extra comparison refuses text with characters outside Latin-1, whose conversion to
        // Latin-1 would change it.
        return DcmIntegerString::checkStringValue(OFString(trimmed.toLatin1().constData()), "1-n").good()
               && trimmed == QString::fromLatin1(trimmed.toLatin1());
    case EVR_DS:
        value = trimmed;
        return DcmDecimalString::checkStringValue(OFString(trimmed.toLatin1().constData()), "1-n").good()
               && trimmed == QString::fromLatin1(trimmed.toLatin1());
    case EVR_UI:
        value = trimmed;
        return DcmUniqueIdentifier::checkStringValue(OFString(trimmed.toLatin1().constData()), "1-n").good()
               && trimmed == QString::fromLatin1(trimmed.toLatin1());
    default:
        // Other VRs keep the untrimmed text, with its leading and trailing spaces.
        value = text;
        return true;
    }
}

bool AnonymRows::SameValue(DcmEVR vr, const QString& a, const QString& b)
{
    const QString left = a.trimmed();
    const QString right = b.trimmed();
    // After trimming, an empty value equals only another empty value.
    if (left.isEmpty() || right.isEmpty())
        return left.isEmpty() && right.isEmpty();
    switch (vr) {
    case EVR_DA: {
        const QString l = DateValue(left);
        const QString r = DateValue(right);
        // When either side is not a valid date, the plain texts are compared. Otherwise
        // "2020-01-31" equals "20200131", since both become "20200131".
        return l.isEmpty() || r.isEmpty() ? left == right : l == r;
    }
    case EVR_TM: {
        const QTime l = TimeValue(left);
        const QTime r = TimeValue(right);
        if (!l.isValid() || !r.isValid())
            return left == right;
        // Valid times compare by milliseconds, then by full microseconds. "1030" and "10:30:00"
        // both give 37800000 ms and 0 microseconds, so they are the same.
        return l.msecsSinceStartOfDay() == r.msecsSinceStartOfDay() && TimeMicro(left) == TimeMicro(right);
    }
    case EVR_PN:
        return NameValue(left) == NameValue(right);
    default:
        return left == right;
    }
}

} // namespace tarnwick::app
