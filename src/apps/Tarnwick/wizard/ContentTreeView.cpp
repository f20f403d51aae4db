/*
 * Lets a click on an item's check box toggle it without the tree view's own press handling. A left
 * press inside the rectangle where the box is drawn flips the state through the model's setData
 * and sets m_boxPressed, which swallows the following moves and release so no selection, drag or
 * current change follows. Every other event goes to QTreeView.
 */
#include "wizard/ContentTreeView.h"

#include <QMouseEvent>
#include <QStyledItemDelegate>

namespace tarnwick::app {

namespace {

// The item's options as the delegate draws it, to find its check box where it is drawn.
class BoxGeometry : public QStyledItemDelegate {
public:
    // The static member builds a temporary delegate to reach the protected initStyleOption, which
    // fills the check state and features from the model; without a check indicator the empty rect
    // contains no point.
    static QRect CheckRect(QStyleOptionViewItem option, const QModelIndex& index, const QWidget* widget)
    {
        BoxGeometry delegate;
        delegate.initStyleOption(&option, index);
        if (!(option.features & QStyleOptionViewItem::HasCheckIndicator))
            return {};
        return widget->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, widget);
    }
};

} // namespace

ContentTreeView::ContentTreeView(QWidget* parent) : QTreeView(parent) {}

QRect ContentTreeView::CheckRect(const QModelIndex& index) const
{
    // Items that are not user-checkable, such as the information lines, get an empty rect.
    if (!index.isValid() || !(index.flags() & Qt::ItemIsUserCheckable))
        return {};
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = visualRect(index);
    return BoxGeometry::CheckRect(option, index, this);
}

bool ContentTreeView::ToggleBoxAt(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return false;
    const QPoint position = event->position().toPoint();
    const QModelIndex index = indexAt(position);
    if (!CheckRect(index).contains(position))
        return false;
    // Any state other than Checked becomes Checked.
    const auto state = index.data(Qt::CheckStateRole).value<Qt::CheckState>();
    model()->setData(index, state == Qt::Checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    // Focus is set here because the press never reaches QTreeView.
    setFocus(Qt::MouseFocusReason);
    return true;
}

void ContentTreeView::mousePressEvent(QMouseEvent* event)
{
    m_boxPressed = ToggleBoxAt(event);
    if (m_boxPressed) {
        event->accept();
        return;
    }
    QTreeView::mousePressEvent(event);
}

void ContentTreeView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_boxPressed) {
        event->accept();
        return;
    }
    QTreeView::mouseMoveEvent(event);
}

void ContentTreeView::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_boxPressed) {
        m_boxPressed = false;
        event->accept();
        return;
    }
    QTreeView::mouseReleaseEvent(event);
}

void ContentTreeView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click came before and toggled the box again, as two clicks
    // would; the double click itself neither toggles nor opens the item.
    const QPoint position = event->position().toPoint();
    // Setting the flag also swallows the release that ends the double click.
    m_boxPressed = event->button() == Qt::LeftButton && CheckRect(indexAt(position)).contains(position);
    if (m_boxPressed) {
        event->accept();
        return;
    }
    QTreeView::mouseDoubleClickEvent(event);
}

} // namespace tarnwick::app
