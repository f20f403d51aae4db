#pragma once
// Helpers of the program's tests: a temporary XDG data home per test, the program's log lines,
// a status database holding media in given states.
#include "TestSupport.h"
#include "media/WorkerDialogBroker.h"

#include <QString>
#include <QStringList>

#include <string>
#include <vector>

namespace apptest {

// Points XDG_DATA_HOME (and XDG_RUNTIME_DIR) at a fresh temporary folder for the object's life,
// keeps gsettings from writing the desktop's settings, and removes the log appenders the
// program installed before the folder goes.
class TempXdg {
public:
    TempXdg();
    ~TempXdg();
    TempXdg(const TempXdg&) = delete;
    TempXdg& operator=(const TempXdg&) = delete;

    std::string Base() const { return m_dir.path() + "/Tarnwick"; }
    std::string ConfigurationFile() const { return Base() + "/conf/tarnwick.xml"; }
    std::string DatabaseFile() const { return Base() + "/database/tarnwick.db"; }
    std::string LogFile() const { return Base() + "/log/tarnwick.log"; }
    const std::string& Path() const { return m_dir.path(); }

private:
    testsupport::TempDir m_dir;
    QByteArray m_oldData;
    QByteArray m_oldRuntime;
    QByteArray m_oldGsettings;
};

struct LogLine {
    QString level;   // "INFO", "WARN" ...
    QString message;
};
// The lines of a log file written with the program's layout.
std::vector<LogLine> ReadLogLines(const std::string& path);

// Runs one SQL statement on a database file; empty or the error.
std::string ExecSql(const std::string& path, const std::string& sql);

// A stand-in for the folder dialog, opened with open() as the broker's openers do: accepted, it
// answers folder (not recursive); anything else rejects. Deleted by its caller.
QDialog* OpenFolderAnswerDialog(const tarnwick::app::WorkerDialogBroker::AnswerFunction& answer, const QString& folder);

} // namespace apptest
