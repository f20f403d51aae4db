#pragma once
// An appender in front of the log file that collapses runs of identical messages. The toolkit
// can write one warning per element of a damaged file, millions of times over; the file keeps the
// first few of a run and then one line that says how many more there were.
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/spi/logevent.h>

namespace tarnwick {

class RepeatCollapsingAppender : public dcmtk::log4cplus::Appender
{
public:
    // Messages of a run written before the rest are only counted.
    static constexpr unsigned kShownOfRun = 3;

    explicit RepeatCollapsingAppender(dcmtk::log4cplus::SharedAppenderPtr target);
    ~RepeatCollapsingAppender() override;

    void close() override;

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override;

private:
    void FlushSuppressed();

    dcmtk::log4cplus::SharedAppenderPtr m_target;
    dcmtk::log4cplus::tstring m_lastLogger;
    dcmtk::log4cplus::tstring m_lastMessage;
    dcmtk::log4cplus::LogLevel m_lastLevel = dcmtk::log4cplus::NOT_SET_LOG_LEVEL;
    unsigned long m_runLength = 0;
    unsigned long m_suppressed = 0;
};

} // namespace tarnwick
