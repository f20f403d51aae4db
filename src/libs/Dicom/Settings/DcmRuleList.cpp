/*
 * An ordered list of forwarding rules, numbered from lastRuleId and looked up by id with a linear
 * search. Copying, adding and fetching rules all go through DcmRule::Assign, so the list and its
 * callers never share rule objects. The per-id methods forward to the matching rule and return
 * false when no rule has that id. CheckDataset runs every rule and collects destinations.
 */
#include "DcmRuleList.h"

#include "Tools/TarnwickLog.h"

#include <algorithm>

void DcmRuleList::Assign(const DcmRuleList& other)
{
    if (this == &other)
        return;
    lastRuleId = other.lastRuleId;
    defaultDestination = other.defaultDestination;
    // Each rule is rebuilt through Assign rather than copied as a whole, so only the fields Assign
    // covers are carried over.
    rules.clear();
    for (const DcmRule& rule : other.rules) {
        DcmRule copy;
        copy.Assign(rule);
        rules.push_back(std::move(copy));
    }
}

DcmRule* DcmRuleList::Find(int ruleId)
{
    const auto it = std::find_if(rules.begin(), rules.end(),
                                 [ruleId](const DcmRule& rule) { return rule.id == ruleId; });
    return it == rules.end() ? nullptr : &*it;
}

const DcmRule* DcmRuleList::Find(int ruleId) const
{
    // The const overload reuses the non-const search, which changes nothing.
    return const_cast<DcmRuleList*>(this)->Find(ruleId);
}

bool DcmRuleList::AddRule(DcmRule& rule)
{
    // The caller's rule gets the new id before it is copied, so the caller knows the id while
    // later edits to its object do not reach the list. Ids are never reused, even after
    // DeleteRule.
    rule.id = ++lastRuleId;
    DcmRule copy;
    copy.Assign(rule);
    rules.push_back(std::move(copy));
    return true;
}

bool DcmRuleList::AddCondition(int ruleId, DcmRuleCondition& condition)
{
    DcmRule* rule = Find(ruleId);
    // When the rule is unknown the condition is not numbered and keeps its id.
    return rule != nullptr && rule->AddCondition(condition);
}

bool DcmRuleList::GetRule(int ruleId, DcmRule& rule) const
{
    const DcmRule* found = Find(ruleId);
    if (found == nullptr)
        return false;
    // Overwrites the caller's rule fields and its conditions.
    rule.Assign(*found);
    return true;
}

bool DcmRuleList::GetCondition(int ruleId, int conditionId, DcmRuleCondition& condition) const
{
    const DcmRule* rule = Find(ruleId);
    return rule != nullptr && rule->GetCondition(conditionId, condition);
}

bool DcmRuleList::DeleteRule(int ruleId)
{
    const auto it = std::find_if(rules.begin(), rules.end(),
                                 [ruleId](const DcmRule& rule) { return rule.id == ruleId; });
    if (it == rules.end())
        return false;
    rules.erase(it);
    return true;
}

bool DcmRuleList::DeleteCondition(int ruleId, int conditionId)
{
    DcmRule* rule = Find(ruleId);
    return rule != nullptr && rule->DeleteCondition(conditionId);
}

bool DcmRuleList::DeleteAllConditions(int ruleId)
{
    DcmRule* rule = Find(ruleId);
    if (rule == nullptr)
        return false;
    rule->DeleteAllConditions();
    return true;
}

bool DcmRuleList::CheckDataset(int mediaId, DcmUnicodeDataset* dataset, QStringList& destinations,
                               const tarnwick::LocalClock& clock) const
{
    for (const DcmRule& rule : rules) {
        TW_TRACE("[" << mediaId << "] Check conditions of rule " << rule.id);
        // There is no early exit: two matching rules with the same destination append it twice.
        // defaultDestination is not consulted here.
        rule.CheckConditions(mediaId, dataset, destinations, clock);
    }
    return false;
}
