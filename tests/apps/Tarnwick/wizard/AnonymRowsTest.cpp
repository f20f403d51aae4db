// The anonymisation page's rows without a window: what each rule shows, what a reset, an edit and
// an edit back to the medium's value (kept as typed) write into the content tree, and that the
// tree then holds exactly the value the row shows.
#include "wizard/AnonymRows.h"

#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Settings/DcmAnonymProfile.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

using tarnwick::app::AnonymRow;
using tarnwick::app::AnonymRows;
using A = DcmAnonymAttribute;

namespace {

// A fixed clock makes the TODAY and NOW rules produce the known values given as profileValue in
// those cases.
const QDateTime kNow(QDate(2024, 3, 5), QTime(14, 15, 16));

// Builds a rule. The default source tag (ffff,ffff) is used for rules that copy nothing.
DcmAnonymAttribute Rule(int id, DcmTagKey tag, int level, int action, const QString& value = QString(),
                        DcmTagKey source = DcmTagKey(0xffff, 0xffff))
{
    DcmAnonymAttribute rule;
    rule.SetId(id);
    rule.SetTag(tag);
    rule.level = level;
    rule.action = action;
    rule.newValue = value;
    rule.SetSourceTag(source);
    return rule;
}

// One action's case: the rule, the medium value, the value the profile yields, a different value
// the user types, and an equal-by-DICOM spelling of the medium value.
struct RuleCase {
    const char* what;
    DcmAnonymAttribute rule;
    QString medium;       // the target's value on the medium
    QString profileValue; // what the profile gives: shown at first and after every reset
    QString other;        // a value the user types
    QString typedBack;    // the medium's value as the user might type it
};

// Lets gtest print a case by its name.
std::ostream& operator<<(std::ostream& out, const RuleCase& c) { return out << c.what; }

// Each typedBack differs in text from the medium value but should compare equal: a trailing or
// leading space, empty trailing PN components, an ISO date, or a time written with colons. COPY's
// profile value "77" is the StudyID that SetUp puts in the source dataset.
const RuleCase kRuleCases[] = {
    {"VALUE", Rule(1, DCM_InstitutionName, A::STUDY, A::VALUE, QStringLiteral("anonymized")),
     QStringLiteral("JFK IMAGING CENTER"), QStringLiteral("anonymized"), QStringLiteral("Clinic"),
     QStringLiteral("JFK IMAGING CENTER ")},
    // The medium's value was shown (and meant to be sent) before: it never is now.
    {"EDIT", Rule(2, DCM_AccessionNumber, A::STUDY, A::EDIT), QStringLiteral("ACC0815"), QString(),
     QStringLiteral("X1"), QStringLiteral("ACC0815")},
    {"COPY", Rule(3, DCM_StudyDescription, A::STUDY, A::COPY, QString(), DCM_StudyID),
     QStringLiteral("Head of Jane Roe"), QStringLiteral("77"), QStringLiteral("Head"),
     QStringLiteral(" Head of Jane Roe")},
    {"VALUE empty", Rule(4, DCM_ReferringPhysicianName, A::STUDY, A::VALUE), QStringLiteral("Who^Doctor"), QString(),
     QStringLiteral("Smith"), QStringLiteral("Who^Doctor^^")},
    {"JANUARYFIRST", Rule(5, DCM_StudyDate, A::STUDY, A::JANUARYFIRST), QStringLiteral("20190417"),
     QStringLiteral("20190101"), QStringLiteral("20200202"), QStringLiteral("2019-04-17")},
    {"TODAY", Rule(6, DCM_StudyDate, A::STUDY, A::TODAY), QStringLiteral("20190417"), QStringLiteral("20240305"),
     QStringLiteral("20200202"), QStringLiteral("20190417")},
    {"MIDNIGHT", Rule(7, DCM_StudyTime, A::STUDY, A::MIDNIGHT), QStringLiteral("103000"), QStringLiteral("000000"),
     QStringLiteral("1200"), QStringLiteral("10:30")},
    {"NOW", Rule(8, DCM_StudyTime, A::STUDY, A::NOW), QStringLiteral("103000"), QStringLiteral("141516"),
     QStringLiteral("1200"), QStringLiteral("10:30:00")},
};

// Each case gets a profile holding its own rule plus a DELETE rule and a NONE rule. The study is
// built from a dataset with the medium value, the StudyID that COPY reads, and a comment for
// DELETE.
class AnonymRuleTest : public ::testing::TestWithParam<RuleCase> {
protected:
    void SetUp() override
    {
        const RuleCase& c = GetParam();
        profile.SetName(QStringLiteral("Test"));
        profile.AddAttribute(c.rule);
        // Rules without a row.
        profile.AddAttribute(Rule(-1, DCM_RETIRED_StudyComments, A::STUDY, A::DELETE));
        profile.AddAttribute(Rule(-1, DCM_RequestingPhysician, A::STUDY, A::NONE));
        DcmContentOptions options;
        options.modifyDicomData = true;
        options.modifyProfile = DcmContentOptions::ANONYMIZATION;
        options.profileAttributes = profile.GetAttributes();
        DcmDataset source;
        source.putAndInsertString(DCM_StudyInstanceUID, "1.2.3");
        source.putAndInsertString(DCM_StudyID, "77");
        source.putAndInsertString(DCM_RETIRED_StudyComments, "comment");
        // The medium value must be valid for the tag's VR. A fatal failure in SetUp keeps the test
        // body from running.
        ASSERT_TRUE(source.putAndInsertString(c.rule.tag, c.medium.toUtf8().constData()).good());
        study = std::make_unique<DcmStudy>(std::make_shared<const DcmContentOptions>(options), &source, true,
                                           [] { return kNow; });
        // The rule is taken back from the profile so the tests use the same rule that Build reads.
        rule = profile.GetAttributes().front();
    }

    AnonymRow OnlyRow() const
    {
        // Only the case's rule yields a row at study level. If no row comes back, a default row is
        // returned so the remaining checks still run.
        const std::vector<AnonymRow> rows = AnonymRows::Build(study.get(), A::STUDY, profile);
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? AnonymRow{} : rows.front();
    }

    // The row shows value, and value is what the tree holds for the transfer.
    void ExpectShowsAndHolds(const QString& value, const char* after) const
    {
        SCOPED_TRACE(after);
        const AnonymRow row = OnlyRow();
        EXPECT_EQ(row.mediumValue, GetParam().medium);
        EXPECT_EQ(row.newValue, value);
        EXPECT_TRUE(study->GetNewValues()->tagExists(rule.tag)) << "the transfer would need a fallback";
        EXPECT_EQ(study->GetNewValue(rule.tag, QStringLiteral("<none>")), value);
    }

    DcmAnonymProfile profile;
    DcmAnonymAttribute rule;
    std::unique_ptr<DcmStudy> study;
};

TEST_P(AnonymRuleTest, RowShowsWhatIsSentAfterEveryCommand)
{
    const RuleCase& c = GetParam();
    AnonymRow row = OnlyRow();
    EXPECT_EQ(row.newValue, c.profileValue);
    // The row is changed exactly when the profile value differs from the medium value. For
    // example, MIDNIGHT's "000000" against "103000" is changed.
    EXPECT_EQ(row.changed, c.profileValue != c.medium);

    // The scan gave an EDIT rule no new value: the row shows empty, never the medium's value.
    if (c.rule.action == A::EDIT) {
        EXPECT_FALSE(study->GetNewValues()->tagExists(rule.tag));
    }
    EXPECT_TRUE(AnonymRows::ResetAll(*study, A::STUDY, profile));
    ExpectShowsAndHolds(c.profileValue, "reset all");

    // Every value in other is valid for its VR, so Edit stores it.
    EXPECT_EQ(AnonymRows::Edit(*study, rule, c.other), AnonymRows::STORED);
    ExpectShowsAndHolds(c.other, "edited");
    EXPECT_TRUE(OnlyRow().changed);

    EXPECT_TRUE(AnonymRows::Reset(*study, rule));
    ExpectShowsAndHolds(c.profileValue, "reset");

    // The medium's own value typed in is kept as typed, never turned into the profile's value.
    EXPECT_EQ(AnonymRows::Edit(*study, rule, c.other), AnonymRows::STORED);
    EXPECT_EQ(AnonymRows::Edit(*study, rule, c.typedBack), AnonymRows::STORED);
    row = OnlyRow();
    // The stored text is compared as DICOM reads it, which is why the row counts as unchanged.
    EXPECT_TRUE(AnonymRows::SameValue(DcmTag(rule.tag).getEVR(), row.newValue, c.medium)) << row.newValue.toStdString();
    EXPECT_FALSE(row.changed);
    ExpectShowsAndHolds(row.newValue, "edited back to the medium's value");

    EXPECT_EQ(AnonymRows::Edit(*study, rule, c.other), AnonymRows::STORED);
    EXPECT_TRUE(AnonymRows::ResetAll(*study, A::STUDY, profile));
    ExpectShowsAndHolds(c.profileValue, "reset all after an edit");
    // Rules without a value never touch the tree.
    EXPECT_FALSE(study->GetNewValues()->tagExists(DCM_RETIRED_StudyComments));
    EXPECT_FALSE(study->GetNewValues()->tagExists(DCM_RequestingPhysician));
}

// gtest names may contain only letters, digits and underscores, so "VALUE empty" becomes
// "VALUE_empty".
INSTANTIATE_TEST_SUITE_P(Actions, AnonymRuleTest, ::testing::ValuesIn(kRuleCases),
                         [](const auto& info) {
                             std::string name = info.param.what;
                             for (char& ch : name)
                                 if (ch == ' ')
                                     ch = '_';
                             return name;
                         });

// RulesOfLevel keeps the profile's order, filters by level, and drops the DELETE and NONE rules.
// Build returns no rows for a null object, with or without rules.
TEST(AnonymRowsTest, RowsFollowTheProfileOrderAndLevel)
{
    DcmAnonymProfile profile;
    profile.AddAttribute(Rule(-1, DCM_PatientName, A::PATIENT, A::EDIT));
    profile.AddAttribute(Rule(-1, DCM_InstitutionName, A::STUDY, A::VALUE, QStringLiteral("x")));
    profile.AddAttribute(Rule(-1, DCM_PatientComments, A::PATIENT, A::DELETE));
    profile.AddAttribute(Rule(-1, DCM_PatientID, A::PATIENT, A::VALUE, QStringLiteral("ID")));
    profile.AddAttribute(Rule(-1, DCM_PatientAge, A::PATIENT, A::NONE));
    const auto patientRules = AnonymRows::RulesOfLevel(profile, A::PATIENT);
    ASSERT_EQ(patientRules.size(), 2u);
    EXPECT_EQ(patientRules[0].tag, DCM_PatientName);
    EXPECT_EQ(patientRules[1].tag, DCM_PatientID);
    EXPECT_EQ(AnonymRows::RulesOfLevel(profile, A::STUDY).size(), 1u);
    EXPECT_TRUE(AnonymRows::Build(nullptr, A::PATIENT, profile).empty());
    EXPECT_TRUE(AnonymRows::Build(nullptr, A::PATIENT, DcmAnonymProfile()).empty());
}

struct NormaliseCase {
    DcmEVR vr;
    const char* typed;
    bool accepted;
    const char* stored;
};

// NormaliseValue reports whether the text fits the VR and writes the DICOM form into the output.
// Dates lose their separators, and impossible dates or day-first forms are refused. Times lose
// their colons but keep fractions, and mixed forms or hour 25 are refused. Blank text becomes
// empty. AS needs its unit letter.
TEST(AnonymRowsTest, DatesAndTimesAreStoredInTheirDicomForm)
{
    const NormaliseCase cases[] = {
        {EVR_DA, "2024-03-05", true, "20240305"},  {EVR_DA, "2024.03.05", true, "20240305"},
        {EVR_DA, "20240305", true, "20240305"},    {EVR_DA, "2024-02-30", false, ""},
        {EVR_DA, "5.3.2024", false, ""},           {EVR_TM, "10:30", true, "1030"},
        {EVR_TM, "10:30:15", true, "103015"},      {EVR_TM, "103000.5", true, "103000.5"},
        {EVR_TM, "10:3015", false, ""},            {EVR_TM, "25:00", false, ""},
        {EVR_TM, "10", true, "10"},                {EVR_DT, "20240305103000", true, "20240305103000"},
        {EVR_DT, "20240305103000.1+0100", true, "20240305103000.1+0100"},
        {EVR_DT, "yesterday", false, ""},          {EVR_DA, "  ", true, ""},
        {EVR_IS, "12", true, "12"},                {EVR_IS, "twelve", false, ""},
        {EVR_DS, "1.5\\-2e3", true, "1.5\\-2e3"},  {EVR_AS, "042Y", true, "042Y"},
        {EVR_AS, "42", false, ""},
        // Text is stored as typed: never read as a format or as markup.
        {EVR_LO, "%1 <b>x</b> %s", true, "%1 <b>x</b> %s"},
    };
    for (const NormaliseCase& c : cases) {
        // The sentinel is checked only for accepted input, so what a refused call leaves in it is
        // not tested.
        QString value = QStringLiteral("unchanged");
        EXPECT_EQ(AnonymRows::NormaliseValue(c.vr, QString::fromUtf8(c.typed), value), c.accepted) << c.typed;
        if (c.accepted) {
            EXPECT_EQ(value, QString::fromUtf8(c.stored)) << c.typed;
        }
    }
}

struct SameCase {
    DcmEVR vr;
    const char* a;
    const char* b;
    bool same;
};

// Times are compared after padding, so "1030" equals "103000.000", but any nonzero fraction
// differs. Dates accept the ISO form. PN ignores empty trailing components. LO ignores surrounding
// spaces but not case.
TEST(AnonymRowsTest, SameValueReadsValuesAsDicomDoes)
{
    const SameCase cases[] = {
        {EVR_TM, "1030", "103000", true},         {EVR_TM, "10:30", "103000.000", true},
        {EVR_TM, "103000.1", "103000", false},    {EVR_TM, "103000.0001", "103000", false},
        {EVR_DA, "2024-03-05", "20240305", true}, {EVR_DA, "20240306", "20240305", false},
        {EVR_PN, "Doe^John^^", "Doe^John", true}, {EVR_PN, "Doe^John", "Doe^Jon", false},
        {EVR_LO, " JFK ", "JFK", true},           {EVR_LO, "jfk", "JFK", false},
        {EVR_LO, "", "", true},                   {EVR_LO, "", "JFK", false},
        {EVR_SH, "A", "", false},
    };
    for (const SameCase& c : cases)
        EXPECT_EQ(AnonymRows::SameValue(c.vr, QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.same)
            << c.a << " / " << c.b;
}

// A refused edit must leave both the tree and the row with the previously stored value.
TEST(AnonymRowsTest, RefusedEditChangesNothing)
{
    DcmAnonymProfile profile;
    profile.AddAttribute(Rule(-1, DCM_StudyDate, A::STUDY, A::EDIT));
    DcmContentOptions options;
    options.modifyDicomData = true;
    options.modifyProfile = DcmContentOptions::ANONYMIZATION;
    options.profileAttributes = profile.GetAttributes();
    DcmDataset source;
    source.putAndInsertString(DCM_StudyInstanceUID, "1.2.3");
    source.putAndInsertString(DCM_StudyDate, "20190417");
    DcmStudy study(std::make_shared<const DcmContentOptions>(options), &source, true);
    const DcmAnonymAttribute rule = profile.GetAttributes().front();
    ASSERT_EQ(AnonymRows::Edit(study, rule, QStringLiteral("2020-01-02")), AnonymRows::STORED);
    // "next tuesday" is not a date, so Edit refuses it and the tree keeps "20200102".
    EXPECT_EQ(AnonymRows::Edit(study, rule, QStringLiteral("next tuesday")), AnonymRows::REFUSED);
    EXPECT_EQ(study.GetNewValue(DCM_StudyDate, QString()), QStringLiteral("20200102"));
    EXPECT_EQ(AnonymRows::Build(&study, A::STUDY, profile).front().newValue, QStringLiteral("20200102"));
}

// The transfer button makes every shown value a value of the tree, also of patients and studies
// not selected at that moment (the selection page may write its flags later), and keeps what
// the user typed.
TEST(AnonymRowsTest, WriteBackCoversEveryPatientAndStudy)
{
    DcmAnonymProfile profile;
    profile.AddAttribute(Rule(-1, DCM_PatientName, A::PATIENT, A::EDIT));
    profile.AddAttribute(Rule(-1, DCM_AccessionNumber, A::STUDY, A::EDIT));
    DcmContentOptions options;
    options.modifyDicomData = true;
    options.modifyProfile = DcmContentOptions::ANONYMIZATION;
    options.profileAttributes = profile.GetAttributes();
    DcmMediaContent content(3, options);
    const auto add = [&](const char* patientId, const char* studyUid) {
        DcmDataset dataset;
        dataset.putAndInsertString(DCM_PatientID, patientId);
        dataset.putAndInsertString(DCM_PatientName, "Roe^Jane");
        dataset.putAndInsertString(DCM_StudyInstanceUID, studyUid);
        dataset.putAndInsertString(DCM_SeriesInstanceUID, (std::string(studyUid) + ".1").c_str());
        dataset.putAndInsertString(DCM_SOPInstanceUID, (std::string(studyUid) + ".1.1").c_str());
        dataset.putAndInsertString(DCM_AccessionNumber, "ACC1");
        ASSERT_TRUE(content.AddFile(QStringLiteral("/m/") + QString::fromLatin1(studyUid), &dataset,
                                    EXS_LittleEndianExplicit, true));
    };
    add("P1", "1.1");
    add("P1", "1.2");
    add("P2", "2.1");
    ASSERT_EQ(content.patients.size(), 2u);
    DcmPatient& first = *content.patients[0];
    DcmPatient& second = *content.patients[1];
    // The second study of P1 and the whole of P2 are deselected, and WriteBack must still cover
    // them.
    first[1]->SetSelected(false);
    second.SetSelected(false);
    const DcmAnonymAttribute nameRule = profile.GetAttributes()[0];
    ASSERT_EQ(AnonymRows::Edit(first, nameRule, QStringLiteral("Anon^One")), AnonymRows::STORED);

    ASSERT_TRUE(AnonymRows::WriteBack(content, profile));
    EXPECT_EQ(first.GetNewValue(DCM_PatientName, QStringLiteral("<none>")), QStringLiteral("Anon^One"));
    EXPECT_EQ(first[0]->GetNewValue(DCM_AccessionNumber, QStringLiteral("<none>")), QString());
    EXPECT_EQ(first[1]->GetNewValue(DCM_AccessionNumber, QStringLiteral("<none>")), QString());
    EXPECT_EQ(second.GetNewValue(DCM_PatientName, QStringLiteral("<none>")), QString());
}

} // namespace
