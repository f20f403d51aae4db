/*
 * Builds the wizard page that shows the selected patients and studies in a tree, above a list of
 * anonymisation rows for the current node, and turns the user's edits and reset commands into new
 * values of the content tree. A change of the tree's current index commits any open edit, records
 * the node in m_currentNode, and refills m_rows and the list model through AnonymRows::Build.
 * Edits, resets and the navigation buttons all act on that current node and its level. After each
 * edit or reset, the list is refilled in place and the tree only repaints its colours. m_userSet
 * keeps typed values marked until a reset, and OnOK writes every remaining profile value into the
 * tree.
 */
#include "wizard/AnonymizationPage.h"

#include "wizard/AnonymAttributeView.h"

#include "common/RefusedValue.h"
#include "common/ShownText.h"
#include "dialogs/MessageBox.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmValueCheck.h"
#include "Language/TarnwickLanguage.h"
#include "Tools/TarnwickLog.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QStringList>
#include <QTimer>
#include <QStyle>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::app {

std::vector<AnonymColumn> CProcessPageAnonymization::PageColumns()
{
    return {AnonymColumn::Name, AnonymColumn::Tag, AnonymColumn::MediumValue, AnonymColumn::NewValue};
}

CProcessPageAnonymization::CProcessPageAnonymization(ProcessContext& context, QWidget* parent)
    : CProcessPage(context, parent), m_listModel(PageColumns())
{
    setObjectName(QStringLiteral("anonymizationPage"));
    // The profile as it was when the wizard opened; later changes of the settings do not reach it.
    if (m_context.configuration != nullptr) {
        // The profile list is copied. Without a configuration, m_hasProfile stays false and the
        // list stays empty for every node.
        m_profiles = m_context.configuration->anonymizeparams;
        // The result of GetCurrentProfile decides whether any rows are built at all.
        m_hasProfile = m_profiles.GetCurrentProfile(m_profile);
    }
    m_treeModel.SetContent(m_context.content);

    m_listModel.SetMarkNewValues(true);
    m_listModel.SetRightAligned(true);
    // Only the new-value column can be edited. Each committed text reaches OnEditEnd through the
    // handler below.
    m_listModel.SetEditable([](const AnonymAttributeRecord&, AnonymColumn column) {
        return column == AnonymColumn::NewValue;
    });
    m_listModel.SetEditHandler(
        [this](int row, AnonymColumn column, const QString& text) { return OnEditEnd(row, column, text); });

    m_treeGroup = new QGroupBox(this);
    m_tree = new QTreeView(m_treeGroup);
    m_tree->setObjectName(QStringLiteral("anonymizationTree"));
    m_tree->setModel(&m_treeModel);
    m_tree->setHeaderHidden(true);
    m_tree->setUniformRowHeights(true);
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_previous = new QToolButton(m_treeGroup);
    m_previous->setObjectName(QStringLiteral("anonymizationPrevious"));
    m_previous->setIcon(style()->standardIcon(QStyle::SP_ArrowUp));
    m_next = new QToolButton(m_treeGroup);
    m_next->setObjectName(QStringLiteral("anonymizationNext"));
    m_next->setIcon(style()->standardIcon(QStyle::SP_ArrowDown));
    for (QToolButton* button : {m_previous, m_next}) {
        button->setAutoRaise(false);
        button->setIconSize(QSize(24, 24));
        button->setMinimumSize(QSize(42, 38));
    }
    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_previous);
    buttons->addWidget(m_next);
    buttons->addStretch(1);
    auto* treeLayout = new QHBoxLayout(m_treeGroup);
    treeLayout->addWidget(m_tree, 1);
    treeLayout->addLayout(buttons);

    m_listGroup = new QGroupBox(this);
    m_list = new AnonymAttributeView(m_listGroup);
    m_list->setObjectName(QStringLiteral("anonymizationList"));
    m_list->setModel(&m_listModel);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    // The widths of the dialog's design; the tag column fits its text in the font at hand.
    const int widths[] = {195, 80, 150, 140};
    for (int column = 0; column < 4; ++column)
        m_list->setColumnWidth(column, widths[column]);
    // The tag column gets the width of the widest tag text plus three focus-frame margins and
    // eight pixels. The design width of 80 is kept when it is the larger of the two.
    const int tagWidth = m_list->fontMetrics().horizontalAdvance(QStringLiteral("(8888,8888)"))
                         + 3 * m_list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_list) + 8;
    m_list->setColumnWidth(1, std::max(widths[1], tagWidth));
    auto* listLayout = new QVBoxLayout(m_listGroup);
    listLayout->addWidget(m_list);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_treeGroup, 1);
    layout->addWidget(m_listGroup, 1);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("anonymizationMenu"));
    // The action texts start empty; SetTexts fills them, so a change of language can relabel them
    // later.
    m_resetAttribute = m_menu->addAction(QString());
    m_resetAttribute->setObjectName(QStringLiteral("resetAttributeAction"));
    m_resetAll = m_menu->addAction(QString());
    m_resetAll->setObjectName(QStringLiteral("resetAllAttributesAction"));

    connect(m_resetAttribute, &QAction::triggered, this, &CProcessPageAnonymization::ResetAttribute);
    connect(m_resetAll, &QAction::triggered, this, &CProcessPageAnonymization::ResetAllAttributes);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CProcessPageAnonymization::ShowContextMenu);
    connect(m_previous, &QToolButton::clicked, this, &CProcessPageAnonymization::OnPrevious);
    connect(m_next, &QToolButton::clicked, this, &CProcessPageAnonymization::OnNext);
    // The tree's current index drives the list. The lambda drops the previous index that the
    // signal also passes.
    connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) { OnContentSelChange(current); });

    SetTexts();
}

CProcessPageAnonymization::~CProcessPageAnonymization() = default;

QString CProcessPageAnonymization::Text(const char* key) const
{
    const QString name = QString::fromLatin1(key);
    // Without a language, the key itself is shown.
    return m_context.language != nullptr ? m_context.language->GetText(name) : name;
}

void CProcessPageAnonymization::SetTexts()
{
    m_treeGroup->setTitle(Text("process_anonymization_patientstudy"));
    m_previous->setToolTip(PlainToolTip(Text("process_anonymization_previous")));
    m_previous->setAccessibleName(Text("process_anonymization_previous"));
    m_next->setToolTip(PlainToolTip(Text("process_anonymization_next")));
    m_next->setAccessibleName(Text("process_anonymization_next"));
    m_listModel.SetHeaderTexts({Text("process_anonymization_col_name"), Text("process_anonymization_col_tag"),
                                Text("process_anonymization_col_originalvalue"),
                                Text("process_anonymization_col_newvalue")});
    m_resetAttribute->setText(Text("process_anonymization_resetattribute"));
    m_resetAll->setText(Text("process_anonymization_resetallattributes"));
    // Before the first selection (level -1), the list group's title is left as it is.
    if (m_currentNode.level == 0)
        m_listGroup->setTitle(Text("process_anonymization_currentpatient"));
    else if (m_currentNode.level == 1)
        m_listGroup->setTitle(Text("process_anonymization_currentstudy"));
}

void CProcessPageAnonymization::OnSetActive()
{
    // An open editor is committed first, while m_currentNode still names the item the edit belongs
    // to.
    m_list->CommitEdit();
    // Level -1 lets the check below tell whether setCurrentIndex raised a selection change.
    m_currentNode = {nullptr, nullptr, -1};
    m_treeModel.Fill(true);
    m_tree->expandAll();
    m_tree->setFocus();
    const QModelIndex first = m_treeModel.index(0, 0);
    if (first.isValid()) {
        m_tree->setCurrentIndex(first);
        // The same index as before a rebuild raises no change of its own.
        if (m_currentNode.level < 0)
            OnContentSelChange(first);
    } else {
        // With no selected patient in the tree, the list is emptied and its title cleared.
        OnContentSelChange(QModelIndex());
    }
}

void CProcessPageAnonymization::OnKillActive() { m_list->CommitEdit(); }

void CProcessPageAnonymization::OnOK()
{
    m_list->CommitEdit();
    // Without content or a profile nothing is written. A failed write only logs a warning; it does
    // not stop the wizard.
    if (m_context.content == nullptr || !m_hasProfile)
        return;
    if (!AnonymRows::WriteBack(*m_context.content, m_profile))
        TW_WARN("[" << m_context.mediaId
                    << "] Anonymization value could not be stored, instances with that attribute will not be sent");
}

DcmMediaContentItem* CProcessPageAnonymization::CurrentItem() const
{
    // Level 0 gives the patient, level 1 gives the study, and -1 gives null.
    if (m_currentNode.level == 0)
        return m_currentNode.patient;
    if (m_currentNode.level == 1)
        return m_currentNode.study;
    return nullptr;
}

int CProcessPageAnonymization::CurrentLevel() const
{
    // Level -1 maps to PATIENT. CurrentItem is null then, so Build still returns no rows.
    return m_currentNode.level == 1 ? DcmAnonymAttribute::STUDY : DcmAnonymAttribute::PATIENT;
}

void CProcessPageAnonymization::OnContentSelChange(const QModelIndex& index)
{
    // Committing first means a pending edit lands on the node it was made on, not on the newly
    // selected one.
    m_list->CommitEdit();
    const AnonymNode node = m_treeModel.Node(index);
    // An invalid index, or one from another model, gives a node without a patient; the page then
    // clears the list.
    if (node.patient == nullptr) {
        m_currentNode = {nullptr, nullptr, -1};
        m_listGroup->setTitle(QString());
        FillList(false);
        return;
    }
    m_currentNode = node;
    m_listGroup->setTitle(node.level == 0 ? Text("process_anonymization_currentpatient")
                                          : Text("process_anonymization_currentstudy"));
    FillList(false);
}

void CProcessPageAnonymization::FillList(bool keepRows)
{
    const DcmMediaContentItem* item = CurrentItem();
    // Without a profile, the list is empty. With a null item, Build returns no rows.
    m_rows = m_hasProfile ? AnonymRows::Build(item, CurrentLevel(), m_profile, &m_userSet) : std::vector<AnonymRow>();
    std::vector<AnonymAttributeRecord> records;
    records.reserve(m_rows.size());
    for (const AnonymRow& row : m_rows) {
        AnonymAttributeRecord record =
            AnonymAttributeModel::RecordOf(row.rule, QString::fromLatin1(DcmTag(row.rule.tag).getTagName()));
        record.mediumValue = row.mediumValue;
        record.newValue = row.newValue;
        record.changed = row.changed;
        records.push_back(std::move(record));
    }
    // Rows are updated in place only when their count is unchanged, which keeps an open editor and
    // the selection. A different count replaces all rows.
    if (keepRows && static_cast<int>(records.size()) == m_listModel.rowCount()) {
        for (int i = 0; i < static_cast<int>(records.size()); ++i)
            m_listModel.SetRow(i, records[static_cast<size_t>(i)]);
    } else {
        m_listModel.SetRows(std::move(records));
    }
}

bool CProcessPageAnonymization::OnEditEnd(int row, AnonymColumn column, const QString& text)
{
    DcmMediaContentItem* item = CurrentItem();
    // An edit outside the new-value column, without a current item, or with a row beyond m_rows is
    // refused.
    if (column != AnonymColumn::NewValue || item == nullptr || row < 0 || row >= static_cast<int>(m_rows.size()))
        return false;
    // Unchanged text is no edit (an editor opened and left as it was).
    if (text == m_rows[static_cast<size_t>(row)].newValue)
        return true;
    // The medium's own value typed back is taken whatever it is. Any other value no instance
    // can hold, or its attribute cannot (checked as it is taken: a code string in upper case, a
    // date or time in the form it is stored in), is named where it was typed, under the name
    // the list shows; the message waits until the list has finished its commit.
    const DcmAnonymAttribute& rule = m_rows[static_cast<size_t>(row)].rule;
    // Text other than the medium's value first passes through TypedValueForTag. From then on, that
    // result, not the raw text, is checked and stored.
    const QString typed =
        text == m_rows[static_cast<size_t>(row)].mediumValue ? text : TypedValueForTag(rule.tag, text);
    // The medium's value typed back skips the check entirely.
    if (typed != m_rows[static_cast<size_t>(row)].mediumValue) {
        QString stored;
        // The normalised form is passed on only when the text fits the VR. A non-empty result is
        // the message to show, and the edit is then refused.
        const bool inForm = AnonymRows::NormaliseValue(DcmTag(rule.tag).getEVR(), typed, stored);
        const QString refused = RefusedValueKeptText(m_context.language,
                                                     QString::fromLatin1(DcmTag(rule.tag).getTagName()), rule.tag,
                                                     typed, inForm ? &stored : nullptr);
        if (!refused.isEmpty()) {
            // The page is the timer's context object, so Qt drops the queued message if the page
            // is destroyed before it runs.
            QTimer::singleShot(0, this, [this, refused] { ShowMessageBox(this, QMessageBox::Warning, refused); });
            return false;
        }
    }
    // Only a stored value is recorded in m_userSet; a refused one leaves any earlier mark
    // unchanged.
    const AnonymRows::EditResult result = AnonymRows::Edit(*item, rule, typed);
    if (result == AnonymRows::STORED)
        m_userSet.Set(item, rule.tag);
    // Whatever happened, the cells show what the tree now holds, which is what is sent.
    FillList(true);
    // The tree only repaints its foreground colours, so a node's red mark follows the edit.
    m_treeModel.Fill(false);
    return result != AnonymRows::REFUSED;
}

void CProcessPageAnonymization::ShowContextMenu(const QPoint& position)
{
    // Resetting one attribute needs exactly one selected row; resetting all needs only a current
    // item.
    m_resetAttribute->setEnabled(m_list->SelectedRows().size() == 1 && CurrentItem() != nullptr);
    m_resetAll->setEnabled(CurrentItem() != nullptr);
    m_menu->popup(m_list->viewport()->mapToGlobal(position));
}

void CProcessPageAnonymization::ResetAttribute()
{
    m_list->CommitEdit();
    const QList<int> rows = m_list->SelectedRows();
    DcmMediaContentItem* item = CurrentItem();
    // The method returns without exactly one selected row, a current item or a matching row.
    // Without a profile, m_rows is empty, so it returns here too.
    if (rows.size() != 1 || item == nullptr || rows.front() >= static_cast<int>(m_rows.size()))
        return;
    // The profile's value as the settings hold it, as the transfer applies it where no row was
    // changed: the options refuse a value typed there that its attribute cannot hold, and one
    // stored before is named at the start.
    const DcmAnonymAttribute& rule = m_rows[static_cast<size_t>(rows.front())].rule;
    // The result of Reset is ignored. The user mark is forgotten either way, and the refill shows
    // what the tree now holds.
    AnonymRows::Reset(*item, rule);
    m_userSet.Forget(item, rule.tag);
    FillList(true);
    m_treeModel.Fill(false);
}

void CProcessPageAnonymization::ResetAllAttributes()
{
    m_list->CommitEdit();
    DcmMediaContentItem* item = CurrentItem();
    if (item == nullptr || !m_hasProfile)
        return;
    // The profile's rules are read again instead of m_rows, which gives the same rules in the same
    // order that Build used.
    for (const DcmAnonymAttribute& rule : AnonymRows::RulesOfLevel(m_profile, CurrentLevel())) {
        AnonymRows::Reset(*item, rule);
        m_userSet.Forget(item, rule.tag);
    }
    FillList(true);
    m_treeModel.Fill(false);
}

void CProcessPageAnonymization::SelectNode(const QModelIndex& index)
{
    // The focus moves to the tree in every case. An invalid index, at either end of the tree,
    // leaves the current node as it is.
    m_tree->setFocus();
    if (index.isValid())
        m_tree->setCurrentIndex(index);
}

// The step order comes from the tree model, and the selection change then refills the list.
void CProcessPageAnonymization::OnPrevious() { SelectNode(m_treeModel.Previous(m_tree->currentIndex())); }

void CProcessPageAnonymization::OnNext() { SelectNode(m_treeModel.Next(m_tree->currentIndex())); }

} // namespace tarnwick::app
