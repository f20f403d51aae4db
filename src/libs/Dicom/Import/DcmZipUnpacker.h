#pragma once
// Unpacks one zip archive of a medium into a folder of its own, entry by entry. A bad entry
// (unsafe or too long a name, a clash of file and folder, a write error) is skipped with a
// log line; the archive as a whole fails only when it is unreadable, would unpack beyond its
// bounds, fills the disk or the scan is stopped.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>

typedef struct zip zip_t;
typedef struct zip_file zip_file_t;

// What one archive may unpack.
struct DcmZipLimits {
    // Unpacked bytes per byte of archive. Images deflate by a few times, up to a few tens with
    // large black areas; only runs of one value come near the format's limit of about 1000.
    std::uint64_t maxRatio = 200;
    // What any archive may unpack, whatever its ratio.
    std::uint64_t minimumAllowance = std::uint64_t(64) << 20;
    // Bytes left free on the temporary folder's file system; negative: a twentieth of the file
    // system, at least 64 MB and at most 1 GB.
    std::int64_t freeSpaceReserve = -1;
    // The free and total bytes of the file system that holds a folder; false when they cannot be
    // told. Empty: the system is asked. Tests put a small file system in its place here.
    std::function<bool(const std::filesystem::path& folder, std::uint64_t& available, std::uint64_t& size)> freeSpace;
};

class DcmZipUnpacker {
public:
    // skippedFile is called once for every file entry that is not written.
    DcmZipUnpacker(const DcmZipLimits& limits, std::function<void()> skippedFile);

    // Unpacks zipFile into folder (which exists). False when the archive as a whole failed;
    // the reason is logged. Files written before a failure stay for the caller to remove.
    bool Unpack(const std::filesystem::path& zipFile, const std::filesystem::path& folder);
    // The entries of an open archive. archiveBytes: the archive's size for the ratio bound; 0
    // takes the sum of the entries' compressed sizes.
    bool UnpackEntries(zip_t* archive, std::int64_t entryCount, const std::filesystem::path& folder,
                       std::uint64_t archiveBytes);

private:
    enum class Outcome { Written, Skipped, ArchiveFailed };

    bool SetBudget(zip_t* archive, std::int64_t entryCount, const std::filesystem::path& folder,
                   std::uint64_t archiveBytes);
    Outcome ExtractEntry(zip_t* archive, std::uint64_t index, const std::filesystem::path& folder);
    // Takes the open entry and closes it.
    Outcome CopyEntry(zip_file_t* entry, const std::string& name, const std::filesystem::path& target);
    // Counts bytes against the budget and the free space.
    bool Account(std::uint64_t bytes, const std::filesystem::path& folder);
    // Asks the file system how much more may be written; false (logged) when nothing may.
    bool CheckFreeSpace(const std::filesystem::path& folder);
    // The target itself when free, else stem_k.ext for the first free k; k goes on from the
    // last one given for the same name, so many equal names cost no more than distinct ones.
    std::filesystem::path FreeName(const std::filesystem::path& target);
    // Whether an error of the file system stops every further entry as well (disk full).
    static bool IsVolumeError(int error);

    DcmZipLimits m_limits;
    std::function<void()> m_skippedFile;
    std::string m_archiveName;
    std::uint64_t m_budget = 0;
    std::uint64_t m_unpacked = 0;
    // m_unpacked may grow up to m_spaceLeft before the disk's reserve is touched.
    std::uint64_t m_spaceLeft = 0;
    std::uint64_t m_nextSpaceCheck = 0;
    bool m_stopped = false;
    std::unordered_map<std::string, unsigned long> m_nextSuffix;
};
