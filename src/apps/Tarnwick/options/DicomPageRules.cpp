/*
 * Derives the DICOM page's choices from a station list: alias lists filtered by role and sorted
 * with the program's collator, lookups between alias and AE title, which controls each send mode
 * enables, and the station-name rules. Every function here is free and keeps no state.
 */
#include "options/DicomPageRules.h"

#include "Dicom/Settings/DcmStationList.h"

#include "Controls/XListModel.h"

#include <algorithm>
#include <cstring>

namespace tarnwick::app {

namespace {

QStringList Sorted(QStringList aliases)
{
    // As the program's lists sort: without regard to case, numbers by value.
    const QCollator collator = XListModel::TextCollator(true);
    // stable_sort keeps the list order of aliases the collator ranks equal.
    std::stable_sort(aliases.begin(), aliases.end(),
                     [&collator](const QString& a, const QString& b) { return collator.compare(a, b) < 0; });
    return aliases;
}

// Collects the aliases of stations for which take returns true, in list order, before sorting;
// duplicate aliases stay.
template <typename Predicate>
QStringList Aliases(const DcmStationList& stations, Predicate take)
{
    QStringList aliases;
    for (const DcmStation& station : stations.GetStations()) {
        if (take(station))
            aliases.append(station.GetAlias());
    }
    return Sorted(aliases);
}

} // namespace

QStringList StorageDestinations(const DcmStationList& stations)
{
    return Aliases(stations, [](const DcmStation& s) { return s.IsStorageScp(); });
}

QStringList QueryStations(const DcmStationList& stations)
{
    return Aliases(stations, [](const DcmStation& s) { return s.IsQueryScp(); });
}

QStringList WorklistStations(const DcmStationList& stations)
{
    return Aliases(stations, [](const DcmStation& s) { return s.IsWorklistScp(); });
}

QString AliasOfAeTitle(const DcmStationList& stations, const std::string& aeTitle)
{
    if (aeTitle.empty())
        return {};
    // When several stations share the AE title, the first in the list wins.
    for (const DcmStation& station : stations.GetStations()) {
        if (aeTitle == station.GetAeTitle())
            return station.GetAlias();
    }
    return {};
}

std::string AeTitleOfAlias(const DcmStationList& stations, const QString& alias)
{
    DcmStation station;
    // An empty alias fails before the lookup; on success FindByAlias fills station.
    if (alias.isEmpty() || !stations.FindByAlias(alias, station))
        return {};
    return station.GetAeTitle();
}

DicomPageEnabling ComputeDicomPageEnabling(int sendMode, bool setStationNameTicked)
{
    DicomPageEnabling e;
    // Rule-based sending uses the rules' own default destination, so the "Send all to" station
    // is chosen only for that mode.
    e.destination = sendMode == kSendAllTo;
    e.configureRules = sendMode == kSendByRules;
    e.stationName = setStationNameTicked;
    return e;
}

bool StoredSetStationName(bool ticked, const QString& stationName)
{
    return ticked && !stationName.isEmpty();
}

QRegularExpression StationNamePattern()
{
    return QRegularExpression(QStringLiteral("[^\\\\\\x00-\\x1f\\x7f]{0,16}"));
}

} // namespace tarnwick::app
