#pragma once
// The picker of an automatic query: the matches in the query list with the configured columns,
// the query in the caption, and Select for one row. The results keep the model they were queried
// in, so a row is always read and applied that way. Only Select stores the column layout.
#include "wizard/QueryLogic.h"

#include <QDialog>

class CTarnwickConfiguration;
class CTarnwickLanguage;
class QPushButton;

namespace tarnwick::app {

class CQueryListCtrl;
class ProcessWizardSink;

class CProcessQueryResultDlg : public QDialog {
    Q_OBJECT
public:
    // results: not owned, must outlive the dialog; may be null.
    CProcessQueryResultDlg(CTarnwickLanguage* language, CTarnwickConfiguration* configuration,
                           ProcessWizardSink* sink, const QueryResults* results, const QString& description,
                           QWidget* parent = nullptr);
    ~CProcessQueryResultDlg() override;

    // After Accepted: the chosen result (may be null), valid while the dialog exists, and the
    // model it was queried in.
    DcmUnicodeDataset* GetChosenResult() const { return m_chosen.get(); }
    QueryKind GetChosenKind() const { return m_kind; }
    CQueryListCtrl* GetList() const { return m_list; }

    void OnSelect();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void EnableSelect();

    CTarnwickLanguage* m_language;
    CTarnwickConfiguration* m_configuration;
    ProcessWizardSink* m_sink;
    QueryKind m_kind = QueryKind::Worklist;
    std::unique_ptr<DcmUnicodeDataset> m_chosen;
    CQueryListCtrl* m_list = nullptr;
    QPushButton* m_select = nullptr;
    bool m_sized = false;
};

} // namespace tarnwick::app
