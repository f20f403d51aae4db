// A small peer of the tests' own for answers the dcmtk tools cannot give: a chosen C-ECHO
// status, pending matches followed by a chosen final C-FIND status, silence after the
// association is accepted, a socket closed without a word. It prints what it received, so
// the tests can see message ids, priorities, identifiers, releases and aborts.
//
// tarnwick_test_peer --port P [--echo-status HEX] [--find-matches N] [--find-status HEX]
//                    [--silent] [--exit-on-command]
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/scp.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Settings that main fills from the command line and the peer copies. The defaults give plain
// answers: success statuses, no pending matches, and a reply to every request.
struct PeerOptions {
    // A port of 0 means no port was given, and main refuses to start with it.
    Uint16 port = 0;
    Uint16 echoStatus = STATUS_Success;
    int findMatches = 0;
    Uint16 findStatus = STATUS_Success;
    bool silent = false;
    bool exitOnCommand = false;
};

// Each line is flushed at once, so a reader of the pipe sees it even while the peer is blocked in
// pause or about to call _exit.
void Say(const std::string& line)
{
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Prints SILENT, then blocks the process in pause with no way out of the loop. The association
// stays open and unanswered until a signal ends the process.
[[noreturn]] void StaySilent()
{
    Say("SILENT");
    for (;;)
        ::pause();
}

// Overrides only the command handler and the release and abort notifications. Each override prints
// first and then lets DcmSCP carry on.
class TestPeer : public DcmSCP {
public:
    explicit TestPeer(const PeerOptions& options) : m_options(options) {}

protected:
    OFCondition handleIncomingCommand(T_DIMSE_Message* message, const DcmPresentationContextInfo& info) override
    {
        // This is checked before the command type, so any command (echo, find or other) ends the
        // process with status 0 and no response. _exit skips destructors and stdio cleanup, which
        // is why Say flushes its line first.
        if (m_options.exitOnCommand) {
            Say("EXIT");
            ::_exit(0);
        }
        // The request is printed before the silent check, so a test sees it arrived even when no
        // answer follows.
        if (message->CommandField == DIMSE_C_ECHO_RQ) {
            Say("C-ECHO-RQ MessageID=" + std::to_string(message->msg.CEchoRQ.MessageID));
            if (m_options.silent)
                StaySilent();
            // Value-initialised, so every field not set below is zero.
            T_DIMSE_Message response{};
            response.CommandField = DIMSE_C_ECHO_RSP;
            T_DIMSE_C_EchoRSP& rsp = response.msg.CEchoRSP;
            rsp.MessageIDBeingRespondedTo = message->msg.CEchoRQ.MessageID;
            // strlcpy bounds the copy to the response field's size and always terminates it.
            OFStandard::strlcpy(rsp.AffectedSOPClassUID, message->msg.CEchoRQ.AffectedSOPClassUID,
                                sizeof(rsp.AffectedSOPClassUID));
            rsp.opts = O_ECHO_AFFECTEDSOPCLASSUID;
            rsp.DataSetType = DIMSE_DATASET_NULL;
            // The status comes from --echo-status, for example "--echo-status C000" gives 0xC000.
            rsp.DimseStatus = m_options.echoStatus;
            return sendDIMSEMessage(info.presentationContextID, &response, nullptr);
        }
        if (message->CommandField == DIMSE_C_FIND_RQ) {
            T_DIMSE_C_FindRQ& request = message->msg.CFindRQ;
            DcmDataset* identifier = nullptr;
            // On failure the condition goes back to the caller before anything is printed, and no
            // response is sent.
            OFCondition cond = receiveFINDRequest(request, info.presentationContextID, identifier);
            if (cond.bad())
                return cond;
            std::ostringstream dump;
            // The identifier is printed into a string and then deleted, since this handler deletes
            // what receiveFINDRequest handed it.
            identifier->print(dump);
            delete identifier;
            Say("C-FIND-RQ MessageID=" + std::to_string(request.MessageID) + " Priority="
                + std::to_string(static_cast<int>(request.Priority)) + " SOPClass=" + request.AffectedSOPClassUID);
            Say(dump.str());
            if (m_options.silent)
                StaySilent();
            // Matches are numbered from 1. With --find-matches 2, MATCH^1/ID1 and MATCH^2/ID2 go
            // out as pending, then the final response. Zero or a negative count sends only the
            // final response.
            for (int i = 1; i <= m_options.findMatches; ++i) {
                DcmDataset match;
                match.putAndInsertString(DCM_PatientName, ("MATCH^" + std::to_string(i)).c_str());
                match.putAndInsertString(DCM_PatientID, ("ID" + std::to_string(i)).c_str());
                cond = sendFINDResponse(info.presentationContextID, request.MessageID, request.AffectedSOPClassUID,
                                        &match, STATUS_Pending);
                // A failed pending send ends the handler, and no final response is sent.
                if (cond.bad())
                    return cond;
            }
            // The final response carries no dataset, only the --find-status value.
            return sendFINDResponse(info.presentationContextID, request.MessageID, request.AffectedSOPClassUID,
                                    nullptr, m_options.findStatus);
        }
        // Every other command type gets DcmSCP's own handling.
        return DcmSCP::handleIncomingCommand(message, info);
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
    PeerOptions m_options;
};

// The text is read as hex, with or without "0x". Text that is not hex gives 0, and the cast keeps
// the low 16 bits, so "1FF00" becomes 0xFF00.
Uint16 ParseStatus(const char* text)
{
    return static_cast<Uint16>(std::strtoul(text, nullptr, 16));
}

} // namespace

int main(int argc, char** argv)
{
    PeerOptions options;
    // hasValue guards each value-taking flag. A flag left last with no value falls through to the
    // unknown-argument error and exit code 2.
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        // atoi yields 0 for non-numeric text, which the port check below rejects. The cast wraps
        // values above 65535, so 70000 becomes 4464.
        if (arg == "--port" && hasValue)
            options.port = static_cast<Uint16>(std::atoi(argv[++i]));
        else if (arg == "--echo-status" && hasValue)
            options.echoStatus = ParseStatus(argv[++i]);
        else if (arg == "--find-matches" && hasValue)
            options.findMatches = std::atoi(argv[++i]);
        else if (arg == "--find-status" && hasValue)
            options.findStatus = ParseStatus(argv[++i]);
        else if (arg == "--silent")
            options.silent = true;
        else if (arg == "--exit-on-command")
            options.exitOnCommand = true;
        else {
            std::cerr << "unknown argument: " << arg << std::endl;
            return 2;
        }
    }
    if (options.port == 0) {
        std::cerr << "--port is required" << std::endl;
        return 2;
    }

    TestPeer peer(options);
    peer.setPort(options.port);
    peer.setAETitle("TESTPEER");
    peer.setHostLookupEnabled(OFFalse);
    // These three transfer syntaxes are offered for each presentation context added below.
    OFList<OFString> syntaxes;
    syntaxes.push_back(UID_LittleEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_BigEndianExplicitTransferSyntax);
    syntaxes.push_back(UID_LittleEndianImplicitTransferSyntax);
    // Only verification, worklist find and study-root find get presentation contexts here.
    for (const char* sopClass : {UID_VerificationSOPClass, UID_FINDModalityWorklistInformationModel,
                                 UID_FINDStudyRootQueryRetrieveInformationModel})
        peer.addPresentationContext(sopClass, syntaxes);
    Say("LISTENING");
    // listen blocks while it serves associations. Its final condition decides exit code 0 or 1,
    // and 2 is kept for argument errors.
    OFCondition cond = peer.listen();
    std::cerr << "listen ended: " << cond.text() << std::endl;
    return cond.good() ? 0 : 1;
}
