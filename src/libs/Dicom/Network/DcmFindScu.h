#pragma once
// Query client: C-FIND in the Modality Worklist (mode 0) or Study Root (mode 1) model, with
// the identifier built by the query layout and narrowed by filters; every match goes to the
// caller's callback.
#include "DcmTarnwickScu.h"

#include <dcmtk/dcmdata/dctagkey.h>

#include <QString>
#include <memory>

class DcmDataset;
class DcmDicomOptions;
class DcmQueryLayout;
class DcmUnicodeDataset;

// One matching response, valid only during the callback (the callback copies what it keeps).
struct sFindCallbackData {
    void* userData = nullptr;
    Uint16 status = 0;       // 0xFF00 or 0xFF01
    int responseNumber = 0;  // from 1 within the query
    DcmDataset* identifier = nullptr;
};

typedef void (*FindCallback)(sFindCallbackData* data);

class DcmFindScu : public DcmTarnwickScu {
public:
    enum { kModeWorklist = 0, kModeStudyRoot = 1 };
    // The user waits for the answer: a DIMSE timeout of 0 waits at most this long for each
    // response.
    static constexpr Sint32 kDefaultWaitLimit = 60;

    // The layout (may be null) fills the request; options give the network parameters and
    // the DIMSE timeout. Neither is owned; both must outlive the client.
    DcmFindScu(int mode, const DcmQueryLayout* layout, const DcmDicomOptions* options);
    ~DcmFindScu() override;

    OFCondition AddPresentationContexts(T_ASC_Parameters* params) override;

    // Clears the request and lets the layout fill it again; false without a layout or for a
    // mode other than 0 and 1.
    bool ResetRequest();

    // Puts value at the top level of the request, replacing, under its character sets.
    bool SetFilter(const DcmTagKey& tag, const QString& value);
    // Puts value into the first item of a sequence the request already holds (the worklist's
    // Scheduled Procedure Step Sequence); a missing sequence stores nothing and is no error.
    bool SetFilter(const DcmTagKey& sequence, const DcmTagKey& tag, const QString& value);

    // Runs the query on an association of its own. True when the exchange completed and the
    // peer's final status is success or a warning; matches that came before a failure have
    // reached the callback all the same.
    bool Find(const char* peerAeTitle, const char* host, Uint16 port, const char* ownAeTitle,
              FindCallback callback, void* userData);

    // The C-FIND exchange on the open association; the condition of the exchange (the final
    // status is in GetLastStatus).
    OFCondition SendFindRequest();

    // The toolkit-style progress callback: hands pending responses to the caller's callback.
    static void FindSCUCallback(void* callbackData, T_DIMSE_C_FindRQ* request, int responseCount,
                                T_DIMSE_C_FindRSP* response, DcmDataset* responseIdentifiers);

    // Final status of the last query; 0xFFFF before any final response.
    Uint16 GetLastStatus() const { return m_lastStatus; }
    int GetMode() const { return m_mode; }
    const char* GetSopClassUid() const;
    DcmUnicodeDataset* GetRequest() const { return m_request.get(); }

private:
    bool FillRequest();

    std::unique_ptr<DcmUnicodeDataset> m_request;
    int m_mode;
    const DcmQueryLayout* m_layout;
    const DcmDicomOptions* m_options;
    FindCallback m_callback = nullptr;
    void* m_userData = nullptr;
    Uint16 m_lastStatus = 0xFFFF;
};
