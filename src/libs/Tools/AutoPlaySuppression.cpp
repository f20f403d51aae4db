/*
 * Turns off the desktop's automatic handling of new media by setting two GNOME media-handling keys
 * through gsettings, and later puts the user's own values back. Every public operation takes
 * m_operation, sets this thread's deadline, and then works through the Locked helpers, so direct
 * calls and the Async forms queued on the one-thread pool never overlap. Suppress merges the keys'
 * current values into what the state file already holds and writes that file before it changes any
 * key. Restore and RestoreLeftOver hand the kept values to RestoreValues, which deletes the file
 * only when every value was dealt with, so values left after a crash are still there for the next
 * start.
 */
#include "AutoPlaySuppression.h"

#include "BackgroundCall.h"
#include "TarnwickLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <optional>

namespace tarnwick {

namespace {

// One managed key; suppressed is compared as text with the trimmed output of gsettings get.
struct DesktopSetting {
    const char* schema;
    const char* key;
    const char* suppressed; // the value while the program runs
};

// The file manager opens a window for every automounted medium, and may prompt or start
// programs from it.
constexpr DesktopSetting kSettings[] = {
    {"org.gnome.desktop.media-handling", "automount-open", "false"},
    {"org.gnome.desktop.media-handling", "autorun-never", "true"},
};

// Returns the kSettings entry for schema and key, or null. Lines in the state file and kept values
// that name any other key are rejected through it, so only these keys are ever written back.
const DesktopSetting* FindSetting(const QString& schema, const QString& key)
{
    for (const DesktopSetting& setting : kSettings) {
        if (schema == QLatin1String(setting.schema) && key == QLatin1String(setting.key))
            return &setting;
    }
    return nullptr;
}

// Only the exact texts pass. Output from gsettings is trimmed before this check, so a trailing
// newline does not matter.
bool IsBoolean(const QString& value)
{
    return value == QLatin1String("true") || value == QLatin1String("false");
}

// The end of the operation under way; every call of the tool ends by then. Only one operation runs
// at a time (the object's lock), and each sets it first.
thread_local QDeadlineTimer t_deadline;

// Runs gsettings; its standard output, or nothing when it is missing, fails or does not finish
// before the operation's deadline.
std::optional<QString> RunGsettings(const QStringList& arguments)
{
    // The tool is looked up on every call; when it cannot be found, both Get and Set report
    // failure.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (tool.isEmpty())
        return std::nullopt;
    // Once an operation's deadline has passed, each later call returns at once without starting a
    // process.
    if (t_deadline.hasExpired()) {
        TW_DEBUG("gsettings not run, out of time: " << arguments.join(QLatin1Char(' ')));
        return std::nullopt;
    }
    QProcess process;
    process.start(tool, arguments);
    // Waits only for the time the operation has left, but at least 1 ms, because a negative value
    // would make waitForFinished wait without limit. For example, with a 10000 ms limit and 9996
    // ms already used, it waits 4 ms.
    if (!process.waitForFinished(static_cast<int>(std::max<qint64>(1, t_deadline.remainingTime())))) {
        // The killed process is waited for before the QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        TW_DEBUG("gsettings did not finish in time: " << arguments.join(QLatin1Char(' ')));
        return std::nullopt;
    }
    // A crash or a nonzero exit code counts as failure; stderr only goes to the trace log.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        TW_TRACE("gsettings " << arguments.join(QLatin1Char(' ')) << " failed: "
                              << QString::fromUtf8(process.readAllStandardError()).trimmed());
        return std::nullopt;
    }
    return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

// Any answer other than true or false counts as unreadable, the same as a missing schema or key.
std::optional<QString> Get(const QString& schema, const QString& key)
{
    const std::optional<QString> value = RunGsettings({QStringLiteral("get"), schema, key});
    if (!value || !IsBoolean(*value))
        return std::nullopt;
    return value;
}

// Success means only that gsettings exited with 0 in time; its output is ignored.
bool Set(const QString& schema, const QString& key, const QString& value)
{
    return RunGsettings({QStringLiteral("set"), schema, key, value}).has_value();
}

} // namespace

AutoPlaySuppression::AutoPlaySuppression(QString stateFolder, int operationMs)
    : m_stateFolder(std::move(stateFolder)), m_operationMs(operationMs)
{
    m_pool.setMaxThreadCount(1); // operations in the order they were asked for
}

// Waits for the queued work first, so that Restore sees the final m_suppressed. It then restores
// on this thread under a fresh deadline.
AutoPlaySuppression::~AutoPlaySuppression()
{
    m_pool.waitForDone();
    Restore();
}

// Wraps the void done into the bool callback that RunThenCallBack expects and ignores the bool. An
// empty done stays empty, so no watcher is created.
void AutoPlaySuppression::RestoreLeftOverAsync(QObject* context, std::function<void()> done)
{
    RunThenCallBack<bool>(m_pool, context, [this] { RestoreLeftOver(); return true; },
                          done ? std::function<void(bool)>([done = std::move(done)](bool) { done(); })
                               : std::function<void(bool)>());
}

void AutoPlaySuppression::SuppressAsync(QObject* context, std::function<void(bool)> done)
{
    RunThenCallBack<bool>(m_pool, context, [this] { return Suppress(); }, std::move(done));
}

void AutoPlaySuppression::RestoreAsync(QObject* context, std::function<void()> done)
{
    RunThenCallBack<bool>(m_pool, context, [this] { Restore(); return true; },
                          done ? std::function<void(bool)>([done = std::move(done)](bool) { done(); })
                               : std::function<void(bool)>());
}

bool AutoPlaySuppression::WaitForPending(int msecs)
{
    return m_pool.waitForDone(msecs);
}

// Called only from SuppressLocked, under m_operation, which is what makes the plain bool enough.
void AutoPlaySuppression::Warn()
{
    if (!m_warned)
        TW_WARN("Failed to disable Autorun/Autoplay");
    m_warned = true;
}

QString AutoPlaySuppression::StateFile() const
{
    return m_stateFolder + QStringLiteral("/autoplay-restore");
}

void AutoPlaySuppression::RestoreLeftOver()
{
    std::lock_guard<std::mutex> lock(m_operation);
    // The deadline is set before the first gsettings call; every public operation starts a fresh
    // one.
    t_deadline = QDeadlineTimer(m_operationMs);
    // Skipped while this object is suppressing: the file then holds this run's kept values, and
    // restoring them would undo the suppression.
    if (m_suppressed || !QFile::exists(StateFile()))
        return;
    TW_INFO("Restoring the desktop's handling of new media left off by an earlier run");
    RestoreValues(ReadStateFile());
}

bool AutoPlaySuppression::Suppress()
{
    std::lock_guard<std::mutex> lock(m_operation);
    t_deadline = QDeadlineTimer(m_operationMs);
    return SuppressLocked();
}

// The caller holds m_operation and has already set the deadline.
bool AutoPlaySuppression::SuppressLocked()
{
    if (m_suppressed)
        return true;
    // Values an earlier run left behind are the user's: what the desktop holds now is ours.
    std::vector<SavedValue> saved = ReadStateFile();
    // Only keys not already at their suppressed value are collected here; those are exactly the
    // ones that also went into saved.
    std::vector<const DesktopSetting*> toChange;
    bool available = false;
    for (const DesktopSetting& setting : kSettings) {
        const QString schema = QLatin1String(setting.schema);
        const QString key = QLatin1String(setting.key);
        const std::optional<QString> current = Get(schema, key);
        if (!current)
            continue;
        // True as soon as any key can be read; it is false only when gsettings, the schema or both
        // keys are unavailable.
        available = true;
        // A key that already has the suppressed value is neither kept nor changed, so a later
        // restore leaves it as it is.
        if (*current == QLatin1String(setting.suppressed))
            continue;
        // Not ours: the user's latest choice, newer than anything an earlier run kept.
        auto known = std::find_if(saved.begin(), saved.end(), [&](const SavedValue& value) {
            return value.schema == schema && value.key == key;
        });
        // For example, the file holds automount-open true and the desktop now reads true: the
        // entry keeps true and the key is queued to be set to false.
        if (known != saved.end())
            known->value = *current;
        else
            saved.push_back({schema, key, *current});
        toChange.push_back(&setting);
    }
    if (!available) {
        Warn();
        return false;
    }
    // The user's values are on disk before anything changes, so a crash cannot lose them.
    if (!saved.empty() && !WriteStateFile(saved)) {
        TW_ERROR("Cannot keep the desktop's media settings in " << StateFile()
                                                                << "; automatic opening of new media stays on");
        Warn();
        return false;
    }
    bool complete = true;
    for (const DesktopSetting* setting : toChange) {
        if (Set(QLatin1String(setting->schema), QLatin1String(setting->key), QLatin1String(setting->suppressed))) {
            TW_TRACE("Desktop setting " << setting->schema << " " << setting->key << " set to " << setting->suppressed);
        } else {
            TW_ERROR("Cannot change the desktop setting " << setting->schema << " " << setting->key);
            complete = false;
        }
    }
    // These are set even after a failed Set, so that RestoreLocked below has something to undo.
    m_saved = std::move(saved);
    m_suppressed = true;
    if (!complete) {
        // Half suppressed helps nobody: what did change goes back now (or, out of time, at the
        // next start through the kept values).
        Warn();
        RestoreLocked();
    }
    return complete;
}

void AutoPlaySuppression::Restore()
{
    std::lock_guard<std::mutex> lock(m_operation);
    t_deadline = QDeadlineTimer(m_operationMs);
    RestoreLocked();
}

void AutoPlaySuppression::RestoreLocked()
{
    // m_suppressed is cleared before restoring, so a restore that fails is not tried again in this
    // run; the file stays on disk for the next start.
    if (!m_suppressed)
        return;
    m_suppressed = false;
    RestoreValues(m_saved);
    m_saved.clear();
}

// A value whose key is unknown or cannot be read counts as incomplete and keeps the file. A key no
// longer at its suppressed value is skipped but still counts as done.
void AutoPlaySuppression::RestoreValues(const std::vector<SavedValue>& values)
{
    bool complete = true;
    for (const SavedValue& saved : values) {
        const DesktopSetting* setting = FindSetting(saved.schema, saved.key);
        const std::optional<QString> current = Get(saved.schema, saved.key);
        if (setting == nullptr || !current) {
            complete = false;
            continue;
        }
        // The user changed it meanwhile: that choice stands.
        if (*current != QLatin1String(setting->suppressed))
            continue;
        if (Set(saved.schema, saved.key, saved.value)) {
            TW_TRACE("Desktop setting " << saved.schema << " " << saved.key << " restored to " << saved.value);
        } else {
            TW_ERROR("Cannot restore the desktop setting " << saved.schema << " " << saved.key << " to "
                                                          << saved.value);
            complete = false;
        }
    }
    // The result of the removal is not checked.
    if (complete)
        QFile::remove(StateFile());
}

// A missing or unreadable file yields no values; only the first 4096 bytes are read.
std::vector<AutoPlaySuppression::SavedValue> AutoPlaySuppression::ReadStateFile() const
{
    std::vector<SavedValue> values;
    QFile file(StateFile());
    if (!file.open(QIODevice::ReadOnly))
        return values;
    // A damaged file yields only the lines that name one of our settings and a boolean.
    for (const QByteArray& line : file.read(4096).split('\n')) {
        // Runs of spaces count as one separator, so "schema  key true" still gives three fields.
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (fields.size() != 3 || FindSetting(fields[0], fields[1]) == nullptr || !IsBoolean(fields[2]))
            continue;
        // The first line for a key wins; later lines naming the same key are dropped.
        bool duplicate = false;
        for (const SavedValue& value : values)
            duplicate = duplicate || (value.schema == fields[0] && value.key == fields[1]);
        if (!duplicate)
            values.push_back({fields[0], fields[1], fields[2]});
    }
    return values;
}

// QSaveFile writes to a temporary file and replaces the old one only on commit, so an interrupted
// write leaves the previous file. The method is false when the folder cannot be made or open or
// commit fails.
bool AutoPlaySuppression::WriteStateFile(const std::vector<SavedValue>& values) const
{
    if (!QDir().mkpath(m_stateFolder))
        return false;
    QSaveFile file(StateFile());
    if (!file.open(QIODevice::WriteOnly))
        return false;
    for (const SavedValue& value : values)
        file.write((value.schema + QLatin1Char(' ') + value.key + QLatin1Char(' ') + value.value + QLatin1Char('\n')).toUtf8());
    return file.commit();
}

} // namespace tarnwick
