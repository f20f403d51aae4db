#pragma once
// The wizard's reconciliation page: a tree of the medium's selected patients and studies, and for
// the chosen node its attributes with the value on the medium and the new value, which the user
// edits, takes from a query (automatic on selection, or the manual query dialog) or, for the
// accession number, from the template. New values go straight into the content tree. Queries run
// away from the window thread; Cancel stops them.
#include "wizard/ProcessPage.h"
#include "wizard/QueryFind.h"
#include "wizard/ReconciliationRows.h"
#include "wizard/UserSetValues.h"

#include <QPointer>

class CXListCtrl;
class QGroupBox;
class QLabel;
class QToolButton;
class QTreeView;

namespace tarnwick::app {

class CProcessQueryResultDlg;
class CQueryDlg;
class ReconciliationTreeModel;

class CProcessPageReconsilation : public CProcessPage {
    Q_OBJECT
public:
    CProcessPageReconsilation(ProcessContext& context, QWidget* parent = nullptr);
    ~CProcessPageReconsilation() override;

    int GetPageType() const override { return Reconciliation; }
    void OnSetActive() override;
    void OnKillActive() override;
    // The wizard ends: a query still running, and a query dialog or result picker still open, are
    // dropped unapplied, so nothing changes the content tree once the worker has it back.
    void OnOK() override;
    void OnCancel() override;
    void SetTexts() override;

    // The commands of the buttons and the list's menu, callable by tests as the user's clicks.
    void OnPrevious();
    void OnNext();
    void OnQuery();
    void OnAccessionNumber();
    void OnResetAttribute();
    void OnResetAllAttributes();
    void OnResetPatient();
    void OnCancelQuery();

    // The selected node; empty before the first selection.
    ReconcileNode CurrentNode() const { return m_current; }
    const std::vector<ReconcileRow>& Rows() const { return m_rows; }
    bool IsQueryRunning() const { return static_cast<bool>(m_cancel); }
    ReconciliationTreeModel* TreeModel() const { return m_model; }
    CXListCtrl* List() const { return m_list; }
    QTreeView* Tree() const { return m_tree; }
    // The open manual query dialog or result picker, for tests; null when none is open.
    CQueryDlg* OpenQueryDialog() const;
    CProcessQueryResultDlg* OpenResultPicker() const;
    // The clock of the accession numbers; for tests.
    void SetClock(tarnwick::LocalClock clock) { m_clock = std::move(clock); }

signals:
    // An automatic query ended and what it decided is done (or a picker is open).
    void autoQueryFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnContentSelChange(const QModelIndex& index);
    void FillList();
    void OnEditEnd(int row, int column);
    void ShowNewValue(int row);
    // Ends an open edit of the list: its value goes to the node the rows were filled for.
    void CommitEdit();
    void ShowListMenu(const QPoint& pos);
    void Refresh();
    ReconcileSettings Settings() const;

    // The automatic query of the selected node.
    void AutoQuery(const ReconcileNode& node);
    void RunAutoQuery(const ReconcileNode& node, QueryFindRequest request, bool weak, bool specificName,
                      const QString& description);
    void AutoQueryEnded(const ReconcileNode& node, QueryFindRequest request, bool weak, bool specificName,
                        const QString& description, QueryFindOutcome outcome);
    void PickResult(const ReconcileNode& node, std::shared_ptr<QueryResults> results, const QString& description);
    void SetQueryRunning(bool running);
    // Ends the running automatic query for the page; its answer is not applied.
    void StopQuery();
    // The query found nobody: said below the list with the query's description.
    void ShowNoMatch(const QString& description);
    // The query found some: said below the list with their number and the query's description.
    void ShowMatches(const QueryResults& results, const QString& description);
    QString Text(const char* key) const;
    // Applies a match the user picked, whole, as a single match applies itself.
    void ApplyPickedResult(const ReconcileNode& node, DcmUnicodeDataset& chosen, QueryKind kind,
                           const ReconcileUserValues* keep);

    ReconciliationTreeModel* m_model = nullptr;
    QTreeView* m_tree = nullptr;
    CXListCtrl* m_list = nullptr;
    QGroupBox* m_treeBox = nullptr;
    QGroupBox* m_currentBox = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_next = nullptr;
    QToolButton* m_query = nullptr;
    QToolButton* m_accession = nullptr;
    QToolButton* m_cancelQuery = nullptr;
    QLabel* m_queryState = nullptr;

    void DropQueries();

    ReconcileNode m_current;
    // The node the list's rows were filled for; a typed value belongs to it.
    ReconcileNode m_rowsNode;
    std::vector<ReconcileRow> m_rows;
    // Values the accession-number button set, marked as changed until a reset.
    UserSetValues m_userSet;
    AsyncTask::CancelToken m_cancel;
    // What the user set since the running automatic query was sent: its answer leaves it.
    ReconcileUserValues m_userValues;
    // Each automatic query has a number; an answer for an older one is not applied.
    int m_queryGeneration = 0;
    tarnwick::LocalClock m_clock;
    QPointer<CQueryDlg> m_queryDialog;
    QPointer<CProcessQueryResultDlg> m_picker;
};

} // namespace tarnwick::app
