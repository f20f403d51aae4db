/*
 * Handles the mouse for the list control's drawn cell controls. LayoutCell places a cell's
 * checkbox, image, push button and text inside its rectangle, and every press, release, move and
 * double click computes that layout again from the current cell data to find which control the
 * pointer is on. A left press on a checkbox or button records the cell in m_pressedCell and
 * m_pressedIsButton and repaints it. The release acts only if the pointer is still on that
 * control, toggling the box or emitting buttonClicked. Mouse moves keep at most one hot cell for
 * hover drawing, and presses and wheel turns deal with an open combo or edit first.
 */
#include "CXListCtrl.h"

#include "CXListCtrlInternal.h"
#include "XListModel.h"

#include <QHeaderView>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <algorithm>

using tarnwick::xlist::kControlGap;
using tarnwick::xlist::kTextInset;

// ---------------------------------------------------------------- layout of the drawn controls

CXListCtrl::CellLayout CXListCtrl::LayoutCell(const QRect& cellRect, const XListCtrlData& cell) const
{
    // A progress cell returns the layout as default-constructed, so no press or hover ever hits a
    // control in it.
    CellLayout layout;
    QRect rest = cellRect;
    if (cell.progress)
        return layout;
    // A checkbox cell gets no image or button. The box is centred vertically and set kTextInset in
    // from the left, or centred horizontally when the cell has no text.
    if (cell.checkbox != kNoCheckbox) {
        const QSize box(style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
                        style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this));
        const int top = cellRect.top() + (cellRect.height() - box.height()) / 2;
        int left = cellRect.left() + kTextInset;
        if (cell.text.isEmpty())
            left = cellRect.left() + (cellRect.width() - box.width()) / 2;
        layout.checkbox = QRect(QPoint(left, top), box);
        // The text starts kControlGap after the box. kTextInset is subtracted here because the
        // last step adds it back. E.g. cell left 0, box width 13: the box spans 5..17, rest starts
        // at 18+4-5=17 and the text at 22.
        rest.setLeft(layout.checkbox.right() + 1 + kControlGap - kTextInset);
    } else {
        if (cell.image >= 0 && m_model->HasImages()) {
            const int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
            // The icon is square and no larger than the style's small icon size, the cell height
            // or the width left after the inset, never below zero. E.g. icon 16, row 20 high,
            // column 12 wide: side = min(16, 20, 7) = 7.
            const int side = std::min({size, cellRect.height(), std::max(0, cellRect.width() - kTextInset)});
            layout.image = QRect(cellRect.left() + kTextInset, cellRect.top() + (cellRect.height() - side) / 2, side, side);
            rest.setLeft(layout.image.right() + 1);
        }
        if (cell.HasButton()) {
            QStyleOptionButton option;
            option.initFrom(this);
            option.text = cell.extra->buttonCaption;
            const QSize textSize = fontMetrics().size(Qt::TextSingleLine, option.text);
            // A positive stored buttonWidth is used as is. Otherwise the width is the larger of
            // the caption's text width plus a margin and the style's push-button width for that
            // text.
            int width = cell.extra->buttonWidth;
            if (width < 1)
                width = std::max(textSize.width() + 11,
                                 style()->sizeFromContents(QStyle::CT_PushButton, &option, textSize, this).width());
            // The button is clipped to the cell width and is one pixel shorter than the cell at
            // top and bottom.
            width = std::min(width, cellRect.width());
            const QRect rowRect = cellRect.adjusted(0, 1, 0, -1);
            // Without text the button is centred. With text it sits one pixel in from the right
            // edge. Either way the text area ends two pixels left of it.
            if (cell.text.isEmpty()) {
                layout.button = QRect(cellRect.left() + (cellRect.width() - width) / 2, rowRect.top(), width, rowRect.height());
                rest.setRight(layout.button.left() - 2);
            } else {
                layout.button = QRect(cellRect.right() - 1 - width, rowRect.top(), width, rowRect.height());
                rest.setRight(layout.button.left() - 2);
            }
        }
    }
    // Whatever space the controls leave is inset by kTextInset on both sides.
    layout.text = rest.adjusted(kTextInset, 0, -kTextInset, 0);
    return layout;
}

// CheckboxRect and ButtonRect give the control rectangles in the same coordinates as visualRect.
// They return an empty rectangle when m_model->Cell returns null.
QRect CXListCtrl::CheckboxRect(int row, int column) const
{
    const XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return {};
    return LayoutCell(visualRect(m_model->index(row, column)), *cell).checkbox;
}

QRect CXListCtrl::ButtonRect(int row, int column) const
{
    const XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return {};
    return LayoutCell(visualRect(m_model->index(row, column)), *cell).button;
}

void CXListCtrl::EnsureRowHeight(bool withButtons)
{
    // The base height is the larger of the font height plus 6 and the indicator height plus 4, so
    // both text and a checkbox fit.
    int height = std::max(fontMetrics().height() + 6,
                          style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this) + 4);
    if (withButtons) {
        // Rows grow (never shrink) to hold a push button.
        QStyleOptionButton option;
        option.initFrom(this);
        option.text = QStringLiteral("X");
        height = std::max(height, style()->sizeFromContents(QStyle::CT_PushButton, &option,
                                                            fontMetrics().size(Qt::TextSingleLine, option.text), this).height() + 2);
        // Comparing with the current default keeps an earlier, taller height. Without buttons the
        // default is set to the base height computed above.
        height = std::max(height, verticalHeader()->defaultSectionSize());
    }
    verticalHeader()->setDefaultSectionSize(height);
}

// ---------------------------------------------------------------- mouse

CXListCtrl::Press CXListCtrl::PressOnCell(const QPoint& pos)
{
    // Returns Handled only for a press on a push button, which the view must then not see. A
    // checkbox press is recorded but returns Pass, so QTableView::mousePressEvent still runs.
    const QModelIndex index = indexAt(pos);
    if (!index.isValid()) {
        // A press outside any cell closes an open combo through a zero-delay timer, tagged with
        // the current m_comboGeneration.
        if (m_combo)
            QTimer::singleShot(0, this, [this, generation = m_comboGeneration] { CloseCombo(generation); });
        return Press::Pass;
    }
    XListCtrlData* cell = m_model->Cell(index.row(), index.column());
    // Cells without model data, or with controls disabled, leave the press to the view.
    if (!cell || !cell->controlsEnabled)
        return Press::Pass;
    const CellLayout layout = LayoutCell(visualRect(index), *cell);
    if (layout.checkbox.contains(pos)) {
        cell->checkboxPressed = true;
        m_pressedCell = index;
        m_pressedIsButton = false;
        RepaintCell(index.row(), index.column());
        return Press::Pass;
    }
    if (cell->IsCombo() || cell->edit)
        return Press::Pass; // opened after the view took the click
    if (layout.button.contains(pos)) {
        cell->extra->buttonPressed = true;
        m_pressedCell = index;
        m_pressedIsButton = true;
        RepaintCell(index.row(), index.column());
        return Press::Handled;
    }
    return Press::Pass;
}

void CXListCtrl::mousePressEvent(QMouseEvent* event)
{
    // A non-left press over an index that has no cell data is swallowed. Everywhere else the view
    // handles it.
    if (event->button() != Qt::LeftButton) {
        const QModelIndex index = indexAt(event->position().toPoint());
        if (index.isValid() && !m_model->Cell(index.row(), index.column()))
            return;
        QTableView::mousePressEvent(event);
        return;
    }
    // A click elsewhere commits an open edit first, then acts on the clicked cell.
    OnXEditKillFocus();
    const QPoint pos = event->position().toPoint();
    if (PressOnCell(pos) == Press::Handled) {
        event->accept();
        return;
    }
    // The view's handling runs first. Then a combo or editor opens on the clicked cell, unless the
    // press landed on its checkbox (checkboxPressed was set by PressOnCell).
    QTableView::mousePressEvent(event);
    const QModelIndex index = indexAt(pos);
    const XListCtrlData* cell = index.isValid() ? m_model->Cell(index.row(), index.column()) : nullptr;
    if (!cell || !cell->controlsEnabled || cell->checkboxPressed)
        return;
    if (cell->IsCombo())
        OpenCombo(index.row(), index.column());
    else if (cell->edit)
        StartEdit(index.row(), index.column());
}

void CXListCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A double click acts like a press on the cell's controls (a quick second click on a box
    // toggles it again); elsewhere the view reports the double click.
    const QModelIndex index = indexAt(event->position().toPoint());
    const XListCtrlData* cell = index.isValid() ? m_model->Cell(index.row(), index.column()) : nullptr;
    if (event->button() == Qt::LeftButton && cell && cell->controlsEnabled) {
        const CellLayout layout = LayoutCell(visualRect(index), *cell);
        // Only a double click on a checkbox or button, or anywhere in a combo or edit cell, is
        // rerouted to mousePressEvent, which treats the event as a left press.
        if (layout.checkbox.contains(event->position().toPoint()) || layout.button.contains(event->position().toPoint())
            || cell->IsCombo() || cell->edit) {
            mousePressEvent(event);
            return;
        }
    }
    QTableView::mouseDoubleClickEvent(event);
}

void CXListCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    // The pressed cell is read and cleared before anything else, so every release ends the press,
    // whatever button is released.
    const int row = m_pressedCell.row();
    const int column = m_pressedCell.column();
    const bool isButton = m_pressedIsButton;
    m_pressedCell = QPersistentModelIndex();
    XListCtrlData* cell = m_model->Cell(row, column);
    if (cell && event->button() == Qt::LeftButton) {
        const CellLayout layout = LayoutCell(visualRect(m_model->index(row, column)), *cell);
        if (isButton && cell->extra) {
            const bool wasPressed = cell->extra->buttonPressed;
            cell->extra->buttonPressed = false;
            RepaintCell(row, column);
            // A click counts only if the button was still pressed and the release is over it, so
            // dragging off before releasing cancels it. A counted click also selects the row and
            // gives the control focus.
            if (wasPressed && layout.button.contains(pos)) {
                emit buttonClicked(row, column);
                SetCurSel(row);
                setFocus(Qt::MouseFocusReason);
            }
            event->accept();
            return;
        }
        if (!isButton) {
            const bool wasPressed = cell->checkboxPressed;
            cell->checkboxPressed = false;
            if (wasPressed && layout.checkbox.contains(pos) && cell->checkbox != kNoCheckbox) {
                // The box flips between kUnchecked and kChecked; any other state becomes
                // kUnchecked. The modified mark and the column's header checkbox follow.
                m_model->SetCheckState(row, column, cell->checkbox == kUnchecked ? kChecked : kUnchecked);
                MarkModified(*cell);
                UpdateHeaderCheckbox(column);
                emit checkboxClicked(row, column);
            }
            RepaintCell(row, column);
        }
    }
    // The view sees every release except a pushed-button release, which returns early above.
    QTableView::mouseReleaseEvent(event);
}

void CXListCtrl::SetHot(int row, int column, bool button)
{
    // At most one cell is hot. The old cell's hot flags are cleared and repainted before the new
    // cell's checkbox or button flag is set.
    if (row == m_hotCell.row() && column == m_hotCell.column() && button == m_hotIsButton)
        return;
    if (XListCtrlData* old = m_model->Cell(m_hotCell.row(), m_hotCell.column())) {
        old->checkboxHot = false;
        if (old->extra)
            old->extra->buttonHot = false;
        RepaintCell(m_hotCell.row(), m_hotCell.column());
    }
    // When m_model->IsCell rejects the position, m_hotCell becomes invalid and no cell is hot.
    m_hotCell = m_model->IsCell(row, column) ? QPersistentModelIndex(m_model->index(row, column)) : QPersistentModelIndex();
    m_hotIsButton = button;
    if (XListCtrlData* cell = m_model->Cell(row, column)) {
        if (button)
            cell->Extra().buttonHot = true;
        else
            cell->checkboxHot = true;
        RepaintCell(row, column);
    }
}

void CXListCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    const QModelIndex index = indexAt(pos);
    const XListCtrlData* cell = index.isValid() ? m_model->Cell(index.row(), index.column()) : nullptr;
    // -1 means no hot control. A cell is hot only while the pointer is over its checkbox or
    // button.
    int hotRow = -1;
    int hotColumn = -1;
    bool hotButton = false;
    if (cell) {
        const CellLayout layout = LayoutCell(visualRect(index), *cell);
        if (layout.checkbox.contains(pos) || layout.button.contains(pos)) {
            hotRow = index.row();
            hotColumn = index.column();
            hotButton = layout.button.contains(pos);
        }
    }
    SetHot(hotRow, hotColumn, hotButton);
    // A pressed control keeps the mouse: no drag selection from it.
    if (m_pressedCell.isValid()) {
        event->accept();
        return;
    }
    QTableView::mouseMoveEvent(event);
}

void CXListCtrl::leaveEvent(QEvent* event)
{
    // Leaving the widget clears the hover state.
    SetHot(-1, -1, false);
    QTableView::leaveEvent(event);
}

void CXListCtrl::wheelEvent(QWheelEvent* event)
{
    // A wheel turn takes the open combo's choice on the next event-loop turn, tagged with its
    // generation, and calls OnXEditKillFocus before the view scrolls.
    if (m_combo)
        QTimer::singleShot(0, this, [this, generation = m_comboGeneration] { TakeComboChoice(generation); });
    OnXEditKillFocus();
    QTableView::wheelEvent(event);
}
