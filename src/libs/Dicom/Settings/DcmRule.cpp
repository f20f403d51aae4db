/*
 * A rule owns its conditions and numbers them from lastConditionId. CheckConditions folds each
 * condition's result with AND or OR and appends the rule's destination when the fold is true.
 * Assign copies the rule's own fields and its conditions but not its TarnwickObject base.
 */
#include "DcmRule.h"

#include "Language/Language.h"
#include "Tools/TarnwickLog.h"

#include <algorithm>

void DcmRule::Assign(const DcmRule& other)
{
    if (this == &other)
        return;
    id = other.id;
    logic = other.logic;
    destination = other.destination;
    lastConditionId = other.lastConditionId;
    conditions = other.conditions;
}

bool DcmRule::AddCondition(DcmRuleCondition& condition)
{
    // Ids always increase and are never reused. For example, with lastConditionId 3, adding gives
    // id 4; deleting it and adding again gives 5.
    condition.id = ++lastConditionId;
    conditions.push_back(condition);
    return true;
}

bool DcmRule::GetCondition(int conditionId, DcmRuleCondition& condition) const
{
    const auto it = std::find_if(conditions.begin(), conditions.end(),
                                 [conditionId](const DcmRuleCondition& c) { return c.id == conditionId; });
    if (it == conditions.end())
        return false;
    condition = *it;
    return true;
}

bool DcmRule::DeleteCondition(int conditionId)
{
    const auto it = std::find_if(conditions.begin(), conditions.end(),
                                 [conditionId](const DcmRuleCondition& c) { return c.id == conditionId; });
    if (it == conditions.end())
        return false;
    conditions.erase(it);
    return true;
}

bool DcmRule::CheckConditions(int mediaId, DcmUnicodeDataset* dataset, QStringList& destinations,
                              const tarnwick::LocalClock& clock) const
{
    // An AND rule starts true, so if every condition is skipped (or there are none) it matches. An
    // OR rule starts false. Any other logic value, such as the default -1, starts false and takes
    // the AND branch, so such a rule never matches.
    bool accumulator = (logic == AND);
    for (const DcmRuleCondition& condition : conditions) {
        const std::optional<bool> raw = condition.Evaluate(mediaId, dataset, clock);
        // A skipped condition neither passes nor fails the rule.
        if (!raw)
            continue;
        // Negation is applied here; Evaluate returns the raw result.
        const bool effective = condition.positive ? *raw : !*raw;
        // There is no short-circuit, so every condition is evaluated and traced.
        if (logic == OR)
            accumulator = accumulator || effective;
        else
            accumulator = accumulator && effective;
    }
    if (accumulator) {
        TW_TRACE("[" << mediaId << "] Conditions of rule " << id
                     << " are matching (destination of rule: " << destination << ")");
        destinations.append(destination);
    }
    // The result is true whether or not the rule matched; the appended destination is what signals
    // a match.
    return true;
}

QString DcmRule::GetLogicText(const CLanguage* language) const
{
    if (language == nullptr)
        return QStringLiteral("unknown");
    if (logic == AND)
        return language->GetText(QStringLiteral("page4_rules_logic_and"));
    if (logic == OR)
        return language->GetText(QStringLiteral("page4_rules_logic_or"));
    return QStringLiteral("unknown");
}
