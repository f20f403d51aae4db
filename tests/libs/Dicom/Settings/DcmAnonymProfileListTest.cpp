/*
 * Checks the anonymisation profile list and its rules. Profile ids and rule ids come from counters
 * that only grow, so removed ids are never reused. Copies are deep. CreateDefaultProfile resets
 * the list to the single basic profile. The BasicProfileRules fixture checks that profile's 183
 * rules by group, by shape and by sampled ids.
 */
#include "DcmAnonymProfileList.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>

namespace {

using A = DcmAnonymAttribute;

// Builds an empty profile that differs only by name.
DcmAnonymProfile NamedProfile(const QString& name)
{
    DcmAnonymProfile p;
    p.SetName(name);
    return p;
}

TEST(DcmAnonymProfileList, IdsGrowAndAreNeverReused)
{
    DcmAnonymProfileList list;
    DcmAnonymProfile out;
    // An empty list has no current profile. Setting id 0 before any profile exists is ignored, so
    // the id stays -1.
    EXPECT_FALSE(list.GetCurrentProfile(out));
    list.SetCurrentProfileId(0);
    EXPECT_EQ(list.GetCurrentProfileId(), -1);

    // Ids come from a counter starting at 0.
    EXPECT_EQ(list.AddProfile(NamedProfile(QStringLiteral("a"))), 0);
    EXPECT_EQ(list.AddProfile(NamedProfile(QStringLiteral("b"))), 1);
    EXPECT_EQ(list.AddProfile(NamedProfile(QStringLiteral("c"))), 2);
    list.SetCurrentProfileId(1);
    EXPECT_TRUE(list.GetCurrentProfile(out));
    EXPECT_EQ(out.GetName(), QStringLiteral("b"));

    // Removing the current profile leaves the list with no current profile. The next id is then 3,
    // not the freed 1.
    EXPECT_TRUE(list.RemoveProfile(1));
    EXPECT_FALSE(list.GetCurrentProfile(out)) << "the current profile was removed";
    EXPECT_EQ(list.AddProfile(NamedProfile(QStringLiteral("d"))), 3);
    // The removed id 1 fails on both get and remove, as do -1 and 4, which the counter never
    // issued.
    EXPECT_FALSE(list.GetProfile(1, out));
    EXPECT_FALSE(list.RemoveProfile(1));
    EXPECT_FALSE(list.RemoveProfile(-1));
    EXPECT_FALSE(list.RemoveProfile(4));

    list.SetCurrentProfileId(1); // inside the range, profile gone: accepted
    EXPECT_EQ(list.GetCurrentProfileId(), 1);
    EXPECT_FALSE(list.GetCurrentProfile(out));
    list.SetCurrentProfileId(9); // beyond the counter: ignored
    EXPECT_EQ(list.GetCurrentProfileId(), 1);

    DcmAnonymProfile edited = NamedProfile(QStringLiteral("D2"));
    // GetProfile overwrites the whole target, which is why the name is set again afterwards.
    ASSERT_TRUE(list.GetProfile(3, edited));
    edited.SetName(QStringLiteral("D2"));
    EXPECT_TRUE(list.SetProfile(3, edited));
    ASSERT_TRUE(list.GetProfile(3, out));
    EXPECT_EQ(out.GetName(), QStringLiteral("D2"));
    // SetProfile keeps the stored id 3.
    EXPECT_EQ(out.GetId(), 3);
}

TEST(DcmAnonymProfile, RuleIdsAndEditing)
{
    DcmAnonymProfile profile;
    A rule;
    rule.SetTag(DCM_PatientName);
    rule.SetAction(A::VALUE);
    rule.SetNewValue(QStringLiteral("x"));
    // Rule ids follow the same pattern: 0, then 1, and after removing 0 the next is 2.
    EXPECT_EQ(profile.AddAttribute(rule), 0);
    EXPECT_EQ(profile.AddAttribute(rule), 1);
    EXPECT_FALSE(profile.RemoveAttribute(-1));
    EXPECT_FALSE(profile.RemoveAttribute(2));
    EXPECT_TRUE(profile.RemoveAttribute(0));
    EXPECT_EQ(profile.AddAttribute(rule), 2);

    A out;
    ASSERT_TRUE(profile.GetAttribute(2, out));
    EXPECT_EQ(out.GetId(), 2);
    // Only the tag key was set, yet the VR is PN.
    EXPECT_EQ(out.GetTag().getEVR(), EVR_PN) << "the VR comes from the dictionary";
    out.SetNewValue(QStringLiteral("y"));
    EXPECT_TRUE(profile.SetAttribute(2, out));
    ASSERT_TRUE(profile.GetAttribute(2, out));
    EXPECT_EQ(out.GetNewValue(), QStringLiteral("y"));
    // Rule 0 was removed.
    EXPECT_FALSE(profile.GetAttribute(0, out));
}

TEST(DcmAnonymProfileList, CopyIsDeep)
{
    DcmAnonymProfileList list;
    DcmAnonymProfile p = NamedProfile(QStringLiteral("orig"));
    A rule;
    rule.SetTag(DCM_PatientID);
    p.AddAttribute(rule);
    list.AddProfile(p);
    list.SetCurrentProfileId(0);

    // The copy is edited and extended. The original must keep its name, its one rule, its single
    // profile and last id 0.
    DcmAnonymProfileList copy(list);
    DcmAnonymProfile changed;
    ASSERT_TRUE(copy.GetProfile(0, changed));
    changed.SetName(QStringLiteral("changed"));
    changed.RemoveAttribute(0);
    copy.SetProfile(0, changed);
    copy.AddProfile(NamedProfile(QStringLiteral("more")));

    DcmAnonymProfile original;
    ASSERT_TRUE(list.GetProfile(0, original));
    EXPECT_EQ(original.GetName(), QStringLiteral("orig"));
    EXPECT_EQ(original.GetCount(), 1u);
    EXPECT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetLastProfileId(), 0);
}

TEST(BasicProfile, ResetLeavesOneCurrentProfile)
{
    DcmAnonymProfileList list;
    for (int i = 0; i < 5; ++i)
        list.AddProfile(NamedProfile(QString::number(i)));
    list.SetCurrentProfileId(3);
    // The five profiles are discarded and the counter restarts. The basic profile gets id 0 and
    // becomes current.
    list.CreateDefaultProfile();

    ASSERT_EQ(list.GetCount(), 1u);
    EXPECT_EQ(list.GetCurrentProfileId(), 0);
    DcmAnonymProfile current;
    ASSERT_TRUE(list.GetCurrentProfile(current));
    EXPECT_EQ(current.GetId(), 0);
    EXPECT_EQ(current.GetName(), QStringLiteral("Basic Profile (Options: retain UIDs, retain device info)"));
    EXPECT_FALSE(current.GetDeleteOverlayData());
    EXPECT_FALSE(current.GetDeleteOverlayComments());
    EXPECT_FALSE(current.GetDeleteCurveData());
    // The basic profile keeps no private attribute; a new profile of the user's own starts
    // without the switch.
    EXPECT_TRUE(current.GetDeletePrivateAttributes());
    EXPECT_FALSE(DcmAnonymProfile().GetDeletePrivateAttributes());
    // The restarted counter gives the next profile id 1.
    EXPECT_EQ(list.AddProfile(NamedProfile(QStringLiteral("next"))), 1);
}

class BasicProfileRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The basic profile is built in a throwaway list and copied out. A failing ASSERT here
        // stops the test before its body runs.
        DcmAnonymProfileList list;
        list.CreateDefaultProfile();
        ASSERT_TRUE(list.GetCurrentProfile(profile));
    }
    DcmAnonymProfile profile;
};

TEST_F(BasicProfileRules, CountsByLevelAndAction)
{
    // 183 rules with ids 0 to 182.
    ASSERT_EQ(profile.GetCount(), 183u);
    EXPECT_EQ(profile.GetLastAttributeId(), 182);

    // (level, action, value) -> count, as the profile's grouping lists them.
    std::map<std::tuple<int, int, QString>, int> counts;
    for (const A& rule : profile.GetAttributes())
        ++counts[{rule.GetLevel(), rule.GetAction(), rule.GetNewValue()}];
    const QString anon = QStringLiteral("anonymized");
    const std::map<std::tuple<int, int, QString>, int> expected = {
        {{A::PATIENT, A::DELETE, QString()}, 36},    {{A::PATIENT, A::EDIT, QString()}, 2},
        {{A::PATIENT, A::VALUE, QString()}, 2},      {{A::PATIENT, A::JANUARYFIRST, QString()}, 1},
        {{A::STUDY, A::EDIT, QString()}, 1},         {{A::STUDY, A::VALUE, anon}, 5},
        {{A::STUDY, A::VALUE, QString()}, 3},        {{A::STUDY, A::TODAY, QString()}, 3},
        {{A::STUDY, A::NOW, QString()}, 3},          {{A::STUDY, A::DELETE, QString()}, 127},
    };
    EXPECT_EQ(counts, expected);
}

TEST_F(BasicProfileRules, EveryRuleIsWellFormed)
{
    std::set<std::pair<Uint16, Uint16>> tags;
    int expectedId = 0;
    // For each rule: ids run consecutively from 0, no tag appears twice, none has VR UI, the
    // source tag is unset (ffff,ffff), and the action is never COPY, NONE or MIDNIGHT.
    for (const A& rule : profile.GetAttributes()) {
        EXPECT_EQ(rule.GetId(), expectedId++);
        EXPECT_TRUE(tags.insert({rule.GetTag().getGroup(), rule.GetTag().getElement()}).second)
            << "duplicate tag " << rule.GetTag().toString().c_str();
        EXPECT_NE(rule.GetTag().getEVR(), EVR_UI) << rule.GetTag().toString().c_str();
        EXPECT_EQ(rule.GetSourceTag().getGroup(), 0xffff);
        EXPECT_EQ(rule.GetSourceTag().getElement(), 0xffff);
        EXPECT_NE(rule.GetAction(), A::COPY);
        EXPECT_NE(rule.GetAction(), A::NONE);
        EXPECT_NE(rule.GetAction(), A::MIDNIGHT);
    }
    // The three instance UIDs have no rule, in line with the "retain UIDs" option in the profile's
    // name.
    for (const DcmTagKey& uid : {DCM_SOPInstanceUID, DCM_StudyInstanceUID, DCM_SeriesInstanceUID})
        EXPECT_EQ(tags.count({uid.getGroup(), uid.getElement()}), 0u);
}

// One expected rule: its id, its tag as group and element, its level, its action, and its new
// value ("" for none).
struct NamedRule {
    int id;
    Uint16 group;
    Uint16 element;
    int level;
    int action;
    const char* value;
};

TEST_F(BasicProfileRules, NamedRules)
{
    // Samples across the whole id range, from the first id 0 to the last id 182.
    const NamedRule rules[] = {
        {0, 0x0008, 0x0050, A::STUDY, A::EDIT, ""},
        {16, 0x4000, 0x0010, A::STUDY, A::DELETE, ""},
        {21, 0x0008, 0x0023, A::STUDY, A::TODAY, ""},
        {23, 0x0008, 0x0033, A::STUDY, A::NOW, ""},
        {24, 0x0018, 0x0010, A::STUDY, A::VALUE, "anonymized"},
        {31, 0xFFFC, 0xFFFC, A::STUDY, A::DELETE, ""},
        {33, 0xFFFA, 0xFFFA, A::STUDY, A::DELETE, ""},
        {38, 0x0040, 0x2017, A::STUDY, A::VALUE, ""},
        {49, 0x0008, 0x0080, A::STUDY, A::VALUE, "anonymized"},
        {88, 0x0010, 0x0020, A::PATIENT, A::EDIT, ""},
        {89, 0x0010, 0x2203, A::PATIENT, A::VALUE, ""},
        {93, 0x0010, 0x0030, A::PATIENT, A::JANUARYFIRST, ""},
        {99, 0x0010, 0x0010, A::PATIENT, A::EDIT, ""},
        {103, 0x0010, 0x0040, A::PATIENT, A::VALUE, ""},
        {114, 0x0040, 0xA123, A::STUDY, A::VALUE, "anonymized"},
        {130, 0x0008, 0x0090, A::STUDY, A::VALUE, "anonymized"},
        {163, 0x0010, 0x21A0, A::PATIENT, A::DELETE, ""},
        {168, 0x0020, 0x0010, A::STUDY, A::VALUE, ""},
        {170, 0x0008, 0x0030, A::STUDY, A::NOW, ""},
        {173, 0x0008, 0x0201, A::STUDY, A::DELETE, ""},
        {182, 0x0038, 0x4000, A::STUDY, A::DELETE, ""},
    };
    for (const NamedRule& expected : rules) {
        A rule;
        // ASSERT stops at the first id that is missing. The streamed id names any mismatch.
        ASSERT_TRUE(profile.GetAttribute(expected.id, rule)) << expected.id;
        EXPECT_EQ(rule.GetTag().getGroup(), expected.group) << expected.id;
        EXPECT_EQ(rule.GetTag().getElement(), expected.element) << expected.id;
        EXPECT_EQ(rule.GetLevel(), expected.level) << expected.id;
        EXPECT_EQ(rule.GetAction(), expected.action) << expected.id;
        EXPECT_EQ(rule.GetNewValue(), QString::fromUtf8(expected.value)) << expected.id;
    }
}

} // namespace
