/*
 * Edits a working copy of the station list (StationListEdit) in a list editor, with two combo
 * boxes for the default PACS and worklist aliases and a verifier that runs C-ECHO tests. Add,
 * edit, remove and reset requests from the list editor go to m_list. After each change that
 * succeeds, FillList rebuilds all rows and both combos from m_list. The station entry dialog can
 * be replaced through m_editor. The Echo cell button starts a test that shows a busy bar and a
 * Cancel button while it runs, and closing the dialog cancels any test still running.
 */
#include "StationsDlg.h"

#include "ListEditor.h"
#include "OptionsTexts.h"
#include "dialogs/MessageBox.h"
#include "StationDlg.h"
#include "common/TransferSyntaxTable.h"

#include "Controls/CSortedXListCtrl.h"
#include "Language/TarnwickLanguage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::app {

// A value of -1 with a language gives the localized "same as original" text. Any other value, or
// -1 without a language, takes its name from the transfer syntax table, and "Unknown" when the
// table gives none.
QString StationSyntaxText(Sint32 transferSyntax, const CTarnwickLanguage* language)
{
    if (transferSyntax == -1 && language)
        return language->GetText(QStringLiteral("page4_stationdlg_syntax_sameasoriginal"));
    const char* name = TransferSyntaxChoiceName(transferSyntax);
    return name ? QString::fromLatin1(name) : QStringLiteral("Unknown");
}

CStationsDlg::CStationsDlg(CTarnwickLanguage* language, const StationSettings& settings, QWidget* parent)
    : QDialog(parent), m_language(language), m_list(settings)
{
    setObjectName(QStringLiteral("stationsDialog"));
    auto* layout = new QVBoxLayout(this);
    // The list editor offers Add, Remove and Reset and is given the reset question key here. It
    // reports each request through the signals connected below.
    m_listEditor = new CListEditor(language, CListEditor::Add | CListEditor::Remove | CListEditor::Reset, this);
    m_listEditor->SetResetQuestionKey(QStringLiteral("page4_stations_confirmreset"));
    layout->addWidget(m_listEditor, 1);

    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("testBusy"));
    // A range of 0 to 0 makes the bar an indeterminate busy indicator. It and the Cancel button
    // stay hidden until the verifier reports busy.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setMaximumWidth(80);
    m_busy->hide();
    m_cancelTest = new QPushButton(this);
    m_cancelTest->setObjectName(QStringLiteral("cancelTestButton"));
    m_cancelTest->hide();
    m_listEditor->ButtonRow()->addWidget(m_busy);
    m_listEditor->ButtonRow()->addWidget(m_cancelTest);

    auto* defaults = new QGridLayout;
    m_pacsLabel = new QLabel(this);
    m_worklistLabel = new QLabel(this);
    m_pacs = new QComboBox(this);
    m_pacs->setObjectName(QStringLiteral("defaultPacs"));
    m_worklist = new QComboBox(this);
    m_worklist->setObjectName(QStringLiteral("defaultWorklist"));
    m_pacsLabel->setBuddy(m_pacs);
    m_worklistLabel->setBuddy(m_worklist);
    defaults->addWidget(m_pacsLabel, 0, 0);
    defaults->addWidget(m_pacs, 0, 1);
    defaults->addWidget(m_worklistLabel, 1, 0);
    defaults->addWidget(m_worklist, 1, 1);
    defaults->setColumnStretch(1, 1);
    layout->addLayout(defaults);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // The Cancel button stops the running test, and busyChanged shows or hides the bar and Cancel
    // together.
    m_verifier = new CStationVerifier(this);
    connect(m_cancelTest, &QPushButton::clicked, m_verifier, &CStationVerifier::Cancel);
    connect(m_verifier, &CStationVerifier::busyChanged, this, [this](bool busy) {
        m_busy->setVisible(busy);
        m_cancelTest->setVisible(busy);
    });
    connect(m_verifier, &CStationVerifier::echoFinished, this, [this](const EchoOutcome& outcome) {
        // A cancelled test ends silently. Any other outcome is turned into an icon and a text by
        // EchoMessage and shown in a message box.
        if (outcome.cancelled)
            return;
        const VerificationMessage message = EchoMessage(outcome, m_language);
        ShowMessageBox(this, message.icon, message.text);
    });

    connect(m_listEditor, &CListEditor::addRequested, this, &CStationsDlg::AddStation);
    connect(m_listEditor, &CListEditor::editRequested, this, &CStationsDlg::EditStation);
    connect(m_listEditor, &CListEditor::removeRequested, this, &CStationsDlg::RemoveStations);
    connect(m_listEditor, &CListEditor::resetRequested, this, &CStationsDlg::ResetStations);
    // Only the echo column's cell button starts a test; clicks on other button cells are ignored.
    connect(m_listEditor, &CListEditor::cellButtonClicked, this, [this](std::size_t entry, int column) {
        if (column == EchoColumn)
            EchoStation(entry);
    });
    // activated is emitted only when the user chooses, not when FillDefaults sets the index.
    // Refilling the combos therefore never rewrites the default aliases.
    connect(m_pacs, &QComboBox::activated, this, [this] {
        m_list.SetDefaultPacs(m_pacs->currentText());
    });
    connect(m_worklist, &QComboBox::activated, this, [this] {
        m_list.SetDefaultWorklist(m_worklist->currentText());
    });

    // Must come after every widget above exists, since it sets their texts and then builds the
    // rows and combos.
    UpdateTexts(); // fills the list
    const int margins = layout->contentsMargins().left() + layout->contentsMargins().right();
    // The dialog opens at least as wide as the list editor's preferred width plus the layout's
    // left and right margins, and at least 360 pixels tall. A larger size hint wins.
    resize(sizeHint().expandedTo(QSize(m_listEditor->PreferredWidth() + margins, 360)));
}

void CStationsDlg::UpdateTexts()
{
    // Without a language each text falls back to its key, so no widget is left blank.
    const auto text = [this](const char* key) {
        return m_language ? m_language->GetText(QLatin1String(key)) : QString::fromLatin1(key);
    };
    setWindowTitle(text("page4_stations_title"));
    m_pacsLabel->setText(text("page4_stations_defaultpacs"));
    m_worklistLabel->setText(text("page4_stations_defaultworklist"));
    m_cancelTest->setText(text("cancel_btn"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(text("ok_btn"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(text("cancel_btn"));
    m_listEditor->SetEmptyMessage(text("page4_stations_emptymessage"));
    using Kind = ListEditorColumn::Kind;
    // The column order here must match the Column enum, which the echo click relies on, and the
    // cell order built in FillList. AliasColumn is passed as the second argument.
    m_listEditor->SetColumns({{text("page4_stations_echo"), 80, Kind::Button},
                              {text("page4_stations_alias"), 120},
                              {text("page4_stations_aetitle"), 100},
                              {text("page4_stations_host"), 150},
                              {text("page4_stations_port"), 60, Kind::Text, Qt::AlignRight},
                              {text("page4_stations_syntax"), 140},
                              {text("page4_stations_store"), 60, Kind::Check},
                              {text("page4_stations_query"), 60, Kind::Check},
                              {text("page4_stations_worklist"), 70, Kind::Check}},
                             AliasColumn);
    // The rows carry texts too (the C-ECHO buttons, "same as original").
    FillList();
}

void CStationsDlg::FillList(const std::vector<std::size_t>& select)
{
    // Every row's echo button has the same label. Without a language it is empty, unlike the key
    // fallback in UpdateTexts.
    const QString echo = m_language ? m_language->GetText(QStringLiteral("page4_stations_echo")) : QString();
    std::vector<ListEditorRow> rows;
    for (const DcmStation& station : m_list.Stations()) {
        // Cells follow the Column order. The three check cells hold no text, only the station's
        // storage, query and worklist flags.
        rows.push_back({{echo},
                        {station.GetAlias()},
                        {QString::fromLatin1(station.GetAeTitle())},
                        {station.GetHost()},
                        {QString::number(station.GetPort())},
                        {StationSyntaxText(station.GetTransferSyntax(), m_language)},
                        {{}, station.IsStorageScp()},
                        {{}, station.IsQueryScp()},
                        {{}, station.IsWorklistScp()}});
    }
    // The new rows replace the whole list and select the given indexes. Both default combos are
    // rebuilt from the list's choices each time as well.
    m_listEditor->SetRows(rows, select);
    FillDefaults();
}

void CStationsDlg::FillDefaults()
{
    // Each combo gets the aliases sorted case-insensitively and selects the current default by an
    // exact, case-sensitive match. An empty default, or one not among the choices (findText gives
    // -1), leaves nothing selected. Example: choices "b" and "A" with default "b" show A, b and
    // select index 1.
    const auto fill = [](QComboBox* combo, QStringList aliases, const QString& current) {
        combo->clear();
        aliases.sort(Qt::CaseInsensitive);
        combo->addItems(aliases);
        combo->setCurrentIndex(current.isEmpty() ? -1 : combo->findText(current, Qt::MatchExactly | Qt::MatchCaseSensitive));
    };
    fill(m_pacs, m_list.PacsChoices(), m_list.DefaultPacsAlias());
    fill(m_worklist, m_list.WorklistChoices(), m_list.DefaultWorklistAlias());
}

std::optional<DcmStation> CStationsDlg::OpenStationDialog(const DcmStation& station, bool editing, std::size_t index)
{
    // A replacement editor set through SetStationEditor does the whole job, and no dialog opens.
    if (m_editor)
        return m_editor(station, editing, index);
    CStationDlg dialog(m_language, station, editing, this);
    // The entry dialog gets the list being edited and, when editing, the station's own index. A
    // new station passes npos instead.
    dialog.SetStationList(&m_list, editing ? index : StationListEdit::npos);
    dialog.SetDicomOptions(m_options);
    // Cancel yields nothing, and the callers then leave the list untouched.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Record();
}

void CStationsDlg::AddStation()
{
    // A new station starts from a default-constructed DcmStation.
    const std::optional<DcmStation> station = OpenStationDialog(DcmStation(), false, StationListEdit::npos);
    if (!station)
        return;
    const StationEditResult result = m_list.Add(*station);
    // Any result other than Done goes to TellRefused, and the rows are not rebuilt.
    if (result != StationEditResult::Done) {
        TellRefused(result, *station);
        return;
    }
    // On success the rows are rebuilt with the last row selected.
    FillList({m_list.Stations().size() - 1});
}

void CStationsDlg::TellRefused(StationEditResult result, const DcmStation& station)
{
    // Only a duplicate AE title or a duplicate alias gets a message, and the alias message names
    // the alias. Any other refusal shows nothing.
    if (result == StationEditResult::DuplicateAeTitle)
        ShowMessageBox(this, QMessageBox::Warning,
                       OptionsTexts(m_language)("page4_stationdlg_errorexists"));
    else if (result == StationEditResult::DuplicateAlias)
        ShowMessageBox(this, QMessageBox::Warning, OptionsTexts(m_language)("page4_stationdlg_erroraliasexists").arg(station.GetAlias()));
}

void CStationsDlg::EditStation(std::size_t index)
{
    // An index past the end is ignored.
    if (index >= m_list.Stations().size())
        return;
    const std::optional<DcmStation> station = OpenStationDialog(m_list.Stations()[index], true, index);
    // A station confirmed unchanged stays where it is.
    if (!station || *station == m_list.Stations()[index])
        return;
    // Replace's result decides between rebuilding the rows with the last row selected and
    // reporting the refusal.
    const StationEditResult result = m_list.Replace(index, *station);
    if (result == StationEditResult::Done)
        FillList({m_list.Stations().size() - 1});
    else
        TellRefused(result, *station); // the old station stays as it was
}

void CStationsDlg::RemoveStations(const std::vector<std::size_t>& indexes)
{
    // References from all the chosen stations are collected first, so one question covers the
    // whole removal.
    std::vector<StationReference> named;
    for (std::size_t index : indexes) {
        const auto references = m_list.ReferencesTo(index);
        named.insert(named.end(), references.begin(), references.end());
    }
    if (!named.empty()) {
        const QString question =
            OptionsTexts(m_language)("page4_stations_confirmremovenamed").arg(DescribeReferences(named, m_language));
        // Any answer but Yes keeps every chosen station, not only the named ones.
        if (ShowMessageBox(this, QMessageBox::Warning, question, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return;
    }
    // When no chosen station is named, they are removed without asking. The rows are then rebuilt
    // with nothing selected.
    m_list.Remove(indexes);
    FillList();
}

void CStationsDlg::ResetStations()
{
    // Reset runs at once here and returns the references it left dangling. The rows are rebuilt
    // before the warning so the reset list is visible behind it.
    const std::vector<StationReference> dangling = m_list.Reset();
    FillList();
    if (!dangling.empty())
        ShowMessageBox(this, QMessageBox::Warning,
                       OptionsTexts(m_language)("page4_stations_warningdangling").arg(DescribeReferences(dangling, m_language)));
}

void CStationsDlg::EchoStation(std::size_t index)
{
    // Out-of-range indexes are ignored. The request is built from the options given to
    // SetDicomOptions, so those should be set before exec.
    if (index < m_list.Stations().size())
        m_verifier->StartEcho(MakeEchoRequest(m_list.Stations()[index], m_options));
}

void CStationsDlg::done(int result)
{
    // accept and reject both end here, so a running echo is cancelled whichever way the dialog
    // closes.
    m_verifier->Cancel();
    QDialog::done(result);
}

} // namespace tarnwick::app
