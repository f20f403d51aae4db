/*
 * Builds the dialog's sample accession number from a template, giving no value for an empty
 * template so the shown sample stays.
 */
#include "options/AccessionNumberRules.h"

namespace tarnwick::app {

std::optional<QString> AccessionNumberSample(const DcmAccessionNumberFormat& input, const tarnwick::LocalClock& clock)
{
    if (input.prefix.isEmpty() && input.suffix.isEmpty() && !input.useDateTime && !input.useUserName)
        return std::nullopt;
    return input.GetAccessionNumber(clock);
}

} // namespace tarnwick::app
