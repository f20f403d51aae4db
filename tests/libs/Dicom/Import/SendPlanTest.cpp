// The send plan of a scanned medium: records by station, SOP class and syntax, the instance
// records in them and their change lists. Nothing is sent.
#include "Dicom/Import/DcmTransferList.h"
#include "MediaTransferTestFixture.h"

#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QImage>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <utility>

using namespace importtest;

namespace {

// A medium of three series: two CT files in Explicit VR Little Endian, one CT converted to
// Implicit VR Little Endian (a series of its own) and one MR file.
class SendPlanTest : public ImportFixture {
protected:
    void SetUp() override
    {
        ImportFixture::SetUp();
        CopyReal("CT_small.dcm", medium / "ct1");
        ASSERT_EQ(Shell("dcmodify -q -nb -gst -gse -gin '" + (medium / "ct1").string() + "'"), 0);
        fs::copy_file(medium / "ct1", medium / "ct2");
        ASSERT_EQ(Shell("dcmodify -q -nb -gin '" + (medium / "ct2").string() + "'"), 0);
        ASSERT_EQ(Shell("dcmconv -q +ti '" + (medium / "ct1").string() + "' '" + (medium / "ct3").string() + "'"), 0);
        ASSERT_EQ(Shell("dcmodify -q -nb -gse -gin '" + (medium / "ct3").string() + "'"), 0);
        CopyReal("MR_small.dcm", medium / "mr");
        transferParameter.mediaId = 1;
        transferParameter.status = &status;
        transferParameter.configuration = &config;
        transferParameter.content = &content;
        config.sendmode = 0;
        config.defaultdestination = QStringLiteral("A");
    }

    // The plan of the scanned medium; built is the build's result.
    std::unique_ptr<DcmTransferList> Plan(bool& built)
    {
        if (content.patients.empty()) {
            EXPECT_EQ(Scan(), 0u);
        }
        auto plan = std::make_unique<DcmTransferList>(&transferParameter);
        built = plan->BuildTransferList();
        return plan;
    }

    std::unique_ptr<DcmTransferList> Plan()
    {
        bool built = false;
        auto plan = Plan(built);
        EXPECT_TRUE(built);
        return plan;
    }
};

struct GroupingCase {
    const char* name;
    Sint32 preferred;    // the station's preferred syntax
    size_t records;      // records the plan must hold
};

void PrintTo(const GroupingCase& c, std::ostream* out)
{
    *out << c.name;
}

class SendPlanGroupingTest : public SendPlanTest, public ::testing::WithParamInterface<GroupingCase> {};

// One record per distinct (station, SOP class, target syntax), ids 1, 2, ... in the order the
// records were made; under -1 the target is each file's own syntax.
TEST_P(SendPlanGroupingTest, RecordsPerStationSopClassAndSyntax)
{
    AddStation(QStringLiteral("A"), 104, GetParam().preferred);
    const auto plan = Plan();
    ASSERT_EQ(plan->size(), GetParam().records);
    EXPECT_EQ(plan->GetInstanceCount(), 4u);
    std::set<std::tuple<QString, int>> keys;
    for (size_t i = 0; i < plan->size(); ++i) {
        const DcmTransfer& record = *plan->at(i);
        EXPECT_EQ(record.GetId(), static_cast<Sint32>(i + 1));
        EXPECT_TRUE(keys.insert({record.GetSopClassUid(), record.GetTransferSyntax()}).second) << "record twice";
        ASSERT_GT(record.GetInstanceCount(), 0u);
        for (const auto& instance : record.GetInstances()) {
            EXPECT_EQ(instance->GetTransferId(), record.GetId());
            EXPECT_EQ(instance->GetSOPClassUID(), record.GetSopClassUid());
            const E_TransferSyntax expected = GetParam().preferred == -1
                                                  ? instance->GetTransferSyntax()
                                                  : static_cast<E_TransferSyntax>(GetParam().preferred);
            EXPECT_EQ(record.GetTransferSyntax(), expected);
            EXPECT_TRUE(instance->GetChanges().empty()); // modifydicomdata is off
            EXPECT_FALSE(instance->GetStoreOriginals());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Syntaxes, SendPlanGroupingTest,
    ::testing::Values(GroupingCase{"sameAsOriginal", -1, 3}, GroupingCase{"explicitLittle", EXS_LittleEndianExplicit, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// Two rules that name one station put it twice into each series' destinations: every
// instance is planned twice in the same record, and goes out twice. A third rule sends the MR
// to another station: a record of its own.
TEST_F(SendPlanTest, TwoRulesNamingOneStationPlanEachInstanceTwice)
{
    AddStation(QStringLiteral("A"), 104, EXS_LittleEndianExplicit);
    AddStation(QStringLiteral("B"), 105, EXS_LittleEndianExplicit);
    config.sendmode = 2;
    for (const auto& [modality, station] : {std::pair{"CT", "A"}, std::pair{"CT", "A"}, std::pair{"MR", "B"}}) {
        DcmRule rule;
        rule.SetLogic(DcmRule::AND);
        rule.SetDestination(QString::fromLatin1(station));
        config.rulelist.AddRule(rule);
        DcmRuleCondition condition;
        condition.SetType(DcmRuleCondition::TAGCOMPARE);
        condition.SetTag(DCM_Modality);
        condition.SetCompareValue(QString::fromLatin1(modality));
        ASSERT_TRUE(config.rulelist.AddCondition(rule.GetId(), condition));
    }
    const auto plan = Plan();
    ASSERT_EQ(plan->size(), 2u);
    const std::string mrUid = SopInstanceUid(medium / "mr");
    std::map<QString, int> perInstance;
    for (size_t i = 0; i < plan->size(); ++i) {
        const DcmTransfer& record = *plan->at(i);
        EXPECT_EQ(record.GetId(), static_cast<Sint32>(i + 1));
        for (const auto& instance : record.GetInstances()) {
            ++perInstance[instance->GetSOPInstanceUID()];
            const bool mr = instance->GetSOPInstanceUID().toStdString() == mrUid;
            EXPECT_EQ(record.GetDestination().GetAlias(), mr ? QStringLiteral("B") : QStringLiteral("A"));
        }
    }
    ASSERT_EQ(perInstance.size(), 4u);
    for (const auto& [uid, count] : perInstance)
        EXPECT_EQ(count, uid.toStdString() == mrUid ? 1 : 2) << uid.toStdString();
}

TEST_F(SendPlanTest, UnknownSendModeFailsTheBuild)
{
    AddStation(QStringLiteral("A"), 104);
    config.sendmode = -1;
    bool built = true;
    const auto plan = Plan(built);
    EXPECT_FALSE(built);
    EXPECT_EQ(plan->GetInstanceCount(), 0u);
}

// The change list of an anonymised instance: the levels' new values, the profile's deletions,
// the overlay and curve actions, the two markers, then the institution.
TEST_F(SendPlanTest, ChangeListKeepsItsOrder)
{
    AddStation(QStringLiteral("A"), 104);
    config.modifydicomdata = true;
    config.modifyprofile = 2;
    config.storemodifications = true;
    config.changeinstitution = true;
    config.institution.name = QStringLiteral("Hospital");
    DcmAnonymProfile profile;
    profile.SetName(QStringLiteral("Short"));
    DcmAnonymAttribute name;
    name.SetTag(DCM_PatientName);
    name.SetAction(DcmAnonymAttribute::EDIT);
    profile.AddAttribute(name);
    DcmAnonymAttribute birth;
    birth.SetTag(DCM_PatientBirthDate);
    birth.SetAction(DcmAnonymAttribute::DELETE);
    profile.AddAttribute(birth);
    profile.SetDeleteOverlayData(true);
    profile.SetDeleteCurveData(true);
    config.anonymizeparams.RemoveAll();
    config.anonymizeparams.SetCurrentProfileId(config.anonymizeparams.AddProfile(profile));
    ASSERT_EQ(Scan(), 0u);
    for (const auto& patient : content.patients)
        ASSERT_TRUE(patient->SetNewValue(DCM_PatientName, QStringLiteral("ANON")));

    const auto plan = Plan();
    using C = DcmTransferChange;
    const DcmTagKey none(0xffff, 0xffff);
    const std::vector<std::tuple<int, DcmTagKey, QString>> tail = {
        {C::DELETE_ATTRIBUTE, DCM_PatientBirthDate, QString()},
        {C::DELETE_OVERLAY_DATA, none, QString()},
        {C::DELETE_CURVE_DATA, none, QString()},
        {C::MODIFY, DCM_PatientIdentityRemoved, QStringLiteral("YES")},
        {C::MODIFY, DCM_DeidentificationMethod, QStringLiteral("Tarnwick - Profile: Short")},
        {C::MODIFY, DCM_InstitutionName, QStringLiteral("Hospital")},
        {C::MODIFY, DCM_InstitutionalDepartmentName, QString()},
        {C::MODIFY, DCM_InstitutionAddress, QString()},
    };
    ASSERT_EQ(plan->GetInstanceCount(), 4u);
    for (const auto& record : *plan) {
        for (const auto& instance : record->GetInstances()) {
            const auto& changes = instance->GetChanges();
            ASSERT_GE(changes.size(), tail.size() + 1);
            // The patient's new name comes first, before anything of the profile.
            const auto first = std::find_if(changes.begin(), changes.end(),
                                            [](const C& c) { return c.GetTag() == DCM_PatientName; });
            ASSERT_NE(first, changes.end());
            EXPECT_EQ(first->GetValue(), QStringLiteral("ANON"));
            EXPECT_LT(first - changes.begin(), static_cast<long>(changes.size() - tail.size()));
            for (size_t i = 0; i < tail.size(); ++i) {
                const C& change = changes[changes.size() - tail.size() + i];
                EXPECT_EQ(std::make_tuple(change.GetAction(), change.GetTag(), change.GetValue()), tail[i]) << i;
            }
            EXPECT_TRUE(instance->GetStoreOriginals());
            EXPECT_TRUE(instance->IsAnonymising());
            // The EDIT rule's value must arrive through the change list.
            EXPECT_EQ(instance->GetRequiredNewValues(), std::vector<DcmTagKey>{DCM_PatientName});
        }
    }
}

// A 1-bit bitmap for the disclaimer image.
void WriteMonoBitmap(const std::string& path)
{
    QImage image(32, 16, QImage::Format_Mono);
    image.fill(0);
    for (int x = 0; x < 32; ++x)
        image.setPixel(x, x / 2, 1);
    ASSERT_TRUE(image.save(QString::fromStdString(path), "BMP"));
}

// The disclaimer image of type 0 is planned with its series, after the series' own instances,
// in the record of its SOP class and syntax.
TEST_F(SendPlanTest, DisclaimerImageIsPlannedAfterItsSeries)
{
    AddStation(QStringLiteral("A"), 104);
    WriteMonoBitmap(dir.file("disclaimer.bmp"));
    config.insertdisclaimer = true;
    config.disclaimertype = 0;
    config.disclaimerimagefilepath = QString::fromStdString(dir.file("disclaimer.bmp"));
    const auto plan = Plan();

    // Each file's series, and which files the disclaimer made.
    std::map<QString, std::pair<QString, bool>> seriesOf;
    for (const auto& patient : content.patients)
        for (const auto& study : *patient)
            for (const auto& series : *study)
                for (const auto& instance : *series)
                    seriesOf[instance->GetFilePath()] = {series->GetSeriesInstanceUID(), instance->IsTemporary()};
    // One new image for each of the three series.
    EXPECT_EQ(plan->GetInstanceCount(), 7u);
    std::set<QString> seriesWithDisclaimer;
    for (const auto& record : *plan) {
        std::set<QString> closed; // series whose disclaimer image was planned
        for (const auto& instance : record->GetInstances()) {
            ASSERT_EQ(seriesOf.count(instance->GetFilePath()), 1u);
            const auto& [series, temporary] = seriesOf[instance->GetFilePath()];
            EXPECT_EQ(closed.count(series), 0u) << "an instance of the series after its disclaimer";
            if (temporary) {
                closed.insert(series);
                EXPECT_TRUE(seriesWithDisclaimer.insert(series).second);
            }
        }
    }
    EXPECT_EQ(seriesWithDisclaimer.size(), 3u);
}

} // namespace
