/*
 * Keeps two sets of exclusion criteria and tests a dataset against them: exact SOP Class UIDs, and
 * tag and pattern pairs whose attribute value is compared with WildcardMatch. The Add methods
 * refuse an entry that is already present, and the Remove methods delete the first equal entry.
 * CheckSopClass answers whether the UID is listed regardless of checkSopClasses, while
 * CheckAttributes returns false whenever checkAttributes is off.
 */
#include "DcmIgnoreImageList.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include "Dicom/Model/DcmUnicodeItem.h"
#include "Dicom/Model/DcmUtilities.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <algorithm>

bool DcmIgnoreImageList::AddAttribute(const DcmIgnoreAttribute& attribute)
{
    // Both the tag and the pattern must be equal, and the pattern comparison is a case-sensitive
    // QString comparison. The same tag with a different pattern is therefore stored as a separate
    // entry.
    if (ExistsAttribute(attribute.tag, attribute.matchValue))
        return false;
    attributes.push_back(attribute);
    return true;
}

bool DcmIgnoreImageList::RemoveAttribute(const DcmTagKey& tag, const QString& pattern)
{
    const auto it = std::find_if(attributes.begin(), attributes.end(), [&](const DcmIgnoreAttribute& a) {
        return a.tag == tag && a.matchValue == pattern;
    });
    if (it == attributes.end())
        return false;
    // Only the first matching entry is erased.
    attributes.erase(it);
    return true;
}

bool DcmIgnoreImageList::ExistsAttribute(const DcmTagKey& tag, const QString& pattern) const
{
    return std::any_of(attributes.begin(), attributes.end(), [&](const DcmIgnoreAttribute& a) {
        return a.tag == tag && a.matchValue == pattern;
    });
}

bool DcmIgnoreImageList::AddSopClass(const QString& uid)
{
    if (sopClasses.contains(uid))
        return false;
    sopClasses.append(uid);
    return true;
}

bool DcmIgnoreImageList::RemoveSopClass(const QString& uid)
{
    const qsizetype index = sopClasses.indexOf(uid);
    if (index < 0)
        return false;
    sopClasses.removeAt(index);
    return true;
}

bool DcmIgnoreImageList::ExistsSopClass(const QString& uid) const
{
    return sopClasses.contains(uid);
}

bool DcmIgnoreImageList::CheckSopClass(DcmItem* dataset) const
{
    if (dataset == nullptr)
        return false;
    QString uid;
    // A missing or empty SOP Class UID counts as not listed, so such a dataset is never excluded
    // here.
    if (FindAndGetUnicodeString(*dataset, DCM_SOPClassUID, uid, false).bad() || uid.isEmpty())
        return false;
    return sopClasses.contains(uid);
}

bool DcmIgnoreImageList::CheckAttributes(DcmItem* dataset) const
{
    if (!checkAttributes || dataset == nullptr)
        return false;
    // Returns at the first entry that matches, so the order of the entries never changes the
    // result.
    for (const DcmIgnoreAttribute& attribute : attributes) {
        QString value;
        // Entries whose attribute is absent or empty are skipped, so an empty value cannot match
        // any pattern.
        if (FindAndGetUnicodeString(*dataset, attribute.tag, value, false).bad() || value.isEmpty())
            continue;
        if (WildcardMatch(value, attribute.matchValue))
            return true;
    }
    return false;
}
