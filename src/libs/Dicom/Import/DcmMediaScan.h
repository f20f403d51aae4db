#pragma once
// Finds the DICOM files of one medium (a disc, a USB device or a picked folder) and registers
// them in the medium's content tree: from its DICOMDIR, or by walking the folders and unpacking
// the zip archives found there. Writes its counters to the status database and posts
// WM_MEDIA_STATUS_UPDATE after each progress step.
#include "DcmMediaScanParameter.h"
#include "DcmZipUnpacker.h"
#include "Dicom/Settings/TarnwickObject.h"
#include "Tools/PrivateTempFolder.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QString>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class DcmItem;
class CExtensionFilterList;
class DcmScanFileReader;
class DcmScanReadAhead;

// The stop check of the media worker running on this thread: true once its stop flag is set.
bool IsStopRequested();

class DcmMediaScan : public TarnwickObject {
public:
    // Archives nested deeper than this inside other archives are not unpacked.
    static constexpr int kMaxArchiveDepth = 3;

    explicit DcmMediaScan(DcmMediaScanParameter* parameter);
    // Removes every file unpacked from archives.
    ~DcmMediaScan() override;
    DcmMediaScan(const DcmMediaScan&) = delete;
    DcmMediaScan& operator=(const DcmMediaScan&) = delete;

    // 0 when the scan ran to its end; 1 when it could not start, failed or was stopped.
    unsigned int Scan();

    qint64 GetCheckedFileCount() const { return checkedFiles; }
    qint64 GetValidFileCount() const { return validFiles; }
    int GetTotalFileCount() const { return totalFiles; }
    int GetScannedFileCount() const { return scannedFiles; }
    // DICOM files of the medium that the content tree could not take (no Patient ID, Study or
    // Series Instance UID); each was logged with its reason. Also handed back in the parameter.
    int GetRejectedFileCount() const { return rejectedFiles; }
    // Empty until the first archive; ends with a separator.
    const std::filesystem::path& GetTemporaryRootFolder() const { return temporaryRootFolder; }

    // Entries under path that the walk will hand on (names beginning with "." left out).
    int CountFiles(const QString& path, bool recursive);
    bool ScanDirectory(const QString& path, bool recursive);
    // True when the file was taken into the content tree.
    bool CheckFile(const QString& path, const QString& name);
    // The selected flag of a file about to be registered: from dataset, or by loading path.
    bool CheckIgnoreImages(DcmItem* dataset, const QString& path);
    void UpdateScanInfo();

    bool ScanDicomDirFile(const QString& dicomdirPath);

    // name without the ISO 9660 version suffix (";1", any digits) a disc may show.
    static QString WithoutVersion(const QString& name);
    // Whether the walk unpacks the file: the extension ".zip" in any letter case.
    static bool IsArchiveName(const std::filesystem::path& path);

    // The temporary root folder joined with name; makes the root's name on first use.
    std::filesystem::path MakeTemporaryPath(const std::string& name);
    // Unpacks the archive into folder (which must not exist yet or be empty). False when the
    // archive as a whole could not be read or written; single unusable entries are skipped.
    bool CheckOpenAndExtractZipFile(const std::filesystem::path& folder, const std::filesystem::path& zipFile);
    static void RemoveTemporaryZipFolders(const std::filesystem::path& root);

private:
    using FileKey = std::pair<std::uint64_t, std::uint64_t>; // device, inode

    // Unreachable: the entry cannot even be looked at (deeper than the path limit, say).
    enum class EntryKind { Folder, File, Outside, Special, Unreachable };
    // What a listing entry is (listedType: the listing's d_type), for a walk that must stay
    // inside boundary.
    EntryKind Classify(const std::filesystem::path& path, unsigned char listedType,
                       const std::filesystem::path& boundary, FileKey* folderKey) const;
    int CountIn(const std::filesystem::path& folder, bool recursive, const std::filesystem::path& boundary,
                std::set<FileKey>& visited);
    // One folder of the walk: its entries as listed and how far the walk got with them.
    struct WalkFrame;
    // Lists the frame's folder; false (counted as an unusable file) when it cannot be read.
    bool OpenFrame(WalkFrame& frame);
    // Walks one folder and all below it; archiveDepth is 0 on the medium, n inside an archive
    // of depth n.
    bool Walk(const std::filesystem::path& folder, bool recursive, const std::filesystem::path& boundary,
              int archiveDepth);
    bool CheckFilePath(const std::filesystem::path& path, const QString& name);
    // Whether the extension filter passes the file over.
    bool IsExtensionFiltered(const QString& name) const;
    // Unpacks one archive into a folder of its own; empty path when it failed.
    std::filesystem::path UnpackArchive(const std::filesystem::path& zipFile);
    // Something the scan found and cannot register (a bad archive or entry, a link leaving
    // the medium): it counts as checked and scanned, never as valid.
    void CountUnusableFile(bool addToTotal);
    bool CreateTemporaryRoot();
    // The file a DICOMDIR file id names, found without regard to letter case or ";1";
    // empty when the id is unsafe or names nothing on the medium.
    std::filesystem::path ResolveFileId(const std::filesystem::path& root, const std::vector<std::string>& components,
                                        bool& unsafe);
    std::filesystem::path FindIgnoringCase(const std::filesystem::path& folder, const std::string& name);
    // The DICOMDIR scan itself; ScanDicomDirFile adds that a toolkit exception fails it.
    bool ReadDicomDir(const QString& dicomdirPath);

    std::filesystem::path temporaryRootFolder;
    DcmMediaScanParameter* parameter;
    int totalFiles = 0;
    bool archiveContent = false;
    int checkedFiles = 0;
    int validFiles = 0;
    int scannedFiles = 0;
    int rejectedFiles = 0;
    std::string logPrefix;
    std::string temporaryRootName;
    std::unique_ptr<CExtensionFilterList> extensionFilter;
    // Reads the attributes the scan and the content tree need; files it leaves go to the toolkit.
    std::vector<DcmTagKey> readTags;
    std::unique_ptr<DcmScanFileReader> fileReader;
    // While a folder walk runs: reads the files it checks ahead of it.
    std::unique_ptr<DcmScanReadAhead> readAhead;

    int archiveCount = 0;
    // The temporary root folder: private, locked while it exists (a clean-up at a program's
    // start leaves it alone), removed with the scan.
    tarnwick::PrivateTempFolder m_temporaryFolder;
    std::set<FileKey> visitedFolders;
    // Folder -> (normalised name -> name on disk), for the DICOMDIR's case-blind look-ups.
    std::map<std::string, std::map<std::string, std::string>> folderListings;
};
