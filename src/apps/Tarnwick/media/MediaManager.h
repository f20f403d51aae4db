#pragma once
// The program's handling of media, without a widget: admission of a medium (its id and status
// row, the configuration check), the workers that carry the media, the broker through which they
// ask the user, the watching for new media and the desktop's AutoPlay, the counters and the
// stopping of the workers at exit. The main window shows what it reports and forwards the user's
// commands; tests drive it without building a window. Lives on the GUI thread.
//
// The road of a medium: the volume watcher's thread reports a mount (queued) -> OnMediumArrived
// -> HandleMedia writes the row and starts a worker -> the worker posts to the event adapter
// (queued) -> mediumChanged -> the status list model re-reads the row.
#include "media/TarnwickEventAdapter.h"

#include "MediumClassifier.h"
#include "VolumeWatcher.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class CTarnwickConfiguration;
class CTarnwickLanguage;
class TarnwickStatus;

namespace tarnwick {
class AutoPlaySuppression;
}

namespace tarnwick::app {

class MediaThreads;
class WizardSettingsSink;
class WorkerDialogBroker;

class CMediaManager : public QObject {
    Q_OBJECT
public:
    // The configuration and the language (not owned) are the program's live ones; they must
    // outlive the manager. Workers get copies of them when they start.
    CMediaManager(CTarnwickConfiguration* configuration, CTarnwickLanguage* language, QObject* parent = nullptr);
    // Stops the watching and waits for the workers (see MediaThreads).
    ~CMediaManager() override;

    // Opens the main status database and reads the last media id from it.
    void OpenDatabase(const QString& databaseFile);
    // Why the status database was refused at the start; empty when it is in use.
    const QString& DatabaseRefusal() const { return m_databaseRefusal; }
    // Marks FAILED the media an earlier run left in a running state; before any worker runs.
    void FailAbandonedMedia();
    TarnwickStatus* Status() { return m_status.get(); }
    const QString& DatabaseFile() const { return m_databaseFile; }

    // The first look at the mounts, taken as early as the program starts (before the splash and
    // the window): a medium mounted after it and before StartWatching is handled then, not taken
    // for one that was there before. The watcher is the manager's from now on; without one
    // StartWatching takes its own look.
    void AdoptWatcher(std::unique_ptr<tarnwick::VolumeWatcher> watcher);
    // The same look for a manager that already exists (tests).
    void TakeMountBaseline();
    // Values a crashed run left changed in the desktop's AutoPlay come back; then watching and
    // AutoPlay follow the settings. stateFolder keeps what must be restored. The desktop's tool
    // runs off the window thread.
    void StartWatching(const QString& stateFolder);
    // The watching for new media and the desktop's AutoPlay follow the configuration
    // (detectusb, detectcd, suppressautorun): at start-up and after the options.
    void ApplyDetectionSettings();
    bool IsWatchingMedia() const;

    // Admits one medium: a new media id and status row, the configuration check (a medium that
    // cannot be sent is FAILED at once), then a worker of its own.
    void HandleMedia(const QString& path, bool recursive, bool openFolderDialog, bool isCD);
    // A medium the volume watcher reported, handled when detection of its kind is on.
    void OnMediumArrived(const tarnwick::MediumArrival& medium);
    // A medium moved to another mount point: the same medium, no second worker.
    void OnMediumMoved(const tarnwick::MediumMove& move);
    // Sets a medium's stop flag and closes its open dialog; nothing when it has no worker.
    void RequestStop(int mediaId);
    // Whether a medium's worker thread still runs (the status list asks before offering stop).
    bool IsWorkerRunning(int mediaId) const;
    // Entries still in the worker array.
    int RunningWorkers() const;
    // Worker threads not yet freed, ended ones whose thread is still leaving included.
    int WorkerThreads() const;
    int LastMediaId() const { return m_lastMediaId; }
    // The last media id read again from the database (after its reset), never below an id
    // that a worker still holds.
    void ReloadLastMediaId();

    int BusyWorkers() const { return m_busyWorkers; }
    int ScannedMedia() const { return m_scannedMedia; }
    int TransferredFiles() const { return m_transferredFiles; }
    int Errors() const { return m_errors; }
    void ResetCounters();

    // The program's end, once: the watching stops, AutoPlay comes back, running workers are
    // stopped (their dialogs closed) and waited for, at most the exit wait, with the window
    // painting meanwhile; a medium left in a running state is marked FAILED; the database closes.
    // From its start no medium is admitted any more.
    void Shutdown();
    // The program was told again to end while it ends: the wait for the workers ends now (or
    // is not begun), as when its bound ran out.
    void StopWaitingForWorkers();
    // Whether the end has begun: the program's one exit flag.
    bool IsEnding() const { return m_ending; }
    // The media whose worker thread still runs (after Shutdown: the workers that did not end
    // within the exit wait, which the program then ends without).
    std::vector<int> UnfinishedWorkers() const;

    // Waits, bounded, for what still runs off the window thread at exit (AutoPlay restored, a
    // tray being opened); for after the window has gone. True when nothing was left.
    bool WaitForBackgroundWork(int msecs);

    // Replaceable in tests: what a mount is, and how a tray is opened (empty: the platform's).
    void SetMediumClassifier(tarnwick::MediumClassifier classifier);
    void SetOpenTray(std::function<void(const QString& path)> openTray) { m_openTray = std::move(openTray); }
    // The longest wait for the workers at exit before their media are marked FAILED.
    void SetExitWaitTime(int ms) { m_exitWaitMs = ms; }

    WorkerDialogBroker* DialogBroker() { return m_broker.get(); }
    AutoPlaySuppression* AutoPlay() { return m_autoPlay.get(); }
    // The object workers, dialogs and a second instance post their messages to.
    TarnwickEventAdapter* Events() { return &m_events; }

signals:
    // A medium was admitted (its row is to be read now) or changed (re-read soon).
    void mediumAdded(int mediaId);
    void mediumChanged(int mediaId);
    void countersChanged(int scannedMedia, int transferredFiles, int errors);
    // The number of busy workers changed (an icon animates while it is above 0).
    void busyChanged(int busyWorkers);
    // Shutdown is about to stop running workers: the window says so and takes no new commands.
    void stoppingWorkers();

private:
    void OnWorkerEnded(int mediaId);
    void OpenTray(const QString& path);
    void StopWorkersForExit();
    void EmitCounters();
    void ConnectWatcher();

    CTarnwickConfiguration* m_configuration;
    CTarnwickLanguage* m_language;
    std::unique_ptr<TarnwickStatus> m_status;
    QString m_databaseFile;
    QString m_databaseRefusal;

    TarnwickEventAdapter m_events;
    int m_busyWorkers = 0;
    int m_scannedMedia = 0;
    int m_transferredFiles = 0;
    int m_errors = 0;
    int m_lastMediaId = 0;
    bool m_ending = false;
    int m_exitWaitMs = 5000;

    tarnwick::MediumClassifier m_classifier = tarnwick::ClassifyMount;
    std::function<void(const QString& path)> m_openTray;
    std::unique_ptr<tarnwick::VolumeWatcher> m_watcher;
    std::unique_ptr<tarnwick::AutoPlaySuppression> m_autoPlay;

    // The wizards' way into the live configuration; goes after the broker that closes them.
    std::unique_ptr<WizardSettingsSink> m_wizardSink;
    // Declared last: the workers post to the adapter and ask the broker, so they go first.
    std::unique_ptr<WorkerDialogBroker> m_broker;
    std::unique_ptr<MediaThreads> m_threads;
};

} // namespace tarnwick::app
