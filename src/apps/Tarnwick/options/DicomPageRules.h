#pragma once
// What the DICOM page decides, apart from its widgets: which stations each choice offers, which
// controls each send mode enables, and the values it stores.
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <string>

class DcmStationList;

namespace tarnwick::app {

// The send-mode radios, in their order; -1: none chosen (a fresh configuration).
enum DicomSendMode { kSendAllTo = 0, kSendPrompt = 1, kSendByRules = 2 };

// The stations a choice offers, as aliases in the order the lists show them (without regard to
// case, numbers in order). "Send all to" sends with C-STORE, so it offers the stations with the
// storage role; the default PACS is the station queried for studies (query role); the default
// worklist the one asked for the worklist (worklist role).
QStringList StorageDestinations(const DcmStationList& stations);
QStringList QueryStations(const DcmStationList& stations);
QStringList WorklistStations(const DcmStationList& stations);

// The alias of the station whose AE title is aeTitle (byte for byte); empty when none has it.
QString AliasOfAeTitle(const DcmStationList& stations, const std::string& aeTitle);
// The AE title of the station named alias; empty when no station has that alias.
std::string AeTitleOfAlias(const DcmStationList& stations, const QString& alias);

struct DicomPageEnabling {
    bool destination = false; // the "Send all to" station
    bool configureRules = false;
    bool stationName = false;
};
DicomPageEnabling ComputeDicomPageEnabling(int sendMode, bool setStationNameTicked);

// Worklist queries carry the station name only when the box is ticked and a name is given.
bool StoredSetStationName(bool ticked, const QString& stationName);

// Scheduled Station Name is a short string: at most 16 characters, no backslash and no control
// character.
QRegularExpression StationNamePattern();

} // namespace tarnwick::app
