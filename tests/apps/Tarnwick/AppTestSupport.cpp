#include "AppTestSupport.h"

#include <QDialog>

#include <dcmtk/oflog/logger.h>
#include <sqlite3.h>

#include <QRegularExpression>

namespace apptest {

TempXdg::TempXdg()
    : m_oldData(qgetenv("XDG_DATA_HOME")), m_oldRuntime(qgetenv("XDG_RUNTIME_DIR")),
      m_oldGsettings(qgetenv("GSETTINGS_BACKEND"))
{
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_dir.path()));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_dir.path()));
    // The program's AutoPlay switch must not change the desktop settings of whoever runs the
    // tests: each gsettings call keeps its values in memory only.
    qputenv("GSETTINGS_BACKEND", "memory");
}

TempXdg::~TempXdg()
{
    dcmtk::log4cplus::Logger::getRoot().removeAllAppenders();
    auto restore = [](const char* name, const QByteArray& value) {
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("XDG_DATA_HOME", m_oldData);
    restore("XDG_RUNTIME_DIR", m_oldRuntime);
    restore("GSETTINGS_BACKEND", m_oldGsettings);
}

std::vector<LogLine> ReadLogLines(const std::string& path)
{
    // "%D{%y%m%d:%H%M%S%q} %6p  %m%n"
    static const QRegularExpression line(QStringLiteral("^\\d{6}:\\d{6}\\.?\\d* +([A-Z]+)  (.*)$"));
    std::vector<LogLine> lines;
    const QString text = QString::fromUtf8(testsupport::ReadFileBytes(path));
    for (const QString& row : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(row);
        if (match.hasMatch())
            lines.push_back({match.captured(1), match.captured(2)});
        else
            lines.push_back({QString(), row});
    }
    return lines;
}

std::string ExecSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        result = "cannot open";
    } else {
        sqlite3_busy_timeout(db, 10000);
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            result = error ? error : "error";
        sqlite3_free(error);
    }
    sqlite3_close(db);
    return result;
}

QDialog* OpenFolderAnswerDialog(const tarnwick::app::WorkerDialogBroker::AnswerFunction& answer, const QString& folder)
{
    using tarnwick::app::WorkerDialogAnswer;
    using tarnwick::app::WorkerDialogOutcome;
    auto* dialog = new QDialog;
    QObject::connect(dialog, &QDialog::finished, [answer, folder](int result) {
        WorkerDialogAnswer given;
        given.outcome = result == QDialog::Accepted ? WorkerDialogOutcome::Accepted : WorkerDialogOutcome::Rejected;
        given.folder = folder;
        given.recursive = false;
        answer(given);
    });
    dialog->open();
    return dialog;
}

} // namespace apptest
