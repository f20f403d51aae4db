/*
 * Holds one instance of a transfer with the changes planned for it and applies them to its loaded
 * dataset before it is sent. ApplyChanges first refuses the instance when a tag that needs a new
 * value still holds one and no modification of it is planned. When originals are kept, it then
 * appends a fresh item to the Original Attributes Sequence. It runs every change in order, copying
 * each tag's old value into that item before changing it. The per-action helpers treat a null
 * dataset as nothing to do, and their failures are collected rather than stopping the loop.
 */
#include "DcmTransferInstance.h"

#include "Dicom/Model/DcmInstance.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Model/TarnwickCondition.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dctag.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <sstream>

namespace {

// The tag of a change that addresses no single attribute; StoreOriginalValue skips it, while
// ModifyTag and DeleteTag reject it.
const DcmTagKey kUndefinedTag(0xffff, 0xffff);

// The dictionary's name; private tags are never named, a private creator is not known here.
std::string TagName(const DcmTagKey& key)
{
    if (key.isPrivate())
        return "Unknown Tag & Data";
    DcmTag tag(key);
    return tag.getTagName();
}

// Removes, from the top level only, every element for which match holds; returns the count.
int DeleteTopLevel(DcmItem& dataset, const std::function<bool(const DcmTagKey&)>& match)
{
    return RemoveElements(dataset, [&](DcmElement& element) { return match(element.getTag()); });
}

// Whether an element with tag and a non-empty value lies anywhere in item, in one walk (the
// toolkit's search resumed after each empty one walks again from the start).
bool HoldsValue(DcmItem& item, const DcmTagKey& tag)
{
    for (DcmElement* element : ElementsOf(item)) {
        // getLength() > 0 makes an element that is present but empty count as absent, so such a
        // tag needs no new value.
        if (element->getTag() == tag && element->getLength() > 0)
            return true;
        // Recurses into every item of every sequence, so a value nested at any depth is found.
        if (element->ident() == EVR_SQ)
            for (DcmItem* nested : ItemsOf(*static_cast<DcmSequenceOfItems*>(element)))
                if (HoldsValue(*nested, tag))
                    return true;
    }
    return false;
}

} // namespace

DcmTransferChange::DcmTransferChange(int action, DcmTagKey tag, const QString& value)
    : m_action(action), m_tag(tag), m_value(value)
{
}

DcmTransferInstance::DcmTransferInstance(int mediaId, int transferId, const DcmInstance* instance)
    : m_mediaId(mediaId),
      m_transferId(transferId),
      m_filePath(instance->GetFilePath()),
      m_sopInstanceUid(instance->GetSOPInstanceUID()),
      m_sopClassUid(instance->GetSOPClassUID()),
      m_transferSyntax(instance->GetTransferSyntax())
{
    std::ostringstream prefix;
    // Built once per instance: media 3 and transfer 7 give "[3] <7>: ".
    prefix << '[' << mediaId << "] <" << transferId << ">: ";
    m_logPrefix = prefix.str();
}

DcmTransferInstance::~DcmTransferInstance() = default;

void DcmTransferInstance::AddChange(DcmTransferChange change)
{
    // Changes run in the order they were added; the same tag may be added more than once.
    m_changes.push_back(std::move(change));
}

OFCondition DcmTransferInstance::ApplyChanges(DcmUnicodeDataset* dataset) const
{
    if (dataset == nullptr) {
        TW_ERROR(m_logPrefix << "Failed to apply changes (Illegal parameter)");
        return makeOFCondition(OFM_tarnwick, 0x501, OF_error, "Failed to apply changes (Illegal parameter)");
    }

    // Any MODIFY of the tag counts as planned, whatever its value, and a tag that is absent or
    // empty everywhere passes too; only a value left in place refuses the whole instance, before
    // anything has been changed.
    for (const DcmTagKey& tag : m_requiredNewValues) {
        const bool planned = std::any_of(m_changes.begin(), m_changes.end(), [&](const DcmTransferChange& change) {
            return change.GetAction() == DcmTransferChange::MODIFY && change.GetTag() == tag;
        });
        if (planned || !HoldsValue(*dataset, tag))
            continue;
        // Sent as it is, the original value would travel under "Patient Identity Removed".
        const std::string reason = "Anonymisation rule not applied, instance not sent (no new value for " +
                                   TagName(tag) + " " + tag.toString().c_str() + ")";
        TW_ERROR(m_logPrefix << reason);
        return makeOFCondition(OFM_tarnwick, 0x505, OF_error, reason.c_str());
    }

    const bool storeOriginals = StoresOriginals();
    if (storeOriginals) {
        DcmItem* item = nullptr;
        // Position -2 appends a new item, so each call of ApplyChanges records its originals in an
        // item of its own; StoreOriginalValue later writes into the last item, which is this one.
        const OFCondition cond = dataset->findOrCreateSequenceItem(DCM_OriginalAttributesSequence, item, -2);
        if (cond.bad()) {
            TW_WARN(m_logPrefix << "Cannot add new item to original attribute sequence (" << cond.text() << ")");
            // Sending the dataset as loaded would ignore every change; the caller fails it.
            std::string reason = std::string("Cannot add new item to original attribute sequence (") +
                                 cond.text() + ")";
            return makeOFCondition(OFM_tarnwick, 0x502, OF_error, reason.c_str());
        }
    }

    int failed = 0;
    std::string firstFailure;
    // Counts every failure but keeps the text of the first only; the loop goes on, so the
    // remaining changes are still applied.
    const auto fail = [&](const std::string& what) {
        if (failed++ == 0)
            firstFailure = what;
    };

    for (const DcmTransferChange& change : m_changes) {
        const DcmTagKey& tag = change.GetTag();
        // Copied before the change, so the item receives the value the dataset holds at this
        // point.
        if (storeOriginals)
            StoreOriginalValue(dataset, tag);
        switch (change.GetAction()) {
        case DcmTransferChange::MODIFY:
            if (!ModifyTag(dataset, tag, change.GetValue()))
                fail("modify " + std::string(tag.toString().c_str()));
            break;
        case DcmTransferChange::DELETE_ATTRIBUTE:
            // With originals kept, deleting the sequence would drop the item just filled, so that
            // one deletion is skipped and not counted as a failure.
            if (storeOriginals && tag == DCM_OriginalAttributesSequence) {
                TW_DEBUG(m_logPrefix
                         << "Skip to delete 'Original Attribute Sequence' (Option 'Store modifications' is enabled)");
            } else if (!DeleteTag(dataset, tag)) {
                fail("delete " + std::string(tag.toString().c_str()));
            }
            break;
        // The four bulk removals always return true, and their results are not checked here, so
        // they never add to the failure count.
        case DcmTransferChange::DELETE_OVERLAY_DATA:
            DeleteOverlayData(dataset);
            break;
        case DcmTransferChange::DELETE_OVERLAY_COMMENTS:
            DeleteOverlayComments(dataset);
            break;
        case DcmTransferChange::DELETE_CURVE_DATA:
            DeleteCurveData(dataset);
            break;
        case DcmTransferChange::DELETE_PRIVATE_DATA:
            DeletePrivateData(dataset);
            break;
        default:
            break;
        }
    }

    // Example: two failures among five changes, the first a modify of (0010,0010), give "2 of 5
    // changes could not be applied (first: modify (0010,0010))".
    if (failed == 0)
        return EC_Normal;
    std::ostringstream reason;
    reason << failed << " of " << m_changes.size() << " changes could not be applied (first: " << firstFailure
           << ")";
    return makeOFCondition(OFM_tarnwick, 0x503, OF_error, reason.str().c_str());
}

void DcmTransferInstance::StoreOriginalValue(DcmUnicodeDataset* dataset, const DcmTagKey& tag) const
{
    // The sequence itself is never copied, so it is not nested into its own item.
    if (dataset == nullptr || tag == kUndefinedTag || tag == DCM_OriginalAttributesSequence)
        return;

    OFString value;
    // true joins all values of a multi-valued element, so the whole value is kept, not only the
    // first.
    OFCondition cond = dataset->findAndGetOFStringArray(tag, value, true);
    if (cond == EC_TagNotFound)
        return;
    if (cond.bad()) {
        TW_WARN(m_logPrefix << "Cannot store original attribute (tag: " << TagName(tag) << ", reason: "
                            << cond.text() << ")");
        return;
    }
    // An absent or empty element adds nothing to the item, and neither case is logged as a
    // problem.
    if (value.empty())
        return;

    DcmItem* item = nullptr;
    // -1 takes the last item, the one ApplyChanges appended, and creates one only when the
    // sequence has none.
    cond = dataset->findOrCreateSequenceItem(DCM_OriginalAttributesSequence, item, -1);
    if (cond.bad() || item == nullptr) {
        TW_WARN(m_logPrefix << "Cannot find/create original attribute sequence (tag: "
                            << TagName(DCM_OriginalAttributesSequence) << ", reason: " << cond.text() << ")");
        return;
    }
    // true replaces an entry already in the item for the same tag.
    cond = item->putAndInsertOFStringArray(tag, value, true);
    if (cond.bad()) {
        TW_WARN(m_logPrefix << "Cannot add original attribute to original attribute sequence (tag: " << TagName(tag)
                            << ", reason: " << cond.text() << ")");
        return;
    }
    TW_DEBUG(m_logPrefix << "Original attribute stored to original attribute sequence (tag: " << TagName(tag) << ")");
}

bool DcmTransferInstance::ModifyTag(DcmUnicodeDataset* dataset, const DcmTagKey& tag, const QString& value) const
{
    // A null dataset counts as success here and in each helper below; ApplyChanges has already
    // refused null before calling them.
    if (dataset == nullptr)
        return true;
    if (tag == kUndefinedTag) {
        TW_ERROR(m_logPrefix << "Failed to modify attribute (undefined attribute)");
        return false;
    }
    if (tag == DCM_SpecificCharacterSet) {
        // The character set follows from encoding the other values.
        TW_WARN(m_logPrefix << "Skipped to modify attribute 'Specific Character Set'");
        return true;
    }
    OFCondition cond;
    try {
        // Exceptions from the Unicode encoding become condition 0x504, so a bad value fails this
        // change only instead of leaving ApplyChanges.
        cond = dataset->PutAndInsertUnicodeString(DcmTag(tag), value, true);
    } catch (const std::exception& e) {
        cond = makeOFCondition(OFM_tarnwick, 0x504, OF_error, e.what());
    }
    if (cond.bad()) {
        TW_ERROR(m_logPrefix << "Failed to alter attribute (tag: " << TagName(tag) << ", reason: " << cond.text()
                             << ")");
        return false;
    }
    TW_DEBUG(m_logPrefix << "Attribute altered (tag: " << TagName(tag) << ")");
    return true;
}

bool DcmTransferInstance::DeleteTag(DcmUnicodeDataset* dataset, const DcmTagKey& tag) const
{
    if (dataset == nullptr)
        return true;
    if (tag == kUndefinedTag) {
        TW_ERROR(m_logPrefix << "Failed to delete attribute (undefined attribute)");
        return false;
    }
    // remove hands the element over to the caller, hence the delete; a tag not in the dataset
    // returns null and still counts as success.
    if (DcmElement* removed = dataset->remove(tag)) {
        delete removed;
        TW_DEBUG(m_logPrefix << "Attribute deleted (tag: " << TagName(tag) << ")");
    }
    return true;
}

bool DcmTransferInstance::DeleteOverlayData(DcmUnicodeDataset* dataset) const
{
    if (dataset == nullptr)
        return true;
    const int count = DeleteTopLevel(*dataset, [](const DcmTagKey& t) {
        // Element 0x3000 in the overlay groups 0x6000 to 0x601E, e.g. (6002,3000); the other
        // overlay attributes stay.
        return t.getGroup() >= 0x6000 && t.getGroup() <= 0x601E && t.getElement() == 0x3000;
    });
    if (count > 0)
        TW_DEBUG(m_logPrefix << "'Overlay data' deleted (" << count << " elements)");
    return true;
}

bool DcmTransferInstance::DeleteOverlayComments(DcmUnicodeDataset* dataset) const
{
    if (dataset == nullptr)
        return true;
    const int count = DeleteTopLevel(*dataset, [](const DcmTagKey& t) {
        // Element 0x4000 of the same groups, e.g. (6000,4000).
        return t.getGroup() >= 0x6000 && t.getGroup() <= 0x601E && t.getElement() == 0x4000;
    });
    if (count > 0)
        TW_DEBUG(m_logPrefix << "'Overlay comments' deleted (" << count << " elements)");
    return true;
}

bool DcmTransferInstance::DeleteCurveData(DcmUnicodeDataset* dataset) const
{
    if (dataset == nullptr)
        return true;
    const int count = DeleteTopLevel(*dataset, [](const DcmTagKey& t) {
        // Groups 0x5000 to 0x501E with any element up to 0x3000, so every element of such a group
        // below 0x3001 goes, not only its data element.
        return t.getGroup() >= 0x5000 && t.getGroup() <= 0x501E && t.getElement() <= 0x3000;
    });
    if (count > 0)
        TW_DEBUG(m_logPrefix << "'Curve data' deleted (" << count << " elements)");
    return true;
}

bool DcmTransferInstance::DeletePrivateData(DcmUnicodeDataset* dataset) const
{
    if (dataset == nullptr)
        return true;
    // Odd groups: the private ones and the few the standard leaves unused; none is needed to
    // read the image.
    const int count = RemoveEverywhere(*dataset, [](const DcmTagKey& t) { return (t.getGroup() & 1) != 0; });
    if (count > 0)
        TW_DEBUG(m_logPrefix << "'Private data' deleted (" << count << " elements)");
    return true;
}
