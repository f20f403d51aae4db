/*
 * Edits an extension filter list in a CListEditor. m_entries is the ListEditorLogic the rows show,
 * m_list is the list handed back, and m_given keeps the entries as given. Each add, edit, remove
 * or reset changes m_entries, then Store rebuilds m_list from it and Fill redraws the rows, so the
 * entry dialog's duplicate check always sees the current list. accept then rewrites m_list in the
 * order the rows show, if the user sorted them or the entries changed.
 */
#include "options/ExtensionFilterListDlg.h"
#include "options/OptionsPage.h"

#include "options/ExtensionFilterDlg.h"
#include "options/ExtensionFilterLogic.h"
#include "options/ListEditor.h"
#include "options/OptionsTexts.h"

#include "Controls/CSortedXListCtrl.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QVBoxLayout>

namespace tarnwick::app {

CExtensionFilterListDlg::CExtensionFilterListDlg(const CTarnwickLanguage* language, const CExtensionFilterList& list,
                                                 QWidget* parent)
    : QDialog(parent), m_language(language), m_list(list), m_entries(ExtensionFilterListLogic(list)),
      m_given(list.GetFilters().begin(), list.GetFilters().end())
{
    setObjectName(QStringLiteral("extensionFilterListDlg"));
    auto* layout = new QVBoxLayout(this);
    m_editor = new CListEditor(language, CListEditor::Add | CListEditor::Remove | CListEditor::Reset, this);
    m_editor->setObjectName(QStringLiteral("extensions"));
    m_editor->SetResetQuestionKey(QStringLiteral("page2_extensionfilter_confirmreset"));
    layout->addWidget(m_editor, 1);
    m_buttons = AddDialogButtons(this);
    layout->addWidget(m_buttons);

    // Any click on a header counts as sorting, and the flag is never cleared.
    connect(m_editor->List()->horizontalHeader(), &QHeaderView::sectionClicked, this, [this] { m_sorted = true; });
    connect(m_editor, &CListEditor::addRequested, this, &CExtensionFilterListDlg::Add);
    connect(m_editor, &CListEditor::editRequested, this, &CExtensionFilterListDlg::OpenEntry);
    connect(m_editor, &CListEditor::removeRequested, this, &CExtensionFilterListDlg::Remove);
    connect(m_editor, &CListEditor::resetRequested, this, [this] {
        // A fresh list set to its defaults replaces every entry; the rows are then shown with
        // nothing selected.
        CExtensionFilterList defaults;
        defaults.SetDefaults();
        m_entries = ExtensionFilterListLogic(defaults);
        Store();
        Fill();
    });
    UpdateTexts();
    // At least wide enough for the editor's columns plus margins, and 360 pixels high.
    resize(sizeHint().expandedTo(QSize(m_editor->PreferredWidth() + 24, 360)));
}

void CExtensionFilterListDlg::UpdateTexts()
{
    const OptionsTexts text(m_language);
    setWindowTitle(text("page2_extensionlistdlg_title"));
    TextDialogButtons(m_buttons, m_language);
    m_editor->UpdateTexts();
    m_editor->SetEmptyMessage(text("page2_extensionfilter_emptymessage"));
    m_editor->SetColumns({{text("page2_extensionfilter_col_extension"), 100},
                          {text("page2_extensionfilter_col_description"), 150}},
                         EXTENSION);
    // Keeps the selection while the columns are relabeled.
    Fill(m_editor->SelectedEntries());
}

void CExtensionFilterListDlg::Fill(const std::vector<std::size_t>& select)
{
    std::vector<ListEditorRow> rows;
    // Rows follow the order of m_entries; a sorted view may show them in another order, which
    // accept reads back.
    for (const CExtensionFilter& filter : m_entries.Records())
        rows.push_back({{filter.extension}, {filter.description}});
    m_editor->SetRows(rows, select);
}

void CExtensionFilterListDlg::Store()
{
    // Rebuilds the returned list from the entries in their current order.
    m_list = ExtensionFiltersInOrder(m_entries.Records());
}

void CExtensionFilterListDlg::Add()
{
    // No index means a new entry.
    OpenEntry(std::nullopt);
}

void CExtensionFilterListDlg::EditSelected()
{
    m_editor->RequestEdit();
}

void CExtensionFilterListDlg::OpenEntry(std::optional<std::size_t> index)
{
    // The factory makes an entry dialog for the entry at index (or none); the callback receives
    // the entry's place after the change, so Store and Fill can select it.
    OpenListEntry(
        m_entries, index,
        [this](const std::optional<CExtensionFilter>& entry) {
            // m_list is current because every change calls Store, so the dialog refuses an
            // extension added earlier in this session.
            return new CExtensionFilterDlg(m_language, m_list, entry, this);
        },
        [this](std::size_t place) {
            Store();
            Fill({place});
        });
}

void CExtensionFilterListDlg::RemoveSelected()
{
    m_editor->RequestRemove();
}

void CExtensionFilterListDlg::Remove(const std::vector<std::size_t>& indexes)
{
    // Removes the entries, updates the list, and redraws the rows with nothing selected.
    m_entries.Remove(indexes);
    Store();
    Fill();
}

void CExtensionFilterListDlg::Reset()
{
    m_editor->RequestReset();
}

void CExtensionFilterListDlg::accept()
{
    // The stored order follows the sorting the user chose.
    if (!m_entries.Records().empty() && (m_sorted || m_entries.Records() != m_given)) {
        std::vector<CExtensionFilter> shown;
        // Maps each shown row to the index of its entry in m_entries.
        for (std::size_t entry : m_editor->EntriesInRowOrder())
            shown.push_back(m_entries.Records()[entry]);
        m_list = ExtensionFiltersInOrder(shown);
    }
    QDialog::accept();
}

} // namespace tarnwick::app
