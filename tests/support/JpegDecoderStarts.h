#pragma once
// Whether the toolkit's JPEG decoder set to work: its libjpeg traces "Start of Image" on the logger
// "dcmtk.dcmjpeg" at DEBUG as it begins to read a stream, after the toolkit has allocated the
// decoded image. While a DecoderStarts exists that logger passes DEBUG and the starts are
// counted; its level is put back after. Make it once the checked decoders are registered (a
// DcmConverter exists): they take the logger's level as they find it then. Header-only.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/oflog/appender.h>
#include <dcmtk/oflog/logger.h>
#include <dcmtk/oflog/spi/logevent.h>

#include <atomic>
#include <cstring>
#include <memory>

namespace jpegtrace {

class DecoderStarts {
public:
    DecoderStarts() : m_count(std::make_shared<std::atomic<int>>(0))
    {
        dcmtk::log4cplus::Logger logger = dcmtk::log4cplus::Logger::getInstance("dcmtk.dcmjpeg");
        m_level = logger.getLogLevel();
        auto* appender = new Appender(m_count);
        appender->setName(kName);
        logger.addAppender(dcmtk::log4cplus::SharedAppenderPtr(appender));
        logger.setLogLevel(dcmtk::log4cplus::DEBUG_LOG_LEVEL);
    }
    ~DecoderStarts()
    {
        dcmtk::log4cplus::Logger logger = dcmtk::log4cplus::Logger::getInstance("dcmtk.dcmjpeg");
        logger.removeAppender(kName);
        logger.setLogLevel(m_level);
    }
    DecoderStarts(const DecoderStarts&) = delete;
    DecoderStarts& operator=(const DecoderStarts&) = delete;

    int Count() const { return m_count->load(); }

private:
    static constexpr const char* kName = "tarnwick-test-decoder-starts";

    class Appender : public dcmtk::log4cplus::Appender {
    public:
        explicit Appender(std::shared_ptr<std::atomic<int>> count) : m_count(std::move(count)) {}
        ~Appender() override { destructorImpl(); }
        void close() override { closed = true; }

    protected:
        void append(const dcmtk::log4cplus::spi::InternalLoggingEvent& event) override
        {
            if (std::strcmp(event.getMessage().c_str(), "Start of Image") == 0)
                ++*m_count;
        }

    private:
        std::shared_ptr<std::atomic<int>> m_count;
    };

    std::shared_ptr<std::atomic<int>> m_count;
    dcmtk::log4cplus::LogLevel m_level = dcmtk::log4cplus::NOT_SET_LOG_LEVEL;
};

} // namespace jpegtrace
