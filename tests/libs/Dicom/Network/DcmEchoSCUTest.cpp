// The verification client and the association layer against real peers on 127.0.0.1.
#include "Dicom/Network/DcmEchoSCU.h"
#include "NetworkTestSupport.h"

#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dul.h>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <thread>

using namespace nettest;
using testsupport::PeerProcess;

namespace {

#define ASSERT_PEER_STARTED(peer) ASSERT_TRUE((peer)->started()) << "peer did not start: " << (peer)->output()

bool EchoOnce(DcmEchoSCU& scu, Uint16 port, Sint32 dimseTimeout = 0)
{
    return scu.Echo("ANYSCP", kLocalHost, port, kOwnAe, 16384, 30, dimseTimeout);
}

TEST(DcmEchoSCUTest, StorescpAnswersWithSuccessAndTheAssociationIsReleased)
{
    auto peer = StartStorescp();
    ASSERT_PEER_STARTED(peer);
    LogCapture log;
    DcmEchoSCU scu;
    EXPECT_TRUE(EchoOnce(scu, peer->port()));
    EXPECT_EQ(scu.GetLastStatus(), 0x0000);
    EXPECT_FALSE(scu.IsAssociated());
    EXPECT_TRUE(log.Contains("Received C-ECHO response [Status: 0x0000: Success]"));
    EXPECT_TRUE(log.Contains("Release association from ANYSCP"));
    // The same client opens a further association after the release.
    EXPECT_TRUE(EchoOnce(scu, peer->port()));
}

TEST(DcmEchoSCUTest, RefusedAssociationFailsAndLeavesNothingOpen)
{
    auto peer = StartStorescp({"--refuse"});
    ASSERT_PEER_STARTED(peer);
    LogCapture log;
    DcmEchoSCU scu;
    EXPECT_FALSE(EchoOnce(scu, peer->port()));
    EXPECT_FALSE(scu.IsAssociated());
    EXPECT_TRUE(log.Contains("'ANYSCP' rejected the association request"));
    EXPECT_TRUE(log.Contains("Can not connect to ANYSCP@127.0.0.1:" + std::to_string(peer->port())));
}

TEST(DcmEchoSCUTest, NothingListeningOnThePortFails)
{
    const Uint16 port = testsupport::FreeLocalPort();
    ASSERT_NE(port, 0);
    DcmEchoSCU scu;
    EXPECT_FALSE(EchoOnce(scu, port));
    EXPECT_FALSE(scu.IsAssociated());
}

TEST(DcmEchoSCUTest, HostThatDoesNotResolveFails)
{
    DcmEchoSCU scu;
    EXPECT_FALSE(scu.Echo("ANYSCP", "no-such-host.invalid", 104, kOwnAe, 16384, 30, 0));
    EXPECT_FALSE(scu.IsAssociated());
}

// Success and warnings pass the test; a failure status does not, although the exchange
// itself completed.
TEST(DcmEchoSCUTest, ResponseStatusDecidesTheResult)
{
    struct Case {
        const char* status;
        Uint16 value;
        bool expected;
        const char* logged;
    };
    const Case cases[] = {
        {"0000", 0x0000, true, "[Status: 0x0000: Success]"},
        {"B000", 0xB000, true, "[Status: 0xb000 - Warning]"},
        {"0107", 0x0107, true, "[Status: 0x0107 - Warning]"},
        {"C000", 0xC000, false, "[Status: 0xc000"},
        {"A700", 0xA700, false, "[Status: 0xa700"},
        {"0211", 0x0211, false, "[Status: 0x0211"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        auto peer = StartTestPeer({"--echo-status", c.status});
        ASSERT_PEER_STARTED(peer);
        LogCapture log;
        DcmEchoSCU scu;
        EXPECT_EQ(EchoOnce(scu, peer->port()), c.expected);
        EXPECT_EQ(scu.GetLastStatus(), c.value);
        EXPECT_TRUE(log.Contains(c.logged));
        EXPECT_FALSE(scu.IsAssociated());
        // A completed exchange ends with an orderly release, whatever the status.
        EXPECT_TRUE(WaitForOutput(*peer, "RELEASE")) << peer->output();
    }
}

TEST(DcmEchoSCUTest, EveryEchoTakesTheNextMessageId)
{
    auto peer = StartTestPeer();
    ASSERT_PEER_STARTED(peer);
    DcmEchoSCU scu;
    ASSERT_TRUE(scu.RequestAssociation(kOwnAe, "TESTPEER", kLocalHost, peer->port()).good());
    const Uint16 first = scu.GetAssociation()->nextMsgID;
    EXPECT_TRUE(scu.SendEcho(0).good());
    EXPECT_TRUE(scu.SendEcho(0).good());
    scu.ReleaseAssociation(EC_Normal);
    EXPECT_TRUE(WaitForOutput(*peer, "C-ECHO-RQ MessageID=" + std::to_string(first) + "\n"));
    EXPECT_TRUE(WaitForOutput(*peer, "C-ECHO-RQ MessageID=" + std::to_string(first + 1) + "\n"));
}

// A peer that accepts and then never answers: the DIMSE timeout, the wait limit where the
// DIMSE timeout is 0, and a stop request each end the wait; the association is aborted.
TEST(DcmEchoSCUTest, SilentPeerDoesNotHangTheCaller)
{
    {
        SCOPED_TRACE("DIMSE timeout");
        auto peer = StartTestPeer({"--silent"});
        ASSERT_PEER_STARTED(peer);
        LogCapture log;
        DcmEchoSCU scu;
        EXPECT_FALSE(EchoOnce(scu, peer->port(), 1));
        EXPECT_FALSE(scu.IsAssociated());
        EXPECT_TRUE(log.Contains("C-ECHO failed (DIMSE No data available (timeout in non-blocking mode))"));
    }
    {
        SCOPED_TRACE("wait limit");
        auto peer = StartTestPeer({"--silent"});
        ASSERT_PEER_STARTED(peer);
        DcmEchoSCU scu;
        EXPECT_EQ(scu.GetWaitLimit(), DcmEchoSCU::kDefaultWaitLimit);
        scu.SetWaitLimit(1);
        EXPECT_FALSE(EchoOnce(scu, peer->port(), 0));
        EXPECT_FALSE(scu.IsAssociated());
    }
    {
        SCOPED_TRACE("stop request");
        auto peer = StartTestPeer({"--silent"});
        ASSERT_PEER_STARTED(peer);
        LogCapture log;
        DcmEchoSCU scu;
        scu.SetWaitLimit(0); // nothing but the stop request ends this wait
        std::atomic<bool> stop{false};
        scu.SetStopFlag(&stop);
        std::thread stopper([&] {
            // Stop once the peer has the request in hand (bounded, so the test cannot hang).
            WaitForOutput(*peer, "SILENT");
            stop = true;
        });
        EXPECT_FALSE(EchoOnce(scu, peer->port(), 0));
        stopper.join();
        EXPECT_FALSE(scu.IsAssociated());
        EXPECT_TRUE(log.Contains("C-ECHO failed (Stopped on request)"));
    }
}

// A peer whose process ends in the middle of the association (its socket simply closes):
// the client fails, and the process survives writing to the dead socket.
TEST(DcmEchoSCUTest, PeerThatClosesItsSocketFailsWithoutEndingTheProcess)
{
    auto peer = StartTestPeer({"--exit-on-command"});
    ASSERT_PEER_STARTED(peer);
    DcmEchoSCU scu;
    EXPECT_FALSE(EchoOnce(scu, peer->port()));
    EXPECT_FALSE(scu.IsAssociated());
    struct sigaction current {};
    ASSERT_EQ(::sigaction(SIGPIPE, nullptr, &current), 0);
    EXPECT_EQ(current.sa_handler, SIG_IGN);
}

// How an open association ends, by the condition of the last exchange: good releases it,
// everything else the peer can still hear is aborted, never just dropped.
TEST(DcmEchoSCUTest, ReleaseAssociationEndsByTheLastCondition)
{
    struct Case {
        const char* name;
        OFCondition last;
        const char* peerSees;
    };
    const Case cases[] = {
        {"good", EC_Normal, "RELEASE"},
        {"peer requested release", DUL_PEERREQUESTEDRELEASE, "ABORT"},
        {"timeout", DIMSE_NODATAAVAILABLE, "ABORT"},
        {"local failure", EC_IllegalParameter, "ABORT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto peer = StartTestPeer();
        ASSERT_PEER_STARTED(peer);
        DcmEchoSCU scu;
        ASSERT_TRUE(scu.RequestAssociation(kOwnAe, "TESTPEER", kLocalHost, peer->port()).good());
        scu.ReleaseAssociation(c.last);
        EXPECT_FALSE(scu.IsAssociated());
        EXPECT_TRUE(WaitForOutput(*peer, c.peerSees)) << peer->output();
    }
    // Without an open association: nothing to do.
    DcmEchoSCU idle;
    EXPECT_TRUE(idle.ReleaseAssociation(EC_IllegalParameter).good());
}

TEST(DcmEchoSCUTest, DestroyingAClientReleasesItsAssociationInOrder)
{
    auto peer = StartTestPeer();
    ASSERT_PEER_STARTED(peer);
    {
        DcmEchoSCU scu;
        ASSERT_TRUE(scu.RequestAssociation(kOwnAe, "TESTPEER", kLocalHost, peer->port()).good());
    }
    EXPECT_TRUE(WaitForOutput(*peer, "RELEASE")) << peer->output();
}

// The toolkit keeps the socket to itself; a derived class may name its accessor.
struct SocketOf : DcmTransportConnection {
    static DcmNativeSocketType Get(DcmTransportConnection* connection)
    {
        auto accessor = static_cast<DcmNativeSocketType (DcmTransportConnection::*)()>(&SocketOf::getSocket);
        return (connection->*accessor)();
    }
};

// The program switches Nagle off itself, even when its environment does not ask for it.
TEST(DcmEchoSCUTest, EveryAssociationHasNagleOff)
{
    ::unsetenv("TCP_NODELAY");
    auto peer = StartStorescp();
    ASSERT_PEER_STARTED(peer);
    DcmEchoSCU scu;
    ASSERT_TRUE(scu.RequestAssociation(kOwnAe, "STORESCP", kLocalHost, peer->port()).good());
    DcmTransportConnection* connection = DUL_getTransportConnection(scu.GetAssociation()->DULassociation);
    ASSERT_NE(connection, nullptr);
    int noDelay = 0;
    socklen_t size = sizeof(noDelay);
    ASSERT_EQ(::getsockopt(SocketOf::Get(connection), IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    EXPECT_NE(noDelay, 0);
    scu.ReleaseAssociation(EC_Normal);
}

TEST(DcmEchoSCUTest, MaximumPduOutsideItsRangeIsRefused)
{
    struct Case {
        Uint32 value;
        Uint32 kept;
    };
    for (const Case& c : {Case{4096, 4096}, Case{131072, 131072}, Case{4095, 16384}, Case{131073, 16384}}) {
        SCOPED_TRACE(c.value);
        LogCapture log;
        DcmEchoSCU scu;
        scu.SetNetworkParameters(12, c.value);
        EXPECT_EQ(scu.GetMaxPdu(), c.kept);
        EXPECT_EQ(scu.GetNetworkTimeout(), 12);
        EXPECT_EQ(log.Contains("Cannot set maxPDU to " + std::to_string(c.value)
                               + " (not in range between 4096-131072)"),
                  c.kept != c.value);
    }
}

// Texts from outside are arguments of the log, never its format.
TEST(DcmEchoSCUTest, FormatCharactersInAeTitlesAreLoggedAsText)
{
    auto peer = StartStorescp();
    ASSERT_PEER_STARTED(peer);
    LogCapture log;
    DcmEchoSCU scu;
    const char* title = "%s%n%s%n%x";
    EXPECT_TRUE(scu.Echo(title, kLocalHost, peer->port(), kOwnAe, 16384, 30, 0));
    EXPECT_TRUE(log.Contains(std::string("Requesting Association to ") + title + "@127.0.0.1:"));
    EXPECT_TRUE(log.Contains(std::string("Release association from ") + title));
}

} // namespace
