/*
 * Holds the status list's rows, one sMediaInfo per medium, and shows only the layout's enabled
 * columns. Two TarnwickStatus objects take part: m_status serves single-medium reads and state
 * texts, and a shared reader without a language serves whole-list reads run through AsyncTask.
 * Each Refresh raises a request number that it shares with the read task, and only the result of
 * the latest request is applied. Media read one by one while a refresh is pending are recorded, so
 * the refresh's older result never overwrites them. MarkChanged gathers media ids, and
 * FlushChanged reads them together after a 200 ms pause.
 */
#include "mainwindow/StatusListModel.h"

#include "common/AsyncTask.h"

#include "mainwindow/StatusFilter.h"
#include "common/ShownText.h"

#include "Language/TarnwickLanguage.h"

#include <QIcon>

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace tarnwick::app {

namespace {

// These are the defaults for one column type: its title key, width, and whether it is shown at
// first.
struct ColumnKind {
    const char* titleKey;
    int width;
    bool shown;
};

// Entry i belongs to column type i, as DefaultStatusColumns and StatusColumnTitleKey index it by
// type.
constexpr ColumnKind kKinds[kColCount] = {
    {"status_index", 30, true},        {"status_activity", 35, true},    {"status_date", 80, true},
    {"status_time", 80, true},         {"status_datetime", 80, false},   {"status_statustext", 80, true},
    {"status_progress", 80, true},     {"status_destination", 80, true}, {"status_totalfiles", 80, true},
    {"status_valid", 80, true},        {"status_transferred", 80, true}, {"status_patients", 80, false},
    {"status_studies", 80, false},     {"status_series", 80, false},     {"status_names", 80, true},
};

// Lists joined by ", " show one entry per line in their tool tip.
QString OnePerLine(QString text)
{
    // For example, "North, South" becomes "North" and "South" on two lines.
    return text.replace(QStringLiteral(", "), QStringLiteral("\n"));
}

// This value serves both sorting and SortRole. The activity column sorts by icon group rather than
// by exact state, and non-numeric types give 0.
int NumericValue(const sMediaInfo& info, int type)
{
    switch (type) {
    case kColIndex: return info.mediaId;
    case kColActivity: return StatusImageIndex(info.status);
    case kColProgress: return ProgressPercent(info);
    case kColTotalFiles: return info.totalFiles;
    case kColValid: return info.validFiles;
    case kColTransferred: return info.transferred;
    case kColPatients: return info.patientCount;
    case kColStudies: return info.studyCount;
    case kColSeries: return info.seriesCount;
    default: return 0;
    }
}

bool IsNumeric(int type)
{
    switch (type) {
    case kColIndex: case kColActivity: case kColProgress: case kColTotalFiles: case kColValid:
    case kColTransferred: case kColPatients: case kColStudies: case kColSeries:
        return true;
    default:
        return false;
    }
}

// The count columns; the activity and progress columns show an image or a bar, not a number.
bool IsCount(int type)
{
    // These columns are right-aligned in data and headerData.
    return IsNumeric(type) && type != kColActivity && type != kColProgress;
}

} // namespace

sColumnList DefaultStatusColumns()
{
    sColumnList layout;
    // There is one column per type, in type order. Format 0 makes data align the column to the
    // left.
    for (int type = 0; type < kColCount; ++type) {
        sColumn column;
        column.type = type;
        column.width = kKinds[type].width;
        column.format = 0;
        column.enabled = kKinds[type].shown;
        layout.AddColumn(column);
    }
    return layout;
}

QString StatusColumnTitleKey(int type)
{
    // An out-of-range type gives an empty key, which the callers show as "UNKNOWN".
    if (type < 0 || type >= kColCount)
        return {};
    return QString::fromLatin1(kKinds[type].titleKey);
}

int StatusImageIndex(int state)
{
    // Returns 1 for detected or update, 2 while scanning, processing or sending, 3 after stop,
    // failure or finish with error, and 0 for every other state, FINISHED included.
    switch (state) {
    case TarnwickStatus::DETECTED:
    case TarnwickStatus::UPDATE:
        return 1;
    case TarnwickStatus::SCANNING:
    case TarnwickStatus::PROCESSING:
    case TarnwickStatus::SENDING:
        return 2;
    case TarnwickStatus::STOPPED:
    case TarnwickStatus::FAILED:
    case TarnwickStatus::FINISHED_ERROR:
        return 3;
    default:
        return 0;
    }
}

int ProgressPercent(const sMediaInfo& info)
{
    long long done = 0;
    long long total = 0;
    if (info.status == TarnwickStatus::SCANNING) {
        done = info.scannedFiles;
        total = info.totalFiles;
    } else if (info.status == TarnwickStatus::SENDING) {
        // Failed transfers count as done, so the bar still reaches its end when some sends fail.
        done = static_cast<long long>(info.transferred) + info.transferFailed;
        total = info.totalTransfers;
    } else {
        // Only scanning and sending have a progress. The -1 makes the delegate paint the cell as
        // plain text.
        return -1;
    }
    // An unknown total shows an empty bar rather than dividing by zero.
    if (total <= 0)
        return 0;
    // The product is taken in long long so done * 100 cannot overflow int. For example, 37 of 120
    // gives 30, and 250 of 200 gives 125, clamped to 100.
    return static_cast<int>(std::clamp(done * 100 / total, 0LL, 100LL));
}

StatusListModel::StatusListModel(QObject* parent)
    : QAbstractTableModel(parent), m_collator(XListModel::TextCollator(true))
{
    // Single-shot: the first MarkChanged starts it, and marks made before it fires join the same
    // flush.
    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(200);
    connect(&m_changeTimer, &QTimer::timeout, this, &StatusListModel::FlushChanged);
}

StatusListModel::~StatusListModel()
{
    // Reads not yet begun start no more; the one in flight ends on its own, with the handle it
    // shares, and is not called back.
    m_latestRequest->store(0);
}

void StatusListModel::Init(const sColumnList& layout, CTarnwickLanguage* language,
                           CTarnwickConfiguration* configuration, const QString& databasePath, bool logDatabase)
{
    beginResetModel();
    m_language = language;
    m_logDatabase = logDatabase;
    // An empty layout is replaced by the defaults, but the sort the caller passed is kept.
    m_layout = layout.columns.empty() ? DefaultStatusColumns() : layout;
    if (layout.columns.empty()) {
        m_layout.sortAscending = layout.sortAscending;
        m_layout.sortColumn = layout.sortColumn;
    }
    m_rows.clear();
    m_rowOfMedia.clear();
    // A refresh still being read belongs to the rows just cleared.
    m_latestRequest->store(++m_request);
    m_refreshing = false;
    m_pendingClear = false;
    m_readSinceRequest.clear();
    RebuildColumns();
    // Both status objects are made only by the first Init; later calls reuse them.
    if (!m_status) {
        m_status = std::make_unique<TarnwickStatus>(language, configuration);
        // Without a reader, Refresh returns at once and only single-medium updates fill the list.
        if (m_status->Initialize(databasePath, logDatabase, nullptr)) {
            // No language: the reader's status texts are replaced on this thread, where the
            // language lives.
            auto reader = std::make_shared<TarnwickStatus>(nullptr, configuration);
            if (reader->AttachReader(databasePath))
                m_readerStatus = std::move(reader);
        }
    }
    endResetModel();
}

void StatusListModel::SetDatabaseLogging(bool on)
{
    m_logDatabase = on;
    if (m_status)
        m_status->SetLogging(on);
}

void StatusListModel::SetFilter(int filter, bool refresh)
{
    // -1 is ignored and leaves the current filter in place.
    if (filter == -1)
        return;
    const bool changed = filter != m_filter;
    m_filter = filter;
    // An explicit refresh clears the rows so only the new range stays. Otherwise, a range change
    // during a refresh is re-read without clearing.
    if (refresh)
        Refresh(true);
    else if (changed && m_refreshing)
        Refresh(false); // the refresh still to come reads the new range, not the old one
}

bool StatusListModel::Bounds(std::string& from, std::string& to) const
{
    // When the filter has no bounds, both bounds are left unset and the reads get null instead.
    // m_now, when set, replaces the current time.
    const auto bounds = StatusFilterBounds(m_filter, m_now ? m_now() : QDateTime::currentDateTime());
    if (!bounds)
        return false;
    // Two numbers made here: the statement sees fixed text only.
    from = std::to_string(bounds->first);
    to = std::to_string(bounds->second);
    return true;
}

void StatusListModel::Refresh(bool clear)
{
    if (!m_readerStatus)
        return;
    std::string from, to;
    const bool window = Bounds(from, to);
    // A clear asked for by a superseded refresh is still owed.
    m_pendingClear = m_pendingClear || clear;
    m_refreshing = true;
    // Media read singly before this request are older than what it will read, so only those read
    // from now on are protected.
    m_readSinceRequest.clear();
    const quint64 request = ++m_request;
    m_latestRequest->store(request);
    struct Read {
        bool done = false; // false: superseded before it was read
        bool read = false;
        std::vector<sMediaInfo> list;
    };
    AsyncTask::RunThenCallback(
        this,
        [request, window, from = std::move(from), to = std::move(to), status = m_readerStatus,
         lock = m_readerLock, latest = m_latestRequest] {
            Read result;
            // The task holds its own copies of the shared handle, lock and request number. It gets
            // no pointer to the model.
            if (latest->load() != request)
                return result; // superseded before it began
            // One read at a time on the reader's handle.
            const std::lock_guard<std::mutex> guard(*lock);
            // The check is repeated after the lock, because a newer request may have come while
            // this one waited.
            if (latest->load() != request)
                return result;
            result.done = true;
            result.read = status->GetMediaInfos(result.list, window ? from.c_str() : nullptr, window ? to.c_str() : nullptr);
            return result;
        },
        [this, request](Read result) {
            // A superseded result is dropped here. The latest request's callback clears
            // m_refreshing and applies any owed clear.
            if (result.done)
                ApplyRefresh(request, result.read, std::move(result.list));
        });
}

void StatusListModel::ApplyRefresh(quint64 request, bool read, std::vector<sMediaInfo> list)
{
    // Only the latest request's result counts. It takes the owed clear and the singly read ids in
    // one step, so both are consumed exactly once.
    if (request != m_request)
        return; // a newer refresh or filter was asked for meanwhile
    m_refreshing = false;
    const bool clear = std::exchange(m_pendingClear, false);
    const std::unordered_set<int> readSince = std::exchange(m_readSinceRequest, {});
    if (!read) {
        emit refreshFinished(); // an unreadable database changes nothing
        return;
    }
    // Each state's text looked up once, not once per medium.
    std::unordered_map<int, QString> statusTexts;
    // State texts come from m_status, because the reader has no language.
    for (sMediaInfo& info : list) {
        auto text = statusTexts.find(info.status);
        if (text == statusTexts.end())
            text = statusTexts.emplace(info.status, m_status->GetStatusText(info.status)).first;
        info.statusText = text->second;
    }
    if (clear) {
        // Rows read one by one after the refresh was asked for are kept as they are.
        std::unordered_set<int> listed;
        for (sMediaInfo& info : list) {
            listed.insert(info.mediaId);
            // A medium read singly after the request keeps its newer row instead of the refresh's
            // copy.
            if (readSince.count(info.mediaId) != 0)
                if (const sMediaInfo* newer = Media(RowOfMedia(info.mediaId)))
                    info = *newer;
        }
        // Singly read media missing from the result, such as one that arrived after the bulk read,
        // are added too so the reset does not drop them.
        for (int mediaId : readSince)
            if (const sMediaInfo* newer = Media(RowOfMedia(mediaId)); newer != nullptr && listed.count(mediaId) == 0)
                list.push_back(*newer);
        beginResetModel();
        m_rows = std::move(list);
        m_rowOfMedia.clear();
        for (int row = 0; row < static_cast<int>(m_rows.size()); ++row)
            m_rowOfMedia[m_rows[row].mediaId] = row;
        endResetModel();
        emit refreshFinished();
        return;
    }
    // Shown media are updated in place and new ones appended in one insertion: the view and its
    // sort then see one change for the whole read instead of one per medium.
    std::vector<sMediaInfo> added;
    // One dataChanged covers the span of updated rows. For example, rows 3 and 10 give one signal
    // for rows 3 to 10 across all shown columns.
    int firstChanged = static_cast<int>(m_rows.size());
    int lastChanged = -1;
    for (sMediaInfo& info : list) {
        const auto found = m_rowOfMedia.find(info.mediaId);
        if (found == m_rowOfMedia.end()) {
            added.push_back(std::move(info));
            continue;
        }
        if (readSince.count(info.mediaId) != 0)
            continue; // read on its own after the refresh was asked for: at least as new
        m_rows[found->second] = std::move(info);
        firstChanged = std::min(firstChanged, found->second);
        lastChanged = std::max(lastChanged, found->second);
    }
    if (lastChanged >= 0 && !m_shown.empty())
        emit dataChanged(index(firstChanged, 0), index(lastChanged, static_cast<int>(m_shown.size()) - 1));
    if (!added.empty()) {
        const int first = static_cast<int>(m_rows.size());
        // New media are appended after the current rows in one insertion, and their index entries
        // point at their new rows.
        beginInsertRows({}, first, first + static_cast<int>(added.size()) - 1);
        m_rows.reserve(m_rows.size() + added.size());
        for (sMediaInfo& info : added) {
            m_rowOfMedia[info.mediaId] = static_cast<int>(m_rows.size());
            m_rows.push_back(std::move(info));
        }
        endInsertRows();
    }
    emit refreshFinished();
}

void StatusListModel::UpdateMedia(int mediaId)
{
    if (!m_status)
        return;
    std::string from, to;
    const bool window = Bounds(from, to);
    sMediaInfo info;
    // The row is applied only when the read returns this very medium.
    if (m_status->GetMediaInfo(mediaId, info, window ? from.c_str() : nullptr, window ? to.c_str() : nullptr)
        && info.mediaId == mediaId) {
        // While a refresh is pending, the medium is marked so that refresh keeps this newer row.
        if (m_refreshing)
            m_readSinceRequest.insert(mediaId);
        Apply(info);
    }
}

void StatusListModel::MarkChanged(int mediaId)
{
    // A QSet folds repeated marks of one medium into a single read.
    m_changed.insert(mediaId);
    if (!m_changeTimer.isActive())
        m_changeTimer.start();
}

void StatusListModel::FlushChanged()
{
    // The timer is stopped in case this is called directly. The set is swapped out, so marks made
    // during the reads wait for the next flush.
    m_changeTimer.stop();
    const QSet<int> changed = std::exchange(m_changed, {});
    for (int mediaId : changed)
        UpdateMedia(mediaId);
}

void StatusListModel::Apply(const sMediaInfo& info)
{
    const auto found = m_rowOfMedia.find(info.mediaId);
    // An unknown medium is appended as one row, which the view then scrolls into view.
    if (found == m_rowOfMedia.end()) {
        const int row = static_cast<int>(m_rows.size());
        beginInsertRows({}, row, row);
        m_rows.push_back(info);
        m_rowOfMedia[info.mediaId] = row;
        endInsertRows();
        return;
    }
    m_rows[found->second] = info;
    // With no shown columns there is no valid index to report.
    if (!m_shown.empty())
        emit dataChanged(index(found->second, 0), index(found->second, static_cast<int>(m_shown.size()) - 1));
}

void StatusListModel::RebuildColumns()
{
    m_shown.clear();
    // Positions count only enabled columns. For example, enabled flags true, false, true give
    // positions 0, -1, 1 and m_shown {0, 2}.
    for (int i = 0; i < static_cast<int>(m_layout.columns.size()); ++i) {
        sColumn& column = m_layout.columns[i];
        column.position = column.enabled ? static_cast<int>(m_shown.size()) : -1;
        if (column.enabled)
            m_shown.push_back(i);
    }
}

void StatusListModel::SetColumnShown(int layoutIndex, bool shown)
{
    if (layoutIndex < 0 || layoutIndex >= static_cast<int>(m_layout.columns.size()))
        return;
    // The column count changes, so the whole model is reset.
    beginResetModel();
    m_layout.columns[layoutIndex].enabled = shown;
    RebuildColumns();
    endResetModel();
}

void StatusListModel::SetSort(int column, bool ascending)
{
    // The column is a view section, that is, a shown column, and is only stored here for the
    // layout.
    m_layout.sortColumn = column;
    m_layout.sortAscending = ascending;
}

void StatusListModel::SetColumnWidth(int shownColumn, int width)
{
    // A section outside the shown columns is ignored.
    const int layoutIndex = LayoutIndexOfColumn(shownColumn);
    if (layoutIndex >= 0)
        m_layout.columns[layoutIndex].width = width;
}

int StatusListModel::LayoutIndexOfColumn(int shownColumn) const
{
    if (shownColumn < 0 || shownColumn >= static_cast<int>(m_shown.size()))
        return -1;
    return m_shown[shownColumn];
}

bool StatusListModel::LessThan(int leftRow, int rightRow, int column) const
{
    const int rows = static_cast<int>(m_rows.size());
    // Out-of-range rows or columns compare as not less, so they count as equal.
    if (leftRow < 0 || rightRow < 0 || leftRow >= rows || rightRow >= rows || column < 0
        || column >= static_cast<int>(m_shown.size()))
        return false;
    const sMediaInfo& left = m_rows[leftRow];
    const sMediaInfo& right = m_rows[rightRow];
    const int type = m_layout.columns[m_shown[column]].type;
    if (IsNumeric(type))
        return NumericValue(left, type) < NumericValue(right, type);
    // Date, time and their combination all sort by date first, then by time, as plain text.
    if (type == kColDate || type == kColTime || type == kColDateTime) {
        // The date has a fixed width (or is empty, which sorts first either way).
        if (const int byDate = left.startDate.compare(right.startDate); byDate != 0)
            return byDate < 0;
        return left.startTime.compare(right.startTime) < 0;
    }
    // Other texts are compared with the collator, so letters sort in a language-aware way rather
    // than by code point.
    return m_collator.compare(CellText(left, type), CellText(right, type)) < 0;
}

const sMediaInfo* StatusListModel::Media(int row) const
{
    if (row < 0 || row >= static_cast<int>(m_rows.size()))
        return nullptr;
    return &m_rows[row];
}

int StatusListModel::RowOfMedia(int mediaId) const
{
    const auto found = m_rowOfMedia.find(mediaId);
    return found == m_rowOfMedia.end() ? -1 : found->second;
}

int StatusListModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so any valid parent has no rows or columns.
    return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int StatusListModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_shown.size());
}

QString StatusListModel::Title(int type) const
{
    if (m_language == nullptr)
        return QStringLiteral("???");
    const QString key = StatusColumnTitleKey(type);
    return key.isEmpty() ? QStringLiteral("UNKNOWN") : m_language->GetText(key);
}

QString StatusListModel::CellText(const sMediaInfo& info, int type) const
{
    switch (type) {
    // Counts show their stored texts. Activity and progress give empty text, because they show an
    // icon or a bar.
    case kColIndex: return info.mediaIdText;
    case kColDate: return info.startDate;
    case kColTime: return info.startTime;
    case kColDateTime: return info.startDate + QLatin1Char(' ') + info.startTime;
    case kColStatusText: return info.statusText;
    case kColDestination: return info.destinations;
    case kColTotalFiles: return info.totalFilesText;
    case kColValid: return info.validFilesText;
    case kColTransferred: return info.transferredText;
    case kColPatients: return info.patientCountText;
    case kColStudies: return info.studyCountText;
    case kColSeries: return info.seriesCountText;
    case kColNames: return info.patientNames;
    default: return {};
    }
}

QVariant StatusListModel::data(const QModelIndex& index, int role) const
{
    // Any index beyond the current rows or shown columns gives no data.
    if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())
        || index.column() >= static_cast<int>(m_shown.size()))
        return {};
    const sMediaInfo& info = m_rows[index.row()];
    const int type = m_layout.columns[m_shown[index.column()]].type;
    switch (role) {
    case Qt::DisplayRole:
        // Cut before Qt lays it out: a name of megabytes would be laid out on every paint.
        return ShownText(CellText(info, type));
    case Qt::ToolTipRole: {
        // Names and destinations come from the media and the stations: never read as markup.
        if (type == kColActivity || type == kColProgress)
            return PlainToolTip(info.statusText);
        const QString text = CellText(info, type);
        if (text.isEmpty())
            return {};
        if (type == kColDestination || type == kColNames)
            return PlainToolTip(OnePerLine(ShownText(text)));
        return PlainToolTip(text);
    }
    case Qt::DecorationRole: {
        if (type != kColActivity)
            return {};
        const int image = StatusImageIndex(info.status);
        // An icon appears only when an icon for that group is loaded.
        if (image < static_cast<int>(m_stateIcons.size()))
            return m_stateIcons[image];
        return {};
    }
    case Qt::TextAlignmentRole: {
        // Counts stand right-aligned, so their digits line up.
        const int format = IsCount(type) ? 1 : m_layout.columns[m_shown[index.column()]].format;
        const Qt::Alignment horizontal = format == 1 ? Qt::AlignRight : format == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
        return QVariant::fromValue(horizontal | Qt::AlignVCenter);
    }
    case SortRole:
        if (IsNumeric(type))
            return NumericValue(info, type);
        // The combined date and time string keeps sorting consistent for all three time columns.
        if (type == kColDate || type == kColTime || type == kColDateTime)
            return info.startDate + QLatin1Char(' ') + info.startTime;
        return CellText(info, type);
    case MediaIdRole:
        return info.mediaId;
    case ProgressRole:
        // Only the progress column carries a percent; every other column gives -1 for the
        // delegate.
        return type == kColProgress ? ProgressPercent(info) : -1;
    default:
        return {};
    }
}

QVariant StatusListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only horizontal headers within the shown columns have data.
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_shown.size()))
        return {};
    const int type = m_layout.columns[m_shown[section]].type;
    if (role == Qt::DisplayRole)
        return Title(type);
    // Count headings are right-aligned to match their cells.
    if (role == Qt::TextAlignmentRole && IsCount(type))
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

} // namespace tarnwick::app
