/*
 * Free functions over an anonymisation profile list and its profiles, called by the profile
 * dialogs. Lookups by id guard removal and ticking, new profiles and rules get neutral defaults,
 * and a profile is normalised before OK stores it. None of them keeps state; each works only on
 * the list or profile passed in. The tag (ffff,ffff) serves as the "no tag" marker throughout: an
 * empty source-tag cell gives it, a new rule's source tag starts as it, and rules that do not copy
 * are reset to it.
 */
#include "options/AnonymProfileLogic.h"

#include "Dicom/Settings/ParseTagKey.h"
#include "Language/TarnwickLanguage.h"

#include <algorithm>

namespace tarnwick::app {

namespace {

// A parsed tag equal to this marker is treated as refused in ParseAnonymSourceTag, so an accepted
// source cell only yields it when the cell is empty.
const DcmTagKey kNoTag(0xffff, 0xffff);

// Linear search by id; false on an empty list.
bool Exists(const DcmAnonymProfileList& list, int profileId)
{
    return std::any_of(list.profiles.begin(), list.profiles.end(),
                       [profileId](const DcmAnonymProfile& p) { return p.id == profileId; });
}

} // namespace

bool HasActiveAnonymProfile(const DcmAnonymProfileList& list)
{
    // False when currentProfileId names no profile, as after its removal or on an empty list.
    return Exists(list, list.currentProfileId);
}

bool CanRemoveAnonymProfile(const DcmAnonymProfileList& list, int profileId)
{
    // Unknown ids are refused as well as the ticked one, so RemoveProfile is only asked for an id
    // the list holds.
    return Exists(list, profileId) && profileId != list.currentProfileId;
}

bool RemoveAnonymProfile(DcmAnonymProfileList& list, int profileId)
{
    // RemoveProfile runs only after the check passes, and its own result becomes the answer.
    return CanRemoveAnonymProfile(list, profileId) && list.RemoveProfile(profileId);
}

bool SetActiveAnonymProfile(DcmAnonymProfileList& list, int profileId)
{
    if (!Exists(list, profileId))
        return false;
    list.SetCurrentProfileId(profileId);
    // The id is read back rather than assumed, so false also comes out if SetCurrentProfileId does
    // not take it.
    return list.currentProfileId == profileId;
}

DcmAnonymProfile NewAnonymProfile(const QString& name, const DcmAnonymProfileList* list, std::optional<int> copyFrom)
{
    DcmAnonymProfile profile;
    // On a failed lookup the profile is replaced by a default one, so nothing GetProfile wrote is
    // used; with no list or no copyFrom the default stays.
    if (list != nullptr && copyFrom && !list->GetProfile(*copyFrom, profile))
        profile = DcmAnonymProfile();
    // -1 keeps a copy from carrying the source profile's id.
    profile.id = -1;
    profile.name = name;
    return profile;
}

int AddAnonymAttribute(DcmAnonymProfile& profile, const DcmTagKey& tag)
{
    DcmAnonymAttribute attribute;
    attribute.SetTag(tag);
    attribute.level = DcmAnonymAttribute::PATIENT;
    attribute.action = DcmAnonymAttribute::NONE;
    attribute.SetSourceTag(kNoTag);
    return profile.AddAttribute(attribute);
}

bool AnonymActionAllowed(DcmEVR vr, int action)
{
    switch (action) {
    case DcmAnonymAttribute::EDIT:
    case DcmAnonymAttribute::COPY:
    case DcmAnonymAttribute::VALUE:
        return vr != EVR_SQ;
    case DcmAnonymAttribute::JANUARYFIRST:
    case DcmAnonymAttribute::TODAY:
        return vr == EVR_DA || vr == EVR_DT || vr == EVR_UN;
    case DcmAnonymAttribute::MIDNIGHT:
    case DcmAnonymAttribute::NOW:
        return vr == EVR_DT || vr == EVR_TM || vr == EVR_UN;
    case DcmAnonymAttribute::NONE:
    case DcmAnonymAttribute::DELETE:
        return true;
    default:
        return false;
    }
}

QString AnonymTagName(const DcmTagKey& tag, const CTarnwickLanguage* language)
{
    const Uint16 group = tag.getGroup();
    const auto text = [language](const char* key) {
        // Without a language the key itself is shown.
        return language != nullptr ? language->GetText(QString::fromLatin1(key)) : QString::fromLatin1(key);
    };
    if (tag == kNoTag)
        return text("page3_anonymize_anonymizeprofile_unknowntag");
    // In DICOM, odd groups above 0007 are private. Example: (0009,0010) gets the private text,
    // (0010,0010) the dictionary name.
    if ((group & 1) != 0 && group > 0x0007 && group != 0xffff)
        return text("page3_anonymize_anonymizeprofile_privatetag");
    return QString::fromLatin1(DcmTag(tag).getTagName());
}

std::optional<DcmTagKey> ParseAnonymSourceTag(const QString& text)
{
    const QString trimmed = text.trimmed();
    // An empty cell is accepted as "no source tag", unlike a refused text.
    if (trimmed.isEmpty())
        return kNoTag;
    const DcmTagKey tag = ParseTagKey(trimmed);
    if (tag == kNoTag)
        return std::nullopt;
    return tag;
}

DcmAnonymProfile FinishAnonymProfile(const DcmAnonymProfile& profile)
{
    DcmAnonymProfile result = profile;
    for (DcmAnonymAttribute& attribute : result.attributes) {
        // Values the action ignores are cleared, so the stored profile keeps only what each rule
        // uses; a COPY rule's source tag is set again from its own stored value.
        if (attribute.action != DcmAnonymAttribute::VALUE)
            attribute.newValue.clear();
        if (attribute.action != DcmAnonymAttribute::COPY)
            attribute.SetSourceTag(kNoTag);
        else
            attribute.SetSourceTag(DcmTagKey(attribute.sourceTag));
    }
    return result;
}

} // namespace tarnwick::app
