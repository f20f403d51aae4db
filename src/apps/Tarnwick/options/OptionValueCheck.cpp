#include "options/OptionValueCheck.h"

#include "common/RefusedValue.h"
#include "wizard/AnonymRows.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Model/DcmValueCheck.h"
#include "Dicom/Settings/DcmAttributeAction.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dctag.h>

namespace tarnwick::app {

namespace {

QString Text(const CLanguage* language, const char* key)
{
    static const CTarnwickLanguage builtIn;
    return (language != nullptr ? *language : builtIn).GetText(QString::fromLatin1(key));
}

QString TagName(const DcmTagKey& tag)
{
    return QString::fromLatin1(DcmTag(tag).getTagName());
}

// The attribute as a line of the start's message names it: its name and its tag.
QString TagLabel(const DcmTagKey& tag)
{
    return TagName(tag) + QLatin1Char(' ') + QString::fromLatin1(tag.toString().c_str());
}

bool WritesWholeValue(int type)
{
    return type == DcmAttributeAction::ADDTAG || type == DcmAttributeAction::REPLACETAG;
}

bool WritesPart(int type)
{
    return type == DcmAttributeAction::MODIFYTAGFRONT || type == DcmAttributeAction::MODIFYTAGEND;
}

} // namespace

QString RefusedWholeValue(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                          const QString& typed, QString& stored)
{
    QString normalised;
    const bool inForm = AnonymRows::NormaliseValue(DcmTag(tag).getEVR(), typed, normalised);
    const QString refused = RefusedValueText(language, label, tag, typed, inForm ? &normalised : nullptr);
    if (refused.isEmpty())
        stored = inForm ? normalised : typed;
    return refused;
}

QString RefusedValuePart(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                         const QString& part)
{
    if (CheckValueForTag(tag, part).kind == DcmValueFault::FORM)
        return UnwritableCharacterText(language, label, tag, part);
    return RefusedValueText(language, label, tag, part);
}

QString RefusedActionValue(const CLanguage* language, const DcmAttributeAction& action, QString& stored)
{
    stored = action.value;
    if (WritesWholeValue(action.type))
        return RefusedWholeValue(language, TagName(action.tag), action.tag, action.value, stored);
    if (WritesPart(action.type))
        return RefusedValuePart(language, TagName(action.tag), action.tag, action.value);
    return {};
}

QStringList StoredValueFaults(const CTarnwickConfiguration& configuration, const CLanguage* language)
{
    // Checked as written: a stored value is not brought into form on its way out.
    QStringList faults;
    const auto whole = [&](const QString& label, const DcmTagKey& tag, const QString& value) {
        if (QString text = RefusedValueText(language, label, tag, value); !text.isEmpty())
            faults.append(text);
    };
    for (const DcmAnonymProfile& profile : configuration.anonymizeparams.profiles)
        for (const DcmAnonymAttribute& rule : profile.attributes)
            if (rule.action == DcmAnonymAttribute::VALUE)
                whole(Text(language, "startup_storedvalue_profile").arg(profile.name, TagLabel(rule.tag)), rule.tag,
                      rule.newValue);
    for (const DcmAttributeAction& action : configuration.attributeactionlist.GetActionList().GetActions()) {
        const QString label = Text(language, "startup_storedvalue_action").arg(TagLabel(action.tag));
        if (WritesWholeValue(action.type))
            whole(label, action.tag, action.value);
        else if (WritesPart(action.type))
            if (QString text = RefusedValuePart(language, label, action.tag, action.value); !text.isEmpty())
                faults.append(text);
    }
    const sInstitution& institution = configuration.institution;
    const struct {
        const char* key;
        DcmTagKey tag;
        const QString& value;
    } entries[] = {{"page3_institution_name", DCM_InstitutionName, institution.name},
                   {"page3_institution_department", DCM_InstitutionalDepartmentName, institution.department},
                   {"page3_institution_address", DCM_InstitutionAddress, institution.address}};
    for (const auto& entry : entries)
        whole(Text(language, "startup_storedvalue_institution").arg(Text(language, entry.key)), entry.tag, entry.value);
    return faults;
}

} // namespace tarnwick::app
