#include "mainwindow/TarnwickApp.h"

#include "common/AsyncTask.h"
#include "common/ExitSignals.h"
#include "common/Icons.h"
#include "common/ProgramSetup.h"
#include "dialogs/InstanceWaitDlg.h"
#include "dialogs/MessageBox.h"
#include "mainwindow/Splash.h"
#include "mainwindow/Tarnwick4Dlg.h"

#include "Config/CTarnwickConfiguration.h"
#include "Controls/PaletteStyle.h"
#include "Language/TarnwickLanguage.h"

#include "SingleInstance.h"
#include "TarnwickLog.h"
#include "VolumeWatcher.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QSplashScreen>

#include <cstdio>
#include <cstdlib>

namespace tarnwick::app {

namespace {
// How long the exit waits for background tasks: a C-ECHO or C-FIND on a live peer ends well
// within it, a silent peer would hold it for its whole timeout. Cancelled queries are not
// waited for at all.
constexpr int kBackgroundWaitAtExitMs = 5000;
// How long a start first waits for an instance that holds the lock but does not take the
// hand-over, before a window says so: a hand-over, or the end of an instance that is nearly
// gone, takes far less.
constexpr int kQuietWaitMs = 3000;
// How long the window then goes on waiting: an instance that is ending gets all of its exit's
// bounded waits, each at its bound: the workers (5 s), the status database's last writes to a
// file another program holds (10 s), the desktop's AutoPlay settings and the trays (12 s) and the
// background tasks (5 s), 32 s with the settings saved; 40 s covers them with a margin for a
// loaded machine. An exit while a medium is being sent took 0.3 to 6 s (longest when the station
// takes seconds per image and the workers' bound ends it).
constexpr int kWaitForEndingInstanceMs = 40000;

// The texts of a start that has not read the settings yet: the default language, from its file.
void LoadStartLanguage(CTarnwickLanguage& language, const ProgramFiles& files)
{
    if (language.SetLanguageFolder(files.languageFolder))
        language.LoadLanguage(CTarnwickConfiguration().language);
}

// The rest of the wait for a running instance that did not answer, in a window. Returns the exit
// status of a start that ends here, or -1 when it got the lock and goes on.
int WaitForSilentInstance(tarnwick::SingleInstance& instance)
{
    const ProgramFiles files = PrepareProgramFiles();
    InstallStartLogAppender(files.logFile);
    CTarnwickLanguage language;
    LoadStartLanguage(language, files);
    CInstanceWaitDlg wait(instance, kWaitForEndingInstanceMs, language);
    wait.exec();
    return wait.ExitCode();
}

} // namespace

QPixmap SplashPixmap(qreal devicePixelRatio)
{
    const QSize size(480, 280);
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 0, size.height());
    background.setColorAt(0, QColor(28, 52, 86));
    background.setColorAt(1, QColor(14, 26, 44));
    p.fillRect(QRect(QPoint(0, 0), size), background);
    p.drawPixmap(QRect(32, 40, 96, 96), ProgramIcon().pixmap(QSize(96, 96), devicePixelRatio));
    p.setPen(Qt::white);
    QFont title(QStringLiteral("Helvetica"));
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(150, 48, 310, 50), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(CTarnwick4Dlg::kProgramName));
    QFont subtitle(QStringLiteral("Helvetica"));
    subtitle.setPixelSize(16);
    p.setFont(subtitle);
    p.drawText(QRect(150, 98, 310, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("DICOM media import  ·  ") + QString::fromLatin1(CTarnwick4Dlg::kProgramVersion));
    p.setPen(QColor(255, 255, 255, 60));
    p.drawLine(24, 220, size.width() - 24, 220);
    return pixmap;
}

void TellHandOverBlocked(const tarnwick::SingleInstance& instance, bool logFileOpen)
{
    if (instance.HandOverBlocked().isEmpty())
        return;
    const ProgramFiles files = PrepareProgramFiles();
    if (!logFileOpen)
        AppendErrorToLogFile(files.logFile, instance.HandOverBlocked());
    CTarnwickLanguage language;
    LoadStartLanguage(language, files);
    ShowMessageBox(nullptr, QMessageBox::Warning,
                   language.GetText(QStringLiteral("startup_handoverblocked")).arg(instance.HandOverBlocked()));
}

int EndWithoutInstance(const tarnwick::SingleInstance& instance)
{
    if (instance.Error().isEmpty())
        return 0;
    const ProgramFiles files = PrepareProgramFiles();
    // Said on the console already; the log file keeps it for whoever looks later.
    AppendErrorToLogFile(files.logFile, instance.Error());
    // No window and no settings yet: a box of its own, in plain text, in the default language.
    CTarnwickLanguage language;
    LoadStartLanguage(language, files);
    ShowMessageBox(nullptr, QMessageBox::Critical,
                   language.GetText(QStringLiteral("startup_cannotstart")).arg(instance.Error()));
    return 1;
}

int EndRun(CTarnwick4Dlg& window, std::unique_ptr<tarnwick::SingleInstance>& instance, int result)
{
    if (instance)
        instance->Withdraw();
    window.SaveAndCleanup();
    const std::vector<int> left = window.Media().UnfinishedWorkers();
    // Reads, queries and echoes of dialogs already closed run on in the background; they must
    // not go on while the program's statics are torn down. One that a silent peer holds is
    // left behind like a worker; a query the user cancelled is not even waited for.
    const AsyncTask::ExitWait background = AsyncTask::WaitForExit(kBackgroundWaitAtExitMs);
    if (left.empty() && background == AsyncTask::ExitWait::Idle)
        return result;
    if (background == AsyncTask::ExitWait::Busy)
        TW_ERROR("The program ends without waiting any longer for its background tasks");
    else if (background == AsyncTask::ExitWait::OnlyCancelled)
        TW_INFO("The program ends without waiting for its cancelled background tasks");
    if (!left.empty()) {
        QStringList media;
        for (const int mediaId : left)
            media << QString::number(mediaId);
        TW_ERROR("The program ends without waiting any longer for the worker(s) of media "
                 << media.join(QStringLiteral(", ")));
    }
    // A later start must find the lock free, not a hidden process that it merely activates.
    instance.reset();
    std::fflush(nullptr);
    std::_Exit(result);
}

int RunTarnwick(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwick"));
    QApplication::setApplicationVersion(QString::fromLatin1(CTarnwick4Dlg::kProgramVersion));
    QApplication::setDesktopFileName(QStringLiteral("tarnwick"));
    QApplication::setWindowIcon(ProgramIcon());
    // Check boxes that show on a dark desktop too.
    CPaletteStyle::Install();

    auto instance = std::make_unique<tarnwick::SingleInstance>(QString::fromLatin1(kInstanceName));
    // After a wait in its window the log file is open: what was logged meanwhile is in it.
    bool logFileOpen = false;
    if (!instance->Acquire(kQuietWaitMs)) {
        if (!instance->HolderSilent())
            return EndWithoutInstance(*instance);
        if (const int code = WaitForSilentInstance(*instance); code >= 0)
            return code;
        logFileOpen = true;
    } else if (!instance->StaleLockTakenOver().isEmpty()) {
        // Said on the console already; the log file, where one looks later, is not open yet.
        AppendWarningToLogFile(PrepareProgramFiles().logFile, instance->StaleLockTakenOver());
    }
    TellHandOverBlocked(*instance, logFileOpen);
    // From here on a signal to end takes the exit road: settings saved, workers stopped. One
    // that comes before the window exists is answered once it does.
    ExitSignals exitSignals;
    int earlySignal = 0;
    const QMetaObject::Connection early = QObject::connect(&exitSignals, &ExitSignals::received, &exitSignals,
                                                          [&](int signalNumber) { earlySignal = signalNumber; });

    // The first look at the mounts, before anything that takes time: a disc mounted while the
    // program starts is handled once the watching starts, not taken for one that was there.
    auto watcher = std::make_unique<tarnwick::VolumeWatcher>();
    watcher->TakeBaseline();

    const QScreen* screen = QGuiApplication::primaryScreen();
    CSplash splash(SplashPixmap(screen ? screen->devicePixelRatio() : 1.0));
    splash.show();
    QCoreApplication::processEvents();

    CTarnwick4Dlg window(&splash);
    window.Media().AdoptWatcher(std::move(watcher));
    QObject::connect(instance.get(), &tarnwick::SingleInstance::activationRequested, &window,
                     &CTarnwick4Dlg::ActivateFromOtherInstance);
    // An instance on its way out hands nothing over: a later start waits for it to end instead.
    QObject::connect(&window, &CTarnwick4Dlg::exitBegun, instance.get(), &tarnwick::SingleInstance::Withdraw);
    QObject::disconnect(early);
    const auto endBySignal = [&](int signalNumber) {
        TW_WARN("Signal " << ExitSignals::Name(signalNumber) << " received: the program ends");
        // Decided now, even while the start-up still runs.
        instance->Withdraw();
        window.EndBySignal();
    };
    QObject::connect(&exitSignals, &ExitSignals::received, &window, endBySignal);
    if (earlySignal != 0)
        endBySignal(earlySignal);
    window.Startup();
    // An exit asked for during the start-up has run its road at the start-up's end: the event
    // loop, which nothing would end, is not entered.
    return EndRun(window, instance, window.IsCleanedUp() ? 0 : QApplication::exec());
}

} // namespace tarnwick::app
