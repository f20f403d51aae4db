/*
 * Presents the workflow options page: check boxes, three profile radios in a button group, two
 * combos, a spin box, and optional buttons that open outside editors for the institution and the
 * anonymization profiles. Values and SetValues move all control states to and from a
 * WorkflowValues, which LoadWorkflowValues and StoreWorkflowValues translate from and into the
 * configuration. Every user change goes through Changed, which reapplies ComputeWorkflowEnabling
 * and emits modified. The institution and profiles are held in members from the load until OnOK
 * writes them along with the values.
 */
#include "options/WorkflowPage.h"

#include "Language/TarnwickLanguage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tarnwick::app {

COptionsPage3Workflow::COptionsPage3Workflow(OptionsContext& context, QWidget* parent)
    : COptionsPage(context, parent)
{
    setObjectName(QStringLiteral("workflowPage"));
    m_group = new QGroupBox(this);
    // These helpers parent each control to the group box and give it its object name.
    const auto check = [this](const char* name) {
        auto* box = new QCheckBox(m_group);
        box->setObjectName(QString::fromLatin1(name));
        return box;
    };
    const auto radio = [this](const char* name) {
        auto* button = new QRadioButton(m_group);
        button->setObjectName(QString::fromLatin1(name));
        return button;
    };
    const auto push = [this](const char* name) {
        auto* button = new QPushButton(m_group);
        button->setObjectName(QString::fromLatin1(name));
        button->setVisible(false); // shown once its dialog is set
        return button;
    };
    const auto label = [this](QWidget* buddy) {
        auto* text = new QLabel(m_group);
        text->setTextFormat(Qt::PlainText);
        text->setBuddy(buddy);
        return text;
    };
    m_modifyData = check("modifyData");
    m_changeInstitution = check("changeInstitution");
    m_configureInstitution = push("configureInstitution");
    m_storeModifications = check("storeModifications");
    m_noProfile = radio("noProfile");
    m_standardProfile = radio("standardProfile");
    m_anonymizeProfile = radio("anonymizeProfile");
    // Button ids are the profile constants, so checkedId gives the profile directly, or -1 when no
    // button is checked.
    m_profileGroup = new QButtonGroup(this);
    m_profileGroup->addButton(m_noProfile, kProfileNone);
    m_profileGroup->addButton(m_standardProfile, kProfileStandard);
    m_profileGroup->addButton(m_anonymizeProfile, kProfileAnonymize);
    m_level = new QComboBox(m_group);
    m_level->setObjectName(QStringLiteral("level"));
    // The item texts stay blank until UpdateTexts fills them; only the index counts. The level has
    // patient and study, and auto query has none, worklist and PACS.
    m_level->addItems({QString(), QString()});
    m_levelLabel = label(m_level);
    m_sameAccessionNo = check("sameAccessionNo");
    m_autoQuery = new QComboBox(m_group);
    m_autoQuery->setObjectName(QStringLiteral("autoQuery"));
    m_autoQuery->addItems({QString(), QString(), QString()});
    m_autoQueryLabel = label(m_autoQuery);
    m_weakQuery = check("weakQuery");
    m_weakCharacters = new QSpinBox(m_group);
    m_weakCharacters->setObjectName(QStringLiteral("weakCharacters"));
    m_weakCharacters->setRange(kWeakCharactersMin, kWeakCharactersMax);
    m_weakCharacters->setAlignment(Qt::AlignRight);
    m_weakCharactersLabel = label(m_weakCharacters);
    m_configureAnonymize = push("configureAnonymize");

    // The standard profile's settings are indented under their radio.
    const int indent = style()->pixelMetric(QStyle::PM_IndicatorWidth) + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing);
    auto* grid = new QGridLayout(m_group);
    grid->setColumnMinimumWidth(0, indent);
    grid->setColumnMinimumWidth(1, indent);
    int row = 0;
    // Dependents of modifyData start at column 1 and the standard profile's settings at column 2.
    // Column 3 holds the combos, the spin box and the configure buttons.
    grid->addWidget(m_modifyData, row++, 0, 1, 4);
    grid->addWidget(m_changeInstitution, row, 1, 1, 2);
    grid->addWidget(m_configureInstitution, row++, 3, Qt::AlignRight);
    grid->addWidget(m_storeModifications, row++, 1, 1, 3);
    grid->addWidget(m_noProfile, row++, 1, 1, 3);
    grid->addWidget(m_standardProfile, row++, 1, 1, 3);
    grid->addWidget(m_levelLabel, row, 2);
    grid->addWidget(m_level, row++, 3);
    grid->addWidget(m_sameAccessionNo, row++, 2, 1, 2);
    grid->addWidget(m_autoQueryLabel, row, 2);
    grid->addWidget(m_autoQuery, row++, 3);
    grid->addWidget(m_weakQuery, row++, 2, 1, 2);
    grid->addWidget(m_weakCharactersLabel, row, 2);
    grid->addWidget(m_weakCharacters, row++, 3);
    grid->addWidget(m_anonymizeProfile, row, 1, 1, 2);
    grid->addWidget(m_configureAnonymize, row++, 3, Qt::AlignRight);
    grid->setColumnStretch(2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_group);
    layout->addStretch(1);

    for (QCheckBox* box : {m_modifyData, m_changeInstitution, m_storeModifications, m_sameAccessionNo, m_weakQuery})
        connect(box, &QCheckBox::toggled, this, &COptionsPage3Workflow::Changed);
    // idToggled fires both for the button turned off and for the one turned on. Only the second
    // counts, so a switch reports one change.
    connect(m_profileGroup, &QButtonGroup::idToggled, this, [this](int, bool on) {
        if (on)
            Changed();
    });
    connect(m_level, &QComboBox::currentIndexChanged, this, &COptionsPage3Workflow::Changed);
    connect(m_autoQuery, &QComboBox::currentIndexChanged, this, &COptionsPage3Workflow::Changed);
    connect(m_weakCharacters, &QSpinBox::valueChanged, this, &COptionsPage3Workflow::Changed);
    // Without an institution editor the click does nothing. The editor reports back through the
    // callback, and a result with no value changes nothing.
    connect(m_configureInstitution, &QPushButton::clicked, this, [this] {
        if (!m_editors.institution)
            return;
        // The edit goes only into m_institution and reaches the configuration at OnOK. modified is
        // emitted without UpdateControls because enabling depends only on Values.
        m_editors.institution(this, m_institution, [this](std::optional<sInstitution> edited) {
            if (edited) {
                m_institution = *edited;
                emit modified();
            }
        });
    });
    connect(m_configureAnonymize, &QPushButton::clicked, this, [this] {
        if (!m_editors.anonymizeProfiles)
            return;
        m_editors.anonymizeProfiles(this, m_profiles, [this](std::optional<DcmAnonymProfileList> edited) {
            if (edited) {
                m_profiles = *edited;
                emit modified();
            }
        });
    });
    // Texts come first, then a full load from the configuration, which also sets the enabled
    // states.
    UpdateTexts();
    UpdateControls(true);
}

void COptionsPage3Workflow::SetEditors(Editors editors)
{
    m_editors = std::move(editors);
    // Each configure button shows only while its editor is set.
    m_configureInstitution->setVisible(bool(m_editors.institution));
    m_configureAnonymize->setVisible(bool(m_editors.anonymizeProfiles));
}

QString COptionsPage3Workflow::Text(const char* key) const
{
    // Returns an empty text without a language; UpdateTexts then leaves every text as it was.
    return m_context.language != nullptr ? m_context.language->GetText(QString::fromLatin1(key)) : QString();
}

QString COptionsPage3Workflow::Title() const
{
    return Text("page3_workflow");
}

void COptionsPage3Workflow::UpdateTexts()
{
    if (m_context.language == nullptr)
        return;
    m_group->setTitle(Text("page3_patientstudydata"));
    m_modifyData->setText(Text("page3_modifydata"));
    m_changeInstitution->setText(Text("page3_changeinstitution"));
    m_configureInstitution->setText(Text("page3_configureinstitution"));
    m_storeModifications->setText(Text("page3_storemodifications"));
    m_noProfile->setText(Text("page3_noprofile"));
    m_standardProfile->setText(Text("page3_defaultprofile"));
    m_levelLabel->setText(Text("page3_level"));
    m_level->setItemText(0, Text("page3_level_patient"));
    m_level->setItemText(1, Text("page3_level_study"));
    m_sameAccessionNo->setText(Text("page3_sameaccesionno"));
    m_autoQueryLabel->setText(Text("page3_autoquery"));
    m_autoQuery->setItemText(0, Text("page3_autoquery_none"));
    m_autoQuery->setItemText(1, Text("page3_autoquery_worklist"));
    m_autoQuery->setItemText(2, Text("page3_autoquery_pacs"));
    m_weakQuery->setText(Text("page3_weakquery"));
    m_weakCharactersLabel->setText(Text("page3_weaknumberofcharacter"));
    m_anonymizeProfile->setText(Text("page3_anonymizeprofile"));
    m_configureAnonymize->setText(Text("page3_configureanonymize"));
}

WorkflowValues COptionsPage3Workflow::Values() const
{
    WorkflowValues v;
    v.modifyData = m_modifyData->isChecked();
    v.changeInstitution = m_changeInstitution->isChecked();
    v.storeModifications = m_storeModifications->isChecked();
    v.profile = m_profileGroup->checkedId();
    v.level = m_level->currentIndex();
    v.sameAccessionNo = m_sameAccessionNo->isChecked();
    v.autoQuery = m_autoQuery->currentIndex();
    v.weakQuery = m_weakQuery->isChecked();
    v.weakCharacters = m_weakCharacters->value();
    return v;
}

void COptionsPage3Workflow::SetValues(const WorkflowValues& v)
{
    // Blocking keeps loading from calling Changed and emitting modified. The blockers release when
    // the array goes out of scope at the end.
    const QSignalBlocker blockers[] = {QSignalBlocker(m_modifyData),      QSignalBlocker(m_changeInstitution),
                                       QSignalBlocker(m_storeModifications), QSignalBlocker(m_profileGroup),
                                       QSignalBlocker(m_level),           QSignalBlocker(m_sameAccessionNo),
                                       QSignalBlocker(m_autoQuery),       QSignalBlocker(m_weakQuery),
                                       QSignalBlocker(m_weakCharacters)};
    m_modifyData->setChecked(v.modifyData);
    m_changeInstitution->setChecked(v.changeInstitution);
    m_storeModifications->setChecked(v.storeModifications);
    // A profile id without a button clears all three radios. An exclusive group won't let its
    // checked button be unchecked, so exclusivity is dropped while they are cleared.
    if (QAbstractButton* button = m_profileGroup->button(v.profile)) {
        button->setChecked(true);
    } else {
        m_profileGroup->setExclusive(false);
        for (QAbstractButton* each : m_profileGroup->buttons())
            each->setChecked(false);
        m_profileGroup->setExclusive(true);
    }
    m_level->setCurrentIndex(v.level);
    m_sameAccessionNo->setChecked(v.sameAccessionNo);
    m_autoQuery->setCurrentIndex(v.autoQuery);
    m_weakQuery->setChecked(v.weakQuery);
    // setValue clamps a stored count outside kWeakCharactersMin..kWeakCharactersMax into that
    // range.
    m_weakCharacters->setValue(v.weakCharacters);
}

void COptionsPage3Workflow::UpdateControls(bool load)
{
    // Without a configuration only the enabled states are refreshed from what the controls hold.
    if (load && m_context.configuration != nullptr) {
        const CTarnwickConfiguration& c = *m_context.configuration;
        SetValues(LoadWorkflowValues(c));
        m_institution = c.institution;
        m_profiles = c.anonymizeparams;
    }
    // Enabling is derived from the current control values, so it has to run after SetValues.
    const WorkflowEnabling e = ComputeWorkflowEnabling(Values());
    m_changeInstitution->setEnabled(e.changeInstitution);
    m_storeModifications->setEnabled(e.storeModifications);
    m_configureInstitution->setEnabled(e.configureInstitution);
    for (QAbstractButton* button : m_profileGroup->buttons())
        button->setEnabled(e.profiles);
    m_level->setEnabled(e.level);
    m_levelLabel->setEnabled(e.level);
    // When the enabling leaves this value empty, the box keeps its enabled state.
    if (e.sameAccessionNo)
        m_sameAccessionNo->setEnabled(*e.sameAccessionNo);
    m_autoQuery->setEnabled(e.autoQuery);
    m_autoQueryLabel->setEnabled(e.autoQuery);
    m_weakQuery->setEnabled(e.weakQuery);
    m_weakCharacters->setEnabled(e.weakCharacters);
    m_weakCharactersLabel->setEnabled(e.weakCharacters);
    m_configureAnonymize->setEnabled(e.configureAnonymize);
}

void COptionsPage3Workflow::Changed()
{
    // Enabled states are updated before modified is emitted.
    UpdateControls(false);
    emit modified();
}

void COptionsPage3Workflow::OnOK()
{
    // Without a configuration nothing is written.
    if (m_context.configuration == nullptr)
        return;
    CTarnwickConfiguration& c = *m_context.configuration;
    // The institution and profiles are copied back whether or not their controls are enabled.
    StoreWorkflowValues(Values(), c);
    c.institution = m_institution;
    c.anonymizeparams = m_profiles;
}

} // namespace tarnwick::app
