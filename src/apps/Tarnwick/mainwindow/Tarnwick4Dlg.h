#pragma once
// The program's main window: start-up (file locations, logging, configuration, language, status
// database, status list, placement, toolkit switches, destination check), the media it admits
// and the workers that carry them, and the orderly exit.
#include "mainwindow/SystemTrayIcon.h"
#include "media/TarnwickEventAdapter.h"
#include "mainwindow/TrayMenu.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"
#include "MediumClassifier.h"
#include "VolumeWatcher.h"

#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QSplashScreen;
class TarnwickStatus;

namespace tarnwick {
class AutoPlaySuppression;
}

namespace tarnwick::app {

class CBrowseFolderDlg;
class CStatusListCtrl;
class MediaThreads;
class WorkerDialogBroker;

// Where the window goes: the configured size clipped to the work area, at the configured place,
// moved back onto the work area when it lies off its left/top (x or y 200) or right/bottom edge.
QRect PlaceWindow(const QRect& workArea, int posX, int posY, int sizeX, int sizeY);

// The stations whose preferred syntax is lossy, changed to its lossless kin (JPEG baseline to
// JPEG lossless, JPEG 2000 to JPEG 2000 lossless). Returns how many were changed.
int ReplaceLossyPreferredSyntaxes(DcmStationList& stations, std::vector<QString>* warnings);

class CTarnwick4Dlg : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kProgramName = "Tarnwick";
    static constexpr const char* kProgramVersion = "6.2.0.0";

    explicit CTarnwick4Dlg(QSplashScreen* splash = nullptr, QWidget* parent = nullptr);
    ~CTarnwick4Dlg() override;

    // The whole start-up sequence; the window is shown at its end unless it starts minimised.
    void Startup();
    // Saves the configuration, stops what runs and closes the database; then the window may go.
    // Workers still running are stopped (their dialogs closed) and waited for, with the window
    // painting meanwhile; a medium left in a running state is marked FAILED.
    void SaveAndCleanup();
    // The exit command: while media are being processed the user is asked first; then
    // SaveAndCleanup and the application quits. False when the user chose to go on.
    bool RequestExit();
    // The end of the desktop session: asks as RequestExit when interaction is allowed (false
    // when the user chose to go on, so the session end is cancelled), else stops at once.
    bool EndSession(bool allowsInteraction);
    bool SaveConfiguration();
    // Brings the window back when a second start asked for it: shown, raised, active, never
    // kept on top beyond the setting.
    void ActivateFromOtherInstance();

    // The shortest time the splash stays up during start-up (milliseconds).
    void SetMinimumSplashTime(int ms) { m_minimumSplashMs = ms; }

    CTarnwickConfiguration& Configuration() { return *m_configuration; }
    CTarnwickLanguage& Language() { return *m_language; }
    TarnwickStatus* Status() { return m_status.get(); }
    CStatusListCtrl* StatusList() { return m_statusList; }
    const QString& ConfigurationFile() const { return m_configurationFile; }
    const QString& LogFile() const { return m_logFile; }
    const QString& DatabaseFile() const { return m_databaseFile; }
    int LastMediaId() const { return m_lastMediaId; }
    bool IsCleanedUp() const { return m_cleanedUp; }

    void UpdateCounters();
    void UpdateTexts();
    void UpdateTrayIcon();

    // Admits one medium: a new media id and status row, the configuration check (a medium that
    // cannot be sent is FAILED at once), then a worker of its own.
    void HandleMedia(const QString& path, bool recursive, bool openFolderDialog, bool isCD);
    // A medium the volume watcher reported, handled when detection of its kind is on.
    void OnMediumArrived(const tarnwick::MediumArrival& medium);
    // Sets a medium's stop flag and closes its open dialog; nothing when it has no worker.
    void RequestStop(int mediaId);
    // Whether a medium's worker thread still runs (the status list asks before offering stop).
    bool IsWorkerRunning(int mediaId) const;
    // Entries still in the worker array.
    int RunningWorkers() const;
    // Worker threads not yet freed, ended ones whose thread is still leaving included.
    int WorkerThreads() const;
    // The watching for new media and the desktop's AutoPlay follow the configuration
    // (detectusb, detectcd, suppressautorun): at start-up and after the options.
    void ApplyDetectionSettings();
    bool IsWatchingMedia() const;
    // The last media id read again from the database (after its reset), never below an id
    // that a worker still holds.
    void ReloadLastMediaId();
    // The manual import: the folder dialog, then HandleMedia with the chosen folder.
    void ManualImport();
    CBrowseFolderDlg* ManualImportDialog() const;

    // Replaceable in tests: what a mount is, and how a tray is opened (empty: the platform's).
    // Set before Startup.
    void SetMediumClassifier(tarnwick::MediumClassifier classifier);
    void SetOpenTray(std::function<void(const QString& path)> openTray) { m_openTray = std::move(openTray); }
    // The longest wait for the workers at exit before their media are marked FAILED.
    void SetExitWaitTime(int ms) { m_exitWaitMs = ms; }
    WorkerDialogBroker* DialogBroker() { return m_broker.get(); }
    AutoPlaySuppression* AutoPlay() { return m_autoPlay.get(); }

    // The object workers, dialogs and a second instance post their messages to.
    TarnwickEventAdapter* Events() { return &m_events; }
    CSystemTrayIcon& TrayIcon() { return m_tray; }
    int BusyWorkers() const { return m_busyWorkers; }
    int ScannedMedia() const { return m_scannedMedia; }
    int TransferredFiles() const { return m_transferredFiles; }
    int Errors() const { return m_errors; }
    bool IsAboutOpen() const { return m_aboutOpen; }
    // The notification-area menu as it would open now (the caller owns it).
    QMenu* BuildTrayMenu(QWidget* parent);
    // Carries out a command of the notification-area menu, the buttons or the counter menu.
    void ExecuteCommand(int command);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Whether an exit may go on: asks first while media are being imported.
    bool ExitConfirmed();
    void BuildWidgets();
    void Announce(const QString& text);
    void InitFilesAndFolders();
    void InitLogging();
    void InitDatabase();
    void LogFilesAndFolders();
    void InitStatusList();
    void FailAbandonedMedia();
    void PlaceOnScreen();
    void ApplyToolkitSwitches();
    void verifyConfiguration();
    void ShowHelp();
    void ShowOptions();
    void ShowAbout();
    void ToggleTray();
    void OnWorkerEnded(int mediaId);
    void ConnectEvents();
    void OpenTray(const QString& path);
    void StopWorkersForExit();

    std::unique_ptr<CTarnwickConfiguration> m_configuration;
    std::unique_ptr<CTarnwickLanguage> m_language;
    QSplashScreen* m_splash = nullptr;
    std::unique_ptr<TarnwickStatus> m_status;
    int m_minimumSplashMs = 2000;
    bool m_configurationLoaded = false;
    bool m_cleanedUp = false;

    TarnwickEventAdapter m_events;
    CSystemTrayIcon m_tray;
    std::vector<QIcon> m_animationIcons;
    int m_busyWorkers = 0;
    bool m_optionsOpen = false;
    bool m_aboutOpen = false;
    QLabel* m_stateText = nullptr;

    int m_scannedMedia = 0;
    int m_transferredFiles = 0;
    int m_errors = 0;
    int m_lastMediaId = 0;
    bool m_exiting = false;
    int m_exitWaitMs = 5000;

    tarnwick::MediumClassifier m_classifier = tarnwick::ClassifyMount;
    std::function<void(const QString& path)> m_openTray;
    std::unique_ptr<tarnwick::VolumeWatcher> m_watcher;
    std::unique_ptr<tarnwick::AutoPlaySuppression> m_autoPlay;
    QPointer<CBrowseFolderDlg> m_manualImportDialog;

    QString m_applicationFolder;
    QString m_applicationFile;
    QString m_logFile;
    QString m_configurationFile;
    QString m_databaseFile;
    QString m_languageFolder;
    QString m_baseFolder;

    QIcon m_windowIcon;
    std::vector<QIcon> m_stateIcons;
    QLabel* m_activity = nullptr;
    QLabel* m_scannedCaption = nullptr;
    QLabel* m_transferredCaption = nullptr;
    QLabel* m_errorsCaption = nullptr;
    QLabel* m_scannedValue = nullptr;
    QLabel* m_transferredValue = nullptr;
    QLabel* m_errorsValue = nullptr;
    QPushButton* m_manualButton = nullptr;
    QPushButton* m_optionsButton = nullptr;
    QPushButton* m_helpButton = nullptr;
    CStatusListCtrl* m_statusList = nullptr;

    // Declared last: the workers post to the adapter and ask the broker, so they go first.
    std::unique_ptr<WorkerDialogBroker> m_broker;
    std::unique_ptr<MediaThreads> m_threads;
};

} // namespace tarnwick::app
