// A copy of the configuration (a worker's, or the working copy a settings page edits) carries
// every member: each member is changed on its own and must arrive in a copy and an assignment.
#include "CTarnwickConfiguration.h"

#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// member names the change in traces, and the unsaved check matches on it; change alters exactly
// that one member of a default configuration.
struct MemberChange {
    const char* member;
    std::function<void(CTarnwickConfiguration&)> change;
};

// Builds a column list unlike the default one. Columns(6) gives types 5, 4, 3, 2, 1, 0, widths 50
// to 55, and positions 0, 2 and 4 enabled, sorted descending by column 2.
sColumnList Columns(int count)
{
    sColumnList list;
    for (int type = 0; type < count; ++type) {
        sColumn column;
        column.type = count - 1 - type;
        column.width = 50 + type;
        column.enabled = type % 2 == 0;
        list.AddColumn(column);
    }
    list.sortColumn = 2;
    list.sortAscending = false;
    return list;
}

// Only the alias and the transfer syntax vary; the AE title, address, port and storage role are
// fixed.
DcmStation Station(const char* alias, int transferSyntax)
{
    DcmStation station;
    station.alias = QString::fromUtf8(alias);
    station.SetAeTitle("COPYTEST");
    station.host = QStringLiteral("10.1.2.3");
    station.port = 4242;
    station.transferSyntax = transferSyntax;
    station.isStorageScp = true;
    return station;
}

// Every member of the configuration, each with a change away from its default.
std::vector<MemberChange> EveryMember()
{
    using C = CTarnwickConfiguration;
    // Only members listed here are checked for copying, so a new configuration member needs its
    // own entry.
    return {
        {"windowposx", [](C& c) { c.windowposx = 11; }},
        {"windowposy", [](C& c) { c.windowposy = 22; }},
        {"windowsizex", [](C& c) { c.windowsizex = 1111; }},
        {"windowsizey", [](C& c) { c.windowsizey = 777; }},
        {"language", [](C& c) { c.language = QStringLiteral("Deutsch"); }},
        {"lastmanualimportpath", [](C& c) { c.lastmanualimportpath = QStringLiteral("/media/usb/Studie"); }},
        {"statuscolumnlist", [](C& c) { c.statuscolumnlist = Columns(15); }},
        {"statusfilter", [](C& c) { c.statusfilter = 4; }},
        {"querycolumnlist", [](C& c) { c.querycolumnlist = Columns(6); }},
        {"querywindowsizex", [](C& c) { c.querywindowsizex = 901; }},
        {"querywindowsizey", [](C& c) { c.querywindowsizey = 602; }},
        {"querywindowposx", [](C& c) { c.querywindowposx = 33; }},
        {"querywindowposy", [](C& c) { c.querywindowposy = 44; }},
        {"stayontop", [](C& c) { c.stayontop = true; }},
        {"startminimized", [](C& c) { c.startminimized = true; }},
        {"exitonclose", [](C& c) { c.exitonclose = true; }},
        {"transparancy", [](C& c) { c.transparancy = 128; }},
        {"usedicomdir", [](C& c) { c.usedicomdir = true; }},
        {"promptdicomdir", [](C& c) { c.promptdicomdir = true; }},
        {"useextensionfilter", [](C& c) { c.useextensionfilter = false; }},
        {"ignoreimages", [](C& c) { c.ignoreimages = true; }},
        {"selectedindividualstudies", [](C& c) { c.selectedindividualstudies = false; }},
        {"enablepreview", [](C& c) { c.enablepreview = false; }},
        {"suppressautorun", [](C& c) { c.suppressautorun = false; }},
        {"detectcd", [](C& c) { c.detectcd = false; }},
        {"openmediatray", [](C& c) { c.openmediatray = true; }},
        {"detectusb", [](C& c) { c.detectusb = false; }},
        {"openfolderdialog", [](C& c) { c.openfolderdialog = true; }},
        {"modifydicomdata", [](C& c) { c.modifydicomdata = true; }},
        {"changeinstitution", [](C& c) { c.changeinstitution = true; }},
        {"storemodifications", [](C& c) { c.storemodifications = true; }},
        {"modifyprofile", [](C& c) { c.modifyprofile = 2; }},
        {"defaultmodifylevel", [](C& c) { c.defaultmodifylevel = 2; }},
        {"sameaccessionnoforpatient", [](C& c) { c.sameaccessionnoforpatient = true; }},
        {"defaultmodifyautoquery", [](C& c) { c.defaultmodifyautoquery = 1; }},
        {"weakquery", [](C& c) { c.weakquery = true; }},
        {"weaknumberofcharacter", [](C& c) { c.weaknumberofcharacter = 6; }},
        {"institution", [](C& c) { c.institution = {QStringLiteral("Klinik"), QStringLiteral("Radiologie"), QStringLiteral("Weg 1")}; }},
        {"anonymizeparams",
         [](C& c) {
             // Starts from the basic profile and renames it so it differs from what a load would
             // add. The id returned by AddProfile makes it current, so both the list and the
             // current id must be copied.
             DcmAnonymProfile profile = DcmAnonymProfileList::BuildBasicProfile();
             profile.name = QStringLiteral("Copied profile");
             c.anonymizeparams.SetCurrentProfileId(c.anonymizeparams.AddProfile(profile));
         }},
        {"sendmode", [](C& c) { c.sendmode = 1; }},
        {"defaultdestination", [](C& c) { c.defaultdestination = QStringLiteral("ARCHIVE"); }},
        {"accessionnumbertemplate",
         [](C& c) {
             c.accessionnumbertemplate.prefix = QStringLiteral("ACC");
             c.accessionnumbertemplate.useDateTime = true;
         }},
        {"querylayout",
         [](C& c) {
             c.querylayout.setStationName = true;
             c.querylayout.stationName = QStringLiteral("CT 2");
         }},
        {"dicomoptions",
         [](C& c) {
             // The own AE title and the DIMSE timeout change together, so the nested options
             // object must be copied whole.
             c.dicomoptions.SetOwnAeTitle("COPIED_AE");
             c.dicomoptions.SetDimseTimeout(77);
         }},
        {"codecParams",
         [](C& c) {
             // These values are checked directly, because this change does not show in the saved
             // file.
             c.codecParams.jpegQuality = 55;
             c.codecParams.j2kRatio = 12;
         }},
        {"insertdisclaimer", [](C& c) { c.insertdisclaimer = true; }},
        {"disclaimertype", [](C& c) { c.disclaimertype = 1; }},
        {"disclaimerimagefilepath", [](C& c) { c.disclaimerimagefilepath = QStringLiteral("/opt/disclaimer.png"); }},
        {"disclaimerposition", [](C& c) { c.disclaimerposition = 2; }},
        {"disclaimerscaling", [](C& c) { c.disclaimerscaling = 12.5; }},
        {"modifyattributes", [](C& c) { c.modifyattributes = true; }},
        {"logmode", [](C& c) { c.logmode = 1; }},
        {"loglevel", [](C& c) { c.loglevel = 0; }},
        {"logmaxsize", [](C& c) { c.logmaxsize = 4096; }},
        {"logmaxcount", [](C& c) { c.logmaxcount = 9; }},
        {"logdatabase", [](C& c) { c.logdatabase = true; }},
        {"adminpassword", [](C& c) { c.adminpassword = QStringLiteral("0123456789abcdef0123456789abcdef"); }},
        {"extensionfilterlist",
         [](C& c) {
             // Clearing first leaves the single filter, not the 20 defaults plus one, so the saved
             // list differs from the default.
             c.extensionfilterlist.RemoveAll();
             c.extensionfilterlist.Add(CExtensionFilter(QStringLiteral(".tmp"), QStringLiteral("Temporary")));
         }},
        {"ignoreimagelist",
         [](C& c) {
             c.ignoreimagelist.checkAttributes = true;
             // The attribute switch and a SOP class change together, so both parts of the ignore
             // list must be copied.
             c.ignoreimagelist.AddSopClass(QStringLiteral("1.2.840.10008.5.1.4.1.1.7"));
         }},
        {"rulelist",
         [](C& c) {
             DcmRule rule;
             rule.destination = QStringLiteral("ARCHIVE");
             c.rulelist.AddRule(rule);
         }},
        {"stationlist", [](C& c) { c.stationlist.AddStation(Station("Archive", 21)); }},
        {"attributeactionlist",
         [](C& c) {
             // One ADDTAG action with a value; the action list starts empty by default.
             c.attributeactionlist.actionList.AddAction(
                 DcmAttributeAction(DcmAttributeAction::ADDTAG, DcmTagKey(0x0008, 0x1010), QStringLiteral("STATION")));
         }},
        {"errorText", [](C& c) { c.errorText = QStringLiteral("Could not load XML configuration file"); }},
    };
}

// What the file would hold, as bytes: the members the file stores compare through it.
std::string Saved(const CTarnwickConfiguration& configuration, const testsupport::TempDir& dir, const char* name)
{
    // Each role writes its own file name in the shared folder, overwriting it on every pass.
    const std::string path = dir.file(name);
    EXPECT_TRUE(configuration.Save(QString::fromStdString(path)));
    // The whole file is compared as bytes, so one comparison covers every member the file holds.
    return testsupport::ReadFileBytes(path);
}

// The members the file does not hold, compared one by one.
void ExpectSameUnsaved(const CTarnwickConfiguration& copy, const CTarnwickConfiguration& source)
{
    // The password is also in the file, since its change must alter the saved bytes, but it is
    // compared directly as well.
    EXPECT_EQ(copy.adminpassword, source.adminpassword);
    EXPECT_EQ(copy.errorText, source.errorText);
    EXPECT_EQ(copy.codecParams.jpegQuality, source.codecParams.jpegQuality);
    EXPECT_EQ(copy.codecParams.j2kRatio, source.codecParams.j2kRatio);
}

} // namespace

TEST(ConfigurationCopyTest, EveryMemberChangedOnItsOwnArrivesInACopyAndAnAssignment)
{
    testsupport::TempDir dir;
    const CTarnwickConfiguration defaults;
    // The defaults are saved once, as the baseline every change must differ from.
    const std::string defaultBytes = Saved(defaults, dir, "defaults.xml");
    for (const MemberChange& member : EveryMember()) {
        SCOPED_TRACE(member.member);
        // A fresh source each pass keeps exactly one member away from its default.
        CTarnwickConfiguration source;
        member.change(source);
        const std::string sourceBytes = Saved(source, dir, "source.xml");

        // Uses the copy constructor.
        const CTarnwickConfiguration copied(source);
        CTarnwickConfiguration assigned;
        // A target that held other values of its own gets the source's, its password included.
        assigned.adminpassword = QStringLiteral("ffffffffffffffffffffffffffffffff");
        // 10 differs from both the default 90 and the 55 that the codecParams change sets, so the
        // assignment must overwrite it.
        assigned.codecParams.jpegQuality = 10;
        // Uses copy assignment onto a target that already holds values of its own.
        assigned = source;

        // The copy and the assignment must each save to exactly the source's bytes.
        EXPECT_EQ(Saved(copied, dir, "copied.xml"), sourceBytes);
        EXPECT_EQ(Saved(assigned, dir, "assigned.xml"), sourceBytes);
        ExpectSameUnsaved(copied, source);
        ExpectSameUnsaved(assigned, source);
        // The change is one that shows: in the file, or in a member the file does not hold.
        const bool unsaved = std::string(member.member) == "codecParams" || std::string(member.member) == "errorText";
        // Only the codecParams and errorText changes leave the file alone. Every other change must
        // alter the bytes, which shows the byte comparison actually saw it.
        if (!unsaved) {
            EXPECT_NE(sourceBytes, defaultBytes) << "the change does not reach the file";
        }
    }
}

// A working copy is taken from the live configuration, edited, and assigned back, as a settings
// page would do.
TEST(ConfigurationCopyTest, AWorkingCopyWithANewPasswordHandsItBack)
{
    CTarnwickConfiguration live;
    live.adminpassword = QStringLiteral("00000000000000000000000000000000");
    // The copy starts with the live password, which is then replaced.
    CTarnwickConfiguration working = live;
    working.adminpassword = QStringLiteral("11111111111111111111111111111111");
    working.stationlist.AddStation(Station("Archive", 21));
    // Assigning back must replace the live password and bring the added station; live had no
    // stations, hence the count of 1.
    live = working;
    EXPECT_EQ(live.adminpassword, QStringLiteral("11111111111111111111111111111111"));
    EXPECT_EQ(live.stationlist.GetCount(), 1u);
}
