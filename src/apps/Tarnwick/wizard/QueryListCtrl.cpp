/*
 * Shows query results in a sortable list whose columns come from an sColumnList layout.
 * BuildColumns inserts only the enabled layout columns and writes each one's list position back
 * into the layout, or -1 for a hidden one. Header resizes and sort clicks are mapped back to
 * layout indexes through LayoutIndexOfColumn, so GetLayout always carries the current widths and
 * sort. Each row stores a raw pointer to its result dataset as item data, and ResultAt reads it
 * back. The header menu toggles columns through a queued call, which rebuilds the list and emits
 * rowsCleared.
 */
#include "wizard/QueryListCtrl.h"

#include "Controls/CXHeaderCtrl.h"
#include "Controls/XListModel.h"

#include <QHeaderView>
#include <QMenu>

namespace tarnwick::app {

CQueryListCtrl::CQueryListCtrl(QWidget* parent) : CSortedXListCtrl(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setWordWrap(false);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(horizontalHeader(), &QHeaderView::customContextMenuRequested, this,
            [this](const QPoint& pos) { ShowHeaderMenu(pos); });
    // The width is written back so that GetLayout returns dragged widths. During BuildColumns the
    // layout positions are being rewritten, so resizes caused by inserting columns are ignored.
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int width) {
        if (m_building)
            return;
        const int index = LayoutIndexOfColumn(section);
        if (index >= 0)
            m_layout.columns[static_cast<size_t>(index)].width = width;
    });
}

void CQueryListCtrl::Init(const sColumnList& layout, const CTarnwickLanguage* language)
{
    m_language = language;
    // A layout with no columns falls back to the eight default columns.
    m_layout = layout.GetCount() > 0 ? layout : DefaultQueryColumns();
    // A stored layout may name kinds this list does not know; they show as "UNKNOWN".
    int sortColumn = -1;
    // A stored sort column outside the layout is dropped, so sorting starts off. For example,
    // sortColumn 9 in an 8-column layout becomes -1.
    if (m_layout.sortColumn >= 0 && m_layout.sortColumn < m_layout.GetCount())
        sortColumn = m_layout.sortColumn;
    m_layout.sortColumn = sortColumn;
    BuildColumns();
}

int CQueryListCtrl::LayoutIndexOfColumn(int listColumn) const
{
    for (size_t i = 0; i < m_layout.columns.size(); ++i)
        if (m_layout.columns[i].position == listColumn && listColumn >= 0)
            return static_cast<int>(i);
    return -1;
}

void CQueryListCtrl::BuildColumns()
{
    m_building = true;
    DeleteAllItems();
    while (GetColumns() > 0)
        DeleteColumn(GetColumns() - 1);
    int listColumn = 0;
    // List positions count only enabled columns. For layout [A on, B off, C on], A gets 0, B gets
    // -1 and C gets 1.
    for (sColumn& column : m_layout.columns) {
        if (!column.enabled) {
            column.position = -1;
            continue;
        }
        const Qt::Alignment alignment = column.format == 1   ? Qt::AlignRight
                                        : column.format == 2 ? Qt::AlignHCenter
                                                             : Qt::AlignLeft;
        column.position = InsertColumn(listColumn, QueryColumnCaption(column.type, m_language), alignment,
                                       static_cast<int>(column.width));
        ++listColumn;
    }
    // The layout's sort column is translated to its list position. A hidden sort column yields -1.
    int sortListColumn = -1;
    if (m_layout.sortColumn >= 0 && m_layout.sortColumn < m_layout.GetCount())
        sortListColumn = m_layout.columns[static_cast<size_t>(m_layout.sortColumn)].position;
    EnableSorting(sortListColumn, m_layout.sortAscending);
    UpdateSortHeader();
    m_building = false;
}

void CQueryListCtrl::AddRows(const std::vector<std::shared_ptr<DcmUnicodeDataset>>& results, QueryKind kind)
{
    if (results.empty())
        return;
    setUpdatesEnabled(false);
    for (const auto& result : results) {
        // The row is created at the first enabled column, so a layout with no enabled column adds
        // no rows.
        int row = -1;
        for (const sColumn& column : m_layout.columns) {
            if (column.position < 0)
                continue;
            const QString text = QueryColumnText(result.get(), column.type, kind);
            if (row < 0) {
                row = InsertItem(GetItemCount(), QString());
                // The dataset is not owned here; the shared_ptr must be kept alive elsewhere for
                // as long as the row exists, because ResultAt casts this value back.
                SetItemData(row, reinterpret_cast<quintptr>(result.get()));
            }
            SetItemText(row, column.position, text);
        }
    }
    // Sorting happens once after all inserts, while repainting is off.
    Sort();
    setUpdatesEnabled(true);
}

DcmUnicodeDataset* CQueryListCtrl::ResultAt(int row) const
{
    if (row < 0 || row >= GetItemCount())
        return nullptr;
    return reinterpret_cast<DcmUnicodeDataset*>(GetItemData(row));
}

std::vector<int> CQueryListCtrl::SelectedRows() const
{
    std::vector<int> rows;
    if (!selectionModel())
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.push_back(index.row());
    // selectedRows() follows selection order, so the rows are sorted into list order.
    std::sort(rows.begin(), rows.end());
    return rows;
}

void CQueryListCtrl::ToggleColumn(int layoutIndex)
{
    if (layoutIndex < 0 || layoutIndex >= m_layout.GetCount())
        return;
    sColumn& column = m_layout.columns[static_cast<size_t>(layoutIndex)];
    column.enabled = !column.enabled;
    BuildColumns();
    // The rebuild leaves the list without rows, and the signal tells the owner to add them again.
    emit rowsCleared();
}

void CQueryListCtrl::OnColumnClick(int column)
{
    CSortedXListCtrl::OnColumnClick(column);
    if (!IsSortingEnabled())
        return;
    // The base class has already changed the sort. Its list column is stored as a layout index, or
    // -1 when no layout column holds it.
    m_layout.sortColumn = LayoutIndexOfColumn(GetSortColumn());
    m_layout.sortAscending = IsAscending();
}

void CQueryListCtrl::ShowHeaderMenu(const QPoint& pos)
{
    // The menu opens only over a header section, not over the empty header area.
    if (horizontalHeader()->logicalIndexAt(pos) < 0)
        return;
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("queryColumnMenu"));
    // The menu deletes itself once it closes, so each right-click creates a fresh one.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (int i = 0; i < m_layout.GetCount(); ++i) {
        QAction* action = menu->addAction(QueryColumnCaption(m_layout.columns[static_cast<size_t>(i)].type, m_language));
        action->setCheckable(true);
        action->setChecked(m_layout.columns[static_cast<size_t>(i)].enabled);
        // Deferred: the menu's own action handling must end before the columns are rebuilt.
        connect(action, &QAction::triggered, this, [this, i] {
            QMetaObject::invokeMethod(this, [this, i] { ToggleColumn(i); }, Qt::QueuedConnection);
        });
    }
    menu->popup(horizontalHeader()->mapToGlobal(pos));
}

} // namespace tarnwick::app
