#pragma once
// While the program runs with the option on, the desktop does not open new media on its own
// (no file manager window, no prompt or autostart), so the program alone reacts to an
// inserted disc or stick. On GNOME and the desktops that share its settings this means two
// keys of org.gnome.desktop.media-handling, changed through the gsettings tool; the user's own
// values come back when the suppression ends. Until then they wait in a small file in the
// program's data folder, so that a run that never restored them (a crash, a kill) has them put
// back at the next start.
#include <QString>

#include <vector>

namespace tarnwick {

class AutoPlaySuppression {
public:
    // stateFolder: the program's data folder (made when needed).
    explicit AutoPlaySuppression(QString stateFolder);
    // Restores what Suppress changed.
    ~AutoPlaySuppression();
    AutoPlaySuppression(const AutoPlaySuppression&) = delete;
    AutoPlaySuppression& operator=(const AutoPlaySuppression&) = delete;

    // Puts back the user's values that an earlier run left in the data folder. Call once at
    // start-up, whether the option is on or not.
    void RestoreLeftOver();
    // Turns the automatic opening of new media off. False when the desktop has no such
    // setting (no gsettings, no schema); the warning "Failed to disable Autorun/Autoplay" is
    // then logged, once for the life of this object. Does nothing while already suppressed.
    bool Suppress();
    // Puts back the user's values; a value the user changed meanwhile stays as the user set
    // it. Nothing when not suppressed.
    void Restore();
    bool IsSuppressed() const { return m_suppressed; }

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

    QString m_stateFolder;
    std::vector<SavedValue> m_saved;
    bool m_suppressed = false;
    bool m_warned = false;
};

} // namespace tarnwick
