#pragma once
// The program's side of one DICOM association: network parameters, the association
// request, its orderly end, and waits for the peer that a stop request or a time limit can
// end. It knows nothing of the program's logging; every message goes through Report.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmnet/assoc.h>
#include <dcmtk/dcmnet/dimse.h>

#include <atomic>

// The wait for a peer ended because the caller asked to stop (a media worker's stop request).
extern const OFConditionConst NET_EC_StopRequested;
// The peer answered with a message that does not belong to the request.
extern const OFConditionConst NET_EC_UnexpectedResponse;

// Log levels of Report, as the toolkit's logger numbers them.
enum : int {
    kReportTrace = 0,
    kReportDebug = 10000,
    kReportInfo = 20000,
    kReportWarn = 30000,
    kReportError = 40000,
    kReportFatal = 50000
};

class DcmBaseSCU {
public:
    static constexpr Uint32 kMinPdu = 4096;
    static constexpr Uint32 kMaxPdu = 131072;

    DcmBaseSCU();
    virtual ~DcmBaseSCU();
    DcmBaseSCU(const DcmBaseSCU&) = delete;
    DcmBaseSCU& operator=(const DcmBaseSCU&) = delete;

    // Process-wide set-up for the program's associations, done once: Nagle's algorithm off
    // for every toolkit connection (it costs tens of milliseconds per message otherwise) and
    // SIGPIPE ignored, so a peer that closes its socket never ends the process. Every client
    // calls it; the program calls it at start-up before any thread uses the network.
    static void PrepareProcess();

    // Timeout of the association-control exchanges (seconds); the maximum PDU is taken only
    // from 4096 to 131072, else the previous one stays.
    void SetNetworkParameters(Sint32 timeout, Uint32 maxPdu);

    // Opens the association. Good: open, with at least one accepted presentation context.
    OFCondition RequestAssociation(const char* ownAeTitle, const char* peerAeTitle,
                                   const char* host, Sint32 port);

    // Ends the open association according to last, the condition of the last exchange:
    // good releases in order; a peer's abort or rejection sends nothing; anything else
    // aborts it, so the peer never sees it just vanish. Nothing open: EC_Normal.
    OFCondition ReleaseAssociation(OFCondition last);

    // A sticky stop flag of the caller (a media worker's stop request); every wait for the
    // peer ends soon after it becomes true. Null: no flag. Not owned.
    void SetStopFlag(const std::atomic<bool>* stop) { m_stop = stop; }

    // Upper bound in seconds of a wait for the peer whose DIMSE timeout is 0 (no limit of
    // its own); 0 or less: no bound. Clients whose caller is a user set one.
    void SetWaitLimit(Sint32 seconds) { m_waitLimit = seconds; }
    Sint32 GetWaitLimit() const { return m_waitLimit; }

    Uint32 GetMaxPdu() const { return m_maxPdu; }
    Sint32 GetNetworkTimeout() const { return m_networkTimeout; }
    T_ASC_Association* GetAssociation() const { return m_association; }
    bool IsAssociated() const { return m_association != nullptr; }

    virtual OFCondition AddPresentationContexts(T_ASC_Parameters* params) = 0;
    virtual void Report(int level, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 3, 4)))
#endif
        = 0;
    virtual void ReportAssociationRQ(T_ASC_Parameters* params) = 0;
    virtual void ReportAssociationAC(T_ASC_Parameters* params) = 0;
    virtual void ReportAssociationRJ(T_ASC_Parameters* params) = 0;

protected:
    // The time limit in seconds for one wait: the DIMSE timeout when above 0, else the
    // wait limit (0: none).
    Sint32 EffectiveTimeout(Sint32 dimseTimeout) const;

    // Waits until data from the peer is ready on the open association: EC_Normal,
    // DIMSE_NODATAAVAILABLE after timeoutSeconds (0 or less: no limit), or
    // NET_EC_StopRequested once the stop flag is set.
    OFCondition WaitForData(Sint32 timeoutSeconds);

    // The toolkit's receive routines behind WaitForData, so that a silent peer can be left.
    OFCondition ReceiveCommand(Sint32 timeoutSeconds, T_ASC_PresentationContextID* presId,
                               T_DIMSE_Message* message, DcmDataset** statusDetail);
    OFCondition ReceiveDataset(Sint32 timeoutSeconds, T_ASC_PresentationContextID* presId,
                               DcmDataset** dataset);

    bool StopRequested() const { return m_stop && m_stop->load(); }

private:
    void ForgetAssociation();

    Uint32 m_maxPdu = 16384;
    Sint32 m_networkTimeout = 30;
    T_ASC_Network* m_network = nullptr;
    T_ASC_Association* m_association = nullptr;
    bool m_ready = false;
    const std::atomic<bool>* m_stop = nullptr;
    Sint32 m_waitLimit = 0;
};
