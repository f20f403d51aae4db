#pragma once
// The list logic of the stations dialog, without a widget: what Add and an edit accept, what
// an edit does to the settings that name a station (forwarding rules and default destinations
// by alias, the default query and worklist stations by AE title), what a removal leaves behind,
// and the check of the whole configuration for names of stations that do not exist.
#include "Dicom/Settings/DcmRuleList.h"
#include "Dicom/Settings/DcmStationList.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

class CLanguage;
class CTarnwickConfiguration;

namespace tarnwick::app {

// The stations with every setting that names one of them; the stations dialog takes and gives
// back all of it, so a renamed station stays the destination of its rules.
struct StationSettings {
    DcmStationList stations;     // with the default query (PACS) and worklist AE titles
    DcmRuleList rules;           // each rule and the rules' default destination name an alias
    QString defaultDestination;  // the station of the send mode "default destination"

    static StationSettings FromConfiguration(const CTarnwickConfiguration& configuration);
    void StoreInto(CTarnwickConfiguration& configuration) const;
};

// A setting that names a station.
struct StationReference {
    enum class Kind { Rule, RulesDefault, SendDefault, DefaultPacs, DefaultWorklist };
    Kind kind;
    int ruleId = 0;     // Rule: the rule's id
    int rulePlace = 0;  // Rule: its place in the rule list, from 1
    QString name;       // the alias or AE title named
};

// "forwarding rule 2", "default destination of the forwarding rules", ... from the language for
// messages; in English without one (the log).
QString DescribeReference(const StationReference& reference, const CLanguage* language = nullptr);
// One line per reference, each with the name it holds.
QString DescribeReferences(const std::vector<StationReference>& references, const CLanguage* language = nullptr);

// Every setting that names a station the list does not hold (an empty name names none).
std::vector<StationReference> DanglingStationReferences(const DcmStationList& stations, const DcmRuleList& rules,
                                                        const QString& defaultDestination);
std::vector<StationReference> DanglingStationReferences(const CTarnwickConfiguration& configuration);
// Writes one WARN line per dangling reference, beginning with context; answers them.
std::vector<StationReference> LogDanglingStationReferences(const CTarnwickConfiguration& configuration,
                                                           const QString& context);

// Whether two AE titles are the same for the duplicate checks: blanks around them and the case
// of letters do not count.
bool SameAeTitle(const QString& first, const QString& second);

enum class StationEditResult {
    Done,
    DuplicateAlias,   // another station has that alias; nothing changed
    DuplicateAeTitle, // another station has that AE title (ignoring case); nothing changed
    NoSuchStation,
};

class StationListEdit {
public:
    explicit StationListEdit(StationSettings settings) : m_settings(std::move(settings)) {}

    const StationSettings& Settings() const { return m_settings; }
    const std::vector<DcmStation>& Stations() const { return m_settings.stations.GetStations(); }

    // Whether another station than the one at except (npos: none) has the alias (exact) or the
    // AE title (ignoring case, as the station dialog checks it).
    bool AliasTaken(const QString& alias, std::size_t except = npos) const;
    bool AeTitleTaken(const QString& aeTitle, std::size_t except = npos) const;

    StationEditResult Add(const DcmStation& station);
    // Replaces the station at index, which moves to the end of the list. A duplicate alias or
    // a changed AE title that another station has is refused and the old station kept. A new alias is written into every rule and
    // default destination that named the old one; a default query or worklist station follows
    // a new AE title.
    StationEditResult Replace(std::size_t index, const DcmStation& station);

    // The settings that name the station at index.
    std::vector<StationReference> ReferencesTo(std::size_t index) const;
    // Removes the stations (any order); default query and worklist AE titles naming them are
    // cleared; rules and default destinations keep the names, which then dangle: each is
    // logged as a warning and answered.
    std::vector<StationReference> Remove(std::vector<std::size_t> indexes);
    // Removes every station; the default AE titles stay as they are. Answers and logs the
    // references left dangling.
    std::vector<StationReference> Reset();

    // The aliases of the stations offered as default query station (query role) and default
    // worklist station (worklist role), in list order, and the alias of the current default
    // (empty when none of them is it).
    QStringList PacsChoices() const;
    QStringList WorklistChoices() const;
    QString DefaultPacsAlias() const;
    QString DefaultWorklistAlias() const;
    // Makes the station with the alias the default; false when no station has it.
    bool SetDefaultPacs(const QString& alias);
    bool SetDefaultWorklist(const QString& alias);

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    std::vector<StationReference> LogLeftDangling(const QString& context) const;

    StationSettings m_settings;
};

} // namespace tarnwick::app
