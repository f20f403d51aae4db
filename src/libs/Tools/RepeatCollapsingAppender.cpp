#include "RepeatCollapsingAppender.h"

#include "TarnwickLog.h"

#include <string>

namespace tarnwick {

namespace log4 = dcmtk::log4cplus;

namespace {

// Written for every file whose meta header carries a group length once the program has asked the
// toolkit to ignore it (half of a large import's log).
const char* const kToolkitChatter[] = {
    "DcmMetaInfo: Ignoring Group Length of Meta Information Header",
};

} // namespace

bool IsToolkitChatter(const log4::tstring& logger, const log4::tstring& message)
{
    if (logger.compare(0, 6, "dcmtk.") != 0)
        return false;
    for (const char* chatter : kToolkitChatter) {
        if (message == chatter)
            return true;
    }
    return false;
}

RepeatCollapsingAppender::RepeatCollapsingAppender(log4::SharedAppenderPtr target) : m_target(std::move(target)) {}

RepeatCollapsingAppender::~RepeatCollapsingAppender()
{
    destructorImpl();
}

void RepeatCollapsingAppender::close()
{
    // Called with the appender's lock held (by destructorImpl or the logger's shutdown).
    FlushSuppressed();
    if (m_target.get())
        m_target->close();
    closed = true;
}

void RepeatCollapsingAppender::append(const log4::spi::InternalLoggingEvent& event)
{
    // doAppend holds this appender's lock, so the run state needs no lock of its own.
    if (!m_target.get())
        return;
    if (event.getLogLevel() > log4::DEBUG_LOG_LEVEL && IsToolkitChatter(event.getLoggerName(), event.getMessage())) {
        // The program logger's level of the moment: the user's choice in the options.
        if (Log().getLogLevel() > log4::DEBUG_LOG_LEVEL)
            return;
        log4::spi::InternalLoggingEvent lowered(event.getLoggerName(), log4::DEBUG_LOG_LEVEL, event.getMessage(),
                                                event.getFile().c_str(), event.getLine());
        lowered.setFunction(event.getFunction());
        Collapse(lowered);
        return;
    }
    Collapse(event);
}

void RepeatCollapsingAppender::Collapse(const log4::spi::InternalLoggingEvent& event)
{
    const bool same = m_runLength > 0 && event.getLogLevel() == m_lastLevel &&
                      event.getLoggerName() == m_lastLogger && event.getMessage() == m_lastMessage;
    if (same) {
        ++m_runLength;
        if (m_runLength > kShownOfRun) {
            ++m_suppressed;
            return;
        }
    } else {
        FlushSuppressed();
        m_lastLevel = event.getLogLevel();
        m_lastLogger = event.getLoggerName();
        m_lastMessage = event.getMessage();
        m_runLength = 1;
    }
    m_target->doAppend(event);
}

void RepeatCollapsingAppender::FlushSuppressed()
{
    if (m_suppressed == 0 || !m_target.get())
        return;
    const std::string text = "The previous message was repeated " + std::to_string(m_suppressed) + " more times";
    const log4::spi::InternalLoggingEvent summary(m_lastLogger, m_lastLevel, text.c_str(), __FILE__, __LINE__);
    m_suppressed = 0;
    m_target->doAppend(summary);
}

} // namespace tarnwick
