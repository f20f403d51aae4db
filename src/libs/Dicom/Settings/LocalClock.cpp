/*
 * Returns the supplied clock's reading, or the system's local time when none is set.
 */
#include "LocalClock.h"

namespace tarnwick {

QDateTime ReadLocalClock(const LocalClock& clock)
{
    if (clock)
        return clock();
    return QDateTime::currentDateTime();
}

} // namespace tarnwick
