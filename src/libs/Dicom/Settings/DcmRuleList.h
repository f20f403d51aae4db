#pragma once
// The forwarding rules, evaluated in order against the first dataset of each series.
#include "DcmRule.h"

class DcmRuleList : public TarnwickObject {
public:
    DcmRuleList() = default;
    DcmRuleList(const DcmRuleList& other) : TarnwickObject(other) { Assign(other); }
    DcmRuleList& operator=(const DcmRuleList& other)
    {
        Assign(other);
        return *this;
    }
    ~DcmRuleList() override = default;

    void Assign(const DcmRuleList& other);

    // Numbers the rule (writing the id into the caller's rule) and appends a copy.
    bool AddRule(DcmRule& rule);
    bool AddCondition(int ruleId, DcmRuleCondition& condition);
    bool GetRule(int ruleId, DcmRule& rule) const;
    bool GetCondition(int ruleId, int conditionId, DcmRuleCondition& condition) const;
    bool DeleteRule(int ruleId);
    bool DeleteCondition(int ruleId, int conditionId);
    bool DeleteAllConditions(int ruleId);

    // Appends the destination of every matching rule, in rule order, once per matching rule.
    // The list of destinations is the outcome; the result is always false.
    bool CheckDataset(int mediaId, DcmUnicodeDataset* dataset, QStringList& destinations,
                      const tarnwick::LocalClock& clock = {}) const;

    const std::vector<DcmRule>& GetRules() const { return rules; }
    const QString& GetDefaultDestination() const { return defaultDestination; }
    void SetDefaultDestination(const QString& value) { defaultDestination = value; }
    int GetLastRuleId() const { return lastRuleId; }
    void SetLastRuleId(int value) { lastRuleId = value; }

    std::vector<DcmRule> rules;
    QString defaultDestination;
    int lastRuleId = 0;

private:
    DcmRule* Find(int ruleId);
    const DcmRule* Find(int ruleId) const;
};
