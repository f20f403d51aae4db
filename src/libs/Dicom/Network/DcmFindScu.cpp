/*
 * Runs a C-FIND query as the calling side. The constructor has the query layout fill a Unicode
 * request dataset for the chosen model, and SetFilter then narrows it at the top level or in the
 * first item of a sequence. Find opens an association, runs SendFindRequest and releases the
 * association. SendFindRequest sends a copy of the request, then reads responses until a
 * non-pending status or an error, passing each pending match through FindSCUCallback to the
 * caller's callback. The final status is kept in m_lastStatus, which Find resets to 0xFFFF each
 * time.
 */
#include "DcmFindScu.h"

#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Settings/DcmDicomOptions.h"
#include "Dicom/Settings/DcmQueryLayout.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmnet/dul.h>

#include <string>

namespace {

// The count of 3 passed to ASC_addPresentationContext must match the length of this array.
const char* kFindSyntaxes[] = {UID_LittleEndianExplicitTransferSyntax,
                                     UID_BigEndianExplicitTransferSyntax,
                                     UID_LittleEndianImplicitTransferSyntax};

bool IsPending(Uint16 status)
{
    // Both codes mean another match follows; 0xFF01 also says some optional keys were not
    // supported.
    return status == STATUS_Pending || status == STATUS_FIND_Pending_WarningUnsupportedOptionalKeys;
}

// "Patient's Name (0010,0010)".
std::string TagText(const DcmTagKey& key)
{
    DcmTag tag(key);
    return std::string(tag.getTagName()) + " " + key.toString().c_str();
}

// An empty string counts as ASCII; each half of a surrogate pair is above 0x7F, so such characters
// make the value non-ASCII.
bool IsAscii(const QString& value)
{
    for (QChar c : value) {
        if (c.unicode() > 0x7F)
            return false;
    }
    return true;
}

} // namespace

DcmFindScu::DcmFindScu(int mode, const DcmQueryLayout* layout, const DcmDicomOptions* options)
    : m_request(std::make_unique<DcmUnicodeDataset>())
    , m_mode(mode)
    , m_layout(layout)
    , m_options(options)
{
    SetWaitLimit(kDefaultWaitLimit);
    if (m_options) {
        SetNetworkParameters(m_options->GetAcseTimeout(), static_cast<Uint32>(m_options->GetMaxPdu()));
        // dcmConnectionTimeout is a toolkit-wide global, so a positive request timeout here also
        // applies to later connections in the process; 0 or less leaves it unchanged.
        if (m_options->GetRequestTimeout() > 0)
            dcmConnectionTimeout.set(m_options->GetRequestTimeout());
    }
    // The result is ignored: with a null layout or an unknown mode the request simply stays empty.
    FillRequest();
}

DcmFindScu::~DcmFindScu()
{
    // Release while the request still exists; the base destructor finds nothing open.
    ReleaseAssociation(EC_Normal);
    m_request.reset();
}

const char* DcmFindScu::GetSopClassUid() const
{
    // Any mode but kModeStudyRoot, invalid ones included, proposes the worklist model, although
    // FillRequest refuses such a mode.
    return m_mode == kModeStudyRoot ? UID_FINDStudyRootQueryRetrieveInformationModel
                                    : UID_FINDModalityWorklistInformationModel;
}

OFCondition DcmFindScu::AddPresentationContexts(T_ASC_Parameters* params)
{
    // Context ID 1 is the only one proposed; SendFindRequest looks it up again by SOP class after
    // the peer accepts.
    return ASC_addPresentationContext(params, 1, GetSopClassUid(), kFindSyntaxes, 3, ASC_SC_ROLE_SCU);
}

bool DcmFindScu::FillRequest()
{
    if (!m_layout || !m_request)
        return false;
    if (m_mode == kModeStudyRoot)
        m_layout->BuildPacsQuery(m_request.get());
    else if (m_mode == kModeWorklist)
        m_layout->BuildWorklistQuery(m_request.get());
    else
        return false;
    return true;
}

bool DcmFindScu::ResetRequest()
{
    if (!m_request)
        return false;
    // Clearing before refilling drops filters left over from an earlier query.
    if (m_request->clear().bad())
        return false;
    return FillRequest();
}

bool DcmFindScu::SetFilter(const DcmTagKey& tag, const QString& value)
{
    if (!m_request) {
        Report(kReportWarn, "Request dataset not initialized");
        return false;
    }
    // With replace set to true, an element already present under this tag is overwritten rather
    // than duplicated.
    OFCondition cond = m_request->PutAndInsertUnicodeString(DcmTag(tag), value, true);
    if (cond.bad()) {
        Report(kReportWarn, "Could not add filter to query dataset (%s)", cond.text());
        return false;
    }
    TW_TRACE("Set query filter: tag=" << TagText(tag) << ", value=" << value);
    return true;
}

bool DcmFindScu::SetFilter(const DcmTagKey& sequence, const DcmTagKey& tag, const QString& value)
{
    if (!m_request) {
        Report(kReportWarn, "Request dataset not initialized");
        return false;
    }
    DcmItem* item = nullptr;
    // Item 0 and no deep search, so only a sequence at the top level of the request is found.
    if (m_request->findAndGetSequenceItem(sequence, item, 0, OFFalse).bad() || !item)
        return true;

    OFCondition cond;
    if (IsAscii(value)) {
        // Pure ASCII needs no character set handling and goes in as a plain string.
        cond = item->putAndInsertString(tag, WideToChar(value).Get(), OFTrue);
    } else {
        // Bytes that no declared character set describes would reach the peer as garbage:
        // the item's own character set handling encodes the value.
        cond = ::PutAndInsertUnicodeString(*item, DcmTag(tag), value, true);
    }
    if (cond.bad()) {
        Report(kReportWarn, "Could not add filter to sequence in query dataset (%s)", cond.text());
        return false;
    }
    TW_TRACE("Set query filter in sequence: seq=" << TagText(sequence) << ", tag=" << TagText(tag)
                                                  << ", value=" << value);
    return true;
}

bool DcmFindScu::Find(const char* peerAeTitle, const char* host, Uint16 port, const char* ownAeTitle,
                      FindCallback callback, void* userData)
{
    m_callback = callback;
    m_userData = userData;
    // After a failed connect, GetLastStatus therefore reports 0xFFFF rather than the previous
    // query's status.
    m_lastStatus = 0xFFFF;
    OFCondition cond = RequestAssociation(ownAeTitle, peerAeTitle, host, port);
    if (cond.bad()) {
        TW_ERROR("Can not connect to " << (peerAeTitle ? peerAeTitle : "") << "@" << (host ? host : "") << ":"
                                       << port << " (" << cond.text() << ")");
        return false;
    }
    cond = SendFindRequest();
    // The association is closed whether or not the exchange succeeded, and its condition goes
    // along.
    ReleaseAssociation(cond);
    // A query the peer ended with a failure status did not complete.
    return cond.good() && IsSuccessOrWarningStatus(m_lastStatus);
}

OFCondition DcmFindScu::SendFindRequest()
{
    T_ASC_Association* association = GetAssociation();
    if (!association)
        return DIMSE_ILLEGALASSOCIATION;
    if (!m_request) {
        Report(kReportError, "No request data (null)");
        return ASC_NULLKEY;
    }
    const char* sopClass = GetSopClassUid();
    const T_ASC_PresentationContextID presId = ASC_findAcceptedPresentationContextID(association, sopClass);
    // 0 means the peer accepted no context for this SOP class.
    if (presId == 0) {
        Report(kReportError, "No presentation context for %s", sopClass);
        return DIMSE_NOVALIDPRESENTATIONCONTEXTID;
    }

    T_DIMSE_Message request{};
    request.CommandField = DIMSE_C_FIND_RQ;
    T_DIMSE_C_FindRQ& find = request.msg.CFindRQ;
    // Responses are matched against this ID in the loop below.
    find.MessageID = 0;
    OFStandard::strlcpy(find.AffectedSOPClassUID, sopClass, sizeof(find.AffectedSOPClassUID));
    find.Priority = DIMSE_PRIORITY_LOW;
    find.DataSetType = DIMSE_DATASET_PRESENT;

    // The identifier goes out as a plain toolkit dataset; the request itself stays as it is.
    DcmDataset identifier(*m_request);
    const bool trace = tarnwick::Log().isEnabledFor(OFLogger::TRACE_LOG_LEVEL);
    if (trace) {
        OFString dump;
        DIMSE_dumpMessage(dump, find, DIMSE_OUTGOING, &identifier, presId);
        Report(kReportTrace, "C-FIND request\n%s", dump.c_str());
    }

    // Without options, a DIMSE timeout of 0 is passed on.
    const Sint32 timeout = EffectiveTimeout(m_options ? m_options->GetDimseTimeout() : 0);
    OFCondition cond = DIMSE_sendMessageUsingMemoryData(association, presId, &request, nullptr, &identifier,
                                                        nullptr, nullptr);
    int responseCount = 0;
    T_DIMSE_Message response{};
    DcmDataset* statusDetail = nullptr;
    // Each pass frees the previous status detail, so only the final response's detail remains when
    // the loop ends.
    while (cond.good()) {
        delete statusDetail;
        statusDetail = nullptr;
        // Resetting the response keeps fields of an earlier response from surviving a partial
        // receive.
        response = T_DIMSE_Message{};
        T_ASC_PresentationContextID responseId = 0;
        cond = ReceiveCommand(timeout, &responseId, &response, &statusDetail);
        if (cond.bad())
            break;
        // Any other command, or a reply to another message, ends the exchange with an error, and
        // m_lastStatus stays 0xFFFF.
        if (response.CommandField != DIMSE_C_FIND_RSP
            || response.msg.CFindRSP.MessageIDBeingRespondedTo != find.MessageID) {
            cond = NET_EC_UnexpectedResponse;
            break;
        }
        T_DIMSE_C_FindRSP& rsp = response.msg.CFindRSP;
        DcmDataset* match = nullptr;
        // A dataset follows only when the response declares one.
        if (rsp.DataSetType != DIMSE_DATASET_NULL) {
            cond = ReceiveDataset(timeout, &responseId, &match);
            if (cond.bad()) {
                delete match;
                break;
            }
        }
        // Every response is counted. For example, three matches followed by success give callbacks
        // numbered 1, 2 and 3, and the final response is the fourth.
        ++responseCount;
        if (IsPending(rsp.DimseStatus)) {
            FindSCUCallback(this, &find, responseCount, &rsp, match);
            // The match is freed right after the callback, so the callback must copy whatever it
            // keeps.
            delete match;
            continue;
        }
        delete match;
        // The first non-pending status ends the exchange and becomes the final status.
        m_lastStatus = rsp.DimseStatus;
        if (trace) {
            OFString dump;
            DIMSE_dumpMessage(dump, rsp, DIMSE_INCOMING, statusDetail);
            Report(kReportTrace, "C-FIND response\n%s", dump.c_str());
        }
        break;
    }
    delete statusDetail;

    // A transport failure returns a bad condition. A failure status from the peer leaves the
    // condition good and is only logged here, and Find then judges the stored status.
    if (cond.bad())
        Report(kReportError, "C-FIND failed (%s)", cond.text());
    else if (!IsSuccessOrWarningStatus(m_lastStatus))
        TW_ERROR("C-FIND failed (" << DimseStatusToText(m_lastStatus) << ")");
    return cond;
}

void DcmFindScu::FindSCUCallback(void* callbackData, T_DIMSE_C_FindRQ* request, int responseCount,
                                 T_DIMSE_C_FindRSP* response, DcmDataset* responseIdentifiers)
{
    auto* self = static_cast<DcmFindScu*>(callbackData);
    if (!response)
        return;
    if (self && tarnwick::Log().isEnabledFor(OFLogger::TRACE_LOG_LEVEL)) {
        OFString dump;
        DIMSE_dumpMessage(dump, *response, DIMSE_INCOMING, responseIdentifiers);
        self->Report(kReportTrace, "C-FIND response %d\n%s", responseCount, dump.c_str());
    }
    // Final responses are traced but never forwarded to the caller, and nothing is forwarded while
    // no callback is set.
    if (!IsPending(response->DimseStatus) || !self || !self->m_callback)
        return;
    sFindCallbackData data;
    data.userData = self->m_userData;
    data.status = response->DimseStatus;
    data.responseNumber = responseCount;
    // The identifier is borrowed from SendFindRequest, which deletes it once this call returns.
    data.identifier = responseIdentifiers;
    self->m_callback(&data);
}
