#pragma once
// One SOP class of the ignore-images filter: chosen by class name, by UID, or typed. Takes a UID
// and gives one back; OK is enabled for a choice made and refuses a class listed already.
#include "Dicom/Settings/DcmIgnoreImageList.h"

#include <QDialog>

#include <optional>

class CTarnwickLanguage;
class QComboBox;
class QDialogButtonBox;
class QLineEdit;
class QRadioButton;

namespace tarnwick::app {

class CIgnoreImageSopClassDlg : public QDialog {
    Q_OBJECT
public:
    CIgnoreImageSopClassDlg(const CTarnwickLanguage* language, const DcmIgnoreImageList& filter,
                            const std::optional<QString>& editing, QWidget* parent = nullptr);

    // The UID of the current choice; empty while none is made.
    QString Record() const;

    void accept() override;

    // Takes every text from the language again.
    void UpdateTexts();

private:
    QString Text(const char* key) const;
    void Choose(int tableIndex);
    void CheckInput();

    const CTarnwickLanguage* m_language;
    DcmIgnoreImageList m_filter;
    std::optional<QString> m_former;
    QRadioButton* m_byName = nullptr;
    QRadioButton* m_byUid = nullptr;
    QRadioButton* m_byText = nullptr;
    QComboBox* m_names = nullptr;
    QComboBox* m_uids = nullptr;
    QLineEdit* m_text = nullptr;
    QDialogButtonBox* m_buttons = nullptr;
};

} // namespace tarnwick::app
