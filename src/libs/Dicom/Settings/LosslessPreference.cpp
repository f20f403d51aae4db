/*
 * Walks the stations in list order and rewrites the two lossy preferred syntaxes in place. It
 * collects the indexes it changed, in ascending order, for the caller.
 */
#include "LosslessPreference.h"

#include <dcmtk/dcmdata/dcxfer.h>

std::vector<size_t> ReplaceLossyPreferredSyntaxes(DcmStationList& stations)
{
    std::vector<size_t> changed;
    std::vector<DcmStation>& list = stations.GetStations();
    for (size_t index = 0; index < list.size(); ++index) {
        DcmStation& station = list[index];
        // Stays -1 for every other syntax, including -1 itself ("keep own syntax"), so those
        // stations are skipped unchanged.
        int lossless = -1;
        if (station.GetTransferSyntax() == EXS_JPEGProcess1)
            lossless = EXS_JPEGProcess14SV1;
        else if (station.GetTransferSyntax() == EXS_JPEG2000)
            lossless = EXS_JPEG2000LosslessOnly;
        if (lossless < 0)
            continue;
        station.SetTransferSyntax(lossless);
        changed.push_back(index);
    }
    return changed;
}
