// The station dialogs: the list logic as tables (duplicates, what an edit does to the settings
// that name a station, what a removal leaves), the entry dialog's OK rules, the list dialog
// driven by mouse and keys, and the C-ECHO and ping tests against real peers.
#include "OptionsDialogTestSupport.h"

#include "LogCapture.h"
#include "PeerProcess.h"
#include "TestSupport.h"

#include "common/AsyncTask.h"
#include "options/ListEditor.h"
#include "options/StationDlg.h"
#include "options/StationListEdit.h"
#include "options/StationVerification.h"
#include "options/StationsDlg.h"

#include "Config/CTarnwickConfiguration.h"
#include "Controls/CSortedXListCtrl.h"
#include "Controls/XListModel.h"
#include "Language/TarnwickLanguage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick::app;
using optionstest::MakeStation;
using optionstest::MessageBoxAnswers;

namespace {

// Stations PACS (query), ARCHIVE (storage), WL (worklist), two rules to ARCHIVE and one to
// PACS, ARCHIVE the default destination of the rules and of the send mode.
StationSettings MakeSettings()
{
    // The three rules get ids 1 to 3 in order; removal messages below name rules 1 and 3, the two
    // to ARCHIVE.
    StationSettings settings;
    settings.stations.AddStation(MakeStation("PACS", "PACS_AE", true, true));
    settings.stations.AddStation(MakeStation("ARCHIVE", "ARCH_AE", true));
    settings.stations.AddStation(MakeStation("WL", "WL_AE", false, false, true));
    // The default query and worklist stations are stored by AE title, not by alias.
    settings.stations.SetDefaultPacsAe("PACS_AE");
    settings.stations.SetDefaultWorklistAe("WL_AE");
    for (const char* destination : {"ARCHIVE", "PACS", "ARCHIVE"}) {
        DcmRule rule;
        rule.SetDestination(destination);
        rule.SetLogic(DcmRule::AND);
        settings.rules.AddRule(rule);
    }
    settings.rules.SetDefaultDestination("ARCHIVE");
    // The send mode's default destination is a field of its own, separate from the rules' default.
    settings.defaultDestination = "ARCHIVE";
    return settings;
}

std::vector<QString> Aliases(const StationListEdit& list)
{
    std::vector<QString> aliases;
    for (const DcmStation& station : list.Stations())
        aliases.push_back(station.GetAlias());
    return aliases;
}

std::vector<QString> RuleDestinations(const DcmRuleList& rules)
{
    std::vector<QString> destinations;
    for (const DcmRule& rule : rules.GetRules())
        destinations.push_back(rule.GetDestination());
    return destinations;
}

} // namespace

TEST(StationListEdit, AddAndEditRefuseDuplicatesAndKeepTheOldStation)
{
    struct Case {
        const char* name;
        bool replace;
        std::size_t index;
        DcmStation station;
        StationEditResult result;
        std::vector<QString> aliases;
    };
    // AE titles are compared without regard to case, but never against the edited station's own; a
    // successful replace moves the station to the end.
    const Case cases[] = {
        {"add new", false, 0, MakeStation("NEW", "NEW_AE"), StationEditResult::Done, {"PACS", "ARCHIVE", "WL", "NEW"}},
        {"add taken alias", false, 0, MakeStation("WL", "OTHER"), StationEditResult::DuplicateAlias,
         {"PACS", "ARCHIVE", "WL"}},
        {"add taken AE title in other case", false, 0, MakeStation("X", "arch_ae"), StationEditResult::DuplicateAeTitle,
         {"PACS", "ARCHIVE", "WL"}},
        {"edit to a taken alias", true, 0, MakeStation("ARCHIVE", "PACS_AE"), StationEditResult::DuplicateAlias,
         {"PACS", "ARCHIVE", "WL"}},
        {"edit to a taken AE title", true, 0, MakeStation("PACS", "WL_AE"), StationEditResult::DuplicateAeTitle,
         {"PACS", "ARCHIVE", "WL"}},
        {"edit only the case of its own AE title", true, 0, MakeStation("PACS", "pacs_ae"), StationEditResult::Done,
         {"ARCHIVE", "WL", "PACS"}},
        {"edit beyond the end", true, 5, MakeStation("Z", "Z"), StationEditResult::NoSuchStation,
         {"PACS", "ARCHIVE", "WL"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationListEdit list(MakeSettings());
        // Index is used only for a replace; an add always appends.
        EXPECT_EQ(c.replace ? list.Replace(c.index, c.station) : list.Add(c.station), c.result);
        EXPECT_EQ(Aliases(list), c.aliases);
        // On any refusal the first station is compared with a fresh one, so a refused edit leaves
        // the old station as it was.
        if (c.result != StationEditResult::Done) {
            EXPECT_EQ(list.Settings().stations.GetStations()[0], MakeSettings().stations.GetStations()[0]);
        }
    }
}

TEST(StationListEdit, ARenamedStationStaysTheDestinationOfItsRulesAndDefaults)
{
    StationListEdit list(MakeSettings());
    // Renaming the station at index 1 rewrites every place that names it: rules 1 and 3, the
    // rules' default and the send default.
    ASSERT_EQ(list.Replace(1, MakeStation("ARCHIVE-2", "ARCH_AE")), StationEditResult::Done);
    EXPECT_EQ(RuleDestinations(list.Settings().rules), (std::vector<QString>{"ARCHIVE-2", "PACS", "ARCHIVE-2"}));
    EXPECT_EQ(list.Settings().rules.GetDefaultDestination(), "ARCHIVE-2");
    EXPECT_EQ(list.Settings().defaultDestination, "ARCHIVE-2");
    EXPECT_TRUE(DanglingStationReferences(list.Settings().stations, list.Settings().rules,
                                          list.Settings().defaultDestination)
                    .empty());

    // A new AE title of the default query station keeps it the default.
    ASSERT_EQ(list.Replace(0, MakeStation("PACS", "PACS2_AE", true, true)), StationEditResult::Done);
    EXPECT_EQ(list.Settings().stations.GetDefaultPacsAe(), "PACS2_AE");
    EXPECT_EQ(list.DefaultPacsAlias(), "PACS");
}

TEST(StationListEdit, RemovalTellsWhatNamesTheStationAndLogsWhatIsLeftDangling)
{
    StationListEdit list(MakeSettings());
    // Index 1 is ARCHIVE, named by rules 1 and 3, the rules' default and the send default: four
    // references.
    const auto references = list.ReferencesTo(1);
    ASSERT_EQ(references.size(), 4u);
    // One reference per line, joined by newlines with none after the last.
    EXPECT_EQ(DescribeReferences(references), "forwarding rule 1: \"ARCHIVE\"\nforwarding rule 3: \"ARCHIVE\"\n"
                                              "default destination of the forwarding rules: \"ARCHIVE\"\n"
                                              "default destination: \"ARCHIVE\"");
    // Index 2 is WL, named only as the default worklist station.
    EXPECT_TRUE(list.ReferencesTo(2).size() == 1 && list.ReferencesTo(2)[0].kind == StationReference::Kind::DefaultWorklist);

    testsupport::LogCapture log;
    // Removes WL and ARCHIVE; PACS alone remains.
    const auto dangling = list.Remove({2, 1});
    EXPECT_EQ(Aliases(list), std::vector<QString>{"PACS"});
    // The removed worklist default is cleared; the aliases still named dangle, and are logged.
    EXPECT_EQ(list.Settings().stations.GetDefaultWorklistAe(), "");
    // The four references to ARCHIVE dangle and are returned; the worklist default is cleared, so
    // it is not among them.
    EXPECT_EQ(dangling.size(), 4u);
    // Each dangling reference is logged once as a warning, prefixed by what caused it.
    EXPECT_EQ(log.Count("WARN Stations removed: the forwarding rule 1 names the station \"ARCHIVE\", which does not exist"), 1);
    EXPECT_EQ(log.Count("names the station \"ARCHIVE\""), 4);
}

TEST(StationListEdit, ResetKeepsTheDefaultAeTitlesAndSaysWhatDangles)
{
    StationListEdit list(MakeSettings());
    testsupport::LogCapture log;
    // Reset removes every station and returns what is left naming them.
    const auto dangling = list.Reset();
    EXPECT_TRUE(list.Stations().empty());
    EXPECT_EQ(list.Settings().stations.GetDefaultPacsAe(), "PACS_AE");
    EXPECT_EQ(list.Settings().stations.GetDefaultWorklistAe(), "WL_AE");
    // Seven: the three rule destinations (ARCHIVE, PACS, ARCHIVE), the rules' and send defaults,
    // and the two default AE titles, which reset keeps rather than clears.
    EXPECT_EQ(dangling.size(), 7u); // three rules, two default destinations, two default AE titles
    EXPECT_EQ(log.Count("Station list reset"), 7);
}

TEST(StationListEdit, DanglingReferencesOfAConfiguration)
{
    CTarnwickConfiguration configuration;
    // StoreInto writes the settings into a full configuration, which has nothing dangling to begin
    // with.
    MakeSettings().StoreInto(configuration);
    EXPECT_TRUE(DanglingStationReferences(configuration).empty());
    configuration.defaultdestination = "GONE";
    DcmRule rule;
    // The trailing space makes this destination differ from ARCHIVE: names are compared as stored,
    // so it dangles.
    rule.SetDestination("ARCHIVE ");
    configuration.rulelist.AddRule(rule);
    testsupport::LogCapture log;
    const auto dangling = LogDanglingStationReferences(configuration, "Configuration loaded");
    ASSERT_EQ(dangling.size(), 2u);
    EXPECT_EQ(dangling[0].kind, StationReference::Kind::Rule);
    // rulePlace counts rules from 1, so the added rule is place 4; rule references come before the
    // send default.
    EXPECT_EQ(dangling[0].rulePlace, 4);
    EXPECT_EQ(dangling[1].kind, StationReference::Kind::SendDefault);
    EXPECT_EQ(log.Count("WARN Configuration loaded: the default destination names the station \"GONE\""), 1);
}

TEST(StationListEdit, DefaultChoicesFollowTheRoles)
{
    StationListEdit list(MakeSettings());
    // Only stations with a query role are offered as the default query station, and only worklist
    // stations as the default worklist station.
    EXPECT_EQ(list.PacsChoices(), QStringList{"PACS"});
    EXPECT_EQ(list.WorklistChoices(), QStringList{"WL"});
    EXPECT_EQ(list.DefaultWorklistAlias(), "WL");
    // An alias that names no station is refused and leaves the default as it was.
    EXPECT_FALSE(list.SetDefaultPacs("NOSUCH"));
    // ARCHIVE exists, so it is taken and its AE title stored, though it has no query role.
    EXPECT_TRUE(list.SetDefaultPacs("ARCHIVE"));
    EXPECT_EQ(list.Settings().stations.GetDefaultPacsAe(), "ARCH_AE");
    // The alias lookup goes through the query stations, so it finds none for ARCHIVE's AE title.
    EXPECT_EQ(list.DefaultPacsAlias(), ""); // ARCHIVE has no query role
}

TEST(StationDlg, OkNeedsCompleteInput)
{
    const StationInput complete{"A", "AE", "host", "104", true, true, false, false};
    struct Case {
        const char* name;
        StationInput input;
        bool ok, echo, ping;
    };
    // Each case is the complete input with one change, so the failing field is the one the case
    // names.
    auto with = [&](auto change) {
        StationInput input = complete;
        change(input);
        return input;
    };
    // OK needs all fields; the echo needs an AE title, a host and a port from 1 to 65535; the ping
    // needs only a host. A blank alias counts as empty, and "00000" is refused as 0.
    const Case cases[] = {
        {"complete", complete, true, true, true},
        {"no alias", with([](StationInput& i) { i.alias = "  "; }), false, true, true},
        {"no AE title", with([](StationInput& i) { i.aeTitle.clear(); }), false, false, true},
        {"no host", with([](StationInput& i) { i.host.clear(); }), false, false, false},
        {"port 65535", with([](StationInput& i) { i.port = "65535"; }), true, true, true},
        {"port 65536", with([](StationInput& i) { i.port = "65536"; }), false, false, true},
        {"port 0", with([](StationInput& i) { i.port = "0"; }), false, false, true},
        {"port 00000", with([](StationInput& i) { i.port = "00000"; }), false, false, true},
        {"port 1", with([](StationInput& i) { i.port = "1"; }), true, true, true},
        {"port empty", with([](StationInput& i) { i.port.clear(); }), false, false, true},
        {"no syntax", with([](StationInput& i) { i.syntaxChosen = false; }), false, true, true},
        {"no role", with([](StationInput& i) { i.storage = false; }), false, true, true},
        {"worklist role only", with([](StationInput& i) { i.storage = false; i.worklist = true; }), true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CanConfirmStation(c.input), c.ok);
        EXPECT_EQ(CanEchoStation(c.input), c.echo);
        EXPECT_EQ(CanPingStation(c.input), c.ping);
    }
}

TEST(StationDlg, ShowsTheStationAndRefusesTakenNames)
{
    CTarnwickLanguage language;
    StationListEdit list(MakeSettings());
    // The station is given a flag the dialog does not show, to check that accept keeps it.
    DcmStation edited = list.Stations()[0];
    edited.SetMppsScp(true);
    CStationDlg dialog(&language, edited, true);
    // With a station list the dialog checks for duplicates on accept, leaving out index 0, the
    // station being edited.
    dialog.SetStationList(&list, 0);
    EXPECT_EQ(dialog.findChild<QLineEdit*>("alias")->text(), "PACS");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("aeTitle")->text(), "PACS_AE");
    EXPECT_EQ(dialog.findChild<QComboBox*>("syntax")->currentData().toInt(), -1);
    EXPECT_TRUE(dialog.findChild<QCheckBox*>("query")->isChecked());
    auto* ok = dialog.findChild<QPushButton*>("okButton");
    EXPECT_TRUE(ok->isEnabled());

    // ARCHIVE's AE title in another case is a duplicate, so accept shows the exists message and
    // does not close.
    dialog.findChild<QLineEdit*>("aeTitle")->setText("arch_ae");
    {
        MessageBoxAnswers answers;
        dialog.accept();
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], language.GetText("page4_stationdlg_errorexists"));
    }
    // The refused accept leaves the result at 0.
    EXPECT_EQ(dialog.result(), 0);
    // Own AE title in another case passes; the alias WL is taken, so the message names it instead.
    dialog.findChild<QLineEdit*>("aeTitle")->setText("pacs_ae"); // its own, in another case
    dialog.findChild<QLineEdit*>("alias")->setText("WL");
    {
        MessageBoxAnswers answers;
        dialog.accept();
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_TRUE(answers.texts[0].contains("\"WL\""));
    }
    dialog.findChild<QLineEdit*>("alias")->setText("PACS-1");
    dialog.accept();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const DcmStation record = dialog.Record();
    EXPECT_EQ(record.GetAlias(), "PACS-1");
    EXPECT_STREQ(record.GetAeTitle(), "pacs_ae");
    EXPECT_TRUE(record.IsMppsScp()); // what the dialog does not show is kept

    CStationDlg fresh(&language, DcmStation(), false);
    EXPECT_FALSE(fresh.findChild<QPushButton*>("okButton")->isEnabled());
    EXPECT_EQ(fresh.findChild<QComboBox*>("syntax")->currentIndex(), -1);
    EXPECT_FALSE(fresh.findChild<QPushButton*>("pingButton")->isEnabled());
    // The port field keeps digits only, so "x" is dropped as it is typed.
    QTest::keyClicks(fresh.findChild<QLineEdit*>("port"), "7x0");
    EXPECT_EQ(fresh.findChild<QLineEdit*>("port")->text(), "070"); // digits only
}

// A port of 0 is refused as one above 65535 is: typed into a new station's dialog, OK stays
// disabled (Enter does nothing) until a port from 1 to 65535 stands there.
TEST(StationDlg, APortOfZeroIsRefusedAsOneAbove65535)
{
    CTarnwickLanguage language;
    StationListEdit list(MakeSettings());
    CStationDlg dialog(&language, DcmStation(), false);
    // The station list is given without an index, so every station counts in the duplicate check.
    dialog.SetStationList(&list);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QTest::keyClicks(dialog.findChild<QLineEdit*>("alias"), "NEW");
    QTest::keyClicks(dialog.findChild<QLineEdit*>("aeTitle"), "NEW_AE");
    QTest::keyClicks(dialog.findChild<QLineEdit*>("host"), "127.0.0.1");
    dialog.findChild<QComboBox*>("syntax")->setCurrentIndex(0);
    auto* storage = dialog.findChild<QCheckBox*>("storage");
    storage->setFocus();
    // Space on the focused box ticks storage, so the station has a role and the port alone decides
    // OK.
    QTest::keyClick(storage, Qt::Key_Space);
    ASSERT_TRUE(storage->isChecked());
    auto* port = dialog.findChild<QLineEdit*>("port");
    auto* ok = dialog.findChild<QPushButton*>("okButton");
    auto* echo = dialog.findChild<QPushButton*>("echoButton");
    // Each refused port is let into the field as typed, yet OK and the echo stay disabled, and
    // Return leaves the dialog open.
    for (const char* refused : {"65536", "0", "00", "00000"}) {
        SCOPED_TRACE(refused);
        port->setFocus();
        // Selecting all first makes the typing replace the previous port.
        port->selectAll();
        QTest::keyClicks(port, refused);
        EXPECT_EQ(port->text(), QLatin1String(refused));
        EXPECT_FALSE(ok->isEnabled());
        EXPECT_FALSE(echo->isEnabled());
        QTest::keyClick(port, Qt::Key_Return);
        EXPECT_TRUE(dialog.isVisible());
    }
    port->selectAll();
    QTest::keyClicks(port, "104");
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Record().GetPort(), 104);
}

// Two stations whose AE titles differ only in case (as a file may hold them): each stays
// editable; the duplicate check runs only on an AE title that was changed, ignoring case.
TEST(StationDlg, AeTitleKeptInAnyCaseIsNotCheckedAgainstTheOthers)
{
    struct Case {
        const char* name;
        const char* aeTitle; // typed over "arch_ae"; null: left as it was
        bool accepted;
    };
    const Case cases[] = {
        {"unchanged", nullptr, true},
        {"own title in another case", "Arch_AE", true},
        {"changed to another's title in another case", "wl_ae", false},
        {"changed to a free title", "NEW_AE", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTarnwickLanguage language;
        StationSettings settings = MakeSettings();
        // The added station lands at index 3 and shares ARCHIVE's AE title apart from case.
        settings.stations.AddStation(MakeStation("ARCHIVE lower", "arch_ae", true));
        StationListEdit list(settings);
        const std::size_t index = 3;
        CStationDlg dialog(&language, list.Stations()[index], true);
        dialog.SetStationList(&list, index);
        dialog.show();
        auto* aeTitle = dialog.findChild<QLineEdit*>("aeTitle");
        // A null title leaves the field as loaded; the others are typed over it.
        if (c.aeTitle != nullptr) {
            aeTitle->selectAll();
            QTest::keyClicks(aeTitle, c.aeTitle);
        }
        MessageBoxAnswers answers;
        QTest::mouseClick(dialog.findChild<QPushButton*>("okButton"), Qt::LeftButton);
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
        // A refusal shows exactly one message; an accepted edit shows none.
        EXPECT_EQ(answers.texts.empty(), c.accepted);
        if (c.accepted) {
            // The list agrees with the dialog: an accepted record replaces the station without a
            // duplicate error.
            EXPECT_EQ(list.Replace(index, dialog.Record()), StationEditResult::Done);
        }
    }
}

namespace {

class StationsDialog : public testing::Test {
protected:
    void SetUp() override
    {
        dialog = std::make_unique<CStationsDlg>(&language, MakeSettings());
        // The station editor hook records the alias, the edit flag and the index opened, then
        // answers next once; after that it answers nothing, as a cancelled dialog would.
        dialog->SetStationEditor([this](const DcmStation& station, bool editing, std::size_t index) {
            opened.push_back({station.GetAlias(), editing, index});
            std::optional<DcmStation> answer = next;
            next.reset();
            return answer;
        });
        dialog->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        list = dialog->Editor()->List();
    }

    // Finds a row by alias, since the list is sorted by alias and rows do not match entry indices.
    int RowOf(const QString& alias) const
    {
        for (int row = 0; row < list->GetItemCount(); ++row)
            if (list->GetItemText(row, CStationsDlg::AliasColumn) == alias)
                return row;
        return -1;
    }

    // Clicks the centre of the alias cell; modifiers extend or toggle the selection.
    void ClickRow(const QString& alias, Qt::KeyboardModifiers modifiers = {})
    {
        const QRect rect = list->visualRect(list->GetModel()->index(RowOf(alias), CStationsDlg::AliasColumn));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    struct Opened {
        QString alias;
        bool editing;
        std::size_t index;
    };
    CTarnwickLanguage language;
    std::unique_ptr<CStationsDlg> dialog;
    CSortedXListCtrl* list = nullptr;
    std::optional<DcmStation> next;
    std::vector<Opened> opened;
};

} // namespace

TEST_F(StationsDialog, ShowsTheStationsSortedByAliasWithTheirDefaults)
{
    ASSERT_EQ(list->GetItemCount(), 3);
    // Rows are sorted by alias: ARCHIVE, PACS, WL.
    EXPECT_EQ(list->GetItemText(0, CStationsDlg::AliasColumn), "ARCHIVE");
    EXPECT_EQ(list->GetItemText(2, CStationsDlg::AliasColumn), "WL");
    EXPECT_EQ(list->GetItemText(0, CStationsDlg::SyntaxColumn), language.GetText("page4_stationdlg_syntax_sameasoriginal"));
    // 2 is a ticked box and 1 an unticked one: WL has the worklist role and no storage role.
    EXPECT_EQ(list->GetCheckbox(RowOf("WL"), CStationsDlg::WorklistColumn), 2);
    EXPECT_EQ(list->GetCheckbox(RowOf("WL"), CStationsDlg::StoreColumn), 1);
    EXPECT_EQ(dialog->findChild<QComboBox*>("defaultPacs")->currentText(), "PACS");
    EXPECT_EQ(dialog->findChild<QComboBox*>("defaultWorklist")->currentText(), "WL");
    // PACS is the only station with a query role, so the combo has one entry.
    EXPECT_EQ(dialog->findChild<QComboBox*>("defaultPacs")->count(), 1);
}

TEST_F(StationsDialog, EditingByKeyboardRenamesEverywhereAndARefusedEditKeepsTheOldStation)
{
    ClickRow("ARCHIVE");
    // ARCHIVE is row 0, so Down moves the selection to PACS in row 1.
    QTest::keyClick(list, Qt::Key_Down); // PACS, chosen by keyboard
    next = MakeStation("PACS-NEW", "PACS_AE", true, true);
    QTest::keyClick(list, Qt::Key_F2);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].alias, "PACS");
    EXPECT_TRUE(opened[0].editing);
    // The rename reaches the rule to PACS, the second rule.
    EXPECT_EQ(RuleDestinations(dialog->Record().rules), (std::vector<QString>{"ARCHIVE", "PACS-NEW", "ARCHIVE"}));
    // The edited station moves to the end of the entries (index 2) and stays selected.
    EXPECT_EQ(dialog->Editor()->SelectedEntries(), std::vector<std::size_t>{2}); // the edited one, now last
    // The default query station follows the rename, as it is stored by AE title.
    EXPECT_EQ(dialog->findChild<QComboBox*>("defaultPacs")->currentText(), "PACS-NEW");

    // An edit to an alias another station has is refused; the old station stays as it was.
    ClickRow("WL");
    // The answer takes ARCHIVE's alias, so the edit is refused with a message naming it.
    next = MakeStation("ARCHIVE", "WL_AE", false, false, true);
    MessageBoxAnswers answers;
    QTest::keyClick(list, Qt::Key_F2);
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_TRUE(answers.texts[0].contains("\"ARCHIVE\""));
    // Entry order shows the edit left WL in its place, not moved to the end as a successful edit
    // would.
    EXPECT_EQ(Aliases(StationListEdit(dialog->Record())), (std::vector<QString>{"ARCHIVE", "WL", "PACS-NEW"}));
}

TEST_F(StationsDialog, RemovingANamedStationAsksAndSaysWhich)
{
    ClickRow("ARCHIVE");
    {
        MessageBoxAnswers answers(QMessageBox::No);
        // A station that rules and defaults name asks before removal; this box is answered No.
        QTest::keyClick(list, Qt::Key_Delete);
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_TRUE(answers.texts[0].contains(language.GetText("page4_stations_ref_rule").arg(1) + ": \"ARCHIVE\""));
        EXPECT_TRUE(answers.texts[0].contains(language.GetText("page4_stations_ref_senddefault") + ": \"ARCHIVE\""));
    }
    // No keeps all three stations.
    EXPECT_EQ(list->GetItemCount(), 3);

    testsupport::LogCapture log;
    MessageBoxAnswers answers(QMessageBox::Yes);
    QTest::mouseClick(dialog->Editor()->ButtonWidget(CListEditor::Remove), Qt::LeftButton);
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(RowOf("ARCHIVE"), -1);
    // Removal with Yes logs one warning per reference left naming ARCHIVE: four.
    EXPECT_EQ(log.Count("names the station \"ARCHIVE\", which does not exist"), 4);
}

TEST_F(StationsDialog, RemovingAStationNobodyNamesAsksNothing)
{
    next = MakeStation("SPARE", "SPARE_AE");
    QTest::mouseClick(dialog->Editor()->ButtonWidget(CListEditor::Add), Qt::LeftButton);
    ASSERT_EQ(list->GetItemCount(), 4);
    // A new station is appended at index 3 and selected, so Delete acts on it.
    EXPECT_EQ(dialog->Editor()->SelectedEntries(), std::vector<std::size_t>{3});
    MessageBoxAnswers answers;
    QTest::keyClick(list, Qt::Key_Delete);
    // Nothing names SPARE, so no question is asked before removing it.
    EXPECT_TRUE(answers.texts.empty());
    EXPECT_EQ(RowOf("SPARE"), -1);
}

TEST_F(StationsDialog, ResetAsksThenWarnsOfWhatItLeavesDangling)
{
    MessageBoxAnswers answers(QMessageBox::Yes);
    QTest::mouseClick(dialog->Editor()->ButtonWidget(CListEditor::Reset), Qt::LeftButton);
    // Two boxes: the reset question, then a warning listing what now dangles.
    ASSERT_EQ(answers.texts.size(), 2u);
    EXPECT_EQ(answers.texts[0], language.GetText("page4_stations_confirmreset"));
    EXPECT_TRUE(answers.texts[1].contains(language.GetText("page4_stations_ref_rulesdefault") + ": \"ARCHIVE\""));
    EXPECT_EQ(list->GetItemCount(), 0);
    // Reset keeps the default AE titles, as the list logic test above shows.
    EXPECT_EQ(dialog->Record().stations.GetDefaultPacsAe(), "PACS_AE");
}

// --- C-ECHO and ping ---------------------------------------------------------------------------

namespace {

// A peer that accepts the connection and never says a word.
class SilentListener {
public:
    SilentListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves port 0, so bind lets the system pick a free port on the
        // loopback, which getsockname then reads back.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(m_fd, 4);
        socklen_t length = sizeof(address);
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    // Closing the socket ends any connection still waiting in the backlog.
    ~SilentListener() { ::close(m_fd); }
    Uint16 Port() const { return m_port; }

private:
    int m_fd = -1;
    Uint16 m_port = 0;
};

// Own AE title and the association timeout, the one a silent peer runs into.
DcmDicomOptions Options(Sint32 acseTimeout)
{
    DcmDicomOptions options;
    options.SetOwnAeTitle("TARNWICK");
    options.SetAcseTimeout(acseTimeout);
    return options;
}

// Runs the dialog's C-ECHO and answers what the user was told (empty: nothing).
std::vector<QString> EchoFromDialog(CStationDlg& dialog, MessageBoxAnswers& answers)
{
    // The spy is set up before the click, so a finish that comes quickly is not missed.
    QSignalSpy finished(dialog.Verifier(), &CStationVerifier::echoFinished);
    QTest::mouseClick(dialog.findChild<QPushButton*>("echoButton"), Qt::LeftButton);
    // While the echo runs the verifier is busy and the echo button is disabled, so a second echo
    // cannot start.
    EXPECT_TRUE(dialog.Verifier()->IsBusy());
    EXPECT_FALSE(dialog.findChild<QPushButton*>("echoButton")->isEnabled());
    // Waits up to 60 s for the echo to finish; the message texts collected by then are returned.
    EXPECT_TRUE(finished.wait(60000));
    return answers.texts;
}

} // namespace

TEST(StationVerification, TheRequestTakesTheConfiguredNetworkSettings)
{
    DcmDicomOptions options = Options(7);
    options.SetDimseTimeout(9);
    options.SetRequestTimeout(4);
    options.SetMaxPdu(32768);
    // The request takes the peer's AE title, host and port from the station, and the own AE title,
    // timeouts and maximum PDU from the options.
    const EchoRequest request = MakeEchoRequest(MakeStation("S", "STORESCP", true, false, false, "host", 11112), options);
    EXPECT_EQ(request.peerAeTitle, "STORESCP");
    EXPECT_EQ(request.host, "host");
    EXPECT_EQ(request.port, 11112);
    EXPECT_EQ(request.ownAeTitle, "TARNWICK");
    EXPECT_EQ(request.acseTimeout, 7);
    EXPECT_EQ(request.dimseTimeout, 9);
    EXPECT_EQ(request.requestTimeout, 4);
    EXPECT_EQ(request.maxPdu, 32768u);
}

TEST(StationVerification, EchoFromTheStationDialogAgainstRealPeers)
{
    CTarnwickLanguage language;
    testsupport::TempDir temp;
    auto storescp = testsupport::StartStorescpInto(temp.file("in"));
    ASSERT_TRUE(storescp->started()) << storescp->output();
    // A second receiver started with --refuse, to turn associations down.
    auto refusing = testsupport::StartStorescpInto(temp.file("refused"), {"--refuse"});
    ASSERT_TRUE(refusing->started()) << refusing->output();
    SilentListener silent;

    struct Case {
        const char* name;
        Uint16 port;
        const char* key;
    };
    const Case cases[] = {
        {"storescp", storescp->port(), "page4_stationdlg_echo_succeeded"},
        {"closed port", testsupport::FreeLocalPort(), "page4_stationdlg_echo_failed"},
        {"refusing peer", refusing->port(), "page4_stationdlg_echo_failed"},
        {"silent peer", silent.Port(), "page4_stationdlg_echo_failed"},
    };
    // Every case ends with exactly one message, success or failure, and the echo button enabled
    // again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CStationDlg dialog(&language, MakeStation("S", "STORESCP", true, false, false, "127.0.0.1", c.port), true);
        dialog.SetDicomOptions(Options(2)); // the silent peer is given up after the configured 2 s
        MessageBoxAnswers answers;
        const std::vector<QString> told = EchoFromDialog(dialog, answers);
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0], language.GetText(c.key));
        EXPECT_TRUE(dialog.findChild<QPushButton*>("echoButton")->isEnabled());
    }
}

TEST(StationVerification, AnEchoToASilentPeerCanBeCancelledAndTheWindowStaysResponsive)
{
    CTarnwickLanguage language;
    SilentListener silent;
    // The ACSE timeout of 3 s keeps the abandoned echo short.
    CStationDlg dialog(&language, MakeStation("S", "SILENT", true, false, false, "127.0.0.1", silent.Port()), true);
    dialog.SetDicomOptions(Options(3));
    dialog.show();
    MessageBoxAnswers answers;
    QSignalSpy finished(dialog.Verifier(), &CStationVerifier::echoFinished);
    QTest::mouseClick(dialog.findChild<QPushButton*>("echoButton"), Qt::LeftButton);
    auto* cancel = dialog.findChild<QPushButton*>("cancelTestButton");
    // The cancel button is shown only while a test runs.
    ASSERT_TRUE(cancel->isVisible());
    // The window thread runs on while the association waits: the user types meanwhile.
    QTest::keyClicks(dialog.findChild<QLineEdit*>("alias"), "-x");
    EXPECT_EQ(dialog.findChild<QLineEdit*>("alias")->text(), "S-x");
    QTest::mouseClick(cancel, Qt::LeftButton);
    // Cancel emits the finish at once, marked cancelled, without waiting for the association.
    ASSERT_EQ(finished.size(), 1);
    EXPECT_TRUE(finished[0][0].value<EchoOutcome>().cancelled);
    EXPECT_FALSE(cancel->isVisible());
    EXPECT_TRUE(dialog.findChild<QPushButton*>("echoButton")->isEnabled());
    // The abandoned work ends on its own within its timeout and tells nobody.
    EXPECT_TRUE(AsyncTask::WaitForIdle(30000));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(answers.texts.empty());
}

TEST(StationVerification, RowEchoOfTheStationsDialog)
{
    CTarnwickLanguage language;
    testsupport::TempDir temp;
    auto storescp = testsupport::StartStorescpInto(temp.file("in"));
    ASSERT_TRUE(storescp->started()) << storescp->output();
    StationSettings settings;
    settings.stations.AddStation(MakeStation("LOCAL", "STORESCP", true, false, false, "127.0.0.1", storescp->port()));
    CStationsDlg dialog(&language, settings);
    dialog.SetDicomOptions(Options(5));
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    MessageBoxAnswers answers;
    QSignalSpy finished(dialog.Verifier(), &CStationVerifier::echoFinished);
    CSortedXListCtrl* list = dialog.Editor()->List();
    // The echo is started from the row's button cell, whose rect must be non-empty to be
    // clickable.
    const QRect button = list->ButtonRect(0, CStationsDlg::EchoColumn);
    ASSERT_FALSE(button.isEmpty());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center());
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.texts[0], language.GetText("page4_stationdlg_echo_succeeded"));
}

TEST(StationVerification, PingOfTheLoopbackFromTheDialog)
{
    CTarnwickLanguage language;
    CStationDlg dialog(&language, MakeStation("S", "S", true, false, false, "127.0.0.1"), true);
    MessageBoxAnswers answers;
    QSignalSpy finished(dialog.Verifier(), &CStationVerifier::pingFinished);
    QTest::mouseClick(dialog.findChild<QPushButton*>("pingButton"), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(20000));
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.icons[0], QMessageBox::Information);
    // The message starts with the success text, then Host, Address and Time lines separated by
    // tabs.
    EXPECT_TRUE(answers.texts[0].startsWith(language.GetText("page4_stationdlg_ping_succeeded") + "\n\nHost:\t127.0.0.1\n"
                                            "Address:\t127.0.0.1\nTime:\t"))
        << answers.texts[0].toStdString();
}

namespace {

// RunPing in a child that has given up root, as an ordinary user runs the program. Answers
// whether the system refused and the group range it read.
std::optional<std::pair<bool, QString>> PingAsNobody()
{
    int pipeFds[2];
    // The pipe carries the child's answer back to the parent.
    if (::pipe(pipeFds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    // The child closes the unused read end and drops its group before its user id, since once the
    // user id is no longer root the group could not be changed.
    if (child == 0) {
        ::close(pipeFds[0]);
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const PingOutcome outcome = RunPing(QStringLiteral("127.0.0.1"));
        // One byte for the refusal flag, then the group range text.
        const QByteArray answer = (outcome.notPermitted ? "1" : "0") + outcome.pingGroupRange.toLatin1();
        if (::write(pipeFds[1], answer.constData(), static_cast<size_t>(answer.size())) < 0)
            ::_exit(3);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    char buffer[128] = {};
    // Reads at most one byte less than the buffer.
    const ssize_t length = ::read(pipeFds[0], buffer, sizeof(buffer) - 1);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Any failure, whether fork, read or the child's exit status, gives no answer at all.
    if (child < 0 || length < 1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    // The first byte is the flag; the rest is the range text.
    return std::make_pair(buffer[0] == '1', QString::fromLatin1(buffer + 1, static_cast<int>(length - 1)));
}

} // namespace

TEST(StationVerification, APingTheSystemDoesNotAllowSaysWhatItNeeds)
{
    CTarnwickLanguage language;
    // Only root can start a child that gives up root, so the real system check runs only then.
    if (::geteuid() == 0) {
        QFile range("/proc/sys/net/ipv4/ping_group_range");
        ASSERT_TRUE(range.open(QIODevice::ReadOnly));
        const QString groups = QString::fromLatin1(range.readAll()).simplified();
        const auto refused = PingAsNobody();
        ASSERT_TRUE(refused.has_value());
        // Where the range admits nobody (e.g. "1 0"), an ordinary user may not ping.
        if (groups == "1 0") {
            EXPECT_TRUE(refused->first);
            EXPECT_EQ(refused->second, "1 0");
        }
    }

    // What the user sees, through the dialog with the refusal as the system gives it here.
    CStationDlg dialog(&language, MakeStation("S", "S", true, false, false, "127.0.0.1"), true);
    // The replaced ping function gives the refusal whatever the system allows, so the message is
    // checked the same on every host.
    dialog.Verifier()->SetPingFunction([](const QString&) {
        PingOutcome outcome;
        outcome.error = EACCES;
        outcome.errorText = "Permission denied";
        outcome.notPermitted = true;
        outcome.pingGroupRange = "1 0";
        return outcome;
    });
    MessageBoxAnswers answers;
    QSignalSpy finished(dialog.Verifier(), &CStationVerifier::pingFinished);
    QTest::mouseClick(dialog.findChild<QPushButton*>("pingButton"), Qt::LeftButton);
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.icons[0], QMessageBox::Critical);
    const QString& text = answers.texts[0];
    EXPECT_TRUE(text.startsWith(language.GetText("page4_stationdlg_ping_failed") + "\n\nHost:\t127.0.0.1\n"));
    // The message explains the system setting and how to change it, in place of the raw error
    // text.
    EXPECT_TRUE(text.contains("This system does not allow this user to send a ping (ICMP echo)."));
    EXPECT_TRUE(text.contains("(net.ipv4.ping_group_range) are \"1 0\""));
    EXPECT_TRUE(text.contains("sysctl -w net.ipv4.ping_group_range=\"0 2147483647\""));
    EXPECT_FALSE(text.contains("Permission denied"));
}

TEST(StationVerification, AHostThatDoesNotResolveGivesTheSystemsText)
{
    // Names in the reserved .invalid domain never resolve.
    const PingOutcome outcome = RunPing(QStringLiteral("no-such-host.invalid"));
    EXPECT_FALSE(outcome.replied);
    EXPECT_FALSE(outcome.notPermitted);
    EXPECT_FALSE(outcome.errorText.isEmpty());
    const VerificationMessage message = PingMessage(outcome, "no-such-host.invalid", nullptr);
    EXPECT_EQ(message.icon, QMessageBox::Critical);
    // The error line comes last and carries the system's own text.
    EXPECT_TRUE(message.text.endsWith("Error:\t" + outcome.errorText));
    EXPECT_FALSE(message.text.contains("Address:")); // none is known
}

TEST_F(StationsDialog, AddingATakenNameIsRefusedWithTheRightReason)
{
    MessageBoxAnswers answers;
    // First a taken AE title under a new alias, then a taken alias under a new AE title.
    next = MakeStation("MR", "PACS_AE");
    QTest::mouseClick(dialog->Editor()->ButtonWidget(CListEditor::Add), Qt::LeftButton);
    next = MakeStation("PACS", "NEW_AE");
    QTest::mouseClick(dialog->Editor()->ButtonWidget(CListEditor::Add), Qt::LeftButton);
    ASSERT_EQ(answers.texts.size(), 2u);
    EXPECT_EQ(answers.texts[0], language.GetText("page4_stationdlg_errorexists"));
    // The AE title refusal shows the exists text; the alias refusal names the alias.
    EXPECT_EQ(answers.texts[1], language.GetText("page4_stationdlg_erroraliasexists").arg("PACS"));
    // Both refused adds leave the list at three stations.
    EXPECT_EQ(list->GetItemCount(), 3);
}
