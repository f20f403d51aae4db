/*
 * Keeps the station list and every setting that names a station consistent while the stations
 * dialog edits them. A StationListEdit works on a copy of StationSettings taken with
 * FromConfiguration and written back with StoreInto; Add, Replace, Remove and Reset change only
 * that copy. Rules and default destinations name a station by exact alias, the default query and
 * worklist stations by exact AE title. Replace carries a new alias or title into those settings,
 * Remove clears only the AE-title defaults, and the dangling check lists, and logs as warnings,
 * whatever still names a station that is gone.
 */
#include "StationListEdit.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/Language.h"
#include "Tools/TarnwickLog.h"

#include <algorithm>

namespace tarnwick::app {

namespace {

// Turns a station's AE title into a QString without surrounding blanks, so it can be compared with
// text from the dialog; for example "PACS1 " becomes "PACS1".
QString AeText(const char* aeTitle)
{
    return QString::fromLatin1(aeTitle).trimmed();
}

// Exact, case-sensitive comparison, the way rules and default destinations are matched.
bool HasAlias(const DcmStationList& stations, const QString& alias)
{
    return std::any_of(stations.GetStations().begin(), stations.GetStations().end(),
                       [&](const DcmStation& station) { return station.GetAlias() == alias; });
}

// Exact comparison without trimming or case folding, unlike SameAeTitle: a default "pacs" is not
// held by a station titled "PACS".
bool HasAeTitle(const DcmStationList& stations, const std::string& aeTitle)
{
    return std::any_of(stations.GetStations().begin(), stations.GetStations().end(),
                       [&](const DcmStation& station) { return aeTitle == station.GetAeTitle(); });
}

} // namespace

// The three members are copied, so edits leave the configuration untouched until StoreInto.
StationSettings StationSettings::FromConfiguration(const CTarnwickConfiguration& configuration)
{
    return {configuration.stationlist, configuration.rulelist, configuration.defaultdestination};
}

// All three parts are written together, so a rename that Replace carried into the rules reaches
// the configuration along with the station itself.
void StationSettings::StoreInto(CTarnwickConfiguration& configuration) const
{
    configuration.stationlist = stations;
    configuration.rulelist = rules;
    configuration.defaultdestination = defaultDestination;
}

QString DescribeReference(const StationReference& reference, const CLanguage* language)
{
    // Uses the translated text of the key when a language is given, otherwise the English
    // fallback; the log calls this without a language.
    const auto text = [language](const char* key, const char* english) {
        return language ? language->GetText(QLatin1String(key)) : QString::fromLatin1(english);
    };
    switch (reference.kind) {
    case StationReference::Kind::Rule:
        // Only this text has a %1, filled with the rule's place counted from 1, e.g. "forwarding
        // rule 2".
        return text("page4_stations_ref_rule", "forwarding rule %1").arg(reference.rulePlace);
    case StationReference::Kind::RulesDefault:
        return text("page4_stations_ref_rulesdefault", "default destination of the forwarding rules");
    case StationReference::Kind::SendDefault:
        return text("page4_stations_ref_senddefault", "default destination");
    case StationReference::Kind::DefaultPacs:
        return text("page4_stations_ref_defaultpacs", "default PACS (AE title)");
    case StationReference::Kind::DefaultWorklist:
        return text("page4_stations_ref_defaultworklist", "default worklist (AE title)");
    }
    // Reached only when kind holds a value none of the cases list; gives an empty text.
    return {};
}

// Each line is the description, a colon and the quoted name, e.g. forwarding rule 2: "CT1"; no
// references give an empty string.
QString DescribeReferences(const std::vector<StationReference>& references, const CLanguage* language)
{
    QStringList lines;
    for (const StationReference& reference : references)
        lines << DescribeReference(reference, language) + QStringLiteral(": \"") + reference.name + QLatin1Char('"');
    return lines.join(QLatin1Char('\n'));
}

// Order of the result: rules in list order, then the rules' default, the send default, the default
// PACS and the default worklist; empty names are skipped because they name no station.
std::vector<StationReference> DanglingStationReferences(const DcmStationList& stations, const DcmRuleList& rules,
                                                        const QString& defaultDestination)
{
    std::vector<StationReference> dangling;
    int place = 0;
    for (const DcmRule& rule : rules.GetRules()) {
        // Counted for every rule, including those without a destination, so the place matches the
        // rule's position in the list, from 1.
        ++place;
        if (!rule.GetDestination().isEmpty() && !HasAlias(stations, rule.GetDestination()))
            dangling.push_back({StationReference::Kind::Rule, rule.GetId(), place, rule.GetDestination()});
    }
    if (!rules.GetDefaultDestination().isEmpty() && !HasAlias(stations, rules.GetDefaultDestination()))
        dangling.push_back({StationReference::Kind::RulesDefault, 0, 0, rules.GetDefaultDestination()});
    if (!defaultDestination.isEmpty() && !HasAlias(stations, defaultDestination))
        dangling.push_back({StationReference::Kind::SendDefault, 0, 0, defaultDestination});
    // The default AE titles are checked by exact comparison against the stations' titles.
    if (!stations.GetDefaultPacsAe().empty() && !HasAeTitle(stations, stations.GetDefaultPacsAe()))
        dangling.push_back({StationReference::Kind::DefaultPacs, 0, 0,
                            QString::fromLatin1(stations.GetDefaultPacsAe())});
    if (!stations.GetDefaultWorklistAe().empty() && !HasAeTitle(stations, stations.GetDefaultWorklistAe()))
        dangling.push_back({StationReference::Kind::DefaultWorklist, 0, 0,
                            QString::fromLatin1(stations.GetDefaultWorklistAe())});
    return dangling;
}

std::vector<StationReference> DanglingStationReferences(const CTarnwickConfiguration& configuration)
{
    return DanglingStationReferences(configuration.stationlist, configuration.rulelist,
                                     configuration.defaultdestination);
}

// Passes no language, so the log is always in English; one warning per reference.
static void LogReferences(const std::vector<StationReference>& references, const QString& context)
{
    for (const StationReference& reference : references)
        TW_WARN(context.toStdString() << ": the " << DescribeReference(reference).toStdString()
                                      << " names the station \"" << reference.name.toStdString()
                                      << "\", which does not exist");
}

std::vector<StationReference> LogDanglingStationReferences(const CTarnwickConfiguration& configuration,
                                                           const QString& context)
{
    const std::vector<StationReference> dangling = DanglingStationReferences(configuration);
    LogReferences(dangling, context);
    return dangling;
}

// Exact alias comparison; skipping except lets an edited station keep its own alias. npos equals
// no valid index, so it skips nothing.
bool StationListEdit::AliasTaken(const QString& alias, std::size_t except) const
{
    const auto& stations = Stations();
    for (std::size_t i = 0; i < stations.size(); ++i)
        if (i != except && stations[i].GetAlias() == alias)
            return true;
    return false;
}

bool SameAeTitle(const QString& first, const QString& second)
{
    // For example " pacs" and "PACS" compare equal.
    return first.trimmed().compare(second.trimmed(), Qt::CaseInsensitive) == 0;
}

bool StationListEdit::AeTitleTaken(const QString& aeTitle, std::size_t except) const
{
    const auto& stations = Stations();
    for (std::size_t i = 0; i < stations.size(); ++i)
        if (i != except && SameAeTitle(AeText(stations[i].GetAeTitle()), aeTitle))
            return true;
    return false;
}

// Alias first, then AE title; if AddStation itself refuses, that is also answered as
// DuplicateAeTitle and nothing was added.
StationEditResult StationListEdit::Add(const DcmStation& station)
{
    if (AliasTaken(station.GetAlias()))
        return StationEditResult::DuplicateAlias;
    if (AeTitleTaken(AeText(station.GetAeTitle())))
        return StationEditResult::DuplicateAeTitle;
    if (!m_settings.stations.AddStation(station))
        return StationEditResult::DuplicateAeTitle;
    return StationEditResult::Done;
}

StationEditResult StationListEdit::Replace(std::size_t index, const DcmStation& station)
{
    auto& stations = m_settings.stations.GetStations();
    // Checked before anything else, so an invalid index changes nothing.
    if (index >= stations.size())
        return StationEditResult::NoSuchStation;
    if (AliasTaken(station.GetAlias(), index))
        return StationEditResult::DuplicateAlias;
    // A copy, because the erase below destroys the element while its old alias and AE title are
    // still needed.
    const DcmStation before = stations[index];
    // A title kept (in any case) is not checked: a file may hold two stations whose titles differ
    // only in case, and each must stay editable.
    const QString aeTitle = AeText(station.GetAeTitle());
    // Example: a station titled "ct" saved as "CT" skips the check; saved as "MR" while another
    // station has "mr", it is refused and nothing changed.
    if (!SameAeTitle(aeTitle, AeText(before.GetAeTitle())) && AeTitleTaken(aeTitle, index))
        return StationEditResult::DuplicateAeTitle;

    // The edited station moves to the end, so every station after it shifts down by one; an index
    // taken before no longer points to the same station.
    stations.erase(stations.begin() + static_cast<long>(index));
    stations.push_back(station);

    // The defaults name AE titles, the rules and default destinations aliases.
    const std::string oldAe = before.GetAeTitle();
    // The old title must be non-empty: otherwise an unset default (empty) would match and be set
    // to the new title.
    if (!oldAe.empty() && m_settings.stations.GetDefaultPacsAe() == oldAe)
        m_settings.stations.SetDefaultPacsAe(station.GetAeTitle());
    if (!oldAe.empty() && m_settings.stations.GetDefaultWorklistAe() == oldAe)
        m_settings.stations.SetDefaultWorklistAe(station.GetAeTitle());
    const QString& oldAlias = before.GetAlias();
    const QString& newAlias = station.GetAlias();
    // Every rule, the rules' default and the send default that named the old alias exactly now
    // name the new one; with the alias unchanged nothing is rewritten.
    if (oldAlias != newAlias) {
        for (DcmRule& rule : m_settings.rules.rules)
            if (rule.GetDestination() == oldAlias)
                rule.SetDestination(newAlias);
        if (m_settings.rules.GetDefaultDestination() == oldAlias)
            m_settings.rules.SetDefaultDestination(newAlias);
        if (m_settings.defaultDestination == oldAlias)
            m_settings.defaultDestination = newAlias;
    }
    return StationEditResult::Done;
}

std::vector<StationReference> StationListEdit::ReferencesTo(std::size_t index) const
{
    std::vector<StationReference> references;
    // An invalid index answers no references.
    if (index >= Stations().size())
        return references;
    const DcmStation& station = Stations()[index];
    const QString& alias = station.GetAlias();
    int place = 0;
    for (const DcmRule& rule : m_settings.rules.GetRules()) {
        ++place;
        if (rule.GetDestination() == alias)
            references.push_back({StationReference::Kind::Rule, rule.GetId(), place, alias});
    }
    if (m_settings.rules.GetDefaultDestination() == alias)
        references.push_back({StationReference::Kind::RulesDefault, 0, 0, alias});
    if (m_settings.defaultDestination == alias)
        references.push_back({StationReference::Kind::SendDefault, 0, 0, alias});
    const std::string ae = station.GetAeTitle();
    // The defaults name AE titles and are compared exactly; an empty title names no default.
    if (!ae.empty() && m_settings.stations.GetDefaultPacsAe() == ae)
        references.push_back({StationReference::Kind::DefaultPacs, 0, 0, QString::fromLatin1(ae)});
    if (!ae.empty() && m_settings.stations.GetDefaultWorklistAe() == ae)
        references.push_back({StationReference::Kind::DefaultWorklist, 0, 0, QString::fromLatin1(ae)});
    return references;
}

std::vector<StationReference> StationListEdit::Remove(std::vector<std::size_t> indexes)
{
    // Sorted and deduplicated so erasing from the highest index down keeps the lower ones valid:
    // {2, 0, 2} becomes {0, 2}, and 2 is erased before 0.
    std::sort(indexes.begin(), indexes.end());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    auto& stations = m_settings.stations.GetStations();
    for (auto it = indexes.rbegin(); it != indexes.rend(); ++it) {
        // An index past the end is skipped.
        if (*it >= stations.size())
            continue;
        const std::string ae = stations[*it].GetAeTitle();
        stations.erase(stations.begin() + static_cast<long>(*it));
        // A default query or worklist station that is gone is no default any more.
        if (!ae.empty() && m_settings.stations.GetDefaultPacsAe() == ae && !HasAeTitle(m_settings.stations, ae))
            m_settings.stations.SetDefaultPacsAe({});
        if (!ae.empty() && m_settings.stations.GetDefaultWorklistAe() == ae && !HasAeTitle(m_settings.stations, ae))
            m_settings.stations.SetDefaultWorklistAe({});
    }
    // Answers every reference the list now leaves without a station, including ones that already
    // dangled, each logged first.
    return LogLeftDangling(QStringLiteral("Stations removed"));
}

std::vector<StationReference> StationListEdit::Reset()
{
    // Only the stations go; non-empty default AE titles then name no station and appear in the
    // answer.
    m_settings.stations.GetStations().clear();
    return LogLeftDangling(QStringLiteral("Station list reset"));
}

std::vector<StationReference> StationListEdit::LogLeftDangling(const QString& context) const
{
    // One check over the edited copy, not over the configuration.
    const std::vector<StationReference> dangling =
        DanglingStationReferences(m_settings.stations, m_settings.rules, m_settings.defaultDestination);
    LogReferences(dangling, context);
    return dangling;
}

QStringList StationListEdit::PacsChoices() const
{
    QStringList choices;
    // Only stations with the query role, in list order.
    for (const DcmStation& station : Stations())
        if (station.IsQueryScp())
            choices << station.GetAlias();
    return choices;
}

QStringList StationListEdit::WorklistChoices() const
{
    QStringList choices;
    for (const DcmStation& station : Stations())
        if (station.IsWorklistScp())
            choices << station.GetAlias();
    return choices;
}

QString StationListEdit::DefaultPacsAlias() const
{
    // The first query station whose title equals the default exactly; a station with that title
    // but no query role is not matched, so the answer is empty.
    for (const DcmStation& station : Stations())
        if (station.IsQueryScp() && !m_settings.stations.GetDefaultPacsAe().empty()
            && m_settings.stations.GetDefaultPacsAe() == station.GetAeTitle())
            return station.GetAlias();
    return {};
}

QString StationListEdit::DefaultWorklistAlias() const
{
    // Same as DefaultPacsAlias, with the worklist role and default.
    for (const DcmStation& station : Stations())
        if (station.IsWorklistScp() && !m_settings.stations.GetDefaultWorklistAe().empty()
            && m_settings.stations.GetDefaultWorklistAe() == station.GetAeTitle())
            return station.GetAlias();
    return {};
}

bool StationListEdit::SetDefaultPacs(const QString& alias)
{
    DcmStation station;
    // Looks the station up by alias into a local copy.
    if (!m_settings.stations.GetStationByAlias(alias, station))
        return false;
    // Stores the AE title, not the alias: the default is kept as a title.
    m_settings.stations.SetDefaultPacsAe(station.GetAeTitle());
    return true;
}

bool StationListEdit::SetDefaultWorklist(const QString& alias)
{
    DcmStation station;
    if (!m_settings.stations.GetStationByAlias(alias, station))
        return false;
    m_settings.stations.SetDefaultWorklistAe(station.GetAeTitle());
    return true;
}

} // namespace tarnwick::app
