#pragma once
// What the ignore-images dialogs accept and what their commands do to the filter.
#include "options/ListEditorLogic.h"

#include "Dicom/Settings/DcmIgnoreImageList.h"

#include <optional>

class CLanguage;
#include <vector>

namespace tarnwick::app {

enum class IgnoreImageVerdict { Accepted, Incomplete, Duplicate };

// The storage SOP classes the user picks from, in the toolkit's order.
const std::vector<QString>& IgnoreImageSopClassChoices();
// The toolkit's name of a SOP class, or the language's text for a class it does not know (the
// built-in one without a language).
QString IgnoreImageSopClassName(const QString& uid, const CLanguage* language);

// The two lists as their list editors edit them: no entry twice (a SOP class by its UID, an
// attribute entry by tag and value); an edited entry goes to the end of its list.
ListEditorLogic<QString> IgnoreSopClassListLogic(const DcmIgnoreImageList& filter);
ListEditorLogic<DcmIgnoreAttribute> IgnoreAttributeListLogic(const DcmIgnoreImageList& filter);
// Puts the entries into the filter in the order given; the switches stay.
void SetIgnoreSopClasses(DcmIgnoreImageList& filter, const std::vector<QString>& uids);
void SetIgnoreAttributes(DcmIgnoreImageList& filter, const std::vector<DcmIgnoreAttribute>& attributes);

// OK of the SOP class dialog: a UID, not listed yet unless it is the edited one unchanged.
IgnoreImageVerdict CheckIgnoreSopClass(const DcmIgnoreImageList& filter, const QString& uid,
                                       const std::optional<QString>& formerUid);
// The edited UID replaces the former one at the end; a refused edit changes nothing.
bool EditIgnoreSopClass(DcmIgnoreImageList& filter, const QString& formerUid, const QString& uid);

// OK of the attribute dialog: a tag and a match value; not the same tag and value twice.
IgnoreImageVerdict CheckIgnoreAttribute(const DcmIgnoreImageList& filter, const std::optional<DcmTagKey>& tag,
                                        const QString& value, const std::optional<DcmIgnoreAttribute>& former);
bool EditIgnoreAttribute(DcmIgnoreImageList& filter, const DcmIgnoreAttribute& former, const DcmIgnoreAttribute& entry);

} // namespace tarnwick::app
