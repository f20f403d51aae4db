#pragma once
// One entry of the extension filter: extension and description. Takes an entry and gives one
// back; OK is enabled while an extension is typed and refuses one that is listed already.
#include "Dicom/Settings/CExtensionFilterList.h"

#include <QDialog>

#include <optional>

class CTarnwickLanguage;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace tarnwick::app {

class CExtensionFilterDlg : public QDialog {
    Q_OBJECT
public:
    // editing: the entry as it is in list (its own extension is no duplicate); else a new one.
    CExtensionFilterDlg(const CTarnwickLanguage* language, const CExtensionFilterList& list,
                        const std::optional<CExtensionFilter>& editing, QWidget* parent = nullptr);

    CExtensionFilter Record() const;

    void accept() override;

    // Takes every text from the language again.
    void UpdateTexts();

private:
    void UpdateOk();

    const CTarnwickLanguage* m_language;
    CExtensionFilterList m_list;
    std::optional<CExtensionFilter> m_former;
    QLabel* m_extensionLabel = nullptr;
    QLabel* m_descriptionLabel = nullptr;
    QLineEdit* m_extension = nullptr;
    QLineEdit* m_description = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
