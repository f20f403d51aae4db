#pragma once
// The one list editor of the option dialogs: a sorted report list over the entries of a
// list-valued setting with Add, Remove, Reset and, for ordered lists, Up and Down buttons.
// Double click or F2 edits, Delete removes; Reset asks first; Enter presses the dialog's default
// button. The editor knows nothing of the
// entries: the owner gives it one row of cells per entry (row i stands for entry i) and acts on
// its signals, which always name entries by their index, never rows: the list may be sorted.
// Every command takes the rows selected at that moment. Toggle columns hold boxes the user ticks
// with the mouse or the space bar; the owner hears of it after the list's own event handling.
#include "options/ListEditorLogic.h"

#include <QColor>
#include <QDialog>
#include <QIcon>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

class CSortedXListCtrl;
class CTarnwickLanguage;
class QDialogButtonBox;
class QHBoxLayout;
class QToolButton;

namespace tarnwick::app {

struct ListEditorColumn {
    // Check: a box shown read-only; Toggle: a box the user ticks (checkToggled).
    enum class Kind { Text, Check, Toggle, Button };
    QString heading;
    int width = 100; // at 100 %
    Kind kind = Kind::Text;
    Qt::Alignment alignment = Qt::AlignLeft;
};

struct ListEditorCell {
    QString text;          // Text: shown as plain text; Button: the caption
    bool checked = false;  // Check and Toggle: the box's state
    bool noBox = false;    // Check and Toggle: the cell shows no box at all
    QColor textColor = {}; // Text: a meaningful colour (invalid: the palette's)
};

using ListEditorRow = std::vector<ListEditorCell>;

class CListEditor : public QWidget {
    Q_OBJECT
public:
    enum Button { Add = 1, Remove = 2, Reset = 4, Up = 8, Down = 16 };

    // buttons: which of the buttons to show (none for a list that is only ticked). The language
    // is not owned.
    CListEditor(const CTarnwickLanguage* language, int buttons, QWidget* parent = nullptr);

    // sortColumn -1 keeps the entries' order (lists with Up and Down). sortOnFill false: every
    // fill shows the entries' order, and a click on a heading sorts the rows until the next fill.
    void SetColumns(const std::vector<ListEditorColumn>& columns, int sortColumn, bool sortOnFill = true);
    // Fills the list, one row per entry, and selects the given entries.
    void SetRows(const std::vector<ListEditorRow>& rows, const std::vector<std::size_t>& select = {});
    void SetEmptyMessage(const QString& text);
    // The width that shows every column without a sideways scroll bar.
    int PreferredWidth() const;
    // The language key of Reset's question.
    void SetResetQuestionKey(const QString& key) { m_resetKey = key; }
    // Which selections Remove (button and Delete) takes; without it every non-empty one.
    using RemoveRule = std::function<bool(const std::vector<std::size_t>& entries)>;
    void SetRemoveRule(RemoveRule rule);
    // Sets the button tips from the language again.
    void UpdateTexts();

    // The entries of the rows selected now, ascending.
    std::vector<std::size_t> SelectedEntries() const;
    void SelectEntries(const std::vector<std::size_t>& entries);
    // The row that shows the entry; -1 when none.
    int RowOfEntry(std::size_t entry) const;
    // The entries in the order the rows show them now.
    std::vector<std::size_t> EntriesInRowOrder() const;

    CSortedXListCtrl* List() const { return m_list; }
    QToolButton* ButtonWidget(Button button) const;
    // Room beside the buttons for a dialog's own controls.
    QHBoxLayout* ButtonRow() const { return m_buttons; }

    // The commands as the buttons and keys give them, for owners with commands of their own.
    void RequestEdit();
    void RequestRemove();
    // Asks Reset's question; resetRequested on Yes.
    void RequestReset();

signals:
    void addRequested();
    // Exactly one entry was selected and the user asked to edit it.
    void editRequested(std::size_t entry);
    // At least one entry was selected; the owner may ask before it removes.
    void removeRequested(const std::vector<std::size_t>& entries);
    // The user confirmed the reset question.
    void resetRequested();
    void moveRequested(std::size_t entry, int delta);
    void cellButtonClicked(std::size_t entry, int column);
    // The user ticked or unticked the box of a Toggle cell; checked is its new state.
    void checkToggled(std::size_t entry, int column, bool checked);
    // The selected entries changed, by mouse, keyboard or a refill.
    void selectionChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateButtons();
    void RequestMove(int delta);
    bool RemoveAllowed(const std::vector<std::size_t>& entries) const;
    bool ToggleCurrentCell();
    void TellToggled(int row, int column);

    const CTarnwickLanguage* m_language;
    int m_buttonSet;
    CSortedXListCtrl* m_list;
    QHBoxLayout* m_buttons;
    QToolButton* m_add = nullptr;
    QToolButton* m_remove = nullptr;
    QToolButton* m_reset = nullptr;
    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    std::vector<ListEditorColumn> m_columns;
    QString m_resetKey;
    RemoveRule m_removeRule;
    bool m_sortOnFill = true;
};

// Opens an entry dialog window-modal over its parent; after its OK, take gets its Record().
template <typename Dialog, typename Take>
void OpenEntryDialog(Dialog* dialog, Take take)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::accepted, dialog, [dialog, take] { take(dialog->Record()); });
    dialog->open();
}

// Add (no index) or edit of the entry at index of list through an entry dialog: make builds the
// dialog from the entry (nothing for a new one); after its OK the record joins or replaces the
// entry, and changed gets where it stands. A record the list refuses changes nothing (the entry
// dialogs have told the user already).
template <typename Record, typename Make, typename Changed>
void OpenListEntry(ListEditorLogic<Record>& list, std::optional<std::size_t> index, Make make, Changed changed)
{
    if (index && !list.At(index))
        return;
    OpenEntryDialog(make(list.At(index)), [&list, index, changed](const Record& record) {
        if (const std::optional<std::size_t> place = list.Put(index, record))
            changed(*place);
    });
}

// The buttons' icons, drawn in the palette's text colour so they suit light and dark desktops
// and stay sharp at any scale.
QIcon ListEditorIcon(CListEditor::Button button, const QPalette& palette);

} // namespace tarnwick::app
