#pragma once
// The choice of the one station a medium goes to, when the send mode asks for it. Shown with
// open() and read after finished(QDialog::Accepted). The user's Cancel, Escape or close box ask first
// whether the medium really goes nowhere; reject() or done() from the program (a stopped medium,
// the exit) end it at once without asking.
#include "Dicom/Settings/DcmStation.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

class CTarnwickLanguage;
class DcmStationList;
class QComboBox;
class QLabel;
class QPushButton;

namespace tarnwick::app {

// One entry of the destination list: the alias shown and the place of its station in the list.
struct DestinationChoice {
    QString alias;
    std::size_t index = 0;
};

// The stations offered: those with the storage flag, by alias in the order of a sorted list
// (case-insensitive, by the user's language), equal aliases in the list's order. None without
// a list.
std::vector<DestinationChoice> DestinationChoices(const DcmStationList* stations);

// The station an entry stands for: the one at its place while it still has that alias, else
// the first station with the alias. False when no station has it (the list changed).
bool FindChosenStation(const DcmStationList* stations, const DestinationChoice& choice, DcmStation& station);

// Whether OK can end the dialog: a list is set and an entry is selected.
bool CanConfirmDestination(const DcmStationList* stations, int selectedEntry);

class CChooseDestinationDlg : public QDialog {
    Q_OBJECT
public:
    // The language table is not owned and must outlive the dialog.
    explicit CChooseDestinationDlg(CTarnwickLanguage* language, QWidget* parent = nullptr);

    // The stations to offer (not owned; must outlive the dialog); null offers nothing.
    void SetStationList(const DcmStationList* stations);
    // Which medium the choice is for: its number and its patients' names (shown as plain text).
    void SetMedium(int mediaId, const QStringList& patientNames);
    // The station confirmed with OK; default-constructed before.
    const DcmStation& GetChosenStation() const { return m_chosen; }

    // Ends with OK only for a selected entry whose station is still in the list.
    void accept() override;
    // Ends the dialog at once; an open question is closed unanswered.
    void done(int result) override;

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void UpdateOk();
    // Asks whether to close without a destination; only Yes ends the dialog, as cancelled.
    void AskToCancel();

    DcmStation m_chosen;
    const DcmStationList* m_stations = nullptr;
    std::vector<DestinationChoice> m_choices;
    QString m_question;
    QString m_mediumText;
    QLabel* m_medium = nullptr;
    QComboBox* m_combo = nullptr;
    QPushButton* m_ok = nullptr;
    bool m_asking = false;
    bool m_endedWhileAsking = false;
};

} // namespace tarnwick::app
