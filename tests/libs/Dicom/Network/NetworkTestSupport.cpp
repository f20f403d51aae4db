/*
 * Starts the network tests' peer processes, storescp and the tests' own peer, and polls a peer's
 * printed output until a given text appears.
 */
#include "NetworkTestSupport.h"



#include <chrono>
#include <thread>

namespace nettest {

using testsupport::PeerProcess;

std::unique_ptr<PeerProcess> StartStorescp(std::vector<std::string> options)
{
    // The caller's options end up between the title and the "{port}" placeholder appended last.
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
    // 1000 polls 10 ms apart bound the wait at about ten seconds, plus the time each read of the
    // output takes.
    for (int i = 0; i < 1000; ++i) {
        if (peer.output().find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

} // namespace nettest
