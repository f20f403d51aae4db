// The main window's status list over a status database of many media, each with its content
// tree and its transfer rows, near the database's size limit.
//   make <file> <media>  creates the file through TarnwickStatus (its schema) and fills it with
//                        rows shaped as the program writes them; prints "database_mb".
//   list <file> <media>  fills the status list as the main window does at start-up, sorted by
//                        start date (newest first), and checks the order. Then a sort by date
//                        alone, the re-read of one changed medium beside a full refresh (time,
//                        statements, rows returned, rows stepped over in table scans; for the
//                        refresh, read on the list's reader thread, also the time the GUI thread
//                        spent asking and the longest stall of its event loop until the result
//                        was applied), and a check that the bulk read gives each medium what its
//                        own read gives (skipped with STATUS_LIST_NO_CHECK set). Last line
//                        "fill_ms: X".
#include "mainwindow/StatusFilter.h"
#include "mainwindow/StatusListCtrl.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Language/TarnwickLanguage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>
#include <string>

namespace {

using tarnwick::app::CStatusListCtrl;
using tarnwick::app::StatusListModel;

std::string Uid(const char* kind, int a, int b = 0, int c = 0)
{
    // Organisation root, date and a counter: as long as the UIDs scanners write.
    char text[80];
    std::snprintf(text, sizeof text, "1.2.826.0.1.3680043.8.498.%s.20261214093512.%d.%d.%d", kind, a, b, c);
    return text;
}

struct Db {
    sqlite3* db = nullptr;
    ~Db() { sqlite3_close(db); }
};

bool Run(sqlite3* db, const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) == SQLITE_OK)
        return true;
    std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
    sqlite3_free(error);
    return false;
}

struct Insert {
    sqlite3_stmt* s = nullptr;
    Insert(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Insert() { sqlite3_finalize(s); }
    Insert& Text(int i, const std::string& v)
    {
        sqlite3_bind_text(s, i, v.c_str(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Insert& Int(int i, long long v)
    {
        sqlite3_bind_int64(s, i, v);
        return *this;
    }
    long long Go(sqlite3* db)
    {
        if (sqlite3_step(s) != SQLITE_DONE) {
            std::fprintf(stderr, "insert: %s\n", sqlite3_errmsg(db));
            std::exit(1);
        }
        sqlite3_reset(s);
        return sqlite3_last_insert_rowid(db);
    }
};

// Every state occurs; most media finished. The newest few are still busy.
int StateOf(int id, int media)
{
    const int fromEnd = media - id;
    if (fromEnd < 5)
        return fromEnd; // DETECTED, SCANNING, PROCESSING, SENDING, STOPPED
    switch (id % 100) {
    case 0: return TarnwickStatus::FAILED;
    case 1: return TarnwickStatus::STOPPED;
    case 2: return TarnwickStatus::FINISHED_ERROR;
    case 3: return TarnwickStatus::UPDATE;
    default: return TarnwickStatus::FINISHED;
    }
}

int Make(const QString& path, int media)
{
    {
        // The schema exactly as the program creates it.
        CTarnwickLanguage language;
        TarnwickStatus status(&language, nullptr);
        if (!status.Initialize(path, false, nullptr)) {
            std::fprintf(stderr, "cannot create %s\n", qPrintable(path));
            return 1;
        }
    }
    Db d;
    if (sqlite3_open(path.toUtf8().constData(), &d.db) != SQLITE_OK)
        return 1;
    sqlite3* db = d.db;
    if (!Run(db, "PRAGMA synchronous=OFF") || !Run(db, "BEGIN"))
        return 1;
    // The statements of TarnwickStatus::AddNewMedia, the status and counter updates, AddContent
    // and AddTransfer, with the start and end times spread over the past years.
    Insert addMedia(db, "INSERT INTO media(id,path,recursive,usedicomdir,dicomdir,status,startdatetime,enddatetime,"
                        "totalfiles,scannedfiles,validfiles,totaltransfers,transfered,transferfailed) "
                        "VALUES(?,?,1,1,?,?,?,?,?,?,?,?,?,?)");
    Insert addPatient(db, "INSERT INTO patients(id,mediaid,patientid,patientsname,patientsbirthdate,"
                          "patientssex,included) VALUES(NULL,?,?,?,?,?,1)");
    Insert addStudy(db, "INSERT INTO studies(id,mediaid,patientsid,studyuid,studydescription,studydate,"
                        "studytime,accessionno,included) VALUES(NULL,?,?,?,?,?,?,?,1)");
    Insert addSeries(db, "INSERT INTO series(id,mediaid,studiesid,seriesuid,seriesdescription,modality,"
                         "included) VALUES(NULL,?,?,?,?,?,1)");
    Insert addInstance(db, "INSERT INTO instances(id,mediaid,seriesid,filename,instanceuid,classuid,"
                           "syntax,included) VALUES(NULL,?,?,?,?,?,?,1)");
    Insert addTransfer(db, "INSERT INTO transfers(id,mediaid,instanceuid,datetime,destination,syntax,"
                           "reason,status) VALUES(NULL,?,?,?,?,?,?,?)");
    const char* const syntax = "1.2.840.10008.1.2.4.70";
    const char* const classUid = "1.2.840.10008.5.1.4.1.1.2";
    const char* const surnames[] = {"MUSTERMANN", "OKONKWO", "NAKAMURA", "SILVA", "KOWALSKA", "LINDQVIST"};
    const char* const series[] = {"Topogram", "Thorax 1.0 B31f", "Abdomen 3.0 Br40"};
    // Local wall-clock seconds written as if UTC, one medium an hour up to now.
    const long long now = static_cast<long long>(std::time(nullptr));
    for (int id = 1; id <= media; ++id) {
        const int state = StateOf(id, media);
        const bool content = state >= TarnwickStatus::PROCESSING && state != TarnwickStatus::FAILED;
        const bool sent = state >= TarnwickStatus::SENDING && state != TarnwickStatus::FAILED;
        const int patients = id % 5 == 0 ? 2 : 1;
        const int perSeries = 4;
        const int files = patients * 3 * perSeries;
        const int failed = state == TarnwickStatus::FINISHED_ERROR ? 1 : 0;
        const bool archive = id % 4 == 0;
        const int transfers = sent ? files * (archive ? 2 : 1) : 0;
        const long long start = now - static_cast<long long>(media - id) * 3600;
        char disc[64];
        std::snprintf(disc, sizeof disc, "/run/media/radiology/DISC_%05d", id);
        addMedia.Int(1, id).Text(2, disc).Text(3, std::string(disc) + "/DICOMDIR").Int(4, state)
            .Text(5, std::to_string(start)).Text(6, std::to_string(start + 900))
            .Int(7, files).Int(8, state == TarnwickStatus::DETECTED ? 0 : files).Int(9, content ? files : 0)
            .Int(10, transfers).Int(11, transfers - failed).Int(12, failed)
            .Go(db);
        if (!content)
            continue;
        int file = 0;
        for (int p = 0; p < patients; ++p) {
            const std::string name = std::string(surnames[(id + p) % 6]) + "^ANNA MARIA^^^" + std::to_string(id);
            const long long patientRow = addPatient.Int(1, id).Text(2, "PID" + std::to_string(id * 10 + p))
                                             .Text(3, name).Text(4, "19650412").Text(5, p ? "M" : "F").Go(db);
            const long long studyRow = addStudy.Int(1, id).Int(2, patientRow).Text(3, Uid("1", id, p))
                                           .Text(4, "CT Thorax/Abdomen mit KM").Text(5, "20261214")
                                           .Text(6, "093512.000000").Text(7, "ACC" + std::to_string(id * 10 + p))
                                           .Go(db);
            for (int s = 0; s < 3; ++s) {
                const long long seriesRow = addSeries.Int(1, id).Int(2, studyRow).Text(3, Uid("2", id, p, s))
                                                .Text(4, series[s]).Text(5, "CT").Go(db);
                for (int n = 0; n < perSeries; ++n, ++file) {
                    char name[48];
                    std::snprintf(name, sizeof name, "/DICOM/ST%06d/SE%06d/IM%06d", p + 1, s + 1, n + 1);
                    const std::string uid = Uid("3", id, p * 10 + s, n);
                    addInstance.Int(1, id).Int(2, seriesRow).Text(3, disc + std::string(name)).Text(4, uid)
                        .Text(5, classUid).Text(6, syntax).Go(db);
                    if (!sent)
                        continue;
                    const bool lost = failed && file == 0;
                    for (const char* destination : {"PACS", "ARCHIVE"}) {
                        if (destination[0] == 'A' && !archive)
                            break;
                        addTransfer.Int(1, id).Text(2, uid).Text(3, std::to_string(start + 60 + file))
                            .Text(4, destination).Text(5, syntax).Text(6, lost ? "Association rejected" : "")
                            .Int(7, lost ? 0 : 1).Go(db);
                    }
                }
            }
        }
    }
    if (!Run(db, "COMMIT") || !Run(db, "PRAGMA wal_checkpoint(TRUNCATE)"))
        return 1;
    sqlite3_stmt* size = nullptr;
    sqlite3_prepare_v2(db, "SELECT page_count * page_size FROM pragma_page_count, pragma_page_size", -1, &size,
                       nullptr);
    const long long bytes = sqlite3_step(size) == SQLITE_ROW ? sqlite3_column_int64(size, 0) : 0;
    sqlite3_finalize(size);
    std::printf("database_mb: %.1f (limit %.1f)\n", bytes / 1048576.0, TarnwickStatus::kMaxDatabaseSize / 1048576.0);
    if (bytes > TarnwickStatus::kMaxDatabaseSize) {
        std::fprintf(stderr, "over the size limit: the program would prune it\n");
        return 1;
    }
    return 0;
}

// What the connections opened while counting read: statements run, rows they returned and rows
// they stepped over in full scans.
// Atomic: a refresh is read on the list's reader thread.
struct ReadCount {
    std::atomic<bool> on{false};
    std::atomic<long long> statements{0};
    std::atomic<long long> rows{0};
    std::atomic<long long> scanned{0};
} g_count;

struct ReadFigures {
    long long statements = 0;
    long long rows = 0;
    long long scanned = 0;
};

int Trace(unsigned type, void*, void* p, void*)
{
    auto* statement = static_cast<sqlite3_stmt*>(p);
    if (type == SQLITE_TRACE_ROW) {
        ++g_count.rows;
    } else if (type == SQLITE_TRACE_PROFILE) {
        ++g_count.statements;
        g_count.scanned += sqlite3_stmt_status(statement, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0);
    }
    return 0;
}

int CountOnOpen(sqlite3* db, char**, const void*)
{
    if (g_count.on)
        sqlite3_trace_v2(db, SQLITE_TRACE_ROW | SQLITE_TRACE_PROFILE, Trace, nullptr);
    return SQLITE_OK;
}

ReadFigures Counted(const std::function<void()>& work, double& ms)
{
    g_count.statements = 0;
    g_count.rows = 0;
    g_count.scanned = 0;
    g_count.on = true;
    QElapsedTimer timer;
    timer.start();
    work();
    ms = timer.nsecsElapsed() / 1e6;
    g_count.on = false;
    return {g_count.statements.load(), g_count.rows.load(), g_count.scanned.load()};
}

// The longest time the GUI thread's event loop went without turning while it is watched: a 1 ms
// timer notes the gaps between its ticks.
struct StallWatch {
    QTimer ticker;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
    StallWatch()
    {
        ticker.setInterval(1);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longest = std::max(longest, now - last);
            last = now;
        });
    }
    void Start()
    {
        clock.start();
        last = 0;
        longest = 0;
        ticker.start();
    }
    double StopMs()
    {
        ticker.stop();
        longest = std::max(longest, clock.nsecsElapsed() - last);
        return longest / 1e6;
    }
};

int List(const QString& path, int media)
{
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(CountOnOpen));
    CTarnwickLanguage language;
    CTarnwickConfiguration configuration;
    sColumnList layout = tarnwick::app::DefaultStatusColumns();
    layout.sortColumn = tarnwick::app::kColDate;
    layout.sortAscending = false;

    // As the main window's start-up: the list initialised on the database, the stored filter set
    // without a refresh, then every medium read; done when every row is in and sorted.
    QElapsedTimer timer;
    timer.start();
    StallWatch stall;
    CStatusListCtrl list;
    list.resize(1200, 800);
    list.Init(layout, &language, &configuration, path, false);
    const double initMs = timer.nsecsElapsed() / 1e6;
    list.Model().SetFilter(tarnwick::app::kFilterAll, false);
    stall.Start();
    list.Model().Refresh(false);
    while (list.Model().rowCount() < media && timer.elapsed() < 600000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double fillMs = timer.nsecsElapsed() / 1e6;
    const double fillStallMs = stall.StopMs();

    QSortFilterProxyModel& proxy = list.Proxy();
    const int rows = proxy.rowCount();
    const int dateColumn = [&] {
        for (int c = 0; c < list.Model().columnCount(); ++c)
            if (list.Model().Layout().columns[list.Model().LayoutIndexOfColumn(c)].type == tarnwick::app::kColDate)
                return c;
        return -1;
    }();
    const int topId = proxy.index(0, 0).data(StatusListModel::MediaIdRole).toInt();
    bool sorted = rows == media && topId == media;
    for (int r = 1; sorted && r < rows; ++r)
        sorted = proxy.index(r - 1, dateColumn).data(StatusListModel::SortRole).toString()
                 >= proxy.index(r, dateColumn).data(StatusListModel::SortRole).toString();
    std::printf("rows: %d, sorted newest first: %s (of %.1f ms, %.1f ms opening the database; "
                "longest stall of the event loop while filling: %.1f ms)\n",
                rows, sorted ? "yes" : "NO", fillMs, initMs, fillStallMs);
    if (!sorted)
        return 1;

    // Sorting again by date alone, as a click on the heading does.
    QElapsedTimer sortTimer;
    sortTimer.start();
    proxy.sort(dateColumn, Qt::AscendingOrder);
    proxy.sort(dateColumn, Qt::DescendingOrder);
    std::printf("sort by date: %8.1f ms\n", sortTimer.nsecsElapsed() / 2e6);

    // A status change of one medium: marked, then read when the timer fires (run at once here).
    QSignalSpy changed(&list.Model(), &QAbstractItemModel::dataChanged);
    QSignalSpy reset(&list.Model(), &QAbstractItemModel::modelReset);
    const int oneId = media / 2 + 3;
    double oneMs = 0;
    const ReadFigures one = Counted([&] {
        list.Model().MarkChanged(oneId);
        list.Model().FlushChanged();
    }, oneMs);
    std::printf("one medium:   %8.1f ms, %lld statements, %lld rows read, %lld rows scanned, "
                "%lld rows changed in the list\n",
                oneMs, one.statements, one.rows, one.scanned, static_cast<long long>(changed.count()));
    // A full refresh: read on the list's reader thread; the GUI thread is busy only with asking
    // and with applying the result.
    changed.clear();
    QSignalSpy finished(&list.Model(), &StatusListModel::refreshFinished);
    double askMs = 0;
    double fullMs = 0;
    stall.Start();
    const ReadFigures full = Counted([&] {
        QElapsedTimer ask;
        ask.start();
        list.Model().Refresh(false);
        askMs = ask.nsecsElapsed() / 1e6;
        while (finished.count() == 0 && timer.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }, fullMs);
    const double fullStallMs = stall.StopMs();
    std::printf("full refresh: %8.1f ms until applied, %lld statements, %lld rows read, %lld rows scanned; "
                "GUI thread: %.1f ms asking, longest stall of the event loop %.1f ms\n",
                fullMs, full.statements, full.rows, full.scanned, askMs, fullStallMs);

    // The bulk read gives every medium what the read of that medium alone gives.
    if (qEnvironmentVariableIsSet("STATUS_LIST_NO_CHECK")) {
        std::printf("fill_ms: %.1f\n", fillMs);
        return 0;
    }
    TarnwickStatus status(&language, nullptr);
    std::vector<sMediaInfo> all;
    if (!status.Initialize(path, false, nullptr) || !status.GetMediaInfos(all, nullptr, nullptr))
        return 1;
    int compared = 0;
    int differing = 0;
    for (size_t i = 0; i < all.size(); i += 97) {
        sMediaInfo alone;
        if (!status.GetMediaInfo(all[i].mediaId, alone, nullptr, nullptr))
            return 1;
        const sMediaInfo& bulk = all[i];
        ++compared;
        differing += bulk.status != alone.status || bulk.startDate != alone.startDate
                     || bulk.startTime != alone.startTime || bulk.statusText != alone.statusText
                     || bulk.patientNames != alone.patientNames || bulk.destinations != alone.destinations
                     || bulk.patientCountText != alone.patientCountText || bulk.studyCount != alone.studyCount
                     || bulk.seriesCountText != alone.seriesCountText || bulk.transferredText != alone.transferredText;
    }
    std::printf("bulk read beside single reads: %d of %d media differ\n", differing, compared);
    if (differing != 0)
        return 1;
    std::printf("fill_ms: %.1f\n", fillMs);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s make|list <database> <media>\n", argv[0]);
        return 2;
    }
    const QString mode = QString::fromLocal8Bit(argv[1]);
    const QString path = QString::fromLocal8Bit(argv[2]);
    const int media = std::atoi(argv[3]);
    if (mode == QLatin1String("make")) {
        QCoreApplication app(argc, argv);
        return Make(path, media);
    }
    QApplication app(argc, argv);
    return List(path, media);
}
