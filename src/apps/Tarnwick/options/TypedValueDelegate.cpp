/*
 * Writes a line edit's text back to the model only if the user modified it; any other editor goes
 * straight to the base delegate.
 */
#include "options/TypedValueDelegate.h"

#include <QLineEdit>

namespace tarnwick::app {

void TypedValueDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    if (const auto* edit = qobject_cast<const QLineEdit*>(editor); edit != nullptr && !edit->isModified())
        return;
    QStyledItemDelegate::setModelData(editor, model, index);
}

} // namespace tarnwick::app
