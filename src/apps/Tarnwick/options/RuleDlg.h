#pragma once
// The entry dialog of one forwarding rule: its destination (a station with the storage role)
// and its condition logic. Takes a rule and gives one back; the conditions stay as they were.
// An edited rule keeps its destination unless the user picks another: the entry equal to it,
// exactly, is selected, and a destination that is no storage station any more stays offered.
#include "Dicom/Settings/DcmRule.h"

#include <QDialog>

class CTarnwickLanguage;
class DcmStationList;
class QComboBox;
class QDialogButtonBox;
class QLabel;

namespace tarnwick::app {

// OK: a destination and a logic chosen.
bool CanConfirmRule(int destinationEntry, int logicEntry);

class CRuleDlg : public QDialog {
    Q_OBJECT
public:
    // stations: the destinations offered (not owned; may be null).
    CRuleDlg(CTarnwickLanguage* language, const DcmRule& rule, bool editing, const DcmStationList* stations,
             QWidget* parent = nullptr);

    DcmRule Record() const;
    QComboBox* DestinationCombo() const { return m_destination; }
    QComboBox* LogicCombo() const { return m_logic; }
    // Takes every text from the language again.
    void UpdateTexts();

private:
    void UpdateButtons();

    CTarnwickLanguage* m_language;
    DcmRule m_rule;
    QLabel* m_destinationLabel;
    QLabel* m_logicLabel;
    QComboBox* m_destination;
    QComboBox* m_logic;
    QDialogButtonBox* m_buttons;
};

} // namespace tarnwick::app
