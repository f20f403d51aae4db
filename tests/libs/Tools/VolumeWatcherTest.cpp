// The volume watcher against real mounts made by the test (tmpfs and loop-mounted ext4
// images, classified by the test since they have no USB or CD parent), and its choice of
// new media over hand-written mount tables.
#include "Tools/VolumeWatcher.h"

#include "TestSupport.h"
#include "ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <sys/mount.h>

#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

using tarnwick::FindNewMedia;
using tarnwick::MediumArrival;
using tarnwick::MediumKind;
using tarnwick::MountEntry;
using toolstest::TestMount;

namespace {

// What the watcher reported, from its own thread.
class ArrivalRecorder {
public:
    // Both connections are direct, so the lambdas run on the thread that emits, which is the
    // watcher's own. That is why every member is guarded by m_mutex and why the caller's thread id
    // is kept. The watcher is the context object, so the connections end with it.
    explicit ArrivalRecorder(tarnwick::VolumeWatcher& watcher)
    {
        QObject::connect(&watcher, &tarnwick::VolumeWatcher::MediumArrived, &watcher,
                         [this](const MediumArrival& medium) {
                             std::lock_guard<std::mutex> lock(m_mutex);
                             m_arrivals.push_back(medium);
                             m_threads.push_back(std::this_thread::get_id());
                             // Wakes any WaitFor or Moves call that is blocked on the condition.
                             m_changed.notify_all();
                         }, Qt::DirectConnection);
        QObject::connect(&watcher, &tarnwick::VolumeWatcher::MediumMoved, &watcher,
                         [this](const tarnwick::MediumMove& move) {
                             std::lock_guard<std::mutex> lock(m_mutex);
                             m_moves.push_back(move);
                             m_changed.notify_all();
                         }, Qt::DirectConnection);
    }
    // The moves once at least one came; those so far after ten seconds.
    std::vector<tarnwick::MediumMove> Moves()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // On timeout the predicate is false and whatever is there, possibly nothing, is returned;
        // the caller's size check then fails.
        m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return !m_moves.empty(); });
        return m_moves;
    }
    // Waits until some arrival has the root; false when none came within ten seconds.
    bool WaitFor(const std::string& root)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // wait_for with a predicate returns the predicate's last value, so false means ten seconds
        // passed without a match.
        return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return CountLocked(root) > 0; });
    }
    int Count(const std::string& root)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return CountLocked(root);
    }
    std::vector<MediumArrival> Arrivals()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_arrivals;
    }
    std::vector<std::thread::id> Threads()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_threads;
    }

private:
    // The caller must hold m_mutex. Roots are compared as whole strings, so "usb stick" matches
    // only that exact path.
    int CountLocked(const std::string& root) const
    {
        int count = 0;
        for (const MediumArrival& medium : m_arrivals)
            count += medium.root.toStdString() == root ? 1 : 0;
        return count;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<MediumArrival> m_arrivals;
    std::vector<std::thread::id> m_threads;
    std::vector<tarnwick::MediumMove> m_moves;
};

// The test's own media: a tmpfs below its folder is a USB stick, an ext4 image a CD.
tarnwick::MediumClassifier TestClassifier(const std::string& folder)
{
    // The folder is captured by value because the lambda outlives this call. This is a prefix test
    // on the path, so bind targets made under the folder are also classified as media; rejecting
    // them is left to the watcher.
    return [folder](const MountEntry& mount) {
        if (!mount.mountPoint.startsWith(QString::fromStdString(folder)))
            return MediumKind::None;
        // A loop-mounted ext4 image becomes a CD. Every other file system under the folder, tmpfs
        // included, becomes a USB stick.
        return mount.fileSystem == QLatin1String("ext4") ? MediumKind::Cd : MediumKind::Usb;
    };
}

// Members are built in declaration order: the watcher needs m_dir's path, and the recorder needs
// the watcher.
class VolumeWatcherTest : public ::testing::Test {
protected:
    testsupport::TempDir m_dir;
    tarnwick::VolumeWatcher m_watcher{TestClassifier(m_dir.path())};
    ArrivalRecorder m_recorder{m_watcher};
    // The recorder goes before the watcher: the watcher's thread must not report into it then.
    void TearDown() override { m_watcher.Stop(); }
};

TEST_F(VolumeWatcherTest, ReportsEachNewMountOnceWithItsMountPointAndKind)
{
    // Mounted before Start, so it must never be reported.
    TestMount before(TestMount::Kind::Tmpfs, m_dir.file("before"));
    SKIP_UNLESS_MOUNTED(before);
    ASSERT_TRUE(m_watcher.Start());
    ASSERT_TRUE(m_watcher.Start()) << "starting twice does nothing";

    TestMount usb(TestMount::Kind::Tmpfs, m_dir.file("usb stick"));
    ASSERT_TRUE(usb.mounted()) << usb.reason();
    // The test waits for each arrival before making the next mount, which fixes the order checked
    // below: index 0 is the USB stick and index 1 is the CD.
    ASSERT_TRUE(m_recorder.WaitFor(usb.path()));
    TestMount cd(TestMount::Kind::LoopImage, m_dir.file("cd"));
    // The loop image needs truncate, mkfs.ext4 and a free loop device, so the test skips when any
    // of them is missing.
    SKIP_UNLESS_MOUNTED(cd);
    ASSERT_TRUE(m_recorder.WaitFor(cd.path()));

    const auto arrivals = m_recorder.Arrivals();
    ASSERT_EQ(arrivals.size(), 2u) << "a mount made before the start is not reported";
    EXPECT_EQ(arrivals[0].kind, MediumKind::Usb);
    EXPECT_EQ(arrivals[0].fileSystem.toStdString(), "tmpfs");
    EXPECT_EQ(arrivals[1].kind, MediumKind::Cd);
    EXPECT_EQ(arrivals[1].fileSystem.toStdString(), "ext4");
    EXPECT_TRUE(arrivals[1].device.startsWith(QLatin1String("/dev/loop"))) << arrivals[1].device.toStdString();
    // Every delivery must come from a thread other than the test's, which proves the watcher
    // reports from its own thread.
    for (const auto& thread : m_recorder.Threads())
        EXPECT_NE(thread, std::this_thread::get_id()) << "delivered from the watcher's own thread";

    // Binding the medium elsewhere, whole or a folder of it, brings no new medium.
    std::filesystem::create_directories(usb.path() + "/sub");
    std::filesystem::create_directories(m_dir.file("bound-whole"));
    std::filesystem::create_directories(m_dir.file("bound-folder"));
    // These bind mounts are made with the bare mount call, not with TestMount, so nothing unmounts
    // them automatically; they are detached by hand below.
    ASSERT_EQ(mount(usb.path().c_str(), m_dir.file("bound-whole").c_str(), nullptr, MS_BIND, nullptr), 0);
    ASSERT_EQ(mount((usb.path() + "/sub").c_str(), m_dir.file("bound-folder").c_str(), nullptr, MS_BIND, nullptr), 0);
    // The marker is mounted after the binds, so once it is reported the watcher has read a table
    // holding both binds, and the zero counts below are not checked too early.
    TestMount marker(TestMount::Kind::Tmpfs, m_dir.file("marker"));
    ASSERT_TRUE(marker.mounted());
    ASSERT_TRUE(m_recorder.WaitFor(marker.path()));
    // Detached lazily so that a busy target cannot fail the test before the counts are checked.
    umount2(m_dir.file("bound-folder").c_str(), MNT_DETACH);
    umount2(m_dir.file("bound-whole").c_str(), MNT_DETACH);
    EXPECT_EQ(m_recorder.Count(m_dir.file("bound-whole")), 0);
    EXPECT_EQ(m_recorder.Count(m_dir.file("bound-folder")), 0);
    EXPECT_EQ(m_recorder.Count(before.path()), 0);
    EXPECT_EQ(m_recorder.Count(usb.path()), 1);

    m_watcher.Stop();
    EXPECT_FALSE(m_watcher.IsRunning());
    // Mounted while the watcher is stopped. The next Start reads a fresh table that already holds
    // it.
    TestMount afterStop(TestMount::Kind::Tmpfs, m_dir.file("after-stop"));
    ASSERT_TRUE(m_watcher.Start());
    // This mount marks that the restarted watcher has made at least one comparison.
    TestMount again(TestMount::Kind::Tmpfs, m_dir.file("again"));
    ASSERT_TRUE(m_recorder.WaitFor(again.path()));
    EXPECT_EQ(m_recorder.Count(afterStop.path()), 0) << "a mount made while stopped is known at the new start";
}

TEST_F(VolumeWatcherTest, MediaMountedWhileTheProgramStartsAreReportedAtStart)
{
    TestMount before(TestMount::Kind::Tmpfs, m_dir.file("before"));
    SKIP_UNLESS_MOUNTED(before);
    // Mounts present at the baseline are known. Mounts made between it and Start are reported once
    // Start runs.
    ASSERT_TRUE(m_watcher.TakeBaseline()); // the program's first look, before its window shows
    TestMount starting(TestMount::Kind::Tmpfs, m_dir.file("while starting"));
    ASSERT_TRUE(starting.mounted()) << starting.reason();
    ASSERT_TRUE(m_watcher.Start());
    ASSERT_TRUE(m_recorder.WaitFor(starting.path()));
    TestMount later(TestMount::Kind::Tmpfs, m_dir.file("later"));
    ASSERT_TRUE(m_recorder.WaitFor(later.path()));
    EXPECT_EQ(m_recorder.Count(starting.path()), 1);
    // The before mount is part of the baseline, so it is never reported.
    EXPECT_EQ(m_recorder.Count(before.path()), 0) << "mounted before the program started";
    m_watcher.Stop();

    // Watching switched off: a baseline taken then is dropped, and what was mounted while the
    // watcher did not run is not reported when it is switched on again.
    ASSERT_TRUE(m_watcher.TakeBaseline());
    TestMount whileOff(TestMount::Kind::Tmpfs, m_dir.file("while off"));
    m_watcher.Stop();
    ASSERT_TRUE(m_watcher.Start());
    // The marker proves the restarted watcher has compared tables at least once before the counts
    // are checked.
    TestMount marker(TestMount::Kind::Tmpfs, m_dir.file("marker"));
    ASSERT_TRUE(m_recorder.WaitFor(marker.path()));
    EXPECT_EQ(m_recorder.Count(whileOff.path()), 0);
    // Exactly three arrivals are expected: starting, later and marker.
    EXPECT_EQ(m_recorder.Arrivals().size(), 3u);
}

TEST_F(VolumeWatcherTest, AMovedMediumIsNoNewMedium)
{
    // The test folder is passed as the only media folder for this watcher.
    m_watcher.SetMediaFolders({QString::fromStdString(m_dir.path())});
    ASSERT_TRUE(m_watcher.Start());
    TestMount usb(TestMount::Kind::Tmpfs, m_dir.file("usb"));
    SKIP_UNLESS_MOUNTED(usb);
    ASSERT_TRUE(m_recorder.WaitFor(usb.path()));
    std::filesystem::create_directories(m_dir.file("moved"));
    // The parent of a shared mount refuses a move; the test then cannot show it here.
    if (mount(usb.path().c_str(), m_dir.file("moved").c_str(), nullptr, MS_MOVE, nullptr) != 0)
        GTEST_SKIP() << "mount --move is refused here: " << std::strerror(errno);
    // Once the marker arrives, the watcher has read a table that holds the moved mount.
    TestMount marker(TestMount::Kind::Tmpfs, m_dir.file("marker"));
    ASSERT_TRUE(m_recorder.WaitFor(marker.path()));
    umount2(m_dir.file("moved").c_str(), MNT_DETACH);
    EXPECT_EQ(m_recorder.Count(m_dir.file("moved")), 0) << "the first worker still reads it";
    const auto moves = m_recorder.Moves();
    // The move must be reported exactly once, with its old and new paths.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].from.toStdString(), usb.path());
    EXPECT_EQ(moves[0].to.toStdString(), m_dir.file("moved"));
}

TEST(VolumeWatcherTogetherTest, MediaMountedTogetherAreEachReported)
{
    testsupport::TempDir dir;
    // The watcher is held in the classification of "first" while "second" and "third" are
    // mounted, so the next look at the mount table finds both of them new at once.
    std::promise<void> gate;
    // A shared_future is used so that wait can be called from the watcher's thread while the
    // promise stays here.
    std::shared_future<void> opened = gate.get_future().share();
    const auto classify = TestClassifier(dir.path());
    // The lambda captures opened and classify by reference. The watcher is declared after them, so
    // it is destroyed first and no call reaches them after they are gone.
    tarnwick::VolumeWatcher watcher([&](const MountEntry& mount) {
        if (mount.mountPoint.endsWith(QLatin1String("/first")))
            opened.wait();
        return classify(mount);
    });
    ArrivalRecorder recorder(watcher);
    ASSERT_TRUE(watcher.Start());
    std::vector<std::unique_ptr<TestMount>> media;
    for (const char* name : {"first", "second", "third"}) {
        media.push_back(std::make_unique<TestMount>(TestMount::Kind::Tmpfs, dir.file(name)));
        // The gate is opened before skipping so that a watcher blocked on "first" is not left
        // stuck when the test returns. Skipping returns at once, so the gate is never set twice.
        if (!media.back()->mounted())
            gate.set_value();
        SKIP_UNLESS_MOUNTED(*media.back());
    }
    // The gate opens only after all three tmpfs mounts exist.
    gate.set_value();
    for (const auto& medium : media)
        ASSERT_TRUE(recorder.WaitFor(medium->path())) << medium->path();
    for (const auto& medium : media)
        EXPECT_EQ(recorder.Count(medium->path()), 1) << medium->path();
    // No mount may be reported twice, and none may be lost.
    EXPECT_EQ(recorder.Arrivals().size(), 3u);
    watcher.Stop();
}

TEST(VolumeWatcherQueuedTest, ReachesAReceiverOnItsOwnThroughItsEventLoop)
{
    int argc = 1;
    char name[] = "tarnwick_tools_tests";
    char* argv[] = {name, nullptr};
    // The application gives this thread an event loop. Because the receiver lives here, the
    // default connection to it is queued across threads.
    QCoreApplication application(argc, argv);
    testsupport::TempDir dir;
    tarnwick::VolumeWatcher watcher(TestClassifier(dir.path()));
    QObject receiver; // lives on this thread, as the main window does
    std::vector<MediumArrival> received;
    QThread* receivedOn = nullptr;
    QObject::connect(&watcher, &tarnwick::VolumeWatcher::MediumArrived, &receiver, [&](const MediumArrival& medium) {
        received.push_back(medium);
        receivedOn = QThread::currentThread();
    });
    ASSERT_TRUE(watcher.Start());
    TestMount usb(TestMount::Kind::Tmpfs, dir.file("usb"));
    SKIP_UNLESS_MOUNTED(usb);
    QDeadlineTimer deadline(10000);
    while (received.empty() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].root.toStdString(), usb.path());
    // The call must run on the receiver's thread, not the watcher's.
    EXPECT_EQ(receivedOn, application.thread());
}

// Every entry shares parent 1, major 8 and the source /dev/sdb1. Id and minor are what set the
// mounts apart, and root is "/" unless a folder bind is meant.
MountEntry Mount(int id, unsigned minor, const char* mountPoint, const char* fileSystem = "vfat",
                 const char* root = "/")
{
    MountEntry entry;
    entry.id = id;
    entry.parentId = 1;
    entry.major = 8;
    entry.minor = minor;
    entry.root = QString::fromUtf8(root);
    entry.mountPoint = QString::fromUtf8(mountPoint);
    entry.fileSystem = QString::fromUtf8(fileSystem);
    entry.source = QStringLiteral("/dev/sdb1");
    return entry;
}

// Each case holds two mount tables and the roots FindNewMedia must return, in this order.
struct NewMediaCase {
    const char* name;
    std::vector<MountEntry> previous;
    std::vector<MountEntry> current;
    std::vector<std::string> expectedRoots;
};

// Makes gtest print a case by its name in failure messages.
void PrintTo(const NewMediaCase& c, std::ostream* os)
{
    *os << c.name;
}

class FindNewMediaTest : public ::testing::TestWithParam<NewMediaCase> {};

TEST_P(FindNewMediaTest, ChoosesTheNewMedia)
{
    // The classifier calls a mount on /fixed a fixed disk.
    const auto classifier = [](const MountEntry& mount) {
        // Any mount point beginning with /fixed is classified as no medium; every other one is a
        // USB stick.
        return mount.mountPoint.startsWith(QLatin1String("/fixed")) ? MediumKind::None : MediumKind::Usb;
    };
    std::vector<std::string> roots;
    for (const MediumArrival& medium : FindNewMedia(GetParam().previous, GetParam().current, classifier))
        roots.push_back(medium.root.toStdString());
    EXPECT_EQ(roots, GetParam().expectedRoots);
}

// The mount point is flagged as not valid UTF-8, and the case expects it not to be reported.
MountEntry InvalidPath()
{
    MountEntry entry = Mount(31, 33, "/media/x");
    entry.validPath = false;
    return entry;
}

// The root entry sits in both tables of every case, so it is never new.
const MountEntry kRoot = Mount(20, 1, "/", "ext4");

// Example from the cases: MovedWhileItsPlaceWasTakenByAnother keeps id 30 and minor 17 at
// /media/b, which counts as a move. The new id 31 with minor 33 at /media/a counts as new, so only
// /media/a is expected. The case names become test names, so they must be unique identifiers.
INSTANTIATE_TEST_SUITE_P(
    Tables, FindNewMediaTest,
    ::testing::Values(
        NewMediaCase{"NothingNew", {kRoot}, {kRoot}, {}},
        NewMediaCase{"OneNew", {kRoot}, {kRoot, Mount(30, 17, "/media/a")}, {"/media/a"}},
        NewMediaCase{"TwoTogetherBothInMountOrder",
                     {kRoot},
                     {kRoot, Mount(30, 17, "/media/a"), Mount(31, 33, "/media/b")},
                     {"/media/a", "/media/b"}},
        NewMediaCase{"AlreadyKnown", {kRoot, Mount(30, 17, "/media/a")}, {kRoot, Mount(30, 17, "/media/a")}, {}},
        NewMediaCase{"ReusedIdIsANewMount",
                     {kRoot, Mount(30, 17, "/media/a")},
                     {kRoot, Mount(30, 33, "/media/b")},
                     {"/media/b"}},
        NewMediaCase{"BindOfAFolder", {kRoot}, {kRoot, Mount(30, 17, "/srv/x", "vfat", "/DICOM")}, {}},
        NewMediaCase{"BindOfAKnownMedium",
                     {kRoot, Mount(30, 17, "/media/a")},
                     {kRoot, Mount(30, 17, "/media/a"), Mount(31, 17, "/srv/a")},
                     {}},
        NewMediaCase{"MediumAndItsBindTogether",
                     {kRoot},
                     {kRoot, Mount(30, 17, "/media/a"), Mount(31, 17, "/srv/a")},
                     {"/media/a"}},
        NewMediaCase{"RemountedElsewhereAfterUnmount",
                     {kRoot, Mount(30, 17, "/media/a")},
                     {kRoot, Mount(31, 17, "/media/b")},
                     {"/media/b"}},
        NewMediaCase{"MovedIsNoNewMedium",
                     {kRoot, Mount(30, 17, "/media/a")},
                     {kRoot, Mount(30, 17, "/media/b")},
                     {}},
        NewMediaCase{"MovedInFromAPlaceWhereItWasNoMedium",
                     {kRoot, Mount(30, 17, "/fixed/stage")},
                     {kRoot, Mount(30, 17, "/media/a")},
                     {"/media/a"}},
        NewMediaCase{"MovedWhileItsPlaceWasTakenByAnother",
                     {kRoot, Mount(30, 17, "/media/a")},
                     {kRoot, Mount(30, 17, "/media/b"), Mount(31, 33, "/media/a")},
                     {"/media/a"}},
        NewMediaCase{"NetworkFileSystems",
                     {kRoot},
                     {kRoot, Mount(30, 17, "/mnt/n", "nfs4"), Mount(31, 18, "/mnt/c", "cifs"),
                      Mount(32, 19, "/mnt/s", "fuse.sshfs")},
                     {}},
        NewMediaCase{"SystemMounts",
                     {kRoot},
                     {kRoot, Mount(30, 17, "/proc/x", "proc"), Mount(31, 18, "/dev/mqueue", "mqueue"),
                      Mount(32, 19, "/sys/kernel/debug", "vfat"), Mount(33, 20, "/snap/a", "squashfs")},
                     {}},
        NewMediaCase{"ClassifiedAsNoMedium", {kRoot}, {kRoot, Mount(30, 17, "/fixed/data", "ext4")}, {}},
        NewMediaCase{"MountPointNotUtf8", {kRoot}, {kRoot, InvalidPath()}, {}}),
    [](const ::testing::TestParamInfo<NewMediaCase>& info) { return std::string(info.param.name); });

TEST(FindMountChangesTest, AMoveIsReportedAsAMove)
{
    const auto usb = [](const MountEntry&) { return MediumKind::Usb; };
    // Same id 30 and minor 17 at another path: the result is one move and no arrival, and the
    // space in the new path must survive the comparison.
    const auto changes = tarnwick::FindMountChanges({kRoot, Mount(30, 17, "/media/a")},
                                                    {kRoot, Mount(30, 17, "/media/b b")}, usb);
    EXPECT_TRUE(changes.arrivals.empty());
    ASSERT_EQ(changes.moves.size(), 1u);
    EXPECT_EQ(changes.moves[0].from.toStdString(), "/media/a");
    EXPECT_EQ(changes.moves[0].to.toStdString(), "/media/b b");
    EXPECT_EQ(changes.moves[0].kind, MediumKind::Usb);
}

TEST(FindMountChangesTest, WhyAMountUnderTheMediaFoldersIsNotTakenIsSaidAtInfo)
{
    toolstest::LogCapture log;
    const auto fixed = [](const MountEntry&) { return MediumKind::None; };
    // Five mounts are new against a table holding only the root, and the classifier rejects them
    // all.
    const std::vector<MountEntry> current{kRoot,
                                          Mount(30, 17, "/media/anna/DATA", "ext4"),
                                          Mount(31, 18, "/run/media/anna/share", "cifs"),
                                          Mount(32, 19, "/media/anna/folder", "vfat", "/DICOM"),
                                          Mount(33, 20, "/srv/data", "ext4"),
                                          Mount(34, 21, "/mnt/share", "nfs4")};
    EXPECT_TRUE(tarnwick::FindNewMedia({kRoot}, current, fixed).empty());
    EXPECT_EQ(log.Count("INFO Mount not taken as a new medium (no removable medium): /media/anna/DATA"), 1);
    EXPECT_EQ(log.Count("INFO Mount not taken as a new medium (a file system of the system or a network): "
                        "/run/media/anna/share"), 1);
    EXPECT_EQ(log.Count("INFO Mount not taken as a new medium (bind mount): /media/anna/folder"), 1);
    // Three rejections are logged at INFO, for the mounts under /media and /run/media. The
    // remaining two, /srv/data and /mnt/share, are logged only at TRACE, which accounts for all
    // five.
    EXPECT_EQ(log.Count("INFO"), 3) << "mounts elsewhere are the system's business: TRACE only";
    EXPECT_EQ(log.Count("TRACE Mount ignored"), 2);
}

} // namespace
