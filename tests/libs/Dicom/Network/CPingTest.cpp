// ICMP echo against the loopback interface.
#include "Dicom/Network/CPing.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netdb.h>

namespace {

TEST(CPingTest, LoopbackAnswers)
{
    CPing ping;
    CPingReply reply;
    // Both a 32-byte payload and an empty one are sent, so a zero data size must still get an
    // answer.
    for (Uint16 dataSize : {Uint16(32), Uint16(0)}) {
        SCOPED_TRACE(dataSize);
        const bool answered = ping.Ping(QStringLiteral("127.0.0.1"), reply, 255, 5000, dataSize);
        // The test is skipped only when the ping failed and no socket kind was recorded; a failure
        // after a socket opened still fails below.
        if (!answered && ping.GetLastSocketKind() == CPing::SocketKind::None)
            GTEST_SKIP() << "this system allows neither an unprivileged ICMP socket nor a raw socket ("
                         << ping.GetLastErrorText().toStdString() << ")";
        ASSERT_TRUE(answered) << ping.GetLastErrorText().toStdString();
        EXPECT_EQ(reply.status, CPing::kStatusSuccess);
        EXPECT_EQ(reply.responder.sin_family, AF_INET);
        // An ICMP reply carries no port, so the responder's port is expected to be zero.
        EXPECT_EQ(reply.responder.sin_port, 0);
        EXPECT_EQ(reply.responder.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
        EXPECT_EQ(ping.GetLastError(), 0);
    }
}

TEST(CPingTest, HostNameThatDoesNotResolveFailsWithoutASocket)
{
    CPing ping;
    CPingReply reply;
    EXPECT_FALSE(ping.Ping(QStringLiteral("no-such-host.invalid"), reply));
    EXPECT_NE(ping.GetLookupError(), 0);
    EXPECT_EQ(ping.GetLastSocketKind(), CPing::SocketKind::None);
    EXPECT_FALSE(ping.GetLastErrorText().isEmpty());

    // An empty host name is expected to fail at lookup with EAI_NONAME, before any socket is
    // opened.
    EXPECT_FALSE(ping.Ping(QString(), reply));
    EXPECT_EQ(ping.GetLookupError(), EAI_NONAME);
    EXPECT_EQ(ping.GetLastSocketKind(), CPing::SocketKind::None);
}

TEST(CPingTest, RequestDataIsFilledWithE)
{
    CPing ping;
    // The buffer starts zeroed, so each 'E' checked below must have been written by
    // FillRequestData.
    unsigned char buffer[5] = {};
    ping.FillRequestData(buffer, sizeof(buffer));
    for (unsigned char byte : buffer)
        EXPECT_EQ(byte, 'E');
}

} // namespace
