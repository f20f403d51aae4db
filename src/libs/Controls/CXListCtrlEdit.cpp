/*
 * Implements the list's in-place line edit and in-cell combo. Each is a child of the viewport laid
 * over one cell and tracked by a persistent index, so it follows its row when rows come and go and
 * is moved on every scroll. Retire takes both down by hiding and deferred deletion. The edit
 * commits through OnXEditKillFocus on Return or a deferred focus loss; Escape puts the saved text
 * back. Combo keys and focus loss act one event-loop turn later and carry a generation number, so
 * a signal from a combo that has since closed does nothing.
 */
#include "CXListCtrl.h"

#include "CAdvComboBox.h"
#include "XListModel.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QTimer>

namespace {

// Only one commit runs at a time in the whole program: the parent's handling of a commit may
// move the focus, which would otherwise commit again from inside the first commit.
bool g_commitRunning = false;

} // namespace

// ---------------------------------------------------------------- in-place edit

void CXListCtrl::StartEdit(int row, int column)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    // Cells in columns narrower than 5 pixels, and cells with no visible rectangle after
    // scrolling, get no edit.
    if (!cell || columnWidth(column) < 5)
        return;
    const QModelIndex index = m_model->index(row, column);
    scrollTo(index);
    const QRect cellRect = visualRect(index);
    if (!cellRect.isValid())
        return;
    m_savedText = cell->text;
    // Clearing the flag lets a CancelEditLabel from earlier stop blocking commits again.
    m_editCancelled = false;
    // An edit still open on another cell is committed before the new one takes its place in
    // m_edit.
    OnXEditKillFocus();

    auto* edit = new QLineEdit(viewport());
    edit->setObjectName(QStringLiteral("XListCtrlEdit"));
    const XListModel::Column* header = m_model->ColumnAt(column);
    edit->setAlignment((header ? header->alignment : Qt::AlignLeft) | Qt::AlignVCenter);
    if (cell->digitsOnly)
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9,]*")), edit));
    edit->setText(cell->text);
    edit->selectAll();
    edit->setGeometry(EditRect(cellRect));
    // The begin handler is asked only after the widget is built, but before it is stored or shown;
    // a refusal deletes it at once, so m_edit stays empty.
    if (m_beginEdit && !m_beginEdit(row, column, cell->text)) {
        delete edit;
        return;
    }
    m_edit = edit;
    m_editCell = m_model->index(row, column);
    // Return, Escape and focus loss of the edit reach eventFilter through this.
    edit->installEventFilter(this);
    edit->show();
    edit->setFocus(Qt::MouseFocusReason);
}

int CXListCtrl::OnXEditKillFocus()
{
    // After CancelEditLabel this stays a no-op until the next StartEdit.
    if (g_commitRunning || m_editCancelled || !m_edit)
        return 0;
    g_commitRunning = true;
    // The text and the cell are read before DestroyEdit clears m_edit and m_editCell.
    const QString text = m_edit->text();
    const int row = m_editCell.row();
    const int column = m_editCell.column();
    // A persistent index whose row was removed answers row -1.
    if (row < 0) {
        // The edited row went away meanwhile: its text goes nowhere.
        DestroyEdit();
        g_commitRunning = false;
        return 0;
    }
    const bool accepted = !m_endEdit || m_endEdit(row, column, text);
    DestroyEdit();
    if (accepted) {
        if (XListCtrlData* cell = m_model->Cell(row, column)) {
            SetItemText(row, column, text);
            // Only a real change marks the cell: with a saved "12" and a committed "12", nothing
            // is marked, but editEnd still follows.
            if (text != m_savedText)
                MarkModified(*cell);
        }
    }
    UpdateSubItem(row, column);
    emit editEnd(row, column);
    g_commitRunning = false;
    return 0;
}

void CXListCtrl::OnXEditEscape()
{
    if (!m_edit)
        return;
    const int row = m_editCell.row();
    const int column = m_editCell.column();
    DestroyEdit();
    // Row and column are taken before DestroyEdit resets m_editCell; nothing is marked and no
    // signal is emitted.
    SetItemText(row, column, m_savedText);
}

void CXListCtrl::CancelEditLabel()
{
    m_editCancelled = true;
    OnXEditEscape();
}

void CXListCtrl::DestroyEdit()
{
    QLineEdit* edit = m_edit;
    // The members are cleared before the widget is touched, so calls made while it is retired see
    // no open edit.
    m_edit = nullptr;
    m_editCell = QPersistentModelIndex();
    if (!edit)
        return;
    // The filter goes first, so the focus loss that Retire causes queues no second commit.
    edit->removeEventFilter(this);
    Retire(edit);
}

QRect CXListCtrl::EditRect(const QRect& cellRect) const
{
    // Insets 2 pixels on each side and grows 1 pixel downward, clipped to the viewport: the cell
    // (10,20,100x18) becomes (12,20,96x19).
    return cellRect.adjusted(2, 0, -2, 1).intersected(viewport()->rect());
}

QRect CXListCtrl::ComboRect(const QRect& cellRect) const
{
    return cellRect.adjusted(1, 0, 0, 0);
}

void CXListCtrl::PlaceInCellWidgets()
{
    if (m_edit && m_editCell.isValid())
        m_edit->setGeometry(EditRect(visualRect(m_editCell)));
    if (m_combo && m_comboCell.isValid())
        m_combo->setGeometry(ComboRect(visualRect(m_comboCell)));
}

void CXListCtrl::scrollContentsBy(int dx, int dy)
{
    QTableView::scrollContentsBy(dx, dy);
    PlaceInCellWidgets();
}

void CXListCtrl::Retire(QWidget* widget)
{
    // The list takes the focus before the widget hides, so the focus does not jump to another
    // window.
    if (widget->hasFocus())
        setFocus(Qt::OtherFocusReason);
    widget->hide();
    // Deferred deletion, since this can run inside the widget's own event or signal handling.
    widget->deleteLater();
}

bool CXListCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (m_edit && watched == m_edit) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                OnXEditKillFocus();
                // Answering true consumes the key, so neither the edit nor the list acts on it as
                // well.
                return true;
            }
            if (key == Qt::Key_Escape) {
                OnXEditEscape();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // The edit may not be destroyed inside its own focus handling: commit right after.
            QTimer::singleShot(0, this, [this, edit = QPointer<QLineEdit>(m_edit)] {
                // Commits only if the edit that lost focus is still the open one.
                if (edit && edit == m_edit)
                    OnXEditKillFocus();
            });
        }
    }
    return QTableView::eventFilter(watched, event);
}

// ---------------------------------------------------------------- in-cell combo

void CXListCtrl::OpenCombo(int row, int column)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell || !cell->IsCombo() || columnWidth(column) < 5)
        return;
    // Dropping an open combo also raises the generation, so its queued actions become stale.
    DestroyCombo();
    const QModelIndex index = m_model->index(row, column);
    scrollTo(index);
    const QRect cellRect = visualRect(index);
    if (!cellRect.isValid())
        return;
    XListCellExtra& extra = *cell->extra;
    auto* combo = new CAdvComboBox(viewport());
    combo->setObjectName(QStringLiteral("XListCtrlCombo"));
    m_comboStringIndex.clear();
    // Empty strings get no combo item; m_comboStringIndex maps items back to string indices: for
    // {"a","","b"} the items are a and b, mapped to {0,2}.
    for (int i = 0; i < extra.comboStrings.size(); ++i) {
        if (!extra.comboStrings.at(i).isEmpty()) {
            combo->AddString(extra.comboStrings.at(i));
            m_comboStringIndex.push_back(i);
        }
    }
    combo->SetDropRows(extra.comboRows);
    QString text;
    if (extra.initialComboSel >= 0 && extra.initialComboSel < extra.comboStrings.size()) {
        text = extra.comboStrings.at(extra.initialComboSel);
        SetItemText(row, column, text);
        // The initial selection is used once; later openings start from the cell's text.
        extra.initialComboSel = -1;
    } else {
        text = cell->text;
        if (text.isEmpty()) {
            text = extra.comboStrings.value(0);
            SetItemText(row, column, text);
        }
    }
    int selection = combo->FindStringExact(-1, text);
    // A text not found among the items falls back to item 0.
    if (selection < 0)
        selection = 0;
    combo->SetCurSel(combo->GetCount() > 0 ? selection : -1);
    // The compared text for TakeComboChoice is the item shown when the combo opens.
    m_savedText = combo->GetLBText(selection);

    m_combo = combo;
    m_comboCell = index;
    // Each combo gets a new number, which its queued actions must still match when they run.
    const unsigned generation = ++m_comboGeneration;
    connect(combo, &CAdvComboBox::returnPressed, this,
            [this, generation] { QTimer::singleShot(0, this, [this, generation] { TakeComboChoice(generation); }); });
    connect(combo, &CAdvComboBox::escapePressed, this,
            [this, generation] { QTimer::singleShot(0, this, [this, generation] { CloseCombo(generation); }); });
    // Leaving the combo for another window closes it without taking a choice the user did not
    // confirm.
    connect(combo, &CAdvComboBox::focusLost, this,
            [this, generation] { QTimer::singleShot(0, this, [this, generation] { CloseCombo(generation); }); });
    combo->setGeometry(ComboRect(cellRect));
    combo->show();
    combo->raise();
    combo->setFocus(Qt::MouseFocusReason);
}

void CXListCtrl::TakeComboChoice(unsigned generation)
{
    // Actions queued by an earlier combo are ignored.
    if (!m_combo || generation != m_comboGeneration)
        return;
    const int row = m_comboCell.row();
    const int column = m_comboCell.column();
    const int index = m_combo->currentIndex();
    if (index >= 0 && row >= 0) {
        const QString text = m_combo->itemText(index);
        SetItemText(row, column, text);
        XListCtrlData* cell = m_model->Cell(row, column);
        // Only a changed text marks the cell and stores comboSel through the item-to-string map;
        // comboSelection is emitted either way.
        if (cell && text != m_savedText) {
            MarkModified(*cell);
            if (cell->extra && static_cast<size_t>(index) < m_comboStringIndex.size())
                cell->extra->comboSel = m_comboStringIndex[static_cast<size_t>(index)];
        }
        // The combo is gone before the signal, so receivers see none open; the DestroyCombo below
        // then only raises the generation.
        DestroyCombo();
        emit comboSelection(row, column);
    }
    DestroyCombo();
}

void CXListCtrl::CloseCombo(unsigned generation)
{
    if (!m_combo || generation != m_comboGeneration)
        return;
    // The cell the combo covered is drawn again.
    RepaintCell(m_comboCell.row(), m_comboCell.column());
    DestroyCombo();
}

void CXListCtrl::DestroyCombo()
{
    CAdvComboBox* combo = m_combo;
    m_combo = nullptr;
    m_comboCell = QPersistentModelIndex();
    ++m_comboGeneration;
    if (!combo)
        return;
    // The combo's signals are cut before it hides, so its focus loss queues no further close.
    combo->disconnect(this);
    combo->hidePopup();
    Retire(combo);
}

void CXListCtrl::CloseInCellControls()
{
    // An open edit is committed, but a combo choice is dropped, not taken.
    OnXEditKillFocus();
    DestroyCombo();
    SetHot(-1, -1, false);
    if (XListCtrlData* cell = m_model->Cell(m_pressedCell.row(), m_pressedCell.column())) {
        // Clearing the pressed flags keeps a later release from acting on a press made before
        // this.
        cell->checkboxPressed = false;
        if (cell->extra)
            cell->extra->buttonPressed = false;
    }
    m_pressedCell = QPersistentModelIndex();
}
