// Zip archives on a medium: each archive is unpacked into a folder of its own below the scan's
// temporary root folder, which lives until the scan object goes away.
#include "DcmMediaScan.h"

#include "Tools/TarnwickLog.h"

#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlockSize = 8192;

// The entry name's components, or false when the name could lead outside the folder.
bool SplitEntryName(const std::string& name, std::vector<std::string>& components)
{
    if (name.empty() || name[0] == '/' || name[0] == '\\')
        return false;
    if (name.size() >= 2 && name[1] == ':')
        return false; // a drive letter
    std::string part;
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

// stem_k.ext for the first k whose name is free.
fs::path FreeName(const fs::path& target)
{
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(target, ec)))
        return target;
    const std::string name = target.filename().native();
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    for (int k = 1;; ++k) {
        const fs::path candidate = target.parent_path() / (stem + "_" + std::to_string(k) + extension);
        if (!fs::exists(fs::symlink_status(candidate, ec)))
            return candidate;
    }
}

} // namespace

bool DcmMediaScan::CreateTemporaryRoot()
{
    if (!temporaryRootFolder.empty())
        return true;
    std::error_code ec;
    const fs::path systemTemp = fs::temp_directory_path(ec);
    if (ec) {
        TW_ERROR(logPrefix << "No temporary folder: " << ec.message());
        return false;
    }
    static thread_local std::mt19937 generator{std::random_device{}()};
    std::uniform_int_distribution<int> number(1000, 9999);
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (temporaryRootName.empty() || attempt > 0) {
            const auto ticks = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count() / 100;
            temporaryRootName = std::to_string(ticks) + "_" + std::to_string(number(generator));
        }
        const fs::path candidate = systemTemp / temporaryRootName;
        // Never reuse a folder someone else made: the name must be new.
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            temporaryRootFolder = fs::canonical(candidate, ec);
            if (ec)
                temporaryRootFolder = candidate;
            temporaryRootFolder /= "";
            return true;
        }
        if (errno != EEXIST)
            break;
    }
    TW_ERROR(logPrefix << "Failed to create temporary folder in " << systemTemp.string());
    return false;
}

fs::path DcmMediaScan::MakeTemporaryPath(const std::string& name)
{
    if (!CreateTemporaryRoot())
        return {};
    return temporaryRootFolder / name;
}

fs::path DcmMediaScan::UnpackArchive(const fs::path& zipFile)
{
    // Every archive gets a folder of its own: equal names in two archives cannot clash, and a
    // bad archive takes only its own files with it.
    const fs::path folder = MakeTemporaryPath(std::to_string(++archiveCount));
    if (folder.empty())
        return {};
    if (::mkdir(folder.c_str(), 0700) != 0) {
        TW_ERROR(logPrefix << "Failed to create directory: " << folder.string() << ", error: " << std::strerror(errno));
        return {};
    }
    if (!CheckOpenAndExtractZipFile(folder, zipFile)) {
        RemoveTemporaryZipFolders(folder);
        return {};
    }
    return folder;
}

bool DcmMediaScan::CheckOpenAndExtractZipFile(const fs::path& folder, const fs::path& zipFile)
{
    int error = 0;
    zip_t* archive = zip_open(zipFile.c_str(), ZIP_RDONLY, &error);
    if (archive == nullptr) {
        TW_ERROR("Failed to open zip file: " << zipFile.string());
        return false;
    }
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    bool result = false;
    if (entries < 0)
        TW_ERROR("Failed to get global info from: " << zipFile.string());
    else if (!HandleZipFileContent(archive, entries, folder))
        TW_ERROR("Failed to handle zip file content: " << zipFile.string());
    else
        result = true;
    zip_discard(archive);
    return result;
}

bool DcmMediaScan::HandleZipFileContent(zip_t* archive, std::int64_t entryCount, const fs::path& folder)
{
    for (zip_int64_t index = 0; index < entryCount; ++index) {
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
            TW_ERROR("Failed to get file info in zip archive.");
            CountUnusableFile(true);
            continue;
        }
        if ((stat.valid & ZIP_STAT_NAME) == 0 || stat.name == nullptr) {
            TW_ERROR("Failed to get filename in zip archive.");
            CountUnusableFile(true);
            continue;
        }
        const std::string name = stat.name;
        bool archiveFailed = false;
        ExtractEntry(archive, index, name, folder, archiveFailed);
        if (archiveFailed)
            return false;
    }
    return true;
}

bool DcmMediaScan::ExtractEntry(zip_t* archive, std::int64_t index, const std::string& name, const fs::path& folder,
                                bool& archiveFailed)
{
    std::vector<std::string> components;
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    zip_file_get_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, &system, &attributes);
    const bool unixEntry = system == ZIP_OPSYS_UNIX;
    const mode_t unixType = static_cast<mode_t>((attributes >> 16) & S_IFMT);
    const bool isFolder = (!name.empty() && (name.back() == '/' || name.back() == '\\')) ||
                          (unixEntry ? unixType == S_IFDIR : (attributes & 0x10) != 0);
    if (!SplitEntryName(name, components) || (components.empty() && !isFolder)) {
        TW_ERROR("Unsafe file name in zip archive - entry skipped: " << name);
        if (!isFolder)
            CountUnusableFile(true);
        return false;
    }
    if (unixEntry && unixType == S_IFLNK) {
        TW_ERROR("Link in zip archive - entry skipped: " << name);
        CountUnusableFile(true);
        return false;
    }
    fs::path target;
    if (isFolder) {
        if (!MakeFolders(folder, components, components.size(), target)) {
            TW_ERROR("Failed to create directory: " << target.string() << ", error: " << std::strerror(errno));
            archiveFailed = true;
            return false;
        }
        return true;
    }
    fs::path parent;
    if (!MakeFolders(folder, components, components.size() - 1, parent)) {
        TW_ERROR("Failed to create parent directories: " << parent.string() << ", error: " << std::strerror(errno));
        archiveFailed = true;
        return false;
    }
    target = FreeName(parent / components.back());

    zip_file_t* entry = zip_fopen_index(archive, static_cast<zip_uint64_t>(index), 0);
    if (entry == nullptr) {
        TW_ERROR("Failed to open file in zip archive. (" << name << ": " << zip_strerror(archive) << ")");
        CountUnusableFile(true);
        return false;
    }
    // Written under a hidden name and renamed only when complete and its CRC checked, so a
    // truncated or damaged entry never leaves a partial file to be registered.
    std::string partial = (parent / ".unzip-XXXXXX").native();
    const int fd = ::mkstemp(partial.data());
    if (fd < 0) {
        TW_ERROR("Failed to open file for writing: " << target.string());
        zip_fclose(entry);
        archiveFailed = true;
        return false;
    }
    std::vector<char> block(kBlockSize);
    bool readFailed = false;
    bool writeFailed = false;
    for (;;) {
        const zip_int64_t read = zip_fread(entry, block.data(), block.size());
        if (read < 0) {
            readFailed = true;
            break;
        }
        if (read == 0)
            break;
        const char* data = block.data();
        size_t left = static_cast<size_t>(read);
        while (left > 0) {
            const ssize_t written = ::write(fd, data, left);
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0) {
                writeFailed = true;
                break;
            }
            data += written;
            left -= static_cast<size_t>(written);
        }
        if (writeFailed)
            break;
    }
    const std::string readError = readFailed ? zip_file_strerror(entry) : std::string();
    if (zip_fclose(entry) != 0 && !writeFailed)
        readFailed = true;
    if (::close(fd) != 0)
        writeFailed = true;
    if (writeFailed) {
        ::unlink(partial.c_str());
        TW_ERROR("Failed to write to file: " << target.string());
        archiveFailed = true;
        return false;
    }
    if (readFailed) {
        ::unlink(partial.c_str());
        TW_ERROR("Damaged entry in zip archive - entry skipped: " << name << " (" << readError << ")");
        CountUnusableFile(true);
        return false;
    }
    if (::rename(partial.c_str(), target.c_str()) != 0) {
        ::unlink(partial.c_str());
        TW_ERROR("Failed to write to file: " << target.string());
        archiveFailed = true;
        return false;
    }
    return true;
}

void DcmMediaScan::RemoveTemporaryZipFolders(const fs::path& root)
{
    std::error_code ec;
    fs::remove_all(root, ec);
    if (ec)
        TW_ERROR("Failed to remove temporary zip folders: " << ec.message());
}
