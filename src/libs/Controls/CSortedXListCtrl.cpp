#include "CSortedXListCtrl.h"

#include "CXHeaderCtrl.h"
#include "XListModel.h"

#include <QCollator>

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
    const QCollator collator = XListModel::TextCollator(true);
    const bool ascending = m_ascending;
    const size_t c = static_cast<size_t>(column);
    GetModel()->SortRows([&](const XListModel::Row& a, const XListModel::Row& b) {
        const int order = collator.compare(a.cells[c].text, b.cells[c].text);
        return ascending ? order < 0 : order > 0;
    });
}

void CSortedXListCtrl::OnColumnClick(int column)
{
    if (!m_sortingEnabled) {
        // The header flips its own arrow on clicks only while it shows one.
        return;
    }
    m_ascending = column != m_sortColumn ? true : !m_ascending;
    m_sortColumn = column;
    Sort();
    viewport()->update();
}
