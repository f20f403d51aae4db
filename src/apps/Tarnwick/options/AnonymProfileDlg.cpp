/*
 * Edits a working copy of one anonymisation profile. Its rules appear as rows of an
 * AnonymAttributeModel, seen sorted through a proxy. Fill rebuilds every row from the copy. A cell
 * edit reaches OnEdit through the model's edit handler; OnEdit changes the matching rule by id and
 * rewrites only that row. Add and remove change the copy and call Fill again. Row numbers differ
 * between proxy and model, so selections are mapped to source rows and kept as rule ids. Record
 * joins the copy with the name and switch widgets, and accept first commits any open cell edit.
 */
#include "options/AnonymProfileDlg.h"

#include "options/AnonymProfileAttributeDlg.h"
#include "options/AnonymProfileComboDelegate.h"
#include "options/AnonymProfileLogic.h"
#include "options/OptionValueCheck.h"
#include "options/TypedValueDelegate.h"
#include "wizard/AnonymAttributeModel.h"
#include "wizard/AnonymAttributeView.h"
#include "dialogs/MessageBox.h"

#include "Language/TarnwickLanguage.h"

#include <QAction>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::app {

namespace {

// The column order; the width table in the constructor is indexed by position in this list.
const std::vector<AnonymColumn> kColumns{AnonymColumn::Tag,    AnonymColumn::Name,     AnonymColumn::Level,
                                         AnonymColumn::Action, AnonymColumn::NewValue, AnonymColumn::SourceTag};

// Linear search by rule id; gives null when no rule of the profile has that id.
DcmAnonymAttribute* FindAttribute(DcmAnonymProfile& profile, int id)
{
    const auto it = std::find_if(profile.attributes.begin(), profile.attributes.end(),
                                 [id](const DcmAnonymAttribute& a) { return a.id == id; });
    return it != profile.attributes.end() ? &*it : nullptr;
}

} // namespace

CAnonymProfileDlg::CAnonymProfileDlg(const CTarnwickLanguage* language, const DcmAnonymProfile& profile, QWidget* parent)
    : QDialog(parent), m_language(language), m_profile(profile)
{
    setObjectName(QStringLiteral("anonymProfileDlg"));
    m_name = new QLineEdit(profile.name, this);
    m_name->setObjectName(QStringLiteral("nameEdit"));
    m_model = new AnonymAttributeModel(kColumns, this);
    // Only the cells the rule's action uses take input: a value for VALUE, a source for COPY.
    m_model->SetEditable([](const AnonymAttributeRecord& record, AnonymColumn column) {
        switch (column) {
        case AnonymColumn::Level:
        case AnonymColumn::Action:
            return true;
        case AnonymColumn::NewValue:
            return record.action == DcmAnonymAttribute::VALUE;
        case AnonymColumn::SourceTag:
            return record.action == DcmAnonymAttribute::COPY;
        default:
            return false;
        }
    });
    // The model learns from OnEdit's result whether the edit was taken.
    m_model->SetEditHandler([this](int row, AnonymColumn column, const QString& text) {
        return OnEdit(row, static_cast<int>(column), text);
    });
    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    m_proxy->setSortCaseSensitivity(Qt::CaseInsensitive);
    m_view = new AnonymAttributeView(this);
    m_view->setObjectName(QStringLiteral("list"));
    m_view->setModel(m_proxy);
    m_view->setSortingEnabled(true);
    // Column -1 keeps the rows in the model's own order until a header is clicked.
    m_view->sortByColumn(-1, Qt::AscendingOrder);
    m_levelDelegate = new AnonymProfileComboDelegate(this);
    m_actionDelegate = new AnonymProfileComboDelegate(this);
    m_view->setItemDelegateForColumn(m_model->ColumnOf(AnonymColumn::Level), m_levelDelegate);
    m_view->setItemDelegateForColumn(m_model->ColumnOf(AnonymColumn::Action), m_actionDelegate);
    m_view->setItemDelegateForColumn(m_model->ColumnOf(AnonymColumn::NewValue), new TypedValueDelegate(this));
    // Widths are counted in widths of the letter x: the six columns sum to 96, and the view asks
    // for at least 104 of them by 16 text lines.
    const int x = fontMetrics().horizontalAdvance(QLatin1Char('x'));
    const int widths[] = {14, 26, 12, 14, 16, 14};
    for (int column = 0; column < 6; ++column)
        m_view->setColumnWidth(column, x * widths[column]);
    m_view->setMinimumSize(x * 104, fontMetrics().height() * 16);

    m_overlayData = new QCheckBox(this);
    m_overlayData->setObjectName(QStringLiteral("overlayDataCheck"));
    m_overlayData->setChecked(profile.deleteOverlayData);
    m_overlayComments = new QCheckBox(this);
    m_overlayComments->setObjectName(QStringLiteral("overlayCommentsCheck"));
    m_overlayComments->setChecked(profile.deleteOverlayComments);
    m_curveData = new QCheckBox(this);
    m_curveData->setObjectName(QStringLiteral("curveDataCheck"));
    m_curveData->setChecked(profile.deleteCurveData);
    m_privateAttributes = new QCheckBox(this);
    m_privateAttributes->setObjectName(QStringLiteral("privateAttributesCheck"));
    m_privateAttributes->setChecked(profile.deletePrivateAttributes);

    m_add = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), QString(), this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_remove = new QPushButton(QIcon::fromTheme(QStringLiteral("list-remove")), QString(), this);
    m_remove->setObjectName(QStringLiteral("removeButton"));
    // Off so that Enter in the dialog does not press either button as the default one.
    for (QPushButton* button : {m_add, m_remove})
        button->setAutoDefault(false);
    auto* side = new QVBoxLayout;
    side->addWidget(m_add);
    side->addWidget(m_remove);
    side->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(m_view, 1);
    row->addLayout(side);
    auto* form = new QFormLayout;
    m_nameLabel = new QLabel(this);
    m_nameLabel->setBuddy(m_name);
    form->addRow(m_nameLabel, m_name);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_buttons = buttons;
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(row, 1);
    layout->addWidget(m_overlayData);
    layout->addWidget(m_overlayComments);
    layout->addWidget(m_curveData);
    layout->addWidget(m_privateAttributes);
    layout->addWidget(buttons);

    auto* removeAction = new QAction(m_view);
    // Delete removes the selected rules only while the view itself has focus.
    removeAction->setShortcut(QKeySequence::Delete);
    removeAction->setShortcutContext(Qt::WidgetShortcut);
    m_view->addAction(removeAction);
    connect(removeAction, &QAction::triggered, this, &CAnonymProfileDlg::RemoveSelected);
    connect(m_add, &QPushButton::clicked, this, &CAnonymProfileDlg::AddAttribute);
    connect(m_remove, &QPushButton::clicked, this, &CAnonymProfileDlg::RemoveSelected);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this, &CAnonymProfileDlg::UpdateButtons);
    // UpdateTexts comes before Fill so the model and delegates already hold the level and action
    // texts when the first rows are set.
    UpdateTexts();
    Fill();
}

void CAnonymProfileDlg::UpdateTexts()
{
    setWindowTitle(Text("page3_anonymize_anonymizeprofile_title"));
    // The position of a text is the value stored: OnEdit turns a chosen text back into its number
    // with indexOf, so index 0 is level 0.
    m_levelTexts = {Text("page3_anonymize_anonymizeprofile_level_patient"),
                    Text("page3_anonymize_anonymizeprofile_level_study")};
    m_actionTexts.clear();
    // The order of these keys must follow the numbering of the rule actions, since an action is
    // stored as its index here.
    for (const char* key :
         {"page3_anonymize_anonymizeprofile_action_none", "page3_anonymize_anonymizeprofile_action_edit",
          "page3_anonymize_anonymizeprofile_action_copy", "page3_anonymize_anonymizeprofile_action_value",
          "page3_anonymize_anonymizeprofile_action_delete", "page3_anonymize_anonymizeprofile_action_januayfirst",
          "page3_anonymize_anonymizeprofile_action_today", "page3_anonymize_anonymizeprofile_action_midnight",
          "page3_anonymize_anonymizeprofile_action_now"})
        m_actionTexts.append(Text(key));
    m_model->SetHeaderTexts({Text("page3_anonymize_anonymizeprofile_attribute_tag"),
                             Text("page3_anonymize_anonymizeprofile_attribute_name"),
                             Text("page3_anonymize_anonymizeprofile_attribute_level"),
                             Text("page3_anonymize_anonymizeprofile_attribute_action"),
                             Text("page3_anonymize_anonymizeprofile_attribute_newvalue"),
                             Text("page3_anonymize_anonymizeprofile_attribute_sourcetag")});
    m_model->SetLevelTexts(m_levelTexts);
    m_model->SetActionTexts(m_actionTexts);
    m_levelDelegate->SetTexts(m_levelTexts);
    m_actionDelegate->SetTexts(m_actionTexts);
    m_nameLabel->setText(Text("page3_anonymize_anonymizeprofile_name"));
    m_overlayData->setText(Text("page3_anonymize_anonymizeprofile_deleteoverlaydata"));
    m_overlayComments->setText(Text("page3_anonymize_anonymizeprofile_deleteoverlaycomments"));
    m_curveData->setText(Text("page3_anonymize_anonymizeprofile_deletecurvedata"));
    m_privateAttributes->setText(Text("page3_anonymize_anonymizeprofile_deleteprivateattributes"));
    m_add->setText(Text("add_btn"));
    m_remove->setText(Text("remove_btn"));
    m_buttons->button(QDialogButtonBox::Ok)->setText(Text("ok_btn"));
    m_buttons->button(QDialogButtonBox::Cancel)->setText(Text("cancel_btn"));
}

QString CAnonymProfileDlg::Text(const char* key) const
{
    // Without a language every text is empty.
    return m_language != nullptr ? m_language->GetText(QString::fromLatin1(key)) : QString();
}

void CAnonymProfileDlg::Fill()
{
    std::vector<AnonymAttributeRecord> rows;
    for (const DcmAnonymAttribute& attribute : m_profile.attributes) {
        // The row shows the rule as the model reads it, with the tag's name in the current
        // language.
        AnonymAttributeRecord record = AnonymAttributeModel::RecordOf(attribute, AnonymTagName(attribute.tag, m_language));
        // A cell the action does not use shows nothing.
        if (attribute.action != DcmAnonymAttribute::VALUE)
            record.newValue.clear();
        if (attribute.action != DcmAnonymAttribute::COPY)
            record.sourceTag.clear();
        rows.push_back(record);
    }
    // All rows are replaced, so a selection made before Fill is gone afterwards.
    m_model->SetRows(std::move(rows));
    UpdateButtons();
}

QList<int> CAnonymProfileDlg::SelectedIds() const
{
    QList<int> ids;
    // Selected rows are proxy rows; each is mapped to its model row and kept as the rule id, which
    // stays valid across a Fill.
    for (const QModelIndex& index : m_view->selectionModel()->selectedRows())
        ids.append(m_model->Row(m_proxy->mapToSource(index).row()).id);
    return ids;
}

void CAnonymProfileDlg::UpdateButtons()
{
    // Remove is enabled while at least one row is selected.
    m_remove->setEnabled(!SelectedIds().isEmpty());
}

void CAnonymProfileDlg::ShowLater(const QString& message, QMessageBox::Icon icon)
{
    // Not inside the cell editor's commit: the editor closes first.
    QPointer<CAnonymProfileDlg> self(this);
    // Queued, so the message opens only after the current event handling returns.
    QMetaObject::invokeMethod(
        this, [self, message, icon] {
            // The pointer is checked again after the box, because the dialog can be gone once the
            // box's own event loop ends.
            if (self) {
                ShowMessageBox(self, icon, message);
                if (self)
                    self->m_refusedValue = false;
            }
        },
        Qt::QueuedConnection);
}

bool CAnonymProfileDlg::OnEdit(int row, int column, const QString& text)
{
    // row is a model row, not a proxy row.
    if (row < 0 || row >= m_model->rowCount())
        return false;
    DcmAnonymAttribute* attribute = FindAttribute(m_profile, m_model->Row(row).id);
    if (attribute == nullptr)
        return false;
    switch (static_cast<AnonymColumn>(column)) {
    case AnonymColumn::Level: {
        const int level = static_cast<int>(m_levelTexts.indexOf(text));
        // A text not in the list is refused and the rule keeps its level.
        if (level < 0)
            return false;
        attribute->level = level;
        break;
    }
    case AnonymColumn::Action: {
        int action = static_cast<int>(m_actionTexts.indexOf(text));
        if (action < 0)
            return false;
        // The action is checked against the tag's value representation from the data dictionary. A
        // forbidden action is still taken, as NONE, and the warning comes later.
        if (!AnonymActionAllowed(DcmTag(DcmTagKey(attribute->tag)).getEVR(), action)) {
            ShowLater(Text("page3_anonymize_anonymizeprofile_wrongvr"));
            action = DcmAnonymAttribute::NONE;
        }
        attribute->action = action;
        break;
    }
    case AnonymColumn::NewValue: {
        // Only a typed value comes here (an editor left as it was changes nothing, so a stored
        // value goes back as it was read), also one typed as it stood: it goes into every sent
        // instance, so it meets the same refusals as on the wizard's page, named under the name
        // the list shows, and is stored as typed now ("m" as "M"); refused, the rule keeps its
        // value.
        QString stored;
        const QString refused =
            RefusedWholeValue(m_language, AnonymTagName(attribute->tag, m_language), attribute->tag, text, stored);
        if (!refused.isEmpty()) {
            // Until the user has seen why, OK stays: the edit may have ended by the click on it.
            m_refusedValue = true;
            ShowLater(refused, QMessageBox::Warning);
            return false;
        }
        attribute->newValue = stored;
        break;
    }
    case AnonymColumn::SourceTag: {
        const std::optional<DcmTagKey> source = ParseAnonymSourceTag(text);
        // An unreadable source tag is still stored, as (ffff,ffff), and the edit counts as taken,
        // with the warning shown later.
        if (!source)
            ShowLater(Text("page3_anonymize_anonymizeprofile_wrongformat"));
        attribute->SetSourceTag(source.value_or(DcmTagKey(0xffff, 0xffff)));
        break;
    }
    default:
        return false;
    }
    // The row is built again from the rule, so switching the action from VALUE to COPY hides the
    // new value and shows the source tag; the hidden value stays in m_profile.
    AnonymAttributeRecord record = AnonymAttributeModel::RecordOf(*attribute, AnonymTagName(attribute->tag, m_language));
    if (attribute->action != DcmAnonymAttribute::VALUE)
        record.newValue.clear();
    if (attribute->action != DcmAnonymAttribute::COPY)
        record.sourceTag.clear();
    m_model->SetRow(row, record);
    return true;
}

void CAnonymProfileDlg::AddAttribute()
{
    // Opened window-modal through open() and deleted when closed; a rule is added only when the
    // dialog is accepted.
    auto* dialog = new CAnonymProfileAttributeDlg(m_language, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        const int id = AddAnonymAttribute(m_profile, dialog->Record());
        Fill();
        // Every row is searched for the new id; its row is selected, made current and scrolled
        // into view through the proxy.
        for (int row = 0; row < m_model->rowCount(); ++row) {
            if (m_model->Row(row).id == id) {
                const QModelIndex index = m_proxy->mapFromSource(m_model->index(row, 0));
                m_view->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
                m_view->setCurrentIndex(index);
                m_view->scrollTo(index);
            }
        }
    });
    dialog->open();
}

void CAnonymProfileDlg::RemoveSelected()
{
    // Any open cell edit is finished first, while the row numbers still match the rules they were
    // read for; Fill renumbers them.
    m_view->CommitEdit();
    const QList<int> ids = SelectedIds();
    bool removed = false;
    for (const int id : ids)
        removed = m_profile.RemoveAttribute(id) || removed;
    if (removed)
        Fill();
}

DcmAnonymProfile CAnonymProfileDlg::Record() const
{
    // Starts from the working copy, so rules edited in the table come with it; name and switches
    // are read from the widgets now.
    DcmAnonymProfile profile = m_profile;
    profile.name = m_name->text();
    profile.deleteOverlayData = m_overlayData->isChecked();
    profile.deleteOverlayComments = m_overlayComments->isChecked();
    profile.deleteCurveData = m_curveData->isChecked();
    profile.deletePrivateAttributes = m_privateAttributes->isChecked();
    return FinishAnonymProfile(profile);
}

void CAnonymProfileDlg::accept()
{
    // A value still being typed goes through OnEdit first. If it is refused, OK does nothing until
    // the warning has been shown, and the user must press OK again.
    m_view->CommitEdit();
    if (m_refusedValue)
        return;
    if (m_profile.attributes.empty()) {
        ShowMessageBox(this, QMessageBox::NoIcon, Text("page3_anonymize_anonymizeprofile_emptyprofileerror"));
        return;
    }
    QDialog::accept();
}

} // namespace tarnwick::app
