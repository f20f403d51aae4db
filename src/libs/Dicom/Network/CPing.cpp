/*
 * Sends one ICMP echo request and waits for the answer to it, either an echo reply or an ICMP
 * error about the request. Ping resolves the host and any source address, opens a socket through
 * OpenSocket, sets TTL, type of service and fragmenting, builds and checksums the request, then
 * polls until a matching answer arrives or the deadline passes. OpenSocket records the socket
 * kind, and that kind decides how answers are read: a raw socket receives IP headers and the
 * host's other ICMP traffic, while a datagram socket receives errors on its error queue. Each
 * failure passes through Fail, which stores errno in m_lastError.
 */
#include "CPing.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netdb.h>
#include <netinet/ip.h>
#include <netinet/ip_icmp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>

namespace {

// Type, code, checksum, identifier and sequence: 1 + 1 + 2 + 2 + 2 bytes.
constexpr size_t kIcmpHeaderSize = 8;
// The IP header length is a 4-bit count of 32-bit words, so at most 15 * 4 = 60 bytes.
constexpr size_t kMaxIpHeaderSize = 60;
// Room the reply needs beyond the echoed data, as the caller's record documents.
constexpr size_t kReplyExtra = 48;

// Lets the look-up results be freed on every early return of Ping.
struct AddrInfoDeleter {
    void operator()(addrinfo* info) const { ::freeaddrinfo(info); }
};
using AddrInfoPtr = std::unique_ptr<addrinfo, AddrInfoDeleter>;

// Closes the socket however the ping ends.
struct SocketGuard {
    int fd = -1;
    ~SocketGuard()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// The Internet checksum is the one's complement of the sum of big-endian 16-bit words, with an odd
// last byte taken as the high byte of a word padded with zero. For bytes 08 00 00 00 the sum is
// 0x0800 and the result is 0xF7FF.
Uint16 Checksum(const unsigned char* data, size_t size)
{
    Uint32 sum = 0;
    for (size_t i = 0; i + 1 < size; i += 2)
        sum += static_cast<Uint32>(data[i] << 8 | data[i + 1]);
    if (size & 1)
        sum += static_cast<Uint32>(data[size - 1] << 8);
    // Folds carries back into the low 16 bits, e.g. 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<Uint16>(~sum);
}

// Maps an ICMP error's type and code to a reply status. An unlisted unreachable code counts as
// host unreachable, and any other type counts as general failure.
Uint32 StatusOf(int type, int code)
{
    if (type == ICMP_DEST_UNREACH) {
        switch (code) {
        case ICMP_NET_UNREACH:
            return CPing::kStatusDestNetUnreachable;
        case ICMP_HOST_UNREACH:
            return CPing::kStatusDestHostUnreachable;
        case ICMP_PROT_UNREACH:
            return CPing::kStatusDestProtUnreachable;
        case ICMP_PORT_UNREACH:
            return CPing::kStatusDestPortUnreachable;
        default:
            return CPing::kStatusDestHostUnreachable;
        }
    }
    if (type == ICMP_TIME_EXCEEDED)
        return code == ICMP_EXC_FRAGTIME ? CPing::kStatusTtlExpiredReassem : CPing::kStatusTtlExpiredTransit;
    if (type == ICMP_PARAMETERPROB)
        return CPing::kStatusParamProblem;
    if (type == ICMP_SOURCE_QUENCH)
        return CPing::kStatusSourceQuench;
    return CPing::kStatusGeneralFailure;
}

Uint16 Read16(const unsigned char* p)
{
    return static_cast<Uint16>(p[0] << 8 | p[1]);
}

} // namespace

CPing::CPing() = default;
CPing::~CPing() = default;

void CPing::FillRequestData(unsigned char* buffer, Uint32 size)
{
    if (buffer && size)
        std::memset(buffer, 0x45, size);
}

// Returns false so a caller can end with return Fail(...).
bool CPing::Fail(int error)
{
    m_lastError = error;
    return false;
}

QString CPing::GetLastErrorText() const
{
    if (m_lookupError != 0)
        return QString::fromUtf8(::gai_strerror(m_lookupError));
    if (m_lastError == 0)
        return QString();
    char buffer[256] = {};
    return QString::fromUtf8(::strerror_r(m_lastError, buffer, sizeof(buffer)));
}

QString CPing::StatusText(Uint32 status)
{
    switch (status) {
    case kStatusSuccess:
        return QStringLiteral("Success");
    case kStatusDestNetUnreachable:
        return QStringLiteral("Destination network unreachable");
    case kStatusDestHostUnreachable:
        return QStringLiteral("Destination host unreachable");
    case kStatusDestProtUnreachable:
        return QStringLiteral("Destination protocol unreachable");
    case kStatusDestPortUnreachable:
        return QStringLiteral("Destination port unreachable");
    case kStatusTtlExpiredTransit:
        return QStringLiteral("TTL expired in transit");
    case kStatusTtlExpiredReassem:
        return QStringLiteral("TTL expired during reassembly");
    case kStatusParamProblem:
        return QStringLiteral("Parameter problem");
    case kStatusSourceQuench:
        return QStringLiteral("Source quench");
    default:
        return QStringLiteral("General failure");
    }
}

// Tries the datagram socket first. IP_RECVERR makes ICMP errors about the request queue on the
// socket, where Ping reads them with MSG_ERRQUEUE.
int CPing::OpenSocket()
{
    // Unprivileged ICMP sockets exist where net.ipv4.ping_group_range admits the user;
    // a raw socket needs the capability to open it.
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        m_socketKind = SocketKind::Datagram;
        int on = 1;
        ::setsockopt(fd, SOL_IP, IP_RECVERR, &on, sizeof(on));
        return fd;
    }
    // Saved because the second socket call overwrites errno.
    const int datagramError = errno;
    fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd >= 0) {
        m_socketKind = SocketKind::Raw;
        return fd;
    }
    // The raw socket's refusal says more when the datagram one was merely not allowed.
    if (errno != EPERM && errno != EACCES)
        errno = datagramError;
    return -1;
}

bool CPing::Ping(const QString& host, CPingReply& reply, Uint8 ttl, Uint32 timeoutMs, Uint16 dataSize,
                 Uint8 typeOfService, bool dontFragment, bool /*reverseRoute*/, const QString& sourceAddress)
{
    // Resets all results so a failure reports only this ping.
    m_lastError = 0;
    m_lookupError = 0;
    m_socketKind = SocketKind::None;

    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    const QByteArray hostName = host.toUtf8();
    // An empty host fails as unknown without a look-up. Service "0" asks for no particular port.
    int rc = hostName.isEmpty() ? EAI_NONAME : ::getaddrinfo(hostName.constData(), "0", &hints, &found);
    if (rc != 0) {
        m_lookupError = rc;
        // Only EAI_SYSTEM leaves the reason in errno; any other look-up failure is reported as
        // EHOSTUNREACH, with the exact code kept in m_lookupError.
        return Fail(rc == EAI_SYSTEM ? errno : EHOSTUNREACH);
    }
    AddrInfoPtr destinationInfo(found);
    sockaddr_in destination{};
    // Only the first result is used. With AF_INET hints, its address is a sockaddr_in.
    std::memcpy(&destination, destinationInfo->ai_addr, sizeof(destination));
    destination.sin_port = 0;

    AddrInfoPtr sourceInfo;
    if (!sourceAddress.isEmpty()) {
        addrinfo sourceHints{};
        sourceHints.ai_family = AF_INET;
        // AI_PASSIVE with a given address still resolves that address; the flag matters only
        // without one.
        sourceHints.ai_flags = AI_PASSIVE;
        addrinfo* source = nullptr;
        rc = ::getaddrinfo(sourceAddress.toUtf8().constData(), "0", &sourceHints, &source);
        if (rc != 0) {
            m_lookupError = rc;
            return Fail(rc == EAI_SYSTEM ? errno : EADDRNOTAVAIL);
        }
        sourceInfo.reset(source);
    }

    SocketGuard sock;
    sock.fd = OpenSocket();
    if (sock.fd < 0)
        return Fail(errno);

    int value = ttl;
    if (::setsockopt(sock.fd, IPPROTO_IP, IP_TTL, &value, sizeof(value)) != 0)
        return Fail(errno);
    value = typeOfService;
    if (::setsockopt(sock.fd, IPPROTO_IP, IP_TOS, &value, sizeof(value)) != 0)
        return Fail(errno);
    // IP_PMTUDISC_DO sets the don't-fragment bit on the request; IP_PMTUDISC_DONT never sets it.
    value = dontFragment ? IP_PMTUDISC_DO : IP_PMTUDISC_DONT;
    if (::setsockopt(sock.fd, IPPROTO_IP, IP_MTU_DISCOVER, &value, sizeof(value)) != 0)
        return Fail(errno);
    // Binding happens before sendto so the request leaves from the chosen source address.
    if (sourceInfo && ::bind(sock.fd, sourceInfo->ai_addr, sourceInfo->ai_addrlen) != 0)
        return Fail(errno);

    // The request: ICMP header and data.
    std::vector<unsigned char> request(kIcmpHeaderSize + dataSize);
    // Only the low 16 bits of the process id fit the field. On a raw socket this value tells this
    // process's replies from those of other processes.
    const Uint16 identifier = static_cast<Uint16>(::getpid() & 0xFFFF);
    // Advances once per Ping on this object and wraps from 65535 to 0.
    const Uint16 sequence = ++m_sequence;
    request[0] = ICMP_ECHO;
    request[1] = 0;
    request[4] = static_cast<unsigned char>(identifier >> 8);
    request[5] = static_cast<unsigned char>(identifier);
    request[6] = static_cast<unsigned char>(sequence >> 8);
    request[7] = static_cast<unsigned char>(sequence);
    FillRequestData(request.data() + kIcmpHeaderSize, dataSize);
    // Bytes 2 and 3 are still zero from the vector's initialization, as the checksum computation
    // requires, and the result is then stored big-endian.
    const Uint16 sum = Checksum(request.data(), request.size());
    request[2] = static_cast<unsigned char>(sum >> 8);
    request[3] = static_cast<unsigned char>(sum);

    // Room for the largest IP header, the ICMP header, the echoed data and the extra. For dataSize
    // 32 this gives 60 + 8 + 32 + 48 = 148 bytes.
    reply.replyBuffer.assign(kMaxIpHeaderSize + kIcmpHeaderSize + dataSize + kReplyExtra, 0);

    using Clock = std::chrono::steady_clock;
    // Taken before sendto, so the round trip includes the send.
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline = start + std::chrono::milliseconds(timeoutMs);
    if (::sendto(sock.fd, request.data(), request.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                 sizeof(destination))
        < 0)
        return Fail(errno);

    // The kernel picks the identifier of a datagram socket; only the sequence tells ours.
    const bool raw = m_socketKind == SocketKind::Raw;
    // Records only the responder's IPv4 address, the elapsed milliseconds and the status. It
    // returns true so that each match can end Ping with return accept(...).
    auto accept = [&](const sockaddr_in& from, Uint32 status) {
        reply.responder = sockaddr_in{};
        reply.responder.sin_family = AF_INET;
        reply.responder.sin_port = 0;
        reply.responder.sin_addr = from.sin_addr;
        reply.roundTrip = static_cast<Uint32>(
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
        reply.status = status;
        return true;
    };

    for (;;) {
        // Recomputed on each pass, so interrupted polls and ignored packets never extend the
        // deadline.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return Fail(ETIMEDOUT);
        pollfd fd{sock.fd, POLLIN, 0};
        const int ready = ::poll(&fd, 1, static_cast<int>(left));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return Fail(errno);
        }
        if (ready == 0)
            return Fail(ETIMEDOUT);

        if (!raw && (fd.revents & POLLERR)) {
            // An ICMP error about our request (unreachable, TTL expired) on a datagram socket.
            unsigned char control[512];
            sockaddr_in original{};
            iovec iov{reply.replyBuffer.data(), reply.replyBuffer.size()};
            msghdr message{};
            message.msg_name = &original;
            message.msg_namelen = sizeof(original);
            message.msg_iov = &iov;
            message.msg_iovlen = 1;
            message.msg_control = control;
            message.msg_controllen = sizeof(control);
            // A failed read of the error queue is not fatal; the loop waits again.
            if (::recvmsg(sock.fd, &message, MSG_ERRQUEUE) < 0)
                continue;
            // Looks for an ICMP-origin extended error. Its offender is the host or router that
            // sent the error, which becomes the responder.
            for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
                if (c->cmsg_level != SOL_IP || c->cmsg_type != IP_RECVERR)
                    continue;
                auto* error = reinterpret_cast<sock_extended_err*>(CMSG_DATA(c));
                if (error->ee_origin != SO_EE_ORIGIN_ICMP)
                    continue;
                sockaddr_in offender{};
                std::memcpy(&offender, SO_EE_OFFENDER(error), sizeof(offender));
                return accept(offender, StatusOf(error->ee_type, error->ee_code));
            }
            // An error without ICMP origin is not an answer to the request.
            continue;
        }

        sockaddr_in from{};
        socklen_t fromSize = sizeof(from);
        const ssize_t received = ::recvfrom(sock.fd, reply.replyBuffer.data(), reply.replyBuffer.size(), 0,
                                            reinterpret_cast<sockaddr*>(&from), &fromSize);
        if (received < 0) {
            // Interrupted or spurious reads retry until the deadline.
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return Fail(errno);
        }
        const unsigned char* icmp = reply.replyBuffer.data();
        size_t size = static_cast<size_t>(received);
        if (raw) {
            // A raw socket sees every ICMP message of the host, IP header first.
            if (size < 20)
                continue;
            // The low nibble of the first byte times 4, e.g. 0x45 gives 20 bytes.
            const size_t headerSize = static_cast<size_t>(icmp[0] & 0x0F) * 4;
            if (headerSize < 20 || size < headerSize + kIcmpHeaderSize)
                continue;
            icmp += headerSize;
            size -= headerSize;
        } else if (size < kIcmpHeaderSize) {
            continue;
        }

        const int type = icmp[0];
        if (type == ICMP_ECHOREPLY) {
            // A datagram socket matches by sequence alone. A raw socket also checks the
            // identifier, because it sees other processes' echo replies.
            if (Read16(icmp + 6) != sequence || (raw && Read16(icmp + 4) != identifier))
                continue;
            return accept(from, kStatusSuccess);
        }
        // On a datagram socket these errors arrive through the error queue instead, so only a raw
        // socket parses them here.
        if (raw && (type == ICMP_DEST_UNREACH || type == ICMP_TIME_EXCEEDED || type == ICMP_PARAMETERPROB
                    || type == ICMP_SOURCE_QUENCH)) {
            // The error quotes our request's IP header and the first 8 bytes of its ICMP part.
            if (size < kIcmpHeaderSize + 20)
                continue;
            const unsigned char* quoted = icmp + kIcmpHeaderSize;
            // The quoted header's own length locates the quoted ICMP header, whose first 8 bytes
            // must be present.
            const size_t quotedHeader = static_cast<size_t>(quoted[0] & 0x0F) * 4;
            if (quotedHeader < 20 || size < kIcmpHeaderSize + quotedHeader + kIcmpHeaderSize)
                continue;
            const unsigned char* original = quoted + quotedHeader;
            // Only an error that quotes this request, as an echo with this identifier and
            // sequence, counts as the answer.
            if (original[0] != ICMP_ECHO || Read16(original + 4) != identifier || Read16(original + 6) != sequence)
                continue;
            return accept(from, StatusOf(type, icmp[1]));
        }
    }
}
