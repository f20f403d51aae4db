/*
 * Edits the DcmRule list held in m_rules, addressed by rule and condition ids, and provides the
 * free helpers the rule dialogs use. An edited rule or condition is deleted and added again, and
 * the id from the add is returned. An unchanged one is left in place with its old id. The
 * ConditionInput helpers convert between dialog controls and DcmRuleCondition in both directions,
 * with ConditionTag resolving the attribute from either the common-tag table or the typed fields.
 */
#include "RuleListEdit.h"

#include "TagInput.h"
#include "common/TransferSyntaxTable.h"

#include <QCollator>

#include <algorithm>

namespace tarnwick::app {

// A linear search by id that returns the position in the list, or -1.
int RuleListEdit::PlaceOf(int ruleId) const
{
    const auto& rules = m_rules.GetRules();
    for (std::size_t i = 0; i < rules.size(); ++i)
        if (rules[i].GetId() == ruleId)
            return static_cast<int>(i);
    return -1;
}

int RuleListEdit::AddRule(DcmRule rule)
{
    // Returns -1 when the list refuses the rule. Otherwise the id is read from the local copy
    // after the add.
    if (!m_rules.AddRule(rule))
        return -1;
    return rule.GetId();
}

namespace {

// What an entry dialog edits of a condition and a rule; an unchanged one keeps its place.
bool SameCondition(const DcmRuleCondition& a, const DcmRuleCondition& b)
{
    // Ids are not compared, only the fields the dialogs edit.
    return a.type == b.type && a.timeStart == b.timeStart && a.timeEnd == b.timeEnd && a.dayStart == b.dayStart &&
           a.dayEnd == b.dayEnd && a.tag == b.tag && a.compareValue == b.compareValue && a.positive == b.positive;
}

bool SameRule(const DcmRule& a, const DcmRule& b)
{
    return a.destination == b.destination && a.logic == b.logic &&
           std::equal(a.conditions.begin(), a.conditions.end(), b.conditions.begin(), b.conditions.end(), SameCondition);
}

} // namespace

int RuleListEdit::ReplaceRule(int ruleId, DcmRule edited)
{
    // An unknown rule id gives -1 and changes nothing.
    if (PlaceOf(ruleId) < 0)
        return -1;
    DcmRule current;
    // If GetRule fails, the code goes on to delete and re-add.
    if (m_rules.GetRule(ruleId, current) && SameRule(current, edited))
        return ruleId;
    m_rules.DeleteRule(ruleId);
    return AddRule(std::move(edited));
}

void RuleListEdit::RemoveRules(const std::vector<int>& ruleIds)
{
    for (int id : ruleIds)
        m_rules.DeleteRule(id);
}

void RuleListEdit::ResetRules()
{
    // Clears the vector directly instead of deleting the rules one id at a time.
    m_rules.rules.clear();
}

int RuleListEdit::AddCondition(int ruleId, DcmRuleCondition condition)
{
    if (!m_rules.AddCondition(ruleId, condition))
        return -1;
    return condition.GetId();
}

int RuleListEdit::ReplaceCondition(int ruleId, int conditionId, DcmRuleCondition edited)
{
    DcmRuleCondition current;
    // An unknown rule or condition gives -1 and changes nothing.
    if (!m_rules.GetCondition(ruleId, conditionId, current))
        return -1;
    if (SameCondition(current, edited))
        return conditionId;
    m_rules.DeleteCondition(ruleId, conditionId);
    return AddCondition(ruleId, std::move(edited));
}

void RuleListEdit::RemoveConditions(int ruleId, const std::vector<int>& conditionIds)
{
    for (int id : conditionIds)
        m_rules.DeleteCondition(ruleId, id);
}

void RuleListEdit::ResetConditions(int ruleId)
{
    m_rules.DeleteAllConditions(ruleId);
}

QStringList StorageDestinations(const DcmStationList* stations)
{
    QStringList aliases;
    if (!stations)
        return aliases;
    for (const DcmStation& station : stations->GetStations())
        if (station.IsStorageScp())
            aliases << station.GetAlias();
    // Numeric mode without regard to case puts "station2" before "Station10". stable_sort keeps
    // aliases that compare equal in station order.
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(true);
    std::stable_sort(aliases.begin(), aliases.end(),
                     [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return aliases;
}

int ExactEntry(const QStringList& entries, const QString& text)
{
    // Case-sensitive exact match; -1 when no entry matches.
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i] == text)
            return i;
    return -1;
}

std::optional<DcmTagKey> ConditionTag(const ConditionInput& input)
{
    if (input.commonTag) {
        // A row outside the table gives no tag, so CanConfirmCondition refuses the input.
        if (input.commonTagRow < 0 || input.commonTagRow >= static_cast<int>(kCommonTags.size()))
            return std::nullopt;
        const CommonTag& tag = kCommonTags[static_cast<std::size_t>(input.commonTagRow)];
        return DcmTagKey(tag.group, tag.element);
    }
    // The typed group and element are parsed by ParseUserTag.
    return ParseUserTag(input.group, input.element);
}

bool CanConfirmCondition(const ConditionInput& input)
{
    switch (input.type) {
    case DcmRuleCondition::TIMESPAN:
        // Both hours must be in range 0 to 23, but "from" may come after "to". For example, 22 to
        // 6 is accepted.
        return input.fromHour >= 0 && input.fromHour < 24 && input.toHour >= 0 && input.toHour < 24;
    case DcmRuleCondition::DAYSOFTHEWEEK:
        // The same holds for days, 0 to 6.
        return input.fromDay >= 0 && input.fromDay < 7 && input.toDay >= 0 && input.toDay < 7;
    case DcmRuleCondition::TAGEXISTS:
        return ConditionTag(input).has_value();
    case DcmRuleCondition::TAGCOMPARE:
        // A tag comparison also needs a non-empty value.
        return ConditionTag(input).has_value() && !input.value.isEmpty();
    default:
        // Covers -1 (no type chosen) and any unknown type.
        return false;
    }
}

ConditionInput ConditionInputOf(const DcmRuleCondition& condition)
{
    ConditionInput input;
    input.type = condition.GetType();
    input.fromHour = condition.GetTimeStart();
    input.toHour = condition.GetTimeEnd();
    input.fromDay = condition.GetDayStart();
    input.toDay = condition.GetDayEnd();
    if (condition.GetType() == DcmRuleCondition::TAGEXISTS || condition.GetType() == DcmRuleCondition::TAGCOMPARE) {
        const DcmTagKey& tag = condition.GetTag();
        input.commonTag = false;
        // Does not stop at the first match, so the last matching table row wins.
        for (std::size_t row = 0; row < kCommonTags.size(); ++row)
            if (kCommonTags[row].group == tag.getGroup() && kCommonTags[row].element == tag.getElement()) {
                input.commonTag = true;
                input.commonTagRow = static_cast<int>(row);
            }
        // Filled in even for a common tag, so the user-defined fields show the same tag when the
        // user switches to them.
        input.group = TagPartText(tag.getGroup());
        input.element = TagPartText(tag.getElement());
        if (condition.GetType() == DcmRuleCondition::TAGCOMPARE)
            input.value = condition.GetCompareValue();
    }
    return input;
}

DcmRuleCondition ApplyConditionInput(DcmRuleCondition condition, const ConditionInput& input)
{
    // Only the fields of the chosen type are written; the others keep what the condition had.
    condition.SetType(input.type);
    switch (input.type) {
    case DcmRuleCondition::TIMESPAN:
        condition.SetTimeStart(input.fromHour);
        condition.SetTimeEnd(input.toHour);
        break;
    case DcmRuleCondition::DAYSOFTHEWEEK:
        condition.SetDayStart(input.fromDay);
        condition.SetDayEnd(input.toDay);
        break;
    case DcmRuleCondition::TAGEXISTS:
    case DcmRuleCondition::TAGCOMPARE:
        // If no tag can be resolved, the condition keeps its previous tag.
        if (const auto tag = ConditionTag(input))
            condition.SetTag(*tag);
        if (input.type == DcmRuleCondition::TAGCOMPARE)
            condition.SetCompareValue(input.value);
        break;
    default:
        break;
    }
    return condition;
}

} // namespace tarnwick::app
