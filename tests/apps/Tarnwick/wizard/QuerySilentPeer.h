#pragma once
// A worklist peer of the tests' own, in the test process: it accepts the association, takes the
// C-FIND and then stays silent. It records what arrives after that (a C-CANCEL, the release or
// the abort), and on request answers a C-CANCEL with the final status Cancel, as a well-behaved
// peer does. With a script it answers instead, as the dcmtk tools cannot: the given matches
// (once released, when it is told to hold them back), then a final status with an error comment,
// or a match that stops half way through its message. The dcmtk tools cannot stay silent on
// purpose either.
#include "PeerProcess.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/dimse.h>
#include <dcmtk/dcmnet/dul.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace querytest {

// What a scripted peer answers to the C-FIND.
struct FindScript {
    std::vector<DcmDataset> matches;
    Uint16 finalStatus = STATUS_Success;
    std::string errorComment;
    // After the matches, one more answer whose message breaks off half way; no final status.
    bool halfAnswer = false;
    // The answer waits for Release().
    bool hold = false;
    // Instead of any answer the peer aborts the association.
    bool abort = false;
};

// The toolkit keeps a connection's socket to itself; a derived class may name it.
struct PeerSocket : DcmTransportConnection {
    static int Of(T_ASC_Association* association)
    {
        DcmTransportConnection* connection = DUL_getTransportConnection(association->DULassociation);
        return connection ? static_cast<int>((connection->*&PeerSocket::getSocket)()) : -1;
    }
};

class SilentWorklistPeer {
public:
    explicit SilentWorklistPeer(bool answerCancel) : SilentWorklistPeer(answerCancel, nullptr) {}
    explicit SilentWorklistPeer(FindScript script) : SilentWorklistPeer(false, std::make_unique<FindScript>(std::move(script))) {}

    // Lets a held answer go.
    void Release()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_released = true;
        }
        m_wake.notify_all();
    }

private:
    SilentWorklistPeer(bool answerCancel, std::unique_ptr<FindScript> script)
        : m_answerCancel(answerCancel), m_script(std::move(script))
    {
        m_port = testsupport::FreeLocalPort();
        if (ASC_initializeNetwork(NET_ACCEPTOR, m_port, 10, &m_network).bad())
            m_network = nullptr;
        else
            m_thread = std::thread([this] { Run(); });
    }
public:
    ~SilentWorklistPeer()
    {
        m_stop = true;
        Release();
        if (m_thread.joinable())
            m_thread.join();
        if (m_network)
            ASC_dropNetwork(&m_network);
    }
    SilentWorklistPeer(const SilentWorklistPeer&) = delete;
    SilentWorklistPeer& operator=(const SilentWorklistPeer&) = delete;

    bool started() const { return m_network != nullptr; }
    uint16_t port() const { return m_port; }
    // "ASSOCIATED", "C-FIND", "C-CANCEL", "RELEASE", "ABORT", "CLOSED" in the order they came.
    std::vector<std::string> events() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }
    bool saw(const std::string& event) const
    {
        for (const std::string& e : events())
            if (e == event)
                return true;
        return false;
    }

private:
    void Say(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }

    void Run()
    {
        T_ASC_Association* association = nullptr;
        while (!m_stop && !ASC_associationWaiting(m_network, 1)) {
        }
        if (m_stop || ASC_receiveAssociation(m_network, &association, ASC_DEFAULTMAXPDU).bad()) {
            if (association)
                ASC_destroyAssociation(&association);
            return;
        }
        const char* syntaxes[] = {UID_FINDModalityWorklistInformationModel,
                                  UID_FINDStudyRootQueryRetrieveInformationModel};
        const char* transfers[] = {UID_LittleEndianExplicitTransferSyntax, UID_BigEndianExplicitTransferSyntax,
                                   UID_LittleEndianImplicitTransferSyntax};
        ASC_acceptContextsWithPreferredTransferSyntaxes(association->params, syntaxes, 2, transfers, 3);
        if (ASC_acknowledgeAssociation(association).bad()) {
            ASC_destroyAssociation(&association);
            return;
        }
        Say("ASSOCIATED");
        T_DIMSE_C_FindRQ find{};
        T_ASC_PresentationContextID findContext = 0;
        while (!m_stop) {
            T_DIMSE_Message message{};
            T_ASC_PresentationContextID presId = 0;
            OFCondition cond = DIMSE_receiveCommand(association, DIMSE_NONBLOCKING, 1, &presId, &message, nullptr);
            if (cond == DIMSE_NODATAAVAILABLE)
                continue;
            if (cond == DUL_PEERREQUESTEDRELEASE) {
                Say("RELEASE");
                ASC_acknowledgeRelease(association);
                break;
            }
            if (cond == DUL_PEERABORTEDASSOCIATION) {
                Say("ABORT");
                break;
            }
            if (cond.bad()) {
                Say("CLOSED");
                break;
            }
            if (message.CommandField == DIMSE_C_FIND_RQ) {
                find = message.msg.CFindRQ;
                findContext = presId;
                DcmDataset* identifier = nullptr;
                DIMSE_receiveDataSetInMemory(association, DIMSE_BLOCKING, 0, &presId, &identifier, nullptr, nullptr);
                delete identifier;
                Say("C-FIND");
                if (m_script)
                    Answer(association, presId, find);
            } else if (message.CommandField == DIMSE_C_CANCEL_RQ) {
                Say("C-CANCEL");
                if (m_answerCancel) {
                    T_DIMSE_C_FindRSP response{};
                    response.DimseStatus = STATUS_FIND_Cancel_MatchingTerminatedDueToCancelRequest;
                    response.DataSetType = DIMSE_DATASET_NULL;
                    DIMSE_sendFindResponse(association, findContext, &find, &response, nullptr, nullptr);
                }
            }
        }
        ASC_dropSCPAssociation(association);
        ASC_destroyAssociation(&association);
    }

    void Answer(T_ASC_Association* association, T_ASC_PresentationContextID presId, const T_DIMSE_C_FindRQ& find)
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return !m_script->hold || m_released || m_stop; });
        }
        if (m_script->abort) {
            ASC_abortAssociation(association);
            Say("ABORTED");
            return;
        }
        for (DcmDataset& match : m_script->matches) {
            T_DIMSE_C_FindRSP response{};
            response.DimseStatus = STATUS_Pending;
            DIMSE_sendFindResponse(association, presId, &find, &response, &match, nullptr);
        }
        if (m_script->halfAnswer) {
            // A P-DATA-TF announcing 1000 bytes, of which only the first few ever come.
            const unsigned char part[] = {0x04, 0x00, 0x00, 0x00, 0x03, 0xe8, 0x00, 0x00, 0x03, 0xe4, 0x01, 0x03};
            const int socket = PeerSocket::Of(association);
            if (socket >= 0 && ::send(socket, part, sizeof(part), MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof(part)))
                Say("HALF");
            return;
        }
        T_DIMSE_C_FindRSP response{};
        response.DimseStatus = m_script->finalStatus;
        DcmDataset detail;
        if (!m_script->errorComment.empty())
            detail.putAndInsertString(DCM_ErrorComment, m_script->errorComment.c_str());
        DIMSE_sendFindResponse(association, presId, &find, &response, nullptr,
                               m_script->errorComment.empty() ? nullptr : &detail);
    }

    bool m_answerCancel;
    std::unique_ptr<FindScript> m_script;
    std::condition_variable m_wake;
    bool m_released = false;
    uint16_t m_port = 0;
    T_ASC_Network* m_network = nullptr;
    std::thread m_thread;
    std::atomic_bool m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

// A peer that accepts the TCP connection and never says a word: the association request stays
// unanswered. It records "CONNECTED" when the connection came and "CLOSED" when the other side
// closed it.
class MuteTcpPeer {
public:
    MuteTcpPeer()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        for (int attempt = 0; attempt < 20 && m_listener >= 0 && m_port == 0; ++attempt) {
            const uint16_t port = testsupport::FreeLocalPort();
            address.sin_port = htons(port);
            if (::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
                m_port = port;
        }
        if (m_port != 0 && ::listen(m_listener, 4) == 0)
            m_thread = std::thread([this] { Run(); });
        else
            m_port = 0;
    }
    ~MuteTcpPeer()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_listener >= 0)
            ::close(m_listener);
    }
    MuteTcpPeer(const MuteTcpPeer&) = delete;
    MuteTcpPeer& operator=(const MuteTcpPeer&) = delete;

    bool started() const { return m_port != 0; }
    uint16_t port() const { return m_port; }
    bool saw(const std::string& event) const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return std::find(m_events.begin(), m_events.end(), event) != m_events.end();
    }

private:
    void Say(const std::string& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events.push_back(event);
    }

    // Waits up to 100 ms for the socket to become readable.
    static bool Readable(int socket)
    {
        pollfd entry{socket, POLLIN, 0};
        return ::poll(&entry, 1, 100) > 0;
    }

    void Run()
    {
        int connection = -1;
        while (!m_stop && connection < 0) {
            if (Readable(m_listener))
                connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        }
        if (connection < 0)
            return;
        Say("CONNECTED");
        // What arrives (the association request) is read and left unanswered.
        char buffer[4096];
        while (!m_stop) {
            if (!Readable(connection))
                continue;
            if (::recv(connection, buffer, sizeof(buffer), 0) <= 0) {
                Say("CLOSED");
                break;
            }
        }
        ::close(connection);
    }

    int m_listener = -1;
    uint16_t m_port = 0;
    std::thread m_thread;
    std::atomic_bool m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

} // namespace querytest
