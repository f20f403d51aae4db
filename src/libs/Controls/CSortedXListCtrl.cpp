/*
 * Adds to CXListCtrl a sort column and direction; heading clicks change them, and Sort applies
 * them by reordering the model's rows.
 */
#include "CSortedXListCtrl.h"

#include "CXHeaderCtrl.h"
#include "XListModel.h"

#include <QCollator>

#include <numeric>
#include <vector>

CSortedXListCtrl::CSortedXListCtrl(QWidget* parent)
    : CXListCtrl(parent)
{
    setObjectName(QStringLiteral("SortedXListCtrl"));
}

void CSortedXListCtrl::EnableSorting(int column, bool ascending)
{
    m_sortingEnabled = true;
    m_sortColumn = column;
    m_ascending = ascending;
}

void CSortedXListCtrl::UpdateSortHeader()
{
    CXHeaderCtrl* header = GetHeaderCtrl();
    // The arrow shows only for a column that exists; -1 or a column beyond the count hides it.
    if (m_sortColumn >= 0 && m_sortColumn < GetColumns()) {
        header->setSortIndicatorShown(true);
        header->setSortIndicator(m_sortColumn, m_ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
    } else {
        header->setSortIndicatorShown(false);
    }
}

void CSortedXListCtrl::Sort()
{
    if (!m_sortingEnabled)
        return;
    UpdateSortHeader();
    const int column = m_sortColumn;
    if (column < 0 || column >= GetColumns())
        return;
    CloseInCellControls();
    // One sort key per row, so the collator reads each text once.
    const QCollator collator = XListModel::TextCollator(true);
    XListModel* model = GetModel();
    std::vector<QCollatorSortKey> keys;
    keys.reserve(static_cast<size_t>(model->rowCount()));
    for (int row = 0; row < model->rowCount(); ++row)
        keys.push_back(collator.sortKey(model->Cell(row, column)->text));
    std::vector<int> order(keys.size());
    std::iota(order.begin(), order.end(), 0);
    const bool ascending = m_ascending;
    // stable_sort keeps rows with equal texts in their current order, so an earlier sort by
    // another column survives among ties. Descending flips the comparison instead of reversing the
    // result, which keeps that stability.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int compared = keys[static_cast<size_t>(a)].compare(keys[static_cast<size_t>(b)]);
        return ascending ? compared < 0 : compared > 0;
    });
    // order lists the old row numbers in their new sequence.
    model->ReorderRows(order);
}

void CSortedXListCtrl::OnColumnClick(int column)
{
    if (!m_sortingEnabled) {
        // The header flips its own arrow on clicks only while it shows one.
        return;
    }
    // A new column starts ascending, and a click on the same column toggles: clicks on 2, 2, 3
    // give ascending, descending, ascending.
    m_ascending = column != m_sortColumn ? true : !m_ascending;
    m_sortColumn = column;
    Sort();
    viewport()->update();
}
