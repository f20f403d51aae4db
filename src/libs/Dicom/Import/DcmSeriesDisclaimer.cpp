/*
 * Puts a disclaimer image in front of a series that is written to a medium. AddFirstImage chooses
 * the source instance: the front one when any instance has no number, otherwise the selected one
 * with the lowest number, chosen by InsertDisclaimerImage. SaveNewInstance loads that source and
 * makes either a blank copy with the disclaimer burned in, or a Secondary Capture. The new image
 * gets the source's number, the series' transfer syntax and a new file in the medium's private
 * temporary folder. AddWrittenImage then moves every number up by one and adds the file as a
 * selected temporary instance. Every failure is logged with the media id prefix and answers false
 * or an empty path, and leaves the series unchanged.
 */
#include "DcmSeriesDisclaimer.h"
#include "Dicom/Model/TarnwickCondition.h"

#include "Config/CTarnwickConfiguration.h"
#include "DcmBurnInImage.h"
#include "DcmMediaTransferParameter.h"
#include "Dicom/Model/DcmSeries.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Dicom/Network/DcmConverter.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcitem.h>
#include <dcmtk/dcmdata/dcsequen.h>
#include <dcmtk/dcmdata/dcuid.h>

#include <QFile>

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// "[media id]: ", in front of every message of the disclaimer series.
std::string Prefix(const DcmMediaTransferParameter& parameter)
{
    // For a mediaId of 7 this gives "[7]: ".
    return "[" + std::to_string(parameter.mediaId) + "]: ";
}

bool IsImageSopClass(const QString& uid)
{
    // The UID is compared as Latin-1 bytes with each non-null entry of the toolkit's table of
    // image SOP classes.
    const QByteArray text = uid.toLatin1();
    for (int i = 0; i < numberOfDcmImageSOPClassUIDs; ++i)
        if (dcmImageSOPClassUIDs[i] != nullptr && text == dcmImageSOPClassUIDs[i])
            return true;
    return false;
}

// A Secondary Capture is needed when the series mixes SOP classes or holds a non-image.
bool NeedsSecondaryCapture(const DcmSeries& series)
{
    // front() needs a non-empty series; AddFirstImage returns on an empty one before calling this.
    // Two CT instances answer false; a CT beside a non-image class answers true.
    const QString first = series.front()->GetSOPClassUID();
    for (const auto& instance : series) {
        const QString uid = instance->GetSOPClassUID();
        if (uid != first || !IsImageSopClass(uid))
            return true;
    }
    return false;
}

// Inserts the written image as a selected temporary instance, after every numbered image of
// the series has moved up by one so that the new image sorts first.
void AddWrittenImage(DcmSeries& series, const QString& path, DcmFileFormat& newFile, E_TransferSyntax syntax)
{
    // The existing instances are numbered up before AddInstance, so the new instance keeps the
    // number it was written with. For a source numbered 1, instances 1, 2, 3 become 2, 3, 4 and
    // the new image holds 1.
    for (const auto& instance : series)
        instance->IncrementInstanceNumber();
    series.AddInstance(path, newFile.getDataset(), syntax, true, true);
}

bool IsDroppedFromCopy(const DcmTagKey& tag)
{
    static const DcmTagKey kDropped[] = {DCM_ReferencedRawDataSequence,
                                         DCM_SourceImageSequence,
                                         DCM_ContrastBolusAdministrationRouteSequence,
                                         DCM_ContrastBolusAgentSequence,
                                         DCM_DimensionIndexSequence,
                                         DCM_DimensionOrganizationSequence,
                                         DCM_NumberOfFrames};
    // These tags are removed from every level of the blank copy by RemoveEverywhere in
    // CreateDcmFromSource.
    for (const DcmTagKey& dropped : kDropped)
        if (tag == dropped)
            return true;
    const Uint16 group = tag.getGroup();
    // Private data, functional groups, the first overlay and the display shutter attributes.
    if ((group & 1) != 0 || group == 0x5200 || group == 0x6000)
        return true;
    return group == 0x0018 && tag.getElement() >= 0x1600 && tag.getElement() <= 0x1624;
}

bool IsValidUidFileName(const std::string& uid)
{
    // The UID becomes a file name: only 1 to 64 characters of digits and dots are accepted.
    // "1.2.840.10008" passes; any slash or letter fails, so the name cannot point outside the
    // temporary folder.
    if (uid.empty() || uid.size() > 64)
        return false;
    for (char c : uid)
        if ((c < '0' || c > '9') && c != '.')
            return false;
    return true;
}

} // namespace

bool AddFirstImage(DcmSeries& series, const DcmMediaTransferParameter& parameter)
{
    const std::string prefix = Prefix(parameter);
    TW_DEBUG(prefix << "Insert first image into series as legal disclaimer (series uid = "
                    << series.GetSeriesInstanceUID() << ")");
    // The debug line is written even for an empty series, which then answers false without a new
    // image.
    if (series.empty())
        return false;

    const bool secondaryCapture = NeedsSecondaryCapture(series);

    bool unnumbered = false;
    // A single instance without a number is enough to take the path below instead of choosing by
    // number.
    for (const auto& instance : series)
        if (instance->GetInstanceNumber() == DcmInstance::kNoInstanceNumber)
            unnumbered = true;
    if (!unnumbered)
        return tarnwick::disclaimer::InsertDisclaimerImage(series, parameter, secondaryCapture);

    // An instance made without a dataset has no number to order by: the first one is the
    // source and the new image takes number 1.
    const DcmInstance& source = *series.front();
    const E_TransferSyntax syntax = source.GetTransferSyntax();
    const Sint32 number = 1;
    DcmFileFormat newFile;
    const QString path = tarnwick::disclaimer::SaveNewInstance(parameter, newFile, secondaryCapture,
                                                               source.GetFilePath(), syntax, &number);
    if (path.isEmpty())
        return false;
    AddWrittenImage(series, path, newFile, syntax);
    return true;
}

namespace tarnwick::disclaimer {

bool InsertDisclaimerImage(DcmSeries& series, const DcmMediaTransferParameter& parameter, bool secondaryCapture)
{
    const DcmInstance* source = nullptr;
    for (const auto& instance : series) {
        const Sint32 number = instance->GetInstanceNumber();
        // Only selected instances numbered from kNoInstanceNumber + 1 up to 999998 can be the
        // source; the lowest wins. For selected numbers 5, 3 and 1000000, the source is 3.
        if (!instance->IsSelected() || number < DcmInstance::kNoInstanceNumber + 1 || number >= 999999)
            continue;
        if (source == nullptr || number < source->GetInstanceNumber())
            source = instance.get();
    }

    // With no source, the path is empty and SaveNewInstanceOf fails with "No source image", so
    // this answers false.
    const QString sourcePath = source ? source->GetFilePath() : QString();
    const E_TransferSyntax syntax = source ? source->GetTransferSyntax() : EXS_Unknown;
    const Sint32 number = source ? source->GetInstanceNumber() : 0;
    DcmFileFormat newFile;
    const QString path = SaveNewInstance(parameter, newFile, secondaryCapture, sourcePath, syntax,
                                         source ? &number : nullptr);
    if (path.isEmpty())
        return false;
    AddWrittenImage(series, path, newFile, syntax);
    return true;
}

namespace {

QString SaveNewInstanceOf(const DcmMediaTransferParameter& parameter, DcmFileFormat& newFile, bool secondaryCapture,
                          const QString& source, E_TransferSyntax syntax, const Sint32* instanceNumber,
                          QString& path);

} // namespace

QString SaveNewInstance(const DcmMediaTransferParameter& parameter, DcmFileFormat& newFile, bool secondaryCapture,
                        const QString& source, E_TransferSyntax syntax, const Sint32* instanceNumber)
{
    // The source lies on the medium: a damaged one that makes the toolkit throw costs the series
    // its disclaimer image, like any other failure here, and leaves no file behind.
    QString path;
    try {
        return SaveNewInstanceOf(parameter, newFile, secondaryCapture, source, syntax, instanceNumber, path);
    } catch (const std::exception& e) {
        TW_ERROR(Prefix(parameter) << "Could not create disclaimer image from '" << source << "' (" << e.what()
                                   << ")");
    } catch (...) {
        TW_ERROR(Prefix(parameter) << "Could not create disclaimer image from '" << source
                                   << "' (unknown exception)");
    }
    if (!path.isEmpty())
        QFile::remove(path);
    return {};
}

namespace {

QString SaveNewInstanceOf(const DcmMediaTransferParameter& parameter, DcmFileFormat& newFile, bool secondaryCapture,
                          const QString& source, E_TransferSyntax syntax, const Sint32* instanceNumber,
                          QString& path)
{
    const std::string prefix = Prefix(parameter);

    DcmFileFormat sourceFile;
    // A max read length of 4096 lets the toolkit leave longer values, such as pixel data, in the
    // file until they are accessed.
    OFCondition cond = source.isEmpty()
                           ? makeOFCondition(OFM_tarnwick, 0x301, OF_error, "No source image")
                           : sourceFile.loadFile(OFFilename(QFile::encodeName(source).constData()), EXS_Unknown,
                                                 EGL_noChange, 4096, ERM_autoDetect);
    if (cond.bad()) {
        TW_ERROR(prefix << "Could not load source image '" << source << "' (" << cond.text() << ")");
        return {};
    }

    const bool made = secondaryCapture ? CreateDcmSecondaryCapture(newFile, sourceFile.getDataset(), parameter)
                                       : CreateDcmFromSource(newFile, sourceFile.getDataset(), parameter);
    if (!made)
        return {};
    DcmDataset* dataset = newFile.getDataset();

    // The Secondary Capture has native pixel data; an encapsulated syntax needs them compressed.
    const DcmXfer target(syntax);
    // Only the Secondary Capture is converted here; CreateDcmFromSource compresses its copy back
    // to the source's own syntax itself.
    if (secondaryCapture && target.isEncapsulated()) {
        DcmConverter converter(prefix.c_str(), &parameter.configuration->codecParams);
        cond = converter.ConvertDataset(dataset, &target);
        // A conversion can report success and still leave pixel data the target syntax cannot
        // hold; canWriteXfer catches that before the save.
        if (cond.good() && !dataset->canWriteXfer(syntax))
            cond = makeOFCondition(OFM_tarnwick, 0x302, OF_error, "Pixel data cannot be written in the series' transfer syntax");
        if (cond.bad()) {
            TW_ERROR(prefix << "Could not save new image (" << cond.text() << ")");
            return {};
        }
    }

    if (instanceNumber != nullptr) {
        // The source's instance number, or 1 from AddFirstImage, which AddWrittenImage then frees
        // by moving the others up.
        cond = dataset->putAndInsertString(DCM_InstanceNumber, std::to_string(*instanceNumber).c_str(), true);
        if (cond.bad()) {
            TW_ERROR(prefix << "Could not set instance number in new first image (" << cond.text() << ")");
            return {};
        }
    }

    OFString uid;
    // The SOP Instance UID names the file, so it is checked with IsValidUidFileName before any
    // file is made.
    cond = dataset->findAndGetOFStringArray(DCM_SOPInstanceUID, uid);
    if (cond.good() && !IsValidUidFileName(uid.c_str()))
        cond = makeOFCondition(OFM_tarnwick, 0x303, OF_error, "Invalid SOP Instance UID");
    if (cond.bad()) {
        TW_ERROR(prefix << "Could not get instance UID (" << cond.text() << ")");
        return {};
    }

    // A copy holding the series' patient data: made new (never an existing file taken over),
    // readable by this user alone, in the medium's private folder.
    std::string error;
    // path is set before the save, so that SaveNewInstance can remove the file if saveFile throws.
    path = GetTemporaryImagePath(parameter, uid.c_str(), &error);
    if (path.isEmpty()) {
        TW_ERROR(prefix << "Could not save new image (" << error << ")");
        return {};
    }
    // Saved in the series' syntax with explicit lengths, recalculated group lengths and a newly
    // built meta header.
    cond = newFile.saveFile(OFFilename(QFile::encodeName(path).constData()), syntax, EET_ExplicitLength,
                            EGL_recalcGL, EPD_noChange, 0, 0, EWM_createNewMeta);
    if (cond.bad()) {
        TW_ERROR(prefix << "Could not save new image (" << cond.text() << ")");
        QFile::remove(path);
        return {};
    }
    return path;
}

} // namespace

// Builds the disclaimer image from a copy of the source. It drops the tags listed in
// IsDroppedFromCopy, decompresses the copy when the source was encapsulated, and replaces the
// pixel data with one blank frame in the source's darkest value. It then burns the disclaimer in
// and compresses back to the source's original syntax. Each step that fails logs and answers
// false.
bool CreateDcmFromSource(DcmFileFormat& newFile, DcmDataset* source, const DcmMediaTransferParameter& parameter)
{
    if (source == nullptr || parameter.configuration == nullptr)
        return false;
    const std::string prefix = Prefix(parameter);
    DcmDataset* copy = newFile.getDataset();

    OFCondition cond = copy->copyFrom(*source);
    if (cond.bad()) {
        TW_ERROR(prefix << "Can not make a copy of the source image (" << cond.text() << ")");
        return false;
    }
    // The source was loaded with values over 4096 bytes left in its file; this loads all of the
    // copy's values into memory.
    copy->loadAllDataIntoMemory();

    RemoveEverywhere(*copy, IsDroppedFromCopy);

    // getOriginalXfer gives the syntax the source was read in, which is the one the finished copy
    // is compressed back to.
    const E_TransferSyntax original = source->getOriginalXfer();
    const bool encapsulated = DcmXfer(original).isEncapsulated();
    if (encapsulated) {
        DcmConverter converter(prefix.c_str(), &parameter.configuration->codecParams);
        const DcmXfer plain(EXS_LittleEndianExplicit);
        cond = converter.ConvertDataset(copy, &plain);
        if (cond.good() && !copy->canWriteXfer(EXS_LittleEndianExplicit))
            cond = makeOFCondition(OFM_tarnwick, 0x304, OF_error, "Pixel data still compressed");
        if (cond.bad()) {
            TW_ERROR(prefix << " Can not decompress disclaimer source image - skip insertion of disclaimer ("
                            << cond.text() << ")");
            return false;
        }
    }

    // The display window's values come from the source's own pixels: for a compressed source
    // those of its decompressed copy, taken before the copy is blanked.
    std::unique_ptr<DcmDataset> decompressed;
    if (encapsulated)
        decompressed = std::make_unique<DcmDataset>(*copy);
    DcmDataset* reference = decompressed ? decompressed.get() : source;

    Uint16 samples = 0, bitsAllocated = 0, rows = 0, columns = 0;
    (void)copy->findAndGetUint16(DCM_SamplesPerPixel, samples);
    (void)copy->findAndGetUint16(DCM_BitsAllocated, bitsAllocated);
    (void)copy->findAndGetUint16(DCM_Rows, rows);
    (void)copy->findAndGetUint16(DCM_Columns, columns);
    const int photometric = GetPhotometricInterpretation(copy);

    // The blank copy shows the darkest value the source itself uses.
    int32_t background = 0;
    if (photometric == 0 && samples == 3) {
        (void)copy->putAndInsertString(DCM_PhotometricInterpretation, "RGB", true);
    } else if (photometric == 2 || photometric == 3) {
        // When the background value cannot be determined, 0 is used.
        if (DcmBurnInImage::GetBackgroundValue(copy, background).bad())
            background = 0;
    }

    // For 512 columns, 512 rows and 1 sample this is 262144 values; at 16 bits allocated they need
    // 524288 bytes, which the source's pixel element must hold.
    const std::size_t count = std::size_t(columns) * rows * (samples == 0 ? 1 : samples);
    // Rows, columns and samples come from the medium: a blank frame larger than the pixel data
    // the source really holds is not made (it could be gigabytes for a damaged header).
    const std::size_t valueBytes = bitsAllocated > 8 ? 2 : 1;
    DcmElement* sourcePixels = nullptr;
    if (copy->findAndGetElement(DCM_PixelData, sourcePixels).bad() || sourcePixels == nullptr || count == 0 ||
        count * valueBytes > sourcePixels->getLength()) {
        TW_ERROR(prefix << "Can not make a copy of the source image (pixel data do not match the image attributes)");
        return false;
    }
    // An 8-bit frame keeps only the low byte of the background: a value of 300 becomes 44.
    if (bitsAllocated > 8) {
        std::vector<Uint16> pixels(count, static_cast<Uint16>(background));
        cond = copy->putAndInsertUint16Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(count), true);
    } else {
        std::vector<Uint8> pixels(count, static_cast<Uint8>(background & 0xff));
        cond = copy->putAndInsertUint8Array(DCM_PixelData, pixels.data(), static_cast<unsigned long>(count), true);
    }
    if (cond.bad()) {
        TW_ERROR(prefix << "Can not make a copy of the source image (" << cond.text() << ")");
        return false;
    }

    // The blank copy is drawn on, while the reference (the source or its decompressed copy)
    // supplies the values the disclaimer is shown with.
    if (!BurnInDisclaimer(copy, reference, parameter.configuration, parameter.mediaId))
        return false;

    if (encapsulated) {
        DcmConverter converter(prefix.c_str(), &parameter.configuration->codecParams);
        const DcmXfer target(original);
        cond = converter.ConvertDataset(copy, &target);
        // As with decompression, a successful conversion is checked again for whether the original
        // syntax can really be written.
        if (cond.good() && !copy->canWriteXfer(original))
            cond = makeOFCondition(OFM_tarnwick, 0x305, OF_error, "Pixel data cannot be written in the source's transfer syntax");
        if (cond.bad()) {
            TW_ERROR(prefix << " Can not compress disclaimer image - skip insertion of disclaimer (" << cond.text()
                            << ")");
            return false;
        }
    }
    return true;
}

// Builds a new Secondary Capture holding only the copied patient, study and series attributes, the
// character set and a new instance UID. DcmBurnInImage then creates its pixel data from the
// configured disclaimer bitmap.
bool CreateDcmSecondaryCapture(DcmFileFormat& newFile, DcmDataset* source, const DcmMediaTransferParameter& parameter)
{
    if (source == nullptr || parameter.configuration == nullptr)
        return false;
    const std::string prefix = Prefix(parameter);
    DcmDataset* dataset = newFile.getDataset();

    // The names are copied as encoded: their character set goes with them.
    OFString charset;
    if (source->findAndGetOFStringArray(DCM_SpecificCharacterSet, charset).good() && !charset.empty())
        (void)dataset->putAndInsertOFStringArray(DCM_SpecificCharacterSet, charset, true);

    static const DcmTagKey kCopied[] = {DCM_PatientName,      DCM_PatientID,         DCM_PatientBirthDate,
                                        DCM_PatientSex,       DCM_StudyInstanceUID,  DCM_StudyDate,
                                        DCM_StudyTime,        DCM_ReferringPhysicianName, DCM_StudyID,
                                        DCM_StudyDescription, DCM_SeriesInstanceUID, DCM_Modality};
    for (const DcmTagKey& tag : kCopied) {
        OFString value;
        // An attribute the source lacks is written empty rather than left out.
        if (source->findAndGetOFString(tag, value).bad())
            value.clear();
        (void)dataset->putAndInsertOFStringArray(tag, value, true);
    }

    (void)dataset->putAndInsertString(DCM_ConversionType, "SYN", true);
    (void)dataset->putAndInsertString(DCM_ImageType, "DERIVED\\SECONDARY", true);
    (void)dataset->putAndInsertString(DCM_SOPClassUID, UID_SecondaryCaptureImageStorage, true);
    (void)dataset->putAndInsertString(DCM_SOPInstanceUID, GenerateUid().c_str(), true);

    DcmBurnInImage burnIn;
    burnIn.SetDataset(dataset);
    burnIn.SetBitmapPath(parameter.configuration->disclaimerimagefilepath);
    const OFCondition cond = burnIn.CreateImage();
    if (cond.bad()) {
        TW_ERROR(prefix << "BurnInImage failed (" << cond.text() << ")");
        return false;
    }
    return true;
}

QString GetTemporaryImagePath(const DcmMediaTransferParameter& parameter, const std::string& uid, std::string* error)
{
    // The private folder is made on first use and kept in parameter.temporaryFolder, so later
    // images of the same medium go into the same folder; a folder that was not created is
    // replaced.
    if (!parameter.temporaryFolder || !parameter.temporaryFolder->IsCreated()) {
        auto folder = std::make_shared<tarnwick::PrivateTempFolder>();
        if (!folder->Create("disclaimer", error))
            return {};
        parameter.temporaryFolder = std::move(folder);
    }
    // CreateFile makes the file itself, so a failure here leaves no path, and errno's text goes
    // into error.
    const int fd = parameter.temporaryFolder->CreateFile(uid);
    if (fd < 0) {
        if (error != nullptr)
            *error = "cannot create " + (parameter.temporaryFolder->Path() / uid).string() + " (" +
                     std::strerror(errno) + ")";
        return {};
    }
    ::close(fd);
    return QFile::decodeName((parameter.temporaryFolder->Path() / uid).string().c_str());
}

} // namespace tarnwick::disclaimer
