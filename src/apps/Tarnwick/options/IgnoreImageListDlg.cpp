/*
 * Edits a copy of a DcmIgnoreImageList in two panes, SOP class UIDs and attributes, each with a
 * switch and a CListEditor backed by its own ListEditorLogic. Every change goes into the logic,
 * then Store writes both lists into m_filter and the pane is filled anew, so the entry dialogs
 * always check against the current filter. The switches only enable or disable their editors;
 * Record copies m_filter and takes both flags from the checkboxes. Commands on a list that is
 * switched off do nothing.
 */
#include "options/IgnoreImageListDlg.h"
#include "options/OptionsPage.h"

#include "options/IgnoreImageAttributeDlg.h"
#include "options/IgnoreImageLogic.h"
#include "options/IgnoreImageSopClassDlg.h"
#include "options/ListEditor.h"
#include "options/OptionsTexts.h"

#include "Dicom/Settings/ParseTagKey.h"

#include <dcmtk/dcmdata/dctag.h>

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QVBoxLayout>

namespace tarnwick::app {

namespace {

// The remove rule of both editors: true only for a selection of exactly one entry.
bool ExactlyOne(const std::vector<std::size_t>& entries)
{
    return entries.size() == 1;
}

} // namespace

CIgnoreImageListDlg::CIgnoreImageListDlg(const CTarnwickLanguage* language, const DcmIgnoreImageList& filter,
                                         QWidget* parent)
    : QDialog(parent),
      m_language(language),
      m_filter(filter),
      m_sopClasses(IgnoreSopClassListLogic(filter)),
      m_attributes(IgnoreAttributeListLogic(filter))
{
    setObjectName(QStringLiteral("ignoreImageListDlg"));
    auto* layout = new QVBoxLayout(this);
    // BuildPane sets m_sopBox and m_sopCheck through its reference parameters, so the layout below
    // can only add them after this call.
    m_sopEditor = BuildPane(m_sopBox, m_sopCheck, QStringLiteral("sop"), "page2_ignoreimages_sop_confirmreset");
    m_attributeEditor = BuildPane(m_attributeBox, m_attributeCheck, QStringLiteral("attribute"),
                                  "page2_ignoreimages_attributes_confirmreset");
    layout->addWidget(m_sopBox, 1);
    layout->addWidget(m_attributeBox, 1);
    m_buttons = AddDialogButtons(this);
    layout->addWidget(m_buttons);

    // Each editor starts enabled only if its list is switched on in the given filter.
    m_sopCheck->setChecked(m_filter.checkSopClasses);
    m_attributeCheck->setChecked(m_filter.checkAttributes);
    m_sopEditor->setEnabled(m_filter.checkSopClasses);
    m_attributeEditor->setEnabled(m_filter.checkAttributes);
    // Switching a list off only disables it; its entries stay.
    connect(m_sopCheck, &QCheckBox::toggled, m_sopEditor, &QWidget::setEnabled);
    connect(m_attributeCheck, &QCheckBox::toggled, m_attributeEditor, &QWidget::setEnabled);

    connect(m_sopEditor, &CListEditor::addRequested, this, &CIgnoreImageListDlg::AddSopClass);
    connect(m_sopEditor, &CListEditor::editRequested, this, &CIgnoreImageListDlg::OpenSopClass);
    connect(m_attributeEditor, &CListEditor::addRequested, this, &CIgnoreImageListDlg::AddAttribute);
    connect(m_attributeEditor, &CListEditor::editRequested, this, &CIgnoreImageListDlg::OpenAttribute);
    // Remove and Reset of either list: the list changes, the filter follows, the list is shown anew.
    const auto removeAndReset = [this](CListEditor* editor, auto& list, auto fill) {
        connect(editor, &CListEditor::removeRequested, this, [this, &list, fill](const std::vector<std::size_t>& indexes) {
            // Removes, writes both lists into the filter, and fills the pane with nothing
            // selected.
            list.Remove(indexes);
            Store();
            (this->*fill)({});
        });
        connect(editor, &CListEditor::resetRequested, this, [this, &list, fill] {
            // The logic's own Reset, then the filter and the pane follow as for Remove.
            list.Reset();
            Store();
            (this->*fill)({});
        });
    };
    removeAndReset(m_sopEditor, m_sopClasses, &CIgnoreImageListDlg::FillSopClasses);
    removeAndReset(m_attributeEditor, m_attributes, &CIgnoreImageListDlg::FillAttributes);
    UpdateTexts();
    // Wide enough for the wider of the two editors plus margins, and at least 520 pixels high.
    resize(sizeHint().expandedTo(
        QSize(std::max(m_sopEditor->PreferredWidth(), m_attributeEditor->PreferredWidth()) + 48, 520)));
}

CListEditor* CIgnoreImageListDlg::BuildPane(QGroupBox*& box, QCheckBox*& check, const QString& name,
                                            const char* resetKey)
{
    // Box and check are written back through the references into the caller's members.
    box = new QGroupBox(this);
    check = new QCheckBox(box);
    check->setObjectName(name + QStringLiteral("Check"));
    auto* editor = new CListEditor(m_language, CListEditor::Add | CListEditor::Remove | CListEditor::Reset, box);
    editor->setObjectName(name + QStringLiteral("List"));
    editor->SetResetQuestionKey(QString::fromLatin1(resetKey));
    // Remove, like Edit, takes exactly one entry.
    editor->SetRemoveRule(ExactlyOne);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(check);
    layout->addWidget(editor, 1);
    return editor;
}

void CIgnoreImageListDlg::UpdateTexts()
{
    const OptionsTexts text(m_language);
    setWindowTitle(text("page2_ignoreimages_title"));
    TextDialogButtons(m_buttons, m_language);
    m_sopBox->setTitle(text("page2_ignoreimages_sop"));
    m_attributeBox->setTitle(text("page2_ignoreimages_attribute"));
    m_sopCheck->setText(text("page2_ignoreimages_ignoresop"));
    m_attributeCheck->setText(text("page2_ignoreimages_ignoreattributes"));
    m_sopEditor->UpdateTexts();
    m_sopEditor->SetEmptyMessage(text("page2_ignoreimages_sop_emptymessage"));
    m_sopEditor->SetColumns({{text("page2_ignoreimages_sop_col_sop"), 200}, {text("page2_ignoreimages_sop_col_uid"), 180}},
                            SOP_NAME);
    // Refilled with the previous selection kept, so relabeling loses no selection.
    FillSopClasses(m_sopEditor->SelectedEntries());
    m_attributeEditor->UpdateTexts();
    m_attributeEditor->SetEmptyMessage(text("page2_ignoreimages_attributes_emptymessage"));
    m_attributeEditor->SetColumns({{text("page2_ignoreimages_attributes_col_tag"), 100},
                                   {text("page2_ignoreimages_attributes_col_tagname"), 120},
                                   {text("page2_ignoreimages_attributes_col_value"), 150}},
                                  ATTRIBUTE_TAG);
    FillAttributes(m_attributeEditor->SelectedEntries());
}

void CIgnoreImageListDlg::FillSopClasses(const std::vector<std::size_t>& select)
{
    std::vector<ListEditorRow> rows;
    for (const QString& uid : m_sopClasses.Records())
        rows.push_back({{IgnoreImageSopClassName(uid, m_language)}, {uid}});
    m_sopEditor->SetRows(rows, select);
}

void CIgnoreImageListDlg::FillAttributes(const std::vector<std::size_t>& select)
{
    std::vector<ListEditorRow> rows;
    for (const DcmIgnoreAttribute& entry : m_attributes.Records())
        rows.push_back({{TagKeyToText(entry.tag)},
                        {QString::fromLatin1(DcmTag(entry.tag).getTagName())},
                        {entry.matchValue}});
    m_attributeEditor->SetRows(rows, select);
}

void CIgnoreImageListDlg::Store()
{
    // Both lists are written each time, whichever pane changed.
    SetIgnoreSopClasses(m_filter, m_sopClasses.Records());
    SetIgnoreAttributes(m_filter, m_attributes.Records());
}

DcmIgnoreImageList CIgnoreImageListDlg::Record() const
{
    // A copy, so Record can stay const; the switch states reach the filter only here.
    DcmIgnoreImageList filter = m_filter;
    filter.checkSopClasses = m_sopCheck->isChecked();
    filter.checkAttributes = m_attributeCheck->isChecked();
    return filter;
}

void CIgnoreImageListDlg::OpenSopClass(std::optional<std::size_t> index)
{
    // A list switched off takes no add or edit, even from a call that bypasses the disabled
    // editor.
    if (!m_sopCheck->isChecked())
        return;
    OpenListEntry(
        m_sopClasses, index,
        [this](const std::optional<QString>& uid) { return new CIgnoreImageSopClassDlg(m_language, m_filter, uid, this); },
        [this](std::size_t place) {
            // The entry's new place is selected after filling.
            Store();
            FillSopClasses({place});
        });
}

void CIgnoreImageListDlg::OpenAttribute(std::optional<std::size_t> index)
{
    if (!m_attributeCheck->isChecked())
        return;
    OpenListEntry(
        m_attributes, index,
        [this](const std::optional<DcmIgnoreAttribute>& entry) {
            return new CIgnoreImageAttributeDlg(m_language, m_filter, entry, this);
        },
        [this](std::size_t place) {
            Store();
            FillAttributes({place});
        });
}

// The commands of the buttons and keys, for callers without them; a list switched off takes none.
void CIgnoreImageListDlg::AddSopClass()
{
    // The check of the switch is done in OpenSopClass.
    OpenSopClass(std::nullopt);
}

void CIgnoreImageListDlg::EditSopClass()
{
    // Like every command below, it does nothing while its list is switched off.
    if (m_sopCheck->isChecked())
        m_sopEditor->RequestEdit();
}

void CIgnoreImageListDlg::RemoveSopClass()
{
    if (m_sopCheck->isChecked())
        m_sopEditor->RequestRemove();
}

void CIgnoreImageListDlg::ResetSopClasses()
{
    if (m_sopCheck->isChecked())
        m_sopEditor->RequestReset();
}

void CIgnoreImageListDlg::AddAttribute()
{
    // The check of the switch is done in OpenAttribute.
    OpenAttribute(std::nullopt);
}

void CIgnoreImageListDlg::EditAttribute()
{
    if (m_attributeCheck->isChecked())
        m_attributeEditor->RequestEdit();
}

void CIgnoreImageListDlg::RemoveAttribute()
{
    if (m_attributeCheck->isChecked())
        m_attributeEditor->RequestRemove();
}

void CIgnoreImageListDlg::ResetAttributes()
{
    if (m_attributeCheck->isChecked())
        m_attributeEditor->RequestReset();
}

} // namespace tarnwick::app
