/*
 * Free functions behind the extension filter dialogs: the verdict on an entry, a ListEditorLogic
 * keyed by case-folded extension, editing and removing entries, and rebuilding a list in a given
 * order.
 */
#include "options/ExtensionFilterLogic.h"

namespace tarnwick::app {

ExtensionFilterVerdict CheckExtensionFilter(const CExtensionFilterList& list, const CExtensionFilter& entry,
                                            const std::optional<QString>& formerExtension)
{
    // Checks run in order: empty, then white space, then duplicate; the first that fails decides.
    if (entry.extension.isEmpty())
        return ExtensionFilterVerdict::Incomplete;
    if (CExtensionFilter::HasWhiteSpace(entry.extension))
        return ExtensionFilterVerdict::WhiteSpace;
    // Editing ".jpg" to ".JPG" compares equal here and is not a duplicate; ".png" is one if the
    // list holds it.
    const bool sameAsFormer =
        formerExtension && formerExtension->compare(entry.extension, Qt::CaseInsensitive) == 0;
    if (!sameAsFormer && list.Contains(entry.extension))
        return ExtensionFilterVerdict::Duplicate;
    return ExtensionFilterVerdict::Accepted;
}

ListEditorLogic<CExtensionFilter> ExtensionFilterListLogic(const CExtensionFilterList& list)
{
    ListEditorLogic<CExtensionFilter>::Options options;
    // Case-folded, so ".JPG" and ".jpg" count as one key.
    options.key = [](const CExtensionFilter& filter) { return filter.extension.toCaseFolded(); };
    return ListEditorLogic<CExtensionFilter>(list.GetFilters(), options);
}

bool EditExtensionFilter(CExtensionFilterList& list, const QString& formerExtension, const CExtensionFilter& entry)
{
    ListEditorLogic<CExtensionFilter> logic = ExtensionFilterListLogic(list);
    // The former entry is found by exact comparison of its extension.
    const auto former = [&formerExtension](const CExtensionFilter& filter) { return filter.extension == formerExtension; };
    // The list is replaced only if the edit is done, so a refused edit leaves it as it was.
    if (logic.ReplaceFirst(former, entry) != ListEditResult::Done)
        return false;
    list = ExtensionFiltersInOrder(logic.Records());
    return true;
}

int RemoveExtensionFilters(CExtensionFilterList& list, const QStringList& extensions)
{
    int removed = 0;
    for (const QString& extension : extensions)
        removed += list.Remove(extension) ? 1 : 0;
    return removed;
}

CExtensionFilterList ExtensionFiltersInOrder(const std::vector<CExtensionFilter>& shown)
{
    CExtensionFilterList list;
    // Emptied first so that the list holds only the entries of shown, in their order.
    list.RemoveAll();
    for (const CExtensionFilter& filter : shown)
        list.Add(filter);
    return list;
}

} // namespace tarnwick::app
