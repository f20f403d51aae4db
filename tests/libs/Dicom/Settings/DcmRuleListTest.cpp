/*
 * Tests DcmRuleList, whose rules each join their conditions with AND or OR and, on a match, append
 * their destination to the caller's list. A condition checks an hour span, a span of weekdays,
 * whether a tag exists, or whether a tag's value matches a wildcard pattern, and any condition can
 * be negated. The clock is passed in as a function, so a fixed or throwing clock makes the time
 * and day cases exact. The dataset cases share one copy of a small CT file, loaded once per suite.
 * Further tests cover the id counters for rules and conditions, copying, and the texts shown for
 * conditions.
 */
#include "DcmRuleList.h"

#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Language/TarnwickLanguage.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using C = DcmRuleCondition;

// 2024-01-07 is a Sunday.
QDateTime At(int day, int hour, int minute = 0, int second = 0)
{
    // Builds a local time within one fixed month. The day constants below choose a day that falls
    // on the named weekday, and hour, minute and second pick the moment inside it.
    return QDateTime(QDate(2024, 1, day), QTime(hour, minute, second));
}
// These are days of the month, not the 0 to 6 weekday numbers that Days() takes. Friday and
// Saturday fall before the Sunday, hence 5 and 6.
constexpr int kSunday = 7, kMonday = 8, kTuesday = 9, kWednesday = 10, kThursday = 11, kFriday = 5,
              kSaturday = 6;

tarnwick::LocalClock FixedClock(const QDateTime& at)
{
    // The time is captured by value, so every call of the clock returns the same moment.
    return [at] { return at; };
}

// Hours are whole hours, and the end hour counts up to its last second. For example, TimeSpan(8,
// 17) covers 08:00:00 to 17:59:59, and a start above the end wraps past midnight.
C TimeSpan(int start, int end)
{
    C c;
    c.SetType(C::TIMESPAN);
    c.SetTimeStart(start);
    c.SetTimeEnd(end);
    return c;
}

// Weekday numbers run from 0 for Sunday to 6 for Saturday, and a start above the end wraps.
// Days(5, 1) therefore covers Friday, Saturday, Sunday and Monday, and Tuesday is outside.
C Days(int start, int end)
{
    C c;
    c.SetType(C::DAYSOFTHEWEEK);
    c.SetDayStart(start);
    c.SetDayEnd(end);
    return c;
}

C Exists(const DcmTagKey& tag)
{
    C c;
    c.SetType(C::TAGEXISTS);
    c.SetTag(tag);
    return c;
}

C Compare(const DcmTagKey& tag, const QString& pattern)
{
    C c;
    c.SetType(C::TAGCOMPARE);
    c.SetTag(tag);
    c.SetCompareValue(pattern);
    return c;
}

// Takes its argument by value, so the caller's condition stays positive.
C Not(C c)
{
    c.SetPositive(false);
    return c;
}

// Conditions on this tag are skipped: they neither fail an AND rule nor satisfy an OR rule, as the
// Logic cases show.
const DcmTagKey kUnset(0xffff, 0xffff);
const DcmTagKey kTypeOfPatientId(0x0010, 0x0022); // only inside (0010,1002) in CT_small

// Copies the file's dataset into a DcmUnicodeDataset. On a read failure it returns null, which the
// tests turn into a failed ASSERT instead of a crash.
std::unique_ptr<DcmUnicodeDataset> LoadCtSmall()
{
    DcmFileFormat file;
    const OFCondition status = file.loadFile(testsupport::PydicomFile("test_files/CT_small.dcm").c_str());
    if (status.bad())
        return nullptr;
    return std::make_unique<DcmUnicodeDataset>(*file.getDataset());
}

struct RuleCase {
    const char* name;
    int logic;
    std::vector<C> conditions;
    QDateTime now;
    bool matches;
};

class RuleCases : public ::testing::TestWithParam<RuleCase> {
protected:
    // The dataset is loaded once for all cases of the suite and held through a raw pointer
    // released from LoadCtSmall. TearDownTestSuite deletes it and resets the pointer, so the next
    // suite start loads it afresh.
    static void SetUpTestSuite() { dataset = LoadCtSmall().release(); }
    static void TearDownTestSuite()
    {
        delete dataset;
        dataset = nullptr;
    }
    static DcmUnicodeDataset* dataset;
};
DcmUnicodeDataset* RuleCases::dataset = nullptr;

TEST_P(RuleCases, MatchesAsExpected)
{
    ASSERT_NE(dataset, nullptr) << "CT_small.dcm could not be read";
    const RuleCase& c = GetParam();
    DcmRuleList list;
    DcmRule rule;
    rule.SetLogic(c.logic);
    rule.SetDestination(QStringLiteral("PACS"));
    // Conditions are copied out of the const parameter; list.AddCondition is shown below writing
    // an id back into its argument.
    for (C condition : c.conditions)
        rule.AddCondition(condition);
    list.AddRule(rule);

    QStringList destinations;
    // CheckDataset returns false for every case here, so a match shows only in whether "PACS" was
    // appended.
    EXPECT_FALSE(list.CheckDataset(7, dataset, destinations, FixedClock(c.now)));
    EXPECT_EQ(destinations, c.matches ? QStringList{QStringLiteral("PACS")} : QStringList()) << c.name;
}

const QString kCT = QStringLiteral("CT");

// Boundaries for TimeSpan(22, 6): 06:59:59 and 22:00:00 match, while 07:00:00 and 21:59:59 do not.
// Unset hours or days (-1) never match. Case names are indices because the descriptions hold
// characters that test names may not contain.
INSTANTIATE_TEST_SUITE_P(
    Clock, RuleCases,
    ::testing::Values(
        RuleCase{"night span at 06:59:59", DcmRule::AND, {TimeSpan(22, 6)}, At(kMonday, 6, 59, 59), true},
        RuleCase{"night span at 07:00:00", DcmRule::AND, {TimeSpan(22, 6)}, At(kMonday, 7, 0, 0), false},
        RuleCase{"night span at 22:00:00", DcmRule::AND, {TimeSpan(22, 6)}, At(kMonday, 22, 0, 0), true},
        RuleCase{"night span at 21:59:59", DcmRule::AND, {TimeSpan(22, 6)}, At(kMonday, 21, 59, 59), false},
        RuleCase{"night span at midnight", DcmRule::AND, {TimeSpan(22, 6)}, At(kMonday, 0, 0, 0), true},
        RuleCase{"one hour at 08:59:59", DcmRule::AND, {TimeSpan(8, 8)}, At(kMonday, 8, 59, 59), true},
        RuleCase{"one hour at 09:00:00", DcmRule::AND, {TimeSpan(8, 8)}, At(kMonday, 9, 0, 0), false},
        RuleCase{"day span at 17:59:59", DcmRule::AND, {TimeSpan(8, 17)}, At(kMonday, 17, 59, 59), true},
        RuleCase{"day span at 07:59:59", DcmRule::AND, {TimeSpan(8, 17)}, At(kMonday, 7, 59, 59), false},
        RuleCase{"unset hours", DcmRule::AND, {TimeSpan(-1, -1)}, At(kMonday, 0), false},
        RuleCase{"negated night span by day", DcmRule::AND, {Not(TimeSpan(22, 6))}, At(kMonday, 12), true},
        RuleCase{"weekend span on Friday", DcmRule::AND, {Days(5, 1)}, At(kFriday, 12), true},
        RuleCase{"weekend span on Saturday", DcmRule::AND, {Days(5, 1)}, At(kSaturday, 12), true},
        RuleCase{"weekend span on Sunday", DcmRule::AND, {Days(5, 1)}, At(kSunday, 12), true},
        RuleCase{"weekend span on Monday", DcmRule::AND, {Days(5, 1)}, At(kMonday, 23, 59, 59), true},
        RuleCase{"weekend span on Tuesday", DcmRule::AND, {Days(5, 1)}, At(kTuesday, 0), false},
        RuleCase{"weekend span on Thursday", DcmRule::AND, {Days(5, 1)}, At(kThursday, 23, 59, 59), false},
        RuleCase{"Wednesday only on Wednesday", DcmRule::AND, {Days(3, 3)}, At(kWednesday, 12), true},
        RuleCase{"Wednesday only on Thursday", DcmRule::AND, {Days(3, 3)}, At(kThursday, 12), false},
        RuleCase{"working week on Saturday", DcmRule::AND, {Days(1, 5)}, At(kSaturday, 12), false},
        RuleCase{"unset days", DcmRule::AND, {Days(-1, -1)}, At(kSunday, 12), false}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::to_string(info.index); });

// Exists also finds tags inside sequence items and counts an empty element as present, but Compare
// needs a value: "*" fails on the empty accession number. Patterns are case-sensitive, ? matches
// one character and * any run. A multi-valued element is matched as one backslash-joined string,
// so "ORIGINAL" alone fails on ImageType. A negated compare passes on an absent or empty tag.
INSTANTIATE_TEST_SUITE_P(
    Dataset, RuleCases,
    ::testing::Values(
        RuleCase{"name present", DcmRule::AND, {Exists(DCM_PatientName)}, At(kMonday, 12), true},
        RuleCase{"empty accession number exists", DcmRule::AND, {Exists(DCM_AccessionNumber)}, At(kMonday, 12), true},
        RuleCase{"found inside a sequence item", DcmRule::AND, {Exists(kTypeOfPatientId)}, At(kMonday, 12), true},
        RuleCase{"series description absent", DcmRule::AND, {Exists(DCM_SeriesDescription)}, At(kMonday, 12), false},
        RuleCase{"negated absent", DcmRule::AND, {Not(Exists(DCM_SeriesDescription))}, At(kMonday, 12), true},
        RuleCase{"negated present", DcmRule::AND, {Not(Exists(DCM_PatientName))}, At(kMonday, 12), false},
        RuleCase{"modality CT", DcmRule::AND, {Compare(DCM_Modality, kCT)}, At(kMonday, 12), true},
        RuleCase{"case-sensitive", DcmRule::AND, {Compare(DCM_Modality, QStringLiteral("ct"))}, At(kMonday, 12), false},
        RuleCase{"question mark", DcmRule::AND, {Compare(DCM_Modality, QStringLiteral("C?"))}, At(kMonday, 12), true},
        RuleCase{"star inside", DcmRule::AND, {Compare(DCM_PatientName, QStringLiteral("Compressed*^CT?"))}, At(kMonday, 12), true},
        RuleCase{"first of three values", DcmRule::AND, {Compare(DCM_ImageType, QStringLiteral("ORIGINAL"))}, At(kMonday, 12), false},
        RuleCase{"first value and star", DcmRule::AND, {Compare(DCM_ImageType, QStringLiteral("ORIGINAL*"))}, At(kMonday, 12), true},
        RuleCase{"whole multi-value", DcmRule::AND, {Compare(DCM_ImageType, QStringLiteral("ORIGINAL\\PRIMARY\\AXIAL"))}, At(kMonday, 12), true},
        RuleCase{"empty value is not found", DcmRule::AND, {Compare(DCM_AccessionNumber, QStringLiteral("*"))}, At(kMonday, 12), false},
        RuleCase{"negated compare of empty", DcmRule::AND, {Not(Compare(DCM_AccessionNumber, QStringLiteral("*")))}, At(kMonday, 12), true},
        RuleCase{"negated compare of absent", DcmRule::AND, {Not(Compare(DCM_SeriesDescription, kCT))}, At(kMonday, 12), true},
        RuleCase{"negated mismatch", DcmRule::AND, {Not(Compare(DCM_Modality, QStringLiteral("MR")))}, At(kMonday, 12), true},
        RuleCase{"compare inside a sequence item", DcmRule::AND, {Compare(kTypeOfPatientId, QStringLiteral("TEXT"))}, At(kMonday, 12), true}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::to_string(info.index); });

// An AND rule with no conditions matches and an OR rule does not, and a logic value other than AND
// or OR never matches. A default-built condition has no known type and is skipped, just like
// conditions on kUnset.
INSTANTIATE_TEST_SUITE_P(
    Logic, RuleCases,
    ::testing::Values(
        RuleCase{"AND without conditions", DcmRule::AND, {}, At(kMonday, 12), true},
        RuleCase{"OR without conditions", DcmRule::OR, {}, At(kMonday, 12), false},
        RuleCase{"unset logic", -1, {Exists(DCM_PatientName)}, At(kMonday, 12), false},
        RuleCase{"unset logic, no conditions", -1, {}, At(kMonday, 12), false},
        RuleCase{"AND of unset tags", DcmRule::AND, {Exists(kUnset), Not(Compare(kUnset, kCT))}, At(kMonday, 12), true},
        RuleCase{"OR of unset tags", DcmRule::OR, {Exists(kUnset), Compare(kUnset, kCT)}, At(kMonday, 12), false},
        RuleCase{"unknown type skipped", DcmRule::AND, {C()}, At(kMonday, 12), true},
        RuleCase{"AND true true", DcmRule::AND, {Compare(DCM_Modality, kCT), TimeSpan(8, 17)}, At(kMonday, 12), true},
        RuleCase{"AND true false", DcmRule::AND, {Compare(DCM_Modality, kCT), TimeSpan(8, 17)}, At(kMonday, 18), false},
        RuleCase{"AND false true", DcmRule::AND, {Days(2, 4), Exists(DCM_PatientID)}, At(kMonday, 12), false},
        RuleCase{"OR false true", DcmRule::OR, {Days(2, 4), Exists(DCM_PatientID)}, At(kMonday, 12), true},
        RuleCase{"OR false false", DcmRule::OR, {Days(2, 4), Exists(DCM_SeriesDescription)}, At(kMonday, 12), false},
        RuleCase{"OR with negation", DcmRule::OR, {Days(2, 4), Not(Exists(DCM_SeriesDescription))}, At(kMonday, 12), true},
        RuleCase{"AND skipped and false", DcmRule::AND, {Exists(kUnset), Days(2, 4)}, At(kMonday, 12), false}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::to_string(info.index); });

TEST(DcmRuleList, EveryMatchingRuleAppendsItsDestination)
{
    std::unique_ptr<DcmUnicodeDataset> dataset = LoadCtSmall();
    ASSERT_TRUE(dataset);
    DcmRuleList list;
    const auto addRule = [&list](int logic, const QString& destination, std::vector<C> conditions) {
        DcmRule rule;
        rule.SetLogic(logic);
        rule.SetDestination(destination);
        for (C& condition : conditions)
            rule.AddCondition(condition);
        list.AddRule(rule);
    };
    addRule(DcmRule::AND, QStringLiteral("PACS"), {Compare(DCM_Modality, QStringLiteral("CT"))});
    addRule(DcmRule::AND, QStringLiteral("MR-ARCHIVE"), {Compare(DCM_Modality, QStringLiteral("MR"))});
    addRule(DcmRule::OR, QStringLiteral("PACS"), {Exists(DCM_PatientID)});
    addRule(DcmRule::AND, QStringLiteral("BACKUP"), {});
    // Expected result: "earlier" is kept, and the MR rule fails. PACS comes twice, from the CT
    // rule and from the PatientID rule, and BACKUP comes from the empty AND rule. The default
    // destination is not appended.
    list.SetDefaultDestination(QStringLiteral("DEFAULT"));

    QStringList destinations{QStringLiteral("earlier")};
    list.CheckDataset(1, dataset.get(), destinations, FixedClock(At(kMonday, 12)));
    EXPECT_EQ(destinations, (QStringList{"earlier", "PACS", "PACS", "BACKUP"}));

    QStringList none;
    // An empty list appends nothing; this call uses the default clock argument.
    DcmRuleList().CheckDataset(1, dataset.get(), none);
    EXPECT_TRUE(none.isEmpty());
}

TEST(DcmRuleCondition, UnreadableClockFailsTheCondition)
{
    // Hours 0 to 23 cover the whole day and Days(0, 6) the whole week, so only an invalid or
    // throwing clock can make them false.
    const C night = TimeSpan(0, 23);
    EXPECT_TRUE(night.IsInTime(FixedClock(At(kMonday, 3))));
    EXPECT_FALSE(night.IsInTime(FixedClock(QDateTime())));
    EXPECT_FALSE(Days(0, 6).IsInDay(FixedClock(QDateTime())));
    const tarnwick::LocalClock throwing = []() -> QDateTime { throw std::runtime_error("clock"); };
    EXPECT_FALSE(night.IsInTime(throwing));
    EXPECT_FALSE(Days(0, 6).IsInDay(throwing));

    // A negated clock condition that could not be read counts as satisfied.
    DcmRule rule;
    rule.SetLogic(DcmRule::AND);
    rule.SetDestination(QStringLiteral("X"));
    C negated = Not(TimeSpan(0, 23));
    rule.AddCondition(negated);
    QStringList destinations;
    // No dataset is needed because the only condition reads the clock.
    rule.CheckConditions(0, nullptr, destinations, throwing);
    EXPECT_EQ(destinations, QStringList{QStringLiteral("X")});
}

TEST(DcmRuleList, IdsAreNeverGivenTwice)
{
    DcmRuleList list;
    for (int i = 0; i < 3; ++i) {
        DcmRule rule;
        ASSERT_TRUE(list.AddRule(rule));
        // Rule ids count up from 1, and AddRule writes the id back into the rule it is given.
        EXPECT_EQ(rule.GetId(), i + 1) << "the caller's rule gets its id";
    }
    EXPECT_TRUE(list.DeleteRule(2));
    EXPECT_FALSE(list.DeleteRule(2));
    DcmRule added;
    list.AddRule(added);
    // Id 2 is not reused after its rule was deleted; the counter goes on at 4.
    EXPECT_EQ(added.GetId(), 4);
    ASSERT_EQ(list.GetRules().size(), 3u);
    EXPECT_EQ(list.GetRules().back().GetId(), 4);

    C first = Exists(DCM_PatientID);
    C second = TimeSpan(1, 2);
    EXPECT_TRUE(list.AddCondition(4, first));
    EXPECT_TRUE(list.AddCondition(4, second));
    // Condition ids count up from 1 within each rule.
    EXPECT_EQ(second.GetId(), 2);
    // Rule 2 no longer exists, so adding a condition to it fails.
    EXPECT_FALSE(list.AddCondition(2, first));
    EXPECT_TRUE(list.DeleteAllConditions(4));
    C third = Days(1, 1);
    list.AddCondition(4, third);
    // Deleting all conditions does not reset the rule's condition counter, so the next id is 3.
    EXPECT_EQ(third.GetId(), 3);

    C out;
    EXPECT_TRUE(list.GetCondition(4, 3, out));
    EXPECT_EQ(out.GetDayStart(), 1);
    // Condition 1 went away with DeleteAllConditions.
    EXPECT_FALSE(list.GetCondition(4, 1, out));
    EXPECT_FALSE(list.DeleteCondition(4, 1));
    EXPECT_FALSE(list.DeleteAllConditions(99));

    // Copies carry the counters along and are independent.
    DcmRuleList copy(list);
    copy.DeleteRule(4);
    DcmRule more;
    copy.AddRule(more);
    // The copy's rule counter goes on from 4, so its new rule gets 5. The original still holds
    // rule 4, as checked below.
    EXPECT_EQ(more.GetId(), 5);
    // The list is assigned to itself through a reference, once by operator= and once by Assign.
    DcmRuleList& same = list;
    list = same;
    list.Assign(same);
    ASSERT_EQ(list.GetRules().size(), 3u) << "assigning a list to itself keeps its rules";

    DcmRule rule;
    ASSERT_TRUE(list.GetRule(4, rule));
    EXPECT_EQ(rule.GetConditions().size(), 1u);
    // The rule copied out by GetRule keeps its condition counter at 3.
    EXPECT_EQ(rule.GetLastConditionId(), 3);
    EXPECT_FALSE(list.GetRule(2, rule));
}

TEST(DcmRuleCondition, TextsComeFromTheLanguageTable)
{
    const CTarnwickLanguage language;
    const auto text = [&language](const char* key) { return language.GetText(QString::fromLatin1(key)); };

    // Hour spans print as full times ending at the end hour's last second. A negated condition
    // gets the language table's "not" text as a prefix.
    EXPECT_EQ(TimeSpan(8, 17).GetDescription(&language), QStringLiteral("08:00:00 - 17:59:59"));
    EXPECT_EQ(Not(TimeSpan(22, 6)).GetDescription(&language),
              text("page4_rules_conditions_not") + QStringLiteral("22:00:00 - 06:59:59"));
    // Equal start and end days print one day name; otherwise the two names are joined by " - ".
    EXPECT_EQ(Days(3, 3).GetDescription(&language), text("page4_rules_dow_wednesday"));
    EXPECT_EQ(Days(5, 1).GetDescription(&language),
              text("page4_rules_dow_friday") + " - " + text("page4_rules_dow_monday"));
    // Tags print as (group,element) in lower-case hex. Compare conditions add " = ", or " != "
    // when negated, and the pattern unchanged, with "%s" left as written.
    EXPECT_EQ(Exists(DCM_PixelData).GetDescription(&language), QStringLiteral("(7fe0,0010)"));
    EXPECT_EQ(Not(Compare(DCM_Modality, QStringLiteral("C%sT"))).GetDescription(&language),
              QStringLiteral("(0008,0060) != C%sT"));
    EXPECT_EQ(Compare(DCM_Modality, QStringLiteral("CT")).GetDescription(&language),
              QStringLiteral("(0008,0060) = CT"));
    // A condition without a known type has an empty description.
    EXPECT_EQ(C().GetDescription(&language), QString());

    EXPECT_EQ(Exists(DCM_PatientID).GetTypeText(&language), text("page4_rules_conditiontype_tagexists"));
    // The text "unknown" comes back for an unknown type, a missing language table, a day outside 0
    // to 6, and unset logic.
    EXPECT_EQ(C().GetTypeText(&language), QStringLiteral("unknown"));
    EXPECT_EQ(Exists(DCM_PatientID).GetTypeText(nullptr), QStringLiteral("unknown"));
    EXPECT_EQ(C().GetDayText(&language, 0), text("page4_rules_dow_sunday"));
    EXPECT_EQ(C().GetDayText(&language, 7), QStringLiteral("unknown"));
    DcmRule rule;
    rule.SetLogic(DcmRule::OR);
    EXPECT_EQ(rule.GetLogicText(&language), text("page4_rules_logic_or"));
    rule.SetLogic(-1);
    EXPECT_EQ(rule.GetLogicText(&language), QStringLiteral("unknown"));
}

} // namespace
