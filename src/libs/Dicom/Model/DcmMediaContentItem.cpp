/*
 * Keeps, for one level of the content tree, two datasets: the original values as read and the new
 * values to write. The setters and getters wrap the Unicode put and find helpers on those
 * datasets. ApplyAnonymProfile fills both datasets from a source dataset under the shared options,
 * and takes date and time values from DateTimeActionValue with one clock reading. IsModified
 * ignores a lone Specific Character Set, which the level constructors copy into the new values.
 */
#include "DcmMediaContentItem.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/ofstd/ofdatime.h>

#include <cstdio>

DcmMediaContentItem::DcmMediaContentItem(tarnwick::ContentOptionsPtr options, tarnwick::ContentClock contentClock)
    : m_options(std::move(options)),
      clock(std::move(contentClock)),
      originalValues(std::make_unique<DcmUnicodeDataset>()),
      newValues(std::make_unique<DcmUnicodeDataset>())
{
}

DcmMediaContentItem::~DcmMediaContentItem()
{
    newValues.reset();
    originalValues.reset();
}

bool DcmMediaContentItem::SetNewValue(const DcmTagKey& tag, const QString& value)
{
    return ::PutAndInsertUnicodeString(*newValues, DcmTag(tag), value, true).good();
}

bool DcmMediaContentItem::SetOriginalValue(const DcmTagKey& tag, const QString& value)
{
    return ::PutAndInsertUnicodeString(*originalValues, DcmTag(tag), value, true).good();
}

bool DcmMediaContentItem::SetOriginalValue(const DcmTagKey& tag, const OFString& value)
{
    // OFTrue replaces any element already stored under the tag.
    return originalValues->putAndInsertOFStringArray(tag, value, OFTrue).good();
}

QString DcmMediaContentItem::GetNewValue(const DcmTagKey& tag, const QString& fallback) const
{
    QString value;
    // The fallback is returned whenever the lookup fails, so an element that exists but cannot be
    // read also gives the fallback.
    if (::FindAndGetUnicodeString(*newValues, tag, value, true).bad())
        return fallback;
    return value;
}

QString DcmMediaContentItem::GetOriginalValue(const DcmTagKey& tag) const
{
    QString value;
    if (::FindAndGetUnicodeString(*originalValues, tag, value, false).bad())
        return QString();
    return value;
}

void DcmMediaContentItem::RemoveNewValue(const DcmTagKey& tag)
{
    // remove returns the detached element, or null when the tag is absent, in which case the
    // delete does nothing.
    delete newValues->remove(tag);
}

bool DcmMediaContentItem::ClearNewValues()
{
    return newValues->clear().good();
}

bool DcmMediaContentItem::IsModified() const
{
    const unsigned long count = newValues->card();
    if (count == 0)
        return false;
    OFString charset;
    // charsetCount is 1 only for a non-empty charset. Traced: charset plus PatientName gives 2
    // against 1, so modified; charset alone gives 1 against 1, so not modified; an empty charset
    // element alone gives 1 against 0, so modified.
    const unsigned long charsetCount =
        newValues->findAndGetOFStringArray(DCM_SpecificCharacterSet, charset).good() && !charset.empty() ? 1 : 0;
    return count != charsetCount;
}

namespace {

QString DateText(const QDate& date) { return date.toString(QStringLiteral("yyyyMMdd")); }
QString TimeText(const QTime& time) { return time.toString(QStringLiteral("HHmmss")); }

QString FormatDate(const OFDate& date)
{
    char buffer[16];
    // The 16-byte buffer holds the eight digits plus the terminator.
    std::snprintf(buffer, sizeof buffer, "%04u%02u%02u", date.getYear(), date.getMonth(), date.getDay());
    return QString::fromLatin1(buffer);
}

QString FormatDateTime(const OFDate& date, const OFTime& time)
{
    char buffer[16];
    // Seconds go through getIntSecond, so any fraction is dropped: 14:30:05.75 gives 143005.
    std::snprintf(buffer, sizeof buffer, "%02u%02u%02u", time.getHour(), time.getMinute(),
                  static_cast<unsigned>(time.getIntSecond()));
    return FormatDate(date) + QString::fromLatin1(buffer);
}

} // namespace

QString DcmMediaContentItem::DateTimeActionValue(int action, DcmEVR vr, const OFString* sourceValue,
                                                 const QDateTime& now)
{
    using A = DcmAnonymAttribute;
    // UN follows DA for the date actions and TM for the time actions.
    if (vr == EVR_UN)
        vr = (action == A::JANUARYFIRST || action == A::TODAY) ? EVR_DA : EVR_TM;
    switch (action) {
    case A::JANUARYFIRST:
        if (vr == EVR_DA) {
            OFDate date;
            if (sourceValue == nullptr || !date.setISOFormattedDate(*sourceValue))
                return QString();
            // Only the year is kept: a DA of year Y becomes Y0101. An unparsable or missing source
            // gives empty text, not a guess.
            date.setDate(date.getYear(), 1, 1);
            return FormatDate(date);
        }
        if (vr == EVR_DT) {
            OFDateTime dateTime;
            if (sourceValue == nullptr || !dateTime.setISOFormattedDateTime(*sourceValue))
                return QString();
            OFDate date = dateTime.getDate();
            date.setDate(date.getYear(), 1, 1);
            // The DT form keeps the source's time of day and moves only the date to January first.
            return FormatDateTime(date, dateTime.getTime());
        }
        return QString();
    case A::TODAY:
        // TODAY ignores any source value and needs a valid clock reading; an invalid reading gives
        // empty text.
        if (vr == EVR_DA)
            return now.isValid() ? DateText(now.date()) : QString();
        if (vr == EVR_DT)
            return now.isValid() ? DateText(now.date()) + TimeText(now.time()) : QString();
        return QString();
    case A::MIDNIGHT:
        // On a TM the result is a constant, so no source value is needed; on a DT the source's
        // date is kept and the time is zeroed.
        if (vr == EVR_TM)
            return QStringLiteral("000000");
        if (vr == EVR_DT) {
            OFDateTime dateTime;
            if (sourceValue == nullptr || !dateTime.setISOFormattedDateTime(*sourceValue))
                return QString();
            return FormatDate(dateTime.getDate()) + QStringLiteral("000000");
        }
        return QString();
    case A::NOW:
        if (vr == EVR_TM)
            return now.isValid() ? TimeText(now.time()) : QString();
        if (vr == EVR_DT)
            return now.isValid() ? DateText(now.date()) + TimeText(now.time()) : QString();
        return QString();
    default:
        return QString();
    }
}

void DcmMediaContentItem::ApplyAnonymProfile(int level, DcmItem* source)
{
    if (source == nullptr || m_options == nullptr || m_options->profileAttributes.empty())
        return;

    // The clock is read once per call, so every date and time action in one profile pass uses the
    // same instant.
    const QDateTime now = clock ? clock() : QDateTime::currentDateTime();
    for (const DcmAnonymAttribute& attribute : m_options->profileAttributes) {
        // Each level applies only its own rules; the options hold the rules of every level.
        if (attribute.level != level)
            continue;
        const DcmTagKey target = attribute.tag;
        // A source without the element records nothing.
        (void)source->findAndInsertCopyOfElement(target, originalValues.get(), OFTrue);
        switch (attribute.action) {
        case DcmAnonymAttribute::COPY: {
            const DcmTagKey from = attribute.sourceTag;
            (void)source->findAndInsertCopyOfElement(from, originalValues.get(), OFTrue);
            QString value;
            if (::FindAndGetUnicodeString(*originalValues, from, value, true).bad())
                value.clear();
            SetNewValue(target, value);
            break;
        }
        case DcmAnonymAttribute::VALUE:
            SetNewValue(target, attribute.newValue);
            break;
        case DcmAnonymAttribute::JANUARYFIRST:
        case DcmAnonymAttribute::TODAY:
        case DcmAnonymAttribute::MIDNIGHT:
        case DcmAnonymAttribute::NOW: {
            OFString text;
            // Date and time actions parse the target's own current value. Without it, JANUARYFIRST
            // and the DT form of MIDNIGHT give empty text.
            const bool haveSource = source->findAndGetOFString(target, text).good();
            // The VR comes from the dictionary entry for the target tag, not from the element
            // found in the source.
            SetNewValue(target, DateTimeActionValue(attribute.action, DcmTag(target).getEVR(),
                                                    haveSource ? &text : nullptr, now));
            break;
        }
        // Any other action only records the original value here.
        default:
            break;
        }
    }
}
