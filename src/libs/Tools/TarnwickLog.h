#pragma once
// The program logger "tarnwick" on the toolkit's logger. Every message goes through these
// macros so it carries the function signature, source file and line. Values that come from
// outside (peers, files, media) are always streamed as arguments, never used as a format.
#include <dcmtk/oflog/oflog.h>

#include <QString>
#include <ostream>

namespace tarnwick {

// The program logger; created on first use, shared by every thread (oflog is thread-safe).
OFLogger& Log();

// Name of the program logger, also used by the logging set-up of the main window.
inline constexpr const char* kLoggerName = "tarnwick";

} // namespace tarnwick

// Lets log statements stream wide texts directly: UTF-8, never the C locale.
std::ostream& operator<<(std::ostream& os, const QString& text);

#define TW_TRACE(msg) OFLOG_TRACE(::tarnwick::Log(), msg)
#define TW_DEBUG(msg) OFLOG_DEBUG(::tarnwick::Log(), msg)
#define TW_INFO(msg) OFLOG_INFO(::tarnwick::Log(), msg)
#define TW_WARN(msg) OFLOG_WARN(::tarnwick::Log(), msg)
#define TW_ERROR(msg) OFLOG_ERROR(::tarnwick::Log(), msg)
#define TW_FATAL(msg) OFLOG_FATAL(::tarnwick::Log(), msg)
