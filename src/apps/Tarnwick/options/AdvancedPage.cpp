/*
 * Shows and edits the advanced options: disclaimer insertion and its type, rule-based attribute
 * changes, logging, the status-database reset and the options password. UpdateControls(true)
 * copies the configuration into the widgets and into page-held copies of the attribute list,
 * disclaimer settings and password digest. Editors, the disclaimer dialog and the password editor
 * change only those copies and emit modified. OnOK later writes widgets and copies back together.
 * Enabling follows ComputeAdvancedEnabling of the current widget values and is recomputed whenever
 * a value that feeds it changes.
 */
#include "options/AdvancedPage.h"
#include "options/StoredValue.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"

#include "dialogs/MessageBox.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QVBoxLayout>

namespace tarnwick::app {

COptionsPage6Additional::COptionsPage6Additional(OptionsContext& context, QWidget* parent)
    : COptionsPage(context, parent)
{
    setObjectName(QStringLiteral("advancedPage"));
    // Default reset question, a Yes/No message box; SetQuestion replaces it, which lets the reset
    // run without a real box.
    m_question = [](QWidget* parentWidget, const QString& text) {
        return ShowMessageBox(parentWidget, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    };
    const auto check = [](QWidget* parentWidget, const char* name) {
        auto* box = new QCheckBox(parentWidget);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    const auto push = [](QWidget* parentWidget, const char* name, bool visible) {
        auto* button = new QPushButton(parentWidget);
        button->setObjectName(QString::fromLatin1(name));
        button->setVisible(visible);
        return button;
    };
    const auto label = [](QWidget* parentWidget, QWidget* buddy) {
        auto* text = new QLabel(parentWidget);
        text->setTextFormat(Qt::PlainText);
        text->setBuddy(buddy);
        return text;
    };
    // Width of a check indicator plus its label spacing: column 0 of the workflow grid gets this
    // width, so the radio buttons in column 1 line up under the check boxes' text.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth) + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);

    // What the transfer adds to or changes in the sent data.
    m_workflowGroup = new QGroupBox(this);
    m_insertDisclaimer = check(m_workflowGroup, "insertDisclaimer");
    m_configureDisclaimer = push(m_workflowGroup, "configureDisclaimer", true);
    m_firstImage = new QRadioButton(m_workflowGroup);
    m_firstImage->setObjectName(QStringLiteral("disclaimerFirstImage"));
    m_burnIn = new QRadioButton(m_workflowGroup);
    m_burnIn->setObjectName(QStringLiteral("disclaimerBurnIn"));
    m_disclaimerTypeGroup = new QButtonGroup(this);
    m_disclaimerTypeGroup->addButton(m_firstImage, 0);
    m_disclaimerTypeGroup->addButton(m_burnIn, 1);
    m_modifyAttributes = check(m_workflowGroup, "modifyAttributes");
    // Hidden until SetEditors supplies an attribute-actions editor.
    m_configureAttributes = push(m_workflowGroup, "configureAttributes", false);
    auto* workflow = new QGridLayout(m_workflowGroup);
    workflow->setColumnMinimumWidth(0, indent);
    workflow->addWidget(m_insertDisclaimer, 0, 0, 1, 2);
    workflow->addWidget(m_configureDisclaimer, 0, 2, Qt::AlignRight);
    workflow->addWidget(m_firstImage, 1, 1, 1, 2);
    workflow->addWidget(m_burnIn, 2, 1, 1, 2);
    workflow->addWidget(m_modifyAttributes, 3, 0, 1, 2);
    workflow->addWidget(m_configureAttributes, 3, 2, Qt::AlignRight);
    workflow->setColumnStretch(1, 1);

    // Logging.
    m_loggingGroup = new QGroupBox(this);
    m_logMode = new QComboBox(m_loggingGroup);
    m_logMode->setObjectName(QStringLiteral("logMode"));
    m_logMode->addItems(LogModeEntries());
    m_logLevel = new QComboBox(m_loggingGroup);
    m_logLevel->setObjectName(QStringLiteral("logLevel"));
    m_logLevel->addItems(LogLevelEntries());
    m_maxSize = new QSpinBox(m_loggingGroup);
    m_maxSize->setObjectName(QStringLiteral("logMaxSize"));
    m_maxSize->setRange(kLogMaxSizeMin, kLogMaxSizeMax);
    m_maxSize->setAlignment(Qt::AlignRight);
    m_maxCount = new QSpinBox(m_loggingGroup);
    m_maxCount->setObjectName(QStringLiteral("logMaxCount"));
    m_maxCount->setRange(kLogMaxCountMin, kLogMaxCountMax);
    m_maxCount->setAlignment(Qt::AlignRight);
    m_logDatabase = check(m_loggingGroup, "logDatabase");
    m_logModeLabel = label(m_loggingGroup, m_logMode);
    m_logLevelLabel = label(m_loggingGroup, m_logLevel);
    m_maxSizeLabel = label(m_loggingGroup, m_maxSize);
    m_maxCountLabel = label(m_loggingGroup, m_maxCount);
    auto* logging = new QGridLayout(m_loggingGroup);
    logging->addWidget(m_logModeLabel, 0, 0);
    logging->addWidget(m_logMode, 0, 1);
    logging->addWidget(m_logLevelLabel, 1, 0);
    logging->addWidget(m_logLevel, 1, 1);
    logging->addWidget(m_maxSizeLabel, 2, 0);
    logging->addWidget(m_maxSize, 2, 1);
    logging->addWidget(m_maxCountLabel, 3, 0);
    logging->addWidget(m_maxCount, 3, 1);
    logging->addWidget(m_logDatabase, 4, 0, 1, 2);
    logging->setColumnStretch(2, 1);

    // The status database and the options password.
    m_databaseGroup = new QGroupBox(this);
    m_reset = push(m_databaseGroup, "resetDatabase", true);
    auto* database = new QHBoxLayout(m_databaseGroup);
    database->addWidget(m_reset);
    database->addStretch(1);
    m_passwordGroup = new QGroupBox(this);
    m_changePassword = push(m_passwordGroup, "changePassword", true);
    auto* password = new QHBoxLayout(m_passwordGroup);
    password->addWidget(m_changePassword);
    password->addStretch(1);
    // The password group and the attribute button both become visible only through SetEditors, so
    // a page without editors never offers them.
    m_passwordGroup->setVisible(false); // shown once its dialog is set

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_workflowGroup);
    layout->addWidget(m_loggingGroup);
    layout->addWidget(m_databaseGroup);
    layout->addWidget(m_passwordGroup);
    layout->addStretch(1);

    // These three and the log mode go through Changed, because they can alter what is enabled; log
    // level and the two spin boxes only affect stored values and emit modified directly.
    for (QCheckBox* box : {m_insertDisclaimer, m_modifyAttributes, m_logDatabase})
        connect(box, &QCheckBox::toggled, this, &COptionsPage6Additional::Changed);
    // idToggled fires for the button turned off and for the one turned on; reacting only to the
    // "on" call emits modified once per switch.
    connect(m_disclaimerTypeGroup, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            emit modified();
    });
    connect(m_logMode, &QComboBox::currentIndexChanged, this, &COptionsPage6Additional::Changed);
    connect(m_logLevel, &QComboBox::currentIndexChanged, this, &COptionsPage6Additional::modified);
    connect(m_maxSize, &QSpinBox::valueChanged, this, &COptionsPage6Additional::modified);
    connect(m_maxCount, &QSpinBox::valueChanged, this, &COptionsPage6Additional::modified);
    connect(m_configureDisclaimer, &QPushButton::clicked, this, &COptionsPage6Additional::OpenDisclaimer);
    // The reset's result is dropped here; ResetDatabase already tells the user when media are
    // busy.
    connect(m_reset, &QPushButton::clicked, this, [this] { ResetDatabase(); });
    connect(m_configureAttributes, &QPushButton::clicked, this, [this] {
        if (!m_editors.attributeActions)
            return;
        // The editor may answer at once or later; no value means Cancel and leaves the page's list
        // and modified state as they were.
        m_editors.attributeActions(this, m_attributeActions, [this](std::optional<DcmAttributeList> edited) {
            if (edited) {
                m_attributeActions = *edited;
                emit modified();
            }
        });
    });
    connect(m_changePassword, &QPushButton::clicked, this, [this] {
        if (!m_editors.password)
            return;
        // No value leaves the digest unchanged; an empty string is a real answer and is stored,
        // meaning no password.
        m_editors.password(this, [this](std::optional<QString> stored) {
            if (!stored)
                return;
            m_passwordDigest = *stored;
            emit modified();
        });
    });
    UpdateTexts();
    // Loads the configuration, if any, and sets the first enabling; texts are set before so labels
    // exist in the configured language.
    UpdateControls(true);
}

void COptionsPage6Additional::SetEditors(Editors editors)
{
    m_editors = std::move(editors);
    // An empty std::function hides its button, so the click handlers' null checks only matter if
    // the editors are cleared after the fact.
    m_configureAttributes->setVisible(bool(m_editors.attributeActions));
    m_passwordGroup->setVisible(bool(m_editors.password));
}

void COptionsPage6Additional::SetQuestion(Question question)
{
    m_question = std::move(question);
}

QString COptionsPage6Additional::Text(const char* key) const
{
    // Without a language every text is empty, and UpdateTexts leaves the widgets as they were.
    return m_context.language != nullptr ? m_context.language->GetText(QString::fromLatin1(key)) : QString();
}

QString COptionsPage6Additional::Title() const
{
    return Text("page6_advanced");
}

void COptionsPage6Additional::UpdateTexts()
{
    if (m_context.language == nullptr)
        return;
    m_workflowGroup->setTitle(Text("page6_workflow"));
    m_insertDisclaimer->setText(Text("page6_insertdisclaimer"));
    m_configureDisclaimer->setText(Text("page6_configuredisclaimer"));
    m_firstImage->setText(Text("page6_firstimage"));
    m_burnIn->setText(Text("page6_burnin"));
    m_modifyAttributes->setText(Text("page6_modifyattributes"));
    m_configureAttributes->setText(Text("page6_configureattributes"));
    m_loggingGroup->setTitle(Text("page6_logging"));
    m_logModeLabel->setText(Text("page6_logmode"));
    m_logLevelLabel->setText(Text("page6_loglevel"));
    m_maxSizeLabel->setText(Text("page6_maxfilesize"));
    m_maxCountLabel->setText(Text("page6_maxfilecount"));
    m_logDatabase->setText(Text("page6_logdatabase"));
    m_databaseGroup->setTitle(Text("page6_database"));
    m_reset->setText(Text("page6_reset"));
    m_passwordGroup->setTitle(Text("page6_password"));
    m_changePassword->setText(Text("page6_changepassword"));
}

AdvancedValues COptionsPage6Additional::Values() const
{
    AdvancedValues v;
    v.insertDisclaimer = m_insertDisclaimer->isChecked();
    // checkedId is -1 when no radio button is checked, as SetValues leaves it for a stored type
    // that matches neither button.
    v.disclaimerType = m_disclaimerTypeGroup->checkedId();
    v.modifyAttributes = m_modifyAttributes->isChecked();
    v.logMode = m_logMode->currentIndex();
    // Is -1 while no entry is shown, so a level that SetValues could not match goes back to
    // StoreAdvancedValues unchanged as -1.
    v.logLevelIndex = m_logLevel->currentIndex();
    v.logMaxSize = m_maxSize->value();
    v.logMaxCount = m_maxCount->value();
    v.logDatabase = m_logDatabase->isChecked();
    return v;
}

void COptionsPage6Additional::SetValues(const AdvancedValues& v)
{
    // Blocks every control's signals while loading, so filling the widgets neither emits modified
    // nor runs Changed; UpdateControls recomputes enabling afterwards.
    const QSignalBlocker blockers[] = {QSignalBlocker(m_insertDisclaimer), QSignalBlocker(m_modifyAttributes),
                                       QSignalBlocker(m_logDatabase),      QSignalBlocker(m_disclaimerTypeGroup),
                                       QSignalBlocker(m_logMode),          QSignalBlocker(m_logLevel),
                                       QSignalBlocker(m_maxSize),          QSignalBlocker(m_maxCount)};
    m_insertDisclaimer->setChecked(v.insertDisclaimer);
    m_modifyAttributes->setChecked(v.modifyAttributes);
    m_logDatabase->setChecked(v.logDatabase);
    if (QAbstractButton* button = m_disclaimerTypeGroup->button(v.disclaimerType)) {
        button->setChecked(true);
    } else {
        // An exclusive group refuses to uncheck its last checked button, so exclusivity is lifted
        // while both are cleared and then restored.
        m_disclaimerTypeGroup->setExclusive(false);
        for (QAbstractButton* each : m_disclaimerTypeGroup->buttons())
            each->setChecked(false);
        m_disclaimerTypeGroup->setExclusive(true);
    }
    // Values outside the entries leave the combo box without a current entry, the same as -1.
    m_logMode->setCurrentIndex(v.logMode);
    // A stored level between the entries shows no entry and is kept as stored.
    if (v.logLevelIndex >= 0)
        m_logLevel->setCurrentIndex(v.logLevelIndex);
    else
        m_logLevel->setCurrentIndex(-1);
    // Shows the stored size and count against the spin boxes' ranges of kLogMaxSizeMin to
    // kLogMaxSizeMax and kLogMaxCountMin to kLogMaxCountMax.
    ShowStoredValue(m_maxSize, v.logMaxSize, kLogMaxSizeMin, kLogMaxSizeMax);
    ShowStoredValue(m_maxCount, v.logMaxCount, kLogMaxCountMin, kLogMaxCountMax);
}

void COptionsPage6Additional::UpdateControls(bool load)
{
    // Load without a configuration only refreshes enabling; the page-held copies keep their
    // previous values.
    if (load && m_context.configuration != nullptr) {
        const CTarnwickConfiguration& c = *m_context.configuration;
        SetValues(LoadAdvancedValues(c));
        m_attributeActions = c.attributeactionlist;
        m_disclaimer = {c.disclaimerimagefilepath, c.disclaimerposition, c.disclaimerscaling};
        m_passwordDigest = c.adminpassword;
    }
    // Enabling is computed from the widgets, not the configuration, so it tracks unsaved edits.
    const AdvancedEnabling e = ComputeAdvancedEnabling(Values());
    m_maxSize->setEnabled(e.logMaxSize);
    m_maxSizeLabel->setEnabled(e.logMaxSize);
    m_firstImage->setEnabled(e.disclaimerType);
    m_burnIn->setEnabled(e.disclaimerType);
    m_configureDisclaimer->setEnabled(e.configureDisclaimer);
    m_configureAttributes->setEnabled(e.configureAttributes);
    // The reset needs a status database in the context; without one the button stays disabled
    // whatever the other values are.
    m_reset->setEnabled(m_context.status != nullptr);
}

void COptionsPage6Additional::Changed()
{
    // Enabling first, then modified, so a listener reacting to modified already sees the updated
    // controls.
    UpdateControls(false);
    emit modified();
}

void COptionsPage6Additional::OpenDisclaimer()
{
    // A separate dialog working on a copy of the disclaimer settings; only an accepted dialog
    // replaces the page's copy.
    auto* dialog = new COptionDisclaimerDlg(m_context.language, m_disclaimer, this);
    // The dialog deletes itself once closed, so the page keeps no pointer to it beyond this
    // handler.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_disclaimer = dialog->Record();
        emit modified();
    });
    // open() returns at once and the dialog stays window-modal; the result arrives through the
    // accepted connection.
    dialog->open();
}

DatabaseResetResult COptionsPage6Additional::ResetDatabase()
{
    // ResetStatusDatabase calls the lambda to ask the user; an unset question counts as No, so
    // nothing is reset.
    const DatabaseResetResult result = ResetStatusDatabase(m_context, [this] {
        return m_question && m_question(this, Text("page6_questionreset"));
    });
    // The reset waits until no medium is being imported; the page says so in the words the
    // program uses for commands that wait for the processing to end.
    if (result == DatabaseResetResult::MediaBusy)
        ShowMessageBox(this, QMessageBox::Information, Text("tray_notavailable"));
    return result;
}

void COptionsPage6Additional::OnOK()
{
    // Without a configuration OK stores nothing, and the edits held by the page are lost.
    if (m_context.configuration == nullptr)
        return;
    CTarnwickConfiguration& c = *m_context.configuration;
    StoreAdvancedValues(Values(), c);
    // Writes back the copies taken at load and changed by the editors, so a value never edited is
    // written as it was read.
    c.attributeactionlist = m_attributeActions;
    c.disclaimerimagefilepath = m_disclaimer.imagePath;
    c.disclaimerposition = m_disclaimer.position;
    c.disclaimerscaling = m_disclaimer.scaling;
    c.adminpassword = m_passwordDigest;
}

} // namespace tarnwick::app
