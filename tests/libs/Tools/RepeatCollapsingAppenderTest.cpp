#include "RepeatCollapsingAppender.h"

#include <gtest/gtest.h>

#include <dcmtk/oflog/oflog.h>

#include <string>
#include <utility>
#include <vector>

namespace {

namespace log4 = dcmtk::log4cplus;

// Keeps every event it gets as "LEVEL message".
class CollectingAppender : public log4::Appender
{
public:
    explicit CollectingAppender(std::vector<std::string>* lines) : m_lines(lines) {}
    ~CollectingAppender() override { destructorImpl(); }
    void close() override { closed = true; }

protected:
    void append(const log4::spi::InternalLoggingEvent& event) override
    {
        m_lines->push_back(std::string(event.getLogLevel() == log4::WARN_LOG_LEVEL ? "WARN " : "ERROR ") +
                           event.getMessage().c_str());
    }

private:
    std::vector<std::string>* m_lines;
};

struct Fixture
{
    std::vector<std::string> lines;
    log4::SharedAppenderPtr collapsing;
    OFLogger logger = OFLog::getLogger("tarnwick.test.collapse");

    Fixture()
    {
        collapsing = log4::SharedAppenderPtr(
            new tarnwick::RepeatCollapsingAppender(log4::SharedAppenderPtr(new CollectingAppender(&lines))));
        log4::Logger l = log4::Logger::getInstance("tarnwick.test.collapse");
        l.removeAllAppenders();
        l.setAdditivity(false);
        l.setLogLevel(log4::TRACE_LOG_LEVEL);
        l.addAppender(collapsing);
    }
    ~Fixture() { log4::Logger::getInstance("tarnwick.test.collapse").removeAllAppenders(); }
};

TEST(RepeatCollapsingAppender, RunOfIdenticalMessagesKeepsTheFirstFewAndCountsTheRest)
{
    Fixture f;
    for (int i = 0; i < 1000; ++i)
        OFLOG_WARN(f.logger, "Element length past the end");
    OFLOG_ERROR(f.logger, "File check failed");
    const std::vector<std::string> expected{
        "WARN Element length past the end", "WARN Element length past the end",
        "WARN Element length past the end", "WARN The previous message was repeated 997 more times",
        "ERROR File check failed"};
    EXPECT_EQ(f.lines, expected);
}

TEST(RepeatCollapsingAppender, OtherLevelOrTextEndsTheRunAndCloseWritesTheCount)
{
    Fixture f;
    const std::vector<std::pair<bool, std::string>> events{
        {false, "a"}, {true, "a"}, {false, "a"}, {false, "a"}, {false, "a"}, {false, "a"}, {false, "a"}};
    for (const auto& [error, text] : events) {
        if (error)
            OFLOG_ERROR(f.logger, text);
        else
            OFLOG_WARN(f.logger, text);
    }
    f.collapsing->close();
    const std::vector<std::string> expected{"WARN a", "ERROR a", "WARN a", "WARN a", "WARN a",
                                            "WARN The previous message was repeated 2 more times"};
    EXPECT_EQ(f.lines, expected);
}

} // namespace
