#include "options/IgnoreImageLogic.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>

namespace tarnwick::app {

const std::vector<QString>& IgnoreImageSopClassChoices()
{
    static const std::vector<QString> choices = [] {
        std::vector<QString> uids;
        for (int i = 0; i < numberOfDcmLongSCUStorageSOPClassUIDs; ++i)
            uids.push_back(QString::fromLatin1(dcmLongSCUStorageSOPClassUIDs[i]));
        return uids;
    }();
    return choices;
}

QString IgnoreImageSopClassName(const QString& uid)
{
    const QByteArray latin = uid.toLatin1();
    const char* name = dcmFindNameOfUID(latin.constData(), nullptr);
    return name != nullptr ? QString::fromLatin1(name) : QStringLiteral("Unknown class");
}

IgnoreImageVerdict CheckIgnoreSopClass(const DcmIgnoreImageList& filter, const QString& uid,
                                       const std::optional<QString>& formerUid)
{
    if (uid.isEmpty())
        return IgnoreImageVerdict::Incomplete;
    if ((!formerUid || *formerUid != uid) && filter.ExistsSopClass(uid))
        return IgnoreImageVerdict::Duplicate;
    return IgnoreImageVerdict::Accepted;
}

bool EditIgnoreSopClass(DcmIgnoreImageList& filter, const QString& formerUid, const QString& uid)
{
    DcmIgnoreImageList edited = filter;
    if (!edited.RemoveSopClass(formerUid) || !edited.AddSopClass(uid))
        return false;
    filter = edited;
    return true;
}

IgnoreImageVerdict CheckIgnoreAttribute(const DcmIgnoreImageList& filter, const std::optional<DcmTagKey>& tag,
                                        const QString& value, const std::optional<DcmIgnoreAttribute>& former)
{
    if (!tag || value.isEmpty())
        return IgnoreImageVerdict::Incomplete;
    const bool unchanged = former && former->tag == *tag && former->matchValue == value;
    if (!unchanged && filter.ExistsAttribute(*tag, value))
        return IgnoreImageVerdict::Duplicate;
    return IgnoreImageVerdict::Accepted;
}

bool EditIgnoreAttribute(DcmIgnoreImageList& filter, const DcmIgnoreAttribute& former, const DcmIgnoreAttribute& entry)
{
    DcmIgnoreImageList edited = filter;
    if (!edited.RemoveAttribute(former.tag, former.matchValue) || !edited.AddAttribute(entry))
        return false;
    filter = edited;
    return true;
}

} // namespace tarnwick::app
