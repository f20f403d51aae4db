#pragma once
// The report list every list of the program rests on: a table whose cells each carry a text and
// optionally colours, an image, a tooltip, a check box, an in-place edit, an in-cell combo, a push
// button or a progress bar. Columns are inserted first, then rows, then the cells are decorated.
//
// Contract for the windows built on it:
// - Rows and columns are zero-based. Every operation checks its row and column first and answers
//   its failure value (false, -1, 0 or an empty text) without changing anything when either is
//   out of range.
// - Texts are shown as written: nothing from a cell or tooltip is taken as markup or a format.
// - Signals are emitted exactly when the user acted, also when nothing changed:
//     checkboxClicked(row, column)  a cell box was toggled by the user; row -1: the header box of
//                                   the column was clicked and the column toggled (also emitted
//                                   for a column without any cell box);
//     editEnd(row, column)          an in-place edit was committed (also when the end-edit
//                                   handler refused the text, and when the text is unchanged);
//                                   never after a cancel (Escape);
//     comboSelection(row, column)   the in-cell combo's choice was taken over (also when it
//                                   equals the old text; the cell is then not modified);
//     buttonClicked(row, column)    a cell button was pressed and released on it;
//     columnClicked(column)         any click on a column heading.
// - Modified flags (GetModified, GetListModified) are set when the user changes a cell through
//   its edit, combo or check box, and are never cleared.
// - Before reading cells a dialog calls OnXEditKillFocus, which commits an open edit.
#include "CAdvComboBox.h"
#include "XListCtrlData.h"

#include <QLineEdit>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

#include <functional>

class CXHeaderCtrl;
class XListModel;

class CXListCtrl : public QTableView {
    Q_OBJECT
public:
    // Asked before an in-place edit opens with the cell's text; false refuses the edit.
    using BeginEditHandler = std::function<bool(int row, int column, const QString& text)>;
    // Asked when an edit is committed with the new text; false keeps the old text (editEnd is
    // still emitted). Without a handler every edit is taken.
    using EndEditHandler = std::function<bool(int row, int column, const QString& text)>;

    explicit CXListCtrl(QWidget* parent = nullptr);
    ~CXListCtrl() override;

    // --- Columns ---
    // Inserts a column (headerCheckbox: 0 none, 1 unchecked, 2 checked); width below 0 keeps the
    // header's default. Answers the new column's index or -1.
    int InsertColumn(int position, const QString& heading, Qt::Alignment alignment = Qt::AlignLeft,
                     int width = -1, int headerCheckbox = kNoCheckbox);
    bool DeleteColumn(int column);
    int GetColumns() const;
    int GetHeaderCheckbox(int column) const;

    // --- Rows ---
    // Inserts a row whose first cell shows text; answers its index, -1 for a negative row.
    int InsertItem(int row, const QString& text);
    bool DeleteItem(int row);
    void DeleteAllItems();
    int GetItemCount() const;
    QString GetItemText(int row, int column) const;
    // Sets the text; the tooltip becomes the same text.
    bool SetItemText(int row, int column, const QString& text);
    // Sets the text (a null text keeps it) and colours (an invalid colour means the palette's);
    // the tooltip becomes the given text (empty for a null one).
    bool SetItemTextEx(int row, int column, const QString& text, const QColor& textColor = {},
                       const QColor& background = {});
    // Colours of one cell, or of every cell of the row with column -1; invalid: the palette's.
    void SetItemColors(int row, int column, const QColor& textColor, const QColor& background);
    bool GetItemColors(int row, int column, QColor& textColor, QColor& background) const;
    // Icons the cells' image indices refer to (the main window's state images, ...).
    void SetImageList(const QList<QIcon>& images);
    bool SetItemImage(int row, int column, int image);
    bool SetItemToolTipText(int row, int column, const QString& text);
    QString GetItemToolTipText(int row, int column) const;
    quintptr GetItemData(int row) const;
    bool SetItemData(int row, quintptr data);
    bool GetModified(int row, int column) const;
    bool GetListModified() const { return m_modified; }
    // Selects and focuses the row; with scroll, brings it into view.
    bool SetCurSel(int row, bool scroll = false);
    // The first selected row, -1 when none.
    int GetCurSel() const;
    // Repaints one cell (the whole row for a column out of range).
    void UpdateSubItem(int row, int column);

    // --- Check boxes (1 unchecked, 2 checked) ---
    // Puts a box with that state into the cell and sets the column's header box to checked
    // exactly when every box of the column is checked.
    bool SetCheckbox(int row, int column, int state);
    // Changes an existing box; the header box is left alone.
    void SetCheckboxState(int row, int column, int state);
    int GetCheckbox(int row, int column) const;

    // --- In-cell combo ---
    // on: a click opens a combo with the strings (sorted case-insensitively first when sort is
    // set; GetComboStrings answers them as stored). An initial selection outside the strings
    // becomes 0; the cell shows the string at it (empty without strings). visibleRows is the most
    // rows the open list shows. False out of range.
    bool SetComboBox(int row, int column, bool on, const QStringList& strings, int visibleRows = 10,
                     int initialSelection = 0, bool sort = false);
    // Index in GetComboStrings of the choice the user last took over that changed the cell, or
    // the initial selection; -1 out of range.
    int GetComboSel(int row, int column) const;
    QStringList GetComboStrings(int row, int column) const;

    // --- In-place edit ---
    bool SetEdit(int row, int column);
    // digitsOnly: the edit takes only 0-9 and the comma.
    bool SetEditEx(int row, int column, bool on, bool digitsOnly);
    void SetBeginEditHandler(BeginEditHandler handler) { m_beginEdit = std::move(handler); }
    void SetEndEditHandler(EndEditHandler handler) { m_endEdit = std::move(handler); }
    // Commits an open edit (call before reading the list); answers 0.
    int OnXEditKillFocus();
    // Cancels an open edit: the old text comes back, no editEnd; a focus loss that follows
    // commits nothing.
    void CancelEditLabel();
    QLineEdit* GetEditControl() const { return m_edit; }
    CAdvComboBox* GetComboControl() const { return m_combo; }

    // --- Buttons ---
    // A push button with the caption; width below 1: as wide as the caption needs.
    bool SetButton(int row, int column, const QString& caption, int width = 0);

    // --- Progress bars ---
    // Makes the cell a progress bar at 0 percent; format: "%d" is the percent, "%%" a percent
    // sign; empty means "%d%%".
    bool SetProgress(int row, int column, bool showText = true, const QString& format = {});
    void UpdateProgress(int row, int column, int percent);
    void DeleteProgress(int row, int column);
    // The text the progress cell shows ("50%"; empty at 0 percent or without text).
    QString GetProgressText(int row, int column) const;

    // false: the cell's check box, button, edit and combo ignore presses (still drawn normally).
    bool SetCellEnabled(int row, int column, bool enabled);

    // --- Empty list ---
    // The text shown in an empty list; empty means "There are no items to show in this view."
    void SetEmptyMessage(const QString& text);
    // What the list shows as its empty message right now (empty while it has rows).
    QString GetShownEmptyMessage() const;

    // --- Geometry of the drawn controls, in viewport coordinates (empty when absent) ---
    QRect CheckboxRect(int row, int column) const;
    QRect ButtonRect(int row, int column) const;

    XListModel* GetModel() const { return m_model; }
    CXHeaderCtrl* GetHeaderCtrl() const { return m_header; }

    // Hit rectangles of a cell's drawn parts inside cellRect; shared by drawing and hit tests.
    struct CellLayout {
        QRect checkbox;
        QRect button;
        QRect image;
        QRect text;
    };
    CellLayout LayoutCell(const QRect& cellRect, const XListCtrlData& cell) const;

signals:
    void checkboxClicked(int row, int column);
    void editEnd(int row, int column);
    void comboSelection(int row, int column);
    void buttonClicked(int row, int column);
    void columnClicked(int column);

public slots:
    // Toggles the column whose header box was clicked (see checkboxClicked).
    void OnXHeaderCheckboxClicked(int column);
    // A double click on the divider after a column's heading.
    void OnDividerDoubleClick(int column);

protected:
    // Called for every click on a column heading that is not on its check box.
    virtual void OnColumnClick(int column) { (void)column; }
    void CloseInCellControls();

    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Press { Pass, Handled };
    Press PressOnCell(const QPoint& pos);
    void RepaintCell(int row, int column);
    void SetHot(int row, int column, bool button);
    void UpdateHeaderCheckbox(int column);
    void MarkModified(XListCtrlData& cell);
    void EnsureRowHeight(bool withButtons);
    void StartEdit(int row, int column);
    void OnXEditEscape();
    void DestroyEdit();
    QRect EditRect(const QRect& cellRect) const;
    QRect ComboRect(const QRect& cellRect) const;
    void PlaceInCellWidgets();
    // Gives the focus back to the list when the in-cell widget had it, and lets the widget go.
    void Retire(QWidget* widget);
    void OpenCombo(int row, int column);
    void TakeComboChoice(unsigned generation);
    void CloseCombo(unsigned generation);
    void DestroyCombo();

    XListModel* m_model = nullptr;
    CXHeaderCtrl* m_header = nullptr;
    bool m_modified = false;
    QString m_emptyMessage;

    // In-place edit
    QPointer<QLineEdit> m_edit;
    QPersistentModelIndex m_editCell; // follows its row when rows come and go
    bool m_editCancelled = false;
    QString m_savedText;
    BeginEditHandler m_beginEdit;
    EndEditHandler m_endEdit;

    // In-cell combo
    QPointer<CAdvComboBox> m_combo;
    QPersistentModelIndex m_comboCell;
    unsigned m_comboGeneration = 0;
    std::vector<int> m_comboStringIndex; // combo item -> index in the cell's strings

    // Pressed and hot controls
    QPersistentModelIndex m_pressedCell;
    bool m_pressedIsButton = false;
    QPersistentModelIndex m_hotCell;
    bool m_hotIsButton = false;
};
