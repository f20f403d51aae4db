#pragma once
// What the three parts of TarnwickStatus share: the handle's write state and the text rules.
#include "SqliteConnection.h"
#include "StatusLog.h"
#include "StatusWriteQueue.h"
#include "TarnwickStatus.h"

#include <QString>

#include <memory>
#include <string>

struct TarnwickStatus::WriteState {
    // The handle's write connection; empty until the first write after Initialize.
    tarnwick::sqlite::Connection writer;
    // The file's write queue, shared with every handle of this process on the same file; null
    // before Initialize and after a failed one.
    std::shared_ptr<tarnwick::status::WriteQueue> queue;
};

namespace tarnwick::status {

// Texts other than paths: at most 65,535 bytes of UTF-8. The columns are TEXT without a limit;
// this is far beyond any conformant value (a three-group name in a multi-byte character set
// takes about a thousand bytes at most) and only keeps a broken medium's megabytes of one
// value out of the file and out of the window that shows it.
inline constexpr int kTextBytes = 65536;

// How long Initialize and ResetDatabase wait for a file that another connection writes to.
inline constexpr int kMaintenanceWaitMs = 5000;
// How long a read waits out a moment in which the file cannot be read (another connection
// recovering the log or removing it as it closes) before it fails.
inline constexpr int kReadWaitMs = 250;

// The UTF-8 form of text; false for a text with a lone surrogate, which has none.
bool ToUtf8(const QString& text, std::string& utf8);
// The same within limit bytes (terminator counted); false, with an error line naming the
// column, when the text does not fit: a shortened UID would be a wrong record.
bool ToLimitedUtf8(const QString& text, int limit, const char* what, std::string& utf8);
// The longest start of text whose UTF-8 form fits into size bytes with its terminator, never
// splitting a surrogate pair.
QString FitToUtf8(const QString& text, int size);

// Runs a kept statement on the write connection; a failure other than a busy file is logged.
int RunLogged(sqlite::Connection& db, const char* sql, const sqlite::Values& values = {});

// The highest media id registered by this process per database file. A reset empties the media
// table while workers may still be recording their media; the id counter re-seeded from the
// table must not hand those ids out again.
void RaiseRegisteredMediaId(const std::string& path, int mediaId);
int HighestRegisteredMediaId(const std::string& path);

} // namespace tarnwick::status
