/*
 * Decides which workflow controls are enabled from the page's values, and copies those values
 * between the configuration and the page. ComputeWorkflowEnabling starts with everything off and
 * turns controls on only while the main switch is set. LoadWorkflowValues turns stored values the
 * controls cannot show into ones they can, and StoreWorkflowValues writes them back.
 */
#include "options/WorkflowPageRules.h"

#include "Config/CTarnwickConfiguration.h"

#include <algorithm>

namespace tarnwick::app {

WorkflowEnabling ComputeWorkflowEnabling(const WorkflowValues& v)
{
    WorkflowEnabling e;
    // With the main switch off every control stays disabled, and sameAccessionNo has no value, so
    // the checkbox keeps its state.
    if (!v.modifyData)
        return e;
    e.changeInstitution = true;
    e.storeModifications = true;
    e.configureInstitution = v.changeInstitution;
    e.profiles = true;
    if (v.profile == kProfileStandard) {
        e.level = true;
        // Patient level (0) enables it; study level (1) gives false, greying it while its tick
        // stays.
        e.sameAccessionNo = v.level == 0;
        e.autoQuery = true;
        // Only worklist (1) or PACS (2) offer the weak query; none (0) disables it and the
        // character count.
        e.weakQuery = v.autoQuery == 1 || v.autoQuery == 2;
        e.weakCharacters = e.weakQuery && v.weakQuery;
    }
    // Outside the standard branch, the level and query controls stay off for None, Anonymize and
    // -1.
    e.configureAnonymize = v.profile == kProfileAnonymize;
    return e;
}

WorkflowValues LoadWorkflowValues(const CTarnwickConfiguration& c)
{
    WorkflowValues v;
    v.modifyData = c.modifydicomdata;
    v.changeInstitution = c.changeinstitution;
    v.storeModifications = c.storemodifications;
    // An unknown stored profile, such as 5, becomes -1, so no radio is checked.
    v.profile = c.modifyprofile >= kProfileNone && c.modifyprofile <= kProfileAnonymize ? c.modifyprofile : -1;
    // Any level but 1 is read as patient level 0.
    v.level = c.defaultmodifylevel == 1 ? 1 : 0;
    v.sameAccessionNo = c.sameaccessionnoforpatient;
    v.autoQuery = c.defaultmodifyautoquery >= 0 && c.defaultmodifyautoquery <= 2 ? c.defaultmodifyautoquery : 0;
    v.weakQuery = c.weakquery;
    // For example, 0 becomes 1 and 100 becomes 64.
    v.weakCharacters = std::clamp(c.weaknumberofcharacter, kWeakCharactersMin, kWeakCharactersMax);
    return v;
}

void StoreWorkflowValues(const WorkflowValues& v, CTarnwickConfiguration& c)
{
    c.modifydicomdata = v.modifyData;
    c.changeinstitution = v.changeInstitution;
    c.storemodifications = v.storeModifications;
    // No radio chosen keeps what was stored (the page offers no "not configured").
    if (v.profile >= kProfileNone)
        c.modifyprofile = v.profile;
    c.defaultmodifylevel = v.level;
    c.sameaccessionnoforpatient = v.sameAccessionNo;
    c.defaultmodifyautoquery = v.autoQuery;
    c.weakquery = v.weakQuery;
    c.weaknumberofcharacter = v.weakCharacters;
}

} // namespace tarnwick::app
