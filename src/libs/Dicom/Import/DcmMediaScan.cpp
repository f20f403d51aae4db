#include "DcmMediaScan.h"

#include "DcmScanFileReader.h"
#include "DcmScanReadAhead.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUnicodeItem.h"
#include "Dicom/Settings/CExtensionFilterList.h"
#include "Dicom/Settings/DcmIgnoreImageList.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Language/TarnwickLanguage.h"
#include "Tools/TarnwickLog.h"
#include "Tools/TarnwickMessages.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Element values longer than this stay in the file: checking reads little more than headers.
constexpr Uint32 kMaxReadLength = 4096;

fs::path ToPath(const QString& text)
{
    return fs::path(text.toUtf8().toStdString());
}

// Paths are UTF-8 in the tree; a name that is not valid UTF-8 cannot be carried there.
bool ToQString(const fs::path& path, QString& text)
{
    const std::string& bytes = path.native();
    text = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    return text.toUtf8().toStdString() == bytes;
}

bool IsWithin(const fs::path& path, const fs::path& boundary)
{
    auto b = boundary.begin();
    auto p = path.begin();
    for (; b != boundary.end(); ++b, ++p) {
        if (b->empty())
            continue; // the trailing separator of a folder path
        if (p == path.end() || *p != *b)
            return false;
    }
    return true;
}

// The entries of one folder in the order the file system gives them ("." and ".." left out),
// each with the type the listing reports (DT_UNKNOWN where the file system does not say).
class FolderListing {
public:
    explicit FolderListing(const fs::path& folder) : dir(::opendir(folder.c_str())) {}
    ~FolderListing()
    {
        if (dir != nullptr)
            ::closedir(dir);
    }
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    bool IsOpen() const { return dir != nullptr; }
    // Null after the last entry (or when a further entry cannot be read).
    const dirent* Next()
    {
        while (dir != nullptr) {
            const dirent* entry = ::readdir(dir);
            if (entry == nullptr)
                return nullptr;
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                return entry;
        }
        return nullptr;
    }

private:
    DIR* dir;
};

// The medium's directory file is never checked as an image, in whatever case it is named.
bool IsDicomDirName(const QString& name)
{
    return DcmMediaScan::WithoutVersion(name).compare(QLatin1String("DICOMDIR"), Qt::CaseInsensitive) == 0;
}

fs::path CanonicalOrEmpty(const fs::path& path)
{
    std::error_code ec;
    fs::path result = fs::canonical(path, ec);
    return ec ? fs::path() : result;
}

} // namespace

bool IsStopRequested()
{
    return tarnwick::IsStopRequestedOnThisThread();
}

DcmMediaScan::DcmMediaScan(DcmMediaScanParameter* scanParameter) : parameter(scanParameter)
{
    if (parameter == nullptr)
        return;
    logPrefix = "[" + std::to_string(parameter->mediaId) + "] ";
    const CTarnwickConfiguration* configuration = parameter->configuration;
    if (configuration != nullptr && configuration->useextensionfilter)
        extensionFilter = std::make_unique<CExtensionFilterList>(configuration->extensionfilterlist);

    // Everything the file check, the ignore-image check and the content tree read of a file.
    std::vector<DcmTagKey> tags = DcmMediaContent::GetReadTags(
        parameter->content != nullptr ? parameter->content->GetOptions() : DcmContentOptions());
    tags.insert(tags.end(), {DCM_SOPClassUID, DCM_SOPInstanceUID, DCM_RETIRED_RecognitionCode, DCM_SeriesInstanceUID});
    if (configuration != nullptr && configuration->ignoreimages)
        for (const DcmIgnoreAttribute& attribute : configuration->ignoreimagelist.GetAttributes())
            tags.push_back(attribute.GetTag());
    readTags = tags;
    fileReader = std::make_unique<DcmScanFileReader>(tags);
}

DcmMediaScan::~DcmMediaScan()
{
    if (!temporaryRootFolder.empty())
        RemoveTemporaryZipFolders(temporaryRootFolder);
}

unsigned int DcmMediaScan::Scan()
{
    if (parameter == nullptr || parameter->configuration == nullptr || parameter->content == nullptr ||
        parameter->mediaPath.isEmpty()) {
        TW_ERROR("Internal error (invalid or missing parameter)");
        return 1;
    }
    const QString& path = parameter->mediaPath;
    const CTarnwickConfiguration& configuration = *parameter->configuration;
    TW_TRACE(logPrefix << "Initialize media scan (path: " << path << ")");

    bool dicomdirMode = false;
    fs::path dicomdirPath;
    if (configuration.usedicomdir) {
        TW_TRACE(logPrefix << "Look for DICOMDIR file");
        // Discs mounted on Linux show the name in either case, with or without ";1".
        dicomdirPath = FindIgnoringCase(ToPath(path), "DICOMDIR");
        std::error_code ec;
        const fs::path mediaRoot = CanonicalOrEmpty(ToPath(path));
        const fs::path dicomdirTarget = dicomdirPath.empty() ? fs::path() : CanonicalOrEmpty(dicomdirPath);
        if (!dicomdirTarget.empty() && !IsWithin(dicomdirTarget, mediaRoot)) {
            // Only the medium itself is ever read: its folders are walked instead.
            TW_WARN(logPrefix << "DICOMDIR leads outside the medium - not used: " << dicomdirPath.string());
        } else if (!dicomdirPath.empty() && fs::is_regular_file(dicomdirPath, ec) &&
                   ::access(dicomdirPath.c_str(), R_OK) == 0) {
            TW_DEBUG(logPrefix << "Found DICOMDIR file");
            dicomdirMode = true;
            if (configuration.promptdicomdir && parameter->askYesNo) {
                const QString key = QStringLiteral("process_questions_usedicomdir");
                const QString text =
                    parameter->language != nullptr ? parameter->language->GetText(key) : CTarnwickLanguage().GetText(key);
                if (!parameter->askYesNo(text)) {
                    TW_INFO(logPrefix << "DICOMDIR found but not used (discarded by user)");
                    dicomdirMode = false;
                }
            }
        }
    }

    if (dicomdirMode) {
        TW_INFO(logPrefix << "Start media scan (DICOMDIR mode)");
        QString dicomdirText;
        ToQString(dicomdirPath, dicomdirText);
        if (parameter->status != nullptr)
            parameter->status->SetDicomDir(parameter->mediaId, true, dicomdirText);
        if (!ScanDicomDirFile(dicomdirText)) {
            // A DICOMDIR that cannot be read or names nothing of the medium must not lose the
            // medium: its folders are walked as if it had no DICOMDIR.
            TW_WARN(logPrefix << "DICOMDIR cannot be used - scan all files instead");
            totalFiles = 0;
            checkedFiles = 0;
            validFiles = 0;
            scannedFiles = 0;
            rejectedFiles = 0;
            if (parameter->status != nullptr)
                parameter->status->SetDicomDir(parameter->mediaId, false, QString());
            dicomdirMode = false;
        }
    }
    if (!dicomdirMode) {
        TW_INFO(logPrefix << "Start media scan (file scan mode)");
        if (parameter->recursive)
            TW_INFO(logPrefix << "Enable recursive scan");
        TW_TRACE(logPrefix << "Count files (path: " << path << ")");
        totalFiles = CountFiles(path, parameter->recursive);
        TW_TRACE(logPrefix << "Found " << totalFiles << " files");
        UpdateScanInfo();
        ScanDirectory(path, parameter->recursive);
    }

    UpdateScanInfo();
    parameter->rejectedFiles = rejectedFiles;
    if (IsStopRequested()) {
        TW_WARN(logPrefix << "Media scan stopped by user");
        if (parameter->status != nullptr)
            parameter->status->SetMediaStopped(parameter->mediaId);
        return 1;
    }
    return 0;
}

DcmMediaScan::EntryKind DcmMediaScan::Classify(const fs::path& path, unsigned char listedType,
                                               const fs::path& boundary, FileKey* folderKey) const
{
    // The listing tells a plain file's type already: no status call for each of the many files.
    if (listedType == DT_REG)
        return EntryKind::File;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT ? EntryKind::Special : EntryKind::Unreachable; // gone since the listing
    if (S_ISLNK(info.st_mode)) {
        // A link is followed only when its target lies on the same medium.
        const fs::path target = CanonicalOrEmpty(path);
        if (target.empty() || !IsWithin(target, boundary) || ::stat(target.c_str(), &info) != 0)
            return EntryKind::Outside;
    }
    if (S_ISDIR(info.st_mode)) {
        if (folderKey != nullptr)
            *folderKey = FileKey(info.st_dev, info.st_ino);
        return EntryKind::Folder;
    }
    if (S_ISREG(info.st_mode))
        return EntryKind::File;
    return EntryKind::Special; // sockets, FIFOs, devices: never opened
}

int DcmMediaScan::CountFiles(const QString& path, bool recursive)
{
    const fs::path root = CanonicalOrEmpty(ToPath(path));
    if (root.empty())
        return 0;
    std::set<FileKey> visited;
    struct stat info {};
    if (::stat(root.c_str(), &info) == 0)
        visited.insert(FileKey(info.st_dev, info.st_ino));
    return CountIn(root, recursive, root, visited);
}

int DcmMediaScan::CountIn(const fs::path& folder, bool recursive, const fs::path& boundary, std::set<FileKey>& visited)
{
    // Folders still to count, deepest last: a medium nested thousands of levels deep costs no
    // stack, and no folder's listing stays open while another is read.
    std::vector<fs::path> pending{folder};
    int count = 0;
    while (!pending.empty()) {
        const fs::path current = std::move(pending.back());
        pending.pop_back();
        FolderListing listing(current);
        if (!listing.IsOpen()) {
            // The walk counts a folder it cannot read as one file that could not be checked.
            ++count;
            continue;
        }
        while (const dirent* entry = listing.Next()) {
            if (entry->d_name[0] == '.')
                continue;
            const fs::path entryPath = current / entry->d_name;
            FileKey key;
            switch (Classify(entryPath, entry->d_type, boundary, &key)) {
            case EntryKind::Folder:
                // Sub-folders of a scan that is not recursive are no files: passed over.
                if (recursive && visited.insert(key).second)
                    pending.push_back(entryPath);
                break;
            case EntryKind::File:
            case EntryKind::Outside:
            case EntryKind::Unreachable:
                ++count;
                break;
            case EntryKind::Special:
                break;
            }
            if (IsStopRequested())
                return count;
        }
    }
    return count;
}

bool DcmMediaScan::ScanDirectory(const QString& path, bool recursive)
{
    const fs::path root = CanonicalOrEmpty(ToPath(path));
    if (root.empty())
        return false;
    visitedFolders.clear();
    struct stat info {};
    if (::stat(root.c_str(), &info) == 0)
        visitedFolders.insert(FileKey(info.st_dev, info.st_ino));
    // A second core reads the next files while this thread registers the current one; without
    // a thread to be had, this thread reads them itself.
    if (std::thread::hardware_concurrency() > 1) {
        try {
            readAhead = std::make_unique<DcmScanReadAhead>(readTags);
        } catch (const std::system_error&) {
            readAhead.reset();
        }
    }
    const bool walked = Walk(root, recursive, root, 0);
    readAhead.reset();
    return walked;
}

QString DcmMediaScan::WithoutVersion(const QString& name)
{
    const qsizetype semicolon = name.lastIndexOf(u';');
    if (semicolon < 0 || semicolon + 1 == name.size())
        return name;
    for (qsizetype i = semicolon + 1; i < name.size(); ++i)
        if (name[i] < u'0' || name[i] > u'9')
            return name;
    return name.left(semicolon);
}

bool DcmMediaScan::IsExtensionFiltered(const QString& name) const
{
    if (!extensionFilter)
        return false;
    // A disc's "VIEWER.EXE;1" is the viewer "VIEWER.EXE".
    const QString bare = WithoutVersion(name);
    const qsizetype dot = bare.lastIndexOf(u'.');
    return dot >= 0 && extensionFilter->Contains(bare.mid(dot));
}

struct DcmMediaScan::WalkFrame {
    struct Entry {
        fs::path path;
        QString name;
        EntryKind kind;
        FileKey key;
        int error; // why an unreachable entry is
    };
    fs::path folder;
    bool recursive = false;
    fs::path boundary;
    int archiveDepth = 0;
    std::vector<Entry> entries;
    std::size_t next = 0;
    int readAheadToken = 0;
    int handedToCheck = 0;
    bool stopped = false;
    bool entriesDone = false;
    // Archives of this folder, walked once its entries are done.
    std::vector<fs::path> unpacked;
    std::size_t nextArchive = 0;
    // An archive's walk gives the archive-content flag back as it found it.
    bool restoresArchiveContent = false;
    bool savedArchiveContent = false;
};

bool DcmMediaScan::OpenFrame(WalkFrame& frame)
{
    TW_TRACE(logPrefix << "Search directory (search string: " << (frame.folder / "*.*").string() << ")");
    {
        FolderListing listing(frame.folder);
        if (!listing.IsOpen()) {
            const int error = errno;
            // What lies below is lost to the import: counted against the valid files.
            TW_WARN(logPrefix << "Cannot read folder '" << frame.folder.string() << "' (" << std::strerror(error)
                              << ") - skip folder");
            // On the medium the count already holds the folder: as one entry when it could not
            // read it either, or as the files it held when it vanished since. Only an archive's
            // files are counted as they are walked.
            CountUnusableFile(archiveContent);
            return false;
        }
        while (const dirent* entry = listing.Next()) {
            WalkFrame::Entry listed{frame.folder / entry->d_name, QString::fromUtf8(entry->d_name), EntryKind::Special,
                                    {}, 0};
            listed.kind = Classify(listed.path, entry->d_type, frame.boundary, &listed.key);
            // errno speaks only of an entry that could not be looked at.
            listed.error = listed.kind == EntryKind::Unreachable ? errno : 0;
            frame.entries.push_back(std::move(listed));
        }
    }
    if (readAhead) {
        // The files the walk hands to the file check and that it reads, in that order.
        std::vector<std::string> checked;
        QString text;
        for (const WalkFrame::Entry& entry : frame.entries)
            if (entry.kind == EntryKind::File && !IsExtensionFiltered(entry.name) && !IsArchiveName(entry.path) &&
                !IsDicomDirName(entry.name) && ToQString(entry.path, text))
                checked.push_back(entry.path.native());
        frame.readAheadToken = readAhead->Queue(checked);
    }
    return true;
}

bool DcmMediaScan::Walk(const fs::path& folder, bool recursive, const fs::path& boundary, int archiveDepth)
{
    // The folders being walked, innermost last: each folder's entries in the order the file
    // system gives them, a sub-folder walked where it stands among them, and the folder's
    // archives after its entries. The stack lives on the heap, so depth costs no thread stack.
    std::vector<std::unique_ptr<WalkFrame>> stack;
    const auto push = [&](const fs::path& path, bool walkRecursive, const fs::path& walkBoundary, int depth) {
        auto frame = std::make_unique<WalkFrame>();
        frame->folder = path;
        frame->recursive = walkRecursive;
        frame->boundary = walkBoundary;
        frame->archiveDepth = depth;
        if (!OpenFrame(*frame))
            return false;
        stack.push_back(std::move(frame));
        return true;
    };
    if (!push(folder, recursive, boundary, archiveDepth))
        return false;
    bool rootStopped = false;
    while (!stack.empty()) {
        WalkFrame& frame = *stack.back();
        if (!frame.entriesDone && frame.next < frame.entries.size()) {
            const WalkFrame::Entry& entry = frame.entries[frame.next++];
            const fs::path& entryPath = entry.path;
            const QString& name = entry.name;
            if (IsStopRequested()) {
                frame.stopped = true;
                frame.next = frame.entries.size();
                continue;
            }
            if (entry.kind == EntryKind::Special) {
                TW_DEBUG(logPrefix << "Skip special file '" << entryPath.string() << "'");
                continue;
            }
            if (entry.kind == EntryKind::Folder) {
                if (frame.recursive && visitedFolders.insert(entry.key).second)
                    push(entryPath, frame.recursive, frame.boundary, frame.archiveDepth);
                continue;
            }
            if (entry.kind == EntryKind::Unreachable) {
                // Deeper than the file system's path limit, say: nothing below can be read.
                TW_WARN(logPrefix << "Cannot reach '" << entryPath.string() << "' (" << std::strerror(entry.error)
                                  << ") - skip entry");
                CountUnusableFile(archiveContent);
                continue;
            }
            if (IsExtensionFiltered(name)) {
                ++scannedFiles;
                TW_INFO(logPrefix << "File skipped due to extension filter (file: " << entryPath.string() << ")");
                continue;
            }
            if (entry.kind == EntryKind::Outside) {
                TW_WARN(logPrefix << "Link leads outside the medium or nowhere - skip file '" << entryPath.string()
                                  << "'");
                CountUnusableFile(archiveContent);
                continue;
            }
            if (IsArchiveName(entryPath)) {
                if (frame.archiveDepth >= kMaxArchiveDepth) {
                    TW_ERROR(logPrefix << "Archive nested too deep - not unpacked: " << entryPath.string());
                    CountUnusableFile(archiveContent);
                    continue;
                }
                const fs::path archiveFolder = UnpackArchive(entryPath);
                if (archiveFolder.empty())
                    CountUnusableFile(archiveContent);
                else
                    frame.unpacked.push_back(archiveFolder);
                continue;
            }
            if (archiveContent)
                ++totalFiles;
            TW_TRACE(logPrefix << "Check file '" << entryPath.string() << "'");
            CheckFilePath(entryPath, name);
            if (++frame.handedToCheck % 20 == 0)
                UpdateScanInfo();
            continue;
        }
        if (!frame.entriesDone) {
            frame.entriesDone = true;
            if (readAhead)
                readAhead->Forget(frame.readAheadToken);
        }
        // Each archive is walked once, from its own folder, so no unpacked file is checked twice.
        if (frame.nextArchive < frame.unpacked.size() && !frame.stopped && !IsStopRequested()) {
            const fs::path archiveFolder = frame.unpacked[frame.nextArchive++];
            const bool wasArchiveContent = archiveContent;
            archiveContent = true;
            struct stat info {};
            if (::stat(archiveFolder.c_str(), &info) == 0)
                visitedFolders.insert(FileKey(info.st_dev, info.st_ino));
            // An archive is one unit: its sub-folders are walked even when the medium's are not.
            if (push(archiveFolder, true, archiveFolder, frame.archiveDepth + 1)) {
                stack.back()->restoresArchiveContent = true;
                stack.back()->savedArchiveContent = wasArchiveContent;
            } else {
                archiveContent = wasArchiveContent;
            }
            continue;
        }
        if (frame.restoresArchiveContent)
            archiveContent = frame.savedArchiveContent;
        if (stack.size() == 1)
            rootStopped = frame.stopped;
        stack.pop_back();
    }
    return !rootStopped;
}

void DcmMediaScan::CountUnusableFile(bool addToTotal)
{
    if (addToTotal)
        ++totalFiles;
    ++checkedFiles;
    ++scannedFiles;
}

bool DcmMediaScan::CheckFile(const QString& path, const QString& name)
{
    return CheckFilePath(ToPath(path), name);
}

bool DcmMediaScan::CheckFilePath(const fs::path& path, const QString& name)
{
    if (IsDicomDirName(name)) {
        ++scannedFiles;
        TW_DEBUG(logPrefix << "DICOMDIR file skipped");
        return false;
    }
    ++checkedFiles;
    QString pathText;
    if (!ToQString(path, pathText)) {
        ++scannedFiles;
        TW_WARN(logPrefix << "File check failed (file name is not UTF-8: " << path.string() << ")");
        return false;
    }
    // The quick read: done ahead by the read-ahead thread, or here.
    DcmDataset quick;
    E_TransferSyntax syntax = EXS_Unknown;
    bool read = false;
    const char* refusal = nullptr;
    switch (readAhead ? readAhead->Take(path.native(), quick, syntax, &refusal)
                      : DcmScanReadAhead::Result::NotQueued) {
    case DcmScanReadAhead::Result::Read:
        read = true;
        break;
    case DcmScanReadAhead::Result::Left:
    case DcmScanReadAhead::Result::Refused:
        break;
    case DcmScanReadAhead::Result::NotQueued:
        read = fileReader && fileReader->Read(path.c_str(), quick, syntax);
        if (!read && fileReader)
            refusal = fileReader->GetRefusal();
        break;
    }
    if (refusal != nullptr) {
        // Never handed to the toolkit: it would block on it, or read it for minutes.
        ++scannedFiles;
        TW_WARN(logPrefix << "File check failed (" << refusal << ") (file: " << path.string() << ")");
        return false;
    }
    DcmItem* dataset = &quick;
    // Declared before the file format: the toolkit may read deferred values through it.
    std::optional<DcmScanOpenedFile> opened;
    std::optional<DcmFileFormat> fileFormat;
    if (!read) {
        // Anything the quick read does not take is loaded whole, and the toolkit decides.
        opened.emplace(path.c_str());
        fileFormat.emplace();
        std::string reason;
        if (!opened->Load(*fileFormat, kMaxReadLength, false, reason)) {
            ++scannedFiles;
            TW_WARN(logPrefix << "File check failed (" << reason << ") (file: " << path.string() << ")");
            return false;
        }
        dataset = fileFormat->getDataset();
        syntax = fileFormat->getDataset()->getOriginalXfer();
    }
    OFString sopClass;
    OFString sopInstance;
    dataset->findAndGetOFString(DCM_SOPClassUID, sopClass);
    dataset->findAndGetOFString(DCM_SOPInstanceUID, sopInstance);
    if (sopClass.length() > 127)
        sopClass.erase(127);
    if (sopInstance.length() > 127)
        sopInstance.erase(127);
    while (!sopClass.empty() && sopClass.back() == ' ')
        sopClass.erase(sopClass.length() - 1);
    while (!sopInstance.empty() && sopInstance.back() == ' ')
        sopInstance.erase(sopInstance.length() - 1);
    if (sopClass.empty() || sopInstance.empty()) {
        ++scannedFiles;
        TW_WARN(logPrefix << "File check failed (missing UIDs) (file: " << path.string() << ")");
        return false;
    }
    if (sopClass.length() > 64)
        TW_WARN(logPrefix << "DICOM VIOLATION: value of SOP Class UID exceeds VR length");
    if (sopInstance.length() > 64)
        TW_WARN(logPrefix
                << "DICOM VIOLATION: value of SOP Instance UID exceeds VR length. Value will be replaced, but accepted for now");
    OFString recognition;
    if (dataset->findAndGetOFString(DCM_RETIRED_RecognitionCode, recognition).good())
        TW_WARN(logPrefix << "Old format '" << recognition << "' might not be accepted by DICOM destination");

    const bool selected = CheckIgnoreImages(dataset, QString());
    QString seriesUid;
    if (FindAndGetUnicodeString(*dataset, DCM_SeriesInstanceUID, seriesUid).bad() || seriesUid.isEmpty()) {
        TW_ERROR("Missing Series Instance UID in: " << name);
        ++scannedFiles;
        ++rejectedFiles;
        return false;
    }
    // Only a file the tree really took counts as valid: a refused one must show as an error.
    const bool added =
        parameter->content->AddFile(pathText, dataset, syntax, selected);
    ++scannedFiles;
    if (!added) {
        ++rejectedFiles; // the tree logged why
        return false;
    }
    ++validFiles;
    TW_TRACE(logPrefix << "File registered in media content structure");
    return true;
}

bool DcmMediaScan::CheckIgnoreImages(DcmItem* dataset, const QString& path)
{
    if (parameter == nullptr || parameter->configuration == nullptr)
        return false;
    if (dataset == nullptr && path.isEmpty())
        return false;
    if (!parameter->configuration->ignoreimages)
        return true;
    std::optional<DcmScanOpenedFile> opened;
    DcmFileFormat fileFormat;
    if (dataset == nullptr) {
        opened.emplace(ToPath(path).c_str());
        std::string reason;
        if (!opened->Load(fileFormat, kMaxReadLength, false, reason))
            return false;
        dataset = fileFormat.getDataset();
    }
    const DcmIgnoreImageList ignore = parameter->configuration->ignoreimagelist;
    if (ignore.GetCheckSopClasses() && ignore.CheckSopClass(dataset))
        return false;
    if (ignore.GetCheckAttributes() && ignore.CheckAttributes(dataset))
        return false;
    return true;
}

void DcmMediaScan::UpdateScanInfo()
{
    if (parameter == nullptr)
        return;
    if (parameter->status != nullptr)
        parameter->status->SetScanInfo(parameter->mediaId, totalFiles, scannedFiles, validFiles);
    tarnwick::PostMessage(parameter->mainWindow, tarnwick::WM_MEDIA_STATUS_UPDATE, 0, parameter->mediaId);
}
