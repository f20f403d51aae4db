#pragma once
// Asks for a new options password twice. OK is enabled only while both entries are equal and the
// text can be stored (an empty pair removes the password). The dialog neither stores nor hashes
// anything: the caller turns Password() into the stored form.
#include <QDialog>
#include <QString>

class CLanguage;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace tarnwick::app {

// Whether OK may take the two entries: equal (letter case included) and convertible to the
// stored digest (a lone surrogate is not).
bool NewPasswordAcceptable(const QString& password, const QString& repeated);

class COptionPasswordDlg : public QDialog {
    Q_OBJECT
public:
    // The language must outlive the dialog; null leaves the built-in texts.
    explicit COptionPasswordDlg(const CLanguage* language, QWidget* parent = nullptr);

    // The new password after OK; empty: remove the password.
    QString Password() const;
    void UpdateTexts();

private:
    void UpdateOk();

    const CLanguage* m_language;
    QLabel* m_passwordLabel;
    QLabel* m_repeatLabel;
    QLineEdit* m_password;
    QLineEdit* m_repeat;
    QDialogButtonBox* m_buttons;
};

} // namespace tarnwick::app
