#pragma once
// An appender in front of the log file that collapses runs of identical messages. The toolkit
// can write one warning per element of a damaged file, millions of times over; the file keeps the
// first few of a run and then one line that says how many more there were.
//
// The toolkit also warns about things that are no fault of the file, for nearly every file it
// reads (that it ignores a meta header group length, as the program asked it to): those notes are
// lowered to DEBUG, and written only while the program logger ("tarnwick") is at DEBUG or below.
// Every other warning stays as it is.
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
    void Collapse(const dcmtk::log4cplus::spi::InternalLoggingEvent& event);
    void FlushSuppressed();

    dcmtk::log4cplus::SharedAppenderPtr m_target;
    dcmtk::log4cplus::tstring m_lastLogger;
    dcmtk::log4cplus::tstring m_lastMessage;
    dcmtk::log4cplus::LogLevel m_lastLevel = dcmtk::log4cplus::NOT_SET_LOG_LEVEL;
    unsigned long m_runLength = 0;
    unsigned long m_suppressed = 0;
};

// Whether a toolkit message is one of its per-file notes that say nothing about the file.
bool IsToolkitChatter(const dcmtk::log4cplus::tstring& logger, const dcmtk::log4cplus::tstring& message);

} // namespace tarnwick
