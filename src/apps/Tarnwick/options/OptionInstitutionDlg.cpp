/*
 * Edits three institution entries in a form and returns them through Record(). Typing in any field
 * re-runs InstitutionOkEnabled, so after an edit OK is usable only while the name is non-empty. OK
 * does not accept at once: OnOk checks each field, in the order name, department, address, against
 * its DICOM attribute. It stops at the first refusal, warns, and leaves the dialog open with that
 * field selected.
 */
#include "options/OptionInstitutionDlg.h"

#include "options/OptionsPage.h"

#include "options/OptionsTexts.h"

#include "common/RefusedValue.h"
#include "dialogs/MessageBox.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::app {

// With edited false the result is always true, so an untouched record passes even with an empty
// name; an edited one passes only with a name.
bool InstitutionOkEnabled(bool edited, const sInstitution& institution)
{
    return !edited || !institution.name.isEmpty();
}

COptionInstitutionDlg::COptionInstitutionDlg(const CLanguage* language, const sInstitution& institution, QWidget* parent)
    : QDialog(parent),
      m_language(language),
      m_nameLabel(new QLabel(this)),
      m_departmentLabel(new QLabel(this)),
      m_addressLabel(new QLabel(this)),
      m_name(new QLineEdit(institution.name, this)),
      m_department(new QLineEdit(institution.department, this)),
      m_address(new QLineEdit(institution.address, this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("optionInstitutionDlg"));
    m_name->setObjectName(QStringLiteral("institutionName"));
    m_department->setObjectName(QStringLiteral("institutionDepartment"));
    m_address->setObjectName(QStringLiteral("institutionAddress"));
    m_nameLabel->setBuddy(m_name);
    m_departmentLabel->setBuddy(m_department);
    m_addressLabel->setBuddy(m_address);
    for (QLineEdit* edit : {m_name, m_department, m_address}) {
        edit->setMinimumWidth(fontMetrics().averageCharWidth() * 40);
        // textEdited fires only on user input, not on the initial text set in the constructor, so
        // OK stays enabled until the user actually types.
        connect(edit, &QLineEdit::textEdited, this, &COptionInstitutionDlg::OnEdited);
    }

    auto* form = new QFormLayout;
    form->addRow(m_nameLabel, m_name);
    form->addRow(m_departmentLabel, m_department);
    form->addRow(m_addressLabel, m_address);
    auto* layout = new QVBoxLayout(this);
    MakeSmallDialog(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);
    // OK goes through OnOk rather than straight to accept, so a refused field can keep the dialog
    // open.
    connect(m_buttons, &QDialogButtonBox::accepted, this, &COptionInstitutionDlg::OnOk);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    UpdateTexts();
}

sInstitution COptionInstitutionDlg::Record() const
{
    return {m_name->text(), m_department->text(), m_address->text()};
}

void COptionInstitutionDlg::UpdateTexts()
{
    const OptionsTexts texts(m_language);
    setWindowTitle(texts("page3_institution_title"));
    m_nameLabel->setText(texts("page3_institution_name"));
    m_departmentLabel->setText(texts("page3_institution_department"));
    m_addressLabel->setText(texts("page3_institution_address"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(texts("ok_btn"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(texts("cancel_btn"));
}

void COptionInstitutionDlg::OnOk()
{
    // Each entry goes into every sent instance: one that no instance can hold is named here,
    // where it was typed, and the dialog stays open on it.
    struct Field {
        QLineEdit* edit;
        QLabel* label;
        DcmTagKey tag;
    };
    const Field fields[] = {{m_name, m_nameLabel, DCM_InstitutionName},
                            {m_department, m_departmentLabel, DCM_InstitutionalDepartmentName},
                            {m_address, m_addressLabel, DCM_InstitutionAddress}};
    for (const auto& [edit, label, tag] : fields) {
        // The label's caption is turned into a plain name for the message: the '&' keyboard mark
        // and one trailing colon are removed, so "&Name:" becomes "Name".
        QString name = label->text();
        name.remove(QLatin1Char('&'));
        if (name.endsWith(QLatin1Char(':')))
            name.chop(1);
        // What the user typed must fit its attribute; a stored entry left as it was goes out as
        // it is wherever it can be written. Refused, the settings keep the entry they had.
        const QString refused =
            edit->isModified()
                ? RefusedValueKeptText(m_language, name.trimmed(), tag, edit->text())
                : ValueKeptText(m_language, UnwritableCharacterText(m_language, name.trimmed(), tag, edit->text()));
        // An empty text means the field passed; any text is the warning to show, and the loop
        // returns before the remaining fields are checked.
        if (!refused.isEmpty()) {
            ShowMessageBox(this, QMessageBox::Warning, refused);
            edit->setFocus();
            edit->selectAll();
            return;
        }
    }
    accept();
}

void COptionInstitutionDlg::OnEdited()
{
    // The first argument is always true here because this runs only after a user edit.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(InstitutionOkEnabled(true, Record()));
}

} // namespace tarnwick::app
