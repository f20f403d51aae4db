// The program's private temporary folders: closed to other users, made exclusively, refused
// when someone else could reach them, removed after use and, when a killed run left them, at
// the next start.
#include "Tools/PrivateTempFolder.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

unsigned Mode(const fs::path& path)
{
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? static_cast<unsigned>(info.st_mode & 07777) : 0u;
}

// Sets an environment variable for the test's lifetime (unset when value is null).
class Environment {
public:
    Environment(const char* name, const char* value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment()
    {
        if (previous)
            ::setenv(name, previous->c_str(), 1);
        else
            ::unsetenv(name);
    }
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

private:
    const char* name;
    std::optional<std::string> previous;
};

class PrivateTempFolderTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    fs::path temp = fs::path(dir.path().toStdString()) / "tmp";
    fs::path root = temp / ("tarnwick-" + std::to_string(::geteuid()));
    bool made = fs::create_directory(temp);
    Environment tmpdir{"TMPDIR", temp.c_str()};
    Environment runtime{"XDG_RUNTIME_DIR", nullptr};
};

TEST_F(PrivateTempFolderTest, FoldersAndFilesAreClosedToOthersAndGoAfterUse)
{
    tarnwick::PrivateTempFolder folder;
    ASSERT_TRUE(folder.Create("scan"));
    EXPECT_EQ(folder.Path().parent_path(), root);
    EXPECT_EQ(folder.Path().filename().string().rfind("scan-", 0), 0u);
    EXPECT_EQ(Mode(root), 0700u);
    EXPECT_EQ(Mode(folder.Path()), 0700u);

    const int fd = folder.CreateFile("1.2.3");
    ASSERT_GE(fd, 0);
    ::close(fd);
    EXPECT_EQ(Mode(folder.Path() / "1.2.3"), 0600u);
    // Never an existing file taken over, nor a name leading elsewhere.
    EXPECT_LT(folder.CreateFile("1.2.3"), 0);
    EXPECT_EQ(errno, EEXIST);
    EXPECT_LT(folder.CreateFile("../escape"), 0);

    // Two folders of the same purpose never share a name.
    tarnwick::PrivateTempFolder second;
    ASSERT_TRUE(second.Create("scan"));
    EXPECT_NE(second.Path(), folder.Path());

    const fs::path path = folder.Path();
    folder.Remove();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(fs::exists(second.Path()));
}

TEST_F(PrivateTempFolderTest, RuntimeFolderComesFirstWhenOnlyTheUserCanReachIt)
{
    const fs::path runtimeFolder = fs::path(dir.path().toStdString()) / "run";
    fs::create_directory(runtimeFolder);
    Environment set{"XDG_RUNTIME_DIR", runtimeFolder.c_str()};
    ::chmod(runtimeFolder.c_str(), 0700);
    EXPECT_EQ(tarnwick::PrivateTempRoot(), runtimeFolder / root.filename());
    // Open to others, or not a folder: the system's temporary folder instead.
    ::chmod(runtimeFolder.c_str(), 0777);
    EXPECT_EQ(tarnwick::PrivateTempRoot(), root);
    Environment relative{"XDG_RUNTIME_DIR", "run"};
    EXPECT_EQ(tarnwick::PrivateTempRoot(), root);
}

// A root someone else could reach or plant is refused, and the refusal says why.
TEST_F(PrivateTempFolderTest, RootOthersCouldReachIsRefusedWithItsReason)
{
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* reason;
    };
    const fs::path elsewhere = fs::path(dir.path().toStdString()) / "elsewhere";
    fs::create_directory(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    const Case cases[] = {
        {"open to the group and the world",
         [&] {
             fs::create_directory(root);
             ::chmod(root.c_str(), 0755);
         },
         "open to other users (mode 0755)"},
        {"a link to a folder of the user", [&] { fs::create_directory_symlink(elsewhere, root); },
         "not a folder or a link"},
        {"a file", [&] { std::ofstream(root) << "x"; }, "not a folder or a link"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        c.make();
        std::string error;
        EXPECT_TRUE(tarnwick::PrivateTempRoot(&error).empty());
        EXPECT_NE(error.find(root.string()), std::string::npos) << error;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        tarnwick::PrivateTempFolder folder;
        std::string createError;
        EXPECT_FALSE(folder.Create("scan", &createError));
        EXPECT_EQ(createError, error);
    }
    // Another user's folder: only where this test may give one away.
    fs::remove_all(root);
    fs::create_directory(root);
    ::chmod(root.c_str(), 0700);
    if (::geteuid() == 0 && ::chown(root.c_str(), 65534, 65534) == 0) {
        std::string error;
        EXPECT_TRUE(tarnwick::PrivateTempRoot(&error).empty());
        EXPECT_NE(error.find("owned by another user (uid 65534)"), std::string::npos) << error;
    }
}

// What a killed run left goes at the next start; a folder in use (here, and in another running
// process) stays.
TEST_F(PrivateTempFolderTest, CleanUpRemovesOnlyWhatNoRunningProcessHolds)
{
    tarnwick::PrivateTempFolder live;
    ASSERT_TRUE(live.Create("scan"));
    const int kept = live.CreateFile("image");
    ASSERT_GE(kept, 0);
    ::close(kept);

    // A run killed while it held a folder with a file in it.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        tarnwick::PrivateTempFolder folder;
        if (folder.Create("disclaimer"))
            ::close(folder.CreateFile("1.2.3"));
        const std::string path = folder.Path().string();
        (void)!::write(report[1], path.data(), path.size());
        ::close(report[1]);
        ::raise(SIGKILL);
    }
    ::close(report[1]);
    char buffer[4096];
    const ssize_t got = ::read(report[0], buffer, sizeof(buffer));
    ::close(report[0]);
    int status = 0;
    ::waitpid(killed, &status, 0);
    ASSERT_GT(got, 0);
    const fs::path abandoned(std::string(buffer, static_cast<std::size_t>(got)));
    ASSERT_TRUE(fs::exists(abandoned / "1.2.3"));

    // A folder another running process holds.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::close(release[1]); // the parent's closing of it is the release
        tarnwick::PrivateTempFolder folder;
        const bool created = folder.Create("scan");
        const std::string path = created ? folder.Path().string() : std::string();
        (void)!::write(ready[1], path.data(), path.size());
        ::close(ready[1]);
        char byte = 0;
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    const ssize_t named = ::read(ready[0], buffer, sizeof(buffer));
    ::close(ready[0]);
    ASSERT_GT(named, 0);
    const fs::path held(std::string(buffer, static_cast<std::size_t>(named)));

    EXPECT_EQ(tarnwick::RemoveAbandonedPrivateTempFolders(), 1);
    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(live.Path() / "image"));
    EXPECT_TRUE(fs::exists(held));

    ::close(release[1]);
    ::waitpid(running, &status, 0);
    // Its process gone without removing it: abandoned as well now.
    EXPECT_EQ(tarnwick::RemoveAbandonedPrivateTempFolders(), 1);
    EXPECT_FALSE(fs::exists(held));
    EXPECT_TRUE(fs::exists(live.Path()));
}

} // namespace

// The clean-up takes only what the program made: folders of the user beside its own, whatever
// their name, stay with everything in them.
TEST_F(PrivateTempFolderTest, CleanUpLeavesEveryFolderItDidNotMake)
{
    ASSERT_FALSE(tarnwick::PrivateTempRoot().empty());
    const std::string prefix = "tarnwick-" + std::to_string(::geteuid()) + "-";
    // Left by killed runs: made as Create makes them, with files in them.
    const std::vector<fs::path> abandoned = {temp / (prefix + "scan-Ab12Cd"), root / "disclaimer-q7Zk2A",
                                             root / "scan-000000"};
    // The user's: other names (among them the shape scan folders once had), a folder of the
    // program's shape but of other modes, names of a purpose the program has not, and a link.
    const std::vector<fs::path> users = {temp / "17000000000000000_1234",
                                         temp / "1700000000_9999",
                                         temp / (prefix + "notes-backup"),
                                         temp / (prefix + "scan-Ab12C"),
                                         temp / (prefix + "scan-Ab12Cd7"),
                                         temp / (prefix + "scan-Ab_2Cd"),
                                         temp / (prefix + "scan-Zz99Yy"),
                                         temp / ("tarnwick-" + std::to_string(::geteuid() + 1) + "-scan-Ab12Cd"),
                                         temp / (prefix + "Scan-Ab12Cd"),
                                         root / "notes",
                                         root / "scan-Zz99Yy"};
    for (const fs::path& folder : abandoned) {
        fs::create_directories(folder / "study");
        std::ofstream(folder / "study" / "IM1") << "x";
        ::chmod(folder.c_str(), 0700);
    }
    for (const fs::path& folder : users) {
        fs::create_directories(folder / "study");
        std::ofstream(folder / "study" / "IM1") << "x";
        ::chmod(folder.c_str(), 0700);
    }
    ::chmod((temp / (prefix + "scan-Zz99Yy")).c_str(), 0755);
    ::chmod((root / "scan-Zz99Yy").c_str(), 0750);
    const fs::path elsewhere = fs::path(dir.path().toStdString()) / "elsewhere";
    fs::create_directories(elsewhere);
    std::ofstream(elsewhere / "IM1") << "x";
    fs::create_directory_symlink(elsewhere, temp / (prefix + "scan-L1nk00"));
    fs::create_directory_symlink(elsewhere, root / "scan-L1nk00");
    // A file of a folder's shape.
    std::ofstream(temp / (prefix + "disclaimer-F1le00")) << "x";

    EXPECT_EQ(tarnwick::RemoveAbandonedPrivateTempFolders(), static_cast<int>(abandoned.size()));
    for (const fs::path& folder : abandoned)
        EXPECT_FALSE(fs::exists(folder)) << folder;
    for (const fs::path& folder : users)
        EXPECT_TRUE(fs::exists(folder / "study" / "IM1")) << folder;
    EXPECT_TRUE(fs::exists(elsewhere / "IM1"));
    EXPECT_TRUE(fs::exists(temp / (prefix + "disclaimer-F1le00")));

    // Only the program's purposes get a folder, so that the clean-up knows every one it makes.
    tarnwick::PrivateTempFolder other;
    std::string error;
    EXPECT_FALSE(other.Create("notes", &error));
    EXPECT_NE(error.find("notes"), std::string::npos) << error;
}
