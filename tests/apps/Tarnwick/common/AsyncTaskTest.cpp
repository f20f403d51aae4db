#include "common/AsyncTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>
#include <vector>

namespace tarnwick::app {
namespace {

TEST(AsyncTaskTest, CallsBackOnTheContextsThreadWithTheResult)
{
    QObject context;
    std::atomic<QThread*> workThread{nullptr};
    QThread* callbackThread = nullptr;
    int result = 0;
    AsyncTask::RunThenCallback(
        &context,
        [&workThread] {
            workThread = QThread::currentThread();
            return 42;
        },
        [&](int value) {
            callbackThread = QThread::currentThread();
            result = value;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return result != 0; }, 5000));
    EXPECT_EQ(result, 42);
    EXPECT_EQ(callbackThread, context.thread());
    EXPECT_NE(workThread.load(), context.thread());
}

TEST(AsyncTaskTest, AnObjectGoneWhileItsWorkRunsIsNotCalledBackAndDoesNotWait)
{
    auto release = std::make_shared<QSemaphore>();
    auto ended = std::make_shared<std::atomic_bool>(false);
    bool called = false;
    {
        QObject context;
        AsyncTask::RunThenCallback(
            &context,
            [release, ended] {
                release->acquire(); // holds the work until the object is gone
                ended->store(true);
            },
            [&called] { called = true; });
    } // the object goes while its work still runs: no wait here
    release->release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended->load(); }, 5000));
    ASSERT_TRUE(AsyncTask::WaitForIdle(5000));
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
}

// The exit waits for work that was not cancelled, also work given a flag not (yet) set and work
// started on the pool without one; work whose flag is set does not hold it, running or not.
TEST(AsyncTaskTest, TheExitWaitsForWorkThatWasNotCancelledOnly)
{
    using AsyncTask::ExitWait;
    ASSERT_TRUE(AsyncTask::WaitForIdle(30000));
    const struct {
        const char* name;
        int flagged;   // work given its flag
        int cancelled; // of it, the flag set before the wait
        int unflagged; // work given no flag
        ExitWait expected;
    } cases[] = {
        {"nothing runs", 0, 0, 0, ExitWait::Idle},
        {"cancelled", 2, 2, 0, ExitWait::OnlyCancelled},
        {"one of two cancelled", 2, 1, 0, ExitWait::Busy},
        {"not cancelled", 1, 0, 0, ExitWait::Busy},
        {"cancelled beside work without a flag", 1, 1, 1, ExitWait::Busy},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto release = std::make_shared<QSemaphore>();
        auto started = std::make_shared<QSemaphore>();
        std::vector<AsyncTask::CancelToken> tokens;
        QObject context;
        for (int i = 0; i < c.flagged + c.unflagged; ++i) {
            AsyncTask::CancelToken token;
            if (i < c.flagged)
                tokens.push_back(token = AsyncTask::MakeCancelToken());
            AsyncTask::RunThenCallback(
                &context,
                [release, started] {
                    started->release();
                    release->acquire();
                },
                [] {}, token);
        }
        ASSERT_TRUE(started->tryAcquire(c.flagged + c.unflagged, 30000));
        for (int i = 0; i < c.cancelled; ++i)
            tokens[static_cast<size_t>(i)]->store(true);
        EXPECT_EQ(AsyncTask::WaitForExit(200), c.expected);
        release->release(c.flagged + c.unflagged);
        ASSERT_TRUE(AsyncTask::WaitForIdle(30000));
        EXPECT_EQ(AsyncTask::WaitForExit(200), ExitWait::Idle);
    }
}

} // namespace
} // namespace tarnwick::app
