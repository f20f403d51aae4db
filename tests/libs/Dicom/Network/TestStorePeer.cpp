// A storage peer of the tests' own for C-STORE answers storescp cannot give: every C-STORE
// is answered with the chosen status, or, with --abort-after N, the association is aborted on
// the C-STORE that follows the first N answered ones, with --abort-once N only on that one,
// before its dataset is read, so the message breaks off; --silent receives a C-STORE and never
// answers, --wrong-id answers it under another message id. It prints what it received.
//
// tarnwick_test_store_peer --port P [--store-status HEX] [--abort-after N] [--abort-once N] [--silent]
//                          [--wrong-id]
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scp.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

struct StoreAnswer {
    Uint16 status = STATUS_Success;
    long abortAfter = -1; // negative: never abort
    bool abortOnce = false;
    bool silent = false;
    bool wrongId = false;
};

class StorePeer : public DcmSCP {
public:
    explicit StorePeer(const StoreAnswer& answer) : m_answer(answer) {}

protected:
    OFCondition handleIncomingCommand(T_DIMSE_Message* message, const DcmPresentationContextInfo& info) override
    {
        if (message->CommandField != DIMSE_C_STORE_RQ)
            return DcmSCP::handleIncomingCommand(message, info);
        T_DIMSE_C_StoreRQ& request = message->msg.CStoreRQ;
        if (m_answer.abortAfter >= 0 && m_answered >= m_answer.abortAfter && !m_aborted) {
            Say("ABORTING MessageID=" + std::to_string(request.MessageID) + " Instance="
                + request.AffectedSOPInstanceUID);
            m_aborted = m_answer.abortOnce;
            abortAssociation();
            return DUL_PEERABORTEDASSOCIATION;
        }
        ++m_answered;
        DcmDataset* dataset = nullptr;
        OFCondition cond = receiveSTORERequest(request, info.presentationContextID, dataset);
        delete dataset;
        if (cond.bad())
            return cond;
        Say("C-STORE-RQ MessageID=" + std::to_string(request.MessageID) + " Instance="
            + request.AffectedSOPInstanceUID);
        if (m_answer.silent) {
            Say("SILENT");
            for (;;)
                ::pause();
        }
        T_DIMSE_C_StoreRQ answered = request;
        if (m_answer.wrongId)
            answered.MessageID = static_cast<DIC_US>(request.MessageID + 1);
        return sendSTOREResponse(info.presentationContextID, answered, m_answer.status);
    }

    void notifyReleaseRequest() override
    {
        Say("RELEASE");
        DcmSCP::notifyReleaseRequest();
    }

    void notifyAbortRequest() override
    {
        Say("ABORT");
        DcmSCP::notifyAbortRequest();
    }

private:
    StoreAnswer m_answer;
    long m_answered = 0; // C-STOREs answered over the peer's lifetime
    bool m_aborted = false; // the one abort of --abort-once is done
};

} // namespace

int main(int argc, char** argv)
{
    Uint16 port = 0;
    StoreAnswer answer;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" && i + 1 < argc)
            port = static_cast<Uint16>(std::atoi(argv[++i]));
        else if (arg == "--store-status" && i + 1 < argc)
            answer.status = static_cast<Uint16>(std::strtoul(argv[++i], nullptr, 16));
        else if ((arg == "--abort-after" || arg == "--abort-once") && i + 1 < argc) {
            answer.abortAfter = std::atol(argv[++i]);
            answer.abortOnce = arg == "--abort-once";
        }
        else if (arg == "--silent")
            answer.silent = true;
        else if (arg == "--wrong-id")
            answer.wrongId = true;
        else {
            std::cerr << "unknown argument: " << arg << std::endl;
            return 2;
        }
    }
    if (port == 0) {
        std::cerr << "--port is required" << std::endl;
        return 2;
    }
    StorePeer peer(answer);
    peer.setPort(port);
    peer.setAETitle("STOREPEER");
    peer.setHostLookupEnabled(OFFalse);
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    for (int i = 0; i < numberOfDcmShortSCUStorageSOPClassUIDs; ++i)
        peer.addPresentationContext(dcmShortSCUStorageSOPClassUIDs[i], syntaxes);
    Say("LISTENING");
    OFCondition cond = peer.listen();
    std::cerr << "listen ended: " << cond.text() << std::endl;
    return cond.good() ? 0 : 1;
}
