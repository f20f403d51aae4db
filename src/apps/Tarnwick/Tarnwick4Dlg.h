#pragma once
// The program's main window: start-up (file locations, logging, configuration, language, status
// database, status list, placement, toolkit switches, destination check) and the orderly exit.
#include "SystemTrayIcon.h"
#include "TarnwickEventAdapter.h"
#include "TrayMenu.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"

#include <QIcon>
#include <QRect>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QSplashScreen;
class TarnwickStatus;

namespace tarnwick::app {

class CStatusListCtrl;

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
    void SaveAndCleanup();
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

    QString m_applicationFolder;
    QString m_applicationFile;
    QString m_logFile;
    QString m_configurationFile;
    QString m_databaseFile;
    QString m_languageFolder;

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
};

} // namespace tarnwick::app
