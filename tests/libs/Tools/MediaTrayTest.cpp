// Opening the tray on real mounts: a loop-mounted image that the test calls a CD (a loop
// device has no tray, so the eject itself fails and says so), a busy disc, and USB media.
#include "Tools/MediaTray.h"

#include "TestSupport.h"
#include "ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

using tarnwick::MediumKind;
using tarnwick::MountEntry;
using toolstest::TestMount;

namespace {

// Reads the mount table afresh on each call, so it sees unmounts made since the last look.
bool IsMounted(const std::string& path)
{
    return tarnwick::FindMountAt(tarnwick::ReadMountTable(), QString::fromStdString(path)) != nullptr;
}

// Builds a classifier that gives kind to any mount whose mount point begins with folder and None
// to the rest. A loop mount inside the test's temporary folder thus counts as the medium the test
// needs, for example a Cd, while / stays None.
tarnwick::MediumClassifier Calling(MediumKind kind, const std::string& folder)
{
    return [kind, folder](const MountEntry& mount) {
        return mount.mountPoint.startsWith(QString::fromStdString(folder)) ? kind : MediumKind::None;
    };
}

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

// Returns null when an application already exists, since Qt allows only one. argc and argv are
// static because QCoreApplication keeps referring to them for its whole life.
std::unique_ptr<QCoreApplication> MakeApplication()
{
    if (QCoreApplication::instance() != nullptr)
        return nullptr;
    static int argc = 1;
    static char name[] = "tarnwick_tools_tests";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QCoreApplication>(argc, argv);
}

// Each test gets its own temporary folder for its mounts and captures the log so it can count
// messages.
class MediaTrayTest : public ::testing::Test {
protected:
    testsupport::TempDir m_dir;
    toolstest::LogCapture m_log;
};

TEST_F(MediaTrayTest, CdIsUnmountedThenEjected)
{
    TestMount cd(TestMount::Kind::LoopImage, m_dir.file("cd"));
    SKIP_UNLESS_MOUNTED(cd);
    const MountEntry* entry = tarnwick::FindMountAt(tarnwick::ReadMountTable(), QString::fromStdString(cd.path()));
    ASSERT_NE(entry, nullptr);
    const std::string device = entry->source.toStdString();

    // The call returns false because the eject fails, even though the unmount before it succeeded.
    EXPECT_FALSE(tarnwick::OpenMediaTray(QString::fromStdString(cd.path()), true, Calling(MediumKind::Cd, m_dir.path())));
    EXPECT_FALSE(IsMounted(cd.path())) << "the disc is unmounted before the eject";
    // The loop device has no tray: the eject is tried on the medium's own device and fails.
    EXPECT_EQ(m_log.Count("ERROR Cannot open the tray of " + device), 1);
}

TEST_F(MediaTrayTest, BusyDiscStaysIn)
{
    TestMount cd(TestMount::Kind::LoopImage, m_dir.file("cd"));
    SKIP_UNLESS_MOUNTED(cd);
    // A file held open on the disc keeps its file system busy, so it cannot be unmounted.
    const int fd = open((cd.path() + "/open-file").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);

    // The trailing slash shows that such a path still finds the mount.
    EXPECT_FALSE(tarnwick::OpenMediaTray(QString::fromStdString(cd.path() + "/"), true, Calling(MediumKind::Cd, m_dir.path())));
    // The file stays open until the call returns, so the mount is busy for the whole call.
    close(fd);
    EXPECT_TRUE(IsMounted(cd.path()));
    EXPECT_EQ(m_log.Count("cannot be unmounted"), 1);
    EXPECT_EQ(m_log.Count("the disc stays in the drive"), 1);
    EXPECT_EQ(m_log.Count("Cannot open the tray of"), 0) << "no eject while the disc is mounted";
}

// The calling thread loses the right to unmount, as a desktop user has none.
bool DropMountRight()
{
    // Version 3 of the interface uses two 32-bit words per capability set, hence the two-element
    // array; pid 0 means the calling thread.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    // Picks the word and bit of CAP_SYS_ADMIN (21 gives word 0, bit 21) and clears it from the
    // effective set only.
    data[CAP_SYS_ADMIN / 32].effective &= ~(1u << (CAP_SYS_ADMIN % 32));
    // Returns false when the environment forbids changing capabilities; callers then exit with 2,
    // which the parent turns into a skip.
    return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(MediaTrayTest, DesktopUserUnmountsThroughTheDisksService)
{
    // A stand-in for the disks service: unmounts the block device it is given.
    std::filesystem::create_directories(m_dir.file("bin"));
    // The script accepts only "unmount --block-device DEVICE" and hands that device to umount; any
    // other call exits with 1.
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.file("bin/udisksctl"),
                                            "#!/bin/sh\n[ \"$1 $2\" = \"unmount --block-device\" ] && exec umount \"$3\"\nexit 1\n"));
    chmod(m_dir.file("bin/udisksctl").c_str(), 0755);
    // Runs once with the script on PATH and once without it, each round on a mount of its own.
    for (const bool service : {true, false}) {
        SCOPED_TRACE(service ? "with udisksctl" : "without udisksctl");
        TestMount cd(TestMount::Kind::LoopImage, m_dir.file(service ? "cd1" : "cd2"));
        SKIP_UNLESS_MOUNTED(cd);
        // The capability is dropped only in a child process, so the test process keeps its own
        // rights for mounting and cleaning up.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("PATH", (service ? m_dir.file("bin") + ":/usr/bin:/bin" : std::string("/usr/bin:/bin")).c_str(), 1);
            if (!DropMountRight())
                _exit(2);
            toolstest::LogCapture log;
            tarnwick::OpenMediaTray(QString::fromStdString(cd.path()), true, Calling(MediumKind::Cd, m_dir.path()));
            const bool refused = log.Count("cannot be unmounted") == 1;
            // Exits 0 only when the log and the mount table agree: the disc is still mounted
            // exactly when one "cannot be unmounted" message was logged.
            _exit(IsMounted(cd.path()) == refused ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2)
            GTEST_SKIP() << "capabilities cannot be dropped here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the log and the mount agree";
        // Without the script the child, lacking the right to unmount, cannot unmount, so the disc
        // stays mounted.
        EXPECT_EQ(IsMounted(cd.path()), !service);
    }
}

TEST_F(MediaTrayTest, TheWindowThreadStartsTheEjectAndHearsTheOutcomeOnItsOwnThread)
{
    // Kept alive to the end of the test, so the queued callbacks have an event loop to arrive in.
    const auto application = MakeApplication();
    TestMount cd(TestMount::Kind::LoopImage, m_dir.file("cd"));
    SKIP_UNLESS_MOUNTED(cd);
    TestMount other(TestMount::Kind::LoopImage, m_dir.file("other"));
    SKIP_UNLESS_MOUNTED(other);
    QObject window;
    int calls = 0;
    bool moved = true;
    QThread* calledOn = nullptr;
    tarnwick::OpenMediaTrayAsync(QString::fromStdString(cd.path()), true, &window, [&](bool result) {
        ++calls;
        moved = result;
        calledOn = QThread::currentThread();
    }, Calling(MediumKind::Cd, m_dir.path()));
    // A window closed while its eject runs is not called back.
    auto* closed = new QObject;
    bool closedCalled = false;
    tarnwick::OpenMediaTrayAsync(QString::fromStdString(other.path()), true, closed, [&](bool) { closedCalled = true; },
                                 Calling(MediumKind::Cd, m_dir.path()));
    delete closed;
    ASSERT_TRUE(WaitFor([&] { return calls == 1; }));
    // Waits for every eject still running, including the one whose window was deleted.
    ASSERT_TRUE(tarnwick::WaitForMediaTrays(60000));
    // Delivers any callback already queued, so a call to the deleted window's callback would set
    // closedCalled.
    QCoreApplication::processEvents();
    EXPECT_FALSE(moved) << "a loop device has no tray";
    EXPECT_EQ(calledOn, QThread::currentThread());
    EXPECT_FALSE(IsMounted(cd.path()));
    EXPECT_FALSE(IsMounted(other.path())) << "the eject itself still ran";
    EXPECT_FALSE(closedCalled);
}

TEST_F(MediaTrayTest, ASlowDisksServiceNeverHoldsTheWindowThread)
{
    // A disks service that unmounts only once the test lets it: the call must have returned before.
    std::filesystem::create_directories(m_dir.file("bin"));
    // Opening a FIFO for reading blocks until a writer opens it, so the script's read waits until
    // the window process writes to go.
    ASSERT_EQ(mkfifo(m_dir.file("go").c_str(), 0600), 0);
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.file("bin/udisksctl"),
                                            "#!/bin/sh\nread line < '" + m_dir.file("go") +
                                                "'\n[ \"$1 $2\" = \"unmount --block-device\" ] && exec umount \"$3\"\nexit 1\n"));

    chmod(m_dir.file("bin/udisksctl").c_str(), 0755);
    TestMount cd(TestMount::Kind::LoopImage, m_dir.file("cd"));
    SKIP_UNLESS_MOUNTED(cd);
    // A fresh process of this test program plays the window: the tray's threads of this one do not
    // survive a fork.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("PATH", (m_dir.file("bin") + ":/usr/bin:/bin").c_str(), 1);
        // Passes the temporary folder and the mount path to the child as two lines of one
        // variable.
        setenv("TARNWICK_TRAY_WINDOW", (m_dir.path() + "\n" + cd.path()).c_str(), 1);
        // Starts this test program anew with only the MediaTrayWindow test; exit code 6 means the
        // exec failed.
        execl("/proc/self/exe", "tarnwick_tools_tests", "--gtest_filter=MediaTrayWindow.*", nullptr);
        _exit(6);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "capabilities cannot be dropped here";
    // Exit code 4 means the window process could not open the FIFO.
    EXPECT_EQ(WEXITSTATUS(status), 0) << "3: the call waited for the eject; 5: no outcome came back; see above";
    EXPECT_FALSE(IsMounted(cd.path())) << "the disks service unmounted the disc";
}

// The window of ASlowDisksServiceNeverHoldsTheWindowThread, in a process of its own; ends the
// process with its verdict.
TEST(MediaTrayWindow, StartsTheEjectAndLetsTheServiceGoOn)
{
    const char* paths = std::getenv("TARNWICK_TRAY_WINDOW");
    // Without the variable, as in a normal run of the suite, the test has nothing to do.
    if (paths == nullptr)
        GTEST_SKIP() << "only run by ASlowDisksServiceNeverHoldsTheWindowThread";
    const std::string text = paths;
    // The folder is the text before the first newline, and the mount path is the text after it.
    const std::string folder = text.substr(0, text.find('\n'));
    const std::string medium = text.substr(text.find('\n') + 1);
    // Without the right to unmount, the eject has to go through the script, which waits on the
    // FIFO.
    if (!DropMountRight())
        _exit(2);
    const auto application = MakeApplication();
    QObject window;
    bool done = false;
    tarnwick::OpenMediaTrayAsync(QString::fromStdString(medium), true, &window, [&](bool) { done = true; },
                                 Calling(MediumKind::Cd, folder));
    // A callback seen this early means the call waited for the eject on this thread.
    if (done)
        _exit(3);
    // Only now may the service go on.
    FILE* go = std::fopen((folder + "/go").c_str(), "w");
    if (go == nullptr)
        _exit(4);
    std::fputs("go\n", go);
    std::fclose(go);
    // The verdict goes out as the exit code, which the parent test reads; gtest's own result in
    // this process is not used.
    _exit(WaitFor([&] { return done; }) ? 0 : 5);
}

TEST_F(MediaTrayTest, UsbMediaFoldersAndFixedDisksAreLeftAlone)
{
    TestMount usb(TestMount::Kind::LoopImage, m_dir.file("usb"));
    SKIP_UNLESS_MOUNTED(usb);
    const auto usbClassifier = Calling(MediumKind::Usb, m_dir.path());
    // Tries the mount itself, a folder inside it, the temporary folder (which is not a mount
    // point), and /.
    for (const std::string& path : {usb.path(), usb.path() + "/lost+found", m_dir.path(), std::string("/")}) {
        // Each call must return false, first with the USB classifier and then with the default
        // one; the checks below show nothing was unmounted either.
        EXPECT_FALSE(tarnwick::OpenMediaTray(QString::fromStdString(path), true, usbClassifier)) << path;
        EXPECT_FALSE(tarnwick::OpenMediaTray(QString::fromStdString(path), true)) << path;
    }
    EXPECT_TRUE(IsMounted(usb.path()));
    EXPECT_TRUE(IsMounted("/"));
    EXPECT_EQ(m_log.Count("ERROR"), 0);
}

} // namespace
