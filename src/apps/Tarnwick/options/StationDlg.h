#pragma once
// The entry dialog of one station: alias, AE title, host, port, preferred transfer syntax and
// roles, with a ping and a C-ECHO of the values typed in. Takes a station and gives one back:
//
//     CStationDlg dialog(language, station, true, parent);
//     dialog.SetStationList(&listEdit, index);         // for the duplicate checks
//     dialog.SetDicomOptions(configuration.dicomoptions); // own AE title and timeouts of C-ECHO
//     if (dialog.exec() == QDialog::Accepted) station = dialog.Record();
//
// OK is enabled only for complete input (CanConfirmStation) and refuses, with a message, an
// alias or AE title another station already has.
#include "StationListEdit.h"
#include "StationVerification.h"

#include "Dicom/Settings/DcmDicomOptions.h"
#include "Dicom/Settings/DcmStation.h"

#include <QDialog>
#include <QString>

class CTarnwickLanguage;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace tarnwick::app {

// What the dialog's controls hold.
struct StationInput {
    QString alias;
    QString aeTitle;
    QString host;
    QString port;       // digits as typed
    bool syntaxChosen = false;
    bool storage = false;
    bool query = false;
    bool worklist = false;
};

// The port of the text: digits only, 1 to 65535.
std::optional<Uint16> ParseStationPort(const QString& text);
// OK: alias, AE title and host not empty (blanks alone count as empty), a port, a transfer
// syntax and at least one role.
bool CanConfirmStation(const StationInput& input);
// C-ECHO: AE title, host and a port.
bool CanEchoStation(const StationInput& input);
// Ping: a host.
bool CanPingStation(const StationInput& input);

class CStationDlg : public QDialog {
    Q_OBJECT
public:
    // editing false: a new station; the record given is then only the starting point of the
    // flags the dialog does not show. The language is not owned.
    CStationDlg(CTarnwickLanguage* language, const DcmStation& station, bool editing, QWidget* parent = nullptr);

    // The stations the duplicate checks look at and the place of the edited one (npos for a
    // new station). Not owned; null: no check.
    void SetStationList(const StationListEdit* stations, std::size_t editedIndex = StationListEdit::npos);
    void SetDicomOptions(const DcmDicomOptions& options) { m_options = options; }

    // The station as the controls say, with the flags the dialog does not show kept.
    DcmStation Record() const;
    StationInput Input() const;
    CStationVerifier* Verifier() const { return m_verifier; }

    void accept() override;
    void done(int result) override;

private:
    void UpdateTexts();
    void UpdateButtons();
    void StartEcho();
    void StartPing();
    void ShowEchoOutcome(const EchoOutcome& outcome);
    void ShowPingOutcome(const PingOutcome& outcome);

    CTarnwickLanguage* m_language;
    DcmStation m_station;
    bool m_editing;
    const StationListEdit* m_stations = nullptr;
    std::size_t m_editedIndex = StationListEdit::npos;
    DcmDicomOptions m_options;
    QString m_pingHost;

    QLabel* m_aliasLabel;
    QLabel* m_aeLabel;
    QLabel* m_hostLabel;
    QLabel* m_portLabel;
    QLabel* m_syntaxLabel;
    QLineEdit* m_alias;
    QLineEdit* m_aeTitle;
    QLineEdit* m_host;
    QLineEdit* m_port;
    QComboBox* m_syntax;
    QCheckBox* m_storage;
    QCheckBox* m_query;
    QCheckBox* m_worklist;
    QPushButton* m_ping;
    QPushButton* m_echo;
    QProgressBar* m_busy;
    QPushButton* m_cancelTest;
    QDialogButtonBox* m_buttons;
    CStationVerifier* m_verifier;
};

} // namespace tarnwick::app
