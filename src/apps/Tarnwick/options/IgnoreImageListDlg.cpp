#include "options/IgnoreImageListDlg.h"

#include "options/IgnoreImageAttributeDlg.h"
#include "options/IgnoreImageLogic.h"
#include "options/IgnoreImageSopClassDlg.h"
#include "dialogs/MessageBox.h"

#include "Dicom/Settings/ParseTagKey.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dctag.h>

#include <QAction>
#include <QKeyEvent>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGroupBox>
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

CIgnoreImageListDlg::CIgnoreImageListDlg(const CTarnwickLanguage* language, const DcmIgnoreImageList& filter,
                                         QWidget* parent)
    : QDialog(parent), m_language(language), m_filter(filter)
{
    setObjectName(QStringLiteral("ignoreImageListDlg"));
    setWindowTitle(Text("page2_ignoreimages_title"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(BuildPane(m_sop, QStringLiteral("sop"), "page2_ignoreimages_ignoresop", "page2_ignoreimages_sop",
                                {Text("page2_ignoreimages_sop_col_sop"), Text("page2_ignoreimages_sop_col_uid")},
                                "page2_ignoreimages_sop_emptymessage"));
    layout->addWidget(BuildPane(m_attributes, QStringLiteral("attribute"), "page2_ignoreimages_ignoreattributes",
                                "page2_ignoreimages_attribute",
                                {Text("page2_ignoreimages_attributes_col_tag"),
                                 Text("page2_ignoreimages_attributes_col_tagname"),
                                 Text("page2_ignoreimages_attributes_col_value")},
                                "page2_ignoreimages_attributes_emptymessage"));
    const int x = fontMetrics().horizontalAdvance(QLatin1Char('x'));
    m_sop.table->setColumnWidth(0, x * 40);
    m_attributes.table->setColumnWidth(0, x * 16);
    m_attributes.table->setColumnWidth(1, x * 26);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("okButton"));
    buttons->button(QDialogButtonBox::Ok)->setText(Text("ok_btn"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("cancelButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(Text("cancel_btn"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    m_sop.check->setChecked(m_filter.checkSopClasses);
    m_attributes.check->setChecked(m_filter.checkAttributes);
    connect(m_sop.check, &QCheckBox::toggled, this, &CIgnoreImageListDlg::FillSopClasses);
    connect(m_attributes.check, &QCheckBox::toggled, this, &CIgnoreImageListDlg::FillAttributes);
    connect(m_sop.add, &QPushButton::clicked, this, &CIgnoreImageListDlg::AddSopClass);
    connect(m_sop.remove, &QPushButton::clicked, this, &CIgnoreImageListDlg::RemoveSopClass);
    connect(m_sop.reset, &QPushButton::clicked, this, &CIgnoreImageListDlg::ResetSopClasses);
    m_sop.table->installEventFilter(this);
    m_attributes.table->installEventFilter(this);
    connect(m_sop.table, &QTableWidget::activated, this, &CIgnoreImageListDlg::EditSopClass);
    connect(m_attributes.add, &QPushButton::clicked, this, &CIgnoreImageListDlg::AddAttribute);
    connect(m_attributes.remove, &QPushButton::clicked, this, &CIgnoreImageListDlg::RemoveAttribute);
    connect(m_attributes.reset, &QPushButton::clicked, this, &CIgnoreImageListDlg::ResetAttributes);
    connect(m_attributes.table, &QTableWidget::activated, this, &CIgnoreImageListDlg::EditAttribute);
    for (auto [pane, remove] :
         {std::tuple{&m_sop, &CIgnoreImageListDlg::RemoveSopClass},
          std::tuple{&m_attributes, &CIgnoreImageListDlg::RemoveAttribute}}) {
        auto* removeAction = new QAction(pane->table);
        removeAction->setShortcut(QKeySequence::Delete);
        removeAction->setShortcutContext(Qt::WidgetShortcut);
        pane->table->addAction(removeAction);
        connect(removeAction, &QAction::triggered, this, remove);
        Pane* p = pane;
        connect(pane->table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [p] { UpdatePane(*p); });
    }
    FillSopClasses();
    FillAttributes();
}

bool CIgnoreImageListDlg::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && (watched == m_sop.table || watched == m_attributes.table)) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_sop.table)
                EditSopClass();
            else
                EditAttribute();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

QString CIgnoreImageListDlg::Text(const char* key) const
{
    return m_language != nullptr ? m_language->GetText(QString::fromLatin1(key)) : QString();
}

QWidget* CIgnoreImageListDlg::BuildPane(Pane& pane, const QString& name, const char* checkKey, const char* boxKey,
                                        const QStringList& headers, const char* emptyKey)
{
    auto* box = new QGroupBox(Text(boxKey), this);
    pane.check = new QCheckBox(Text(checkKey), box);
    pane.check->setObjectName(name + QStringLiteral("Check"));
    pane.table = new QTableWidget(0, static_cast<int>(headers.size()), box);
    pane.table->setObjectName(name + QStringLiteral("List"));
    pane.table->setHorizontalHeaderLabels(headers);
    pane.table->setSelectionBehavior(QAbstractItemView::SelectRows);
    pane.table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    pane.table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    pane.table->verticalHeader()->hide();
    pane.table->setWordWrap(false);
    pane.table->horizontalHeader()->setStretchLastSection(true);
    pane.table->setSortingEnabled(true);
    pane.table->sortByColumn(0, Qt::AscendingOrder);
    pane.table->setMinimumSize(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 80, fontMetrics().height() * 9);
    pane.empty = new QLabel(Text(emptyKey), pane.table->viewport());
    pane.empty->setTextFormat(Qt::PlainText);
    pane.empty->setForegroundRole(QPalette::PlaceholderText);
    pane.empty->move(8, 8);
    pane.empty->adjustSize();
    pane.add = new QPushButton(QIcon::fromTheme(QStringLiteral("list-add")), Text("add_btn"), box);
    pane.add->setObjectName(name + QStringLiteral("AddButton"));
    pane.remove = new QPushButton(QIcon::fromTheme(QStringLiteral("list-remove")), Text("remove_btn"), box);
    pane.remove->setObjectName(name + QStringLiteral("RemoveButton"));
    pane.reset = new QPushButton(QIcon::fromTheme(QStringLiteral("edit-clear")), Text("reset_btn"), box);
    pane.reset->setObjectName(name + QStringLiteral("ResetButton"));
    auto* side = new QVBoxLayout;
    for (QPushButton* button : {pane.add, pane.remove, pane.reset}) {
        button->setAutoDefault(false);
        side->addWidget(button);
    }
    side->addStretch();
    auto* row = new QHBoxLayout;
    row->addWidget(pane.table, 1);
    row->addLayout(side);
    auto* layout = new QVBoxLayout(box);
    layout->addWidget(pane.check);
    layout->addLayout(row, 1);
    return box;
}

void CIgnoreImageListDlg::UpdatePane(Pane& pane)
{
    const bool on = pane.check->isChecked();
    pane.table->setEnabled(on);
    pane.add->setEnabled(on);
    pane.reset->setEnabled(on);
    pane.remove->setEnabled(on && pane.table->selectionModel()->selectedRows().size() == 1);
}

void CIgnoreImageListDlg::FillSopClasses()
{
    QTableWidget* table = m_sop.table;
    table->setSortingEnabled(false);
    table->clearContents();
    table->setRowCount(0);
    for (const QString& uid : m_filter.GetSopClassList()) {
        const int row = table->rowCount();
        table->insertRow(row);
        table->setItem(row, 0, Cell(IgnoreImageSopClassName(uid)));
        QTableWidgetItem* uidItem = Cell(uid);
        uidItem->setData(Qt::UserRole, uid);
        table->setItem(row, 1, uidItem);
    }
    table->setSortingEnabled(true);
    m_sop.empty->setVisible(table->rowCount() == 0);
    UpdatePane(m_sop);
}

void CIgnoreImageListDlg::FillAttributes()
{
    QTableWidget* table = m_attributes.table;
    table->setSortingEnabled(false);
    table->clearContents();
    table->setRowCount(0);
    for (const DcmIgnoreAttribute& entry : m_filter.GetAttributes()) {
        const int row = table->rowCount();
        table->insertRow(row);
        QTableWidgetItem* tag = Cell(TagKeyToText(entry.tag));
        tag->setData(Qt::UserRole, static_cast<uint>(entry.tag.getGroup()) << 16 | entry.tag.getElement());
        table->setItem(row, 0, tag);
        table->setItem(row, 1, Cell(QString::fromLatin1(DcmTag(entry.tag).getTagName())));
        QTableWidgetItem* value = Cell(entry.matchValue);
        value->setData(Qt::UserRole, entry.matchValue);
        table->setItem(row, 2, value);
    }
    table->setSortingEnabled(true);
    m_attributes.empty->setVisible(table->rowCount() == 0);
    UpdatePane(m_attributes);
}

std::optional<QString> CIgnoreImageListDlg::SelectedSopClass() const
{
    const QModelIndexList rows = m_sop.table->selectionModel()->selectedRows();
    if (!m_sop.check->isChecked() || rows.size() != 1)
        return std::nullopt;
    return m_sop.table->item(rows.front().row(), 1)->data(Qt::UserRole).toString();
}

std::optional<DcmIgnoreAttribute> CIgnoreImageListDlg::SelectedAttribute() const
{
    const QModelIndexList rows = m_attributes.table->selectionModel()->selectedRows();
    if (!m_attributes.check->isChecked() || rows.size() != 1)
        return std::nullopt;
    const int row = rows.front().row();
    const uint packed = m_attributes.table->item(row, 0)->data(Qt::UserRole).toUInt();
    return DcmIgnoreAttribute(DcmTagKey(static_cast<Uint16>(packed >> 16), static_cast<Uint16>(packed & 0xffff)),
                              m_attributes.table->item(row, 2)->data(Qt::UserRole).toString());
}

DcmIgnoreImageList CIgnoreImageListDlg::Record() const
{
    DcmIgnoreImageList filter = m_filter;
    filter.checkSopClasses = m_sop.check->isChecked();
    filter.checkAttributes = m_attributes.check->isChecked();
    return filter;
}

void CIgnoreImageListDlg::AddSopClass()
{
    auto* dialog = new CIgnoreImageSopClassDlg(m_language, m_filter, std::nullopt, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_filter.AddSopClass(dialog->Record());
        FillSopClasses();
    });
    dialog->open();
}

void CIgnoreImageListDlg::EditSopClass()
{
    const std::optional<QString> former = SelectedSopClass();
    if (!former)
        return;
    auto* dialog = new CIgnoreImageSopClassDlg(m_language, m_filter, former, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, uid = *former] {
        EditIgnoreSopClass(m_filter, uid, dialog->Record());
        FillSopClasses();
    });
    dialog->open();
}

void CIgnoreImageListDlg::RemoveSopClass()
{
    if (const std::optional<QString> uid = SelectedSopClass()) {
        m_filter.RemoveSopClass(*uid);
        FillSopClasses();
    }
}

void CIgnoreImageListDlg::ResetSopClasses()
{
    if (ShowMessageBox(this, QMessageBox::Question, Text("page2_ignoreimages_sop_confirmreset"),
                       QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    m_filter.ClearSopClasses();
    FillSopClasses();
}

void CIgnoreImageListDlg::AddAttribute()
{
    auto* dialog = new CIgnoreImageAttributeDlg(m_language, m_filter, std::nullopt, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_filter.AddAttribute(dialog->Record());
        FillAttributes();
    });
    dialog->open();
}

void CIgnoreImageListDlg::EditAttribute()
{
    const std::optional<DcmIgnoreAttribute> former = SelectedAttribute();
    if (!former)
        return;
    auto* dialog = new CIgnoreImageAttributeDlg(m_language, m_filter, former, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, entry = *former] {
        EditIgnoreAttribute(m_filter, entry, dialog->Record());
        FillAttributes();
    });
    dialog->open();
}

void CIgnoreImageListDlg::RemoveAttribute()
{
    if (const std::optional<DcmIgnoreAttribute> entry = SelectedAttribute()) {
        m_filter.RemoveAttribute(entry->tag, entry->matchValue);
        FillAttributes();
    }
}

void CIgnoreImageListDlg::ResetAttributes()
{
    if (ShowMessageBox(this, QMessageBox::Question, Text("page2_ignoreimages_attributes_confirmreset"),
                       QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    m_filter.ClearAttributes();
    FillAttributes();
}

} // namespace tarnwick::app
