/*
 * Turns the selected part of one medium's content into the send plan held in this vector of
 * transfer records. BuildList walks the selected patients, studies and series of the parameter's
 * content. For each series it first settles the destination stations by the configured send mode,
 * may then add the disclaimer image, and finally hands every selected instance to AddInstance.
 * AddInstance makes one instance record per station inside the transfer record that
 * FindOrAddTransfer finds or appends for that station, SOP class and target syntax. Each record
 * gets the changes from the levels' new values, the anonymisation profile and the institution
 * settings.
 */
#include "DcmTransferList.h"

#include "Config/CTarnwickConfiguration.h"
#include "DcmSeriesDisclaimer.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Model/DcmUtilities.h"
#include "Tools/TarnwickLog.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcstack.h>

#include <QStringList>

#include <exception>

namespace {

// Values longer than this stay in the file while the rules look at it.
constexpr Uint32 kMaxReadLength = 4096;

// Framing line that Dump puts before each transfer record's text and once more after the last.
const char* const kSeparator = "-----------------------------------------------------";

} // namespace

// Walks newValues depth first; the OFTrue lets nextObject descend into sequences and their items.
// Each leaf element with a string value becomes one MODIFY change on the instance, its text read
// by tag from newValues as Unicode. Non-string and non-leaf objects are passed over, and a null
// argument does nothing.
void AddItemChanges(DcmTransferInstance* instance, DcmItem* newValues)
{
    if (instance == nullptr || newValues == nullptr)
        return;
    DcmStack stack;
    while (newValues->nextObject(stack, OFTrue).good()) {
        DcmObject* object = stack.top();
        if (object == nullptr || !object->isLeaf() || !object->isaString())
            continue;
        const DcmTagKey tag = object->getTag();
        // The new values' own (0008,0005) says how they are stored, not what to send: the
        // instance declares what the values written into it need.
        if (tag == DCM_SpecificCharacterSet)
            continue;
        QString value;
        // A value that cannot be read as text adds no change rather than an empty one.
        if (::FindAndGetUnicodeString(*newValues, tag, value, true).good())
            instance->AddChange(DcmTransferChange(DcmTransferChange::MODIFY, tag, value));
    }
}

// The prefix marks every log line with the medium id, e.g. mediaId 7 gives "[7] "; with no
// parameter it stays empty.
DcmTransferList::DcmTransferList(DcmMediaTransferParameter* transferParameter) : m_parameter(transferParameter)
{
    if (m_parameter != nullptr)
        m_logPrefix = "[" + std::to_string(m_parameter->mediaId) + "] ";
}

DcmTransferList::~DcmTransferList() = default;

bool DcmTransferList::BuildTransferList()
{
    if (m_parameter == nullptr) {
        TW_ERROR("Transfer parameter not available when preparing transfer list(s)");
        return false;
    }
    return BuildList();
}

bool DcmTransferList::BuildList()
{
    // Configuration and content are both needed before anything is planned; either missing fails
    // with nothing added.
    if (m_parameter == nullptr || m_parameter->configuration == nullptr) {
        TW_ERROR(m_logPrefix << "No proper configuration available when preparing transfer list(s)");
        return false;
    }
    if (m_parameter->content == nullptr) {
        TW_ERROR(m_logPrefix << "No media content available");
        return false;
    }
    const CTarnwickConfiguration& config = *m_parameter->configuration;
    for (const auto& patient : m_parameter->content->patients) {
        if (!patient->IsSelected())
            continue;
        for (const auto& study : *patient) {
            if (!study->IsSelected())
                continue;
            for (const auto& series : *study) {
                if (!series->IsSelected())
                    continue;
                if (series->empty()) {
                    // A DICOMDIR may name a series without any instance record: nothing to
                    // send and nothing to look the rules up with.
                    TW_DEBUG(m_logPrefix << "Series without instances skipped (series: "
                                       << series->GetSeriesInstanceUID() << ")");
                    continue;
                }
                std::vector<DcmStation> destinations;
                // Destinations are settled before the disclaimer is added, so a rule lookup reads
                // the series' own first instance and not the temporary image.
                if (!GetDestinations(destinations, series.get())) {
                    TW_ERROR(m_logPrefix << "Cannot determine destination for series, failed to build transfer list(s)");
                    // Returning here leaves the records already planned for earlier series in the
                    // list.
                    return false;
                }
                // The disclaimer comes before the instance loop because AddFirstImage adds a
                // selected instance to the series, which the loop then plans like any other. A
                // failure only warns, and the series is still sent.
                if (config.insertdisclaimer && config.disclaimertype == 0) {
                    if (!AddFirstImage(*series, *m_parameter))
                        TW_WARN(m_logPrefix << "No legal disclaimer image for series (series: "
                                          << series->GetSeriesInstanceUID() << ")");
                }
                // Only selected instances are planned; each goes to all of the series'
                // destinations.
                for (const auto& instance : *series) {
                    if (instance->IsSelected())
                        AddInstance(destinations, patient.get(), study.get(), series.get(), instance.get());
                }
            }
        }
    }
    return true;
}

// Appends to destinations without clearing them; every mode needs a non-empty station list and a
// series. Mode 0 looks up the configured default alias, mode 1 takes the parameter's destination
// as given, and mode 2 evaluates the rules on the first instance. Any other mode fails.
bool DcmTransferList::GetDestinations(std::vector<DcmStation>& destinations, DcmSeries* series)
{
    if (m_parameter == nullptr || m_parameter->configuration == nullptr
        || m_parameter->configuration->stationlist.GetCount() == 0 || series == nullptr) {
        TW_ERROR(m_logPrefix << "Insufficient configuration to determine destination(s)");
        return false;
    }
    const CTarnwickConfiguration& config = *m_parameter->configuration;
    const QString seriesUid = series->GetSeriesInstanceUID();
    switch (config.sendmode) {
    case 0: {
        DcmStation station;
        if (!config.stationlist.GetStationByAlias(config.defaultdestination, station)) {
            TW_ERROR(m_logPrefix << "No default destination defined");
            return false;
        }
        destinations.push_back(station);
        TW_DEBUG(m_logPrefix << "Selected destination is  '" << station.GetAlias() << "'");
        return true;
    }
    case 1:
        destinations.push_back(m_parameter->destination);
        TW_DEBUG(m_logPrefix << "Selected destination is  '" << m_parameter->destination.GetAlias() << "'");
        return true;
    case 2: {
        TW_DEBUG(m_logPrefix << "Check rule set for destinations (series: " << seriesUid << ")");
        // CheckRules' result is not used: success is judged only by whether it left any station in
        // destinations, so matches whose aliases are all unknown also fail the series.
        if (!series->empty())
            (void)CheckRules(series->front().get(), destinations);
        if (!destinations.empty()) {
            TW_DEBUG(m_logPrefix << "Found " << destinations.size() << " destination(s) (series: " << seriesUid << ")");
            return true;
        }
        TW_DEBUG(m_logPrefix << "No destinations found by for rule-based transfer (series: " << seriesUid << ")");
        return false;
    }
    default:
        TW_ERROR(m_logPrefix << "Failed to determine destination - unknown reason (series: " << seriesUid << ")");
        return false;
    }
}

// Clears destinations first, then loads the instance's file, lets the rule list match it and turns
// each matched alias into its station. When nothing matches, the rule list's own default
// destination is used. True when rules matched, even if none of their aliases resolved, or when
// the default was found.
bool DcmTransferList::CheckRules(DcmInstance* instance, std::vector<DcmStation>& destinations)
{
    destinations.clear();
    if (instance == nullptr || m_parameter == nullptr || m_parameter->configuration == nullptr)
        return false;
    const DcmRuleList rules = m_parameter->configuration->rulelist;
    const DcmStationList stations = m_parameter->configuration->stationlist;

    const QString path = instance->GetFilePath();
    QStringList matches;
    try {
        DcmFileFormat file;
        const QByteArray localPath = path.toUtf8();
        // EXS_Unknown and ERM_autoDetect let the toolkit find the syntax and whether the file has
        // a meta header; the length limit keeps large values such as pixel data unread.
        const OFCondition loaded = file.loadFile(OFFilename(localPath.constData()), EXS_Unknown, EGL_noChange,
                                                 kMaxReadLength, ERM_autoDetect);
        if (loaded.bad() || file.getDataset() == nullptr) {
            TW_WARN(m_logPrefix << "Cannot load instance for rule check (instance: " << path << ")");
            return false;
        }
        DcmUnicodeDataset dataset(*file.getDataset());
        (void)rules.CheckDataset(m_parameter->mediaId, &dataset, matches);
    } catch (const std::exception& e) {
        // A damaged file that makes the toolkit throw fails its series' lookup, not the program.
        TW_WARN(m_logPrefix << "Cannot load instance for rule check (instance: " << path << ", error: " << e.what()
                          << ")");
        return false;
    }
    if (!matches.isEmpty()) {
        TW_DEBUG(m_logPrefix << "Found " << matches.size() << " matching destinations");
        for (const QString& alias : matches) {
            DcmStation station;
            // Aliases missing from the station list are dropped silently.
            if (stations.GetStationByAlias(alias, station)) {
                destinations.push_back(station);
                TW_TRACE(m_logPrefix << "Added destination (Alias: " << alias << ")");
            }
        }
        return true;
    }
    // Reached only with no match; the default alias must be set and must name a known station.
    DcmStation station;
    if (!rules.GetDefaultDestination().isEmpty()
        && stations.GetStationByAlias(rules.GetDefaultDestination(), station)) {
        destinations.push_back(station);
        TW_DEBUG(m_logPrefix << "Added default destination (Alias: " << rules.GetDefaultDestination() << ")");
        return true;
    }
    TW_ERROR(m_logPrefix << "No matching rule and no default destination configured");
    return false;
}

// Each station's record lands in the transfer record for that station, the instance's SOP class
// and the target syntax. An instance sent to three stations therefore gets three records with
// separate change lists. With modification on, changes are added in this order: patient, study,
// series and instance new values, then the profile's changes, then the institution values.
void DcmTransferList::AddInstance(const std::vector<DcmStation>& destinations, DcmPatient* patient,
                                  DcmStudy* study, DcmSeries* series, DcmInstance* instance)
{
    if (instance == nullptr || m_parameter == nullptr || m_parameter->configuration == nullptr)
        return;
    const CTarnwickConfiguration& config = *m_parameter->configuration;
    for (const DcmStation& station : destinations) {
        DcmTransfer* transfer = FindOrAddTransfer(station, instance);
        if (transfer == nullptr)
            continue;
        auto record = std::make_unique<DcmTransferInstance>(m_parameter->mediaId, transfer->GetId(), instance);
        if (config.modifydicomdata) {
            const DcmMediaContentItem* levels[] = {patient, study, series, instance};
            for (const DcmMediaContentItem* level : levels)
                if (level != nullptr && level->GetNewValues() != nullptr)
                    AddItemChanges(record.get(), level->GetNewValues());
            AddProfileChanges(record.get());
            if (config.storemodifications)
                record->SetStoreOriginals(true);
            // Under anonymisation the replaced values are identity: none of them may travel
            // on in the Original Attributes Sequence.
            if (config.modifyprofile == 2)
                record->SetAnonymising(true);
            // All three institution attributes are set to the configured values, whatever the
            // source holds.
            if (config.changeinstitution) {
                record->AddChange(DcmTransferChange(DcmTransferChange::MODIFY, DCM_InstitutionName,
                                                    config.institution.name));
                record->AddChange(DcmTransferChange(DcmTransferChange::MODIFY, DCM_InstitutionalDepartmentName,
                                                    config.institution.department));
                record->AddChange(DcmTransferChange(DcmTransferChange::MODIFY, DCM_InstitutionAddress,
                                                    config.institution.address));
            }
        }
        const QByteArray sopClass = instance->GetSOPClassUID().toLatin1();
        TW_TRACE(m_logPrefix << "Added instance to transfer (Instance: " << instance->GetFilePath()
                           << ", Destination: " << station.GetAlias() << ", SOP Class: "
                           << UidToText(sopClass.constData()) << TransferSyntaxToText(transfer->GetTransferSyntax()));
        transfer->AddInstance(std::move(record));
    }
}

// The target syntax is the station's, or the instance's own when the station gives -1. Records are
// searched linearly. A new one gets id size()+1, so ids run 1, 2, 3 in creation order; a fourth
// distinct station, class and syntax combination becomes transfer 4.
DcmTransfer* DcmTransferList::FindOrAddTransfer(const DcmStation& station, DcmInstance* instance)
{
    if (instance == nullptr)
        return nullptr;
    const E_TransferSyntax target = station.GetTransferSyntax() == -1
                                        ? instance->GetTransferSyntax()
                                        : static_cast<E_TransferSyntax>(station.GetTransferSyntax());
    const QString sopClass = instance->GetSOPClassUID();
    for (const auto& transfer : *this) {
        if (transfer->GetDestination() == station && transfer->GetSopClassUid() == sopClass
            && transfer->GetTransferSyntax() == target)
            return transfer.get();
    }
    push_back(std::make_unique<DcmTransfer>(static_cast<Sint32>(size() + 1), station, sopClass, target));
    return back().get();
}

// Adds nothing unless modifyprofile is 2 and a current profile exists. Attributes marked DELETE
// become deletions, and every other action except NONE becomes a required new value. The four
// whole-category deletions follow the profile's flags, and two markers end the list.
void DcmTransferList::AddProfileChanges(DcmTransferInstance* instance)
{
    if (instance == nullptr) {
        TW_ERROR(m_logPrefix << "Failed to add changes to dataset instance (illegal parameter)");
        return;
    }
    if (m_parameter == nullptr || m_parameter->configuration == nullptr || m_parameter->configuration->modifyprofile != 2)
        return;
    const DcmAnonymProfileList profiles = m_parameter->configuration->anonymizeparams;
    DcmAnonymProfile profile;
    if (!profiles.GetCurrentProfile(profile))
        return;
    for (const DcmAnonymAttribute& attribute : profile.GetAttributes()) {
        if (attribute.action == DcmAnonymAttribute::DELETE)
            instance->AddChange(DcmTransferChange(DcmTransferChange::DELETE_ATTRIBUTE, attribute.tag, QString()));
        else if (attribute.action != DcmAnonymAttribute::NONE)
            // Its new value comes through the levels' new values; one that never came must not
            // leave the original in place.
            instance->RequireNewValue(attribute.tag);
    }
    // These deletions act on whole categories and name no single attribute, so they carry the tag
    // (FFFF,FFFF).
    const DcmTagKey none(0xffff, 0xffff);
    if (profile.GetDeleteOverlayData())
        instance->AddChange(DcmTransferChange(DcmTransferChange::DELETE_OVERLAY_DATA, none, QString()));
    if (profile.GetDeleteOverlayComments())
        instance->AddChange(DcmTransferChange(DcmTransferChange::DELETE_OVERLAY_COMMENTS, none, QString()));
    if (profile.GetDeleteCurveData())
        instance->AddChange(DcmTransferChange(DcmTransferChange::DELETE_CURVE_DATA, none, QString()));
    if (profile.GetDeletePrivateAttributes())
        instance->AddChange(DcmTransferChange(DcmTransferChange::DELETE_PRIVATE_DATA, none, QString()));
    // Both markers are added for every anonymised record; e.g. a profile named Basic yields
    // "Tarnwick - Profile: Basic".
    instance->AddChange(DcmTransferChange(DcmTransferChange::MODIFY, DCM_PatientIdentityRemoved, QStringLiteral("YES")));
    instance->AddChange(DcmTransferChange(DcmTransferChange::MODIFY, DCM_DeidentificationMethod,
                                          QStringLiteral("Tarnwick - Profile: %1").arg(profile.GetName())));
}

// An empty list dumps a single separator.
std::string DcmTransferList::Dump() const
{
    std::string text;
    for (const auto& transfer : *this) {
        text += kSeparator;
        text += "\n";
        text += transfer->Dump();
        text += "\n";
    }
    text += kSeparator;
    return text;
}

// Sums over all transfer records, so an instance sent to two stations counts twice.
std::uint64_t DcmTransferList::GetInstanceCount() const
{
    std::uint64_t count = 0;
    for (const auto& transfer : *this)
        count += transfer->GetInstanceCount();
    return count;
}
