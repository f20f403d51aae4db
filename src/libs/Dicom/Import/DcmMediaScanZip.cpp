// Zip archives on a medium: each archive is unpacked into a folder of its own below the scan's
// temporary root folder, which lives until the scan object goes away.
#include "DcmMediaScan.h"

#include "Tools/TarnwickLog.h"

#include <cerrno>
#include <cstring>
#include <exception>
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
    // Unpacked files hold patient data: a folder of the program's own that nobody else can
    // read, locked while the scan lives so that the clean-up at a program's start leaves it.
    // It lies in the system temporary folder: a disc of archives does not fit into the runtime
    // folder, a RAM disk of a tenth of the memory.
    std::string error;
    if (!m_temporaryFolder.Create("scan", &error, tarnwick::PrivateTempFolder::Place::SystemTemp)) {
        TW_ERROR(logPrefix << "Failed to create temporary folder (" << error << ")");
        return false;
    }
    temporaryRootName = m_temporaryFolder.Path().filename().string();
    temporaryRootFolder = m_temporaryFolder.Path() / "";
    return true;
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
