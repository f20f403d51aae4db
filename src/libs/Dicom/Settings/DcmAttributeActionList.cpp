/*
 * Stores attribute actions in a vector in the order they are applied. Every lookup is a linear
 * search by target tag that stops at the first match. If AppendAction has added duplicates, only
 * the first action for a tag is found or removed.
 */
#include "DcmAttributeActionList.h"

#include <algorithm>

bool DcmAttributeActionList::AddAction(const DcmAttributeAction& action)
{
    if (ExistsAction(action.tag))
        return false;
    actions.push_back(action);
    return true;
}

void DcmAttributeActionList::RemoveAction(const DcmTagKey& tag)
{
    const auto it = std::find_if(actions.begin(), actions.end(),
                                 [&tag](const DcmAttributeAction& a) { return a.tag == tag; });
    if (it != actions.end())
        actions.erase(it);
}

bool DcmAttributeActionList::GetAction(const DcmTagKey& tag, DcmAttributeAction& action) const
{
    const auto it = std::find_if(actions.begin(), actions.end(),
                                 [&tag](const DcmAttributeAction& a) { return a.tag == tag; });
    if (it == actions.end())
        return false;
    // Only the three fields are copied; the caller's base-class part stays as it was.
    action.type = it->type;
    action.tag = it->tag;
    action.value = it->value;
    return true;
}

bool DcmAttributeActionList::ExistsAction(const DcmTagKey& tag) const
{
    return std::any_of(actions.begin(), actions.end(),
                       [&tag](const DcmAttributeAction& a) { return a.tag == tag; });
}

void DcmAttributeActionList::CopyFrom(const DcmAttributeActionList& other)
{
    // Inserting a vector's own range into itself is undefined, as insert may reallocate, so a
    // temporary copy is taken. Copying from itself therefore doubles the list, because CopyFrom
    // appends rather than replaces.
    if (this == &other) {
        const std::vector<DcmAttributeAction> copy = other.actions;
        actions.insert(actions.end(), copy.begin(), copy.end());
        return;
    }
    actions.insert(actions.end(), other.actions.begin(), other.actions.end());
}
