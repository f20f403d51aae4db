/*
 * Shows the matches of one query in a column list with a Select button, and a notice beside it
 * when the results are capped. Select is enabled only while exactly one row is selected. Select,
 * or a double click on a single row, stores the list's column layout and reports it to the sink.
 * It then copies the chosen match and accepts. Enter accepts with nothing chosen, and the first
 * show fixes the minimum size.
 */
#include "wizard/QueryResultDlg.h"

#include "wizard/ProcessContext.h"
#include "wizard/QueryListCtrl.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Language/TarnwickLanguage.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::app {

CProcessQueryResultDlg::CProcessQueryResultDlg(CTarnwickLanguage* language, CTarnwickConfiguration* configuration,
                                               ProcessWizardSink* sink, const QueryResults* results,
                                               const QString& description, QWidget* parent)
    : QDialog(parent), m_language(language), m_configuration(configuration), m_sink(sink)
{
    setObjectName(QStringLiteral("queryResultDialog"));
    setSizeGripEnabled(true);
    // Without a language the key itself is shown, so a missing catalogue never leaves a label
    // blank.
    auto text = [this](const char* key) {
        return m_language ? m_language->GetText(QString::fromLatin1(key)) : QString::fromLatin1(key);
    };
    // The description holds the medium's values; it is joined, never used as a format.
    setWindowTitle(text("process_queryresult_title") + QLatin1Char(' ') + description);

    m_list = new CQueryListCtrl(this);
    m_list->setObjectName(QStringLiteral("queryResultList"));
    m_list->SetEmptyMessage(text("process_query_emptymessage"));
    // With no configuration, a default-constructed column list is used instead of the configured
    // one.
    m_list->Init(m_configuration ? m_configuration->querycolumnlist : sColumnList(), m_language);
    m_select = new QPushButton(text("process_queryresult_select"), this);
    m_select->setObjectName(QStringLiteral("queryResultSelect"));
    // Off so that Enter never presses Select; keyPressEvent takes Enter as OK with no choice.
    m_select->setAutoDefault(false);

    auto* buttons = new QHBoxLayout;
    if (results && results->capped) {
        // Not every match is listed: say so, so nobody takes the list for complete.
        auto* capped = new QLabel(text("process_query_capped").arg(results->datasets.size()), this);
        capped->setObjectName(QStringLiteral("queryResultCapped"));
        capped->setTextFormat(Qt::PlainText);
        capped->setWordWrap(true);
        buttons->addWidget(capped, 1);
    } else {
        buttons->addStretch(1);
    }
    buttons->addWidget(m_select);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(m_list, 1);
    outer->addLayout(buttons);

    if (results) {
        // Kept so GetChosenKind reports the model the rows were queried in; with null results it
        // stays Worklist.
        m_kind = results->kind;
        m_list->AddRows(results->datasets, results->kind);
    }
    connect(m_select, &QPushButton::clicked, this, &CProcessQueryResultDlg::OnSelect);
    // A click or a clearing of the rows re-checks the one-row rule; the button starts disabled
    // below.
    connect(m_list, &QAbstractItemView::clicked, this, &CProcessQueryResultDlg::EnableSelect);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] {
        if (m_list->SelectedRows().size() == 1)
            OnSelect();
    });
    connect(m_list, &CQueryListCtrl::rowsCleared, this, &CProcessQueryResultDlg::EnableSelect);
    m_select->setEnabled(false);
    resize(760, 360);
}

CProcessQueryResultDlg::~CProcessQueryResultDlg() = default;

void CProcessQueryResultDlg::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // The flag keeps later shows, after a resize, from raising the minimum again.
    if (!m_sized) {
        // The dialog cannot be made smaller than it opened.
        m_sized = true;
        setMinimumSize(size());
    }
}

void CProcessQueryResultDlg::keyPressEvent(QKeyEvent* event)
{
    // Enter ends with OK and no chosen result; Escape cancels.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CProcessQueryResultDlg::EnableSelect() { m_select->setEnabled(m_list->SelectedRows().size() == 1); }

void CProcessQueryResultDlg::OnSelect()
{
    // The layout is saved even when no row ends up chosen.
    if (m_configuration)
        m_configuration->querycolumnlist = m_list->GetLayout();
    if (m_sink)
        m_sink->QueryColumnsChanged(m_list->GetLayout());
    const std::vector<int> rows = m_list->SelectedRows();
    if (rows.size() == 1) {
        // The match is copied so the result stays valid while the dialog exists; a null row leaves
        // m_chosen null but still accepts.
        if (DcmUnicodeDataset* result = m_list->ResultAt(rows.front()))
            m_chosen = std::make_unique<DcmUnicodeDataset>(*result);
    }
    accept();
}

} // namespace tarnwick::app
