// The database log switch: every failure is logged as an error; the switch governs the rest.
#include "TarnwickStatusTestSupport.h"

#include "Dicom/Model/DcmMediaContent.h"

#include "ContentTreeBuilder.h"

#include <csignal>
#include <sys/resource.h>

using statustest::LogCapture;
using statustest::RawDb;
using statustest::TarnwickStatusTest;

namespace {

bool Contains(const std::vector<std::string>& messages, const std::string& text)
{
    for (const auto& message : messages)
        if (message.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST_F(TarnwickStatusTest, MessagesFollowTheLogSwitchButFailedWritesAreAlwaysLogged)
{
    LogCapture log;
    auto& status = Status(); // initialised with the switch off
    status.SetLogging(false);
    ASSERT_TRUE(status.AddNewMedia(1, "/media/cd", false));
    EXPECT_TRUE(log->Messages().empty());
    // A write that fails is an error whatever the switch says, and says why.
    EXPECT_FALSE(status.AddNewMedia(1, "/media/cd", false));
    const auto off = log->Messages();
    EXPECT_EQ(log->Messages(OFLogger::ERROR_LOG_LEVEL), off); // nothing but errors
    EXPECT_TRUE(Contains(off, "<DB>: failed to execute query (UNIQUE constraint failed: media.id)"));
    EXPECT_TRUE(Contains(off, "Registration of media '1' not written"));

    status.SetLogging(true);
    ASSERT_TRUE(status.SetMediaFinishedError(1));
    EXPECT_FALSE(status.AddNewMedia(1, QString::fromUtf8("/media/%s%n ü"), false));
    // A reader opens and closes a connection of its own.
    sMediaInfo info;
    ASSERT_TRUE(status.GetMediaInfo(1, info, nullptr, nullptr));
    const auto messages = log->Messages();
    EXPECT_TRUE(Contains(messages, "<DB>: Database opened at " + DbPath()));
    EXPECT_TRUE(Contains(messages, "<DB>: Set media status to FINISHED ERROR"));
    EXPECT_TRUE(Contains(messages, "<DB>: Register new media '1' in database"));
    EXPECT_TRUE(Contains(messages, "<DB>: Database closed"));
    status.SetLogging(false);
}

TEST_F(TarnwickStatusTest, FailedFileWriteSaysTheSystemsReason)
{
    auto& status = Status();
    ASSERT_TRUE(status.AddNewMedia(1, "/media/cd", false));
    LogCapture log;
    // Files of this process may not grow past 64 KiB: the log of a large tree cannot be written.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    DcmMediaContent content(1, {});
    statustest::BuildLargeTree(content, 2000);
    const bool stored = status.AddContent(1, &content);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);

    EXPECT_FALSE(stored);
    EXPECT_TRUE(log->Contains("File too large")) << ::testing::PrintToString(log->Messages());
    EXPECT_TRUE(log->Contains("Content of media '1' not written"));
    // Nothing of the tree, and the file still sound.
    RawDb db(DbPath());
    EXPECT_EQ(db.Count("SELECT COUNT(*) FROM instances"), 0);
    EXPECT_EQ(db.Value("PRAGMA integrity_check"), "ok");
    EXPECT_TRUE(status.SetMediaFinished(1));
}
