/*
 * Keeps the configured stations and the two default AE titles. Adding rejects a duplicate AE title
 * or alias. Lookups copy out the first match in list order. Deleting also clears any default that
 * named the removed AE title.
 */
#include "DcmStationList.h"

#include "Dicom/Model/DcmUtilities.h"

#include <algorithm>

void DcmStationList::Assign(const DcmStationList& other)
{
    // Without this check, clearing the list would also empty the source being copied.
    if (this == &other)
        return;
    stations.clear();
    for (const DcmStation& station : other.stations)
        stations.push_back(station);
    defaultPacsAe = other.defaultPacsAe;
    defaultWorklistAe = other.defaultWorklistAe;
}

bool DcmStationList::AddStation(const DcmStation& station)
{
    for (const DcmStation& existing : stations) {
        // Wrapping the array in std::string compares contents; comparing the raw arrays would
        // compare addresses.
        if (std::string(existing.aeTitle) == station.aeTitle || existing.alias == station.alias)
            return false;
    }
    stations.push_back(station);
    return true;
}

bool DcmStationList::DeleteStation(const std::string& aeTitle)
{
    DcmStation found;
    if (!FindByAeTitle(aeTitle, found))
        return false;
    // Removal matches the whole station found first, so another entry with the same AE title but
    // different fields stays.
    std::erase_if(stations, [&found](const DcmStation& station) { return station == found; });
    if (defaultPacsAe == aeTitle)
        defaultPacsAe.clear();
    if (defaultWorklistAe == aeTitle)
        defaultWorklistAe.clear();
    return true;
}

bool DcmStationList::FindByAeTitle(const std::string& aeTitle, DcmStation& station) const
{
    for (const DcmStation& existing : stations) {
        if (aeTitle == existing.aeTitle) {
            station = existing;
            return true;
        }
    }
    return false;
}

bool DcmStationList::FindByAlias(const QString& alias, DcmStation& station) const
{
    for (const DcmStation& existing : stations) {
        if (existing.alias == alias) {
            station = existing;
            return true;
        }
    }
    return false;
}

bool DcmStationList::ExistsAeTitle(const QString& aeTitle) const
{
    const WideToChar converted(aeTitle);
    // A text that cannot be converted counts as absent.
    if (converted.Get() == nullptr)
        return false;
    DcmStation unused;
    return FindByAeTitle(converted.Get(), unused);
}
