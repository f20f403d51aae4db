#include "RepeatCollapsingAppender.h"

#include <string>

namespace tarnwick {

namespace log4 = dcmtk::log4cplus;

RepeatCollapsingAppender::RepeatCollapsingAppender(log4::SharedAppenderPtr target)
    : m_target(std::move(target))
{
}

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
