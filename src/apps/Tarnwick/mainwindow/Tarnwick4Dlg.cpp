#include "mainwindow/Tarnwick4Dlg.h"

#include "dialogs/AboutDlg.h"
#include "dialogs/BrowseFolderDlg.h"
#include "common/Icons.h"
#include "dialogs/InfoMediaInfoDlg.h"
#include "media/MediaThreads.h"
#include "dialogs/MessageBox.h"
#include "mainwindow/StatusListCtrl.h"
#include "common/TransferSyntaxTable.h"
#include "media/WorkerDialogBroker.h"
#include "media/WorkerDialogOpeners.h"

#include "Dicom/Import/DcmZipUnpacker.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "AutoPlaySuppression.h"
#include "MediaTray.h"
#include "RepeatCollapsingAppender.h"
#include "TarnwickLog.h"

#include <dcmtk/dcmdata/dcobject.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/oflog/fileap.h>
#include <dcmtk/oflog/layout.h>
#include <dcmtk/oflog/logger.h>

#include <sqlite3.h>

#include <QApplication>
#include <QSessionManager>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCursor>
#include <QMenu>
#include <QTimer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplashScreen>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <chrono>
#include <new>

namespace tarnwick::app {

namespace {

QString Join(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

} // namespace

QRect PlaceWindow(const QRect& workArea, int posX, int posY, int sizeX, int sizeY)
{
    const int width = std::min(sizeX, workArea.width());
    const int height = std::min(sizeY, workArea.height());
    const int right = workArea.x() + workArea.width();
    const int bottom = workArea.y() + workArea.height();
    int x = posX;
    int y = posY;
    if (posX < 0)
        x = 200;
    else if (posX > right - width)
        x = right - width - 5;
    if (posY < 0)
        y = 200;
    else if (posY > bottom - height)
        y = bottom - height - 5;
    return QRect(x, y, width, height);
}

int ReplaceLossyPreferredSyntaxes(DcmStationList& stations, std::vector<QString>* warnings)
{
    int changed = 0;
    for (DcmStation& station : stations.GetStations()) {
        int lossless = -1;
        if (station.GetTransferSyntax() == EXS_JPEGProcess1)
            lossless = EXS_JPEGProcess14SV1;
        else if (station.GetTransferSyntax() == EXS_JPEG2000)
            lossless = EXS_JPEG2000LosslessOnly;
        if (lossless < 0)
            continue;
        station.SetTransferSyntax(lossless);
        ++changed;
        if (warnings) {
            const char* name = TransferSyntaxChoiceName(lossless);
            warnings->push_back(QStringLiteral("The preferred transfer syntax of the DICOM destination '")
                                + station.GetAlias() + QStringLiteral("' has been changed to '")
                                + QString::fromLatin1(name ? name : "Unknown") + QStringLiteral("'."));
        }
    }
    return changed;
}

CTarnwick4Dlg::CTarnwick4Dlg(QSplashScreen* splash, QWidget* parent)
    : QWidget(parent),
      m_configuration(std::make_unique<CTarnwickConfiguration>()),
      m_language(std::make_unique<CTarnwickLanguage>()),
      m_splash(splash)
{
    setObjectName(QStringLiteral("mainWindow"));
    m_windowIcon = ProgramIcon();
    for (int index = 0; index < 4; ++index)
        m_stateIcons.push_back(StateIcon(index));
    m_animationIcons = AnimationIcons();
    m_broker = std::make_unique<WorkerDialogBroker>();
    InstallStandardDialogOpeners(m_broker.get(), m_language.get());
    m_threads = std::make_unique<MediaThreads>();
    BuildWidgets();
    ConnectEvents();
}

void CTarnwick4Dlg::ConnectEvents()
{
    CTarnwickConfiguration* c = m_configuration.get();
    connect(&m_events, &TarnwickEventAdapter::mediaStatusChanged, this,
            [this](int mediaId) { m_statusList->Model().MarkChanged(mediaId); });
    connect(&m_events, &TarnwickEventAdapter::queryWindowSizeChanged, this, [c](int width, int height) {
        c->querywindowsizex = width;
        c->querywindowsizey = height;
    });
    connect(&m_events, &TarnwickEventAdapter::queryWindowMoved, this, [c](int x, int y) {
        c->querywindowposx = x;
        c->querywindowposy = y;
    });
    connect(&m_events, &TarnwickEventAdapter::queryColumnsChanged, this,
            [c](const sColumnList& columns) { c->querycolumnlist = columns; });
    connect(&m_events, &TarnwickEventAdapter::workerStarted, this, [this] {
        ++m_busyWorkers;
        UpdateTrayIcon();
    });
    connect(&m_events, &TarnwickEventAdapter::workerEnded, this, &CTarnwick4Dlg::OnWorkerEnded);
    connect(&m_events, &TarnwickEventAdapter::mediaScanned, this, [this] {
        ++m_scannedMedia;
        UpdateCounters();
    });
    connect(&m_events, &TarnwickEventAdapter::filesTransferred, this, [this](int count) {
        if (count > 0)
            m_transferredFiles += count;
        UpdateCounters();
    });
    connect(&m_events, &TarnwickEventAdapter::errorsAdded, this, [this](int count) {
        if (count > 0)
            m_errors += count;
        UpdateCounters();
    });
    connect(&m_events, &TarnwickEventAdapter::activationRequested, this, &CTarnwick4Dlg::ActivateFromOtherInstance);
    connect(&m_events, &TarnwickEventAdapter::previewEnabled, this, [c](bool on) { c->enablepreview = on; });
    connect(&m_tray, &CSystemTrayIcon::doubleClicked, this, &CTarnwick4Dlg::ToggleTray);
    m_statusList->SetRunningQuery([this](int mediaId) { return IsWorkerRunning(mediaId); });
    connect(m_statusList, &CStatusListCtrl::cancelRequested, this, &CTarnwick4Dlg::RequestStop);
#ifndef QT_NO_SESSIONMANAGER
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            if (!EndSession(manager.allowsInteraction()))
                manager.cancel();
            manager.release();
        });
    }
#endif
    connect(m_statusList, &CStatusListCtrl::mediaInfoRequested, this, [this](int mediaId) {
        if (mediaId <= 0 || !m_status)
            return;
        auto* dialog = new CInfoMediaInfoDlg(*m_language, m_databaseFile, mediaId, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
}

void CTarnwick4Dlg::OnWorkerEnded(int mediaId)
{
    // The thread may still be destroying the medium's objects: it is freed once it finished.
    const int position = m_threads->Remove(mediaId);
    if (position >= 0)
        TW_TRACE("Thread pool reduced on position " << position << " and Media ID " << mediaId);
    if (m_busyWorkers > 0)
        --m_busyWorkers;
    m_statusList->Model().MarkChanged(mediaId);
    UpdateTrayIcon();
}

void CTarnwick4Dlg::UpdateTrayIcon()
{
    const bool busy = m_busyWorkers > 0;
    if (busy && !m_tray.IsAnimating())
        m_tray.Animate(m_animationIcons, 150);
    else if (!busy)
        m_tray.SetIcon(m_windowIcon);
    m_activity->setPixmap(m_stateIcons[busy ? 2 : 0].pixmap(32, 32));
    // Once the exit has begun, the window says so until it goes, whatever the workers report.
    const QString state =
        m_language->GetText(QString::fromLatin1(m_exiting ? "exit_stopping" : busy ? "processing" : "idle"));
    m_stateText->setText(state);
    m_tray.SetTooltipText(QString::fromLatin1(kProgramName) + QStringLiteral(" (") + QString::fromLatin1(kProgramVersion)
                          + QStringLiteral(")\nStatus: ") + state);
}

void CTarnwick4Dlg::ToggleTray()
{
    if (m_tray.IsMinimisedToTray())
        m_tray.MaximiseFromTray(this);
    else
        m_tray.MinimiseToTray(this);
}

QMenu* CTarnwick4Dlg::BuildTrayMenu(QWidget* parent)
{
    const TrayMenuContent content = tarnwick::app::BuildTrayMenu(
        *m_configuration, *m_language, TrayMenuState{m_busyWorkers, m_optionsOpen, m_aboutOpen});
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("trayMenu"));
    auto add = [this](QMenu* target, const TrayMenuItem& item) {
        if (item.command == 0) {
            target->addSeparator();
            return;
        }
        QAction* action = target->addAction(item.text);
        action->setData(item.command);
        action->setEnabled(item.enabled);
        action->setCheckable(item.checkable);
        action->setChecked(item.checked);
        const int command = item.command;
        connect(action, &QAction::triggered, this, [this, command] { ExecuteCommand(command); });
    };
    QMenu* destinations = menu->addMenu(content.destinationTitle);
    destinations->setObjectName(QStringLiteral("trayDestinationMenu"));
    for (const TrayMenuItem& item : content.destinations)
        add(destinations, item);
    for (const TrayMenuItem& item : content.items)
        add(menu, item);
    return menu;
}

void CTarnwick4Dlg::ExecuteCommand(int command)
{
    switch (command) {
    case kCmdOptions: ShowOptions(); return;
    case kCmdShow: ToggleTray(); return;
    case kCmdAbout: ShowAbout(); return;
    case kCmdHelp: ShowHelp(); return;
    case kCmdExit:
        RequestExit();
        return;
    case kCmdResetCounter:
        m_scannedMedia = m_transferredFiles = m_errors = 0;
        UpdateCounters();
        return;
    default:
        ApplyDestinationCommand(*m_configuration, command);
        return;
    }
}

void CTarnwick4Dlg::ShowOptions()
{
    // The options sheet is not part of the program yet: focus only, as while it is open.
    activateWindow();
}

void CTarnwick4Dlg::ShowAbout()
{
    // One about box at a time; a second request only brings the program forward.
    if (m_aboutOpen) {
        activateWindow();
        return;
    }
    m_aboutOpen = true;
    auto* about = new CAboutDlg(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    connect(about, &QDialog::finished, this, [this] { m_aboutOpen = false; });
    about->open();
}

CTarnwick4Dlg::~CTarnwick4Dlg()
{
    // Nothing may arrive or run once the window goes: the watcher first, then the workers
    // (waited for; they post to the adapter and ask the broker).
    m_watcher.reset();
    delete m_manualImportDialog.data();
    m_threads.reset();
    m_broker.reset();
    // The list reads the language table, which goes before the base class removes the children.
    delete m_statusList;
    m_statusList = nullptr;
}

void CTarnwick4Dlg::BuildWidgets()
{
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_activity = new QLabel(this);
    m_activity->setObjectName(QStringLiteral("activityIcon"));
    m_activity->setPixmap(m_windowIcon.pixmap(48, 48));
    m_stateText = new QLabel(this);
    m_stateText->setObjectName(QStringLiteral("stateText"));
    auto* activity = new QVBoxLayout;
    activity->addWidget(m_activity, 0, Qt::AlignHCenter);
    activity->addWidget(m_stateText, 0, Qt::AlignHCenter);
    activity->addStretch(1);
    top->addLayout(activity);

    auto* counters = new QGroupBox(this);
    counters->setObjectName(QStringLiteral("counters"));
    auto* grid = new QGridLayout(counters);
    auto caption = [&](const char* name) {
        auto* label = new QLabel(counters);
        label->setObjectName(QString::fromLatin1(name));
        return label;
    };
    m_scannedCaption = caption("scannedMediaCaption");
    m_transferredCaption = caption("transferredFilesCaption");
    m_errorsCaption = caption("errorsCaption");
    m_scannedValue = caption("scannedMedia");
    m_transferredValue = caption("transferredFiles");
    m_errorsValue = caption("errors");
    grid->addWidget(m_scannedCaption, 0, 0);
    grid->addWidget(m_scannedValue, 0, 1, Qt::AlignRight);
    grid->addWidget(m_transferredCaption, 1, 0);
    grid->addWidget(m_transferredValue, 1, 1, Qt::AlignRight);
    grid->addWidget(m_errorsCaption, 2, 0);
    grid->addWidget(m_errorsValue, 2, 1, Qt::AlignRight);
    grid->setColumnStretch(2, 1);
    top->addWidget(counters, 1);

    auto* buttons = new QVBoxLayout;
    auto button = [&](const char* name) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setEnabled(false); // until start-up is done
        buttons->addWidget(b);
        return b;
    };
    m_manualButton = button("manualImportButton");
    m_optionsButton = button("optionsButton");
    m_helpButton = button("helpButton");
    buttons->addStretch(1);
    top->addLayout(buttons);
    layout->addLayout(top);

    m_statusList = new CStatusListCtrl(this);
    layout->addWidget(m_statusList, 1);

    connect(m_helpButton, &QPushButton::clicked, this, &CTarnwick4Dlg::ShowHelp);
    connect(m_manualButton, &QPushButton::clicked, this, &CTarnwick4Dlg::ManualImport);
    connect(m_optionsButton, &QPushButton::clicked, this, &CTarnwick4Dlg::ShowOptions);
}

void CTarnwick4Dlg::Announce(const QString& text)
{
    if (m_splash) {
        m_splash->showMessage(text, Qt::AlignLeft | Qt::AlignBottom, Qt::white);
        QCoreApplication::processEvents();
    }
}

void CTarnwick4Dlg::Startup()
{
    const auto started = std::chrono::steady_clock::now();
    InitFilesAndFolders();

    Announce(QStringLiteral("Load configuration..."));
    m_configurationLoaded = m_configuration->Load(m_configurationFile);

    Announce(QStringLiteral("Load language system..."));
    bool languageLoaded = false;
    if (m_language->SetLanguageFolder(m_languageFolder))
        languageLoaded = m_language->LoadLanguage(m_configuration->language);

    setWindowIcon(m_windowIcon);
    setWindowTitle(QString::fromLatin1(kProgramName));

    Announce(QStringLiteral("Init log system..."));
    InitLogging();
    TW_INFO(kProgramName << " " << kProgramVersion);
    if (!m_configurationLoaded)
        TW_ERROR("Failed to load configuration (" << m_configuration->errorText << ")");
    if (!languageLoaded)
        TW_WARN("Could not load language '" << m_configuration->language << "', use default language ("
                                           << m_language->GetErrorText() << ")");
    LogFilesAndFolders();

    Announce(QStringLiteral("Init database..."));
    InitDatabase();
    TW_INFO("DCMTK version: " << OFFIS_DCMTK_VERSION_STRING);
    TW_INFO("SQLite version: " << sqlite3_libversion());
    FailAbandonedMedia();
    // Scan folders of a program that was killed are of no use to anyone.
    const int removed = RemoveAbandonedScanFolders();
    if (removed > 0)
        TW_INFO("Removed " << removed << " temporary scan folder(s) left by an earlier run");

    Announce(QStringLiteral("Init controls..."));
    m_statusList->Model().SetStateIcons(m_stateIcons);
    if (m_tray.Create(m_windowIcon, true)) {
        connect(&m_tray, &CSystemTrayIcon::contextMenuRequested, this, [this] {
            std::unique_ptr<QMenu> menu(BuildTrayMenu(nullptr));
            menu->exec(QCursor::pos());
        });
    }
    UpdateTrayIcon();
    Announce(QStringLiteral("Init status list..."));
    InitStatusList();

    Announce(QStringLiteral("Init main dialog..."));
    PlaceOnScreen();
    setWindowFlag(Qt::WindowStaysOnTopHint, m_configuration->stayontop);
    setWindowOpacity(std::clamp(m_configuration->transparancy, 0, 255) / 255.0);

    UpdateCounters();
    UpdateTexts();
    ApplyToolkitSwitches();
    if (m_configurationLoaded)
        verifyConfiguration();

    if (m_splash) {
        const auto shown = std::chrono::steady_clock::now() - started;
        const auto rest = std::chrono::milliseconds(m_minimumSplashMs)
                          - std::chrono::duration_cast<std::chrono::milliseconds>(shown);
        if (rest.count() > 0)
            QThread::msleep(static_cast<unsigned long>(rest.count()));
        m_splash->finish(this);
    }
    if (!m_configuration->startminimized)
        show();
    else
        m_tray.MinimiseToTray(this);
    // The desktop's own handling of new media: values a crashed run left changed come back
    // first; then watching and AutoPlay follow the settings.
    m_autoPlay = std::make_unique<AutoPlaySuppression>(m_baseFolder);
    m_autoPlay->RestoreLeftOver();
    ApplyDetectionSettings();
    m_manualButton->setEnabled(true);
    m_optionsButton->setEnabled(true);
    m_helpButton->setEnabled(true);
}

void CTarnwick4Dlg::InitFilesAndFolders()
{
    m_applicationFolder = GetModuleFolder();
    m_applicationFile = GetModuleFilePath();
    const QString base = Join(GetProgramDataFolder(), QStringLiteral("Tarnwick"));
    m_baseFolder = base;
    QDir().mkpath(base);
    // Failures to create a folder show later, when the file in it cannot be written.
    QDir().mkpath(Join(base, QStringLiteral("log")));
    QDir().mkpath(Join(base, QStringLiteral("conf")));
    QDir().mkpath(Join(base, QStringLiteral("database")));
    m_logFile = Join(Join(base, QStringLiteral("log")), QStringLiteral("tarnwick.log"));
    m_configurationFile = Join(Join(base, QStringLiteral("conf")), QStringLiteral("tarnwick.xml"));
    m_databaseFile = Join(Join(base, QStringLiteral("database")), QStringLiteral("tarnwick.db"));
    m_languageFolder = Join(m_applicationFolder, QStringLiteral("lang"));
}

void CTarnwick4Dlg::InitLogging()
{
    using namespace dcmtk::log4cplus;
    Logger root = Logger::getRoot();
    root.removeAllAppenders();
    const QByteArray file = QFile::encodeName(m_logFile);
    const CTarnwickConfiguration& c = *m_configuration;
    SharedAppenderPtr appender;
    if (c.logmode == 1)
        appender = SharedAppenderPtr(new DailyRollingFileAppender(file.constData(), DAILY, true, c.logmaxcount));
    else
        appender = SharedAppenderPtr(new RollingFileAppender(file.constData(), c.logmaxsize, c.logmaxcount, true));
    OFunique_ptr<Layout> layout(new PatternLayout("%D{%y%m%d:%H%M%S%q} %6p  %m%n"));
    appender->setLayout(OFmove(layout));
    // A damaged file can make the toolkit warn once per element: runs of one message collapse.
    root.addAppender(SharedAppenderPtr(new tarnwick::RepeatCollapsingAppender(appender)));
    // The toolkit's own loggers never log below WARN; the program logger gets exactly its level.
    root.setLogLevel(std::max(c.loglevel, 30000));
    Log().setLogLevel(c.loglevel);
}

void CTarnwick4Dlg::InitDatabase()
{
    try {
        m_status = std::make_unique<TarnwickStatus>(m_language.get(), m_configuration.get());
    } catch (const std::bad_alloc&) {
        TW_FATAL(QFileInfo(QString::fromUtf8(__FILE__)).fileName() << "(" << __LINE__
                                                                    << "): Cannot not initialize database (memory exhausted)");
        return;
    }
    if (m_status->Initialize(m_databaseFile, m_configuration->logdatabase, &m_lastMediaId))
        TW_TRACE("Last media in database is " << m_lastMediaId);
}

void CTarnwick4Dlg::FailAbandonedMedia()
{
    // No worker runs yet: a medium the database shows running was left so by a program that was
    // killed or lost its power. It must not look busy for ever.
    if (!m_status)
        return;
    std::vector<sMediaInfo> media;
    if (!m_status->GetMediaInfos(media, nullptr, nullptr))
        return;
    for (const sMediaInfo& info : media) {
        if (!IsRunningState(info.status))
            continue;
        if (m_status->SetMediaFailed(info.mediaId))
            TW_WARN("Media " << info.mediaId << " was left in state " << TarnwickStatus::GetStatusLogName(info.status)
                             << " by an earlier run and is marked FAILED");
        else
            TW_ERROR("Media " << info.mediaId << " was left in state " << TarnwickStatus::GetStatusLogName(info.status)
                              << " by an earlier run and cannot be marked FAILED");
    }
}

void CTarnwick4Dlg::LogFilesAndFolders()
{
    TW_INFO("Application folder: " << m_applicationFolder);
    TW_INFO("Application File: " << m_applicationFile);
    TW_INFO("Log File: " << m_logFile);
    TW_INFO("Configuration File: " << m_configurationFile);
    TW_INFO("Database File: " << m_databaseFile);
    TW_INFO("Language Folder: " << m_languageFolder);
}

void CTarnwick4Dlg::InitStatusList()
{
    m_statusList->SetEmptyText(m_language->GetText(QStringLiteral("status_emptymessage")));
    m_statusList->Init(m_configuration->statuscolumnlist, m_language.get(), m_configuration.get(), m_databaseFile,
                       m_configuration->logdatabase);
    m_statusList->Model().SetFilter(m_configuration->statusfilter, false);
    m_statusList->Model().Refresh(false);
}

void CTarnwick4Dlg::PlaceOnScreen()
{
    QRect workArea(0, 0, 1280, 1024);
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        workArea = screen->availableGeometry().isValid() ? screen->availableGeometry() : screen->virtualGeometry();
    const CTarnwickConfiguration& c = *m_configuration;
    const QRect place = PlaceWindow(workArea, c.windowposx, c.windowposy, c.windowsizex, c.windowsizey);
    resize(place.size());
    move(place.topLeft());
}

void CTarnwick4Dlg::ApplyToolkitSwitches()
{
    const DcmDicomOptions& options = m_configuration->dicomoptions;
    dcmIgnoreParsingErrors.set(options.GetIgnoreParsingErrors());
    dcmAcceptUnexpectedImplicitEncoding.set(options.GetAcceptUnexpectedImplicitEncoding());
    dcmAutoDetectDatasetXfer.set(options.GetAutoDetectDatasetXfer());
    dcmIgnoreFileMetaInformationGroupLength.set(options.GetIgnoreFileMetaInformationGroupLength());
    dcmConvertUndefinedLengthOBOWtoSQ.set(options.GetConvertUndefinedLengthOBOWtoSQ());
}

void CTarnwick4Dlg::verifyConfiguration()
{
    DcmStationList stations = m_configuration->stationlist;
    std::vector<QString> warnings;
    if (ReplaceLossyPreferredSyntaxes(stations, &warnings) == 0)
        return;
    for (const QString& warning : warnings)
        TW_WARN(warning);
    m_configuration->stationlist = stations;
    ShowMessageBox(this, QMessageBox::Warning, m_language->GetText(QStringLiteral("warning_removedlossysyntax")));
}

bool CTarnwick4Dlg::SaveConfiguration()
{
    m_configuration->statuscolumnlist = m_statusList->Model().Layout();
    m_configuration->statusfilter = m_statusList->Model().Filter();
    const QRect frame = frameGeometry();
    if (!isMinimized() && isVisible()) {
        m_configuration->windowposx = frame.x();
        m_configuration->windowposy = frame.y();
        m_configuration->windowsizex = width();
        m_configuration->windowsizey = height();
    }
    return m_configuration->Save(m_configurationFile);
}

void CTarnwick4Dlg::SaveAndCleanup()
{
    if (m_cleanedUp)
        return;
    m_cleanedUp = true;
    m_exiting = true;
    if (!SaveConfiguration())
        TW_ERROR("Failed to save configuration to " << m_configurationFile);
    if (m_watcher)
        m_watcher->Stop();
    if (m_autoPlay)
        m_autoPlay->Restore();
    StopWorkersForExit();
    m_status.reset();
    TW_INFO("Exit " << kProgramName);
}

void CTarnwick4Dlg::StopWorkersForExit()
{
    const std::vector<int> media = m_threads->MediaIds();
    if (media.empty() && m_threads->AllFinished())
        return;
    delete m_manualImportDialog.data();
    m_manualButton->setEnabled(false);
    m_optionsButton->setEnabled(false);
    m_stateText->setText(m_language->GetText(QStringLiteral("exit_stopping")));
    if (!media.empty())
        TW_INFO("Stopping " << media.size() << " media worker(s) before exit");
    m_threads->RequestStopAll();
    m_broker->CancelAll();
    if (!m_threads->WaitForAll(m_exitWaitMs))
        TW_ERROR("Media workers still running " << m_exitWaitMs << " ms after the stop request");
    // Every medium that was being processed ends in a final state, whatever its worker managed.
    if (!m_status)
        return;
    for (const int mediaId : media) {
        sMediaInfo info;
        if (!m_status->GetMediaInfo(mediaId, info, nullptr, nullptr) || !IsRunningState(info.status))
            continue;
        if (m_status->SetMediaFailed(mediaId))
            TW_ERROR("Media " << mediaId << " was still in state " << TarnwickStatus::GetStatusLogName(info.status)
                              << " at exit and is marked FAILED");
        else
            TW_ERROR("Media " << mediaId << " was still in state " << TarnwickStatus::GetStatusLogName(info.status)
                              << " at exit and cannot be marked FAILED");
    }
}

bool CTarnwick4Dlg::ExitConfirmed()
{
    if (m_threads->Count() == 0)
        return true;
    const QMessageBox::StandardButton answer =
        ShowMessageBox(this, QMessageBox::Question, m_language->GetText(QStringLiteral("exit_confirmprocessing")),
                       QMessageBox::Yes | QMessageBox::No);
    // The box waits in an event loop: the program may have ended meanwhile.
    return m_cleanedUp || answer == QMessageBox::Yes;
}

bool CTarnwick4Dlg::RequestExit()
{
    if (!m_cleanedUp && !ExitConfirmed())
        return false;
    if (m_cleanedUp)
        return true;
    SaveAndCleanup();
    QCoreApplication::quit();
    return true;
}

bool CTarnwick4Dlg::EndSession(bool allowsInteraction)
{
    if (!m_cleanedUp && allowsInteraction && !ExitConfirmed())
        return false;
    if (m_cleanedUp)
        return true;
    SaveAndCleanup();
    // A program whose workers and database are gone cannot go on, even when the session does.
    QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

void CTarnwick4Dlg::HandleMedia(const QString& path, bool recursive, bool openFolderDialog, bool isCD)
{
    if (m_exiting) {
        TW_INFO("Media '" << path << "' not handled: the program is ending");
        return;
    }
    const int mediaId = ++m_lastMediaId;
    if (m_status)
        m_status->AddNewMedia(mediaId, path, recursive);
    const bool eject = isCD && m_configuration->openmediatray;
    const int sendMode = m_configuration->sendmode;
    const bool refused =
        sendMode == -1 || (sendMode >= 0 && sendMode <= 2 && m_configuration->stationlist.GetCount() == 0);
    if (refused) {
        TW_ERROR("DICOM configuration contains errors. Media scan skipped. Check your configuration, please.");
        if (m_status)
            m_status->SetMediaFailed(mediaId);
        m_statusList->Model().UpdateMedia(mediaId);
        if (eject)
            OpenTray(path);
        return;
    }
    auto context = std::make_unique<sMediaThreadContext>();
    context->mainWindow = &m_events;
    context->mediaId = mediaId;
    context->databasePath = m_databaseFile;
    context->mediaPath = path;
    context->recursive = recursive;
    context->configuration = *m_configuration;
    context->language = *m_language;
    context->openFolderDialog = openFolderDialog;
    context->eject = eject;
    context->dialogs = m_broker.get();
    if (m_openTray)
        context->openTray = m_openTray;
    else
        context->openTray = [classifier = m_classifier](const QString& medium) {
            tarnwick::OpenMediaTray(medium, true, classifier);
        };
    m_statusList->Model().UpdateMedia(mediaId);
    m_threads->Start(std::move(context));
}

void CTarnwick4Dlg::OpenTray(const QString& path)
{
    if (m_openTray)
        m_openTray(path);
    else
        tarnwick::OpenMediaTray(path, true, m_classifier);
}

void CTarnwick4Dlg::OnMediumArrived(const tarnwick::MediumArrival& medium)
{
    // Arrivals queued before the watching ended are no longer wanted.
    if (m_exiting)
        return;
    const CTarnwickConfiguration& c = *m_configuration;
    switch (medium.kind) {
    case MediumKind::Usb:
        if (c.detectusb)
            HandleMedia(medium.root, true, c.openfolderdialog, false);
        else
            TW_INFO("New USB storage media detected but handling is suppressed due to configuration");
        return;
    case MediumKind::Cd:
        if (c.detectcd)
            HandleMedia(medium.root, true, false, true);
        else
            TW_INFO("New CD/DVD media detected but handling is suppressed due to configuration");
        return;
    case MediumKind::None:
        return;
    }
}

void CTarnwick4Dlg::RequestStop(int mediaId)
{
    sMediaThreadContext* context = m_threads->Find(mediaId);
    if (context == nullptr)
        return;
    context->stop = true;
    m_broker->Cancel(mediaId);
}

bool CTarnwick4Dlg::IsWorkerRunning(int mediaId) const
{
    return m_threads->IsRunning(mediaId);
}

int CTarnwick4Dlg::RunningWorkers() const
{
    return m_threads->Count();
}

int CTarnwick4Dlg::WorkerThreads() const
{
    return m_threads->ThreadCount();
}

void CTarnwick4Dlg::SetMediumClassifier(tarnwick::MediumClassifier classifier)
{
    m_classifier = std::move(classifier);
    if (!m_watcher)
        return;
    // The watcher holds its classifier: a new one needs a new watcher.
    const bool watching = m_watcher->IsRunning();
    m_watcher.reset();
    if (watching)
        ApplyDetectionSettings();
}

void CTarnwick4Dlg::ApplyDetectionSettings()
{
    if (m_exiting)
        return;
    const CTarnwickConfiguration& c = *m_configuration;
    // One watcher serves both kinds; each arrival is checked against its own setting.
    if (c.detectusb || c.detectcd) {
        if (!m_watcher) {
            m_watcher = std::make_unique<VolumeWatcher>(m_classifier);
            connect(m_watcher.get(), &VolumeWatcher::MediumArrived, this, &CTarnwick4Dlg::OnMediumArrived,
                    Qt::QueuedConnection);
        }
        m_watcher->Start(); // a failure is logged; the next options OK tries again
    } else if (m_watcher) {
        m_watcher->Stop();
    }
    if (!m_autoPlay)
        return;
    if (c.suppressautorun)
        m_autoPlay->Suppress(); // logs "Failed to disable Autorun/Autoplay" when it cannot
    else
        m_autoPlay->Restore();
}

bool CTarnwick4Dlg::IsWatchingMedia() const
{
    return m_watcher && m_watcher->IsRunning();
}

void CTarnwick4Dlg::ReloadLastMediaId()
{
    int lastId = 0;
    if (m_status && m_status->GetLastMediaId(&lastId))
        m_lastMediaId = lastId;
    // A medium still being processed keeps its id for itself.
    m_lastMediaId = std::max(m_lastMediaId, m_threads->HighestMediaId());
}

CBrowseFolderDlg* CTarnwick4Dlg::ManualImportDialog() const
{
    return m_manualImportDialog.data();
}

void CTarnwick4Dlg::ManualImport()
{
    if (m_exiting)
        return;
    if (m_manualImportDialog) {
        m_manualImportDialog->raise();
        m_manualImportDialog->activateWindow();
        return;
    }
    auto* dialog = new CBrowseFolderDlg(m_language.get(), this);
    dialog->setObjectName(QStringLiteral("manualImportDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetSelectedFolder(m_configuration->lastmanualimportpath);
    dialog->SetRecursive(true);
    m_manualImportDialog = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (result != QDialog::Accepted || m_exiting)
            return;
        const QString folder = dialog->GetChosenFolder();
        if (folder.isEmpty())
            return;
        m_configuration->lastmanualimportpath = folder;
        HandleMedia(folder, dialog->GetRecursive(), false, false);
    });
    dialog->open();
}

void CTarnwick4Dlg::ActivateFromOtherInstance()
{
    // Brought forward, never kept above other windows beyond what the settings ask.
    if (m_tray.IsMinimisedToTray()) {
        m_tray.MaximiseFromTray(this);
        return;
    }
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void CTarnwick4Dlg::UpdateCounters()
{
    m_scannedValue->setText(QString::number(m_scannedMedia));
    m_transferredValue->setText(QString::number(m_transferredFiles));
    m_errorsValue->setText(QString::number(m_errors));
}

void CTarnwick4Dlg::UpdateTexts()
{
    const CTarnwickLanguage& l = *m_language;
    m_scannedCaption->setText(l.GetText(QStringLiteral("scanned_media")));
    m_transferredCaption->setText(l.GetText(QStringLiteral("transferred_files")));
    m_errorsCaption->setText(l.GetText(QStringLiteral("errors")));
    m_manualButton->setText(l.GetText(QStringLiteral("manual")));
    m_manualButton->setToolTip(l.GetText(QStringLiteral("manual")));
    m_optionsButton->setText(l.GetText(QStringLiteral("options")));
    m_optionsButton->setToolTip(l.GetText(QStringLiteral("options")));
    m_helpButton->setText(l.GetText(QStringLiteral("help")));
    m_helpButton->setToolTip(l.GetText(QStringLiteral("help")));
}

void CTarnwick4Dlg::ShowHelp()
{
    const QString document = Join(Join(m_applicationFolder, QStringLiteral("doc")), QStringLiteral("Instructions for Use.pdf"));
    if (!QFileInfo::exists(document) || !QDesktopServices::openUrl(QUrl::fromLocalFile(document)))
        ShowMessageBox(this, QMessageBox::Critical, QStringLiteral("The instructions cannot be opened: ") + document);
}

void CTarnwick4Dlg::closeEvent(QCloseEvent* event)
{
    // A program that has ended (the exit or the session's end) lets its window go.
    if (m_cleanedUp) {
        event->accept();
        return;
    }
    // Without a notification area nothing could bring a hidden window back: closing ends the
    // program as with exitonclose.
    if (m_configuration->exitonclose || !m_tray.IsAdded()) {
        if (RequestExit())
            event->accept();
        else
            event->ignore();
        return;
    }
    event->ignore();
    m_tray.MinimiseToTray(this);
}

void CTarnwick4Dlg::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Minimising hides the window into the notification area, where there is one.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && m_tray.IsAdded())
        QTimer::singleShot(0, this, [this] {
            if (isMinimized())
                m_tray.MinimiseToTray(this);
        });
}

void CTarnwick4Dlg::contextMenuEvent(QContextMenuEvent* event)
{
    // The counters and their captions offer to reset them.
    QWidget* child = childAt(event->pos());
    const std::vector<QWidget*> counters = {m_scannedCaption, m_transferredCaption, m_errorsCaption,
                                            m_scannedValue,   m_transferredValue,   m_errorsValue};
    if (std::find(counters.begin(), counters.end(), child) == counters.end()) {
        QWidget::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    menu.addAction(m_language->GetText(QStringLiteral("resetcounter")), this, [this] { ExecuteCommand(kCmdResetCounter); });
    menu.exec(event->globalPos());
}

void CTarnwick4Dlg::keyPressEvent(QKeyEvent* event)
{
    // Enter and Escape never end the program.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace tarnwick::app
