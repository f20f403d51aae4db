/*
 * A dialog around a CListEditor that shows the attribute actions of a DcmAttributeList and edits
 * them through ListEditorLogic. The editor's add, edit, remove and reset signals reach handlers
 * that change m_actions, write it back into m_list with Store, and refill the rows. The public
 * Add, EditSelected, RemoveSelected and Reset only forward to the editor, so its rules and
 * question apply. Store runs before Fill after each change, so m_list, which Record returns and
 * the action dialog checks duplicates against, matches the rows.
 */
#include "options/AttributeActionListDlg.h"
#include "options/OptionsPage.h"

#include "options/AttributeActionDlg.h"
#include "options/AttributeActionLogic.h"
#include "options/ListEditor.h"
#include "options/OptionsTexts.h"

#include "Dicom/Settings/ParseTagKey.h"

#include <dcmtk/dcmdata/dctag.h>

#include <QDialogButtonBox>
#include <QVBoxLayout>

namespace tarnwick::app {

CAttributeActionListDlg::CAttributeActionListDlg(const CTarnwickLanguage* language, const DcmAttributeList& list,
                                                 QWidget* parent)
    : QDialog(parent), m_language(language), m_list(list), m_actions(AttributeActionListLogic(list.GetActionList()))
{
    setObjectName(QStringLiteral("attributeActionListDlg"));
    auto* layout = new QVBoxLayout(this);
    m_editor = new CListEditor(language, CListEditor::Add | CListEditor::Remove | CListEditor::Reset, this);
    m_editor->setObjectName(QStringLiteral("actions"));
    m_editor->SetResetQuestionKey(QStringLiteral("page6_attribute_confirmreset"));
    // Remove, like Edit, takes exactly one action.
    m_editor->SetRemoveRule([](const std::vector<std::size_t>& entries) { return entries.size() == 1; });
    layout->addWidget(m_editor, 1);
    m_buttons = AddDialogButtons(this);
    layout->addWidget(m_buttons);

    connect(m_editor, &CListEditor::addRequested, this, &CAttributeActionListDlg::Add);
    connect(m_editor, &CListEditor::editRequested, this, &CAttributeActionListDlg::OpenEntry);
    connect(m_editor, &CListEditor::removeRequested, this, &CAttributeActionListDlg::Remove);
    connect(m_editor, &CListEditor::resetRequested, this, [this] {
        m_actions.Reset();
        // The emptied list is stored before the rows are refilled.
        Store();
        Fill();
    });
    UpdateTexts();
    // At least the editor's preferred width plus 24 pixels and 400 pixels high, larger if the
    // contents ask for more.
    resize(sizeHint().expandedTo(QSize(m_editor->PreferredWidth() + 24, 400)));
}

void CAttributeActionListDlg::UpdateTexts()
{
    const OptionsTexts text(m_language);
    setWindowTitle(text("page6_attribute_title"));
    TextDialogButtons(m_buttons, m_language);
    m_editor->UpdateTexts();
    m_editor->SetEmptyMessage(text("page6_attribute_emptymessage"));
    m_editor->SetColumns({{text("page6_attribute_tag"), 120},
                          {text("page6_attribute_tagname"), 120},
                          {text("page6_attribute_action"), 150},
                          {text("page6_attribute_value"), 150}},
                         TAG);
    // The selection is kept across a change of language.
    Fill(m_editor->SelectedEntries());
}

void CAttributeActionListDlg::Fill(const std::vector<std::size_t>& select)
{
    const OptionsTexts text(m_language);
    std::vector<ListEditorRow> rows;
    for (const DcmAttributeAction& action : m_actions.Records()) {
        const QString typeKey = AttributeActionTypeKey(action.type);
        rows.push_back({{TagKeyToText(action.tag)},
                        {QString::fromLatin1(DcmTag(action.tag).getTagName())},
                        {typeKey.isEmpty() ? text("page6_attribute_unknownaction") : text(typeKey.toLatin1().constData())},
                        {action.value}});
    }
    m_editor->SetRows(rows, select);
}

void CAttributeActionListDlg::Store()
{
    // The list is rebuilt in the editor's order, which is the order of execution.
    m_list.GetActionList() = AttributeActionsInOrder(m_actions.Records());
}

void CAttributeActionListDlg::Add()
{
    OpenEntry(std::nullopt);
}

void CAttributeActionListDlg::EditSelected()
{
    m_editor->RequestEdit();
}

void CAttributeActionListDlg::OpenEntry(std::optional<std::size_t> index)
{
    OpenListEntry(
        m_actions, index,
        [this](const std::optional<DcmAttributeAction>& action) {
            // The dialog gets the stored list, so its duplicate check sees every action as it
            // stands.
            return new CAttributeActionDlg(m_language, m_list.GetActionList(), action, this);
        },
        [this](std::size_t place) {
            // The added or edited row, at place, is selected again after the refill.
            Store();
            Fill({place});
        });
}

void CAttributeActionListDlg::RemoveSelected()
{
    m_editor->RequestRemove();
}

void CAttributeActionListDlg::Remove(const std::vector<std::size_t>& indexes)
{
    m_actions.Remove(indexes);
    Store();
    // No row stays selected after a removal.
    Fill();
}

void CAttributeActionListDlg::Reset()
{
    m_editor->RequestReset();
}

} // namespace tarnwick::app
