#pragma once
// A worklist peer of the tests' own, in the test process: it accepts the association, takes the
// C-FIND and then stays silent. It records what arrives after that (a C-CANCEL, the release or
// the abort), and on request answers a C-CANCEL with the final status Cancel, as a well-behaved
// peer does. The dcmtk tools cannot stay silent on purpose.
#include "PeerProcess.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace querytest {

class SilentWorklistPeer {
public:
    explicit SilentWorklistPeer(bool answerCancel) : m_answerCancel(answerCancel)
    {
        m_port = testsupport::FreeLocalPort();
        if (ASC_initializeNetwork(NET_ACCEPTOR, m_port, 10, &m_network).bad())
            m_network = nullptr;
        else
            m_thread = std::thread([this] { Run(); });
    }
    ~SilentWorklistPeer()
    {
        m_stop = true;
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

    bool m_answerCancel;
    uint16_t m_port = 0;
    T_ASC_Network* m_network = nullptr;
    std::thread m_thread;
    std::atomic_bool m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<std::string> m_events;
};

} // namespace querytest
