#pragma once
// The forwarding rules with the conditions of the selected rule and the default destination.
// Takes a rule list and gives one back:
//
//     CRulesDlg dialog(language, working.rulelist, &working.stationlist, parent);
//     if (dialog.exec() == QDialog::Accepted) working.rulelist = dialog.Record();
//
// The condition list always shows the conditions of the one selected rule, whether the
// selection changed by mouse, keyboard or a command; every command acts on the rows selected
// when it is given. OK needs a default destination.
#include "RuleListEdit.h"

#include <QDialog>

#include <functional>
#include <optional>

class CTarnwickLanguage;
class DcmStationList;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;

namespace tarnwick::app {

class CListEditor;

// OK of the rules dialog: a default destination is chosen from the list.
bool CanConfirmRules(int defaultDestinationEntry);

class CRulesDlg : public QDialog {
    Q_OBJECT
public:
    // Open the entry dialogs and answer the record confirmed; replaceable for tests.
    using RuleEditor = std::function<std::optional<DcmRule>(const DcmRule& rule, bool editing)>;
    using ConditionEditor = std::function<std::optional<DcmRuleCondition>(const DcmRuleCondition& condition, bool editing)>;

    // stations: the possible destinations (not owned; may be null).
    CRulesDlg(CTarnwickLanguage* language, const DcmRuleList& rules, const DcmStationList* stations,
              QWidget* parent = nullptr);

    void SetRuleEditor(RuleEditor editor) { m_ruleEditor = std::move(editor); }
    void SetConditionEditor(ConditionEditor editor) { m_conditionEditor = std::move(editor); }

    const DcmRuleList& Record() const { return m_rules.Rules(); }
    CListEditor* RuleEditorWidget() const { return m_ruleList; }
    CListEditor* ConditionEditorWidget() const { return m_conditionList; }
    QComboBox* DefaultDestinationCombo() const { return m_default; }
    // The id of the one selected rule; -1 when none or several are selected.
    int SelectedRuleId() const;
    // Takes every text from the language again (also the rows' texts).
    void UpdateTexts();

private:
    void FillRuleList(std::optional<int> selectRuleId = std::nullopt);
    void FillConditionList(std::optional<int> selectConditionId = std::nullopt);
    void UpdateButtons();
    void AddRule();
    void EditRule(std::size_t place);
    void RemoveRules(const std::vector<std::size_t>& places);
    void AddCondition();
    void EditCondition(std::size_t place);
    void RemoveConditions(const std::vector<std::size_t>& places);
    std::optional<DcmRule> OpenRuleDialog(const DcmRule& rule, bool editing);
    std::optional<DcmRuleCondition> OpenConditionDialog(const DcmRuleCondition& condition, bool editing);

    CTarnwickLanguage* m_language;
    RuleListEdit m_rules;
    const DcmStationList* m_stations;
    RuleEditor m_ruleEditor;
    ConditionEditor m_conditionEditor;

    QGroupBox* m_rulesBox;
    QGroupBox* m_conditionsBox;
    QLabel* m_defaultLabel;
    CListEditor* m_ruleList;
    CListEditor* m_conditionList;
    QComboBox* m_default;
    QDialogButtonBox* m_buttons;
};

} // namespace tarnwick::app
