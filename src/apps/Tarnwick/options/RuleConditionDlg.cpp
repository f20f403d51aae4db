/*
 * Edits one forwarding-rule condition through a ConditionInput. Input reads every control into
 * one, CanConfirmCondition judges it, and Record merges it into the copy of the condition passed
 * in, using ApplyConditionInput. The constructor builds the type, attribute, value, day and hour
 * boxes with empty item texts, lets UpdateTexts fill them in, then sets the controls from
 * ConditionInputOf when editing. Every control is wired to UpdateControls, which enables only what
 * the chosen type uses and decides whether OK is enabled. The common-tag list is sorted by name,
 * but each item carries its kCommonTags row as data, so a choice maps back to the table whatever
 * its position.
 */
#include "RuleConditionDlg.h"

#include "OptionsPage.h"
#include "TagInput.h"
#include "common/TransferSyntaxTable.h"

#include "Language/TarnwickLanguage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::app {

CRuleConditionDlg::CRuleConditionDlg(CTarnwickLanguage* language, const DcmRuleCondition& condition, bool editing,
                                     QWidget* parent)
    : QDialog(parent), m_language(language), m_condition(condition)
{
    setObjectName(QStringLiteral("ruleConditionDialog"));
    auto* layout = new QVBoxLayout(this);
    MakeSmallDialog(this);

    m_typeBox = new QGroupBox(this);
    auto* typeLayout = new QVBoxLayout(m_typeBox);
    m_type = new QComboBox(m_typeBox);
    m_type->setObjectName(QStringLiteral("type"));
    // The item index is used as the condition type. UpdateControls compares it with the
    // DcmRuleCondition constants, and UpdateTexts names the items in the same order.
    for (int type = 0; type < 4; ++type)
        m_type->addItem(QString());
    typeLayout->addWidget(m_type);
    layout->addWidget(m_typeBox);

    m_attributeBox = new QGroupBox(this);
    QGroupBox* attributeBox = m_attributeBox;
    auto* attribute = new QGridLayout(attributeBox);
    m_common = new QRadioButton(attributeBox);
    m_common->setObjectName(QStringLiteral("commonTagRadio"));
    m_userDefined = new QRadioButton(attributeBox);
    m_userDefined->setObjectName(QStringLiteral("userDefinedRadio"));
    m_commonTag = new QComboBox(attributeBox);
    m_commonTag->setObjectName(QStringLiteral("commonTag"));
    // Sorts row indices instead of the table itself, so the table order stays what
    // ConditionInputOf and ConditionTag index into.
    std::vector<std::size_t> rows(kCommonTags.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        rows[i] = i;
    // Compares names without regard to case. For example, names "beta" at row 0 and "Alpha" at row
    // 1 give the order 1, 0.
    std::sort(rows.begin(), rows.end(), [](std::size_t a, std::size_t b) {
        return QString::fromLatin1(kCommonTags[a].name).compare(QString::fromLatin1(kCommonTags[b].name),
                                                                 Qt::CaseInsensitive) < 0;
    });
    for (std::size_t row : rows)
        m_commonTag->addItem(QString::fromLatin1(kCommonTags[row].name), static_cast<int>(row));
    m_groupLabel = new QLabel(attributeBox);
    m_elementLabel = new QLabel(attributeBox);
    m_group = new QLineEdit(attributeBox);
    m_group->setObjectName(QStringLiteral("group"));
    m_element = new QLineEdit(attributeBox);
    m_element->setObjectName(QStringLiteral("element"));
    for (QLineEdit* edit : {m_group, m_element}) {
        // Besides the validator, each part is limited to four characters.
        edit->setValidator(NewTagPartValidator(edit));
        edit->setMaxLength(4);
    }
    m_groupLabel->setBuddy(m_group);
    m_elementLabel->setBuddy(m_element);
    attribute->addWidget(m_common, 0, 0);
    // The common-tag list spans columns 1 to 3. Column 3 takes the spare width, so the list
    // stretches while the group and element fields keep their size.
    attribute->addWidget(m_commonTag, 0, 1, 1, 3);
    attribute->addWidget(m_userDefined, 1, 0);
    attribute->addWidget(m_groupLabel, 1, 1);
    attribute->addWidget(m_group, 1, 2);
    attribute->addWidget(m_elementLabel, 2, 1);
    attribute->addWidget(m_element, 2, 2);
    attribute->setColumnStretch(3, 1);
    layout->addWidget(attributeBox);

    m_valueBox = new QGroupBox(this);
    auto* valueLayout = new QVBoxLayout(m_valueBox);
    m_value = new QLineEdit(m_valueBox);
    m_value->setObjectName(QStringLiteral("value"));
    valueLayout->addWidget(m_value);
    layout->addWidget(m_valueBox);

    auto* spans = new QHBoxLayout;
    m_daysBox = new QGroupBox(this);
    QGroupBox* daysBox = m_daysBox;
    auto* days = new QGridLayout(daysBox);
    m_fromDayLabel = new QLabel(daysBox);
    m_toDayLabel = new QLabel(daysBox);
    m_fromDay = new QComboBox(daysBox);
    m_fromDay->setObjectName(QStringLiteral("fromDay"));
    m_toDay = new QComboBox(daysBox);
    m_toDay->setObjectName(QStringLiteral("toDay"));
    // Seven empty items. UpdateTexts names them starting with Sunday, so index 0 is Sunday.
    for (int day = 0; day < 7; ++day) {
        m_fromDay->addItem(QString());
        m_toDay->addItem(QString());
    }
    days->addWidget(m_fromDayLabel, 0, 0);
    days->addWidget(m_fromDay, 0, 1);
    days->addWidget(m_toDayLabel, 1, 0);
    days->addWidget(m_toDay, 1, 1);
    spans->addWidget(daysBox);
    m_timeBox = new QGroupBox(this);
    QGroupBox* timeBox = m_timeBox;
    auto* time = new QGridLayout(timeBox);
    m_fromHourLabel = new QLabel(timeBox);
    m_toHourLabel = new QLabel(timeBox);
    m_fromHour = new QComboBox(timeBox);
    m_fromHour->setObjectName(QStringLiteral("fromHour"));
    m_toHour = new QComboBox(timeBox);
    m_toHour->setObjectName(QStringLiteral("toHour"));
    // Items "00" to "23"; the item index is the hour itself.
    for (int hour = 0; hour < 24; ++hour) {
        m_fromHour->addItem(QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')));
        m_toHour->addItem(QStringLiteral("%1").arg(hour, 2, 10, QLatin1Char('0')));
    }
    time->addWidget(m_fromHourLabel, 0, 0);
    time->addWidget(m_fromHour, 0, 1);
    time->addWidget(m_toHourLabel, 1, 0);
    time->addWidget(m_toHour, 1, 1);
    spans->addWidget(timeBox);
    layout->addLayout(spans);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    layout->addWidget(m_buttons);
    // Runs only after every widget exists, because it writes into each one.
    UpdateTexts();

    // The controls start as the condition says (nothing chosen for a new one).
    const ConditionInput input = editing ? ConditionInputOf(condition) : ConditionInput{};
    // A type outside the four items leaves no type chosen.
    m_type->setCurrentIndex(input.type >= 0 && input.type < 4 ? input.type : -1);
    // For a new condition the hours and days are never taken from ConditionInput's defaults, so
    // nothing is chosen.
    m_fromHour->setCurrentIndex(editing && input.fromHour < 24 ? input.fromHour : -1);
    m_toHour->setCurrentIndex(editing && input.toHour < 24 ? input.toHour : -1);
    m_fromDay->setCurrentIndex(editing && input.fromDay < 7 ? input.fromDay : -1);
    m_toDay->setCurrentIndex(editing && input.toDay < 7 ? input.toDay : -1);
    (input.commonTag ? m_common : m_userDefined)->setChecked(true);
    // findData turns the table row into its sorted position. A row that is not in the list gives
    // -1, so no common tag is chosen.
    m_commonTag->setCurrentIndex(input.commonTagRow >= 0 ? m_commonTag->findData(input.commonTagRow) : -1);
    m_group->setText(input.group);
    m_element->setText(input.element);
    m_value->setText(input.value);

    // Checks the input again before accepting. If it is not complete, the dialog stays open.
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        if (CanConfirmCondition(Input()))
            accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    for (QComboBox* combo : {m_type, m_fromDay, m_toDay, m_fromHour, m_toHour})
        connect(combo, &QComboBox::currentIndexChanged, this, &CRuleConditionDlg::UpdateControls);
    // activated fires only on a user choice, so the initial setCurrentIndex above does not
    // overwrite the group and element fields.
    connect(m_commonTag, &QComboBox::activated, this, &CRuleConditionDlg::TakeCommonTag);
    for (QRadioButton* radio : {m_common, m_userDefined})
        connect(radio, &QRadioButton::toggled, this, &CRuleConditionDlg::UpdateControls);
    for (QLineEdit* edit : {m_group, m_element, m_value})
        connect(edit, &QLineEdit::textChanged, this, &CRuleConditionDlg::UpdateControls);
    // Sets the first enabled state, since none of the signals above fired during setup.
    UpdateControls();
}

ConditionInput CRuleConditionDlg::Input() const
{
    ConditionInput input;
    // Each index is -1 when nothing is chosen. CanConfirmCondition then rejects that type, or any
    // value outside a range it checks.
    input.type = m_type->currentIndex();
    input.fromHour = m_fromHour->currentIndex();
    input.toHour = m_toHour->currentIndex();
    input.fromDay = m_fromDay->currentIndex();
    input.toDay = m_toDay->currentIndex();
    input.commonTag = m_common->isChecked();
    // Reads the table row from the item data, because the shown position is in sorted order.
    input.commonTagRow = m_commonTag->currentIndex() >= 0 ? m_commonTag->currentData().toInt() : -1;
    input.group = m_group->text();
    input.element = m_element->text();
    input.value = m_value->text();
    return input;
}

void CRuleConditionDlg::UpdateTexts()
{
    // Without a language the key itself is shown.
    const auto text = [this](const char* key) {
        return m_language ? m_language->GetText(QLatin1String(key)) : QString::fromLatin1(key);
    };
    setWindowTitle(text("page4_rules_conditiondlg_title"));
    m_typeBox->setTitle(text("page4_rules_conditiondlg_type"));
    int index = 0;
    // This order must match the type values used as item indices.
    for (const char* key : {"page4_rules_conditiontype_timespan", "page4_rules_conditiontype_daysoftheweek",
                            "page4_rules_conditiontype_tagexists", "page4_rules_conditiontype_tagcompare"})
        m_type->setItemText(index++, text(key));
    m_attributeBox->setTitle(text("page4_rules_conditiondlg_attribute"));
    m_common->setText(text("page4_rules_conditiondlg_commontag"));
    m_userDefined->setText(text("page4_rules_conditiondlg_userdefined"));
    m_groupLabel->setText(text("page4_rules_conditiondlg_group"));
    m_elementLabel->setText(text("page4_rules_conditiondlg_element"));
    m_valueBox->setTitle(text("page4_rules_conditiondlg_value"));
    m_daysBox->setTitle(text("page4_rules_conditiondlg_days"));
    m_fromDayLabel->setText(text("page4_rules_conditiondlg_fromday"));
    m_toDayLabel->setText(text("page4_rules_conditiondlg_today"));
    index = 0;
    // Sunday comes first, so each item index is the day number that ConditionInputOf and
    // ApplyConditionInput pass through unchanged.
    for (const char* key : {"page4_rules_dow_sunday", "page4_rules_dow_monday", "page4_rules_dow_tuesday",
                            "page4_rules_dow_wednesday", "page4_rules_dow_thursday", "page4_rules_dow_friday",
                            "page4_rules_dow_saturday"}) {
        m_fromDay->setItemText(index, text(key));
        m_toDay->setItemText(index++, text(key));
    }
    m_timeBox->setTitle(text("page4_rules_conditiondlg_time"));
    m_fromHourLabel->setText(text("page4_rules_conditiondlg_fromhour"));
    m_toHourLabel->setText(text("page4_rules_conditiondlg_tohour"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(text("ok_btn"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(text("cancel_btn"));
}

DcmRuleCondition CRuleConditionDlg::Record() const
{
    // Starts from the condition passed in. Fields this dialog does not edit, and fields of the
    // types not chosen, keep their values.
    return ApplyConditionInput(m_condition, Input());
}

void CRuleConditionDlg::TakeCommonTag()
{
    // The range check keeps a value outside the table from being used as an index.
    const int row = m_commonTag->currentData().toInt();
    if (row >= 0 && row < static_cast<int>(kCommonTags.size())) {
        // Copies the chosen tag into the group and element fields, so switching to user-defined
        // starts from it.
        m_group->setText(TagPartText(kCommonTags[static_cast<std::size_t>(row)].group));
        m_element->setText(TagPartText(kCommonTags[static_cast<std::size_t>(row)].element));
    }
    UpdateControls();
}

void CRuleConditionDlg::UpdateControls()
{
    const int type = m_type->currentIndex();
    // With no type chosen (-1), none of the three flags is set and only the radio choice stays
    // readable.
    const bool hours = type == DcmRuleCondition::TIMESPAN;
    const bool days = type == DcmRuleCondition::DAYSOFTHEWEEK;
    const bool tag = type == DcmRuleCondition::TAGEXISTS || type == DcmRuleCondition::TAGCOMPARE;
    const bool common = m_common->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*>{m_fromHour, m_toHour, m_fromHourLabel, m_toHourLabel})
        widget->setEnabled(hours);
    for (QWidget* widget : std::initializer_list<QWidget*>{m_fromDay, m_toDay, m_fromDayLabel, m_toDayLabel})
        widget->setEnabled(days);
    m_common->setEnabled(tag);
    m_userDefined->setEnabled(tag);
    // The common-tag list and the typed fields are never enabled together; the radio buttons
    // choose between them.
    m_commonTag->setEnabled(tag && common);
    for (QWidget* widget : std::initializer_list<QWidget*>{m_group, m_element, m_groupLabel, m_elementLabel})
        widget->setEnabled(tag && !common);
    // Only a tag comparison uses a value.
    m_value->setEnabled(type == DcmRuleCondition::TAGCOMPARE);
    // Kept in step with every change, so OK is enabled exactly when the lambda above would accept.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(CanConfirmCondition(Input()));
}

} // namespace tarnwick::app
