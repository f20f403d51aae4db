#include "NetworkTestSupport.h"

#include "Tools/TarnwickLog.h"

#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <chrono>
#include <thread>

namespace nettest {

using testsupport::PeerProcess;

std::unique_ptr<PeerProcess> StartStorescp(std::vector<std::string> options)
{
    options.insert(options.begin(), {"--aetitle", "STORESCP"});
    options.push_back("{port}");
    return std::make_unique<PeerProcess>(testsupport::ToolPath("storescp"), options);
}

std::unique_ptr<PeerProcess> StartTestPeer(std::vector<std::string> options)
{
    options.insert(options.begin(), {"--port", "{port}"});
    return std::make_unique<PeerProcess>(TARNWICK_TEST_PEER, options);
}

bool WaitForOutput(const PeerProcess& peer, const std::string& text)
{
    for (int i = 0; i < 1000; ++i) {
        if (peer.output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

namespace {

class CaptureAppender : public dcmtk::log4cplus::Appender {
public:
    explicit CaptureAppender(std::shared_ptr<LogCapture::Shared> shared) : m_shared(std::move(shared)) {}
    ~CaptureAppender() override { destructorImpl(); }
    void close() override {}

protected:
    void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->messages.emplace_back(event.getMessage().c_str());
    }

private:
    std::shared_ptr<LogCapture::Shared> m_shared;
};

} // namespace

LogCapture::LogCapture() : m_shared(std::make_shared<Shared>())
{
    OFLogger& log = tarnwick::Log();
    m_oldLevel = log.getLogLevel();
    log.setLogLevel(dcmtk::log4cplus::TRACE_LOG_LEVEL);
    auto* appender = new CaptureAppender(m_shared);
    appender->setName("tarnwick-test-capture");
    log.addAppender(dcmtk::log4cplus::SharedAppenderPtr(appender));
    m_appender = appender;
}

LogCapture::~LogCapture()
{
    OFLogger& log = tarnwick::Log();
    log.removeAppender("tarnwick-test-capture");
    log.setLogLevel(m_oldLevel);
}

std::vector<std::string> LogCapture::Messages() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->messages;
}

bool LogCapture::Contains(const std::string& part) const
{
    for (const auto& message : Messages()) {
        if (message.find(part) != std::string::npos)
            return true;
    }
    return false;
}

} // namespace nettest
