// The dialog broker between the media workers and the GUI thread: a worker's question opened
// with open() on the GUI thread and answered there, the stop flag and the cancels closing an
// open dialog, several workers asking at once.
#include "AppTestSupport.h"
#include "dialogs/BrowseFolderDlg.h"
#include "dialogs/ChooseDestinationDlg.h"
#include "media/WorkerDialogBroker.h"
#include "media/WorkerDialogOpeners.h"

#include "Language/TarnwickLanguage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <future>
#include <map>

using namespace tarnwick::app;

namespace {

template <typename T>
bool Ready(const std::future<T>& future)
{
    // Polls with a zero timeout, so it reports whether the worker's answer has arrived without
    // ever blocking the calling thread.
    return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Waits (with the GUI loop running) for the worker's answer.
WorkerDialogAnswer Get(std::future<WorkerDialogAnswer>& future)
{
    // qWaitFor keeps processing Qt events while it polls, so the GUI thread can open and end the
    // dialog the worker thread is blocked on; past its default timeout the expectation fails.
    EXPECT_TRUE(QTest::qWaitFor([&] { return Ready(future); }));
    return future.get();
}

// Waits (with the GUI loop running) until the medium's dialog, of the given type, is open.
template <typename Dialog = QDialog>
QPointer<Dialog> WaitForDialog(const WorkerDialogBroker& broker, int mediaId)
{
    QPointer<Dialog> dialog;
    EXPECT_TRUE(QTest::qWaitFor([&] {
        // OpenDialog gives the dialog the broker holds for this medium; qobject_cast yields null
        // for a dialog of another type, so the wait goes on until one of the wanted type exists
        // and is visible.
        dialog = qobject_cast<Dialog*>(broker.OpenDialog(mediaId));
        return dialog != nullptr && dialog->isVisible();
    }));
    // A QPointer clears itself when the dialog is deleted, which the tests use to see the broker
    // free a dialog after it ends.
    return dialog;
}

// Test dialogs: a plain QDialog per request, answered by the test through accept()/reject();
// the folder it answers is the request's folder with "/chosen" appended.
class BrokerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Only the folder kind gets an opener here; a request of any other kind finds none, which
        // the wizard test relies on.
        broker.SetOpener(WorkerDialogKind::BrowseFolder,
                         [this](const WorkerDialogRequest& request, const WorkerDialogBroker::AnswerFunction& answer) {
                             // Counts the opener's calls, so tests can show that a refused,
                             // stopped or late request never reached the GUI.
                             ++opened;
                             QDialog* dialog =
                                 apptest::OpenFolderAnswerDialog(answer, request.As<FolderRequest>()->folder + QStringLiteral("/chosen"));
                             // Names each dialog after its medium, e.g. testDialog7 for medium 7.
                             dialog->setObjectName(QStringLiteral("testDialog%1").arg(request.mediaId));
                             return dialog;
                         });
    }

    std::future<WorkerDialogAnswer> AskAsync(int mediaId, const QString& folder, std::atomic<bool>* stop = nullptr)
    {
        WorkerDialogRequest request{mediaId, FolderRequest{folder}};
        // The request is copied into the task so the worker thread owns it; a future from
        // std::async blocks in its destructor until the task ends, so futures kept in a test body
        // finish before the fixture's broker is destroyed.
        return std::async(std::launch::async, [this, request, stop] { return broker.Ask(request, stop); });
    }

    WorkerDialogBroker broker;
    int opened = 0;
};

TEST_F(BrokerFixture, TheUsersAnswerReachesTheWorkerWhileTheGuiLoopRuns)
{
    // Each case answers the dialog one way and names the outcome the worker must then get.
    struct Case {
        const char* name;
        bool accept;
        WorkerDialogOutcome expected;
    };
    for (const Case& c : {Case{"ok", true, WorkerDialogOutcome::Accepted},
                          Case{"cancel", false, WorkerDialogOutcome::Rejected}}) {
        SCOPED_TRACE(c.name);
        // The GUI loop goes on while the worker waits: a timer of its own keeps firing.
        int ticks = 0;
        // A timer owned by the GUI thread; its ticks grow only while the event loop runs, so three
        // of them prove the waiting worker does not freeze that loop.
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start(5);
        // Medium 7 is reused in the second case, which works because the first case leaves nothing
        // pending.
        auto future = AskAsync(7, QStringLiteral("/media/disc"));
        QPointer<QDialog> dialog = WaitForDialog(broker, 7);
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isModal()); // open() makes it window-modal without a loop of its own
        EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 3; }));
        // While the dialog is open the worker is still blocked in Ask.
        EXPECT_FALSE(Ready(future));
        // Accept gives Accepted and reject gives Rejected; the folder answer is filled either way.
        c.accept ? dialog->accept() : dialog->reject();
        const WorkerDialogAnswer answer = Get(future);
        EXPECT_EQ(answer.outcome, c.expected);
        EXPECT_EQ(answer.As<FolderAnswer>()->folder, QStringLiteral("/media/disc/chosen"));
        EXPECT_FALSE(answer.As<FolderAnswer>()->recursive);
        // The broker frees the dialog once answered.
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog == nullptr; }));
        EXPECT_EQ(broker.PendingCount(), 0);
    }
}

TEST_F(BrokerFixture, AKindWithoutDialogIsNotAvailable)
{
    // The fixture installs no opener for the wizard kind.
    WorkerDialogRequest request{3, WizardRequest{}};
    QSignalSpy finished(&broker, &WorkerDialogBroker::requestFinished);
    auto future = std::async(std::launch::async, [&] { return broker.Ask(request, nullptr); });
    EXPECT_EQ(Get(future).outcome, WorkerDialogOutcome::NotAvailable);
    // Even a request that never shows a dialog ends with exactly one requestFinished signal.
    ASSERT_EQ(finished.count(), 1);
    // The signal's third argument carries the outcome; its first is the medium id, as the stop
    // test checks.
    EXPECT_EQ(finished.at(0).at(2).value<WorkerDialogOutcome>(), WorkerDialogOutcome::NotAvailable);
    EXPECT_EQ(broker.PendingCount(), 0);
}

TEST_F(BrokerFixture, AskingOnTheGuiThreadWouldBlockItAndIsRefusedAtOnce)
{
    WorkerDialogRequest request{0, FolderRequest{}};
    // Ask runs on the test's own thread, the GUI thread here; it answers NotAvailable at once
    // instead of waiting for a dialog only this thread could run, and the opener is never called.
    EXPECT_EQ(broker.Ask(request, nullptr).outcome, WorkerDialogOutcome::NotAvailable);
    EXPECT_EQ(opened, 0);
}

TEST_F(BrokerFixture, AStopWhileTheDialogIsOpenClosesItAsCancelled)
{
    std::atomic<bool> stop{false};
    QSignalSpy finished(&broker, &WorkerDialogBroker::requestFinished);
    auto future = AskAsync(4, QStringLiteral("/media/usb"), &stop);
    QPointer<QDialog> dialog = WaitForDialog(broker, 4);
    ASSERT_NE(dialog, nullptr);
    int closedWith = -1;
    // Records the result code the dialog ends with when the stop closes it.
    QObject::connect(dialog, &QDialog::finished, [&](int result) { closedWith = result; });
    // Set from this thread while the dialog is open; the broker must see it without the event
    // loop, since get() below blocks this thread.
    stop = true;
    // The worker does not need the GUI thread to get its answer.
    EXPECT_EQ(future.get().outcome, WorkerDialogOutcome::Cancelled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog == nullptr; }));
    // The dialog itself ends as rejected, while the worker's outcome is Cancelled, not Rejected.
    EXPECT_EQ(closedWith, QDialog::Rejected);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 4);
    EXPECT_EQ(finished.at(0).at(2).value<WorkerDialogOutcome>(), WorkerDialogOutcome::Cancelled);
    EXPECT_EQ(broker.PendingCount(), 0);
}

TEST_F(BrokerFixture, AStopBeforeTheDialogOpensOpensNothing)
{
    // The stop is already set before Ask is called.
    std::atomic<bool> stop{true};
    auto future = AskAsync(5, QStringLiteral("/x"), &stop);
    EXPECT_EQ(Get(future).outcome, WorkerDialogOutcome::Cancelled);
    // Runs pending events once, so an open queued for the GUI thread would have happened before
    // opened is read.
    QTest::qWait(0);
    EXPECT_EQ(opened, 0);
    EXPECT_EQ(broker.PendingCount(), 0);
}

TEST_F(BrokerFixture, CancelClosesOneMediumsDialogAndCancelAllTheRestForGood)
{
    auto first = AskAsync(1, QStringLiteral("/a"));
    auto second = AskAsync(2, QStringLiteral("/b"));
    QPointer<QDialog> firstDialog = WaitForDialog(broker, 1);
    QPointer<QDialog> secondDialog = WaitForDialog(broker, 2);
    ASSERT_NE(firstDialog, nullptr);
    ASSERT_NE(secondDialog, nullptr);

    // Cancel ends only medium 1's request; medium 2's dialog stays open and its worker keeps
    // waiting.
    broker.Cancel(1);
    EXPECT_EQ(Get(first).outcome, WorkerDialogOutcome::Cancelled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return firstDialog == nullptr; }));
    ASSERT_NE(secondDialog, nullptr);
    EXPECT_TRUE(secondDialog->isVisible());
    EXPECT_FALSE(Ready(second));

    // CancelAll ends every open request and also refuses any that come later.
    broker.CancelAll();
    EXPECT_EQ(Get(second).outcome, WorkerDialogOutcome::Cancelled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return secondDialog == nullptr; }));
    // The program is ending: nothing opens any more.
    auto late = AskAsync(3, QStringLiteral("/c"));
    EXPECT_EQ(Get(late).outcome, WorkerDialogOutcome::Cancelled);
    // The late request got no dialog, so the count stays at the two opened earlier.
    EXPECT_EQ(opened, 2);
}

TEST_F(BrokerFixture, TwoWorkersAskingAtOnceEachGetTheirOwnAnswer)
{
    auto first = AskAsync(1, QStringLiteral("/first"));
    auto second = AskAsync(2, QStringLiteral("/second"));
    QPointer<QDialog> firstDialog = WaitForDialog(broker, 1);
    QPointer<QDialog> secondDialog = WaitForDialog(broker, 2);
    ASSERT_NE(firstDialog, nullptr);
    ASSERT_NE(secondDialog, nullptr);
    // Answered in the other order, one accepted and one not.
    secondDialog->accept();
    const WorkerDialogAnswer secondAnswer = Get(second);
    // Answering medium 2 does not release medium 1's worker.
    EXPECT_FALSE(Ready(first));
    firstDialog->reject();
    const WorkerDialogAnswer firstAnswer = Get(first);
    EXPECT_EQ(secondAnswer.outcome, WorkerDialogOutcome::Accepted);
    EXPECT_EQ(secondAnswer.As<FolderAnswer>()->folder, QStringLiteral("/second/chosen"));
    EXPECT_EQ(firstAnswer.outcome, WorkerDialogOutcome::Rejected);
    // Each answer carries the folder of its own request, so the two dialogs did not cross.
    EXPECT_EQ(firstAnswer.As<FolderAnswer>()->folder, QStringLiteral("/first/chosen"));
}

TEST_F(BrokerFixture, TheBrokersEndCancelsWhatIsStillOpen)
{
    // A broker of its own on the heap, so the test can destroy it while a request is still open.
    auto broker2 = std::make_unique<WorkerDialogBroker>();
    broker2->SetOpener(WorkerDialogKind::Question,
                       [](const WorkerDialogRequest&, const WorkerDialogBroker::AnswerFunction&) {
                           // This opener ignores the answer function, so only the broker can end
                           // this dialog.
                           auto* dialog = new QDialog;
                           dialog->open();
                           return dialog;
                       });
    WorkerDialogRequest request{9, QuestionRequest{}};
    auto future = std::async(std::launch::async, [&] { return broker2->Ask(request, nullptr); });
    QPointer<QDialog> dialog;
    // Waits only until the broker holds the dialog, without checking that it is visible.
    ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = broker2->OpenDialog(9)) != nullptr; }));
    // Destroying the broker must cancel the waiting worker and delete the dialog it held.
    broker2.reset();
    EXPECT_EQ(Get(future).outcome, WorkerDialogOutcome::Cancelled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog == nullptr; }));
}

// The program's own dialogs behind the broker, as the main window installs them.
class StandardOpenersTest : public ::testing::Test {
protected:
    // Installs the program's own dialogs, with their texts taken from this language.
    void SetUp() override { InstallStandardDialogOpeners(&broker, &language); }

    std::future<WorkerDialogAnswer> AskAsync(const WorkerDialogRequest& request, std::atomic<bool>* stop = nullptr)
    {
        return std::async(std::launch::async, [this, request, stop] { return broker.Ask(request, stop); });
    }

    // Declared before the broker, so it is destroyed after it and outlives the broker that was
    // given its address.
    CTarnwickLanguage language;
    WorkerDialogBroker broker;
};

TEST_F(StandardOpenersTest, TheFolderDialogStartsAtTheMediumAndGivesTheChosenFolder)
{
    testsupport::TempDir dir;
    // canonicalPath resolves links and dot parts; the answer must equal this form exactly.
    const QString folder = QDir(QString::fromStdString(dir.path())).canonicalPath();
    WorkerDialogRequest request{1, FolderRequest{folder, false}};
    auto future = AskAsync(request);
    QPointer<CBrowseFolderDlg> dialog = WaitForDialog<CBrowseFolderDlg>(broker, 1);
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->GetRecursive());
    // OK ends the dialog once the tree has reached the start folder.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        if (dialog != nullptr && dialog->isVisible())
            dialog->accept();
        return Ready(future);
    }));
    const WorkerDialogAnswer answer = future.get();
    EXPECT_EQ(answer.outcome, WorkerDialogOutcome::Accepted);
    EXPECT_EQ(answer.As<FolderAnswer>()->folder, folder);
    EXPECT_FALSE(answer.As<FolderAnswer>()->recursive);
}

TEST_F(StandardOpenersTest, TheDestinationDialogOffersTheRequestsStationsAndAStopClosesIt)
{
    WorkerDialogRequest request{2, DestinationRequest{}};
    // Two stations, added as Beta then Alpha; the dialog must offer both.
    for (const char* alias : {"Beta", "Alpha"}) {
        DcmStation station;
        station.SetAlias(QString::fromLatin1(alias));
        station.SetAeTitle(std::string("AE_") + alias);
        station.SetStorageScp(true);
        // The test requires each station to be taken into the request's list.
        ASSERT_TRUE(std::get<DestinationRequest>(request.body).stations.AddStation(station));
    }
    auto chosen = AskAsync(request);
    QPointer<CChooseDestinationDlg> dialog = WaitForDialog<CChooseDestinationDlg>(broker, 2);
    ASSERT_NE(dialog, nullptr);
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("destinationCombo"));
    ASSERT_NE(combo, nullptr);
    ASSERT_EQ(combo->count(), 2);
    // Chosen by its text, so the test does not depend on the order the combo lists the stations
    // in.
    combo->setCurrentIndex(combo->findText(QStringLiteral("Beta")));
    dialog->accept();
    const WorkerDialogAnswer answer = Get(chosen);
    EXPECT_EQ(answer.outcome, WorkerDialogOutcome::Accepted);
    EXPECT_EQ(answer.As<DestinationAnswer>()->station.GetAlias(), QStringLiteral("Beta"));

    std::atomic<bool> stop{false};
    // The same request with its stations, now for medium 3, so it gets a dialog of its own.
    request.mediaId = 3;
    auto stopped = AskAsync(request, &stop);
    QPointer<CChooseDestinationDlg> second = WaitForDialog<CChooseDestinationDlg>(broker, 3);
    ASSERT_NE(second, nullptr);
    stop = true;
    EXPECT_EQ(Get(stopped).outcome, WorkerDialogOutcome::Cancelled);
    EXPECT_TRUE(QTest::qWaitFor([&] { return second == nullptr; }));
}

TEST_F(StandardOpenersTest, TheQuestionIsAYesNoBoxWithPlainText)
{
    struct Case {
        QMessageBox::StandardButton button;
        WorkerDialogOutcome outcome;
    };
    for (const Case& c : {Case{QMessageBox::Yes, WorkerDialogOutcome::Accepted},
                          Case{QMessageBox::No, WorkerDialogOutcome::Rejected}}) {
        // The question holds markup; the box must show it literally, so its text equals the
        // request's text and its format is plain.
        const WorkerDialogRequest request{4, QuestionRequest{QStringLiteral("<b>DICOMDIR</b> found?")}};
        auto future = AskAsync(request);
        QPointer<QMessageBox> box = WaitForDialog<QMessageBox>(broker, 4);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->text(), request.As<QuestionRequest>()->text);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), QMessageBox::Question);
        // Yes must give Accepted and No Rejected.
        box->button(c.button)->click();
        EXPECT_EQ(Get(future).outcome, c.outcome);
        EXPECT_TRUE(QTest::qWaitFor([&] { return box == nullptr; }));
    }
}

TEST_F(StandardOpenersTest, TheWizardIsNotAvailableYet)
{
    // The standard openers give the wizard kind nothing to open, so the worker is answered
    // NotAvailable.
    WorkerDialogRequest request{0, WizardRequest{}};
    auto future = AskAsync(request);
    EXPECT_EQ(Get(future).outcome, WorkerDialogOutcome::NotAvailable);
}

} // namespace
