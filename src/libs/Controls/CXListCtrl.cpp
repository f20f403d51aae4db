/*
 * Builds a report list on a QTableView over an XListModel, with CXHeaderCtrl as header and a
 * delegate that paints every cell from its XListCtrlData record: panel, colours, progress bar,
 * check box, image, button and elided text. Calls address cells by row and column; each looks up
 * the record, changes it and mostly calls CellChanged so the view repaints. UpdateHeaderCheckbox
 * keeps a header box in line with its column's cell boxes, and a click on the header box sets them
 * all. In-cell editors are closed before rows or columns are deleted and placed again after layout
 * changes. An empty list paints a message over its viewport.
 */
#include "CXListCtrl.h"

#include "CXHeaderCtrl.h"
#include "CXListCtrlInternal.h"
#include "PaletteColours.h"
#include "XListModel.h"

#include <QApplication>
#include <QCollator>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionProgressBar>
#include <QStyledItemDelegate>
#include <QTimer>

using tarnwick::xlist::kControlGap;
using tarnwick::xlist::kTextInset;

namespace {

QString DefaultEmptyMessage()
{
    return QStringLiteral("There are no items to show in this view.");
}

// Draws every cell itself from its record, with the style's own primitives.
class XListDelegate : public QStyledItemDelegate {
public:
    XListDelegate(CXListCtrl* list)
        : QStyledItemDelegate(list)
        , m_list(list)
    {
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        // Cell answers null for an index without a record, and such cells fall back to the default
        // painting.
        const XListCtrlData* cell = m_list->GetModel()->Cell(index.row(), index.column());
        if (!cell) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyle* style = m_list->style();
        QStyleOptionViewItem panel(option);
        panel.features = QStyleOptionViewItem::None;
        const bool selected = option.state & QStyle::State_Selected;
        // A cell's own background shows only while the row is not selected, so the selection
        // highlight always shows.
        if (!selected && cell->hasBackgroundColor)
            panel.backgroundBrush = QColor::fromRgb(cell->backgroundColor);
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, m_list);

        // Active-group colours apply only while the window is active, so an inactive window draws
        // its selected row with the inactive highlight.
        const QPalette::ColorGroup group = (option.state & QStyle::State_Active) ? QPalette::Active : QPalette::Inactive;
        QColor textColor;
        if (selected)
            textColor = option.palette.color(group, QPalette::HighlightedText);
        else if (cell->hasTextColor)
            // A colour of meaning (red, grey) keeps its hue but reads on a dark ground too.
            textColor = palettecolours::ReadableOn(QColor::fromRgb(cell->textColor),
                                                   cell->hasBackgroundColor ? QColor::fromRgb(cell->backgroundColor)
                                                                            : option.palette.color(group, QPalette::Base));
        else
            textColor = option.palette.color(group, QPalette::Text);

        // A progress cell draws only the bar, with the text from ProgressText; its check box,
        // image, button and text are not drawn.
        if (cell->progress) {
            QStyleOptionProgressBar bar;
            bar.initFrom(m_list);
            bar.state |= QStyle::State_Horizontal;
            // The bar is inset two pixels on each side of the cell.
            bar.rect = option.rect.adjusted(2, 2, -2, -2);
            bar.minimum = 0;
            bar.maximum = 100;
            bar.progress = cell->progressPercent;
            bar.text = XListModel::ProgressText(*cell);
            bar.textVisible = !bar.text.isEmpty();
            bar.textAlignment = Qt::AlignCenter;
            style->drawControl(QStyle::CE_ProgressBar, &bar, painter, m_list);
            return;
        }

        // LayoutCell divides the cell into the parts drawn below; an empty part is skipped.
        const CXListCtrl::CellLayout layout = m_list->LayoutCell(option.rect, *cell);
        if (!layout.checkbox.isEmpty()) {
            QStyleOptionButton box;
            box.initFrom(m_list);
            box.rect = layout.checkbox;
            box.state = QStyle::State_Enabled | (cell->checkbox == kChecked ? QStyle::State_On : QStyle::State_Off);
            if (cell->checkboxHot)
                box.state |= QStyle::State_MouseOver;
            if (cell->checkboxPressed)
                box.state |= QStyle::State_Sunken;
            style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, painter, m_list);
        }
        if (!layout.image.isEmpty())
            m_list->GetModel()->Image(cell->image).paint(painter, layout.image);
        if (!layout.button.isEmpty()) {
            QStyleOptionButton button;
            button.initFrom(m_list);
            button.rect = layout.button;
            button.text = cell->extra->buttonCaption;
            button.state = QStyle::State_Enabled
                | (cell->extra->buttonPressed ? QStyle::State_Sunken : QStyle::State_Raised);
            if (cell->extra->buttonHot)
                button.state |= QStyle::State_MouseOver;
            style->drawControl(QStyle::CE_PushButton, &button, painter, m_list);
        }
        if (!cell->text.isEmpty() && layout.text.width() > 0) {
            painter->save();
            QFont font = option.font;
            if (cell->bold)
                font.setBold(true);
            painter->setFont(font);
            painter->setPen(textColor);
            const QFontMetrics metrics(font);
            // Text wider than its part ends in an ellipsis.
            const QString shown = metrics.elidedText(cell->text, Qt::ElideRight, layout.text.width());
            const XListModel::Column* column = m_list->GetModel()->ColumnAt(index.column());
            // A cell with a check box is always left aligned; other cells use the column's
            // alignment.
            const Qt::Alignment alignment = (column && !layout.checkbox.isValid() ? column->alignment : Qt::AlignLeft);
            // No mnemonic flag: an "&" in a name is drawn as an "&".
            painter->drawText(layout.text, int(alignment | Qt::AlignVCenter | Qt::TextSingleLine), shown);
            painter->restore();
        }
    }

    // Width is the text plus kTextInset on both sides, plus the indicator width and kControlGap
    // for a check box. Height is the font height plus 6. Images and buttons are not counted.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const XListCtrlData* cell = m_list->GetModel()->Cell(index.row(), index.column());
        const QFontMetrics metrics(option.font);
        int width = 2 * kTextInset + (cell ? metrics.horizontalAdvance(cell->text) : 0);
        if (cell && cell->checkbox != kNoCheckbox)
            width += m_list->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, m_list) + kControlGap;
        return QSize(width, metrics.height() + 6);
    }

private:
    CXListCtrl* m_list;
};

} // namespace

CXListCtrl::CXListCtrl(QWidget* parent)
    : QTableView(parent)
    , m_model(new XListModel(this))
    , m_header(new CXHeaderCtrl(this))
{
    setObjectName(QStringLiteral("XListCtrl"));
    setModel(m_model);
    setHorizontalHeader(m_header);
    setItemDelegate(new XListDelegate(this));
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setShowGrid(false);
    setWordWrap(false);
    // Whole rows are selected, one at a time, and the view never starts editing by itself; cells
    // are edited through the list's own in-cell controls.
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Tab goes on to the next control of the window, as in any list; the arrows move inside.
    setTabKeyNavigation(false);
    viewport()->setMouseTracking(true);
    EnsureRowHeight(false);

    // An open edit or combo stays over its cell when rows come and go above it or columns resize.
    // Nothing is queued while none is open: a list filled row by row would queue one call a row.
    const auto place = [this] {
        if (m_edit || m_combo)
            QTimer::singleShot(0, this, [this] { PlaceInCellWidgets(); });
    };
    connect(m_model, &QAbstractItemModel::rowsInserted, this, place);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, place);
    connect(m_model, &QAbstractItemModel::layoutChanged, this, place);
    connect(m_header, &QHeaderView::sectionResized, this, place);
    // A header box click toggles the column first and then also reports the column as clicked.
    connect(m_header, &CXHeaderCtrl::checkboxClicked, this, [this](int column) {
        OnXHeaderCheckboxClicked(column);
        emit columnClicked(column);
    });
    // A heading click goes to OnColumnClick, which a subclass can override, before columnClicked
    // is emitted.
    connect(m_header, &QHeaderView::sectionClicked, this, [this](int column) {
        OnColumnClick(column);
        emit columnClicked(column);
    });
    // The view would size a column to all of its rows; the list keeps its own rule.
    disconnect(m_header, &QHeaderView::sectionHandleDoubleClicked, this, nullptr);
    connect(m_header, &QHeaderView::sectionHandleDoubleClicked, this, &CXListCtrl::OnDividerDoubleClick);
}

void CXListCtrl::OnDividerDoubleClick(int column)
{
    // An empty list keeps its widths. A column with text in its first row and no header box fits
    // its contents; otherwise it fits its heading, with room for the box where there is one.
    if (GetItemCount() == 0 || column < 0 || column >= GetColumns())
        return;
    // The heading is trimmed, so surrounding spaces add no width.
    const QString heading = m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().trimmed();
    const bool hasBox = GetHeaderCheckbox(column) != kNoCheckbox;
    if (!GetItemText(0, column).trimmed().isEmpty() && !hasBox) {
        resizeColumnToContents(column);
        return;
    }
    // The heading's width plus 25 pixels with a box or 5 without: a heading 60 pixels wide gives
    // 85 or 65.
    setColumnWidth(column, m_header->fontMetrics().horizontalAdvance(heading) + (hasBox ? 25 : 5));
}

CXListCtrl::~CXListCtrl()
{
    // The editors are children of the viewport; they go without reporting anything.
    if (m_edit)
        m_edit->removeEventFilter(this);
    if (m_combo)
        m_combo->disconnect(this);
}

// ---------------------------------------------------------------- columns

int CXListCtrl::InsertColumn(int position, const QString& heading, Qt::Alignment alignment, int width, int headerCheckbox)
{
    XListModel::Column column;
    column.heading = heading;
    // Only the horizontal part of the alignment is kept, because the delegate adds vertical
    // centring; no horizontal part at all means left.
    column.alignment = alignment & Qt::AlignHorizontal_Mask;
    if (!column.alignment)
        column.alignment = Qt::AlignLeft;
    // Any value other than kChecked or kUnchecked means the column has no header box.
    column.checkbox = headerCheckbox == kChecked ? kChecked : headerCheckbox == kUnchecked ? kUnchecked : kNoCheckbox;
    const int index = m_model->InsertColumn(position, column);
    // A negative width keeps the view's width; an index of -1 means the model refused the
    // position.
    if (index >= 0 && width >= 0)
        setColumnWidth(index, width);
    return index;
}

bool CXListCtrl::DeleteColumn(int column)
{
    CloseInCellControls();
    return m_model->RemoveColumn(column);
}

int CXListCtrl::GetColumns() const
{
    return m_model->columnCount();
}

int CXListCtrl::GetHeaderCheckbox(int column) const
{
    const XListModel::Column* header = m_model->ColumnAt(column);
    return header ? header->checkbox : kNoCheckbox;
}

// ---------------------------------------------------------------- rows and cells

int CXListCtrl::InsertItem(int row, const QString& text)
{
    return m_model->InsertRow(row, text);
}

bool CXListCtrl::DeleteItem(int row)
{
    // The row is checked before the controls are closed, so deleting a missing row leaves an open
    // editor alone.
    if (!m_model->RowAt(row))
        return false;
    CloseInCellControls();
    return m_model->RemoveRow(row);
}

void CXListCtrl::DeleteAllItems()
{
    CloseInCellControls();
    m_model->RemoveAllRows();
}

int CXListCtrl::GetItemCount() const
{
    return m_model->rowCount();
}

QString CXListCtrl::GetItemText(int row, int column) const
{
    const XListCtrlData* cell = m_model->Cell(row, column);
    return cell ? cell->text : QString();
}

bool CXListCtrl::SetItemText(int row, int column, const QString& text)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return false;
    cell->text = text;
    // New text clears the ownToolTip flag that SetItemToolTipText sets, so that tool tip does not
    // outlive the text change.
    if (cell->extra)
        cell->extra->ownToolTip = false;
    m_model->CellChanged(row, column);
    return true;
}

bool CXListCtrl::SetItemTextEx(int row, int column, const QString& text, const QColor& textColor, const QColor& background)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return false;
    // A null text (QString()) keeps the cell's text and gives it an own, empty tool tip. An empty
    // but non-null text replaces the text.
    if (text.isNull()) {
        cell->Extra().ownToolTip = true;
        cell->extra->toolTip.clear();
    } else {
        cell->text = text;
        if (cell->extra)
            cell->extra->ownToolTip = false;
    }
    // An invalid colour switches that own colour off, and the delegate falls back to the palette.
    cell->hasTextColor = textColor.isValid();
    cell->textColor = textColor.rgba();
    cell->hasBackgroundColor = background.isValid();
    cell->backgroundColor = background.rgba();
    m_model->CellChanged(row, column);
    return true;
}

void CXListCtrl::SetItemColors(int row, int column, const QColor& textColor, const QColor& background)
{
    // Column -1 colours every cell of the row, and any other column only that cell. A row out of
    // range changes nothing.
    XListModel::Row* record = m_model->RowAt(row);
    if (!record)
        return;
    for (int c = 0; c < static_cast<int>(record->cells.size()); ++c) {
        if (column != -1 && c != column)
            continue;
        XListCtrlData& cell = record->cells[static_cast<size_t>(c)];
        cell.hasTextColor = textColor.isValid();
        cell.textColor = textColor.rgba();
        cell.hasBackgroundColor = background.isValid();
        cell.backgroundColor = background.rgba();
    }
}

bool CXListCtrl::GetItemColors(int row, int column, QColor& textColor, QColor& background) const
{
    const XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell) {
        textColor = QColor();
        background = QColor();
        return false;
    }
    // Cells without own colours answer the palette's Text and Base colours.
    textColor = cell->hasTextColor ? QColor::fromRgba(cell->textColor) : palette().color(QPalette::Text);
    background = cell->hasBackgroundColor ? QColor::fromRgba(cell->backgroundColor) : palette().color(QPalette::Base);
    return true;
}

void CXListCtrl::SetImageList(const QList<QIcon>& images)
{
    m_model->SetImages(images);
}

bool CXListCtrl::SetItemImage(int row, int column, int image)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return false;
    // The index is stored in 16 bits, so values below -1 become -1 and values above 32767 become
    // 32767.
    cell->image = static_cast<std::int16_t>(std::clamp(image, -1, 32767));
    m_model->CellChanged(row, column);
    return true;
}

bool CXListCtrl::SetItemToolTipText(int row, int column, const QString& text)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return false;
    cell->Extra().ownToolTip = true;
    cell->extra->toolTip = text;
    return true;
}

QString CXListCtrl::GetItemToolTipText(int row, int column) const
{
    const XListCtrlData* cell = m_model->Cell(row, column);
    return cell ? cell->ToolTip() : QString();
}

quintptr CXListCtrl::GetItemData(int row) const
{
    const XListModel::Row* record = const_cast<XListModel*>(m_model)->RowAt(row);
    return record ? record->itemData : 0;
}

bool CXListCtrl::SetItemData(int row, quintptr data)
{
    XListModel::Row* record = m_model->RowAt(row);
    if (!record)
        return false;
    record->itemData = data;
    return true;
}

bool CXListCtrl::GetModified(int row, int column) const
{
    const XListCtrlData* cell = m_model->Cell(row, column);
    return cell && cell->modified;
}

bool CXListCtrl::SetCurSel(int row, bool scroll)
{
    // A list without columns has no index to select and answers false.
    if (!m_model->RowAt(row) || m_model->columnCount() == 0)
        return false;
    const QModelIndex index = m_model->index(row, 0);
    // The selection becomes exactly this row, and the row's first cell becomes current.
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    if (scroll)
        scrollTo(index, QAbstractItemView::EnsureVisible);
    return true;
}

int CXListCtrl::GetCurSel() const
{
    // Answers the smallest selected row, or -1 when nothing is selected.
    const QModelIndexList rows = selectionModel()->selectedRows();
    int first = -1;
    for (const QModelIndex& index : rows) {
        if (first < 0 || index.row() < first)
            first = index.row();
    }
    return first;
}

void CXListCtrl::UpdateSubItem(int row, int column)
{
    m_model->CellChanged(row, column);
}

void CXListCtrl::RepaintCell(int row, int column)
{
    // Only repaints the cell's area; unlike UpdateSubItem, it sends nothing through the model.
    if (m_model->IsCell(row, column))
        viewport()->update(visualRect(m_model->index(row, column)));
}

void CXListCtrl::MarkModified(XListCtrlData& cell)
{
    // Marks the cell and the list as a whole.
    cell.modified = true;
    m_modified = true;
}

// ---------------------------------------------------------------- check boxes

bool CXListCtrl::SetCheckbox(int row, int column, int state)
{
    // Any state other than kChecked means unchecked. When SetCheckState answers false, neither the
    // cell nor the header is touched.
    if (!m_model->SetCheckState(row, column, state == kChecked ? kChecked : kUnchecked))
        return false;
    m_model->CellChanged(row, column);
    // The header box follows the column: it is checked only when AllChecked answers true for the
    // column.
    UpdateHeaderCheckbox(column);
    return true;
}

// Unlike SetCheckbox, this skips cells without a box and leaves the header box as it is.
void CXListCtrl::SetCheckboxState(int row, int column, int state)
{
    const XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell || cell->checkbox == kNoCheckbox)
        return;
    m_model->SetCheckState(row, column, state == kChecked ? kChecked : kUnchecked);
    m_model->CellChanged(row, column);
}

int CXListCtrl::GetCheckbox(int row, int column) const
{
    const XListCtrlData* cell = m_model->Cell(row, column);
    return cell ? int(cell->checkbox) : int(kNoCheckbox);
}

void CXListCtrl::UpdateHeaderCheckbox(int column)
{
    XListModel::Column* header = m_model->ColumnAt(column);
    if (!header || header->checkbox == kNoCheckbox)
        return;
    // The header is notified only when its state actually changes.
    const int state = m_model->AllChecked(column) ? kChecked : kUnchecked;
    if (state != header->checkbox) {
        header->checkbox = state;
        m_model->HeaderChanged(column);
    }
}

void CXListCtrl::OnXHeaderCheckboxClicked(int column)
{
    XListModel::Column* header = m_model->ColumnAt(column);
    if (!header)
        return;
    if (header->checkbox != kNoCheckbox) {
        // The header flips, and every cell with a box takes the new state whatever it was before:
        // with cells on, off and on under an unchecked header, a click checks all three.
        const int state = header->checkbox == kUnchecked ? kChecked : kUnchecked;
        header->checkbox = state;
        m_model->HeaderChanged(column);
        bool any = false;
        for (int row = 0; row < m_model->rowCount(); ++row) {
            XListCtrlData* cell = m_model->Cell(row, column);
            if (cell && cell->checkbox != kNoCheckbox) {
                m_model->SetCheckState(row, column, state);
                MarkModified(*cell);
                any = true;
            }
        }
        // The list counts as modified even when no cell of the column has a box.
        m_modified = true;
        // One dataChanged covers the whole column instead of one signal per cell.
        if (any)
            m_model->dataChanged(m_model->index(0, column), m_model->index(m_model->rowCount() - 1, column));
    }
    // Reported with row -1 to mean the header box, also for a column that has no box.
    emit checkboxClicked(-1, column);
}

// ---------------------------------------------------------------- combo, edit, button, progress

bool CXListCtrl::SetComboBox(int row, int column, bool on, const QStringList& strings, int visibleRows,
                             int initialSelection, bool sort)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return false;
    XListCellExtra& extra = cell->Extra();
    extra.combo = on;
    // Turning the combo off keeps its strings and the cell's text.
    if (on) {
        extra.comboStrings = strings;
        if (sort) {
            // Sorted with TextCollator(false), while the row sort uses TextCollator(true); the
            // stable sort keeps equal strings in their given order.
            const QCollator collator = XListModel::TextCollator(false);
            std::stable_sort(extra.comboStrings.begin(), extra.comboStrings.end(),
                             [&](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
        }
        // The index counts in the sorted list; an out-of-range value falls back to 0, so 5 with
        // three strings selects the first.
        if (initialSelection < 0 || initialSelection >= extra.comboStrings.size())
            initialSelection = 0;
        extra.sortComboStrings = sort;
        extra.comboRows = visibleRows;
        extra.initialComboSel = initialSelection;
        extra.comboSel = initialSelection;
        // The cell shows the chosen string, or nothing when there are no strings.
        cell->text = extra.comboStrings.isEmpty() ? QString() : extra.comboStrings.at(initialSelection);
        extra.ownToolTip = false;
    }
    m_model->CellChanged(row, column);
    return true;
}

int CXListCtrl::GetComboSel(int row, int column) const
{
    const XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return -1;
    // A cell that never got extra data answers -1.
    return cell->extra ? cell->extra->comboSel : -1;
}

QStringList CXListCtrl::GetComboStrings(int row, int column) const
{
    const XListCtrlData* cell = m_model->Cell(row, column);
    return cell && cell->extra ? cell->extra->comboStrings : QStringList();
}

bool CXListCtrl::SetEdit(int row, int column)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return false;
    // Turning editing on keeps the cell's digits-only setting.
    return SetEditEx(row, column, true, cell->digitsOnly);
}

bool CXListCtrl::SetEditEx(int row, int column, bool on, bool digitsOnly)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return false;
    cell->edit = on;
    cell->digitsOnly = digitsOnly;
    m_model->CellChanged(row, column);
    return true;
}

bool CXListCtrl::SetButton(int row, int column, const QString& caption, int width)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return false;
    XListCellExtra& extra = cell->Extra();
    extra.button = true;
    extra.buttonCaption = caption;
    extra.buttonWidth = width;
    extra.buttonHot = false;
    extra.buttonPressed = false;
    EnsureRowHeight(true);
    m_model->CellChanged(row, column);
    return true;
}

bool CXListCtrl::SetCellEnabled(int row, int column, bool enabled)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return false;
    cell->controlsEnabled = enabled;
    return true;
}

bool CXListCtrl::SetProgress(int row, int column, bool showText, const QString& format)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return false;
    cell->progress = true;
    cell->progressPercent = 0;
    cell->showProgressText = showText;
    // Extra data is created only for a non-empty format, but existing extra data always takes the
    // new format, so an empty format clears an earlier one.
    if (!format.isEmpty() || cell->extra)
        cell->Extra().progressFormat = format;
    m_model->CellChanged(row, column);
    return true;
}

void CXListCtrl::UpdateProgress(int row, int column, int percent)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return;
    // The percent is clamped to 0..100: -5 gives 0 and 150 gives 100. An unchanged value causes no
    // repaint.
    const auto clamped = static_cast<std::int8_t>(std::clamp(percent, 0, 100));
    if (cell->progressPercent == clamped)
        return;
    cell->progressPercent = clamped;
    m_model->CellChanged(row, column);
}

void CXListCtrl::DeleteProgress(int row, int column)
{
    XListCtrlData* cell = m_model->Cell(row, column);
    if (!cell)
        return;
    cell->progress = false;
    cell->progressPercent = 0;
    m_model->CellChanged(row, column);
}

QString CXListCtrl::GetProgressText(int row, int column) const
{
    const XListCtrlData* cell = m_model->Cell(row, column);
    return cell ? XListModel::ProgressText(*cell) : QString();
}

// ---------------------------------------------------------------- empty list

void CXListCtrl::SetEmptyMessage(const QString& text)
{
    m_emptyMessage = text;
    viewport()->update();
}

QString CXListCtrl::GetShownEmptyMessage() const
{
    // The message shows only while there are no rows; an empty custom message means the default
    // text.
    if (m_model->rowCount() > 0)
        return {};
    return m_emptyMessage.isEmpty() ? DefaultEmptyMessage() : m_emptyMessage;
}

void CXListCtrl::paintEvent(QPaintEvent* event)
{
    // The table paints first, so the message lies over the empty viewport.
    QTableView::paintEvent(event);
    const QString message = GetShownEmptyMessage();
    if (message.isEmpty())
        return;
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Text));
    // The message is inset by kTextInset at the sides and 10 pixels from the top, then centred and
    // wrapped.
    const QRect area = viewport()->rect().adjusted(kTextInset, 10, -kTextInset, 0);
    painter.drawText(area, int(Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap), message);
}
