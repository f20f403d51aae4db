#pragma once
// The entry dialog of one condition of a forwarding rule: a span of hours, a span of weekdays,
// an attribute that exists, or an attribute whose value matches a pattern. Takes a condition
// and gives one back; OK is enabled only for complete input (CanConfirmCondition), and a typed
// group or element must be one to four hexadecimal digits.
#include "RuleListEdit.h"

#include "Dicom/Settings/DcmRuleCondition.h"

#include <QDialog>

class CTarnwickLanguage;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace tarnwick::app {

class CRuleConditionDlg : public QDialog {
    Q_OBJECT
public:
    CRuleConditionDlg(CTarnwickLanguage* language, const DcmRuleCondition& condition, bool editing,
                      QWidget* parent = nullptr);

    DcmRuleCondition Record() const;
    ConditionInput Input() const;
    // Takes every text from the language again.
    void UpdateTexts();

private:
    void UpdateControls();
    void TakeCommonTag();

    CTarnwickLanguage* m_language;
    DcmRuleCondition m_condition;
    QGroupBox* m_typeBox;
    QGroupBox* m_attributeBox;
    QGroupBox* m_valueBox;
    QGroupBox* m_daysBox;
    QGroupBox* m_timeBox;
    QComboBox* m_type;
    QRadioButton* m_common;
    QRadioButton* m_userDefined;
    QComboBox* m_commonTag;
    QLabel* m_groupLabel;
    QLabel* m_elementLabel;
    QLineEdit* m_group;
    QLineEdit* m_element;
    QLineEdit* m_value;
    QLabel* m_fromDayLabel;
    QLabel* m_toDayLabel;
    QComboBox* m_fromDay;
    QComboBox* m_toDay;
    QLabel* m_fromHourLabel;
    QLabel* m_toHourLabel;
    QComboBox* m_fromHour;
    QComboBox* m_toHour;
    QDialogButtonBox* m_buttons;
};

} // namespace tarnwick::app
