// Benchmark helper for bench/ui-latency and bench/app-import: the real main window, offscreen, on
// a fresh XDG data home whose configuration holds one station, importing folders through
// HandleMedia as the manual import does (worker, status database, status list).
//   app_driver latency HOST PORT AE FOLDER...   every folder at once; a 10 ms timer on the GUI
//                                               thread records the longest gap between its ticks
//   app_driver import HOST PORT AE FOLDER       one folder, timed from HandleMedia to the
//                                               worker's end
// Both print the media's final rows (read after the measurement) and end with their figure.
#include "dialogs/MessageBox.h"
#include "mainwindow/StatusListCtrl.h"
#include "mainwindow/Tarnwick4Dlg.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "MediumClassifier.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using tarnwick::app::CTarnwick4Dlg;

namespace {

constexpr int kTickMs = 10;

// A gap between two ticks over 25 ms: how long, how much of it the GUI thread ran (little
// processor time means it waited: for a lock, the disk, or a processor), when it ended.
struct LongGap {
    qint64 length = 0;
    qint64 end = 0;
    qint64 cpu = 0;
};

qint64 ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// User plus system time of every thread of the process.
qint64 ProcessCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<qint64>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

struct Options {
    std::string mode;
    QString host;
    int port = 0;
    std::string aeTitle;
    QStringList folders;
};

bool WriteConfiguration(const QString& file, const Options& options)
{
    CTarnwickConfiguration configuration;
    // Everything goes to the one station without a question; nothing watches the desktop.
    configuration.useextensionfilter = false;
    configuration.selectedindividualstudies = false;
    configuration.modifydicomdata = false;
    configuration.sendmode = 0;
    configuration.defaultdestination = QStringLiteral("Archive");
    configuration.detectcd = false;
    configuration.detectusb = false;
    // With a slow desktop (APP_DRIVER_SLOW_DESKTOP=1: the desktop's tools on PATH take seconds)
    // AutoPlay is suppressed and a refused disc has its tray opened, both while media import.
    const bool slowDesktop = qEnvironmentVariableIntValue("APP_DRIVER_SLOW_DESKTOP") == 1;
    configuration.suppressautorun = slowDesktop;
    configuration.openmediatray = slowDesktop;
    DcmStation station;
    station.SetAlias(QStringLiteral("Archive"));
    station.SetAeTitle(options.aeTitle);
    station.SetHost(options.host);
    station.SetPort(static_cast<Uint16>(options.port));
    station.SetStorageScp(true);
    configuration.stationlist.AddStation(station);
    return QDir().mkpath(QFileInfo(file).path()) && configuration.Save(file);
}

// The medium rows as the database holds them after the run; false when one is not FINISHED or
// did not send everything it found.
bool ReportMedia(const QString& database, const std::vector<int>& mediaIds)
{
    CTarnwickConfiguration configuration;
    TarnwickStatus status(nullptr, &configuration);
    if (!status.Initialize(database, false, nullptr)) {
        std::printf("cannot open the status database %s\n", qPrintable(database));
        return false;
    }
    bool complete = true;
    for (int mediaId : mediaIds) {
        sMediaInfo info;
        if (!status.GetMediaInfo(mediaId, info, nullptr, nullptr)) {
            std::printf("medium %d: no row\n", mediaId);
            complete = false;
            continue;
        }
        std::printf("medium %d: %s, %d files, %d valid, %d of %d instances sent, %d failed\n", mediaId,
                    TarnwickStatus::GetStatusLogName(info.status), info.totalFiles, info.validFiles, info.transferred,
                    info.totalTransfers, info.transferFailed);
        if (info.status != TarnwickStatus::FINISHED || info.transferFailed != 0 || info.transferred != info.validFiles
            || info.validFiles == 0)
            complete = false;
    }
    return complete;
}

int Run(const Options& options)
{
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.path()));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.path()));
    if (!WriteConfiguration(home.path() + QStringLiteral("/Tarnwick/conf/tarnwick.xml"), options))
        return 1;

    int argc = 1;
    char name[] = "app_driver";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    // A message box would wait for a click nobody gives: each is printed and answered with OK.
    tarnwick::app::SetMessageBoxHook([](QMessageBox::Icon, const QString& text) {
        std::printf("message box: %s\n", qPrintable(text));
        return QMessageBox::Ok;
    });

    int result = 0;
    std::vector<int> mediaIds;
    QString database;
    {
        const bool slowDesktop = qEnvironmentVariableIntValue("APP_DRIVER_SLOW_DESKTOP") == 1;
        CTarnwick4Dlg window;
        window.SetMinimumSplashTime(0);
        if (slowDesktop) // every mount is a disc: the refused medium below has a tray to open
            window.Media().SetMediumClassifier([](const tarnwick::MountEntry&) { return tarnwick::MediumKind::Cd; });
        QElapsedTimer startup;
        startup.start();
        window.Startup();
        std::printf("start-up took %.1f ms on the GUI thread\n", startup.nsecsElapsed() / 1e6);
        database = window.DatabaseFile();
        const bool latency = options.mode == "latency";

        QElapsedTimer clock;
        clock.start();
        qint64 lastTick = -1;
        qint64 lastCpu = 0;
        qint64 maxGap = 0;
        qint64 maxGapAt = 0;
        std::vector<qint64> gaps;
        std::vector<LongGap> longGaps;
        QTimer ticker;
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(kTickMs);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            const qint64 now = clock.nsecsElapsed();
            const qint64 cpu = ThreadCpuNs();
            if (lastTick >= 0) {
                const qint64 gap = now - lastTick;
                gaps.push_back(gap);
                if (gap > 25'000'000)
                    longGaps.push_back({gap, now, cpu - lastCpu});
                if (gap > maxGap) {
                    maxGap = gap;
                    maxGapAt = now;
                }
            }
            lastTick = now;
            lastCpu = cpu;
        });

        std::vector<qint64> handOver; // the time each HandleMedia call took on the GUI thread
        qint64 started = 0;
        qint64 ended = -1;
        // The processor time of the whole process (every thread) over the same span.
        qint64 startedCpu = 0;
        qint64 endedCpu = 0;
        bool handed = false;
        // The end is seen from the GUI thread's own state (cheap, no database read): every
        // medium was handed over and no worker is left. Looked at when a worker's end reached
        // the window (connected after the window's own handler, so it runs after it), and by a
        // timer for a medium that never got a worker.
        QTimer watcher;
        auto checkEnd = [&] {
            if (!handed || ended >= 0 || window.Media().RunningWorkers() != 0)
                return;
            ended = clock.nsecsElapsed();
            endedCpu = ProcessCpuNs();
            watcher.stop();
            ticker.stop();
            // Let the status list take in the last changes before the window goes.
            QTimer::singleShot(300, &app, &QCoreApplication::quit);
        };
        watcher.setInterval(50);
        QObject::connect(&watcher, &QTimer::timeout, checkEnd);
        QObject::connect(window.Media().Events(), &tarnwick::app::TarnwickEventAdapter::workerEnded, &window, checkEnd);

        if (latency)
            ticker.start();
        // The media arrive as separate events, as mounts or commands would, a moment after the
        // window is idle.
        QTimer::singleShot(100, &window, [&] {
            started = clock.nsecsElapsed();
            startedCpu = ProcessCpuNs();
            for (int i = 0; i < options.folders.size(); ++i) {
                QTimer::singleShot(0, &window, [&, i] {
                    const qint64 before = clock.nsecsElapsed();
                    window.Media().HandleMedia(options.folders[i], true, false, false);
                    handOver.push_back(clock.nsecsElapsed() - before);
                    mediaIds.push_back(window.Media().LastMediaId());
                    if (i + 1 == options.folders.size()) {
                        if (slowDesktop) {
                            // A second later, as its own event as a disc's arrival is: a disc
                            // refused for the configuration (its tray is opened) and the options
                            // applied again (the desktop's tool is asked again).
                            QTimer::singleShot(1000, &window, [&] {
                                const int sendMode = window.Configuration().sendmode;
                                window.Configuration().sendmode = -1;
                                const qint64 refusedAt = clock.nsecsElapsed();
                                window.Media().HandleMedia(options.folders[0], true, false, true);
                                window.Configuration().sendmode = sendMode;
                                window.Configuration().suppressautorun = false;
                                window.Media().ApplyDetectionSettings();
                                window.Configuration().suppressautorun = true;
                                window.Media().ApplyDetectionSettings();
                                std::printf("refused disc and AutoPlay took %.1f ms on the GUI thread\n",
                                            (clock.nsecsElapsed() - refusedAt) / 1e6);
                            });
                        }
                        handed = true;
                        watcher.start();
                    }
                });
            }
        });
        app.exec();
        QElapsedTimer exiting;
        exiting.start();
        window.SaveAndCleanup();
        std::printf("exit took %.1f ms (the window hidden first)\n", exiting.nsecsElapsed() / 1e6);

        if (ended < 0) {
            std::printf("the run did not end\n");
            return 1;
        }
        const double seconds = (ended - started) / 1e9;
        std::printf("HandleMedia took");
        for (qint64 t : handOver)
            std::printf(" %.1f", t / 1e6);
        std::printf(" ms on the GUI thread\n");
        if (latency) {
            std::sort(gaps.begin(), gaps.end());
            auto percentile = [&](double p) {
                if (gaps.empty())
                    return 0.0;
                const size_t index = std::min(gaps.size() - 1, static_cast<size_t>(p * gaps.size()));
                return gaps[index] / 1e6;
            };
            const long late = std::count_if(gaps.begin(), gaps.end(), [](qint64 gap) { return gap > 50'000'000; });
            std::printf("ticks: %zu in %.3f s; gap median %.1f ms, p99 %.1f ms, p99.9 %.1f ms; %ld gaps over 50 ms\n",
                        gaps.size() + 1, seconds, percentile(0.5), percentile(0.99), percentile(0.999), late);
            std::printf("longest gap at %.3f s after the first medium was handed over\n",
                        (maxGapAt - started) / 1e9);
            std::sort(longGaps.begin(), longGaps.end(),
                      [](const LongGap& a, const LongGap& b) { return a.length > b.length; });
            std::printf("longest gaps over 25 ms (length, the GUI thread's processor time in it, end after the hand-over):\n");
            for (size_t i = 0; i < longGaps.size() && i < 8; ++i)
                std::printf("  %.1f ms, cpu %.1f ms, at %.3f s\n", longGaps[i].length / 1e6, longGaps[i].cpu / 1e6,
                            (longGaps[i].end - started) / 1e9);
            if (!ReportMedia(database, mediaIds))
                result = 1;
            std::printf("max_stall_ms: %.1f\n", maxGap / 1e6);
        } else {
            if (!ReportMedia(database, mediaIds))
                result = 1;
            std::printf("import_cpu_s: %.3f\n", (endedCpu - startedCpu) / 1e9);
            std::printf("import_s: %.3f\n", seconds);
        }
    }
    return result;
}

// The offscreen platform warns each time the window's icon changes (the busy animation).
void DropPlatformNoise(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message == QLatin1String("This plugin does not support propagateSizeHints()"))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(DropPlatformNoise);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Options options;
    if (argc >= 6) {
        options.mode = argv[1];
        options.host = QString::fromUtf8(argv[2]);
        options.port = std::atoi(argv[3]);
        options.aeTitle = argv[4];
        for (int i = 5; i < argc; ++i)
            options.folders.push_back(QString::fromUtf8(argv[i]));
    }
    if ((options.mode == "latency" && !options.folders.isEmpty())
        || (options.mode == "import" && options.folders.size() == 1))
        return Run(options);
    std::fprintf(stderr, "usage: app_driver latency HOST PORT AE FOLDER... | import HOST PORT AE FOLDER\n");
    return 2;
}
