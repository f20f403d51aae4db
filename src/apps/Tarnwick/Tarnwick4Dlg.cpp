/*
 * Builds and runs the main window. The constructor lays out the activity icon, counters, buttons
 * and status list, then wires the event adapter's signals. Startup then walks through file
 * locations, configuration, language, logging, database, tray icon, status list, placement and
 * toolkit switches, in that order. Worker signals arrive through m_events and move the busy count,
 * the counters and the tray animation. Commands from the tray menu and the counter menu all funnel
 * into ExecuteCommand. SaveAndCleanup writes the configuration and drops the database at most
 * once, whether it is reached from the exit command or from closing the window.
 */
#include "Tarnwick4Dlg.h"

#include "AboutDlg.h"
#include "Icons.h"
#include "MediaInfoTree.h"
#include "MessageBox.h"
#include "StatusListCtrl.h"
#include "TransferSyntaxTable.h"

#include "Dicom/Import/DcmZipUnpacker.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "RepeatCollapsingAppender.h"
#include "TarnwickLog.h"

#include <dcmtk/dcmdata/dcobject.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/oflog/fileap.h>
#include <dcmtk/oflog/layout.h>
#include <dcmtk/oflog/logger.h>

#include <sqlite3.h>

#include <QApplication>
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

// Joins the folder and the name with the platform separator; QDir returns the name unchanged when
// it is already absolute.
QString Join(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

} // namespace

// The size is clipped first, then each axis is checked on its own. Example: work area 0,0
// 1280x1024, position 1200,-5, size 300x2000 gives width 300 and height 1024; x 1200 lies beyond
// 1280-300=980, so it becomes 975; y is negative, so it becomes 200.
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

// Each station is looked at once. lossless stays -1 for every syntax that has no replacement here,
// and those stations are left as they are. One warning line per changed station is appended when
// warnings is given; passing null only counts the changes.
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
            // When the syntax has no display name, the warning says Unknown instead.
            const char* name = TransferSyntaxChoiceName(lossless);
            warnings->push_back(QStringLiteral("The preferred transfer syntax of the DICOM destination '")
                                + station.GetAlias() + QStringLiteral("' has been changed to '")
                                + QString::fromLatin1(name ? name : "Unknown") + QStringLiteral("'."));
        }
    }
    return changed;
}

// The icons must exist before BuildWidgets, which shows the window icon. BuildWidgets must run
// before ConnectEvents, which connects to the status list it creates. Four state icons, indices 0
// to 3, are loaded; UpdateTrayIcon uses 0 and 2.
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
    BuildWidgets();
    ConnectEvents();
}

// Handlers that change the configuration capture its raw pointer, which stays valid while this
// window owns it. Qt drops each connection whose context is this window when the window goes.
// Size, position and column changes of the query window only update the configuration in memory;
// they reach the file when SaveConfiguration runs.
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
        // Non-positive counts add nothing, but the counter labels are still refreshed.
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
    connect(m_statusList, &CStatusListCtrl::mediaInfoRequested, this, [this](int mediaId) {
        // A request without a valid id, or one after SaveAndCleanup has dropped the status object,
        // is ignored. The dialog opens window-modal through open and deletes itself when closed.
        if (mediaId <= 0 || !m_status)
            return;
        auto* dialog = new CInfoMediaInfoDlg(*m_language, *m_status, mediaId, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
}

void CTarnwick4Dlg::OnWorkerEnded(int mediaId)
{
    // The busy count never goes below zero, so an end without a matching start leaves it at 0 and
    // the tray stays idle.
    if (m_busyWorkers > 0)
        --m_busyWorkers;
    m_statusList->Model().MarkChanged(mediaId);
    UpdateTrayIcon();
}

void CTarnwick4Dlg::UpdateTrayIcon()
{
    // The animation starts only when it is not already running, so a second worker starting keeps
    // the current animation. The icon returns to the window icon only when the count reaches 0.
    // The state text comes from the language table under processing or idle and is repeated in the
    // tray tooltip.
    const bool busy = m_busyWorkers > 0;
    if (busy && !m_tray.IsAnimating())
        m_tray.Animate(m_animationIcons, 150);
    else if (!busy)
        m_tray.SetIcon(m_windowIcon);
    m_activity->setPixmap(m_stateIcons[busy ? 2 : 0].pixmap(32, 32));
    const QString state = m_language->GetText(QString::fromLatin1(busy ? "processing" : "idle"));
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
    // The menu content comes from the free BuildTrayMenu function, given the configuration, the
    // language and the current busy and open state; this method only turns it into QActions.
    // Destinations form a submenu placed ahead of the other items.
    const TrayMenuContent content = tarnwick::app::BuildTrayMenu(
        *m_configuration, *m_language, TrayMenuState{m_busyWorkers, m_optionsOpen, m_aboutOpen});
    auto* menu = new QMenu(parent);
    menu->setObjectName(QStringLiteral("trayMenu"));
    // Command 0 marks a separator. The command is copied into the handler because item does not
    // outlive the building of the menu.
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
    // Every number that is not one of the named commands is passed on as a destination command.
    switch (command) {
    case kCmdOptions: ShowOptions(); return;
    case kCmdShow: ToggleTray(); return;
    case kCmdAbout: ShowAbout(); return;
    case kCmdHelp: ShowHelp(); return;
    case kCmdExit:
        // Saving comes first, so the configuration is written before the event loop ends.
        SaveAndCleanup();
        QCoreApplication::quit();
        return;
    case kCmdResetCounter:
        // Only the three displayed counters are reset; the busy count is left alone.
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
    // The flag is cleared again by the finished signal, so once a box has closed a new one may
    // open; the box deletes itself on close.
    m_aboutOpen = true;
    auto* about = new CAboutDlg(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    connect(about, &QDialog::finished, this, [this] { m_aboutOpen = false; });
    about->open();
}

CTarnwick4Dlg::~CTarnwick4Dlg()
{
    // The list reads the language table, which goes before the base class removes the children.
    delete m_statusList;
    m_statusList = nullptr;
}

void CTarnwick4Dlg::BuildWidgets()
{
    // Every widget is parented to this window, so Qt deletes it along with the window; the status
    // list is deleted earlier, by the destructor. The buttons start disabled, and Startup enables
    // them at its very end.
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
    // Used for both the captions and the value labels; their texts are set later by UpdateTexts
    // and UpdateCounters.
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
    // The empty third column takes the spare width, keeping the captions and values together on
    // the left.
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
    connect(m_optionsButton, &QPushButton::clicked, this, &CTarnwick4Dlg::ShowOptions);
}

void CTarnwick4Dlg::Announce(const QString& text)
{
    // processEvents lets the splash repaint, since Startup runs on the GUI thread and does not
    // return to the event loop until it ends.
    if (m_splash) {
        m_splash->showMessage(text, Qt::AlignLeft | Qt::AlignBottom, Qt::white);
        QCoreApplication::processEvents();
    }
}

// Order matters here. Logging needs the configuration for its file mode and level, so the results
// of loading the configuration and the language are kept and logged only after InitLogging. The
// database must be initialised before abandoned media are failed.
void CTarnwick4Dlg::Startup()
{
    const auto started = std::chrono::steady_clock::now();
    InitFilesAndFolders();

    Announce(QStringLiteral("Load configuration..."));
    m_configurationLoaded = m_configuration->Load(m_configurationFile);

    Announce(QStringLiteral("Load language system..."));
    bool languageLoaded = false;
    // The language is loaded only when its folder can be set; otherwise languageLoaded stays false
    // and the failure is logged below.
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
    // This runs before any worker can start, which is what lets it treat every running state as
    // abandoned.
    FailAbandonedMedia();
    // Scan folders of a program that was killed are of no use to anyone.
    const int removed = RemoveAbandonedScanFolders();
    if (removed > 0)
        TW_INFO("Removed " << removed << " temporary scan folder(s) left by an earlier run");

    Announce(QStringLiteral("Init controls..."));
    m_statusList->Model().SetStateIcons(m_stateIcons);
    // The context menu is connected only when the tray icon was created. The menu is rebuilt from
    // the current state on each request and deleted when exec returns.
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
    // Example: transparancy 200 gives opacity 200/255, about 0.78. Values above 255 clamp to fully
    // opaque, and values below 0 clamp to fully transparent.
    setWindowOpacity(std::clamp(m_configuration->transparancy, 0, 255) / 255.0);

    UpdateCounters();
    UpdateTexts();
    ApplyToolkitSwitches();
    // Only a configuration that actually loaded is checked for lossy destinations.
    if (m_configurationLoaded)
        verifyConfiguration();

    // The splash stays up for at least m_minimumSplashMs. With 2000 ms and a start-up of 700 ms,
    // the thread sleeps for the remaining 1300 ms; a start-up longer than the minimum gives no
    // sleep.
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
    // The buttons become usable only after everything above is ready.
    m_manualButton->setEnabled(true);
    m_optionsButton->setEnabled(true);
    m_helpButton->setEnabled(true);
}

void CTarnwick4Dlg::InitFilesAndFolders()
{
    // Data lives in a Tarnwick folder under the program data folder, with log, conf and database
    // subfolders; the language folder sits beside the program.
    m_applicationFolder = GetModuleFolder();
    m_applicationFile = GetModuleFilePath();
    const QString base = Join(GetProgramDataFolder(), QStringLiteral("Tarnwick"));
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
    // Removing all appenders first leaves the one added here as the root's only appender.
    root.removeAllAppenders();
    const QByteArray file = QFile::encodeName(m_logFile);
    const CTarnwickConfiguration& c = *m_configuration;
    SharedAppenderPtr appender;
    // logmode 1 rolls the file daily and keeps logmaxcount old files. Every other value rolls by
    // size at logmaxsize, also keeping logmaxcount files.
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
    // When the status object cannot be allocated, m_status stays null; FailAbandonedMedia and the
    // media-info handler check for that. The last media id is logged only when Initialize
    // succeeds.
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
        // Only media in a running state are touched; others keep their state. A medium that cannot
        // be marked is logged as an error, and the loop goes on with the next one.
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
    // The column layout and filter come from the configuration, and SaveConfiguration writes them
    // back.
    m_statusList->SetEmptyText(m_language->GetText(QStringLiteral("status_emptymessage")));
    m_statusList->Init(m_configuration->statuscolumnlist, m_language.get(), m_configuration.get(), m_databaseFile,
                       m_configuration->logdatabase);
    m_statusList->Model().SetFilter(m_configuration->statusfilter, false);
    m_statusList->Model().Refresh(false);
}

void CTarnwick4Dlg::PlaceOnScreen()
{
    // 1280x1024 at the origin is used only when no screen is found. An invalid available area
    // falls back to the whole virtual desktop.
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
    // These are process-wide toolkit flags. Every later parse of a DICOM file uses these values,
    // so they are set during start-up.
    const DcmDicomOptions& options = m_configuration->dicomoptions;
    dcmIgnoreParsingErrors.set(options.GetIgnoreParsingErrors());
    dcmAcceptUnexpectedImplicitEncoding.set(options.GetAcceptUnexpectedImplicitEncoding());
    dcmAutoDetectDatasetXfer.set(options.GetAutoDetectDatasetXfer());
    dcmIgnoreFileMetaInformationGroupLength.set(options.GetIgnoreFileMetaInformationGroupLength());
    dcmConvertUndefinedLengthOBOWtoSQ.set(options.GetConvertUndefinedLengthOBOWtoSQ());
}

void CTarnwick4Dlg::verifyConfiguration()
{
    // Works on a copy of the station list and writes it back only when at least one station
    // changed, so an all-lossless list leaves the configuration alone and shows no box. The change
    // stays in memory until SaveConfiguration writes the file.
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
    // The position is taken from the frame and the size from the client area, the same pairing
    // PlaceOnScreen feeds to move and resize, so a saved window comes back where it was. A
    // minimised or hidden window, for example one in the tray, keeps the last stored place.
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
    // m_cleanedUp turns a second call into a no-op; both the exit command and closeEvent call
    // this.
    if (m_cleanedUp)
        return;
    m_cleanedUp = true;
    // A failed save is logged but does not stop the cleanup.
    if (!SaveConfiguration())
        TW_ERROR("Failed to save configuration to " << m_configurationFile);
    // Destroying the status object leaves Status() returning null from here on.
    m_status.reset();
    TW_INFO("Exit " << kProgramName);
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
    // The button tooltips repeat the button texts.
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
    // The manual is a PDF in a doc folder beside the program, opened by the desktop's default
    // viewer. A missing file and a failing open both give the same error box naming the path.
    const QString document = Join(Join(m_applicationFolder, QStringLiteral("doc")), QStringLiteral("Instructions for Use.pdf"));
    if (!QFileInfo::exists(document) || !QDesktopServices::openUrl(QUrl::fromLocalFile(document)))
        ShowMessageBox(this, QMessageBox::Critical, QStringLiteral("The instructions cannot be opened: ") + document);
}

void CTarnwick4Dlg::closeEvent(QCloseEvent* event)
{
    // Without a notification area nothing could bring a hidden window back: closing ends the
    // program as with exitonclose.
    if (m_configuration->exitonclose || !m_tray.IsAdded()) {
        SaveAndCleanup();
        event->accept();
        QCoreApplication::quit();
        return;
    }
    // Ignoring the event keeps the window alive; it is only hidden into the notification area.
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
    // childAt gives the widget directly under the pointer. A right-click anywhere else gets the
    // default handling.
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
    // All other keys get the default handling.
    QWidget::keyPressEvent(event);
}

} // namespace tarnwick::app
