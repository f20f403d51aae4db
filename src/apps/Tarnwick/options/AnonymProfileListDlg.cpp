#include "options/AnonymProfileListDlg.h"

#include "options/AnonymProfileAddDlg.h"
#include "options/AnonymProfileDlg.h"
#include "options/AnonymProfileLogic.h"
#include "dialogs/MessageBox.h"

#include "Language/TarnwickLanguage.h"

#include <QAction>
#include <QKeyEvent>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarnwick::app {

CAnonymProfileListDlg::CAnonymProfileListDlg(const CTarnwickLanguage* language, const DcmAnonymProfileList& list,
                                             QWidget* parent)
    : QDialog(parent), m_language(language), m_list(list)
{
    setObjectName(QStringLiteral("anonymProfileListDlg"));
    setWindowTitle(Text("page3_anonymize_title"));
    auto* box = new QGroupBox(Text("page3_anonymize_profiles"), this);
    m_table = new QTableWidget(0, 2, box);
    m_table->setObjectName(QStringLiteral("list"));
    m_table->setHorizontalHeaderLabels({Text("page3_anonymize_active"), Text("page3_anonymize_name")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    const int x = m_table->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    m_table->setColumnWidth(ACTIVE, x * 10);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(NAME, Qt::AscendingOrder);
    m_table->setMinimumSize(x * 56, m_table->fontMetrics().height() * 12);
    m_empty = new QLabel(Text("page3_anonymize_emptymessage"), m_table->viewport());
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_empty->move(8, 8);
    m_empty->adjustSize();
    m_add = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), Text("add_btn"), box);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_remove = new QPushButton(QIcon::fromTheme(QStringLiteral("list-remove")), Text("remove_btn"), box);
    m_remove->setObjectName(QStringLiteral("removeButton"));
    m_reset = new QPushButton(QIcon::fromTheme(QStringLiteral("edit-clear")), Text("reset_btn"), box);
    m_reset->setObjectName(QStringLiteral("resetButton"));
    auto* side = new QVBoxLayout;
    for (QPushButton* button : {m_add, m_remove, m_reset}) {
        button->setAutoDefault(false);
        side->addWidget(button);
    }
    side->addStretch();
    auto* row = new QHBoxLayout(box);
    row->addWidget(m_table, 1);
    row->addLayout(side);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_ok = buttons->button(QDialogButtonBox::Ok);
    m_ok->setObjectName(QStringLiteral("okButton"));
    m_ok->setText(Text("ok_btn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text("cancel_btn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(box, 1);
    layout->addWidget(buttons);

    auto* removeAction = new QAction(m_table);
    removeAction->setShortcut(QKeySequence::Delete);
    removeAction->setShortcutContext(Qt::WidgetShortcut);
    m_table->addAction(removeAction);
    connect(removeAction, &QAction::triggered, this, &CAnonymProfileListDlg::RemoveSelected);
    connect(m_add, &QPushButton::clicked, this, &CAnonymProfileListDlg::Add);
    connect(m_remove, &QPushButton::clicked, this, &CAnonymProfileListDlg::RemoveSelected);
    connect(m_reset, &QPushButton::clicked, this, &CAnonymProfileListDlg::Reset);
    // A double click activates a row; Return goes through the event filter.
    m_table->installEventFilter(this);
    connect(m_table, &QTableWidget::activated, this, &CAnonymProfileListDlg::EditSelected);
    connect(m_table, &QTableWidget::itemChanged, this, &CAnonymProfileListDlg::OnItemChanged);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CAnonymProfileListDlg::UpdateButtons);
    Fill();
}

bool CAnonymProfileListDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_table && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            EditSelected();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString CAnonymProfileListDlg::Text(const char* key) const
{
    return m_language != nullptr ? m_language->GetText(QString::fromLatin1(key)) : QString();
}

void CAnonymProfileListDlg::Fill()
{
    m_filling = true;
    m_table->setSortingEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(0);
    for (const DcmAnonymProfile& profile : m_list.GetProfiles()) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        auto* active = new QTableWidgetItem;
        active->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        active->setCheckState(profile.id == m_list.currentProfileId ? Qt::Checked : Qt::Unchecked);
        active->setData(Qt::UserRole, profile.id);
        m_table->setItem(row, ACTIVE, active);
        auto* name = new QTableWidgetItem(profile.name);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        m_table->setItem(row, NAME, name);
    }
    m_table->setSortingEnabled(true);
    m_empty->setVisible(m_table->rowCount() == 0);
    m_filling = false;
    UpdateButtons();
}

std::optional<int> CAnonymProfileListDlg::SelectedId() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows(ACTIVE);
    if (rows.size() != 1)
        return std::nullopt;
    return m_table->item(rows.front().row(), ACTIVE)->data(Qt::UserRole).toInt();
}

void CAnonymProfileListDlg::UpdateButtons()
{
    const std::optional<int> id = SelectedId();
    m_remove->setEnabled(id && CanRemoveAnonymProfile(m_list, *id));
    m_ok->setEnabled(HasActiveAnonymProfile(m_list));
}

void CAnonymProfileListDlg::OnItemChanged(QTableWidgetItem* item)
{
    if (m_filling || item == nullptr || item->column() != ACTIVE)
        return;
    const int id = item->data(Qt::UserRole).toInt();
    const bool checked = item->checkState() == Qt::Checked;
    // The tick moves by ticking another profile only; built anew outside the item's own signal.
    QMetaObject::invokeMethod(
        this,
        [this, id, checked] {
            if (checked)
                SetActiveAnonymProfile(m_list, id);
            Fill();
        },
        Qt::QueuedConnection);
}

void CAnonymProfileListDlg::OpenProfile(const DcmAnonymProfile& profile, std::optional<int> id)
{
    auto* dialog = new CAnonymProfileDlg(m_language, profile, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, id] {
        DcmAnonymProfile edited = dialog->Record();
        if (id) {
            edited.id = *id;
            m_list.SetProfile(*id, edited);
        } else {
            m_list.AddProfile(edited);
        }
        Fill();
    });
    dialog->open();
}

void CAnonymProfileListDlg::Add()
{
    auto* dialog = new CAnonymProfileAddDlg(m_language, &m_list, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] { OpenProfile(dialog->Record(), std::nullopt); });
    dialog->open();
}

void CAnonymProfileListDlg::EditSelected()
{
    const std::optional<int> id = SelectedId();
    DcmAnonymProfile profile;
    if (!id || !m_list.GetProfile(*id, profile))
        return;
    OpenProfile(profile, id);
}

void CAnonymProfileListDlg::RemoveSelected()
{
    const std::optional<int> id = SelectedId();
    if (id && RemoveAnonymProfile(m_list, *id))
        Fill();
}

void CAnonymProfileListDlg::Reset()
{
    if (ShowMessageBox(this, QMessageBox::Question, Text("page3_anonymize_addprofile_confirmreset"),
                       QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    m_list.CreateDefaultProfile();
    Fill();
}

void CAnonymProfileListDlg::accept()
{
    if (!HasActiveAnonymProfile(m_list))
        return;
    QDialog::accept();
}

} // namespace tarnwick::app
