// The main window's part in the end of the program: the question while media are being imported,
// the close and the session's end going the one exit road, the stop from the status list, and
// the activity shown once the workers ended.
#include "AppTestSupport.h"

#include "mainwindow/StatusListCtrl.h"
#include "mainwindow/TrayMenu.h"

#include "Dicom/Status/TarnwickStatus.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QTest>

using namespace tarnwick::app;
using apptest::LogLine;

namespace {

class MainWindowExitTest : public apptest::WindowFixture {};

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
