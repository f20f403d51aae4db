#pragma once
// The status database's logger: "tarnwick.database", a child of the program logger, so its
// messages go wherever the program's go. The database log switch sets its level: on, it follows
// the program logger's level; off, only errors pass. Every failure is logged as an error; the
// switch governs the rest.
#include "TarnwickLog.h"

#include <string>

struct sqlite3;

namespace tarnwick::status {

OFLogger& DatabaseLog();
void SetDatabaseLogging(bool on);
bool IsDatabaseLogging();

// The SQLite error text of a connection, with the system's reason when a file operation failed
// ("disk I/O error (No space left on device)"). lastErrno: the thread's errno right after the
// failed call, for when SQLite kept none.
std::string ErrorText(sqlite3* db, int lastErrno = 0);

} // namespace tarnwick::status

#define DB_TRACE(msg) OFLOG_TRACE(::tarnwick::status::DatabaseLog(), msg)
#define DB_WARN(msg) OFLOG_WARN(::tarnwick::status::DatabaseLog(), msg)
#define DB_ERROR(msg) OFLOG_ERROR(::tarnwick::status::DatabaseLog(), msg)
