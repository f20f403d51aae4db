/*
 * Builds a dialog with one masked line edit above an OK/Cancel box, whose signals end the dialog
 * through QDialog's own accept and reject. Password() returns the typed text unchanged, and
 * UpdateTexts can be called again to reset the title and both captions from the language.
 */
#include "options/OptionEnterPasswordDlg.h"

#include "options/OptionsPage.h"

#include "options/OptionsTexts.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::app {

COptionEnterPasswordDlg::COptionEnterPasswordDlg(const CLanguage* language, QWidget* parent)
    : QDialog(parent),
      m_language(language),
      m_password(new QLineEdit(this)),
      m_buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this))
{
    setObjectName(QStringLiteral("optionEnterPasswordDlg"));
    m_password->setObjectName(QStringLiteral("password"));
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setMinimumWidth(fontMetrics().averageCharWidth() * 40);

    auto* layout = new QVBoxLayout(this);
    MakeSmallDialog(this);
    layout->addWidget(m_password);
    layout->addWidget(m_buttons);
    connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    UpdateTexts();
}

QString COptionEnterPasswordDlg::Password() const
{
    return m_password->text();
}

void COptionEnterPasswordDlg::UpdateTexts()
{
    const OptionsTexts texts(m_language);
    setWindowTitle(texts("enterpassworddlg_title"));
    // button() finds OK and Cancel only because the box was built with exactly those two standard
    // buttons; asked for any other, it would return null.
    m_buttons->button(QDialogButtonBox::Ok)->setText(texts("ok_btn"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(texts("cancel_btn"));
}

} // namespace tarnwick::app
