// Media admitted by the media manager, without a window: refused media, the detection switches,
// the worker array with its busy count, the stop of a waiting worker, the end while a worker
// waits in a dialog, media ids after a database reset, and the desktop's AutoPlay.
#include "AppTestSupport.h"

#include "AutoPlaySuppression.h"

#include "Dicom/Status/TarnwickStatus.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QDir>
#include <QPointer>
#include <QRegularExpression>
#include <QTest>

#include <filesystem>
#include <ostream>

using namespace tarnwick::app;
using apptest::LogLine;

namespace {

// The exact log text of a refusal, which each refused medium must log once at ERROR. The tests
// look log lines up by part of their text, as the detection test shows when it finds a line by its
// start and then compares the whole message.
const QString kRefusedLine =
    QStringLiteral("DICOM configuration contains errors. Media scan skipped. Check your configuration, please.");

class MediaHandlingTest : public apptest::MediaFixture {};

// One refused medium: the send mode to configure, whether the station list keeps its stations,
// whether the medium is a CD, the open-tray option, and whether the medium's path must then appear
// in the fixture's tray record.
struct RefusalCase {
    const char* name;
    int sendmode;
    bool withStation;
    bool isCD;
    bool openTray;
    bool trayExpected;
};
// Lets gtest print a case by its name in failure messages instead of as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class RefusalTest : public MediaHandlingTest, public testing::WithParamInterface<RefusalCase> {};

} // namespace

// A refused medium still takes the next media id and gets a FAILED row, but no worker starts and
// none of the manager's counters moves. The fourth argument of HandleMedia tells it whether the
// medium is a CD.
TEST_P(RefusalTest, RefusedMediumIsFailedAtOnceWithItsIdUsedAndNoWorker)
{
    const RefusalCase& c = GetParam();
    // The lambda edits the configuration before Start, so the manager starts with it.
    Configure([&](CTarnwickConfiguration& config) {
        config.sendmode = c.sendmode;
        if (!c.withStation)
            config.stationlist.GetStations().clear();
        config.openmediatray = c.openTray;
    });
    CMediaManager& m = Start();
    const QString path = QString::fromStdString(medium.path());
    m.HandleMedia(path, true, false, c.isCD);

    // The first medium takes id 1.
    EXPECT_EQ(m.LastMediaId(), 1);
    EXPECT_EQ(StateOf(1), TarnwickStatus::FAILED);
    EXPECT_GE(model.RowOfMedia(1), 0) << "the failed row is shown at once";
    const std::vector<LogLine> refused = Lines(kRefusedLine);
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].level, QStringLiteral("ERROR"));
    EXPECT_EQ(refused[0].message, kRefusedLine);
    EXPECT_EQ(m.RunningWorkers(), 0);
    EXPECT_EQ(m.WorkerThreads(), 0);
    EXPECT_EQ(m.BusyWorkers(), 0);
    EXPECT_EQ(m.ScannedMedia(), 0);
    EXPECT_EQ(m.TransferredFiles(), 0);
    EXPECT_EQ(m.Errors(), 0);
    // The tray opens only for a CD with the open-tray option on. Of the seven cases only
    // CdWithOpenTray expects it, and UsbNeverOpensATray shows that the option alone is not enough.
    EXPECT_EQ(trays.Paths(), c.trayExpected ? std::vector<QString>{path} : std::vector<QString>{});

    // The next medium takes the next id.
    m.HandleMedia(path, true, false, c.isCD);
    // Refusals use ids one after another, just as accepted media do: 1, then 2.
    EXPECT_EQ(m.LastMediaId(), 2);
    EXPECT_EQ(StateOf(2), TarnwickStatus::FAILED);
    m.Shutdown();
}

// Anonymisation whose profile cannot be found must fail the medium before any worker starts, so
// unchanged data never goes out.
TEST_F(MediaHandlingTest, AnonymisationWithoutItsProfileRefusesTheMediumInsteadOfSendingItUnchanged)
{
    Configure([](CTarnwickConfiguration& config) {
        config.modifydicomdata = true;
        config.modifyprofile = 2;
        // The current profile removed: its id stays and names nothing.
        config.anonymizeparams.CreateDefaultProfile();
        // Removing the current profile leaves its id in the configuration with no profile behind
        // it.
        config.anonymizeparams.RemoveProfile(config.anonymizeparams.GetCurrentProfileId());
    });
    CMediaManager& m = Start();
    m.HandleMedia(QString::fromStdString(medium.path()), true, false, false);
    EXPECT_EQ(StateOf(1), TarnwickStatus::FAILED);
    EXPECT_EQ(m.RunningWorkers(), 0);
    // Two lines are logged: the cause first, then the general refusal line.
    EXPECT_EQ(Lines(QStringLiteral("Anonymisation is switched on but its profile does not exist")).size(), 1u);
    EXPECT_EQ(Lines(kRefusedLine).size(), 1u);
    m.Shutdown();
}

// Seven cases; the lambda makes each case's name its test name, so names must stay valid gtest
// identifiers and unique.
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

// With both detection switches off, an arriving medium is logged at INFO and nothing else happens.
TEST_F(MediaHandlingTest, ArrivalOfAKindWhoseDetectionIsOffIsOnlyLogged)
{
    Configure([](CTarnwickConfiguration& config) {
        config.detectusb = false;
        config.detectcd = false;
    });
    CMediaManager& m = Start();
    // With neither kind to detect, the manager watches for nothing.
    EXPECT_FALSE(m.IsWatchingMedia()) << "nothing to watch for";
    const QString path = QString::fromStdString(medium.path());
    // An arrival is given as a path, a medium kind and two more texts; only the kind selects which
    // switch applies.
    m.OnMediumArrived({path, tarnwick::MediumKind::Usb, QStringLiteral("/dev/sdx1"), QStringLiteral("vfat")});
    m.OnMediumArrived({path, tarnwick::MediumKind::Cd, QStringLiteral("/dev/sr9"), QStringLiteral("iso9660")});

    // No media id is taken and no row is shown.
    EXPECT_EQ(m.LastMediaId(), 0) << "no media id used";
    EXPECT_EQ(model.rowCount(), 0);
    const std::vector<LogLine> usb = Lines(QStringLiteral("New USB storage media detected"));
    ASSERT_EQ(usb.size(), 1u);
    EXPECT_EQ(usb[0].level, QStringLiteral("INFO"));
    EXPECT_EQ(usb[0].message, QStringLiteral("New USB storage media detected but handling is suppressed due to configuration"));
    const std::vector<LogLine> cd = Lines(QStringLiteral("New CD/DVD media detected"));
    ASSERT_EQ(cd.size(), 1u);
    EXPECT_EQ(cd[0].level, QStringLiteral("INFO"));
    EXPECT_EQ(cd[0].message, QStringLiteral("New CD/DVD media detected but handling is suppressed due to configuration"));

    // Switched on again (as the options do): watched without a restart; off again: not.
    configuration.detectusb = true;
    // ApplyDetectionSettings reads the configuration the fixture holds, so the test changes that
    // object and then applies it, as the options dialog would.
    m.ApplyDetectionSettings();
    EXPECT_TRUE(m.IsWatchingMedia());
    configuration.detectusb = false;
    m.ApplyDetectionSettings();
    EXPECT_FALSE(m.IsWatchingMedia());
    m.Shutdown();
}

// One USB medium and one CD run at once; both end FINISHED, the worker array ends empty, and only
// the CD's tray opens although the option is on for both.
TEST_F(MediaHandlingTest, TwoWorkersRunAndEndWithTheArrayEmptiedAndTheTrayOpenedOnlyForTheCd)
{
    Configure([](CTarnwickConfiguration& config) { config.openmediatray = true; });
    CMediaManager& m = Start();
    int mostBusy = 0;
    // Records the highest busy count seen at any worker start, so the test can show that the count
    // rose at all.
    QObject::connect(m.Events(), &TarnwickEventAdapter::workerStarted, &m,
                     [&] { mostBusy = std::max(mostBusy, m.BusyWorkers()); });
    // An empty folder: scanned, nothing found, finished.
    testsupport::TempDir cd;
    const QString usbPath = QString::fromStdString(medium.path());
    const QString cdPath = QString::fromStdString(cd.path());
    // The USB medium arrives first and takes id 1; the CD takes id 2.
    m.OnMediumArrived({usbPath, tarnwick::MediumKind::Usb, QStringLiteral("/dev/sdx1"), QStringLiteral("vfat")});
    m.OnMediumArrived({cdPath, tarnwick::MediumKind::Cd, QStringLiteral("/dev/sr9"), QStringLiteral("iso9660")});
    EXPECT_EQ(m.LastMediaId(), 2);

    // The busy count gets its own wait after the workers are gone.
    ASSERT_TRUE(WaitForNoWorker());
    EXPECT_TRUE(QTest::qWaitFor([&] { return m.BusyWorkers() == 0; }, 5000));
    EXPECT_GE(mostBusy, 1);
    EXPECT_EQ(StateOf(1), TarnwickStatus::FINISHED);
    EXPECT_EQ(StateOf(2), TarnwickStatus::FINISHED);
    EXPECT_EQ(m.ScannedMedia(), 2);
    EXPECT_EQ(m.Errors(), 0);
    // Only the CD's path is in the tray record.
    EXPECT_EQ(trays.Paths(), std::vector<QString>{cdPath}) << "one tray, the CD's";
    // Whichever ended first was at its start position; the other was then the only entry.
    std::vector<QString> reduced;
    for (const LogLine& line : Lines(QStringLiteral("Thread pool reduced on position ")))
        reduced.push_back(line.level + QLatin1Char(' ') + line.message);
    ASSERT_EQ(reduced.size(), 2u);
    // The first reduction must be at position id minus one: medium 1 at position 0, or medium 2 at
    // position 1. The second is then at position 0 with the other id, 3 minus the first id. For
    // example, if medium 2 ended first, the lines read "position 1 and Media ID 2", then "position
    // 0 and Media ID 1".
    const QRegularExpression first(QStringLiteral("^TRACE Thread pool reduced on position ([01]) and Media ID ([12])$"));
    const QRegularExpressionMatch match = first.match(reduced[0]);
    ASSERT_TRUE(match.hasMatch()) << reduced[0].toStdString();
    EXPECT_EQ(match.captured(1).toInt(), match.captured(2).toInt() - 1);
    EXPECT_EQ(reduced[1], QStringLiteral("TRACE Thread pool reduced on position 0 and Media ID %1").arg(3 - match.captured(2).toInt()));
    m.Shutdown();
}

// A medium whose worker has not ended when the exit wait runs out is set to FAILED and the fact is
// logged at ERROR.
TEST_F(MediaHandlingTest, AMediumStillRunningAfterTheWaitAtExitIsMarkedFailed)
{
    Configure();
    CMediaManager& m = Start();
    const int mediaId = StartWaitingWorker();
    // No time at all to stop: the medium is still SCANNING when the wait ends.
    m.SetExitWaitTime(0);
    m.Shutdown();
    // The medium's lines are looked up by "Media " followed by its id.
    const std::vector<LogLine> failed = Lines(QStringLiteral("Media ") + QString::number(mediaId));
    // The worker may have been quicker than the wait; then its own STOPPED stands.
    if (!failed.empty()) {
        EXPECT_EQ(failed[0].level, QStringLiteral("ERROR"));
        EXPECT_EQ(failed[0].message, QStringLiteral("Media %1 was still in state SCANNING at exit and is marked FAILED").arg(mediaId));
    }
    media.reset(); // waits for the worker; its context goes only after its thread
    const int state = StateOf(mediaId);
    EXPECT_TRUE(state == TarnwickStatus::FAILED || state == TarnwickStatus::STOPPED) << state;
}

// Resetting the database while a worker holds an id must not bring ids that are in use back into
// play.
TEST_F(MediaHandlingTest, MediaIdsAreNotReusedAfterADatabaseResetWhileAWorkerRuns)
{
    Configure();
    CMediaManager& m = Start();
    m.HandleMedia(QString::fromStdString(medium.path()), true, false, false); // id 1 ends soon
    ASSERT_TRUE(WaitForNoWorker());
    const int running = StartWaitingWorker(); // id 2 waits
    ASSERT_EQ(running, 2);

    // After the reset the last id is read again, and it must stay at the running worker's id, 2,
    // rather than fall back.
    ASSERT_TRUE(m.Status()->ResetDatabase());
    m.ReloadLastMediaId();
    EXPECT_EQ(m.LastMediaId(), running) << "not below the id the worker holds";
    configuration.sendmode = -1; // the next medium is refused, which uses an id too
    m.HandleMedia(QString::fromStdString(medium.path()), true, false, false);
    EXPECT_EQ(m.LastMediaId(), running + 1);
    EXPECT_EQ(StateOf(running + 1), TarnwickStatus::FAILED);

    // The waiting worker is stopped by its id, so Shutdown need not wait on it.
    m.RequestStop(running);
    EXPECT_TRUE(WaitForNoWorker());
    m.Shutdown();
}

namespace {

class AutoPlayTest : public MediaHandlingTest {
protected:
    apptest::FakeGsettings gsettings;
};

} // namespace

TEST_F(AutoPlayTest, TheDesktopOpensNoMediaWhileTheProgramRunsAndGetsItsValuesBackWhenItEnds)
{
    // The fake store is put in use before Start, so the manager's first suppression goes to it.
    gsettings.Use();
    Configure([](CTarnwickConfiguration& config) { config.suppressautorun = true; });
    CMediaManager& m = Start();
    ASSERT_TRUE(m.AutoPlay()->WaitForPending(30000));
    // Desktop() gives the two values in the order of the restore file below, automount-open then
    // autorun-never. So "false true" means suppressed and "true false" means the desktop's own
    // values.
    EXPECT_EQ(gsettings.Desktop(), "false true");
    // The option switched off and on again, as the options do.
    configuration.suppressautorun = false;
    m.ApplyDetectionSettings();
    ASSERT_TRUE(m.AutoPlay()->WaitForPending(30000));
    EXPECT_EQ(gsettings.Desktop(), "true false");
    configuration.suppressautorun = true;
    m.ApplyDetectionSettings();
    ASSERT_TRUE(m.AutoPlay()->WaitForPending(30000));
    EXPECT_EQ(gsettings.Desktop(), "false true");
    m.Shutdown();
    // The restore after Shutdown runs as background work, so its values appear only once that work
    // is done.
    EXPECT_TRUE(m.WaitForBackgroundWork(30000));
    EXPECT_EQ(gsettings.Desktop(), "true false");
    // A run where every call of the tool worked logs no failure.
    EXPECT_TRUE(Lines(QStringLiteral("Failed to disable Autorun/Autoplay")).empty());
}

// A restore file left by an earlier run is applied at start, whatever the option now says.
TEST_F(AutoPlayTest, ValuesLeftByACrashedRunComeBackAtStartEvenWithTheOptionOff)
{
    gsettings.Use();
    // The suppressed values, as a run killed before its restore would leave them.
    gsettings.SetDesktop("false", "true"); // as a killed run left them
    const std::filesystem::path base = xdg.Base();
    std::filesystem::create_directories(base);
    // The restore file, named autoplay-restore under the XDG base, holds one line for each key
    // with the value to put back.
    ASSERT_TRUE(testsupport::WriteFileBytes((base / "autoplay-restore").string(),
                                            "org.gnome.desktop.media-handling automount-open true\n"
                                            "org.gnome.desktop.media-handling autorun-never false\n"));
    Configure([](CTarnwickConfiguration& config) { config.suppressautorun = false; });
    CMediaManager& m = Start();
    ASSERT_TRUE(m.AutoPlay()->WaitForPending(30000));
    EXPECT_EQ(gsettings.Desktop(), "true false");
    // With the option off, the manager does not suppress again after the restore.
    EXPECT_FALSE(m.AutoPlay()->IsSuppressed());
    m.Shutdown();
}

// When the desktop has no such setting, a warning is logged once at WARN, even after a second
// apply, and media are still watched.
TEST_F(AutoPlayTest, ADesktopWithoutTheSettingIsWarnedAboutOnceAndTheProgramRuns)
{
    gsettings.UseNone();
    Configure([](CTarnwickConfiguration& config) { config.suppressautorun = true; });
    CMediaManager& m = Start();
    // A second apply must not warn again.
    m.ApplyDetectionSettings(); // as the options would, again
    ASSERT_TRUE(m.AutoPlay()->WaitForPending(30000));
    const std::vector<LogLine> warned = Lines(QStringLiteral("Failed to disable Autorun/Autoplay"));
    ASSERT_EQ(warned.size(), 1u);
    EXPECT_EQ(warned[0].level, QStringLiteral("WARN"));
    // A failed suppression does not stop media detection.
    EXPECT_TRUE(m.IsWatchingMedia());
    m.Shutdown();
}

// The desktop's tool may take seconds (a busy session bus): the window thread never waits for it,
// neither at the start nor at the end; the end waits for it, bounded, once the window is gone.
TEST_F(AutoPlayTest, ASlowDesktopToolNeverHoldsTheWindowThread)
{
    gsettings.Use();
    Configure([](CTarnwickConfiguration& config) { config.suppressautorun = true; });
    // Hold makes every call of the tool wait until Release.
    gsettings.Hold();
    CMediaManager& m = Start(); // returns although every call of the tool waits
    EXPECT_TRUE(m.IsWatchingMedia());
    EXPECT_FALSE(m.AutoPlay()->IsSuppressed());
    // While the tool is held, the desktop keeps its own values and suppression is not yet in
    // force.
    EXPECT_EQ(gsettings.Desktop(), "true false");
    gsettings.Release();
    // Suppression takes effect only once the held call is let go.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m.AutoPlay()->IsSuppressed(); }, 30000));
    ASSERT_TRUE(m.AutoPlay()->WaitForPending(30000));
    EXPECT_EQ(gsettings.Desktop(), "false true");

    gsettings.Hold();
    m.Shutdown(); // returns while the restore waits
    EXPECT_EQ(gsettings.Desktop(), "false true");
    gsettings.Release();
    // The bounded wait for background work is where the held restore finishes.
    EXPECT_TRUE(m.WaitForBackgroundWork(30000));
    EXPECT_EQ(gsettings.Desktop(), "true false");
    EXPECT_TRUE(Lines(QStringLiteral("Failed to disable Autorun/Autoplay")).empty());
}
