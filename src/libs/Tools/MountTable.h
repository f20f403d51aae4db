#pragma once
// The mount table of this process (/proc/self/mountinfo), read as the volume watcher and the
// tray eject need it.
#include <QByteArray>
#include <QString>

#include <vector>

namespace tarnwick {

// One line of /proc/self/mountinfo. Texts are decoded from the kernel's octal escapes.
struct MountEntry {
    int id = 0;
    int parentId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    QString root;       // the folder of the file system that is mounted ("/" for all of it)
    QString mountPoint; // where it is mounted
    QString fileSystem; // e.g. "vfat", "iso9660", "nfs4", "tmpfs"
    QString source;     // e.g. "/dev/sdb1", "server:/export", "tmpfs"
    // False when the mount point is not valid UTF-8: no path text can then name it.
    bool validPath = true;
};

// Parses the text of a mountinfo file; malformed lines are skipped.
std::vector<MountEntry> ParseMountInfo(const QByteArray& text);

// Reads the whole file behind fd from its start (the file stays open, so a watcher can poll
// it again); empty on a read failure.
QByteArray ReadWholeFile(int fd);

// The current mount table of this process; empty when it cannot be read.
std::vector<MountEntry> ReadMountTable();

// The entry mounted exactly at mountPoint (the topmost one when several are stacked there);
// null when nothing is mounted there.
const MountEntry* FindMountAt(const std::vector<MountEntry>& table, const QString& mountPoint);

} // namespace tarnwick
