#pragma once
// The DICOM page: how media are sent (all to one storage station, the user chooses, or by
// rules), the configured stations (shown here; edited in the stations dialog), the default query
// and worklist stations, the program's own association options, the accession-number template
// and the station name of worklist queries. Every list-valued setting is edited on a working
// copy that OK and Apply write back.
#include "options/OptionsPage.h"
#include "options/StationListEdit.h"

#include "Dicom/Settings/DcmAccessionNumberFormat.h"
#include "Dicom/Settings/DcmDicomOptions.h"
#include "Dicom/Settings/DcmQueryLayout.h"
#include "Dicom/Settings/DcmRuleList.h"
#include "Dicom/Settings/DcmStationList.h"

#include <functional>
#include <optional>
#include <string>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTreeWidget;

namespace tarnwick::app {

class COptionsPage4Dicom : public COptionsPage {
    Q_OBJECT
public:
    // The list dialogs of other rooms: each gets a copy of the working value and calls done with
    // the edited value on OK or with no value on Cancel. A button whose editor is not set stays
    // hidden.
    struct Editors {
        // The stations with every setting that names one (the rules, the send default), so that a
        // renamed station is renamed there too. ownAeTitle: the calling AE title of the dialog's
        // C-ECHO, as the configuration holds it.
        std::function<void(QWidget* parent, const StationSettings& stations, const std::string& ownAeTitle,
                           std::function<void(std::optional<StationSettings>)> done)>
            stations;
        // stations: the page's working stations, for the rules' destinations.
        std::function<void(QWidget* parent, const DcmRuleList& rules, const DcmStationList& stations,
                           std::function<void(std::optional<DcmRuleList>)> done)>
            rules;
        // worklist: true for the worklist layout, false for the PACS layout.
        std::function<void(QWidget* parent, const DcmQueryLayout& layout, bool worklist,
                           std::function<void(std::optional<DcmQueryLayout>)> done)>
            queryLayout;
    };

    COptionsPage4Dicom(OptionsContext& context, QWidget* parent = nullptr);

    void SetEditors(Editors editors);

    QString Title() const override;
    void UpdateTexts() override;
    void UpdateControls(bool load) override;
    void OnOK() override;

    // The send mode the radios show; -1 when none is chosen.
    int SendMode() const;
    const DcmStationList& Stations() const { return m_stations; }
    const DcmRuleList& Rules() const { return m_rules; }
    const DcmDicomOptions& DicomOptions() const { return m_dicomOptions; }
    const DcmAccessionNumberFormat& AccessionNumberTemplate() const { return m_accessionNumber; }

    // The DICOM options and accession-number dialogs, opened window-modal on the working copies.
    void OpenDicomOptions();
    void OpenAccessionNumber();

private:
    QString Text(const char* key) const;
    void FillStations();
    void FillCombo(QComboBox* combo, const QStringList& aliases, const QString& current);
    void SetSendMode(int mode);
    void OnRulesChosen();
    void Changed();

    Editors m_editors;
    DcmStationList m_stations;
    DcmRuleList m_rules;
    DcmQueryLayout m_queryLayout;
    DcmDicomOptions m_dicomOptions;
    DcmAccessionNumberFormat m_accessionNumber;
    QString m_defaultDestination;

    QGroupBox* m_transferGroup = nullptr;
    QButtonGroup* m_sendModeGroup = nullptr;
    QRadioButton* m_sendAll = nullptr;
    QRadioButton* m_prompt = nullptr;
    QRadioButton* m_byRules = nullptr;
    QComboBox* m_destination = nullptr;
    QPushButton* m_configureRules = nullptr;
    QGroupBox* m_dicomGroup = nullptr;
    QTreeWidget* m_stationList = nullptr;
    QPushButton* m_configureStations = nullptr;
    QPushButton* m_configureDicomOptions = nullptr;
    QPushButton* m_configureAccessionNo = nullptr;
    QGroupBox* m_queryGroup = nullptr;
    QLabel* m_defaultPacsLabel = nullptr;
    QComboBox* m_defaultPacs = nullptr;
    QPushButton* m_pacsQuery = nullptr;
    QLabel* m_defaultWorklistLabel = nullptr;
    QComboBox* m_defaultWorklist = nullptr;
    QPushButton* m_worklistQuery = nullptr;
    QCheckBox* m_setStationName = nullptr;
    QLineEdit* m_stationName = nullptr;
};

} // namespace tarnwick::app
