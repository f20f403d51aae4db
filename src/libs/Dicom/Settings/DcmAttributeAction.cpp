/*
 * Carries out one configured attribute action on a dataset. ProcessActionOnDataset checks the
 * dataset and the target tag, then dispatches on the action type to one private method per type.
 * These methods write a value, prepend or append to the current text, copy another attribute's
 * text, remove the attribute, or write the local user or host name. All writes go through one
 * helper that stores the text under the tag with the VR the dictionary gives it. Every outcome is
 * logged, so a false return always has a log line, except for an unset tag or an unknown type.
 */
#include "DcmAttributeAction.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include "Dicom/Model/DcmUnicodeDataset.h"
#include "ParseTagKey.h"
#include "Tools/SystemInfo.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcelem.h>
#include <dcmtk/dcmdata/dctag.h>

#include <string>

namespace {

// The (ffff,ffff) key marks an unset tag, matching the header's default. Actions still holding it
// are refused, and a parsed source tag equal to it counts as malformed.
const DcmTagKey kUnsetTag(0xffff, 0xffff);

// The data dictionary's name of the tag (the toolkit's placeholder for an unknown tag).
std::string TagName(const DcmTagKey& key)
{
    DcmTag tag(key);
    // Constructing a DcmTag looks the key up in the dictionary. A null name pointer yields an
    // empty string, so the log stream never receives null.
    const char* name = tag.getTagName();
    return name != nullptr ? std::string(name) : std::string();
}

// Writes text into the target with the VR that the dictionary gives the tag. The text is
// handed over as a value, never as a format.
OFCondition Write(DcmUnicodeDataset& dataset, const DcmTagKey& key, const QString& text,
                  bool replaceOld)
{
    return PutAndInsertUnicodeString(dataset, DcmTag(key), text, replaceOld);
}

} // namespace

QString DcmAttributeAction::GetTypeKey(int actionType)
{
    switch (actionType) {
    case ADDTAG: return QStringLiteral("page6_action_addattribute");
    case MODIFYTAGFRONT: return QStringLiteral("page6_action_modifyattributefront");
    case MODIFYTAGEND: return QStringLiteral("page6_action_modifyattributeend");
    case REPLACETAG: return QStringLiteral("page6_action_replaceattribute");
    case REPLACETAGFROMTAG: return QStringLiteral("page6_action_replaceattributefromotheratttribute");
    case DELETETAG: return QStringLiteral("page6_action_deleteattribute");
    case ADDUSERNAME: return QStringLiteral("page6_action_addusername");
    case ADDHOSTNAME: return QStringLiteral("page6_action_addhostname");
    default: return QString();
    }
}

// The name is read on each call, so AddUsername writes the user running the action, not the one
// who configured it.
QString DcmAttributeAction::GetLocalUserName()
{
    return tarnwick::CurrentUserName();
}

QString DcmAttributeAction::GetLocalHostName()
{
    return tarnwick::CurrentHostName();
}

bool DcmAttributeAction::ProcessActionOnDataset(DcmUnicodeDataset** dataset) const
{
    // Every private action method dereferences the pointer twice without its own check, so this
    // guard must stay before the dispatch.
    if (dataset == nullptr || *dataset == nullptr) {
        TW_ERROR("Modifying DICOM attribute failed (no dataset)");
        return false;
    }
    // The action is refused silently, with no log line, because its target was never set.
    if (tag == kUnsetTag)
        return false;
    TW_TRACE("Apply action on attribute '" << TagName(tag) << "' " << TagKeyToText(tag));
    switch (type) {
    case ADDTAG: return AddTag(dataset);
    case MODIFYTAGFRONT: return ModifyTagFront(dataset);
    case MODIFYTAGEND: return ModifyTagEnd(dataset);
    case REPLACETAG: return ReplaceTag(dataset);
    case REPLACETAGFROMTAG: return ReplaceTagFromTag(dataset);
    case DELETETAG: return DeleteTag(dataset);
    case ADDUSERNAME: return AddUsername(dataset);
    case ADDHOSTNAME: return AddHostname(dataset);
    default: return false;
    }
}

bool DcmAttributeAction::AddTag(DcmUnicodeDataset** dataset) const
{
    // Only this write passes false for replaceOld; every other action here passes true.
    const OFCondition result = Write(**dataset, tag, value, false);
    if (result.bad()) {
        TW_ERROR("Attribute '" << TagName(tag) << "' could not be added (" << result.text() << ")");
        return false;
    }
    TW_TRACE("Attribute added");
    return true;
}

// Reads the current text first. If the read fails, the attribute is treated as absent and the
// whole value is written. Otherwise the value is joined with no separator: old "SMITH" with value
// "X^" gives "X^SMITH" at the front and "SMITHX^" at the end.
bool DcmAttributeAction::Modify(DcmUnicodeDataset** dataset, bool atFront) const
{
    const char* done = atFront ? "Attribute modified at the front" : "Attribute modified at the end";
    QString old;
    if (FindAndGetUnicodeString(**dataset, tag, old, false).bad()) {
        TW_TRACE("Attribute '" << TagName(tag) << "' not found (add complete value)");
        const OFCondition result = Write(**dataset, tag, value, true);
        if (result.bad()) {
            TW_ERROR("Attribute '" << TagName(tag) << "' could not be added (" << result.text() << ")");
            return false;
        }
        TW_TRACE(done);
        return true;
    }
    const QString text = atFront ? value + old : old + value;
    const OFCondition result = Write(**dataset, tag, text, true);
    if (result.bad()) {
        TW_ERROR("Attribute '" << TagName(tag)
                               << (atFront ? "' could not be modified at the front ("
                                           : "' could not be modified at the end (")
                               << result.text() << ")");
        return false;
    }
    TW_TRACE(done);
    return true;
}

bool DcmAttributeAction::ModifyTagFront(DcmUnicodeDataset** dataset) const
{
    return Modify(dataset, true);
}

bool DcmAttributeAction::ModifyTagEnd(DcmUnicodeDataset** dataset) const
{
    return Modify(dataset, false);
}

bool DcmAttributeAction::ReplaceTag(DcmUnicodeDataset** dataset) const
{
    const OFCondition result = Write(**dataset, tag, value, true);
    if (result.bad()) {
        TW_ERROR("Attribute '" << TagName(tag) << "' could not be replaced (" << result.text() << ")");
        return false;
    }
    TW_TRACE("Attribute replaced");
    return true;
}

bool DcmAttributeAction::ReplaceTagFromTag(DcmUnicodeDataset** dataset) const
{
    // Here the value holds the source tag as text, not a value to write. Text that does not parse
    // is reported as a configuration error, and nothing is written.
    const DcmTagKey source = ParseTagKey(value);
    if (source == kUnsetTag) {
        TW_ERROR("Configuration/Format error: '" << value
                                                 << "' is not a valid DICOM tag to replace from");
        return false;
    }
    QString text;
    const OFCondition read = FindAndGetUnicodeString(**dataset, source, text, false);
    if (read.bad()) {
        // The read's condition text is streamed in place of the line's placeholder: it is
        // outside text and never becomes a format.
        TW_WARN("Source attribute '" << TagName(source) << "' " << TagKeyToText(source)
                                     << " could not be found (" << read.text()
                                     << ") - replacement skipped");
        return false;
    }
    // An empty source counts as failure, so the target keeps its text instead of being blanked.
    if (text.isEmpty()) {
        TW_WARN("Source attribute '" << TagName(source) << "' " << TagKeyToText(source)
                                     << " is empty - replacement skipped");
        return false;
    }
    // The source text is written with the target tag's dictionary VR, not the source's.
    const OFCondition result = Write(**dataset, tag, text, true);
    if (result.bad()) {
        TW_ERROR("Attribute '" << TagName(tag) << "' could not be replaced (" << result.text() << ")");
        return false;
    }
    TW_TRACE("Attribute replaced");
    return true;
}

bool DcmAttributeAction::DeleteTag(DcmUnicodeDataset** dataset) const
{
    // remove() takes the element out of the dataset and returns it to the caller, who then owns
    // it, which is why it is deleted here.
    DcmElement* removed = (*dataset)->remove(tag);
    if (removed != nullptr) {
        delete removed;
        TW_TRACE("DICOM attribute deleted");
    } else {
        TW_TRACE("DICOM attribute is not existing (skipped)");
    }
    // A missing attribute still counts as success, since the attribute is absent either way.
    return true;
}

bool DcmAttributeAction::AddUsername(DcmUnicodeDataset** dataset) const
{
    // Passes true for replaceOld, as ReplaceTag does, so the name takes the place of any earlier
    // value.
    const OFCondition result = Write(**dataset, tag, GetLocalUserName(), true);
    if (result.bad()) {
        TW_ERROR("Username could not be added/replaced (" << result.text() << ")");
        return false;
    }
    TW_TRACE("Username added/replaced");
    return true;
}

bool DcmAttributeAction::AddHostname(DcmUnicodeDataset** dataset) const
{
    const OFCondition result = Write(**dataset, tag, GetLocalHostName(), true);
    if (result.bad()) {
        TW_ERROR("Hostname could not be added/replaced (" << result.text() << ")");
        return false;
    }
    TW_TRACE("Hostname added/replaced");
    return true;
}
