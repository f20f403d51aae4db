// The status list over a status database holding media in every state.
#include "AppTestSupport.h"

#include "mainwindow/StatusFilter.h"
#include "mainwindow/StatusListCtrl.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Settings/DcmStation.h"
#include "Language/TarnwickLanguage.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QAction>
#include <QHeaderView>
#include <QMenu>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <QPainter>
#include <QStyleOptionViewItem>

#include <algorithm>
#include <ostream>
#include <set>

using namespace tarnwick::app;

namespace {

// One medium of the fixture: its state, counters, destinations and start time.
struct FixtureMedium {
    int id;
    int state;
    int totalFiles, scannedFiles, validFiles;
    int totalTransfers, transferred, failed;
    // Each destination becomes one transfer row whose station alias and AE title are that text.
    std::vector<const char*> destinations;
    const char* start; // local wall clock
};

// Eleven media, one per state plus extra finished ones, with start times on the edges of the
// filter ranges seen from the test clock, a Wednesday at 10:00. Medium 1 starts at that day's
// midnight and 2 one second before it. Medium 3 starts at that week's Monday midnight, 4 one
// second before it, and 5 at last week's Monday midnight. Medium 6 starts at the month's first
// midnight and 7 one second before it. Medium 8 starts on last month's first day, 9 earlier, 10 at
// new year, and 11 one second before it.
const std::vector<FixtureMedium>& EveryState()
{
    // A function-local static, so the table is built once and the fixture and the parameter lists
    // read the same rows.
    static const std::vector<FixtureMedium> media = {
        {1, TarnwickStatus::DETECTED, 0, 0, 0, 0, 0, 0, {}, "2026-12-16 00:00:00"},
        {2, TarnwickStatus::SCANNING, 40, 10, 9, 0, 0, 0, {}, "2026-12-15 23:59:59"},
        {3, TarnwickStatus::PROCESSING, 40, 40, 40, 0, 0, 0, {}, "2026-12-14 00:00:00"},
        {4, TarnwickStatus::SENDING, 12, 12, 12, 10, 4, 1, {"PACS"}, "2026-12-13 23:59:59"},
        {5, TarnwickStatus::STOPPED, 12, 12, 12, 10, 2, 0, {"PACS"}, "2026-12-07 00:00:00"},
        {6, TarnwickStatus::FAILED, 3, 3, 0, 0, 0, 0, {}, "2026-12-01 00:00:00"},
        {7, TarnwickStatus::FINISHED, 5, 5, 5, 5, 5, 0, {"PACS"}, "2026-11-30 23:59:59"},
        {8, TarnwickStatus::UPDATE, 5, 5, 5, 5, 5, 0, {"PACS"}, "2026-11-01 00:00:00"},
        {9, TarnwickStatus::FINISHED_ERROR, 5, 5, 5, 5, 4, 1, {"PACS", "Viewer"}, "2026-10-31 12:00:00"},
        {10, TarnwickStatus::FINISHED, 1, 1, 1, 1, 1, 0, {"PACS"}, "2026-01-01 00:00:00"},
        {11, TarnwickStatus::FINISHED, 1, 1, 1, 1, 1, 0, {"PACS"}, "2025-12-31 23:59:59"},
    };
    return media;
}

class StatusListTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_path = QString::fromStdString(m_dir.file("tarnwick.db"));
        // The writer creates the database that the list later reads by path, and it stays open so
        // tests can change media behind the list's back.
        m_writer = std::make_unique<TarnwickStatus>(&m_language, &m_configuration);
        // Every fixture step is asserted, so a failing setup stops the test before the list is
        // built on a partial database.
        ASSERT_TRUE(m_writer->Initialize(m_path, false, nullptr));
        for (const FixtureMedium& m : EveryState()) {
            ASSERT_TRUE(m_writer->AddNewMedia(m.id, QStringLiteral("/media/disc%1").arg(m.id), true));
            ASSERT_TRUE(m_writer->SetScanInfo(m.id, m.totalFiles, m.scannedFiles, m.validFiles));
            // n numbers a medium's transfers so each gets its own instance uid, for example
            // 1.2.3.9.1 and 1.2.3.9.2 for medium 9's two destinations.
            int n = 0;
            for (const char* alias : m.destinations) {
                DcmStation station;
                station.SetAlias(QString::fromLatin1(alias));
                station.SetAeTitle(alias);
                ASSERT_TRUE(m_writer->AddTransfer(m.id, QStringLiteral("1.2.3.%1.%2").arg(m.id).arg(++n), station,
                                                  "1.2.840.10008.1.2.1", QString(), 1));
            }
            // The counters are set on their own, apart from the number of transfer rows: medium 4
            // has one transfer row but counts 10 transfers, 4 sent and 1 failed.
            ASSERT_TRUE(m_writer->SetTransferInfo(m.id, m.totalTransfers, m.transferred, m.failed));
            // The fixture keeps the state as an int, so it is cast back to the writer's enum here.
            ASSERT_TRUE(m_writer->SetMediaStatus(m.id, static_cast<TarnwickStatus::eMediaStatus>(m.state)));
            // The start time is overwritten in SQL after the writer has stored its own, so the
            // filters see the fixture's time and not the moment the test ran. strftime('%s', ...)
            // turns the text into epoch seconds, and the helper's returned error text must be
            // empty.
            ASSERT_EQ(apptest::ExecSql(m_dir.file("tarnwick.db"), "UPDATE media SET startdatetime = strftime('%s','"
                                                                       + std::string(m.start) + "') WHERE id = "
                                                                       + std::to_string(m.id)),
                      "");
        }
        // The list reads the same file by path, with the default column layout.
        m_list.Init(sColumnList(), &m_language, &m_configuration, m_path, false);
        // Four icons, one for each image index 0 to 3 that StatusImageIndex yields.
        m_list.Model().SetStateIcons({QIcon(), QIcon(), QIcon(), QIcon()});
        // The model takes its "now" from m_now, so filter ranges are computed from the test clock,
        // and a test can move that clock before asking for a read.
        m_list.Model().SetClock([this] { return m_now; });
        // Shows every medium and waits for the read, so each test starts with all eleven rows
        // applied.
        m_list.Model().SetFilter(kFilterAll, true);
        ASSERT_TRUE(RefreshArrived());
    }

    // Many finished media (ids from 100) with a patient and a transfer each, so that a refresh
    // takes a while to read.
    static constexpr int kMany = 20000;
    void AddManyMedia()
    {
        // The recursive CTE yields ids 100 to 99 + kMany, that is 100 to 20099, clear of the
        // fixture's 1 to 11. The next two statements give each of them one included patient, DOE^
        // followed by the id, and one transfer row.
        ASSERT_EQ(apptest::ExecSql(m_dir.file("tarnwick.db"),
                                   "WITH RECURSIVE n(i) AS (SELECT 100 UNION ALL SELECT i + 1 FROM n WHERE i < "
                                       + std::to_string(99 + kMany) + ") "
                                   "INSERT INTO media(id,status,startdatetime) SELECT i, 6, 1700000000 + i FROM n;"
                                   "INSERT INTO patients(mediaid,patientsname,included) SELECT id, 'DOE^' || id, 1 "
                                   "FROM media WHERE id >= 100;"
                                   "INSERT INTO transfers(mediaid,instanceuid,destination,syntax,status) "
                                   "SELECT id, '1.2.' || id, 'PACS', '', 1 FROM media WHERE id >= 100"),
                  "");
    }

    // Waits until the newest refresh asked for has been read and applied.
    bool RefreshArrived()
    {
        // qWaitFor keeps processing events, which is how the read's result reaches the model. It
        // returns false if the newest read is still not applied after 30 s.
        return QTest::qWaitFor([this] { return !m_list.Model().IsRefreshing(); }, 30000);
    }

    // The media ids of the model's rows, sorted.
    std::vector<int> Ids() const
    {
        // Sorted so that tests compare which media are shown, whatever the order of the view or
        // the model.
        std::vector<int> ids;
        const StatusListModel& model = m_list.Model();
        for (int row = 0; row < model.rowCount(); ++row)
            ids.push_back(model.Media(row)->mediaId);
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    // The source-model cell of a medium in the column of a kind.
    QModelIndex Cell(int mediaId, int type) const
    {
        const StatusListModel& model = m_list.Model();
        // Model columns cover only the enabled layout columns, so each is mapped back to its
        // layout entry to compare kinds; with hidden columns, the two indexes differ.
        for (int column = 0; column < model.columnCount(); ++column)
            if (model.Layout().columns[model.LayoutIndexOfColumn(column)].type == type)
                return model.index(model.RowOfMedia(mediaId), column);
        // No shown column has that kind: an invalid index.
        return {};
    }

    // Declared first, so the temporary directory and its database outlive every other member,
    // members being destroyed in reverse order.
    testsupport::TempDir m_dir;
    QString m_path;
    CTarnwickLanguage m_language;
    CTarnwickConfiguration m_configuration;
    // Held by pointer so a test can close it with reset before replacing the database file.
    std::unique_ptr<TarnwickStatus> m_writer;
    // The test clock, a Wednesday at 10:00, which the model reads through SetClock.
    QDateTime m_now{QDate(2026, 12, 16), QTime(10, 0)};
    // Declared after the language and configuration it keeps pointers to, so it is destroyed
    // before them.
    CStatusListCtrl m_list;
    // Every change of the rows, the sort and the filter is checked against the model rules.
    QAbstractItemModelTester m_modelTester{&m_list.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal};
    QAbstractItemModelTester m_proxyTester{&m_list.Proxy(), QAbstractItemModelTester::FailureReportingMode::Fatal};
};

} // namespace

TEST_F(StatusListTest, EveryStateShowsItsImageProgressAndToolTips)
{
    QAbstractItemModelTester tester(&m_list.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    QAbstractItemModelTester proxyTester(&m_list.Proxy(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_EQ(Ids().size(), EveryState().size());

    // image: 0 finished, 1 waiting, 2 busy, 3 failed; progress only while scanning or sending.
    const std::map<int, std::pair<int, int>> expected = {
        {1, {1, -1}}, {2, {2, 25}}, {3, {2, -1}}, {4, {2, 50}}, {5, {3, -1}}, {6, {3, -1}},
        {7, {0, -1}}, {8, {1, -1}}, {9, {3, -1}}, {10, {0, -1}}, {11, {0, -1}},
    };
    // Medium 2 scans 10 of 40, which is 25. Medium 4 has 4 sent plus 1 failed of 10, which is 50.
    // Every other state gives -1, no bar.
    for (const auto& [id, imageAndProgress] : expected) {
        const sMediaInfo* info = m_list.Model().Media(m_list.Model().RowOfMedia(id));
        ASSERT_NE(info, nullptr) << id;
        EXPECT_EQ(StatusImageIndex(info->status), imageAndProgress.first) << id;
        EXPECT_EQ(Cell(id, kColProgress).data(StatusListModel::ProgressRole).toInt(), imageAndProgress.second) << id;
        // The progress column draws its bar from ProgressRole and carries no display text.
        EXPECT_TRUE(Cell(id, kColProgress).data(Qt::DisplayRole).toString().isEmpty());
        EXPECT_EQ(Cell(id, kColStatusText).data().toString(), m_writer->GetStatusText(info->status)) << id;
        // The index column's sort value is the numeric media id.
        EXPECT_EQ(Cell(id, kColIndex).data(StatusListModel::SortRole).toInt(), id);
    }
    // A finished medium lists its destinations, one per line in the tool tip.
    EXPECT_EQ(Cell(9, kColDestination).data().toString(), QStringLiteral("PACS, Viewer"));
    QString tip;
    // The helper checks that the tip is plain and passes its text out through tip for the
    // comparison below.
    EXPECT_TRUE(apptest::ToolTipIsPlain(Cell(9, kColDestination).data(Qt::ToolTipRole).toString(), &tip));
    EXPECT_EQ(tip, QStringLiteral("PACS\nViewer"));
    EXPECT_TRUE(apptest::ToolTipIsPlain(Cell(9, kColTransferred).data(Qt::ToolTipRole).toString(), &tip));
    // Medium 9 transferred 4; its failed transfer is not counted here.
    EXPECT_EQ(tip, QStringLiteral("4"));
    // Counts stand right-aligned; texts left.
    EXPECT_EQ(Cell(9, kColTransferred).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(Cell(9, kColIndex).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    EXPECT_EQ(Cell(9, kColDestination).data(Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft | Qt::AlignVCenter));
    // The date and time columns split the fixture's start of medium 2 into two cells.
    EXPECT_EQ(Cell(2, kColDate).data().toString(), QStringLiteral("2026-12-15"));
    EXPECT_EQ(Cell(2, kColTime).data().toString(), QStringLiteral("23:59:59"));

    // Sorting by the index column orders numerically, 11 after 9.
    m_list.sortByColumn(Cell(1, kColIndex).column(), Qt::DescendingOrder);
    // Descending by id puts 11 first; a text comparison would have placed it between 1 and 2.
    EXPECT_EQ(m_list.Proxy().index(0, 0).data(StatusListModel::MediaIdRole).toInt(), 11);
    // The layout records the sort so it can be stored with the columns.
    EXPECT_EQ(m_list.Model().Layout().sortColumn, kColIndex);
    EXPECT_FALSE(m_list.Model().Layout().sortAscending);
}

// One ProgressPercent input: the state, the scan and transfer counters, and the expected percent,
// where -1 means no bar.
struct ProgressCase {
    const char* name;
    int state, total, scanned, transfers, transferred, failed;
    int percent;
};
// Prints only the name, so gtest's messages identify the case.
void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }
class ProgressTest : public testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressTest, PercentOfTheRunningStep)
{
    const ProgressCase& c = GetParam();
    sMediaInfo info;
    info.status = c.state;
    info.totalFiles = c.total;
    info.scannedFiles = c.scanned;
    info.totalTransfers = c.transfers;
    info.transferred = c.transferred;
    info.transferFailed = c.failed;
    // ProgressPercent works on a bare sMediaInfo, with no database or model involved.
    EXPECT_EQ(ProgressPercent(info), c.percent);
}

// Sending counts failed transfers with sent ones: (4 + 1) of 10 is 50. Zero totals give 0 rather
// than a division by zero, and 15 of 10 is capped at 100. A negative count is taken as 0, and
// 1999999999 + 1 of 2000000000 is 100 even though multiplying by 100 in int would overflow. A
// finished medium has -1.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgressTest,
    testing::Values(ProgressCase{"SendingCountsFailedTransfers", TarnwickStatus::SENDING, 0, 0, 10, 4, 1, 50},
                    ProgressCase{"ScanningWithoutFiles", TarnwickStatus::SCANNING, 0, 0, 0, 0, 0, 0},
                    ProgressCase{"SendingWithoutTransfers", TarnwickStatus::SENDING, 0, 0, 0, 3, 0, 0},
                    ProgressCase{"ScanningBeyondTheTotalIsCapped", TarnwickStatus::SCANNING, 10, 15, 0, 0, 0, 100},
                    ProgressCase{"NegativeCountsAreZero", TarnwickStatus::SCANNING, 10, -5, 0, 0, 0, 0},
                    ProgressCase{"HugeCountsDoNotOverflow", TarnwickStatus::SENDING, 0, 0, 2000000000, 1999999999, 1, 100},
                    ProgressCase{"FinishedHasNoBar", TarnwickStatus::FINISHED, 10, 10, 10, 10, 0, -1}),
    [](const testing::TestParamInfo<ProgressCase>& info) { return std::string(info.param.name); });

// A clock time, a filter, and the sorted ids the filter must keep.
struct FilterCase {
    const char* name;
    QDateTime now;
    int filter;
    std::vector<int> ids;
};
void PrintTo(const FilterCase& c, std::ostream* os) { *os << c.name; }
// Runs on the full database fixture, with gtest parameters added.
class StatusFilterTest : public StatusListTest, public testing::WithParamInterface<FilterCase> {};

TEST_P(StatusFilterTest, KeepsTheMediaStartedInItsDays)
{
    const FilterCase& c = GetParam();
    // The clock moves before SetFilter, so the read it starts computes its range from this time.
    m_now = c.now;
    m_list.Model().SetFilter(c.filter, true);
    ASSERT_TRUE(RefreshArrived());
    EXPECT_EQ(Ids(), c.ids);
}

namespace {
// The same time as the fixture's default clock.
const QDateTime kWednesday(QDate(2026, 12, 16), QTime(10, 0));
} // namespace

// Each range keeps its edge media and drops the one a second outside. Today keeps 1 and drops 2;
// this week keeps 3 and drops 4; last week keeps 4 and 5. This month keeps 6 and drops 7; last
// month keeps 7 and 8 and drops 9; this year keeps 10 and drops 11. On a Monday, media started
// later that week still count, and the last day of a month still sees the previous month.
INSTANTIATE_TEST_SUITE_P(
    Cases, StatusFilterTest,
    testing::Values(
        FilterCase{"All", kWednesday, kFilterAll, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
        FilterCase{"Today", kWednesday, kFilterToday, {1}},
        FilterCase{"TodayJustAfterMidnight", QDateTime(QDate(2026, 12, 16), QTime(0, 0, 30)), kFilterToday, {1}},
        FilterCase{"Yesterday", kWednesday, kFilterYesterday, {2}},
        FilterCase{"ThisWeekHoldsToday", kWednesday, kFilterThisWeek, {1, 2, 3}},
        FilterCase{"ThisWeekOnMondayIsThisWeek", QDateTime(QDate(2026, 12, 14), QTime(8, 0)), kFilterThisWeek, {1, 2, 3}},
        FilterCase{"LastWeek", kWednesday, kFilterLastWeek, {4, 5}},
        FilterCase{"ThisMonth", kWednesday, kFilterThisMonth, {1, 2, 3, 4, 5, 6}},
        FilterCase{"LastMonth", kWednesday, kFilterLastMonth, {7, 8}},
        FilterCase{"LastMonthOnTheLastDayOfAMonth", QDateTime(QDate(2026, 12, 31), QTime(12, 0)), kFilterLastMonth, {7, 8}},
        FilterCase{"ThisYear", kWednesday, kFilterThisYear, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}),
    [](const testing::TestParamInfo<FilterCase>& info) { return std::string(info.param.name); });

TEST_F(StatusListTest, ChangedMediaAreReadAgainTogetherAMomentLaterAndOnlyThey)
{
    QSignalSpy changed(&m_list.Model(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserted(&m_list.Model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&m_list.Model(), &QAbstractItemModel::modelReset);
    // Changed behind the list's back: medium 4 reaches 9 sent plus 1 failed of 10, medium 2
    // finishes, and medium 12 is new.
    ASSERT_TRUE(m_writer->SetTransferInfo(4, 10, 9, 1));
    ASSERT_TRUE(m_writer->SetMediaFinished(2));
    ASSERT_TRUE(m_writer->AddNewMedia(12, QStringLiteral("/media/usb"), true));
    // Fifty marks of the same medium must collapse into a single read of it.
    for (int i = 0; i < 50; ++i)
        m_list.Model().MarkChanged(4);
    m_list.Model().MarkChanged(2);
    m_list.Model().MarkChanged(12);
    // Until the delayed read arrives, row 4 keeps showing the old 50.
    EXPECT_EQ(changed.count(), 0) << "nothing is read at once";
    EXPECT_EQ(Cell(4, kColProgress).data(StatusListModel::ProgressRole).toInt(), 50);

    // Both changed rows and the new row must arrive within 3 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() >= 2 && inserted.count() >= 1; }, 3000));
    std::set<int> rows;
    for (const QList<QVariant>& signal : changed) {
        const QModelIndex first = signal[0].toModelIndex();
        const QModelIndex last = signal[1].toModelIndex();
        // Each dataChanged covers one row only.
        EXPECT_EQ(first.row(), last.row());
        rows.insert(m_list.Model().Media(first.row())->mediaId);
    }
    EXPECT_EQ(rows, (std::set<int>{2, 4}));
    // Exactly two, one for each changed medium: the repeated marks add none, and untouched media
    // get none.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(reset.count(), 0);
    // (9 + 1) of 10 is 100; medium 2 is now finished, so it has no bar and image 0.
    EXPECT_EQ(Cell(4, kColProgress).data(StatusListModel::ProgressRole).toInt(), 100);
    EXPECT_EQ(Cell(2, kColProgress).data(StatusListModel::ProgressRole).toInt(), -1);
    EXPECT_EQ(StatusImageIndex(m_list.Model().Media(m_list.Model().RowOfMedia(2))->status), 0);
    EXPECT_NE(m_list.Model().RowOfMedia(12), -1);
}

TEST_F(StatusListTest, ARefreshUpdatesShownRowsAndSortsNewOnesInWithOneInsertion)
{
    const int dateColumn = Cell(1, kColDate).column();
    // Sorting by date descending first, so the new media must be placed by the sort when they
    // arrive.
    m_list.sortByColumn(dateColumn, Qt::DescendingOrder);
    ASSERT_TRUE(m_writer->SetMediaFinished(2));
    // Both new media start on the clock's day after medium 1's midnight, with 13 later than 12, so
    // they head the descending list.
    for (const auto& [id, start] : std::vector<std::pair<int, std::string>>{{12, "2026-12-16 08:00:00"},
                                                                           {13, "2026-12-16 09:00:00"}}) {
        ASSERT_TRUE(m_writer->AddNewMedia(id, QStringLiteral("/media/usb%1").arg(id), true));
        ASSERT_EQ(apptest::ExecSql(m_dir.file("tarnwick.db"), "UPDATE media SET startdatetime = strftime('%s','" + start
                                                                   + "') WHERE id = " + std::to_string(id)),
                  "");
    }
    QSignalSpy inserted(&m_list.Model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(&m_list.Model(), &QAbstractItemModel::modelReset);
    // Refresh(false) keeps the current rows and merges in what it reads.
    m_list.Model().Refresh(false);
    ASSERT_TRUE(RefreshArrived());
    EXPECT_EQ(inserted.count(), 1) << "the new media come in together";
    EXPECT_EQ(reset.count(), 0);
    EXPECT_EQ(StatusImageIndex(m_list.Model().Media(m_list.Model().RowOfMedia(2))->status), 0);
    EXPECT_EQ(m_list.Proxy().index(0, 0).data(StatusListModel::MediaIdRole).toInt(), 13);
    EXPECT_EQ(m_list.Proxy().index(1, 0).data(StatusListModel::MediaIdRole).toInt(), 12);

    // Every column sorts as its sort values compare.
    QAbstractItemModel& proxy = m_list.Proxy();
    // For every column in both orders, no neighbouring pair may be out of order. Equal or
    // incomparable sort values are allowed, hence the NE against the wrong direction only.
    for (int column = 0; column < proxy.columnCount(); ++column) {
        for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
            m_list.sortByColumn(column, order);
            for (int row = 1; row < proxy.rowCount(); ++row) {
                const QVariant before = proxy.index(row - 1, column).data(StatusListModel::SortRole);
                const QVariant after = proxy.index(row, column).data(StatusListModel::SortRole);
                EXPECT_NE(QVariant::compare(before, after),
                          order == Qt::AscendingOrder ? QPartialOrdering::Greater : QPartialOrdering::Less)
                    << "column " << column << ", row " << row;
            }
        }
    }
}

TEST_F(StatusListTest, AnUnreadableDatabaseLeavesTheRowsAsTheyAre)
{
    const auto before = Ids();
    // The writer is closed first so the file can be removed and replaced.
    m_writer.reset();
    ASSERT_TRUE(QFile::remove(m_path));
    // 4096 bytes of 'x', which form no database the list can read.
    ASSERT_TRUE(testsupport::WriteFileBytes(m_path.toStdString(), std::string(4096, 'x')));
    QSignalSpy finished(&m_list.Model(), &StatusListModel::refreshFinished);
    // A clearing refresh and a single-medium read both fail to read; neither may empty or change
    // the rows, and one refreshFinished still reports the end.
    m_list.Model().Refresh(true);
    m_list.Model().UpdateMedia(4);
    ASSERT_TRUE(RefreshArrived());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(Ids(), before);
}

// The refresh is read on the reader thread: the window's event loop keeps running meanwhile (a
// timer ticks), and the rows change only when the read arrives, in one insertion.
TEST_F(StatusListTest, ARefreshIsReadWhileTheEventLoopRuns)
{
    // Stops here if the bulk insert failed inside the helper.
    ASSERT_NO_FATAL_FAILURE(AddManyMedia());
    QSignalSpy inserted(&m_list.Model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy changed(&m_list.Model(), &QAbstractItemModel::dataChanged);
    int ticksWhileReading = 0;
    QTimer ticker;
    ticker.setInterval(1);
    // The 1 ms timer counts ticks only while the read is pending; a single tick proves the event
    // loop ran during the read.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ticksWhileReading += m_list.Model().IsRefreshing() ? 1 : 0; });
    ticker.start();

    m_list.Model().Refresh(false);
    // Refresh returns at once with the read pending and the eleven rows untouched.
    EXPECT_TRUE(m_list.Model().IsRefreshing());
    EXPECT_EQ(inserted.count() + changed.count(), 0) << "nothing changes before the read arrives";
    EXPECT_EQ(m_list.Model().rowCount(), static_cast<int>(EveryState().size()));
    ASSERT_TRUE(RefreshArrived());
    EXPECT_GT(ticksWhileReading, 0);
    EXPECT_EQ(inserted.count(), 1);
    // 11 + 20000 rows, all added by the one insertion.
    EXPECT_EQ(m_list.Model().rowCount(), static_cast<int>(EveryState().size()) + kMany);
    const sMediaInfo* last = m_list.Model().Media(m_list.Model().RowOfMedia(99 + kMany));
    ASSERT_NE(last, nullptr);
    // The last bulk medium, id 20099, with the patient name the bulk insert gave it.
    EXPECT_EQ(last->patientNames, QStringLiteral("DOE^%1").arg(99 + kMany));
    EXPECT_EQ(last->statusText, m_writer->GetStatusText(TarnwickStatus::FINISHED)); // in the list's language
}

// Refreshes asked for one after another: only the newest is applied, whichever read ends first,
// and a clear asked for by a superseded refresh still happens.
TEST_F(StatusListTest, OnlyTheNewestRefreshIsApplied)
{
    QSignalSpy reset(&m_list.Model(), &QAbstractItemModel::modelReset);
    QSignalSpy inserted(&m_list.Model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy finished(&m_list.Model(), &StatusListModel::refreshFinished);
    // Two filters asked for back to back. Only the second, last week, is applied, with one reset
    // and one finished signal.
    m_list.Model().SetFilter(kFilterToday, true);
    m_list.Model().SetFilter(kFilterLastWeek, true);
    ASSERT_TRUE(RefreshArrived());
    EXPECT_EQ(Ids(), (std::vector<int>{4, 5}));
    EXPECT_EQ(reset.count(), 1);
    EXPECT_EQ(finished.count(), 1);

    // A clear followed by a refresh that keeps the rows: the media outside the range still go.
    m_list.Model().SetFilter(kFilterToday, true);
    // Refresh(false) on its own would keep rows, but the clear asked for by the SetFilter before
    // it still happens. Only medium 1 remains, removed by a reset and not by insertions.
    m_list.Model().Refresh(false);
    ASSERT_TRUE(RefreshArrived());
    EXPECT_EQ(Ids(), (std::vector<int>{1}));
    EXPECT_EQ(reset.count(), 2);
    EXPECT_EQ(inserted.count(), 0);
    // The reads are made one after another, so those of the superseded refreshes have arrived
    // before the newest one, and none of them changed the rows.
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(Ids(), (std::vector<int>{1}));
}

// A filter changed without a refresh while one is being read: the refresh that arrives is that
// of the new range.
TEST_F(StatusListTest, AFilterChangedDuringARefreshSupersedesIt)
{
    // Medium 12 starts long before the clock's day.
    ASSERT_TRUE(m_writer->AddNewMedia(12, QStringLiteral("/media/usb"), true));
    ASSERT_EQ(apptest::ExecSql(m_dir.file("tarnwick.db"),
                               "UPDATE media SET startdatetime = strftime('%s','2026-01-05 10:00:00') WHERE id = 12"),
              "");
    QSignalSpy inserted(&m_list.Model(), &QAbstractItemModel::rowsInserted);
    QSignalSpy finished(&m_list.Model(), &StatusListModel::refreshFinished);
    m_list.Model().Refresh(false);
    // The filter changes while the refresh is pending and asks for no read of its own; the pending
    // read must then deliver the today range.
    m_list.Model().SetFilter(kFilterToday, false);
    ASSERT_TRUE(RefreshArrived());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(inserted.count(), 0) << "medium 12 started long before today";
    EXPECT_EQ(m_list.Model().RowOfMedia(12), -1);
}

// A medium read on its own after a refresh was asked for keeps what it read, whether the refresh
// read the file before or after the medium changed (with many media to read, mostly before).
TEST_F(StatusListTest, AMediumReadDuringARefreshKeepsItsNewerRow)
{
    ASSERT_NO_FATAL_FAILURE(AddManyMedia());
    // With over 20000 media the read is slow, so the single-medium read below mostly happens while
    // it is pending.
    m_list.Model().Refresh(false);
    ASSERT_TRUE(m_writer->SetMediaFinished(4));
    // UpdateMedia reads the one medium at once: the row shows FINISHED before the refresh arrives.
    m_list.Model().UpdateMedia(4);
    const auto* four = m_list.Model().Media(m_list.Model().RowOfMedia(4));
    ASSERT_NE(four, nullptr);
    EXPECT_EQ(four->status, TarnwickStatus::FINISHED);
    ASSERT_TRUE(RefreshArrived());
    // A refresh that read the file before the change must not overwrite the newer row.
    EXPECT_EQ(m_list.Model().Media(m_list.Model().RowOfMedia(4))->status, TarnwickStatus::FINISHED);

    // The same with a clearing refresh, and for a medium the refresh may not have seen at all.
    m_list.Model().Refresh(true);
    ASSERT_TRUE(m_writer->AddNewMedia(12, QStringLiteral("/media/usb"), true));
    m_list.Model().UpdateMedia(12);
    ASSERT_TRUE(RefreshArrived());
    EXPECT_NE(m_list.Model().RowOfMedia(12), -1);
    // 11 fixture media, 20000 bulk media and medium 12.
    EXPECT_EQ(Ids().size(), EveryState().size() + kMany + 1);
}

// The list goes while a refresh is still being read: the reader thread ends with it.
TEST_F(StatusListTest, AListDestroyedDuringARefreshEndsItsReader)
{
    // A second list on the same file, owned here so it can be destroyed in the middle of a read.
    auto list = std::make_unique<CStatusListCtrl>();
    list->Init(sColumnList(), &m_language, &m_configuration, m_path, false);
    // Two reads are asked for, then the list goes at once.
    list->Model().Refresh(true);
    list->Model().SetFilter(kFilterToday, true);
    list.reset();
    // A result posted by the ended read would be delivered here, to the list that is gone.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    // Getting here without a crash is the test.
    SUCCEED();
}

// Selected ids, the ids reported as running, and the expected enabled state of Stop and
// Information.
struct MenuCase {
    const char* name;
    std::vector<int> selected;
    std::set<int> running;
    bool stop, info;
};
void PrintTo(const MenuCase& c, std::ostream* os) { *os << c.name; }
class ContextMenuTest : public testing::TestWithParam<MenuCase> {};

TEST_P(ContextMenuTest, EnablesStopOrInformationForOneMedium)
{
    const MenuCase& c = GetParam();
    // ContextMenuState needs only the selection and a running query, so no widget or database is
    // built.
    const StatusMenuState state = ContextMenuState(c.selected, [&](int id) { return c.running.count(id) > 0; });
    EXPECT_EQ(state.stopEnabled, c.stop);
    EXPECT_EQ(state.infoEnabled, c.info);
}

// Stop is enabled only for a single running medium, and Information only for a single idle one.
// Nothing selected or two selected disables both, and media id 0 disables both even when reported
// running.
INSTANTIATE_TEST_SUITE_P(Cases, ContextMenuTest,
                         testing::Values(MenuCase{"FinishedMedium", {7}, {}, false, true},
                                         MenuCase{"RunningMedium", {4}, {4}, true, false},
                                         MenuCase{"NothingSelected", {}, {}, false, false},
                                         MenuCase{"TwoSelected", {4, 7}, {4}, false, false},
                                         MenuCase{"MediaIdZero", {0}, {0}, false, false}),
                         [](const testing::TestParamInfo<MenuCase>& info) { return std::string(info.param.name); });

TEST_F(StatusListTest, ListMenuAndDoubleClickFollowTheWorkerOfTheSelectedMedium)
{
    // Only medium 4 counts as running.
    m_list.SetRunningQuery([](int id) { return id == 4; });
    m_list.resize(800, 400);
    m_list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_list));
    QSignalSpy info(&m_list, &CStatusListCtrl::mediaInfoRequested);
    QSignalSpy stop(&m_list, &CStatusListCtrl::cancelRequested);
    // Selects a medium's whole row through the proxy, since the view works on proxy indexes.
    auto select = [&](int id) {
        m_list.clearSelection();
        const QModelIndex index = m_list.Proxy().mapFromSource(Cell(id, kColIndex));
        m_list.selectionModel()->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        return index;
    };
    for (const auto& [id, running] : std::vector<std::pair<int, bool>>{{4, true}, {7, false}}) {
        const QModelIndex index = select(id);
        // The menu is built for the current selection with no parent, so the unique_ptr deletes
        // it.
        std::unique_ptr<QMenu> menu(m_list.BuildContextMenu(nullptr));
        // The actions are found by object name, so their position in the menu does not matter.
        QAction* stopAction = menu->findChild<QAction*>(QStringLiteral("stopAction"));
        QAction* infoAction = menu->findChild<QAction*>(QStringLiteral("mediaInfoAction"));
        ASSERT_TRUE(stopAction && infoAction);
        EXPECT_EQ(stopAction->isEnabled(), running) << id;
        EXPECT_EQ(infoAction->isEnabled(), !running) << id;
        (running ? stopAction : infoAction)->trigger();
        // A double click is a press and release, then the second press.
        const QPoint point = m_list.visualRect(index).center();
        QTest::mouseClick(m_list.viewport(), Qt::LeftButton, {}, point);
        QTest::mouseDClick(m_list.viewport(), Qt::LeftButton, {}, point);
    }
    // Stop for the running one; information once from the menu and once from the double click
    // on the finished one; the double click on the running one did nothing.
    EXPECT_EQ(stop.count(), 1);
    EXPECT_EQ(stop.at(0).at(0).toInt(), 4);
    ASSERT_EQ(info.count(), 2);
    EXPECT_EQ(info.at(0).at(0).toInt(), 7);
    EXPECT_EQ(info.at(1).at(0).toInt(), 7);

    // The filter sub-menu checks the current filter and changes it.
    std::unique_ptr<QMenu> menu(m_list.BuildContextMenu(nullptr));
    // The filter sub-menu hangs on the menu's first action, with one action per filter indexed by
    // the filter's value.
    QMenu* filters = menu->actions().at(0)->menu();
    ASSERT_NE(filters, nullptr);
    ASSERT_EQ(filters->actions().size(), kFilterCount);
    EXPECT_TRUE(filters->actions().at(kFilterAll)->isChecked());
    // Triggering sets the filter and starts a read whose result is medium 2 alone.
    filters->actions().at(kFilterYesterday)->trigger();
    EXPECT_EQ(m_list.Model().Filter(), kFilterYesterday);
    ASSERT_TRUE(RefreshArrived());
    EXPECT_EQ(Ids(), (std::vector<int>{2}));
}

TEST_F(StatusListTest, DefaultLayoutAndHidingAColumnThroughTheHeaderMenu)
{
    // A reference into the model's layout, which changes as columns are toggled.
    const sColumnList& layout = m_list.Model().Layout();
    ASSERT_EQ(layout.GetCount(), kColCount);
    std::vector<int> hidden;
    for (const sColumn& column : layout.columns)
        if (!column.enabled)
            hidden.push_back(column.type);
    // The default layout hides four columns, so the model shows four fewer than the layout holds.
    EXPECT_EQ(hidden, (std::vector<int>{kColDateTime, kColPatients, kColStudies, kColSeries}));
    EXPECT_EQ(m_list.Model().columnCount(), kColCount - 4);

    std::unique_ptr<QMenu> menu(m_list.BuildHeaderMenu(nullptr));
    // One header-menu action per layout column, in type order, checked while the column is shown.
    ASSERT_EQ(menu->actions().size(), kColCount);
    EXPECT_FALSE(menu->actions().at(kColDateTime)->isChecked());
    // Unchecking names hides that column: one more column goes, and the rows are read again
    // without losing any.
    menu->actions().at(kColNames)->trigger();
    EXPECT_FALSE(m_list.Model().Layout().columns[kColNames].enabled);
    EXPECT_EQ(m_list.Model().columnCount(), kColCount - 5);
    EXPECT_EQ(Ids().size(), EveryState().size()) << "the rows are read again";
    // The first column's heading is the translated status_index text.
    EXPECT_EQ(m_list.model()->headerData(0, Qt::Horizontal).toString(), m_language.GetText(QStringLiteral("status_index")));
}

// The stored widths were set for a small font: with a large one, no heading, date, time or
// state's name of the list is cut, while a wider stored width stays as it is.
TEST_F(StatusListTest, StoredWidthsNeverCutHeadingsDatesTimesOrStates)
{
    QFont large = m_list.font();
    // Doubling the pixel size makes the stored widths too small for the text.
    large.setPixelSize(QFontInfo(large).pixelSize() * 2);
    m_list.setFont(large);
    m_list.horizontalHeader()->setFont(large);
    sColumnList layout = m_list.Model().Layout();
    // A names width beyond any fitted width, which must stay exactly as stored.
    layout.columns[kColNames].width = 900;
    // Init applies the modified layout; the clock and the filter are then set again and the rows
    // read, as in SetUp.
    m_list.Init(layout, &m_language, &m_configuration, m_path, false);
    m_list.Model().SetClock([this] { return m_now; });
    m_list.Model().SetFilter(kFilterAll, true);
    ASSERT_TRUE(RefreshArrived());
    const StatusListModel& model = m_list.Model();
    const QFontMetrics metrics(large);
    for (int column = 0; column < model.columnCount(); ++column) {
        const int type = model.Layout().columns[model.LayoutIndexOfColumn(column)].type;
        SCOPED_TRACE(type);
        const int width = m_list.columnWidth(column);
        // Every column is at least as wide as its heading needs.
        EXPECT_GE(width, m_list.horizontalHeader()->sectionSizeHint(column));
        if (type == kColNames) {
            EXPECT_EQ(width, 900);
        }
        // Only dates, times and state texts are measured against their cell text.
        if (type != kColDate && type != kColTime && type != kColStatusText)
            continue;
        for (int row = 0; row < model.rowCount(); ++row) {
            const QString text = model.index(row, column).data().toString();
            // Strictly wider than the text's advance, so no cell of these kinds is cut.
            EXPECT_GT(width, metrics.horizontalAdvance(text)) << text.toStdString();
        }
    }
}

// Names sort as the program's other lists sort texts: without regard to case and with the
// numbers in them in order.
TEST_F(StatusListTest, TextColumnsSortWithoutRegardToCaseAndWithNumbersInOrder)
{
    // Media that have stopped, which show their names.
    const std::vector<std::pair<int, const char*>> names = {
        {5, "doe^a10"}, {6, "DOE^A9"}, {7, "Doe^A100"}, {9, "brown"}, {10, "Zeta"}, {11, "alpha"}};
    // Each listed medium gets one included patient with the name; the clearing refresh then reads
    // them in.
    for (const auto& [id, name] : names)
        ASSERT_EQ(apptest::ExecSql(m_dir.file("tarnwick.db"), "INSERT INTO patients(mediaid,patientsname,included) VALUES ("
                                                                  + std::to_string(id) + ",'" + name + "',1)"),
                  "");
    m_list.Model().Refresh(true);
    ASSERT_TRUE(RefreshArrived());
    m_list.sortByColumn(Cell(1, kColNames).column(), Qt::AscendingOrder);
    std::vector<int> order;
    for (int row = 0; row < m_list.Proxy().rowCount(); ++row) {
        const int id = m_list.Proxy().index(row, 0).data(StatusListModel::MediaIdRole).toInt();
        // Only the named media are collected, in the order the proxy shows them.
        if (std::any_of(names.begin(), names.end(), [id](const auto& name) { return name.first == id; }))
            order.push_back(id);
    }
    // alpha, brown, DOE^A9, doe^a10, Doe^A100, Zeta: case is ignored, and 9, 10 and 100 compare as
    // numbers.
    EXPECT_EQ(order, (std::vector<int>{11, 9, 6, 5, 7, 10}));
}

// The stored sort column is the list's column: with a hidden column before it, the names
// column of the list is stored, and a stored list column puts the arrow there again.
TEST_F(StatusListTest, TheStoredSortColumnIsTheListColumn)
{
    const int namesColumn = Cell(1, kColNames).column();
    ASSERT_NE(namesColumn, kColNames) << "the default layout hides a column before the names";
    m_list.sortByColumn(namesColumn, Qt::DescendingOrder);
    // The layout stores the view column, not kColNames.
    EXPECT_EQ(m_list.Model().Layout().sortColumn, namesColumn);

    sColumnList layout = m_list.Model().Layout();
    // Stored as list column 2, ascending; Init must show it as the header's sort indicator.
    layout.sortColumn = 2;
    layout.sortAscending = true;
    m_list.Init(layout, &m_language, &m_configuration, m_path, false);
    EXPECT_EQ(m_list.horizontalHeader()->sortIndicatorSection(), 2);
    EXPECT_EQ(m_list.horizontalHeader()->sortIndicatorOrder(), Qt::AscendingOrder);
    // A stored column the list does not have sorts nothing.
    layout.sortColumn = kColCount;
    m_list.Init(layout, &m_language, &m_configuration, m_path, false);
    // -1 means the header shows no sort indicator.
    EXPECT_EQ(m_list.horizontalHeader()->sortIndicatorSection(), -1);
}

// A medium that has just arrived is scrolled into view, wherever the sort puts it.
TEST_F(StatusListTest, ANewMediumIsScrolledIntoView)
{
    // 20000 more media, so the 200-pixel-high list scrolls far.
    AddManyMedia();
    m_list.Model().Refresh(false);
    ASSERT_TRUE(RefreshArrived());
    m_list.resize(600, 200);
    m_list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_list));
    m_list.sortByColumn(Cell(1, kColIndex).column(), Qt::AscendingOrder);
    m_list.scrollToTop();
    // Id 90000 is above every other id, so ascending by index puts it last, far below the top.
    ASSERT_TRUE(m_writer->AddNewMedia(90000, QStringLiteral("/media/new"), true));
    // Reading the medium inserts its row; the list must scroll to it.
    m_list.Model().UpdateMedia(90000);
    const QModelIndex row = m_list.Proxy().mapFromSource(m_list.Model().index(m_list.Model().RowOfMedia(90000), 0));
    ASSERT_TRUE(row.isValid());
    EXPECT_EQ(row.row(), m_list.Proxy().rowCount() - 1);
    // The new row's rectangle must overlap the visible viewport.
    EXPECT_TRUE(m_list.viewport()->rect().intersects(m_list.visualRect(row)));
}

// The progress cell of a medium being sent: below 1 % the empty bar alone, from 1 % on the bar
// with its percentage (the dark pixels of the text inside the bar).
TEST_F(StatusListTest, TheProgressCellShowsItsPercentageFromOnePercentOn)
{
    m_list.resize(900, 300);
    m_list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_list));
    // Paints medium 4's progress cell, with sent out of 1000 transfers, into an 80 by 22 image on
    // the base colour. It then counts dark pixels inside a 5-pixel margin, which the test takes as
    // the percentage text.
    auto textPixels = [&](int sent) {
        EXPECT_TRUE(m_writer->SetTransferInfo(4, 1000, sent, 0));
        m_list.Model().UpdateMedia(4);
        QStyleOptionViewItem option;
        option.initFrom(&m_list);
        // The delegate paints into this image directly, apart from the on-screen cell.
        option.rect = QRect(0, 0, 80, 22);
        option.widget = &m_list;
        QImage image(option.rect.size(), QImage::Format_ARGB32);
        image.fill(m_list.palette().color(QPalette::Base));
        QPainter painter(&image);
        // The delegate gets the proxy index, as the view would pass it.
        m_list.itemDelegate()->paint(&painter, option, m_list.Proxy().mapFromSource(Cell(4, kColProgress)));
        painter.end();
        int dark = 0;
        for (int y = 5; y < image.height() - 5; ++y)
            for (int x = 5; x < image.width() - 5; ++x)
                dark += QColor(image.pixel(x, y)).lightness() < 100 ? 1 : 0;
        return dark;
    };
    // 0 and 9 of 1000 are below 1 %, so no text; 10 of 1000 is exactly 1 %.
    EXPECT_EQ(textPixels(0), 0);
    EXPECT_EQ(textPixels(9), 0) << "0.9 %";
    EXPECT_GT(textPixels(10), 0) << "1 %";
}
