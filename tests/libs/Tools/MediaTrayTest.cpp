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

#include <cstdlib>
#include <filesystem>

using tarnwick::MediumKind;
using tarnwick::MountEntry;
using toolstest::TestMount;

namespace {

bool IsMounted(const std::string& path)
{
    return tarnwick::FindMountAt(tarnwick::ReadMountTable(), QString::fromStdString(path)) != nullptr;
}

tarnwick::MediumClassifier Calling(MediumKind kind, const std::string& folder)
{
    return [kind, folder](const MountEntry& mount) {
        return mount.mountPoint.startsWith(QString::fromStdString(folder)) ? kind : MediumKind::None;
    };
}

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

    EXPECT_FALSE(tarnwick::OpenMediaTray(QString::fromStdString(cd.path()), true, Calling(MediumKind::Cd, m_dir.path())));
    EXPECT_FALSE(IsMounted(cd.path())) << "the disc is unmounted before the eject";
    // The loop device has no tray: the eject is tried on the medium's own device and fails.
    EXPECT_EQ(m_log.Count("ERROR Cannot open the tray of " + device), 1);
}

TEST_F(MediaTrayTest, BusyDiscStaysIn)
{
    TestMount cd(TestMount::Kind::LoopImage, m_dir.file("cd"));
    SKIP_UNLESS_MOUNTED(cd);
    const int fd = open((cd.path() + "/open-file").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);

    EXPECT_FALSE(tarnwick::OpenMediaTray(QString::fromStdString(cd.path() + "/"), true, Calling(MediumKind::Cd, m_dir.path())));
    close(fd);
    EXPECT_TRUE(IsMounted(cd.path()));
    EXPECT_EQ(m_log.Count("cannot be unmounted"), 1);
    EXPECT_EQ(m_log.Count("the disc stays in the drive"), 1);
    EXPECT_EQ(m_log.Count("Cannot open the tray of"), 0) << "no eject while the disc is mounted";
}

// The calling thread loses the right to unmount, as a desktop user has none.
bool DropMountRight()
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0)
        return false;
    data[CAP_SYS_ADMIN / 32].effective &= ~(1u << (CAP_SYS_ADMIN % 32));
    return syscall(SYS_capset, &header, data) == 0;
}

TEST_F(MediaTrayTest, DesktopUserUnmountsThroughTheDisksService)
{
    // A stand-in for the disks service: unmounts the block device it is given.
    std::filesystem::create_directories(m_dir.file("bin"));
    ASSERT_TRUE(testsupport::WriteFileBytes(m_dir.file("bin/udisksctl"),
                                            "#!/bin/sh\n[ \"$1 $2\" = \"unmount --block-device\" ] && exec umount \"$3\"\nexit 1\n"));
    chmod(m_dir.file("bin/udisksctl").c_str(), 0755);
    for (const bool service : {true, false}) {
        SCOPED_TRACE(service ? "with udisksctl" : "without udisksctl");
        TestMount cd(TestMount::Kind::LoopImage, m_dir.file(service ? "cd1" : "cd2"));
        SKIP_UNLESS_MOUNTED(cd);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            setenv("PATH", (service ? m_dir.file("bin") + ":/usr/bin:/bin" : std::string("/usr/bin:/bin")).c_str(), 1);
            if (!DropMountRight())
                _exit(2);
            toolstest::LogCapture log;
            tarnwick::OpenMediaTray(QString::fromStdString(cd.path()), true, Calling(MediumKind::Cd, m_dir.path()));
            const bool refused = log.Count("cannot be unmounted") == 1;
            _exit(IsMounted(cd.path()) == refused ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) == 2)
            GTEST_SKIP() << "capabilities cannot be dropped here";
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the log and the mount agree";
        EXPECT_EQ(IsMounted(cd.path()), !service);
    }
}

TEST_F(MediaTrayTest, UsbMediaFoldersAndFixedDisksAreLeftAlone)
{
    TestMount usb(TestMount::Kind::LoopImage, m_dir.file("usb"));
    SKIP_UNLESS_MOUNTED(usb);
    const auto usbClassifier = Calling(MediumKind::Usb, m_dir.path());
    for (const std::string& path : {usb.path(), usb.path() + "/lost+found", m_dir.path(), std::string("/")}) {
        EXPECT_FALSE(tarnwick::OpenMediaTray(QString::fromStdString(path), true, usbClassifier)) << path;
        EXPECT_FALSE(tarnwick::OpenMediaTray(QString::fromStdString(path), true)) << path;
    }
    EXPECT_TRUE(IsMounted(usb.path()));
    EXPECT_TRUE(IsMounted("/"));
    EXPECT_EQ(m_log.Count("ERROR"), 0);
}

} // namespace
