#include "options/OptionValueCheck.h"

#include "common/RefusedValue.h"
#include "wizard/AnonymRows.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Settings/DcmAccessionNumberFormat.h"
#include "Dicom/Model/DcmValueCheck.h"
#include "Dicom/Settings/DcmAttributeAction.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dctag.h>

#include <string>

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

// The refusal of the template's prefix and of its suffix (in that order, each by its field's
// caption) for a character the attribute does not take: it is in every number the template
// makes. Too many characters are judged on the whole number instead.
QStringList RefusedTemplateCharacters(const CLanguage* language, const DcmAccessionNumberFormat& format)
{
    const DcmTagKey tag = DCM_AccessionNumber;
    const struct {
        const char* label;
        const QString& text;
    } parts[] = {{"page4_accessionnodlg_prefix", format.prefix}, {"page4_accessionnodlg_suffix", format.suffix}};
    QStringList refusals;
    for (const auto& part : parts) {
        if (CheckValueForTag(tag, part.text).kind == DcmValueFault::LENGTH)
            continue;
        if (QString refused = RefusedValueText(language, Caption(language, part.label), tag, part.text);
            !refused.isEmpty())
            refusals.append(refused);
    }
    return refusals;
}

// The length fault of value alone: a character tag does not take counts as one it takes, so that
// a backslash typed does not hide that the value is too long as well.
DcmValueFault LengthFault(const DcmTagKey& tag, const QString& value)
{
    std::u32string points;
    for (const uint point : value.toUcs4()) {
        const char32_t one = point;
        const DcmValueFault::Kind kind = CheckValueForTag(tag, QString::fromUcs4(&one, 1)).kind;
        const bool refused =
            kind == DcmValueFault::BACKSLASH || kind == DcmValueFault::CONTROL || kind == DcmValueFault::CHARACTER;
        points += refused ? U'x' : one;
    }
    return CheckValueForTag(tag, QString::fromStdU32String(points));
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

QString RefusedAccessionNumberTemplate(const CLanguage* language, const DcmAccessionNumberFormat& format)
{
    const DcmTagKey tag = DCM_AccessionNumber;
    if (const QStringList refused = RefusedTemplateCharacters(language, format); !refused.isEmpty())
        return ValueKeptText(language, refused.front());
    // The shortest number the template makes: the date and time always have 14 digits, a login
    // name at least one character.
    const QString shortest = format.prefix + (format.useDateTime ? QString(14, QLatin1Char('0')) : QString())
                             + (format.useUserName ? QStringLiteral("u") : QString()) + format.suffix;
    const DcmValueFault fault = CheckValueForTag(tag, shortest);
    const QString label = Caption(language, "page4_accessionnodlg_title");
    if (fault.kind == DcmValueFault::LENGTH)
        return ValueKeptText(language, Text(language, "value_refused_templatelength")
                                           .arg(label, QString::number(fault.length), QString::number(fault.limit)));
    return RefusedValueKeptText(language, label, tag, shortest);
}

QString AccessionNumberSampleWarning(const CLanguage* language, const DcmAccessionNumberFormat& format,
                                     const QString& sample)
{
    // A refused character first, in the words OK refuses it with, since OK takes nothing then.
    QStringList lines;
    for (const QString& refused : RefusedTemplateCharacters(language, format))
        lines.append(Text(language, "page4_accessionnodlg_samplecharacter").arg(refused));
    const bool okRefuses = !lines.isEmpty();
    const DcmValueFault fault = LengthFault(DCM_AccessionNumber, sample);
    if (fault.kind == DcmValueFault::LENGTH) {
        QString warning = Text(language, "page4_accessionnodlg_sampletoolong")
                              .arg(QString::number(fault.length), QString::number(fault.limit),
                                   Caption(language, "process_reconcilation_automaticaccessionno"));
        // What the template holds besides the login name, counted as the attribute counts.
        const qsizetype fixed =
            format.prefix.toUcs4().size() + format.suffix.toUcs4().size() + (format.useDateTime ? 14 : 0);
        const qsizetype loginRoom = fault.limit - fixed;
        warning += QLatin1Char(' ');
        // While a character is refused OK takes nothing: only the room a login name has is told.
        const char* loginKey = okRefuses ? "page4_accessionnodlg_sampleloginroom" : "page4_accessionnodlg_samplelogin";
        if (format.useUserName && loginRoom >= 1)
            warning += Text(language, loginKey).arg(loginRoom);
        else
            warning += Text(language, "page4_accessionnodlg_samplenone");
        lines.append(warning);
    }
    // A paragraph each, to be told apart.
    return lines.join(QStringLiteral("\n\n"));
}

QString AccessionNumberTemplatePlace(const CLanguage* language)
{
    return Text(language, "process_reconcilation_accessiontemplate")
        .arg(Caption(language, "page4_title"), Caption(language, "page4_configureaccessionno"),
             Caption(language, "page4_accessionnodlg_prefix"), Caption(language, "page4_accessionnodlg_suffix"),
             Caption(language, "page4_accessionnodlg_datetime"), Caption(language, "page4_accessionnodlg_username"));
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
    // usable once the switch beside it is on. A switch or choice the way there changes is named
    // with what the settings hold now, to be put back before the options are saved: left as the
    // way there set it, it would change every later medium.
    const auto caption = [language](const char* key) { return Caption(language, key); };
    const auto putBack = [&](const char* key, const QStringList& steps) {
        if (steps.isEmpty())
            return QString();
        return QLatin1Char(' ')
               + Text(language, key).arg(caption("ok_btn"), caption("apply_btn"), steps.join(QStringLiteral("; ")));
    };
    const auto untick = [&](const char* key) { return Text(language, "startup_storedvalue_untick").arg(caption(key)); };
    QStringList modifyData;
    if (!configuration.modifydicomdata)
        modifyData.append(untick("page3_modifydata"));
    if (inProfile) {
        // A stored choice outside the three radios works as "no profile".
        const char* chosen = configuration.modifyprofile == 1   ? "page3_defaultprofile"
                             : configuration.modifyprofile == 2 ? nullptr
                                                                : "page3_noprofile";
        QStringList steps;
        if (chosen != nullptr)
            steps.append(Text(language, "startup_storedvalue_choose").arg(caption(chosen)));
        steps.append(modifyData); // last: it makes the radios unusable
        report.places.append(Text(language, "startup_storedvalue_whereprofile")
                                 .arg(caption("page3_workflow"), caption("page3_modifydata"),
                                      caption("page3_anonymizeprofile"), caption("page3_configureanonymize"),
                                      caption("page3_anonymize_anonymizeprofile_attribute_newvalue"))
                             + putBack("startup_storedvalue_putbackprofile", steps));
    }
    if (inAction) {
        QStringList steps;
        if (!configuration.modifyattributes)
            steps.append(untick("page6_modifyattributes"));
        report.places.append(Text(language, "startup_storedvalue_whereaction")
                                 .arg(caption("page6_advanced"), caption("page6_modifyattributes"),
                                      caption("page6_configureattributes"), caption("page6_attributedlg_value"))
                             + putBack("startup_storedvalue_putbackaction", steps));
    }
    if (inInstitution) {
        QStringList steps;
        if (!configuration.changeinstitution)
            steps.append(untick("page3_changeinstitution"));
        steps.append(modifyData);
        report.places.append(Text(language, "startup_storedvalue_whereinstitution")
                                 .arg(caption("page3_workflow"), caption("page3_modifydata"),
                                      caption("page3_changeinstitution"), caption("page3_configureinstitution"))
                             + putBack("startup_storedvalue_putbackinstitution", steps));
    }
    return report;
}

} // namespace tarnwick::app
