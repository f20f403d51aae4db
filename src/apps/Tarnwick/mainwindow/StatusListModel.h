#pragma once
// The rows of the status list: one medium each, read from the status database. The model shows
// the shown columns of a layout; a status change marks a medium, and a short single-shot timer
// re-reads only the marked media, so a busy transfer never floods the window. A refresh of every
// medium is read away from the window thread (AsyncTask) with a handle of its own on the file and
// applied when it arrives, so the window never waits for it, not even when the model goes.
#include "Config/sColumnList.h"
#include "Dicom/Status/MediaStates.h"
#include "Dicom/Status/TarnwickStatus.h"

#include "XListModel.h"

#include <QAbstractTableModel>
#include <QCollator>
#include <QDateTime>
#include <QIcon>
#include <QSet>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class CTarnwickLanguage;
class CTarnwickConfiguration;

namespace tarnwick::app {

// The column kinds of the status list.
enum StatusColumn : int {
    kColIndex = 0,
    kColActivity,
    kColDate,
    kColTime,
    kColDateTime,
    kColStatusText,
    kColProgress,
    kColDestination,
    kColTotalFiles,
    kColValid,
    kColTransferred,
    kColPatients,
    kColStudies,
    kColSeries,
    kColNames,
    kColCount,
};

// The layout built when the configured one is empty: every kind in order, four of them hidden.
sColumnList DefaultStatusColumns();
// The title key of a column kind; empty for an unknown kind.
QString StatusColumnTitleKey(int type);
// The state image of a medium's state: 0 finished, 1 detected or update, 2 running, 3 failed.
int StatusImageIndex(int state);
// The progress in percent shown for a scanning or sending medium; -1 when no bar is shown.
int ProgressPercent(const sMediaInfo& info);

class StatusListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // The role giving a cell's sort key (numbers as numbers).
    static constexpr int SortRole = Qt::UserRole + 1;
    // The role giving the medium's id of a row; the progress percentage of the progress column.
    static constexpr int MediaIdRole = Qt::UserRole + 2;
    static constexpr int ProgressRole = Qt::UserRole + 3;

    explicit StatusListModel(QObject* parent = nullptr);
    ~StatusListModel() override;

    // Opens the model's own handle on the database (once) and takes the layout (the default one
    // when it holds no column) and the language for the titles. Nothing is read yet.
    void Init(const sColumnList& layout, CTarnwickLanguage* language, CTarnwickConfiguration* configuration,
              const QString& databasePath, bool logDatabase);
    void SetDatabaseLogging(bool on);

    // -1 is ignored. With refresh, the rows are read again (those outside the range go). Without,
    // a refresh still to arrive is read again for the new range.
    void SetFilter(int filter, bool refresh);
    int Filter() const { return m_filter; }
    // The clock the date filters use; the system clock when not set.
    void SetClock(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Asks the reader for every medium of the filter's range and returns at once; the rows change
    // when the read arrives (refreshFinished), with clear those outside the range go. A refresh
    // asked for before an earlier one arrived supersedes it: only the newest is applied.
    void Refresh(bool clear);
    // Whether a refresh has been asked for and not yet arrived.
    bool IsRefreshing() const { return m_refreshing; }
    // Reads one medium now (a few indexed lookups).
    void UpdateMedia(int mediaId);
    // Marks a medium changed; the marked media are read again together a moment later.
    void MarkChanged(int mediaId);
    // Reads the marked media at once (what the timer does).
    void FlushChanged();

    // The layout with its current shown flags and sort state.
    const sColumnList& Layout() const { return m_layout; }
    void SetColumnShown(int layoutIndex, bool shown);
    // column: the shown (list) column the list is sorted by; -1 for none.
    void SetSort(int column, bool ascending);
    void SetColumnWidth(int shownColumn, int width);
    // The layout index of a shown column; -1 when there is none.
    int LayoutIndexOfColumn(int shownColumn) const;

    // Whether a row sorts before another in a shown column, as their SortRole values compare
    // (numbers as numbers, texts without regard to case and with the numbers in them in order),
    // without building the values: a sort of many
    // thousands of rows compares each row many times.
    bool LessThan(int leftRow, int rightRow, int column) const;

    const sMediaInfo* Media(int row) const;
    int RowOfMedia(int mediaId) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The state images (index as StatusImageIndex); empty icons until set.
    void SetStateIcons(std::vector<QIcon> icons) { m_stateIcons = std::move(icons); }

signals:
    // The newest refresh has arrived and is applied (or could not be read, which changes nothing).
    void refreshFinished();

private:
    void ApplyRefresh(quint64 request, bool read, std::vector<sMediaInfo> list);
    void RebuildColumns();
    void Apply(const sMediaInfo& info);
    QString CellText(const sMediaInfo& info, int type) const;
    QString Title(int type) const;
    bool Bounds(std::string& from, std::string& to) const;

    sColumnList m_layout;
    std::vector<int> m_shown; // layout indexes of the shown columns, in order
    std::vector<sMediaInfo> m_rows;
    std::unordered_map<int, int> m_rowOfMedia;
    CTarnwickLanguage* m_language = nullptr;
    std::unique_ptr<TarnwickStatus> m_status;
    // The reader's own handle; shared with the reads in flight.
    std::shared_ptr<TarnwickStatus> m_readerStatus;
    // The newest refresh asked for; a read of an older one is not started or not applied.
    std::shared_ptr<std::atomic<quint64>> m_latestRequest = std::make_shared<std::atomic<quint64>>(0);
    quint64 m_request = 0;
    bool m_refreshing = false;
    bool m_pendingClear = false;
    // Media read one by one since the newest refresh was asked for: their rows are at least as new
    // as what that refresh reads.
    std::unordered_set<int> m_readSinceRequest;
    int m_filter = 1;
    bool m_logDatabase = false;
    std::function<QDateTime()> m_now;
    QSet<int> m_changed;
    QTimer m_changeTimer;
    std::vector<QIcon> m_stateIcons;
    // Texts compare as the program's other lists compare them.
    QCollator m_collator;
    // Refreshes are read one after another on the reader's handle.
    std::shared_ptr<std::mutex> m_readerLock = std::make_shared<std::mutex>();
};

} // namespace tarnwick::app
