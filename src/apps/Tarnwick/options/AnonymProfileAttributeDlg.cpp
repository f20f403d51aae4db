/*
 * Asks for the group and element of a new rule's tag through a TagField and enables OK only while
 * the field yields a tag. Record returns that tag, or (ffff,ffff) when the field yields none.
 */
#include "options/AnonymProfileAttributeDlg.h"
#include "options/OptionsPage.h"

#include "options/TagField.h"

#include "Language/TarnwickLanguage.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::app {

CAnonymProfileAttributeDlg::CAnonymProfileAttributeDlg(const CTarnwickLanguage* language, QWidget* parent)
    : QDialog(parent), m_language(language)
{
    setObjectName(QStringLiteral("anonymProfileAttributeDlg"));
    // The first two text keys are empty; only the group and element captions are taken from the
    // language.
    m_tag = new TagField(language,
                         {QString(), QString(), QStringLiteral("page3_anonymize_addattribute_group"),
                          QStringLiteral("page3_anonymize_addattribute_element")},
                         this);
    m_buttons = AddDialogButtons(this);
    auto* layout = new QVBoxLayout(this);
    MakeSmallDialog(this);
    layout->addWidget(m_tag);
    layout->addWidget(m_buttons);
    // OK follows the field on every change; the call below sets it for the field's starting state.
    const auto update = [this] { m_buttons->button(QDialogButtonBox::Ok)->setEnabled(m_tag->Tag().has_value()); };
    connect(m_tag, &TagField::changed, this, update);
    update();
    UpdateTexts();
}

void CAnonymProfileAttributeDlg::UpdateTexts()
{
    const auto text = [this](const char* key) {
        // Without a language every text is empty.
        return m_language != nullptr ? m_language->GetText(QString::fromLatin1(key)) : QString();
    };
    setWindowTitle(text("page3_anonymize_addattribute_title"));
    m_tag->UpdateTexts();
    TextDialogButtons(m_buttons, m_language);
}

DcmTagKey CAnonymProfileAttributeDlg::Record() const
{
    return m_tag->Tag().value_or(DcmTagKey(0xffff, 0xffff));
}

} // namespace tarnwick::app
