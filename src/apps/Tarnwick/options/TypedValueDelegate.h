#pragma once
// A text cell whose value counts only when the user typed in it: what was typed goes to the model
// even when it reads as the value the cell had (a stored value typed again is checked and stored
// anew), while an editor opened and closed without a key changes nothing, so that a stored value
// goes back as it was read.
#include <QStyledItemDelegate>

namespace tarnwick::app {

class TypedValueDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TypedValueDelegate(QObject* parent = nullptr) : QStyledItemDelegate(parent) {}

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
};

} // namespace tarnwick::app
