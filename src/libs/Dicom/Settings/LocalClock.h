#pragma once
// The local clock that forwarding rules and accession numbers read. Callers may pass their own
// clock (tests fix the hour and weekday with it); an empty one reads the system clock.
#include <QDateTime>

#include <functional>

namespace tarnwick {

using LocalClock = std::function<QDateTime()>;

// The clock's reading, or the system's local time when the clock is empty. An invalid result
// means that the local time could not be determined.
QDateTime ReadLocalClock(const LocalClock& clock);

} // namespace tarnwick
