#pragma once
// One ICMP echo request (a ping) to a host, for the station dialog's network test. Uses an
// unprivileged ICMP socket where the system allows it, a raw socket otherwise.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/ofstd/oftypes.h>

#include <netinet/in.h>

#include <QString>
#include <vector>

// The result of one ping.
struct CPingReply {
    sockaddr_in responder{};     // AF_INET, port 0, the host that replied
    Uint32 roundTrip = 0;        // milliseconds
    Uint32 status = 0;           // CPing::kStatusSuccess or one of the error statuses
    std::vector<unsigned char> replyBuffer; // the raw reply of the last ping that got that far
};

class CPing {
public:
    // Reply statuses (the numbers of the usual IP status codes).
    static constexpr Uint32 kStatusSuccess = 0;
    static constexpr Uint32 kStatusDestNetUnreachable = 11002;
    static constexpr Uint32 kStatusDestHostUnreachable = 11003;
    static constexpr Uint32 kStatusDestProtUnreachable = 11004;
    static constexpr Uint32 kStatusDestPortUnreachable = 11005;
    static constexpr Uint32 kStatusTtlExpiredTransit = 11013;
    static constexpr Uint32 kStatusTtlExpiredReassem = 11014;
    static constexpr Uint32 kStatusParamProblem = 11015;
    static constexpr Uint32 kStatusSourceQuench = 11016;
    static constexpr Uint32 kStatusGeneralFailure = 11050;

    enum class SocketKind { None, Datagram, Raw };

    CPing();
    ~CPing();

    // Fills the request's data; every byte 'E'.
    virtual void FillRequestData(unsigned char* buffer, Uint32 size);

    // True when exactly one reply came back, whatever its status; the reply then holds
    // responder, round trip and status. False otherwise, with the reason in GetLastError
    // (and GetLookupError when a host name did not resolve). reverseRoute has no
    // counterpart on this system and is ignored.
    bool Ping(const QString& host, CPingReply& reply, Uint8 ttl = 255, Uint32 timeoutMs = 5000,
              Uint16 dataSize = 32, Uint8 typeOfService = 0, bool dontFragment = false,
              bool reverseRoute = false, const QString& sourceAddress = QString());

    // errno of the last failure (ETIMEDOUT when no reply came in time); 0 after success.
    int GetLastError() const { return m_lastError; }
    // getaddrinfo's code when the last failure was a look-up; 0 otherwise.
    int GetLookupError() const { return m_lookupError; }
    // The system's text for the last failure.
    QString GetLastErrorText() const;
    // The kind of socket the last ping opened (None when it opened none).
    SocketKind GetLastSocketKind() const { return m_socketKind; }
    // Text of a reply status.
    static QString StatusText(Uint32 status);

private:
    bool Fail(int error);
    int OpenSocket();

    int m_lastError = 0;
    int m_lookupError = 0;
    SocketKind m_socketKind = SocketKind::None;
    Uint16 m_sequence = 0;
};
