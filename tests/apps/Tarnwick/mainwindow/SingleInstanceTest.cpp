// One running instance per user: a second start activates the first, also when the first was
// killed and left its lock and socket behind.
#include "AppTestSupport.h"

#include "SingleInstance.h"
#include "mainwindow/TarnwickApp.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

#include <csignal>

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
