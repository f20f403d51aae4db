#pragma once
// What a tick in the query layout dialog does to the layout.
#include "Dicom/Settings/DcmQueryLayout.h"

namespace tarnwick::app {

// Ticking apply on a date or time key asks the user first.
bool QueryLayoutApplyNeedsConfirmation(const DcmTagKey& tag);
// A key that is not sent is not applied either; the Scheduled Procedure Step Sequence takes
// its member keys along when it is switched off.
void QueryLayoutSetEnabled(DcmBaseQueryLayout& layout, const DcmTagKey& tag, bool enabled);
// Applying a key makes it a query key; switching the sequence's apply off does so for its members.
void QueryLayoutSetApply(DcmBaseQueryLayout& layout, const DcmTagKey& tag, bool apply);
// The comment shown for a key ("-> StudyDate (0008,0020)" ...); empty for most.
QString QueryLayoutComment(const DcmTagKey& tag);

} // namespace tarnwick::app
