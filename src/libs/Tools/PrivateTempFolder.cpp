#include "PrivateTempFolder.h"

#include "TarnwickLog.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace fs = std::filesystem;

namespace tarnwick {

namespace {

// Why folder (opened without following a link) is not one this user alone can use; empty when
// it is.
std::string Refusal(const fs::path& folder, int fd)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return "not a folder";
    if (info.st_uid != ::geteuid())
        return "owned by another user (uid " + std::to_string(info.st_uid) + ")";
    if ((info.st_mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof(mode), "%04o", static_cast<unsigned>(info.st_mode & 07777));
        return std::string("open to other users (mode ") + mode + ")";
    }
    (void)folder;
    return {};
}

// Opens folder itself, never a link in its place; -1 with errno set.
int OpenFolder(const fs::path& folder)
{
    return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The base the root lives in: the user's runtime folder when it is usable, else the system's
// temporary folder.
fs::path Base()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        const int fd = OpenFolder(runtime);
        if (fd >= 0) {
            const bool usable = Refusal(runtime, fd).empty();
            ::close(fd);
            if (usable)
                return runtime;
        }
    }
    return SystemTempFolder();
}

// The beginning of the names of this user's folders directly in the system temporary folder.
std::string SystemTempPrefix()
{
    return "tarnwick-" + std::to_string(::geteuid()) + "-";
}

// What the program keeps in its temporary folders; a folder's name begins with one of them.
constexpr const char* kPurposes[] = {"scan", "disclaimer"};

bool KnownPurpose(const std::string& purpose)
{
    for (const char* known : kPurposes)
        if (purpose == known)
            return true;
    return false;
}

// Whether name is "<prefix><purpose>-" and the six letters or digits mkdtemp puts in place of
// the X's, purpose being one the program uses: the shape of a folder Create made.
bool IsFolderName(const std::string& name, const std::string& prefix)
{
    constexpr std::size_t kRandom = 6;
    if (name.size() <= prefix.size() + kRandom + 1 || name.compare(0, prefix.size(), prefix) != 0 ||
        name[name.size() - kRandom - 1] != '-')
        return false;
    const std::string purpose = name.substr(prefix.size(), name.size() - prefix.size() - kRandom - 1);
    for (std::size_t i = name.size() - kRandom; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
            return false;
    }
    return KnownPurpose(purpose);
}

// Locks an opened folder for as long as the descriptor stays open; false when someone holds it.
bool LockFolder(int fd)
{
    return ::flock(fd, LOCK_EX | LOCK_NB) == 0;
}

// Whether the opened folder is still the one named path (not removed or replaced since).
bool StillNamed(int fd, const fs::path& path)
{
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

} // namespace

fs::path SystemTempFolder()
{
    const char* temp = std::getenv("TMPDIR");
    if (temp != nullptr && temp[0] == '/') {
        struct stat info {};
        if (::stat(temp, &info) == 0 && S_ISDIR(info.st_mode))
            return temp;
    }
    return "/tmp";
}

fs::path PrivateTempRoot(std::string* error)
{
    const fs::path root = Base() / ("tarnwick-" + std::to_string(::geteuid()));
    const bool made = ::mkdir(root.c_str(), 0700) == 0;
    const int madeError = errno;
    if (!made && madeError != EEXIST) {
        if (error != nullptr)
            *error = "cannot make temporary folder " + root.string() + " (" + std::strerror(madeError) + ")";
        return {};
    }
    const int fd = OpenFolder(root);
    if (fd < 0) {
        const int openError = errno;
        if (error != nullptr)
            *error = "temporary folder " + root.string() + " refused (" +
                     (openError == ELOOP || openError == ENOTDIR ? std::string("not a folder or a link")
                                                                 : std::string(std::strerror(openError))) +
                     ")";
        return {};
    }
    // The process's umask may have taken bits from a folder made just now: exactly 0700.
    if (made)
        (void)::fchmod(fd, 0700);
    const std::string refusal = Refusal(root, fd);
    ::close(fd);
    if (!refusal.empty()) {
        if (error != nullptr)
            *error = "temporary folder " + root.string() + " refused (" + refusal + ")";
        return {};
    }
    return root;
}

PrivateTempFolder::~PrivateTempFolder()
{
    Remove();
}

bool PrivateTempFolder::Create(const std::string& purpose, std::string* error, Place place)
{
    Remove();
    // The clean-up at a start takes only folders of the purposes it knows.
    if (!KnownPurpose(purpose)) {
        if (error != nullptr)
            *error = "no temporary folder for \"" + purpose + "\": not a purpose of the program";
        return false;
    }
    fs::path root;
    std::string prefix;
    if (place == Place::SystemTemp) {
        root = SystemTempFolder();
        prefix = SystemTempPrefix();
    } else {
        std::string rootError;
        root = PrivateTempRoot(&rootError);
        if (root.empty()) {
            if (error != nullptr)
                *error = rootError;
            return false;
        }
    }
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::string name = (root / (prefix + purpose + "-XXXXXX")).string();
        if (::mkdtemp(name.data()) == nullptr) {
            if (error != nullptr)
                *error = "cannot make a folder in " + root.string() + " (" + std::strerror(errno) + ")";
            return false;
        }
        const int fd = OpenFolder(name);
        // A clean-up at another start may take the folder between its making and the lock.
        if (fd >= 0 && LockFolder(fd) && StillNamed(fd, name)) {
            m_path = name;
            m_fd = fd;
            return true;
        }
        if (fd >= 0)
            ::close(fd);
    }
    if (error != nullptr)
        *error = "cannot lock a folder in " + root.string();
    return false;
}

int PrivateTempFolder::CreateFile(const std::string& name) const
{
    if (m_fd < 0 || name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") {
        errno = EINVAL;
        return -1;
    }
    return ::openat(m_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
}

void PrivateTempFolder::Remove()
{
    if (m_fd < 0)
        return;
    std::error_code ec;
    fs::remove_all(m_path, ec);
    if (ec)
        TW_ERROR("Failed to remove temporary folder " << m_path.string() << " (" << ec.message() << ")");
    ::close(m_fd);
    m_fd = -1;
    m_path.clear();
}

int RemoveAbandonedPrivateTempFolders()
{
    std::vector<fs::path> folders;
    std::error_code ec;
    std::string error;
    const fs::path root = PrivateTempRoot(&error);
    if (root.empty())
        TW_WARN("No private temporary folder: " << error);
    else
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
            if (IsFolderName(it->path().filename().native(), {}))
                folders.push_back(it->path());
    const std::string prefix = SystemTempPrefix();
    ec.clear();
    for (fs::directory_iterator it(SystemTempFolder(), ec), end; !ec && it != end; it.increment(ec))
        if (IsFolderName(it->path().filename().native(), prefix))
            folders.push_back(it->path());
    int removed = 0;
    for (const fs::path& folder : folders) {
        const int fd = OpenFolder(folder);
        if (fd < 0)
            continue; // no folder (or a link): nothing of a run's
        struct stat info {};
        // Only what mkdtemp made for this user (mode 0700, never changed by the program), and
        // only when no running process holds its lock: one whose lock can be had has no owner left.
        if (::fstat(fd, &info) != 0 || info.st_uid != ::geteuid() || (info.st_mode & 07777) != 0700 ||
            !LockFolder(fd) || !StillNamed(fd, folder)) {
            ::close(fd);
            continue;
        }
        std::error_code removeError;
        fs::remove_all(folder, removeError);
        ::close(fd);
        if (removeError) {
            TW_ERROR("Failed to remove temporary folder " << folder.string() << " (" << removeError.message() << ")");
            continue;
        }
        TW_INFO("Removed temporary folder left behind: " << folder.string());
        ++removed;
    }
    return removed;
}

} // namespace tarnwick
