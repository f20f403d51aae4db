/*
 * Unpacks a zip archive into a folder while bounding what it may write. Unpack opens the archive
 * file; UnpackEntries first lets SetBudget fix a byte budget from the archive's size and check the
 * declared sizes and free space, then extracts the entries one by one through ExtractEntry and
 * CopyEntry. Every block read is counted by Account against the budget and the usable space, which
 * CheckFreeSpace refreshes every 16 MiB. Entry names are split and checked so nothing lands
 * outside the folder, links are refused, and files are written under hidden names and renamed to a
 * free name only when complete. An entry is written, skipped, or fails the whole archive on volume
 * errors, exceeded limits or a stop request.
 */
#include "DcmZipUnpacker.h"

#include "Tools/TarnwickLog.h"
#include "Tools/TarnwickMessages.h"

#include <zip.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Size of one read from an entry and of the buffer it is written from.
constexpr size_t kBlockSize = 8192;
// Free space is asked again after this many bytes, for other writers on the same disk.
constexpr std::uint64_t kSpaceCheckInterval = std::uint64_t(16) << 20;
// Entry names in log lines are cut to this length; a name may be 64 KB long.
constexpr size_t kLoggedNameLength = 300;

// Cuts a long name for logging, e.g. a 500-character name is shown as its first 300 characters
// followed by "...".
std::string Shown(const std::string& name)
{
    return name.size() <= kLoggedNameLength ? name : name.substr(0, kLoggedNameLength) + "...";
}

// Multiplication that sticks at UINT64_MAX instead of wrapping, so a huge block count or ratio
// cannot turn into a small limit; e.g. 2^40 × 2^30 gives UINT64_MAX. A zero first factor gives 0
// without the division.
std::uint64_t SaturatingProduct(std::uint64_t a, std::uint64_t b)
{
    if (a != 0 && b > UINT64_MAX / a)
        return UINT64_MAX;
    return a * b;
}

// Sum that sticks at UINT64_MAX; e.g. UINT64_MAX - 5 plus 10 gives UINT64_MAX, so a large entry
// size cannot wrap the declared total below the budget.
std::uint64_t SaturatingSum(std::uint64_t a, std::uint64_t b)
{
    return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}

// The entry name's components, or false when the name could lead outside the folder.
bool SplitEntryName(const std::string& name, std::vector<std::string>& components)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false; // a drive letter
    std::string part;
    // Both slash kinds separate, and the extra pass at i == size ends the last component. Empty
    // and "." components vanish and any ".." refuses the name, e.g. "a/./b//c.dcm" gives a, b,
    // c.dcm while "a/../b" fails. Components are appended to what the vector already holds.
    for (size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '/' || name[i] == '\\') {
            if (part == "..")
                return false;
            if (!part.empty() && part != ".")
                components.push_back(part);
            part.clear();
        } else {
            part += name[i];
        }
    }
    return true;
}

// Makes folder/components..., refusing anything on the way that is not a real folder.
bool MakeFolders(const fs::path& folder, const std::vector<std::string>& components, size_t count, fs::path& result)
{
    // Walks the first count components. lstat does not follow links, so a link in the way, even to
    // a folder, is no folder and stops the walk with ENOTDIR. Missing folders are made with mode
    // 0700, and a failing mkdir leaves its errno for the caller. result holds the path reached,
    // the failing one included, for the caller's log.
    result = folder;
    for (size_t i = 0; i < count; ++i) {
        result /= components[i];
        struct stat info {};
        if (::lstat(result.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode)) {
                errno = ENOTDIR;
                return false;
            }
        } else if (::mkdir(result.c_str(), 0700) != 0) {
            return false;
        }
    }
    return true;
}

// Free bytes for this user and the file system's size; false when the system cannot say.
bool FreeSpace(const fs::path& folder, std::uint64_t& available, std::uint64_t& size)
{
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0)
        return false;
    // f_bavail counts the blocks free to unprivileged users and f_blocks the whole file system,
    // both in units of f_frsize.
    available = SaturatingProduct(info.f_bavail, info.f_frsize);
    size = SaturatingProduct(info.f_blocks, info.f_frsize);
    return true;
}

// Deleters for unique_ptr: zip_discard closes the archive without writing anything back to it, and
// zip_fclose closes one entry.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

// A file being written under a hidden name: removed unless it was renamed to its target.
class PartialFile {
public:
    // mkstemp replaces the six X in m_path in place and creates the file exclusively with mode
    // 0600 beside the target, so the later rename stays on one file system. On failure m_fd stays
    // negative with errno set.
    explicit PartialFile(const fs::path& parent) : m_path((parent / ".unzip-XXXXXX").native())
    {
        m_fd = ::mkstemp(m_path.data());
    }
    ~PartialFile()
    {
        Close();
        if (!m_kept)
            ::unlink(m_path.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    int Fd() const { return m_fd; }
    // False (errno set) when the last writes could not be completed.
    bool Close()
    {
        // m_fd is cleared before close, so a second call, such as the destructor's after
        // CopyEntry's, does nothing and returns true.
        if (m_fd < 0)
            return true;
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }
    bool RenameTo(const fs::path& target)
    {
        // m_kept records success so the destructor leaves the renamed file alone.
        m_kept = ::rename(m_path.c_str(), target.c_str()) == 0;
        return m_kept;
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_kept = false;
};

} // namespace

DcmZipUnpacker::DcmZipUnpacker(const DcmZipLimits& limits, std::function<void()> skippedFile)
    : m_limits(limits), m_skippedFile(std::move(skippedFile))
{
}

bool DcmZipUnpacker::Unpack(const fs::path& zipFile, const fs::path& folder)
{
    // The name is kept for every log line of this unpacking.
    m_archiveName = zipFile.string();
    try {
        // Opened here, never waiting on something that is no plain file (a FIFO put in its place).
        const int fd = ::open(zipFile.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        struct stat info {};
        // Once fstat shows a regular file, the non-blocking flag is cleared again for normal
        // reads; any failure closes the descriptor here.
        if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
            if (fd >= 0)
                ::close(fd);
            TW_ERROR("Failed to open zip file: " << m_archiveName);
            return false;
        }
        int error = 0;
        // On success the archive owns fd and zip_discard closes it with the archive; on failure
        // the descriptor is still closed here.
        std::unique_ptr<zip_t, ArchiveCloser> archive(zip_fdopen(fd, 0, &error));
        if (!archive) {
            ::close(fd);
            zip_error_t reason;
            zip_error_init_with_code(&reason, error);
            TW_ERROR("Failed to open zip file: " << m_archiveName << " (" << zip_error_strerror(&reason) << ")");
            zip_error_fini(&reason);
            return false;
        }
        const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
        if (entries < 0) {
            TW_ERROR("Failed to get global info from: " << m_archiveName);
            return false;
        }
        // The archive's size on disk is the base of the byte budget.
        if (!UnpackEntries(archive.get(), entries, folder, static_cast<std::uint64_t>(info.st_size))) {
            // A stop request was already logged as such, so only other failures get this line.
            if (!m_stopped)
                TW_ERROR("Failed to handle zip file content: " << m_archiveName);
            return false;
        }
        return true;
    } catch (const std::exception& e) {
        TW_ERROR("Failed to handle zip file content: " << m_archiveName << " (" << e.what() << ")");
        return false;
    }
}

// Fails the archive when the budget or free-space check fails before any write, on a stop request
// between entries, or when an entry reports ArchiveFailed. Skipped entries do not stop the loop.
bool DcmZipUnpacker::UnpackEntries(zip_t* archive, std::int64_t entryCount, const fs::path& folder,
                                   std::uint64_t archiveBytes)
{
    if (!SetBudget(archive, entryCount, folder, archiveBytes))
        return false;
    for (zip_int64_t index = 0; index < entryCount; ++index) {
        if (tarnwick::IsStopRequestedOnThisThread()) {
            TW_INFO("Unpacking stopped by user: " << m_archiveName);
            m_stopped = true;
            return false;
        }
        // Starts as Skipped, so an entry that threw counts as skipped and the loop goes on.
        Outcome outcome = Outcome::Skipped;
        try {
            outcome = ExtractEntry(archive, static_cast<std::uint64_t>(index), folder);
        } catch (const std::exception& e) {
            // Whatever the entry's handling threw costs that entry only.
            TW_ERROR("Failed to unpack entry " << index << " of zip archive - entry skipped (" << e.what() << ")");
            m_skippedFile();
        }
        if (outcome == Outcome::ArchiveFailed)
            return false;
    }
    return true;
}

bool DcmZipUnpacker::SetBudget(zip_t* archive, std::int64_t entryCount, const fs::path& folder,
                               std::uint64_t archiveBytes)
{
    // Entries whose stat fails add nothing; declared sums the uncompressed sizes and compressed
    // the stored sizes.
    std::uint64_t declared = 0;
    std::uint64_t compressed = 0;
    for (zip_int64_t index = 0; index < entryCount; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0)
            continue; // reported with its entry
        if ((stat.valid & ZIP_STAT_SIZE) != 0)
            declared = SaturatingSum(declared, stat.size);
        if ((stat.valid & ZIP_STAT_COMP_SIZE) != 0)
            compressed = SaturatingSum(compressed, stat.comp_size);
    }
    // The archive's file size is the base, and the compressed total only when that size is 0. E.g.
    // a 10 MiB archive with a ratio of 100 gets a 1000 MiB budget, raised to the minimum allowance
    // when that is larger.
    const std::uint64_t base = archiveBytes != 0 ? archiveBytes : compressed;
    m_budget = std::max(m_limits.minimumAllowance, SaturatingProduct(base, m_limits.maxRatio));
    // The sizes the archive declares are checked before anything is written; what is really
    // written is counted too, for sizes that lie.
    if (declared > m_budget) {
        TW_ERROR("Zip file would unpack to more than " << m_budget << " bytes - not unpacked: " << m_archiveName);
        return false;
    }
    // Counters restart for this archive; spaceLeft stays at its maximum when the system cannot
    // report free space.
    m_unpacked = 0;
    m_spaceLeft = UINT64_MAX;
    m_nextSpaceCheck = 0;
    if (!CheckFreeSpace(folder))
        return false;
    // The declared total must fit the usable space as well as the budget.
    if (m_spaceLeft < declared) {
        TW_ERROR("Not enough free space to unpack zip file: " << m_archiveName << " (" << declared
                                                               << " bytes to unpack in " << folder.string() << ")");
        return false;
    }
    return true;
}

bool DcmZipUnpacker::CheckFreeSpace(const fs::path& folder)
{
    // The next check is scheduled first, so even a look that tells nothing waits another 16 MiB.
    m_nextSpaceCheck = m_unpacked + kSpaceCheckInterval;
    std::uint64_t available = 0;
    std::uint64_t size = 0;
    const bool told =
        m_limits.freeSpace ? m_limits.freeSpace(folder, available, size) : FreeSpace(folder, available, size);
    if (!told)
        return true; // the system cannot say: the ratio bound still holds
    // A negative configured reserve means one twentieth of the file system, kept between 64 MiB
    // and 1 GiB: a 500 GB disk keeps 1 GiB, a 10 GiB one 512 MiB, and a 600 MiB one 64 MiB.
    const std::uint64_t reserve = m_limits.freeSpaceReserve >= 0
                                      ? static_cast<std::uint64_t>(m_limits.freeSpaceReserve)
                                      : std::clamp(size / 20, std::uint64_t(64) << 20, std::uint64_t(1) << 30);
    if (available <= reserve) {
        TW_ERROR("Not enough free space to unpack zip file: " << m_archiveName << " (" << available
                                                               << " bytes free in " << folder.string() << ")");
        return false;
    }
    // The limit is kept in the same units as m_unpacked. With 32 MiB unpacked, 3 GiB free and a 1
    // GiB reserve, writing may go on until 2 GiB + 32 MiB have been unpacked in all.
    m_spaceLeft = m_unpacked + (available - reserve);
    return true;
}

// Counts bytes as they are read, before they are written, so a block that would pass the budget or
// the usable space fails the archive before it reaches the disk. The budget is checked first, then
// the space is refreshed when due, then the refreshed limit is checked.
bool DcmZipUnpacker::Account(std::uint64_t bytes, const fs::path& folder)
{
    m_unpacked += bytes;
    if (m_unpacked > m_budget) {
        TW_ERROR("Zip file unpacks to more than " << m_budget << " bytes - not unpacked: " << m_archiveName);
        return false;
    }
    // Other writers share the disk: its free space is asked again every few megabytes.
    if (m_unpacked >= m_nextSpaceCheck && !CheckFreeSpace(folder))
        return false;
    if (m_unpacked > m_spaceLeft) {
        TW_ERROR("Not enough free space to unpack zip file: " << m_archiveName << " (" << folder.string() << ")");
        return false;
    }
    return true;
}

// Errors of the volume rather than of one entry: a full disk, an exceeded quota or a read-only
// file system would fail every later entry too, so they fail the archive.
bool DcmZipUnpacker::IsVolumeError(int error)
{
    return error == ENOSPC || error == EDQUOT || error == EROFS;
}

DcmZipUnpacker::Outcome DcmZipUnpacker::ExtractEntry(zip_t* archive, std::uint64_t index, const fs::path& folder)
{
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive, index, 0, &stat) != 0) {
        TW_ERROR("Failed to get file info in zip archive.");
        m_skippedFile();
        return Outcome::Skipped;
    }
    if ((stat.valid & ZIP_STAT_NAME) == 0 || stat.name == nullptr) {
        TW_ERROR("Failed to get filename in zip archive.");
        m_skippedFile();
        return Outcome::Skipped;
    }
    const std::string name = stat.name;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // For a Unix host the upper 16 bits of the external attributes carry the file mode, whose type
    // bits tell folders and links apart.
    zip_file_get_external_attributes(archive, index, 0, &system, &attributes);
    const bool unixEntry = system == ZIP_OPSYS_UNIX;
    const mode_t unixType = static_cast<mode_t>((attributes >> 16) & S_IFMT);
    const bool isFolder = (!name.empty() && (name.back() == '/' || name.back() == '\\')) ||
                          (unixEntry ? unixType == S_IFDIR : (attributes & 0x10) != 0);
    // Folder entries count in no counter; only files the walk would have checked do.
    const auto skip = [&] {
        if (!isFolder)
            m_skippedFile();
        return Outcome::Skipped;
    };
    std::vector<std::string> components;
    // A name left with no component, such as "./", is accepted only for a folder, which then
    // resolves to the target folder itself.
    if (!SplitEntryName(name, components) || (components.empty() && !isFolder)) {
        TW_ERROR("Unsafe file name in zip archive - entry skipped: " << Shown(name));
        return skip();
    }
    if (unixEntry && unixType == S_IFLNK) {
        TW_ERROR("Link in zip archive - entry skipped: " << Shown(name));
        return skip();
    }
    // A path the file system cannot hold is refused before any of its folders is made.
    if (folder.native().size() + name.size() + 1 >= PATH_MAX) {
        TW_ERROR("Path too long in zip archive - entry skipped: " << Shown(name));
        return skip();
    }
    fs::path target;
    if (isFolder) {
        if (!MakeFolders(folder, components, components.size(), target)) {
            const int error = errno;
            TW_ERROR("Failed to create directory: " << target.string() << ", error: " << std::strerror(error)
                                                     << " - entry skipped");
            // Only a volume error fails the archive; other folder failures skip just this entry.
            return IsVolumeError(error) ? Outcome::ArchiveFailed : Outcome::Skipped;
        }
        return Outcome::Written;
    }
    fs::path parent;
    if (!MakeFolders(folder, components, components.size() - 1, parent)) {
        const int error = errno;
        TW_ERROR("Failed to create parent directories: " << parent.string() << ", error: " << std::strerror(error)
                                                         << " - entry skipped: " << Shown(name));
        m_skippedFile();
        return IsVolumeError(error) ? Outcome::ArchiveFailed : Outcome::Skipped;
    }
    // An existing name is never overwritten; FreeName picks a suffixed one instead.
    target = FreeName(parent / components.back());

    std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(archive, index, 0));
    if (!entry) {
        TW_ERROR("Failed to open file in zip archive. (" << Shown(name) << ": " << zip_strerror(archive) << ")");
        m_skippedFile();
        return Outcome::Skipped;
    }
    // CopyEntry takes over the opened entry and closes it itself.
    const Outcome outcome = CopyEntry(entry.release(), name, target);
    if (outcome == Outcome::Skipped)
        m_skippedFile();
    return outcome;
}

DcmZipUnpacker::Outcome DcmZipUnpacker::CopyEntry(zip_file_t* entry, const std::string& name,
                                                  const fs::path& target)
{
    // Closed on every way out; the way to success checks what the closing says.
    std::unique_ptr<zip_file_t, EntryCloser> closer(entry);
    // Written under a hidden name and renamed only when complete and its CRC checked, so a
    // truncated or damaged entry never leaves a partial file to be registered.
    const fs::path parent = target.parent_path();
    PartialFile partial(parent);
    if (partial.Fd() < 0) {
        const int error = errno;
        TW_ERROR("Failed to open file for writing: " << target.string() << ", error: " << std::strerror(error)
                                                     << " - entry skipped");
        return IsVolumeError(error) ? Outcome::ArchiveFailed : Outcome::Skipped;
    }
    std::vector<char> block(kBlockSize);
    for (;;) {
        // A stop request is honoured inside one large entry too.
        if (tarnwick::IsStopRequestedOnThisThread()) {
            TW_INFO("Unpacking stopped by user: " << m_archiveName);
            m_stopped = true;
            return Outcome::ArchiveFailed;
        }
        const zip_int64_t read = zip_fread(entry, block.data(), block.size());
        if (read < 0) {
            TW_ERROR("Damaged entry in zip archive - entry skipped: " << Shown(name) << " (" << zip_file_strerror(entry)
                                                                      << ")");
            return Outcome::Skipped;
        }
        if (read == 0)
            break;
        // Counted before the write, so a limit hit leaves only the hidden file, which PartialFile
        // removes.
        if (!Account(static_cast<std::uint64_t>(read), parent))
            return Outcome::ArchiveFailed;
        const char* data = block.data();
        size_t left = static_cast<size_t>(read);
        while (left > 0) {
            const ssize_t written = ::write(partial.Fd(), data, left);
            if (written < 0 && errno == EINTR)
                continue;
            // A write of 0 bytes is taken as a full disk, so it fails the archive like ENOSPC.
            if (written <= 0) {
                const int error = written < 0 ? errno : ENOSPC;
                TW_ERROR("Failed to write to file: " << target.string() << ", error: " << std::strerror(error)
                                                     << " - entry skipped");
                return IsVolumeError(error) ? Outcome::ArchiveFailed : Outcome::Skipped;
            }
            data += written;
            left -= static_cast<size_t>(written);
        }
    }
    // The reader's last word on the entry (a CRC that does not match) comes with its closing.
    const int closed = zip_fclose(closer.release());
    if (closed != 0) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, closed);
        TW_ERROR("Damaged entry in zip archive - entry skipped: " << Shown(name) << " (" << zip_error_strerror(&reason)
                                                                  << ")");
        zip_error_fini(&reason);
        return Outcome::Skipped;
    }
    if (!partial.Close()) {
        const int error = errno;
        TW_ERROR("Failed to write to file: " << target.string() << ", error: " << std::strerror(error)
                                             << " - entry skipped");
        return IsVolumeError(error) ? Outcome::ArchiveFailed : Outcome::Skipped;
    }
    // Only now does the file get its visible name; if rename fails, the destructor removes the
    // hidden file.
    if (!partial.RenameTo(target)) {
        const int error = errno;
        TW_ERROR("Failed to write to file: " << target.string() << ", error: " << std::strerror(error)
                                             << " - entry skipped");
        return IsVolumeError(error) ? Outcome::ArchiveFailed : Outcome::Skipped;
    }
    return Outcome::Written;
}

// Returns target when nothing exists there; lstat counts a dangling link as existing. Otherwise it
// inserts _k before the last dot, starting from the count remembered for that path. E.g. if
// scan.dcm is taken the result is scan_1.dcm, and a second duplicate in the same run tries
// scan_2.dcm first. A name without a dot, like README, gives README_1.
fs::path DcmZipUnpacker::FreeName(const fs::path& target)
{
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0)
        return target;
    const std::string name = target.filename().native();
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    unsigned long& next = m_nextSuffix[target.native()];
    for (unsigned long k = std::max(next, 1UL);; ++k) {
        const fs::path candidate = target.parent_path() / (stem + "_" + std::to_string(k) + extension);
        // Any failure to look (a name grown too long) leaves the name to the write, which reports it.
        if (::lstat(candidate.c_str(), &info) != 0) {
            next = k + 1;
            return candidate;
        }
    }
}
