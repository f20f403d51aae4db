#include "mainwindow/Tarnwick4Dlg.h"

#include "common/Icons.h"
#include "common/TransferSyntaxTable.h"
#include "dialogs/AboutDlg.h"
#include "dialogs/BrowseFolderDlg.h"
#include "dialogs/InfoMediaInfoDlg.h"
#include "dialogs/MessageBox.h"
#include "mainwindow/StatusListCtrl.h"
#include "options/OptionsCommand.h"
#include "options/OptionsPage1General.h"
#include "options/OptionsPages.h"

#include "Dicom/Settings/LosslessPreference.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "TarnwickLog.h"

#include <dcmtk/dcmdata/dcuid.h>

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

// The window's commands: the notification-area menu, the command menu and the options.

QMenu* CTarnwick4Dlg::BuildTrayMenu(QWidget* parent)
{
    const TrayMenuContent content = tarnwick::app::BuildTrayMenu(
        *m_configuration, *m_language,
        TrayMenuState{m_media->BusyWorkers(), m_options != nullptr && m_options->IsOpen(), m_aboutOpen,
                      !m_tray.IsMinimisedToTray() && isVisible()});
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
        // From the event loop, once the menu that gave the command has finished delivering the
        // click: the exit tears down the window and the tray icon the menu still refers to.
        QMetaObject::invokeMethod(this, [this] { RequestExit(); }, Qt::QueuedConnection);
        return;
    case kCmdResetCounter:
        m_media->ResetCounters();
        return;
    default:
        ApplyDestinationCommand(*m_configuration, command);
        return;
    }
}

void CTarnwick4Dlg::FillCommandMenu(QMenu* menu)
{
    // As the notification-area menu: greyed while a dialog of its own or a worker is busy.
    menu->clear();
    const bool blocked = (m_options != nullptr && m_options->IsOpen()) || m_aboutOpen || m_media->BusyWorkers() > 0 || m_media->IsEnding();
    auto add = [&](const char* key, int command, const QKeySequence& shortcut = {}) {
        QAction* action = menu->addAction(WithMnemonic(m_language->GetText(QString::fromLatin1(key))));
        action->setData(command);
        action->setEnabled(!blocked);
        action->setShortcut(shortcut);
        connect(action, &QAction::triggered, this, [this, command] { ExecuteCommand(command); });
    };
    add("options", kCmdOptions);
    add("about", kCmdAbout);
    add("help", kCmdHelp, QKeySequence::HelpContents);
}

void CTarnwick4Dlg::ShowOptions()
{
    if (m_media->IsEnding())
        return;
    if (m_options == nullptr) {
        COptionsSheet::Services services;
        services.language = m_language.get();
        services.status = m_media->Status();
        services.mediaBusy = [this] { return m_media->BusyWorkers() > 0 || m_media->RunningWorkers() > 0; };
        AddOptionsPages(services);
        m_options = new COptionsCommand(m_configuration.get(), std::move(services), this);
        connect(m_options, &COptionsCommand::applied, this, &CTarnwick4Dlg::ApplyOptions);
    }
    // Brings the password dialog or the sheet to the front while one is open.
    m_options->Run();
}

void CTarnwick4Dlg::ApplyOptions(bool refresh)
{
    if (!SaveConfiguration())
        TW_ERROR("Failed to save configuration to " << m_files.configurationFile);
    UpdateTexts();
    InstallLogAppenders(m_files.logFile, *m_configuration);
    if (TarnwickStatus* status = m_media->Status())
        status->SetLogging(m_configuration->logdatabase);
    m_statusList->Model().SetDatabaseLogging(m_configuration->logdatabase);
    ApplyWindowLook();
    ApplyToolkitSwitches(m_configuration->dicomoptions);
    m_media->ApplyDetectionSettings();
    if (refresh) {
        InitStatusList();
        m_media->ReloadLastMediaId();
    }
}

void CTarnwick4Dlg::ApplyWindowLook()
{
    // On a shown window the flags change on its platform window as well, so that it is not hidden
    // and shown again (which setWindowFlag would do).
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, m_configuration->stayontop);
    if (flags != windowFlags()) {
        if (QWindow* window = windowHandle()) {
            overrideWindowFlags(flags);
            window->setFlags(flags);
        } else {
            setWindowFlags(flags);
        }
    }
    // As the General page shows the stored value: one below the slider's least (a stored 0
    // would leave the window invisible) applies as that least; the stored value stays.
    setWindowOpacity(TransparencyShown(m_configuration->transparancy) / 255.0);
}

} // namespace tarnwick::app
