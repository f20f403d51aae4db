// The single-instance lock and hand-over socket: kept only in a folder private to the user, and a
// socket that idle or flooding clients and a lack of descriptors cannot take from later starts.
#include "Tools/SingleInstance.h"

#include "TestSupport.h"
#include "ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
    tarnwick::SingleInstance second(TestName());
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(second.Error().isEmpty());
    EXPECT_TRUE(WaitFor([&] { return activations == 2; }));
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
    tarnwick::SingleInstance second(TestName());
    EXPECT_FALSE(second.Acquire());
    EXPECT_TRUE(WaitFor([&] { return activations == 2; }));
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

} // namespace
