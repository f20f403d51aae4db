/*
 * Edits one DICOM station in a dialog: alias, AE title, host, port, transfer syntax and three
 * service roles. The entries can be tested with a ping or an echo run by a CStationVerifier. The
 * free check functions judge a StationInput snapshot taken from the controls by Input();
 * UpdateButtons reruns them on every edit and whenever the verifier's busy state changes. Record()
 * writes the controls into a copy of the station given to the constructor, so fields the dialog
 * does not show carry over. When a station list has been given, accept() also refuses an AE title
 * or alias already taken, and done() cancels a test that is still running.
 */
#include "StationDlg.h"

#include "OptionsPage.h"
#include "OptionsTexts.h"
#include "StoredValue.h"
#include "dialogs/MessageBox.h"
#include "common/TransferSyntaxTable.h"

#include "Language/TarnwickLanguage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace tarnwick::app {

namespace {

// What the user may type as alias and host name.
constexpr int kAliasLength = 64;
constexpr int kHostLength = 259;

} // namespace

// Only 1 to 5 ASCII digits are accepted, so the value is at most 99999 and cannot overflow before
// the range check. For example, "08080" gives 8080, while "65536", "" and "+80" give nothing.
std::optional<Uint16> ParseStationPort(const QString& text)
{
    if (text.isEmpty() || text.size() > 5)
        return std::nullopt;
    unsigned value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
        // Subtracting the code of '0' gives the digit's value, and the running value shifts one
        // decimal place per character.
        value = value * 10 + static_cast<unsigned>(c.unicode() - u'0');
    }
    // 0 is no port a peer listens on.
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<Uint16>(value);
}

bool CanConfirmStation(const StationInput& input)
{
    // OK needs a non-blank alias, AE title and host, a valid port, a chosen syntax and at least
    // one role. A new station starts with port "0" and no syntax, so OK stays disabled until both
    // are set.
    return !input.alias.trimmed().isEmpty() && !input.aeTitle.trimmed().isEmpty() && !input.host.trimmed().isEmpty()
           && ParseStationPort(input.port).has_value() && input.syntaxChosen
           && (input.storage || input.query || input.worklist);
}

bool CanEchoStation(const StationInput& input)
{
    // Echo needs no alias, syntax or role, only an AE title, a host and a valid port.
    return !input.aeTitle.trimmed().isEmpty() && !input.host.trimmed().isEmpty()
           && ParseStationPort(input.port).has_value();
}

bool CanPingStation(const StationInput& input)
{
    // Ping needs only a non-blank host.
    return !input.host.trimmed().isEmpty();
}

CStationDlg::CStationDlg(CTarnwickLanguage* language, const DcmStation& station, bool editing, QWidget* parent)
    : QDialog(parent), m_language(language), m_station(station), m_editing(editing)
{
    setObjectName(QStringLiteral("stationDialog"));
    auto* layout = new QVBoxLayout(this);
    MakeSmallDialog(this);
    auto* form = new QFormLayout;
    layout->addLayout(form);
    // The lambda fills the member pointers passed by reference with a label and an edit, makes the
    // label the edit's buddy and adds both as one form row.
    const auto addEdit = [&](QLabel*& label, QLineEdit*& edit, const char* name) {
        label = new QLabel(this);
        edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(name));
        label->setBuddy(edit);
        form->addRow(label, edit);
    };
    addEdit(m_aliasLabel, m_alias, "alias");
    addEdit(m_aeLabel, m_aeTitle, "aeTitle");
    addEdit(m_hostLabel, m_host, "host");
    addEdit(m_portLabel, m_port, "port");
    m_alias->setMaxLength(kAliasLength);
    m_aeTitle->setMaxLength(16);
    // An AE title is printable ASCII without the backslash.
    m_aeTitle->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[ -\\[\\]-~]{0,16}")), this));
    m_host->setMaxLength(kHostLength);
    // The validator lets up to five digits be typed, so "99999" can be entered; ParseStationPort
    // then rejects it and OK stays disabled.
    m_port->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,5}")), this));
    m_syntaxLabel = new QLabel(this);
    m_syntax = new QComboBox(this);
    m_syntax->setObjectName(QStringLiteral("syntax"));
    m_syntaxLabel->setBuddy(m_syntax);
    form->addRow(m_syntaxLabel, m_syntax);

    m_storage = new QCheckBox(this);
    m_storage->setObjectName(QStringLiteral("storage"));
    m_query = new QCheckBox(this);
    m_query->setObjectName(QStringLiteral("query"));
    m_worklist = new QCheckBox(this);
    m_worklist->setObjectName(QStringLiteral("worklist"));
    layout->addWidget(m_storage);
    layout->addWidget(m_query);
    layout->addWidget(m_worklist);

    auto* tests = new QHBoxLayout;
    m_ping = new QPushButton(this);
    m_ping->setObjectName(QStringLiteral("pingButton"));
    m_echo = new QPushButton(this);
    m_echo->setObjectName(QStringLiteral("echoButton"));
    m_busy = new QProgressBar(this);
    m_busy->setObjectName(QStringLiteral("testBusy"));
    // A range of 0 to 0 makes the bar a moving busy indicator with no progress value.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setMaximumWidth(80);
    m_busy->hide();
    m_cancelTest = new QPushButton(this);
    m_cancelTest->setObjectName(QStringLiteral("cancelTestButton"));
    m_cancelTest->hide();
    // The running test's bar and Cancel keep their room while hidden, so the dialog does not
    // jump wider when a test starts.
    for (QWidget* widget : {static_cast<QWidget*>(m_busy), static_cast<QWidget*>(m_cancelTest)}) {
        QSizePolicy policy = widget->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        widget->setSizePolicy(policy);
    }
    tests->addWidget(m_ping);
    tests->addWidget(m_echo);
    tests->addWidget(m_busy);
    tests->addWidget(m_cancelTest);
    tests->addStretch(1);
    layout->addLayout(tests);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &CStationDlg::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &CStationDlg::reject);

    m_verifier = new CStationVerifier(this);
    connect(m_ping, &QPushButton::clicked, this, &CStationDlg::StartPing);
    connect(m_echo, &QPushButton::clicked, this, &CStationDlg::StartEcho);
    connect(m_cancelTest, &QPushButton::clicked, m_verifier, &CStationVerifier::Cancel);
    // While busy, the bar and Cancel show, and UpdateButtons disables Ping and Echo through
    // IsBusy.
    connect(m_verifier, &CStationVerifier::busyChanged, this, [this](bool busy) {
        m_busy->setVisible(busy);
        m_cancelTest->setVisible(busy);
        UpdateButtons();
    });
    connect(m_verifier, &CStationVerifier::echoFinished, this, &CStationDlg::ShowEchoOutcome);
    connect(m_verifier, &CStationVerifier::pingFinished, this, &CStationDlg::ShowPingOutcome);

    // Each item's data is a transfer syntax value; Record() reads it back through currentData.
    for (const TransferSyntaxChoice& choice : kTransferSyntaxChoices)
        m_syntax->addItem(QString::fromLatin1(choice.name), choice.transferSyntax);
    // This runs after the items exist, so the item whose data is -1 gets its language text.
    UpdateTexts();
    if (m_editing) {
        ShowStoredText(m_alias, station.GetAlias(), kAliasLength);
        m_aeTitle->setText(QString::fromLatin1(station.GetAeTitle()));
        ShowStoredText(m_host, station.GetHost(), kHostLength);
        m_port->setText(QString::number(station.GetPort()));
        m_storage->setChecked(station.IsStorageScp());
        m_query->setChecked(station.IsQueryScp());
        m_worklist->setChecked(station.IsWorklistScp());
        // A syntax the file holds but the list does not offer is shown by its name and kept.
        if (m_syntax->findData(station.GetTransferSyntax()) < 0 && station.GetTransferSyntax() >= 0)
            m_syntax->addItem(QString::fromLatin1(DcmXfer(E_TransferSyntax(station.GetTransferSyntax())).getXferName()),
                              station.GetTransferSyntax());
        // The lookup runs after the possible addition, so a stored syntax that the list does not
        // offer still becomes current. Only a negative value missing from the list leaves nothing
        // chosen, and that blocks OK.
        m_syntax->setCurrentIndex(m_syntax->findData(station.GetTransferSyntax()));
    } else {
        // Port "0" fails ParseStationPort, so OK and Echo stay disabled until a port is typed.
        m_port->setText(QStringLiteral("0"));
        m_syntax->setCurrentIndex(-1);
    }
    // These connections are made after the initial values are set, so filling the controls does
    // not trigger updates; the single call below sets the starting state.
    for (QLineEdit* edit : {m_alias, m_aeTitle, m_host, m_port})
        connect(edit, &QLineEdit::textChanged, this, &CStationDlg::UpdateButtons);
    for (QCheckBox* box : {m_storage, m_query, m_worklist})
        connect(box, &QCheckBox::toggled, this, &CStationDlg::UpdateButtons);
    connect(m_syntax, &QComboBox::currentIndexChanged, this, &CStationDlg::UpdateButtons);
    UpdateButtons();
}

void CStationDlg::SetStationList(const StationListEdit* stations, std::size_t editedIndex)
{
    // The list is only pointed to. Both values are later passed to AeTitleTaken and AliasTaken in
    // accept().
    m_stations = stations;
    m_editedIndex = editedIndex;
}

void CStationDlg::UpdateTexts()
{
    // Without a language no text is set at all.
    if (!m_language)
        return;
    const auto text = [this](const char* key) { return m_language->GetText(QLatin1String(key)); };
    setWindowTitle(text("page4_stationdlg_title"));
    m_aliasLabel->setText(text("page4_stationdlg_alias"));
    m_aeLabel->setText(text("page4_stationdlg_aetitle"));
    m_hostLabel->setText(text("page4_stationdlg_host"));
    m_portLabel->setText(text("page4_stationdlg_port"));
    m_syntaxLabel->setText(text("page4_stationdlg_syntax"));
    m_storage->setText(text("page4_stationdlg_storage"));
    m_query->setText(text("page4_stationdlg_query"));
    m_worklist->setText(text("page4_stationdlg_worklist"));
    m_ping->setText(text("page4_stationdlg_ping"));
    m_echo->setText(text("page4_stationdlg_echo"));
    m_cancelTest->setText(text("cancel_btn"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(text("ok_btn"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(text("cancel_btn"));
    // The "same as original" item is found by its data, -1, not by its place.
    const int sameAsOriginal = m_syntax->findData(-1);
    if (sameAsOriginal >= 0)
        m_syntax->setItemText(sameAsOriginal, text("page4_stationdlg_syntax_sameasoriginal"));
}

StationInput CStationDlg::Input() const
{
    StationInput input;
    input.alias = m_alias->text();
    input.aeTitle = m_aeTitle->text();
    input.host = m_host->text();
    input.port = m_port->text();
    // Any current item counts as chosen, including the one whose data is -1.
    input.syntaxChosen = m_syntax->currentIndex() >= 0;
    input.storage = m_storage->isChecked();
    input.query = m_query->isChecked();
    input.worklist = m_worklist->isChecked();
    return input;
}

DcmStation CStationDlg::Record() const
{
    // Starting from the given station keeps every field the dialog does not edit.
    DcmStation station = m_station;
    station.SetAlias(KeptOrTrimmed(m_alias->text(), m_station.GetAlias()));
    // The title is rewritten only when the text differs from the stored one; it is then trimmed,
    // turned into Latin-1 and cut to 16 bytes, so an unchanged stored title keeps its spaces.
    if (m_aeTitle->text() != QString::fromLatin1(m_station.GetAeTitle()))
        station.SetAeTitle(m_aeTitle->text().trimmed().toLatin1().left(16).toStdString());
    station.SetHost(KeptOrTrimmed(m_host->text(), m_station.GetHost()));
    // An unparsable port keeps the station's stored port; for example, "0" changes nothing.
    station.SetPort(ParseStationPort(m_port->text()).value_or(station.GetPort()));
    // With no syntax current, the stored syntax stays.
    if (m_syntax->currentIndex() >= 0)
        station.SetTransferSyntax(m_syntax->currentData().toInt());
    station.SetStorageScp(m_storage->isChecked());
    station.SetQueryScp(m_query->isChecked());
    station.SetWorklistScp(m_worklist->isChecked());
    return station;
}

void CStationDlg::UpdateButtons()
{
    const StationInput input = Input();
    const bool busy = m_verifier->IsBusy();
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(CanConfirmStation(input));
    m_echo->setEnabled(!busy && CanEchoStation(input));
    m_ping->setEnabled(!busy && CanPingStation(input));
}

void CStationDlg::accept()
{
    // Nothing closes the dialog while the input fails CanConfirmStation, whatever calls accept().
    if (!CanConfirmStation(Input()))
        return;
    const DcmStation station = Record();
    if (m_stations) {
        // An edited station's own AE title, kept or only in another case, is not checked: a file
        // may hold two titles that differ only in case.
        const QString aeTitle = QString::fromLatin1(station.GetAeTitle());
        // A new station always has its title checked; an edited station is checked only when its
        // title really changed.
        const bool aeTitleChanged = !m_editing || !SameAeTitle(aeTitle, QString::fromLatin1(m_station.GetAeTitle()));
        if (aeTitleChanged && m_stations->AeTitleTaken(aeTitle, m_editedIndex)) {
            // The warning leaves the dialog open and moves the focus to the offending field.
            ShowMessageBox(this, QMessageBox::Warning, OptionsTexts(m_language)("page4_stationdlg_errorexists"));
            m_aeTitle->setFocus();
            return;
        }
        // The alias is checked whether editing or not.
        if (m_stations->AliasTaken(station.GetAlias(), m_editedIndex)) {
            ShowMessageBox(this, QMessageBox::Warning,
                           OptionsTexts(m_language)("page4_stationdlg_erroraliasexists").arg(station.GetAlias()));
            m_alias->setFocus();
            return;
        }
    }
    QDialog::accept();
}

void CStationDlg::done(int result)
{
    // A test still running ends for the dialog with it; its late answer goes nowhere.
    m_verifier->Cancel();
    // Every way of closing the dialog passes through done(), so a test cannot outlive the dialog.
    QDialog::done(result);
}

void CStationDlg::StartEcho()
{
    if (CanEchoStation(Input()))
        m_verifier->StartEcho(MakeEchoRequest(Record(), m_options));
}

void CStationDlg::StartPing()
{
    if (!CanPingStation(Input()))
        return;
    // The trimmed host is kept so that the ping outcome names the host actually pinged, even if
    // the field changes meanwhile.
    m_pingHost = m_host->text().trimmed();
    m_verifier->StartPing(m_pingHost);
}

void CStationDlg::ShowEchoOutcome(const EchoOutcome& outcome)
{
    // A cancelled echo shows no message, whereas every ping outcome is shown.
    if (outcome.cancelled)
        return;
    const VerificationMessage message = EchoMessage(outcome, m_language);
    ShowMessageBox(this, message.icon, message.text);
}

void CStationDlg::ShowPingOutcome(const PingOutcome& outcome)
{
    const VerificationMessage message = PingMessage(outcome, m_pingHost, m_language);
    ShowMessageBox(this, message.icon, message.text);
}

} // namespace tarnwick::app
