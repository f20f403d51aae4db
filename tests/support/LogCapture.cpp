/*
 * While a LogCapture lives, it lowers the program logger to TRACE and attaches a named appender.
 * The appender records each event into the Shared block twice: as the bare message and as "LEVEL
 * message". The appender holds its own shared_ptr to Shared, so its writes stay valid whatever the
 * order of teardown. The destructor removes the appender by name and restores the saved level.
 * Readers copy a vector under the mutex.
 */
#include "LogCapture.h"

#include "Tools/TarnwickLog.h"

#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/spi/logevent.h>

namespace testsupport {

namespace {

class CaptureAppender : public dcmtk::log4cplus::Appender {
public:
    explicit CaptureAppender(std::shared_ptr<LogCapture::Shared> shared) : m_shared(std::move(shared)) {}
    ~CaptureAppender() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
    {
        const auto level = dcmtk::log4cplus::getLogLevelManager().toString(event.getLogLevel());
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->messages.emplace_back(event.getMessage().c_str());
        m_shared->lines.push_back(std::string(level.c_str()) + " " + event.getMessage().c_str());
    }

private:
    std::shared_ptr<LogCapture::Shared> m_shared;
};

constexpr const char* kAppenderName = "tarnwick-test-capture";

} // namespace

LogCapture::LogCapture() : m_shared(std::make_shared<Shared>())
{
    OFLogger& log = tarnwick::Log();
    m_oldLevel = log.getLogLevel();
    log.setLogLevel(dcmtk::log4cplus::TRACE_LOG_LEVEL);
    // SharedAppenderPtr takes ownership of the raw pointer.
    auto* appender = new CaptureAppender(m_shared);
    appender->setName(kAppenderName);
    log.addAppender(dcmtk::log4cplus::SharedAppenderPtr(appender));
}

LogCapture::~LogCapture()
{
    OFLogger& log = tarnwick::Log();
    log.removeAppender(kAppenderName);
    log.setLogLevel(m_oldLevel);
}

std::vector<std::string> LogCapture::Messages() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->messages;
}

std::vector<std::string> LogCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->lines;
}

bool LogCapture::Contains(const std::string& part) const
{
    // The search runs over a copy, so the lock is not held during it.
    for (const std::string& message : Messages()) {
        if (message.find(part) != std::string::npos)
            return true;
    }
    return false;
}

int LogCapture::Count(const std::string& part) const
{
    int count = 0;
    for (const std::string& line : Lines())
        count += line.find(part) != std::string::npos ? 1 : 0;
    return count;
}

} // namespace testsupport
