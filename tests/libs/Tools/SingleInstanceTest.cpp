// The single-instance lock and hand-over socket: kept only in a folder private to the user, a
// socket that idle or flooding clients and a lack of descriptors cannot take from later starts,
// and an instance on its way out that hands nothing over: a later start waits for it and runs,
// also in the event loop beside an instance that does not answer at all.
#include "Tools/SingleInstance.h"

#include "TestSupport.h"
#include "ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

// Sets an environment variable (or unsets it, for nullopt) and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_old)
            setenv(m_name, m_old->c_str(), 1);
        else
            unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

bool WaitFor(const std::function<bool()>& condition, int ms = 10000)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

std::string Mode(const std::string& path)
{
    struct stat info {};
    lstat(path.c_str(), &info);
    char text[8];
    std::snprintf(text, sizeof(text), "%04o", info.st_mode & 07777);
    return text;
}

// A later start on a thread of its own, as another process would make it, so that this thread's
// event loop can serve the instance it asks. Once it became the instance it serves later starts in
// its own event loop until it goes.
class LaterStart : public QThread {
public:
    LaterStart(QString name, const std::atomic_bool* firstGone = nullptr, int waitMs = 60000)
        : m_name(std::move(name)), m_firstGone(firstGone), m_waitMs(waitMs)
    {
        start();
    }
    ~LaterStart() override
    {
        quit();
        wait();
    }

    bool Returned() const { return m_result.load() >= 0; }
    // Whether it became the instance; only once Returned().
    bool Acquired() const { return m_result.load() == 1; }
    // Whether Acquire returned while the instance it found was still there.
    bool ReturnedBeforeTheFirstWent() const { return m_early.load(); }
    int Activations() const { return m_activations.load(); }

private:
    void run() override
    {
        tarnwick::SingleInstance instance(m_name);
        const bool acquired = instance.Acquire(m_waitMs);
        m_early = m_firstGone != nullptr && !m_firstGone->load();
        QObject::connect(&instance, &tarnwick::SingleInstance::activationRequested, [this] { ++m_activations; });
        m_result = acquired ? 1 : 0;
        if (acquired)
            exec();
    }

    QString m_name;
    const std::atomic_bool* m_firstGone;
    int m_waitMs;
    std::atomic_int m_result{-1};
    std::atomic_bool m_early{false};
    std::atomic_int m_activations{0};
};

// An instance on a thread of its own that takes the lock and then answers nothing, as a stopped
// process: a later start's question waits in its socket's queue. Told to, it goes on (its event
// loop serves what waits) or goes (the lock comes free); it goes at the latest when destroyed.
class SilentHolder : public QThread {
public:
    enum class Then { Serve, Go };
    SilentHolder(QString name, bool withdrawn) : m_name(std::move(name)), m_withdrawn(withdrawn)
    {
        start();
        m_ready.acquire();
    }
    ~SilentHolder() override
    {
        Resume(Then::Go);
        quit();
        wait();
    }
    void Resume(Then then)
    {
        if (m_resumed.exchange(true))
            return;
        m_then = then;
        m_resume.release();
    }
    bool Acquired() const { return m_acquired.load(); }
    int Activations() const { return m_activations.load(); }

private:
    void run() override
    {
        tarnwick::SingleInstance instance(m_name);
        m_acquired = instance.Acquire();
        if (m_withdrawn)
            instance.Withdraw();
        QObject::connect(&instance, &tarnwick::SingleInstance::activationRequested, [this] { ++m_activations; });
        m_ready.release();
        m_resume.acquire();
        if (m_then.load() == Then::Serve)
            exec();
    }

    QString m_name;
    bool m_withdrawn;
    QSemaphore m_ready;
    QSemaphore m_resume;
    std::atomic_bool m_resumed{false};
    std::atomic<Then> m_then{Then::Go};
    std::atomic_bool m_acquired{false};
    std::atomic_int m_activations{0};
};

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstanceTest()
    {
        if (QCoreApplication::instance() == nullptr) {
            static int argc = 1;
            static char name[] = "tarnwick_tools_tests";
            static char* argv[] = {name, nullptr};
            m_application = std::make_unique<QCoreApplication>(argc, argv);
        }
        std::filesystem::create_directories(m_dir.file("tmp"));
        chmod(m_dir.file("tmp").c_str(), 01777); // a shared temporary folder, as /tmp is
        chmod(m_dir.path().c_str(), 0755);
    }
    std::string Fallback() const { return m_dir.file("tmp/tarnwick-" + std::to_string(geteuid())); }
    QString TestName() const { return QStringLiteral("TARNWICK-TOOLS-TEST-") + QString::number(getpid()); }

    std::unique_ptr<QCoreApplication> m_application;
    testsupport::TempDir m_dir;
    ScopedEnv m_tmpdir{"TMPDIR", m_dir.file("tmp")};
    std::optional<toolstest::LogCapture> m_log{std::in_place};
};

TEST_F(SingleInstanceTest, LockAndSocketLieOnlyInAFolderPrivateToTheUser)
{
    std::filesystem::create_directories(m_dir.file("runtime"));
    chmod(m_dir.file("runtime").c_str(), 0700);
    std::filesystem::create_directories(m_dir.file("open-runtime"));
    chmod(m_dir.file("open-runtime").c_str(), 0755);
    const struct {
        const char* name;
        std::optional<std::string> runtime;
        std::string expected;
    } cases[] = {
        {"private runtime folder", m_dir.file("runtime"), m_dir.file("runtime")},
        {"no runtime folder", std::nullopt, Fallback()},
        {"runtime folder open to others", m_dir.file("open-runtime"), Fallback()},
        {"runtime folder missing", m_dir.file("missing"), Fallback()},
        {"relative runtime folder", std::string("runtime"), Fallback()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        tarnwick::SingleInstance instance(TestName());
        EXPECT_EQ(instance.Folder().toStdString(), c.expected);
        EXPECT_TRUE(instance.Error().isEmpty()) << instance.Error().toStdString();
        ASSERT_TRUE(instance.Acquire());
        EXPECT_TRUE(instance.IsListening());
        EXPECT_EQ(Mode(c.expected), "0700");
    }
}

// At the socket's name only a socket is removed, as a killed instance leaves it; whatever else
// stands there is not the program's and stays, through the start and the end alike.
TEST_F(SingleInstanceTest, OnlyASocketIsRemovedAtTheSocketsName)
{
    std::filesystem::create_directories(m_dir.file("runtime"));
    chmod(m_dir.file("runtime").c_str(), 0700);
    ScopedEnv runtime("XDG_RUNTIME_DIR", m_dir.file("runtime"));
    const std::string outside = m_dir.file("outside.txt");
    ASSERT_TRUE(testsupport::WriteFileBytes(outside, "kept"));
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"a file", [](const std::string& path) { testsupport::WriteFileBytes(path, "a user's file"); }},
        {"a link", [&](const std::string& path) { symlink(outside.c_str(), path.c_str()); }},
        {"a folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = m_dir.file("runtime/") + TestName().toStdString() + "-" + std::to_string(getuid())
                               + ".socket";
        c.make(path);
        {
            tarnwick::SingleInstance instance(TestName());
            ASSERT_TRUE(instance.Acquire());
            EXPECT_FALSE(instance.IsListening());
        }
        struct stat status {};
        ASSERT_EQ(lstat(path.c_str(), &status), 0);
        EXPECT_FALSE(S_ISSOCK(status.st_mode));
        EXPECT_EQ(testsupport::ReadFileBytes(outside), "kept");
        std::filesystem::remove_all(path);
    }
}

TEST_F(SingleInstanceTest, AFolderAnotherUserCouldHavePlantedIsRefusedAndSaysWhy)
{
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string folder = Fallback();
    const struct {
        const char* name;
        std::function<bool()> plant;
        const char* reason;
    } cases[] = {
        {"open to others", [&] { return mkdir(folder.c_str(), 0777) == 0 && chmod(folder.c_str(), 0777) == 0; },
         "others may use it (mode 0777)"},
        {"a link to a folder of ours",
         [&] {
             std::filesystem::create_directories(m_dir.file("ours"));
             chmod(m_dir.file("ours").c_str(), 0700);
             return symlink(m_dir.file("ours").c_str(), folder.c_str()) == 0;
         },
         "it is no folder"},
        {"a file", [&] { return testsupport::WriteFileBytes(folder, "x"); }, "it is no folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        ASSERT_TRUE(c.plant());
        tarnwick::SingleInstance instance(TestName());
        EXPECT_TRUE(instance.Folder().isEmpty());
        EXPECT_NE(instance.Error().toStdString().find(c.reason), std::string::npos) << instance.Error().toStdString();
        EXPECT_NE(instance.Error().toStdString().find(folder), std::string::npos);
        EXPECT_FALSE(instance.Acquire()) << "the start is refused";
        EXPECT_FALSE(instance.IsListening());
        EXPECT_TRUE(m_log->Contains("Cannot check for a running instance: " + instance.Error().toStdString()));
    }
}

TEST_F(SingleInstanceTest, AFolderMadeByAnotherUserIsRefused)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "a second user needs root to be played here";
    ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
    const std::string folder = Fallback();
    // Another local user makes the folder first, private to that user, as a planter would.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        _exit(mkdir(folder.c_str(), 0700) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2)
        GTEST_SKIP() << "cannot become another user here";
    ASSERT_EQ(WEXITSTATUS(status), 0);

    tarnwick::SingleInstance instance(TestName());
    EXPECT_NE(instance.Error().toStdString().find("it belongs to user id 65534"), std::string::npos)
        << instance.Error().toStdString();
    EXPECT_FALSE(instance.Acquire());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(folder + "/" + instance.Name().toStdString() + ".lock")));
}

// A raw client of the hand-over socket.
int Connect(const std::string& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

TEST_F(SingleInstanceTest, IdleAndFloodingClientsDoNotStopTheHandOver)
{
    std::filesystem::create_directories(m_dir.file("runtime"));
    chmod(m_dir.file("runtime").c_str(), 0700);
    ScopedEnv runtime("XDG_RUNTIME_DIR", m_dir.file("runtime"));
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit original = limit;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < 4096)
        GTEST_SKIP() << "the descriptor limit is too low for a thousand clients";
    limit.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    struct RestoreLimit {
        rlimit original;
        ~RestoreLimit() { setrlimit(RLIMIT_NOFILE, &original); }
    } restoreLimit{original};

    tarnwick::SingleInstance first(TestName());
    ASSERT_TRUE(first.Acquire());
    int activations = 0;
    QObject::connect(&first, &tarnwick::SingleInstance::activationRequested, [&] { ++activations; });
    const std::string socketPath = first.Folder().toStdString() + "/" + first.Name().toStdString() + ".socket";
    const int descriptorsBefore = OpenDescriptors();

    // A thousand clients that connect and say nothing.
    std::vector<int> idle;
    while (idle.size() < 1000) {
        const int fd = Connect(socketPath);
        if (fd >= 0)
            idle.push_back(fd);
        else
            QCoreApplication::processEvents(); // the queue is full: let the server take some
    }
    // The server holds no more than its bound of them.
    ASSERT_TRUE(WaitFor([&] { return OpenDescriptors() <= descriptorsBefore + 1000 + tarnwick::SingleInstance::kMaxConnections; }));

    // Ten megabytes of requests on one connection: one activation, then the connection is closed.
    const int flood = Connect(socketPath);
    ASSERT_GE(flood, 0);
    std::string requests;
    for (int i = 0; i < 1024 * 1024 / 9 * 10; ++i)
        requests += "activate\n";
    size_t sent = 0;
    bool closed = false;
    ASSERT_TRUE(WaitFor([&] {
        const ssize_t n = send(flood, requests.data() + sent, requests.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        closed = n < 0 && errno != EAGAIN;
        return closed || sent == requests.size();
    }, 60000));
    EXPECT_TRUE(closed) << "the server hung up long before ten megabytes";
    EXPECT_EQ(activations, 1);
    close(flood);

    // A second start still reaches the first while the idle clients hang on.
    LaterStart second(TestName());
    ASSERT_TRUE(WaitFor([&] { return second.Returned(); }, 60000));
    EXPECT_FALSE(second.Acquired());
    EXPECT_EQ(activations, 2);
    for (const int fd : idle)
        close(fd);
}

TEST_F(SingleInstanceTest, GoesOnServingAfterRunningOutOfDescriptors)
{
    std::filesystem::create_directories(m_dir.file("runtime"));
    chmod(m_dir.file("runtime").c_str(), 0700);
    ScopedEnv runtime("XDG_RUNTIME_DIR", m_dir.file("runtime"));
    tarnwick::SingleInstance first(TestName());
    ASSERT_TRUE(first.Acquire());
    int activations = 0;
    QObject::connect(&first, &tarnwick::SingleInstance::activationRequested, [&] { ++activations; });
    const std::string socketPath = first.Folder().toStdString() + "/" + first.Name().toStdString() + ".socket";
    rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit original = limit;

    // No descriptor left: the connection waits, the server keeps listening and takes it later.
    const int client = Connect(socketPath);
    ASSERT_GE(client, 0);
    // The undefined-behaviour sanitizer looks at each type of object once, through a pipe: it
    // cannot without a descriptor to spare. It sees the types of the server's way through a
    // shortage here, and the log capture goes.
    {
        QSocketNotifier notifier(client, QSocketNotifier::Read);
        notifier.setEnabled(false);
        QTimer timer;
        timer.setSingleShot(true);
    }
    m_log.reset();
    // The next descriptor is the lowest free number: a limit at it leaves none. Holes below 64
    // are filled first, as poll refuses more descriptors than the limit allows.
    std::vector<int> fillers;
    int lowestFree = dup(0);
    while (lowestFree >= 0 && lowestFree < 64) {
        fillers.push_back(lowestFree);
        lowestFree = dup(0);
    }
    close(lowestFree);
    limit.rlim_cur = static_cast<rlim_t>(lowestFree);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
    const bool warned = WaitFor([&] { return first.FailedAccepts() > 0; });
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &original), 0);
    for (const int fd : fillers)
        close(fd);
    ASSERT_TRUE(warned);
    ASSERT_EQ(send(client, "activate\n", 9, MSG_NOSIGNAL), 9);
    EXPECT_TRUE(WaitFor([&] { return activations == 1; }));
    close(client);
    EXPECT_TRUE(first.IsListening());

    // A second start still reaches the first.
    LaterStart second(TestName());
    ASSERT_TRUE(WaitFor([&] { return second.Returned(); }, 60000));
    EXPECT_FALSE(second.Acquired());
    EXPECT_EQ(activations, 2);
}

TEST_F(SingleInstanceTest, AnIdleConnectionIsClosedAfterTheHandOverTime)
{
    std::filesystem::create_directories(m_dir.file("runtime"));
    chmod(m_dir.file("runtime").c_str(), 0700);
    ScopedEnv runtime("XDG_RUNTIME_DIR", m_dir.file("runtime"));
    tarnwick::SingleInstance first(TestName());
    ASSERT_TRUE(first.Acquire());
    const int fd = Connect(first.Folder().toStdString() + "/" + first.Name().toStdString() + ".socket");
    ASSERT_GE(fd, 0);
    char byte = 0;
    // The end of the connection reads as end of file.
    EXPECT_TRUE(WaitFor([&] { return recv(fd, &byte, 1, MSG_DONTWAIT) == 0; }));
    close(fd);
}

// An instance whose exit has begun takes no hand-over, whether the later start comes after that
// or its request already waits when the exit begins: the later start waits until the instance is
// gone and then becomes the instance itself, serving starts after it.
TEST_F(SingleInstanceTest, AnEndingInstanceHandsNothingOverAndALaterStartRunsOnceItIsGone)
{
    std::filesystem::create_directories(m_dir.file("runtime"));
    chmod(m_dir.file("runtime").c_str(), 0700);
    ScopedEnv runtime("XDG_RUNTIME_DIR", m_dir.file("runtime"));
    for (const bool requestWaiting : {false, true}) {
        SCOPED_TRACE(requestWaiting ? "request waiting when the exit begins" : "exit begun before the start");
        auto first = std::make_unique<tarnwick::SingleInstance>(TestName());
        ASSERT_TRUE(first->Acquire());
        int activations = 0;
        QObject::connect(first.get(), &tarnwick::SingleInstance::activationRequested, [&] { ++activations; });
        const std::string socketPath = first->Folder().toStdString() + "/" + first->Name().toStdString() + ".socket";
        std::atomic_bool firstGone{false};
        std::unique_ptr<LaterStart> later;
        if (requestWaiting) {
            // A request that came before the exit began, not yet read (the loop is busy elsewhere).
            const int client = Connect(socketPath);
            ASSERT_GE(client, 0);
            ASSERT_EQ(send(client, "activate\n", 9, MSG_NOSIGNAL), 9);
            later = std::make_unique<LaterStart>(TestName(), &firstGone);
            first->Withdraw();
            // Neither request was confirmed: both connections were closed unanswered.
            char answer = 0;
            ssize_t got = -1;
            EXPECT_TRUE(WaitFor([&] {
                got = recv(client, &answer, 1, MSG_DONTWAIT);
                return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
            }));
            EXPECT_LE(got, 0) << "no confirmation";
            close(client);
        } else {
            first->Withdraw();
            later = std::make_unique<LaterStart>(TestName(), &firstGone);
        }
        EXPECT_FALSE(first->IsListening());
        EXPECT_FALSE(QFile::exists(QString::fromStdString(socketPath)));
        // The ending instance goes on with its exit; the later start waits meanwhile.
        WaitFor([&] { return later->Returned(); }, 500);
        firstGone = true;
        first.reset();
        ASSERT_TRUE(WaitFor([&] { return later->Returned(); }, 60000));
        EXPECT_TRUE(later->Acquired());
        EXPECT_FALSE(later->ReturnedBeforeTheFirstWent());
        EXPECT_EQ(activations, 0);

        // It is the instance now: a start after it hands over to it.
        tarnwick::SingleInstance next(TestName());
        EXPECT_FALSE(next.Acquire(60000));
        EXPECT_TRUE(WaitFor([&] { return later->Activations() == 1; }));
    }
}

// Two starts while the instance is ending: once it is gone exactly one of them becomes the
// instance and the other hands over to it.
TEST_F(SingleInstanceTest, TwoStartsDuringTheExitEndWithExactlyOneInstance)
{
    std::filesystem::create_directories(m_dir.file("runtime"));
    chmod(m_dir.file("runtime").c_str(), 0700);
    ScopedEnv runtime("XDG_RUNTIME_DIR", m_dir.file("runtime"));
    auto first = std::make_unique<tarnwick::SingleInstance>(TestName());
    ASSERT_TRUE(first->Acquire());
    first->Withdraw();
    std::atomic_bool firstGone{false};
    LaterStart one(TestName(), &firstGone);
    LaterStart other(TestName(), &firstGone);
    WaitFor([&] { return one.Returned() && other.Returned(); }, 500);
    firstGone = true;
    first.reset();
    ASSERT_TRUE(WaitFor([&] { return one.Returned() && other.Returned(); }, 60000));
    EXPECT_FALSE(one.ReturnedBeforeTheFirstWent());
    EXPECT_FALSE(other.ReturnedBeforeTheFirstWent());
    EXPECT_NE(one.Acquired(), other.Acquired());
    // The confirmation goes out just before the instance passes the request on.
    EXPECT_TRUE(WaitFor([&] { return one.Activations() + other.Activations() == 1; })) << "the other one handed over to it";
}

// A start beside an instance that holds the lock and answers nothing (stopped, or ending with a
// long exit) gives up on Acquire quickly, knows the holder's process and goes on waiting in the
// event loop, which stays free meanwhile. The wait ends as the holder does: the lock is taken
// when it goes, the hand-over counts when it answers after all, and the wait runs out when it
// does neither.
TEST_F(SingleInstanceTest, AStartBesideASilentInstanceWaitsInTheEventLoopUntilItGoesAnswersOrTheWaitRunsOut)
{
    std::filesystem::create_directories(m_dir.file("runtime"));
    chmod(m_dir.file("runtime").c_str(), 0700);
    ScopedEnv runtime("XDG_RUNTIME_DIR", m_dir.file("runtime"));
    using End = tarnwick::SingleInstance::WaitEnd;
    const struct {
        const char* name;
        bool withdrawn;
        std::optional<SilentHolder::Then> then;
        int waitMs;
        End expected;
    } cases[] = {
        {"it goes", false, SilentHolder::Then::Go, 60000, End::Acquired},
        {"it was ending and goes", true, SilentHolder::Then::Go, 60000, End::Acquired},
        {"it goes on and answers", false, SilentHolder::Then::Serve, 60000, End::HandedOver},
        {"it stays silent", false, std::nullopt, 300, End::Expired},
        {"it was ending and stays", true, std::nullopt, 300, End::Expired},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SilentHolder holder(TestName(), c.withdrawn);
        ASSERT_TRUE(holder.Acquired());
        tarnwick::SingleInstance start(TestName());
        EXPECT_FALSE(start.Acquire(200));
        EXPECT_TRUE(start.HolderSilent());
        EXPECT_EQ(start.HolderProcessId(), QCoreApplication::applicationPid()) << "the holder's process, from its lock file";
        std::vector<End> ends;
        QObject::connect(&start, &tarnwick::SingleInstance::waitEnded, [&](End end) { ends.push_back(end); });
        start.WaitInEventLoop(c.waitMs);
        // It returned at once, waiting.
        EXPECT_TRUE(start.IsWaiting());
        if (c.then) {
            // While the holder neither answers nor goes, nothing ends the wait.
            EXPECT_FALSE(WaitFor([&] { return !ends.empty(); }, 300));
            holder.Resume(*c.then);
        }
        ASSERT_TRUE(WaitFor([&] { return !ends.empty(); }, 60000));
        EXPECT_EQ(ends, std::vector<End>{c.expected});
        EXPECT_FALSE(start.IsWaiting());
        EXPECT_EQ(start.IsListening(), c.expected == End::Acquired);
        if (c.expected == End::HandedOver)
            EXPECT_GE(holder.Activations(), 1);
        else
            EXPECT_EQ(holder.Activations(), 0);
        // Once ended, the wait says nothing more, whatever the holder does.
        holder.Resume(SilentHolder::Then::Go);
        EXPECT_FALSE(WaitFor([&] { return ends.size() > 1; }, 300));
    }
}

// A lock file that a start has just made and not yet locked (QLockFile makes it, then locks it,
// then writes it) is not taken for one left by a start that was killed: the start that made it
// finds it where it was and locks it.
TEST_F(SingleInstanceTest, ALockFileJustMadeAndNotYetLockedIsLeftToTheStartThatMadeIt)
{
    std::filesystem::create_directories(m_dir.file("runtime"));
    chmod(m_dir.file("runtime").c_str(), 0700);
    ScopedEnv runtime("XDG_RUNTIME_DIR", m_dir.file("runtime"));
    tarnwick::SingleInstance start(TestName());
    const std::string path = start.Folder().toStdString() + "/" + start.Name().toStdString() + ".lock";
    const int made = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    ASSERT_GE(made, 0);
    EXPECT_FALSE(start.Acquire(200));
    struct stat named {};
    struct stat own {};
    ASSERT_EQ(stat(path.c_str(), &named), 0) << "the file is still there";
    ASSERT_EQ(fstat(made, &own), 0);
    EXPECT_EQ(named.st_ino, own.st_ino);
    EXPECT_EQ(flock(made, LOCK_EX | LOCK_NB), 0) << "nobody else holds it";
    EXPECT_FALSE(m_log->Contains("No running instance holds"));
    close(made);
    unlink(path.c_str());
}

// What a start in a process of its own made of the lock's name: whether it became the instance,
// gave up on a silent holder, and why it was refused. hung: it had not returned when the test
// gave up on it (and killed it).
struct ForeignStart {
    bool hung = true;
    bool acquired = false;
    bool silent = false;
    std::string error;
};

// Acquire in a child process, so that a start that waits for ever on what it finds cannot hold
// the test: a named pipe opened to be read waits for a writer that never comes.
ForeignStart StartInChild(const QString& name)
{
    ForeignStart result;
    int channel[2];
    if (pipe2(channel, O_CLOEXEC) != 0)
        return result;
    const pid_t child = fork();
    if (child == 0) {
        close(channel[0]);
        tarnwick::SingleInstance start(name);
        const bool acquired = start.Acquire(60000); // a wait for a holder would outlast the test's patience
        const std::string said = std::string(acquired ? "1" : "0") + (start.HolderSilent() ? "1" : "0")
                                 + start.Error().toStdString();
        [[maybe_unused]] const ssize_t written = write(channel[1], said.data(), said.size());
        _exit(0);
    }
    close(channel[1]);
    std::string said;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        pollfd readable{channel[0], POLLIN, 0};
        if (poll(&readable, 1, 100) <= 0)
            continue;
        char buffer[1024];
        const ssize_t got = read(channel[0], buffer, sizeof(buffer));
        if (got <= 0) {
            result.hung = false;
            break;
        }
        said.append(buffer, static_cast<size_t>(got));
    }
    close(channel[0]);
    if (result.hung)
        kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (!result.hung && said.size() >= 2) {
        result.acquired = said[0] == '1';
        result.silent = said[1] == '1';
        result.error = said.substr(2);
    }
    return result;
}

// What lstat says of a path: its type and inode, so that a test sees it untouched.
std::pair<mode_t, ino_t> Entry(const std::string& path)
{
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return {0, 0};
    return {info.st_mode & S_IFMT, info.st_ino};
}

// Only QLockFile makes the lock, and it makes a regular file. Anything else at its name (a link,
// also to a file, one to nowhere, a folder, a named pipe, a socket) no running instance holds:
// the start is refused at once, neither waits for an instance nor hangs, says what lies there
// and what to do, and leaves it as it was. So is one at the name QLockFile locks while it
// removes a stale lock.
TEST_F(SingleInstanceTest, AnythingButALockFileAtTheLocksNameRefusesTheStartAndIsLeftAlone)
{
    std::filesystem::create_directories(m_dir.file("runtime"));
    chmod(m_dir.file("runtime").c_str(), 0700);
    ScopedEnv runtime("XDG_RUNTIME_DIR", m_dir.file("runtime"));
    const std::string path = m_dir.file("runtime/" + tarnwick::SingleInstance(TestName()).Name().toStdString() + ".lock");
    const std::string target = m_dir.file("lock-elsewhere");
    ASSERT_TRUE(testsupport::WriteFileBytes(target, std::to_string(getpid()) + "\ntarnwick\nhost\n"));
    const auto makeSocket = [](const std::string& at) {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        if (at.size() >= sizeof(address.sun_path))
            return false;
        std::memcpy(address.sun_path, at.c_str(), at.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const bool bound = fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
        if (fd >= 0)
            close(fd); // the socket file stays, as a killed process leaves it
        return bound;
    };
    const struct {
        const char* name;
        std::string at;
        std::function<bool()> plant;
        std::string says;
    } cases[] = {
        {"a symbolic link to a file", path, [&] { return symlink(target.c_str(), path.c_str()) == 0; },
         "a symbolic link to " + target},
        {"a symbolic link to nothing", path,
         [&] { return symlink(m_dir.file("missing").c_str(), path.c_str()) == 0; },
         "a symbolic link to " + m_dir.file("missing") + " (which does not exist)"},
        {"a folder", path,
         [&] { return mkdir(path.c_str(), 0700) == 0 && testsupport::WriteFileBytes(path + "/kept", "x"); },
         "a folder"},
        {"a named pipe", path, [&] { return mkfifo(path.c_str(), 0600) == 0; }, "a named pipe (FIFO)"},
        {"a socket", path, [&] { return makeSocket(path); }, "a socket"},
        {"a named pipe where a stale lock is removed", path + ".rmlock",
         [&] { return testsupport::WriteFileBytes(path, "") && mkfifo((path + ".rmlock").c_str(), 0600) == 0; },
         "a named pipe (FIFO)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.plant()) << std::strerror(errno);
        const auto planted = Entry(c.at);
        const auto lockBefore = Entry(path);
        const ForeignStart start = StartInChild(TestName());
        ASSERT_FALSE(start.hung) << "the start hung over what lies at the lock's name";
        EXPECT_FALSE(start.acquired);
        EXPECT_FALSE(start.silent) << "no instance to wait for";
        EXPECT_EQ(start.error, c.at + " is " + c.says
                                   + ", not a lock file of this program, so no running instance holds it. Remove or "
                                     "rename it, then start the program again.");
        EXPECT_EQ(Entry(c.at), planted) << "left as it was";
        EXPECT_EQ(Entry(path), lockBefore);
        EXPECT_EQ(testsupport::ReadFileBytes(target), std::to_string(getpid()) + "\ntarnwick\nhost\n");
        std::filesystem::remove_all(path);
        std::filesystem::remove_all(path + ".rmlock");
    }
    // With the name free again the start runs.
    tarnwick::SingleInstance start(TestName());
    EXPECT_TRUE(start.Acquire(1000));
}

// Only an instance binds the hand-over socket. Anything else at its name (a file, a link, also to
// nothing, a folder, a named pipe) stays where it is, and no start blames an instance that runs
// well for it: the start that gets the lock runs without listening and says what lies there and
// what to do; a later start meanwhile is refused at once, saying the same, and neither waits for
// the instance nor hangs. Once the thing is gone the instance listens again by itself.
TEST_F(SingleInstanceTest, AnythingButASocketAtTheSocketsNameIsNamedAndALaterStartIsRefusedAtOnce)
{
    std::filesystem::create_directories(m_dir.file("runtime"));
    chmod(m_dir.file("runtime").c_str(), 0700);
    ScopedEnv runtime("XDG_RUNTIME_DIR", m_dir.file("runtime"));
    const std::string socket =
        m_dir.file("runtime/" + tarnwick::SingleInstance(TestName()).Name().toStdString() + ".socket");
    const std::string target = m_dir.file("socket-elsewhere");
    ASSERT_TRUE(testsupport::WriteFileBytes(target, "a user's file"));
    const struct {
        const char* name;
        std::function<bool()> plant;
        std::string says;
    } cases[] = {
        {"a regular file", [&] { return testsupport::WriteFileBytes(socket, "a user's file"); }, "a regular file"},
        {"a symbolic link to a file", [&] { return symlink(target.c_str(), socket.c_str()) == 0; },
         "a symbolic link to " + target},
        {"a symbolic link to nothing", [&] { return symlink(m_dir.file("missing").c_str(), socket.c_str()) == 0; },
         "a symbolic link to " + m_dir.file("missing") + " (which does not exist)"},
        {"a folder",
         [&] { return mkdir(socket.c_str(), 0700) == 0 && testsupport::WriteFileBytes(socket + "/kept", "x"); },
         "a folder"},
        {"a named pipe", [&] { return mkfifo(socket.c_str(), 0600) == 0; }, "a named pipe (FIFO)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.plant()) << std::strerror(errno);
        const auto planted = Entry(socket);
        const std::string blocked = socket + " is " + c.says
                                    + ", not the hand-over socket of this program, so a later start cannot reach this "
                                      "instance and ends, saying so. Remove or rename it; this instance then takes "
                                      "later starts again.";
        m_log.emplace();
        {
            tarnwick::SingleInstance first(TestName());
            ASSERT_TRUE(first.Acquire(1000)) << "the start runs";
            EXPECT_FALSE(first.IsListening());
            EXPECT_EQ(first.HandOverBlocked().toStdString(), blocked);
            EXPECT_EQ(m_log->Count("ERROR " + blocked), 1);

            // Its Acquire would wait a minute for an instance that does not answer.
            const ForeignStart later = StartInChild(TestName());
            ASSERT_FALSE(later.hung) << "the later start waited or hung";
            EXPECT_FALSE(later.acquired);
            EXPECT_FALSE(later.silent) << "the running instance is not blamed";
            EXPECT_EQ(later.error, socket + " is " + c.says
                                       + ", not the hand-over socket of this program, so this start cannot reach the "
                                         "running instance (process id "
                                       + std::to_string(getpid())
                                       + "). Remove or rename it, then start the program again.");
            EXPECT_EQ(Entry(socket), planted) << "left as it was";
            EXPECT_FALSE(WaitFor([&] { return first.IsListening(); }, 1500)) << "nor taken while it lies there";
            EXPECT_EQ(m_log->Count("ERROR " + blocked), 1) << "said once";

            // The user removed it: the instance listens again, and a later start hands over to it.
            std::filesystem::remove_all(socket);
            EXPECT_TRUE(WaitFor([&] { return first.IsListening(); }));
            EXPECT_TRUE(first.HandOverBlocked().isEmpty());
            EXPECT_EQ(m_log->Count("WARN Nothing blocks " + socket + " any longer"), 1);
            int activations = 0;
            QObject::connect(&first, &tarnwick::SingleInstance::activationRequested, [&] { ++activations; });
            LaterStart handedOver(TestName());
            EXPECT_TRUE(WaitFor([&] { return handedOver.Returned() && activations == 1; }));
            EXPECT_FALSE(handedOver.Acquired());
        }
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket))) << "its own socket went with it";
        EXPECT_EQ(testsupport::ReadFileBytes(target), "a user's file");
    }
}

// The hand-over socket's path at the length a local socket's address holds, and a byte on either
// side: up to the limit the start that gets the lock listens and a later start hands over to it,
// through Acquire and through the wait in the event loop alike. Beyond it no socket can be bound
// or reached: the start that gets the lock runs without listening and says why, with the path,
// its length and the limit, once; a later start is refused at once, saying the same, instead of
// waiting for the instance and blaming it.
TEST_F(SingleInstanceTest, ASocketPathUpToTheAddressLimitHandsOverAndALongerOneIsSaidByEveryStart)
{
    using End = tarnwick::SingleInstance::WaitEnd;
    const std::string name = tarnwick::SingleInstance(TestName()).Name().toStdString() + ".socket";
    for (const size_t length : {106u, 107u, 108u}) {
        SCOPED_TRACE(length);
        const std::string base = m_dir.file("runtime-");
        ASSERT_LT(base.size() + 1 + name.size(), length);
        const std::string folder = base + std::string(length - base.size() - 1 - name.size(), 'r');
        std::filesystem::create_directories(folder);
        chmod(folder.c_str(), 0700);
        ScopedEnv runtime("XDG_RUNTIME_DIR", folder);
        const std::string socket = folder + "/" + name;
        ASSERT_EQ(socket.size(), length);
        m_log.emplace();
        tarnwick::SingleInstance first(TestName());
        ASSERT_TRUE(first.Acquire(1000)) << "the start runs";

        if (length <= 107) {
            EXPECT_TRUE(first.IsListening());
            EXPECT_TRUE(first.HandOverBlocked().isEmpty());
            int activations = 0;
            QObject::connect(&first, &tarnwick::SingleInstance::activationRequested, [&] { ++activations; });
            LaterStart later(TestName());
            EXPECT_TRUE(WaitFor([&] { return later.Returned() && activations == 1; }));
            EXPECT_FALSE(later.Acquired());
            tarnwick::SingleInstance waiting(TestName());
            std::vector<End> ends;
            QObject::connect(&waiting, &tarnwick::SingleInstance::waitEnded, [&](End end) { ends.push_back(end); });
            waiting.WaitInEventLoop(60000);
            EXPECT_TRUE(WaitFor([&] { return !ends.empty(); }));
            EXPECT_EQ(ends, std::vector<End>{End::HandedOver});
            EXPECT_EQ(activations, 2);
            continue;
        }

        const std::string tooLong = "The hand-over socket's path " + socket + " is " + std::to_string(length)
                                    + " bytes long, more than the 107 a local socket's address holds";
        const std::string blocked = tooLong
                                    + ", so a later start cannot reach this instance and ends, saying so. Started with "
                                      "a runtime folder of a shorter path (XDG_RUNTIME_DIR, else TMPDIR), the program "
                                      "takes later starts.";
        EXPECT_FALSE(first.IsListening());
        EXPECT_EQ(first.HandOverBlocked().toStdString(), blocked);

        // Its Acquire would wait a minute for an instance that does not answer.
        const ForeignStart later = StartInChild(TestName());
        ASSERT_FALSE(later.hung) << "the later start waited or hung";
        EXPECT_FALSE(later.acquired);
        EXPECT_FALSE(later.silent) << "the running instance is not blamed";
        EXPECT_EQ(later.error, tooLong + ", so this start cannot reach the running instance (process id "
                                   + std::to_string(getpid())
                                   + "). Use that instance, or end it and start the program with a runtime folder of "
                                     "a shorter path (XDG_RUNTIME_DIR, else TMPDIR).");
        EXPECT_FALSE(WaitFor([&] { return first.IsListening(); }, 1500));
        EXPECT_EQ(m_log->Count("ERROR " + blocked), 1) << "said once";
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket)));
    }
}

// The user stops waiting: no end is told, and the lock is not taken behind the user's back when
// the holder goes afterwards.
TEST_F(SingleInstanceTest, AWaitStoppedEndsWithoutTakingTheLock)
{
    std::filesystem::create_directories(m_dir.file("runtime"));
    chmod(m_dir.file("runtime").c_str(), 0700);
    ScopedEnv runtime("XDG_RUNTIME_DIR", m_dir.file("runtime"));
    auto holder = std::make_unique<SilentHolder>(TestName(), true);
    tarnwick::SingleInstance start(TestName());
    ASSERT_FALSE(start.Acquire(200));
    int ends = 0;
    QObject::connect(&start, &tarnwick::SingleInstance::waitEnded, [&] { ++ends; });
    start.WaitInEventLoop(60000);
    start.StopWaiting();
    EXPECT_FALSE(start.IsWaiting());
    holder.reset();
    EXPECT_FALSE(WaitFor([&] { return ends > 0 || start.IsListening(); }, 300));
    // The lock is free for whoever starts next.
    tarnwick::SingleInstance next(TestName());
    EXPECT_TRUE(next.Acquire(200));
}

} // namespace
