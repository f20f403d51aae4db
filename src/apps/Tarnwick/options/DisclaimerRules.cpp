/*
 * Rules of the disclaimer dialog kept apart from its widgets: stored scaling to slider value,
 * percent text, and the OK condition.
 */
#include "options/DisclaimerRules.h"

#include <algorithm>
#include <cmath>

namespace tarnwick::app {

int DisclaimerSliderValue(double scaling)
{
    // NaN or infinity shows as 100.
    if (!std::isfinite(scaling))
        return kDisclaimerScalingMax;
    // Clamp first, then truncate: 0.4 gives 1, 66.9 gives 66.
    const double whole = std::trunc(std::clamp(scaling, double(kDisclaimerScalingMin), double(kDisclaimerScalingMax)));
    return static_cast<int>(whole);
}

QString DisclaimerScalingText(int percent)
{
    return QStringLiteral("%1 %").arg(percent);
}

bool DisclaimerAcceptable(int position, const QString& path)
{
    return position >= 0 && position < kDisclaimerPositionCount && !path.trimmed().isEmpty();
}

} // namespace tarnwick::app
