#pragma once
// What the extension filter dialogs accept and what their commands do to the list.
#include "options/ListEditorLogic.h"

#include "Dicom/Settings/CExtensionFilterList.h"

#include <QStringList>

#include <optional>

namespace tarnwick::app {

enum class ExtensionFilterVerdict { Accepted, Incomplete, Duplicate, WhiteSpace };

// OK of the entry dialog: an extension is needed, without white space (".css X"); it must not
// be listed yet (letter case ignored) unless it is the edited entry's own extension in another
// case.
ExtensionFilterVerdict CheckExtensionFilter(const CExtensionFilterList& list, const CExtensionFilter& entry,
                                            const std::optional<QString>& formerExtension);

// The filter as its list editor edits it: one entry per extension (letter case ignored); an
// edited entry goes to the end.
ListEditorLogic<CExtensionFilter> ExtensionFilterListLogic(const CExtensionFilterList& list);

// The edited entry replaces the former one and goes to the end; a refused edit changes nothing.
bool EditExtensionFilter(CExtensionFilterList& list, const QString& formerExtension, const CExtensionFilter& entry);
// Removes each extension (exact compare); the number removed.
int RemoveExtensionFilters(CExtensionFilterList& list, const QStringList& extensions);
// The list in the order shown, so that the stored order follows the sorting the user chose.
CExtensionFilterList ExtensionFiltersInOrder(const std::vector<CExtensionFilter>& shown);

} // namespace tarnwick::app
