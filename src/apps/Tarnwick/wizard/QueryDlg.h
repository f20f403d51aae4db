#pragma once
// The manual query dialog: the user searches the worklist or the PACS with filters and picks one
// result. The query runs away from the window thread (wait cursor, Cancel sends C-CANCEL); rows
// appear while the matches come. Its size, position and column layout go into the worker's
// configuration copy and, through the sink, to the main window when it closes by Select or the
// close box.
#include "wizard/QueryFind.h"
#include "wizard/QueryLogic.h"

#include <QDialog>
#include <QPointer>

class CTarnwickConfiguration;
class CTarnwickLanguage;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTimer;

namespace tarnwick::app {

class CQueryListCtrl;
class ProcessWizardSink;

class CQueryDlg : public QDialog {
    Q_OBJECT
public:
    CQueryDlg(CTarnwickLanguage* language, CTarnwickConfiguration* configuration, ProcessWizardSink* sink,
              QWidget* parent = nullptr);
    ~CQueryDlg() override;

    // Before the dialog is shown: the patient-name filter, and the clock of the date buttons.
    void SetPatientNameFilter(const QString& name);
    void SetClock(tarnwick::LocalClock clock) { m_clock = std::move(clock); }
    // How long a peer may take to end a cancelled query (seconds); for tests.
    void SetCancelWait(int seconds) { m_cancelWait = seconds; }
    // Matches kept of one query; for tests.
    void SetMaxResults(int count) { m_maxResults = count; }

    // After the dialog ended with Accepted: the chosen result (may be null) and the model it
    // was queried in. Both stay valid while the dialog exists.
    DcmUnicodeDataset* GetChosenResult() const { return m_chosen.get(); }
    QueryKind GetChosenKind() const { return m_chosenKind; }
    bool IsChosenFromWorklist() const { return m_chosenKind == QueryKind::Worklist; }

    // The state of the last query, for the window and its tests.
    bool IsQueryRunning() const { return static_cast<bool>(m_cancel); }
    const QueryResults& GetResults() const { return m_results; }
    CQueryListCtrl* GetList() const { return m_list; }

    // The commands of the buttons, callable by tests as the user's clicks.
    void OnQuery();
    void OnCancelQuery();
    void OnSelect();
    void OnToday();
    void OnYesterday();
    void OnAll();
    void OnClearAll();
    void OnServerKindChanged();

signals:
    // A query ended (also by cancel or failure); the list shows what came.
    void queryFinished(bool ok);
    // The line below the list tells the state of the latest query anew: cleared as it is asked,
    // running, how many matches came, none, failed and why, or cancelled.
    void queryStateChanged(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void done(int result) override;

private:
    void BuildControls();
    void SetTexts();
    void RestorePlacement();
    void SavePlacement();
    void EnableDateControls();
    void EnableSelect();
    void ClearResults();
    // The state of the latest query: in the line below the list, and in the list while it lists nothing.
    void ShowQueryState(const QString& line, const QString& emptyList);
    QueryFilterInput ReadFilters() const;
    void StartQuery(QueryFindRequest request);
    void TakeProgress();
    void QueryEnded(QueryFindOutcome outcome);
    void SetRunning(bool running);
    QueryKind SelectedKind() const;

    CTarnwickLanguage* m_language;
    CTarnwickConfiguration* m_configuration;
    ProcessWizardSink* m_sink;
    tarnwick::LocalClock m_clock;
    int m_cancelWait = 5;
    int m_maxResults = kMaxQueryResults;

    std::unique_ptr<DcmUnicodeDataset> m_chosen;
    QueryKind m_chosenKind = QueryKind::Worklist;
    QueryResults m_results;
    AsyncTask::CancelToken m_cancel;
    std::shared_ptr<QueryFindProgress> m_progress;
    QTimer* m_progressTimer = nullptr;
    bool m_placed = false;
    // A click in the result list since the rows were last cleared.
    bool m_selectArmed = false;

    QGroupBox* m_filterBox = nullptr;
    QGroupBox* m_serverBox = nullptr;
    QGroupBox* m_resultBox = nullptr;
    QLabel* m_nameLabel = nullptr;
    QLabel* m_idLabel = nullptr;
    QLabel* m_accessionLabel = nullptr;
    QLabel* m_stationNameLabel = nullptr;
    QLabel* m_stationAeLabel = nullptr;
    QLabel* m_modalityLabel = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_id = nullptr;
    QLineEdit* m_accession = nullptr;
    QLineEdit* m_stationName = nullptr;
    QLineEdit* m_stationAe = nullptr;
    QComboBox* m_modality = nullptr;
    QCheckBox* m_fromUsed = nullptr;
    QCheckBox* m_toUsed = nullptr;
    QCheckBox* m_birthUsed = nullptr;
    QDateEdit* m_from = nullptr;
    QDateEdit* m_to = nullptr;
    QDateEdit* m_birth = nullptr;
    QPushButton* m_today = nullptr;
    QPushButton* m_yesterday = nullptr;
    QPushButton* m_all = nullptr;
    QPushButton* m_clearAll = nullptr;
    QPushButton* m_query = nullptr;
    QPushButton* m_cancelQuery = nullptr;
    QPushButton* m_select = nullptr;
    QRadioButton* m_worklist = nullptr;
    QRadioButton* m_pacs = nullptr;
    QComboBox* m_server = nullptr;
    CQueryListCtrl* m_list = nullptr;
    QLabel* m_status = nullptr;
};

} // namespace tarnwick::app
