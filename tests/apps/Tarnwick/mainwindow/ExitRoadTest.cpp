// What the program keeps when it ends: its place and size after an exit from the tray or a signal
// with a wizard open, a settings file it could not load, the media of a killed run, the end by a
// signal, a refused start.
#include "AppTestSupport.h"

#include "LogCapture.h"

#include "SingleInstance.h"
#include "common/ExitSignals.h"
#include "mainwindow/TarnwickApp.h"
#include "media/WorkerDialogBroker.h"
#include "options/StationDlg.h"

#include "Config/XMLParser.h"
#include "Dicom/Settings/DcmStation.h"
#include "Dicom/Status/TarnwickStatus.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tarnwick::app;

namespace {

QByteArray ReadAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool WriteAll(const std::string& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(QString::fromStdString(path)).path());
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

class ExitRoadTest : public apptest::ProgramFixture {};

} // namespace

// With exitonclose off the user ends the program from the tray while the window is hidden: the
// place and size it last had are saved all the same.
TEST_F(ExitRoadTest, PlaceAndSizeFollowEveryMoveAndResizeAndAreSavedWithTheWindowHidden)
{
    Configure([](CTarnwickConfiguration& c) { c.exitonclose = false; });
    apptest::MessageBoxAnswerer boxes;
    {
        CTarnwick4Dlg window;
        window.SetMinimumSplashTime(0);
        window.Startup();
        ASSERT_TRUE(window.isVisible());
        window.move(140, 120);
        window.resize(710, 420);
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return window.Configuration().windowposx == 140 && window.Configuration().windowposy == 120
                   && window.Configuration().windowsizex == 710 && window.Configuration().windowsizey == 420;
        }, 5000));
        window.TrayIcon().MinimiseToTray(&window);
        window.hide();
        ASSERT_FALSE(window.isVisible());
        window.SaveAndCleanup();
    }
    CTarnwickConfiguration saved;
    ASSERT_TRUE(saved.Load(QString::fromStdString(xdg.ConfigurationFile())));
    EXPECT_EQ(QRect(saved.windowposx, saved.windowposy, saved.windowsizex, saved.windowsizey), QRect(140, 120, 710, 420));
}

// A typo in the settings file: the window says what and where, the log has it, and the exit
// leaves the file as it is, so that a corrected file brings every setting back.
TEST_F(ExitRoadTest, ASettingsFileThatCannotBeLoadedIsShownAndLeftAsItIs)
{
    Configure([](CTarnwickConfiguration& c) { c.loglevel = 0; });
    QByteArray broken = ReadAll(xdg.ConfigurationFile());
    const qsizetype quote = broken.indexOf("alias=\"ARCHIVE\"");
    ASSERT_GT(quote, 0);
    broken.remove(quote + 6, 1); // alias=ARCHIVE"
    ASSERT_TRUE(WriteAll(xdg.ConfigurationFile(), broken));
    const int line = static_cast<int>(broken.left(quote).count('\n')) + 1;
    {
        apptest::MessageBoxAnswerer boxes;
        CTarnwick4Dlg window;
        window.SetMinimumSplashTime(0);
        window.Startup();
        ASSERT_EQ(boxes.Asked().size(), 1u);
        const QString text = boxes.Asked()[0].second;
        EXPECT_EQ(boxes.Asked()[0].first, QMessageBox::Warning);
        EXPECT_TRUE(text.contains(QString::fromStdString(xdg.ConfigurationFile()))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::number(line))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("default settings"))) << text.toStdString();
        window.SaveAndCleanup();
    }
    EXPECT_EQ(ReadAll(xdg.ConfigurationFile()), broken) << "the user's file is untouched";
    EXPECT_FALSE(Lines(QStringLiteral("The configuration is not saved at exit")).empty());
    EXPECT_FALSE(Lines(QStringLiteral("Failed to load configuration (")).empty());

    // The user saves the settings in this run: the file is written, the broken one kept beside.
    {
        apptest::MessageBoxAnswerer boxes;
        CTarnwick4Dlg window;
        window.SetMinimumSplashTime(0);
        window.Startup();
        ASSERT_TRUE(window.SaveConfiguration());
        ASSERT_FALSE(window.Configuration().keptBrokenFile.isEmpty());
        EXPECT_EQ(ReadAll(window.Configuration().keptBrokenFile.toStdString()), broken);
        window.SaveAndCleanup();
    }
    CTarnwickConfiguration saved;
    EXPECT_TRUE(saved.Load(QString::fromStdString(xdg.ConfigurationFile()))) << saved.errorText.toStdString();
}

// A number with a typo is refused: the window and the log say where, the rest is taken.
TEST_F(ExitRoadTest, ARefusedValueIsShownAndLogged)
{
    Configure([](CTarnwickConfiguration& c) { c.loglevel = 0; });
    QByteArray file = ReadAll(xdg.ConfigurationFile());
    ASSERT_TRUE(file.contains("port=\"11112\""));
    file.replace("port=\"11112\"", "port=\"111l2\"");
    ASSERT_TRUE(WriteAll(xdg.ConfigurationFile(), file));
    apptest::MessageBoxAnswerer boxes;
    CTarnwick4Dlg window;
    window.SetMinimumSplashTime(0);
    window.Startup();
    ASSERT_FALSE(window.Configuration().loadWarnings.isEmpty());
    ASSERT_EQ(boxes.Asked().size(), 1u);
    EXPECT_TRUE(boxes.Asked()[0].second.contains(QStringLiteral("111l2"))) << boxes.Asked()[0].second.toStdString();
    bool logged = false;
    for (const apptest::LogLine& line : apptest::ReadLogLines(xdg.LogFile()))
        logged = logged || (line.level == QLatin1String("WARN") && line.message.contains(QStringLiteral("111l2")));
    EXPECT_TRUE(logged);
    EXPECT_EQ(window.Configuration().stationlist.GetStations().size(), 1u) << "the rest of the file is taken";
    window.SaveAndCleanup();
}

// An extension filter holding white space (".css X") is no extension a file name ends in: the
// start names it in the window and the log and leaves it out; the other filters are taken.
TEST_F(ExitRoadTest, AnExtensionFilterWithASpaceInsideIsShownAndLeftOut)
{
    Configure([](CTarnwickConfiguration& c) {
        c.extensionfilterlist.RemoveAll();
        c.extensionfilterlist.Add({QStringLiteral(".exe"), QStringLiteral("Programs")});
        c.extensionfilterlist.Add({QStringLiteral(".cssX"), QStringLiteral("Style sheets")});
    });
    QByteArray file = ReadAll(xdg.ConfigurationFile());
    ASSERT_TRUE(file.contains("extension=\".cssX\""));
    file.replace("extension=\".cssX\"", "extension=\".css X\"");
    ASSERT_TRUE(WriteAll(xdg.ConfigurationFile(), file));
    apptest::MessageBoxAnswerer boxes;
    CTarnwick4Dlg window;
    window.SetMinimumSplashTime(0);
    window.Startup();
    ASSERT_EQ(boxes.Asked().size(), 1u);
    const QString text = boxes.Asked()[0].second;
    EXPECT_TRUE(text.contains(QStringLiteral("the extension \".css X\" holds white space; it is left out")))
        << text.toStdString();
    bool logged = false;
    for (const apptest::LogLine& line : apptest::ReadLogLines(xdg.LogFile()))
        logged = logged || (line.level == QLatin1String("WARN") && line.message.contains(QStringLiteral(".css X")));
    EXPECT_TRUE(logged);
    std::vector<QString> extensions;
    for (const CExtensionFilter& filter : window.Configuration().extensionfilterlist.GetFilters())
        extensions.push_back(filter.extension);
    EXPECT_EQ(extensions, std::vector<QString>{QStringLiteral(".exe")});
    window.SaveAndCleanup();
}

// A save of the settings killed while writing leaves its temporary file beside the settings;
// the next start removes it, and leaves the settings, a broken file kept beside them and every
// copy the user keeps there, whatever its name, alone.
TEST_F(ExitRoadTest, ATemporarySettingsFileOfAKilledSaveIsRemovedAtTheNextStartAndTheUsersCopiesStay)
{
    Configure();
    const QString settings = QString::fromStdString(xdg.ConfigurationFile());
    const QByteArray content = ReadAll(xdg.ConfigurationFile());
    const QStringList kept = {settings + QStringLiteral(".broken-20261201-101010"),
                              settings + QStringLiteral(".refused-20261201-101010"),
                              settings + QStringLiteral(".backup"),
                              settings + QStringLiteral(".before"),
                              settings + QStringLiteral(".orig01"),
                              settings + QStringLiteral(".q7Zk2A"),
                              settings + QStringLiteral(".tmp-q7Zk2"),
                              settings + QStringLiteral(".notes")};
    for (const QString& path : kept)
        ASSERT_TRUE(WriteAll(path.toStdString(), content.left(content.size() / 2)));
    // Files of the save's own name shape that the save did not make, and a copy of the settings
    // file (mode 0600 as the file has it) named like one: each stays.
    const struct {
        const char* suffix;
        mode_t mode;
        bool otherOwner;
        bool link;
    } foreign[] = {
        {".tmp-a1B2c3", 0644, false, false},
        {".tmp-d4E5f6", 0600, true, false},
        {".tmp-g7H8i9", 0600, false, true},
        {".tmp-backup", 0600, false, false},
    };
    QStringList keptAsTheyAre;
    const std::string linkTarget = medium.file("linked.xml");
    for (const auto& f : foreign) {
        const QString path = settings + QLatin1String(f.suffix);
        const std::string file = path.toStdString();
        if (f.link) {
            ASSERT_TRUE(WriteAll(linkTarget, content.left(content.size() / 2)));
            ASSERT_EQ(::chmod(linkTarget.c_str(), f.mode), 0);
            ASSERT_EQ(::symlink(linkTarget.c_str(), file.c_str()), 0);
        } else {
            ASSERT_TRUE(WriteAll(file, content.left(content.size() / 2)));
            ASSERT_EQ(::chmod(file.c_str(), f.mode), 0);
        }
        if (f.otherOwner) {
            ASSERT_EQ(::chown(file.c_str(), 65534, 65534), 0) << "the tests run as root";
        }
        keptAsTheyAre << path;
    }
    // The save killed at the file size limit, halfway through the file.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        XMLParser parser;
        parser.SetValue("general", "note", QByteArray(4 * content.size(), 'x').constData());
        const struct rlimit limit = {static_cast<rlim_t>(content.size()), static_cast<rlim_t>(content.size())};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        parser.Save(xdg.ConfigurationFile().c_str());
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    const QDir folder(QFileInfo(settings).path());
    QStringList left = folder.entryList({QFileInfo(settings).fileName() + QStringLiteral(".tmp-??????")}, QDir::Files);
    for (const QString& path : keptAsTheyAre)
        left.removeAll(QFileInfo(path).fileName());
    ASSERT_EQ(left.size(), 1) << left.join(' ').toStdString();
    EXPECT_EQ(ReadAll(xdg.ConfigurationFile()), content);
    {
        apptest::MessageBoxAnswerer boxes;
        CTarnwick4Dlg window;
        window.SetMinimumSplashTime(0);
        window.Startup();
        EXPECT_FALSE(folder.exists(left[0]));
        for (const QString& path : kept + keptAsTheyAre)
            EXPECT_EQ(ReadAll(path.toStdString()), content.left(content.size() / 2)) << path.toStdString();
        EXPECT_TRUE(QFileInfo(settings + QStringLiteral(".tmp-g7H8i9")).isSymLink());
        EXPECT_FALSE(Lines(QStringLiteral("Removed 1 temporary settings file(s) left by an earlier run")).empty());
        window.SaveAndCleanup();
    }
    EXPECT_EQ(folder.entryList(QDir::Files).size(), kept.size() + keptAsTheyAre.size() + 1);
}

// Stations the loader cannot take as they stand: each is named in the window and the log, and
// the file as it was is kept beside before the save at exit writes it without them.
TEST_F(ExitRoadTest, StationsLeftOutAreNamedAndTheFileIsKeptBeforeItIsWrittenWithoutThem)
{
    Configure([](CTarnwickConfiguration& c) { c.loglevel = 0; });
    QByteArray file = ReadAll(xdg.ConfigurationFile());
    const QByteArray longAlias(5000, 'L');
    const auto station = [](const QByteArray& alias, const QByteArray& ae, const QByteArray& port) {
        return "<station alias=\"" + alias + "\" aetitle=\"" + ae + "\" host=\"h\" port=\"" + port +
               "\" isstoragescp=\"true\"/>";
    };
    const QByteArray stations = station("Bad\xFF" "Alias", "BADUTF8", "104") + station("ARCHIVE", "OTHERAE", "104") +
                                station("Seventeen", "ABCDEFGHIJKLMNOPQ", "104") + station("Low", "LOWPORT", "-1") +
                                station("High", "HIGHPORT", "65536") + station("Zero", "ZEROPORT", "0") +
                                station(longAlias, "LONGALIAS", "104");
    const qsizetype end = file.indexOf("</stationlist>");
    ASSERT_GT(end, 0);
    file.insert(end + int(sizeof "</stationlist>") - 1,
                "<stationlist>" + station("Second", "SECONDLIST", "104") + "</stationlist>");
    file.insert(end, stations);
    ASSERT_TRUE(WriteAll(xdg.ConfigurationFile(), file));
    {
        apptest::MessageBoxAnswerer boxes;
        CTarnwick4Dlg window;
        window.SetMinimumSplashTime(0);
        window.Startup();
        ASSERT_EQ(boxes.Asked().size(), 1u);
        const QString text = boxes.Asked()[0].second;
        const std::vector<apptest::LogLine> log = apptest::ReadLogLines(xdg.LogFile());
        for (const char* name : {"BADUTF8", "'ARCHIVE' (AE title \"OTHERAE\")", "ABCDEFGHIJKLMNOPQ", "'Low'", "'High'",
                                 "'Zero'", "<stationlist>"}) {
            EXPECT_TRUE(text.contains(QLatin1String(name))) << name << " in\n" << text.toStdString();
            EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const apptest::LogLine& line) {
                return line.level == QLatin1String("WARN") && line.message.contains(QLatin1String(name));
            })) << name << " in the log";
        }
        std::vector<QString> aliases;
        for (const DcmStation& s : window.Configuration().stationlist.GetStations())
            aliases.push_back(s.GetAlias());
        EXPECT_EQ(aliases, (std::vector<QString>{QStringLiteral("ARCHIVE"), QStringLiteral("Low"),
                                                 QStringLiteral("High"), QStringLiteral("Zero"),
                                                 QString::fromLatin1(longAlias)}));
        EXPECT_TRUE(text.contains(QStringLiteral("the station 'Zero' has no valid port (\"0\", 1 to 65535); it is kept "
                                                 "with port 0")))
            << text.toStdString();
        // Kept with port 0, the station's dialog shows it and takes no OK until a port is typed,
        // whether the file held 0 or 65536.
        for (const DcmStation& s : window.Configuration().stationlist.GetStations()) {
            if (s.GetAlias() != QLatin1String("High") && s.GetAlias() != QLatin1String("Zero"))
                continue;
            SCOPED_TRACE(s.GetAlias().toStdString());
            CStationDlg dialog(&window.Language(), s, true);
            dialog.show();
            auto* port = dialog.findChild<QLineEdit*>("port");
            auto* ok = dialog.findChild<QPushButton*>("okButton");
            EXPECT_EQ(port->text(), QStringLiteral("0"));
            EXPECT_FALSE(ok->isEnabled());
            port->setFocus();
            port->selectAll();
            QTest::keyClicks(port, "104");
            EXPECT_TRUE(ok->isEnabled());
            QTest::mouseClick(ok, Qt::LeftButton);
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.Record().GetPort(), 104);
        }
        window.SaveAndCleanup();
        const QString kept = window.Configuration().keptRefusedFile;
        ASSERT_TRUE(kept.startsWith(QString::fromStdString(xdg.ConfigurationFile()) + ".refused-")) << kept.toStdString();
        EXPECT_EQ(ReadAll(kept.toStdString()), file) << "the file as it was";
    }
    CTarnwickConfiguration saved;
    ASSERT_TRUE(saved.Load(QString::fromStdString(xdg.ConfigurationFile())));
    EXPECT_TRUE(saved.loadWarnings.isEmpty()) << saved.loadWarnings.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(saved.stationlist.GetStations().size(), 5u);
    EXPECT_EQ(saved.stationlist.GetStations()[2].GetPort(), 0) << "High";
    EXPECT_EQ(saved.stationlist.GetStations()[3].GetPort(), 0) << "Zero";
}

// A refused file that comes back the same at every start (copied in again at each log-in) is
// kept once, not once a start; changed, it is kept again.
TEST_F(ExitRoadTest, ARefusedFileThatComesBackTheSameIsKeptOnce)
{
    Configure();
    QByteArray file = ReadAll(xdg.ConfigurationFile());
    ASSERT_TRUE(file.contains("port=\"11112\""));
    file.replace("port=\"11112\"", "port=\"111l2\"");
    const QFileInfo settings(QString::fromStdString(xdg.ConfigurationFile()));
    const auto copies = [&] {
        return settings.dir().entryList({settings.fileName() + QStringLiteral(".refused-*")}, QDir::Files);
    };
    const auto start = [&](const QByteArray& text) {
        ASSERT_TRUE(WriteAll(xdg.ConfigurationFile(), text));
        apptest::MessageBoxAnswerer boxes;
        CTarnwick4Dlg window;
        window.SetMinimumSplashTime(0);
        window.Startup();
        window.SaveAndCleanup();
    };
    for (int i = 0; i < 3; ++i)
        start(file);
    ASSERT_EQ(copies().size(), 1) << copies().join(' ').toStdString();
    EXPECT_EQ(ReadAll(settings.dir().filePath(copies()[0]).toStdString()), file);
    QByteArray other = file;
    other.replace("port=\"111l2\"", "port=\"111I2\"");
    start(other);
    start(other);
    EXPECT_EQ(copies().size(), 2) << copies().join(' ').toStdString();

    // A copy named after a clock that once ran ahead, with other bytes: the copies kept before
    // it still count, at every start.
    ASSERT_TRUE(WriteAll(xdg.ConfigurationFile() + ".refused-20991231-235959", "<TARNWICK/>\n"));
    for (int i = 0; i < 2; ++i) {
        start(file);
        start(other);
    }
    EXPECT_EQ(copies().size(), 3) << copies().join(' ').toStdString();
}

// A kill between a transfer and the counters' update: the next start marks the medium FAILED
// with its counters taken from its transfer rows.
TEST_F(ExitRoadTest, AMediumLeftSendingIsFailedWithItsCountersFromItsRows)
{
    Configure();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.DatabaseFile())).path()));
    {
        CTarnwickLanguage language;
        TarnwickStatus status(&language, &configuration);
        ASSERT_TRUE(status.Initialize(QString::fromStdString(xdg.DatabaseFile()), false, nullptr));
        ASSERT_TRUE(status.AddNewMedia(1, QStringLiteral("/media/cdrom"), true));
        DcmStation station;
        station.SetAlias(QStringLiteral("ARCHIVE"));
        station.SetAeTitle("ARCHIVE");
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(status.AddTransfer(1, QStringLiteral("1.2.3.%1").arg(i), station, "1.2.840.10008.1.2.1",
                                           i == 3 ? QStringLiteral("refused") : QString(), i == 3 ? 0 : 1));
        ASSERT_TRUE(status.SetTransferInfo(1, 5, 0, 0));
        ASSERT_TRUE(status.SetMediaStatus(1, TarnwickStatus::SENDING));
    }
    apptest::MessageBoxAnswerer boxes;
    CTarnwick4Dlg window;
    window.SetMinimumSplashTime(0);
    window.Startup();
    sMediaInfo info;
    ASSERT_TRUE(window.Status()->GetMediaInfo(1, info, nullptr, nullptr));
    EXPECT_EQ(info.status, TarnwickStatus::FAILED);
    EXPECT_EQ(info.transferred, 2);
    EXPECT_EQ(info.transferFailed, 1);
    window.SaveAndCleanup();
}

// A folder for the lock that another user could control refuses the start with a reason and
// exit code 1; a running instance ends a second start with 0 and no word.
TEST(RefusedStartTest, AStartWithoutAPrivateFolderSaysWhyAndEndsWithOne)
{
    apptest::TempXdg xdg;
    testsupport::TempDir temp;
    const QByteArray oldTemp = qgetenv("TMPDIR");
    const QByteArray oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QByteArray::fromStdString(temp.path()));
    const QString planted = QString::fromStdString(temp.path()) + QStringLiteral("/tarnwick-") + QString::number(::geteuid());
    ASSERT_TRUE(QDir().mkpath(planted));
    ASSERT_EQ(::chmod(QFile::encodeName(planted).constData(), 0777), 0);
    int code = -1;
    std::vector<std::pair<QMessageBox::Icon, QString>> asked;
    {
        apptest::MessageBoxAnswerer boxes;
        tarnwick::SingleInstance instance(QStringLiteral("TARNWICK-REFUSED-TEST"));
        const bool acquired = instance.Acquire(1000);
        if (!acquired)
            code = EndWithoutInstance(instance);
        asked = boxes.Asked();
    }
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
    if (oldTemp.isEmpty())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", oldTemp);
    EXPECT_EQ(code, 1);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].first, QMessageBox::Critical);
    EXPECT_TRUE(asked[0].second.contains(planted)) << asked[0].second.toStdString();
}

// Something other than a lock file at the lock's name refuses the start at once: the box, the
// console and the log file say what lies there and what to do, and the start ends with 1.
TEST(RefusedStartTest, AStartOverSomethingElseThanALockFileSaysSoInABoxTheConsoleAndTheLog)
{
    apptest::TempXdg xdg;
    for (const bool folder : {true, false}) {
        SCOPED_TRACE(folder ? "a folder" : "a symbolic link to nothing");
        tarnwick::SingleInstance instance(QStringLiteral("TARNWICK-REFUSED-TEST"));
        const QString path = instance.Folder() + QLatin1Char('/') + instance.Name() + QStringLiteral(".lock");
        const QString missing = instance.Folder() + QStringLiteral("/missing");
        ASSERT_TRUE(folder ? QDir().mkdir(path) : QFile::link(missing, path));
        const QString says = path + (folder ? QStringLiteral(" is a folder") : QStringLiteral(" is a symbolic link to ") + missing
                                                                                   + QStringLiteral(" (which does not exist)"))
                             + QStringLiteral(", not a lock file of this program, so no running instance holds it. "
                                              "Remove or rename it, then start the program again.");
        testsupport::LogCapture console;
        apptest::MessageBoxAnswerer boxes;
        EXPECT_FALSE(instance.Acquire(60000));
        EXPECT_FALSE(instance.HolderSilent());
        EXPECT_EQ(instance.Error().toStdString(), says.toStdString());
        EXPECT_EQ(EndWithoutInstance(instance), 1);
        ASSERT_EQ(boxes.Asked().size(), 1u);
        EXPECT_EQ(boxes.Asked()[0].first, QMessageBox::Critical);
        // Without the mark of a text no language file gave (none lies beside the test).
        EXPECT_EQ(QString(boxes.Asked()[0].second).remove(QLatin1Char('*')).toStdString(),
                  (QStringLiteral("Tarnwick cannot start: ") + says).toStdString());
        EXPECT_EQ(console.Count("ERROR " + says.toStdString()), 1);
        const std::vector<apptest::LogLine> logged = apptest::ReadLogLines(xdg.LogFile());
        EXPECT_EQ(std::count_if(logged.begin(), logged.end(),
                                [&](const apptest::LogLine& line) { return line.level == QStringLiteral("ERROR") && line.message == says; }),
                  1);
        EXPECT_TRUE(QFileInfo(path).isSymLink() || QFileInfo(path).isDir()) << "left where it was";
        ASSERT_TRUE(QFile::remove(path) || QDir(path).removeRecursively());
    }
}

// SIGTERM, SIGINT and SIGHUP end the real program through its exit road: exit code 0, the
// settings written, every medium in a final state, the signal said in the log.
class SignalExitTest : public apptest::ProgramFixture, public testing::WithParamInterface<int> {};

TEST_P(SignalExitTest, EndsThroughTheExitRoad)
{
    Configure();
    ASSERT_TRUE(QFile::remove(QString::fromStdString(xdg.ConfigurationFile())));
    // A settings file the program reads is the one it writes: start without one, so the file
    // found afterwards was written by the exit.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.DatabaseFile())).path()));
    {
        CTarnwickLanguage language;
        TarnwickStatus status(&language, &configuration);
        ASSERT_TRUE(status.Initialize(QString::fromStdString(xdg.DatabaseFile()), false, nullptr));
        ASSERT_TRUE(status.AddNewMedia(1, QStringLiteral("/media/cdrom"), true));
        ASSERT_TRUE(status.SetMediaStatus(1, TarnwickStatus::SENDING));
    }
    QProcess program;
    program.setProgram(QStringLiteral(TARNWICK_EXECUTABLE));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    // The log is there once the start-up is under way; a signal before the window is built is
    // answered when it is.
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(QString::fromStdString(xdg.LogFile())); }, 60000));
    ::kill(static_cast<pid_t>(program.processId()), GetParam());
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    CTarnwickConfiguration saved;
    EXPECT_TRUE(saved.Load(QString::fromStdString(xdg.ConfigurationFile()))) << saved.errorText.toStdString();
    EXPECT_EQ(StateOf(1), TarnwickStatus::FAILED);
    EXPECT_FALSE(Lines(QStringLiteral("Signal ") + ExitSignals::Name(GetParam()) + QStringLiteral(" received")).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalExitTest, testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const testing::TestParamInfo<int>& info) {
                             return ExitSignals::Name(info.param).toStdString();
                         });

// A signal while the start-up waits on its box about a broken settings file still ends the
// program through its exit road, and the file stays as it was.
TEST_F(ExitRoadTest, ASignalWhileTheStartUpShowsABoxEndsTheProgram)
{
    const QByteArray broken = "<?xml version=\"1.0\"?>\n<configuration>\n<station alias=ARCHIVE\" port=\"104\"/>\n</configuration>\n";
    ASSERT_TRUE(WriteAll(xdg.ConfigurationFile(), broken));
    QProcess program;
    program.setProgram(QStringLiteral(TARNWICK_EXECUTABLE));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Lines(QStringLiteral("Failed to load configuration (")).empty(); }, 60000));
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(ReadAll(xdg.ConfigurationFile()), broken);
}

// Exit from the notification area's menu, on an X display with a notification area, as a user
// ends the program: the settings are written and the program ends with 0, not in a crash.
TEST_F(ExitRoadTest, ExitFromTheTrayMenuEndsWithZero)
{
#ifndef TARNWICK_TRAY_HOST
    GTEST_SKIP() << "the X client library was not found at build time";
#else
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "Xvfb is not installed";
    Configure();
    ASSERT_TRUE(QFile::remove(QString::fromStdString(xdg.ConfigurationFile())));

    apptest::XDisplay display;
    ASSERT_TRUE(display.Start(false)) << display.Error().toStdString();
    const QProcessEnvironment environment = display.Environment();

    QProcess tray;
    tray.setProcessEnvironment(environment);
    tray.start(QStringLiteral(TARNWICK_TRAY_HOST), {});
    ASSERT_TRUE(tray.waitForStarted(10000));
    QByteArray said;
    auto hears = [&](const QByteArray& line) {
        return QTest::qWaitFor([&] {
            said += tray.readAllStandardOutput();
            return said.contains(line + '\n');
        }, 60000);
    };
    ASSERT_TRUE(hears("ready")) << said.toStdString();

    QProcess program;
    program.setProcessEnvironment(environment);
    program.setProgram(QStringLiteral(TARNWICK_EXECUTABLE));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    // The start-up is done once the window is up.
    ASSERT_TRUE(hears("docked")) << said.toStdString();
    ASSERT_TRUE(hears("window")) << said.toStdString();
    tray.write("menu-last\n");
    EXPECT_TRUE(hears("clicked")) << said.toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 60000));
    if (program.state() != QProcess::NotRunning) {
        program.kill();
        program.waitForFinished(10000);
    } else {
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        CTarnwickConfiguration saved;
        EXPECT_TRUE(saved.Load(QString::fromStdString(xdg.ConfigurationFile()))) << saved.errorText.toStdString();
    }
    tray.kill();
    tray.waitForFinished(10000);
#endif
}


// The user moved and sized the window; then a medium's wizard opened and the program was told to
// end by a signal while it was open: the next start shows the window where and as large as the
// user left it.
TEST_F(ExitRoadTest, AfterASignalWithAWizardOpenTheWindowComesBackAsTheUserLeftIt)
{
    Configure([](CTarnwickConfiguration& c) {
        c.selectedindividualstudies = true;
        c.windowposx = 30;
        c.windowposy = 20;
        c.windowsizex = 640;
        c.windowsizey = 420;
    });
    std::filesystem::copy_file(testsupport::PydicomFile("test_files/CT_small.dcm"),
                               std::filesystem::path(medium.path()) / "CT_small.dcm");
    apptest::MessageBoxAnswerer boxes;
    const QRect left(60, 40, 700, 460);
    {
        CTarnwick4Dlg window;
        window.SetMinimumSplashTime(0);
        window.Media().SetOpenTray(trays.Function());
        QPointer<QDialog> wizard;
        QObject::connect(window.Media().DialogBroker(), &WorkerDialogBroker::dialogOpened, &window,
                         [&](int, WorkerDialogKind kind, QDialog* dialog) {
                             if (kind == WorkerDialogKind::ProcessWizard)
                                 wizard = dialog;
                         });
        window.Startup();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.move(left.topLeft());
        window.resize(left.size());
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.frameGeometry().topLeft() == left.topLeft() && window.size() == left.size(); }));
        window.Media().HandleMedia(QString::fromStdString(medium.path()), true, false, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return wizard && wizard->isVisible(); }, 60000));
        ExitSignals exitSignals;
        ASSERT_TRUE(exitSignals.IsInstalled());
        QObject::connect(&exitSignals, &ExitSignals::received, &window, [&] { window.EndBySignal(); });
        ::raise(SIGTERM);
        ASSERT_TRUE(QTest::qWaitFor([&] { return window.IsCleanedUp(); }, 60000));
        EXPECT_TRUE(wizard.isNull() || !wizard->isVisible());
    }
    EXPECT_EQ(StateOf(1), TarnwickStatus::STOPPED);
    CTarnwick4Dlg next;
    next.SetMinimumSplashTime(0);
    next.Startup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    EXPECT_EQ(QRect(next.frameGeometry().topLeft(), next.size()), left);
    next.SaveAndCleanup();
}
