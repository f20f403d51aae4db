#pragma once
// The start of a new anonymisation profile: its name and, optionally, the profile to copy.
// OK is enabled while a name is typed.
#include "Dicom/Settings/DcmAnonymProfileList.h"

#include <QDialog>

#include <optional>

class CTarnwickLanguage;
class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace tarnwick::app {

class CAnonymProfileAddDlg : public QDialog {
    Q_OBJECT
public:
    // list: the profiles to copy from (copied; none: copying is switched off).
    CAnonymProfileAddDlg(const CTarnwickLanguage* language, const DcmAnonymProfileList* list,
                         QWidget* parent = nullptr);

    // The new profile: the copy of the chosen one or an empty one, under the name typed.
    DcmAnonymProfile Record() const;
    // The id of the profile copied; nothing when none is.
    std::optional<int> CopiedFrom() const;

    // Takes every text from the language again.
    void UpdateTexts();

private:
    void UpdateControls();

    const CTarnwickLanguage* m_language;
    std::optional<DcmAnonymProfileList> m_list;
    QLabel* m_nameLabel = nullptr;
    QLineEdit* m_name = nullptr;
    QCheckBox* m_copy = nullptr;
    QComboBox* m_profiles = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
