#include "options/ExtensionFilterListDlg.h"

#include "options/ExtensionFilterDlg.h"
#include "options/ExtensionFilterLogic.h"
#include "dialogs/MessageBox.h"

#include "Language/TarnwickLanguage.h"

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

CExtensionFilterListDlg::CExtensionFilterListDlg(const CTarnwickLanguage* language, const CExtensionFilterList& list,
                                                 QWidget* parent)
    : QDialog(parent), m_language(language), m_list(list)
{
    setObjectName(QStringLiteral("extensionFilterListDlg"));
    setWindowTitle(Text("page2_extensionlistdlg_title"));
    m_table = new QTableWidget(0, 2, this);
    m_table->setObjectName(QStringLiteral("list"));
    m_table->setHorizontalHeaderLabels({Text("page2_extensionfilter_col_extension"),
                                        Text("page2_extensionfilter_col_description")});
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->verticalHeader()->hide();
    m_table->setWordWrap(false);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_table->setColumnWidth(0, m_table->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 14);
    m_table->setSortingEnabled(true);
    m_table->sortByColumn(0, Qt::AscendingOrder);
    m_table->setMinimumSize(m_table->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 50,
                            m_table->fontMetrics().height() * 14);
    m_empty = new QLabel(Text("page2_extensionfilter_emptymessage"), m_table->viewport());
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
    connect(removeAction, &QAction::triggered, this, &CExtensionFilterListDlg::RemoveSelected);
    connect(m_add, &QPushButton::clicked, this, &CExtensionFilterListDlg::Add);
    connect(m_remove, &QPushButton::clicked, this, &CExtensionFilterListDlg::RemoveSelected);
    connect(m_reset, &QPushButton::clicked, this, &CExtensionFilterListDlg::Reset);
    // A double click activates a row; Return goes through the event filter.
    m_table->installEventFilter(this);
    connect(m_table, &QTableWidget::activated, this, &CExtensionFilterListDlg::EditSelected);
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &CExtensionFilterListDlg::UpdateButtons);
    Fill();
}

bool CExtensionFilterListDlg::eventFilter(QObject* watched, QEvent* event)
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

QString CExtensionFilterListDlg::Text(const char* key) const
{
    return m_language != nullptr ? m_language->GetText(QString::fromLatin1(key)) : QString();
}

void CExtensionFilterListDlg::Fill()
{
    m_table->setSortingEnabled(false);
    m_table->clearContents();
    m_table->setRowCount(0);
    for (const CExtensionFilter& filter : m_list.GetFilters()) {
        const int row = m_table->rowCount();
        m_table->insertRow(row);
        m_table->setItem(row, 0, Cell(filter.extension));
        m_table->setItem(row, 1, Cell(filter.description));
    }
    m_table->setSortingEnabled(true);
    m_empty->setVisible(m_table->rowCount() == 0);
    UpdateButtons();
}

void CExtensionFilterListDlg::UpdateButtons()
{
    m_remove->setEnabled(!SelectedExtensions().isEmpty());
}

QStringList CExtensionFilterListDlg::SelectedExtensions() const
{
    QStringList extensions;
    for (const QModelIndex& index : m_table->selectionModel()->selectedRows(0))
        extensions.append(m_table->item(index.row(), 0)->text());
    return extensions;
}

void CExtensionFilterListDlg::Add()
{
    auto* dialog = new CExtensionFilterDlg(m_language, m_list, std::nullopt, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog] {
        m_list.Add(dialog->Record());
        Fill();
    });
    dialog->open();
}

void CExtensionFilterListDlg::EditSelected()
{
    const QStringList selected = SelectedExtensions();
    if (selected.size() != 1)
        return;
    const QString former = selected.front();
    const auto it = std::find_if(m_list.filters.begin(), m_list.filters.end(),
                                 [&former](const CExtensionFilter& f) { return f.extension == former; });
    if (it == m_list.filters.end())
        return;
    auto* dialog = new CExtensionFilterDlg(m_language, m_list, *it, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, dialog, former] {
        EditExtensionFilter(m_list, former, dialog->Record());
        Fill();
    });
    dialog->open();
}

void CExtensionFilterListDlg::RemoveSelected()
{
    if (RemoveExtensionFilters(m_list, SelectedExtensions()) > 0)
        Fill();
}

void CExtensionFilterListDlg::Reset()
{
    if (ShowMessageBox(this, QMessageBox::Question, Text("page2_extensionfilter_confirmreset"),
                       QMessageBox::Yes | QMessageBox::No)
        != QMessageBox::Yes)
        return;
    m_list.SetDefaults();
    Fill();
}

void CExtensionFilterListDlg::accept()
{
    if (m_table->rowCount() > 0) {
        std::vector<CExtensionFilter> shown;
        for (int row = 0; row < m_table->rowCount(); ++row)
            shown.emplace_back(m_table->item(row, 0)->text(), m_table->item(row, 1)->text());
        m_list = ExtensionFiltersInOrder(shown);
    }
    QDialog::accept();
}

} // namespace tarnwick::app
