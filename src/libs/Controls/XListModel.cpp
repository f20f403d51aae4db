/*
 * Holds a report list as rows of per-cell records beside a vector of column headers, and serves
 * them to Qt views through Qt's roles and four extra ones. Every row keeps exactly one cell per
 * column: column inserts and removals touch every row, and new rows are sized to the column count.
 * Each header also counts its column's check boxes and how many are checked; SetCheckState adjusts
 * those counts, which is why RemoveRow clears a row's boxes through it and RemoveAllRows zeroes
 * them. Changes made through Cell or RowAt emit no signal; CellChanged and HeaderChanged tell the
 * views.
 */
#include "XListModel.h"

#include <QFont>
#include <QPalette>
#include <QTextDocument>

XListModel::XListModel(QObject* parent)
    : QAbstractTableModel(parent)
{
}

int XListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int XListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

// The range check behind every accessor; negative indices fail before the unsigned casts, so they
// cannot wrap into huge values, and a column counts only as far as that row's cells vector
// reaches.
bool XListModel::IsCell(int row, int column) const
{
    return row >= 0 && column >= 0 && static_cast<size_t>(row) < m_rows.size()
        && static_cast<size_t>(column) < m_rows[static_cast<size_t>(row)].cells.size();
}

XListCtrlData* XListModel::Cell(int row, int column)
{
    return IsCell(row, column) ? &m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(column)] : nullptr;
}

const XListCtrlData* XListModel::Cell(int row, int column) const
{
    return IsCell(row, column) ? &m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(column)] : nullptr;
}

XListModel::Row* XListModel::RowAt(int row)
{
    return row >= 0 && static_cast<size_t>(row) < m_rows.size() ? &m_rows[static_cast<size_t>(row)] : nullptr;
}

XListModel::Column* XListModel::ColumnAt(int column)
{
    return column >= 0 && static_cast<size_t>(column) < m_columns.size() ? &m_columns[static_cast<size_t>(column)] : nullptr;
}

const XListModel::Column* XListModel::ColumnAt(int column) const
{
    return column >= 0 && static_cast<size_t>(column) < m_columns.size() ? &m_columns[static_cast<size_t>(column)] : nullptr;
}

// Also empty for a cell without a progress bar or with a negative percent. Any character other
// than the two escapes, including a '%' before another letter or at the very end, is copied as it
// stands: "Done %d%% %x" at 42 gives "Done 42% %x".
QString XListModel::ProgressText(const XListCtrlData& cell)
{
    if (!cell.progress || !cell.showProgressText || cell.progressPercent < 1)
        return {};
    const QString format = cell.extra && !cell.extra->progressFormat.isEmpty() ? cell.extra->progressFormat
                                                                               : QStringLiteral("%d%%");
    QString text;
    for (qsizetype i = 0; i < format.size(); ++i) {
        if (format.at(i) == u'%' && i + 1 < format.size()) {
            const QChar next = format.at(i + 1);
            if (next == u'd') {
                text += QString::number(cell.progressPercent);
                ++i;
                continue;
            }
            if (next == u'%') {
                text += u'%';
                ++i;
                continue;
            }
        }
        text += format.at(i);
    }
    return text;
}

QCollator XListModel::TextCollator(bool numeric)
{
    // QLocale() is the application's default locale.
    QLocale locale;
    if (locale.language() == QLocale::C)
        locale = QLocale(QLocale::English, QLocale::UnitedStates);
    QCollator collator(locale);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    collator.setNumericMode(numeric);
    return collator;
}

// Rows beyond a row's cells, or an invalid index, answer nothing for every role.
QVariant XListModel::data(const QModelIndex& index, int role) const
{
    const XListCtrlData* cell = index.isValid() ? Cell(index.row(), index.column()) : nullptr;
    if (!cell)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // A progress cell shows its formatted percent instead of its text; the accessible text
        // below stays the raw text.
        return cell->progress ? ProgressText(*cell) : cell->text;
    case Qt::ToolTipRole: {
        // ToolTip falls back to the cell text, so an empty cell without its own tooltip shows
        // none.
        const QString tip = cell->ToolTip();
        if (tip.isEmpty())
            return {};
        // Tooltips would render text that looks like markup; data is always shown as written.
        return Qt::convertFromPlainText(tip, Qt::WhiteSpacePre);
    }
    case Qt::ForegroundRole:
        // A colour counts only when its flag is set, since the QRgb alone cannot tell an unset
        // colour from one whose value is 0.
        return cell->hasTextColor ? QVariant(QColor::fromRgb(cell->textColor)) : QVariant();
    case Qt::BackgroundRole:
        return cell->hasBackgroundColor ? QVariant(QColor::fromRgb(cell->backgroundColor)) : QVariant();
    case Qt::FontRole:
        if (cell->bold) {
            QFont font;
            font.setBold(true);
            return font;
        }
        return {};
    case Qt::DecorationRole:
        // An image index outside the icon list gives a null icon through Image.
        return cell->image >= 0 ? QVariant(Image(cell->image)) : QVariant();
    case Qt::TextAlignmentRole: {
        const Column* column = ColumnAt(index.column());
        // Cells are always vertically centred; the horizontal part comes from the column, and is
        // left when the column is missing.
        return QVariant::fromValue(Qt::Alignment((column ? column->alignment : Qt::AlignLeft) | Qt::AlignVCenter));
    }
    case Qt::AccessibleTextRole:
        return cell->text;
    // CheckboxRole gives kNoCheckbox (0) for a cell without a box; ProgressRole gives -1 and
    // ButtonRole a null value for cells without those parts.
    case CheckboxRole:
        return static_cast<int>(cell->checkbox);
    case ProgressRole:
        return cell->progress ? static_cast<int>(cell->progressPercent) : -1;
    case ButtonRole:
        return cell->HasButton() ? QVariant(cell->extra->buttonCaption) : QVariant();
    case ModifiedRole:
        return cell->modified;
    default:
        return {};
    }
}

QVariant XListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // The vertical header numbers rows from 1: row 0 shows 1, and rows outside the table show
    // nothing.
    if (orientation == Qt::Vertical) {
        if (role == Qt::DisplayRole && section >= 0 && section < rowCount())
            return section + 1;
        return {};
    }
    const Column* column = ColumnAt(section);
    if (!column)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return column->heading;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue(Qt::Alignment(column->alignment | Qt::AlignVCenter));
    case CheckboxRole:
        return column->checkbox;
    default:
        return {};
    }
}

Qt::ItemFlags XListModel::flags(const QModelIndex& index) const
{
    // Every existing cell is enabled and selectable but carries no Qt::ItemIsEditable.
    if (!index.isValid() || !Cell(index.row(), index.column()))
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

// A negative position is refused with -1; a position past the end appends. With three columns,
// position 10 becomes 3, and 3 is returned.
int XListModel::InsertColumn(int position, const Column& column)
{
    if (position < 0)
        return -1;
    position = std::min(position, columnCount());
    // The begin/end pair brackets the change to both vectors, so views never see a column count
    // that the rows' cells disagree with.
    beginInsertColumns({}, position, position);
    m_columns.insert(m_columns.begin() + position, column);
    // Rows keep one record per column, so cells and columns never drift apart.
    for (Row& row : m_rows)
        row.cells.insert(row.cells.begin() + position, XListCtrlData());
    endInsertColumns();
    return position;
}

// The column's check-box counts live in its header record, so they go with it and nothing else
// needs adjusting.
bool XListModel::RemoveColumn(int column)
{
    if (!ColumnAt(column))
        return false;
    beginRemoveColumns({}, column, column);
    m_columns.erase(m_columns.begin() + column);
    for (Row& row : m_rows)
        row.cells.erase(row.cells.begin() + column);
    endRemoveColumns();
    return true;
}

// The new row gets one default cell per column and the text lands in the first; with no columns
// the text is dropped. The position is clamped like InsertColumn's and the final one is returned.
int XListModel::InsertRow(int position, const QString& text)
{
    if (position < 0)
        return -1;
    position = std::min(position, rowCount());
    beginInsertRows({}, position, position);
    Row row;
    row.cells.resize(m_columns.size());
    if (!row.cells.empty())
        row.cells.front().text = text;
    m_rows.insert(m_rows.begin() + position, std::move(row));
    endInsertRows();
    return position;
}

// The old state's share is taken out of the counts before the new one is added, so setting the
// same state twice leaves them as they were. A checked cell set to 1 keeps boxes unchanged and
// lowers checkedBoxes by one. It emits no signal itself.
bool XListModel::SetCheckState(int row, int column, int state)
{
    XListCtrlData* cell = Cell(row, column);
    Column* header = ColumnAt(column);
    if (!cell || !header)
        return false;
    if (cell->checkbox != kNoCheckbox)
        --header->boxes;
    if (cell->checkbox == kChecked)
        --header->checkedBoxes;
    // Any state other than kChecked or kNoCheckbox is stored as kUnchecked.
    cell->checkbox = static_cast<std::int8_t>(state == kChecked ? kChecked : state == kNoCheckbox ? kNoCheckbox : kUnchecked);
    if (cell->checkbox != kNoCheckbox)
        ++header->boxes;
    if (cell->checkbox == kChecked)
        ++header->checkedBoxes;
    return true;
}

bool XListModel::AllChecked(int column) const
{
    const Column* header = ColumnAt(column);
    // A missing column gives false.
    return header && header->boxes == header->checkedBoxes;
}

bool XListModel::RemoveRow(int row)
{
    if (!RowAt(row))
        return false;
    // The row's boxes are cleared through SetCheckState while the row still exists, so the column
    // counts drop with it before it goes.
    for (size_t c = 0; c < m_columns.size(); ++c)
        SetCheckState(row, static_cast<int>(c), kNoCheckbox);
    beginRemoveRows({}, row, row);
    m_rows.erase(m_rows.begin() + row);
    endRemoveRows();
    return true;
}

void XListModel::RemoveAllRows()
{
    // One model reset drops every row at once; the columns stay, and with no cells left their box
    // counts go back to zero.
    beginResetModel();
    m_rows.clear();
    for (Column& column : m_columns) {
        column.boxes = 0;
        column.checkedBoxes = 0;
    }
    endResetModel();
}

void XListModel::ReorderRows(const std::vector<int>& order)
{
    // Builds newPosition, the inverse of order, rejecting an index out of range or seen twice
    // before any signal is sent, so a bad order changes nothing. For order {2,0,1} newPosition is
    // {1,2,0}: old row 0 moves to 1, row 1 to 2, row 2 to 0.
    if (order.size() != m_rows.size())
        return;
    std::vector<int> newPosition(order.size(), -1);
    for (size_t i = 0; i < order.size(); ++i) {
        const int from = order[i];
        if (from < 0 || static_cast<size_t>(from) >= order.size() || newPosition[static_cast<size_t>(from)] >= 0)
            return;
        newPosition[static_cast<size_t>(from)] = static_cast<int>(i);
    }
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Persistent indexes held by views are read before the move and each is re-pointed at its
    // row's new position, keeping its column.
    const QModelIndexList before = persistentIndexList();
    std::vector<Row> sorted;
    sorted.reserve(m_rows.size());
    for (const int from : order)
        sorted.push_back(std::move(m_rows[static_cast<size_t>(from)]));
    m_rows = std::move(sorted);
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& index : before)
        after.push_back(createIndex(newPosition[static_cast<size_t>(index.row())], index.column()));
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void XListModel::CellChanged(int row, int column)
{
    // A column outside the table, such as -1, refreshes the whole row; a missing row, or a row
    // with no columns, emits nothing.
    if (!RowAt(row))
        return;
    if (ColumnAt(column)) {
        const QModelIndex cell = index(row, column);
        emit dataChanged(cell, cell);
    } else if (columnCount() > 0) {
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    }
}

void XListModel::HeaderChanged(int column)
{
    if (ColumnAt(column))
        emit headerDataChanged(Qt::Horizontal, column, column);
}

// Any cell's decoration may change with the list, so DecorationRole is announced over the whole
// table when it has cells.
void XListModel::SetImages(const QList<QIcon>& images)
{
    m_images = images;
    if (rowCount() > 0 && columnCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {Qt::DecorationRole});
}

QIcon XListModel::Image(int index) const
{
    // -1, which marks a cell without image, and any index past the list give a null icon.
    return index >= 0 && index < m_images.size() ? m_images.at(index) : QIcon();
}
