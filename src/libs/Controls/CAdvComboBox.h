#pragma once
// A drop-down-list combo box (no edit part) with the rules the report list's in-cell combo
// relies on:
// - items stay in insertion order;
// - FindStringExact compares exactly (case-sensitive);
// - Escape with the list open closes only the list; Escape with it closed calls OnEscapeKey;
// - Return with the list closed calls OnReturnKey; Return in the open list chooses the current
//   item and closes the list;
// - a mouse click on an item chooses it, closes the list and then calls OnReturnKey (a click
//   chooses and completes);
// - the open list shows at most SetDropRows rows.
// OnEscapeKey and OnReturnKey emit escapePressed and returnPressed; focusLost is emitted when the
// focus goes anywhere but the combo's own list.
#include <QComboBox>
#include <QString>

class CAdvComboBox : public QComboBox {
    Q_OBJECT
public:
    explicit CAdvComboBox(QWidget* parent = nullptr);

    // Appends an item and answers its index.
    int AddString(const QString& text);
    int GetCount() const { return count(); }
    // The item's text; empty for an index out of range.
    QString GetLBText(int index) const;
    // Index of the first item from start on (from the first item when start is -1) whose text
    // equals text exactly; -1 when there is none or start lies beyond the items.
    int FindStringExact(int start, const QString& text) const;
    // -1 clears the selection; an index within the items selects it; any other index changes
    // nothing. Answers the new selection, or -1.
    int SetCurSel(int index);
    // Index of the first item whose text equals the current text; -1 when none.
    int GetCurSel() const;
    // Most rows the open list shows; below 1 means the style's default.
    void SetDropRows(int rows);
    bool IsDropped() const { return m_dropped; }

    void showPopup() override;
    void hidePopup() override;

signals:
    void escapePressed();
    void returnPressed();
    void focusLost();

protected:
    virtual void OnEscapeKey() { emit escapePressed(); }
    virtual void OnReturnKey() { emit returnPressed(); }

    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool m_dropped = false;
    bool m_chosenByClick = false;
};
