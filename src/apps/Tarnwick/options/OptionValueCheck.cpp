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

// What no value holding part can be; whether a date or a number comes out depends on the
// instance's own value.
QString PartFault(const CLanguage* language, const QString& label, const DcmTagKey& tag, const QString& part)
{
    if (CheckValueForTag(tag, part).kind == DcmValueFault::FORM)
        return UnwritableCharacterText(language, label, tag, part);
    return RefusedValueText(language, label, tag, part);
}

// A caption of the options as a sentence quotes it: without its keyboard mark.
QString Caption(const CLanguage* language, const char* key)
{
    return Text(language, key).remove(QLatin1Char('&'));
}

} // namespace

QString RefusedWholeValue(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                          const QString& typed, QString& stored, bool hadValue)
{
    // Taken as the wizard's pages take it: a code string in upper case.
    const QString value = TypedValueForTag(tag, typed);
    QString normalised;
    const bool inForm = AnonymRows::NormaliseValue(DcmTag(tag).getEVR(), value, normalised);
    const QString fault = RefusedValueText(language, label, tag, value, inForm ? &normalised : nullptr);
    const QString refused = hadValue ? ValueKeptText(language, fault) : fault;
    if (refused.isEmpty())
        stored = inForm ? normalised : value;
    return refused;
}

QString RefusedValuePart(const CLanguage* language, const QString& label, const DcmTagKey& tag,
                         const QString& typed, QString& stored, bool hadValue)
{
    // A part of a code string is a code string too.
    const QString part = TypedValueForTag(tag, typed);
    const QString fault = PartFault(language, label, tag, part);
    const QString refused = hadValue ? ValueKeptText(language, fault) : fault;
    if (refused.isEmpty())
        stored = part;
    return refused;
}

QString RefusedActionValue(const CLanguage* language, const DcmAttributeAction& action, QString& stored,
                           bool hadValue)
{
    stored = action.value;
    if (WritesWholeValue(action.type))
        return RefusedWholeValue(language, TagName(action.tag), action.tag, action.value, stored, hadValue);
    if (WritesPart(action.type))
        return RefusedValuePart(language, TagName(action.tag), action.tag, action.value, stored, hadValue);
    return {};
}

StoredValueReport StoredValueFaults(const CTarnwickConfiguration& configuration, const CLanguage* language)
{
    // Checked as written: a stored value is not brought into form on its way out.
    StoredValueReport report;
    const auto found = [&report](const QString& text) {
        if (text.isEmpty())
            return false;
        report.faults.append(text);
        return true;
    };
    const auto whole = [&](const QString& label, const DcmTagKey& tag, const QString& value) {
        return found(RefusedValueText(language, label, tag, value));
    };
    bool inProfile = false;
    for (const DcmAnonymProfile& profile : configuration.anonymizeparams.profiles)
        for (const DcmAnonymAttribute& rule : profile.attributes)
            if (rule.action == DcmAnonymAttribute::VALUE)
                inProfile |= whole(Text(language, "startup_storedvalue_profile").arg(profile.name, TagLabel(rule.tag)),
                                   rule.tag, rule.newValue);
    bool inAction = false;
    for (const DcmAttributeAction& action : configuration.attributeactionlist.GetActionList().GetActions()) {
        const QString label = Text(language, "startup_storedvalue_action").arg(TagLabel(action.tag));
        if (WritesWholeValue(action.type))
            inAction |= whole(label, action.tag, action.value);
        else if (WritesPart(action.type))
            inAction |= found(PartFault(language, label, action.tag, action.value));
    }
    const sInstitution& institution = configuration.institution;
    const struct {
        const char* key;
        DcmTagKey tag;
        const QString& value;
    } entries[] = {{"page3_institution_name", DCM_InstitutionName, institution.name},
                   {"page3_institution_department", DCM_InstitutionalDepartmentName, institution.department},
                   {"page3_institution_address", DCM_InstitutionAddress, institution.address}};
    bool inInstitution = false;
    for (const auto& entry : entries)
        inInstitution |= whole(Text(language, "startup_storedvalue_institution").arg(Text(language, entry.key)),
                               entry.tag, entry.value);

    // Where each kind is typed again, by the captions the options show; a button there is
    // usable once the switch beside it is on.
    const auto caption = [language](const char* key) { return Caption(language, key); };
    if (inProfile)
        report.places.append(Text(language, "startup_storedvalue_whereprofile")
                                 .arg(caption("page3_workflow"), caption("page3_modifydata"),
                                      caption("page3_anonymizeprofile"), caption("page3_configureanonymize"),
                                      caption("page3_anonymize_anonymizeprofile_attribute_newvalue")));
    if (inAction)
        report.places.append(Text(language, "startup_storedvalue_whereaction")
                                 .arg(caption("page6_advanced"), caption("page6_modifyattributes"),
                                      caption("page6_configureattributes"), caption("page6_attributedlg_value")));
    if (inInstitution)
        report.places.append(Text(language, "startup_storedvalue_whereinstitution")
                                 .arg(caption("page3_workflow"), caption("page3_modifydata"),
                                      caption("page3_changeinstitution"), caption("page3_configureinstitution")));
    return report;
}

} // namespace tarnwick::app
