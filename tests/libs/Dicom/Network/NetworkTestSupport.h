#pragma once
// Peers and log capture shared by the network tests.
#include "LogCapture.h"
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

using testsupport::LogCapture;

} // namespace nettest
