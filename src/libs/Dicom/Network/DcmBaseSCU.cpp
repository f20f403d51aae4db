#include "DcmBaseSCU.h"
#include "Dicom/Model/TarnwickCondition.h"

#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dul.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

const OFConditionConst NET_EC_StopRequested{OFM_tarnwick, 0x901, OF_error, "Stopped on request"};
const OFConditionConst NET_EC_UnexpectedResponse{OFM_tarnwick, DIMSEC_UNEXPECTEDRESPONSE, OF_error,
                                                 "DIMSE Unexpected Response"};

namespace {

// How often (seconds) a wait for the peer looks at the stop flag; data that arrives ends
// the wait at once.
constexpr int kStopPollSeconds = 1;

// The toolkit keeps an association's socket to itself; a derived class may name the
// accessor, and the clients need the socket for two things the toolkit does not offer.
struct SocketOf : DcmTransportConnection {
    static int Get(T_ASC_Association* association)
    {
        if (!association || !association->DULassociation)
            return -1;
        DcmTransportConnection* connection = DUL_getTransportConnection(association->DULassociation);
        if (!connection)
            return -1;
        auto accessor = static_cast<DcmNativeSocketType (DcmTransportConnection::*)()>(&SocketOf::getSocket);
        return (connection->*accessor)();
    }
};

// Nagle's algorithm off on the association's socket, whatever the environment said when
// the toolkit opened it.
void DisableNagle(T_ASC_Association* association)
{
    const int fd = SocketOf::Get(association);
    int on = 1;
    if (fd >= 0)
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

// A-ABORT (source: service user, no reason) written straight to the socket. The toolkit's
// own abort waits for the peer to close the connection first, which a silent peer never
// does; the caller closes the connection right after this.
bool SendAbortPdu(T_ASC_Association* association)
{
    const int fd = SocketOf::Get(association);
    if (fd < 0)
        return false;
    const unsigned char pdu[10] = {0x07, 0x00, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00};
    return ::send(fd, pdu, sizeof(pdu), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(pdu));
}
// "Result: Rejected Permanent, Source: Service User, Reason: ..." from a rejection's parameters.
std::string RejectionText(T_ASC_Parameters* params)
{
    T_ASC_RejectParameters rejection{};
    if (params == nullptr || ASC_getRejectParameters(params, &rejection).bad())
        return "no reason given";
    OFString printed;
    ASC_printRejectParameters(printed, &rejection);
    std::string text;
    for (const char ch : std::string(printed.c_str())) {
        if (ch == '\n' || ch == '\r') {
            if (!text.empty() && text.back() != ' ')
                text += ", ";
        } else {
            text += ch;
        }
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == ','))
        text.pop_back();
    return text;
}

} // namespace

void DcmBaseSCU::PrepareProcess()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // The toolkit reads this for every connection it opens; without it Nagle stays on.
        ::setenv("TCP_NODELAY", "1", 1);
        // A write to a socket the peer has closed must fail, not kill the process. A handler
        // the program installed itself is left alone.
        struct sigaction current {};
        if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            sigemptyset(&ignore.sa_mask);
            ::sigaction(SIGPIPE, &ignore, nullptr);
        }
    });
}

DcmBaseSCU::DcmBaseSCU()
{
    PrepareProcess();
    m_ready = true;
}

DcmBaseSCU::~DcmBaseSCU()
{
    // The derived destructor released the association; this only covers a client whose
    // derived part failed to, so that nothing is leaked.
    if (m_association) {
        ASC_abortAssociation(m_association);
        ASC_destroyAssociation(&m_association);
    }
    if (m_network)
        ASC_dropNetwork(&m_network);
}

void DcmBaseSCU::SetNetworkParameters(Sint32 timeout, Uint32 maxPdu)
{
    m_networkTimeout = timeout;
    if (maxPdu >= kMinPdu && maxPdu <= kMaxPdu) {
        m_maxPdu = maxPdu;
    } else {
        Report(kReportWarn, "Cannot set maxPDU to %d (not in range between %d-%d)",
               static_cast<int>(maxPdu), static_cast<int>(kMinPdu), static_cast<int>(kMaxPdu));
    }
}

void DcmBaseSCU::ForgetAssociation()
{
    if (m_association) {
        ASC_dropAssociation(m_association);
        ASC_destroyAssociation(&m_association);
        m_association = nullptr;
    }
    if (m_network)
        ASC_dropNetwork(&m_network);
    m_network = nullptr;
}

OFCondition DcmBaseSCU::RequestAssociation(const char* ownAeTitle, const char* peerAeTitle,
                                           const char* host, Sint32 port)
{
    if (!m_ready)
        return DUL_NETWORKCLOSED;
    if (!ownAeTitle || !peerAeTitle || !host)
        return EC_IllegalParameter;
    if (m_association)
        return EC_IllegalCall; // one association at a time

    // A network left from an earlier failed request is not reused.
    if (m_network)
        ASC_dropNetwork(&m_network);
    m_network = nullptr;

    OFCondition cond = ASC_initializeNetwork(NET_REQUESTOR, 0, m_networkTimeout, &m_network);
    if (cond.bad()) {
        Report(kReportError, "Cannot initialize default network (%s)", cond.text());
        m_network = nullptr;
        return cond;
    }

    T_ASC_Parameters* params = nullptr;
    cond = ASC_createAssociationParameters(&params, static_cast<long>(m_maxPdu));
    if (cond.bad()) {
        Report(kReportError, "Can't create association parameter (%s)", cond.text());
        ASC_dropNetwork(&m_network);
        m_network = nullptr;
        return cond;
    }
    // Drops the parameters and the network of a request that goes no further.
    auto giveUp = [&](OFCondition result) {
        ASC_destroyAssociationParameters(&params);
        ASC_dropNetwork(&m_network);
        m_network = nullptr;
        return result;
    };

    cond = ASC_setAPTitles(params, ownAeTitle, peerAeTitle, nullptr);
    if (cond.bad()) {
        Report(kReportError, "Can't set application entity titles (%s)", cond.text());
        return giveUp(cond);
    }
    cond = ASC_setTransportLayerType(params, OFFalse);
    if (cond.bad()) {
        Report(kReportError, "Can't set transport layer type (%s)", cond.text());
        return giveUp(cond);
    }

    char localHost[270] = {};
    if (::gethostname(localHost, sizeof(localHost) - 1) != 0) {
        if (errno == ENETDOWN)
            Report(kReportWarn, "The network subsystem has failed, try without local host name");
        else
            Report(kReportWarn, "Error while retrieving the local host name, try without");
        localHost[0] = '\0';
    }
    localHost[sizeof(localHost) - 1] = '\0';

    char peerAddress[271];
    std::snprintf(peerAddress, sizeof(peerAddress), "%s:%d", host, static_cast<int>(port));
    cond = ASC_setPresentationAddresses(params, localHost, peerAddress);
    if (cond.bad())
        return giveUp(cond);

    cond = AddPresentationContexts(params);
    if (cond.bad()) {
        Report(kReportError, "Can not set presentation contexts (%s)", cond.text());
        return giveUp(cond);
    }

    Report(kReportInfo, "Requesting Association to %s@%s", peerAeTitle, peerAddress);
    ReportAssociationRQ(params);

    cond = ASC_requestAssociation(m_network, params, &m_association);
    if (cond.bad()) {
        if (cond == DUL_ASSOCIATIONREJECTED) {
            // The peer's own reason (result, source, reason of its A-ASSOCIATE-RJ) is what the
            // user needs: it goes into the log line and into the condition the caller records.
            const std::string why = RejectionText(params);
            Report(kReportError, "'%s' rejected the association request (%s)", peerAeTitle, why.c_str());
            ReportAssociationRJ(params);
            const std::string text = std::string(cond.text()) + " (" + why + ")";
            cond = makeOFCondition(cond.module(), cond.code(), cond.status(), text.c_str());
        } else {
            Report(kReportError, "Association request to %s@%s failed ", peerAeTitle, peerAddress);
        }
        if (m_association) {
            // The association owns the parameters from here on.
            ForgetAssociation();
        } else {
            giveUp(cond);
        }
        return cond;
    }

    DisableNagle(m_association);
    ReportAssociationAC(m_association->params);
    if (ASC_countAcceptedPresentationContexts(m_association->params) > 0) {
        Report(kReportDebug, "Association accepted by %s (max send PDV: %lu)", peerAeTitle,
               static_cast<unsigned long>(m_association->sendPDVLength));
        return EC_Normal;
    }

    Report(kReportWarn, "No accepted presentation contexts found");
    Report(kReportInfo, "Release association");
    ASC_releaseAssociation(m_association);
    ForgetAssociation();
    return DIMSE_NOVALIDPRESENTATIONCONTEXTID;
}

OFCondition DcmBaseSCU::ReleaseAssociation(OFCondition last)
{
    if (!m_association)
        return EC_Normal;

    const char* peer = m_association->params ? m_association->params->DULparams.calledAPTitle : "";
    if (last == EC_Normal) {
        Report(kReportInfo, "Release association from %s", peer);
        OFCondition cond = ASC_releaseAssociation(m_association);
        if (cond.bad()) {
            Report(kReportError, "Releasing the association from %s failed (%s)", peer, cond.text());
            // A peer that does not confirm the release is not left hanging either.
            ASC_abortAssociation(m_association);
        }
    } else if (last == DUL_PEERREQUESTEDRELEASE) {
        Report(kReportError, "Peer requested release (aborting)");
        OFCondition cond = ASC_abortAssociation(m_association);
        if (cond.bad())
            Report(kReportError, "Aborting the association failed (%s)", cond.text());
    } else if (last == DUL_PEERABORTEDASSOCIATION) {
        Report(kReportWarn, "Peer aborted association");
    } else if (last == DUL_ASSOCIATIONREJECTED) {
        Report(kReportWarn, "Peer rejected association");
    } else {
        // After a failed exchange (timeout, stop request, broken message, local failure) the
        // peer may still be mid-answer or silent: an abort it can read, then the connection
        // is closed without waiting for the peer.
        Report(kReportWarn, "Association protocol error (%s)", last.text());
        if (!SendAbortPdu(m_association))
            Report(kReportError, "Aborting the association failed (%s)", OFCondition(DUL_NETWORKCLOSED).text());
        ASC_dropAssociation(m_association);
    }

    OFCondition result = ASC_destroyAssociation(&m_association);
    if (result.bad())
        Report(kReportWarn, "Destroying association failed (%s)", result.text());
    m_association = nullptr;
    if (m_network)
        ASC_dropNetwork(&m_network);
    m_network = nullptr;
    return result;
}

Sint32 DcmBaseSCU::EffectiveTimeout(Sint32 dimseTimeout) const
{
    if (dimseTimeout > 0)
        return dimseTimeout;
    return m_waitLimit > 0 ? m_waitLimit : 0;
}

OFCondition DcmBaseSCU::WaitForData(Sint32 timeoutSeconds)
{
    if (!m_association)
        return DIMSE_ILLEGALASSOCIATION;
    using Clock = std::chrono::steady_clock;
    const bool limited = timeoutSeconds > 0;
    const Clock::time_point deadline = Clock::now() + std::chrono::seconds(limited ? timeoutSeconds : 0);
    for (;;) {
        if (StopRequested())
            return NET_EC_StopRequested;
        int slice = kStopPollSeconds;
        if (limited) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return DIMSE_NODATAAVAILABLE;
            if (left < slice * 1000)
                slice = static_cast<int>((left + 999) / 1000);
        }
        // Data the toolkit already buffered counts as well as data on the socket; a closed
        // or failed socket is "ready" too, and the toolkit's receive tells which it is.
        if (ASC_dataWaiting(m_association, slice))
            return EC_Normal;
    }
}

OFCondition DcmBaseSCU::ReceiveCommand(Sint32 timeoutSeconds, T_ASC_PresentationContextID* presId,
                                       T_DIMSE_Message* message, DcmDataset** statusDetail)
{
    OFCondition cond = WaitForData(timeoutSeconds);
    if (cond.bad())
        return cond;
    // The message has begun to arrive; the rest is read with the same limit (or the
    // toolkit's socket timeout when there is none).
    return DIMSE_receiveCommand(m_association, timeoutSeconds > 0 ? DIMSE_NONBLOCKING : DIMSE_BLOCKING,
                                timeoutSeconds > 0 ? timeoutSeconds : 0, presId, message, statusDetail);
}

OFCondition DcmBaseSCU::ReceiveDataset(Sint32 timeoutSeconds, T_ASC_PresentationContextID* presId,
                                       DcmDataset** dataset)
{
    OFCondition cond = WaitForData(timeoutSeconds);
    if (cond.bad())
        return cond;
    return DIMSE_receiveDataSetInMemory(m_association, timeoutSeconds > 0 ? DIMSE_NONBLOCKING : DIMSE_BLOCKING,
                                        timeoutSeconds > 0 ? timeoutSeconds : 0, presId, dataset, nullptr,
                                        nullptr);
}
