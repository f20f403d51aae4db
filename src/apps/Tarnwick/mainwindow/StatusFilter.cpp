/*
 * Maps a filter number to the language key of its title and to an inclusive range of seconds
 * covering whole days, worked out from the local date of a given now.
 */
#include "mainwindow/StatusFilter.h"

namespace tarnwick::app {

namespace {

// A local calendar date's midnight in the database's encoding (local time written as if UTC).
qint64 DayStart(const QDate& day)
{
    return QDateTime(day, QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
}

std::pair<qint64, qint64> Days(const QDate& first, const QDate& last)
{
    // The end is the next day's midnight minus one second, so one day spans from X to X + 86399
    // inclusive.
    return {DayStart(first), DayStart(last.addDays(1)) - 1};
}

} // namespace

QString StatusFilterTitleKey(int filter)
{
    // The keys stand in the order of the enum values, so the filter number indexes them.
    static const char* const keys[kFilterCount] = {
        "status_filter_all",      "status_filter_today",     "status_filter_yesterday", "status_filter_thisweek",
        "status_filter_lastweek", "status_filter_thismonth", "status_filter_lastmonth", "status_filter_thisyear",
    };
    if (filter < 0 || filter >= kFilterCount)
        return {};
    return QString::fromLatin1(keys[filter]);
}

std::optional<std::pair<qint64, qint64>> StatusFilterBounds(int filter, const QDateTime& now)
{
    const QDate today = now.toLocalTime().date();
    // dayOfWeek runs from 1 for Monday to 7 for Sunday: a Wednesday (3) gives today minus 2, a
    // Sunday (7) today minus 6.
    const QDate monday = today.addDays(1 - today.dayOfWeek());
    const QDate monthStart(today.year(), today.month(), 1);
    switch (filter) {
    case kFilterToday:
        return Days(today, today);
    case kFilterYesterday:
        return Days(today.addDays(-1), today.addDays(-1));
    case kFilterThisWeek:
        return Days(monday, monday.addDays(6));
    case kFilterLastWeek:
        return Days(monday.addDays(-7), monday.addDays(-1));
    case kFilterThisMonth:
        // The first of the next month minus one day is this month's last day, 28 or 29 in
        // February.
        return Days(monthStart, monthStart.addMonths(1).addDays(-1));
    case kFilterLastMonth:
        return Days(monthStart.addMonths(-1), monthStart.addDays(-1));
    case kFilterThisYear:
        return Days(QDate(today.year(), 1, 1), QDate(today.year(), 12, 31));
    default:
        // kFilterAll and any unknown number fall here and keep every start time.
        return std::nullopt;
    }
}

} // namespace tarnwick::app
