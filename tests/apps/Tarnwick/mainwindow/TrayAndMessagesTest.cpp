// The notification-area menu and its station commands, the messages the workers post, and the
// window's behaviour where the desktop has no notification area.
#include "AppTestSupport.h"

#include "mainwindow/StatusListCtrl.h"
#include "mainwindow/Tarnwick4Dlg.h"
#include "media/TarnwickEventAdapter.h"
#include "mainwindow/TrayMenu.h"

#include "TarnwickMessages.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>

#include <ostream>

using namespace tarnwick::app;

namespace {

// Builds a station whose alias and AE title are the same text; the storage flag defaults to true,
// and the StationWithoutStorageKeepsItsIndex case passes false so that station leaves the submenu.
DcmStation Station(const char* alias, bool storage = true)
{
    DcmStation station;
    station.SetAlias(QString::fromLatin1(alias));
    station.SetAeTitle(alias);
    station.SetStorageScp(storage);
    return station;
}

// One line per item: the command, its text, "-" when greyed, "*" when checked.
std::vector<std::string> Describe(const std::vector<TrayMenuItem>& items)
{
    // The output order follows the items, so a test compares both the content and the position of
    // each entry.
    std::vector<std::string> lines;
    for (const TrayMenuItem& item : items) {
        // A command of 0 marks a separator, which prints as "---" whatever its other fields hold.
        if (item.command == 0) {
            lines.push_back("---");
            continue;
        }
        // For example, command 2126 with text "C", enabled and checked gives "2126 C *"; greyed
        // and checked gives "2124 A - *", because the greyed mark comes before the checked mark.
        lines.push_back(std::to_string(item.command) + " " + item.text.toStdString() + (item.enabled ? "" : " -")
                        + (item.checked ? " *" : ""));
    }
    return lines;
}

// One row of the destination-submenu table; name is also the generated test name, and withRule
// decides whether the rule list holds one default rule.
struct TrayCase {
    const char* name;
    std::vector<DcmStation> stations;
    int sendmode;
    QString defaultDestination;
    bool withRule;
    TrayMenuState state;
    std::vector<std::string> destinations;
};
// Prints only the case name, so a failure names its row instead of dumping the station vectors.
void PrintTo(const TrayCase& c, std::ostream* os) { *os << c.name; }
class TrayMenuTest : public testing::TestWithParam<TrayCase> {};

} // namespace

// Only the destinations part of the built menu is compared; the main items are covered by the
// separate tests below.
TEST_P(TrayMenuTest, DestinationSubMenu)
{
    const TrayCase& c = GetParam();
    CTarnwickConfiguration configuration;
    configuration.stationlist.GetStations() = c.stations;
    configuration.sendmode = c.sendmode;
    configuration.defaultdestination = c.defaultDestination;
    if (c.withRule) {
        DcmRule rule;
        // A single default-constructed rule is enough to make the rule list non-empty, which is
        // what the cases with withRule set depend on for "Use send rules" to be enabled.
        configuration.rulelist.AddRule(rule);
    }
    CTarnwickLanguage language;
    const TrayMenuContent menu = BuildTrayMenu(configuration, language, c.state);
    EXPECT_EQ(Describe(menu.destinations), c.destinations);
}

// Station commands are 2124 plus the station's index in the full list: in
// StationWithoutStorageKeepsItsIndex, C at index 2 is 2126 even though Q is left out. Send mode 0
// checks the default destination, 1 checks the prompt and 2 checks the rules. The first two cases
// (a non-default state), an empty list and send mode -1 each collapse the submenu to one greyed,
// checked 1024 item.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrayMenuTest,
    testing::Values(
        TrayCase{"WorkerBusy", {Station("A"), Station("B")}, 0, "A", false, {1, false, false},
                 {"1024 {not available while processing}* -"}},
        TrayCase{"OptionsOpen", {Station("A"), Station("B")}, 0, "A", false, {0, true, false},
                 {"1024 {not available while processing}* -"}},
        TrayCase{"NoStations", {}, 0, "", false, {}, {"1024 {no stations defined}* -"}},
        TrayCase{"SendModeNotSet", {Station("A")}, -1, "", false, {}, {"1024 {not configured}* -"}},
        TrayCase{"OneStationIsCheckedButGreyed", {Station("A")}, 0, "A", true, {},
                 {"2124 A - *", "---", "2028 Prompt for destination* -", "---", "2029 Use send rules* -"}},
        TrayCase{"StationWithoutStorageKeepsItsIndex", {Station("A"), Station("Q", false), Station("C")}, 0, "C", false, {},
                 {"2124 A", "2126 C *", "---", "2028 Prompt for destination*", "---", "2029 Use send rules* -"}},
        TrayCase{"PromptChecked", {Station("A"), Station("B")}, 1, "A", true, {},
                 {"2124 A", "2125 B", "---", "2028 Prompt for destination* *", "---", "2029 Use send rules*"}},
        TrayCase{"RulesChecked", {Station("A"), Station("B")}, 2, "", true, {},
                 {"2124 A", "2125 B", "---", "2028 Prompt for destination*", "---", "2029 Use send rules* *"}}),
    [](const testing::TestParamInfo<TrayCase>& info) { return std::string(info.param.name); });

// First records the menu with the default state as the baseline in which every command is enabled.
// It then checks that each of the three non-default states greys every command except Show.
TEST(TrayMenuTest, MainItemsAreGreyedWhileSomethingRunsButShowNever)
{
    CTarnwickConfiguration configuration;
    CTarnwickLanguage language;
    // Only the help text comes from the language table; the other texts are fixed, and each ends
    // in "*".
    const std::vector<std::string> free = {"---", "2024 Option*", "2025 Show*", "---", "2026 About*",
                                           "2030 " + language.GetText(QStringLiteral("tray_help")).toStdString(),
                                           "---", "2027 Exit*"};
    EXPECT_EQ(Describe(BuildTrayMenu(configuration, language, {}).items), free);
    for (const TrayMenuState state : {TrayMenuState{1, false, false}, TrayMenuState{0, true, false}, TrayMenuState{0, false, true}}) {
        const std::vector<TrayMenuItem> items = BuildTrayMenu(configuration, language, state).items;
        for (const TrayMenuItem& item : items) {
            if (item.command != 0) {
                EXPECT_EQ(item.enabled, item.command == kCmdShow) << item.command;
            }
        }
    }
}

// Works on the same three-station list as the submenu cases, so command offsets line up with the
// indices there.
TEST(TrayMenuTest, StationCommandsSetTheSendModeAndDestination)
{
    CTarnwickConfiguration configuration;
    configuration.stationlist.GetStations() = {Station("A"), Station("Q", false), Station("C")};
    configuration.sendmode = 1;
    // kCmdFirstStation + 2 picks C, the third station, even though Q has no storage, and switches
    // the send mode from 1 (prompt) to 0 (fixed destination).
    EXPECT_TRUE(ApplyDestinationCommand(configuration, kCmdFirstStation + 2));
    EXPECT_EQ(configuration.sendmode, 0);
    EXPECT_EQ(configuration.defaultdestination, QStringLiteral("C"));
    // Index 3 is past the end of the list, so the call returns false and leaves the destination at
    // C.
    EXPECT_FALSE(ApplyDestinationCommand(configuration, kCmdFirstStation + 3)) << "no fourth station";
    EXPECT_EQ(configuration.defaultdestination, QStringLiteral("C"));
    EXPECT_TRUE(ApplyDestinationCommand(configuration, kCmdPromptDestination));
    EXPECT_EQ(configuration.sendmode, 1);
    EXPECT_TRUE(ApplyDestinationCommand(configuration, kCmdUseRules));
    EXPECT_EQ(configuration.sendmode, 2);
    // Exit is not a destination command, so the configuration stays unchanged.
    EXPECT_FALSE(ApplyDestinationCommand(configuration, kCmdExit));
    EXPECT_EQ(configuration.sendmode, 2);
}

// Every message is posted first, and the test relies on one processEvents call to deliver them all
// before any check runs.
TEST(MainWindowMessagesTest, PostedMessagesChangeCountersSettingsAndRows)
{
    apptest::TempXdg xdg;
    CTarnwick4Dlg window;
    window.Startup();
    QObject* target = window.Media().Events();
    using namespace tarnwick;
    PostMessage(target, WM_SCANNEDMEDIA_INCREMENT);
    PostMessage(target, WM_TRANSFERREDFILES_ADD, 0, 5);
    // Adding 0 after 5 must leave the total at 5.
    PostMessage(target, WM_TRANSFERREDFILES_ADD, 0, 0);
    PostMessage(target, WM_ERRORS_ADD, 0, 2);
    PostMessage(target, WM_QUERYWINDOW_SIZE, 640, 480);
    PostMessage(target, WM_QUERYWINDOW_POS, 12, 34);
    sColumnList columns;
    columns.sortColumn = 3;
    PostMessage(target, WM_QUERYCOLUMNS_UPDATE, 0, 0, columns);
    // A payload that is not a column layout must be ignored, so the sort column stays at 3 from
    // the previous message.
    PostMessage(target, WM_QUERYCOLUMNS_UPDATE, 0, 0, std::string("not a layout"));
    // The value 2 must leave the preview off, because only 1 switches it on.
    PostMessage(target, WM_PREVIEW_ENABLE, 2);
    PostMessage(target, WM_MEDIATHREAD_STARTED);
    // Two start messages make two busy workers, and the state label then reads "processing".
    PostMessage(target, WM_MEDIATHREAD_STARTED);
    QCoreApplication::processEvents();

    EXPECT_EQ(window.Media().ScannedMedia(), 1);
    EXPECT_EQ(window.Media().TransferredFiles(), 5);
    EXPECT_EQ(window.Media().Errors(), 2);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("transferredFiles"))->text(), QStringLiteral("5"));
    const CTarnwickConfiguration& c = window.Configuration();
    EXPECT_EQ(std::make_pair(c.querywindowsizex, c.querywindowsizey), std::make_pair(640, 480));
    EXPECT_EQ(std::make_pair(c.querywindowposx, c.querywindowposy), std::make_pair(12, 34));
    EXPECT_EQ(c.querycolumnlist.sortColumn, 3);
    EXPECT_FALSE(c.enablepreview) << "only 1 switches the preview on";
    EXPECT_EQ(window.Media().BusyWorkers(), 2);
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("stateText"))->text(),
              window.Language().GetText(QStringLiteral("processing")));

    // Exit and options are greyed while a worker is busy.
    std::unique_ptr<QMenu> menu(window.BuildTrayMenu(nullptr));
    for (QAction* action : menu->actions()) {
        if (action->data().toInt() == kCmdExit || action->data().toInt() == kCmdOptions) {
            EXPECT_FALSE(action->isEnabled());
        }
    }

    // Three end messages against two busy workers check that the count stops at 0 instead of going
    // negative.
    PostMessage(target, WM_MEDIATHREAD_ENDED, 7);
    PostMessage(target, WM_MEDIATHREAD_ENDED, 8);
    PostMessage(target, WM_MEDIATHREAD_ENDED, 9);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.Media().BusyWorkers(), 0) << "never below 0";
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("stateText"))->text(),
              window.Language().GetText(QStringLiteral("idle")));

    // Resetting clears all three counters at once, so their sum must be 0.
    window.ExecuteCommand(kCmdResetCounter);
    EXPECT_EQ(window.Media().ScannedMedia() + window.Media().TransferredFiles() + window.Media().Errors(), 0);
    window.SaveAndCleanup();
}

TEST(MainWindowMessagesTest, AStatusMessageMarksTheMediumAndTheListReadsItAMomentLater)
{
    apptest::TempXdg xdg;
    CTarnwick4Dlg window;
    window.Startup();
    // Changing the filter starts a refresh; the test waits for it to end so that the empty row
    // count is a reliable baseline.
    window.StatusList()->Model().SetFilter(0, true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.StatusList()->Model().IsRefreshing(); }, 10000));
    ASSERT_EQ(window.StatusList()->Model().rowCount(), 0);
    // Adds medium 1, the id that the status message below names in its last argument.
    ASSERT_TRUE(window.Status()->AddNewMedia(1, QStringLiteral("/media/cdrom"), true));
    QSignalSpy inserted(&window.StatusList()->Model(), &QAbstractItemModel::rowsInserted);
    tarnwick::PostMessage(window.Media().Events(), tarnwick::WM_MEDIA_STATUS_UPDATE, 0, 1);
    QCoreApplication::processEvents();
    // The row must not appear during the immediate event pass; it should appear only through the
    // later, deferred read that the wait below allows up to 3 seconds for.
    EXPECT_EQ(inserted.count(), 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return inserted.count() == 1; }, 3000));
    window.SaveAndCleanup();
}

// With no notification area, Show minimises the window instead of hiding it to the tray, and
// closing the window ends the program.
TEST(MainWindowMessagesTest, WithoutANotificationAreaTheWindowIsNeverHiddenAndClosingEnds)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the offscreen platform has no notification area";
    apptest::TempXdg xdg;
    CTarnwick4Dlg window;
    window.Startup();
    ASSERT_FALSE(window.TrayIcon().IsAdded());
    window.ExecuteCommand(kCmdShow);
    EXPECT_FALSE(window.TrayIcon().IsMinimisedToTray());
    EXPECT_TRUE(window.isMinimized() || window.windowState().testFlag(Qt::WindowMinimized));
    window.showNormal();
    window.close();
    // Closing saves and cleans up; the configuration file existing on disk afterwards shows that
    // the save happened.
    EXPECT_TRUE(window.IsCleanedUp()) << "closing saved and ended";
    EXPECT_TRUE(QFileInfo::exists(QString::fromStdString(xdg.ConfigurationFile())));
}

// A second About command while the box is open must not create another dialog.
TEST(MainWindowMessagesTest, OneAboutBoxAtATimeWhileTheMenuGreysItsCommands)
{
    apptest::TempXdg xdg;
    CTarnwick4Dlg window;
    window.Startup();
    window.ExecuteCommand(kCmdAbout);
    window.ExecuteCommand(kCmdAbout);
    const QList<QDialog*> boxes = window.findChildren<QDialog*>(QStringLiteral("aboutDialog"));
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(window.IsAboutOpen());
    EXPECT_EQ(boxes[0]->findChild<QLabel*>(QStringLiteral("version"))->text(), QStringLiteral("6.2"));
    std::unique_ptr<QMenu> menu(window.BuildTrayMenu(nullptr));
    for (QAction* action : menu->actions()) {
        // While the box is open, both About and Exit are greyed in the tray menu.
        if (action->data().toInt() == kCmdAbout || action->data().toInt() == kCmdExit) {
            EXPECT_FALSE(action->isEnabled());
        }
    }
    boxes[0]->accept();
    EXPECT_FALSE(window.IsAboutOpen());
    window.SaveAndCleanup();
}

// The activation message must restore a minimised window, and it must not leave the stays-on-top
// flag set.
TEST(MainWindowMessagesTest, ASecondStartBringsAMinimisedWindowBackWithoutKeepingItOnTop)
{
    apptest::TempXdg xdg;
    CTarnwick4Dlg window;
    window.Startup();
    window.showMinimized();
    tarnwick::PostMessage(window.Media().Events(), tarnwick::WM_ACTIVATE_INSTANCE);
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    EXPECT_FALSE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    window.SaveAndCleanup();
}

TEST(TrayMenuTest, ShowReadsHideWhileTheWindowIsShown)
{
    CTarnwickConfiguration configuration;
    CTarnwickLanguage language;
    auto showText = [&](bool shown) {
        // The fourth state field, true when the window is shown, switches the Show item's text to
        // the hide text.
        for (const TrayMenuItem& item : BuildTrayMenu(configuration, language, TrayMenuState{0, false, false, shown}).items)
            if (item.command == kCmdShow)
                return item.text;
        return QString();
    };
    EXPECT_EQ(showText(false), language.GetText(QStringLiteral("tray_show")));
    EXPECT_EQ(showText(true), language.GetText(QStringLiteral("tray_hide")));
    EXPECT_EQ(showText(true), QStringLiteral("Hide*"));
}

// The ampersand goes before the first letter, after any leading brace, and an existing "&" is
// doubled, so "Save & go" becomes "&Save && go". An empty string stays empty.
TEST(MnemonicTest, TheFirstLetterUnderlinedAndAnAmpersandKept)
{
    EXPECT_EQ(WithMnemonic(QStringLiteral("Options")), QStringLiteral("&Options"));
    EXPECT_EQ(WithMnemonic(QStringLiteral("{not} here")), QStringLiteral("{&not} here"));
    EXPECT_EQ(WithMnemonic(QStringLiteral("Save & go")), QStringLiteral("&Save && go"));
    EXPECT_EQ(WithMnemonic(QString()), QString());
}

// Without a notification area (stock GNOME, the offscreen platform) Options, About and Help are
// reached from the window: its menu button, its context menu, F1 and the buttons' mnemonics.
TEST(MainWindowCommandsTest, OptionsAboutAndHelpAreReachableWithoutATray)
{
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    apptest::TempXdg xdg;
    // Answers message boxes and records each one; Asked() holds pairs whose second member is the
    // text shown.
    apptest::MessageBoxAnswerer boxes;
    CTarnwick4Dlg window;
    window.Startup();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    auto* button = window.findChild<QToolButton*>(QStringLiteral("menuButton"));
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isVisible());
    EXPECT_TRUE(button->isEnabled());
    QMenu* menu = window.CommandMenu();
    ASSERT_EQ(button->menu(), menu);
    // The menu is never shown here, so aboutToShow is emitted by hand to make it refresh its texts
    // and enabled states.
    emit menu->aboutToShow();
    std::vector<int> commands;
    for (QAction* action : menu->actions()) {
        commands.push_back(action->data().toInt());
        EXPECT_TRUE(action->text().startsWith(u'&')) << action->text().toStdString();
        EXPECT_TRUE(action->isEnabled());
    }
    EXPECT_EQ(commands, (std::vector<int>{kCmdOptions, kCmdAbout, kCmdHelp}));
    // The last action, Help, carries the platform's help-contents key, which F1 then triggers
    // below.
    EXPECT_EQ(menu->actions().back()->shortcut(), QKeySequence(QKeySequence::HelpContents));
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("optionsButton"))->text().front(), u'&');

    // About from the menu, then the menu greys its commands while the box is open.
    menu->actions()[1]->trigger();
    EXPECT_TRUE(window.IsAboutOpen());
    emit menu->aboutToShow();
    // After refreshing while the About box is open, Options at index 0 is greyed.
    EXPECT_FALSE(menu->actions()[0]->isEnabled());
    window.findChild<QDialog*>(QStringLiteral("aboutDialog"))->accept();
    EXPECT_FALSE(window.IsAboutOpen());

    // F1 opens the help (here: says the document cannot be opened).
    QTest::keyClick(&window, Qt::Key_F1);
    // Help ends in exactly one recorded message box, whose text names the document that could not
    // be opened.
    ASSERT_EQ(boxes.Asked().size(), 1u);
    EXPECT_TRUE(boxes.Asked()[0].second.contains(QStringLiteral("Instructions for Use"))) << boxes.Asked()[0].second.toStdString();

    // The window's context menu away from the counters is the same menu.
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(2, 2), window.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&window, &event);
    EXPECT_TRUE(menu->isVisible());
    menu->close();
    window.SaveAndCleanup();
    // After cleanup the window is already hidden, before anything still running is waited for.
    EXPECT_FALSE(window.isVisible()) << "the window goes before anything still running is waited for";
}
