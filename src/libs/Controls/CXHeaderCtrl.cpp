/*
 * Draws and handles the header check box that a column asks for through XListModel::CheckboxRole.
 * paintSection reserves room with a blank icon and draws the box over that room; CheckboxRect
 * repeats the same style layout, so hit tests match the painting. A left press on a box is
 * consumed and kept in m_pressedColumn. The release emits checkboxClicked only when it ends on the
 * same box. While the press is held, moves do not reach QHeaderView, so the column is neither
 * clicked nor dragged. m_hotColumn tracks the box under the mouse for the hover look.
 */
#include "CXHeaderCtrl.h"

#include "XListModel.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionHeader>

CXHeaderCtrl::CXHeaderCtrl(QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("XHeaderCtrl"));
    setSectionsClickable(true);
    setHighlightSections(false);
    setMouseTracking(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

int CXHeaderCtrl::GetCheckbox(int column) const
{
    // Without a model, or for a column out of range, answers no box. A column without the role's
    // value converts to 0, which means no box.
    if (!model() || column < 0 || column >= count())
        return kNoCheckbox;
    return model()->headerData(column, Qt::Horizontal, XListModel::CheckboxRole).toInt();
}

QRect CXHeaderCtrl::BoxRect(const QStyleOptionHeader& option) const
{
    // The box sits at the left of the style's label rectangle, vertically centred, with the
    // style's indicator size. The option's direction mirrors it in right-to-left layouts.
    const QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
    const QSize box(style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this),
                    style()->pixelMetric(QStyle::PM_IndicatorHeight, nullptr, this));
    return QStyle::alignedRect(option.direction, Qt::AlignLeft | Qt::AlignVCenter, box, label);
}

QRect CXHeaderCtrl::CheckboxRect(int column) const
{
    // Hidden columns and columns without a box answer an empty rectangle, which contains no point.
    if (GetCheckbox(column) == kNoCheckbox || isSectionHidden(column))
        return {};
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, column);
    // The section rectangle in viewport coordinates, as paintSection receives it, so the box is
    // hit where it is drawn.
    option.rect = QRect(sectionViewportPosition(column), 0, sectionSize(column), height());
    return BoxRect(option);
}

bool CXHeaderCtrl::IsOnCheckbox(const QPoint& pos) const
{
    const int column = logicalIndexAt(pos);
    // logicalIndexAt answers -1 outside every section.
    return column >= 0 && CheckboxRect(column).contains(pos);
}

void CXHeaderCtrl::paintSection(QPainter* painter, const QRect& rect, int logicalIndex) const
{
    const int state = GetCheckbox(logicalIndex);
    if (state == kNoCheckbox) {
        QHeaderView::paintSection(painter, rect, logicalIndex);
        return;
    }
    QStyleOptionHeader option;
    initStyleOption(&option);
    initStyleOptionForIndex(&option, logicalIndex);
    option.rect = rect;
    // An empty icon of the box's size makes the style place the heading after the box.
    const QRect box = BoxRect(option);
    QPixmap room(box.size());
    room.fill(Qt::transparent);
    option.icon = QIcon(room);
    option.iconAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    // Saving and restoring keeps whatever the style changes on the painter away from the box drawn
    // next.
    painter->save();
    style()->drawControl(QStyle::CE_Header, &option, painter, this);
    painter->restore();

    QStyleOptionButton check;
    check.initFrom(this);
    check.rect = box;
    // kChecked draws the box on; any other state draws it off.
    check.state = QStyle::State_Enabled | (state == kChecked ? QStyle::State_On : QStyle::State_Off);
    if (m_hotColumn == logicalIndex)
        check.state |= QStyle::State_MouseOver;
    if (m_pressedColumn == logicalIndex)
        check.state |= QStyle::State_Sunken;
    style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, this);
}

void CXHeaderCtrl::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && IsOnCheckbox(event->position().toPoint())) {
        // The press is only remembered, and the release decides whether it counts.
        m_pressedColumn = logicalIndexAt(event->position().toPoint());
        updateSection(m_pressedColumn);
        event->accept();
        return;
    }
    QHeaderView::mousePressEvent(event);
}

void CXHeaderCtrl::mouseReleaseEvent(QMouseEvent* event)
{
    if (m_pressedColumn >= 0) {
        const int column = m_pressedColumn;
        // Cleared before emitting, so the section repaints without the pressed look and handlers
        // see no press pending.
        m_pressedColumn = -1;
        updateSection(column);
        // A release outside the box emits nothing but is still consumed, so it never sorts.
        if (CheckboxRect(column).contains(event->position().toPoint()))
            emit checkboxClicked(column);
        event->accept();
        return;
    }
    QHeaderView::mouseReleaseEvent(event);
}

void CXHeaderCtrl::mouseDoubleClickEvent(QMouseEvent* event)
{
    // A quick second click on the box is a second toggle, not a divider double click.
    if (event->button() == Qt::LeftButton && IsOnCheckbox(event->position().toPoint())) {
        // Treated as a press, so the next release emits a second toggle.
        mousePressEvent(event);
        return;
    }
    QHeaderView::mouseDoubleClickEvent(event);
}

void CXHeaderCtrl::SetHot(int column)
{
    // Repaints only the sections whose hover state changed, the old one and the new one, skipping
    // -1.
    if (column == m_hotColumn)
        return;
    const int old = m_hotColumn;
    m_hotColumn = column;
    if (old >= 0)
        updateSection(old);
    if (column >= 0)
        updateSection(column);
}

void CXHeaderCtrl::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint pos = event->position().toPoint();
    SetHot(IsOnCheckbox(pos) ? logicalIndexAt(pos) : -1);
    // While a box is pressed, moves are kept from QHeaderView, so dragging from the box neither
    // moves nor resizes sections.
    if (m_pressedColumn >= 0) {
        event->accept();
        return;
    }
    QHeaderView::mouseMoveEvent(event);
}

void CXHeaderCtrl::leaveEvent(QEvent* event)
{
    // Leaving the header clears the hover look.
    SetHot(-1);
    QHeaderView::leaveEvent(event);
}
