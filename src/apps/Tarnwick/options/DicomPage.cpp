/*
 * Builds the DICOM page and keeps working copies of the stations, rules, query layout, association
 * options, accession-number template and send default. UpdateControls(true) loads these copies
 * from the configuration, and only OnOK writes them back. Widget signals and the editors'
 * callbacks change the copies and emit modified. Changed reruns UpdateControls(false), which
 * rebuilds the station list and the three combos from the copies and recomputes which controls are
 * enabled. The stations, rules and query-layout editors come from outside through SetEditors and
 * answer by callback.
 */
#include "options/DicomPage.h"

#include "options/AccessionNumberDlg.h"
#include "options/DicomOptionsDlg.h"
#include "options/DicomPageRules.h"
#include "options/StoredValue.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tarnwick::app {

namespace {

// What the user may type as the station name.
constexpr int kStationNameLength = 16;

// Column indices of the station list, in display order; kColumnCount is the column count and the
// bound of both header loops, and UpdateTexts' key array follows this order.
enum StationColumn { kAlias, kAeTitle, kHost, kPort, kStore, kQuery, kWorklist, kColumnCount };

} // namespace

// Builds the three groups and wires their signals, then names the header and loads the
// configuration; UpdateTexts and UpdateControls(true) come last because they use widgets created
// above.
COptionsPage4Dicom::COptionsPage4Dicom(OptionsContext& context, QWidget* parent) : COptionsPage(context, parent)
{
    setObjectName(QStringLiteral("dicomPage"));
    // Buttons whose editor arrives later through SetEditors are created hidden and are shown
    // there.
    const auto push = [](QWidget* parentWidget, const char* name, bool visible) {
        auto* button = new QPushButton(parentWidget);
        button->setObjectName(QString::fromLatin1(name));
        button->setVisible(visible);
        return button;
    };
    const auto combo = [](QWidget* parentWidget, const char* name) {
        auto* box = new QComboBox(parentWidget);
        box->setObjectName(QString::fromLatin1(name));
        // Room for an alias of usual length; a longer one is elided rather than pushing the
        // page wider than the screen.
        box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        box->setMinimumContentsLength(16);
        return box;
    };

    // How media are sent.
    m_transferGroup = new QGroupBox(this);
    m_sendAll = new QRadioButton(m_transferGroup);
    m_sendAll->setObjectName(QStringLiteral("sendAllTo"));
    m_prompt = new QRadioButton(m_transferGroup);
    m_prompt->setObjectName(QStringLiteral("promptForDestination"));
    m_byRules = new QRadioButton(m_transferGroup);
    m_byRules->setObjectName(QStringLiteral("ruleBasedSending"));
    // The ids are the DicomSendMode values, so checkedId() is the mode to store and SetSendMode
    // can look a radio up by mode.
    m_sendModeGroup = new QButtonGroup(this);
    m_sendModeGroup->addButton(m_sendAll, kSendAllTo);
    m_sendModeGroup->addButton(m_prompt, kSendPrompt);
    m_sendModeGroup->addButton(m_byRules, kSendByRules);
    // The station every medium is sent to with "Send all to": a storage station.
    m_destination = combo(m_transferGroup, "defaultDestination");
    m_configureRules = push(m_transferGroup, "configureRules", false);
    auto* transfer = new QGridLayout(m_transferGroup);
    transfer->addWidget(m_sendAll, 0, 0);
    transfer->addWidget(m_destination, 0, 1);
    transfer->addWidget(m_prompt, 1, 0, 1, 2);
    transfer->addWidget(m_byRules, 2, 0);
    transfer->addWidget(m_configureRules, 2, 1, Qt::AlignLeft);
    transfer->setColumnStretch(1, 1);

    // The stations, the own association options and the accession-number template.
    m_dicomGroup = new QGroupBox(this);
    m_stationList = new QTreeWidget(m_dicomGroup);
    m_stationList->setObjectName(QStringLiteral("stationList"));
    m_stationList->setColumnCount(kColumnCount);
    m_stationList->setRootIsDecorated(false);
    m_stationList->setUniformRowHeights(true);
    // The list is display only: no selection, no edit triggers, and FillStations gives items just
    // ItemIsEnabled, so the role check boxes cannot be toggled.
    m_stationList->setSelectionMode(QAbstractItemView::NoSelection);
    m_stationList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_stationList->setSortingEnabled(false);
    m_stationList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_stationList->header()->setStretchLastSection(false);
    // At least six text lines tall, so a few stations stay visible when the page is small.
    m_stationList->setMinimumHeight(m_stationList->fontMetrics().height() * 6);
    m_configureStations = push(m_dicomGroup, "configureStations", false);
    m_configureDicomOptions = push(m_dicomGroup, "configureDicomOptions", true);
    m_configureAccessionNo = push(m_dicomGroup, "configureAccessionNo", true);
    auto* dicomButtons = new QHBoxLayout;
    dicomButtons->addWidget(m_configureStations);
    dicomButtons->addWidget(m_configureDicomOptions);
    dicomButtons->addWidget(m_configureAccessionNo);
    dicomButtons->addStretch(1);
    auto* dicom = new QVBoxLayout(m_dicomGroup);
    dicom->addWidget(m_stationList, 1);
    dicom->addLayout(dicomButtons);

    // Queries: the stations asked and what they are asked.
    m_queryGroup = new QGroupBox(this);
    m_defaultPacs = combo(m_queryGroup, "defaultPacs");
    m_defaultWorklist = combo(m_queryGroup, "defaultWorklist");
    m_defaultPacsLabel = new QLabel(m_queryGroup);
    m_defaultWorklistLabel = new QLabel(m_queryGroup);
    m_defaultPacsLabel->setBuddy(m_defaultPacs);
    m_defaultWorklistLabel->setBuddy(m_defaultWorklist);
    // Translated texts are shown literally, never read as markup.
    for (QLabel* label : {m_defaultPacsLabel, m_defaultWorklistLabel})
        label->setTextFormat(Qt::PlainText);
    m_pacsQuery = push(m_queryGroup, "pacsQuery", false);
    m_worklistQuery = push(m_queryGroup, "worklistQuery", false);
    m_setStationName = new QCheckBox(m_queryGroup);
    m_setStationName->setObjectName(QStringLiteral("setStationName"));
    m_stationName = new QLineEdit(m_queryGroup);
    m_stationName->setObjectName(QStringLiteral("stationName"));
    // The length limit and the validator bind only what the user types; the stored name is put in
    // by ShowStoredText in UpdateControls.
    m_stationName->setMaxLength(kStationNameLength);
    m_stationName->setValidator(new QRegularExpressionValidator(StationNamePattern(), m_stationName));
    auto* query = new QGridLayout(m_queryGroup);
    query->addWidget(m_defaultPacsLabel, 0, 0);
    query->addWidget(m_defaultPacs, 0, 1);
    query->addWidget(m_pacsQuery, 0, 2);
    query->addWidget(m_defaultWorklistLabel, 1, 0);
    query->addWidget(m_defaultWorklist, 1, 1);
    query->addWidget(m_worklistQuery, 1, 2);
    query->addWidget(m_setStationName, 2, 0);
    query->addWidget(m_stationName, 2, 1);
    query->setColumnStretch(1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_transferGroup);
    layout->addWidget(m_dicomGroup, 1);
    layout->addWidget(m_queryGroup);

    // Choosing rules may first open the rules editor; the other modes only recompute enabling and
    // mark the page modified. setChecked does not emit idClicked, so SetSendMode never lands here.
    connect(m_sendModeGroup, &QButtonGroup::idClicked, this, [this](int id) {
        if (id == kSendByRules)
            OnRulesChosen();
        else
            Changed();
    });
    // activated follows user choices only, not FillCombo's setCurrentIndex. The alias is kept so
    // that the next refill selects it again and the stations editor receives it.
    connect(m_destination, &QComboBox::activated, this, [this](int index) {
        m_defaultDestination = m_destination->itemText(index);
        emit modified();
    });
    // The combo shows aliases, but the station list stores the default PACS by AE title, so the
    // alias is mapped back; an empty result changes nothing and emits nothing.
    connect(m_defaultPacs, &QComboBox::activated, this, [this](int index) {
        const std::string aeTitle = AeTitleOfAlias(m_stations, m_defaultPacs->itemText(index));
        if (!aeTitle.empty()) {
            m_stations.SetDefaultPacsAe(aeTitle);
            emit modified();
        }
    });
    // Same mapping for the default worklist station.
    connect(m_defaultWorklist, &QComboBox::activated, this, [this](int index) {
        const std::string aeTitle = AeTitleOfAlias(m_stations, m_defaultWorklist->itemText(index));
        if (!aeTitle.empty()) {
            m_stations.SetDefaultWorklistAe(aeTitle);
            emit modified();
        }
    });
    // The tick enables the station-name field, so the whole enabling is recomputed.
    connect(m_setStationName, &QCheckBox::toggled, this, &COptionsPage4Dicom::Changed);
    // textEdited ignores programmatic setText, so loading the stored name does not mark the page
    // modified; the text itself is read only in OnOK.
    connect(m_stationName, &QLineEdit::textEdited, this, &COptionsPage4Dicom::modified);
    connect(m_configureDicomOptions, &QPushButton::clicked, this, &COptionsPage4Dicom::OpenDicomOptions);
    connect(m_configureAccessionNo, &QPushButton::clicked, this, &COptionsPage4Dicom::OpenAccessionNumber);
    connect(m_configureStations, &QPushButton::clicked, this, [this] {
        if (!m_editors.stations)
            return;
        // The C-ECHO calls with the AE title the configuration holds, not an unsaved edit of it.
        const std::string ownAeTitle =
            m_context.configuration != nullptr ? m_context.configuration->dicomoptions.GetOwnAeTitle() : std::string();
        // Stations, rules and send default travel together because the editor can rename a station
        // they refer to; on OK all three copies are replaced at once, and Cancel leaves them
        // unchanged.
        m_editors.stations(this, StationSettings{m_stations, m_rules, m_defaultDestination}, ownAeTitle,
                           [this](std::optional<StationSettings> edited) {
                               if (!edited)
                                   return;
                               m_stations = edited->stations;
                               m_rules = edited->rules;
                               m_defaultDestination = edited->defaultDestination;
                               // Redraws from the new copies without reloading the configuration.
                               UpdateControls(false);
                               emit modified();
                           });
    });
    connect(m_configureRules, &QPushButton::clicked, this, [this] {
        if (!m_editors.rules)
            return;
        // On OK the edited rules replace the copy; on Cancel nothing changes and nothing is
        // emitted.
        m_editors.rules(this, m_rules, m_stations, [this](std::optional<DcmRuleList> edited) {
            if (edited) {
                m_rules = *edited;
                emit modified();
            }
        });
    });
    // Shared by the PACS and worklist buttons; the flag tells the editor which layout to show.
    const auto openLayout = [this](bool worklist) {
        if (!m_editors.queryLayout)
            return;
        m_editors.queryLayout(this, m_queryLayout, worklist, [this](std::optional<DcmQueryLayout> edited) {
            if (!edited)
                return;
            // The station name stays the page's: it is edited here.
            const QString name = m_queryLayout.stationName;
            const bool setName = m_queryLayout.setStationName;
            // Every other field of the layout comes from the editor.
            m_queryLayout = *edited;
            m_queryLayout.stationName = name;
            m_queryLayout.setStationName = setName;
            emit modified();
        });
    };
    connect(m_pacsQuery, &QPushButton::clicked, this, [openLayout] { openLayout(false); });
    connect(m_worklistQuery, &QPushButton::clicked, this, [openLayout] { openLayout(true); });

    // Empty labels first give the header kColumnCount sections for UpdateTexts to name.
    QStringList headers;
    for (int i = 0; i < kColumnCount; ++i)
        headers.append(QString());
    m_stationList->setHeaderLabels(headers);
    UpdateTexts();
    UpdateControls(true);
}

// Each button is shown only while its editor is set, so calling this again with an empty function
// hides the button again. Both query-layout buttons depend on the same editor.
void COptionsPage4Dicom::SetEditors(Editors editors)
{
    m_editors = std::move(editors);
    m_configureStations->setVisible(bool(m_editors.stations));
    m_configureRules->setVisible(bool(m_editors.rules));
    m_pacsQuery->setVisible(bool(m_editors.queryLayout));
    m_worklistQuery->setVisible(bool(m_editors.queryLayout));
}

QString COptionsPage4Dicom::Text(const char* key) const
{
    // Without a language, every text is empty.
    return m_context.language != nullptr ? m_context.language->GetText(QString::fromLatin1(key)) : QString();
}

QString COptionsPage4Dicom::Title() const
{
    return Text("page4_title");
}

void COptionsPage4Dicom::UpdateTexts()
{
    if (m_context.language == nullptr)
        return;
    m_transferGroup->setTitle(Text("page4_transfermode"));
    m_sendAll->setText(Text("page4_sendallto"));
    m_prompt->setText(Text("page4_promptfordestination"));
    m_byRules->setText(Text("page4_rulebasedsending"));
    m_configureRules->setText(Text("page4_configurerules"));
    m_dicomGroup->setTitle(Text("page4_dicom"));
    m_configureStations->setText(Text("page4_configuredicomstations"));
    m_configureDicomOptions->setText(Text("page4_configuredicomoptions"));
    m_configureAccessionNo->setText(Text("page4_configureaccessionno"));
    m_queryGroup->setTitle(Text("page4_querylayout"));
    m_defaultPacsLabel->setText(Text("page4_stations_defaultpacs"));
    m_defaultWorklistLabel->setText(Text("page4_stations_defaultworklist"));
    m_pacsQuery->setText(Text("page4_pacsquery"));
    m_worklistQuery->setText(Text("page4_worklistquery"));
    m_setStationName->setText(Text("page4_setstationname"));
    // The keys follow the StationColumn order: seven keys for kColumnCount columns.
    const char* columns[] = {"page4_stations_alias", "page4_stations_aetitle", "page4_stations_host",
                             "page4_stations_port",  "page4_stations_store",   "page4_stations_query",
                             "page4_stations_worklist"};
    QTreeWidgetItem* header = m_stationList->headerItem();
    for (int i = 0; i < kColumnCount; ++i)
        header->setText(i, Text(columns[i]));
}

int COptionsPage4Dicom::SendMode() const
{
    // -1 until a radio is checked, or after SetSendMode has cleared them all.
    return m_sendModeGroup->checkedId();
}

void COptionsPage4Dicom::SetSendMode(int mode)
{
    const QSignalBlocker blocker(m_sendModeGroup);
    // A known mode checks its radio, and the exclusive group unchecks the others.
    if (QAbstractButton* button = m_sendModeGroup->button(mode)) {
        button->setChecked(true);
        return;
    }
    // An unknown mode, for example -1 from a fresh configuration, clears all radios. An exclusive
    // group refuses to uncheck its checked button, so exclusivity is lifted during the loop.
    m_sendModeGroup->setExclusive(false);
    for (QAbstractButton* each : m_sendModeGroup->buttons())
        each->setChecked(false);
    m_sendModeGroup->setExclusive(true);
}

void COptionsPage4Dicom::FillStations()
{
    // Rebuilt from m_stations on each UpdateControls call.
    m_stationList->clear();
    for (const DcmStation& station : m_stations.GetStations()) {
        auto* item = new QTreeWidgetItem(m_stationList);
        // Texts of the configuration are shown as they are (item views take no markup).
        item->setText(kAlias, station.GetAlias());
        // The AE title is a byte string; fromLatin1 turns each byte into one character.
        item->setText(kAeTitle, QString::fromLatin1(station.GetAeTitle()));
        item->setText(kHost, station.GetHost());
        item->setText(kPort, QString::number(station.GetPort()));
        item->setTextAlignment(kPort, Qt::AlignRight | Qt::AlignVCenter);
        item->setCheckState(kStore, station.IsStorageScp() ? Qt::Checked : Qt::Unchecked);
        item->setCheckState(kQuery, station.IsQueryScp() ? Qt::Checked : Qt::Unchecked);
        item->setCheckState(kWorklist, station.IsWorklistScp() ? Qt::Checked : Qt::Unchecked);
        item->setFlags(Qt::ItemIsEnabled);
    }
}

// Refills the combo with its signals blocked. An empty current selects nothing, and so does a
// current missing from the list (indexOf gives -1), for example a stored destination that lost its
// storage role.
void COptionsPage4Dicom::FillCombo(QComboBox* combo, const QStringList& aliases, const QString& current)
{
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItems(aliases);
    combo->setCurrentIndex(current.isEmpty() ? -1 : aliases.indexOf(current));
}

// load true copies every setting from the configuration, when there is one, and sets the radios,
// the tick and the station name; load false only redraws from the working copies. In both cases
// the list and combos are rebuilt and enabling is recomputed.
void COptionsPage4Dicom::UpdateControls(bool load)
{
    if (load && m_context.configuration != nullptr) {
        const CTarnwickConfiguration& c = *m_context.configuration;
        m_stations = c.stationlist;
        m_rules = c.rulelist;
        m_queryLayout = c.querylayout;
        m_dicomOptions = c.dicomoptions;
        m_accessionNumber = c.accessionnumbertemplate;
        m_defaultDestination = c.defaultdestination;
        SetSendMode(c.sendmode);
        // Blocked because toggled is connected to Changed, which would rerun UpdateControls and
        // mark a freshly loaded page modified.
        const QSignalBlocker blockCheck(m_setStationName);
        m_setStationName->setChecked(m_queryLayout.setStationName);
        ShowStoredText(m_stationName, m_queryLayout.stationName, kStationNameLength);
    }
    FillStations();
    FillCombo(m_destination, StorageDestinations(m_stations), m_defaultDestination);
    // The defaults are stored as AE titles and shown as aliases; an AE title that no station has
    // gives an empty alias and no selection.
    FillCombo(m_defaultPacs, QueryStations(m_stations), AliasOfAeTitle(m_stations, m_stations.GetDefaultPacsAe()));
    FillCombo(m_defaultWorklist, WorklistStations(m_stations),
              AliasOfAeTitle(m_stations, m_stations.GetDefaultWorklistAe()));

    // Enabling is read from the widgets, so it follows a click the configuration does not hold
    // yet.
    const DicomPageEnabling e = ComputeDicomPageEnabling(SendMode(), m_setStationName->isChecked());
    m_destination->setEnabled(e.destination);
    m_configureRules->setEnabled(e.configureRules);
    m_stationName->setEnabled(e.stationName);
}

void COptionsPage4Dicom::Changed()
{
    UpdateControls(false);
    emit modified();
}

void COptionsPage4Dicom::OnRulesChosen()
{
    // With rules already present, choosing rules only redraws the page.
    if (!m_rules.GetRules().empty()) {
        Changed();
        return;
    }
    // Sending by rules without a rule would fail every medium: the rules are made first, and
    // without one the page goes back to "Send all to".
    const auto settle = [this] {
        if (m_rules.GetRules().empty())
            SetSendMode(kSendAllTo);
        Changed();
    };
    // Without a rules editor no rule can be made, so the page goes back to "Send all to" at once.
    if (!m_editors.rules) {
        settle();
        return;
    }
    // settle runs in the callback on both OK and Cancel, so an empty list after the editor closes
    // still returns the page to "Send all to".
    m_editors.rules(this, m_rules, m_stations, [this, settle](std::optional<DcmRuleList> edited) {
        if (edited)
            m_rules = *edited;
        settle();
    });
}

void COptionsPage4Dicom::OpenDicomOptions()
{
    // The dialog starts from the working copy, and only its accepted signal copies the record
    // back, so Cancel keeps the copy. The dialog deletes itself once closed.
    auto* dialog = new COptionDicomDlg(m_context.language, m_dicomOptions, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_dicomOptions = dialog->Record();
        emit modified();
    });
    dialog->open();
}

void COptionsPage4Dicom::OpenAccessionNumber()
{
    // Same pattern for the accession-number template.
    auto* dialog = new COptionAccessionNoDlg(m_context.language, m_accessionNumber, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_accessionNumber = dialog->Record();
        emit modified();
    });
    dialog->open();
}

void COptionsPage4Dicom::OnOK()
{
    // Without a configuration nothing is written.
    if (m_context.configuration == nullptr)
        return;
    CTarnwickConfiguration& c = *m_context.configuration;
    // No station chosen (none offered, or the stored one is no storage station any more) keeps
    // what was stored.
    if (m_destination->currentIndex() >= 0)
        c.defaultdestination = m_destination->currentText();
    c.sendmode = SendMode();
    // The name is taken from the field here, because textEdited only marked the change.
    m_queryLayout.stationName = m_stationName->text();
    // Ticked with an empty field stores false, while the empty name is still written.
    m_queryLayout.setStationName = StoredSetStationName(m_setStationName->isChecked(), m_stationName->text());
    c.stationlist = m_stations;
    c.rulelist = m_rules;
    c.querylayout = m_queryLayout;
    c.dicomoptions = m_dicomOptions;
    c.accessionnumbertemplate = m_accessionNumber;
}

} // namespace tarnwick::app
