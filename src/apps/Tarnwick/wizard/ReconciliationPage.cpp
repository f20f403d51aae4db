#include "wizard/ReconciliationPage.h"

#include "wizard/QueryDlg.h"
#include "wizard/QueryMessage.h"
#include "wizard/QueryResultDlg.h"
#include "wizard/ReconciliationTreeModel.h"

#include "common/RefusedValue.h"
#include "dialogs/MessageBox.h"
#include "options/OptionValueCheck.h"

#include "Config/CTarnwickConfiguration.h"
#include "Controls/CXListCtrl.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Model/DcmValueCheck.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace tarnwick::app {

namespace {

QToolButton* MakeButton(QWidget* parent, const char* name, QStyle::StandardPixmap pixmap)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setIcon(parent->style()->standardIcon(pixmap));
    button->setIconSize(QSize(24, 24));
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    button->setAutoRaise(false);
    return button;
}

} // namespace

CProcessPageReconsilation::CProcessPageReconsilation(ProcessContext& context, QWidget* parent)
    : CProcessPage(context, parent)
{
    setObjectName(QStringLiteral("reconciliationPage"));
    m_model = new ReconciliationTreeModel(this);
    m_treeBox = new QGroupBox(this);
    m_currentBox = new QGroupBox(this);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("reconciliationTree"));
    m_tree->setModel(m_model);
    m_tree->setHeaderHidden(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tree->setUniformRowHeights(true);
    m_tree->installEventFilter(this);
    m_list = new CXListCtrl(this);
    m_list->setObjectName(QStringLiteral("reconciliationList"));
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_previous = MakeButton(this, "reconciliationPrevious", QStyle::SP_ArrowBack);
    m_next = MakeButton(this, "reconciliationNext", QStyle::SP_ArrowForward);
    m_query = MakeButton(this, "reconciliationQuery", QStyle::SP_FileDialogContentsView);
    m_accession = MakeButton(this, "reconciliationAccessionNumber", QStyle::SP_FileDialogNewFolder);
    m_cancelQuery = MakeButton(this, "reconciliationCancelQuery", QStyle::SP_BrowserStop);
    m_queryState = new QLabel(this);
    m_queryState->setObjectName(QStringLiteral("reconciliationQueryState"));
    m_queryState->setTextFormat(Qt::PlainText);

    auto* treeLayout = new QGridLayout(m_treeBox);
    treeLayout->addWidget(m_tree, 0, 0, 3, 1);
    treeLayout->addWidget(m_previous, 0, 1);
    treeLayout->addWidget(m_next, 1, 1);
    treeLayout->setRowStretch(2, 1);
    treeLayout->setColumnStretch(0, 1);
    auto* listLayout = new QGridLayout(m_currentBox);
    listLayout->addWidget(m_list, 0, 0, 4, 1);
    listLayout->addWidget(m_query, 0, 1);
    listLayout->addWidget(m_accession, 1, 1);
    listLayout->addWidget(m_cancelQuery, 2, 1);
    listLayout->addWidget(m_queryState, 4, 0, 1, 2);
    listLayout->setRowStretch(3, 1);
    listLayout->setColumnStretch(0, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(m_treeBox, 1);
    outer->addWidget(m_currentBox, 1);

    auto text = [this](const char* key) { return Text(key); };
    // The values stand right-aligned, the attribute names at the left, as list views show them.
    // The widths fit the list as the wizard opens: a value at the right edge of a column that runs
    // beyond the view would be cut off where it matters.
    m_list->InsertColumn(0, text("process_reconcilation_col_name"), Qt::AlignLeft, 140);
    m_list->InsertColumn(1, text("process_reconcilation_col_originalvalue"), Qt::AlignRight, 200);
    m_list->InsertColumn(2, text("process_reconcilation_col_newvalue"), Qt::AlignRight, 200);
    m_list->horizontalHeader()->setStretchLastSection(true);
    SetTexts();
    SetQueryRunning(false);

    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnContentSelChange(current); });
    connect(m_previous, &QToolButton::clicked, this, &CProcessPageReconsilation::OnPrevious);
    connect(m_next, &QToolButton::clicked, this, &CProcessPageReconsilation::OnNext);
    connect(m_query, &QToolButton::clicked, this, &CProcessPageReconsilation::OnQuery);
    connect(m_accession, &QToolButton::clicked, this, &CProcessPageReconsilation::OnAccessionNumber);
    connect(m_cancelQuery, &QToolButton::clicked, this, &CProcessPageReconsilation::OnCancelQuery);
    // The typed value is taken at once, for the node whose rows the list shows: the list may be
    // refilled for another node right after.
    connect(m_list, &CXListCtrl::editEnd, this, &CProcessPageReconsilation::OnEditEnd);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CProcessPageReconsilation::ShowListMenu);
}

CProcessPageReconsilation::~CProcessPageReconsilation()
{
    if (m_cancel)
        m_cancel->store(true);
}

CQueryDlg* CProcessPageReconsilation::OpenQueryDialog() const
{
    // A closed dialog waits for its deferred deletion; it is no longer open.
    return m_queryDialog && m_queryDialog->isVisible() ? m_queryDialog.data() : nullptr;
}

CProcessQueryResultDlg* CProcessPageReconsilation::OpenResultPicker() const
{
    return m_picker && m_picker->isVisible() ? m_picker.data() : nullptr;
}

void CProcessPageReconsilation::SetTexts()
{
    auto text = [this](const char* key) { return Text(key); };
    m_treeBox->setTitle(text("process_reconcilation_patientstudy"));
    m_currentBox->setTitle(text(m_current.IsStudyNode() ? "process_reconcilation_currentstudy"
                                                        : "process_reconcilation_currentpatient"));
    const std::pair<QToolButton*, const char*> tips[] = {
        {m_previous, "process_reconcilation_previous"},
        {m_next, "process_reconcilation_next"},
        {m_query, "process_reconcilation_query"},
        {m_accession, "process_reconcilation_automaticaccessionno"},
        {m_cancelQuery, "cancel_btn"},
    };
    for (const auto& [button, key] : tips) {
        button->setText(text(key));
        button->setToolTip(Qt::convertFromPlainText(text(key)));
    }
}

ReconcileSettings CProcessPageReconsilation::Settings() const
{
    ReconcileSettings settings;
    if (const CTarnwickConfiguration* configuration = m_context.configuration) {
        settings.modifyLevel = configuration->defaultmodifylevel;
        settings.sameAccessionForPatient = configuration->sameaccessionnoforpatient;
    }
    return settings;
}

void CProcessPageReconsilation::OnSetActive()
{
    CommitEdit();
    m_current = {};
    m_rowsNode = {};
    m_rows.clear();
    m_model->Fill(m_context.content, Settings().modifyLevel);
    m_tree->expandAll();
    m_tree->setFocus();
    // Selecting the first node handles it at once (and may start its automatic query).
    const QModelIndex first = m_model->First();
    if (first.isValid())
        m_tree->setCurrentIndex(first);
    else
        FillList();
}

void CProcessPageReconsilation::OnKillActive() { CommitEdit(); }

void CProcessPageReconsilation::OnOK()
{
    CommitEdit();
    DropQueries();
}

void CProcessPageReconsilation::CommitEdit()
{
    // Every road that changes the rows or the content ends an open edit here first.
    m_list->OnXEditKillFocus();
}

void CProcessPageReconsilation::OnCancel() { DropQueries(); }

void CProcessPageReconsilation::DropQueries()
{
    // A late answer would write into a tree that is being sent or freed: it goes unread.
    StopQuery();
    if (m_picker)
        m_picker->reject();
    if (m_queryDialog)
        m_queryDialog->reject();
}

bool CProcessPageReconsilation::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_tree && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Right) {
        OnNext();
        return true;
    }
    return CProcessPage::eventFilter(watched, event);
}

void CProcessPageReconsilation::OnPrevious()
{
    CommitEdit();
    m_tree->setFocus();
    m_tree->setCurrentIndex(m_model->Previous(m_tree->currentIndex()));
}

void CProcessPageReconsilation::OnNext()
{
    CommitEdit();
    m_tree->setFocus();
    m_tree->setCurrentIndex(m_model->Next(m_tree->currentIndex()));
}

void CProcessPageReconsilation::OnContentSelChange(const QModelIndex& index)
{
    CommitEdit();
    // What the last query said belongs to the node it ran for.
    if (!IsQueryRunning())
        m_queryState->clear();
    m_current = m_model->NodeAt(index);
    if (!m_current.patient) {
        FillList();
        return;
    }
    AutoQuery(m_current);
    FillList();
    SetTexts();
}

void CProcessPageReconsilation::FillList()
{
    CommitEdit();
    m_list->DeleteAllItems();
    m_rowsNode = m_current;
    m_rows = m_current.patient ? BuildReconcileRows(m_current, m_model->Level(), &m_userSet) : std::vector<ReconcileRow>();
    const CTarnwickLanguage* language = m_context.language;
    for (size_t i = 0; i < m_rows.size(); ++i) {
        const ReconcileRow& row = m_rows[i];
        const int index = m_list->InsertItem(static_cast<int>(i),
                                             language ? language->GetText(row.labelKey) : row.labelKey);
        m_list->SetItemText(index, 1, row.mediumValue);
        ShowNewValue(index);
        m_list->SetEdit(index, 2);
    }
}

void CProcessPageReconsilation::Refresh()
{
    FillList();
    m_model->Recolour();
}

void CProcessPageReconsilation::OnEditEnd(int row, int column)
{
    // Runs inside the list's commit: the rows are still those the value was typed in.
    if (row < 0 || column != 2 || row >= static_cast<int>(m_rows.size()) || !m_rowsNode.patient)
        return;
    const ReconcileRow record = m_rows[static_cast<size_t>(row)];
    const QString text = m_list->GetItemText(row, 2);
    if (text != record.newValue) {
        // The medium's own value typed back is taken whatever it is. Any other value no
        // instance can hold, or its attribute cannot (checked as it is taken: a code string in
        // upper case, a date or time in the form it is stored in), is named where it was typed;
        // the cell shows the value that stays. The message waits until the list has finished
        // its commit.
        QString refused;
        if (text != record.mediumValue) {
            const CTarnwickLanguage* language = m_context.language;
            const QString label = language ? language->GetText(record.labelKey) : record.labelKey;
            const QString typed = TypedValueForTag(record.tag, text);
            QString stored;
            const bool inForm = ReconcileStoredValue(record.tag, typed, stored);
            refused = RefusedValueKeptText(language, label, record.tag, typed, inForm ? &stored : nullptr);
        }
        if (!refused.isEmpty())
            QTimer::singleShot(0, this, [this, refused] { ShowMessageBox(this, QMessageBox::Warning, refused); });
        else if (ApplyReconcileEdit(m_rowsNode, record, text, Settings()) != ReconcileEditResult::Rejected)
            m_userValues.Note(m_rowsNode, record.tag, record.patientAttribute, Settings());
    }
    // What the list shows is read back from the content tree: a rejected value shows the value
    // that stays, a time typed as 10:30 the stored 103000 as 10:30. The rows are rewritten in
    // place, since the list is still inside its own edit handling.
    std::vector<ReconcileRow> rows = BuildReconcileRows(m_rowsNode, m_model->Level(), &m_userSet);
    if (rows.size() == m_rows.size()) {
        m_rows = std::move(rows);
        for (size_t i = 0; i < m_rows.size(); ++i)
            ShowNewValue(static_cast<int>(i));
    }
    m_model->Recolour();
}

void CProcessPageReconsilation::ShowNewValue(int row)
{
    const ReconcileRow& record = m_rows[static_cast<size_t>(row)];
    // A null text would leave the cell as it was (the list takes it for "tooltip only"): a
    // refused value must give way to an empty one too. An empty changed value (the
    // accession-number button with an empty template) shows its mark on the ground: red text
    // would show nothing.
    const QString shown = record.newValue.isNull() ? QStringLiteral("") : record.newValue;
    m_list->SetItemTextEx(row, 2, shown, record.changed ? ReconcileChangedColour() : QColor(),
                          record.changed && record.newValue.isEmpty() ? ReconcileChangedGround() : QColor());
}

void CProcessPageReconsilation::ShowListMenu(const QPoint& pos)
{
    auto text = [this](const char* key) { return Text(key); };
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("reconciliationMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction* one = menu->addAction(text("process_reconcilation_resetattribute"));
    one->setEnabled(m_list->selectionModel()->selectedRows().size() == 1);
    QAction* all = menu->addAction(text("process_reconcilation_resetallattributes"));
    QAction* patient = menu->addAction(text("process_reconcilation_resetpatient"));
    patient->setEnabled(Settings().modifyLevel == 0);
    auto later = [this](void (CProcessPageReconsilation::*command)()) {
        return [this, command] { QMetaObject::invokeMethod(this, command, Qt::QueuedConnection); };
    };
    connect(one, &QAction::triggered, this, later(&CProcessPageReconsilation::OnResetAttribute));
    connect(all, &QAction::triggered, this, later(&CProcessPageReconsilation::OnResetAllAttributes));
    connect(patient, &QAction::triggered, this, later(&CProcessPageReconsilation::OnResetPatient));
    menu->popup(m_list->viewport()->mapToGlobal(pos));
}

void CProcessPageReconsilation::OnResetAttribute()
{
    CommitEdit();
    const QModelIndexList selected = m_list->selectionModel()->selectedRows();
    if (selected.size() != 1 || !m_current.patient)
        return;
    const int row = selected.front().row();
    if (row >= 0 && row < static_cast<int>(m_rows.size())) {
        const ReconcileRow& record = m_rows[static_cast<size_t>(row)];
        ResetReconcileAttribute(m_current, record, &m_userSet);
        m_userValues.Note(m_current, record.tag, record.patientAttribute, ReconcileSettings());
    }
    Refresh();
}

void CProcessPageReconsilation::OnResetAllAttributes()
{
    CommitEdit();
    if (!m_current.patient)
        return;
    ResetReconcileNode(m_current, &m_userSet);
    // Only the node's own values went back (its study's, or its patient's).
    for (const ReconcileRow& record : m_rows)
        if (record.patientAttribute != m_current.IsStudyNode())
            m_userValues.Note(m_current, record.tag, record.patientAttribute, ReconcileSettings());
    Refresh();
}

void CProcessPageReconsilation::OnResetPatient()
{
    CommitEdit();
    if (!m_current.patient || Settings().modifyLevel != 0)
        return;
    ResetReconcilePatient(m_current, &m_userSet);
    for (const ReconcileRow& record : BuildReconcileRows({m_current.patient, nullptr}, 0))
        m_userValues.Note({m_current.patient, nullptr}, record.tag, true, ReconcileSettings());
    for (const auto& study : *m_current.patient)
        for (const ReconcileRow& record : BuildReconcileRows({m_current.patient, study.get()}, 0))
            m_userValues.Note({m_current.patient, study.get()}, record.tag, false, ReconcileSettings());
    Refresh();
}

void CProcessPageReconsilation::OnAccessionNumber()
{
    CommitEdit();
    if (!m_current.patient || !m_context.configuration)
        return;
    // The template the options hold now, not the one the medium started with.
    const std::optional<DcmAccessionNumberFormat> live =
        m_context.sink != nullptr ? m_context.sink->AccessionNumberTemplate() : std::nullopt;
    const QString value = live.value_or(m_context.configuration->accessionnumbertemplate).GetAccessionNumber(m_clock);
    // The template may make a number longer than an accession number holds (a longer login name
    // than the options' sample had): named here with where the template is changed, and the value
    // that was there stays.
    const QString refused = RefusedValueKeptText(m_context.language, Text("process_reconcilation_attr_accessionno"),
                                                 DCM_AccessionNumber, value);
    if (!refused.isEmpty()) {
        ShowMessageBox(this, QMessageBox::Warning,
                       refused + QStringLiteral("\n\n") + AccessionNumberTemplatePlace(m_context.language));
        return;
    }
    if (SetReconcileAccessionNumber(m_current, value, Settings(), &m_userSet))
        m_userValues.Note(m_current, DCM_AccessionNumber, false, Settings());
    Refresh();
}

void CProcessPageReconsilation::OnQuery()
{
    CommitEdit();
    if (OpenQueryDialog() || !m_context.configuration)
        return;
    auto* dialog = new CQueryDlg(m_context.language, m_context.configuration, m_context.sink, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (m_current.patient)
        dialog->SetPatientNameFilter(m_current.patient->GetPatientName());
    m_queryDialog = dialog;
    // The line below the list tells the latest query's state, the dialog's as well.
    connect(dialog, &CQueryDlg::queryStateChanged, this, [this](const QString& text) { m_queryState->setText(text); });
    const ReconcileNode node = m_current;
    connect(dialog, &QDialog::accepted, this, [this, dialog, node] {
        DcmUnicodeDataset* chosen = dialog->GetChosenResult();
        CommitEdit();
        if (!chosen || !node.patient || !m_context.configuration)
            return;
        // Read the way it was queried, whatever the dialog's buttons show now.
        ApplyPickedResult(node, *chosen, dialog->GetChosenKind(), nullptr);
        Refresh();
    });
    dialog->open();
}

void CProcessPageReconsilation::OnCancelQuery()
{
    if (!m_cancel)
        return;
    // The page does not wait for the peer (one that accepted the connection may stay silent
    // until its timeouts): the query ends for the user at once, the node stays unreconciled
    // and its next selection asks again.
    StopQuery();
    m_queryState->setText(Text("process_query_cancelled"));
    emit autoQueryFinished();
}

void CProcessPageReconsilation::StopQuery()
{
    if (m_cancel)
        m_cancel->store(true);
    // The work ends on its own in the background; the new generation leaves its answer unread.
    ++m_queryGeneration;
    m_cancel.reset();
    SetQueryRunning(false);
}

void CProcessPageReconsilation::SetQueryRunning(bool running)
{
    m_cancelQuery->setVisible(running);
    m_cancelQuery->setEnabled(running);
    m_query->setEnabled(!running);
    if (running) {
        setCursor(Qt::BusyCursor);
        m_cancelQuery->setCursor(Qt::ArrowCursor);
    } else {
        unsetCursor();
        m_queryState->clear();
    }
}

void CProcessPageReconsilation::AutoQuery(const ReconcileNode& node)
{
    CTarnwickConfiguration* configuration = m_context.configuration;
    if (!configuration || configuration->modifyprofile != 1 || !node.patient)
        return;
    const int autoQuery = configuration->defaultmodifyautoquery;
    if ((autoQuery != 1 && autoQuery != 2) || !NeedsAutoQuery(node))
        return;
    // A query still running for another node gives way; its answer is not applied.
    StopQuery();

    QueryFindRequest request;
    request.kind = autoQuery == 1 ? QueryKind::Worklist : QueryKind::Pacs;
    const DcmStationList& stations = configuration->stationlist;
    const std::string& ae = request.kind == QueryKind::Worklist ? stations.GetDefaultWorklistAe()
                                                                : stations.GetDefaultPacsAe();
    if (ae.empty() || !stations.GetStationByAeTitle(ae, request.station))
        return;
    request.layout = configuration->querylayout;
    request.options = configuration->dicomoptions;
    const DcmBaseQueryLayout& layout = request.kind == QueryKind::Worklist
                                           ? static_cast<const DcmBaseQueryLayout&>(request.layout.GetWorklistLayout())
                                           : static_cast<const DcmBaseQueryLayout&>(request.layout.GetPacsLayout());
    DcmPatient* patient = node.patient;
    auto value = [patient](const DcmTagKey& tag, const QString& medium) { return patient->GetNewValue(tag, medium); };
    if (layout.IsEnabled(DCM_PatientBirthDate)) {
        const QString birth = value(DCM_PatientBirthDate, patient->GetPatientBirthDate());
        if (!birth.isEmpty())
            request.filters.push_back({DCM_PatientBirthDate, birth, false});
    }
    if (layout.IsEnabled(DCM_PatientSex)) {
        const QString sex = value(DCM_PatientSex, patient->GetPatientSex());
        if (!sex.isEmpty())
            request.filters.push_back({DCM_PatientSex, sex, false});
    }
    const QString name = value(DCM_PatientName, patient->GetPatientName());
    request.filters.push_back({DCM_PatientName, name, false});
    if (request.kind == QueryKind::Worklist && request.layout.GetSetStationName()
        && !request.layout.GetStationName().isEmpty())
        request.filters.push_back({DCM_ScheduledStationName, request.layout.GetStationName(), true});
    const QString birthText = patient->GetPatientBirthDate();
    const QString description = AutoQueryDescription(m_context.language, patient->GetPatientName(), &birthText);
    // The answer fills what the user leaves alone from here on.
    m_userValues.Clear();
    // A single match applies itself only when the name named somebody.
    RunAutoQuery(node, std::move(request), false, IsSpecificNameFilter(name), description);
}

void CProcessPageReconsilation::RunAutoQuery(const ReconcileNode& node, QueryFindRequest request, bool weak,
                                             bool specificName, const QString& description)
{
    const int generation = ++m_queryGeneration;
    m_cancel = AsyncTask::MakeCancelToken();
    SetQueryRunning(true);
    m_queryState->setText(Text("process_query_running") + QLatin1Char(' ') + description);
    AsyncTask::RunThenCallback(
        this, [request, cancel = m_cancel] { return RunQueryFind(request, cancel, nullptr); },
        [this, generation, node, request, weak, specificName, description](QueryFindOutcome outcome) {
            if (generation != m_queryGeneration)
                return; // a newer query took over
            m_cancel.reset();
            SetQueryRunning(false);
            AutoQueryEnded(node, request, weak, specificName, description, std::move(outcome));
        },
        m_cancel);
}

void CProcessPageReconsilation::AutoQueryEnded(const ReconcileNode& node, QueryFindRequest request, bool weak,
                                               bool specificName, const QString& description,
                                               QueryFindOutcome outcome)
{
    CTarnwickConfiguration* configuration = m_context.configuration;
    // What the user is typing meanwhile goes where it was typed before the answer changes anything.
    CommitEdit();
    if (outcome.cancelled) {
        // The node stays unreconciled: its next selection asks again.
        emit autoQueryFinished();
        return;
    }
    if (!outcome.ok && !outcome.results.capped) {
        MarkReconciled(node);
        Refresh();
        // Said on the page too, so the node never looks as if nobody had been found.
        const QString reason = QueryFailureReason(m_context.language, outcome);
        m_queryState->setText(Text("process_query_failedstate").arg(reason));
        const QString text = outcome.refused ? QueryRefusalText(Text("process_query_autoqueryrefused"), outcome)
                                             : Text("process_query_autoqueryfailed") + QStringLiteral("\n\n") + reason;
        AskQueryUser(this, QMessageBox::Warning, text, QMessageBox::Yes | QMessageBox::No, [this](QMessageBox::StandardButton answer) {
                         if (answer == QMessageBox::Yes && m_context.configuration)
                             m_context.configuration->defaultmodifyautoquery = 0;
                     });
        emit autoQueryFinished();
        return;
    }
    const int count = static_cast<int>(outcome.results.datasets.size());
    switch (NextAutoQueryStep(count, outcome.results.capped, weak, configuration && configuration->weakquery,
                              specificName)) {
    case AutoQueryStep::Nothing:
        ShowNoMatch(description);
        break;
    case AutoQueryStep::Apply:
        ShowMatches(outcome.results, description);
        if (!QueryMatchAgrees(*outcome.results.datasets.front(), request.filters)) {
            // A peer that answers a patient other than the one asked for renames nobody unasked.
            PickResult(node, std::make_shared<QueryResults>(std::move(outcome.results)), description);
            break;
        }
        MarkReconciled(node);
        if (configuration)
            ApplyReconcileQueryResult(node, *outcome.results.datasets.front(), outcome.results.kind,
                                      configuration->querylayout, Settings(), &m_userValues);
        Refresh();
        break;
    case AutoQueryStep::MarkReconciled:
        MarkReconciled(node);
        Refresh();
        ShowNoMatch(description);
        break;
    case AutoQueryStep::AskUser:
        ShowMatches(outcome.results, description);
        PickResult(node, std::make_shared<QueryResults>(std::move(outcome.results)), description);
        break;
    case AutoQueryStep::WeakQuery: {
        const QString weakName =
            WeakNameFilter(node.patient->GetPatientName(), configuration ? configuration->weaknumberofcharacter : 0);
        std::vector<QueryFilter> filters{{DCM_PatientName, weakName, false}};
        for (const QueryFilter& filter : request.filters)
            if (filter.tag == DCM_ScheduledStationName)
                filters.push_back(filter);
        request.filters = std::move(filters);
        RunAutoQuery(node, std::move(request), true, false, AutoQueryDescription(m_context.language, weakName, nullptr));
        return;
    }
    }
    emit autoQueryFinished();
}

void CProcessPageReconsilation::ShowNoMatch(const QString& description)
{
    m_queryState->setText(Text("process_query_nomatch") + QLatin1Char(' ') + description);
}

void CProcessPageReconsilation::ShowMatches(const QueryResults& results, const QString& description)
{
    const auto count = results.datasets.size();
    const QString found = results.capped ? Text("process_query_capped").arg(count)
                                         : Text("process_query_matchcount").arg(count);
    m_queryState->setText(found + QLatin1Char(' ') + description);
}

QString CProcessPageReconsilation::Text(const char* key) const
{
    const CTarnwickLanguage* language = m_context.language;
    return language ? language->GetText(QString::fromLatin1(key)) : QString::fromLatin1(key);
}

void CProcessPageReconsilation::ApplyPickedResult(const ReconcileNode& node, DcmUnicodeDataset& chosen, QueryKind kind,
                                                  const ReconcileUserValues* keep)
{
    // Whole, the peer's values as they came, as a single match is applied: part of a match
    // would mix the worklist's patient with the medium's.
    ApplyReconcileQueryResult(node, chosen, kind, m_context.configuration->querylayout, Settings(), keep);
}

void CProcessPageReconsilation::PickResult(const ReconcileNode& node, std::shared_ptr<QueryResults> results,
                                           const QString& description)
{
    if (m_picker)
        m_picker->reject();
    auto* picker = new CProcessQueryResultDlg(m_context.language, m_context.configuration, m_context.sink,
                                              results.get(), description, this);
    picker->setAttribute(Qt::WA_DeleteOnClose);
    m_picker = picker;
    // The results live as long as the picker's rows point at them.
    connect(picker, &QDialog::accepted, this, [this, picker, node, results] {
        CommitEdit();
        MarkReconciled(node);
        if (DcmUnicodeDataset* chosen = picker->GetChosenResult(); chosen && m_context.configuration)
            ApplyPickedResult(node, *chosen, picker->GetChosenKind(), &m_userValues);
        Refresh();
    });
    connect(picker, &QObject::destroyed, this, [results] {});
    picker->open();
}

} // namespace tarnwick::app
