#pragma once
// Notices removable media as they are mounted. A thread of its own polls /proc/self/mountinfo
// for changes and reports every new mount of a CD, DVD or USB storage device once, with its
// mount point as the medium's root. Several media mounted together are each reported.
// Network file systems, bind mounts, the system's own mounts and whatever the classifier
// calls no medium (fixed disks, loop devices, memory file systems) are not reported.
#include "MediumClassifier.h"
#include "MountTable.h"

#include <QMetaType>
#include <QObject>
#include <QString>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnwick {

struct MediumArrival {
    QString root;       // the mount point: the folder to scan
    MediumKind kind = MediumKind::None;
    QString device;     // the mounted source, e.g. "/dev/sr0"
    QString fileSystem; // e.g. "iso9660"
};

// A medium that was moved to another place (mount --move): the same mount, not a new medium.
struct MediumMove {
    QString from; // the old mount point
    QString to;   // the new one
    MediumKind kind = MediumKind::None;
    QString device;
};

struct MountChanges {
    std::vector<MediumArrival> arrivals; // new media, in mount order
    std::vector<MediumMove> moves;       // media moved to another place
};

// What changed from previous to current. Why a new mount under mediaFolders is not taken is
// logged at INFO (the user may wonder), elsewhere at TRACE.
MountChanges FindMountChanges(const std::vector<MountEntry>& previous, const std::vector<MountEntry>& current,
                              const MediumClassifier& classifier,
                              const QStringList& mediaFolders = DefaultMediaFolders());
// The media among the mounts of current that previous did not hold, in mount order.
std::vector<MediumArrival> FindNewMedia(const std::vector<MountEntry>& previous,
                                        const std::vector<MountEntry>& current,
                                        const MediumClassifier& classifier,
                                        const QStringList& mediaFolders = DefaultMediaFolders());

class VolumeWatcher : public QObject {
    Q_OBJECT
public:
    explicit VolumeWatcher(MediumClassifier classifier = ClassifyMount, QObject* parent = nullptr);
    ~VolumeWatcher() override;
    VolumeWatcher(const VolumeWatcher&) = delete;
    VolumeWatcher& operator=(const VolumeWatcher&) = delete;

    // The first look at the mount table, taken as early as the program starts: what is mounted
    // now was there before the program and is never reported; a medium mounted after this look
    // and before Start is reported by Start. False, with the reason logged, when the table
    // cannot be read (Start then takes its own look).
    bool TakeBaseline();
    // Starts watching. Media mounted since the baseline (TakeBaseline) are reported at once,
    // through MediumArrived like every later one; without a baseline the mounts present now are
    // taken as known. False, with the reason logged, when the mount table cannot be watched.
    // Starting a running watcher does nothing and returns true.
    bool Start();
    // Ends the watching thread and waits for it; a baseline not yet used by Start is dropped,
    // so a later Start takes the mounts present then as known. Must not be called from a slot
    // connected directly to MediumArrived.
    void Stop();
    bool IsRunning() const;
    // Where the desktop mounts media (DefaultMediaFolders unless set; set before Start).
    void SetMediaFolders(QStringList folders);

signals:
    // Emitted on the watcher's own thread: connect with a queued (or automatic) connection to
    // reach the GUI thread; the watcher never waits for the receiver.
    void MediumArrived(const tarnwick::MediumArrival& medium);
    // A medium moved to another mount point (mount --move): not a new medium; a worker that reads
    // it goes on at its old place or fails there. Emitted on the watcher's thread, like MediumArrived.
    void MediumMoved(const tarnwick::MediumMove& move);

private:
    void Run();
    // Compares the mount table with the known one and reports the new media.
    void LookForNewMedia();

    MediumClassifier m_classifier;
    QStringList m_mediaFolders = DefaultMediaFolders();
    std::vector<MountEntry> m_known;
    bool m_haveBaseline = false;
    int m_mountInfoFd = -1;
    int m_wakeFd = -1;
    std::thread m_thread;
    mutable std::mutex m_mutex; // guards Start and Stop against each other
};

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::MediumArrival)
Q_DECLARE_METATYPE(tarnwick::MediumMove)
