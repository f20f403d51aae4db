#pragma once
// Asks for the options password before the options open. It hands back the text as typed; the
// caller compares its digest with the stored one.
#include <QDialog>
#include <QString>

class CLanguage;
class QDialogButtonBox;
class QLineEdit;

namespace tarnwick::app {

class COptionEnterPasswordDlg : public QDialog {
    Q_OBJECT
public:
    // The language must outlive the dialog; null leaves the built-in texts.
    explicit COptionEnterPasswordDlg(const CLanguage* language, QWidget* parent = nullptr);

    QString Password() const;
    void UpdateTexts();

private:
    const CLanguage* m_language;
    QLineEdit* m_password;
    QDialogButtonBox* m_buttons;
};

} // namespace tarnwick::app
