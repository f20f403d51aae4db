#pragma once
// What the workflow page decides, apart from its widgets: the values it edits, which controls
// each state enables, and how the values go to and from the configuration.
#include <optional>

class CTarnwickConfiguration;

namespace tarnwick::app {

// The profile radios of the page, in their order.
enum WorkflowProfile { kProfileNone = 0, kProfileStandard = 1, kProfileAnonymize = 2 };

// The range of the weak query's number of characters (a query on fewer matches nearly anything).
constexpr int kWeakCharactersMin = 1;
constexpr int kWeakCharactersMax = 64;

struct WorkflowValues {
    bool modifyData = false;
    bool changeInstitution = false;
    bool storeModifications = false;
    int profile = -1;   // a WorkflowProfile, -1 when no radio is chosen
    int level = 0;      // 0 patient, 1 study
    bool sameAccessionNo = false;
    int autoQuery = 0;  // 0 none, 1 worklist, 2 PACS
    bool weakQuery = false;
    int weakCharacters = 3;
};

struct WorkflowEnabling {
    bool changeInstitution = false;
    bool storeModifications = false;
    bool configureInstitution = false;
    bool profiles = false;          // the three profile radios
    bool level = false;
    // "Assign the same accession no." is set only with the standard profile (enabled at patient
    // level, grey at study level with its tick kept); otherwise it keeps the state it had (no
    // value), also while the main switch is off.
    std::optional<bool> sameAccessionNo;
    bool autoQuery = false;
    bool weakQuery = false;
    bool weakCharacters = false;
    bool configureAnonymize = false;
};

WorkflowEnabling ComputeWorkflowEnabling(const WorkflowValues& values);

// The page's values from the configuration; a weak-query count outside the range is brought into
// it, since the page cannot show or store such a value.
WorkflowValues LoadWorkflowValues(const CTarnwickConfiguration& configuration);
void StoreWorkflowValues(const WorkflowValues& values, CTarnwickConfiguration& configuration);

} // namespace tarnwick::app
