#include "common/ProgramSetup.h"

#include "Config/CTarnwickConfiguration.h"
#include "Config/XMLParser.h"
#include "Dicom/Settings/DcmDicomOptions.h"
#include "RepeatCollapsingAppender.h"
#include "Dicom/Model/DcmUtilities.h"
#include "TarnwickLog.h"
#include "Tools/PrivateTempFolder.h"

#include <dcmtk/dcmdata/dcobject.h>
#include <dcmtk/oflog/fileap.h>
#include <dcmtk/oflog/layout.h>
#include <dcmtk/oflog/logger.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace tarnwick::app {

namespace {

QString Join(const QString& folder, const QString& name)
{
    return QDir(folder).filePath(name);
}

} // namespace

ProgramFiles PrepareProgramFiles()
{
    ProgramFiles files;
    files.applicationFolder = GetModuleFolder();
    files.applicationFile = GetModuleFilePath();
    const QString base = Join(GetProgramDataFolder(), QStringLiteral("Tarnwick"));
    files.baseFolder = base;
    QDir().mkpath(base);
    QDir().mkpath(Join(base, QStringLiteral("log")));
    QDir().mkpath(Join(base, QStringLiteral("conf")));
    QDir().mkpath(Join(base, QStringLiteral("database")));
    files.logFile = Join(Join(base, QStringLiteral("log")), QStringLiteral("tarnwick.log"));
    files.configurationFile = Join(Join(base, QStringLiteral("conf")), QStringLiteral("tarnwick.xml"));
    files.databaseFile = Join(Join(base, QStringLiteral("database")), QStringLiteral("tarnwick.db"));
    files.languageFolder = Join(files.applicationFolder, QStringLiteral("lang"));
    return files;
}

void LogProgramFiles(const ProgramFiles& files)
{
    TW_INFO("Application folder: " << files.applicationFolder);
    TW_INFO("Application File: " << files.applicationFile);
    TW_INFO("Log File: " << files.logFile);
    TW_INFO("Configuration File: " << files.configurationFile);
    TW_INFO("Database File: " << files.databaseFile);
    TW_INFO("Language Folder: " << files.languageFolder);
}

void InstallLogAppenders(const QString& logFile, const CTarnwickConfiguration& c)
{
    using namespace dcmtk::log4cplus;
    Logger root = Logger::getRoot();
    root.removeAllAppenders();
    const QByteArray file = QFile::encodeName(logFile);
    // The toolkit renames every possible backup, from the highest number down, at each roll:
    // the largest count the settings file takes would hold the program for hours.
    const int backups = std::clamp(c.logmaxcount, 0, 9999);
    SharedAppenderPtr appender;
    if (c.logmode == 1)
        appender = SharedAppenderPtr(new DailyRollingFileAppender(file.constData(), DAILY, true, backups));
    else
        appender = SharedAppenderPtr(new RollingFileAppender(file.constData(), c.logmaxsize, backups, true));
    OFunique_ptr<Layout> layout(new PatternLayout("%D{%y%m%d:%H%M%S%q} %6p  %m%n"));
    appender->setLayout(OFmove(layout));
    // A damaged file can make the toolkit warn once per element: runs of one message collapse.
    root.addAppender(SharedAppenderPtr(new tarnwick::RepeatCollapsingAppender(appender)));
    // The toolkit's own loggers never log below WARN; the program logger gets exactly its level.
    root.setLogLevel(std::max(c.loglevel, 30000));
    Log().setLogLevel(c.loglevel);
}

void InstallStartLogAppender(const QString& logFile)
{
    using namespace dcmtk::log4cplus;
    SharedAppenderPtr appender(new FileAppender(QFile::encodeName(logFile).constData(), STD_NAMESPACE ios_base::app));
    OFunique_ptr<Layout> layout(new PatternLayout("%D{%y%m%d:%H%M%S%q} %6p  %m%n"));
    appender->setLayout(OFmove(layout));
    // Beside the console's: whoever started the program from a terminal still reads it there.
    Logger::getRoot().addAppender(appender);
}

namespace {
void AppendToLogFile(const QString& logFile, dcmtk::log4cplus::LogLevel level, const QString& line)
{
    using namespace dcmtk::log4cplus;
    SharedAppenderPtr appender(new FileAppender(QFile::encodeName(logFile).constData(), STD_NAMESPACE ios_base::app));
    OFunique_ptr<Layout> layout(new PatternLayout("%D{%y%m%d:%H%M%S%q} %6p  %m%n"));
    appender->setLayout(OFmove(layout));
    Logger file = Logger::getInstance("tarnwick.start");
    file.setAdditivity(false);
    file.setLogLevel(WARN_LOG_LEVEL);
    file.addAppender(appender);
    file.log(level, line.toUtf8().constData());
    file.removeAllAppenders();
}
} // namespace

void AppendWarningToLogFile(const QString& logFile, const QString& warning)
{
    AppendToLogFile(logFile, dcmtk::log4cplus::WARN_LOG_LEVEL, warning);
}

void AppendErrorToLogFile(const QString& logFile, const QString& error)
{
    AppendToLogFile(logFile, dcmtk::log4cplus::ERROR_LOG_LEVEL, error);
}

void ApplyToolkitSwitches(const DcmDicomOptions& options)
{
    dcmIgnoreParsingErrors.set(options.GetIgnoreParsingErrors());
    dcmAcceptUnexpectedImplicitEncoding.set(options.GetAcceptUnexpectedImplicitEncoding());
    dcmAutoDetectDatasetXfer.set(options.GetAutoDetectDatasetXfer());
    dcmIgnoreFileMetaInformationGroupLength.set(options.GetIgnoreFileMetaInformationGroupLength());
    dcmConvertUndefinedLengthOBOWtoSQ.set(options.GetConvertUndefinedLengthOBOWtoSQ());
}

void RemoveAbandonedTemporaryFolders()
{
    // Folders of a program that was killed are of no use to anyone; only the program's own
    // shapes are taken, and none that a running process holds.
    const int removed = tarnwick::RemoveAbandonedPrivateTempFolders();
    if (removed > 0)
        TW_INFO("Removed " << removed << " temporary folder(s) left by an earlier run");
}

void RemoveAbandonedSettingsFiles(const QString& configurationFile)
{
    const QFileInfo file(configurationFile);
    const std::string target = QFile::encodeName(file.fileName()).toStdString();
    QDir folder = file.dir();
    int removed = 0;
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        // Only a file as the save makes it (its name's shape, the user's own, mode 0600, no
        // link): a copy the user keeps beside the file ("tarnwick.xml.backup",
        // "tarnwick.xml.tmp-backup") stays whatever it is called.
        if (!XMLParser::IsSaveTemporaryFile(target, QFile::encodeName(entry.filePath()).toStdString()))
            continue;
        if (folder.remove(entry.fileName()))
            ++removed;
        else
            TW_WARN("Cannot remove the temporary settings file " << entry.filePath() << " left by an earlier run");
    }
    if (removed > 0)
        TW_INFO("Removed " << removed << " temporary settings file(s) left by an earlier run");
}

} // namespace tarnwick::app
