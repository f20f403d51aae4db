/*
 * Runs a query against a worklist or PACS server chosen from the configured stations, and lets the
 * user pick one result. OnQuery resolves the station and builds the request from the filters.
 * StartQuery runs the request in the background with a fresh cancel token and a shared progress
 * object. A 100 ms timer moves each batch of new matches into the list until QueryEnded drains the
 * last one and settles the state. A cancel ends the run in the window at once, and the token
 * comparison drops the late background outcome. OnSelect copies the single selected result, and
 * the window size, position and column layout go to the configuration and to the sink.
 */
#include "wizard/QueryDlg.h"

#include "wizard/ProcessContext.h"
#include "wizard/QueryListCtrl.h"
#include "wizard/QueryMessage.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Language/TarnwickLanguage.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGuiApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

namespace tarnwick::app {

namespace {

// Without a language the key itself is shown as the text.
QString Text(const CTarnwickLanguage* language, const char* key)
{
    return language ? language->GetText(QString::fromLatin1(key)) : QString::fromLatin1(key);
}

} // namespace

CQueryDlg::CQueryDlg(CTarnwickLanguage* language, CTarnwickConfiguration* configuration, ProcessWizardSink* sink,
                     QWidget* parent)
    : QDialog(parent), m_language(language), m_configuration(configuration), m_sink(sink)
{
    setObjectName(QStringLiteral("queryDialog"));
    setSizeGripEnabled(true);
    BuildControls();
    SetTexts();

    // Filters as the dialog opens: every date today, the own AE title as scheduled station AE,
    // the configured scheduled station name.
    const QDate today = QueryToday(m_clock);
    m_from->setDate(today);
    m_to->setDate(today);
    m_birth->setDate(today);
    if (m_configuration) {
        m_stationAe->setText(QString::fromUtf8(m_configuration->dicomoptions.GetOwnAeTitle()));
        const DcmQueryLayout& layout = m_configuration->querylayout;
        // The configured station name is filled in only when the layout asks for it and the name
        // is not empty.
        if (layout.GetSetStationName() && !layout.GetStationName().isEmpty())
            m_stationName->setText(layout.GetStationName());
    }
    m_list->SetEmptyMessage(Text(m_language, "process_query_emptymessage"));
    // Without a configuration the list starts with an empty column list.
    m_list->Init(m_configuration ? m_configuration->querycolumnlist : sColumnList(), m_language);

    // Started by StartQuery and stopped by QueryEnded, so it ticks only while a query runs.
    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(100);
    connect(m_progressTimer, &QTimer::timeout, this, &CQueryDlg::TakeProgress);

    // The order matters. The server list must be filled before SetRunning reads its current index,
    // because Query stays disabled while no server is chosen. The date edits start disabled since
    // their boxes are unchecked.
    OnServerKindChanged();
    EnableDateControls();
    ClearResults();
    SetRunning(false);
}

// The token is shared with the background work, so setting it reaches a query that is still
// running after the dialog is gone.
CQueryDlg::~CQueryDlg()
{
    // A query still running ends on its own; it only needs to hear that nobody waits for it.
    if (m_cancel)
        m_cancel->store(true);
}

void CQueryDlg::BuildControls()
{
    // Returns the widget as a QWidget*, which is why each use casts it back to its own type.
    auto named = [](QWidget* widget, const char* name) {
        widget->setObjectName(QString::fromLatin1(name));
        return widget;
    };
    // No button is auto-default, so Return never presses one. keyPressEvent handles Return itself.
    auto button = [&](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    m_filterBox = new QGroupBox(this);
    m_serverBox = new QGroupBox(this);
    m_resultBox = new QGroupBox(this);
    m_nameLabel = new QLabel(this);
    m_idLabel = new QLabel(this);
    m_accessionLabel = new QLabel(this);
    m_stationNameLabel = new QLabel(this);
    m_stationAeLabel = new QLabel(this);
    m_modalityLabel = new QLabel(this);
    m_name = static_cast<QLineEdit*>(named(new QLineEdit(this), "queryPatientName"));
    m_id = static_cast<QLineEdit*>(named(new QLineEdit(this), "queryPatientId"));
    m_accession = static_cast<QLineEdit*>(named(new QLineEdit(this), "queryAccessionNumber"));
    m_stationName = static_cast<QLineEdit*>(named(new QLineEdit(this), "queryStationName"));
    m_stationAe = static_cast<QLineEdit*>(named(new QLineEdit(this), "queryStationAe"));
    m_modality = static_cast<QComboBox*>(named(new QComboBox(this), "queryModality"));
    for (const QString& code : QueryModalityCodes())
        m_modality->addItem(code);
    // After sorting, no modality is selected, and ReadFilters then sends an empty modality.
    m_modality->model()->sort(0);
    m_modality->setCurrentIndex(-1);
    m_fromUsed = static_cast<QCheckBox*>(named(new QCheckBox(this), "queryFromUsed"));
    m_toUsed = static_cast<QCheckBox*>(named(new QCheckBox(this), "queryToUsed"));
    m_birthUsed = static_cast<QCheckBox*>(named(new QCheckBox(this), "queryBirthUsed"));
    // Loops over the addresses of the three members so that each date edit is created and set up
    // the same way.
    for (QDateEdit** edit : {&m_from, &m_to, &m_birth}) {
        *edit = new QDateEdit(this);
        (*edit)->setCalendarPopup(true);
        (*edit)->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    m_from->setObjectName(QStringLiteral("queryFrom"));
    m_to->setObjectName(QStringLiteral("queryTo"));
    m_birth->setObjectName(QStringLiteral("queryBirth"));
    m_today = button("queryToday");
    m_yesterday = button("queryYesterday");
    m_all = button("queryAll");
    m_clearAll = button("queryClearAll");
    m_query = button("queryQuery");
    m_cancelQuery = button("queryCancel");
    m_select = button("querySelect");
    m_worklist = static_cast<QRadioButton*>(named(new QRadioButton(this), "queryWorklist"));
    m_pacs = static_cast<QRadioButton*>(named(new QRadioButton(this), "queryPacs"));
    m_worklist->setChecked(true);
    m_server = static_cast<QComboBox*>(named(new QComboBox(this), "queryServer"));
    m_server->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    m_server->setMinimumContentsLength(12);
    m_list = new CQueryListCtrl(this);
    m_list->setObjectName(QStringLiteral("queryList"));
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("queryStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);

    // Room for what the fields hold, so a small screen or a large scale never squeezes them away.
    const QFontMetrics metrics(font());
    for (QLineEdit* edit : {m_name, m_id, m_accession, m_stationName, m_stationAe})
        edit->setMinimumWidth(metrics.averageCharWidth() * 14);
    for (QDateEdit* edit : {m_from, m_to, m_birth})
        edit->setMinimumWidth(metrics.horizontalAdvance(QStringLiteral("0000-00-00")) + 2 * metrics.height() + 12);
    m_modality->setMinimumContentsLength(8);

    // Columns 0 and 1 hold the text filters, columns 2 and 3 the dates and the modality, and
    // column 4 the date shortcut buttons.
    auto* filter = new QGridLayout(m_filterBox);
    filter->addWidget(m_nameLabel, 0, 0);
    filter->addWidget(m_name, 0, 1);
    filter->addWidget(m_idLabel, 1, 0);
    filter->addWidget(m_id, 1, 1);
    filter->addWidget(m_accessionLabel, 2, 0);
    filter->addWidget(m_accession, 2, 1);
    filter->addWidget(m_stationNameLabel, 3, 0);
    filter->addWidget(m_stationName, 3, 1);
    filter->addWidget(m_stationAeLabel, 4, 0);
    filter->addWidget(m_stationAe, 4, 1);
    filter->addWidget(m_fromUsed, 0, 2);
    filter->addWidget(m_from, 0, 3);
    filter->addWidget(m_toUsed, 1, 2);
    filter->addWidget(m_to, 1, 3);
    filter->addWidget(m_birthUsed, 2, 2);
    filter->addWidget(m_birth, 2, 3);
    filter->addWidget(m_modalityLabel, 3, 2);
    filter->addWidget(m_modality, 3, 3);
    filter->addWidget(m_today, 0, 4);
    filter->addWidget(m_yesterday, 1, 4);
    filter->addWidget(m_all, 2, 4);
    filter->addWidget(m_clearAll, 3, 4);
    filter->setColumnStretch(1, 2);
    filter->setColumnStretch(3, 1);

    auto* server = new QVBoxLayout(m_serverBox);
    server->addWidget(m_worklist);
    server->addWidget(m_pacs);
    server->addWidget(m_server);
    server->addStretch(1);
    auto* queryButtons = new QHBoxLayout;
    queryButtons->addWidget(m_query);
    queryButtons->addWidget(m_cancelQuery);
    server->addLayout(queryButtons);

    auto* result = new QVBoxLayout(m_resultBox);
    result->addWidget(m_list, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(m_status, 1);
    bottom->addWidget(m_select);
    result->addLayout(bottom);

    auto* top = new QHBoxLayout;
    top->addWidget(m_filterBox, 3);
    top->addWidget(m_serverBox, 1);
    auto* outer = new QVBoxLayout(this);
    outer->addLayout(top);
    outer->addWidget(m_resultBox, 1);

    connect(m_fromUsed, &QCheckBox::toggled, this, &CQueryDlg::EnableDateControls);
    connect(m_toUsed, &QCheckBox::toggled, this, &CQueryDlg::EnableDateControls);
    connect(m_birthUsed, &QCheckBox::toggled, this, &CQueryDlg::EnableDateControls);
    connect(m_worklist, &QRadioButton::toggled, this, &CQueryDlg::OnServerKindChanged);
    // Choosing a server can enable Query, so the running state is applied again without changing
    // it.
    connect(m_server, &QComboBox::currentIndexChanged, this, [this] { SetRunning(IsQueryRunning()); });
    connect(m_today, &QPushButton::clicked, this, &CQueryDlg::OnToday);
    connect(m_yesterday, &QPushButton::clicked, this, &CQueryDlg::OnYesterday);
    connect(m_all, &QPushButton::clicked, this, &CQueryDlg::OnAll);
    connect(m_clearAll, &QPushButton::clicked, this, &CQueryDlg::OnClearAll);
    connect(m_query, &QPushButton::clicked, this, &CQueryDlg::OnQuery);
    connect(m_cancelQuery, &QPushButton::clicked, this, &CQueryDlg::OnCancelQuery);
    connect(m_select, &QPushButton::clicked, this, &CQueryDlg::OnSelect);
    // Select waits for the user's click on a result; rows arriving do not choose one.
    connect(m_list, &QAbstractItemView::clicked, this, [this] {
        m_selectArmed = true;
        EnableSelect();
    });
    // A double click selects only when exactly one row is selected.
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] {
        if (m_list->SelectedRows().size() == 1)
            OnSelect();
    });
    // Clearing the rows takes back an earlier click, so Select is disabled until the user clicks a
    // new result.
    connect(m_list, &CQueryListCtrl::rowsCleared, this, [this] {
        m_selectArmed = false;
        EnableSelect();
    });
}

void CQueryDlg::SetTexts()
{
    setWindowTitle(Text(m_language, "process_query_title"));
    m_filterBox->setTitle(Text(m_language, "process_query_filter"));
    m_serverBox->setTitle(Text(m_language, "process_query_server"));
    m_resultBox->setTitle(Text(m_language, "process_query_result"));
    m_nameLabel->setText(Text(m_language, "process_query_patname"));
    m_idLabel->setText(Text(m_language, "process_query_patid"));
    m_accessionLabel->setText(Text(m_language, "process_query_accessionno"));
    m_stationNameLabel->setText(Text(m_language, "process_query_scheduledstationname"));
    m_stationAeLabel->setText(Text(m_language, "process_query_scheduledstationae"));
    m_modalityLabel->setText(Text(m_language, "process_query_modality"));
    m_fromUsed->setText(Text(m_language, "process_query_from"));
    m_toUsed->setText(Text(m_language, "process_query_to"));
    m_birthUsed->setText(Text(m_language, "process_query_dob"));
    m_today->setText(Text(m_language, "process_query_today"));
    m_yesterday->setText(Text(m_language, "process_query_yesterday"));
    m_all->setText(Text(m_language, "process_query_all"));
    m_clearAll->setText(Text(m_language, "process_query_clearall"));
    m_worklist->setText(Text(m_language, "process_query_worklist"));
    m_pacs->setText(Text(m_language, "process_query_pacs"));
    m_query->setText(Text(m_language, "process_query_query"));
    m_cancelQuery->setText(Text(m_language, "cancel_btn"));
    m_select->setText(Text(m_language, "process_query_select"));
}

void CQueryDlg::SetPatientNameFilter(const QString& name) { m_name->setText(name); }

QueryKind CQueryDlg::SelectedKind() const
{
    return m_pacs->isChecked() ? QueryKind::Pacs : QueryKind::Worklist;
}

void CQueryDlg::showEvent(QShowEvent* event)
{
    // Placement is restored only at the first show, so later shows keep the window where the user
    // moved it.
    if (!m_placed) {
        m_placed = true;
        RestorePlacement();
    }
    QDialog::showEvent(event);
}

void CQueryDlg::RestorePlacement()
{
    if (!m_configuration)
        return;
    // Falls back to the primary screen, and to a 1024x768 rectangle when there is no screen at
    // all.
    const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect workArea = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    // Never smaller than the controls need; held on screen at the size it will have.
    const QSize wanted =
        QSize(m_configuration->querywindowsizex, m_configuration->querywindowsizey).expandedTo(minimumSizeHint());
    const QRect placed = ClampQueryPlacement(
        QPoint(m_configuration->querywindowposx, m_configuration->querywindowposy), wanted, workArea);
    // The rectangle inside the frame, as SavePlacement keeps it: a frame's position is not known
    // before a window manager has framed the window, so moving the frame would not round-trip.
    setGeometry(QRect(placed.topLeft(), placed.size().expandedTo(minimumSizeHint())));
}

void CQueryDlg::SavePlacement()
{
    if (!m_configuration)
        return;
    // The column layout is saved along with the geometry on every call.
    m_configuration->querycolumnlist = m_list->GetLayout();
    // Stored the way RestorePlacement applies them, so a window reopens where and as large as it
    // closed: the rectangle inside the frame.
    const QRect inner = geometry();
    m_configuration->querywindowsizex = inner.width();
    m_configuration->querywindowsizey = inner.height();
    m_configuration->querywindowposx = inner.x();
    m_configuration->querywindowposy = inner.y();
    if (m_sink) {
        m_sink->QueryWindowSizeChanged(inner.size());
        m_sink->QueryWindowPosChanged(inner.topLeft());
        m_sink->QueryColumnsChanged(m_list->GetLayout());
    }
}

// Rebuilds the server list from the stations that offer the chosen service. The default is found
// by AE title and then selected by its alias after sorting. With no matching default the index is
// -1, and Query stays disabled.
void CQueryDlg::OnServerKindChanged()
{
    const bool worklist = SelectedKind() == QueryKind::Worklist;
    m_server->clear();
    if (m_configuration) {
        const DcmStationList& stations = m_configuration->stationlist;
        const std::string& defaultAe = worklist ? stations.GetDefaultWorklistAe() : stations.GetDefaultPacsAe();
        QString defaultAlias;
        for (const DcmStation& station : stations.GetStations()) {
            if (worklist ? !station.IsWorklistScp() : !station.IsQueryScp())
                continue;
            m_server->addItem(station.GetAlias());
            if (!defaultAe.empty() && defaultAe == station.GetAeTitle())
                defaultAlias = station.GetAlias();
        }
        m_server->model()->sort(0);
        m_server->setCurrentIndex(defaultAlias.isEmpty() ? -1 : m_server->findText(defaultAlias, Qt::MatchExactly));
    }
    // The station name, station AE and modality filters apply only to worklist queries.
    m_stationName->setEnabled(worklist);
    m_stationAe->setEnabled(worklist);
    m_modality->setEnabled(worklist);
    // Reapplies the current running state so that Query follows the new server list.
    SetRunning(IsQueryRunning());
}

void CQueryDlg::EnableDateControls()
{
    m_from->setEnabled(m_fromUsed->isChecked());
    m_to->setEnabled(m_toUsed->isChecked());
    m_birth->setEnabled(m_birthUsed->isChecked());
}

void CQueryDlg::OnToday()
{
    const QDate today = QueryToday(m_clock);
    m_fromUsed->setChecked(true);
    m_toUsed->setChecked(true);
    m_from->setDate(today);
    m_to->setDate(today);
    EnableDateControls();
}

void CQueryDlg::OnYesterday()
{
    const QDate yesterday = QueryYesterday(m_clock);
    m_fromUsed->setChecked(true);
    m_toUsed->setChecked(true);
    m_from->setDate(yesterday);
    m_to->setDate(yesterday);
    EnableDateControls();
}

void CQueryDlg::OnAll()
{
    m_fromUsed->setChecked(false);
    m_toUsed->setChecked(false);
    EnableDateControls();
}

void CQueryDlg::OnClearAll()
{
    for (QLineEdit* edit : {m_name, m_id, m_accession, m_stationName, m_stationAe})
        edit->clear();
    m_fromUsed->setChecked(false);
    m_toUsed->setChecked(false);
    m_birthUsed->setChecked(false);
    m_modality->setCurrentIndex(-1);
    EnableDateControls();
}

QueryFilterInput CQueryDlg::ReadFilters() const
{
    QueryFilterInput input;
    input.patientName = m_name->text();
    input.patientId = m_id->text();
    input.accessionNumber = m_accession->text();
    input.stationName = m_stationName->text();
    input.stationAe = m_stationAe->text();
    // An index of -1 means no modality, which is read as an empty string.
    input.modality = m_modality->currentIndex() >= 0 ? m_modality->currentText() : QString();
    input.fromUsed = m_fromUsed->isChecked();
    input.toUsed = m_toUsed->isChecked();
    input.birthUsed = m_birthUsed->isChecked();
    input.from = m_from->date();
    input.to = m_to->date();
    input.birth = m_birth->date();
    return input;
}

void CQueryDlg::ClearResults()
{
    m_list->DeleteAllItems();
    // The results are reset to nothing, with the kind the radio buttons show now.
    m_results = QueryResults();
    m_results.kind = SelectedKind();
    ShowQueryState(QString(), Text(m_language, "process_query_emptymessage"));
    m_selectArmed = false;
    EnableSelect();
}

void CQueryDlg::ShowQueryState(const QString& line, const QString& emptyList)
{
    m_list->SetEmptyMessage(emptyList);
    m_status->setText(line);
    emit queryStateChanged(line);
}

void CQueryDlg::EnableSelect()
{
    // Select needs a user click on a result, a finished query and at least one row.
    m_select->setEnabled(m_selectArmed && !IsQueryRunning() && m_list->GetItemCount() > 0);
}

void CQueryDlg::SetRunning(bool running)
{
    // Query needs a chosen server and no query running.
    m_query->setEnabled(!running && m_server->currentIndex() >= 0);
    m_cancelQuery->setEnabled(running);
    m_worklist->setEnabled(!running);
    m_pacs->setEnabled(!running);
    m_server->setEnabled(!running);
    // The wait cursor over the dialog; Cancel keeps the arrow, so it reads as the way out.
    if (running) {
        setCursor(Qt::WaitCursor);
        m_cancelQuery->setCursor(Qt::ArrowCursor);
    } else {
        unsetCursor();
    }
    EnableSelect();
}

void CQueryDlg::OnQuery()
{
    if (IsQueryRunning() || !m_configuration || m_server->currentIndex() < 0)
        return;
    QueryFindRequest request;
    // An alias that names no configured station leaves the request unsent.
    if (!m_configuration->stationlist.GetStationByAlias(m_server->currentText(), request.station))
        return;
    request.kind = SelectedKind();
    request.layout = m_configuration->querylayout;
    request.options = m_configuration->dicomoptions;
    request.filters = BuildQueryFilters(ReadFilters(), request.kind);
    request.cancelWaitSeconds = m_cancelWait;
    request.maxResults = m_maxResults;
    // The old rows are cleared before the warning, so they are gone even if the user answers No.
    ClearResults();
    if (!request.filters.empty()) {
        StartQuery(std::move(request));
        return;
    }
    // Without any filter the query would list every patient: the user decides.
    request.filters.push_back({DcmTagKey(0x0010, 0x0010), QStringLiteral("*"), false});
    AskQueryUser(this, QMessageBox::Warning, Text(m_language, "process_query_largequerywarning"),
                 QMessageBox::Yes | QMessageBox::No, [this, request](QMessageBox::StandardButton answer) {
                     if (answer == QMessageBox::Yes)
                         StartQuery(request);
                 });
}

void CQueryDlg::StartQuery(QueryFindRequest request)
{
    if (IsQueryRunning())
        return;
    m_results = QueryResults();
    m_results.kind = request.kind;
    // Every query gets a new token. The completion lambda compares its own token with m_cancel, so
    // the outcome of a query that was cancelled earlier is ignored.
    m_cancel = AsyncTask::MakeCancelToken();
    m_progress = std::make_shared<QueryFindProgress>();
    // An empty list while the query runs is no answer yet.
    const QString running = Text(m_language, "process_query_running");
    // Both the status line and the empty list show the running text, so an empty list is not read
    // as no matches.
    ShowQueryState(running, running);
    SetRunning(true);
    m_progressTimer->start();
    AsyncTask::RunThenCallback(
        this,
        [request = std::move(request), cancel = m_cancel, progress = m_progress] {
            return RunQueryFind(request, cancel, progress);
        },
        [this, token = m_cancel](QueryFindOutcome outcome) {
            if (token != m_cancel)
                return; // cancelled earlier: the window was told then
            QueryEnded(std::move(outcome));
        },
        m_cancel);
}

void CQueryDlg::TakeProgress()
{
    if (!m_progress)
        return;
    // Takes only the matches that arrived since the last tick and adds them to the list and to the
    // results.
    auto matches = m_progress->TakeNew();
    if (matches.empty())
        return;
    m_list->AddRows(matches, m_results.kind);
    m_results.datasets.insert(m_results.datasets.end(), matches.begin(), matches.end());
}

void CQueryDlg::QueryEnded(QueryFindOutcome outcome)
{
    m_progressTimer->stop();
    // The last matches are drained before the progress object is released.
    TakeProgress();
    m_cancel.reset();
    m_progress.reset();
    const bool capped = outcome.results.capped;
    // The list shows exactly the matches of this query, each once.
    m_results = std::move(outcome.results);
    SetRunning(false);
    // Rows from a cancelled query, or from a failed one that was not capped, are cleared. A capped
    // outcome keeps its rows even when ok is false.
    if (outcome.cancelled || (!outcome.ok && !capped)) {
        // What came before a cancel or a failure is no answer: nothing of it stays listed.
        ClearResults();
    }
    const QString empty = Text(m_language, "process_query_emptymessage");
    if (outcome.cancelled) {
        const QString cancelled = Text(m_language, "process_query_cancelled");
        ShowQueryState(cancelled, cancelled);
    } else if (capped) {
        // The capped message gets the number of results that are kept.
        ShowQueryState(Text(m_language, "process_query_capped").arg(m_results.datasets.size()), empty);
    } else if (!outcome.ok) {
        // A failure never reads as an empty worklist: the list says that the query failed and why.
        const QString reason = QueryFailureReason(m_language, outcome);
        const QString failed = Text(m_language, "process_query_failedstate").arg(reason);
        ShowQueryState(failed, failed);
        // A refusal and a failure get different texts in the message box. Both also appear in the
        // status line and in the empty list.
        const QString text = outcome.refused
                                 ? QueryRefusalText(Text(m_language, "process_query_queryrefused"), outcome)
                                 : Text(m_language, "process_query_queryfailed") + QStringLiteral("\n\n") + reason;
        AskQueryUser(this, QMessageBox::Critical, text, QMessageBox::Ok);
    } else if (m_results.datasets.empty()) {
        ShowQueryState(Text(m_language, "process_query_nomatch"), empty);
    } else {
        ShowQueryState(Text(m_language, "process_query_matchcount").arg(m_results.datasets.size()), empty);
    }
    emit queryFinished(outcome.ok);
}

void CQueryDlg::OnCancelQuery()
{
    // With no query running there is nothing to cancel.
    if (!m_cancel)
        return;
    // The window does not wait for the peer: a peer that accepted the connection and stays
    // silent may hold the attempt until its timeouts. The work ends on its own in the
    // background (C-CANCEL, release or abort) and its late outcome is not read.
    m_cancel->store(true);
    // A made-up outcome with only the cancelled flag and the current kind goes through the normal
    // end path. QueryEnded resets m_cancel, so the token of the late background callback no longer
    // matches.
    QueryFindOutcome outcome;
    outcome.cancelled = true;
    outcome.results.kind = m_results.kind;
    QueryEnded(std::move(outcome));
}

void CQueryDlg::OnSelect()
{
    // The placement is saved before the dialog closes with the choice.
    SavePlacement();
    const std::vector<int> rows = m_list->SelectedRows();
    // Only a single selected row is copied. Otherwise the dialog still closes as accepted, with no
    // new choice.
    if (rows.size() == 1) {
        if (DcmUnicodeDataset* result = m_list->ResultAt(rows.front())) {
            m_chosen = std::make_unique<DcmUnicodeDataset>(*result);
            // The model the result was queried in, not the one the radio buttons show now.
            m_chosenKind = m_results.kind;
        }
    }
    accept();
}

void CQueryDlg::closeEvent(QCloseEvent* event)
{
    // The close box keeps the placement; Escape does not.
    if (event->spontaneous())
        SavePlacement();
    QDialog::closeEvent(event);
}

void CQueryDlg::keyPressEvent(QKeyEvent* event)
{
    // Return or Enter closes the dialog as accepted without copying a result. done still cancels
    // any query that is running.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CQueryDlg::done(int result)
{
    // Nothing of a running query outlives the dialog by more than its bounded wait.
    OnCancelQuery();
    QDialog::done(result);
}

} // namespace tarnwick::app
