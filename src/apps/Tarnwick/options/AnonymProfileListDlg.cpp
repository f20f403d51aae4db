/*
 * Edits a copy of the anonymisation-profile list in a CListEditor with an active tick column and a
 * name column. Add runs CAnonymProfileAddDlg, then opens its result in CAnonymProfileDlg as a new
 * profile. Edit opens the chosen profile in that dialog. Both results go through OpenProfile into
 * the copy. After every change Fill rebuilds the rows from the copy, keeps the selection by
 * profile id, and enables OK only while a profile is active. accept applies the same rule.
 */
#include "options/AnonymProfileListDlg.h"
#include "options/OptionsPage.h"

#include "options/AnonymProfileAddDlg.h"
#include "options/AnonymProfileDlg.h"
#include "options/AnonymProfileLogic.h"
#include "options/ListEditor.h"
#include "options/OptionsTexts.h"

#include <QDialogButtonBox>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::app {

CAnonymProfileListDlg::CAnonymProfileListDlg(const CTarnwickLanguage* language, const DcmAnonymProfileList& list,
                                             QWidget* parent)
    : QDialog(parent), m_language(language), m_list(list)
{
    setObjectName(QStringLiteral("anonymProfileListDlg"));
    m_box = new QGroupBox(this);
    // The editor sits in the group box, whose title is set by UpdateTexts.
    m_editor = new CListEditor(language, CListEditor::Add | CListEditor::Remove | CListEditor::Reset, m_box);
    m_editor->setObjectName(QStringLiteral("profiles"));
    m_editor->SetResetQuestionKey(QStringLiteral("page3_anonymize_addprofile_confirmreset"));
    // Exactly one profile, never the one in use: anonymisation must keep its rules.
    m_editor->SetRemoveRule([this](const std::vector<std::size_t>& entries) {
        return entries.size() == 1 && entries.front() < m_list.GetProfiles().size()
            && CanRemoveAnonymProfile(m_list, m_list.GetProfiles()[entries.front()].id);
    });
    auto* boxLayout = new QVBoxLayout(m_box);
    boxLayout->addWidget(m_editor);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_box, 1);
    m_buttons = AddDialogButtons(this);
    layout->addWidget(m_buttons);

    connect(m_editor, &CListEditor::addRequested, this, &CAnonymProfileListDlg::Add);
    connect(m_editor, &CListEditor::editRequested, this, &CAnonymProfileListDlg::Edit);
    connect(m_editor, &CListEditor::removeRequested, this, &CAnonymProfileListDlg::Remove);
    // The list is replaced by the default profile and shown with nothing selected.
    connect(m_editor, &CListEditor::resetRequested, this, [this] {
        m_list.CreateDefaultProfile();
        Fill();
    });
    connect(m_editor, &CListEditor::checkToggled, this, [this](std::size_t entry, int column, bool checked) {
        // Only the active column's ticks act; any other toggled column is ignored.
        if (column == ACTIVE)
            Tick(entry, checked);
    });
    UpdateTexts();
    // At least wide enough for the editor's preferred width plus 48, and at least 320 high.
    resize(sizeHint().expandedTo(QSize(m_editor->PreferredWidth() + 48, 320)));
}

void CAnonymProfileListDlg::UpdateTexts()
{
    const OptionsTexts text(m_language);
    setWindowTitle(text("page3_anonymize_title"));
    m_box->setTitle(text("page3_anonymize_profiles"));
    TextDialogButtons(m_buttons, m_language);
    m_editor->UpdateTexts();
    m_editor->SetEmptyMessage(text("page3_anonymize_emptymessage"));
    m_editor->SetColumns({{text("page3_anonymize_active"), 50, ListEditorColumn::Kind::Toggle, Qt::AlignCenter},
                          {text("page3_anonymize_name"), 300}},
                         NAME);
    // The selection is read before the rows are rebuilt, so it survives a change of language.
    Fill(SelectedIds());
}

void CAnonymProfileListDlg::Fill(const std::vector<int>& selectIds)
{
    std::vector<ListEditorRow> rows;
    std::vector<std::size_t> select;
    const auto& profiles = m_list.GetProfiles();
    for (std::size_t i = 0; i < profiles.size(); ++i) {
        // The tick cell has no text and is ticked only for the profile whose id is the current
        // one; the second cell is the name.
        rows.push_back({{{}, profiles[i].id == m_list.currentProfileId}, {profiles[i].name}});
        if (std::find(selectIds.begin(), selectIds.end(), profiles[i].id) != selectIds.end())
            select.push_back(i);
    }
    m_editor->SetRows(rows, select);
    // OK follows whether an active profile exists, on every rebuild.
    m_buttons->button(QDialogButtonBox::Ok)->setEnabled(HasActiveAnonymProfile(m_list));
}

std::vector<int> CAnonymProfileListDlg::SelectedIds() const
{
    std::vector<int> ids;
    // Indexes past the end of the list are skipped.
    for (std::size_t entry : m_editor->SelectedEntries())
        if (entry < m_list.GetProfiles().size())
            ids.push_back(m_list.GetProfiles()[entry].id);
    return ids;
}

void CAnonymProfileListDlg::Tick(std::size_t index, bool checked)
{
    // The tick moves by ticking another profile only; unticking the one in use ticks it again.
    if (checked && index < m_list.GetProfiles().size())
        SetActiveAnonymProfile(m_list, m_list.GetProfiles()[index].id);
    // Rebuilt even when nothing changed, so an unticked active profile shows its tick again.
    Fill(SelectedIds());
}

void CAnonymProfileListDlg::OpenProfile(const DcmAnonymProfile& profile, std::optional<int> id)
{
    // With an id, the edited profile replaces that one and is forced to keep its id; without one
    // it is added and AddProfile gives the new id. Either way that profile is selected after the
    // rebuild.
    OpenEntryDialog(new CAnonymProfileDlg(m_language, profile, this), [this, id](DcmAnonymProfile edited) {
        int shown = -1;
        if (id) {
            edited.id = *id;
            m_list.SetProfile(*id, edited);
            shown = *id;
        } else {
            shown = m_list.AddProfile(edited);
        }
        Fill({shown});
    });
}

void CAnonymProfileListDlg::Add()
{
    // The add dialog's record is not stored here; it goes to OpenProfile with no id, so the
    // profile dialog's result is added as a new profile.
    OpenEntryDialog(new CAnonymProfileAddDlg(m_language, &m_list, this),
                    [this](const DcmAnonymProfile& profile) { OpenProfile(profile, std::nullopt); });
}

void CAnonymProfileListDlg::EditSelected()
{
    m_editor->RequestEdit();
}

void CAnonymProfileListDlg::Edit(std::size_t index)
{
    if (index < m_list.GetProfiles().size())
        OpenProfile(m_list.GetProfiles()[index], m_list.GetProfiles()[index].id);
}

void CAnonymProfileListDlg::RemoveSelected()
{
    m_editor->RequestRemove();
}

void CAnonymProfileListDlg::Remove(const std::vector<std::size_t>& indexes)
{
    // All ids are taken before anything is removed, because each removal shifts the indexes of the
    // profiles after it.
    std::vector<int> ids;
    for (std::size_t index : indexes)
        if (index < m_list.GetProfiles().size())
            ids.push_back(m_list.GetProfiles()[index].id);
    for (int id : ids)
        RemoveAnonymProfile(m_list, id); // refuses the profile in use
    // Rebuilt with no selection.
    Fill();
}

void CAnonymProfileListDlg::Reset()
{
    m_editor->RequestReset();
}

void CAnonymProfileListDlg::accept()
{
    // Without an active profile OK does nothing, matching the disabled OK button.
    if (!HasActiveAnonymProfile(m_list))
        return;
    QDialog::accept();
}

} // namespace tarnwick::app
