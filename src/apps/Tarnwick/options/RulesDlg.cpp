/*
 * Edits a working copy of a rule list held in a RuleListEdit, showing the rules in one list editor
 * and the conditions of the single selected rule in a second. Each list command turns the selected
 * row places into rule or condition ids, changes the working copy by id, then refills the rule
 * list with the affected id so that the selection follows it. Refilling the rule list raises
 * selectionChanged, which refills the condition list, and that refill updates the enabled state of
 * every button. The entry dialogs open through editor callbacks when set, otherwise through
 * CRuleDlg and CRuleConditionDlg.
 */
#include "RulesDlg.h"

#include "ListEditor.h"
#include "RuleConditionDlg.h"
#include "RuleDlg.h"

#include "Language/TarnwickLanguage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::app {

// A combo index of -1 means no entry is current, for example when the list is empty or the stored
// default is not among its entries, so OK is refused; any index of 0 or above passes.
bool CanConfirmRules(int defaultDestinationEntry)
{
    return defaultDestinationEntry >= 0;
}

CRulesDlg::CRulesDlg(CTarnwickLanguage* language, const DcmRuleList& rules, const DcmStationList* stations,
                     QWidget* parent)
    : QDialog(parent), m_language(language), m_rules(rules), m_stations(stations)
{
    setObjectName(QStringLiteral("rulesDialog"));
    auto* layout = new QVBoxLayout(this);
    const int buttons = CListEditor::Add | CListEditor::Remove | CListEditor::Reset;

    m_rulesBox = new QGroupBox(this);
    auto* rulesLayout = new QVBoxLayout(m_rulesBox);
    m_ruleList = new CListEditor(language, buttons, m_rulesBox);
    m_ruleList->setObjectName(QStringLiteral("rules"));
    m_ruleList->SetResetQuestionKey(QStringLiteral("page4_rules_confirmreset"));
    rulesLayout->addWidget(m_ruleList);
    layout->addWidget(m_rulesBox, 1);

    m_conditionsBox = new QGroupBox(this);
    auto* conditionsLayout = new QVBoxLayout(m_conditionsBox);
    m_conditionList = new CListEditor(language, buttons, m_conditionsBox);
    m_conditionList->setObjectName(QStringLiteral("conditions"));
    m_conditionList->SetResetQuestionKey(QStringLiteral("page4_rules_conditions_confirmreset"));
    conditionsLayout->addWidget(m_conditionList);
    layout->addWidget(m_conditionsBox, 1);

    auto* defaults = new QHBoxLayout;
    m_defaultLabel = new QLabel(this);
    m_default = new QComboBox(this);
    m_default->setObjectName(QStringLiteral("defaultDestination"));
    m_default->setMinimumContentsLength(20);
    m_defaultLabel->setBuddy(m_default);
    defaults->addWidget(m_defaultLabel);
    defaults->addWidget(m_default, 1);
    layout->addLayout(defaults);

    m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    layout->addWidget(m_buttons);
    // The check repeats beside the enabled state set in UpdateButtons, so accepting never closes
    // the dialog without a default destination.
    connect(m_buttons, &QDialogButtonBox::accepted, this, [this] {
        if (CanConfirmRules(m_default->currentIndex()))
            accept();
    });
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    const QStringList destinations = StorageDestinations(stations);
    m_default->addItems(destinations);
    // The match is exact, so a stored default of "pacs" against an entry "PACS" gives -1: nothing
    // is current and OK stays disabled until the user picks one. The index change handler is
    // connected only after this line, so this first selection does not write back into m_rules.
    m_default->setCurrentIndex(ExactEntry(destinations, rules.GetDefaultDestination()));
    connect(m_default, &QComboBox::currentIndexChanged, this, [this](int index) {
        // A -1 index leaves the stored default as it was, while the button update still runs so OK
        // follows the index.
        if (index >= 0)
            m_rules.SetDefaultDestination(m_default->itemText(index));
        UpdateButtons();
    });

    connect(m_ruleList, &CListEditor::addRequested, this, &CRulesDlg::AddRule);
    connect(m_ruleList, &CListEditor::editRequested, this, &CRulesDlg::EditRule);
    connect(m_ruleList, &CListEditor::removeRequested, this, &CRulesDlg::RemoveRules);
    connect(m_ruleList, &CListEditor::resetRequested, this, [this] {
        // After a reset no id is passed on, so nothing stays selected and the condition list
        // empties through selectionChanged.
        m_rules.ResetRules();
        FillRuleList();
    });
    // Every change of the selected rules, by mouse, keyboard or a refill, shows its conditions.
    connect(m_ruleList, &CListEditor::selectionChanged, this, [this] { FillConditionList(); });
    connect(m_conditionList, &CListEditor::addRequested, this, &CRulesDlg::AddCondition);
    connect(m_conditionList, &CListEditor::editRequested, this, &CRulesDlg::EditCondition);
    connect(m_conditionList, &CListEditor::removeRequested, this, &CRulesDlg::RemoveConditions);
    connect(m_conditionList, &CListEditor::resetRequested, this, [this] {
        // Resetting conditions needs the one selected rule; with none or several selected the
        // command does nothing.
        const int ruleId = SelectedRuleId();
        if (ruleId < 0)
            return;
        m_rules.ResetConditions(ruleId);
        // Refilling with the same rule selected updates its condition count column and, through
        // selectionChanged, empties the condition list.
        FillRuleList(ruleId);
    });
    connect(m_conditionList, &CListEditor::selectionChanged, this, &CRulesDlg::UpdateButtons);

    // This must run after every widget exists. Nothing is selected yet, so SelectedRuleId gives -1
    // and the first fill selects no rule.
    UpdateTexts(); // fills the lists
    const int margins = 2 * (layout->contentsMargins().left() + layout->contentsMargins().right());
    // The width is the wider editor's preferred width plus twice both horizontal margins, and the
    // height is at least 520. For example, widths of 380 and 400 with margins of 9 give 400 + 2 ×
    // (9 + 9) = 436; expandedTo keeps the size hint wherever it is larger.
    resize(sizeHint().expandedTo(QSize(std::max(m_ruleList->PreferredWidth(), m_conditionList->PreferredWidth()) + margins, 520)));
}

void CRulesDlg::UpdateTexts()
{
    const auto text = [this](const char* key) {
        // Without a language object the key itself shows as the text.
        return m_language ? m_language->GetText(QLatin1String(key)) : QString::fromLatin1(key);
    };
    setWindowTitle(text("page4_rules_title"));
    m_rulesBox->setTitle(text("page4_rules_rules"));
    m_conditionsBox->setTitle(text("page4_rules_conditions"));
    m_defaultLabel->setText(text("page4_rules_defaultdestination"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(text("ok_btn"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(text("cancel_btn"));
    m_ruleList->UpdateTexts();
    m_conditionList->UpdateTexts();
    m_ruleList->SetEmptyMessage(text("page4_rules_rules_emptymessage"));
    m_ruleList->SetColumns({{text("page4_rules_rules_destination"), 180},
                            {text("page4_rules_rules_logictype"), 120},
                            {text("page4_rules_rules_conditions"), 80, ListEditorColumn::Kind::Text, Qt::AlignRight}},
                           -1);
    m_conditionList->SetEmptyMessage(text("page4_rules_conditions_emptymessage"));
    m_conditionList->SetColumns({{text("page4_rules_conditions_type"), 180},
                                 {text("page4_rules_conditions_pattern"), 220}},
                                -1);
    // The rows carry texts too (logic, condition types); the selected rule stays selected.
    const int selected = SelectedRuleId();
    // The id is read before the rows are rebuilt. A -1 becomes no selection, because no rule is
    // then searched for by id.
    FillRuleList(selected >= 0 ? std::optional<int>(selected) : std::nullopt);
}

int CRulesDlg::SelectedRuleId() const
{
    const std::vector<std::size_t> places = m_ruleList->SelectedEntries();
    const auto& rules = m_rules.Rules().GetRules();
    // Only exactly one selected place yields an id, and a place beyond the rule vector also gives
    // -1. Places match vector indices because FillRuleList builds the rows in vector order.
    if (places.size() != 1 || places.front() >= rules.size())
        return -1;
    return rules[places.front()].GetId();
}

void CRulesDlg::FillRuleList(std::optional<int> selectRuleId)
{
    std::vector<ListEditorRow> rows;
    std::vector<std::size_t> select;
    const auto& rules = m_rules.Rules().GetRules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        const DcmRule& rule = rules[i];
        // The three columns are destination, logic text and the number of conditions.
        rows.push_back({{rule.GetDestination()},
                        {rule.GetLogicText(m_language)},
                        {QString::number(rule.GetConditions().size())}});
        if (selectRuleId && rule.GetId() == *selectRuleId)
            select.push_back(i);
    }
    // SetRows tells selectionChanged, which fills the condition list.
    m_ruleList->SetRows(rows, select);
}

void CRulesDlg::FillConditionList(std::optional<int> selectConditionId)
{
    std::vector<ListEditorRow> rows;
    std::vector<std::size_t> select;
    DcmRule rule;
    const int ruleId = SelectedRuleId();
    // GetRule copies the rule into the local; when the rule is not found the condition list is
    // left with no rows.
    if (ruleId >= 0 && m_rules.Rules().GetRule(ruleId, rule)) {
        const auto& conditions = rule.GetConditions();
        for (std::size_t i = 0; i < conditions.size(); ++i) {
            rows.push_back({{conditions[i].GetTypeText(m_language)}, {conditions[i].GetDescription(m_language)}});
            if (selectConditionId && conditions[i].GetId() == *selectConditionId)
                select.push_back(i);
        }
    }
    m_conditionList->SetRows(rows, select);
    // The button state depends on whether one rule is now selected, so it is updated after each
    // refill.
    UpdateButtons();
}

void CRulesDlg::UpdateButtons()
{
    // Removing rules needs any selection, while every condition command needs exactly one rule.
    // With two rules selected, rule Remove is enabled but condition Add, Reset and Remove are
    // disabled.
    const bool oneRule = SelectedRuleId() >= 0;
    const bool anyRule = !m_ruleList->SelectedEntries().empty();
    m_ruleList->ButtonWidget(CListEditor::Remove)->setEnabled(anyRule);
    m_conditionList->ButtonWidget(CListEditor::Add)->setEnabled(oneRule);
    m_conditionList->ButtonWidget(CListEditor::Reset)->setEnabled(oneRule);
    m_conditionList->ButtonWidget(CListEditor::Remove)->setEnabled(oneRule
                                                                   && !m_conditionList->SelectedEntries().empty());
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(CanConfirmRules(m_default->currentIndex()));
}

std::optional<DcmRule> CRulesDlg::OpenRuleDialog(const DcmRule& rule, bool editing)
{
    // A set editor replaces the modal dialog entirely; its nullopt counts as cancel.
    if (m_ruleEditor)
        return m_ruleEditor(rule, editing);
    CRuleDlg dialog(m_language, rule, editing, m_stations, this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Record();
}

std::optional<DcmRuleCondition> CRulesDlg::OpenConditionDialog(const DcmRuleCondition& condition, bool editing)
{
    if (m_conditionEditor)
        return m_conditionEditor(condition, editing);
    CRuleConditionDlg dialog(m_language, condition, editing, this);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.Record();
}

void CRulesDlg::AddRule()
{
    // A new rule starts from a default DcmRule.
    if (const std::optional<DcmRule> rule = OpenRuleDialog(DcmRule(), false)) {
        const int id = m_rules.AddRule(*rule);
        // Should AddRule give -1, no rule has that id, so nothing ends up selected.
        FillRuleList(id);
    }
}

void CRulesDlg::EditRule(std::size_t place)
{
    const auto& rules = m_rules.Rules().GetRules();
    if (place >= rules.size())
        return;
    // This is a copy, not a reference, because ReplaceRule changes the vector that rules refers
    // to.
    const DcmRule current = rules[place];
    if (const std::optional<DcmRule> rule = OpenRuleDialog(current, true)) {
        // The selection follows the edited rule to its new place.
        const int id = m_rules.ReplaceRule(current.GetId(), *rule);
        FillRuleList(id);
    }
}

void CRulesDlg::RemoveRules(const std::vector<std::size_t>& places)
{
    // Places are turned into ids before any removal, and out-of-range places are skipped. Removing
    // rules at places 0 and 2 of [A, B, C] therefore removes A and C, even though C would sit at
    // place 1 once A is gone.
    std::vector<int> ids;
    const auto& rules = m_rules.Rules().GetRules();
    for (std::size_t place : places)
        if (place < rules.size())
            ids.push_back(rules[place].GetId());
    m_rules.RemoveRules(ids);
    // No id is passed on, so no rule stays selected after removal.
    FillRuleList();
}

void CRulesDlg::AddCondition()
{
    const int ruleId = SelectedRuleId();
    // The Add button is disabled without one selected rule, yet the id is still checked here.
    if (ruleId < 0)
        return;
    if (const std::optional<DcmRuleCondition> condition = OpenConditionDialog(DcmRuleCondition(), false)) {
        const int conditionId = m_rules.AddCondition(ruleId, *condition);
        // The rule refill comes first: it updates the count column and, through selectionChanged,
        // lists the conditions with none selected. Only then does the second fill select the new
        // condition by its id.
        FillRuleList(ruleId);
        FillConditionList(conditionId);
    }
}

void CRulesDlg::EditCondition(std::size_t place)
{
    const int ruleId = SelectedRuleId();
    DcmRule rule;
    // Place indexes the conditions in the order in which FillConditionList listed them.
    if (ruleId < 0 || !m_rules.Rules().GetRule(ruleId, rule) || place >= rule.GetConditions().size())
        return;
    const DcmRuleCondition current = rule.GetConditions()[place];
    if (const std::optional<DcmRuleCondition> condition = OpenConditionDialog(current, true)) {
        // The edited condition comes back with a new id and stands last, so selecting by that id
        // makes the selection follow it.
        const int conditionId = m_rules.ReplaceCondition(ruleId, current.GetId(), *condition);
        FillRuleList(ruleId);
        FillConditionList(conditionId);
    }
}

void CRulesDlg::RemoveConditions(const std::vector<std::size_t>& places)
{
    const int ruleId = SelectedRuleId();
    DcmRule rule;
    if (ruleId < 0 || !m_rules.Rules().GetRule(ruleId, rule))
        return;
    // Places are mapped to ids first, as in RemoveRules, so removing one does not shift the
    // others.
    std::vector<int> ids;
    for (std::size_t place : places)
        if (place < rule.GetConditions().size())
            ids.push_back(rule.GetConditions()[place].GetId());
    m_rules.RemoveConditions(ruleId, ids);
    // This updates the count column and, through selectionChanged, refills the condition list with
    // nothing selected.
    FillRuleList(ruleId);
}

} // namespace tarnwick::app
