/*
 * Shows StatusListModel's rows in a table through StatusSortProxy, which hands row comparison to
 * the model's LessThan whenever the proxy sorts by the model's sort role. ApplyLayoutToView copies
 * the model's layout into the view: column widths, the sort indicator and the proxy's sort. While
 * it runs, m_applyingLayout stops the header's resize and sort signals from writing the same
 * values back into the layout. Afterwards, the user's resizes and sort clicks are stored in the
 * layout. Both menus are built fresh each time they open, and ContextMenuState decides for the
 * list menu and for double-click whether stop or media information applies.
 */
#include "mainwindow/StatusListCtrl.h"

#include <algorithm>

#include "mainwindow/StatusFilter.h"

#include "Controls/PaletteColours.h"
#include "Language/TarnwickLanguage.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyleOptionProgressBar>
#include <QStyle>
#include <QStyledItemDelegate>

namespace tarnwick::app {

namespace {

// Draws the progress column's bar with its percentage; below 1 % only the empty bar, without
// fill or text. Other cells as usual.
class ProgressDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // ProgressRole is negative for every column but progress, and for a medium that is neither
    // scanning nor sending; such cells are painted as usual. Otherwise the item background is
    // drawn first, so selection and alternating colours still show around the bar.
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const int percent = index.data(StatusListModel::ProgressRole).toInt();
        if (percent < 0) {
            QStyledItemDelegate::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        QStyle* style = option.widget ? option.widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, option.widget);
        QStyleOptionProgressBar bar;
        // The bar is inset by 2 pixels on every side so it does not touch the neighbouring cells.
        bar.rect = option.rect.adjusted(2, 2, -2, -2);
        bar.minimum = 0;
        bar.maximum = 100;
        bar.progress = percent;
        bar.text = QString::number(percent) + QLatin1Char('%');
        bar.textVisible = true;
        bar.state = option.state | QStyle::State_Horizontal;
        bar.palette = option.palette;
        // At this point percent is at least 0, so only 0 takes the groove alone: no fill and no
        // "0%" text. For example, 37 draws the full bar with "37%".
        style->drawControl(percent < 1 ? QStyle::CE_ProgressBarGroove : QStyle::CE_ProgressBar, &bar, painter,
                           option.widget);
    }
};

// The width a column needs so that none of its texts of a fixed format or vocabulary (dates,
// times, the states' names) is cut: the stored defaults were set for a smaller font. 0 for the
// other columns, whose texts come from the media.
int LeastContentWidth(const QWidget& view, int type, const CTarnwickLanguage* language)
{
    // These are samples of each fixed format, measured in the view's own font.
    QStringList samples;
    switch (type) {
    case kColDate: samples << QStringLiteral("8888-88-88"); break;
    case kColTime: samples << QStringLiteral("88:88:88"); break;
    case kColDateTime: samples << QStringLiteral("8888-88-88 88:88:88"); break;
    case kColStatusText:
        if (language != nullptr) {
            // These are the state names in the current language. Without a language this column
            // adds nothing here, and the header hint alone sets its least width.
            for (const char* key : {"status_status_detected", "status_status_scanning", "status_status_processing",
                                    "status_status_sending", "status_status_stopped", "status_status_failed",
                                    "status_status_finished", "status_status_update", "status_status_finished_error"})
                samples << language->GetText(QString::fromLatin1(key));
        }
        break;
    default: return 0;
    }
    int widest = 0;
    for (const QString& sample : samples)
        widest = std::max(widest, view.fontMetrics().horizontalAdvance(sample));
    // The item view's own margins on both sides of the text, and a little air.
    const int margin = view.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &view) + 1;
    // With a widest sample of 120 pixels and a focus margin of 2, margin is 3 and the result is
    // 120 + 6 + 6 = 132.
    return widest + 2 * margin + 6;
}

} // namespace

// The base comparison is used when the source is not a StatusListModel, when another sort role is
// set, or when the two indexes lie in different columns. The indexes here are source indexes, so
// their rows are the model's own rows.
bool StatusSortProxy::lessThan(const QModelIndex& left, const QModelIndex& right) const
{
    const auto* model = qobject_cast<const StatusListModel*>(sourceModel());
    if (model == nullptr || sortRole() != StatusListModel::SortRole || left.column() != right.column())
        return QSortFilterProxyModel::lessThan(left, right);
    return model->LessThan(left.row(), right.row(), left.column());
}

StatusMenuState ContextMenuState(const std::vector<int>& selectedIds, const std::function<bool(int)>& isRunning)
{
    StatusMenuState state;
    // An empty selection, several selected rows, or id 0 leaves both entries disabled.
    if (selectedIds.size() != 1 || selectedIds.front() == 0)
        return state;
    // Without a running query every medium counts as idle, so only the information entry is
    // enabled.
    const bool running = isRunning && isRunning(selectedIds.front());
    state.stopEnabled = running;
    state.infoEnabled = !running;
    return state;
}

CStatusListCtrl::CStatusListCtrl(QWidget* parent) : QTableView(parent)
{
    setObjectName(QStringLiteral("statusList"));
    // The sort role routes sorting through lessThan above. Dynamic sorting is off, so a
    // dataChanged for a running medium does not reshuffle rows under the user; sorting happens
    // only where this class calls sort.
    m_proxy.setSourceModel(&m_model);
    m_proxy.setSortRole(StatusListModel::SortRole);
    m_proxy.setDynamicSortFilter(false);
    setModel(&m_proxy);
    setItemDelegate(new ProgressDelegate(this));
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setAlternatingRowColors(true);
    setSortingEnabled(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu is deleted when exec returns and the unique_ptr goes out of scope.
    connect(horizontalHeader(), &QHeaderView::customContextMenuRequested, this, [this](const QPoint& pos) {
        std::unique_ptr<QMenu> menu(BuildHeaderMenu(this));
        menu->exec(horizontalHeader()->mapToGlobal(pos));
    });
    // Sort and width changes reach the layout only from the user, not from ApplyLayoutToView
    // setting them.
    connect(horizontalHeader(), &QHeaderView::sortIndicatorChanged, this, [this](int section, Qt::SortOrder order) {
        if (!m_applyingLayout)
            m_model.SetSort(section, order == Qt::AscendingOrder);
    });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int section, int, int width) {
        if (!m_applyingLayout)
            m_model.SetColumnWidth(section, width);
    });
    connect(this, &QAbstractItemView::doubleClicked, this, [this] { ShowMediaInfoOfSelection(); });
    // A row read again after a status change keeps the order the user chose; a medium that has
    // just arrived is scrolled into view.
    connect(&m_model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
        // Dynamic sorting is off, so inserted rows would otherwise stay at the end. A section of
        // -1 means the list is unsorted and rows keep the model's order.
        if (horizontalHeader()->sortIndicatorSection() >= 0)
            m_proxy.sort(horizontalHeader()->sortIndicatorSection(), horizontalHeader()->sortIndicatorOrder());
        // Only a single inserted row, as Apply adds it, is scrolled to; a batch appended by a
        // refresh is not.
        if (first == last)
            scrollTo(m_proxy.mapFromSource(m_model.index(last, 0)));
    });
    // A reset (from Init, a column toggle or a clearing refresh) can change the columns, so widths
    // and sort are applied again, this time non-compact.
    connect(&m_model, &QAbstractItemModel::modelReset, this, [this] { ApplyLayoutToView(); });
}

CStatusListCtrl::~CStatusListCtrl() = default;

void CStatusListCtrl::Init(const sColumnList& layout, CTarnwickLanguage* language,
                           CTarnwickConfiguration* configuration, const QString& databasePath, bool logDatabase)
{
    m_language = language;
    m_model.Init(layout, language, configuration, databasePath, logDatabase);
    // An empty layout is replaced by the defaults in the model, so only then are widths fitted to
    // the contents.
    ApplyLayoutToView(layout.columns.empty());
}

void CStatusListCtrl::ApplyLayoutToView(bool compact)
{
    m_applyingLayout = true;
    const sColumnList& layout = m_model.Layout();
    // A stored width never hides the column's own heading, a date, a time or a state's name (the
    // defaults were set for a smaller font). The built-in layout takes just what they need and
    // keeps it, so the columns fit the window at first start; the last one takes the rest.
    for (int section = 0; section < m_model.columnCount(); ++section) {
        // A section is a shown column; the model maps it to its entry among all layout columns.
        const sColumn& column = layout.columns[m_model.LayoutIndexOfColumn(section)];
        const int least = std::max(horizontalHeader()->sectionSizeHint(section),
                                   LeastContentWidth(*this, column.type, m_language));
        // For example, a stored width of 80 with a least width of 95 gives 95, and a stored 140
        // stays 140. In compact mode the result is always 95.
        const int width = compact ? least : std::max(static_cast<int>(column.width), least);
        setColumnWidth(section, width);
        // The header's resize signal is ignored while the layout is applied, so compact widths
        // must be stored in the layout here.
        if (compact)
            m_model.SetColumnWidth(section, width);
    }
    // The stored sort column is the list's column, as the header reports it.
    int sortSection = -1;
    // A sort column outside the shown columns becomes -1: no sort indicator, and sort(-1) returns
    // the proxy to the model's order.
    if (layout.sortColumn >= 0 && layout.sortColumn < m_model.columnCount())
        sortSection = layout.sortColumn;
    const Qt::SortOrder order = layout.sortAscending ? Qt::AscendingOrder : Qt::DescendingOrder;
    horizontalHeader()->setSortIndicator(sortSection, order);
    if (sortSection >= 0)
        m_proxy.sort(sortSection, order);
    else
        m_proxy.sort(-1);
    m_applyingLayout = false;
}

std::vector<int> CStatusListCtrl::SelectedMediaIds() const
{
    std::vector<int> ids;
    // selectedRows gives one proxy index per fully selected row, and the media id is read through
    // the proxy.
    for (const QModelIndex& index : selectionModel()->selectedRows())
        ids.push_back(index.data(StatusListModel::MediaIdRole).toInt());
    return ids;
}

QMenu* CStatusListCtrl::BuildContextMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("statusListMenu"));
    auto text = [this](const char* key) {
        return m_language ? m_language->GetText(QString::fromLatin1(key)) : QStringLiteral("???");
    };
    QMenu* filters = menu->addMenu(text("status_context_filter"));
    // There is one checkable entry per filter, with the current filter checked. Choosing one
    // re-reads the list and clears the rows.
    for (int filter = 0; filter < kFilterCount; ++filter) {
        QAction* action = filters->addAction(text(StatusFilterTitleKey(filter).toLatin1().constData()));
        action->setCheckable(true);
        action->setChecked(filter == m_model.Filter());
        connect(action, &QAction::triggered, this, [this, filter] { m_model.SetFilter(filter, true); });
    }
    menu->addSeparator();
    const std::vector<int> ids = SelectedMediaIds();
    const StatusMenuState state = ContextMenuState(ids, [this](int id) { return IsRunning(id); });
    QAction* stop = menu->addAction(text("status_context_stopthread"));
    stop->setObjectName(QStringLiteral("stopAction"));
    stop->setEnabled(state.stopEnabled);
    QAction* info = menu->addAction(text("status_context_showmediainfo"));
    info->setObjectName(QStringLiteral("mediaInfoAction"));
    info->setEnabled(state.infoEnabled);
    // Only an enabled entry is connected, and it carries the id as it was when the menu was built.
    if (state.stopEnabled) {
        const int id = ids.front();
        connect(stop, &QAction::triggered, this, [this, id] { emit cancelRequested(id); });
    }
    if (state.infoEnabled) {
        const int id = ids.front();
        connect(info, &QAction::triggered, this, [this, id] { emit mediaInfoRequested(id); });
    }
    return menu;
}

QMenu* CStatusListCtrl::BuildHeaderMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("statusHeaderMenu"));
    const sColumnList& layout = m_model.Layout();
    // All layout columns are listed, hidden ones included, so a hidden column can be shown again.
    // The index i is the layout index, not a view section.
    for (int i = 0; i < static_cast<int>(layout.columns.size()); ++i) {
        const int type = layout.columns[i].type;
        const QString key = StatusColumnTitleKey(type);
        const QString title = !m_language ? QStringLiteral("???")
                              : key.isEmpty() ? QStringLiteral("UNKNOWN") : m_language->GetText(key);
        QAction* action = menu->addAction(title);
        action->setCheckable(true);
        action->setChecked(layout.columns[i].enabled);
        // SetColumnShown resets the model, and that reset re-applies the layout to the view.
        connect(action, &QAction::toggled, this, [this, i](bool on) {
            m_model.SetColumnShown(i, on);
        });
    }
    return menu;
}

void CStatusListCtrl::contextMenuEvent(QContextMenuEvent* event)
{
    std::unique_ptr<QMenu> menu(BuildContextMenu(this));
    // exec blocks until the menu closes, and the menu is then deleted.
    menu->exec(event->globalPos());
}

void CStatusListCtrl::ShowMediaInfoOfSelection()
{
    const std::vector<int> ids = SelectedMediaIds();
    // Double-click follows the same rule as the menu entry, so it does nothing for a running
    // medium or for several selected rows.
    if (ContextMenuState(ids, [this](int id) { return IsRunning(id); }).infoEnabled)
        emit mediaInfoRequested(ids.front());
}

void CStatusListCtrl::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    // The hint is drawn only when the model has no rows and a text has been set.
    if (m_model.rowCount() > 0 || m_emptyText.isEmpty())
        return;
    QPainter painter(viewport());
    // The link blue of the palette, lightened where it would not read on a dark base.
    painter.setPen(palettecolours::ReadableOn(palette().color(QPalette::Link), palette().color(QPalette::Base)));
    // The text is kept 8 pixels from the viewport's edges and wrapped to its width.
    painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     m_emptyText);
}

} // namespace tarnwick::app
