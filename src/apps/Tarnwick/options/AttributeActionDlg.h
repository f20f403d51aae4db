#pragma once
// One attribute action: the tag (a common tag or group and element), the action type and its
// value. Takes an action and gives one back; OK is enabled only for complete input and refuses a
// second action for a tag, and a value typed that its attribute cannot hold (an action opened
// and left as it was goes back as it was read).
#include "Dicom/Settings/DcmAttributeActionList.h"

#include <QDialog>

#include <optional>

class CTarnwickLanguage;
class QComboBox;
class QDialogButtonBox;
class QGroupBox;
class QLineEdit;

namespace tarnwick::app {

class TagField;

class CAttributeActionDlg : public QDialog {
    Q_OBJECT
public:
    // editing: the action as it is in list; else a new one.
    CAttributeActionDlg(const CTarnwickLanguage* language, const DcmAttributeActionList& list,
                        const std::optional<DcmAttributeAction>& editing, QWidget* parent = nullptr);

    // The action entered (type -1 and tag (ffff,ffff) while incomplete).
    DcmAttributeAction Record() const;

    void accept() override;

    // Takes every text from the language again.
    void UpdateTexts();

private:
    QString Text(const char* key) const;
    void CheckInput();
    // The entry shows what it was given, untouched (its value not typed again).
    bool Unchanged() const;

    const CTarnwickLanguage* m_language;
    DcmAttributeActionList m_list;
    std::optional<DcmAttributeAction> m_former;
    // The action OK took, its value in the form kept (a date typed with dashes without them).
    std::optional<DcmAttributeAction> m_accepted;
    QGroupBox* m_tagBox = nullptr;
    TagField* m_tag = nullptr;
    QGroupBox* m_typeBox = nullptr;
    QComboBox* m_type = nullptr;
    QGroupBox* m_valueBox = nullptr;
    QLineEdit* m_value = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
