#include "wizard/QueryFind.h"

#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Network/DcmFindScu.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmnet/diutil.h>

#include <chrono>

namespace tarnwick::app {

namespace {

using Clock = std::chrono::steady_clock;

bool IsPending(Uint16 status)
{
    return status == STATUS_Pending || status == STATUS_FIND_Pending_WarningUnsupportedOptionalKeys;
}

// The query client with an exchange that a user can cancel from another thread: the wait for
// each answer is cut into one-second slices that look at the cancel flag, and a cancel sends
// C-CANCEL and waits a bounded time for the peer's final answer.
class CancellableFindClient : public DcmFindScu {
public:
    using DcmFindScu::DcmFindScu;

    struct Exchange {
        const std::atomic_bool* cancel = nullptr;
        int maxResults = kMaxQueryResults;
        int cancelWaitSeconds = 5;
        QueryFindOutcome* outcome = nullptr;
        QueryFindProgress* progress = nullptr;
    };

    OFCondition Run(const Exchange& exchange)
    {
        T_ASC_Association* association = GetAssociation();
        if (!association || !GetRequest())
            return DIMSE_ILLEGALASSOCIATION;
        const char* sopClass = GetSopClassUid();
        const T_ASC_PresentationContextID presId = ASC_findAcceptedPresentationContextID(association, sopClass);
        if (presId == 0) {
            Report(kReportError, "No presentation context for %s", sopClass);
            return DIMSE_NOVALIDPRESENTATIONCONTEXTID;
        }
        T_DIMSE_Message request{};
        request.CommandField = DIMSE_C_FIND_RQ;
        T_DIMSE_C_FindRQ& find = request.msg.CFindRQ;
        find.MessageID = association->nextMsgID++;
        OFStandard::strlcpy(find.AffectedSOPClassUID, sopClass, sizeof(find.AffectedSOPClassUID));
        find.Priority = DIMSE_PRIORITY_LOW;
        find.DataSetType = DIMSE_DATASET_PRESENT;
        DcmDataset identifier(*GetRequest());
        OFCondition cond = DIMSE_sendMessageUsingMemoryData(association, presId, &request, nullptr, &identifier,
                                                            nullptr, nullptr);
        if (cond.bad())
            return cond;

        const Sint32 answerWait = EffectiveTimeout(m_dimseTimeout);
        bool cancelSent = false;
        Clock::time_point deadline = answerWait > 0 ? Clock::now() + std::chrono::seconds(answerWait)
                                                    : Clock::time_point::max();
        QueryFindOutcome& outcome = *exchange.outcome;
        for (;;) {
            const bool wantStop = exchange.cancel->load() || outcome.results.capped;
            if (wantStop && !cancelSent) {
                cond = DIMSE_sendCancelRequest(association, presId, find.MessageID);
                if (cond.bad())
                    return cond;
                cancelSent = true;
                outcome.cancelled = exchange.cancel->load();
                TW_INFO("C-FIND cancelled (" << (outcome.cancelled ? "by the user" : "too many matches") << ")");
                const auto cancelDeadline = Clock::now() + std::chrono::seconds(exchange.cancelWaitSeconds);
                deadline = std::min(deadline, cancelDeadline);
            }
            // After a cancel the peer has a bounded time to end, however much it still sends.
            if (cancelSent && Clock::now() >= deadline)
                return DIMSE_NODATAAVAILABLE;
            cond = WaitForData(1);
            if (cond == DIMSE_NODATAAVAILABLE) {
                if (Clock::now() >= deadline)
                    return DIMSE_NODATAAVAILABLE;
                continue;
            }
            if (cond.bad())
                return cond;

            T_DIMSE_Message response{};
            T_ASC_PresentationContextID responseId = 0;
            DcmDataset* statusDetail = nullptr;
            cond = ReceiveCommand(answerWait, &responseId, &response, &statusDetail);
            delete statusDetail;
            if (cond.bad())
                return cond;
            if (response.CommandField != DIMSE_C_FIND_RSP
                || response.msg.CFindRSP.MessageIDBeingRespondedTo != find.MessageID)
                return NET_EC_UnexpectedResponse;
            const T_DIMSE_C_FindRSP& rsp = response.msg.CFindRSP;
            DcmDataset* match = nullptr;
            if (rsp.DataSetType != DIMSE_DATASET_NULL) {
                cond = ReceiveDataset(answerWait, &responseId, &match);
                if (cond.bad()) {
                    delete match;
                    return cond;
                }
            }
            std::unique_ptr<DcmDataset> owned(match);
            if (!IsPending(rsp.DimseStatus)) {
                m_finalStatus = rsp.DimseStatus;
                return EC_Normal;
            }
            if (answerWait > 0 && !cancelSent)
                deadline = Clock::now() + std::chrono::seconds(answerWait);
            if (cancelSent || !owned)
                continue;
            if (static_cast<int>(outcome.results.datasets.size()) >= exchange.maxResults) {
                outcome.results.capped = true;
                continue;
            }
            auto copy = std::make_shared<DcmUnicodeDataset>(*owned);
            outcome.results.datasets.push_back(copy);
            if (exchange.progress)
                exchange.progress->Append(std::move(copy));
        }
    }

    void SetDimseTimeout(Sint32 seconds) { m_dimseTimeout = seconds; }
    Uint16 FinalStatus() const { return m_finalStatus; }

private:
    Sint32 m_dimseTimeout = 0;
    Uint16 m_finalStatus = 0xFFFF;
};

} // namespace

void QueryFindProgress::Append(std::shared_ptr<DcmUnicodeDataset> match)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_new.push_back(std::move(match));
}

std::vector<std::shared_ptr<DcmUnicodeDataset>> QueryFindProgress::TakeNew()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_new, {});
}

bool UsableStationHost(const DcmStation& station)
{
    const QByteArray host = station.GetHost().toUtf8();
    return !host.isEmpty() && host.size() <= 259 && !host.contains('\0');
}

QueryFindOutcome RunQueryFind(const QueryFindRequest& request, const AsyncTask::CancelToken& cancel,
                              const std::shared_ptr<QueryFindProgress>& progress)
{
    QueryFindOutcome outcome;
    outcome.results.kind = request.kind;
    if (!UsableStationHost(request.station)) {
        TW_ERROR("C-FIND: the host of station " << request.station.GetAlias() << " cannot be used");
        return outcome;
    }
    const int mode = request.kind == QueryKind::Pacs ? DcmFindScu::kModeStudyRoot : DcmFindScu::kModeWorklist;
    CancellableFindClient client(mode, &request.layout, &request.options);
    client.SetWaitLimit(request.waitLimitSeconds);
    client.SetDimseTimeout(request.options.GetDimseTimeout());
    ApplyQueryFilters(client, request.filters);

    const std::atomic_bool never{false};
    const std::atomic_bool& cancelFlag = cancel ? *cancel : never;
    if (cancelFlag.load()) {
        outcome.cancelled = true;
        return outcome;
    }
    const QByteArray host = request.station.GetHost().toUtf8();
    OFCondition cond = client.RequestAssociation(request.options.GetOwnAeTitle(), request.station.GetAeTitle(),
                                                 host.constData(), request.station.GetPort());
    if (cond.bad()) {
        TW_ERROR("C-FIND: no association with " << request.station.GetAeTitle() << "@" << host.constData() << ":"
                                                << request.station.GetPort() << " (" << cond.text() << ")");
        outcome.cancelled = cancelFlag.load();
        return outcome;
    }
    if (cancelFlag.load()) {
        // Cancelled while the association was made: nothing was asked yet.
        client.ReleaseAssociation(EC_Normal);
        outcome.cancelled = true;
        return outcome;
    }
    CancellableFindClient::Exchange exchange;
    exchange.cancel = &cancelFlag;
    exchange.maxResults = request.maxResults;
    exchange.cancelWaitSeconds = request.cancelWaitSeconds;
    exchange.outcome = &outcome;
    exchange.progress = progress.get();
    cond = client.Run(exchange);
    client.ReleaseAssociation(cond);
    if (cond.bad())
        TW_ERROR("C-FIND failed (" << cond.text() << ")");
    const Uint16 status = client.FinalStatus();
    outcome.ok = cond.good() && !outcome.cancelled
                 && (DcmTarnwickScu::IsSuccessOrWarningStatus(status)
                     || (outcome.results.capped && status == STATUS_FIND_Cancel_MatchingTerminatedDueToCancelRequest));
    return outcome;
}

} // namespace tarnwick::app
