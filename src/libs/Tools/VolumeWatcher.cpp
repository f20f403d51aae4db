#include "VolumeWatcher.h"

#include "TarnwickLog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <QSet>

#include <cerrno>
#include <cstring>
#include <tuple>

namespace tarnwick {

namespace {

// File systems that are never a medium, whatever their source looks like: those reached over a
// network, and the system's own.
const QSet<QString>& IgnoredFileSystems()
{
    static const QSet<QString> types{
        // over a network
        QStringLiteral("nfs"),        QStringLiteral("nfs4"),         QStringLiteral("cifs"),
        QStringLiteral("smb3"),       QStringLiteral("smbfs"),        QStringLiteral("ncpfs"),
        QStringLiteral("afs"),        QStringLiteral("9p"),           QStringLiteral("ceph"),
        QStringLiteral("glusterfs"),  QStringLiteral("lustre"),       QStringLiteral("coda"),
        QStringLiteral("davfs"),      QStringLiteral("orangefs"),     QStringLiteral("virtiofs"),
        QStringLiteral("fuse.sshfs"), QStringLiteral("fuse.rclone"),  QStringLiteral("fuse.s3fs"),
        QStringLiteral("fuse.glusterfs"), QStringLiteral("fuse.gvfsd-fuse"), QStringLiteral("fuse.davfs"),
        // the system's own
        QStringLiteral("proc"),     QStringLiteral("sysfs"),      QStringLiteral("devtmpfs"),
        QStringLiteral("devpts"),   QStringLiteral("cgroup"),     QStringLiteral("cgroup2"),
        QStringLiteral("securityfs"), QStringLiteral("debugfs"),  QStringLiteral("tracefs"),
        QStringLiteral("bpf"),      QStringLiteral("mqueue"),     QStringLiteral("hugetlbfs"),
        QStringLiteral("autofs"),   QStringLiteral("configfs"),   QStringLiteral("fusectl"),
        QStringLiteral("pstore"),   QStringLiteral("binfmt_misc"), QStringLiteral("efivarfs"),
        QStringLiteral("selinuxfs"), QStringLiteral("rpc_pipefs"), QStringLiteral("nsfs"),
        QStringLiteral("ramfs"),    QStringLiteral("squashfs"),   QStringLiteral("overlay"),
        QStringLiteral("nfsd")};
    return types;
}

bool UnderSystemFolder(const QString& mountPoint)
{
    for (const char* folder : {"/proc", "/sys", "/dev"}) {
        const QLatin1String prefix(folder);
        if (mountPoint == prefix || (mountPoint.startsWith(prefix) && mountPoint.at(prefix.size()) == QLatin1Char('/')))
            return true;
    }
    return false;
}

// The kernel reuses the ids of ended mounts: a mount is the same only when its place and
// device are the same too.
bool SameMount(const MountEntry& a, const MountEntry& b)
{
    return std::tie(a.id, a.major, a.minor, a.mountPoint, a.root) ==
           std::tie(b.id, b.major, b.minor, b.mountPoint, b.root);
}

bool Contains(const std::vector<MountEntry>& table, const MountEntry& entry)
{
    for (const MountEntry& known : table) {
        if (SameMount(known, entry))
            return true;
    }
    return false;
}

// Says why a new mount is not taken: at INFO when it lies under the media folders, where the user
// expects a medium, else at TRACE (the system mounts things all the time).
void LogNotTaken(const MountEntry& entry, const char* reason, const QStringList& mediaFolders)
{
    if (IsUnderFolders(entry.mountPoint, mediaFolders))
        TW_INFO("Mount not taken as a new medium (" << reason << "): " << entry.mountPoint << " (" << entry.source
                                                    << ", " << entry.fileSystem << ")");
    else
        TW_TRACE("Mount ignored (" << reason << "): " << entry.mountPoint << " (" << entry.source << ", "
                                   << entry.fileSystem << ")");
}

// The mount of previous that entry is, moved to a new place (mount --move keeps the mount's id,
// device and root): gone from its old place in current. Null when entry is no moved mount.
const MountEntry* MovedFrom(const std::vector<MountEntry>& previous, const std::vector<MountEntry>& current,
                            const MountEntry& entry)
{
    for (const MountEntry& old : previous) {
        if (old.id == entry.id && old.major == entry.major && old.minor == entry.minor && old.root == entry.root &&
            old.mountPoint != entry.mountPoint && !Contains(current, old))
            return &old;
    }
    return nullptr;
}

// The kind of medium a new mount is, or none with the reason. bound: the device is mounted at
// another place already.
MediumKind Judge(const MountEntry& entry, bool bound, const MediumClassifier& classifier, const char** reason)
{
    if (entry.root != QLatin1String("/") || bound) {
        *reason = "bind mount";
        return MediumKind::None;
    }
    if (IgnoredFileSystems().contains(entry.fileSystem) || UnderSystemFolder(entry.mountPoint)) {
        *reason = "a file system of the system or a network";
        return MediumKind::None;
    }
    const MediumKind kind = classifier ? classifier(entry) : MediumKind::None;
    if (kind == MediumKind::None)
        *reason = "no removable medium";
    return kind;
}

} // namespace

MountChanges FindMountChanges(const std::vector<MountEntry>& previous, const std::vector<MountEntry>& current,
                              const MediumClassifier& classifier, const QStringList& mediaFolders)
{
    MountChanges changes;
    std::vector<const MountEntry*> seenDevices; // mounts of current already looked at, old or new
    for (const MountEntry& entry : current) {
        const bool isNew = !Contains(previous, entry);
        // A device that is already mounted elsewhere is being bound a second time.
        bool mountedBefore = false;
        for (const MountEntry* other : seenDevices) {
            if (other->major == entry.major && other->minor == entry.minor)
                mountedBefore = true;
        }
        seenDevices.push_back(&entry);
        if (!isNew)
            continue;
        const MountEntry* moved = MovedFrom(previous, current, entry);
        const char* reason = nullptr;
        const MediumKind kind = Judge(entry, mountedBefore && moved == nullptr, classifier, &reason);
        if (kind == MediumKind::None) {
            LogNotTaken(entry, reason, mediaFolders);
            continue;
        }
        // A medium moved elsewhere is still the one found at its old place, whose worker may still
        // read it. A file system moved in from a place where it was no medium (made ready
        // elsewhere, then put among the media complete) arrives here.
        const char* oldReason = nullptr;
        if (moved != nullptr && Judge(*moved, false, classifier, &oldReason) != MediumKind::None) {
            TW_INFO("Medium moved from " << moved->mountPoint << " to " << entry.mountPoint << " (" << entry.source
                                         << "): not a new medium");
            changes.moves.push_back({moved->mountPoint, entry.mountPoint, kind, entry.source});
            continue;
        }
        if (!entry.validPath) {
            TW_ERROR("New " << MediumKindName(kind) << " medium ignored: its mount point is no valid UTF-8 path ("
                            << entry.mountPoint << ")");
            continue;
        }
        TW_DEBUG("New " << MediumKindName(kind) << " medium mounted: " << entry.mountPoint << " (" << entry.source
                        << ", " << entry.fileSystem << ")");
        changes.arrivals.push_back({entry.mountPoint, kind, entry.source, entry.fileSystem});
    }
    return changes;
}

std::vector<MediumArrival> FindNewMedia(const std::vector<MountEntry>& previous,
                                        const std::vector<MountEntry>& current,
                                        const MediumClassifier& classifier, const QStringList& mediaFolders)
{
    return FindMountChanges(previous, current, classifier, mediaFolders).arrivals;
}

VolumeWatcher::VolumeWatcher(MediumClassifier classifier, QObject* parent)
    : QObject(parent), m_classifier(std::move(classifier))
{
    qRegisterMetaType<tarnwick::MediumArrival>();
    qRegisterMetaType<tarnwick::MediumMove>();
}

VolumeWatcher::~VolumeWatcher()
{
    Stop();
}

bool VolumeWatcher::TakeBaseline()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable())
        return true;
    std::vector<MountEntry> table = ReadMountTable();
    if (table.empty()) {
        TW_ERROR("Cannot read the mount table (" << std::strerror(errno) << ")");
        return false;
    }
    m_known = std::move(table);
    m_haveBaseline = true;
    TW_TRACE("Mounts present at start-up taken as known");
    return true;
}

bool VolumeWatcher::Start()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_thread.joinable())
        return true;
    m_mountInfoFd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (m_mountInfoFd < 0) {
        TW_ERROR("Cannot watch for new media: /proc/self/mountinfo cannot be opened (" << std::strerror(errno) << ")");
        return false;
    }
    m_wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wakeFd < 0) {
        TW_ERROR("Cannot watch for new media: no event descriptor (" << std::strerror(errno) << ")");
        close(m_mountInfoFd);
        m_mountInfoFd = -1;
        return false;
    }
    // Reading the table here, before the thread runs, makes every mount after Start new. With a
    // baseline the thread's first look reports what came since that.
    if (!m_haveBaseline)
        m_known = ParseMountInfo(ReadWholeFile(m_mountInfoFd));
    m_haveBaseline = false;
    m_thread = std::thread([this] { Run(); });
    TW_TRACE("Watching for new media");
    return true;
}

void VolumeWatcher::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_haveBaseline = false;
    if (!m_thread.joinable())
        return;
    const uint64_t one = 1;
    if (write(m_wakeFd, &one, sizeof(one)) != sizeof(one))
        TW_ERROR("Cannot wake the media watcher (" << std::strerror(errno) << ")");
    m_thread.join();
    close(m_wakeFd);
    close(m_mountInfoFd);
    m_wakeFd = -1;
    m_mountInfoFd = -1;
}

void VolumeWatcher::SetMediaFolders(QStringList folders)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_thread.joinable())
        m_mediaFolders = std::move(folders);
}

bool VolumeWatcher::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_thread.joinable();
}

void VolumeWatcher::Run()
{
    // The first look happens at once: a medium mounted since the baseline (or while Start ran)
    // raised its change notice before this thread could poll for it.
    LookForNewMedia();
    for (;;) {
        pollfd fds[2] = {{m_mountInfoFd, POLLPRI, 0}, {m_wakeFd, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            TW_ERROR("Watching for new media ended (" << std::strerror(errno) << ")");
            return;
        }
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLNVAL) != 0) {
            TW_ERROR("Watching for new media ended (the mount table is closed)");
            return;
        }
        if ((fds[0].revents & (POLLPRI | POLLERR)) == 0)
            continue;
        // The poll itself took the change notice: whatever changes from here on wakes it again.
        LookForNewMedia();
    }
}

void VolumeWatcher::LookForNewMedia()
{
    std::vector<MountEntry> current = ParseMountInfo(ReadWholeFile(m_mountInfoFd));
    if (current.empty()) {
        TW_ERROR("Cannot read the mount table (" << std::strerror(errno) << ")");
        return;
    }
    const MountChanges changes = FindMountChanges(m_known, current, m_classifier, m_mediaFolders);
    m_known = std::move(current);
    for (const MediumMove& move : changes.moves)
        emit MediumMoved(move);
    for (const MediumArrival& medium : changes.arrivals)
        emit MediumArrived(medium);
}

} // namespace tarnwick
