#pragma once
// The table that shows an AnonymAttributeModel: full rows selected, cells edited in place
// (double click, F2 or a click on the selected row), an edit begun on a read-only cell goes to
// the row's editable cell. Text is drawn as plain text. Tab leaves the table, also from an open
// cell (whose value it takes); the arrows move inside.
#include <QTableView>

namespace tarnwick::app {

class AnonymAttributeView : public QTableView {
    Q_OBJECT
public:
    explicit AnonymAttributeView(QWidget* parent = nullptr);

    // Takes the text of an open in-cell editor into the model and closes it.
    void CommitEdit();
    // An in-cell editor is open (a Return commits it from the event loop).
    bool IsEditing() const { return state() == QAbstractItemView::EditingState; }
    // The selected rows, in order.
    QList<int> SelectedRows() const;

protected:
    void closeEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint hint) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
};

} // namespace tarnwick::app
