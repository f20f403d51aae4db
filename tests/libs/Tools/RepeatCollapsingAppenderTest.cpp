/*
 * Puts a tarnwick::RepeatCollapsingAppender in front of an appender that only records, on a logger
 * of its own, then logs through the toolkit's OFLog and compares the recorded "LEVEL message"
 * lines. A run of identical events keeps its first three and then one count line. The count is
 * written when an event of another level or text arrives, or when close() is called. The last test
 * loads real files and checks that the toolkit's group-length note is shown only as DEBUG, and
 * only when the program logs at DEBUG, while real warnings pass unchanged.
 */
#include "RepeatCollapsingAppender.h"
#include "TarnwickLog.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcobject.h>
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
    // log4cplus appenders call destructorImpl from their own destructor so that closing happens
    // while the derived object still exists.
    ~CollectingAppender() override { destructorImpl(); }
    void close() override { closed = true; }

protected:
    void append(const log4::spi::InternalLoggingEvent& event) override
    {
        m_lines->push_back(std::string(log4::getLogLevelManager().toString(event.getLogLevel()).c_str()) + " " +
                           event.getMessage().c_str());
    }

private:
    // Points into Fixture::lines, which is declared before collapsing and so outlives the appender
    // chain that writes to it.
    std::vector<std::string>* m_lines;
};

struct Fixture
{
    std::vector<std::string> lines;
    log4::SharedAppenderPtr collapsing;
    std::string name;
    OFLogger logger;

    explicit Fixture(const char* loggerName = "tarnwick.test.collapse",
                     log4::LogLevel loggerLevel = log4::TRACE_LOG_LEVEL)
        : name(loggerName), logger(OFLog::getLogger(loggerName))
    {
        // Kept as a member so that a test can call close() to flush a pending count.
        collapsing = log4::SharedAppenderPtr(
            new tarnwick::RepeatCollapsingAppender(log4::SharedAppenderPtr(new CollectingAppender(&lines))));
        log4::Logger l = log4::Logger::getInstance(name.c_str());
        // Removing the other appenders and turning additivity off makes this chain the only
        // receiver, so parent loggers neither duplicate nor swallow lines.
        l.removeAllAppenders();
        l.setAdditivity(false);
        l.setLogLevel(loggerLevel);
        l.addAppender(collapsing);
    }
    ~Fixture()
    {
        // Loggers live in a global registry: this resets the name so that the next Fixture on it
        // starts clean.
        log4::Logger l = log4::Logger::getInstance(name.c_str());
        l.removeAllAppenders();
        l.setAdditivity(true);
        l.setLogLevel(log4::NOT_SET_LOG_LEVEL);
    }
};

TEST(RepeatCollapsingAppender, RunOfIdenticalMessagesKeepsTheFirstFewAndCountsTheRest)
{
    Fixture f;
    // 1000 equal warnings give 3 shown plus "repeated 997 more times"; the ERROR ends the run, so
    // the count comes before it.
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
    // The ERROR between the first two "a" events ends a run of one, so no count appears. The five
    // later WARNs show three, and the last two are counted only by close(), since nothing follows
    // them.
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

// The toolkit's note for every file with a meta header group length, once the program asked it to
// ignore that length: half of a large import's log.
TEST(RepeatCollapsingAppender, ToolkitNotesOnEveryFileAreLoweredToDebugAndRealWarningsStay)
{
    const bool ignoring = dcmIgnoreFileMetaInformationGroupLength.get();
    const log4::LogLevel programLevelBefore = tarnwick::Log().getLogLevel();
    // The program's setting and level are global; both are saved above and restored at the end.
    dcmIgnoreFileMetaInformationGroupLength.set(true);
    for (const log4::LogLevel programLevel : {log4::INFO_LOG_LEVEL, log4::DEBUG_LOG_LEVEL}) {
        SCOPED_TRACE(programLevel);
        tarnwick::Log().setLogLevel(programLevel); // the user's choice in the options
        // The toolkit's loggers pass WARN and above, as the program sets them.
        Fixture f("dcmtk.dcmdata", log4::WARN_LOG_LEVEL);
        for (const char* file : {"test_files/CT_small.dcm", "test_files/MR_small.dcm", "test_files/rtplan.dcm"}) {
            DcmFileFormat format;
            ASSERT_TRUE(format.loadFile(testsupport::PydicomFile(file).c_str()).good()) << file;
            // A real warning of the toolkit between the files.
            OFLOG_WARN(f.logger, "DcmItem: Length of element (7fe0,0010) is odd");
        }
        // Logged to another logger, so it never reaches f.lines.
        OFLOG_WARN(OFLog::getLogger("tarnwick.test.other"), "not ours to lower");
        const std::string note = "DcmMetaInfo: Ignoring Group Length of Meta Information Header";
        std::vector<std::string> expected;
        // For each file, the note (only at DEBUG) comes before its warning. That gives 3 lines at
        // INFO and 6 at DEBUG, and three equal WARNs stay within the kept three.
        for (int i = 0; i < 3; ++i) {
            if (programLevel == log4::DEBUG_LOG_LEVEL)
                expected.push_back("DEBUG " + note);
            expected.push_back("WARN DcmItem: Length of element (7fe0,0010) is odd");
        }
        EXPECT_EQ(f.lines, expected);
    }
    dcmIgnoreFileMetaInformationGroupLength.set(ignoring);
    tarnwick::Log().setLogLevel(programLevelBefore);
    // Lowering depends on the logger name as well as the text.
    EXPECT_FALSE(tarnwick::IsToolkitChatter("tarnwick", "DcmMetaInfo: Ignoring Group Length of Meta Information Header"))
        << "only the toolkit's own notes are lowered";
}

} // namespace
