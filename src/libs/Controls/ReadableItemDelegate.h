#pragma once
// An item delegate that draws a model's text colour (ForegroundRole: a failure red, a grey of
// what is not selected) readable on the ground it is drawn on: on a dark palette such a colour
// keeps its hue and is lightened until it reads. Everything else is the standard delegate's.
#include <QStyledItemDelegate>

class CReadableItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};
