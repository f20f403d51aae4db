/*
 * A modal editor for one attribute action: a tag field, a combo of action types and a value edit.
 * Every change of the three runs CheckInput, which titles and enables the value box for the chosen
 * type and enables OK only for complete input or an untouched existing action. accept repeats the
 * duplicate and value checks and keeps the action in its stored form in m_accepted; Record returns
 * that once it is set, otherwise the live input. Every text comes from UpdateTexts, which the
 * constructor calls last.
 */
#include "options/AttributeActionDlg.h"
#include "options/OptionsPage.h"

#include "options/AttributeActionLogic.h"
#include "options/OptionValueCheck.h"
#include "options/TagField.h"
#include "dialogs/MessageBox.h"

#include "Language/TarnwickLanguage.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace tarnwick::app {

CAttributeActionDlg::CAttributeActionDlg(const CTarnwickLanguage* language, const DcmAttributeActionList& list,
                                         const std::optional<DcmAttributeAction>& editing, QWidget* parent)
    : QDialog(parent), m_language(language), m_list(list), m_former(editing)
{
    setObjectName(QStringLiteral("attributeActionDlg"));
    auto* tagBox = new QGroupBox(this);
    m_tagBox = tagBox;
    m_tag = new TagField(language,
                         {QStringLiteral("page6_attributedlg_commontag"), QStringLiteral("page6_attributedlg_userdefined"),
                          QStringLiteral("page6_attributedlg_group"), QStringLiteral("page6_attributedlg_element")},
                         tagBox);
    (new QVBoxLayout(tagBox))->addWidget(m_tag);
    auto* typeBox = new QGroupBox(this);
    m_typeBox = typeBox;
    m_type = new QComboBox(typeBox);
    m_type->setObjectName(QStringLiteral("typeCombo"));
    // One item per type from ADDTAG to ADDHOSTNAME, the type as item data; index -1 leaves a new
    // action with no type chosen.
    for (int type = DcmAttributeAction::ADDTAG; type <= DcmAttributeAction::ADDHOSTNAME; ++type)
        m_type->addItem(QString(), type);
    m_type->setCurrentIndex(-1);
    (new QVBoxLayout(typeBox))->addWidget(m_type);
    m_valueBox = new QGroupBox(this);
    m_value = new QLineEdit(m_valueBox);
    m_value->setObjectName(QStringLiteral("valueEdit"));
    (new QVBoxLayout(m_valueBox))->addWidget(m_value);
    m_buttons = AddDialogButtons(this);
    auto* layout = new QVBoxLayout(this);
    MakeSmallDialog(this);
    layout->addWidget(tagBox);
    layout->addWidget(typeBox);
    layout->addWidget(m_valueBox);
    layout->addStretch();
    layout->addWidget(m_buttons);
    // A strut, not a minimum width: a widget's minimum of its own would replace what its texts
    // need, so longer texts or a larger scale would be cut.
    layout->addStrut(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 50);

    // The edited action is filled in before the signals are connected, so loading it does not run
    // CheckInput early; UpdateTexts runs it once afterwards.
    if (editing) {
        m_tag->SetTag(editing->tag);
        // findData gives -1 for a type outside the combo, which leaves no type chosen.
        m_type->setCurrentIndex(m_type->findData(editing->type));
        m_value->setText(editing->value);
    }
    connect(m_tag, &TagField::changed, this, &CAttributeActionDlg::CheckInput);
    connect(m_type, &QComboBox::currentIndexChanged, this, &CAttributeActionDlg::CheckInput);
    connect(m_value, &QLineEdit::textChanged, this, &CAttributeActionDlg::CheckInput);
    UpdateTexts();
}

void CAttributeActionDlg::UpdateTexts()
{
    setWindowTitle(Text("page6_attributedlg_title"));
    m_tagBox->setTitle(Text("page6_attributedlg_attribute"));
    m_tag->UpdateTexts();
    m_typeBox->setTitle(Text("page6_attributedlg_action"));
    for (int i = 0; i < m_type->count(); ++i)
        m_type->setItemText(i, m_language != nullptr ? m_language->GetText(AttributeActionTypeKey(m_type->itemData(i).toInt()))
                                                     : QString());
    TextDialogButtons(m_buttons, m_language);
    CheckInput(); // the value box's title follows the action
}

QString CAttributeActionDlg::Text(const char* key) const
{
    // Without a language every text is empty.
    return m_language != nullptr ? m_language->GetText(QString::fromLatin1(key)) : QString();
}

DcmAttributeAction CAttributeActionDlg::Record() const
{
    // After OK the stored form is returned, which can differ from the typed value.
    if (m_accepted)
        return *m_accepted;
    const std::optional<DcmTagKey> tag = m_tag->Tag();
    const QVariant type = m_type->currentData();
    // value_or puts the no-tag marker in for an incomplete or refused tag field; an unchosen type
    // gives -1.
    return DcmAttributeAction(type.isValid() ? type.toInt() : -1, tag.value_or(DcmTagKey(0xffff, 0xffff)),
                              m_value->text());
}

void CAttributeActionDlg::CheckInput()
{
    const QVariant typeData = m_type->currentData();
    const int type = typeData.isValid() ? typeData.toInt() : -1;
    // Example: REPLACETAGFROMTAG titles the box as a source; DELETETAG, ADDUSERNAME and
    // ADDHOSTNAME disable the edit because they take no value.
    m_valueBox->setTitle(AttributeActionValueIsTag(type) ? Text("page6_attributedlg_source")
                                                         : Text("page6_attributedlg_value"));
    m_value->setEnabled(AttributeActionUsesValue(type));
    // The rules apply to what the user enters; an action as the settings hold it is taken.
    m_buttons->button(QDialogButtonBox::Ok)
        ->setEnabled(Unchanged() || AttributeActionComplete({m_tag->Tag(), type, m_value->text()}));
}

bool CAttributeActionDlg::Unchanged() const
{
    // A value typed again, even as it stood, is a value typed now: checked and stored anew.
    const DcmAttributeAction action = Record();
    // isModified is set by typing, not by the setText in the constructor, so the loaded value
    // counts as untouched until the user types in it. A new action, with no m_former, is never
    // unchanged. The tag is compared through the field itself, because Record replaces an
    // incomplete tag with the marker.
    return m_former && !m_value->isModified() && m_tag->Tag() == m_former->tag && action.type == m_former->type
           && action.value == m_former->value;
}

void CAttributeActionDlg::accept()
{
    // An untouched action goes back as read, without the checks below, so it is kept even where
    // they would refuse it.
    if (Unchanged()) {
        QDialog::accept();
        return;
    }
    const DcmAttributeAction action = Record();
    const AttributeActionInput input{m_tag->Tag(), action.type, action.value};
    // Passing the former tag lets an edited action keep its own tag without being counted as a
    // duplicate.
    switch (CheckAttributeAction(m_list, input, m_former ? std::optional<DcmTagKey>(m_former->tag) : std::nullopt)) {
    case AttributeActionVerdict::Incomplete:
        // No message here: CheckInput already keeps OK disabled for such input.
        return;
    case AttributeActionVerdict::Duplicate:
        ShowMessageBox(this, QMessageBox::NoIcon, Text("page6_attributedlg_error_tagexists"));
        return;
    case AttributeActionVerdict::Accepted:
        break;
    }
    // The value goes into every sent instance: the same refusals as a value typed on the
    // wizard's pages, named here; the dialog stays open on it.
    QString stored;
    // An empty text means the value is taken and its stored form has been written into stored; the
    // last argument tells whether an existing action is edited.
    if (const QString refused = RefusedActionValue(m_language, action, stored, m_former.has_value());
        !refused.isEmpty()) {
        ShowMessageBox(this, QMessageBox::Warning, refused);
        m_value->setFocus();
        m_value->selectAll();
        return;
    }
    // The stored value, not the typed one, goes into the result.
    m_accepted = DcmAttributeAction(action.type, action.tag, stored);
    QDialog::accept();
}

} // namespace tarnwick::app
