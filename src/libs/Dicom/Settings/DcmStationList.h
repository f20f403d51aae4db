#pragma once
// The configured stations with the AE titles of the default query and worklist stations.
#include "DcmStation.h"

#include <QString>
#include <string>
#include <vector>

class DcmStationList {
public:
    DcmStationList() = default;
    DcmStationList(const DcmStationList& other) { Assign(other); }
    DcmStationList& operator=(const DcmStationList& other)
    {
        Assign(other);
        return *this;
    }

    void Assign(const DcmStationList& other);

    // Appends a copy unless a station has the same AE title (byte for byte) or the same
    // alias (exact); false then, and nothing changes.
    bool AddStation(const DcmStation& station);
    // Removes every station equal to the first one with that AE title and clears a default
    // AE title that names it; false when no station has the AE title.
    bool DeleteStation(const std::string& aeTitle);

    bool FindByAeTitle(const std::string& aeTitle, DcmStation& station) const;
    bool FindByAlias(const QString& alias, DcmStation& station) const;
    bool GetStationByAeTitle(const std::string& aeTitle, DcmStation& station) const
    {
        return FindByAeTitle(aeTitle, station);
    }
    bool GetStationByAlias(const QString& alias, DcmStation& station) const
    {
        return FindByAlias(alias, station);
    }
    bool ExistsAeTitle(const QString& aeTitle) const;

    const std::vector<DcmStation>& GetStations() const { return stations; }
    std::vector<DcmStation>& GetStations() { return stations; }
    size_t GetCount() const { return stations.size(); }

    const std::string& GetDefaultPacsAe() const { return defaultPacsAe; }
    void SetDefaultPacsAe(const std::string& value) { defaultPacsAe = value; }
    const std::string& GetDefaultWorklistAe() const { return defaultWorklistAe; }
    void SetDefaultWorklistAe(const std::string& value) { defaultWorklistAe = value; }

    std::vector<DcmStation> stations;
    std::string defaultPacsAe;
    std::string defaultWorklistAe;
};
