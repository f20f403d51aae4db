#pragma once
// A forwarding rule: conditions joined with AND or OR, and the alias of one destination.
#include "DcmRuleCondition.h"

#include <QStringList>
#include <vector>

class DcmRule : public TarnwickObject {
public:
    enum eLogic { AND = 0, OR = 1 };

    DcmRule() = default;
    DcmRule(const DcmRule&) = default;
    DcmRule& operator=(const DcmRule&) = default;
    ~DcmRule() override = default;

    void Assign(const DcmRule& other);

    // Numbers the condition (writing the id into the caller's condition) and appends a copy.
    bool AddCondition(DcmRuleCondition& condition);
    bool GetCondition(int conditionId, DcmRuleCondition& condition) const;
    bool DeleteCondition(int conditionId);
    // Removes every condition; the numbering continues where it was.
    void DeleteAllConditions() { conditions.clear(); }

    // Evaluates every condition in order and appends the destination when the rule matches.
    bool CheckConditions(int mediaId, DcmUnicodeDataset* dataset, QStringList& destinations,
                         const tarnwick::LocalClock& clock = {}) const;

    QString GetLogicText(const CLanguage* language) const;

    const std::vector<DcmRuleCondition>& GetConditions() const { return conditions; }
    int GetId() const { return id; }
    void SetId(int value) { id = value; }
    int GetLogic() const { return logic; }
    void SetLogic(int value) { logic = value; }
    const QString& GetDestination() const { return destination; }
    void SetDestination(const QString& value) { destination = value; }
    int GetLastConditionId() const { return lastConditionId; }
    void SetLastConditionId(int value) { lastConditionId = value; }

    std::vector<DcmRuleCondition> conditions;
    int id = 0;
    int logic = -1;
    QString destination;
    int lastConditionId = 0;
};
