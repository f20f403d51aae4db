#pragma once
// The program's set-up before any window shows: where its files lie, the log appenders, the
// DICOM toolkit's process-wide switches and the temporary folders an earlier run abandoned.
#include <QString>

class CTarnwickConfiguration;
class DcmDicomOptions;

namespace tarnwick::app {

struct ProgramFiles {
    QString applicationFolder;
    QString applicationFile;
    QString baseFolder; // the program's data folder; AutoPlay keeps its restore file here
    QString logFile;
    QString configurationFile;
    QString databaseFile;
    QString languageFolder;
};

// The file locations, with the data folders made (a failure shows later, when a file in them
// cannot be written).
ProgramFiles PrepareProgramFiles();
// Six INFO lines naming the locations.
void LogProgramFiles(const ProgramFiles& files);
// The log file's appender (rolling by size, or daily with logmode 1) with the program's layout;
// the toolkit's loggers never below WARN, the program's logger at exactly loglevel.
void InstallLogAppenders(const QString& logFile, const CTarnwickConfiguration& configuration);
// For a start that has not read its settings yet (it waits for the running instance): the
// program's log file, appended to as it is, with the program's layout; the running instance
// keeps rolling it. Replaced by InstallLogAppenders once the start goes on.
void InstallStartLogAppender(const QString& logFile);
// One warning written into the program's log file alone, with the program's layout, by a start
// whose log is not set up yet (the console had it already).
void AppendWarningToLogFile(const QString& logFile, const QString& warning);
// The same for the error that ends such a start.
void AppendErrorToLogFile(const QString& logFile, const QString& error);
// The parser switches of the DICOM toolkit, which hold for the whole process.
void ApplyToolkitSwitches(const DcmDicomOptions& options);
// Removes the program's temporary folders a killed run left behind (logged when there were any):
// tarnwick::RemoveAbandonedPrivateTempFolders.
void RemoveAbandonedTemporaryFolders();
// Removes the temporary files ("<file>.tmp-XXXXXX") a save of the settings file left when the
// program was killed while writing it (logged when there were any): only files as the save makes
// them (XMLParser::IsSaveTemporaryFile). Every other file beside it stays: the file itself, the
// copies the program keeps and whatever the user keeps there.
void RemoveAbandonedSettingsFiles(const QString& configurationFile);

} // namespace tarnwick::app
