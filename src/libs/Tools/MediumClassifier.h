#pragma once
// What kind of removable medium lies behind a mount: a CD or DVD, a USB storage device, or
// no medium at all (a fixed disk, a loop device, a network or memory file system).
#include "MountTable.h"

#include <QString>

#include <functional>

namespace tarnwick {

enum class MediumKind { None, Cd, Usb };

// Replaceable in tests, where a mounted tmpfs or loop device has no USB parent.
using MediumClassifier = std::function<MediumKind(const MountEntry&)>;

// The default classifier: through the udev database (ID_CDROM, ID_BUS=usb) where it exists
// and knows the device, else from sysfs.
MediumKind ClassifyMount(const MountEntry& mount);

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
