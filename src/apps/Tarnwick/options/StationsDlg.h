#pragma once
// The list of DICOM stations with the default query (PACS) and worklist stations. Takes the
// stations with every setting that names one (StationSettings) and gives them back:
//
//     CStationsDlg dialog(language, StationSettings::FromConfiguration(working), parent);
//     dialog.SetDicomOptions(working.dicomoptions);   // own AE title and timeouts of C-ECHO
//     if (dialog.exec() == QDialog::Accepted) dialog.Record().StoreInto(working);
//
// Renaming a station renames it in the rules and default destinations; removing or resetting
// stations that are still named asks first and says which (and the log keeps it). The Echo
// button of a row tests that station off the window thread, with a Cancel beside the buttons.
#include "StationListEdit.h"
#include "StationVerification.h"

#include "Dicom/Settings/DcmDicomOptions.h"

#include <QDialog>

#include <functional>
#include <optional>

class CTarnwickLanguage;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tarnwick::app {

class CListEditor;

class CStationsDlg : public QDialog {
    Q_OBJECT
public:
    // Opens the entry dialog for a station (editing: at index of the list) and answers the
    // station confirmed, nothing on Cancel. Replaceable for tests.
    using StationEditor = std::function<std::optional<DcmStation>(const DcmStation& station, bool editing,
                                                                  std::size_t index)>;

    enum Column { EchoColumn, AliasColumn, AeColumn, HostColumn, PortColumn, SyntaxColumn,
                  StoreColumn, QueryColumn, WorklistColumn };

    CStationsDlg(CTarnwickLanguage* language, const StationSettings& settings, QWidget* parent = nullptr);

    void SetDicomOptions(const DcmDicomOptions& options) { m_options = options; }
    void SetStationEditor(StationEditor editor) { m_editor = std::move(editor); }

    const StationSettings& Record() const { return m_list.Settings(); }
    CListEditor* Editor() const { return m_listEditor; }
    CStationVerifier* Verifier() const { return m_verifier; }

    void done(int result) override;

private:
    void UpdateTexts();
    void FillList(const std::vector<std::size_t>& select = {});
    void FillDefaults();
    void AddStation();
    void EditStation(std::size_t index);
    void RemoveStations(const std::vector<std::size_t>& indexes);
    void ResetStations();
    void EchoStation(std::size_t index);
    void TellRefused(StationEditResult result, const DcmStation& station);
    std::optional<DcmStation> OpenStationDialog(const DcmStation& station, bool editing, std::size_t index);

    CTarnwickLanguage* m_language;
    StationListEdit m_list;
    DcmDicomOptions m_options;
    StationEditor m_editor;

    CListEditor* m_listEditor;
    QLabel* m_pacsLabel;
    QLabel* m_worklistLabel;
    QComboBox* m_pacs;
    QComboBox* m_worklist;
    QProgressBar* m_busy;
    QPushButton* m_cancelTest;
    QDialogButtonBox* m_buttons;
    CStationVerifier* m_verifier;
};

// The text of a station's transfer syntax in the list; "Unknown" when it is not a choice.
QString StationSyntaxText(Sint32 transferSyntax, const CTarnwickLanguage* language);

} // namespace tarnwick::app
