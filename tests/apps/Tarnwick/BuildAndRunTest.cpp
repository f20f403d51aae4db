// The two entry points a new user meets first: the package installation that `make` runs
// before building, and `make run`. The packaging tools are stand-ins on PATH that answer as the
// real ones do (the lock messages are apt's own), so that nothing is installed.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

#include <sys/stat.h>

#include <algorithm>
#include <string>

namespace {

QString SourceDir()
{
    return qEnvironmentVariable("TARNWICK_SOURCE_DIR");
}

bool WriteScript(const std::string& path, const std::string& text)
{
    return testsupport::WriteFileBytes(path, text) && ::chmod(path.c_str(), 0755) == 0;
}

struct Outcome {
    int exitCode = -1;
    QString out;
    QString err;
};

Outcome RunCommand(const QString& program, const QStringList& arguments, const QProcessEnvironment& environment)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    Outcome outcome;
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000))
        return outcome;
    outcome.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    outcome.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    outcome.err = QString::fromLocal8Bit(process.readAllStandardError());
    return outcome;
}

// scripts/install-deps with every package missing and stand-ins for dpkg-query, sudo and
// apt-get; the apt-get stand-in answers from a file of lines, one a call ("lists", "frontend":
// that lock is held; "other": another error; "ok"), and writes each call's arguments to a log.
class InstallDepsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(SourceDir().isEmpty());
        const std::string bin = dir.file("bin");
        ASSERT_EQ(::mkdir(bin.c_str(), 0755), 0);
        ASSERT_TRUE(WriteScript(bin + "/dpkg-query", "#!/bin/sh\nexit 1\n"));
        ASSERT_TRUE(WriteScript(bin + "/sudo", "#!/bin/sh\nexec \"$@\"\n"));
        ASSERT_TRUE(WriteScript(
            bin + "/apt-get",
            "#!/bin/bash\n"
            "echo \"$*\" >> '" + dir.file("calls") + "'\n"
            "answer=$(head -n 1 '" + dir.file("answers") + "')\n"
            "sed -i 1d '" + dir.file("answers") + "'\n"
            "case \"$answer\" in\n"
            "lists) echo 'E: Could not get lock /var/lib/apt/lists/lock. It is held by process 4242 (apt-get)' >&2\n"
            "       echo 'E: Unable to lock directory /var/lib/apt/lists/' >&2; exit 100 ;;\n"
            "frontend) echo 'E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)' >&2\n"
            "       echo 'E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?' >&2; exit 100 ;;\n"
            "other) echo 'E: Unable to locate package libtinyxml2-dev' >&2; exit 100 ;;\n"
            "*) exit 0 ;;\n"
            "esac\n"));
        environment.insert(QStringLiteral("PATH"), QString::fromStdString(bin) + QStringLiteral(":/usr/bin:/bin"));
    }
    Outcome InstallDeps(const std::string& answers)
    {
        EXPECT_TRUE(testsupport::WriteFileBytes(dir.file("answers"), answers));
        return RunCommand(SourceDir() + QStringLiteral("/scripts/install-deps"), {}, environment);
    }
    std::string Calls() const { return testsupport::ReadFileBytes(dir.file("calls")); }

    testsupport::TempDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
};

// Another package run holding a lock makes the script wait for it, telling so once, for the
// update and for the installation alike; apt-get itself is told to wait for dpkg's lock.
TEST_F(InstallDepsTest, ALockHeldByAnotherPackageRunIsWaitedFor)
{
    const Outcome outcome = InstallDeps("lists\nlists\nok\nfrontend\nok\n");
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err.toStdString();
    const std::string calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 5) << calls;
    EXPECT_NE(calls.find("-o DPkg::Lock::Timeout="), std::string::npos) << calls;
    EXPECT_NE(calls.find("install -y -qq --no-install-recommends g++"), std::string::npos) << calls;
    EXPECT_EQ(outcome.err.count(QStringLiteral("another package run holds the package lock; waiting")), 2)
        << outcome.err.toStdString();
}

// A lock that stays held ends the wait at its limit with a plain word; any other failure ends the
// script at once, with apt-get's own reason.
TEST_F(InstallDepsTest, ALockHeldTooLongOrAnotherFailureEndsWithItsReason)
{
    environment.insert(QStringLiteral("INSTALL_DEPS_LOCK_WAIT"), QStringLiteral("3"));
    const Outcome held = InstallDeps("lists\nlists\nlists\nlists\nlists\nlists\n");
    EXPECT_NE(held.exitCode, 0);
    EXPECT_TRUE(held.err.contains(QStringLiteral("another package run still holds the package lock after 3 s")))
        << held.err.toStdString();
    EXPECT_TRUE(held.err.contains(QStringLiteral("Could not get lock /var/lib/apt/lists/lock"))) << held.err.toStdString();
    EXPECT_EQ(Calls().find("install"), std::string::npos) << Calls();

    QFile::remove(QString::fromStdString(dir.file("calls")));
    const Outcome other = InstallDeps("ok\nother\nok\n");
    EXPECT_NE(other.exitCode, 0);
    EXPECT_TRUE(other.err.contains(QStringLiteral("Unable to locate package"))) << other.err.toStdString();
    EXPECT_FALSE(other.err.contains(QStringLiteral("waiting"))) << other.err.toStdString();
    const std::string calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), '\n'), 2) << calls;
}

// `make run` after a build that made no program names what is missing and fails; with the
// program in place it starts it.
TEST(MakeRunTest, AMissingProgramIsNamedAndAPresentOneStarted)
{
    ASSERT_FALSE(SourceDir().isEmpty());
    testsupport::TempDir dir;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The build is taken as done (-o build): what `run` does after it is under test.
    const QStringList arguments = {QStringLiteral("-s"), QStringLiteral("-C"), SourceDir(), QStringLiteral("-o"),
                                   QStringLiteral("build"), QStringLiteral("run"),
                                   QStringLiteral("BUILD_DIR=") + QString::fromStdString(dir.path())};
    const QString program = QString::fromStdString(dir.path()) + QStringLiteral("/src/apps/Tarnwick/tarnwick");
    const Outcome missing = RunCommand(QStringLiteral("make"), arguments, environment);
    EXPECT_NE(missing.exitCode, 0);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("there is no program at ") + program)) << missing.err.toStdString();
    EXPECT_FALSE((missing.out + missing.err).contains(QStringLiteral("not built yet"))) << missing.out.toStdString();

    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir.path()) + QStringLiteral("/src/apps/Tarnwick")));
    ASSERT_TRUE(WriteScript(program.toStdString(), "#!/bin/sh\necho started\n"));
    const Outcome present = RunCommand(QStringLiteral("make"), arguments, environment);
    EXPECT_EQ(present.exitCode, 0) << present.err.toStdString();
    EXPECT_EQ(present.out.trimmed(), QStringLiteral("started"));
}

} // namespace
