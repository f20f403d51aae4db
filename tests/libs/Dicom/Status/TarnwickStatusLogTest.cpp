// The database log switch: every status-database message follows it, whatever the logger's level.
#include "TarnwickStatusTestSupport.h"

#include "TarnwickLog.h"

#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <mutex>

using statustest::TarnwickStatusTest;

namespace {

class CapturingAppender : public dcmtk::log4cplus::Appender {
public:
    ~CapturingAppender() override { destructorImpl(); }
    void close() override {}
    std::vector<std::string> Messages()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_messages;
    }

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_messages.emplace_back(event.getMessage().c_str());
    }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

bool Contains(const std::vector<std::string>& messages, const std::string& text)
{
    for (const auto& message : messages)
        if (message.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST_F(TarnwickStatusTest, MessagesFollowTheLogSwitch)
{
    auto* appender = new CapturingAppender;
    dcmtk::log4cplus::SharedAppenderPtr shared(appender);
    tarnwick::Log().addAppender(shared);
    tarnwick::Log().setLogLevel(OFLogger::TRACE_LOG_LEVEL);

    auto& status = Status(); // initialised with the switch off
    status.SetLogging(false);
    ASSERT_TRUE(status.AddNewMedia(1, "/media/cd", false));
    EXPECT_FALSE(status.AddNewMedia(1, "/media/cd", false));
    EXPECT_TRUE(appender->Messages().empty());

    status.SetLogging(true);
    ASSERT_TRUE(status.SetMediaFinishedError(1));
    EXPECT_FALSE(status.AddNewMedia(1, QString::fromUtf8("/media/%s%n ü"), false));
    // A reader opens and closes a connection of its own.
    sMediaInfo info;
    ASSERT_TRUE(status.GetMediaInfo(1, info, nullptr, nullptr));
    const auto messages = appender->Messages();
    EXPECT_TRUE(Contains(messages, "<DB>: Database opened at " + DbPath()));
    EXPECT_TRUE(Contains(messages, "<DB>: Set media status to FINISHED ERROR"));
    EXPECT_TRUE(Contains(messages, "<DB>: Register new media '1' in database"));
    EXPECT_TRUE(Contains(messages, "<DB>: failed to execute query (UNIQUE constraint failed: media.id)"));
    EXPECT_TRUE(Contains(messages, "<DB>: Database closed"));

    status.SetLogging(false);
    tarnwick::Log().removeAppender(shared);
}
