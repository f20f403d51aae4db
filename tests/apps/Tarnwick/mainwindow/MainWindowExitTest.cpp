// The main window's part in the end of the program: the question while media are being imported,
// the close and the session's end going the one exit road, the stop from the status list, the
// activity shown once the workers ended, and a signal to end while the exit waits.
#include "AppTestSupport.h"

#include "SingleInstance.h"
#include "TestSupport.h"
#include "common/AsyncTask.h"
#include "common/ExitSignals.h"
#include "mainwindow/StatusListCtrl.h"
#include "mainwindow/TarnwickApp.h"
#include "mainwindow/TrayMenu.h"
#include "wizard/QueryDlg.h"
#include "wizard/QuerySilentPeer.h"

#include "Dicom/Status/TarnwickStatus.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace tarnwick::app;
using apptest::LogLine;

namespace {

class MainWindowExitTest : public apptest::WindowFixture {
protected:
    // Before a death test's fork: the pools' threads do not survive it, and a pool in the child
    // that still counted them would hand work to threads that are not there and wait for ever
    // (the raster engine paints through Qt's pool). Waiting for them removes them; work of
    // earlier tests still under way would be copied into the child as running for ever.
    static bool PoolsEmptied()
    {
        return QThreadPool::globalInstance()->waitForDone(60000) && AsyncTask::WaitForIdle(60000);
    }

    // How long after the stop request the log says that the worker of mediaId still ran; -1
    // when it says nothing of it.
    qint64 StillRunningAfterMs(int mediaId) const
    {
        const QString prefix = QStringLiteral("The worker of media %1 is still running ").arg(mediaId);
        const std::vector<LogLine> lines = Lines(prefix);
        if (lines.size() != 1 || !lines[0].message.endsWith(QStringLiteral(" ms after the stop request")))
            return -1;
        bool number = false;
        const qint64 ms = lines[0].message.mid(prefix.size()).section(QLatin1Char(' '), 0, 0).toLongLong(&number);
        return number ? ms : -1;
    }

    // A station that listens without ever accepting (the connection completes in the backlog,
    // the association request waits for an answer that never comes), set as the destination
    // with a long ACSE timeout, and a medium holding one real image. Gives the listening socket
    // (closed by the test) or -1.
    int DeafStationAndMedium(int& port)
    {
        const int deaf = ::socket(AF_INET, SOCK_STREAM, 0);
        if (deaf < 0)
            return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(deaf, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(deaf, 4) != 0
            || ::getsockname(deaf, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            ::close(deaf);
            return -1;
        }
        port = ntohs(address.sin_port);
        Configure([port](CTarnwickConfiguration& c) {
            c.stationlist.GetStations()[0].SetPort(port);
            c.dicomoptions.SetAcseTimeout(600);
        });
        std::filesystem::copy_file(testsupport::PydicomFile("test_files/CT_small.dcm"),
                                   std::filesystem::path(medium.path()) / "CT_small.dcm");
        return deaf;
    }
};

} // namespace

TEST_F(MainWindowExitTest, TheIconAndTheStateAreIdleOnceTheWorkersEnded)
{
    Configure();
    CTarnwick4Dlg& w = Start();
    w.Media().HandleMedia(QString::fromStdString(medium.path()), true, false, false);
    ASSERT_TRUE(WaitForNoWorker());
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Media().BusyWorkers() == 0; }, 5000));
    EXPECT_EQ(StateOf(1), TarnwickStatus::FINISHED);
    EXPECT_FALSE(w.TrayIcon().IsAnimating());
    EXPECT_EQ(w.findChild<QLabel*>(QStringLiteral("stateText"))->text(), w.Language().GetText(QStringLiteral("idle")));
    w.SaveAndCleanup();
}

TEST_F(MainWindowExitTest, StopFromTheStatusListEndsAWaitingWorkerStopped)
{
    Configure();
    CTarnwick4Dlg& w = Start();
    const int mediaId = StartWaitingWorker();
    EXPECT_TRUE(w.Media().IsWorkerRunning(mediaId));
    EXPECT_FALSE(w.Media().IsWorkerRunning(mediaId + 1));
    QPointer<QDialog> dialog = w.Media().DialogBroker()->OpenDialog(mediaId);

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
    EXPECT_FALSE(w.Media().IsWorkerRunning(mediaId));
    EXPECT_EQ(w.Media().BusyWorkers(), 0);
    w.Media().RequestStop(mediaId); // no worker any more: nothing happens
    w.SaveAndCleanup();
}

TEST_F(MainWindowExitTest, ExitWhileAWorkerWaitsInADialogAsksFirstThenStopsIt)
{
    Configure();
    CTarnwick4Dlg& w = Start();
    const int mediaId = StartWaitingWorker();
    QPointer<QDialog> dialog = w.Media().DialogBroker()->OpenDialog(mediaId);

    // The notification-area menu greys exit while the worker is busy.
    EXPECT_TRUE(QTest::qWaitFor([&] { return w.Media().BusyWorkers() == 1; }, 5000));
    const TrayMenuContent content =
        BuildTrayMenu(w.Configuration(), w.Language(), TrayMenuState{w.Media().BusyWorkers(), false, false});
    for (const TrayMenuItem& item : content.items)
        EXPECT_FALSE(item.command == kCmdExit && item.enabled);

    // The user says no: everything goes on.
    apptest::MessageBoxAnswerer answer(QMessageBox::No);
    EXPECT_FALSE(w.RequestExit());
    ASSERT_EQ(answer.Asked().size(), 1u);
    EXPECT_EQ(answer.Asked()[0].first, QMessageBox::Question);
    EXPECT_EQ(answer.Asked()[0].second, w.Language().GetText(QStringLiteral("exit_confirmprocessing")));
    EXPECT_FALSE(w.IsCleanedUp());
    EXPECT_TRUE(w.Media().IsWorkerRunning(mediaId));
    EXPECT_FALSE(dialog.isNull());

    // Closing the window with exitonclose goes the same road; yes stops the worker.
    w.Configuration().exitonclose = true;
    answer.SetAnswer(QMessageBox::Yes);
    EXPECT_TRUE(w.close());
    EXPECT_EQ(answer.Asked().size(), 2u);
    EXPECT_TRUE(w.IsCleanedUp());
    EXPECT_EQ(w.Media().WorkerThreads(), 0) << "waited for the worker";
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }, 5000)) << "its dialog was cancelled";
    EXPECT_EQ(StateOf(mediaId), TarnwickStatus::STOPPED);
    EXPECT_TRUE(Lines(QStringLiteral("Media ")).empty()) << "nothing needed to be marked FAILED";
    ASSERT_FALSE(Lines(QStringLiteral("Exit Tarnwick")).empty());
}

// SIGTERM while the exit's question waits for the user (a real box): the signal ends the program
// without an answer, the box goes and the worker is stopped.
TEST_F(MainWindowExitTest, ASignalWhileTheExitQuestionIsOpenEndsWithoutAnAnswer)
{
    Configure();
    CTarnwick4Dlg& w = Start();
    const int mediaId = StartWaitingWorker();
    ExitSignals exitSignals;
    ASSERT_TRUE(exitSignals.IsInstalled());
    QObject::connect(&exitSignals, &ExitSignals::received, &w, [&w] { w.EndBySignal(); });
    // Runs inside the question's own event loop; RequestExit returns once the box is gone.
    bool asked = false;
    QTimer::singleShot(0, &w, [&asked] {
        asked = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
        ::raise(SIGTERM);
    });
    EXPECT_TRUE(w.RequestExit());
    EXPECT_TRUE(asked);
    EXPECT_TRUE(w.IsCleanedUp());
    EXPECT_EQ(w.Media().WorkerThreads(), 0);
    EXPECT_EQ(StateOf(mediaId), TarnwickStatus::STOPPED);
    EXPECT_EQ(Lines(QStringLiteral("Exit Tarnwick")).size(), 1u);
}

TEST_F(MainWindowExitTest, ExitWithoutBusyWorkersAsksNothing)
{
    Configure();
    CTarnwick4Dlg& w = Start();
    apptest::MessageBoxAnswerer answer(QMessageBox::No);
    EXPECT_TRUE(w.RequestExit());
    EXPECT_TRUE(answer.Asked().empty());
    EXPECT_TRUE(w.IsCleanedUp());
}

TEST_F(MainWindowExitTest, TheSessionEndAsksWhenItMayAndOtherwiseStopsTheWorkersAtOnce)
{
    Configure([](CTarnwickConfiguration& config) { config.exitonclose = false; });
    CTarnwick4Dlg& w = Start();
    const int mediaId = StartWaitingWorker();

    apptest::MessageBoxAnswerer answer(QMessageBox::No);
    EXPECT_FALSE(w.EndSession(true)) << "the user keeps the session";
    EXPECT_EQ(answer.Asked().size(), 1u);
    EXPECT_TRUE(w.Media().IsWorkerRunning(mediaId));

    EXPECT_TRUE(w.EndSession(false));
    EXPECT_EQ(answer.Asked().size(), 1u) << "no question without interaction";
    EXPECT_TRUE(w.IsCleanedUp());
    EXPECT_EQ(w.Media().WorkerThreads(), 0);
    EXPECT_EQ(StateOf(mediaId), TarnwickStatus::STOPPED);
    // Closing no longer hides the window into the notification area.
    EXPECT_TRUE(w.close());
}

// A station that takes the connection and never answers holds its worker for the whole ACSE
// timeout, deaf to the stop. The exit waits for it only as long as its bound, says in the log
// whose worker was left, releases the single-instance lock and ends the process with 0, so that
// the next start runs instead of merely activating a hidden process.
TEST_F(MainWindowExitTest, AWorkerThatNeverEndsIsLeftAtExitAndTheProcessEnds)
{
    int port = 0;
    const int deaf = DeafStationAndMedium(port);
    ASSERT_GE(deaf, 0);
    const QString instanceName = QStringLiteral("TARNWICK-HUNG-WORKER-TEST-") + QString::number(port);

    ASSERT_TRUE(PoolsEmptied());
    EXPECT_EXIT(
        {
            auto instance = std::make_unique<tarnwick::SingleInstance>(instanceName);
            if (!instance->Acquire(1000))
                std::_Exit(2);
            CTarnwick4Dlg& w = Start();
            w.Media().HandleMedia(QString::fromStdString(medium.path()), true, false, false);
            if (!QTest::qWaitFor([&] { return !Lines(QStringLiteral("Requesting Association")).empty(); }, 60000))
                std::_Exit(3);
            w.Media().SetExitWaitTime(300);
            apptest::MessageBoxAnswerer yes(QMessageBox::Yes);
            EndRun(w, instance, 0);
            std::_Exit(4); // every worker ended: the deaf station did not hold it
        },
        testing::ExitedWithCode(0), "");
    ::close(deaf);

    // The log says whose worker was left; a new start gets the lock.
    EXPECT_GE(StillRunningAfterMs(1), 300);
    EXPECT_FALSE(Lines(QStringLiteral("The program ends without waiting any longer for the worker(s) of media 1")).empty());
    tarnwick::SingleInstance next(instanceName);
    EXPECT_TRUE(next.Acquire(1000));
}

// A background task of a dialog already closed (here one that never ends, as a query to a silent
// peer would for its whole timeout) neither holds the exit nor runs on while the program's
// statics go: the exit waits for it within its bound, says so in the log and ends with 0.
TEST_F(MainWindowExitTest, ABackgroundTaskThatNeverEndsIsLeftAtExitAndTheProcessEnds)
{
    Configure();
    const QString instanceName = QStringLiteral("TARNWICK-HUNG-TASK-TEST-") + QString::number(::getpid());
    ASSERT_TRUE(PoolsEmptied());
    EXPECT_EXIT(
        {
            auto instance = std::make_unique<tarnwick::SingleInstance>(instanceName);
            if (!instance->Acquire(1000))
                std::_Exit(2);
            CTarnwick4Dlg& w = Start();
            AsyncTask::Pool().start([] {
                for (;;)
                    ::pause();
            });
            EndRun(w, instance, 0);
            std::_Exit(4); // the exit did not notice the task
        },
        testing::ExitedWithCode(0), "");
    EXPECT_FALSE(Lines(QStringLiteral("The program ends without waiting any longer for its background tasks")).empty());
    tarnwick::SingleInstance next(instanceName);
    EXPECT_TRUE(next.Acquire(1000));
}

// A query the user cancelled while a peer that took the connection never answers its association
// request (a long ACSE timeout) does not hold the exit: the program ends while the peer still holds
// the connection, the attempt never reaching its end, and without the exit having waited for it
// until its bound. The task is left running, never called back; the lock is free for a new start.
TEST_F(MainWindowExitTest, AQueryCancelledAgainstASilentPeerDoesNotHoldTheExit)
{
    const QString instanceName = QStringLiteral("TARNWICK-CANCELLED-QUERY-TEST-") + QString::number(::getpid());
    ASSERT_TRUE(PoolsEmptied());
    EXPECT_EXIT(
        {
            querytest::MuteTcpPeer peer;
            if (!peer.started())
                std::_Exit(2);
            Configure([&peer](CTarnwickConfiguration& c) {
                DcmStation& station = c.stationlist.GetStations()[0];
                station.SetPort(peer.port());
                station.SetWorklistScp(true);
                c.stationlist.SetDefaultWorklistAe("ARCHIVE");
                c.dicomoptions.SetAcseTimeout(600);
            });
            auto instance = std::make_unique<tarnwick::SingleInstance>(instanceName);
            if (!instance->Acquire(1000))
                std::_Exit(2);
            CTarnwick4Dlg& w = Start();
            {
                CQueryDlg dialog(&w.Language(), &w.Configuration(), nullptr, &w);
                dialog.show();
                dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientName"))->setText(QStringLiteral("X*"));
                dialog.OnQuery();
                if (!QTest::qWaitFor([&] { return peer.saw("CONNECTED"); }, 60000))
                    std::_Exit(3);
                QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("queryCancel")), Qt::LeftButton);
                if (dialog.IsQueryRunning() || peer.saw("CLOSED"))
                    std::_Exit(3);
            }
            EndRun(w, instance, 0);
            // The exit came back only once the pool was idle: it waited for the association.
            std::_Exit(4);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_FALSE(Lines(QStringLiteral("Exit Tarnwick")).empty());
    // The association attempt never ended (its end is logged) before the program did ...
    EXPECT_TRUE(Lines(QStringLiteral("C-FIND: no association")).empty());
    // ... and the exit did not sit out its bound waiting for it.
    EXPECT_TRUE(Lines(QStringLiteral("The program ends without waiting any longer for its background tasks")).empty());
    tarnwick::SingleInstance next(instanceName);
    EXPECT_TRUE(next.Acquire(1000));
}

// A worker deaf to the stop holds the exit up to its bound, here far longer than anyone waits.
// Told again to end while it waits (a second SIGTERM a while after the window says that it stops
// its workers), the program waits no longer: the settings are already written, the medium is
// marked FAILED, the lock is released and the process ends with 0. The log says how long the
// worker was waited for, not the bound.
TEST_F(MainWindowExitTest, ASecondSignalWhileTheExitWaitsForAWorkerEndsTheProgram)
{
    int port = 0;
    const int deaf = DeafStationAndMedium(port);
    ASSERT_GE(deaf, 0);
    const QString instanceName = QStringLiteral("TARNWICK-SECOND-SIGNAL-TEST-") + QString::number(port);
    constexpr int kDay = 24 * 3600 * 1000;
    constexpr int kSecondSignalMs = 1500;

    ASSERT_TRUE(PoolsEmptied());
    EXPECT_EXIT(
        {
            auto instance = std::make_unique<tarnwick::SingleInstance>(instanceName);
            if (!instance->Acquire(1000))
                std::_Exit(2);
            CTarnwick4Dlg& w = Start();
            // A setting of this run, which only the exit writes.
            w.Configuration().lastmanualimportpath = QStringLiteral("/media/this-run");
            ExitSignals exitSignals;
            QObject::connect(&exitSignals, &ExitSignals::received, &w, [&w] { w.EndBySignal(); });
            w.Media().HandleMedia(QString::fromStdString(medium.path()), true, false, false);
            if (!QTest::qWaitFor([&] { return !Lines(QStringLiteral("Requesting Association")).empty(); }, 60000))
                std::_Exit(3);
            w.Media().SetExitWaitTime(kDay);
            QObject::connect(&w.Media(), &CMediaManager::stoppingWorkers, &w,
                             [] { QTimer::singleShot(kSecondSignalMs, [] { ::raise(SIGTERM); }); });
            ::raise(SIGTERM);
            if (!QTest::qWaitFor([&] { return w.IsCleanedUp(); }, 60000))
                std::_Exit(3);
            EndRun(w, instance, 0);
            std::_Exit(4); // the worker ended after all: the deaf station did not hold it
        },
        testing::ExitedWithCode(0), "");
    ::close(deaf);

    EXPECT_EQ(Lines(QStringLiteral("Told again to end while ending")).size(), 1u);
    const qint64 waited = StillRunningAfterMs(1);
    EXPECT_GE(waited, kSecondSignalMs);
    EXPECT_LT(waited, kDay);
    EXPECT_FALSE(Lines(QStringLiteral("The program ends without waiting any longer for the worker(s) of media 1")).empty());
    EXPECT_EQ(StateOf(1), TarnwickStatus::FAILED);
    CTarnwickConfiguration saved;
    EXPECT_TRUE(saved.Load(QString::fromStdString(xdg.ConfigurationFile()))) << saved.errorText.toStdString();
    EXPECT_EQ(saved.lastmanualimportpath, QStringLiteral("/media/this-run"));
    tarnwick::SingleInstance next(instanceName);
    EXPECT_TRUE(next.Acquire(1000));
}
