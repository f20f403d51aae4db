/*
 * Edits one DcmIgnoreAttribute, a tag from a TagField and a match value, against a copy of the
 * ignore-images filter. CheckInput enables OK when the entry is complete or still shows exactly
 * what was given. accept lets an unchanged entry pass at once; otherwise it asks
 * CheckIgnoreAttribute against the real filter, with the former entry, so that an entry is no
 * duplicate of itself. A duplicate shows a message and the dialog stays open.
 */
#include "options/IgnoreImageAttributeDlg.h"
#include "options/OptionsPage.h"

#include "options/IgnoreImageLogic.h"
#include "options/TagField.h"
#include "dialogs/MessageBox.h"

#include "Language/TarnwickLanguage.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::app {

CIgnoreImageAttributeDlg::CIgnoreImageAttributeDlg(const CTarnwickLanguage* language, const DcmIgnoreImageList& filter,
                                                   const std::optional<DcmIgnoreAttribute>& editing, QWidget* parent)
    : QDialog(parent), m_language(language), m_filter(filter), m_former(editing)
{
    setObjectName(QStringLiteral("ignoreImageAttributeDlg"));
    auto* tagBox = new QGroupBox(this);
    m_tagBox = tagBox;
    // The TagField receives its text keys and looks up the texts itself when UpdateTexts runs.
    m_tag = new TagField(language,
                         {QStringLiteral("page2_ignoreimages_attributedlg_commontag"),
                          QStringLiteral("page2_ignoreimages_attributedlg_userdefined"),
                          QStringLiteral("page2_ignoreimages_attributedlg_group"),
                          QStringLiteral("page2_ignoreimages_attributedlg_element")},
                         tagBox);
    (new QVBoxLayout(tagBox))->addWidget(m_tag);
    auto* valueBox = new QGroupBox(this);
    m_valueBox = valueBox;
    m_value = new QLineEdit(valueBox);
    m_value->setObjectName(QStringLiteral("valueEdit"));
    (new QVBoxLayout(valueBox))->addWidget(m_value);
    m_buttons = AddDialogButtons(this);
    auto* layout = new QVBoxLayout(this);
    MakeSmallDialog(this);
    layout->addWidget(tagBox);
    layout->addWidget(valueBox);
    layout->addStretch();
    layout->addWidget(m_buttons);
    // A strut, not a minimum width: a widget's minimum of its own would replace what its texts
    // need, so longer texts or a larger scale would be cut.
    layout->addStrut(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 50);
    // Filled before the change signals are connected; the explicit CheckInput below sets OK for
    // the filled values.
    if (editing) {
        m_tag->SetTag(editing->tag);
        m_value->setText(editing->matchValue);
    }
    connect(m_tag, &TagField::changed, this, &CIgnoreImageAttributeDlg::CheckInput);
    connect(m_value, &QLineEdit::textChanged, this, &CIgnoreImageAttributeDlg::CheckInput);
    CheckInput();
    UpdateTexts();
}

void CIgnoreImageAttributeDlg::UpdateTexts()
{
    setWindowTitle(Text("page2_ignoreimages_attributedlg_title"));
    m_tagBox->setTitle(Text("page2_ignoreimages_attributedlg_attribute"));
    m_tag->UpdateTexts();
    m_valueBox->setTitle(Text("page2_ignoreimages_attributedlg_value"));
    TextDialogButtons(m_buttons, m_language);
}

QString CIgnoreImageAttributeDlg::Text(const char* key) const
{
    return m_language != nullptr ? m_language->GetText(QString::fromLatin1(key)) : QString();
}

DcmIgnoreAttribute CIgnoreImageAttributeDlg::Record() const
{
    // Tag() is empty while the tag is incomplete, and then (ffff,ffff) stands in its place.
    return DcmIgnoreAttribute(m_tag->Tag().value_or(DcmTagKey(0xffff, 0xffff)), m_value->text());
}

bool CIgnoreImageAttributeDlg::Unchanged() const
{
    // Only an edited entry can be unchanged, and only when a tag is entered that equals the former
    // one and the value is the same text.
    return m_former && m_tag->Tag() == m_former->tag && m_value->text() == m_former->matchValue;
}

void CIgnoreImageAttributeDlg::CheckInput()
{
    // The rules apply to what the user enters; an entry as the settings hold it is taken.
    m_buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(Unchanged() || CheckIgnoreAttribute(DcmIgnoreImageList(), m_tag->Tag(), m_value->text(), std::nullopt)
                                        != IgnoreImageVerdict::Incomplete);
}

void CIgnoreImageAttributeDlg::accept()
{
    // An unchanged entry skips the rules, even if the given entry breaks them.
    if (Unchanged()) {
        QDialog::accept();
        return;
    }
    // The real filter and the former entry: the entry's own tag and value count as no duplicate.
    switch (CheckIgnoreAttribute(m_filter, m_tag->Tag(), m_value->text(), m_former)) {
    case IgnoreImageVerdict::Incomplete:
        // Incomplete: the dialog stays open without a message.
        return;
    case IgnoreImageVerdict::Duplicate:
        ShowMessageBox(this, QMessageBox::NoIcon, Text("page2_ignoreimages_attributedlg_error_tagexists"));
        return;
    case IgnoreImageVerdict::Accepted:
        QDialog::accept();
        return;
    }
}

} // namespace tarnwick::app
