#pragma once
// The program's main window: it shows the counters, the activity, the status list and the
// notification-area icon, and forwards the user's commands. Media handling lives in the media
// manager it owns; the program's set-up (files, logging, toolkit switches) in ProgramSetup.
// Start-up runs the steps in order; every way out (exit command, close, session end, a second
// look after the loop) goes through one road: RequestExit / EndSession -> SaveAndCleanup.
#include "common/PlainTextLabels.h"
#include "common/ProgramSetup.h"
#include "mainwindow/SystemTrayIcon.h"
#include "mainwindow/TrayMenu.h"
#include "media/MediaManager.h"
#include "options/OptionValueCheck.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"

#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <memory>
#include <vector>

class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QSplashScreen;
class TarnwickStatus;

namespace tarnwick::app {

class CBrowseFolderDlg;
class COptionsCommand;
class CStatusListCtrl;

// Where the window goes: the configured size clipped to the work area, at the configured place,
// moved back onto the work area when it lies off its left/top (x or y 200) or right/bottom edge.
QRect PlaceWindow(const QRect& workArea, int posX, int posY, int sizeX, int sizeY);
// A text for a button or menu with its first letter as the mnemonic (Alt+letter); '&' in the
// text stays a character.
QString WithMnemonic(const QString& text);

class CTarnwick4Dlg : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* kProgramName = "Tarnwick";
    static constexpr const char* kProgramVersion = "6.2.0.0";
    // The longest wait at exit, once the window is gone, for the desktop's AutoPlay settings to
    // come back and for a tray being opened (each of those is bounded on its own as well).
    static constexpr int kBackgroundExitWaitMs = 12000;

    explicit CTarnwick4Dlg(QSplashScreen* splash = nullptr, QWidget* parent = nullptr);
    ~CTarnwick4Dlg() override;

    // The whole start-up sequence; the window is shown at its end unless it starts minimised.
    // An exit asked for before or during it (the tray's Exit, a signal, the session's end) is
    // carried out at its end instead: its box closed, no later box, the window never shown, the
    // exit road run (IsCleanedUp is then true and no event loop is needed).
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
    // A signal to end (SIGTERM, SIGINT, SIGHUP): the session's end without a question. Told
    // again while the program ends, it waits no longer for its workers, as when that wait's
    // bound runs out.
    void EndBySignal();
    // The user's save (the options): writes the configuration now, also over a file that could
    // not be loaded (it is kept beside first), which the exit would otherwise leave alone.
    bool SaveConfiguration();
    // Brings the window back when a second start asked for it: shown, raised, active, never
    // kept on top beyond the setting.
    void ActivateFromOtherInstance();

    // The shortest time the splash stays up during start-up (milliseconds).
    void SetMinimumSplashTime(int ms) { m_minimumSplashMs = ms; }

    CTarnwickConfiguration& Configuration() { return *m_configuration; }
    CTarnwickLanguage& Language() { return *m_language; }
    TarnwickStatus* Status() { return m_media->Status(); }
    CStatusListCtrl* StatusList() { return m_statusList; }
    const QString& ConfigurationFile() const { return m_files.configurationFile; }
    const QString& LogFile() const { return m_files.logFile; }
    const QString& DatabaseFile() const { return m_files.databaseFile; }
    // What the start-up says about a configuration file that could not be loaded, whose values
    // were refused, or that holds values their attributes cannot hold (sent as they stand); empty
    // when there is nothing to say. Plain text.
    QString ConfigurationProblemText() const;
    // Whether the program's end has begun (the one exit flag, the media manager's).
    bool IsCleanedUp() const { return m_media->IsEnding(); }
    // The media handling: admission, workers, watching, counters.
    CMediaManager& Media() { return *m_media; }

    void UpdateCounters();
    void UpdateTexts();
    void UpdateTrayIcon();

    // The manual import: the folder dialog, then HandleMedia with the chosen folder.
    void ManualImport();
    CBrowseFolderDlg* ManualImportDialog() const;

    CSystemTrayIcon& TrayIcon() { return m_tray; }
    bool IsAboutOpen() const { return m_aboutOpen; }
    // The notification-area menu as it would open now (the caller owns it).
    QMenu* BuildTrayMenu(QWidget* parent);
    // Carries out a command of the notification-area menu, the buttons or the counter menu.
    void ExecuteCommand(int command);
    // The options command: the password when one is stored, then the sheet over the window.
    void ShowOptions();
    // The options sheet's OK or Apply wrote its pages into the configuration: it is saved, and
    // texts, logging, window look, toolkit switches, detection and AutoPlay follow it; with
    // refresh (a language loaded, the database reset) the status list is set up again. Workers
    // keep the copies they started with; the next medium takes the new settings.
    void ApplyOptions(bool refresh);
    // The options command (null until the options were first asked for).
    COptionsCommand* OptionsCommand() const { return m_options; }
    // The window's own menu of the program's commands (Options, About, Help), behind the menu
    // button and in the window's context menu; filled when it opens.
    QMenu* CommandMenu() const { return m_commandMenu; }
    // Shows or hides the window from the notification area (a click on the icon, "Show"/"Hide").
    void ToggleTray();

signals:
    // The exit has begun (asked for during the start-up, or the first SaveAndCleanup): the
    // program no longer takes anything on that needs it to run on, such as a later start's
    // request to show the window.
    void exitBegun();

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // Whether an exit may go on: asks first while media are being imported.
    bool ExitConfirmed();
    // An exit asked for before the start-up ended is noted for its end (true); false once the
    // program runs.
    bool DeferExitDuringStartup();
    // Ends the application's event loop, also when asked again after the exit road has run;
    // not from inside that road's waits (its caller ends the loop once they are over).
    void QuitEventLoop();
    void BuildWidgets();
    void Announce(const QString& text);
    void InitStatusList();
    void PlaceOnScreen();
    void ApplyWindowLook();
    // The width the window needs so the status list shows its columns without a sideways bar.
    int StatusListWidth() const;
    // The window's place and size into the configuration (not while minimised or maximised).
    void RecordGeometry();
    bool WriteConfiguration();
    // A warning box during start-up, in front of the splash.
    void ShowStartupWarning(const QString& text);
    void ReportConfigurationProblems();
    void verifyConfiguration();
    // Warns in the log and in a box about rules and defaults that name a station that does not exist.
    void ReportDanglingStationReferences();
    void ShowHelp();
    void ShowAbout();
    void FillCommandMenu(QMenu* menu);
    void ConnectMedia();
    void OnStoppingWorkers();

    // First: every label the program shows, its own and its dialogs', is plain text.
    PlainTextLabels m_plainTextLabels;
    std::unique_ptr<CTarnwickConfiguration> m_configuration;
    std::unique_ptr<CTarnwickLanguage> m_language;
    QSplashScreen* m_splash = nullptr;
    int m_minimumSplashMs = 2000;
    bool m_configurationLoaded = false;
    // The stored values that break their attributes and where they are changed, found once at
    // the start.
    StoredValueReport m_storedValueFaults;
    // No configuration file existed at start: the window gets a size that shows the list.
    bool m_firstStart = false;
    // The user saved the settings in this run (a file that failed to load is written over then).
    bool m_userSaved = false;
    // The start-up has ended with the window up: an exit is carried out at once.
    bool m_running = false;
    // An exit was asked for before that: the start-up ends with it.
    bool m_exitDuringStartup = false;
    // The exit road (SaveAndCleanup) has run to its end.
    bool m_exitDone = false;
    ProgramFiles m_files;

    CSystemTrayIcon m_tray;
    std::vector<QIcon> m_animationIcons;
    COptionsCommand* m_options = nullptr; // a child: the options command, made on first use
    bool m_aboutOpen = false;
    QLabel* m_stateText = nullptr;
    QPointer<CBrowseFolderDlg> m_manualImportDialog;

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
    QToolButton* m_menuButton = nullptr;
    QMenu* m_commandMenu = nullptr;
    CStatusListCtrl* m_statusList = nullptr;

    // Declared last: its workers post to it and its dialogs read the language, so it goes first.
    std::unique_ptr<CMediaManager> m_media;
};

} // namespace tarnwick::app
