#pragma once
// The date filters of the status list: which start times (local wall-clock seconds, as the status
// database stores them) each filter keeps, computed from a given "now".
#include <QDateTime>
#include <QString>

#include <optional>
#include <utility>

namespace tarnwick::app {

enum StatusFilter : int {
    kFilterAll = 0,
    kFilterToday = 1,
    kFilterYesterday = 2,
    kFilterThisWeek = 3,
    kFilterLastWeek = 4,
    kFilterThisMonth = 5,
    kFilterLastMonth = 6,
    kFilterThisYear = 7,
    kFilterCount = 8,
};

// The language key of a filter's title; empty outside 0 to 7.
QString StatusFilterTitleKey(int filter);

// The inclusive bounds [from, to] of the filter as local wall-clock seconds since 1970 (the way
// the database encodes a start time); nothing for "all" and for an unknown filter. Weeks start on
// Monday; "this week" is the week holding today, "last month" the calendar month before today's.
std::optional<std::pair<qint64, qint64>> StatusFilterBounds(int filter, const QDateTime& now);

} // namespace tarnwick::app
