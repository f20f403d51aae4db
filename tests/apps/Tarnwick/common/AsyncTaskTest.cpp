#include "common/AsyncTask.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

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

} // namespace
} // namespace tarnwick::app
