#pragma once
// Edits the institution template (name, department, address) written into sent data. It takes a
// record and gives one back after OK. OK starts enabled, so OK at once hands the record back as it
// came; after an edit it is enabled only while the name is not empty.
#include "Config/CTarnwickConfiguration.h"

#include <QDialog>

class CLanguage;
class QDialogButtonBox;
class QLabel;
class QLineEdit;

namespace tarnwick::app {

// Whether OK may take the entries: untouched, or with a name.
bool InstitutionOkEnabled(bool edited, const sInstitution& institution);

class COptionInstitutionDlg : public QDialog {
    Q_OBJECT
public:
    // The language must outlive the dialog; null leaves the built-in texts.
    COptionInstitutionDlg(const CLanguage* language, const sInstitution& institution, QWidget* parent = nullptr);

    // The entries as typed.
    sInstitution Record() const;
    void UpdateTexts();

private:
    void OnEdited();
    // OK: takes the entries unless one of them cannot be written into an instance.
    void OnOk();

    const CLanguage* m_language;
    QLabel* m_nameLabel;
    QLabel* m_departmentLabel;
    QLabel* m_addressLabel;
    QLineEdit* m_name;
    QLineEdit* m_department;
    QLineEdit* m_address;
    QDialogButtonBox* m_buttons;
};

} // namespace tarnwick::app
