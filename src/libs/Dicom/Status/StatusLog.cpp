/*
 * Holds the database logger, made once on first use, whose level doubles as the on/off switch for
 * database logging. Also builds SQLite error texts that carry the system's reason for file
 * failures.
 */
#include "StatusLog.h"

#include <sqlite3.h>

#include <cstring>

namespace tarnwick::status {

OFLogger& DatabaseLog()
{
    // A function-local static is initialised once, so the starting level of error is set only on
    // first use and never overrides a later switch.
    static OFLogger logger = [] {
        OFLogger child = OFLog::getLogger((std::string(kLoggerName) + ".database").c_str());
        child.setLogLevel(dcmtk::log4cplus::ERROR_LOG_LEVEL); // off at process start
        return child;
    }();
    return logger;
}

void SetDatabaseLogging(bool on)
{
    DatabaseLog().setLogLevel(on ? dcmtk::log4cplus::NOT_SET_LOG_LEVEL : dcmtk::log4cplus::ERROR_LOG_LEVEL);
}

bool IsDatabaseLogging()
{
    // The switch is read back from the level itself; no separate flag is kept.
    return DatabaseLog().getLogLevel() != dcmtk::log4cplus::ERROR_LOG_LEVEL;
}

std::string ErrorText(sqlite3* db, int lastErrno)
{
    if (db == nullptr)
        return "no connection";
    std::string text = sqlite3_errmsg(db);
    // The low byte of an extended code is its primary code: SQLITE_IOERR_WRITE (778) & 0xff gives
    // SQLITE_IOERR (10).
    const int primary = sqlite3_extended_errcode(db) & 0xff;
    const int system = sqlite3_system_errno(db) != 0 ? sqlite3_system_errno(db) : lastErrno;
    const bool fileError = primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN ||
                           primary == SQLITE_READONLY || primary == SQLITE_PERM;
    if (fileError && system != 0) {
        char buffer[256] = {};
        // The GNU form returns the text, which may or may not be the buffer.
        text += std::string(" (") + strerror_r(system, buffer, sizeof buffer) + ")";
    }
    return text;
}

} // namespace tarnwick::status
