#pragma once
// Collects every message of the program logger, at every level, while it exists.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The messages alone, and as "LEVEL message" lines.
    std::vector<std::string> Messages() const;
    std::vector<std::string> Lines() const;
    // Whether a message holds part.
    bool Contains(const std::string& part) const;
    // How many "LEVEL message" lines hold part.
    int Count(const std::string& part) const;

    struct Shared {
        std::mutex mutex;
        std::vector<std::string> messages;
        std::vector<std::string> lines;
    };

private:
    std::shared_ptr<Shared> m_shared;
    int m_oldLevel = 0;
};

} // namespace testsupport
