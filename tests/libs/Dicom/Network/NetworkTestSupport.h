#pragma once
// Peers and log capture shared by the network tests.
#include "PeerProcess.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace nettest {

inline constexpr const char* kOwnAe = "TARNWICK";
inline constexpr const char* kLocalHost = "127.0.0.1";

// storescp on a free port (Verification and storage), extra options before the port.
std::unique_ptr<testsupport::PeerProcess> StartStorescp(std::vector<std::string> options = {});
// The tests' own peer (TestPeer.cpp) with the given options.
std::unique_ptr<testsupport::PeerProcess> StartTestPeer(std::vector<std::string> options = {});

// Waits (at most ten seconds) until the peer has printed text; true when it did.
bool WaitForOutput(const testsupport::PeerProcess& peer, const std::string& text);

// Collects every message of the program logger, at every level, while it exists.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> Messages() const;
    bool Contains(const std::string& part) const;

    struct Shared {
        std::mutex mutex;
        std::vector<std::string> messages;
    };

private:
    std::shared_ptr<Shared> m_shared;
    void* m_appender = nullptr; // the oflog appender, kept opaque here
    int m_oldLevel = 0;
};

} // namespace nettest
