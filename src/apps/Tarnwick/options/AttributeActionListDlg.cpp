#include "options/AttributeActionListDlg.h"

#include "options/AttributeActionDlg.h"
#include "options/AttributeActionLogic.h"
#include "dialogs/MessageBox.h"

#include "Dicom/Settings/ParseTagKey.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dctag.h>

#include <QAction>
#include <QKeyEvent>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace tarnwick::app {

namespace {

QTableWidgetItem* Cell(const QString& text)
{
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    return item;
}

} // namespace

CAttributeActionListDlg::CAttributeActionListDlg(const CTarnwickLanguage* language, const DcmAttributeList& list,
                                                 QWidget* parent)
    : QDialog(parent), m_language(language), m_list(list)
{
    setObjectName(QStringLiteral("attributeActionListDlg"));
    setWindowTitle(Text("page6_attribute_title"));
    m_table = new QTableWidget(0, 4, this);
    m_table->setObjectName(QStringLiteral("list"));
    m_table->setHorizontalHeaderLabels({Text("page6_attribute_tag"), Text("page6_attribute_tagname"),
                                        Text("page6_attribute_action"), Text("page6_attribute_value")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    const int x = m_table->fontMetrics().horizontalAdvance(QLatin1Char('x'));
    m_table->setColumnWidth(0, x * 16);
    m_table->setColumnWidth(1, x * 22);
    m_table->setColumnWidth(2, x * 26);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(0, Qt::AscendingOrder);
    m_table->setMinimumSize(x * 90, m_table->fontMetrics().height() * 14);
    m_empty = new QLabel(Text("page6_attribute_emptymessage"), m_table->viewport());
    m_empty->setTextFormat(Qt::PlainText);
    m_empty->setForegroundRole(QPalette::PlaceholderText);
    m_empty->move(8, 8);
    m_empty->adjustSize();

    m_add = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), Text("add_btn"), this);
    m_add->setObjectName(QStringLiteral("addButton"));
    m_remove = new QPushButton(QIcon::fromTheme(QStringLiteral("list-remove")), Text("remove_btn"), this);
    m_remove->setObjectName(QStringLiteral("removeButton"));
    m_reset = new QPushButton(QIcon::fromTheme(QStringLiteral("edit-clear")), Text("reset_btn"), this);
    m_reset->setObjectName(QStringLiteral("resetButton"));
    for (QPushButton* button : {m_add, m_remove, m_reset})
        button->setAutoDefault(false);
    auto* side = new QVBoxLayout;
    side->addWidget(m_add);
    side->addWidget(m_remove);
    side->addWidget(m_reset);
    side->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(m_table, 1);
    row->addLayout(side);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Ok)->setText(Text("ok_btn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text("cancel_btn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row, 1);
    layout->addWidget(buttons);

    auto* removeAction = new QAction(m_table);
    removeAction->setShortcut(QKeySequence::Delete);
    removeAction->setShortcutContext(Qt::WidgetShortcut);
    m_table->addAction(removeAction);
    connect(removeAction, &QAction::triggered, this, &CAttributeActionListDlg::RemoveSelected);
    connect(m_add, &QPushButton::clicked, this, &CAttributeActionListDlg::Add);
    connect(m_remove, &QPushButton::clicked, this, &CAttributeActionListDlg::RemoveSelected);
    connect(m_reset, &QPushButton::clicked, this, &CAttributeActionListDlg::Reset);
    // A double click activates a row; Return goes through the event filter.
    m_table->installEventFilter(this);
    connect(m_table, &QTableWidget::activated, this, &CAttributeActionListDlg::EditSelected);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CAttributeActionListDlg::UpdateButtons);
    Fill();
}

bool CAttributeActionListDlg::eventFilter(QObject* watched, QEvent* event)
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

QString CAttributeActionListDlg::Text(const char* key) const
{
    return m_language != nullptr ? m_language->GetText(QString::fromLatin1(key)) : QString();
}

void CAttributeActionListDlg::Fill()
{
    m_table->setSortingEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(0);
    for (const DcmAttributeAction& action : m_list.GetActionList().GetActions()) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        QTableWidgetItem* tag = Cell(TagKeyToText(action.tag));
        tag->setData(Qt::UserRole, static_cast<uint>(action.tag.getGroup()) << 16 | action.tag.getElement());
        m_table->setItem(row, 0, tag);
        m_table->setItem(row, 1, Cell(QString::fromLatin1(DcmTag(action.tag).getTagName())));
        const QString typeKey = AttributeActionTypeKey(action.type);
        m_table->setItem(row, 2, Cell(typeKey.isEmpty() || m_language == nullptr ? QStringLiteral("unknown")
                                                                                 : m_language->GetText(typeKey)));
        m_table->setItem(row, 3, Cell(action.value));
    }
    m_table->setSortingEnabled(true);
    m_empty->setVisible(m_table->rowCount() == 0);
    UpdateButtons();
}

void CAttributeActionListDlg::UpdateButtons()
{
    m_remove->setEnabled(SelectedTag().has_value());
}

std::optional<DcmTagKey> CAttributeActionListDlg::SelectedTag() const
{
    const QModelIndexList rows = m_table->selectionModel()->selectedRows(0);
    if (rows.size() != 1)
        return std::nullopt;
    const uint packed = m_table->item(rows.front().row(), 0)->data(Qt::UserRole).toUInt();
    return DcmTagKey(static_cast<Uint16>(packed >> 16), static_cast<Uint16>(packed & 0xffff));
}

void CAttributeActionListDlg::Add()
{
    auto* dialog = new CAttributeActionDlg(m_language, m_list.GetActionList(), std::nullopt, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_list.GetActionList().AddAction(dialog->Record());
        Fill();
    });
    dialog->open();
}

void CAttributeActionListDlg::EditSelected()
{
    const std::optional<DcmTagKey> tag = SelectedTag();
    DcmAttributeAction action;
    if (!tag || !m_list.GetActionList().GetAction(*tag, action))
        return;
    auto* dialog = new CAttributeActionDlg(m_language, m_list.GetActionList(), action, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const DcmTagKey former = *tag;
    connect(dialog, &QDialog::accepted, this, [this, dialog, former] {
        EditAttributeAction(m_list.GetActionList(), former, dialog->Record());
        Fill();
    });
    dialog->open();
}

void CAttributeActionListDlg::RemoveSelected()
{
    const std::optional<DcmTagKey> tag = SelectedTag();
    if (!tag)
        return;
    m_list.GetActionList().RemoveAction(*tag);
    Fill();
}

void CAttributeActionListDlg::Reset()
{
    if (ShowMessageBox(this, QMessageBox::Question, Text("page6_attribute_confirmreset"),
                       QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    m_list.GetActionList().RemoveAll();
    Fill();
}

} // namespace tarnwick::app
