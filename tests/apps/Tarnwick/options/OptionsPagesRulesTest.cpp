// The rules of the workflow, DICOM and advanced features pages and of their dialogs, without a
// widget: what enables what, what OK accepts, the ranges and the values stored.
#include "options/AccessionNumberRules.h"
#include "options/AdvancedPageRules.h"
#include "options/DicomOptionsRules.h"
#include "options/DicomPageRules.h"
#include "options/DisclaimerRules.h"
#include "options/OptionsPage.h"
#include "options/WorkflowPageRules.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Settings/DcmStationList.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Language/TarnwickLanguage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDateTime>

#include <optional>

using namespace tarnwick::app;

namespace {

// Builds a station with a fixed host and port; the role flags set which of the storage, query and
// worklist lists the station can appear in. The tests depend only on the alias, the AE title and
// those flags.
DcmStation Station(const char* alias, const char* aeTitle, bool store, bool query, bool worklist)
{
    DcmStation station;
    station.SetAlias(QString::fromUtf8(alias));
    station.SetAeTitle(aeTitle);
    station.SetHost(QStringLiteral("127.0.0.1"));
    station.SetPort(104);
    station.SetStorageScp(store);
    station.SetQueryScp(query);
    station.SetWorklistScp(worklist);
    return station;
}

} // namespace

TEST(WorkflowPageRules, EnablingFollowsModifyProfileLevelAndQuery)
{
    // Each row gives the expected enabling for one set of page values. sameAccessionNo uses
    // std::nullopt where the rule leaves that box as it is instead of enabling or greying it.
    struct Case {
        const char* name;
        WorkflowValues values;
        bool changeInstitution, configureInstitution, profiles, level;
        std::optional<bool> sameAccessionNo;
        bool autoQuery, weakQuery, weakCharacters, configureAnonymize;
    };
    // Fills only the fields the rule reads, with the arguments in this order: main switch,
    // institution box, profile radio index, level, auto-query index, weak box.
    const auto values = [](bool modify, bool institution, int profile, int level, int query, bool weak) {
        WorkflowValues v;
        v.modifyData = modify;
        v.changeInstitution = institution;
        v.profile = profile;
        v.level = level;
        v.autoQuery = query;
        v.weakQuery = weak;
        return v;
    };
    // Profile 0 is no profile, 1 standard, 2 anonymisation, and -1 no radio. Level and the
    // accession box depend only on the standard profile: level 0 gives sameAccessionNo true and
    // level 1 gives false. weakQuery needs an auto-query index other than 0, and weakCharacters
    // also needs the weak box, so "worklist query, weak off" expects true then false.
    const Case cases[] = {
        // Nothing but the main switch while it is off; the accession-number box keeps its state.
        {"modify off", values(false, true, 1, 0, 1, true), false, false, false, false, std::nullopt, false, false, false, false},
        {"modify on, no profile", values(true, false, 0, 0, 1, true), true, false, true, false, std::nullopt, false, false, false, false},
        {"institution ticked", values(true, true, 0, 0, 0, false), true, true, true, false, std::nullopt, false, false, false, false},
        {"standard, patient level", values(true, false, 1, 0, 0, true), true, false, true, true, true, true, false, false, false},
        {"standard, study level", values(true, false, 1, 1, 0, false), true, false, true, true, false, true, false, false, false},
        {"worklist query, weak off", values(true, false, 1, 0, 1, false), true, false, true, true, true, true, true, false, false},
        {"PACS query, weak on", values(true, false, 1, 1, 2, true), true, false, true, true, false, true, true, true, false},
        {"anonymisation", values(true, false, 2, 0, 2, true), true, false, true, false, std::nullopt, false, false, false, true},
        {"no radio", values(true, false, -1, 0, 2, true), true, false, true, false, std::nullopt, false, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WorkflowEnabling e = ComputeWorkflowEnabling(c.values);
        EXPECT_EQ(e.changeInstitution, c.changeInstitution);
        // storeModifications is compared with the changeInstitution column, so the two controls
        // are expected to be enabled together in every row.
        EXPECT_EQ(e.storeModifications, c.changeInstitution);
        EXPECT_EQ(e.configureInstitution, c.configureInstitution);
        EXPECT_EQ(e.profiles, c.profiles);
        EXPECT_EQ(e.level, c.level);
        EXPECT_EQ(e.sameAccessionNo, c.sameAccessionNo);
        EXPECT_EQ(e.autoQuery, c.autoQuery);
        EXPECT_EQ(e.weakQuery, c.weakQuery);
        EXPECT_EQ(e.weakCharacters, c.weakCharacters);
        EXPECT_EQ(e.configureAnonymize, c.configureAnonymize);
    }
}

TEST(WorkflowPageRules, LoadAndStoreKeepEveryValueAndBringTheCountIntoRange)
{
    // Every field gets a value other than its default, so a field that store or load drops fails
    // the round trip.
    CTarnwickConfiguration source;
    source.modifydicomdata = true;
    source.changeinstitution = true;
    source.storemodifications = true;
    source.modifyprofile = 2;
    source.defaultmodifylevel = 1;
    source.sameaccessionnoforpatient = true;
    source.defaultmodifyautoquery = 2;
    source.weakquery = true;
    source.weaknumberofcharacter = 7;
    CTarnwickConfiguration target;
    StoreWorkflowValues(LoadWorkflowValues(source), target);
    EXPECT_TRUE(target.modifydicomdata && target.changeinstitution && target.storemodifications);
    EXPECT_EQ(target.modifyprofile, 2);
    EXPECT_EQ(target.defaultmodifylevel, 1);
    EXPECT_TRUE(target.sameaccessionnoforpatient);
    EXPECT_EQ(target.defaultmodifyautoquery, 2);
    EXPECT_TRUE(target.weakquery);
    EXPECT_EQ(target.weaknumberofcharacter, 7);

    // The loaded count is held to 1..64: 0 and -5 show as 1, 65 shows as 64, and values inside the
    // range pass through.
    for (const auto& [stored, shown] : {std::pair{0, 1}, {1, 1}, {64, 64}, {65, 64}, {-5, 1}}) {
        source.weaknumberofcharacter = stored;
        EXPECT_EQ(LoadWorkflowValues(source).weakCharacters, shown) << stored;
    }
    // A profile the page does not offer shows no radio and is stored as it was.
    source.modifyprofile = 3;
    // The target already holds 3, so the check passes only if a -1 radio leaves the stored profile
    // untouched instead of writing -1 or a default.
    target.modifyprofile = 3;
    const WorkflowValues v = LoadWorkflowValues(source);
    EXPECT_EQ(v.profile, -1);
    StoreWorkflowValues(v, target);
    EXPECT_EQ(target.modifyprofile, 3);
}

TEST(DicomPageRules, EachChoiceOffersTheStationsOfItsRole)
{
    // The roles overlap, so one station can appear in several lists: store9 is both storage and
    // query, and Archive is both storage and worklist.
    DcmStationList stations;
    ASSERT_TRUE(stations.AddStation(Station("store10", "ST10", true, false, false)));
    ASSERT_TRUE(stations.AddStation(Station("Query", "QR", false, true, false)));
    ASSERT_TRUE(stations.AddStation(Station("store9", "ST9", true, true, false)));
    ASSERT_TRUE(stations.AddStation(Station("wl", "WL", false, false, true)));
    ASSERT_TRUE(stations.AddStation(Station("Archive", "AR", true, false, true)));
    // Sorted without regard to case, numbers in order.
    EXPECT_EQ(StorageDestinations(stations), (QStringList{"Archive", "store9", "store10"}));
    // Only stations with the query role are listed, so store10, wl and Archive are left out.
    EXPECT_EQ(QueryStations(stations), (QStringList{"Query", "store9"}));
    EXPECT_EQ(WorklistStations(stations), (QStringList{"Archive", "wl"}));
    // The lookup by AE title is exact and case-sensitive. A lower-case title or an empty one gives
    // an empty string, not a near match.
    EXPECT_EQ(AliasOfAeTitle(stations, "ST9"), "store9");
    EXPECT_EQ(AliasOfAeTitle(stations, "st9"), QString());
    EXPECT_EQ(AliasOfAeTitle(stations, ""), QString());
    EXPECT_EQ(AeTitleOfAlias(stations, "wl"), "WL");
    // The reverse lookup needs the exact alias, so the AE title "WL" used as an alias finds
    // nothing.
    EXPECT_EQ(AeTitleOfAlias(stations, "WL"), "");
}

TEST(DicomPageRules, EnablingAndStationNameFollowModeAndBox)
{
    // Mode -1 stands for no send radio, and every control stays grey. The station-name field is
    // enabled here only in the ticked row, and no row combines the box with another mode.
    struct Case {
        int mode;
        bool ticked;
        bool destination, rules, stationName;
    } const cases[] = {
        {-1, false, false, false, false}, {kSendAllTo, false, true, false, false},
        {kSendPrompt, true, false, false, true}, {kSendByRules, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const DicomPageEnabling e = ComputeDicomPageEnabling(c.mode, c.ticked);
        EXPECT_EQ(e.destination, c.destination);
        EXPECT_EQ(e.configureRules, c.rules);
        EXPECT_EQ(e.stationName, c.stationName);
    }
    // A station name is stored only when the box is ticked and the name is not empty. Either
    // condition alone gives false.
    EXPECT_TRUE(StoredSetStationName(true, "CT1"));
    EXPECT_FALSE(StoredSetStationName(true, ""));
    EXPECT_FALSE(StoredSetStationName(false, "CT1"));
    // The pattern is anchored so that it must match the whole text. This makes the 16-character
    // limit and the banned characters apply to every character, not just a prefix.
    const QRegularExpression name(QRegularExpression::anchoredPattern(StationNamePattern().pattern()));
    // Up to 16 characters are allowed, including spaces and letters outside ASCII. A backslash or
    // a tab is refused.
    for (const auto& [text, ok] : {std::pair{"CT 1", true}, {"1234567890123456", true}, {"12345678901234567", false},
                                   {"A\\B", false}, {"A\tB", false}, {"Zürich", true}})
        EXPECT_EQ(name.match(QString::fromUtf8(text)).hasMatch(), ok) << text;
}

TEST(AdvancedPageRules, LogLevelEntriesAndEnabling)
{
    // The checked pairs follow index = level / 10000 for the seven levels from 0 to 60000. A level
    // between those steps, or outside them, gives -1.
    for (const auto& [level, index] : {std::pair{0, 0}, {30000, 3}, {60000, 6}, {15000, -1}, {70000, -1}, {-10000, -1}})
        EXPECT_EQ(LogLevelIndex(level), index) << level;
    EXPECT_EQ(LogLevelValue(2, 15000), 20000);
    // Index -1 returns the second argument unchanged, so a level the combo cannot show survives
    // load and store.
    EXPECT_EQ(LogLevelValue(-1, 15000), 15000);
    EXPECT_EQ(LogLevelEntries().size(), 7);
    EXPECT_EQ(LogModeEntries(), (QStringList{"ROLLING", "DAILY"}));

    struct Case {
        bool disclaimer, attributes;
        int mode;
        bool maxSize;
    } const cases[] = {{false, false, 0, true}, {true, false, 1, false}, {false, true, 1, false}, {true, true, 0, true}};
    for (const Case& c : cases) {
        AdvancedValues v;
        v.insertDisclaimer = c.disclaimer;
        v.modifyAttributes = c.attributes;
        v.logMode = c.mode;
        const AdvancedEnabling e = ComputeAdvancedEnabling(v);
        EXPECT_EQ(e.disclaimerType, c.disclaimer);
        EXPECT_EQ(e.configureDisclaimer, c.disclaimer);
        EXPECT_EQ(e.configureAttributes, c.attributes);
        EXPECT_EQ(e.logMaxSize, c.maxSize);
    }
}

TEST(AdvancedPageRules, LoadAndStoreKeepValuesAndAnUnlistedLevel)
{
    CTarnwickConfiguration source;
    source.insertdisclaimer = true;
    source.disclaimertype = 1;
    source.modifyattributes = true;
    source.logmode = 1;
    source.loglevel = 15000;
    source.logmaxsize = 312345;
    source.logmaxcount = 4;
    source.logdatabase = true;
    CTarnwickConfiguration target;
    // The target starts at the same unlisted level, so the check holds whether the store writes
    // 15000 or leaves the level alone.
    target.loglevel = 15000;
    StoreAdvancedValues(LoadAdvancedValues(source), target);
    EXPECT_TRUE(target.insertdisclaimer && target.modifyattributes && target.logdatabase);
    EXPECT_EQ(target.disclaimertype, 1);
    EXPECT_EQ(target.logmode, 1);
    EXPECT_EQ(target.loglevel, 15000);
    EXPECT_EQ(target.logmaxsize, 312345);
    EXPECT_EQ(target.logmaxcount, 4);
    // Values beyond what the page lets the user type come and go as stored.
    source.logmaxcount = 0;
    EXPECT_EQ(LoadAdvancedValues(source).logMaxCount, 0);
    source.logmaxcount = 2147483647;
    StoreAdvancedValues(LoadAdvancedValues(source), target);
    EXPECT_EQ(target.logmaxcount, 2147483647);
}

TEST(DialogRules, DicomOptionsOkRule)
{
    // OK needs a maximum PDU of 4096 to 131072 inclusive and a non-blank AE title of at most 16
    // characters with no backslash. Unlike the station name, a letter outside ASCII is refused. A
    // missing PDU (std::nullopt) also refuses OK.
    struct Case {
        const char* aeTitle;
        std::optional<int> maxPdu;
        bool ok;
    } const cases[] = {
        {"TARNWICK", 16384, true},          {"TARNWICK", 4096, true},   {"TARNWICK", 131072, true},
        {"TARNWICK", 4095, false},          {"TARNWICK", 131073, false}, {"TARNWICK", std::nullopt, false},
        {"", 16384, false},                 {"   ", 16384, false},      {"1234567890123456", 16384, true},
        {"12345678901234567", 16384, false}, {"A\\B", 16384, false},    {"ZÜRICH", 16384, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DicomOptionsAcceptable(QString::fromUtf8(c.aeTitle), c.maxPdu), c.ok) << c.aeTitle << " " << c.maxPdu.value_or(-1);
}

TEST(DialogRules, DisclaimerOkRuleAndScaling)
{
    // Types 0 to 4 are accepted and -1 and 5 are refused. With type 2, an empty or blank image
    // path is also refused.
    EXPECT_TRUE(DisclaimerAcceptable(0, "/a.bmp"));
    EXPECT_TRUE(DisclaimerAcceptable(4, "/a.bmp"));
    EXPECT_FALSE(DisclaimerAcceptable(-1, "/a.bmp"));
    EXPECT_FALSE(DisclaimerAcceptable(5, "/a.bmp"));
    EXPECT_FALSE(DisclaimerAcceptable(2, ""));
    EXPECT_FALSE(DisclaimerAcceptable(2, "  "));
    // The slider value is the scaling cut to an integer and held to 1..100: 66.7 gives 66, 0.2
    // gives 1, 250 gives 100, and -3 gives 1.
    for (const auto& [scaling, slider] : {std::pair{66.0, 66}, {66.7, 66}, {0.2, 1}, {100.0, 100}, {250.0, 100}, {-3.0, 1}})
        EXPECT_EQ(DisclaimerSliderValue(scaling), slider) << scaling;
    // The label shows the number, a space and a percent sign.
    EXPECT_EQ(DisclaimerScalingText(66), "66 %");
}

TEST(DialogRules, AccessionNumberSample)
{
    // A fixed clock makes the sample deterministic. With useDateTime, the prefix is followed by
    // the year, month, day, hour, minute and second, each zero-padded.
    const tarnwick::LocalClock clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); };
    DcmAccessionNumberFormat input;
    // A format with no prefix, date or suffix gives no sample at all rather than an empty string.
    EXPECT_FALSE(AccessionNumberSample(input, clock).has_value());
    input.prefix = "ABC";
    input.useDateTime = true;
    EXPECT_EQ(AccessionNumberSample(input, clock), QString("ABC20240305070809"));
    // The format is reset to its defaults, which turns off the date, so the suffix alone makes the
    // sample.
    input = {};
    input.suffix = "Z";
    EXPECT_EQ(AccessionNumberSample(input, clock), QString("Z"));
}

// The reset asks first, never runs while media are imported (also when one arrives while the
// question is open), reports a refusal, and leaves the media-id counter above every id used.
TEST(AdvancedPageRules, DatabaseResetAsksAndWaitsForMedia)
{
    testsupport::TempDir dir;
    CTarnwickLanguage language;
    CTarnwickConfiguration configuration;
    TarnwickStatus status(&language, &configuration);
    int lastId = 0;
    ASSERT_TRUE(status.Initialize(QString::fromStdString(dir.file("tarnwick.db")), false, &lastId));
    // Medium id 7 is added so that later checks can see whether a reset deleted it and whether the
    // id counter stayed at 7 or above.
    ASSERT_TRUE(status.AddNewMedia(7, QStringLiteral("/media/cd"), true));

    OptionsContext context;
    context.configuration = &configuration;
    context.language = &language;
    // With no status database in the context, the reset reports NoDatabase before anything else is
    // checked.
    EXPECT_EQ(ResetStatusDatabase(context, [] { return true; }), DatabaseResetResult::NoDatabase);
    // The status is now set, but mediaBusy is still empty.
    context.status = &status;
    // Without a way to tell whether media are busy, nothing is deleted.
    EXPECT_EQ(ResetStatusDatabase(context, [] { return true; }), DatabaseResetResult::MediaBusy);

    bool busy = true;
    int asked = 0;
    context.mediaBusy = [&busy] { return busy; };
    // A busy import refuses at once, and the question is never asked (asked stays 0).
    EXPECT_EQ(ResetStatusDatabase(context, [&] { return ++asked, true; }), DatabaseResetResult::MediaBusy);
    EXPECT_EQ(asked, 0);
    busy = false;
    // A "no" to the question gives Declined and changes nothing.
    EXPECT_EQ(ResetStatusDatabase(context, [&] { return ++asked, false; }), DatabaseResetResult::Declined);
    // The busy state is read again after a "yes", so a medium that arrives while the question is
    // open still refuses the reset.
    EXPECT_EQ(ResetStatusDatabase(context, [&] {
                  busy = true; // a medium arrives while the question is open
                  return ++asked, true;
              }),
              DatabaseResetResult::MediaBusy);
    // Each of the last two calls asked once. The first call refused before asking.
    EXPECT_EQ(asked, 2);
    // None of the refused calls asked for a refresh, and medium 7 is still in the database.
    EXPECT_FALSE(context.refresh);
    sMediaInfo info;
    EXPECT_TRUE(status.GetMediaInfo(7, info, nullptr, nullptr));

    busy = false;
    // Only a reset that runs sets refresh and deletes the media. It must keep the last media id at
    // 7 or above so that a new medium does not reuse an id.
    EXPECT_EQ(ResetStatusDatabase(context, [] { return true; }), DatabaseResetResult::Done);
    EXPECT_TRUE(context.refresh);
    EXPECT_FALSE(status.GetMediaInfo(7, info, nullptr, nullptr));
    ASSERT_TRUE(status.GetLastMediaId(&lastId));
    EXPECT_GE(lastId, 7);
}
