// The single-instance lock and hand-over socket: kept only in a folder private to the user.
#include "Tools/SingleInstance.h"

#include "TestSupport.h"
#include "ToolsTestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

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

} // namespace
