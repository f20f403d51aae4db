/*
 * Edits one CExtensionFilter, an extension and a description, against a copy of the list it
 * belongs to. The constructor fills the fields from the entry being edited, if any, and UpdateOk
 * enables OK only while an extension is typed. accept asks CheckExtensionFilter for a verdict,
 * passing the former extension so that an entry is no duplicate of itself. A refused entry shows a
 * message and leaves the dialog open. Record builds the entry from the two fields.
 */
#include "options/ExtensionFilterDlg.h"
#include "options/OptionsPage.h"

#include "options/ExtensionFilterLogic.h"
#include "dialogs/MessageBox.h"

#include "Language/TarnwickLanguage.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::app {

CExtensionFilterDlg::CExtensionFilterDlg(const CTarnwickLanguage* language, const CExtensionFilterList& list,
                                         const std::optional<CExtensionFilter>& editing, QWidget* parent)
    : QDialog(parent), m_language(language), m_list(list), m_former(editing)
{
    setObjectName(QStringLiteral("extensionFilterDlg"));
    m_extension = new QLineEdit(this);
    m_extension->setObjectName(QStringLiteral("extensionEdit"));
    m_description = new QLineEdit(this);
    m_description->setObjectName(QStringLiteral("descriptionEdit"));
    // About 40 'x' widths wide, so a description of ordinary length fits.
    m_description->setMinimumWidth(m_description->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 40);
    auto* form = new QFormLayout;
    m_extensionLabel = new QLabel(this);
    m_extensionLabel->setBuddy(m_extension);
    m_descriptionLabel = new QLabel(this);
    m_descriptionLabel->setBuddy(m_description);
    form->addRow(m_extensionLabel, m_extension);
    form->addRow(m_descriptionLabel, m_description);
    m_buttons = AddDialogButtons(this);
    auto* layout = new QVBoxLayout(this);
    MakeSmallDialog(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);
    // The fields are filled before textChanged is connected; the explicit UpdateOk call below sets
    // OK for the filled text.
    if (editing) {
        m_extension->setText(editing->extension);
        m_description->setText(editing->description);
    }
    connect(m_extension, &QLineEdit::textChanged, this, &CExtensionFilterDlg::UpdateOk);
    UpdateOk();
    UpdateTexts();
}

void CExtensionFilterDlg::UpdateTexts()
{
    const auto text = [this](const char* key) {
        // Without a language every text is empty.
        return m_language != nullptr ? m_language->GetText(QString::fromLatin1(key)) : QString();
    };
    setWindowTitle(text("page2_extensiondlg_title"));
    m_extensionLabel->setText(text("page2_extensiondlg_extension"));
    m_descriptionLabel->setText(text("page2_extensiondlg_description"));
    TextDialogButtons(m_buttons, m_language);
}

CExtensionFilter CExtensionFilterDlg::Record() const
{
    return CExtensionFilter(m_extension->text(), m_description->text());
}

void CExtensionFilterDlg::UpdateOk()
{
    // Only emptiness is checked while typing; white space and duplicates are left to accept, which
    // can explain its refusal.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_extension->text().isEmpty());
}

void CExtensionFilterDlg::accept()
{
    // A new entry has no former extension, so any extension already listed counts as a duplicate.
    const ExtensionFilterVerdict verdict =
        CheckExtensionFilter(m_list, Record(), m_former ? std::optional<QString>(m_former->extension) : std::nullopt);
    switch (verdict) {
    case ExtensionFilterVerdict::Incomplete:
        // Nothing typed: the dialog stays open without a message.
        return;
    case ExtensionFilterVerdict::Duplicate:
    case ExtensionFilterVerdict::WhiteSpace: {
        const QString key = verdict == ExtensionFilterVerdict::Duplicate ? QStringLiteral("page2_extensiondlg_errorexists")
                                                                         : QStringLiteral("page2_extensiondlg_errorspace");
        // One message box serves both refusals, with the text key chosen by the verdict.
        ShowMessageBox(this, QMessageBox::NoIcon, m_language != nullptr ? m_language->GetText(key) : QString());
        // Focus goes back to the extension field so the user can correct it.
        m_extension->setFocus();
        return;
    }
    case ExtensionFilterVerdict::Accepted:
        QDialog::accept();
        return;
    }
}

} // namespace tarnwick::app
