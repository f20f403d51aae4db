#include "wizard/QueryFind.h"

#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Network/DcmFindScu.h"
#include "Language/TarnwickLanguage.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmnet/dcmtrans.h>
#include <dcmtk/dcmnet/diutil.h>
#include <dcmtk/dcmnet/dul.h>

#include <QRegularExpression>

#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <thread>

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
        // True while a message of the peer is being read (begun, not yet complete).
        std::atomic_bool* reading = nullptr;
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
            exchange.reading->store(true);
            cond = ReceiveCommand(answerWait, &responseId, &response, &statusDetail);
            std::unique_ptr<DcmDataset> detail(statusDetail);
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
            exchange.reading->store(false);
            std::unique_ptr<DcmDataset> owned(match);
            if (!IsPending(rsp.DimseStatus)) {
                m_finalStatus = rsp.DimseStatus;
                OFString comment;
                if (detail && detail->findAndGetOFString(DCM_ErrorComment, comment).good())
                    m_errorComment = QString::fromLatin1(comment.c_str());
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
    const QString& ErrorComment() const { return m_errorComment; }

private:
    Sint32 m_dimseTimeout = 0;
    Uint16 m_finalStatus = 0xFFFF;
    QString m_errorComment;
};

// Watches the cancel flag while the exchange runs. A read that has begun blocks until the whole
// message is there; when the user cancelled and the peer stalls inside a message, the read side
// of the socket is shut, which ends that read at once; the exchange then aborts the association.
// A message that is merely arriving gets a moment to complete, so a peer answering the C-CANCEL
// is still heard.
class CancelWatch {
public:
    CancelWatch(const std::atomic_bool& cancel, const std::atomic_bool& reading, int socket)
        : m_cancel(cancel), m_reading(reading), m_socket(socket)
    {
        if (m_socket >= 0)
            m_thread = std::thread([this] { Run(); });
    }
    ~CancelWatch() { Stop(); }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    // Ends the watch; after it the socket is never touched again.
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopped = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    void Run()
    {
        constexpr auto kGrace = std::chrono::milliseconds(300);
        // A flag beside the time, not std::optional: GCC 12 takes the optional's value for
        // uninitialised in an optimised build.
        bool stalled = false;
        Clock::time_point stalledSince{};
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(50), [this] { return m_stopped; })) {
            if (!m_cancel.load() || !m_reading.load()) {
                stalled = false;
                continue;
            }
            if (!stalled) {
                stalled = true;
                stalledSince = Clock::now();
            } else if (Clock::now() - stalledSince >= kGrace) {
                TW_INFO("C-FIND cancelled in the middle of a message: the association is aborted");
                ::shutdown(m_socket, SHUT_RD);
                return;
            }
        }
    }

    const std::atomic_bool& m_cancel;
    const std::atomic_bool& m_reading;
    int m_socket;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopped = false;
    std::thread m_thread;
};

// The toolkit keeps the socket of a connection to itself; a derived class may name it.
struct SocketOfConnection : DcmTransportConnection {
    static int Get(DcmTransportConnection& connection)
    {
        return static_cast<int>((connection.*&SocketOfConnection::getSocket)());
    }
};

int AssociationSocket(T_ASC_Association* association)
{
    if (!association || !association->DULassociation)
        return -1;
    DcmTransportConnection* connection = DUL_getTransportConnection(association->DULassociation);
    return connection ? SocketOfConnection::Get(*connection) : -1;
}

// Whether the condition, or one of the conditions it was made from, is dcmnet's code.
bool Mentions(const OFCondition& cond, unsigned short code)
{
    if (cond.module() == OFM_dcmnet && cond.code() == code)
        return true;
    char prefix[16];
    std::snprintf(prefix, sizeof(prefix), "%04x:%04x ", static_cast<unsigned>(OFM_dcmnet), static_cast<unsigned>(code));
    return std::strstr(cond.text(), prefix) != nullptr;
}

// The innermost words of a condition ("Connection refused" of a failed TCP connect), without
// the codes the toolkit puts before the lines it chains.
QString InnermostText(const OFCondition& cond)
{
    QString text = QString::fromLocal8Bit(cond.text()).trimmed();
    const qsizetype newline = text.lastIndexOf(QLatin1Char('\n'));
    if (newline >= 0)
        text = text.mid(newline + 1);
    static const QRegularExpression code(QStringLiteral("^[0-9a-fA-F]{4}:[0-9a-fA-F]{4} "));
    text.remove(code);
    const qsizetype colon = text.indexOf(QStringLiteral(": "));
    if (Mentions(cond, DULC_TCPINITERROR) && colon >= 0)
        text = text.mid(colon + 2); // "TCP Initialization Error: Connection refused"
    return text.simplified();
}

// What went wrong, told apart for the user: the stage it happened in and the time waited.
void DescribeFailure(const OFCondition& cond, bool associating, int waitedSeconds, QueryFindOutcome& outcome)
{
    outcome.waitedSeconds = waitedSeconds;
    outcome.failureDetail = InnermostText(cond);
    if (associating && cond.module() == OFM_dcmnet && cond.code() == DULC_ASSOCIATIONREJECTED) {
        // The peer's reason, which the client put in brackets after the toolkit's words.
        const QString text = QString::fromLocal8Bit(cond.text()).simplified();
        const qsizetype open = text.indexOf(QStringLiteral(" ("));
        if (open >= 0 && text.endsWith(QLatin1Char(')')))
            outcome.failureDetail = text.mid(open + 2, text.size() - open - 3);
        outcome.failure = QueryFailure::Rejected;
    } else if (Mentions(cond, DULC_TCPINITERROR) || Mentions(cond, DULC_UNKNOWNHOST)) {
        outcome.failure = QueryFailure::NoConnection;
    } else if (Mentions(cond, DULC_READTIMEOUT) || cond == DIMSE_NODATAAVAILABLE) {
        outcome.failure = QueryFailure::NoAnswer;
    } else if (Mentions(cond, DULC_PEERABORTEDASSOCIATION) || Mentions(cond, DULC_NETWORKCLOSED)
               || Mentions(cond, DULC_TCPIOERROR) || cond == DIMSE_READPDVFAILED) {
        outcome.failure = QueryFailure::Aborted;
    } else {
        outcome.failure = QueryFailure::Other;
    }
}

} // namespace

QString QueryFailureReason(const CTarnwickLanguage* language, const QueryFindOutcome& outcome)
{
    auto text = [language](const char* key) {
        return language ? language->GetText(QString::fromLatin1(key)) : QString::fromLatin1(key);
    };
    // Words from the peer or the system are put in as they are, never read as a format.
    if (outcome.refused)
        return QueryRefusalText(text("process_query_reason_refused"), outcome).trimmed();
    switch (outcome.failure) {
    case QueryFailure::None: return {};
    case QueryFailure::NoConnection: return text("process_query_reason_noconnection").arg(outcome.failureDetail);
    case QueryFailure::Rejected: return text("process_query_reason_rejected").arg(outcome.failureDetail);
    case QueryFailure::NoAnswer: return text("process_query_reason_noanswer").arg(outcome.waitedSeconds);
    case QueryFailure::Aborted: return text("process_query_reason_aborted");
    case QueryFailure::Other: return text("process_query_reason_other").arg(outcome.failureDetail);
    }
    return {};
}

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

QString QueryRefusalText(const QString& languageText, const QueryFindOutcome& outcome)
{
    // The peer's comment is put in as it is, never read as a format.
    QString comment = outcome.errorComment.simplified();
    return languageText.arg(QStringLiteral("%1").arg(outcome.status, 4, 16, QLatin1Char('0')).toUpper(), comment);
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
        outcome.failure = QueryFailure::NoConnection;
        outcome.failureDetail = request.station.GetHost();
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
        if (!outcome.cancelled)
            DescribeFailure(cond, true, client.GetNetworkTimeout(), outcome);
        return outcome;
    }
    if (cancelFlag.load()) {
        // Cancelled while the association was made: nothing was asked yet.
        client.ReleaseAssociation(EC_Normal);
        outcome.cancelled = true;
        return outcome;
    }
    std::atomic_bool reading{false};
    CancellableFindClient::Exchange exchange;
    exchange.cancel = &cancelFlag;
    exchange.reading = &reading;
    exchange.maxResults = request.maxResults;
    exchange.cancelWaitSeconds = request.cancelWaitSeconds;
    exchange.outcome = &outcome;
    exchange.progress = progress.get();
    {
        CancelWatch watch(cancelFlag, reading, AssociationSocket(client.GetAssociation()));
        cond = client.Run(exchange);
    }
    client.ReleaseAssociation(cond);
    // However the exchange ended, a query the user cancelled is cancelled, never a failure.
    outcome.cancelled = outcome.cancelled || cancelFlag.load();
    if (cond.bad() && !outcome.cancelled) {
        TW_ERROR("C-FIND failed (" << cond.text() << ")");
        const int dimseTimeout = request.options.GetDimseTimeout();
        DescribeFailure(cond, false, dimseTimeout > 0 ? dimseTimeout : request.waitLimitSeconds, outcome);
    }
    const Uint16 status = client.FinalStatus();
    outcome.ok = cond.good() && !outcome.cancelled
                 && (DcmTarnwickScu::IsSuccessOrWarningStatus(status)
                     || (outcome.results.capped && status == STATUS_FIND_Cancel_MatchingTerminatedDueToCancelRequest));
    if (cond.good() && !outcome.cancelled && !outcome.ok) {
        outcome.refused = true;
        outcome.status = status;
        outcome.errorComment = client.ErrorComment();
        TW_ERROR("C-FIND refused by " << request.station.GetAeTitle() << ": status 0x"
                                      << QStringLiteral("%1").arg(status, 4, 16, QLatin1Char('0')).toUpper()
                                      << (outcome.errorComment.isEmpty() ? QString()
                                                                         : QStringLiteral(" (%1)").arg(outcome.errorComment)));
    }
    return outcome;
}

} // namespace tarnwick::app
