/*
 * Decides whether a mount is a CD/DVD, a USB medium or neither. Devices with major 0 are none, and
 * loop devices count only as disc images under the media folders. For other block devices the udev
 * database is asked first, and sysfs is walked only when udev has no record. BlockDeviceNode turns
 * device numbers into a /dev path and checks them with stat.
 */
#include "MediumClassifier.h"

#include <libudev.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>
#include <optional>

namespace tarnwick {

namespace {

constexpr unsigned kLoopMajor = 7;

// Reads at most 4096 bytes, trimmed; it is empty on any failure, so a missing "type" file never
// equals "5".
QString ReadSmallFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// The name of the subsystem a sysfs device folder belongs to ("usb", "scsi", "block" ...).
QString SubsystemOf(const QString& deviceFolder)
{
    // The target of the sysfs "subsystem" link ends in the subsystem's name, and only that last
    // part is kept.
    const QFileInfo link(deviceFolder + QStringLiteral("/subsystem"));
    if (!link.isSymLink())
        return {};
    return QFileInfo(link.symLinkTarget()).fileName();
}

// Both overloads let std::unique_ptr release either udev object with the matching unref.
struct UdevDeleter {
    void operator()(udev* u) const { udev_unref(u); }
    void operator()(udev_device* d) const { udev_device_unref(d); }
};

// The udev verdict, or nothing when udev has no record of the device.
std::optional<MediumKind> ClassifyFromUdev(unsigned major, unsigned minor)
{
    // Without a running udev there is no database, and its properties would all be missing.
    if (!QFileInfo::exists(QStringLiteral("/run/udev/data")))
        return std::nullopt;
    std::unique_ptr<udev, UdevDeleter> context(udev_new());
    if (!context)
        return std::nullopt;
    std::unique_ptr<udev_device, UdevDeleter> device(
        udev_device_new_from_devnum(context.get(), 'b', makedev(major, minor)));
    // A device udev has not finished with is treated as unknown, so sysfs decides.
    if (!device || udev_device_get_is_initialized(device.get()) <= 0)
        return std::nullopt;
    // ID_CDROM is checked before ID_BUS, so an optical drive on USB counts as a CD.
    const char* cdrom = udev_device_get_property_value(device.get(), "ID_CDROM");
    if (cdrom != nullptr && QByteArray(cdrom) == "1")
        return MediumKind::Cd;
    const char* bus = udev_device_get_property_value(device.get(), "ID_BUS");
    if (bus != nullptr && QByteArray(bus) == "usb")
        return MediumKind::Usb;
    // udev knows the device but it is neither kind; sysfs is not consulted then.
    return MediumKind::None;
}

} // namespace

MediumKind ClassifyFromSysfs(const QString& sysRoot, unsigned major, unsigned minor)
{
    const QFileInfo link(sysRoot + QStringLiteral("/dev/block/%1:%2").arg(major).arg(minor));
    if (!link.exists())
        return MediumKind::None;
    QString folder = link.canonicalFilePath();
    const QString devices = QDir(sysRoot + QStringLiteral("/devices")).canonicalPath();
    // The canonical path must lie under the devices tree; this bounds the parent walk below.
    if (folder.isEmpty() || devices.isEmpty() || !folder.startsWith(devices + QLatin1Char('/')))
        return MediumKind::None;

    bool usb = false;
    // Walk from the block device (or partition) up through its parents.
    for (; folder.size() > devices.size(); folder = QFileInfo(folder).path()) {
        const QString subsystem = SubsystemOf(folder);
        if (subsystem == QLatin1String("block") && QFileInfo(folder).fileName().startsWith(QLatin1String("sr")))
            return MediumKind::Cd;
        if (subsystem == QLatin1String("scsi") && ReadSmallFile(folder + QStringLiteral("/type")) == QLatin1String("5"))
            return MediumKind::Cd;
        if (subsystem == QLatin1String("usb"))
            usb = true;
    }
    return usb ? MediumKind::Usb : MediumKind::None;
}

const QStringList& DefaultMediaFolders()
{
    static const QStringList folders{QStringLiteral("/media"), QStringLiteral("/run/media")};
    return folders;
}

bool IsUnderFolders(const QString& path, const QStringList& folders)
{
    for (const QString& folder : folders) {
        // The '/' boundary keeps "/mediafoo" from counting as under "/media".
        if (path == folder || (path.startsWith(folder) && path.size() > folder.size() && path.at(folder.size()) == QLatin1Char('/')))
            return true;
    }
    return false;
}

bool IsLoopMount(const MountEntry& mount)
{
    return mount.major == kLoopMajor;
}

MediumKind ClassifyLoopMount(const MountEntry& mount, const QStringList& mediaFolders)
{
    if (!IsLoopMount(mount))
        return MediumKind::None;
    const bool discImage = mount.fileSystem == QLatin1String("iso9660") || mount.fileSystem == QLatin1String("udf");
    return discImage && IsUnderFolders(mount.mountPoint, mediaFolders) ? MediumKind::Cd : MediumKind::None;
}

MediumKind ClassifyMount(const MountEntry& mount)
{
    // Memory, network and pseudo file systems have no block device (major 0).
    if (mount.major == 0)
        return MediumKind::None;
    // A loop mount is judged only by ClassifyLoopMount with the default media folders, never by
    // udev.
    if (IsLoopMount(mount))
        return ClassifyLoopMount(mount);
    // A udev answer of none also wins here; sysfs is only the fallback when udev has no record.
    if (const std::optional<MediumKind> kind = ClassifyFromUdev(mount.major, mount.minor))
        return *kind;
    return ClassifyFromSysfs(QStringLiteral("/sys"), mount.major, mount.minor);
}

const char* MediumKindName(MediumKind kind)
{
    // The break falls through to "none", which also covers values outside the enum.
    switch (kind) {
    case MediumKind::Cd:
        return "CD/DVD";
    case MediumKind::Usb:
        return "USB";
    case MediumKind::None:
        break;
    }
    return "none";
}

QString BlockDeviceNode(unsigned major, unsigned minor)
{
    const QString uevent = ReadSmallFile(QStringLiteral("/sys/dev/block/%1:%2/uevent").arg(major).arg(minor));
    QString name;
    // The last DEVNAME line wins; a uevent without one yields no node.
    for (const QString& line : uevent.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("DEVNAME=")))
            name = line.mid(8);
    }
    // Rejecting ".." keeps the node inside /dev.
    if (name.isEmpty() || name.contains(QLatin1String("..")))
        return {};
    const QString node = QStringLiteral("/dev/") + name;
    struct stat info {};
    // The node must be a block device whose st_rdev equals the requested numbers; otherwise the
    // result is empty.
    if (stat(QFile::encodeName(node).constData(), &info) != 0 || !S_ISBLK(info.st_mode) ||
        info.st_rdev != makedev(major, minor))
        return {};
    return node;
}

} // namespace tarnwick
