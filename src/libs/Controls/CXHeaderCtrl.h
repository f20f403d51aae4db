#pragma once
// The header of the report list. A column can carry a check box left of its heading that
// stands for "every box of this column is checked"; a click on it emits checkboxClicked and
// the owning list toggles the column (CXListCtrl::OnXHeaderCheckboxClicked). A press on the box
// released outside it changes nothing. Clicks on the box never sort the column.
// The box state lives in the list's model (XListModel::Column::checkbox).
#include <QHeaderView>

class CXHeaderCtrl : public QHeaderView {
    Q_OBJECT
public:
    explicit CXHeaderCtrl(QWidget* parent = nullptr);

    // The header check-box state of a column (0 none, 1 unchecked, 2 checked).
    int GetCheckbox(int column) const;
    // Where the check box of a column is drawn, in header coordinates; empty without a box.
    QRect CheckboxRect(int column) const;
    bool IsOnCheckbox(const QPoint& pos) const;

signals:
    void checkboxClicked(int column);

protected:
    void paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect BoxRect(const QStyleOptionHeader& option) const;
    void SetHot(int column);

    int m_pressedColumn = -1;
    int m_hotColumn = -1;
};
