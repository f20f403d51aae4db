#pragma once
// What the advanced features page decides, apart from its widgets: the values it edits, which
// controls each state enables, the log-level entries, and the reset of the status database.
#include <QString>
#include <QStringList>

#include <functional>

class CTarnwickConfiguration;

namespace tarnwick::app {

struct OptionsContext;

// The ranges of the log files' size (bytes) and count that the page accepts: what the
// configuration file takes back (a smaller size would be lost at the next start).
constexpr int kLogMaxSizeMin = 204800;
constexpr int kLogMaxSizeMax = 2147483647;
constexpr int kLogMaxCountMin = 1;
constexpr int kLogMaxCountMax = 9999;

// The fixed entries of the log-mode and log-level lists (the logger's own names, not texts).
QStringList LogModeEntries();
QStringList LogLevelEntries();
// The entry of a stored log level (0, 10000 ... 60000), or -1 for any other value.
int LogLevelIndex(int logLevel);
// The log level to store: 10000 times the entry, or the stored value when no entry is chosen.
int LogLevelValue(int index, int storedLogLevel);

struct AdvancedValues {
    bool insertDisclaimer = false;
    int disclaimerType = -1; // 0 first image, 1 burnt in, -1 no radio chosen
    bool modifyAttributes = false;
    int logMode = 0;         // 0 rolling, 1 daily
    int logLevelIndex = -1;  // an entry of LogLevelEntries(), -1 none
    int logMaxSize = 10485760;
    int logMaxCount = 1;
    bool logDatabase = false;
};

struct AdvancedEnabling {
    bool logMaxSize = false; // daily logs are not cut by size
    bool disclaimerType = false;
    bool configureDisclaimer = false;
    bool configureAttributes = false;
};
AdvancedEnabling ComputeAdvancedEnabling(const AdvancedValues& values);

// The values as stored; the page shows those outside its ranges as they are.
AdvancedValues LoadAdvancedValues(const CTarnwickConfiguration& configuration);
void StoreAdvancedValues(const AdvancedValues& values, CTarnwickConfiguration& configuration);

// The reset of the status database as the page runs it.
enum class DatabaseResetResult {
    Done,       // every table emptied; the list must be set up again
    Declined,   // the user answered No
    MediaBusy,  // media are being imported: their rows must stay
    NoDatabase, // no status database to reset
    Failed,     // the database refused; nothing was deleted
};
// Asks first (ask() true for Yes); refuses while media are being imported, looked at before
// the question and again after it, since a medium may arrive while the question is open (an
// unset mediaBusy counts as busy: who cannot tell must not delete). The media-id counter is not
// lowered: the status database keeps handing out ids above every one this process registered.
// Sets context.refresh when the reset was done.
DatabaseResetResult ResetStatusDatabase(OptionsContext& context, const std::function<bool()>& ask);

} // namespace tarnwick::app
