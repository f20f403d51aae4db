#pragma once
// Verification client: one association, one C-ECHO, one orderly release.
#include "DcmTarnwickScu.h"

class DcmEchoSCU : public DcmTarnwickScu {
public:
    // A user waits for the answer: a DIMSE timeout of 0 waits at most this long.
    static constexpr Sint32 kDefaultWaitLimit = 60;

    DcmEchoSCU();

    OFCondition AddPresentationContexts(T_ASC_Parameters* params) override;

    // True when the peer answered with success or a warning status; false when the
    // association was not opened, the exchange failed, or the status is a failure.
    bool Echo(const char* peerAeTitle, const char* host, Uint16 port, const char* ownAeTitle,
              Uint32 maxPdu, Sint32 acseTimeout, Sint32 dimseTimeout);

    // One C-ECHO on the open association; the condition of the exchange (the status is in
    // GetLastStatus).
    OFCondition SendEcho(Sint32 dimseTimeout);

    // The status of the last C-ECHO response; 0xFFFF before any.
    Uint16 GetLastStatus() const { return m_lastStatus; }

private:
    Uint16 m_lastStatus = 0xFFFF;
};
