/*
 * Holds the rules and list operations behind the ignore-images dialogs, apart from any widget.
 * Each filter list is copied into a ListEditorLogic whose key function decides when two entries
 * count as the same. An edit runs on that copy, and only when it reports Done are the copy's
 * records written back through the Set functions, which clear a list and add each entry in turn.
 * The Check functions give the verdict an entry dialog's OK acts on: Incomplete, Duplicate or
 * Accepted.
 */
#include "options/IgnoreImageLogic.h"

#include "options/OptionsTexts.h"

#include "Dicom/Settings/ParseTagKey.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>

namespace tarnwick::app {

const std::vector<QString>& IgnoreImageSopClassChoices()
{
    // Built once, on the first call, from the toolkit's table of storage SOP class UIDs, in the
    // table's order; later calls return the same vector.
    static const std::vector<QString> choices = [] {
        std::vector<QString> uids;
        for (int i = 0; i < numberOfDcmLongSCUStorageSOPClassUIDs; ++i)
            uids.push_back(QString::fromLatin1(dcmLongSCUStorageSOPClassUIDs[i]));
        return uids;
    }();
    return choices;
}

QString IgnoreImageSopClassName(const QString& uid, const CLanguage* language)
{
    // The Latin-1 bytes are kept in a named local so the pointer handed to the toolkit stays valid
    // for the whole call.
    const QByteArray latin = uid.toLatin1();
    // dcmFindNameOfUID returns the given default, here null, for a UID it does not know, and that
    // null selects the language text below.
    const char* name = dcmFindNameOfUID(latin.constData(), nullptr);
    return name != nullptr ? QString::fromLatin1(name) : OptionsTexts(language)("page2_ignoreimages_sop_unknownclass");
}

ListEditorLogic<QString> IgnoreSopClassListLogic(const DcmIgnoreImageList& filter)
{
    ListEditorLogic<QString>::Options options;
    // Two SOP class entries are the same when their UID strings are equal.
    options.key = [](const QString& uid) { return uid; };
    const QStringList& uids = filter.GetSopClassList();
    return ListEditorLogic<QString>(std::vector<QString>(uids.begin(), uids.end()), options);
}

ListEditorLogic<DcmIgnoreAttribute> IgnoreAttributeListLogic(const DcmIgnoreImageList& filter)
{
    ListEditorLogic<DcmIgnoreAttribute>::Options options;
    options.key = [](const DcmIgnoreAttribute& entry) {
        // The newline keeps the tag text and the match value from running together, so the same
        // tag with values A and B gives two different keys.
        return TagKeyToText(entry.tag) + QLatin1Char('\n') + entry.matchValue;
    };
    return ListEditorLogic<DcmIgnoreAttribute>(filter.GetAttributes(), options);
}

void SetIgnoreSopClasses(DcmIgnoreImageList& filter, const std::vector<QString>& uids)
{
    // Clearing first leaves the filter with exactly these UIDs, in this order, rather than adding
    // them to the old ones.
    filter.ClearSopClasses();
    for (const QString& uid : uids)
        filter.AddSopClass(uid);
}

void SetIgnoreAttributes(DcmIgnoreImageList& filter, const std::vector<DcmIgnoreAttribute>& attributes)
{
    filter.ClearAttributes();
    for (const DcmIgnoreAttribute& entry : attributes)
        filter.AddAttribute(entry);
}

IgnoreImageVerdict CheckIgnoreSopClass(const DcmIgnoreImageList& filter, const QString& uid,
                                       const std::optional<QString>& formerUid)
{
    // An empty UID is Incomplete before any duplicate lookup is made.
    if (uid.isEmpty())
        return IgnoreImageVerdict::Incomplete;
    // When adding, with no former UID, any UID already listed is a Duplicate. When editing,
    // keeping the UID is allowed: editing X to X is Accepted although X is listed, while editing X
    // to Y with Y listed is a Duplicate.
    if ((!formerUid || *formerUid != uid) && filter.ExistsSopClass(uid))
        return IgnoreImageVerdict::Duplicate;
    return IgnoreImageVerdict::Accepted;
}

bool EditIgnoreSopClass(DcmIgnoreImageList& filter, const QString& formerUid, const QString& uid)
{
    // Works on a copy of the list, so when ReplaceFirst gives anything other than Done, the filter
    // is left as it was and false is returned.
    ListEditorLogic<QString> logic = IgnoreSopClassListLogic(filter);
    if (logic.ReplaceFirst([&formerUid](const QString& listed) { return listed == formerUid; }, uid)
        != ListEditResult::Done)
        return false;
    SetIgnoreSopClasses(filter, logic.Records());
    return true;
}

IgnoreImageVerdict CheckIgnoreAttribute(const DcmIgnoreImageList& filter, const std::optional<DcmTagKey>& tag,
                                        const QString& value, const std::optional<DcmIgnoreAttribute>& former)
{
    if (!tag || value.isEmpty())
        return IgnoreImageVerdict::Incomplete;
    // True only when editing and both tag and value equal the former entry; changing just the
    // value to one already listed under that tag is a Duplicate.
    const bool unchanged = former && former->tag == *tag && former->matchValue == value;
    if (!unchanged && filter.ExistsAttribute(*tag, value))
        return IgnoreImageVerdict::Duplicate;
    return IgnoreImageVerdict::Accepted;
}

bool EditIgnoreAttribute(DcmIgnoreImageList& filter, const DcmIgnoreAttribute& former, const DcmIgnoreAttribute& entry)
{
    ListEditorLogic<DcmIgnoreAttribute> logic = IgnoreAttributeListLogic(filter);
    // Finds the former entry by tag and value, the same pair the list key is made of.
    const auto same = [&former](const DcmIgnoreAttribute& listed) {
        return listed.tag == former.tag && listed.matchValue == former.matchValue;
    };
    if (logic.ReplaceFirst(same, entry) != ListEditResult::Done)
        return false;
    SetIgnoreAttributes(filter, logic.Records());
    return true;
}

} // namespace tarnwick::app
