#pragma once
// The two tests of a station the dialogs offer: a DICOM C-ECHO with the configured network
// settings and an ICMP ping. Both run off the window thread and can be cancelled: the window is
// told at once and the work, which waits at most its own time limit, ends on its own. What the
// user is told is made by free functions, so tests read it without a dialog.
#include "common/AsyncTask.h"

#include "Dicom/Network/CPing.h"
#include "Dicom/Settings/DcmDicomOptions.h"
#include "Dicom/Settings/DcmStation.h"

#include <QMessageBox>
#include <QObject>
#include <QString>

#include <functional>
#include <string>

class CLanguage;

namespace tarnwick::app {

struct EchoRequest {
    std::string peerAeTitle;
    std::string host;
    Uint16 port = 0;
    std::string ownAeTitle;
    Uint32 maxPdu = 16384;
    Sint32 acseTimeout = 30;    // seconds, association set-up and release
    Sint32 dimseTimeout = 0;    // seconds; 0: the client's own bound for a waiting user
    Sint32 requestTimeout = 0;  // seconds of the TCP connect; 0 leaves the toolkit's
};

// The request for a station with the program's own side from the DICOM options.
EchoRequest MakeEchoRequest(const DcmStation& station, const DcmDicomOptions& options);

struct EchoOutcome {
    bool succeeded = false;
    bool cancelled = false;
    Uint16 status = 0xFFFF; // the peer's C-ECHO status; 0xFFFF when none came
};

// One C-ECHO; blocks. The cancel flag ends a wait for the peer's answer.
EchoOutcome RunEcho(const EchoRequest& request, const AsyncTask::CancelToken& cancel);

struct PingOutcome {
    bool replied = false;        // a reply came back (its status may still be an error)
    Uint32 status = 0;           // the reply's status (CPing::kStatus...)
    Uint32 roundTrip = 0;        // milliseconds
    QString address;             // the responder, numeric
    int error = 0;               // errno of a failure
    QString errorText;           // the system's text of the failure
    // The system refused to open an ICMP socket for this user.
    bool notPermitted = false;
    QString pingGroupRange;      // net.ipv4.ping_group_range as read then ("" when unreadable)
};

// One ping (TTL 255, 5 s, 32 bytes); blocks.
PingOutcome RunPing(const QString& host);

// What the dialogs show: icon and plain text.
struct VerificationMessage {
    QMessageBox::Icon icon = QMessageBox::Information;
    QString text;
};
VerificationMessage EchoMessage(const EchoOutcome& outcome, const CLanguage* language);
VerificationMessage PingMessage(const PingOutcome& outcome, const QString& host, const CLanguage* language);

// Runs one test at a time for a dialog and tells it the outcome on the window thread.
class CStationVerifier : public QObject {
    Q_OBJECT
public:
    using EchoFunction = std::function<EchoOutcome(const EchoRequest&, const AsyncTask::CancelToken&)>;
    using PingFunction = std::function<PingOutcome(const QString& host)>;

    explicit CStationVerifier(QObject* parent = nullptr);

    // Stand-ins for the real tests (for tests of what the user sees).
    void SetEchoFunction(EchoFunction function) { m_echo = std::move(function); }
    void SetPingFunction(PingFunction function) { m_ping = std::move(function); }

    bool IsBusy() const { return m_token != nullptr; }
    // False while another test runs.
    bool StartEcho(const EchoRequest& request);
    bool StartPing(const QString& host);
    // Ends the running test for the window at once: echoFinished with cancelled set (a ping
    // has no answer then); the work's late result is dropped.
    void Cancel();

signals:
    void busyChanged(bool busy);
    void echoFinished(const tarnwick::app::EchoOutcome& outcome);
    void pingFinished(const tarnwick::app::PingOutcome& outcome);
    void pingCancelled();

private:
    void Finish();

    EchoFunction m_echo;
    PingFunction m_ping;
    AsyncTask::CancelToken m_token;
    bool m_pinging = false;
};

} // namespace tarnwick::app
