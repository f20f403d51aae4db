// One running instance per user: a second start activates the first, also when the first was
// killed and left its lock and socket behind, or left a lock file that says nothing of use; a
// start while the first is ending waits for it and runs instead; a start beside an instance that
// does not answer says so in a window and waits, until the instance ends or answers, the user
// stops waiting or the wait runs out.
#include "AppTestSupport.h"

#include "LogCapture.h"
#include "SingleInstance.h"
#include "TestSupport.h"
#include "dialogs/InstanceWaitDlg.h"
#include "mainwindow/Tarnwick4Dlg.h"
#include "mainwindow/TarnwickApp.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace {

QString TestName()
{
    return QStringLiteral("TARNWICK-TEST-") + QString::number(QCoreApplication::applicationPid());
}

// Starts a holder process of the lock and waits for its first line. ending: it plays an instance
// whose exit has begun, which ends once its standard input is closed.
std::unique_ptr<QProcess> StartHolder(const QString& name, QByteArray* firstLine, bool ending = false)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral(TARNWICK_INSTANCE_HOLDER));
    process->setArguments(ending ? QStringList{name, QStringLiteral("ending")} : QStringList{name});
    process->start();
    if (!process->waitForStarted(10000) || !QTest::qWaitFor([&] { return process->canReadLine(); }, 20000))
        return process;
    *firstLine = process->readLine().trimmed();
    return process;
}

// Starts count holder processes of the lock at once, racing each other, and gathers their first
// lines, in their order (empty for one that said nothing).
std::vector<std::unique_ptr<QProcess>> StartHolders(const QString& name, int count, QList<QByteArray>* firstLines)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (int i = 0; i < count; ++i) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->setProgram(QStringLiteral(TARNWICK_INSTANCE_HOLDER));
        processes.back()->setArguments({name});
    }
    for (const auto& process : processes)
        process->start();
    // One that handed over may have ended before it is looked at: its line waits in its buffer.
    for (const auto& process : processes) {
        const bool said = QTest::qWaitFor([&] { return process->canReadLine(); }, 20000);
        firstLines->push_back(said ? process->readLine().trimmed() : QByteArray());
    }
    return processes;
}

// Where the lock of the instance name lies.
QString LockFile(const QString& name)
{
    const tarnwick::SingleInstance instance(name);
    return instance.Folder() + QLatin1Char('/') + instance.Name() + QStringLiteral(".lock");
}

QByteArray ReadLock(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A lock file that no process holds, with the given bytes, last written ageSeconds ago.
bool WriteLock(const QString& path, const QByteArray& bytes, int ageSeconds)
{
    if (!testsupport::WriteFileBytes(path.toStdString(), bytes.toStdString()))
        return false;
    QFile file(path);
    const QDateTime when = QDateTime::currentDateTime().addSecs(-ageSeconds);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(when, QFileDevice::FileModificationTime);
}

} // namespace

TEST(SingleInstanceTest, ASecondStartAsksTheFirstToShowItselfAndEnds)
{
    apptest::TempXdg xdg;
    tarnwick::SingleInstance first(TestName());
    ASSERT_TRUE(first.Acquire());
    QSignalSpy activated(&first, &tarnwick::SingleInstance::activationRequested);

    QByteArray line;
    std::unique_ptr<QProcess> second = StartHolder(TestName(), &line);
    EXPECT_EQ(line, "second");
    // The holder's wait for its answer needs this process's event loop to accept the connection.
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 10000));
    // waitForFinished would say false for a process that ended while the loop above ran.
    EXPECT_TRUE(QTest::qWaitFor([&] { return second->state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(second->exitCode(), 0);
}

TEST(SingleInstanceTest, TheProgramStartedAgainActivatesTheRunningInstanceAndEndsWithoutAWindow)
{
    apptest::TempXdg xdg;
    tarnwick::SingleInstance first(QString::fromLatin1(tarnwick::app::kInstanceName));
    ASSERT_TRUE(first.Acquire());
    QSignalSpy activated(&first, &tarnwick::SingleInstance::activationRequested);

    QProcess program;
    program.setProgram(QStringLiteral(TARNWICK_EXECUTABLE));
    program.start();
    ASSERT_TRUE(program.waitForStarted(10000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return program.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(program.exitCode(), 0);
    // It ended before anything of its own start-up: no files in the data home.
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(xdg.Base())));
}

TEST(SingleInstanceTest, AnInstanceKilledWithSigkillIsTakenOverAndTheNewOneIsActivated)
{
    apptest::TempXdg xdg;
    QByteArray line;
    std::unique_ptr<QProcess> killed = StartHolder(TestName(), &line);
    ASSERT_EQ(line, "first");
    const qint64 killedPid = killed->processId();
    ::kill(static_cast<pid_t>(killedPid), SIGKILL);
    ASSERT_TRUE(killed->waitForFinished(10000));

    testsupport::LogCapture log;
    tarnwick::SingleInstance next(TestName());
    ASSERT_TRUE(next.Acquire(500)) << "the lock of a killed process is stale";
    // Said as every other takeover is.
    const std::string takenOver = "No running instance holds the lock file " + LockFile(TestName()).toStdString()
                                  + " (it names process " + std::to_string(killedPid)
                                  + ", which no longer runs): this start takes it over";
    EXPECT_EQ(next.StaleLockTakenOver().toStdString(), takenOver);
    EXPECT_EQ(log.Count("WARN " + takenOver), 1);
    QSignalSpy activated(&next, &tarnwick::SingleInstance::activationRequested);
    std::unique_ptr<QProcess> second = StartHolder(TestName(), &line);
    EXPECT_EQ(line, "second");
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 10000));
}

// A lock file that no running instance holds is stale, whatever it says: one left empty by a start
// killed before it wrote it (just now or long ago), one that holds no process id, one whose
// process id now names a live process of the same name that holds no such lock. A start takes it
// over at once, says so in the log and serves later starts; the other process runs on unharmed.
TEST(SingleInstanceTest, ALockFileThatNoRunningInstanceHoldsIsTakenOver)
{
    apptest::TempXdg xdg;
    // A lock file as QLockFile wrote it for a live process of the holder's name, which holds a
    // lock of another name only: what a file whose process id was reused says.
    QByteArray line;
    const QString otherName = TestName() + QStringLiteral("-OTHER");
    std::unique_ptr<QProcess> other = StartHolder(otherName, &line);
    ASSERT_EQ(line, "first");
    const QByteArray reused = ReadLock(LockFile(otherName));
    ASSERT_TRUE(reused.startsWith(QByteArray::number(other->processId()) + '\n')) << reused.toStdString();

    const QString path = LockFile(TestName());
    const struct {
        const char* name;
        QByteArray bytes;
        int ageSeconds;
        std::string says;
    } cases[] = {
        {"empty, long ago", {}, 600, "it is empty"},
        {"empty, just now", {}, 0, "it is empty"},
        {"bytes that are no process id", QByteArray("\x7f\x00\xfe\nnot a lock\n", 14), 0, "it holds no process id"},
        {"a reused process id", reused, 0,
         "it names process " + std::to_string(other->processId()) + ", which does not hold it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(WriteLock(path, c.bytes, c.ageSeconds));
        testsupport::LogCapture log;
        {
            tarnwick::SingleInstance start(TestName());
            ASSERT_TRUE(start.Acquire(5000));
            EXPECT_FALSE(start.HolderSilent());
            EXPECT_EQ(log.Count("WARN No running instance holds the lock file " + path.toStdString() + " (" + c.says
                                + "): this start takes it over"),
                      1);
            EXPECT_TRUE(ReadLock(path).startsWith(QByteArray::number(QCoreApplication::applicationPid()) + '\n'));
            // It is the instance: a later start hands over to it.
            QSignalSpy activated(&start, &tarnwick::SingleInstance::activationRequested);
            std::unique_ptr<QProcess> later = StartHolder(TestName(), &line);
            EXPECT_EQ(line, "second");
            EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 10000));
        }
        EXPECT_FALSE(QFileInfo::exists(path)) << "the instance removed its own lock as it went";
        EXPECT_EQ(other->state(), QProcess::Running);
        EXPECT_EQ(ReadLock(LockFile(otherName)), reused) << "the other process's own lock is untouched";
    }
}

// Starts racing for a stale lock end with exactly one instance: one takes it over, the others
// hand over to it, none removes the lock of the one that took it.
TEST(SingleInstanceTest, StartsRacingForAStaleLockEndWithExactlyOneInstance)
{
    apptest::TempXdg xdg;
    const QString path = LockFile(TestName());
    constexpr int kStarts = 4;
    for (const bool empty : {true, false, true, false}) {
        SCOPED_TRACE(empty ? "empty" : "no process id");
        ASSERT_TRUE(WriteLock(path, empty ? QByteArray() : QByteArray("garbage\n"), 600));
        QList<QByteArray> lines;
        std::vector<std::unique_ptr<QProcess>> starts = StartHolders(TestName(), kStarts, &lines);
        ASSERT_EQ(lines.count("first"), 1) << lines.join(' ').toStdString();
        EXPECT_EQ(lines.count("second"), kStarts - 1);
        QProcess& instance = *starts[static_cast<size_t>(lines.indexOf("first"))];
        // Each of the others asked it to show itself.
        EXPECT_TRUE(QTest::qWaitFor([&] { return instance.peek(1024).count("activated\n") == kStarts - 1; }, 10000));
        EXPECT_TRUE(ReadLock(path).startsWith(QByteArray::number(instance.processId()) + '\n'));
        instance.terminate();
        EXPECT_TRUE(instance.waitForFinished(10000));
        for (const auto& start : starts)
            EXPECT_TRUE(start->state() == QProcess::NotRunning || start->waitForFinished(10000));
    }
}

namespace {

using tarnwick::app::CInstanceWaitDlg;

// A holder of the lock that does not answer: a process stopped as a hung one is.
struct StoppedHolder {
    explicit StoppedHolder(const QString& name, bool ending = false)
    {
        QByteArray line;
        process = StartHolder(name, &line, ending);
        if (line != "first")
            return;
        pid = static_cast<pid_t>(process->processId());
        ::kill(pid, SIGSTOP);
    }
    ~StoppedHolder()
    {
        if (pid > 0 && process->state() != QProcess::NotRunning) {
            ::kill(pid, SIGKILL);
            process->waitForFinished(10000);
        }
    }
    std::unique_ptr<QProcess> process;
    pid_t pid = 0;
};

// A start of the test's own beside the holder, as the program makes it: Acquire gives up on the
// holder that does not answer, and the window goes on waiting.
struct WaitingStart {
    explicit WaitingStart(int waitMs)
    {
        if (instance.Acquire(200) || !instance.HolderSilent())
            return;
        window = std::make_unique<CInstanceWaitDlg>(instance, waitMs, language);
    }
    tarnwick::SingleInstance instance{TestName()};
    CTarnwickLanguage language;
    std::unique_ptr<CInstanceWaitDlg> window;
};

} // namespace

// An instance that is stopped holds its lock however long it does not answer, also past the
// time a start gives a lock file that was just made: the start waits for it, and its lock file
// stays as it wrote it.
TEST(SingleInstanceTest, AStoppedInstanceKeepsItsLock)
{
    apptest::TempXdg xdg;
    StoppedHolder holder(TestName());
    ASSERT_GT(holder.pid, 0);
    const QString path = LockFile(TestName());
    const QByteArray written = ReadLock(path);
    testsupport::LogCapture log;
    tarnwick::SingleInstance start(TestName());
    EXPECT_FALSE(start.Acquire(1500));
    EXPECT_TRUE(start.HolderSilent());
    using End = tarnwick::SingleInstance::WaitEnd;
    std::vector<End> ends;
    QObject::connect(&start, &tarnwick::SingleInstance::waitEnded, [&](End end) { ends.push_back(end); });
    start.WaitInEventLoop(1500);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ends.empty(); }, 10000));
    EXPECT_EQ(ends, std::vector<End>{End::Expired});
    EXPECT_FALSE(start.IsListening());
    EXPECT_EQ(ReadLock(path), written);
    EXPECT_FALSE(log.Contains("No running instance holds"));
}

// The window names the process that does not answer and says that this start waits for it; the
// user stops waiting with the button, Enter (it is the only button), Escape or the close box: the
// wait ends at once, the start ends with status 1 and the log says why.
TEST(SingleInstanceTest, TheWaitWindowNamesTheStoppedInstanceAndTheUserCanStopWaiting)
{
    apptest::TempXdg xdg;
    StoppedHolder holder(TestName());
    ASSERT_GT(holder.pid, 0);
    const QString pid = QString::number(holder.pid);
    const struct {
        const char* name;
        std::function<void(CInstanceWaitDlg&)> stop;
    } ways[] = {
        {"the button",
         [](CInstanceWaitDlg& w) {
             QTest::mouseClick(w.findChild<QPushButton*>(QStringLiteral("stopWaitingButton")), Qt::LeftButton);
         }},
        {"Enter", [](CInstanceWaitDlg& w) { QTest::keyClick(&w, Qt::Key_Return); }},
        {"Escape", [](CInstanceWaitDlg& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"the close box", [](CInstanceWaitDlg& w) { w.close(); }},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        testsupport::LogCapture log;
        WaitingStart start(60000);
        ASSERT_TRUE(start.window);
        EXPECT_EQ(start.instance.HolderProcessId(), holder.pid);
        CInstanceWaitDlg& window = *start.window;
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        EXPECT_TRUE(window.windowFlags().testFlag(Qt::WindowStaysOnTopHint)) << "the running instance's window may cover it";
        const auto* text = window.findChild<QLabel*>(QStringLiteral("instanceWaitText"));
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->textFormat(), Qt::PlainText);
        EXPECT_TRUE(text->text().startsWith(QStringLiteral("Tarnwick is already running (process id ") + pid
                                            + QStringLiteral(") but does not answer.")))
            << text->text().toStdString();
        EXPECT_TRUE(text->text().contains(QStringLiteral("This start waits up to 60 seconds for it to answer or end")));
        EXPECT_TRUE(log.Contains("Another instance (process id " + pid.toStdString()
                                 + ") holds the lock and does not answer: this start waits up to 60 s"));
        EXPECT_TRUE(start.instance.IsWaiting());
        EXPECT_EQ(window.ExitCode(), -1);

        way.stop(window);
        EXPECT_EQ(window.GetOutcome(), CInstanceWaitDlg::Outcome::Stopped);
        EXPECT_EQ(window.ExitCode(), 1);
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(start.instance.IsWaiting());
        EXPECT_FALSE(start.instance.IsListening());
        EXPECT_EQ(log.Count("ERROR The user stopped waiting for the other instance (process id " + pid.toStdString()
                            + "): this start ends"),
                  1);
    }
}

// The wait runs out while the instance still does not answer: a box says so, naming the process,
// and so does the log; the start ends with status 1.
TEST(SingleInstanceTest, AWaitThatRunsOutEndsTheStartWithABoxAndALogLine)
{
    apptest::TempXdg xdg;
    StoppedHolder holder(TestName(), true);
    ASSERT_GT(holder.pid, 0);
    const QString pid = QString::number(holder.pid);
    testsupport::LogCapture log;
    apptest::MessageBoxAnswerer boxes;
    WaitingStart start(300);
    ASSERT_TRUE(start.window);
    start.window->exec();
    EXPECT_EQ(start.window->GetOutcome(), CInstanceWaitDlg::Outcome::Expired);
    EXPECT_EQ(start.window->ExitCode(), 1);
    EXPECT_FALSE(start.instance.IsListening());
    ASSERT_EQ(boxes.Asked().size(), 1u);
    EXPECT_EQ(boxes.Asked()[0].first, QMessageBox::Critical);
    EXPECT_TRUE(boxes.Asked()[0].second.startsWith(QStringLiteral("Tarnwick (process id ") + pid
                                                   + QStringLiteral(") did not end within 1 seconds, so this start ends.")))
        << boxes.Asked()[0].second.toStdString();
    EXPECT_EQ(log.Count("ERROR The other instance (process id " + pid.toStdString()
                        + ") did not end within 1 s: this start ends"),
              1);
}

// The instance goes on: when it was ending it ends, and this start takes the lock and goes on;
// when it was not, it answers after all and this start ends as a hand-over (status 0). Either
// way the window closes by itself.
TEST(SingleInstanceTest, TheWaitWindowClosesWhenTheStoppedInstanceEndsOrAnswers)
{
    apptest::TempXdg xdg;
    testsupport::LogCapture log;
    for (const bool ending : {true, false}) {
        SCOPED_TRACE(ending ? "it was ending" : "it hung");
        StoppedHolder holder(TestName(), ending);
        ASSERT_GT(holder.pid, 0);
        WaitingStart start(60000);
        ASSERT_TRUE(start.window);
        CInstanceWaitDlg& window = *start.window;
        window.open();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ::kill(holder.pid, SIGCONT);
        if (ending)
            holder.process->closeWriteChannel();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 60000));
        if (ending) {
            EXPECT_EQ(window.GetOutcome(), CInstanceWaitDlg::Outcome::Started);
            EXPECT_EQ(window.ExitCode(), -1) << "the start goes on";
            EXPECT_TRUE(start.instance.IsListening());
            EXPECT_TRUE(QTest::qWaitFor([&] { return holder.process->state() == QProcess::NotRunning; }, 10000));
            EXPECT_EQ(holder.process->exitCode(), 0);
        } else {
            EXPECT_EQ(window.GetOutcome(), CInstanceWaitDlg::Outcome::HandedOver);
            EXPECT_EQ(window.ExitCode(), 0);
            EXPECT_FALSE(start.instance.IsListening());
            EXPECT_TRUE(QTest::qWaitFor([&] { return holder.process->canReadLine(); }, 10000));
            EXPECT_EQ(holder.process->readLine().trimmed(), "activated");
        }
    }
}

// The instance ends after the start's quiet wait gave up on it and before the window's first
// look at the lock: the window, shown after that look, closes as the start goes on instead of
// waiting for an end that was told before anyone listened.
TEST(SingleInstanceTest, TheWaitWindowClosesWhenTheInstanceEndedBeforeItsFirstLook)
{
    apptest::TempXdg xdg;
    StoppedHolder holder(TestName());
    ASSERT_GT(holder.pid, 0);
    tarnwick::SingleInstance instance(TestName());
    ASSERT_FALSE(instance.Acquire(200));
    ASSERT_TRUE(instance.HolderSilent());
    ::kill(holder.pid, SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return holder.process->state() == QProcess::NotRunning; }, 10000));
    CTarnwickLanguage language;
    CInstanceWaitDlg window(instance, 60000, language);
    window.open();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 60000)) << "it waits for nothing";
    EXPECT_EQ(window.GetOutcome(), CInstanceWaitDlg::Outcome::Started);
    EXPECT_TRUE(instance.IsListening());
}

namespace {

class ProgramInstanceTest : public apptest::ProgramFixture {
protected:
    // Starts the program as the instance and waits until its log file says blocked (as it opens
    // its box about it), or it runs on without, or it ends. Null when it did none of them.
    std::unique_ptr<QProcess> StartInstanceSaying(const QString& blocked, const QProcessEnvironment& environment);
};

std::unique_ptr<QProcess> StartProgram()
{
    auto program = std::make_unique<QProcess>();
    program->setProgram(QStringLiteral(TARNWICK_EXECUTABLE));
    program->setProcessChannelMode(QProcess::ForwardedChannels);
    program->start();
    return program;
}

// The line the program logs as its start-up begins.
QString StartLine()
{
    return QString::fromLatin1(tarnwick::app::CTarnwick4Dlg::kProgramName) + QLatin1Char(' ')
           + QString::fromLatin1(tarnwick::app::CTarnwick4Dlg::kProgramVersion);
}

// A runtime folder private to the user, below base, whose path leaves the hand-over socket's
// longer than a local socket's address holds, as a deep home folder does. Empty when it could not
// be made.
QString LongRuntimeFolder(const std::string& base)
{
    const QString folder = QString::fromStdString(base)
                           + QStringLiteral("/home/radiology-workstation/sessions/import-station/runtime");
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return {};
    return folder;
}

// The program's hand-over socket in the runtime folder.
QString SocketIn(const QString& folder)
{
    return folder + QLatin1Char('/') + QString::fromLatin1(tarnwick::app::kInstanceName) + QLatin1Char('-')
           + QString::number(::getuid()) + QStringLiteral(".socket");
}

// A runtime folder private to the user, below base, that makes the program's hand-over socket's
// path exactly length bytes long. Empty when it could not be made.
QString RuntimeFolderWithSocketPath(const std::string& base, qsizetype length)
{
    const QString prefix = QString::fromStdString(base) + QStringLiteral("/runtime-");
    const qsizetype padding = length - QFile::encodeName(SocketIn(prefix)).size();
    if (padding < 1)
        return {};
    const QString folder = prefix + QString(padding, QLatin1Char('r'));
    if (!QDir().mkpath(folder) || ::chmod(QFile::encodeName(folder).constData(), 0700) != 0)
        return {};
    return folder;
}

// The program, with its standard error kept for the test (the lines logged before its log file
// is set up go there).
std::unique_ptr<QProcess> StartProgramKeepingErrors(const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
{
    auto program = std::make_unique<QProcess>();
    program->setProgram(QStringLiteral(TARNWICK_EXECUTABLE));
    program->setProcessEnvironment(environment);
    program->setProcessChannelMode(QProcess::ForwardedOutputChannel);
    program->start();
    return program;
}

} // namespace

std::unique_ptr<QProcess> ProgramInstanceTest::StartInstanceSaying(const QString& blocked,
                                                                   const QProcessEnvironment& environment)
{
    std::unique_ptr<QProcess> program = StartProgramKeepingErrors(environment);
    if (!program->waitForStarted(10000) ||
        !QTest::qWaitFor(
            [&] {
                return !Lines(blocked).empty() || !Lines(StartLine()).empty() || program->state() == QProcess::NotRunning;
            },
            60000))
        return nullptr;
    return program;
}

// The program started over a lock file that no running instance holds (left empty by a start
// killed before it wrote it, holding no process id, naming a process of the program that runs
// with a lock of its own elsewhere, or left with its socket by an instance killed with SIGKILL)
// takes it over at once, says so and what the file said, and runs: no window about another
// instance, no wait. The other process runs on.
TEST_F(ProgramInstanceTest, AStartOverALockThatNoRunningInstanceHoldsTakesItOverAndRuns)
{
    Configure();
    const QString startLine = StartLine();
    const QString waiting = QStringLiteral("Another instance (process id ");

    // The program running with data and runtime folders of its own: its lock file, as it wrote it,
    // is what a file whose process id was reused says.
    testsupport::TempDir elsewhere;
    ASSERT_EQ(::chmod(elsewhere.path().c_str(), 0700), 0);
    const QString elsewherePath = QString::fromStdString(elsewhere.path());
    ASSERT_TRUE(QDir().mkpath(elsewherePath + QStringLiteral("/Tarnwick/conf")));
    ASSERT_TRUE(QFile::copy(QString::fromStdString(xdg.ConfigurationFile()),
                            elsewherePath + QStringLiteral("/Tarnwick/conf/tarnwick.xml")));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), elsewherePath);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), elsewherePath);
    std::unique_ptr<QProcess> other = StartProgramKeepingErrors(environment);
    ASSERT_TRUE(other->waitForStarted(10000));
    const QString otherLock = elsewherePath + QLatin1Char('/') + QString::fromLatin1(tarnwick::app::kInstanceName)
                              + QLatin1Char('-') + QString::number(::getuid()) + QStringLiteral(".lock");
    const QByteArray otherPid = QByteArray::number(other->processId()) + '\n';
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadLock(otherLock).startsWith(otherPid); }, 60000));
    const QByteArray reused = ReadLock(otherLock);

    const QString path = LockFile(QString::fromLatin1(tarnwick::app::kInstanceName));
    const auto written = [&path](const QByteArray& bytes, int ageSeconds) {
        return [&path, bytes, ageSeconds](QString*) { return WriteLock(path, bytes, ageSeconds); };
    };
    const struct {
        const char* name;
        std::function<bool(QString* says)> leave;
        QString says;
    } cases[] = {
        {"empty", written({}, 600), QStringLiteral("it is empty")},
        {"bytes that are no process id", written(QByteArray("\xff\xfe\x00garbage", 10), 0),
         QStringLiteral("it holds no process id")},
        {"a reused process id", written(reused, 0),
         QStringLiteral("it names process %1, which does not hold it").arg(other->processId())},
        {"an instance killed with SIGKILL",
         [](QString* says) {
             QByteArray line;
             std::unique_ptr<QProcess> killed = StartHolder(QString::fromLatin1(tarnwick::app::kInstanceName), &line);
             *says = QStringLiteral("it names process %1, which no longer runs").arg(killed->processId());
             ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
             return line == "first" && killed->waitForFinished(10000);
         },
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString says = c.says;
        ASSERT_TRUE(c.leave(&says));
        const size_t startsBefore = Lines(startLine).size();
        const size_t waitsBefore = Lines(waiting).size();
        const QString takenOver = QStringLiteral("No running instance holds the lock file ") + path
                                  + QStringLiteral(" (") + says + QStringLiteral("): this start takes it over");
        const size_t takeOversBefore = Lines(takenOver).size();
        std::unique_ptr<QProcess> program = StartProgramKeepingErrors();
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return Lines(startLine).size() > startsBefore || Lines(waiting).size() > waitsBefore; }, 60000));
        EXPECT_EQ(Lines(startLine).size(), startsBefore + 1) << "it runs";
        EXPECT_EQ(Lines(waiting).size(), waitsBefore) << "it did not wait";
        EXPECT_TRUE(program->readAllStandardError().contains("No running instance holds the lock file "
                                                             + QFile::encodeName(path)));
        EXPECT_TRUE(ReadLock(path).startsWith(QByteArray::number(program->processId()) + '\n'));
        EXPECT_EQ(Lines(takenOver).size(), takeOversBefore + 1) << "the log file says so once";
        ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
        ASSERT_TRUE(QTest::qWaitFor([&] { return program->state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(program->exitCode(), 0);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_EQ(other->state(), QProcess::Running);
    }
    EXPECT_EQ(ReadLock(otherLock), reused) << "the other process's own lock is untouched";
    ::kill(static_cast<pid_t>(other->processId()), SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return other->state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(other->exitCode(), 0);
}

namespace {

// Puts something other than the program's own lock file or socket at path, as a user or another
// program may leave it.
bool Plant(const std::string& kind, const QString& path, const QString& elsewhere)
{
    const QByteArray name = QFile::encodeName(path);
    if (kind == "file")
        return testsupport::WriteFileBytes(name.toStdString(), "a user's file\n");
    if (kind == "link")
        return testsupport::WriteFileBytes(elsewhere.toStdString(), "1\n")
               && ::symlink(QFile::encodeName(elsewhere).constData(), name.constData()) == 0;
    if (kind == "dangling link")
        return ::symlink(QFile::encodeName(elsewhere + QStringLiteral("-missing")).constData(), name.constData()) == 0;
    if (kind == "folder")
        return QDir().mkdir(path);
    if (kind == "named pipe")
        return ::mkfifo(name.constData(), 0600) == 0;
    if (kind == "socket") {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (static_cast<size_t>(name.size()) >= sizeof(address.sun_path))
            return false;
        std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool bound = fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        if (fd >= 0)
            ::close(fd);
        return bound;
    }
    return false;
}

// Once nothing blocks the socket's name any longer the instance says so on the console, and a
// later start hands over to it, ending with status 0.
testing::AssertionResult TakesLaterStartsAgain(QProcess& instance, const QString& socket)
{
    QByteArray said;
    if (!QTest::qWaitFor(
            [&] {
                said += instance.readAllStandardError();
                return said.contains("Nothing blocks " + QFile::encodeName(socket) + " any longer");
            },
            60000))
        return testing::AssertionFailure() << "it did not say that nothing blocks " << socket.toStdString();
    std::unique_ptr<QProcess> handing = StartProgramKeepingErrors();
    if (!handing->waitForStarted(10000) ||
        !QTest::qWaitFor([&] { return handing->state() == QProcess::NotRunning; }, 60000))
        return testing::AssertionFailure() << "the later start did not end";
    if (handing->exitStatus() != QProcess::NormalExit || handing->exitCode() != 0)
        return testing::AssertionFailure() << "the later start ended with " << handing->exitCode() << ", not handing over";
    return testing::AssertionSuccess();
}

// Type and inode of what lies at path.
std::pair<mode_t, ino_t> EntryAt(const QString& path)
{
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {0, 0};
    return {info.st_mode & S_IFMT, info.st_ino};
}

} // namespace

// The program started over a lock path that is no lock file (a symbolic link, also one to
// nowhere, a folder, a named pipe, a socket) neither waits for an instance that does not exist
// nor hangs: at once it says what lies there and what to do, on the console and in its log
// file, and waits in its box for the user. What lies there stays as it was.
TEST_F(ProgramInstanceTest, AStartOverSomethingElseThanALockFileSaysWhatLiesThereAndNeitherWaitsNorHangs)
{
    Configure();
    const QString path = LockFile(QString::fromLatin1(tarnwick::app::kInstanceName));
    const QString elsewhere = QString::fromStdString(xdg.Path()) + QStringLiteral("/lock-elsewhere");
    const QString waiting = QStringLiteral("Another instance (process id ");
    const struct {
        const char* kind;
        QString says;
    } cases[] = {
        {"link", QStringLiteral("a symbolic link to ") + elsewhere},
        {"dangling link", QStringLiteral("a symbolic link to ") + elsewhere + QStringLiteral("-missing (which does not exist)")},
        {"folder", QStringLiteral("a folder")},
        {"named pipe", QStringLiteral("a named pipe (FIFO)")},
        {"socket", QStringLiteral("a socket")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(Plant(c.kind, path, elsewhere)) << std::strerror(errno);
        const auto planted = EntryAt(path);
        const QString refusal = path + QStringLiteral(" is ") + c.says
                                + QStringLiteral(", not a lock file of this program, so no running instance holds it. "
                                                 "Remove or rename it, then start the program again.");
        const size_t before = Lines(refusal).size();
        std::unique_ptr<QProcess> program = StartProgramKeepingErrors();
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Lines(refusal).size() > before || program->state() == QProcess::NotRunning; },
                                    60000))
            << "nothing said";
        EXPECT_EQ(Lines(refusal).size(), before + 1);
        EXPECT_EQ(Lines(refusal).back().level, QStringLiteral("ERROR"));
        EXPECT_TRUE(Lines(waiting).empty()) << "it waited for an instance";
        // The console line comes before the log file's.
        EXPECT_TRUE(program->readAllStandardError().contains(QFile::encodeName(refusal)));
        EXPECT_EQ(program->state(), QProcess::Running) << "its box waits for the user";
        ::kill(static_cast<pid_t>(program->processId()), SIGKILL);
        ASSERT_TRUE(QTest::qWaitFor([&] { return program->state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(EntryAt(path), planted) << "left as it was";
        ASSERT_TRUE(::unlink(QFile::encodeName(path).constData()) == 0 || QDir(path).removeRecursively());
    }
    EXPECT_EQ(ReadLock(elsewhere), QByteArray("1\n")) << "the link's file is untouched";
}

// A start that waits beside a stopped instance and then finds a named pipe in place of the lock
// file ends its wait with the refusal, said in the log, instead of hanging on the pipe.
TEST_F(ProgramInstanceTest, AWaitThatFindsANamedPipeInPlaceOfTheLockEndsWithTheRefusal)
{
    Configure();
    StoppedHolder holder(QString::fromLatin1(tarnwick::app::kInstanceName));
    ASSERT_GT(holder.pid, 0);
    const QString path = LockFile(QString::fromLatin1(tarnwick::app::kInstanceName));
    std::unique_ptr<QProcess> program = StartProgramKeepingErrors();
    ASSERT_TRUE(program->waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !Lines(QStringLiteral("Another instance (process id %1) holds the lock").arg(holder.pid)).empty(); },
        60000));
    ASSERT_EQ(::unlink(QFile::encodeName(path).constData()), 0);
    ASSERT_TRUE(Plant("named pipe", path, {}));
    const QString refusal = path + QStringLiteral(" is a named pipe (FIFO), not a lock file of this program");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Lines(refusal).empty() || program->state() == QProcess::NotRunning; }, 60000))
        << "nothing said";
    EXPECT_EQ(Lines(refusal).size(), 1u);
    EXPECT_EQ(program->state(), QProcess::Running) << "its box waits for the user";
    ::kill(static_cast<pid_t>(program->processId()), SIGKILL);
    ASSERT_TRUE(QTest::qWaitFor([&] { return program->state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(EntryAt(path).first, static_cast<mode_t>(S_IFIFO));
    ::unlink(QFile::encodeName(path).constData());
}

// What lies at the hand-over socket's name when it is no socket (a file, a symbolic link, also one
// to nowhere, a folder, a named pipe) stays as it was. The start that finds it at once says what
// lies there and what to do, on the console and in its log file, and waits in its box before it
// runs on. A later start meanwhile says why it cannot hand over, in the same places, instead of
// waiting for the running instance. Once it is removed, later starts hand over again.
TEST_F(ProgramInstanceTest, SomethingElseThanASocketAtTheHandOverSocketsNameIsSaidByEveryStart)
{
    Configure();
    const QString lock = LockFile(QString::fromLatin1(tarnwick::app::kInstanceName));
    const QString socket = lock.chopped(5) + QStringLiteral(".socket");
    const QString elsewhere = QString::fromStdString(xdg.Path()) + QStringLiteral("/socket-elsewhere");
    const QString waiting = QStringLiteral("Another instance (process id ");
    const struct {
        const char* kind;
        QString says;
    } cases[] = {
        {"file", QStringLiteral("a regular file")},
        {"link", QStringLiteral("a symbolic link to ") + elsewhere},
        {"dangling link", QStringLiteral("a symbolic link to ") + elsewhere + QStringLiteral("-missing (which does not exist)")},
        {"folder", QStringLiteral("a folder")},
        {"named pipe", QStringLiteral("a named pipe (FIFO)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_TRUE(Plant(c.kind, socket, elsewhere)) << std::strerror(errno);
        const auto planted = EntryAt(socket);
        const QString blocked = socket + QStringLiteral(" is ") + c.says
                                + QStringLiteral(", not the hand-over socket of this program, so a later start cannot "
                                                 "reach this instance and ends, saying so. Remove or rename it; this "
                                                 "instance then takes later starts again.");
        std::unique_ptr<QProcess> first = StartProgramKeepingErrors();
        ASSERT_TRUE(first->waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Lines(blocked).empty() || first->state() == QProcess::NotRunning; }, 60000))
            << "nothing said";
        EXPECT_EQ(Lines(blocked).size(), 1u);
        EXPECT_EQ(Lines(blocked).back().level, QStringLiteral("ERROR"));
        EXPECT_TRUE(first->readAllStandardError().contains(QFile::encodeName(blocked)));
        EXPECT_EQ(first->state(), QProcess::Running) << "its box waits for the user";

        const QString refused = socket + QStringLiteral(" is ") + c.says
                                + QStringLiteral(", not the hand-over socket of this program, so this start cannot reach "
                                                 "the running instance (process id %1). Remove or rename it, then start "
                                                 "the program again.")
                                      .arg(first->processId());
        std::unique_ptr<QProcess> later = StartProgramKeepingErrors();
        ASSERT_TRUE(later->waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Lines(refused).empty() || later->state() == QProcess::NotRunning; }, 60000))
            << "nothing said";
        EXPECT_EQ(Lines(refused).size(), 1u);
        EXPECT_EQ(Lines(refused).back().level, QStringLiteral("ERROR"));
        EXPECT_TRUE(later->readAllStandardError().contains(QFile::encodeName(refused)));
        EXPECT_TRUE(Lines(waiting).empty()) << "it waited for the running instance";
        EXPECT_EQ(later->state(), QProcess::Running) << "its box waits for the user";
        ::kill(static_cast<pid_t>(later->processId()), SIGKILL);
        ASSERT_TRUE(QTest::qWaitFor([&] { return later->state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(EntryAt(socket), planted) << "left as it was";

        // The user removed it: the first start, still in its box, takes later starts again.
        ASSERT_TRUE(::unlink(QFile::encodeName(socket).constData()) == 0 || QDir(socket).removeRecursively());
        EXPECT_TRUE(TakesLaterStartsAgain(*first, socket));
        ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first->state() == QProcess::NotRunning; }, 60000));
        // It left its socket and lock, as a killed instance does; the next case plants anew.
        EXPECT_EQ(EntryAt(socket).first, static_cast<mode_t>(S_IFSOCK));
        ::unlink(QFile::encodeName(socket).constData());
    }
    EXPECT_EQ(ReadLock(elsewhere), QByteArray("1\n")) << "the link's file is untouched";
}

// The boxes of both starts, as the user sees them, for each thing that keeps the instance from
// listening (a file at the socket's name, a socket path longer than a socket's address holds):
// the start that holds the lock is warned and goes on; a later one is told that it cannot start
// and ends with status 1. Each puts its line into the log file too.
TEST_F(ProgramInstanceTest, TheBoxesSayWhyNoLaterStartCanHandOverAndALaterStartEndsWithStatus1)
{
    Configure();
    const struct {
        const char* name;
        QString runtime;
        bool plant;
    } cases[] = {
        {"a file at the socket's name", QString::fromStdString(xdg.Path()), true},
        {"a socket path too long for an address", LongRuntimeFolder(xdg.Path()), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.runtime.isEmpty());
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(c.runtime));
        const QString socket = LockFile(TestName()).chopped(5) + QStringLiteral(".socket");
        const QString says = c.plant ? socket + QStringLiteral(" is a regular file, not the hand-over socket")
                                     : QStringLiteral("The hand-over socket's path %1 is %2 bytes long")
                                           .arg(socket)
                                           .arg(QFile::encodeName(socket).size());
        if (c.plant) {
            ASSERT_TRUE(Plant("file", socket, {}));
        }
        apptest::MessageBoxAnswerer boxes;
        tarnwick::SingleInstance first(TestName());
        ASSERT_TRUE(first.Acquire(1000));
        EXPECT_TRUE(first.HandOverBlocked().startsWith(says)) << first.HandOverBlocked().toStdString();
        tarnwick::app::TellHandOverBlocked(first, false);
        ASSERT_EQ(boxes.Asked().size(), 1u);
        EXPECT_EQ(boxes.Asked()[0].first, QMessageBox::Warning);
        EXPECT_EQ(QString(boxes.Asked()[0].second).remove(QLatin1Char('*')),
                  first.HandOverBlocked() + QStringLiteral("\n\nTarnwick starts all the same."));
        ASSERT_EQ(Lines(first.HandOverBlocked()).size(), 1u);
        EXPECT_EQ(Lines(first.HandOverBlocked()).back().level, QStringLiteral("ERROR"));

        tarnwick::SingleInstance later(TestName());
        QElapsedTimer took;
        took.start();
        EXPECT_FALSE(later.Acquire(60000));
        EXPECT_LT(took.elapsed(), 10000) << "it waited for the running instance";
        EXPECT_FALSE(later.HolderSilent());
        EXPECT_EQ(tarnwick::app::EndWithoutInstance(later), 1);
        ASSERT_EQ(boxes.Asked().size(), 2u);
        EXPECT_EQ(boxes.Asked()[1].first, QMessageBox::Critical);
        EXPECT_EQ(QString(boxes.Asked()[1].second).remove(QLatin1Char('*')),
                  QStringLiteral("Tarnwick cannot start: ") + later.Error());
        EXPECT_TRUE(later.Error().startsWith(says)) << later.Error().toStdString();
        EXPECT_EQ(Lines(later.Error()).size(), 1u);
        if (c.plant) {
            EXPECT_EQ(ReadLock(socket), QByteArray("a user's file\n"));
            ::unlink(QFile::encodeName(socket).constData());
        }
    }
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(xdg.Path()));
}

// The program started with a runtime folder that makes its hand-over socket's path as long as a
// local socket's address holds, or a byte shorter or longer. Up to the limit the instance listens
// and a later start hands over to it, ending with status 0. Beyond it the start that runs says so
// at once, on the console and in its log file, and waits in its box before it runs on; a later
// start says why it cannot hand over, in the same places, instead of waiting for the running
// instance.
TEST_F(ProgramInstanceTest, ALaterStartHandsOverUpToTheSocketAddressLimitAndBeyondItEveryStartSaysWhy)
{
    Configure();
    const QString startLine = StartLine();
    const QString waiting = QStringLiteral("Another instance (process id ");
    for (const qsizetype length : {106, 107, 108}) {
        SCOPED_TRACE(length);
        const QString folder = RuntimeFolderWithSocketPath(xdg.Path(), length);
        ASSERT_FALSE(folder.isEmpty());
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
        const QString socket = SocketIn(folder);
        ASSERT_EQ(QFile::encodeName(socket).size(), length);
        const QString tooLong = QStringLiteral("The hand-over socket's path %1 is %2 bytes long, more than the 107 a "
                                               "local socket's address holds")
                                    .arg(socket)
                                    .arg(length);
        const QString blocked = tooLong + QStringLiteral(", so a later start cannot reach this instance and ends, saying "
                                                         "so. Started with a runtime folder of a shorter path "
                                                         "(XDG_RUNTIME_DIR, else TMPDIR), the program takes later starts.");
        const size_t startsBefore = Lines(startLine).size();
        const size_t waitsBefore = Lines(waiting).size();
        std::unique_ptr<QProcess> first = StartProgramKeepingErrors(environment);
        ASSERT_TRUE(first->waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !Lines(blocked).empty() || Lines(startLine).size() > startsBefore
                       || first->state() == QProcess::NotRunning;
            },
            60000))
            << "nothing said";

        if (length <= 107) {
            EXPECT_TRUE(Lines(QStringLiteral("The hand-over socket's path ") + socket).empty()) << "the instance says it cannot listen";
            std::unique_ptr<QProcess> later = StartProgramKeepingErrors(environment);
            ASSERT_TRUE(later->waitForStarted(10000));
            ASSERT_TRUE(QTest::qWaitFor([&] { return later->state() == QProcess::NotRunning; }, 60000))
                << "the later start did not end";
            EXPECT_EQ(later->exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(later->exitCode(), 0) << "it did not hand over";
            EXPECT_EQ(Lines(startLine).size(), startsBefore + 1) << "it handed over without starting";
            ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
            ASSERT_TRUE(QTest::qWaitFor([&] { return first->state() == QProcess::NotRunning; }, 60000));
            EXPECT_EQ(first->exitCode(), 0);
            continue;
        }

        ASSERT_EQ(Lines(blocked).size(), 1u);
        EXPECT_EQ(Lines(blocked).back().level, QStringLiteral("ERROR"));
        EXPECT_TRUE(first->readAllStandardError().contains(QFile::encodeName(blocked)));
        EXPECT_EQ(first->state(), QProcess::Running) << "its box waits for the user";

        const QString refused = tooLong + QStringLiteral(", so this start cannot reach the running instance (process id "
                                                         "%1). Use that instance, or end it and start the program with "
                                                         "a runtime folder of a shorter path (XDG_RUNTIME_DIR, else "
                                                         "TMPDIR).")
                                              .arg(first->processId());
        std::unique_ptr<QProcess> later = StartProgramKeepingErrors(environment);
        ASSERT_TRUE(later->waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return !Lines(refused).empty() || Lines(waiting).size() > waitsBefore
                       || later->state() == QProcess::NotRunning;
            },
            60000))
            << "nothing said";
        EXPECT_EQ(Lines(refused).size(), 1u);
        EXPECT_EQ(Lines(waiting).size(), waitsBefore) << "it waited for the running instance";
        EXPECT_TRUE(later->readAllStandardError().contains(QFile::encodeName(refused)));
        EXPECT_EQ(later->state(), QProcess::Running) << "its box waits for the user";
        for (QProcess* program : {later.get(), first.get()}) {
            ::kill(static_cast<pid_t>(program->processId()), SIGKILL);
            EXPECT_TRUE(QTest::qWaitFor([&] { return program->state() == QProcess::NotRunning; }, 60000));
        }
    }
}

// Something that comes to the socket's name after the instance looked at it and before it binds
// there (put there at the bind itself, by a library preloaded into the program) is said as if it
// had been there before, and the name is looked at again: once the thing is removed the instance
// listens, and a later start hands over to it.
TEST_F(ProgramInstanceTest, SomethingThatComesToTheSocketsNameBeforeTheBindIsSaidAndTheInstanceListensOnceItIsGone)
{
    Configure();
    const QString socket = SocketIn(QString::fromStdString(xdg.Path()));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(TARNWICK_BIND_RACE));
    environment.insert(QStringLiteral("BIND_RACE_PATH"), socket);
    // The preloaded library comes before the sanitizer's runtime.
    environment.insert(QStringLiteral("ASAN_OPTIONS"),
                       environment.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":verify_asan_link_order=0"));
    const QString blocked = socket + QStringLiteral(" is a regular file, not the hand-over socket of this program, so a "
                                                    "later start cannot reach this instance and ends, saying so. Remove "
                                                    "or rename it; this instance then takes later starts again.");
    const std::unique_ptr<QProcess> first = StartInstanceSaying(blocked, environment);
    ASSERT_TRUE(first) << "nothing said";
    EXPECT_EQ(Lines(blocked).size(), 1u);
    const QByteArray said = first->readAllStandardError();
    EXPECT_FALSE(said.contains("Cannot listen for later starts")) << said.toStdString();
    EXPECT_EQ(ReadLock(socket), QByteArray("appeared\n")) << "it came at the bind";
    EXPECT_EQ(first->state(), QProcess::Running) << "its box waits for the user";

    ASSERT_EQ(::unlink(QFile::encodeName(socket).constData()), 0);
    EXPECT_TRUE(TakesLaterStartsAgain(*first, socket));
    ::kill(static_cast<pid_t>(first->processId()), SIGKILL);
    EXPECT_TRUE(QTest::qWaitFor([&] { return first->state() == QProcess::NotRunning; }, 60000));
}

namespace {

// The windows of an X display as its window manager keeps them, looked at and used as a user
// does, through xprop and xdotool. A window is named by its id as xprop writes it ("0x600006").
class Desk {
public:
    explicit Desk(QProcessEnvironment environment) : m_environment(std::move(environment)) {}

    // The windows the manager manages, bottom to top.
    QStringList Stacking() const { return Ids(Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_CLIENT_LIST_STACKING")})); }
    QString Active() const
    {
        const QStringList ids = Ids(Run(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW")}));
        return ids.isEmpty() ? QString() : ids.front();
    }
    // The windows of a process of the given window type, bottom to top.
    QStringList WindowsOf(qint64 pid, const QByteArray& type) const
    {
        QStringList found;
        for (const QString& window : Stacking()) {
            const QByteArray said = Run(QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_PID"),
                                                                  QStringLiteral("_NET_WM_WINDOW_TYPE")});
            if (said.contains("_NET_WM_PID(CARDINAL) = " + QByteArray::number(pid) + '\n') &&
                said.contains("_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_" + type))
                found << window;
        }
        return found;
    }
    // Brings a window forward and gives it the focus, as a click on it does.
    bool Activate(const QString& window) const
    {
        return Ran(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    }
    // A key pressed on the keyboard, into the window that has the focus.
    bool Key(const QString& key) const { return Ran(QStringLiteral("xdotool"), {QStringLiteral("key"), key}); }

private:
    QByteArray Run(const QString& tool, const QStringList& arguments, bool* ran = nullptr) const
    {
        QProcess process;
        process.setProcessEnvironment(m_environment);
        process.start(tool, arguments);
        const bool finished = process.waitForFinished(10000);
        if (!finished)
            process.kill();
        if (ran != nullptr)
            *ran = finished && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
        return process.readAllStandardOutput();
    }
    bool Ran(const QString& tool, const QStringList& arguments) const
    {
        bool ran = false;
        Run(tool, arguments, &ran);
        return ran;
    }
    static QStringList Ids(const QByteArray& said)
    {
        QStringList ids;
        const qsizetype from = said.indexOf('#');
        if (from < 0)
            return ids;
        for (const QByteArray& id : said.mid(from + 1).split(','))
            if (!id.trimmed().isEmpty())
                ids << QString::fromLatin1(id.trimmed());
        return ids;
    }

    QProcessEnvironment m_environment;
};

} // namespace

// On a desktop with a window manager (openbox on a display of the test's own), with a socket path
// too long for an address: the first start's box comes up on top and, answered, the program
// runs. A later start's box comes up on top of the running instance's window, where the user
// looks, and stays above it when that window comes forward (as it does when it shows after the
// box, or the user clicks it): a window manager puts a new window that does not keep the focus
// beneath the focused one. Answered, the later start ends with status 1, without waiting.
TEST_F(ProgramInstanceTest, UnderAWindowManagerTheBoxesOfTheStartsComeUpOnTop)
{
    for (const char* tool : {"Xvfb", "openbox", "xprop", "xdotool"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            GTEST_SKIP() << tool << " is not installed";
    }
    Configure();
    apptest::XDisplay display;
    ASSERT_TRUE(display.Start(true)) << display.Error().toStdString();
    const Desk desk(display.Environment());
    const QString folder = LongRuntimeFolder(xdg.Path());
    ASSERT_FALSE(folder.isEmpty());
    QProcessEnvironment environment = display.Environment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder);
    const QString tooLong = QStringLiteral("The hand-over socket's path ") + SocketIn(folder);

    std::unique_ptr<QProcess> first = StartProgramKeepingErrors(environment);
    ASSERT_TRUE(first->waitForStarted(10000));
    QString box;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList boxes = desk.WindowsOf(first->processId(), "DIALOG");
            box = boxes.isEmpty() ? QString() : boxes.back();
            return !box.isEmpty() || !Lines(StartLine()).empty() || first->state() == QProcess::NotRunning;
        },
        60000));
    ASSERT_FALSE(box.isEmpty()) << "it ran on without a box";
    ASSERT_FALSE(Lines(tooLong).empty()) << "its box says something else";
    EXPECT_EQ(desk.Stacking().back(), box);
    EXPECT_EQ(desk.Active(), box);
    ASSERT_TRUE(desk.Key(QStringLiteral("Return")));
    QString window;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList windows = desk.WindowsOf(first->processId(), "NORMAL\n");
            window = windows.isEmpty() ? QString() : windows.back();
            return !window.isEmpty() || first->state() == QProcess::NotRunning;
        },
        60000))
        << "it did not run on";
    // The user works in it.
    ASSERT_TRUE(desk.Activate(window));

    std::unique_ptr<QProcess> later = StartProgramKeepingErrors(environment);
    ASSERT_TRUE(later->waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QStringList boxes = desk.WindowsOf(later->processId(), "DIALOG");
            box = boxes.isEmpty() ? QString() : boxes.back();
            return !box.isEmpty() || later->state() == QProcess::NotRunning;
        },
        60000));
    const QString refused = tooLong + QStringLiteral(" is %1 bytes long, more than the 107 a local socket's address "
                                                     "holds, so this start cannot reach the running instance (process id %2)")
                                          .arg(QFile::encodeName(SocketIn(folder)).size())
                                          .arg(first->processId());
    ASSERT_EQ(Lines(refused).size(), 1u) << "its box says something else";
    EXPECT_EQ(desk.Stacking().back(), box) << "beneath another window";
    EXPECT_EQ(desk.Active(), box);
    ASSERT_TRUE(desk.Activate(window));
    const QStringList stacking = desk.Stacking();
    EXPECT_GT(stacking.indexOf(box), stacking.indexOf(window)) << "the running instance's window covers it";

    ASSERT_TRUE(desk.Activate(box));
    ASSERT_TRUE(desk.Key(QStringLiteral("Return")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return later->state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(later->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(later->exitCode(), 1);
    EXPECT_TRUE(Lines(QStringLiteral("Another instance (process id ")).empty()) << "it waited for the running instance";
    ::kill(static_cast<pid_t>(first->processId()), SIGTERM);
    ASSERT_TRUE(QTest::qWaitFor([&] { return first->state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(first->exitCode(), 0);
}

// A start that waits beside a stopped instance and then finds something other than a socket at
// the socket's name ends its wait with the refusal, in a box, instead of waiting on.
TEST(SingleInstanceTest, AWaitThatFindsAFileAtTheSocketsNameEndsWithTheRefusal)
{
    apptest::TempXdg xdg;
    StoppedHolder holder(TestName());
    ASSERT_GT(holder.pid, 0);
    testsupport::LogCapture log;
    apptest::MessageBoxAnswerer boxes;
    WaitingStart start(60000);
    ASSERT_TRUE(start.window);
    CInstanceWaitDlg& window = *start.window;
    window.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QString socket = LockFile(TestName()).chopped(5) + QStringLiteral(".socket");
    ASSERT_EQ(::unlink(QFile::encodeName(socket).constData()), 0);
    ASSERT_TRUE(Plant("file", socket, {}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 10000));
    EXPECT_EQ(window.GetOutcome(), CInstanceWaitDlg::Outcome::Refused);
    EXPECT_EQ(window.ExitCode(), 1);
    const QString refused = socket + QStringLiteral(" is a regular file, not the hand-over socket of this program, so this "
                                                    "start cannot reach the running instance (process id %1).")
                                         .arg(holder.pid);
    EXPECT_TRUE(start.instance.Error().startsWith(refused)) << start.instance.Error().toStdString();
    EXPECT_EQ(log.Count("ERROR " + start.instance.Error().toStdString()), 1);
    ASSERT_EQ(boxes.Asked().size(), 1u);
    EXPECT_EQ(boxes.Asked()[0].first, QMessageBox::Critical);
    EXPECT_TRUE(boxes.Asked()[0].second.contains(refused));
    EXPECT_EQ(ReadLock(socket), QByteArray("a user's file\n"));
    ::unlink(QFile::encodeName(socket).constData());
}

// The user quits the program and starts it again at once, while the first is still on its way
// out (held there by a stop signal, as a slow disk or a worker would hold it). The new start
// must not hand over to the ending instance: it waits for it to end and runs itself. Two new
// starts racing each other end with exactly one running instance, the other handing over to it.
TEST_F(ProgramInstanceTest, AStartDuringTheExitOfTheRunningInstanceEndsWithARunningInstance)
{
    Configure();
    const QString startLine = StartLine();
    for (const int newStarts : {1, 2}) {
        SCOPED_TRACE(testing::Message() << newStarts << " new start(s)");
        const size_t startsBefore = Lines(startLine).size();
        std::unique_ptr<QProcess> first = StartProgram();
        ASSERT_TRUE(first->waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return Lines(startLine).size() == startsBefore + 1; }, 60000));
        {
            // It is up and serves hand-overs.
            tarnwick::SingleInstance probe(QString::fromLatin1(tarnwick::app::kInstanceName));
            ASSERT_FALSE(probe.Acquire(60000));
        }
        const auto pid = static_cast<pid_t>(first->processId());
        const size_t signalsBefore = Lines(QStringLiteral("Signal SIGTERM received")).size();
        ::kill(pid, SIGTERM);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Lines(QStringLiteral("Signal SIGTERM received")).size() > signalsBefore; },
                                    60000));
        ::kill(pid, SIGSTOP);
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < newStarts; ++i) {
            starts.push_back(StartProgram());
            ASSERT_TRUE(starts.back()->waitForStarted(10000));
        }
        auto ended = [&] {
            return static_cast<int>(std::count_if(starts.begin(), starts.end(), [](const auto& p) {
                return p->state() == QProcess::NotRunning;
            }));
        };
        // A moment for the new starts to reach the instance that is ending; a start that gave up
        // on it ends meanwhile.
        [[maybe_unused]] const bool gaveUp = QTest::qWaitFor([&] { return ended() == newStarts; }, 3000);
        ::kill(pid, SIGCONT);
        ASSERT_TRUE(QTest::qWaitFor([&] { return first->state() == QProcess::NotRunning; }, 60000));
        EXPECT_EQ(first->exitCode(), 0);

        // Exactly one new start went through the start-up and runs; it now owns the instance and
        // answers a later start. Any other handed over to it and ended with 0.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Lines(startLine).size() >= startsBefore + 2; }, 60000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return ended() == newStarts - 1; }, 60000));
        {
            tarnwick::SingleInstance probe(QString::fromLatin1(tarnwick::app::kInstanceName));
            EXPECT_FALSE(probe.Acquire(60000));
        }
        EXPECT_EQ(Lines(startLine).size(), startsBefore + 2);
        EXPECT_EQ(ended(), newStarts - 1);
        for (const auto& start : starts) {
            if (start->state() == QProcess::NotRunning) {
                EXPECT_EQ(start->exitCode(), 0);
                continue;
            }
            ::kill(static_cast<pid_t>(start->processId()), SIGTERM);
            EXPECT_TRUE(QTest::qWaitFor([&] { return start->state() == QProcess::NotRunning; }, 60000));
            EXPECT_EQ(start->exitCode(), 0);
        }
    }
}

// The program started beside an instance that is stopped: within a few seconds its window says
// that the instance does not answer, naming its process (the log shows it too), and it waits.
// When the instance goes on and answers, the start ends as a hand-over; when the instance was
// ending and ends, the start goes on and the program runs.
TEST_F(ProgramInstanceTest, AStartBesideAStoppedInstanceSaysSoAndGoesOnAsTheInstanceDoes)
{
    Configure();
    const QString startLine = StartLine();
    for (const bool ending : {false, true}) {
        SCOPED_TRACE(ending ? "the instance was ending" : "the instance hung");
        StoppedHolder holder(QString::fromLatin1(tarnwick::app::kInstanceName), ending);
        ASSERT_GT(holder.pid, 0);
        const QString waiting = QStringLiteral("Another instance (process id %1) holds the lock and does not answer")
                                    .arg(holder.pid);
        const size_t startsBefore = Lines(startLine).size();
        std::unique_ptr<QProcess> program = StartProgram();
        ASSERT_TRUE(program->waitForStarted(10000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !Lines(waiting).empty(); }, 60000));
        EXPECT_EQ(Lines(waiting).back().level, QStringLiteral("WARN"));
        EXPECT_EQ(program->state(), QProcess::Running);

        ::kill(holder.pid, SIGCONT);
        if (ending) {
            holder.process->closeWriteChannel();
            ASSERT_TRUE(QTest::qWaitFor([&] { return Lines(startLine).size() == startsBefore + 1; }, 60000));
            EXPECT_FALSE(Lines(QStringLiteral("The other instance (process id %1) has ended: this start goes on")
                                   .arg(holder.pid))
                             .empty());
            ::kill(static_cast<pid_t>(program->processId()), SIGTERM);
            ASSERT_TRUE(QTest::qWaitFor([&] { return program->state() == QProcess::NotRunning; }, 60000));
            EXPECT_EQ(program->exitCode(), 0);
        } else {
            ASSERT_TRUE(QTest::qWaitFor([&] { return program->state() == QProcess::NotRunning; }, 60000));
            EXPECT_EQ(program->exitCode(), 0);
            EXPECT_TRUE(QTest::qWaitFor([&] { return holder.process->canReadLine(); }, 10000));
            EXPECT_EQ(holder.process->readLine().trimmed(), "activated");
            EXPECT_EQ(Lines(startLine).size(), startsBefore) << "it handed over without starting";
        }
    }
}
