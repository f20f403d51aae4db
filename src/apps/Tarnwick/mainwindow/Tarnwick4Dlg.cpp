#include "mainwindow/Tarnwick4Dlg.h"

#include "common/Icons.h"
#include "common/ShownText.h"
#include "common/WindowFrame.h"
#include "common/TransferSyntaxTable.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/BrowseFolderDlg.h"
#include "dialogs/InfoMediaInfoDlg.h"
#include "dialogs/MessageBox.h"
#include "mainwindow/StatusListCtrl.h"
#include "options/OptionsCommand.h"
#include "options/OptionValueCheck.h"
#include "options/OptionsPages.h"
#include "options/StationListEdit.h"

#include "Dicom/Settings/LosslessPreference.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "TarnwickLog.h"

#include <dcmtk/dcmdata/dcuid.h>

#include <sqlite3.h>

#include <QApplication>
#include <QDialog>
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
#include <QMoveEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSplashScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>
#include <new>

namespace tarnwick::app {

QString WithMnemonic(const QString& text)
{
    // A text of the language table as it is, its first letter underlined; an '&' of its own
    // stays a character.
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&&"));
    for (qsizetype i = 0; i < escaped.size(); ++i) {
        if (escaped.at(i).isLetterOrNumber()) {
            escaped.insert(i, QLatin1Char('&'));
            break;
        }
    }
    return escaped;
}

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
    m_media = std::make_unique<CMediaManager>(m_configuration.get(), m_language.get());
    BuildWidgets();
    ConnectMedia();
}

void CTarnwick4Dlg::ConnectMedia()
{
    CMediaManager* media = m_media.get();
    StatusListModel* model = &m_statusList->Model();
    // A medium's row: read at once when admitted, re-read with the next batch when it changed.
    connect(media, &CMediaManager::mediumAdded, model, &StatusListModel::UpdateMedia);
    connect(media, &CMediaManager::mediumChanged, model, &StatusListModel::MarkChanged);
    connect(media, &CMediaManager::countersChanged, this, &CTarnwick4Dlg::UpdateCounters);
    connect(media, &CMediaManager::busyChanged, this, &CTarnwick4Dlg::UpdateTrayIcon);
    connect(media, &CMediaManager::stoppingWorkers, this, &CTarnwick4Dlg::OnStoppingWorkers);
    connect(media->Events(), &TarnwickEventAdapter::activationRequested, this, &CTarnwick4Dlg::ActivateFromOtherInstance);
    connect(&m_tray, &CSystemTrayIcon::clicked, this, &CTarnwick4Dlg::ToggleTray);
    m_statusList->SetRunningQuery([media](int mediaId) { return media->IsWorkerRunning(mediaId); });
    connect(m_statusList, &CStatusListCtrl::cancelRequested, media, &CMediaManager::RequestStop);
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
        if (mediaId <= 0 || !m_media->Status())
            return;
        auto* dialog = new CInfoMediaInfoDlg(*m_language, m_files.databaseFile, mediaId, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    });
}

void CTarnwick4Dlg::UpdateTrayIcon()
{
    const bool busy = m_media->BusyWorkers() > 0;
    if (busy && !m_tray.IsAnimating())
        m_tray.Animate(m_animationIcons, 150);
    else if (!busy)
        m_tray.SetIcon(m_windowIcon);
    m_activity->setPixmap(m_stateIcons[busy ? 2 : 0].pixmap(32, 32));
    // Once the exit has begun, the window says so until it goes, whatever the workers report.
    const QString state =
        m_language->GetText(QString::fromLatin1(m_media->IsEnding() ? "exit_stopping" : busy ? "processing" : "idle"));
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
    // Nothing may arrive or run once the window goes: the watching and the workers first.
    delete m_manualImportDialog.data();
    m_media.reset();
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

    // The program's commands, where a desktop without a notification area reaches them too.
    m_menuButton = new QToolButton(this);
    m_menuButton->setObjectName(QStringLiteral("menuButton"));
    m_menuButton->setIcon(QIcon::fromTheme(QStringLiteral("open-menu-symbolic"),
                                           QIcon::fromTheme(QStringLiteral("application-menu"))));
    m_menuButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_menuButton->setPopupMode(QToolButton::InstantPopup);
    m_menuButton->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_menuButton->setEnabled(false);
    m_commandMenu = new QMenu(this);
    m_commandMenu->setObjectName(QStringLiteral("commandMenu"));
    connect(m_commandMenu, &QMenu::aboutToShow, this, [this] { FillCommandMenu(m_commandMenu); });
    m_menuButton->setMenu(m_commandMenu);
    buttons->insertWidget(buttons->count() - 1, m_menuButton);
    auto* help = new QAction(this);
    help->setObjectName(QStringLiteral("helpShortcut"));
    help->setShortcut(QKeySequence::HelpContents);
    help->setShortcutContext(Qt::WindowShortcut);
    connect(help, &QAction::triggered, this, [this] {
        if (m_helpButton->isEnabled())
            ShowHelp();
    });
    addAction(help);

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
    m_files = PrepareProgramFiles();
    Announce(QStringLiteral("Load configuration..."));
    m_firstStart = !QFileInfo::exists(m_files.configurationFile);
    m_configurationLoaded = m_configuration->Load(m_files.configurationFile);

    Announce(QStringLiteral("Load language system..."));
    bool languageLoaded = false;
    if (m_language->SetLanguageFolder(m_files.languageFolder))
        languageLoaded = m_language->LoadLanguage(m_configuration->language);

    setWindowIcon(m_windowIcon);
    setWindowTitle(QString::fromLatin1(kProgramName));

    Announce(QStringLiteral("Init log system..."));
    InstallLogAppenders(m_files.logFile, *m_configuration);
    TW_INFO(kProgramName << " " << kProgramVersion);
    // No file at all is a first start (or one after the user removed it): the defaults are
    // used and written at exit, nothing failed.
    if (!m_configurationLoaded && m_configuration->LoadFailed())
        TW_ERROR("Failed to load configuration (" << m_configuration->errorText << ")");
    else if (!m_configurationLoaded)
        TW_INFO("No configuration file yet (" << m_configuration->errorText << "): the default settings are used");
    // The values refused while loading were said before the log was there.
    for (const QString& warning : m_configuration->loadWarnings)
        TW_WARN(warning);
    // Values the options would refuse today, kept because a site may rely on them: said once
    // here, not at every medium that carries them.
    m_storedValueFaults = StoredValueFaults(*m_configuration, m_language.get());
    for (const QString& fault : m_storedValueFaults.faults)
        TW_WARN("A stored value is sent as it stands: " << fault);
    if (!languageLoaded)
        TW_WARN("Could not load language '" << m_configuration->language << "', use default language ("
                                           << m_language->GetErrorText() << ")");
    LogProgramFiles(m_files);

    Announce(QStringLiteral("Init database..."));
    m_media->OpenDatabase(m_files.databaseFile);
    TW_INFO("DCMTK version: " << OFFIS_DCMTK_VERSION_STRING);
    TW_INFO("SQLite version: " << sqlite3_libversion());
    m_media->FailAbandonedMedia();
    RemoveAbandonedTemporaryFolders();
    RemoveAbandonedSettingsFiles(m_files.configurationFile);

    Announce(QStringLiteral("Init controls..."));
    m_statusList->Model().SetStateIcons(m_stateIcons);
    if (m_tray.Create(m_windowIcon, true)) {
        // A pop-up rather than a nested loop inside the icon's event: nothing of the tray is on
        // the stack when a command of the menu runs.
        connect(&m_tray, &CSystemTrayIcon::contextMenuRequested, this, [this] {
            QMenu* menu = BuildTrayMenu(nullptr);
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(QCursor::pos());
        });
    }
    UpdateTrayIcon();
    Announce(QStringLiteral("Init status list..."));
    InitStatusList();

    Announce(QStringLiteral("Init main dialog..."));
    PlaceOnScreen();
    ApplyWindowLook();

    UpdateCounters();
    UpdateTexts();
    ApplyToolkitSwitches(m_configuration->dicomoptions);
    if (m_configurationLoaded) {
        verifyConfiguration();
        ReportDanglingStationReferences();
    }
    ReportConfigurationProblems();
    // Without the file no medium is recorded or listed: the user must hear of it, not only the log.
    if (const QString why = m_media->DatabaseRefusal(); !why.isEmpty())
        ShowStartupWarning(
            m_language->GetText(QStringLiteral("startup_databaseunusable")).arg(m_files.databaseFile, why));

    if (m_exitDuringStartup) {
        // The exit asked for meanwhile: the window is never shown, nothing is watched.
        if (m_splash)
            m_splash->close();
        SaveAndCleanup();
        return;
    }
    m_running = true;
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
    m_media->StartWatching(m_files.baseFolder);
    m_manualButton->setEnabled(true);
    m_optionsButton->setEnabled(true);
    m_helpButton->setEnabled(true);
    m_menuButton->setEnabled(true);
}

void CTarnwick4Dlg::InitStatusList()
{
    m_statusList->SetEmptyText(m_language->GetText(QStringLiteral("status_emptymessage")));
    m_statusList->Init(m_configuration->statuscolumnlist, m_language.get(), m_configuration.get(), m_files.databaseFile,
                       m_configuration->logdatabase);
    m_statusList->Model().SetFilter(m_configuration->statusfilter, false);
    m_statusList->Model().Refresh(false);
}

void CTarnwick4Dlg::PlaceOnScreen()
{
    QRect workArea(0, 0, 1280, 1024);
    if (const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen())
        workArea = screen->availableGeometry().isValid() ? screen->availableGeometry() : screen->virtualGeometry();
    // The size the window is designed with (the settings' default, more where its controls need
    // it) is the least it can be made, by the user or by a size stored from an earlier run.
    const CTarnwickConfiguration designed;
    setMinimumSize(QSize(designed.windowsizex, designed.windowsizey).expandedTo(sizeHint()).boundedTo(workArea.size()));
    const CTarnwickConfiguration& c = *m_configuration;
    int sizeX = c.windowsizex;
    int sizeY = c.windowsizey;
    if (m_firstStart) {
        // The stored defaults were set for a smaller font: at first start the list's columns
        // show without a sideways bar (as far as the screen allows).
        sizeX = std::max(sizeX, StatusListWidth());
        sizeY = std::max(sizeY, sizeHint().height() + 8 * m_statusList->verticalHeader()->defaultSectionSize());
        // As tall as the work area takes with the window manager's title bar, which is not known
        // yet: at a large scale the inner height alone would fill it and the title bar push the
        // bottom of the list off the screen.
        sizeY = std::min(sizeY, std::max(workArea.height() - FrameReserve(this).height(), minimumHeight()));
        if (c.windowposx == 0 && c.windowposy == 0) {
            // Centred on the work area rather than in its corner.
            const QRect centred = PlaceWindow(workArea, 0, 0, sizeX, sizeY);
            m_configuration->windowposx = workArea.x() + std::max(0, (workArea.width() - centred.width()) / 2);
            m_configuration->windowposy = workArea.y() + std::max(0, (workArea.height() - centred.height()) / 2);
        }
    }
    const QRect place = PlaceWindow(workArea, c.windowposx, c.windowposy, std::max(sizeX, minimumWidth()),
                                    std::max(sizeY, minimumHeight()));
    resize(place.size());
    move(place.topLeft());
    RecordGeometry();
}

int CTarnwick4Dlg::StatusListWidth() const
{
    int columns = 0;
    for (int section = 0; section < m_statusList->horizontalHeader()->count(); ++section)
        columns += m_statusList->columnWidth(section);
    const int frame = 2 * m_statusList->frameWidth() + m_statusList->verticalScrollBar()->sizeHint().width();
    const QMargins margins = layout() ? layout()->contentsMargins() : QMargins();
    return columns + frame + margins.left() + margins.right() + 2;
}

void CTarnwick4Dlg::RecordGeometry()
{
    if (isMinimized() || isMaximized() || isFullScreen())
        return;
    const QRect frame = frameGeometry();
    m_configuration->windowposx = frame.x();
    m_configuration->windowposy = frame.y();
    m_configuration->windowsizex = width();
    m_configuration->windowsizey = height();
}

void CTarnwick4Dlg::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    // Place and size follow every move and resize: the program usually ends from the tray,
    // with the window hidden. A window that is not shown is not moved by anyone: what it hears
    // then (its native window made for a dialog over it, with a frame) changes nothing stored.
    if (isVisible())
        RecordGeometry();
}

void CTarnwick4Dlg::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isVisible())
        RecordGeometry();
}

QString CTarnwick4Dlg::ConfigurationProblemText() const
{
    const CTarnwickConfiguration& c = *m_configuration;
    QString text;
    if (c.LoadFailed())
        text = m_language->GetText(QStringLiteral("startup_settingsunreadable")).arg(c.errorText);
    if (!c.loadWarnings.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += m_language->GetText(QStringLiteral("startup_settingsrefused")).arg(c.loadWarnings.join(QLatin1Char('\n')));
    }
    if (!m_storedValueFaults.faults.isEmpty()) {
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        // One bullet each: a value's text wraps over several lines in the box.
        const auto bulleted = [](const QStringList& lines) {
            return QStringLiteral("\u2022 ") + lines.join(QStringLiteral("\n\u2022 "));
        };
        text += m_language->GetText(QStringLiteral("startup_storedvalues"))
                    .arg(bulleted(m_storedValueFaults.faults), bulleted(m_storedValueFaults.places));
    }
    return text;
}

void CTarnwick4Dlg::ShowStartupWarning(const QString& text)
{
    // The program ends once the start-up is done: nobody is left to read the box.
    if (m_exitDuringStartup)
        return;
    // The splash would cover the box, and the start-up waits for it.
    if (m_splash)
        m_splash->hide();
    ShowMessageBox(this, QMessageBox::Warning, text);
}

void CTarnwick4Dlg::ReportConfigurationProblems()
{
    const QString text = ConfigurationProblemText();
    if (!text.isEmpty())
        ShowStartupWarning(text);
}

void CTarnwick4Dlg::verifyConfiguration()
{
    DcmStationList stations = m_configuration->stationlist;
    const std::vector<size_t> changed = ReplaceLossyPreferredSyntaxes(stations);
    if (changed.empty())
        return;
    for (const size_t index : changed) {
        const DcmStation& station = stations.GetStations()[index];
        const char* name = TransferSyntaxChoiceName(station.GetTransferSyntax());
        TW_WARN("The preferred transfer syntax of the DICOM destination '"
                << station.GetAlias() << "' has been changed to '" << (name ? name : "Unknown") << "'.");
    }
    m_configuration->stationlist = stations;
    ShowStartupWarning(m_language->GetText(QStringLiteral("warning_removedlossysyntax")));
}

void CTarnwick4Dlg::ReportDanglingStationReferences()
{
    // A rule or default destination naming a station that is gone would send nothing there
    // without a word at import time; the log and the user hear of it now.
    const std::vector<StationReference> dangling =
        LogDanglingStationReferences(*m_configuration, QStringLiteral("Configuration loaded"));
    if (!dangling.empty())
        ShowStartupWarning(m_language->GetText(QStringLiteral("warning_danglingstations"))
                               .arg(DescribeReferences(dangling, m_language.get())));
}

CBrowseFolderDlg* CTarnwick4Dlg::ManualImportDialog() const
{
    return m_manualImportDialog.data();
}

void CTarnwick4Dlg::ManualImport()
{
    if (m_media->IsEnding())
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
        if (result != QDialog::Accepted || m_media->IsEnding())
            return;
        const QString folder = dialog->GetChosenFolder();
        if (folder.isEmpty())
            return;
        m_configuration->lastmanualimportpath = folder;
        m_media->HandleMedia(folder, dialog->GetRecursive(), false, false);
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
    m_scannedValue->setText(QString::number(m_media->ScannedMedia()));
    m_transferredValue->setText(QString::number(m_media->TransferredFiles()));
    m_errorsValue->setText(QString::number(m_media->Errors()));
}

void CTarnwick4Dlg::UpdateTexts()
{
    const CTarnwickLanguage& l = *m_language;
    m_scannedCaption->setText(l.GetText(QStringLiteral("scanned_media")));
    m_transferredCaption->setText(l.GetText(QStringLiteral("transferred_files")));
    m_errorsCaption->setText(l.GetText(QStringLiteral("errors")));
    // Alt with the first letter presses a button; tool tips show the text as it is.
    m_manualButton->setText(WithMnemonic(l.GetText(QStringLiteral("manual"))));
    m_manualButton->setToolTip(PlainToolTip(l.GetText(QStringLiteral("manual"))));
    m_optionsButton->setText(WithMnemonic(l.GetText(QStringLiteral("options"))));
    m_optionsButton->setToolTip(PlainToolTip(l.GetText(QStringLiteral("options"))));
    m_helpButton->setText(WithMnemonic(l.GetText(QStringLiteral("help"))));
    m_helpButton->setToolTip(PlainToolTip(l.GetText(QStringLiteral("help")) + QStringLiteral(" (F1)")));
    m_menuButton->setText(WithMnemonic(QString::fromLatin1(kProgramName)));
    m_menuButton->setToolTip(PlainToolTip(l.GetText(QStringLiteral("options")) + QStringLiteral(", ")
                                          + l.GetText(QStringLiteral("about")) + QStringLiteral(", ")
                                          + l.GetText(QStringLiteral("help"))));
}

void CTarnwick4Dlg::ShowHelp()
{
    const QString document = QDir(m_files.applicationFolder).filePath(QStringLiteral("doc/Instructions for Use.pdf"));
    if (!QFileInfo::exists(document) || !QDesktopServices::openUrl(QUrl::fromLocalFile(document)))
        ShowMessageBox(this, QMessageBox::Critical, m_language->GetText(QStringLiteral("help_cannotopen")).arg(document));
}

void CTarnwick4Dlg::closeEvent(QCloseEvent* event)
{
    // A program that has ended (the exit or the session's end) lets its window go.
    if (m_media->IsEnding()) {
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
        // Elsewhere on the window: the program's commands.
        if (!m_menuButton->isEnabled()) {
            QWidget::contextMenuEvent(event);
            return;
        }
        m_commandMenu->popup(event->globalPos());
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
