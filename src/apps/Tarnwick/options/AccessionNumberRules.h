#pragma once
// What the accession-number template dialog decides, apart from its widgets.
#include "Dicom/Settings/DcmAccessionNumberFormat.h"
#include "Dicom/Settings/LocalClock.h"

#include <QString>

#include <optional>

namespace tarnwick::app {

// The sample number for the template as typed; no value when the template is empty (prefix and
// suffix empty, neither switch on): the dialog then keeps the sample it shows.
std::optional<QString> AccessionNumberSample(const DcmAccessionNumberFormat& input,
                                             const tarnwick::LocalClock& clock = {});

} // namespace tarnwick::app
