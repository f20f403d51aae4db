/*
 * Moves the tray of the CD/DVD drive holding a path. It reads the mount table, picks the deepest
 * mount above the path, requires the classifier to call it a CD, and finds the block device node.
 * When opening, it unmounts first, falling back to udisksctl on a permission error, and then
 * issues the tray ioctl. The Async form runs the same work on a private static pool through
 * RunThenCallBack, and WaitForMediaTrays waits on that pool.
 */
#include "MediaTray.h"

#include "BackgroundCall.h"
#include "MountTable.h"
#include "TarnwickLog.h"

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>

namespace tarnwick {

namespace {

// The trays moved for the window thread; apart from Qt's global pool so that an eject never waits
// behind other work.
QThreadPool& TrayPool()
{
    // A function-local static is built on first use, and that first use is thread-safe in C++.
    static QThreadPool pool;
    return pool;
}

// The mount that holds path: the one with the longest mount point above it.
const MountEntry* MountHolding(const std::vector<MountEntry>& table, const QString& path)
{
    // cleanPath drops a trailing slash and ".." parts, so "/media/u/DISC/sub/" compares as
    // "/media/u/DISC/sub".
    const QString wanted = QDir::cleanPath(path);
    const MountEntry* found = nullptr;
    for (const MountEntry& entry : table) {
        if (!entry.validPath)
            continue;
        // The appended '/' keeps "/media/u/DISC2" from matching a mount at "/media/u/DISC"; "/"
        // lies above every path.
        const bool above = entry.mountPoint == QLatin1String("/") || wanted == entry.mountPoint ||
                           wanted.startsWith(entry.mountPoint + QLatin1Char('/'));
        // Later entries lie on top of earlier ones at the same place.
        if (above && (found == nullptr || entry.mountPoint.size() >= found->mountPoint.size()))
            found = &entry;
    }
    return found;
}

// A desktop user may not unmount what the desktop mounted; the disks service may.
bool UnmountThroughDesktop(const QString& device, QString& reason)
{
    // When the tool is missing, reason keeps the caller's strerror text; otherwise, on failure, it
    // becomes the tool's stderr or the timeout text.
    const QString tool = QStandardPaths::findExecutable(QStringLiteral("udisksctl"));
    if (tool.isEmpty())
        return false;
    QProcess process;
    process.start(tool, {QStringLiteral("unmount"), QStringLiteral("--block-device"), device,
                         QStringLiteral("--no-user-interaction")});
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
        reason = QStringLiteral("udisksctl did not answer");
        return false;
    }
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0)
        return true;
    reason = QString::fromUtf8(process.readAllStandardError()).trimmed();
    return false;
}

} // namespace

bool OpenMediaTray(const QString& path, bool open, const MediumClassifier& classifier)
{
    const std::vector<MountEntry> table = ReadMountTable();
    const MountEntry* mount = MountHolding(table, path);
    // An empty classifier means no tray is moved.
    if (mount == nullptr || !classifier || classifier(*mount) != MediumKind::Cd) {
        TW_DEBUG("No CD/DVD drive holds " << path << ": no tray to move");
        return false;
    }
    // The node is checked against the mount's device numbers, so a stale name is never ejected.
    const QString device = BlockDeviceNode(mount->major, mount->minor);
    if (device.isEmpty()) {
        TW_ERROR("Cannot move the tray: no device node for the medium at " << mount->mountPoint);
        return false;
    }
    if (open) {
        const QString mountPoint = mount->mountPoint;
        if (umount2(QFile::encodeName(mountPoint).constData(), 0) != 0) {
            // errno is saved at once, before later calls can overwrite it.
            const int error = errno;
            QString reason = QString::fromUtf8(std::strerror(error));
            // Only EPERM and EACCES try the disks service; any other error, such as a busy medium,
            // fails at once with the strerror text.
            if ((error != EPERM && error != EACCES) || !UnmountThroughDesktop(device, reason)) {
                TW_ERROR("Cannot open the tray: the medium at " << mountPoint << " cannot be unmounted ("
                                                                << reason << "); the disc stays in the drive");
                return false;
            }
        }
        TW_DEBUG("Medium unmounted: " << mountPoint);
    }
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        TW_ERROR("Cannot move the tray of " << device << " (" << std::strerror(errno) << ")");
        return false;
    }
    // errno is read before close, which may change it.
    const bool moved = ioctl(fd, open ? CDROMEJECT : CDROMCLOSETRAY, 0) == 0;
    const int error = errno;
    close(fd);
    if (!moved) {
        TW_ERROR("Cannot " << (open ? "open" : "close") << " the tray of " << device << " ("
                           << std::strerror(error) << ")");
        return false;
    }
    TW_DEBUG("Tray of " << device << (open ? " opened" : " closed"));
    return true;
}

void OpenMediaTrayAsync(const QString& path, bool open, QObject* context, std::function<void(bool)> done,
                        MediumClassifier classifier)
{
    // path is copied and classifier moved into the work, so the pool thread touches nothing the
    // caller owns.
    RunThenCallBack<bool>(TrayPool(), context,
                          [path, open, classifier = std::move(classifier)] { return OpenMediaTray(path, open, classifier); },
                          std::move(done));
}

bool WaitForMediaTrays(int msecs)
{
    return TrayPool().waitForDone(msecs);
}

} // namespace tarnwick
