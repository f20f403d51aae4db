/*
 * Builds an accession number by joining, in this order, the prefix, a fourteen-digit local stamp
 * (year, month, day, hour, minute, second), the user name and the suffix; each middle part is
 * added only when its switch is on.
 */
#include "DcmAccessionNumberFormat.h"

#include "Tools/SystemInfo.h"

namespace {

QString Padded(int value, int width)
{
    return QStringLiteral("%1").arg(value, width, 10, QChar(u'0'));
}

} // namespace

QString DcmAccessionNumberFormat::GetAccessionNumber(const tarnwick::LocalClock& clock) const
{
    QString number = prefix;
    if (useDateTime) {
        const QDateTime now = tarnwick::ReadLocalClock(clock);
        // Without a local time the stamp keeps its shape: zero date, time parts of -1.
        const bool valid = now.isValid();
        // With no valid time the stamp reads "00000000-1-1-1", since -1 already fills a width of
        // two.
        number += Padded(valid ? now.date().year() : 0, 4);
        number += Padded(valid ? now.date().month() : 0, 2);
        number += Padded(valid ? now.date().day() : 0, 2);
        number += Padded(valid ? now.time().hour() : -1, 2);
        number += Padded(valid ? now.time().minute() : -1, 2);
        number += Padded(valid ? now.time().second() : -1, 2);
    }
    if (useUserName)
        number += tarnwick::CurrentUserName();
    number += suffix;
    return number;
}
