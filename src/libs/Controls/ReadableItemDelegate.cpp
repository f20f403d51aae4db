/*
 * Keeps a model's own text colour readable: once the standard option is filled, the text colour is
 * moved against the cell's ground until it reads, and written back.
 */
#include "ReadableItemDelegate.h"

#include "PaletteColours.h"

void CReadableItemDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    const QVariant foreground = index.data(Qt::ForegroundRole);
    if (!foreground.isValid())
        return;
    const QVariant background = index.data(Qt::BackgroundRole);
    // A background brush of style NoBrush counts as none, and then the palette's base is the
    // ground.
    const QColor ground = background.canConvert<QBrush>() && background.value<QBrush>().style() != Qt::NoBrush
                              ? background.value<QBrush>().color()
                              : option->palette.color(QPalette::Base);
    const QColor text = palettecolours::ReadableOn(option->palette.color(QPalette::Text), ground);
    option->palette.setColor(QPalette::Text, text);
}
