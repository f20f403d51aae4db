/*
 * A reusable list widget with a row of tool buttons that never changes its owner's data itself. It
 * shows the rows handed to SetRows, maps each row to its entry index through the row's item data,
 * and reports user actions as signals carrying entry indices: add, edit, remove, reset, move,
 * check toggle and cell button. Because rows may be sorted by a column, every selection lookup
 * goes through item data rather than row numbers. Button icons are drawn in code in the palette's
 * button text colour; enabling follows the selection and an optional remove rule.
 */
#include "ListEditor.h"

#include "dialogs/MessageBox.h"
#include "options/OptionsTexts.h"

#include "Controls/CSortedXListCtrl.h"
#include "Controls/XListModel.h"
#include "Language/TarnwickLanguage.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QPushButton>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tarnwick::app {

namespace {

// Draws one icon at one pixel size on a transparent pixmap. The pen is an eighth of the size and
// every point is a fraction of it, so all sizes look alike. For example, at 16 px the pen is 2 px
// wide and the plus runs from 3.2 to 12.8.
QPixmap DrawIcon(CListEditor::Button button, const QColor& color, int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QPen pen(color, s / 8.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    switch (button) {
    case CListEditor::Add:
        painter.drawLine(QPointF(s * 0.5, s * 0.2), QPointF(s * 0.5, s * 0.8));
        painter.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
        break;
    case CListEditor::Remove:
        painter.drawLine(QPointF(s * 0.2, s * 0.5), QPointF(s * 0.8, s * 0.5));
        break;
    case CListEditor::Reset: {
        // A circular arrow: most of a circle and its head.
        const QRectF circle(s * 0.22, s * 0.22, s * 0.56, s * 0.56);
        // Qt arc angles are in sixteenths of a degree. The arc starts at the top (90°) and runs
        // 280° counter-clockwise, ending at 10°, which leaves an 80° gap at the upper right where
        // the head sits.
        painter.drawArc(circle, 90 * 16, 280 * 16);
        QPainterPath head;
        head.moveTo(s * 0.5, s * 0.08);
        head.lineTo(s * 0.68, s * 0.22);
        head.lineTo(s * 0.5, s * 0.36);
        painter.drawPath(head);
        break;
    }
    case CListEditor::Up:
    case CListEditor::Down: {
        // Up puts the tip at 0.25, above a base at 0.65, so the chevron points up; Down mirrors
        // both values.
        const qreal tip = button == CListEditor::Up ? 0.25 : 0.75;
        const qreal base = button == CListEditor::Up ? 0.65 : 0.35;
        QPainterPath arrow;
        arrow.moveTo(s * 0.2, s * base);
        arrow.lineTo(s * 0.5, s * tip);
        arrow.lineTo(s * 0.8, s * base);
        painter.drawPath(arrow);
        break;
    }
    }
    return pixmap;
}

} // namespace

QIcon ListEditorIcon(CListEditor::Button button, const QPalette& palette)
{
    QIcon icon;
    // Each of five sizes is drawn for both the Normal and the Disabled mode, so scaled icons stay
    // sharp and a disabled button shows the palette's disabled colour.
    for (int size : {16, 24, 32, 48, 64}) {
        icon.addPixmap(DrawIcon(button, palette.color(QPalette::Active, QPalette::ButtonText), size), QIcon::Normal);
        icon.addPixmap(DrawIcon(button, palette.color(QPalette::Disabled, QPalette::ButtonText), size), QIcon::Disabled);
    }
    return icon;
}

CListEditor::CListEditor(const CTarnwickLanguage* language, int buttons, QWidget* parent)
    : QWidget(parent), m_language(language), m_buttonSet(buttons)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_list = new CSortedXListCtrl(this);
    m_list->setObjectName(QStringLiteral("list"));
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The filter lets eventFilter take F2, Delete and Space before the list handles them.
    m_list->installEventFilter(this);
    layout->addWidget(m_list, 1);

    m_buttons = new QHBoxLayout;
    layout->addLayout(m_buttons);
    // Buttons missing from the set are null; every later use of a button pointer checks for null.
    auto makeButton = [this](Button which, const char* name) {
        if (!(m_buttonSet & which))
            return static_cast<QToolButton*>(nullptr);
        auto* button = new QToolButton(this);
        button->setObjectName(QLatin1String(name));
        button->setIcon(ListEditorIcon(which, palette()));
        button->setIconSize(QSize(16, 16));
        button->setAutoRaise(false);
        m_buttons->addWidget(button);
        return button;
    };
    m_add = makeButton(Add, "addButton");
    m_remove = makeButton(Remove, "removeButton");
    m_reset = makeButton(Reset, "resetButton");
    m_up = makeButton(Up, "upButton");
    m_down = makeButton(Down, "downButton");
    m_buttons->addStretch(1);

    if (m_add)
        connect(m_add, &QToolButton::clicked, this, &CListEditor::addRequested);
    if (m_remove)
        connect(m_remove, &QToolButton::clicked, this, &CListEditor::RequestRemove);
    if (m_reset)
        connect(m_reset, &QToolButton::clicked, this, &CListEditor::RequestReset);
    if (m_up)
        connect(m_up, &QToolButton::clicked, this, [this] { RequestMove(-1); });
    if (m_down)
        connect(m_down, &QToolButton::clicked, this, [this] { RequestMove(1); });
    connect(m_list, &QAbstractItemView::doubleClicked, this, &CListEditor::RequestEdit);
    // Buttons are updated before the signal is sent, so a receiver already sees the new enabled
    // states.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        UpdateButtons();
        emit selectionChanged();
    });
    connect(m_list, &CXListCtrl::buttonClicked, this, [this](int row, int column) {
        // The row is turned into its entry index before emitting, so the owner gets entry numbers
        // even after the list has been sorted.
        if (row >= 0 && row < m_list->GetItemCount())
            emit cellButtonClicked(static_cast<std::size_t>(m_list->GetItemData(row)), column);
    });
    connect(m_list, &CXListCtrl::checkboxClicked, this, [this](int row, int column) {
        // Only Toggle columns report clicks; Check columns are display-only and their cells are
        // disabled in SetRows.
        if (row >= 0 && column >= 0 && static_cast<std::size_t>(column) < m_columns.size()
            && m_columns[static_cast<std::size_t>(column)].kind == ListEditorColumn::Kind::Toggle)
            TellToggled(row, column);
    });
    UpdateTexts();
    UpdateButtons();
}

void CListEditor::SetColumns(const std::vector<ListEditorColumn>& columns, int sortColumn, bool sortOnFill)
{
    m_columns = columns;
    m_sortOnFill = sortOnFill;
    // Old columns are removed first, so SetColumns can be called again on a filled list.
    while (m_list->GetColumns() > 0)
        m_list->DeleteColumn(0);
    // A heading is never cut: a column is at least as wide as its heading with the sort arrow.
    const QFontMetrics metrics(m_list->horizontalHeader()->font());
    for (std::size_t i = 0; i < columns.size(); ++i)
        m_list->InsertColumn(static_cast<int>(i), columns[i].heading, columns[i].alignment,
                             std::max(columns[i].width, metrics.horizontalAdvance(columns[i].heading) + 28));
    if (sortColumn >= 0)
        m_list->EnableSorting(sortOnFill ? sortColumn : -1, true);
    m_list->horizontalHeader()->setStretchLastSection(true);
}

int CListEditor::PreferredWidth() const
{
    // Counts the frame on both sides, a vertical scroll bar and 4 px of slack, then adds every
    // column's width.
    int width = 2 * m_list->frameWidth() + m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
    for (int column = 0; column < m_list->GetColumns(); ++column)
        width += m_list->horizontalHeader()->sectionSize(column);
    return width;
}

void CListEditor::SetRows(const std::vector<ListEditorRow>& rows, const std::vector<std::size_t>& select)
{
    // Selection signals are blocked while the rows are rebuilt, so receivers see neither the
    // emptied list nor the partial one; a single selectionChanged follows at the end.
    QSignalBlocker blocker(m_list->selectionModel());
    m_list->DeleteAllItems();
    for (std::size_t entry = 0; entry < rows.size(); ++entry) {
        const ListEditorRow& cells = rows[entry];
        const int row = m_list->InsertItem(m_list->GetItemCount(), QString());
        // The item data holds the entry index, the link from row to entry that survives sorting.
        m_list->SetItemData(row, entry);
        // Cells beyond the last column are ignored; a row with fewer cells leaves the remaining
        // columns empty.
        for (std::size_t c = 0; c < cells.size() && c < m_columns.size(); ++c) {
            const int column = static_cast<int>(c);
            switch (m_columns[c].kind) {
            case ListEditorColumn::Kind::Text:
                m_list->SetItemText(row, column, cells[c].text);
                if (cells[c].textColor.isValid())
                    m_list->SetItemColors(row, column, cells[c].textColor, QColor());
                break;
            case ListEditorColumn::Kind::Check:
            case ListEditorColumn::Kind::Toggle:
                if (cells[c].noBox)
                    break;
                // Box state 2 is checked and 1 unchecked; ToggleCurrentCell takes 0 to mean the
                // cell has no box.
                m_list->SetCheckbox(row, column, cells[c].checked ? 2 : 1);
                if (m_columns[c].kind == ListEditorColumn::Kind::Check)
                    m_list->SetCellEnabled(row, column, false);
                break;
            case ListEditorColumn::Kind::Button:
                m_list->SetButton(row, column, cells[c].text);
                break;
            }
        }
    }
    if (m_sortOnFill) {
        m_list->Sort();
    } else if (m_list->IsSortingEnabled()) {
        // The entries' order again: no column is the sort column until the next heading click.
        m_list->EnableSorting(-1, true);
        m_list->UpdateSortHeader();
    }
    // Text columns grow to show their longest text, within reason; they never shrink.
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        // The last column is skipped because it stretches to fill the rest of the list.
        if (m_columns[c].kind != ListEditorColumn::Kind::Text || c + 1 == m_columns.size())
            continue;
        const int column = static_cast<int>(c);
        const QFontMetrics metrics(m_list->font());
        int wanted = 0;
        for (const ListEditorRow& cells : rows)
            if (c < cells.size())
                wanted = std::max(wanted, metrics.horizontalAdvance(cells[c].text) + 16);
        // The width is capped at 320 px and only ever raised: a 400 px text wants 416 and gets
        // 320, and a column already wider is left alone.
        wanted = std::min(wanted, 320);
        if (wanted > m_list->columnWidth(column))
            m_list->setColumnWidth(column, wanted);
    }
    // Selecting after sorting works because SelectEntries finds rows by entry, not by row number.
    SelectEntries(select);
    blocker.unblock();
    UpdateButtons();
    emit selectionChanged();
}

void CListEditor::SetEmptyMessage(const QString& text)
{
    m_list->SetEmptyMessage(text);
}

void CListEditor::UpdateTexts()
{
    if (!m_language)
        return;
    const auto tip = [this](QToolButton* button, const char* key) {
        if (button) {
            button->setToolTip(Qt::convertFromPlainText(m_language->GetText(QLatin1String(key))));
            button->setAccessibleName(m_language->GetText(QLatin1String(key)));
        }
    };
    tip(m_add, "add_btn");
    tip(m_remove, "remove_btn");
    tip(m_reset, "reset_btn");
    tip(m_up, "up_btn");
    tip(m_down, "down_btn");
}

void CListEditor::SetRemoveRule(RemoveRule rule)
{
    m_removeRule = std::move(rule);
    UpdateButtons();
}

bool CListEditor::RemoveAllowed(const std::vector<std::size_t>& entries) const
{
    // An empty selection is never removable; the owner's rule is consulted only for a non-empty
    // one.
    return !entries.empty() && (!m_removeRule || m_removeRule(entries));
}

std::vector<std::size_t> CListEditor::EntriesInRowOrder() const
{
    std::vector<std::size_t> entries;
    for (int row = 0; row < m_list->GetItemCount(); ++row)
        entries.push_back(static_cast<std::size_t>(m_list->GetItemData(row)));
    return entries;
}

bool CListEditor::ToggleCurrentCell()
{
    const QModelIndex current = m_list->currentIndex();
    // Toggles only when the current cell lies in a Toggle column and holds a box; otherwise false
    // lets the key go on to the list.
    if (!current.isValid() || static_cast<std::size_t>(current.column()) >= m_columns.size()
        || m_columns[static_cast<std::size_t>(current.column())].kind != ListEditorColumn::Kind::Toggle)
        return false;
    const int state = m_list->GetCheckbox(current.row(), current.column());
    if (state == 0)
        return false;
    // Flips the state, 2 to 1 or 1 to 2, before the owner is told.
    m_list->SetCheckboxState(current.row(), current.column(), state == 2 ? 1 : 2);
    TellToggled(current.row(), current.column());
    return true;
}

void CListEditor::TellToggled(int row, int column)
{
    const std::size_t entry = static_cast<std::size_t>(m_list->GetItemData(row));
    const bool checked = m_list->GetCheckbox(row, column) == 2;
    // Told after the list's own handling of the click or key: the owner may fill the list anew
    // or ask a question.
    QMetaObject::invokeMethod(
        this, [this, entry, column, checked] { emit checkToggled(entry, column, checked); }, Qt::QueuedConnection);
}

std::vector<std::size_t> CListEditor::SelectedEntries() const
{
    std::vector<std::size_t> entries;
    for (const QModelIndex& index : m_list->selectionModel()->selectedRows())
        entries.push_back(static_cast<std::size_t>(m_list->GetItemData(index.row())));
    // Entries are returned in ascending order whatever the row order: selected rows showing
    // entries 5 and 2 give {2, 5}.
    std::sort(entries.begin(), entries.end());
    return entries;
}

int CListEditor::RowOfEntry(std::size_t entry) const
{
    // A linear scan; -1 means the entry has no row.
    for (int row = 0; row < m_list->GetItemCount(); ++row)
        if (static_cast<std::size_t>(m_list->GetItemData(row)) == entry)
            return row;
    return -1;
}

void CListEditor::SelectEntries(const std::vector<std::size_t>& entries)
{
    QItemSelection selection;
    int first = -1;
    // Entries without a row are skipped; the first one found becomes the current row and is
    // scrolled into view.
    for (std::size_t entry : entries) {
        const int row = RowOfEntry(entry);
        if (row < 0)
            continue;
        selection.select(m_list->GetModel()->index(row, 0),
                         m_list->GetModel()->index(row, m_list->GetModel()->columnCount() - 1));
        if (first < 0)
            first = row;
    }
    // ClearAndSelect replaces the old selection, so an empty list of entries clears it.
    m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (first >= 0) {
        // NoUpdate moves the current index without changing the selection just made.
        m_list->selectionModel()->setCurrentIndex(m_list->GetModel()->index(first, 0), QItemSelectionModel::NoUpdate);
        m_list->scrollTo(m_list->GetModel()->index(first, 0));
    }
}

QToolButton* CListEditor::ButtonWidget(Button button) const
{
    switch (button) {
    case Add:
        return m_add;
    case Remove:
        return m_remove;
    case Reset:
        return m_reset;
    case Up:
        return m_up;
    case Down:
        return m_down;
    }
    return nullptr;
}

bool CListEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Enter is the dialog's: the list passes it on to the default button. F2 edits, as in
        // every list that edits its rows.
        if (key->key() == Qt::Key_F2 && key->modifiers() == Qt::NoModifier) {
            RequestEdit();
            return true;
        }
        // Delete needs a Remove button but is taken with any modifiers; F2 and Space only without
        // modifiers.
        if (key->key() == Qt::Key_Delete && m_remove) {
            RequestRemove();
            return true;
        }
        // When the current cell cannot toggle, Space falls through to the list's own handling.
        if (key->key() == Qt::Key_Space && key->modifiers() == Qt::NoModifier && ToggleCurrentCell())
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void CListEditor::UpdateButtons()
{
    const std::vector<std::size_t> entries = SelectedEntries();
    if (m_remove)
        m_remove->setEnabled(RemoveAllowed(entries));
    const std::size_t count = static_cast<std::size_t>(m_list->GetItemCount());
    // Up and Down go by entry index, not row: entry 0 cannot move up, and in a list of 5 entry 4
    // cannot move down.
    if (m_up)
        m_up->setEnabled(entries.size() == 1 && entries.front() > 0);
    if (m_down)
        m_down->setEnabled(entries.size() == 1 && entries.front() + 1 < count);
}

void CListEditor::RequestEdit()
{
    const std::vector<std::size_t> entries = SelectedEntries();
    // Editing needs exactly one selected entry; with none or several, nothing is emitted.
    if (entries.size() == 1)
        emit editRequested(entries.front());
}

void CListEditor::RequestRemove()
{
    const std::vector<std::size_t> entries = SelectedEntries();
    if (RemoveAllowed(entries))
        emit removeRequested(entries);
}

void CListEditor::RequestReset()
{
    // Without a language the question text is empty; only a Yes answer emits resetRequested.
    const QString question = m_language ? m_language->GetText(m_resetKey) : QString();
    if (ShowMessageBox(this, QMessageBox::Question, question, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
        emit resetRequested();
}

void CListEditor::RequestMove(int delta)
{
    const std::vector<std::size_t> entries = SelectedEntries();
    // Moves exactly one selected entry, with delta -1 from the Up button and +1 from the Down
    // button.
    if (entries.size() == 1)
        emit moveRequested(entries.front(), delta);
}

} // namespace tarnwick::app
