/*
 * Keeps a profile's rules in a vector, each with an id from the lastAttributeId counter; lookup,
 * replacement and removal all go through Find.
 */
#include "DcmAnonymProfile.h"

#include <algorithm>

DcmAnonymAttribute* DcmAnonymProfile::Find(int attributeId)
{
    // Ids are never given out beyond the counter; anything outside needs no search.
    if (attributeId < 0 || attributeId > lastAttributeId)
        return nullptr;
    const auto it = std::find_if(attributes.begin(), attributes.end(),
                                 [attributeId](const DcmAnonymAttribute& a) { return a.id == attributeId; });
    return it == attributes.end() ? nullptr : &*it;
}

int DcmAnonymProfile::AddAttribute(const DcmAnonymAttribute& attribute)
{
    // Counting up first means a new profile, whose counter starts at -1, gives its first rule id
    // 0; removal never lowers the counter.
    ++lastAttributeId;
    attributes.push_back(attribute);
    attributes.back().id = lastAttributeId;
    return lastAttributeId;
}

bool DcmAnonymProfile::RemoveAttribute(int attributeId)
{
    DcmAnonymAttribute* found = Find(attributeId);
    if (found == nullptr)
        return false;
    // Find's pointer becomes an index; the erase shifts later rules down, so pointers taken
    // earlier no longer hold.
    attributes.erase(attributes.begin() + (found - attributes.data()));
    return true;
}

bool DcmAnonymProfile::GetAttribute(int attributeId, DcmAnonymAttribute& attribute) const
{
    const DcmAnonymAttribute* found = const_cast<DcmAnonymProfile*>(this)->Find(attributeId);
    if (found == nullptr)
        return false;
    attribute = *found;
    return true;
}

bool DcmAnonymProfile::SetAttribute(int attributeId, const DcmAnonymAttribute& attribute)
{
    DcmAnonymAttribute* found = Find(attributeId);
    if (found == nullptr)
        return false;
    *found = attribute;
    return true;
}
