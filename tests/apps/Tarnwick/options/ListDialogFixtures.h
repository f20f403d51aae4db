/*
 * Builds ready-made, populated settings objects for the options list dialogs: stations, forwarding
 * rules, anonymisation profiles, attribute actions, extension filters and an ignore-image filter.
 * Each function returns a fresh object by value, so callers share no state and may call them in
 * any order. Rules() builds its conditions through Condition(), and its destinations use the
 * aliases that Stations() gives its stations.
 */
#pragma once
// A few entries for each list dialog of the options, as a user would have set them up.
#include "OptionsDialogTestSupport.h"

#include "options/AnonymProfileLogic.h"
#include "options/StationsDlg.h"

#include "Dicom/Settings/CExtensionFilterList.h"
#include "Dicom/Settings/DcmAnonymProfileList.h"
#include "Dicom/Settings/DcmAttributeList.h"
#include "Dicom/Settings/DcmIgnoreImageList.h"
#include "Dicom/Settings/DcmRuleList.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>

namespace listfixtures {

using namespace tarnwick::app;
using optionstest::MakeStation;

inline StationSettings Stations()
{
    StationSettings settings;
    settings.stations.AddStation(MakeStation("Main archive", "ARCHIVE", true, true));
    settings.stations.AddStation(MakeStation("CT workstation", "CT_WS", true));
    settings.stations.AddStation(MakeStation("Worklist server", "RIS", false, false, true, "ris.hospital.example", 11112));
    // The defaults name stations by the AE titles passed to MakeStation, not by their aliases.
    settings.stations.SetDefaultPacsAe("ARCHIVE");
    settings.stations.SetDefaultWorklistAe("RIS");
    return settings;
}

inline DcmRuleCondition Condition(int type)
{
    DcmRuleCondition condition;
    condition.SetType(type);
    // Each known type gets fields of its own; any other type only gets a tag.
    if (type == DcmRuleCondition::TAGCOMPARE) {
        condition.SetTag(DCM_Modality);
        condition.SetCompareValue(QStringLiteral("CT"));
    } else if (type == DcmRuleCondition::TIMESPAN) {
        // The start hour of 22 lies after the end hour of 6, and the condition is made negative.
        condition.SetTimeStart(22);
        condition.SetTimeEnd(6);
        condition.SetPositive(false);
    } else if (type == DcmRuleCondition::DAYSOFTHEWEEK) {
        condition.SetDayStart(1);
        condition.SetDayEnd(5);
    } else {
        condition.SetTag(DCM_AccessionNumber);
    }
    return condition;
}

inline DcmRuleList Rules()
{
    DcmRuleList rules;
    // The counter runs across both rules, so the first rule gets types 0 and 1 and the second gets
    // 2 and 3, each value once.
    int type = 0;
    for (const char* destination : {"Main archive", "CT workstation"}) {
        DcmRule rule;
        rule.SetDestination(QString::fromLatin1(destination));
        rule.SetLogic(DcmRule::AND);
        for (int i = 0; i < 2; ++i) {
            DcmRuleCondition condition = Condition(type++ % 4);
            rule.AddCondition(condition);
        }
        rules.AddRule(rule);
    }
    // Rule destinations and the default use station aliases, matching the aliases in Stations().
    rules.SetDefaultDestination(QStringLiteral("Main archive"));
    return rules;
}

inline DcmAnonymProfile Profile(const char* name)
{
    DcmAnonymProfile profile;
    profile.name = QString::fromLatin1(name);
    for (const DcmTagKey& tag : {DCM_PatientName, DCM_PatientID, DCM_PatientBirthDate, DCM_InstitutionName})
        AddAnonymAttribute(profile, tag);
    return profile;
}

inline DcmAnonymProfileList Profiles()
{
    DcmAnonymProfileList list;
    list.AddProfile(Profile("Teaching"));
    list.AddProfile(Profile("Research study"));
    // Marks id 0 as current; neither profile is given an id here.
    list.SetCurrentProfileId(0);
    return list;
}

inline DcmAttributeList Actions()
{
    DcmAttributeList list;
    list.GetActionList().AddAction({DcmAttributeAction::REPLACETAG, DCM_InstitutionName, QStringLiteral("City Hospital")});
    list.GetActionList().AddAction({DcmAttributeAction::DELETETAG, DCM_ReferringPhysicianName, QString()});
    list.GetActionList().AddAction({DcmAttributeAction::MODIFYTAGFRONT, DCM_StudyDescription, QStringLiteral("EXT ")});
    return list;
}

inline CExtensionFilterList Extensions()
{
    CExtensionFilterList list;
    // RemoveAll clears whatever the constructed list starts with, so the dialog sees only the
    // three entries added below.
    list.RemoveAll();
    list.Add({QStringLiteral(".exe"), QStringLiteral("Programs")});
    list.Add({QStringLiteral(".pdf"), QStringLiteral("Reports")});
    list.Add({QStringLiteral(".txt"), QStringLiteral("Text files")});
    return list;
}

inline DcmIgnoreImageList IgnoreFilter()
{
    DcmIgnoreImageList filter;
    filter.AddSopClass(QString::fromLatin1(UID_SecondaryCaptureImageStorage));
    // A made-up UID sits beside the toolkit's Secondary Capture UID.
    filter.AddSopClass(QStringLiteral("1.2.3.4.5"));
    filter.AddAttribute({DCM_Modality, QStringLiteral("OT")});
    filter.AddAttribute({DCM_ImageType, QStringLiteral("LOCALIZER")});
    return filter;
}

} // namespace listfixtures
