/*
 * Runs a verification (C-ECHO) exchange as an association requester. Echo sets the network
 * parameters, requests an association, and has SendEcho send one request over the accepted
 * Verification context and wait for the answer. It then releases the association with the
 * resulting condition. The peer's status travels from SendEcho to Echo through m_lastStatus, and
 * Echo returns true only when the exchange succeeded and that status is success or warning.
 */
#include "DcmEchoSCU.h"

#include "Dicom/Model/DcmUtilities.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcuid.h>

namespace {
// Three syntaxes; the count 3 passed to ASC_addPresentationContext must match the length of this
// array.
const char* kUncompressedSyntaxes[] = {UID_LittleEndianExplicitTransferSyntax,
                                             UID_BigEndianExplicitTransferSyntax,
                                             UID_LittleEndianImplicitTransferSyntax};
}

DcmEchoSCU::DcmEchoSCU()
{
    SetWaitLimit(kDefaultWaitLimit);
}

OFCondition DcmEchoSCU::AddPresentationContexts(T_ASC_Parameters* params)
{
    // Proposes context ID 1 for Verification, in the requester (SCU) role.
    return ASC_addPresentationContext(params, 1, UID_VerificationSOPClass, kUncompressedSyntaxes, 3,
                                      ASC_SC_ROLE_SCU);
}

bool DcmEchoSCU::Echo(const char* peerAeTitle, const char* host, Uint16 port, const char* ownAeTitle,
                      Uint32 maxPdu, Sint32 acseTimeout, Sint32 dimseTimeout)
{
    // Reset on each call, so a status from an earlier echo never counts for this one.
    m_lastStatus = 0xFFFF;
    SetNetworkParameters(acseTimeout, maxPdu);
    OFCondition cond = RequestAssociation(ownAeTitle, peerAeTitle, host, port);
    if (cond.bad()) {
        TW_ERROR("Can not connect to " << (peerAeTitle ? peerAeTitle : "") << "@" << (host ? host : "")
                                       << ":" << port << " (" << cond.text() << ")");
        return false;
    }
    cond = SendEcho(dimseTimeout);
    // Release is asked for even after a failed send, and is handed the condition that ended the
    // exchange.
    ReleaseAssociation(cond);
    // A peer that answers with a failure status has not passed the test.
    return cond.good() && IsSuccessOrWarningStatus(m_lastStatus);
}

OFCondition DcmEchoSCU::SendEcho(Sint32 dimseTimeout)
{
    T_ASC_Association* association = GetAssociation();
    if (!association)
        return DIMSE_ILLEGALASSOCIATION;

    // Each request takes the association's next message ID, which the response must echo back.
    const DIC_US messageId = association->nextMsgID++;
    Report(kReportTrace, "Send C-ECHO request");

    OFCondition cond;
    const T_ASC_PresentationContextID presId =
        ASC_findAcceptedPresentationContextID(association, UID_VerificationSOPClass);
    // An ID of 0 means the peer accepted no Verification context.
    if (presId == 0) {
        cond = DIMSE_NOVALIDPRESENTATIONCONTEXTID;
    } else {
        T_DIMSE_Message request{};
        request.CommandField = DIMSE_C_ECHO_RQ;
        request.msg.CEchoRQ.MessageID = messageId;
        OFStandard::strlcpy(request.msg.CEchoRQ.AffectedSOPClassUID, UID_VerificationSOPClass,
                            sizeof(request.msg.CEchoRQ.AffectedSOPClassUID));
        request.msg.CEchoRQ.DataSetType = DIMSE_DATASET_NULL;
        cond = DIMSE_sendMessageUsingMemoryData(association, presId, &request, nullptr, nullptr, nullptr,
                                                nullptr);
        if (cond.good()) {
            // The wait is the client's own, so a stop request or the limit can end it.
            T_DIMSE_Message response{};
            T_ASC_PresentationContextID responseId = 0;
            DcmDataset* statusDetail = nullptr;
            // Any status detail the peer sends is freed and not used.
            cond = ReceiveCommand(EffectiveTimeout(dimseTimeout), &responseId, &response, &statusDetail);
            delete statusDetail;
            if (cond.good()) {
                // Any answer other than a C-ECHO response to this message ID is refused, and
                // m_lastStatus then keeps its reset value.
                if (response.CommandField != DIMSE_C_ECHO_RSP
                    || response.msg.CEchoRSP.MessageIDBeingRespondedTo != messageId)
                    cond = NET_EC_UnexpectedResponse;
                else
                    m_lastStatus = response.msg.CEchoRSP.DimseStatus;
            }
        }
    }

    if (cond.good()) {
        const std::string text = "Received C-ECHO response [Status: " + DimseStatusToText(m_lastStatus) + "]";
        if (m_lastStatus == STATUS_Success)
            Report(kReportInfo, "%s", text.c_str());
        else if (IsWarningStatus(m_lastStatus))
            Report(kReportWarn, "%s", text.c_str());
        else
            Report(kReportError, "%s", text.c_str());
    } else {
        Report(kReportError, "C-ECHO failed (%s)", cond.text());
    }
    return cond;
}
