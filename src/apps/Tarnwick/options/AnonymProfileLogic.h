#pragma once
// What the anonymisation profile dialogs accept and what their commands do to the profiles.
// The profile in use (the ticked one) is never removed: with anonymisation on, the transfer
// would have no rules and send the medium with its identity.
#include "Dicom/Settings/DcmAnonymProfileList.h"

#include <dcmtk/dcmdata/dcvr.h>

#include <optional>

class CTarnwickLanguage;

namespace tarnwick::app {

// The ticked profile exists.
bool HasActiveAnonymProfile(const DcmAnonymProfileList& list);
// False for the profile in use.
bool CanRemoveAnonymProfile(const DcmAnonymProfileList& list, int profileId);
// Removes the profile unless it is in use or unknown.
bool RemoveAnonymProfile(DcmAnonymProfileList& list, int profileId);
// Ticks the profile when it exists.
bool SetActiveAnonymProfile(DcmAnonymProfileList& list, int profileId);

// The profile a new entry starts from: a copy of the chosen one (when copyFrom names one) or an
// empty profile, under the name given; its id comes when it joins the list.
DcmAnonymProfile NewAnonymProfile(const QString& name, const DcmAnonymProfileList* list, std::optional<int> copyFrom);

// A new rule for the tag: patient level, no action, no value, no source tag; its id.
int AddAnonymAttribute(DcmAnonymProfile& profile, const DcmTagKey& tag);
// Whether the action suits an attribute of the VR (dates for VR DA/DT, times for DT/TM ...).
bool AnonymActionAllowed(DcmEVR vr, int action);
// The text of the name column: own texts for private tags and (ffff,ffff), else the dictionary's.
QString AnonymTagName(const DcmTagKey& tag, const CTarnwickLanguage* language);
// A source tag typed in its cell: empty gives (ffff,ffff); nothing for a refused text.
std::optional<DcmTagKey> ParseAnonymSourceTag(const QString& text);
// The profile as OK stores it: values that the rules' actions do not use are emptied.
DcmAnonymProfile FinishAnonymProfile(const DcmAnonymProfile& profile);

} // namespace tarnwick::app
