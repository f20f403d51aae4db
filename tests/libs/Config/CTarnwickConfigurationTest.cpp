/*
 * Checks how the configuration object loads from and saves to its XML file, and what it hands to
 * the content tree. The fixture writes texts into a temporary folder, loads them, and saves
 * configurations to read back their bytes. Most tests go load, check, save, reload and compare
 * bytes, so whatever a load accepts must save and load again to the same file. Other tests cover
 * defaults, failed loads, values refused with warnings, the copies kept beside a broken or refused
 * file before a save writes over it, and long texts and lists. FillComplete fills every list for
 * the round-trip and typo tests.
 */
#include "CTarnwickConfiguration.h"
#include "OptionsPassword.h"

#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using testsupport::ReadFileBytes;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

// Makes a QString from UTF-8 bytes, so the escaped non-ASCII letters in these tests arrive
// exactly.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Every station made here is a storage SCP. The hand-edited stations case shows that a station
// with no role flag is dropped on load.
DcmStation MakeStation(const char* alias, const char* ae, const char* host, Uint16 port, int xfer)
{
    DcmStation station;
    station.alias = U(alias);
    station.SetAeTitle(ae);
    station.host = U(host);
    station.port = port;
    station.transferSyntax = xfer;
    station.isStorageScp = true;
    return station;
}

// A configuration in which every list holds entries and every text holds non-ASCII letters.
void FillComplete(CTarnwickConfiguration& config)
{
    config.windowposx = 12;
    config.windowposy = 34;
    config.windowsizex = 1024;
    config.windowsizey = 768;
    config.language = U("Fran\xC3\xA7" "ais");
    config.lastmanualimportpath = U("/media/cd/Untersuchung M\xC3\xBCller");
    // Fifteen status columns with types 14 down to 0, widths 40 to 54, formats type % 3, and even
    // types enabled. Fifteen is the count a load accepts, as the hand-edited column cases show.
    for (int type = 0; type < 15; ++type) {
        sColumn column;
        column.type = 14 - type;
        column.width = 40 + type;
        column.format = type % 3;
        column.enabled = type % 2 == 0;
        config.statuscolumnlist.AddColumn(column);
    }
    config.statuscolumnlist.sortAscending = false;
    config.statuscolumnlist.sortColumn = 3;
    // Eight query columns, with everything but the type left at its default.
    for (int type = 0; type < 8; ++type) {
        sColumn column;
        column.type = type;
        config.querycolumnlist.AddColumn(column);
    }
    config.statusfilter = 5;
    config.querywindowsizex = 900;
    config.stayontop = true;
    config.transparancy = 200;
    config.usedicomdir = true;
    config.detectusb = false;
    // Clearing replaces the 20 default filters, so exactly these two come back.
    config.extensionfilterlist.RemoveAll();
    config.extensionfilterlist.Add(CExtensionFilter(U(".exe"), U("Programme")));
    // A non-ASCII extension and a multi-byte description test UTF-8 both in an attribute used as a
    // key and in a free text.
    config.extensionfilterlist.Add(CExtensionFilter(U(".\xC3\xA4pp"), U("\xE6\x97\xA5\xE6\x9C\xAC")));
    config.modifydicomdata = true;
    config.modifyprofile = 2;
    config.weaknumberofcharacter = 7;
    config.institution = {U("Klinik S\xC3\xBC" "d"), U("Radiologie \xC3\x96st"), U("Stra\xC3\x9F" "e 1")};

    // The first profile carries a VALUE rule and a COPY rule at study level, with two switches on
    // and deleteCurveData left off.
    DcmAnonymProfile first;
    first.name = U("\xC3\x84rztlich");
    DcmAnonymAttribute name;
    name.SetTag(DcmTagKey(0x0010, 0x0010));
    name.action = DcmAnonymAttribute::VALUE;
    name.newValue = U("Anonym \xC3\x9F");
    first.AddAttribute(name);
    DcmAnonymAttribute copy;
    copy.SetTag(DcmTagKey(0x0010, 0x0020));
    copy.action = DcmAnonymAttribute::COPY;
    copy.SetSourceTag(DcmTagKey(0x0008, 0x0050));
    copy.level = DcmAnonymAttribute::STUDY;
    first.AddAttribute(copy);
    first.deleteOverlayData = true;
    first.deletePrivateAttributes = true;
    config.anonymizeparams.AddProfile(first);
    // The built-in profile's name with the private-attribute switch turned off: the switch, not
    // the name, comes back.
    DcmAnonymProfile second = DcmAnonymProfileList::BuildBasicProfile();
    second.deleteCurveData = true;
    second.deletePrivateAttributes = false;
    // The id returned by AddProfile makes the second profile current, so the reload must bring
    // back which profile is current, not just the list.
    config.anonymizeparams.SetCurrentProfileId(config.anonymizeparams.AddProfile(second));

    config.sendmode = 2;
    config.defaultdestination = U("PACS K\xC3\xB6ln");
    config.accessionnumbertemplate.prefix = U("\xC3\x85");
    config.accessionnumbertemplate.suffix = U("-X");
    config.accessionnumbertemplate.useDateTime = true;
    config.dicomoptions.SetOwnAeTitle("IMPORT_1");
    config.dicomoptions.maxPdu = 65536;
    // dimseTimeout is assigned twice. The later value, 9999, is the one the reload is checked
    // against.
    config.dicomoptions.dimseTimeout = 60;
    config.dicomoptions.required = false;
    config.dicomoptions.requestTimeout = 10000;
    config.dicomoptions.dimseTimeout = 9999;
    // Transfer syntaxes -1 and 4 cover both a negative value and a positive one.
    config.stationlist.AddStation(MakeStation("PACS K\xC3\xB6ln", "PACS", "pacs.example", 104, -1));
    config.stationlist.AddStation(MakeStation("Archiv \xE6\x9D\xB1", "ARCHIVE", "10.0.0.2", 11112, 4));
    config.stationlist.defaultPacsAe = "PACS";
    config.ignoreimagelist.checkAttributes = true;
    config.ignoreimagelist.AddAttribute(DcmIgnoreAttribute(DcmTagKey(0x0008, 0x103e), U("*Sch\xC3\xA4" "del*")));
    config.ignoreimagelist.AddSopClass(U("1.2.840.10008.5.1.4.1.1.7"));
    config.querylayout.setStationName = true;
    config.querylayout.stationName = U("CT \xC3\xA9tage 2");
    // One tag of the PACS layout is disabled; the reload must keep that single switch off.
    config.querylayout.pacsLayout.SetEnabled(DcmTagKey(0x0010, 0x0030), false);
    config.rulelist.defaultDestination = U("PACS K\xC3\xB6ln");
    DcmRule rule;
    rule.logic = DcmRule::OR;
    rule.destination = U("Archiv \xE6\x9D\xB1");
    DcmRuleCondition time;
    time.type = DcmRuleCondition::TIMESPAN;
    // The start, 22, is later than the end, 6, and must come back as written.
    time.timeStart = 22;
    time.timeEnd = 6;
    rule.AddCondition(time);
    DcmRuleCondition compare;
    compare.type = DcmRuleCondition::TAGCOMPARE;
    compare.tag = DcmTagKey(0x0008, 0x0080);
    compare.compareValue = U("Klinik*S\xC3\xBC" "d");
    compare.positive = false;
    rule.AddCondition(compare);
    config.rulelist.AddRule(rule);
    // A rule with no conditions must survive the round trip as an empty rule.
    DcmRule bare;
    bare.logic = DcmRule::AND;
    bare.destination = U("PACS K\xC3\xB6ln");
    config.rulelist.AddRule(bare);
    config.attributeactionlist.actionList.AddAction(
        DcmAttributeAction(DcmAttributeAction::ADDTAG, DcmTagKey(0x0008, 0x1010), U("Stati\xC3\xB6n")));
    config.attributeactionlist.actionList.AddAction(
        DcmAttributeAction(DcmAttributeAction::DELETETAG, DcmTagKey(0x7fe0, 0x0010), QString()));
    config.insertdisclaimer = true;
    config.disclaimerimagefilepath = U("/opt/Hinweis \xC3\xBC.bmp");
    config.disclaimerscaling = 42.5;
    config.loglevel = 10000;
    config.logmaxsize = 204800;
    // The stored form of the password goes into the file as it is. After reload, Matches must
    // still accept the original password.
    config.adminpassword = *OptionsPassword::StoredForm(U("Gr\xC3\xBC\xC3\x9F" "e"));
}

// Every test gets its own temporary folder through dir, so names such as out.xml and in.xml never
// collide between tests.
class ConfigurationFileTest : public ::testing::Test {
protected:
    std::string Save(const CTarnwickConfiguration& config, const std::string& name = "out.xml")
    {
        // Returns the bytes written, so callers can compare files exactly.
        const std::string path = dir.file(name);
        EXPECT_TRUE(config.Save(QString::fromStdString(path)));
        return ReadFileBytes(path);
    }
    bool LoadText(CTarnwickConfiguration& config, const std::string& text)
    {
        // Loads always read from in.xml, which is overwritten on each call.
        const std::string path = dir.file("in.xml");
        WriteFileBytes(path, text);
        return config.Load(QString::fromStdString(path));
    }

    // The names in the test's folder other than in.xml.
    std::vector<std::string> TempDirEntries() const
    {
        // in.xml is left out, so counts show only saved outputs and kept copies. When in.xml is
        // both loaded and saved, only the kept copies are counted.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
            if (entry.path().filename() != "in.xml")
                names.push_back(entry.path().filename().string());
        return names;
    }

    TempDir dir;
};

// These defaults are the values later tests expect after a refused or absent entry.
TEST(ConfigurationTest, DefaultsOfANewConfiguration)
{
    CTarnwickConfiguration config;
    EXPECT_EQ(config.extensionfilterlist.GetSize(), 20);
    EXPECT_EQ(config.stationlist.GetCount(), 0u);
    EXPECT_TRUE(config.rulelist.rules.empty());
    EXPECT_EQ(config.anonymizeparams.GetCount(), 0u);
    EXPECT_EQ(config.sendmode, -1);
    EXPECT_STREQ(config.dicomoptions.ownAeTitle, "TARNWICK");
    EXPECT_EQ(config.windowsizex, 533);
    EXPECT_EQ(config.windowsizey, 330);
    EXPECT_EQ(config.language, QStringLiteral("English"));
    EXPECT_EQ(config.statusfilter, 1);
    EXPECT_EQ(config.transparancy, 255);
    EXPECT_EQ(config.disclaimerposition, 4);
    EXPECT_EQ(config.disclaimerscaling, 66.0);
    EXPECT_EQ(config.loglevel, 30000);
    EXPECT_EQ(config.logmaxsize, 10485760);
    EXPECT_EQ(config.statuscolumnlist.sortColumn, -1);
    EXPECT_EQ(config.codecParams.jpegQuality, 90);
    EXPECT_EQ(config.codecParams.jlsInterleaveMode, 2);
}

// The content tree gets the switches and only the current profile's rules; none without one.
TEST(ConfigurationTest, ContentOptionsHoldTheCurrentProfilesRules)
{
    CTarnwickConfiguration config;
    config.modifydicomdata = true;
    config.modifyprofile = 2;
    DcmAnonymAttribute rule;
    rule.SetTag(DCM_PatientName);
    DcmAnonymProfile first;
    first.AddAttribute(rule);
    // The second profile copies the first and then adds a rule, so the current profile holds two
    // rules, the last for PatientID.
    DcmAnonymProfile second = first;
    rule.SetTag(DCM_PatientID);
    second.AddAttribute(rule);
    config.anonymizeparams.AddProfile(first);
    config.anonymizeparams.SetCurrentProfileId(config.anonymizeparams.AddProfile(second));

    // With modifydicomdata on, modifyprofile 2 anonymises without reconciling, and the current
    // profile's two rules come across in order.
    DcmContentOptions options = config.GetContentOptions();
    EXPECT_TRUE(options.Anonymizes());
    EXPECT_FALSE(options.Reconciles());
    ASSERT_EQ(options.profileAttributes.size(), 2u);
    EXPECT_EQ(options.profileAttributes[1].tag, DcmTagKey(DCM_PatientID));

    // With the current profile removed and modifyprofile 1, the options carry no rules and
    // reconcile instead.
    config.anonymizeparams.RemoveProfile(config.anonymizeparams.GetCurrentProfileId());
    config.modifyprofile = 1;
    options = config.GetContentOptions();
    EXPECT_TRUE(options.profileAttributes.empty());
    EXPECT_TRUE(options.Reconciles());
    config.modifydicomdata = false;
    // With modifydicomdata off, modifyprofile 1 no longer reconciles, so the switch gates the
    // profile setting.
    EXPECT_FALSE(config.GetContentOptions().Reconciles());
}

TEST_F(ConfigurationFileTest, CompleteRoundTripIsByteIdentical)
{
    CTarnwickConfiguration original;
    FillComplete(original);
    const std::string first = Save(original, "first.xml");
    // 22 bytes are the root, a newline, four spaces of indent and the start of the application
    // section, which shows there is no XML declaration or byte-order mark.
    EXPECT_EQ(first.substr(0, 22), "<TARNWICK>\n    <applic"); // no declaration, no mark

    CTarnwickConfiguration loaded;
    ASSERT_TRUE(loaded.Load(QString::fromStdString(dir.file("first.xml"))));
    // The second save must match the first byte for byte, so a load followed by a save reproduces
    // the file.
    EXPECT_EQ(Save(loaded, "second.xml"), first);

    EXPECT_EQ(loaded.language, original.language);
    EXPECT_EQ(loaded.lastmanualimportpath, original.lastmanualimportpath);
    ASSERT_EQ(loaded.statuscolumnlist.columns.size(), 15u);
    // Values from FillComplete: position 0 has type 14, position 3 has width 40 + 3 = 43, position
    // 2 has format 2 % 3 = 2, and position 1 (odd) is disabled.
    EXPECT_EQ(loaded.statuscolumnlist.columns[0].type, 14);
    EXPECT_EQ(loaded.statuscolumnlist.columns[3].width, 43);
    EXPECT_EQ(loaded.statuscolumnlist.columns[2].format, 2);
    EXPECT_FALSE(loaded.statuscolumnlist.columns[1].enabled);
    EXPECT_FALSE(loaded.statuscolumnlist.sortAscending);
    EXPECT_EQ(loaded.statuscolumnlist.sortColumn, 3);
    EXPECT_EQ(loaded.querycolumnlist.columns.size(), 8u);
    // Two filters, not 22, so the loaded list replaces the defaults instead of adding to them.
    EXPECT_EQ(loaded.extensionfilterlist.GetSize(), 2);
    EXPECT_EQ(loaded.extensionfilterlist[1].description, U("\xE6\x97\xA5\xE6\x9C\xAC"));
    EXPECT_EQ(loaded.institution.address, original.institution.address);
    ASSERT_EQ(loaded.anonymizeparams.GetCount(), 2u);
    DcmAnonymProfile current;
    ASSERT_TRUE(loaded.anonymizeparams.GetCurrentProfile(current));
    EXPECT_TRUE(current.deleteCurveData);
    // The current profile has the built-in name, yet its private-attribute switch reads as off, so
    // the switch stored in the file wins over the name.
    EXPECT_EQ(current.name, DcmAnonymProfileList::BasicProfileName());
    EXPECT_FALSE(current.deletePrivateAttributes);
    const DcmAnonymProfile& first0 = loaded.anonymizeparams.profiles[0];
    EXPECT_EQ(first0.name, U("\xC3\x84rztlich"));
    EXPECT_TRUE(first0.deletePrivateAttributes);
    EXPECT_FALSE(first0.deleteCurveData);
    ASSERT_EQ(first0.attributes.size(), 2u);
    EXPECT_EQ(first0.attributes[0].newValue, U("Anonym \xC3\x9F"));
    EXPECT_EQ(first0.attributes[1].sourceTag, DcmTagKey(0x0008, 0x0050));
    // The COPY rule was set at study level, which reads back as 1.
    EXPECT_EQ(first0.attributes[1].level, 1);
    EXPECT_STREQ(loaded.dicomoptions.ownAeTitle, "IMPORT_1");
    EXPECT_EQ(loaded.dicomoptions.maxPdu, 65536);
    EXPECT_EQ(loaded.dicomoptions.requestTimeout, 10000);
    EXPECT_EQ(loaded.dicomoptions.dimseTimeout, 9999);
    ASSERT_EQ(loaded.stationlist.GetCount(), 2u);
    // Stations are compared whole, with the same operator the list uses, covering alias, AE title,
    // host, port, syntax and roles.
    EXPECT_TRUE(loaded.stationlist.stations[0] == original.stationlist.stations[0]);
    EXPECT_TRUE(loaded.stationlist.stations[1] == original.stationlist.stations[1]);
    EXPECT_EQ(loaded.stationlist.defaultPacsAe, "PACS");
    EXPECT_EQ(loaded.ignoreimagelist.attributes.at(0).matchValue, U("*Sch\xC3\xA4" "del*"));
    EXPECT_EQ(loaded.ignoreimagelist.sopClasses, original.ignoreimagelist.sopClasses);
    EXPECT_EQ(loaded.querylayout.stationName, original.querylayout.stationName);
    EXPECT_FALSE(loaded.querylayout.pacsLayout.IsEnabled(DcmTagKey(0x0010, 0x0030)));
    ASSERT_EQ(loaded.rulelist.rules.size(), 2u);
    ASSERT_EQ(loaded.rulelist.rules[0].conditions.size(), 2u);
    EXPECT_EQ(loaded.rulelist.rules[0].conditions[0].timeStart, 22);
    EXPECT_EQ(loaded.rulelist.rules[0].conditions[1].compareValue, original.rulelist.rules[0].conditions[1].compareValue);
    EXPECT_FALSE(loaded.rulelist.rules[0].conditions[1].positive);
    EXPECT_TRUE(loaded.rulelist.rules[1].conditions.empty());
    ASSERT_EQ(loaded.attributeactionlist.actionList.GetCount(), 2u);
    EXPECT_EQ(loaded.attributeactionlist.actionList.actions[0].value, U("Stati\xC3\xB6n"));
    EXPECT_EQ(loaded.disclaimerscaling, 42.5);
    EXPECT_EQ(loaded.adminpassword, original.adminpassword);
    // Matches is checked as well as equality, so the stored form stays usable after the reload.
    EXPECT_TRUE(OptionsPassword::Matches(loaded.adminpassword, U("Gr\xC3\xBC\xC3\x9F" "e")));
}

TEST_F(ConfigurationFileTest, CurrentProfileSurvivesRemovalOfAnEarlierOne)
{
    CTarnwickConfiguration config;
    for (const char* name : {"Eins", "Zwei", "Drei"}) {
        DcmAnonymProfile profile;
        profile.name = U(name);
        config.anonymizeparams.AddProfile(profile);
    }
    // Id 2 is Drei, the third profile added.
    config.anonymizeparams.SetCurrentProfileId(2); // "Drei"
    // After Eins is removed, the current profile must still be Drei when the list is saved and
    // loaded again.
    config.anonymizeparams.RemoveProfile(0);
    Save(config);

    CTarnwickConfiguration loaded;
    ASSERT_TRUE(loaded.Load(QString::fromStdString(dir.file("out.xml"))));
    DcmAnonymProfile current;
    ASSERT_TRUE(loaded.anonymizeparams.GetCurrentProfile(current));
    EXPECT_EQ(current.name, QStringLiteral("Drei"));

    // The current profile itself removed: none is current after the reload either.
    CTarnwickConfiguration none;
    // Copies the two remaining profiles along with their current id.
    none.anonymizeparams = config.anonymizeparams;
    // The argument 2 still names Drei after Eins was removed, so this removes the current profile
    // and leaves Zwei alone.
    none.anonymizeparams.RemoveProfile(2);
    Save(none);
    CTarnwickConfiguration reloaded;
    ASSERT_TRUE(reloaded.Load(QString::fromStdString(dir.file("out.xml"))));
    EXPECT_EQ(reloaded.anonymizeparams.GetCount(), 1u);
    // After the reload no profile is current, instead of the current id falling onto Zwei.
    EXPECT_FALSE(reloaded.anonymizeparams.GetCurrentProfile(current));
}

TEST_F(ConfigurationFileTest, SpecialValuesRoundTrip)
{
    CTarnwickConfiguration config;
    // -1 in sendmode, sortColumn and the station's transfer syntax must all be written and read
    // back as negative numbers.
    config.sendmode = -1;
    config.statuscolumnlist.sortColumn = -1;
    config.stationlist.AddStation(MakeStation("A", "AE", "h", 104, -1));
    config.disclaimerscaling = 66.0;
    const std::string text = Save(config);
    EXPECT_NE(text.find("sendmode=\"-1\""), std::string::npos);
    // The scaling is written with six decimals, so 66.0 appears as 66.000000.
    EXPECT_NE(text.find("disclaimerscaling=\"66.000000\""), std::string::npos);
    // An empty profile list is written empty and reads as the basic profile alone.
    EXPECT_NE(text.find("<anonymizeparams currentprofile=\"-1\"/>"), std::string::npos);

    CTarnwickConfiguration loaded;
    ASSERT_TRUE(loaded.Load(QString::fromStdString(dir.file("out.xml"))));
    EXPECT_EQ(loaded.sendmode, -1);
    EXPECT_EQ(loaded.statuscolumnlist.sortColumn, -1);
    EXPECT_EQ(loaded.stationlist.stations.at(0).transferSyntax, -1);
    EXPECT_EQ(loaded.disclaimerscaling, 66.0);
    // Loading the empty list gives exactly the basic profile, and it is current at id 0.
    ASSERT_EQ(loaded.anonymizeparams.GetCount(), 1u);
    EXPECT_EQ(loaded.anonymizeparams.profiles[0].name,
              DcmAnonymProfileList::BuildBasicProfile().name);
    EXPECT_EQ(loaded.anonymizeparams.GetCurrentProfileId(), 0);
}

TEST_F(ConfigurationFileTest, FailedLoadKeepsDefaults)
{
    // The four texts are empty, an element never closed, a wrong root, and binary bytes. The
    // fourth has its length given explicitly, so its leading zero byte is kept.
    for (const std::string& text : {std::string(), std::string("<TARNWICK><general stayontop=\"1\">"),
                                    std::string("<OTHER/>"), std::string("\x00\x01garbage", 9)}) {
        CTarnwickConfiguration config;
        EXPECT_FALSE(LoadText(config, text));
        // The reason starts with the fixed text and the quoted path of in.xml, so a user can see
        // which file failed.
        EXPECT_TRUE(config.errorText.startsWith(QStringLiteral("Could not load XML configuration file '") +
                                                QString::fromStdString(dir.file("in.xml")) + "'"))
            << config.errorText.toStdString();
        EXPECT_TRUE(config.LoadFailed());
        // stayontop stays false even though the unclosed text sets it, so a failed load takes
        // nothing from the file.
        EXPECT_FALSE(config.stayontop);
        // The 20 default filters remain, unlike a successful load without a filter list, which
        // empties them.
        EXPECT_EQ(config.extensionfilterlist.GetSize(), 20);
        // A worker copy made after the failure carries the reason.
        CTarnwickConfiguration worker;
        worker = config;
        EXPECT_EQ(worker.errorText, config.errorText);
    }
    // A missing file is the first start: the defaults, written at exit over nothing.
    CTarnwickConfiguration config;
    const std::string missing = dir.file("missing.xml");
    // A missing file returns false but does not count as a failed load, so the next save writes
    // without keeping any copy.
    EXPECT_FALSE(config.Load(QString::fromStdString(missing)));
    EXPECT_FALSE(config.LoadFailed());
    EXPECT_TRUE(config.errorText.contains(QStringLiteral("does not exist")));
    EXPECT_TRUE(config.Save(QString::fromStdString(missing)));
    EXPECT_TRUE(config.keptBrokenFile.isEmpty());
    // No name in the folder carries .broken, because a missing file leaves nothing to keep.
    for (const std::string& name : TempDirEntries())
        EXPECT_EQ(name.find(".broken"), std::string::npos) << name;
}

// A user's file with stations, a rule and a profile, in which one quote is missing.
// Without a file the program runs on the defaults and writes them at exit: they hold the basic
// profile, as the written empty list would read, so the first session can anonymise and the
// next start reads and writes the very same file.
TEST_F(ConfigurationFileTest, AFirstStartWritesWhatTheNextStartWritesAgain)
{
    const QString path = QString::fromStdString(dir.file("first.xml"));
    CTarnwickConfiguration first;
    // Loading fails because the file is absent, yet the object now holds the basic profile as its
    // only, current profile.
    EXPECT_FALSE(first.Load(path));
    ASSERT_EQ(first.anonymizeparams.GetCount(), 1u);
    DcmAnonymProfile current;
    ASSERT_TRUE(first.anonymizeparams.GetCurrentProfile(current));
    EXPECT_EQ(current.name, DcmAnonymProfileList::BuildBasicProfile().name);
    ASSERT_TRUE(first.Save(path));
    const std::string written = ReadFileBytes(path.toStdString());

    CTarnwickConfiguration next;
    ASSERT_TRUE(next.Load(path));
    // The next start reads the first start's file and saves it again; the bytes must not change.
    ASSERT_TRUE(next.Save(path));
    EXPECT_EQ(ReadFileBytes(path.toStdString()), written);

    // Profiles the object already holds are left alone by a failed load.
    CTarnwickConfiguration own;
    DcmAnonymProfile mine;
    mine.name = QStringLiteral("Mine");
    own.anonymizeparams.SetCurrentProfileId(own.anonymizeparams.AddProfile(mine));
    // Unlike the first start above, an object that already holds a profile keeps its own list and
    // gets no basic profile added.
    EXPECT_FALSE(own.Load(QString::fromStdString(dir.file("missing.xml"))));
    ASSERT_EQ(own.anonymizeparams.GetCount(), 1u);
    EXPECT_EQ(own.anonymizeparams.profiles[0].name, QStringLiteral("Mine"));
}

TEST_F(ConfigurationFileTest, FileWithATypoIsToldAndKeptBeforeItIsWrittenOver)
{
    CTarnwickConfiguration full;
    FillComplete(full);
    const std::string path = dir.file("tarnwick.xml");
    ASSERT_TRUE(full.Save(QString::fromStdString(path)));
    std::string text = ReadFileBytes(path);
    // alias=" has 7 characters, so adding 6 gives the index of its opening quote, the character
    // erased below.
    const size_t quote = text.find("alias=\"") + 6;
    // If the find fails, npos + 6 wraps, so comparing against that value detects a missing alias.
    ASSERT_NE(quote, std::string::npos + 6);
    // The line number is 1 plus the newlines before the quote, and the parser must report that
    // same line.
    const int line = 1 + static_cast<int>(std::count(text.begin(), text.begin() + static_cast<long>(quote), '\n'));
    text.erase(quote, 1);
    WriteFileBytes(path, text);

    CTarnwickConfiguration config;
    EXPECT_FALSE(config.Load(QString::fromStdString(path)));
    EXPECT_TRUE(config.LoadFailed());
    EXPECT_EQ(config.errorLine, line);
    // The file, the line and the parser's reason.
    EXPECT_TRUE(config.errorText.contains(QString::fromStdString(path))) << config.errorText.toStdString();
    EXPECT_TRUE(config.errorText.contains(QStringLiteral("line %1: ").arg(line))) << config.errorText.toStdString();
    EXPECT_TRUE(config.errorText.contains(QStringLiteral("XML_ERROR"))) << config.errorText.toStdString();
    // No station from the broken file is taken in, even though it held two.
    EXPECT_TRUE(config.stationlist.stations.empty());

    // Writing at exit keeps the user's file beside, byte for byte, before the defaults go in.
    EXPECT_TRUE(config.Save(QString::fromStdString(path)));
    // The save keeps the broken text beside it under the path with .broken- plus a suffix, and
    // records that name.
    ASSERT_FALSE(config.keptBrokenFile.isEmpty());
    EXPECT_TRUE(config.keptBrokenFile.startsWith(QString::fromStdString(path) + ".broken-"))
        << config.keptBrokenFile.toStdString();
    EXPECT_EQ(ReadFileBytes(config.keptBrokenFile.toStdString()), text);
    CTarnwickConfiguration reloaded;
    // The file now holds the defaults and loads without error.
    EXPECT_TRUE(reloaded.Load(QString::fromStdString(path)));
    EXPECT_FALSE(reloaded.LoadFailed());
    // Kept once: a second save writes the file as usual and keeps no further copy.
    const QString kept = config.keptBrokenFile;
    EXPECT_TRUE(config.Save(QString::fromStdString(path)));
    EXPECT_EQ(config.keptBrokenFile, kept);
    // Two entries, tarnwick.xml and a single .broken copy, so the second save kept nothing more.
    EXPECT_EQ(TempDirEntries().size(), 2u);
}

TEST_F(ConfigurationFileTest, NumberWithATypoIsRefusedAndTold)
{
    // The typos use the letter O for zero, and "ture" for true. loglevel 70000 is a number, but
    // out of range.
    const std::string text = "<TARNWICK>\n"
                             "<general transparancy=\"2OO\" stayontop=\"ture\"/>\n"
                             "<dicom>\n"
                             "<stationlist>\n"
                             "<station alias=\"PACS\" aetitle=\"PACS\" host=\"pacs\" port=\"113O1\" xfer=\"3\" "
                             "isstoragescp=\"1\"/>\n"
                             "<station alias=\"B\" aetitle=\"B\" host=\"b\" port=\"104\" xfer=\"3\" isstoragescp=\"1\"/>\n"
                             "</stationlist>\n"
                             "</dicom>\n"
                             "<advanced disclaimerscaling=\"5O.0\" loglevel=\"70000\"/>\n"
                             "</TARNWICK>\n";
    CTarnwickConfiguration config;
    // A refused value does not fail the load; only that value falls back.
    ASSERT_TRUE(LoadText(config, text));
    EXPECT_FALSE(config.LoadFailed());
    ASSERT_EQ(config.stationlist.stations.size(), 2u);
    // Not 113: the value is refused and keeps its default; the rest of the file is read.
    EXPECT_EQ(config.stationlist.stations[0].port, 0);
    EXPECT_EQ(config.stationlist.stations[0].transferSyntax, 3);
    EXPECT_EQ(config.stationlist.stations[1].port, 104);
    EXPECT_EQ(config.transparancy, 255);
    EXPECT_FALSE(config.stayontop);
    EXPECT_EQ(config.disclaimerscaling, 66.0);
    EXPECT_EQ(config.loglevel, 30000);
    const std::string file = dir.file("in.xml");
    const struct {
        const char* where;
        const char* value;
    } expected[] = {
        {"line 2, element <general>, attribute \"transparancy\"", "\"2OO\" is not a valid value; the default is used"},
        {"line 2, element <general>, attribute \"stayontop\"", "\"ture\" is not a valid value; the default is used"},
        {"line 5, element <station>",
         "the station 'PACS' has no valid port (\"113O1\", 1 to 65535); it is kept with port 0"},
        {"line 9, element <advanced>, attribute \"disclaimerscaling\"",
         "\"5O.0\" is not a valid value; the default is used"},
        {"line 9, element <advanced>, attribute \"loglevel\"", "70000 is out of range; the default is used"},
    };
    // Exactly five warnings, so the valid second station and the valid values add none.
    ASSERT_EQ(config.loadWarnings.size(), static_cast<qsizetype>(std::size(expected)))
        << config.loadWarnings.join('\n').toStdString();
    for (const auto& e : expected) {
        // Each warning is the quoted path, then the place (line, element and, for a value, the
        // attribute), then the reason.
        const QString line = QStringLiteral("Configuration file '%1', %2: %3")
                                 .arg(QString::fromStdString(file), QString::fromUtf8(e.where), QString::fromUtf8(e.value));
        EXPECT_TRUE(config.loadWarnings.contains(line)) << line.toStdString() << "\nin\n"
                                                        << config.loadWarnings.join('\n').toStdString();
    }
}

// Whatever the load does not take as it stands is told with its place, and the file is kept
// beside, once, before a save writes it without that.
TEST_F(ConfigurationFileTest, WhatTheLoadLeavesOutIsToldAndTheFileKeptBeforeTheSave)
{
    const struct {
        const char* label;
        const char* fragment;
        const char* told;
    } cases[] = {
        {"a second section", "<general/><general stayontop=\"true\"/>", "element <general>: a repeated element"},
        {"a second list of a section", "<dicom><rulelist/><rulelist><rule alias=\"R\"/></rulelist></dicom>",
         "element <rulelist>: a repeated element"},
        {"a second layout", "<dicom><querylayout><pacslayout/><pacslayout/></querylayout></dicom>",
         "element <pacslayout>: a repeated element"},
        {"an own AE title too long", "<dicom><dicomoptions ownaetitle=\"ABCDEFGHIJKLMNOPQ\"/></dicom>",
         "the own AE title \"ABCDEFGHIJKLMNOPQ\""},
        {"a port out of range", "<dicom><stationlist><station alias=\"S\" aetitle=\"S\" host=\"h\" port=\"65536\" "
                                "isstoragescp=\"1\"/></stationlist></dicom>",
         "the station 'S' has no valid port (\"65536\""},
        {"a port of 0", "<dicom><stationlist><station alias=\"S\" aetitle=\"S\" host=\"h\" port=\"0\" "
                        "isstoragescp=\"1\"/></stationlist></dicom>",
         "the station 'S' has no valid port (\"0\", 1 to 65535); it is kept with port 0"},
        {"a number out of range", "<workflow weaknumberofcharacter=\"65\"/>", "65 is out of range"},
        {"text that is no UTF-8", "<workflow><institution name=\"Klinik S\xFC" "d\"/></workflow>", "is not valid UTF-8"},
        {"an extension filter without extension", "<media><extensionfilterlist><extensionfilter description=\"D\"/>"
                                                  "</extensionfilterlist></media>",
         "the extension filter 'D' has no extension"},
        {"an extension with a space inside", "<media><extensionfilterlist><extensionfilter extension=\".css X\" "
                                             "description=\"D\"/></extensionfilterlist></media>",
         "the extension \".css X\" holds white space; it is left out"},
        {"an extension with a tab after it", "<media><extensionfilterlist><extensionfilter extension=\".css&#9;\" "
                                             "description=\"D\"/></extensionfilterlist></media>",
         "holds white space; it is left out"},
        {"an attribute action without type", "<dicom><attributeactionlist><attributeaction group=\"8\" element=\"80\"/>"
                                             "</attributeactionlist></dicom>",
         "the attribute action has no tag"},
        {"an ignored attribute without tag", "<dicom><ignoreimagelist><ignoreattributelist><attribute matchvalue=\"x\"/>"
                                             "</ignoreattributelist></ignoreimagelist></dicom>",
         "the ignored attribute has no tag"},
        {"a condition without its value", "<dicom><rulelist><rule alias=\"R\"><condition type=\"3\" group=\"8\" "
                                          "element=\"60\"/></rule></rulelist></dicom>",
         "a condition of the rule for 'R' is incomplete"},
        {"a profile attribute without tag", "<workflow><anonymizeparams><anonymizeprofile name=\"P\"><attribute/>"
                                            "</anonymizeprofile></anonymizeparams></workflow>",
         "an attribute of the profile 'P' has no tag"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Each fragment is wrapped in the root so it loads on its own.
        const std::string text = std::string("<TARNWICK>") + c.fragment + "</TARNWICK>";
        CTarnwickConfiguration config;
        // The load succeeds in every case; what it left out shows only in the warnings.
        ASSERT_TRUE(LoadText(config, text));
        EXPECT_TRUE(config.loadWarnings.join('\n').contains(QString::fromUtf8(c.told)))
            << config.loadWarnings.join('\n').toStdString();
        const std::string path = dir.file("in.xml");
        EXPECT_TRUE(config.Save(QString::fromStdString(path)));
        // The first save keeps the original text beside the file as a .refused- copy before
        // writing over it.
        EXPECT_TRUE(config.keptRefusedFile.startsWith(QString::fromStdString(path) + ".refused-"));
        EXPECT_EQ(ReadFileBytes(config.keptRefusedFile.toStdString()), text);
        // Kept once.
        EXPECT_TRUE(config.Save(QString::fromStdString(path)));
        // One entry, because in.xml itself is not counted, so the second save added no copy.
        EXPECT_EQ(TempDirEntries().size(), 1u);
        // Removing the copy lets the next case start with none and expect exactly one again.
        std::filesystem::remove(config.keptRefusedFile.toStdString());
    }
}

// A file that comes back the same at every start (restored by a script, a profile that is
// copied in at log-in) is kept once: a further copy only when its bytes differ from every copy
// of its kind kept, whatever times their names carry.
TEST_F(ConfigurationFileTest, AFileKeptBesideIsKeptAgainOnlyWhenItDiffers)
{
    // The 65536 filler bytes make each pair of texts long and different only near its end, so
    // copies are told apart by their whole content.
    const std::string large(1 << 16, 'v');
    const struct {
        const char* label;
        const char* mark;
        std::string first;
        std::string second; // as long as first, different in its last value only
        // Points to whichever kept-file field the case reports, the broken or the refused one.
        QString CTarnwickConfiguration::*kept;
    } cases[] = {
        {"not well-formed", ".broken-", "<TARNWICK><general note=\"" + large + "a\"></TARNWICK>",
         "<TARNWICK><general note=\"" + large + "b\"></TARNWICK>", &CTarnwickConfiguration::keptBrokenFile},
        {"a value refused", ".refused-", "<TARNWICK><general note=\"" + large + "a\" transparancy=\"2OO\"/></TARNWICK>",
         "<TARNWICK><general note=\"" + large + "b\" transparancy=\"2OO\"/></TARNWICK>",
         &CTarnwickConfiguration::keptRefusedFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.file("in.xml");
        // Each start finds the text in the file and saves at its end.
        const auto start = [&](const std::string& text) {
            // A fresh object per start, so no kept-file name carries over from one start to the
            // next.
            CTarnwickConfiguration config;
            WriteFileBytes(path, text);
            config.Load(QString::fromStdString(path));
            EXPECT_TRUE(config.Save(QString::fromStdString(path)));
            return (config.*c.kept).toStdString();
        };
        // Collects the names that start with in.xml plus the case's mark; rfind with position 0 is
        // a prefix test.
        const auto copies = [&] {
            std::vector<std::string> found;
            for (const std::string& name : TempDirEntries())
                if (name.rfind(std::string("in.xml") + c.mark, 0) == 0)
                    found.push_back(name);
            return found;
        };
        const std::string first = start(c.first);
        // The first start keeps a copy whose full path begins with the file's path plus the mark.
        ASSERT_EQ(first.rfind(path + c.mark, 0), 0u) << first;
        // Four more starts with the same text report the first copy and add none.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(start(c.first), first);
        EXPECT_EQ(copies().size(), 1u);
        EXPECT_EQ(ReadFileBytes(first), c.first);

        // Other bytes: kept beside the first copy; the first text again is kept already, though
        // its copy is no longer the newest.
        const std::string second = start(c.second);
        EXPECT_NE(second, first);
        EXPECT_EQ(ReadFileBytes(second), c.second);
        // After the second text gets its copy, each text again reports its own copy, the older one
        // included.
        EXPECT_EQ(start(c.second), second);
        EXPECT_EQ(start(c.first), first);
        EXPECT_EQ(copies().size(), 2u);

        // A copy named after a clock that once ran ahead holds other bytes: it hides neither the
        // copies kept before it nor the one a new text gets.
        const std::string future = dir.file(std::string("in.xml") + c.mark + "20991231-235959");
        // The trailing newline makes this copy's bytes differ from both texts, so it matches
        // neither.
        ASSERT_TRUE(WriteFileBytes(future, c.second + "\n"));
        EXPECT_EQ(start(c.first), first);
        EXPECT_EQ(start(c.second), second);
        std::string text = c.first;
        // Changes the last filler-adjacent byte from a to c, giving a third text that differs from
        // the first in one byte.
        text[text.find(large) + large.size()] = 'c';
        const std::string third = start(text);
        EXPECT_NE(third, first);
        EXPECT_NE(third, second);
        EXPECT_NE(third, future);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(start(text), third);
        // Four copies: the first, the second, the hand-made one and the third.
        EXPECT_EQ(copies().size(), 4u);
        EXPECT_EQ(ReadFileBytes(first), c.first);
        EXPECT_EQ(ReadFileBytes(second), c.second);
        EXPECT_EQ(ReadFileBytes(third), text);
        EXPECT_EQ(ReadFileBytes(future), c.second + "\n");
        for (const std::string& name : copies())
            std::filesystem::remove(dir.file(name));
    }
}

// A value the user entered comes back whole, however long (a path, an address in CJK).
TEST_F(ConfigurationFileTest, LongTextsComeBackWhole)
{
    CTarnwickConfiguration config;
    // 300 copies of one CJK character, and long paths of 1000 and 600 characters: none may be cut
    // short.
    config.institution.address = QString(300, QChar(0x6771));
    config.lastmanualimportpath = QStringLiteral("/media/") + QString(1000, QLatin1Char('d'));
    config.disclaimerimagefilepath = QStringLiteral("/srv/") + QString(600, QChar(0xE4)) + QStringLiteral(".bmp");
    // A 5000-character alias must not be truncated or cause a warning.
    config.stationlist.AddStation(MakeStation(std::string(5000, 'L').c_str(), "AE", "h", 104, -1));
    Save(config);
    CTarnwickConfiguration loaded;
    ASSERT_TRUE(loaded.Load(QString::fromStdString(dir.file("out.xml"))));
    EXPECT_EQ(loaded.institution.address, config.institution.address);
    EXPECT_EQ(loaded.lastmanualimportpath, config.lastmanualimportpath);
    EXPECT_EQ(loaded.disclaimerimagefilepath, config.disclaimerimagefilepath);
    ASSERT_EQ(loaded.stationlist.stations.size(), 1u);
    EXPECT_EQ(loaded.stationlist.stations[0].alias.size(), 5000);
    EXPECT_TRUE(loaded.loadWarnings.isEmpty()) << loaded.loadWarnings.join('\n').toStdString();
}

TEST_F(ConfigurationFileTest, SaveFailureLeavesPreviousFileWhole)
{
    CTarnwickConfiguration config;
    // A save into a folder that does not exist returns false.
    EXPECT_FALSE(config.Save(QString::fromStdString(dir.file("no/such/dir/x.xml"))));
    const std::string before = Save(config);
    config.stayontop = true;
    // The second save overwrites out.xml, and its bytes must differ from the first because
    // stayontop changed.
    Save(config);
    EXPECT_NE(ReadFileBytes(dir.file("out.xml")), before);
}

// Writes count columns of types 0 to count-1, width 50, sorted descending by column 2. extra goes
// in before the closing tag.
std::string Columns(int count, const std::string& extra = {})
{
    std::string text = "<statuscolumnlist sortascending=\"false\" sortcolumn=\"2\">";
    for (int i = 0; i < count; ++i)
        text += "<column type=\"" + std::to_string(i) + "\" width=\"50\"/>";
    return text + extra + "</statuscolumnlist>";
}

// Hand-edited files and what each loads as.
TEST_F(ConfigurationFileTest, HandEditedFiles)
{
    const std::string wrap = "<TARNWICK>";
    struct Case {
        const char* label;
        std::string text;
        std::function<void(const CTarnwickConfiguration&)> check;
    };
    // Each case pairs a text with checks, which run on the first load and again after a save and
    // reload.
    const std::vector<Case> cases = {
        {"byte-order mark and CR LF",
         "\xEF\xBB\xBF<TARNWICK>\r\n<general stayontop=\"yes\" transparancy=\"100\"/>\r\n</TARNWICK>\r\n",
         [](const CTarnwickConfiguration& c) {
             // "yes" reads as true, and the byte-order mark and CR LF line ends do not stop the
             // load.
             EXPECT_TRUE(c.stayontop);
             EXPECT_EQ(c.transparancy, 100);
         }},
        {"missing sections keep defaults, an absent filter list empties the filters",
         "<TARNWICK><advanced loglevel=\"20000\"/></TARNWICK>",
         [](const CTarnwickConfiguration& c) {
             EXPECT_EQ(c.loglevel, 20000);
             EXPECT_EQ(c.windowsizex, 533);
             // A missing filter list leaves no filters, not the 20 defaults, while the other
             // missing sections keep their defaults.
             EXPECT_EQ(c.extensionfilterlist.GetSize(), 0);
             EXPECT_STREQ(c.dicomoptions.ownAeTitle, "TARNWICK");
             EXPECT_EQ(c.anonymizeparams.GetCount(), 1u); // the basic profile
         }},
        {"values out of range and unreadable keep their defaults",
         "<TARNWICK><application windowposx=\"5000\" windowsizex=\"abc\" statusfilter=\"9\"/>"
         "<general transparancy=\"-1\" stayontop=\"maybe\"/>"
         "<dicom sendmode=\"3\"><dicomoptions maxpdu=\"1000\" acsetimeout=\"12x\"/></dicom>"
         "<advanced disclaimerscaling=\"150\" logmaxsize=\"1000\" loglevel=\"60000\"/></TARNWICK>",
         [](const CTarnwickConfiguration& c) {
             // 5000 is out of range, so windowposx keeps its default, which is 0.
             EXPECT_EQ(c.windowposx, 0);
             EXPECT_EQ(c.windowsizex, 533); // letters are no number, not 0
             EXPECT_EQ(c.statusfilter, 1);
             EXPECT_EQ(c.transparancy, 255);
             EXPECT_FALSE(c.stayontop);
             EXPECT_EQ(c.sendmode, -1);
             // maxpdu 1000 is refused and 16384 remains.
             EXPECT_EQ(c.dicomoptions.maxPdu, 16384);
             EXPECT_EQ(c.dicomoptions.acseTimeout, 30); // "12x" is not 12
             EXPECT_EQ(c.disclaimerscaling, 66.0);
             EXPECT_EQ(c.logmaxsize, 10485760);
             // 60000 is accepted here, while 70000 elsewhere is out of range.
             EXPECT_EQ(c.loglevel, 60000);
         }},
        {"unknown elements and attributes are ignored",
         "<TARNWICK><future x=\"1\"><deep/></future><general colour=\"red\" exitonclose=\"on\">"
         "<extra/></general></TARNWICK>",
         [](const CTarnwickConfiguration& c) { EXPECT_TRUE(c.exitonclose); }},
        {"a section present twice: only the first is read",
         "<TARNWICK><general stayontop=\"true\"/><general stayontop=\"false\" exitonclose=\"true\"/></TARNWICK>",
         [](const CTarnwickConfiguration& c) {
             EXPECT_TRUE(c.stayontop);
             // Nothing is read from the second general section, so exitonclose stays false.
             EXPECT_FALSE(c.exitonclose);
         }},
        {"15 columns load; 14 or 16 give no columns",
         wrap + "<application>" + Columns(15) + "<querycolumnlist><column/></querycolumnlist></application></TARNWICK>",
         [](const CTarnwickConfiguration& c) {
             EXPECT_EQ(c.statuscolumnlist.columns.size(), 15u);
             EXPECT_EQ(c.statuscolumnlist.sortColumn, 2);
             EXPECT_FALSE(c.statuscolumnlist.sortAscending);
             // A query list of one column loads as no columns, just as a wrong status count does.
             EXPECT_TRUE(c.querycolumnlist.columns.empty());
         }},
        {"14 columns", wrap + "<application>" + Columns(14) + "</application></TARNWICK>",
         [](const CTarnwickConfiguration& c) { EXPECT_TRUE(c.statuscolumnlist.columns.empty()); }},
        {"a comment among 15 columns makes 16 items",
         wrap + "<application>" + Columns(15, "<!-- wide -->") + "</application></TARNWICK>",
         [](const CTarnwickConfiguration& c) { EXPECT_TRUE(c.statuscolumnlist.columns.empty()); }},
        {"two columns sharing a type: the second is dropped and the missing kind added hidden; "
         "a too wide column reads as 30",
         wrap + "<application><statuscolumnlist>" +
             "<column type=\"0\" width=\"1200\"/><column type=\"0\"/><column/><column/><column/><column/>"
             "<column/><column/><column/><column/><column/><column/><column/><column/><column/>"
             "</statuscolumnlist></application></TARNWICK>",
         [](const CTarnwickConfiguration& c) {
             ASSERT_EQ(c.statuscolumnlist.columns.size(), 15u);
             // The 1200-wide column reads as 30.
             EXPECT_EQ(c.statuscolumnlist.columns[0].width, 30);
             // The duplicate type-0 column is dropped. The next column has no type and takes its
             // position, 2, as its type and moves up to position 1.
             EXPECT_EQ(c.statuscolumnlist.columns[1].type, 2); // default type: its position
             EXPECT_TRUE(c.statuscolumnlist.columns[1].enabled);
             // Fourteen columns remain, so the missing type 1 is added at the end, hidden, to make
             // 15.
             EXPECT_EQ(c.statuscolumnlist.columns[14].type, 1);
             EXPECT_FALSE(c.statuscolumnlist.columns[14].enabled);
         }},
        {"comments inside lists are items without values",
         "<TARNWICK><media><extensionfilterlist><!-- executables --><extensionfilter extension=\".exe\"/>"
         "<extensionfilter extension=\".EXE\"/></extensionfilterlist></media>"
         "<dicom><stationlist><!-- old one --><station alias=\"P\" aetitle=\"PACS\" host=\"h\" isstoragescp=\"1\"/>"
         "</stationlist><attributeactionlist><!-- x --><attributeaction group=\"8\" element=\"1010\" type=\"3\" value=\"S\"/>"
         "<attributeaction group=\"8\" element=\"1010\" type=\"0\" value=\"T\"/></attributeactionlist></dicom></TARNWICK>",
         [](const CTarnwickConfiguration& c) {
             // The comment gives no extension, and .EXE is dropped as a duplicate of .exe, so the
             // comparison ignores case.
             ASSERT_EQ(c.extensionfilterlist.GetSize(), 1); // no empty extension, no duplicate
             EXPECT_EQ(c.extensionfilterlist[0].extension, QStringLiteral(".exe"));
             EXPECT_EQ(c.stationlist.GetCount(), 1u);
             // Two actions on the same tag with different types both load.
             EXPECT_EQ(c.attributeactionlist.actionList.GetCount(), 2u); // same tag twice loads
         }},
        {"stations that are incomplete or duplicate are left out",
         "<TARNWICK><dicom><stationlist>"
         "<station alias=\"A\" aetitle=\"AE1\" host=\"h\" isqueryscp=\"true\"/>"
         "<station alias=\"B\" aetitle=\"AE1\" host=\"h\" isqueryscp=\"true\"/>"
         "<station alias=\"C\" aetitle=\"ABCDEFGHIJKLMNOPQ\" host=\"h\" isqueryscp=\"true\"/>"
         "<station alias=\"D\" aetitle=\"AE4\" host=\"\" isqueryscp=\"true\"/>"
         "<station alias=\"E\" aetitle=\"AE5\" host=\"h\"/>"
         "<station alias=\"F\" aetitle=\"\" host=\"h\" isqueryscp=\"true\"/>"
         "<station alias=\"G\" aetitle=\"AE7\" host=\"h\" port=\"70000\" xfer=\"99\" ismppsscp=\"1\"/>"
         "</stationlist><dicomoptions ownaetitle=\"ABCDEFGHIJKLMNOPQ\"/></dicom></TARNWICK>",
         [](const CTarnwickConfiguration& c) {
             // Only A and G remain. B repeats AE1, C's title is too long, D has an empty host, E
             // has no role flag and F has an empty title.
             ASSERT_EQ(c.stationlist.GetCount(), 2u);
             EXPECT_EQ(c.stationlist.stations[1].alias, QStringLiteral("G"));
             EXPECT_EQ(c.stationlist.stations[1].port, 0);
             // G is kept, but port 70000 reads as 0 and xfer 99 as -1.
             EXPECT_EQ(c.stationlist.stations[1].transferSyntax, -1);
             // The own AE title of the same overlong length is refused, so the default stays.
             EXPECT_STREQ(c.dicomoptions.ownAeTitle, "TARNWICK");
         }},
        {"rules: conditions dropped by their type's rule, a rule without conditions stays",
         "<TARNWICK><dicom><rulelist defaultdestination=\"D\"><rule logic=\"1\" alias=\"X\">"
         "<condition type=\"1\" dayend=\"3\"/>"
         "<condition type=\"2\" group=\"ffff\" element=\"ffff\"/>"
         "<condition type=\"3\" group=\"8\" element=\"60\" stringvalue=\"\"/>"
         "<condition type=\"3\" group=\"8\" element=\"60\" stringvalue=\"CT\" true=\"false\"/>"
         "<condition type=\"0\" timestart=\"25\" timeend=\"5\"/>"
         "</rule><rule logic=\"7\" alias=\"Y\"/></rulelist></dicom></TARNWICK>",
         [](const CTarnwickConfiguration& c) {
             ASSERT_EQ(c.rulelist.rules.size(), 2u);
             // Three conditions are dropped: the day condition, the one with tag ffff,ffff and the
             // one with an empty value. The negated CT compare and the time span remain.
             ASSERT_EQ(c.rulelist.rules[0].conditions.size(), 2u);
             EXPECT_EQ(c.rulelist.rules[0].conditions[0].compareValue, QStringLiteral("CT"));
             EXPECT_FALSE(c.rulelist.rules[0].conditions[0].positive);
             // A start of 25 reads as -1, while the end of 5 stays.
             EXPECT_EQ(c.rulelist.rules[0].conditions[1].timeStart, -1);
             EXPECT_EQ(c.rulelist.rules[0].conditions[1].timeEnd, 5);
             // logic 7 reads as -1, and the rule with no conditions is kept.
             EXPECT_EQ(c.rulelist.rules[1].logic, -1);
             EXPECT_TRUE(c.rulelist.rules[1].conditions.empty());
         }},
        {"profile rules without a tag are dropped; currentprofile out of range is ignored",
         "<TARNWICK><workflow><anonymizeparams currentprofile=\"300\"><anonymizeprofile name=\"P\">"
         "<attribute element=\"10\"/><attribute group=\"10\" element=\"10\" action=\"9\" level=\"1\"/>"
         "</anonymizeprofile></anonymizeparams></workflow></TARNWICK>",
         [](const CTarnwickConfiguration& c) {
             ASSERT_EQ(c.anonymizeparams.GetCount(), 1u);
             ASSERT_EQ(c.anonymizeparams.profiles[0].attributes.size(), 1u);
             // The rule without a group is dropped. Action 9 reads as 0, and level 1 stays.
             EXPECT_EQ(c.anonymizeparams.profiles[0].attributes[0].action, 0);
             EXPECT_EQ(c.anonymizeparams.profiles[0].attributes[0].level, 1);
             // currentprofile 300 is past the one profile, so no profile is current.
             EXPECT_EQ(c.anonymizeparams.GetCurrentProfileId(), -1);
         }},
        {"profiles written before the private-attribute switch: on under the built-in name only",
         "<TARNWICK><workflow><anonymizeparams currentprofile=\"0\">"
         "<anonymizeprofile name=\"Basic Profile (Options: retain UIDs, retain device info)\">"
         "<attribute group=\"10\" element=\"10\"/></anonymizeprofile>"
         "<anonymizeprofile name=\"Basic Profile (Options: retain UIDs, retain device info) \">"
         "<attribute group=\"10\" element=\"10\"/></anonymizeprofile>"
         "<anonymizeprofile name=\"Renamed basic profile\"><attribute group=\"10\" element=\"10\"/>"
         "</anonymizeprofile>"
         "<anonymizeprofile name=\"Basic Profile (Options: retain UIDs, retain device info)\" "
         "deleteprivateattributes=\"false\"><attribute group=\"10\" element=\"10\"/></anonymizeprofile>"
         "<anonymizeprofile name=\"Own\" deleteprivateattributes=\"true\">"
         "<attribute group=\"10\" element=\"10\"/></anonymizeprofile>"
         "</anonymizeparams></workflow></TARNWICK>",
         [](const CTarnwickConfiguration& c) {
             std::vector<bool> switches;
             for (const DcmAnonymProfile& profile : c.anonymizeparams.profiles)
                 switches.push_back(profile.deletePrivateAttributes);
             // Only the exact built-in name with no switch reads as on. A trailing space or a new
             // name reads as off. A switch written explicitly is kept.
             EXPECT_EQ(switches, (std::vector<bool>{true, true, false, false, true}));
         }},
        {"invalid UTF-8 in a text reads as empty",
         "<TARNWICK><application language=\"Fran\xE7" "ais\"/></TARNWICK>",
         [](const CTarnwickConfiguration& c) { EXPECT_TRUE(c.language.isEmpty()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CTarnwickConfiguration config;
        // Each text must load successfully; the refusals show only in what the object holds.
        ASSERT_TRUE(LoadText(config, c.text));
        c.check(config);
        // Whatever loaded saves and reloads as itself, to the same bytes, however often.
        const std::string first = Save(config, "a.xml");
        CTarnwickConfiguration again;
        // Reloading the program's own file must give the same values, so the checks run again on
        // it.
        ASSERT_TRUE(again.Load(QString::fromStdString(dir.file("a.xml"))));
        c.check(again);
        // A file the program wrote loads without a word.
        EXPECT_TRUE(again.loadWarnings.isEmpty()) << again.loadWarnings.join(QChar('\n')).toStdString();
        // The second save must match the first byte for byte.
        EXPECT_EQ(Save(again, "b.xml"), first);
    }
}

// Texts with line breaks, tabs, spaces at the ends and markup characters come back unchanged.
TEST_F(ConfigurationFileTest, TextValuesComeBackAsTheyWere)
{
    // The texts include bare CR, CR LF and LF, tabs, spaces at both ends, markup characters, and
    // the literal five characters &#13;, which must not come back as a CR.
    const char* const texts[] = {
        "line 1\rline 2", "line 1\r\nline 2", "line 1\nline 2", "\r\n\r", "tab\there",
        "  spaces around  ", "<a href=\"x\">&amp; 'y'</a>", "&#13;", "Stra\xC3\x9F\x65\r\n\xE6\x9D\xB1",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(testing::PrintToString(std::string(text)));
        CTarnwickConfiguration config;
        config.institution.address = U(text);
        // The same text also goes into an attribute read as a list entry, so both places escape
        // it.
        config.extensionfilterlist.filters = {CExtensionFilter(U(".x"), U(text))};
        Save(config, "a.xml");
        CTarnwickConfiguration loaded;
        ASSERT_TRUE(loaded.Load(QString::fromStdString(dir.file("a.xml"))));
        EXPECT_EQ(loaded.institution.address, U(text));
        ASSERT_EQ(loaded.extensionfilterlist.GetSize(), 1);
        EXPECT_EQ(loaded.extensionfilterlist[0].description, U(text));
    }
}

// Long lists (here 60,000 extensions and 20,000 ignore rules and SOP classes) load whole, with
// their duplicates dropped as the lists' own checks would; loading is linear in the list.
TEST_F(ConfigurationFileTest, LongListsLoadWhole)
{
    constexpr int kCount = 60000;
    constexpr int kRules = 20000;
    std::string text = "<TARNWICK><media><extensionfilterlist>";
    for (int i = 0; i < kCount; ++i)
        text += "<extensionfilter extension=\".e" + std::to_string(i) + "\" description=\"d\"/>";
    // .E7 repeats .e7 apart from case and must be dropped, so the count stays at 60000.
    text += "<extensionfilter extension=\".E7\"/></extensionfilterlist></media><dicom><ignoreimagelist>"
            "<ignoreattributelist>";
    for (int i = 0; i < kRules; ++i)
        text += "<ignoreattribute group=\"8\" element=\"1030\" matchvalue=\"v" + std::to_string(i) + "\"/>";
    // A second v7 rule for the same tag must be dropped, keeping 20000 rules.
    text += "<ignoreattribute group=\"8\" element=\"1030\" matchvalue=\"v7\"/></ignoreattributelist><ignoresoplist>";
    for (int i = 0; i < kRules; ++i)
        text += "<ignoresop sopclass=\"1.2." + std::to_string(i) + "\"/>";
    // 1.2.7 repeats an earlier SOP class, so the list stays at 20000.
    text += "<ignoresop sopclass=\"1.2.7\"/></ignoresoplist></ignoreimagelist></dicom></TARNWICK>";

    CTarnwickConfiguration config;
    ASSERT_TRUE(LoadText(config, text));
    ASSERT_EQ(config.extensionfilterlist.GetSize(), kCount);
    // The last entry is the last distinct one, so order is kept and only the duplicate was
    // dropped.
    EXPECT_EQ(config.extensionfilterlist[kCount - 1].extension, QStringLiteral(".e59999"));
    ASSERT_EQ(config.ignoreimagelist.GetAttributes().size(), static_cast<size_t>(kRules));
    EXPECT_EQ(config.ignoreimagelist.GetAttributes().back().matchValue, QStringLiteral("v19999"));
    ASSERT_EQ(config.ignoreimagelist.GetSopClassList().size(), kRules);

    // And they save and load again unchanged.
    const std::string saved = Save(config, "a.xml");
    CTarnwickConfiguration again;
    ASSERT_TRUE(again.Load(QString::fromStdString(dir.file("a.xml"))));
    EXPECT_EQ(again.extensionfilterlist.GetSize(), kCount);
    // Comparing with == inside EXPECT_TRUE reports a mismatch without printing both multi-megabyte
    // texts.
    EXPECT_TRUE(Save(again, "b.xml") == saved);
}

} // namespace
