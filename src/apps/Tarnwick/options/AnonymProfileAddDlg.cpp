/*
 * Asks for the name of a new anonymisation profile and, optionally, for an existing profile to
 * start from. The constructor keeps its own copy of the given list and fills the drop-down with
 * each profile's name, carrying the profile's id as item data. CopiedFrom reads that id back, and
 * Record hands the typed name, the list copy and that id to NewAnonymProfile, which builds the
 * result. UpdateControls runs on every name or check change to keep the drop-down and OK in step
 * with the input.
 */
#include "options/AnonymProfileAddDlg.h"
#include "options/OptionsPage.h"

#include "options/AnonymProfileLogic.h"

#include "Language/TarnwickLanguage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::app {

CAnonymProfileAddDlg::CAnonymProfileAddDlg(const CTarnwickLanguage* language, const DcmAnonymProfileList* list,
                                           QWidget* parent)
    : QDialog(parent), m_language(language)
{
    // Without a list, m_list stays empty, the drop-down stays empty and the copy check is disabled
    // below.
    if (list != nullptr)
        m_list = *list;
    setObjectName(QStringLiteral("anonymProfileAddDlg"));
    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("nameEdit"));
    m_copy = new QCheckBox(this);
    m_copy->setObjectName(QStringLiteral("copyCheck"));
    m_profiles = new QComboBox(this);
    m_profiles->setObjectName(QStringLiteral("profileCombo"));
    if (m_list) {
        for (const DcmAnonymProfile& profile : m_list->GetProfiles())
            m_profiles->addItem(profile.name, profile.id);
    }
    m_copy->setEnabled(m_list.has_value());
    auto* form = new QFormLayout;
    m_nameLabel = new QLabel(this);
    m_nameLabel->setBuddy(m_name);
    form->addRow(m_nameLabel, m_name);
    form->addRow(m_copy, m_profiles);
    // Set up before UpdateTexts runs, since UpdateTexts names these buttons.
    m_buttons = AddDialogButtons(this);
    auto* layout = new QVBoxLayout(this);
    MakeSmallDialog(this);
    layout->addLayout(form);
    layout->addWidget(m_buttons);
    // Asked of the name field: a minimum of the dialog's own would keep the layout from growing it.
    m_name->setMinimumWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 36);
    UpdateTexts();
    connect(m_name, &QLineEdit::textChanged, this, &CAnonymProfileAddDlg::UpdateControls);
    connect(m_copy, &QCheckBox::toggled, this, &CAnonymProfileAddDlg::UpdateControls);
    // Run once here so the dialog opens with OK disabled (the name is still empty) and the
    // drop-down disabled (the check is off).
    UpdateControls();
}

void CAnonymProfileAddDlg::UpdateTexts()
{
    const auto text = [this](const char* key) {
        // Without a language every text is empty.
        return m_language != nullptr ? m_language->GetText(QString::fromLatin1(key)) : QString();
    };
    setWindowTitle(text("page3_anonymize_addprofile_title"));
    m_nameLabel->setText(text("page3_anonymize_addprofile_name"));
    m_copy->setText(text("page3_anonymize_addprofile_copyfrom"));
    TextDialogButtons(m_buttons, m_language);
}

void CAnonymProfileAddDlg::UpdateControls()
{
    m_profiles->setEnabled(m_copy->isChecked());
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(!m_name->text().isEmpty());
}

std::optional<int> CAnonymProfileAddDlg::CopiedFrom() const
{
    // An empty drop-down has no current item and so no valid data; that case also gives nothing,
    // even with the check on.
    if (!m_copy->isChecked() || !m_profiles->currentData().isValid())
        return std::nullopt;
    return m_profiles->currentData().toInt();
}

DcmAnonymProfile CAnonymProfileAddDlg::Record() const
{
    // The list copy is passed only when one was given; otherwise NewAnonymProfile gets a null
    // list.
    return NewAnonymProfile(m_name->text(), m_list ? &*m_list : nullptr, CopiedFrom());
}

} // namespace tarnwick::app
