#include "DcmSeriesDisclaimer.h"

#include "DcmMediaTransferParameter.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcfilefo.h>

// Not written yet: no disclaimer image is made.
bool AddFirstImage(DcmSeries&, const DcmMediaTransferParameter& parameter)
{
    TW_ERROR("[" << parameter.mediaId << "]: legal disclaimer image not available");
    return false;
}

namespace tarnwick::disclaimer {

bool InsertDisclaimerImage(DcmSeries&, const DcmMediaTransferParameter&, bool) { return false; }

QString SaveNewInstance(const DcmMediaTransferParameter&, DcmFileFormat&, bool, const QString&, E_TransferSyntax,
                        const Sint32*)
{
    return {};
}

bool CreateDcmFromSource(DcmFileFormat&, DcmDataset*, const DcmMediaTransferParameter&) { return false; }

bool CreateDcmSecondaryCapture(DcmFileFormat&, DcmDataset*, const DcmMediaTransferParameter&) { return false; }

QString GetTemporaryImagePath(const std::string&) { return {}; }

} // namespace tarnwick::disclaimer
