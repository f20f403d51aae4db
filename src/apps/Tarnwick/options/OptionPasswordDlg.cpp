/*
 * Asks for a new password twice, in two masked fields. Every change to either field re-runs
 * UpdateOk, which enables OK only when NewPasswordAcceptable accepts the pair. Password() hands
 * back the first field's text, and OK and Cancel close the dialog through QDialog's accept and
 * reject.
 */
#include "options/OptionPasswordDlg.h"

#include "options/OptionsPage.h"

#include "options/OptionsTexts.h"

#include "Config/OptionsPassword.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::app {

bool NewPasswordAcceptable(const QString& password, const QString& repeated)
{
    // Equality is tested first, so StoredForm runs only on a matching pair; "abc" against "abC"
    // fails without reaching it.
    return password == repeated && OptionsPassword::StoredForm(password).has_value();
}

COptionPasswordDlg::COptionPasswordDlg(const CLanguage* language, QWidget* parent)
    : QDialog(parent),
      m_language(language),
      m_passwordLabel(new QLabel(this)),
      m_repeatLabel(new QLabel(this)),
      m_password(new QLineEdit(this)),
      m_repeat(new QLineEdit(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("optionPasswordDlg"));
    m_password->setObjectName(QStringLiteral("password"));
    m_repeat->setObjectName(QStringLiteral("repeatedPassword"));
    for (QLineEdit* edit : {m_password, m_repeat}) {
        edit->setEchoMode(QLineEdit::Password);
        edit->setMinimumWidth(fontMetrics().averageCharWidth() * 30);
        // textChanged, unlike textEdited, also fires on programmatic changes, so OK follows the
        // fields however their text is set.
        connect(edit, &QLineEdit::textChanged, this, &COptionPasswordDlg::UpdateOk);
    }
    m_passwordLabel->setBuddy(m_password);
    m_repeatLabel->setBuddy(m_repeat);

    auto* form = new QFormLayout;
    form->addRow(m_passwordLabel, m_password);
    form->addRow(m_repeatLabel, m_repeat);
    auto* layout = new QVBoxLayout(this);
    MakeSmallDialog(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    UpdateTexts();
    // Runs last, after the buttons exist, so OK starts in the state the initial empty pair earns
    // rather than enabled by default.
    UpdateOk();
}

QString COptionPasswordDlg::Password() const
{
    return m_password->text();
}

void COptionPasswordDlg::UpdateTexts()
{
    const OptionsTexts texts(m_language);
    setWindowTitle(texts("page6_passworddlg_title"));
    m_passwordLabel->setText(texts("page6_passworddlg_password1"));
    m_repeatLabel->setText(texts("page6_passworddlg_password2"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(texts("ok_btn"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(texts("cancel_btn"));
}

void COptionPasswordDlg::UpdateOk()
{
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(NewPasswordAcceptable(m_password->text(), m_repeat->text()));
}

} // namespace tarnwick::app
