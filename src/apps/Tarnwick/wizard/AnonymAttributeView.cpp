#include "wizard/AnonymAttributeView.h"

#include <QHeaderView>

#include <algorithm>

namespace tarnwick::app {

AnonymAttributeView::AnonymAttributeView(QWidget* parent) : QTableView(parent)
{
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed
                    | QAbstractItemView::SelectedClicked);
    setWordWrap(false);
    setTextElideMode(Qt::ElideRight);
    setShowGrid(false);
    setAlternatingRowColors(false);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    // Tab goes on to the next control of the page, as in any list; the arrows move inside.
    setTabKeyNavigation(false);
}

void AnonymAttributeView::closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint)
{
    // Tab in an open cell takes its value (the delegate already gave it) and leaves the table
    // too, instead of opening the next row's cell.
    const bool leave = hint == QAbstractItemDelegate::EditNextItem || hint == QAbstractItemDelegate::EditPreviousItem;
    QTableView::closeEditor(editor, leave ? QAbstractItemDelegate::NoHint : hint);
    if (leave)
        focusNextPrevChild(hint == QAbstractItemDelegate::EditNextItem);
}

void AnonymAttributeView::CommitEdit()
{
    if (state() != QAbstractItemView::EditingState)
        return;
    QWidget* editor = indexWidget(currentIndex());
    if (editor == nullptr)
        return;
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
}

QList<int> AnonymAttributeView::SelectedRows() const
{
    QList<int> rows;
    if (selectionModel() == nullptr)
        return rows;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        rows.append(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool AnonymAttributeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    if (index.isValid() && model() != nullptr && !(model()->flags(index) & Qt::ItemIsEditable)
        && trigger != QAbstractItemView::AllEditTriggers) {
        for (int column = 0; column < model()->columnCount(index.parent()); ++column) {
            const QModelIndex cell = model()->index(index.row(), column, index.parent());
            if (model()->flags(cell) & Qt::ItemIsEditable) {
                // F2 or a double click on the row's name edits its value: the row stands for it.
                setCurrentIndex(cell);
                return QTableView::edit(cell, trigger, event);
            }
        }
    }
    return QTableView::edit(index, trigger, event);
}

} // namespace tarnwick::app
