/*
 * Edits either the PACS part or the worklist part of a private copy of the query layouts, chosen
 * by the mode. The constructor builds a list editor and the buttons, and UpdateTexts sets the
 * headings and calls Fill. Fill rebuilds every row from the layout entries and stores each entry's
 * tag in m_tags in the same order, so an editor entry index is an index into m_tags. Each tick
 * arrives in Tick, which changes the layout through the QueryLayoutLogic rules and then refills
 * the list. Record hands back the whole copy.
 */
#include "options/QueryLayoutDlg.h"
#include "options/OptionsPage.h"

#include "options/ListEditor.h"
#include "options/OptionsTexts.h"
#include "options/QueryLayoutLogic.h"
#include "dialogs/MessageBox.h"

#include "Controls/CSortedXListCtrl.h"
#include "Controls/XListModel.h"
#include "Dicom/Settings/ParseTagKey.h"

#include <dcmtk/dcmdata/dctag.h>

#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::app {

namespace {

// Means "no cell to keep". It has the same value as Fill's default argument, so Fill() selects
// nothing.
const DcmTagKey kNoTag(0xffff, 0xffff);

} // namespace

CQueryLayoutDlg::CQueryLayoutDlg(const CTarnwickLanguage* language, const DcmQueryLayout& layout, Mode mode,
                                 QWidget* parent)
    : QDialog(parent), m_language(language), m_layout(layout), m_mode(mode)
{
    setObjectName(QStringLiteral("queryLayoutDlg"));
    auto* box = new QVBoxLayout(this);
    m_editor = new CListEditor(language, 0, this);
    m_editor->setObjectName(QStringLiteral("keys"));
    // Fill selects at most one entry, the one that was ticked.
    m_editor->List()->setSelectionMode(QAbstractItemView::SingleSelection);
    box->addWidget(m_editor, 1);
    m_buttons = AddDialogButtons(this);
    box->addWidget(m_buttons);
    // The editor reports the entry index, the column and the new state. Tick treats the index as a
    // position in m_tags.
    connect(m_editor, &CListEditor::checkToggled, this, &CQueryLayoutDlg::Tick);
    UpdateTexts();
    // At least as wide as the editor's preferred width plus 24, and at least 480 high.
    resize(sizeHint().expandedTo(QSize(m_editor->PreferredWidth() + 24, 480)));
}

void CQueryLayoutDlg::UpdateTexts()
{
    const OptionsTexts text(m_language);
    // The mode picks the title, because the same dialog serves both layouts.
    setWindowTitle(text(m_mode == PACS ? "page4_querylayout_pacsquery_title" : "page4_querylayout_worklist_title"));
    TextDialogButtons(m_buttons, m_language);
    m_editor->UpdateTexts();
    m_editor->SetEmptyMessage(text("page6_attribute_emptymessage"));
    using Kind = ListEditorColumn::Kind;
    // A heading click sorts the rows until the next tick, which shows the layout order again.
    m_editor->SetColumns({{text("page4_querylayout_tag"), 80},
                          {text("page4_querylayout_tagname"), 180},
                          {text("page4_querylayout_enabled"), 80, Kind::Toggle, Qt::AlignCenter},
                          {text("page4_querylayout_default"), 80, Kind::Toggle, Qt::AlignCenter},
                          {text("page4_querylayout_comment"), 153}},
                         TAG, false);
    // Called without a tag, so a change of language also rebuilds the rows and drops the
    // selection.
    Fill();
}

// Tick and Fill both go through this, so they always read and write the same part of the copy.
// Only the constructor sets m_mode.
DcmBaseQueryLayout& CQueryLayoutDlg::Layout()
{
    if (m_mode == PACS)
        return m_layout.GetPacsLayout();
    return m_layout.GetWorklistLayout();
}

int CQueryLayoutDlg::RowOf(const DcmTagKey& tag) const
{
    const auto it = std::find(m_tags.begin(), m_tags.end(), tag);
    // Entry index and shown row can differ while a heading sort is active. For example, the tag at
    // index 2 in the layout may be shown in row 0.
    return it == m_tags.end() ? -1 : m_editor->RowOfEntry(static_cast<std::size_t>(it - m_tags.begin()));
}

void CQueryLayoutDlg::Fill(const DcmTagKey& current, int column)
{
    // Rebuilt in step with the rows, so editor entry i always stands for tag m_tags[i].
    m_tags.clear();
    std::vector<ListEditorRow> rows;
    for (const DcmQueryLayoutEntry& entry : Layout().GetEntries()) {
        m_tags.push_back(entry.tag);
        // A key that is not sent is shown grey; a critical key is always sent: no tick to take away.
        const QColor grey = !entry.enabled && !entry.critical ? QColor(128, 128, 128) : QColor();
        ListEditorCell enabled;
        enabled.checked = entry.enabled;
        // A critical key shows no tick box in the enabled column, so it cannot be switched off.
        enabled.noBox = entry.critical;
        // The cells follow the Column enum: tag, name, enabled, apply (the entry's default flag),
        // then comment.
        rows.push_back({{TagKeyToText(entry.tag), false, false, grey},
                        {QString::fromLatin1(DcmTag(entry.tag).getTagName()), false, false, grey},
                        enabled,
                        {{}, entry.isDefault},
                        {QueryLayoutComment(entry.tag)}});
    }
    const auto kept = std::find(m_tags.begin(), m_tags.end(), current);
    std::vector<std::size_t> select;
    // A tag that is no longer in the layout, or kNoTag, leaves nothing selected.
    if (current != kNoTag && kept != m_tags.end())
        select.push_back(static_cast<std::size_t>(kept - m_tags.begin()));
    m_editor->SetRows(rows, select);
    // The shown row of the kept entry, or -1 when nothing was selected.
    const int row = select.empty() ? -1 : m_editor->RowOfEntry(select.front());
    // NoUpdate moves only the keyboard focus to the ticked column's cell. The selection that
    // SetRows made is left as it is.
    if (row >= 0)
        m_editor->List()->selectionModel()->setCurrentIndex(m_editor->List()->GetModel()->index(row, column),
                                                            QItemSelectionModel::NoUpdate);
}

void CQueryLayoutDlg::Tick(std::size_t entry, int column, bool checked)
{
    // Ignores stale indices, the placeholder tag, and clicks in any column other than the two
    // toggle columns.
    if (entry >= m_tags.size() || m_tags[entry] == kNoTag || (column != ENABLED && column != APPLY))
        return;
    const DcmTagKey tag = m_tags[entry];
    if (column == ENABLED) {
        // Switching a key off can also clear other flags; QueryLayoutSetEnabled decides which.
        QueryLayoutSetEnabled(Layout(), tag, checked);
    } else if (!checked || !QueryLayoutApplyNeedsConfirmation(tag)
               || ShowMessageBox(this, QMessageBox::Warning, OptionsTexts(m_language)("page4_querylayout_criticalattribute"),
                                 QMessageBox::Yes | QMessageBox::No)
                      == QMessageBox::Yes) {
        // Reached when the tick is removed, when the key needs no confirmation, or when the user
        // answered Yes.
        QueryLayoutSetApply(Layout(), tag, checked);
    } // No: the tick goes again below, nothing changes.
    // Always refills from the layout. After a No the box shows the unchanged value again, and any
    // heading sort is replaced by layout order.
    Fill(tag, column);
}

} // namespace tarnwick::app
