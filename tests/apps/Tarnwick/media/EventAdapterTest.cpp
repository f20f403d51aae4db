// The event adapter adds up a transfer's per-instance counts and status changes and passes them
// on together; every other message passes them on first, so the signals keep the messages' order.
#include "media/TarnwickEventAdapter.h"

#include "TarnwickMessages.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include <string>
#include <vector>

using namespace tarnwick::app;

namespace {

// The adapter's signals as one list of "name value" texts, in the order they came.
struct SignalLog {
    explicit SignalLog(TarnwickEventAdapter& adapter)
    {
        QObject::connect(&adapter, &TarnwickEventAdapter::filesTransferred, &adapter,
                         [this](int count) { told.push_back("files " + std::to_string(count)); });
        QObject::connect(&adapter, &TarnwickEventAdapter::mediaStatusChanged, &adapter,
                         [this](int id) { told.push_back("status " + std::to_string(id)); });
        QObject::connect(&adapter, &TarnwickEventAdapter::errorsAdded, &adapter,
                         [this](int count) { told.push_back("errors " + std::to_string(count)); });
        QObject::connect(&adapter, &TarnwickEventAdapter::workerEnded, &adapter,
                         [this](int id) { told.push_back("ended " + std::to_string(id)); });
    }
    std::vector<std::string> told;
};

TEST(EventAdapterTest, TransferCountsAndStatusChangesArriveAddedUp)
{
    TarnwickEventAdapter adapter;
    SignalLog log(adapter);
    using namespace tarnwick;
    for (int i = 0; i < 1000; ++i) {
        PostMessage(&adapter, WM_TRANSFERREDFILES_ADD, 0, 1);
        if (i % 2 == 1)
            PostMessage(&adapter, WM_MEDIA_STATUS_UPDATE, 0, 3);
    }
    PostMessage(&adapter, WM_MEDIA_STATUS_UPDATE, 0, 4);
    PostMessage(&adapter, WM_TRANSFERREDFILES_ADD, 0, 0); // adds nothing
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.told.empty(); }, 5000));
    const std::vector<std::string> expected = {"files 1000", "status 3", "status 4"};
    EXPECT_EQ(log.told, expected);
}

TEST(EventAdapterTest, OtherMessagesComeAfterWhatWasAddedUpBeforeThem)
{
    TarnwickEventAdapter adapter;
    SignalLog log(adapter);
    using namespace tarnwick;
    PostMessage(&adapter, WM_TRANSFERREDFILES_ADD, 0, 2);
    PostMessage(&adapter, WM_MEDIA_STATUS_UPDATE, 0, 5);
    PostMessage(&adapter, WM_ERRORS_ADD, 0, 1);
    PostMessage(&adapter, WM_MEDIA_STATUS_UPDATE, 0, 5);
    PostMessage(&adapter, WM_MEDIATHREAD_ENDED, 5);
    QCoreApplication::processEvents();
    // Nothing is left waiting once the worker's end was told.
    const std::vector<std::string> expected = {"files 2", "status 5", "errors 1", "status 5", "ended 5"};
    EXPECT_EQ(log.told, expected);
}

} // namespace
