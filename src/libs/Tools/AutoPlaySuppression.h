#pragma once
// While the program runs with the option on, the desktop does not open new media on its own
// (no file manager window, no prompt or autostart), so the program alone reacts to an
// inserted disc or stick. On GNOME and the desktops that share its settings this means two
// keys of org.gnome.desktop.media-handling, changed through the gsettings tool; the user's own
// values come back when the suppression ends. Until then they wait in a small file in the
// program's data folder, so that a run that never restored them (a crash, a kill) has them put
// back at the next start.
//
// Each operation runs the desktop's tool a few times and may take seconds on a busy desktop: the
// window thread uses the ...Async forms, which run on a thread of this object (one operation after
// another, in the order called) and call back on the window's thread. Every operation ends within
// its time limit; what did not finish by then counts as failed.
#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace tarnwick {

class AutoPlaySuppression {
public:
    // The time limit of one operation, all its calls of the desktop's tool together.
    static constexpr int kOperationMs = 10000;

    // stateFolder: the program's data folder (made when needed).
    explicit AutoPlaySuppression(QString stateFolder, int operationMs = kOperationMs);
    // Waits for the operations still queued, then restores what Suppress changed (each within the
    // time limit): call RestoreAsync first where the window thread must not wait.
    ~AutoPlaySuppression();
    AutoPlaySuppression(const AutoPlaySuppression&) = delete;
    AutoPlaySuppression& operator=(const AutoPlaySuppression&) = delete;

    // Puts back the user's values that an earlier run left in the data folder. Call once at
    // start-up, whether the option is on or not.
    void RestoreLeftOver();
    // Turns the automatic opening of new media off. False when it could not be done (no gsettings,
    // no schema, the tool failed or did not answer in time); the warning "Failed to disable
    // Autorun/Autoplay" is then logged, once for the life of this object. Does nothing while
    // already suppressed.
    bool Suppress();
    // Puts back the user's values; a value the user changed meanwhile stays as the user set
    // it. Nothing when not suppressed.
    void Restore();
    bool IsSuppressed() const { return m_suppressed; }

    // The same for the window thread: each returns at once; done is called on context's thread
    // when the operation has ended, unless context is gone by then. Call on context's thread;
    // done may be empty.
    void RestoreLeftOverAsync(QObject* context, std::function<void()> done = {});
    void SuppressAsync(QObject* context, std::function<void(bool suppressed)> done = {});
    void RestoreAsync(QObject* context, std::function<void()> done = {});
    // Waits up to msecs for the operations started with the forms above; true when none is left.
    // For the program's exit once its window is gone, and for tests.
    bool WaitForPending(int msecs);

    // The file that keeps the user's values while suppressed.
    QString StateFile() const;

    struct SavedValue {
        QString schema;
        QString key;
        QString value;
    };

private:
    // Restores the saved values and removes the file when all went back.
    void RestoreValues(const std::vector<SavedValue>& values);
    std::vector<SavedValue> ReadStateFile() const;
    bool WriteStateFile(const std::vector<SavedValue>& values) const;

    bool SuppressLocked();
    void RestoreLocked();
    void Warn();

    QString m_stateFolder;
    int m_operationMs;
    std::mutex m_operation; // one operation at a time, from whichever thread
    std::vector<SavedValue> m_saved;
    std::atomic<bool> m_suppressed{false};
    bool m_warned = false;
    QThreadPool m_pool; // the thread of the ...Async forms
};

} // namespace tarnwick
