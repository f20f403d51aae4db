// One running instance per user: a second start activates the first, also when the first was
// killed and left its lock and socket behind; a start while the first is ending waits for it and
// runs instead.
#include "AppTestSupport.h"

#include "SingleInstance.h"
#include "mainwindow/Tarnwick4Dlg.h"
#include "mainwindow/TarnwickApp.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <memory>
#include <vector>

namespace {

QString TestName()
{
    return QStringLiteral("TARNWICK-TEST-") + QString::number(QCoreApplication::applicationPid());
}

// Starts a holder process of the lock and waits for its first line.
std::unique_ptr<QProcess> StartHolder(const QString& name, QByteArray* firstLine)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(QStringLiteral(TARNWICK_INSTANCE_HOLDER));
    process->setArguments({name});
    process->start();
    if (!process->waitForStarted(10000) || !QTest::qWaitFor([&] { return process->canReadLine(); }, 20000))
        return process;
    *firstLine = process->readLine().trimmed();
    return process;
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
    ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
    ASSERT_TRUE(killed->waitForFinished(10000));

    tarnwick::SingleInstance next(TestName());
    ASSERT_TRUE(next.Acquire(500)) << "the lock of a killed process is stale";
    QSignalSpy activated(&next, &tarnwick::SingleInstance::activationRequested);
    std::unique_ptr<QProcess> second = StartHolder(TestName(), &line);
    EXPECT_EQ(line, "second");
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, 10000));
}

namespace {

class ProgramInstanceTest : public apptest::ProgramFixture {};

std::unique_ptr<QProcess> StartProgram()
{
    auto program = std::make_unique<QProcess>();
    program->setProgram(QStringLiteral(TARNWICK_EXECUTABLE));
    program->setProcessChannelMode(QProcess::ForwardedChannels);
    program->start();
    return program;
}

} // namespace

// The user quits the program and starts it again at once, while the first is still on its way
// out (held there by a stop signal, as a slow disk or a worker would hold it). The new start
// must not hand over to the ending instance: it waits for it to end and runs itself. Two new
// starts racing each other end with exactly one running instance, the other handing over to it.
TEST_F(ProgramInstanceTest, AStartDuringTheExitOfTheRunningInstanceEndsWithARunningInstance)
{
    Configure();
    const QString startLine = QString::fromLatin1(tarnwick::app::CTarnwick4Dlg::kProgramName) + QLatin1Char(' ')
                              + QString::fromLatin1(tarnwick::app::CTarnwick4Dlg::kProgramVersion);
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
