// The mount table reader and the medium classifier: mountinfo lines as the kernel writes
// them, a sysfs tree laid out as the kernel lays out USB sticks, CD drives and fixed disks,
// and the default classifier on this machine's real mounts.
#include "Tools/MediumClassifier.h"
#include "Tools/MountTable.h"

#include "TestSupport.h"
#include "ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using tarnwick::MediumKind;
using tarnwick::MountEntry;

namespace {

TEST(MountTableTest, ParsesKernelLinesWithEscapesAndOptionalFields)
{
    // Five lines are valid and three must be dropped: one with no fields, one whose device number
    // is not numeric, and one with no " - " separator before the file system.
    const QByteArray text =
        "27 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
        "45 27 8:17 / /media/anna/MY\\040DISK\\134x rw,nosuid shared:7 master:1 - vfat /dev/sdb1 rw,uid=1000\n"
        "46 27 0:51 /export/dicom /mnt/b\\011c rw - nfs4 server:/export rw\n"
        "47 27 11:0 / /media/anna/Übersicht ro - iso9660 /dev/sr0 ro\n"
        "48 27 11:0 / /media/\\377bad ro - iso9660 /dev/sr0 ro\n"
        "garbage line\n"
        "49 27 x:1 / /m rw - ext4 /dev/x rw\n"
        "50 27 8:1 / /missing-separator rw ext4 /dev/sda1 rw\n";
    const std::vector<MountEntry> table = tarnwick::ParseMountInfo(text);
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[1].id, 45);
    EXPECT_EQ(table[1].parentId, 27);
    EXPECT_EQ(table[1].major, 8u);
    EXPECT_EQ(table[1].minor, 17u);
    // The expected text shows \040 read as a space and \134 as a backslash. The optional fields
    // shared:7 and master:1 before the separator do not shift the file system or the source.
    EXPECT_EQ(table[1].mountPoint.toStdString(), "/media/anna/MY DISK\\x");
    EXPECT_EQ(table[1].fileSystem.toStdString(), "vfat");
    EXPECT_EQ(table[1].source.toStdString(), "/dev/sdb1");
    // The root field keeps the exported folder, apart from the mount point.
    EXPECT_EQ(table[2].root.toStdString(), "/export/dicom");
    // The \011 escape becomes a tab.
    EXPECT_EQ(table[2].mountPoint.toStdString(), "/mnt/b\tc");
    EXPECT_EQ(table[3].mountPoint, QStringLiteral("/media/anna/Übersicht"));
    EXPECT_TRUE(table[3].validPath);
    EXPECT_FALSE(table[4].validPath) << "a mount point that is no UTF-8 cannot be named";

    // A lookup with a trailing slash still matches the unescaped mount point.
    EXPECT_EQ(tarnwick::FindMountAt(table, QStringLiteral("/media/anna/MY DISK\\x/")), &table[1]);
    // A folder that merely holds a mount point is not a mount itself, and the lookup does not fall
    // back to the / mount that contains it.
    EXPECT_EQ(tarnwick::FindMountAt(table, QStringLiteral("/media/anna")), nullptr);
}

// A fake sysfs: each device folder has its subsystem link, /sys/dev/block links the
// numbers to the block devices.
class FakeSysfs {
public:
    // Makes a device folder, a bus folder for its subsystem, and a subsystem link from the device
    // to the bus. type, when given, goes into a type file inside the device folder.
    void Device(const std::string& folder, const std::string& subsystem, const std::string& type = {})
    {
        const std::filesystem::path path = Root() / "devices" / folder;
        std::filesystem::create_directories(path);
        std::filesystem::create_directories(Root() / "bus" / subsystem);
        std::filesystem::create_directory_symlink(Root() / "bus" / subsystem, path / "subsystem");
        if (!type.empty())
            std::ofstream(path / "type") << type << "\n";
    }
    // Links dev/block/MAJOR:MINOR to the device folder, so the classifier can walk from the device
    // numbers to the device.
    void BlockNumber(const std::string& number, const std::string& folder)
    {
        std::filesystem::create_directories(Root() / "dev" / "block");
        std::filesystem::create_directory_symlink(Root() / "devices" / folder, Root() / "dev" / "block" / number);
    }
    std::filesystem::path Root() const { return m_dir.path(); }

private:
    // The tree lives in a temporary folder that goes away with the FakeSysfs.
    testsupport::TempDir m_dir;
};

TEST(MediumClassifierTest, ClassifiesFromSysfs)
{
    FakeSysfs sys;
    // A USB stick: host controller, USB device and interface, SCSI host and disk, partition.
    const std::string usbDisk = "pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/host6/target6:0:0/6:0:0:0";
    sys.Device("pci0000:00/0000:00:14.0", "pci");
    sys.Device("pci0000:00/0000:00:14.0/usb1", "usb");
    sys.Device("pci0000:00/0000:00:14.0/usb1/1-1", "usb");
    sys.Device("pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0", "usb");
    // The SATA disk below also gets type 0, while both optical drives get 5.
    sys.Device(usbDisk, "scsi", "0");
    sys.Device(usbDisk + "/block/sdb", "block");
    sys.Device(usbDisk + "/block/sdb/sdb1", "block");
    // 8:17 leads to the partition sdb1, whose chain of parent folders reaches usb devices, so it
    // is expected as Usb.
    sys.BlockNumber("8:17", usbDisk + "/block/sdb/sdb1");
    // A SATA disk and a SATA DVD drive.
    sys.Device("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0", "scsi", "0");
    sys.Device("pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda", "block");
    sys.BlockNumber("8:0", "pci0000:00/0000:00:17.0/ata1/host0/target0:0:0/0:0:0:0/block/sda");
    sys.Device("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0", "scsi", "5");
    sys.Device("pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0", "block");
    sys.BlockNumber("11:0", "pci0000:00/0000:00:17.0/ata2/host1/target1:0:0/1:0:0:0/block/sr0");
    // A USB DVD drive whose block device has another name: a CD all the same.
    sys.Device("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host7/target7:0:0/7:0:0:0", "scsi", "5");
    sys.Device("pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host7/target7:0:0/7:0:0:0/block/cdx", "block");
    sys.BlockNumber("11:1", "pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/host7/target7:0:0/7:0:0:0/block/cdx");
    // A loop device and a number that leads out of the devices tree.
    sys.Device("virtual/block/loop0", "block");
    sys.BlockNumber("7:0", "virtual/block/loop0");
    // This number links to /tmp, outside the devices tree, and must give None.
    std::filesystem::create_directory_symlink("/tmp", sys.Root() / "dev" / "block" / "9:9");

    const QString root = QString::fromStdString(sys.Root().string());
    // The SATA disk gives None, and both optical drives give Cd, the USB one too, even though it
    // sits under usb devices and is named cdx. The loop device, the link leading out, and 8:99,
    // which has no link, all give None.
    const struct {
        unsigned major, minor;
        MediumKind expected;
    } cases[] = {{8, 17, MediumKind::Usb}, {8, 0, MediumKind::None},  {11, 0, MediumKind::Cd},
                 {11, 1, MediumKind::Cd},  {7, 0, MediumKind::None},  {9, 9, MediumKind::None},
                 {8, 99, MediumKind::None}};
    for (const auto& c : cases) {
        EXPECT_EQ(tarnwick::ClassifyFromSysfs(root, c.major, c.minor), c.expected) << c.major << ":" << c.minor;
    }
}

TEST(MediumClassifierTest, RealTmpfsLoopAndRootAreNoMedia)
{
    testsupport::TempDir dir;
    // A tmpfs and a loop image, both real mounts in a temporary folder, must count as no medium to
    // the default classifier, as must /.
    toolstest::TestMount tmpfs(toolstest::TestMount::Kind::Tmpfs, dir.file("tmpfs"));
    toolstest::TestMount loop(toolstest::TestMount::Kind::LoopImage, dir.file("loop"));
    SKIP_UNLESS_MOUNTED(tmpfs);
    SKIP_UNLESS_MOUNTED(loop);
    const std::vector<MountEntry> table = tarnwick::ReadMountTable();
    for (const std::string& path : {tmpfs.path(), loop.path(), std::string("/")}) {
        const MountEntry* entry = tarnwick::FindMountAt(table, QString::fromStdString(path));
        ASSERT_NE(entry, nullptr) << path;
        EXPECT_EQ(tarnwick::ClassifyMount(*entry), MediumKind::None) << path;
    }
    const MountEntry* loopEntry = tarnwick::FindMountAt(table, QString::fromStdString(loop.path()));
    // For the loop mount, the node found from its device numbers equals the source the mount table
    // lists.
    EXPECT_EQ(tarnwick::BlockDeviceNode(loopEntry->major, loopEntry->minor), loopEntry->source);
    // Numbers with no block device give an empty string.
    EXPECT_EQ(tarnwick::BlockDeviceNode(0, 999), QString());
}

// Builds a mount entry as a loop device gives it: major 7 unless told otherwise, minor 0, the
// whole file system mounted, and source /dev/loop3.
MountEntry LoopMount(const char* mountPoint, const char* fileSystem, unsigned major = 7)
{
    MountEntry entry;
    entry.major = major;
    entry.root = QStringLiteral("/");
    entry.mountPoint = QString::fromUtf8(mountPoint);
    entry.fileSystem = QString::fromUtf8(fileSystem);
    entry.source = QStringLiteral("/dev/loop3");
    return entry;
}

// Only iso9660 or udf images under /media or /run/media, or at /media itself, count as Cd; every
// other case gives None.
TEST(MediumClassifierTest, DiscImageMountedUnderTheMediaFoldersIsACd)
{
    const struct {
        MountEntry mount;
        MediumKind expected;
    } cases[] = {
        {LoopMount("/media/anna/STUDY_2024", "iso9660"), MediumKind::Cd},
        {LoopMount("/run/media/anna/DVD", "udf"), MediumKind::Cd},
        {LoopMount("/media", "iso9660"), MediumKind::Cd},
        // an image of anything else, or mounted elsewhere (by a system service, a snap)
        {LoopMount("/media/anna/disk", "ext4"), MediumKind::None},
        {LoopMount("/media/anna/stick", "vfat"), MediumKind::None},
        {LoopMount("/mnt/iso", "iso9660"), MediumKind::None},
        {LoopMount("/mediathek/iso", "iso9660"), MediumKind::None},
        {LoopMount("/var/lib/snapd/x", "squashfs"), MediumKind::None},
    };
    // The general classifier and the loop rule alone must agree on each case.
    for (const auto& c : cases) {
        EXPECT_EQ(tarnwick::ClassifyMount(c.mount), c.expected) << c.mount.mountPoint.toStdString();
        EXPECT_EQ(tarnwick::ClassifyLoopMount(c.mount), c.expected) << c.mount.mountPoint.toStdString();
    }
    // A real drive is never judged by the loop rule.
    EXPECT_EQ(tarnwick::ClassifyLoopMount(LoopMount("/media/anna/CD", "iso9660", 11)), MediumKind::None);
    EXPECT_TRUE(tarnwick::IsUnderFolders(QStringLiteral("/x/y"), {QStringLiteral("/a"), QStringLiteral("/x")}));
    // The folder must match a whole path component, so /xy is not under /x.
    EXPECT_FALSE(tarnwick::IsUnderFolders(QStringLiteral("/xy"), {QStringLiteral("/x")}));
}

TEST(MediumClassifierTest, RealDiscImageOnALoopDeviceIsACdOnlyUnderTheMediaFolders)
{
    testsupport::TempDir media;
    testsupport::TempDir elsewhere;
    // The disc image is mounted inside the folder that is later passed as the only media folder.
    toolstest::TestMount image(toolstest::TestMount::Kind::IsoImage, media.file("STUDY"));
    SKIP_UNLESS_MOUNTED(image);
    // This mount is optional, and its check runs only when the mount succeeded.
    toolstest::TestMount outside(toolstest::TestMount::Kind::IsoImage, elsewhere.file("STUDY"));
    toolstest::TestMount ext4(toolstest::TestMount::Kind::LoopImage, media.file("disk"));
    SKIP_UNLESS_MOUNTED(ext4);
    // The temporary folder replaces the usual media folders for these calls.
    const QStringList mediaFolders{QString::fromStdString(media.path())};
    const std::vector<MountEntry> table = tarnwick::ReadMountTable();
    const MountEntry* entry = tarnwick::FindMountAt(table, QString::fromStdString(image.path()));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->fileSystem.toStdString(), "iso9660");
    EXPECT_EQ(tarnwick::ClassifyLoopMount(*entry, mediaFolders), MediumKind::Cd);
    if (outside.mounted()) {
        entry = tarnwick::FindMountAt(table, QString::fromStdString(outside.path()));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(tarnwick::ClassifyLoopMount(*entry, mediaFolders), MediumKind::None);
    }
    entry = tarnwick::FindMountAt(table, QString::fromStdString(ext4.path()));
    ASSERT_NE(entry, nullptr);
    // An image of another file system under the media folder is still not a CD.
    EXPECT_EQ(tarnwick::ClassifyLoopMount(*entry, mediaFolders), MediumKind::None);
}

} // namespace
