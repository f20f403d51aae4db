/*
 * Runs the two station tests and turns their results into what the dialog shows. MakeEchoRequest
 * joins a station and the DICOM options into an EchoRequest; CStationVerifier runs RunEcho or
 * RunPing, or functions set in their place, through AsyncTask and emits the outcome from its
 * callback. EchoMessage and PingMessage build icon and text from an outcome. A single cancel token
 * marks the verifier busy, and comparing it lets a callback tell whether its test is still the
 * current one.
 */
#include "StationVerification.h"

#include "Dicom/Network/DcmEchoSCU.h"
#include "Language/Language.h"
#include "OptionsTexts.h"

#include <dcmtk/dcmnet/dcmtrans.h>

#include <QFile>

#include <arpa/inet.h>
#include <cerrno>

namespace tarnwick::app {

EchoRequest MakeEchoRequest(const DcmStation& station, const DcmDicomOptions& options)
{
    EchoRequest request;
    request.peerAeTitle = station.GetAeTitle();
    request.host = station.GetHost().toStdString();
    request.port = station.GetPort();
    request.ownAeTitle = options.GetOwnAeTitle();
    // Zero or a negative maximum PDU falls back to 16384, the same as EchoRequest's default.
    request.maxPdu = static_cast<Uint32>(options.GetMaxPdu() > 0 ? options.GetMaxPdu() : 16384);
    request.acseTimeout = options.GetAcseTimeout();
    request.dimseTimeout = options.GetDimseTimeout();
    request.requestTimeout = options.GetRequestTimeout();
    return request;
}

EchoOutcome RunEcho(const EchoRequest& request, const AsyncTask::CancelToken& cancel)
{
    EchoOutcome outcome;
    DcmEchoSCU scu;
    if (cancel)
        scu.SetStopFlag(cancel.get());
    // The storage and query clients set the connect timeout the same way.
    if (request.requestTimeout > 0)
        dcmConnectionTimeout.set(request.requestTimeout);
    outcome.succeeded = scu.Echo(request.peerAeTitle.c_str(), request.host.c_str(), request.port,
                                 request.ownAeTitle.c_str(), request.maxPdu, request.acseTimeout, request.dimseTimeout);
    outcome.status = scu.GetLastStatus();
    outcome.cancelled = cancel && cancel->load();
    return outcome;
}

PingOutcome RunPing(const QString& host)
{
    PingOutcome outcome;
    CPing ping;
    CPingReply reply;
    // TTL 255, 5000 ms to wait, 32 bytes of data; a reply with an error status still counts as
    // replied.
    if (ping.Ping(host, reply, 255, 5000, 32)) {
        outcome.replied = true;
        outcome.status = reply.status;
        outcome.roundTrip = reply.roundTrip;
        char text[INET_ADDRSTRLEN] = {};
        // The responder in dotted form; if the conversion fails the address stays empty.
        if (::inet_ntop(AF_INET, &reply.responder.sin_addr, text, sizeof(text)))
            outcome.address = QString::fromLatin1(text);
        return outcome;
    }
    outcome.error = ping.GetLastError();
    outcome.errorText = ping.GetLastErrorText();
    // Set only when the host resolved, no kind of socket could be opened and errno is EPERM or
    // EACCES, i.e. the ICMP socket itself was refused.
    outcome.notPermitted = ping.GetLookupError() == 0 && ping.GetLastSocketKind() == CPing::SocketKind::None
                           && (outcome.error == EPERM || outcome.error == EACCES);
    if (outcome.notPermitted) {
        QFile range(QStringLiteral("/proc/sys/net/ipv4/ping_group_range"));
        if (range.open(QIODevice::ReadOnly))
            outcome.pingGroupRange = QString::fromLatin1(range.readAll()).simplified();
    }
    return outcome;
}

VerificationMessage EchoMessage(const EchoOutcome& outcome, const CLanguage* language)
{
    const QString key = outcome.succeeded ? QStringLiteral("page4_stationdlg_echo_succeeded")
                                          : QStringLiteral("page4_stationdlg_echo_failed");
    // Without a language the key itself is the text.
    return {outcome.succeeded ? QMessageBox::Information : QMessageBox::Warning,
            language ? language->GetText(key) : key};
}

VerificationMessage PingMessage(const PingOutcome& outcome, const QString& host, const CLanguage* language)
{
    const auto keyText = [language](const char* key) {
        return language ? language->GetText(QLatin1String(key)) : QString::fromLatin1(key);
    };
    if (outcome.replied && outcome.status == CPing::kStatusSuccess) {
        // A round trip of 0 ms shows as "<1ms", 12 as "12ms".
        const QString time = outcome.roundTrip == 0 ? QStringLiteral("<1ms") : QStringLiteral("%1ms").arg(outcome.roundTrip);
        return {QMessageBox::Information, QStringLiteral("%1\n\nHost:\t%2\nAddress:\t%3\nTime:\t%4")
                                              .arg(keyText("page4_stationdlg_ping_succeeded"), host, outcome.address, time)};
    }
    QString error;
    QString advice;
    // The error text: the reply's status text if one came, otherwise the permission explanation,
    // otherwise the system's text.
    if (outcome.replied) {
        error = CPing::StatusText(outcome.status);
    } else if (outcome.notPermitted) {
        // A bare "Permission denied" leaves the user guessing; say what the system needs.
        const OptionsTexts texts(language);
        error = texts("page4_stationdlg_ping_notpermitted");
        if (!outcome.pingGroupRange.isEmpty())
            advice = texts("page4_stationdlg_ping_grouprange").arg(outcome.pingGroupRange);
        advice += texts("page4_stationdlg_ping_howtoallow");
    } else {
        error = outcome.errorText;
    }
    QString text = QStringLiteral("%1\n\nHost:\t%2\n").arg(keyText("page4_stationdlg_ping_failed"), host);
    if (!outcome.address.isEmpty())
        text += QStringLiteral("Address:\t%1\n").arg(outcome.address);
    text += QStringLiteral("Error:\t%1").arg(error);
    if (!advice.isEmpty())
        text += QStringLiteral("\n\n") + advice;
    return {QMessageBox::Critical, text};
}

// The real tests by default.
CStationVerifier::CStationVerifier(QObject* parent) : QObject(parent), m_echo(RunEcho), m_ping(RunPing)
{
}

bool CStationVerifier::StartEcho(const EchoRequest& request)
{
    if (IsBusy())
        return false;
    m_token = AsyncTask::MakeCancelToken();
    m_pinging = false;
    emit busyChanged(true);
    // The worker captures copies of the function, request and token, not the verifier's members.
    // The callback drops its result when the token changed: Cancel reset it, or a newer test
    // replaced it.
    AsyncTask::RunThenCallback(
        this, [echo = m_echo, request, token = m_token] { return echo(request, token); },
        [this, token = m_token](EchoOutcome outcome) {
            if (token != m_token)
                return; // cancelled earlier; the window was told then
            Finish();
            emit echoFinished(outcome);
        });
    return true;
}

bool CStationVerifier::StartPing(const QString& host)
{
    if (IsBusy())
        return false;
    m_token = AsyncTask::MakeCancelToken();
    m_pinging = true;
    emit busyChanged(true);
    AsyncTask::RunThenCallback(
        this, [ping = m_ping, host] { return ping(host); },
        [this, token = m_token](PingOutcome outcome) {
            if (token != m_token)
                return;
            Finish();
            emit pingFinished(outcome);
        });
    return true;
}

void CStationVerifier::Cancel()
{
    if (!IsBusy())
        return;
    m_token->store(true);
    // Read before Finish, which clears it.
    const bool pinging = m_pinging;
    // busyChanged(false) goes out before the outcome, and the reset token makes the callback drop
    // the late result.
    Finish();
    if (pinging) {
        emit pingCancelled();
    } else {
        EchoOutcome outcome;
        outcome.cancelled = true;
        emit echoFinished(outcome);
    }
}

void CStationVerifier::Finish()
{
    m_token.reset();
    m_pinging = false;
    emit busyChanged(false);
}

} // namespace tarnwick::app
