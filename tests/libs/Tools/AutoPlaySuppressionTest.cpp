// AutoPlay suppression against a fake gsettings that the test puts first on PATH: it keeps
// each key's value in a file and records every call.
#include "Tools/AutoPlaySuppression.h"

#include "TestSupport.h"
#include "ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

using tarnwick::AutoPlaySuppression;

namespace {

// The script finds its state folder as ../state beside its own bin folder and appends its
// arguments to state/calls before any check, so refused, failing and stuck calls are all recorded.
// A hold file keeps it looping until the test removes it, a hang file turns it into a long sleep
// that only a time limit can end, and refuse-set fails set calls alone. Otherwise each key is one
// file in state: a missing file means an unknown key, get prints the file, and set overwrites it
// with the new value and a newline.
constexpr const char* kFakeGsettings = R"(#!/bin/sh
state="$(dirname "$0")/../state"
echo "$*" >> "$state/calls"
# A desktop that is slow, stuck, or refuses changes, as the test asks.
while [ -f "$state/hold" ]; do sleep 0.02; done
[ -f "$state/hang" ] && exec sleep 1000
[ -f "$state/refuse-set" ] && [ "$1" = set ] && { echo "refused" >&2; exit 1; }
[ "$2" = org.gnome.desktop.media-handling ] || { echo "No such schema $2" >&2; exit 1; }
f="$state/$3"
[ -f "$f" ] || { echo "No such key $3" >&2; exit 1; }
case "$1" in
  get) cat "$f" ;;
  set) echo "$4" > "$f" ;;
  *) exit 1 ;;
esac
)";

// Each test gets its own temporary folder with bin, state and empty subfolders. SetUp puts bin
// first on PATH so the code under test runs the script above. TearDown puts the old PATH back
// because setenv changes the environment of the whole test process.
class AutoPlaySuppressionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(m_dir.file("bin"));
        std::filesystem::create_directories(m_dir.file("state"));
        // The empty folder holds no gsettings at all, so a PATH made of it alone leaves the tool
        // impossible to find.
        std::filesystem::create_directories(m_dir.file("empty"));
        ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.file("bin/gsettings"), kFakeGsettings));
        // Without the execute bits the script could not be run through the PATH lookup.
        chmod(m_dir.file("bin/gsettings").c_str(), 0755);
        const char* path = std::getenv("PATH");
        // With no PATH set, a plain system default keeps sh, dirname, cat and sleep reachable for
        // the script.
        m_oldPath = path != nullptr ? path : "/usr/bin:/bin";
        UsePath(m_dir.file("bin") + ":" + m_oldPath);
    }
    void TearDown() override { UsePath(m_oldPath); }

    static void UsePath(const std::string& path) { setenv("PATH", path.c_str(), 1); }
    void SetValue(const std::string& key, const std::string& value)
    {
        // The trailing newline matches what the script's set writes with echo, so a value looks
        // the same whether the test or the code under test wrote it.
        ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.file("state/" + key), value + "\n"));
    }
    void SetUserValues(const std::string& automountOpen, const std::string& autorunNever)
    {
        SetValue("automount-open", automountOpen);
        SetValue("autorun-never", autorunNever);
    }
    // "automount-open autorun-never" as the desktop holds them now.
    std::string Values() const
    {
        std::string values;
        for (const char* key : {"automount-open", "autorun-never"}) {
            std::string value = testsupport::ReadFileBytes(m_dir.file(std::string("state/") + key));
            // Keeps each file up to its first newline and joins the two with one space; for
            // example, files holding "false\n" and "true\n" give "false true".
            values += (values.empty() ? "" : " ") + value.substr(0, value.find('\n'));
        }
        return values;
    }
    int SetCalls() const
    {
        const std::string calls = testsupport::ReadFileBytes(m_dir.file("state/calls"));
        int count = 0;
        // Every call is logged as its arguments, so each set call adds one line beginning with
        // "set ". Searching again from at + 1 moves past each hit, and get lines, whose arguments
        // hold no such text, add nothing.
        for (size_t at = calls.find("set "); at != std::string::npos; at = calls.find("set ", at + 1))
            ++count;
        return count;
    }
    // StateFileExists looks for the restore file autoplay-restore in this folder. Only the
    // damaged-file test creates the folder beforehand.
    QString DataFolder() const { return QString::fromStdString(m_dir.file("data/Tarnwick")); }
    bool StateFileExists() const { return std::filesystem::exists(m_dir.file("data/Tarnwick/autoplay-restore")); }

    testsupport::TempDir m_dir;
    std::string m_oldPath;
    toolstest::LogCapture m_log;
};

// changes counts the keys whose user value differs from the suppressed pair false/true. BothOn
// (true, false) differs in both keys, giving 2. OpenOnly (true, true) differs only in
// automount-open, giving 1. AlreadyOff (false, true) differs in neither, giving 0.
struct UserValuesCase {
    const char* name;
    const char* automountOpen;
    const char* autorunNever;
    int changes;
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const UserValuesCase& c, std::ostream* os)
{
    *os << c.name;
}

class AutoPlayUserValuesTest : public AutoPlaySuppressionTest,
                               public ::testing::WithParamInterface<UserValuesCase> {};

TEST_P(AutoPlayUserValuesTest, SuppressesWhileRunningAndPutsTheUserValuesBack)
{
    const UserValuesCase& c = GetParam();
    SetUserValues(c.automountOpen, c.autorunNever);
    const std::string userValues = Values();
    {
        // The block ends the suppression's life at its closing brace, so the checks after it see
        // what its destruction left behind.
        AutoPlaySuppression suppression(DataFolder());
        ASSERT_TRUE(suppression.Suppress());
        // The second call must succeed without new set calls, which the SetCalls check below
        // confirms.
        EXPECT_TRUE(suppression.Suppress()) << "a second call changes nothing";
        EXPECT_TRUE(suppression.IsSuppressed());
        EXPECT_EQ(Values(), "false true");
        EXPECT_EQ(SetCalls(), c.changes);
        EXPECT_EQ(StateFileExists(), c.changes > 0) << "the user's values wait on disk while changed";
    } // the end of the program
    EXPECT_EQ(Values(), userValues);
    // Restoring takes as many set calls as suppressing did, so AlreadyOff never writes to the
    // settings at all.
    EXPECT_EQ(SetCalls(), 2 * c.changes);
    EXPECT_FALSE(StateFileExists());
    EXPECT_EQ(m_log.Count("WARN"), 0);
}

// The generator turns each case's name into the test's name, for example
// Users/AutoPlayUserValuesTest.SuppressesWhileRunningAndPutsTheUserValuesBack/BothOn.
INSTANTIATE_TEST_SUITE_P(Users, AutoPlayUserValuesTest,
                         ::testing::Values(UserValuesCase{"BothOn", "true", "false", 2},
                                           UserValuesCase{"OpenOnly", "true", "true", 1},
                                           UserValuesCase{"AlreadyOff", "false", "true", 0}),
                         [](const ::testing::TestParamInfo<UserValuesCase>& info) { return std::string(info.param.name); });

TEST_F(AutoPlaySuppressionTest, ValuesLeftByACrashComeBackAtTheNextStart)
{
    enum class NextStart { OptionOff, OptionOn, OptionOnWithoutLeftOverCall };
    // Each round starts from the state a crashed run leaves and tries one way the next start can
    // go: only cleaning up, cleaning up and then suppressing again, or suppressing without the
    // clean-up call.
    for (NextStart next : {NextStart::OptionOff, NextStart::OptionOn, NextStart::OptionOnWithoutLeftOverCall}) {
        // The trace shows the round as 0, 1 or 2, in the order of the list.
        SCOPED_TRACE(static_cast<int>(next));
        SetUserValues("true", "false");
        // A run that suppresses and dies without restoring anything.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child calls _exit while its suppression is still in scope, so the destructor that
        // would restore the values never runs, just as after a crash.
        if (child == 0) {
            AutoPlaySuppression suppression(DataFolder());
            _exit(suppression.Suppress() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // Exit status 0 means the child's Suppress succeeded.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_EQ(Values(), "false true");
        ASSERT_TRUE(StateFileExists());

        {
            AutoPlaySuppression suppression(DataFolder());
            if (next != NextStart::OptionOnWithoutLeftOverCall)
                suppression.RestoreLeftOver();
            if (next == NextStart::OptionOff) {
                EXPECT_EQ(Values(), "true false");
                EXPECT_FALSE(StateFileExists());
                // continue leaves the block, so this round's suppression is destroyed and the
                // checks after the block are skipped.
                continue;
            }
            // In the last round the settings already hold false true when Suppress runs, yet the
            // final check wants true false. The user's values therefore have to come from the
            // left-over restore file, not from the current settings.
            ASSERT_TRUE(suppression.Suppress());
            EXPECT_EQ(Values(), "false true");
        }
        // The program's own value was never taken for the user's.
        EXPECT_EQ(Values(), "true false");
        EXPECT_FALSE(StateFileExists());
    }
}

TEST_F(AutoPlaySuppressionTest, UserChangeWhileSuppressedStands)
{
    SetUserValues("true", "false");
    AutoPlaySuppression suppression(DataFolder());
    ASSERT_TRUE(suppression.Suppress());
    SetValue("autorun-never", "false"); // the user, in the desktop's settings
    // Only automount-open still holds the value suppression gave it. autorun-never was changed by
    // the user, so Restore leaves it alone and writes one key, which makes the three set calls
    // counted below.
    suppression.Restore();
    EXPECT_FALSE(suppression.IsSuppressed());
    EXPECT_EQ(Values(), "true false");
    EXPECT_EQ(SetCalls(), 3) << "two to suppress, one to restore automount-open";
}

TEST_F(AutoPlaySuppressionTest, WithoutTheSettingWarnsOnce)
{
    enum class Desktop { NoGsettings, NoSchema };
    for (Desktop desktop : {Desktop::NoGsettings, Desktop::NoSchema}) {
        SCOPED_TRACE(static_cast<int>(desktop));
        // The capture is local to the round, so each round counts its own warning.
        toolstest::LogCapture log;
        // In the NoSchema round PATH still leads to the script, but no key files were written into
        // state, so every call to it fails.
        if (desktop == Desktop::NoGsettings)
            UsePath(m_dir.file("empty")); // no key files: the fake knows no such setting
        {
            AutoPlaySuppression suppression(DataFolder());
            EXPECT_FALSE(suppression.Suppress());
            // Repeating the failing call must not add a second warning, which the count of one
            // below checks.
            EXPECT_FALSE(suppression.Suppress());
            EXPECT_FALSE(suppression.IsSuppressed());
        }
        // PATH goes back before the checks, so the next round starts from the usual setup even if
        // a check fails.
        UsePath(m_dir.file("bin") + ":" + m_oldPath);
        EXPECT_EQ(log.Count("WARN Failed to disable Autorun/Autoplay"), 1);
        EXPECT_FALSE(StateFileExists());
        EXPECT_EQ(SetCalls(), 0);
    }
}

TEST_F(AutoPlaySuppressionTest, DamagedStateFileSetsOnlyOurSettings)
{
    SetUserValues("false", "true");
    std::filesystem::create_directories(DataFolder().toStdString());
    // Of the four lines, one names another schema, one gives a value that is neither true nor
    // false, and one is unreadable bytes. Only the last names a key of this schema with a boolean
    // value.
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.file("data/Tarnwick/autoplay-restore"),
                                            "org.gnome.desktop.background picture-uri true\n"
                                            "org.gnome.desktop.media-handling automount-open maybe\n"
                                            "\x01\xff garbage\n"
                                            "org.gnome.desktop.media-handling autorun-never false\n"));
    AutoPlaySuppression suppression(DataFolder());
    suppression.RestoreLeftOver();
    EXPECT_EQ(Values(), "false false") << "only the one valid line was restored";
    EXPECT_EQ(SetCalls(), 1);
    // The file is removed once read, even though most of it was rejected.
    EXPECT_FALSE(StateFileExists());
}

// Polls the condition and lets Qt deliver queued events for up to 20 ms between tries, so
// callbacks posted to this thread can run. Returns false once ms milliseconds have passed.
bool WaitFor(const std::function<bool()>& condition, int ms = 60000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

TEST_F(AutoPlaySuppressionTest, TheWindowThreadNeverWaitsForTheDesktop)
{
    int argc = 1;
    char name[] = "tarnwick_tools_tests";
    char* argv[] = {name, nullptr};
    std::unique_ptr<QCoreApplication> application;
    // Qt allows one application object per process, so one is made only when no earlier test left
    // one. argc and argv are declared first so they outlive it, as QCoreApplication keeps
    // referring to them.
    if (QCoreApplication::instance() == nullptr)
        application = std::make_unique<QCoreApplication>(argc, argv);
    SetUserValues("true", "false");
    // While the hold file exists each script call waits, so any call run on this thread could not
    // return.
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.file("state/hold"), "")); // the desktop is busy
    QObject window;
    AutoPlaySuppression suppression(DataFolder());
    std::vector<std::string> outcomes;
    QThread* calledOn = nullptr;
    // Both calls are started with the window as context. Their callbacks are expected on this
    // thread, in the order they were asked for.
    suppression.RestoreLeftOverAsync(&window, [&] { outcomes.push_back("left over"); });
    suppression.SuppressAsync(&window, [&](bool suppressed) {
        outcomes.push_back(suppressed ? "suppressed" : "not suppressed");
        calledOn = QThread::currentThread();
    });
    EXPECT_TRUE(outcomes.empty()) << "returned while the desktop's tool still waits";
    std::filesystem::remove(m_dir.file("state/hold"));
    // The hold is lifted only now, and WaitFor runs the event loop so the two queued callbacks can
    // arrive.
    ASSERT_TRUE(WaitFor([&] { return outcomes.size() == 2; }));
    EXPECT_EQ(outcomes, (std::vector<std::string>{"left over", "suppressed"})) << "in the order asked for";
    EXPECT_EQ(calledOn, QThread::currentThread());
    EXPECT_EQ(Values(), "false true");

    // At exit: the window is gone before the desktop answers; the values come back all the same.
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.file("state/hold"), ""));
    // The object is deleted while the restore still waits on the hold. Its callback must be
    // dropped, while the restore itself still completes.
    auto* closing = new QObject;
    bool called = false;
    suppression.RestoreAsync(closing, [&] { called = true; });
    delete closing;
    std::filesystem::remove(m_dir.file("state/hold"));
    // Blocks until the background restore has finished, with a limit of 60 seconds.
    ASSERT_TRUE(suppression.WaitForPending(60000));
    // Delivers any callback already queued, so one sent despite the deleted object would show up
    // in called.
    QCoreApplication::processEvents();
    EXPECT_FALSE(called);
    EXPECT_FALSE(suppression.IsSuppressed());
    EXPECT_EQ(Values(), "true false");
    EXPECT_EQ(m_log.Count("WARN"), 0);
}

TEST_F(AutoPlaySuppressionTest, ADesktopThatIsStuckOrRefusesIsAFailureAndSaysSo)
{
    for (const char* desktop : {"hang", "refuse-set"}) {
        SCOPED_TRACE(desktop);
        toolstest::LogCapture log;
        SetUserValues("true", "false");
        // The flag file named after the round makes the script hang, or refuse set calls.
        ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.file(std::string("state/") + desktop), ""));
        {
            // A stuck tool is given half a second; a refusing one the usual limit for its six calls.
            const bool stuck = std::string(desktop) == "hang";
            // The second argument is the time limit in milliseconds; 500 keeps the stuck round
            // short.
            AutoPlaySuppression suppression(DataFolder(), stuck ? 500 : AutoPlaySuppression::kOperationMs);
            // In the stuck round the script would sleep far longer than the test runs, so this
            // returns in time only if the limit ends the wait.
            EXPECT_FALSE(suppression.Suppress()) << "ends within its time limit";
            EXPECT_FALSE(suppression.Suppress());
            // The flag is removed before the suppression is destroyed, so nothing run at its
            // destruction meets a hanging or refusing script.
            std::filesystem::remove(m_dir.file(std::string("state/") + desktop));
        }
        EXPECT_EQ(log.Count("WARN Failed to disable Autorun/Autoplay"), 1);
        EXPECT_EQ(Values(), "true false") << "nothing of the user's is lost";
        EXPECT_FALSE(StateFileExists());
    }
}

} // namespace
