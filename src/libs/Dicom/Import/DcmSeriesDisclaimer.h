#pragma once
// The legal disclaimer as a new first image of a series: the disclaimer bitmap burned into a
// blank copy of one of the series' images or, when the series does not allow such a copy, a
// Secondary Capture image of the bitmap alone. The image is written under the temporary folder
// and added to the series as a selected temporary instance that sorts first.
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcxfer.h>

#include <QString>

#include <string>

class DcmDataset;
class DcmFileFormat;
class DcmSeries;
struct DcmMediaTransferParameter;

// Inserts the disclaimer image into the series. False, with the reason logged, when no image
// could be made; a series without instances gets none (also false).
bool AddFirstImage(DcmSeries& series, const DcmMediaTransferParameter& parameter);

namespace tarnwick::disclaimer {

// The usual case of AddFirstImage: the selected instance with the lowest Instance Number is
// the source, the new image takes over its number.
bool InsertDisclaimerImage(DcmSeries& series, const DcmMediaTransferParameter& parameter, bool secondaryCapture);

// Builds the new image into newFile from the source file and writes it in the given syntax;
// instanceNumber (may be null) becomes its (0020,0013). The written path, empty on failure.
QString SaveNewInstance(const DcmMediaTransferParameter& parameter, DcmFileFormat& newFile, bool secondaryCapture,
                        const QString& source, E_TransferSyntax syntax, const Sint32* instanceNumber);

// A blank copy of the source image with the bitmap burned in.
bool CreateDcmFromSource(DcmFileFormat& newFile, DcmDataset* source, const DcmMediaTransferParameter& parameter);

// A Secondary Capture image of the bitmap with the source's patient, study and series.
bool CreateDcmSecondaryCapture(DcmFileFormat& newFile, DcmDataset* source,
                               const DcmMediaTransferParameter& parameter);

// A new, empty file named after the UID in the medium's private temporary folder (made on
// first use), created exclusively with mode 0600; its path, or empty with error set.
QString GetTemporaryImagePath(const DcmMediaTransferParameter& parameter, const std::string& uid,
                              std::string* error = nullptr);

} // namespace tarnwick::disclaimer
