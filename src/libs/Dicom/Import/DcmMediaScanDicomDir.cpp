// The DICOMDIR side of the media scan: the content tree built from the directory records.
#include "DcmMediaScan.h"

#include "DcmScanFileReader.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUnicodeItem.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcdicdir.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcmetinf.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <sys/stat.h>

#include <exception>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A name as an ISO 9660 disc may show it: letter case ignored, version ";1" and a bare
// trailing dot dropped.
std::string NormalisedName(const std::string& name)
{
    std::string result = name;
    const size_t semicolon = result.rfind(';');
    if (semicolon != std::string::npos &&
        result.find_first_not_of("0123456789", semicolon + 1) == std::string::npos)
        result.erase(semicolon);
    if (!result.empty() && result.back() == '.')
        result.pop_back();
    for (char& c : result)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return result;
}

QString Utf8(const fs::path& path)
{
    return QString::fromUtf8(path.native().data(), static_cast<qsizetype>(path.native().size()));
}

// The records one level below record, in order, gathered in one walk: getSub(i) walks the list
// again for each i, the square of the count for a series of 40,000 images.
std::vector<DcmDirectoryRecord*> SubRecords(DcmDirectoryRecord& record)
{
    std::vector<DcmDirectoryRecord*> records;
    records.reserve(record.cardSub());
    for (DcmDirectoryRecord* sub = record.nextSub(nullptr); sub != nullptr; sub = record.nextSub(sub))
        records.push_back(sub);
    return records;
}

bool IsWithin(const fs::path& path, const fs::path& boundary)
{
    auto p = path.begin();
    for (auto b = boundary.begin(); b != boundary.end(); ++b, ++p) {
        if (b->empty())
            continue;
        if (p == path.end() || *p != *b)
            return false;
    }
    return true;
}

// The transfer syntax written in the file's own meta header; unknown without one.
E_TransferSyntax FileTransferSyntax(const fs::path& file)
{
    DcmScanOpenedFile opened(file.c_str());
    DcmFileFormat fileFormat;
    std::string reason;
    if (!opened.Load(fileFormat, 0, true, reason))
        return EXS_Unknown;
    OFString uid;
    if (fileFormat.getMetaInfo()->findAndGetOFString(DCM_TransferSyntaxUID, uid).bad() || uid.empty())
        return EXS_Unknown;
    return DcmXfer(uid.c_str()).getXfer();
}

} // namespace

fs::path DcmMediaScan::FindIgnoringCase(const fs::path& folder, const std::string& name)
{
    std::error_code ec;
    fs::path exact = folder / name;
    if (fs::exists(fs::symlink_status(exact, ec)))
        return exact;
    auto listing = folderListings.find(folder.native());
    if (listing == folderListings.end()) {
        std::map<std::string, std::string> names;
        for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
            names.emplace(NormalisedName(it->path().filename().native()), it->path().filename().native());
        listing = folderListings.emplace(folder.native(), std::move(names)).first;
    }
    const auto found = listing->second.find(NormalisedName(name));
    return found == listing->second.end() ? fs::path() : folder / found->second;
}

fs::path DcmMediaScan::ResolveFileId(const fs::path& root, const std::vector<std::string>& components, bool& unsafe)
{
    unsafe = false;
    for (const std::string& component : components)
        if (component.empty() || component == "." || component == ".." ||
            component.find('/') != std::string::npos || component.find('\0') != std::string::npos) {
            unsafe = true;
            return {};
        }
    fs::path current = root;
    for (const std::string& component : components) {
        current = FindIgnoringCase(current, component);
        if (current.empty())
            return {};
    }
    // A link on the medium may not lead off it.
    std::error_code ec;
    const fs::path canonicalRoot = fs::canonical(root, ec);
    const fs::path target = fs::canonical(current, ec);
    if (ec || !IsWithin(target, canonicalRoot)) {
        if (!ec)
            unsafe = true;
        return {};
    }
    return current;
}

bool DcmMediaScan::ScanDicomDirFile(const QString& dicomdirPath)
{
    // A damaged record can make the toolkit throw while the records are read or looked at.
    try {
        return ReadDicomDir(dicomdirPath);
    } catch (const std::exception& e) {
        TW_ERROR(logPrefix << "Cannot load DICOMDIR (damaged file: " << e.what() << ")");
    } catch (...) {
        TW_ERROR(logPrefix << "Cannot load DICOMDIR (damaged file)");
    }
    return false;
}

bool DcmMediaScan::ReadDicomDir(const QString& dicomdirPath)
{
    const QByteArray narrow = dicomdirPath.toUtf8();
    TW_DEBUG(logPrefix << "Scan DICOMDIR '" << dicomdirPath << "'");
    {
        // The toolkit reads every record, and some damage makes it throw out of its load,
        // leaving what it had built unfreed. So the DICOMDIR reaches it only when the scan's own
        // reader has followed all of it (a DICOMDIR is a little endian Part 10 file) and found
        // nothing the toolkit cannot take; else the folder walk takes the medium.
        DcmScanFileReader check({});
        DcmDataset nothing;
        E_TransferSyntax syntax = EXS_Unknown;
        if (!check.Read(narrow.constData(), nothing, syntax)) {
            TW_ERROR(logPrefix << "Cannot load DICOMDIR ("
                               << (check.GetRefusal() != nullptr ? check.GetRefusal()
                                                                 : "not a DICOMDIR the scan can read")
                               << ")");
            return false;
        }
    }
    DcmScanOpenedFile opened(narrow.constData());
    {
        // The toolkit's directory class replaces a file it cannot read by an empty directory
        // without telling; a plain load tells.
        DcmFileFormat probe;
        std::string reason;
        if (!opened.Load(probe, DCM_MaxReadLength, false, reason)) {
            TW_ERROR(logPrefix << "Cannot load DICOMDIR (" << reason << ")");
            return false;
        }
    }
    DcmDicomDir dicomdir(OFFilename(opened.GetToolkitName().c_str()));
    if (dicomdir.error().bad()) {
        TW_ERROR(logPrefix << "Cannot load DICOMDIR (" << dicomdir.error().text() << ")");
        return false;
    }
    DcmDirectoryRecord& root = dicomdir.getRootRecord();

    TW_DEBUG(logPrefix << "Count instances in DICOMDIR");
    for (DcmDirectoryRecord* patient : SubRecords(root)) {
        for (DcmDirectoryRecord* study : SubRecords(*patient)) {
            for (DcmDirectoryRecord* series : SubRecords(*study)) {
                if (IsStopRequested())
                    break;
                for (unsigned long i = 0; i < series->cardSub(); ++i) {
                    if (IsStopRequested())
                        break;
                    ++totalFiles;
                }
            }
        }
    }
    UpdateScanInfo();
    if (totalFiles == 0) {
        TW_WARN(logPrefix << "No instances found in DICOMDIR");
        return false;
    }

    const fs::path mediaRoot(parameter->mediaPath.toUtf8().toStdString());
    struct stat dicomdirInfo {};
    const bool dicomdirKnown = ::fstat(opened.GetDescriptor(), &dicomdirInfo) == 0;
    // Into the medium's tree only once the records named files of the medium at all.
    std::vector<std::unique_ptr<DcmPatient>> patients;
    const tarnwick::ContentOptionsPtr& options = parameter->content->GetSharedOptions();
    for (DcmDirectoryRecord* patientRecord : SubRecords(root)) {
        if (IsStopRequested())
            break;
        auto patient = std::make_unique<DcmPatient>(options, patientRecord, true);
        for (DcmDirectoryRecord* studyRecord : SubRecords(*patientRecord)) {
            auto study = std::make_unique<DcmStudy>(options, studyRecord, true);
            for (DcmDirectoryRecord* seriesRecord : SubRecords(*studyRecord)) {
                auto series = std::make_unique<DcmSeries>(options, seriesRecord, true);
                for (DcmDirectoryRecord* record : SubRecords(*seriesRecord)) {
                    if (IsStopRequested())
                        break;
                    ++checkedFiles;
                    QString instanceUid;
                    QString classUid;
                    if (FindAndGetUnicodeString(*record, DCM_ReferencedSOPInstanceUIDInFile, instanceUid).bad() ||
                        FindAndGetUnicodeString(*record, DCM_ReferencedSOPClassUIDInFile, classUid).bad())
                        TW_WARN(logPrefix << "SOP class (or instance) UID missing in DICOMDIR entry - accept for now");

                    OFString fileId;
                    record->findAndGetOFStringArray(DCM_ReferencedFileID, fileId);
                    const QString trimmed = QString::fromUtf8(fileId.c_str()).trimmed();
                    if (trimmed.isEmpty()) {
                        TW_ERROR(logPrefix << "Invalid or missing file reference in DICOMDIR entry - ignore file");
                        continue;
                    }
                    QString relative = trimmed;
                    if (relative.startsWith(u'\\'))
                        relative.remove(0, 1);
                    std::vector<std::string> components;
                    for (const QString& part : relative.split(u'\\'))
                        components.push_back(part.toUtf8().toStdString());
                    bool unsafe = false;
                    const fs::path file = ResolveFileId(mediaRoot, components, unsafe);
                    if (unsafe) {
                        // Only files of the medium itself are ever read.
                        TW_ERROR(logPrefix << "Unsafe file reference in DICOMDIR entry - ignore file: " << trimmed);
                        ++scannedFiles;
                        continue;
                    }
                    struct stat info {};
                    if (file.empty() || ::stat(file.c_str(), &info) != 0) {
                        TW_ERROR(logPrefix << "File " << Utf8(mediaRoot / relative.replace(u'\\', u'/').toStdString())
                                           << " does not exist - skip file");
                        ++scannedFiles;
                        continue;
                    }
                    // As the folder walk: the directory file itself is no image, a folder is
                    // no file, and nothing else but a regular file is ever opened.
                    if (NormalisedName(file.filename().native()) == "DICOMDIR" ||
                        (dicomdirKnown && info.st_dev == dicomdirInfo.st_dev && info.st_ino == dicomdirInfo.st_ino)) {
                        --checkedFiles;
                        ++scannedFiles;
                        TW_DEBUG(logPrefix << "DICOMDIR file skipped");
                        continue;
                    }
                    if (S_ISDIR(info.st_mode)) {
                        TW_ERROR(logPrefix << "Folder named as a file in DICOMDIR entry - skip file: " << Utf8(file));
                        ++scannedFiles;
                        continue;
                    }
                    if (!S_ISREG(info.st_mode)) {
                        TW_ERROR(logPrefix << "Skip special file '" << file.string() << "'");
                        ++scannedFiles;
                        continue;
                    }
                    OFString syntaxUid;
                    E_TransferSyntax syntax = EXS_Unknown;
                    if (record->findAndGetOFString(DCM_ReferencedTransferSyntaxUIDInFile, syntaxUid).good() &&
                        !syntaxUid.empty())
                        syntax = DcmXfer(syntaxUid.c_str()).getXfer();
                    else
                        syntax = FileTransferSyntax(file); // the record may leave it out
                    const QString filePath = Utf8(file);
                    const bool selected = CheckIgnoreImages(nullptr, filePath);
                    series->push_back(
                        std::make_unique<DcmInstance>(options, filePath, record, syntax, selected, false));
                    series->back()->SetSOPInstanceUID(instanceUid);
                    series->back()->SetSOPClassUID(classUid);
                    ++scannedFiles;
                    ++validFiles;
                    TW_TRACE(logPrefix << "File registered in media content structure");
                    if (scannedFiles % 10 == 0)
                        UpdateScanInfo();
                }
                study->push_back(std::move(series));
            }
            patient->push_back(std::move(study));
        }
        patients.push_back(std::move(patient));
    }
    if (validFiles == 0 && !IsStopRequested()) {
        TW_WARN(logPrefix << "DICOMDIR names no file of the medium");
        return false;
    }
    for (auto& patient : patients)
        parameter->content->patients.push_back(std::move(patient));
    return true;
}
