#include "options/AccessionNumberRules.h"

namespace tarnwick::app {

std::optional<QString> AccessionNumberSample(const DcmAccessionNumberFormat& input, const tarnwick::LocalClock& clock)
{
    if (input.prefix.isEmpty() && input.suffix.isEmpty() && !input.useDateTime && !input.useUserName)
        return std::nullopt;
    return input.GetAccessionNumber(clock);
}

QRegularExpression AccessionNumberPartPattern()
{
    return QRegularExpression(QStringLiteral("[^\\\\\\x00-\\x1f\\x7f]*"));
}

} // namespace tarnwick::app
