#pragma once
// One condition of a forwarding rule: the local hour, the local weekday, the presence of an
// attribute, or an attribute's value against a wildcard pattern; optionally negated.
#include "LocalClock.h"
#include "TarnwickObject.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QString>
#include <optional>

class CLanguage;
class DcmUnicodeDataset;

class DcmRuleCondition : public TarnwickObject {
public:
    enum eConditionType { TIMESPAN = 0, DAYSOFTHEWEEK = 1, TAGEXISTS = 2, TAGCOMPARE = 3 };

    DcmRuleCondition() = default;
    DcmRuleCondition(const DcmRuleCondition&) = default;
    DcmRuleCondition& operator=(const DcmRuleCondition&) = default;
    ~DcmRuleCondition() override = default;

    // Whether the clock's hour (weekday, 0 Sunday) lies in the inclusive span; a span whose
    // start lies above its end wraps over midnight (the week's end). False, with a warning,
    // when the local time cannot be read.
    bool IsInTime(const tarnwick::LocalClock& clock = {}) const;
    bool IsInDay(const tarnwick::LocalClock& clock = {}) const;

    // The condition's raw result (before negation) on the dataset; no value when the
    // condition is skipped (unset tag, unknown type). Logs each test at TRACE.
    std::optional<bool> Evaluate(int mediaId, DcmUnicodeDataset* dataset,
                                 const tarnwick::LocalClock& clock = {}) const;

    QString GetTypeText(const CLanguage* language) const;
    QString GetDayText(const CLanguage* language, int day) const;
    // One line as the options list it, e.g. "08:00:00 - 17:59:59" or "(0008,0060) = CT".
    QString GetDescription(const CLanguage* language) const;

    int GetId() const { return id; }
    void SetId(int value) { id = value; }
    int GetType() const { return type; }
    void SetType(int value) { type = value; }
    const DcmTagKey& GetTag() const { return tag; }
    void SetTag(const DcmTagKey& value) { tag = value; }
    const QString& GetCompareValue() const { return compareValue; }
    void SetCompareValue(const QString& value) { compareValue = value; }
    int GetTimeStart() const { return timeStart; }
    void SetTimeStart(int value) { timeStart = value; }
    int GetTimeEnd() const { return timeEnd; }
    void SetTimeEnd(int value) { timeEnd = value; }
    int GetDayStart() const { return dayStart; }
    void SetDayStart(int value) { dayStart = value; }
    int GetDayEnd() const { return dayEnd; }
    void SetDayEnd(int value) { dayEnd = value; }
    bool IsPositive() const { return positive; }
    void SetPositive(bool value) { positive = value; }

    int id = 0;
    int type = -1;
    DcmTagKey tag{0xffff, 0xffff};
    QString compareValue;
    int timeStart = -1;
    int timeEnd = -1;
    int dayStart = -1;
    int dayEnd = -1;
    bool positive = true;
};
