#pragma once
// What kind of removable medium lies behind a mount: a CD or DVD, a USB storage device, or
// no medium at all (a fixed disk, a network or memory file system). A loop device is a medium
// only as a disc image the desktop mounted under the media folders: a CD, as a mounted image
// is a drive of its own to the user.
#include "MountTable.h"

#include <QString>
#include <QStringList>

#include <functional>

namespace tarnwick {

enum class MediumKind { None, Cd, Usb };

// Replaceable in tests, where a mounted tmpfs or loop device has no USB parent.
using MediumClassifier = std::function<MediumKind(const MountEntry&)>;

// The folders below which the desktop mounts removable media and disc images for the user
// ("/media", "/run/media").
const QStringList& DefaultMediaFolders();
// Whether path is one of folders or lies below one of them.
bool IsUnderFolders(const QString& path, const QStringList& folders);

// The default classifier: a loop device by ClassifyLoopMount; any other block device through
// the udev database (ID_CDROM, ID_BUS=usb) where it exists and knows the device, else from sysfs.
MediumKind ClassifyMount(const MountEntry& mount);

// Whether the mount's device is a loop device (an image file).
bool IsLoopMount(const MountEntry& mount);
// A loop mount: a CD when it holds a disc image (ISO 9660 or UDF) mounted under mediaFolders,
// else none (an image of anything else, or one mounted elsewhere, e.g. by a system service).
MediumKind ClassifyLoopMount(const MountEntry& mount, const QStringList& mediaFolders = DefaultMediaFolders());

// Classification from a sysfs tree (sysRoot is "/sys" on a running system): a block device
// named "sr*" or below a SCSI device of type 5 is a CD; one with a parent device of subsystem
// "usb" is a USB medium. A device that is neither, or that sysfs does not know, is none.
MediumKind ClassifyFromSysfs(const QString& sysRoot, unsigned major, unsigned minor);

// Text for logs: "CD/DVD", "USB", "none".
const char* MediumKindName(MediumKind kind);

// The device node of a block device ("/dev/sr0"), checked to be that device; empty when
// there is none.
QString BlockDeviceNode(unsigned major, unsigned minor);

} // namespace tarnwick
