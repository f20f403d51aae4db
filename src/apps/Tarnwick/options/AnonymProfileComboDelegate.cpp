/*
 * A drop-down editor for text cells, listing the texts set through SetTexts. The editor writes the
 * chosen text back as the cell's edit value and closes as soon as an item is picked.
 */
#include "options/AnonymProfileComboDelegate.h"

#include <QComboBox>

namespace tarnwick::app {

QWidget* AnonymProfileComboDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const
{
    auto* combo = new QComboBox(parent);
    combo->setObjectName(QStringLiteral("cellCombo"));
    combo->addItems(m_texts);
    combo->setMaxVisibleItems(14);
    // A pick commits and closes at once; the const_cast is needed because createEditor is const
    // while the signals are not.
    connect(combo, &QComboBox::activated, this, [this, combo] {
        auto* self = const_cast<AnonymProfileComboDelegate*>(this);
        emit self->commitData(combo);
        emit self->closeEditor(combo);
    });
    return combo;
}

void AnonymProfileComboDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* combo = static_cast<QComboBox*>(editor);
    // A cell text missing from the list leaves the drop-down with no current item (index -1).
    combo->setCurrentIndex(combo->findText(index.data(Qt::EditRole).toString()));
}

void AnonymProfileComboDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const
{
    auto* combo = static_cast<QComboBox*>(editor);
    // With no item chosen nothing is written, so the cell keeps its value.
    if (combo->currentIndex() >= 0)
        model->setData(index, combo->currentText(), Qt::EditRole);
}

} // namespace tarnwick::app
