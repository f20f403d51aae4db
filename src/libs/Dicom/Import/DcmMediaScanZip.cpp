// Zip archives on a medium: each archive is unpacked into a folder of its own below the scan's
// temporary root folder, which lives until the scan object goes away.
#include "DcmMediaScan.h"

#include "Tools/TarnwickLog.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <random>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

bool DcmMediaScan::IsArchiveName(const fs::path& path)
{
    // Discs written with upper-case names carry "CD1.ZIP", or "CD1.ZIP;1" as ISO 9660 names it.
    const QString name = WithoutVersion(QString::fromUtf8(path.filename().native().c_str()));
    const std::string extension = fs::path(name.toUtf8().toStdString()).extension().native();
    return extension.size() == 4 && ::strncasecmp(extension.c_str(), ".zip", 4) == 0;
}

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
        // Never reuse a folder someone else made: the name must be new. Locked at once, so the
        // cleanup of abandoned folders at a program's start leaves it alone; a folder such a
        // cleanup took between making and locking is given up for a new name.
        if (::mkdir(candidate.c_str(), 0700) == 0) {
            if (!m_temporaryRootLock.Lock(candidate)) {
                ::rmdir(candidate.c_str());
                continue;
            }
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
    fs::path folder;
    try {
        folder = MakeTemporaryPath(std::to_string(++archiveCount));
        if (folder.empty())
            return {};
        if (::mkdir(folder.c_str(), 0700) != 0) {
            TW_ERROR(logPrefix << "Failed to create directory: " << folder.string() << ", error: " << std::strerror(errno));
            return {};
        }
        if (CheckOpenAndExtractZipFile(folder, zipFile))
            return folder;
    } catch (const std::exception& e) {
        TW_ERROR(logPrefix << "Failed to unpack zip file: " << zipFile.string() << " (" << e.what() << ")");
    }
    if (!folder.empty())
        RemoveTemporaryZipFolders(folder);
    return {};
}

bool DcmMediaScan::CheckOpenAndExtractZipFile(const fs::path& folder, const fs::path& zipFile)
{
    DcmZipUnpacker unpacker(parameter != nullptr ? parameter->zipLimits : DcmZipLimits(),
                            [this] { CountUnusableFile(true); });
    return unpacker.Unpack(zipFile, folder);
}

void DcmMediaScan::RemoveTemporaryZipFolders(const fs::path& root)
{
    std::error_code ec;
    fs::remove_all(root, ec);
    if (ec)
        TW_ERROR("Failed to remove temporary zip folders: " << ec.message());
}
