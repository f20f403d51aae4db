#pragma once
// One attribute entry of the ignore-images filter: a tag and its match value (wildcards
// allowed). Takes an entry and gives one back; OK is enabled for a tag and a value and refuses
// the same tag and value twice.
#include "Dicom/Settings/DcmIgnoreImageList.h"

#include <QDialog>

#include <optional>

class CTarnwickLanguage;
class QDialogButtonBox;
class QGroupBox;
class QLineEdit;

namespace tarnwick::app {

class TagField;

class CIgnoreImageAttributeDlg : public QDialog {
    Q_OBJECT
public:
    CIgnoreImageAttributeDlg(const CTarnwickLanguage* language, const DcmIgnoreImageList& filter,
                             const std::optional<DcmIgnoreAttribute>& editing, QWidget* parent = nullptr);

    // The entry entered (tag (ffff,ffff) while incomplete).
    DcmIgnoreAttribute Record() const;

    void accept() override;

    // Takes every text from the language again.
    void UpdateTexts();

private:
    QString Text(const char* key) const;
    void CheckInput();
    // The entry shows what it was given, untouched.
    bool Unchanged() const;

    const CTarnwickLanguage* m_language;
    DcmIgnoreImageList m_filter;
    std::optional<DcmIgnoreAttribute> m_former;
    QGroupBox* m_tagBox = nullptr;
    TagField* m_tag = nullptr;
    QGroupBox* m_valueBox = nullptr;
    QLineEdit* m_value = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
