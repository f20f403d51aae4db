#pragma once
// A report list that sorts its rows by the text of a column when the user clicks the column's
// heading: the first click sorts ascending, a second click on the same column descending, and
// the header shows the direction with the style's sort arrow. Texts compare logically: runs of
// digits by their value ("a2" before "a10"), letters without regard to case. A click on a header
// check box never sorts. Without EnableSorting a heading click sorts nothing.
#include "CXListCtrl.h"

class CSortedXListCtrl : public CXListCtrl {
    Q_OBJECT
public:
    explicit CSortedXListCtrl(QWidget* parent = nullptr);

    // Switches sorting on with the sort column (-1 none) and direction.
    void EnableSorting(int column, bool ascending = true);
    bool IsSortingEnabled() const { return m_sortingEnabled; }
    int GetSortColumn() const { return m_sortColumn; }
    bool IsAscending() const { return m_ascending; }
    // Sorts the rows by the sort column and shows the arrow; nothing while sorting is off.
    virtual void Sort();
    // Puts the arrow on the sort column (after the columns were rebuilt) without sorting.
    void UpdateSortHeader();

protected:
    void OnColumnClick(int column) override;

private:
    bool m_sortingEnabled = false;
    bool m_ascending = true;
    int m_sortColumn = -1;
};
