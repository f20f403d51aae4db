#pragma once
// The list logic of the forwarding rule dialogs, without a widget: rule and condition edits
// with their ids, the destinations offered, and what the rule and condition dialogs accept.
#include "Dicom/Settings/DcmRuleList.h"
#include "Dicom/Settings/DcmStationList.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarnwick::app {

class RuleListEdit {
public:
    explicit RuleListEdit(DcmRuleList rules) : m_rules(std::move(rules)) {}

    const DcmRuleList& Rules() const { return m_rules; }
    // The rule's place in the list; -1 when no rule has the id.
    int PlaceOf(int ruleId) const;

    // Each answers the new rule's or condition's id (ids only grow), -1 when nothing was done.
    int AddRule(DcmRule rule);
    // The edited copy (with its conditions) replaces the rule: it gets a new id and stands last.
    int ReplaceRule(int ruleId, DcmRule edited);
    void RemoveRules(const std::vector<int>& ruleIds);
    // Removes every rule; the ids continue after the last one used, the default destination stays.
    void ResetRules();

    int AddCondition(int ruleId, DcmRuleCondition condition);
    // The edited condition gets a new id and stands last in its rule.
    int ReplaceCondition(int ruleId, int conditionId, DcmRuleCondition edited);
    void RemoveConditions(int ruleId, const std::vector<int>& conditionIds);
    void ResetConditions(int ruleId);

    void SetDefaultDestination(const QString& alias) { m_rules.SetDefaultDestination(alias); }

private:
    DcmRuleList m_rules;
};

// The aliases of the stations with the storage role, sorted without regard to case.
QStringList StorageDestinations(const DcmStationList* stations);
// The place of the entry that equals text exactly (case and all); -1 when none. Never the first
// entry that merely begins with it.
int ExactEntry(const QStringList& entries, const QString& text);

// What the condition dialog's controls hold.
struct ConditionInput {
    int type = -1;          // DcmRuleCondition::eConditionType; -1 none chosen
    int fromHour = -1, toHour = -1;
    int fromDay = -1, toDay = -1;
    bool commonTag = true;  // the tag comes from the common-tag combo
    int commonTagRow = -1;  // row of the common-tag table; -1 none chosen
    QString group, element; // user-defined tag
    QString value;          // compare value
};

// The tag the input names: the common tag's, or the user-defined one (1 to 4 hexadecimal
// digits per part, not (ffff,ffff)); nothing otherwise.
std::optional<DcmTagKey> ConditionTag(const ConditionInput& input);
bool CanConfirmCondition(const ConditionInput& input);
// The controls' values for a condition being edited (common tag when it is one of the table).
ConditionInput ConditionInputOf(const DcmRuleCondition& condition);
// The condition with the input written in; the negation flag and the id are kept, and the
// values of the other types too.
DcmRuleCondition ApplyConditionInput(DcmRuleCondition condition, const ConditionInput& input);

} // namespace tarnwick::app
