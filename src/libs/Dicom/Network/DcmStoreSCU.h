#pragma once
// Storage client: sends the instances of one transfer of the send plan over one association,
// in the syntax the station accepted, converting pixel data when it has to.
#include "DcmTarnwickScu.h"

#include <chrono>
#include <functional>
#include <string>

class DcmDataset;
class DcmDicomOptions;
class DcmTransfer;
struct DcmCodecParams;

// The peer answered a C-STORE with a failure status; the condition's text names the status.
extern const OFConditionConst NET_EC_StoreFailureStatus;

class DcmStoreSCU : public DcmTarnwickScu {
public:
    DcmStoreSCU(Sint32 mediaId, Sint32 transferId);
    ~DcmStoreSCU() override;

    // The transfer's SOP class with its syntax and, where needed, an uncompressed
    // fall-back context (ids 1 and 3).
    OFCondition AddPresentationContexts(T_ASC_Parameters* params) override;

    // For the reason of a station that accepted none of the contexts (Connect gave
    // DIMSE_NOVALIDPRESENTATIONCONTEXTID): the transfer's SOP class, by name and UID, and the
    // transfer syntaxes offered for it, each by name and UID, joined by ", ".
    std::string DescribeSopClass() const;
    std::string DescribeOfferedSyntaxes() const;

    // Opens the association to the transfer's destination. The three objects belong to the
    // caller and must outlive the client's use of them.
    OFCondition Connect(const DcmDicomOptions* options, const DcmTransfer* transfer,
                        const DcmCodecParams* codecParams);

    // Sends one dataset. Good only when the peer confirmed it with success or a warning
    // status. The dataset may change on the way (converted pixel data, new instance UID).
    // After an exchange that broke the association (a file that could not be read to its
    // end, a peer's abort) the association is opened again for this dataset, so one bad
    // instance fails alone; a peer that stays unreachable ends that after a few attempts and
    // every later dataset fails at once.
    // whileWaiting, when given, runs once the whole dataset has gone out, before the wait for
    // the answer: work that needs the processor but not the association fits there.
    OFCondition TransferDataset(DcmDataset* dataset, const std::function<void()>& whileWaiting = {});

    // Ends the association: released in order while it is intact (also after an instance
    // that failed locally or was refused by status), aborted or dropped after a broken
    // exchange. last is the result of the last TransferDataset.
    void Disconnect(OFCondition last);

    // Gives the dataset a new SOP Instance UID under the UID root.
    OFCondition replaceInstanceUID(const char* logPrefix, DcmDataset* dataset, std::string& newUid);

    // Status of the last C-STORE response; 0xFFFF before any.
    Uint16 GetLastStatus() const { return m_lastStatus; }

    // The transfer syntax of the accepted presentation context the last dataset went out in
    // (also when the peer then refused it by status); EXS_Unknown when it did not go out.
    E_TransferSyntax GetLastSentSyntax() const { return m_lastSentSyntax; }

private:
    std::string ConnectPrefix() const;
    // The association request to the transfer's destination, for Connect and a re-open.
    OFCondition OpenAssociation();
    // Opens the broken association again, within the bounds above.
    OFCondition Reopen();
    T_ASC_PresentationContextID FindAcceptedContext(const char* sopClassUid, const char* transferSyntax) const;

    const DcmDicomOptions* m_options = nullptr;
    const DcmTransfer* m_transfer = nullptr;
    const DcmCodecParams* m_codecParams = nullptr;
    Sint32 m_mediaId;
    Sint32 m_transferId;
    // "[media] <transfer>: ", the prefix of every report about an instance.
    std::string m_transferPrefix;
    // Set when an exchange broke off (peer abort, network failure, timeout): the association
    // can carry nothing more and is not released in order.
    OFCondition m_broken = EC_Normal;
    // Bounds of the re-opening: exchanges broken in a row (each on a fresh association),
    // re-opens failed in a row and the time they took; once one is reached the association
    // stays closed and m_givenUp is the reason of every later dataset.
    int m_breaksInRow = 0;
    int m_failedReopens = 0;
    std::chrono::steady_clock::duration m_failedReopenTime{};
    OFCondition m_givenUp = EC_Normal;
    Uint16 m_lastStatus = 0xFFFF;
    E_TransferSyntax m_lastSentSyntax = EXS_Unknown;
};
