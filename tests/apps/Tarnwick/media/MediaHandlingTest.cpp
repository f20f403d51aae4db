// Media admitted by the main window: refused media, the detection switches, the worker array
// with its busy count and icon, the stop from the status list, the exit while a worker waits in
// a dialog, and media ids after a database reset.
#include "AppTestSupport.h"

#include "AutoPlaySuppression.h"
#include "dialogs/MessageBox.h"
#include "mainwindow/StatusListCtrl.h"
#include "mainwindow/Tarnwick4Dlg.h"
#include "mainwindow/TrayMenu.h"
#include "media/WorkerDialogBroker.h"

#include "Dicom/Status/TarnwickStatus.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <ostream>

using namespace tarnwick::app;
using apptest::LogLine;

namespace {

const QString kRefusedLine =
    QStringLiteral("DICOM configuration contains errors. Media scan skipped. Check your configuration, please.");

DcmStation Station(const char* alias)
{
    DcmStation station;
    station.SetAlias(QString::fromLatin1(alias));
    station.SetAeTitle(alias);
    station.SetHost(QStringLiteral("127.0.0.1"));
    station.SetPort(11112);
    station.SetStorageScp(true);
    return station;
}

// Answers message boxes with a given button and keeps what was asked.
class MessageBoxAnswer {
public:
    explicit MessageBoxAnswer(QMessageBox::StandardButton answer) : m_answer(answer)
    {
        m_previous = SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text) {
            m_asked.emplace_back(icon, text);
            return m_answer;
        });
    }
    ~MessageBoxAnswer() { SetMessageBoxHook(m_previous); }
    void Set(QMessageBox::StandardButton answer) { m_answer = answer; }
    const std::vector<std::pair<QMessageBox::Icon, QString>>& Asked() const { return m_asked; }

private:
    QMessageBox::StandardButton m_answer;
    MessageBoxHook m_previous;
    std::vector<std::pair<QMessageBox::Icon, QString>> m_asked;
};

// The trays a window opened, from any thread.
class TrayRecorder {
public:
    std::function<void(const QString&)> Function()
    {
        return [this](const QString& path) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_paths.push_back(path);
        };
    }
    std::vector<QString> Paths() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_paths;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<QString> m_paths;
};

class MediaHandlingTest : public testing::Test {
protected:
    // The settings every test starts from: everything logged, no desktop setting touched, no
    // wizard, one station.
    void Configure(const std::function<void(CTarnwickConfiguration&)>& edit = {})
    {
        configuration.loglevel = 0;
        configuration.suppressautorun = false;
        configuration.selectedindividualstudies = false;
        configuration.sendmode = 0;
        configuration.stationlist.GetStations() = {Station("ARCHIVE")};
        configuration.defaultdestination = QStringLiteral("ARCHIVE");
        if (edit)
            edit(configuration);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.ConfigurationFile())).path()));
        ASSERT_TRUE(configuration.Save(QString::fromStdString(xdg.ConfigurationFile())));
    }

    CTarnwick4Dlg& Start()
    {
        window = std::make_unique<CTarnwick4Dlg>();
        window->SetMediumClassifier([](const tarnwick::MountEntry&) { return tarnwick::MediumKind::None; });
        window->SetOpenTray(trays.Function());
        window->Startup();
        return *window;
    }

    // A medium's state as the database holds it; -1 when it has no row.
    int StateOf(int mediaId)
    {
        CTarnwickLanguage language;
        CTarnwickConfiguration defaults;
        TarnwickStatus status(&language, &defaults);
        sMediaInfo info;
        if (!status.Initialize(QString::fromStdString(xdg.DatabaseFile()), false, nullptr) ||
            !status.GetMediaInfo(mediaId, info, nullptr, nullptr))
            return -1;
        return info.status;
    }

    bool WaitForState(int mediaId, int state, int ms = 20000)
    {
        return QTest::qWaitFor([&] { return StateOf(mediaId) == state; }, ms);
    }

    // The log lines whose message starts with text.
    std::vector<LogLine> Lines(const QString& text) const
    {
        std::vector<LogLine> found;
        for (const LogLine& line : apptest::ReadLogLines(xdg.LogFile()))
            if (line.message.startsWith(text))
                found.push_back(line);
        return found;
    }

    // Workers asking for a folder get a dialog that only a cancel closes.
    void HoldFolderDialogsOpen()
    {
        window->DialogBroker()->SetOpener(
            WorkerDialogKind::BrowseFolder, [](const WorkerDialogRequest&, const WorkerDialogBroker::AnswerFunction&) {
                auto* dialog = new QDialog;
                dialog->setObjectName(QStringLiteral("heldFolderDialog"));
                dialog->open();
                return dialog;
            });
    }

    // Starts a USB medium whose worker waits in its folder dialog; its media id.
    int StartWaitingWorker()
    {
        const int before = window->LastMediaId();
        window->HandleMedia(QString::fromStdString(medium.path()), true, true, false);
        const int mediaId = before + 1;
        EXPECT_EQ(window->LastMediaId(), mediaId);
        EXPECT_TRUE(QTest::qWaitFor([&] { return window->DialogBroker()->OpenDialog(mediaId) != nullptr; }, 20000));
        return mediaId;
    }

    bool WaitForNoWorker()
    {
        return QTest::qWaitFor([&] { return window->RunningWorkers() == 0 && window->WorkerThreads() == 0; }, 20000);
    }

    apptest::TempXdg xdg;
    testsupport::TempDir medium;
    CTarnwickConfiguration configuration;
    TrayRecorder trays;
    std::unique_ptr<CTarnwick4Dlg> window;
};

struct RefusalCase {
    const char* name;
    int sendmode;
    bool withStation;
    bool isCD;
    bool openTray;
    bool trayExpected;
};
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public MediaHandlingTest, public testing::WithParamInterface<RefusalCase> {};

} // namespace

TEST_P(RefusalTest, RefusedMediumIsFailedAtOnceWithItsIdUsedAndNoWorker)
{
    const RefusalCase& c = GetParam();
    Configure([&](CTarnwickConfiguration& config) {
        config.sendmode = c.sendmode;
        if (!c.withStation)
            config.stationlist.GetStations().clear();
        config.openmediatray = c.openTray;
    });
    CTarnwick4Dlg& w = Start();
    const QString path = QString::fromStdString(medium.path());
    w.HandleMedia(path, true, false, c.isCD);

    EXPECT_EQ(w.LastMediaId(), 1);
    EXPECT_EQ(StateOf(1), TarnwickStatus::FAILED);
    EXPECT_GE(w.StatusList()->Model().RowOfMedia(1), 0) << "the failed row is shown at once";
    const std::vector<LogLine> refused = Lines(kRefusedLine);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].level, QStringLiteral("ERROR"));
    EXPECT_EQ(refused[0].message, kRefusedLine);
    EXPECT_EQ(w.RunningWorkers(), 0);
    EXPECT_EQ(w.WorkerThreads(), 0);
    EXPECT_EQ(w.BusyWorkers(), 0);
    EXPECT_EQ(w.ScannedMedia(), 0);
    EXPECT_EQ(w.TransferredFiles(), 0);
    EXPECT_EQ(w.Errors(), 0);
    EXPECT_EQ(trays.Paths(), c.trayExpected ? std::vector<QString>{path} : std::vector<QString>{});

    // The next medium takes the next id.
    w.HandleMedia(path, true, false, c.isCD);
    EXPECT_EQ(w.LastMediaId(), 2);
    EXPECT_EQ(StateOf(2), TarnwickStatus::FAILED);
    w.SaveAndCleanup();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusalTest,
    testing::Values(RefusalCase{"NotConfigured", -1, true, false, false, false},
                    RefusalCase{"DefaultDestinationWithoutStation", 0, false, false, false, false},
                    RefusalCase{"PromptWithoutStation", 1, false, false, false, false},
                    RefusalCase{"RulesWithoutStation", 2, false, false, false, false},
                    RefusalCase{"CdWithOpenTray", -1, true, true, true, true},
                    RefusalCase{"CdWithoutOpenTray", 0, false, true, false, false},
                    RefusalCase{"UsbNeverOpensATray", -1, true, false, true, false}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST_F(MediaHandlingTest, ArrivalOfAKindWhoseDetectionIsOffIsOnlyLogged)
{
    Configure([](CTarnwickConfiguration& config) {
        config.detectusb = false;
        config.detectcd = false;
    });
    CTarnwick4Dlg& w = Start();
    EXPECT_FALSE(w.IsWatchingMedia()) << "nothing to watch for";
    const QString path = QString::fromStdString(medium.path());
    w.OnMediumArrived({path, tarnwick::MediumKind::Usb, QStringLiteral("/dev/sdx1"), QStringLiteral("vfat")});
    w.OnMediumArrived({path, tarnwick::MediumKind::Cd, QStringLiteral("/dev/sr9"), QStringLiteral("iso9660")});

    EXPECT_EQ(w.LastMediaId(), 0) << "no media id used";
    EXPECT_EQ(w.StatusList()->Model().rowCount(), 0);
    const std::vector<LogLine> usb = Lines(QStringLiteral("New USB storage media detected"));
    ASSERT_EQ(usb.size(), 1u);
    EXPECT_EQ(usb[0].level, QStringLiteral("INFO"));
    EXPECT_EQ(usb[0].message, QStringLiteral("New USB storage media detected but handling is suppressed due to configuration"));
    const std::vector<LogLine> cd = Lines(QStringLiteral("New CD/DVD media detected"));
    ASSERT_EQ(cd.size(), 1u);
    EXPECT_EQ(cd[0].level, QStringLiteral("INFO"));
    EXPECT_EQ(cd[0].message, QStringLiteral("New CD/DVD media detected but handling is suppressed due to configuration"));

    // Switched on again (as the options do): watched without a restart; off again: not.
    w.Configuration().detectusb = true;
    w.ApplyDetectionSettings();
    EXPECT_TRUE(w.IsWatchingMedia());
    w.Configuration().detectusb = false;
    w.ApplyDetectionSettings();
    EXPECT_FALSE(w.IsWatchingMedia());
    w.SaveAndCleanup();
}

TEST_F(MediaHandlingTest, TwoWorkersRunAndEndWithTheArrayEmptiedTheIconIdleAndTheTrayOpenedOnlyForTheCd)
{
    Configure([](CTarnwickConfiguration& config) { config.openmediatray = true; });
    CTarnwick4Dlg& w = Start();
    int mostBusy = 0;
    QObject::connect(w.Events(), &TarnwickEventAdapter::workerStarted, &w,
                     [&] { mostBusy = std::max(mostBusy, w.BusyWorkers()); });
    // An empty folder: scanned, nothing found, finished.
    testsupport::TempDir cd;
    const QString usbPath = QString::fromStdString(medium.path());
    const QString cdPath = QString::fromStdString(cd.path());
    w.OnMediumArrived({usbPath, tarnwick::MediumKind::Usb, QStringLiteral("/dev/sdx1"), QStringLiteral("vfat")});
    w.OnMediumArrived({cdPath, tarnwick::MediumKind::Cd, QStringLiteral("/dev/sr9"), QStringLiteral("iso9660")});
    EXPECT_EQ(w.LastMediaId(), 2);

    ASSERT_TRUE(WaitForNoWorker());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.BusyWorkers() == 0; }, 5000));
    EXPECT_GE(mostBusy, 1);
    EXPECT_EQ(StateOf(1), TarnwickStatus::FINISHED);
    EXPECT_EQ(StateOf(2), TarnwickStatus::FINISHED);
    EXPECT_EQ(w.ScannedMedia(), 2);
    EXPECT_EQ(w.Errors(), 0);
    EXPECT_FALSE(w.TrayIcon().IsAnimating());
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("stateText"))->text(), w.Language().GetText(QStringLiteral("idle")));
    EXPECT_EQ(trays.Paths(), std::vector<QString>{cdPath}) << "one tray, the CD's";
    // Whichever ended first was at its start position; the other was then the only entry.
    std::vector<QString> reduced;
    for (const LogLine& line : Lines(QStringLiteral("Thread pool reduced on position ")))
        reduced.push_back(line.level + QLatin1Char(' ') + line.message);
    ASSERT_EQ(reduced.size(), 2u);
    const QRegularExpression first(QStringLiteral("^TRACE Thread pool reduced on position ([01]) and Media ID ([12])$"));
    const QRegularExpressionMatch match = first.match(reduced[0]);
    ASSERT_TRUE(match.hasMatch()) << reduced[0].toStdString();
    EXPECT_EQ(match.captured(1).toInt(), match.captured(2).toInt() - 1);
    EXPECT_EQ(reduced[1], QStringLiteral("TRACE Thread pool reduced on position 0 and Media ID %1").arg(3 - match.captured(2).toInt()));
    w.SaveAndCleanup();
}

TEST_F(MediaHandlingTest, StopFromTheStatusListEndsAWaitingWorkerStopped)
{
    Configure();
    CTarnwick4Dlg& w = Start();
    HoldFolderDialogsOpen();
    const int mediaId = StartWaitingWorker();
    EXPECT_TRUE(w.IsWorkerRunning(mediaId));
    EXPECT_FALSE(w.IsWorkerRunning(mediaId + 1));
    QPointer<QDialog> dialog = w.DialogBroker()->OpenDialog(mediaId);

    // The user selects the row and chooses stop in the list menu.
    CStatusListCtrl* list = w.StatusList();
    w.StatusList()->Model().FlushChanged();
    const int row = list->Proxy().mapFromSource(list->Model().index(list->Model().RowOfMedia(mediaId), 0)).row();
    ASSERT_GE(row, 0);
    list->selectRow(row);
    std::unique_ptr<QMenu> menu(list->BuildContextMenu(nullptr));
    auto* stop = menu->findChild<QAction*>(QStringLiteral("stopAction"));
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(stop->isEnabled());
    stop->trigger();

    EXPECT_TRUE(WaitForState(mediaId, TarnwickStatus::STOPPED));
    EXPECT_TRUE(WaitForNoWorker());
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000)) << "the dialog is closed";
    EXPECT_FALSE(w.IsWorkerRunning(mediaId));
    EXPECT_EQ(w.BusyWorkers(), 0);
    w.RequestStop(mediaId); // no worker any more: nothing happens
    w.SaveAndCleanup();
}

TEST_F(MediaHandlingTest, ExitWhileAWorkerWaitsInADialogAsksFirstThenStopsIt)
{
    Configure();
    CTarnwick4Dlg& w = Start();
    HoldFolderDialogsOpen();
    const int mediaId = StartWaitingWorker();
    QPointer<QDialog> dialog = w.DialogBroker()->OpenDialog(mediaId);

    // The notification-area menu greys exit while the worker is busy.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.BusyWorkers() == 1; }, 5000));
    const TrayMenuContent content =
        BuildTrayMenu(w.Configuration(), w.Language(), TrayMenuState{w.BusyWorkers(), false, false});
    for (const TrayMenuItem& item : content.items)
        EXPECT_FALSE(item.command == kCmdExit && item.enabled);

    // The user says no: everything goes on.
    MessageBoxAnswer answer(QMessageBox::No);
    EXPECT_FALSE(w.RequestExit());
    ASSERT_EQ(answer.Asked().size(), 1u);
    EXPECT_EQ(answer.Asked()[0].first, QMessageBox::Question);
    EXPECT_EQ(answer.Asked()[0].second, w.Language().GetText(QStringLiteral("exit_confirmprocessing")));
    EXPECT_FALSE(w.IsCleanedUp());
    EXPECT_TRUE(w.IsWorkerRunning(mediaId));
    EXPECT_FALSE(dialog.isNull());

    // Closing the window with exitonclose goes the same road; yes stops the worker.
    w.Configuration().exitonclose = true;
    answer.Set(QMessageBox::Yes);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(answer.Asked().size(), 2u);
    EXPECT_TRUE(w.IsCleanedUp());
    EXPECT_EQ(w.WorkerThreads(), 0) << "waited for the worker";
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000)) << "its dialog was cancelled";
    EXPECT_EQ(StateOf(mediaId), TarnwickStatus::STOPPED);
    EXPECT_TRUE(Lines(QStringLiteral("Media ")).empty()) << "nothing needed to be marked FAILED";
    ASSERT_FALSE(Lines(QStringLiteral("Exit Tarnwick")).empty());
}

TEST_F(MediaHandlingTest, ExitWithoutBusyWorkersAsksNothing)
{
    Configure();
    CTarnwick4Dlg& w = Start();
    MessageBoxAnswer answer(QMessageBox::No);
    EXPECT_TRUE(w.RequestExit());
    EXPECT_TRUE(answer.Asked().empty());
    EXPECT_TRUE(w.IsCleanedUp());
}

TEST_F(MediaHandlingTest, AMediumStillRunningAfterTheWaitAtExitIsMarkedFailed)
{
    Configure();
    CTarnwick4Dlg& w = Start();
    HoldFolderDialogsOpen();
    const int mediaId = StartWaitingWorker();
    // No time at all to stop: the medium is still SCANNING when the wait ends.
    w.SetExitWaitTime(0);
    MessageBoxAnswer answer(QMessageBox::Yes);
    EXPECT_TRUE(w.RequestExit());
    const std::vector<LogLine> failed = Lines(QStringLiteral("Media ") + QString::number(mediaId));
    // The worker may have been quicker than the wait; then its own STOPPED stands.
    if (!failed.empty()) {
        EXPECT_EQ(failed[0].level, QStringLiteral("ERROR"));
        EXPECT_EQ(failed[0].message, QStringLiteral("Media %1 was still in state SCANNING at exit and is marked FAILED").arg(mediaId));
    }
    window.reset(); // waits for the worker; its context goes only after its thread
    const int state = StateOf(mediaId);
    EXPECT_TRUE(state == TarnwickStatus::FAILED || state == TarnwickStatus::STOPPED) << state;
}

TEST_F(MediaHandlingTest, MediaIdsAreNotReusedAfterADatabaseResetWhileAWorkerRuns)
{
    Configure();
    CTarnwick4Dlg& w = Start();
    HoldFolderDialogsOpen();
    w.HandleMedia(QString::fromStdString(medium.path()), true, false, false); // id 1 ends soon
    ASSERT_TRUE(WaitForNoWorker());
    const int running = StartWaitingWorker(); // id 2 waits
    ASSERT_EQ(running, 2);

    ASSERT_TRUE(w.Status()->ResetDatabase());
    w.ReloadLastMediaId();
    EXPECT_EQ(w.LastMediaId(), running) << "not below the id the worker holds";
    w.Configuration().sendmode = -1; // the next medium is refused, which uses an id too
    w.HandleMedia(QString::fromStdString(medium.path()), true, false, false);
    EXPECT_EQ(w.LastMediaId(), running + 1);
    EXPECT_EQ(StateOf(running + 1), TarnwickStatus::FAILED);

    w.RequestStop(running);
    EXPECT_TRUE(WaitForNoWorker());
    w.SaveAndCleanup();
}

TEST_F(MediaHandlingTest, TheSessionEndAsksWhenItMayAndOtherwiseStopsTheWorkersAtOnce)
{
    Configure([](CTarnwickConfiguration& config) { config.exitonclose = false; });
    CTarnwick4Dlg& w = Start();
    HoldFolderDialogsOpen();
    const int mediaId = StartWaitingWorker();

    MessageBoxAnswer answer(QMessageBox::No);
    EXPECT_FALSE(w.EndSession(true)) << "the user keeps the session";
    EXPECT_EQ(answer.Asked().size(), 1u);
    EXPECT_TRUE(w.IsWorkerRunning(mediaId));

    EXPECT_TRUE(w.EndSession(false));
    EXPECT_EQ(answer.Asked().size(), 1u) << "no question without interaction";
    EXPECT_TRUE(w.IsCleanedUp());
    EXPECT_EQ(w.WorkerThreads(), 0);
    EXPECT_EQ(StateOf(mediaId), TarnwickStatus::STOPPED);
    // Closing no longer hides the window into the notification area.
    EXPECT_TRUE(w.close());
}

namespace {

// A gsettings that keeps the two media-handling keys in files beside it.
constexpr const char* kFakeGsettings = R"(#!/bin/sh
state="$(dirname "$0")/../state"
[ "$2" = org.gnome.desktop.media-handling ] || exit 1
f="$state/$3"
[ -f "$f" ] || exit 1
case "$1" in
  get) cat "$f" ;;
  set) echo "$4" > "$f" ;;
  *) exit 1 ;;
esac
)";

class AutoPlayTest : public MediaHandlingTest {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(desktop.file("bin"));
        std::filesystem::create_directories(desktop.file("state"));
        ASSERT_TRUE(testsupport::WriteFileBytes(desktop.file("bin/gsettings"), kFakeGsettings));
        chmod(desktop.file("bin/gsettings").c_str(), 0755);
        const char* path = std::getenv("PATH");
        oldPath = path != nullptr ? path : "/usr/bin:/bin";
        SetDesktop("true", "false");
    }
    void TearDown() override { setenv("PATH", oldPath.c_str(), 1); }

    void UseFakeGsettings() { setenv("PATH", (desktop.file("bin") + ":" + oldPath).c_str(), 1); }
    void UseNoGsettings() { setenv("PATH", desktop.file("state").c_str(), 1); }
    void SetDesktop(const std::string& automountOpen, const std::string& autorunNever)
    {
        ASSERT_TRUE(testsupport::WriteFileBytes(desktop.file("state/automount-open"), automountOpen + "\n"));
        ASSERT_TRUE(testsupport::WriteFileBytes(desktop.file("state/autorun-never"), autorunNever + "\n"));
    }
    // "automount-open autorun-never" as the desktop holds them.
    std::string Desktop() const
    {
        auto value = [&](const char* key) {
            return QString::fromStdString(testsupport::ReadFileBytes(desktop.file(std::string("state/") + key)))
                .trimmed()
                .toStdString();
        };
        return value("automount-open") + " " + value("autorun-never");
    }

    testsupport::TempDir desktop;
    std::string oldPath;
};

} // namespace

TEST_F(AutoPlayTest, TheDesktopOpensNoMediaWhileTheProgramRunsAndGetsItsValuesBackWhenItEnds)
{
    UseFakeGsettings();
    Configure([](CTarnwickConfiguration& config) { config.suppressautorun = true; });
    CTarnwick4Dlg& w = Start();
    EXPECT_EQ(Desktop(), "false true");
    // The option switched off and on again, as the options do.
    w.Configuration().suppressautorun = false;
    w.ApplyDetectionSettings();
    EXPECT_EQ(Desktop(), "true false");
    w.Configuration().suppressautorun = true;
    w.ApplyDetectionSettings();
    EXPECT_EQ(Desktop(), "false true");
    w.SaveAndCleanup();
    EXPECT_EQ(Desktop(), "true false");
    EXPECT_TRUE(Lines(QStringLiteral("Failed to disable Autorun/Autoplay")).empty());
}

TEST_F(AutoPlayTest, ValuesLeftByACrashedRunComeBackAtStartEvenWithTheOptionOff)
{
    UseFakeGsettings();
    SetDesktop("false", "true"); // as a killed run left them
    const std::filesystem::path base = xdg.Base();
    std::filesystem::create_directories(base);
    ASSERT_TRUE(testsupport::WriteFileBytes((base / "autoplay-restore").string(),
                                            "org.gnome.desktop.media-handling automount-open true\n"
                                            "org.gnome.desktop.media-handling autorun-never false\n"));
    Configure([](CTarnwickConfiguration& config) { config.suppressautorun = false; });
    CTarnwick4Dlg& w = Start();
    EXPECT_EQ(Desktop(), "true false");
    EXPECT_FALSE(w.AutoPlay()->IsSuppressed());
    w.SaveAndCleanup();
}

TEST_F(AutoPlayTest, ADesktopWithoutTheSettingIsWarnedAboutOnceAndTheProgramRuns)
{
    UseNoGsettings();
    Configure([](CTarnwickConfiguration& config) { config.suppressautorun = true; });
    CTarnwick4Dlg& w = Start();
    w.ApplyDetectionSettings(); // as the options would, again
    const std::vector<LogLine> warned = Lines(QStringLiteral("Failed to disable Autorun/Autoplay"));
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, QStringLiteral("WARN"));
    EXPECT_TRUE(w.IsWatchingMedia());
    w.SaveAndCleanup();
}
