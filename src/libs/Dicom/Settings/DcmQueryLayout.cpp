/*
 * Describes the query keys of two queries, a study-level PACS query and a worklist query. Each
 * layout is a vector of per-tag entries carrying enabled, isDefault and critical flags, and its
 * constructor seeds the entries. Each subclass's SetEntry recomputes critical from a fixed tag
 * list before StoreEntry merges the entry, so any critical value passed in is discarded.
 * FillQueryKeys clears the caller's dataset and writes empty elements as keys; InsertKeyIfUsed
 * includes a key only if its entry is critical or enabled. DcmQueryLayout owns one layout of each
 * kind and forwards to their FillQueryKeys.
 */
#include "DcmQueryLayout.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>

#include "Dicom/Model/DcmUnicodeItem.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcitem.h>

#include <algorithm>

namespace {

bool IsOneOf(const DcmTagKey& tag, std::initializer_list<DcmTagKey> keys)
{
    return std::find(keys.begin(), keys.end(), tag) != keys.end();
}

} // namespace

DcmBaseQueryLayout& DcmBaseQueryLayout::operator=(const DcmBaseQueryLayout& other)
{
    // The guard handles self-assignment. Only layoutType and entries are copied.
    if (this != &other) {
        layoutType = other.layoutType;
        entries = other.entries;
    }
    return *this;
}

void DcmBaseQueryLayout::AppendDefault(Uint16 group, Uint16 element, bool isDefault, bool critical)
{
    // Seeded entries always start enabled. This method appends without checking for an existing
    // tag, unlike StoreEntry.
    entries.push_back(DcmQueryLayoutEntry{DcmTagKey(group, element), true, isDefault, critical});
}

const DcmQueryLayoutEntry* DcmBaseQueryLayout::Find(const DcmTagKey& tag) const
{
    const auto it = std::find_if(entries.begin(), entries.end(),
                                 [&tag](const DcmQueryLayoutEntry& e) { return e.tag == tag; });
    // The pointer points into the vector and becomes invalid after any push_back, such as one done
    // by StoreEntry or AppendDefault.
    return it == entries.end() ? nullptr : &*it;
}

void DcmBaseQueryLayout::StoreEntry(const DcmQueryLayoutEntry& entry)
{
    // Only the flags of the first entry with this tag are updated; its tag and its position stay
    // the same.
    for (DcmQueryLayoutEntry& existing : entries) {
        if (existing.tag == entry.tag) {
            existing.enabled = entry.enabled;
            existing.isDefault = entry.isDefault;
            existing.critical = entry.critical;
            return;
        }
    }
    entries.push_back(entry);
}

bool DcmBaseQueryLayout::IsEnabled(const DcmTagKey& tag) const
{
    const DcmQueryLayoutEntry* entry = Find(tag);
    return entry != nullptr && entry->enabled;
}

bool DcmBaseQueryLayout::IsDefault(const DcmTagKey& tag) const
{
    const DcmQueryLayoutEntry* entry = Find(tag);
    return entry != nullptr && entry->isDefault;
}

void DcmBaseQueryLayout::SetEnabled(const DcmTagKey& tag, bool value)
{
    // An unknown tag is ignored; no entry is created for it. The const_cast only undoes Find's
    // constness on this object's own vector.
    if (auto* entry = const_cast<DcmQueryLayoutEntry*>(Find(tag)))
        entry->enabled = value;
}

void DcmBaseQueryLayout::SetDefault(const DcmTagKey& tag, bool value)
{
    if (auto* entry = const_cast<DcmQueryLayoutEntry*>(Find(tag)))
        entry->isDefault = value;
}

bool DcmBaseQueryLayout::IsDateTimeKey(const DcmTagKey& tag)
{
    return IsOneOf(tag, {DCM_StudyDate, DCM_StudyTime, DCM_ScheduledProcedureStepStartDate,
                         DCM_ScheduledProcedureStepStartTime});
}

OFCondition DcmBaseQueryLayout::InsertKeyIfUsed(DcmItem* dataset, const DcmTagKey& tag) const
{
    if (dataset == nullptr)
        return EC_IllegalParameter;
    const DcmQueryLayoutEntry* entry = Find(tag);
    // A critical entry is inserted even when it is disabled. For example, disabling Patient ID
    // still sends it, while disabling Patient's Sex (not critical) drops that key. A tag with no
    // entry is never inserted.
    if (entry != nullptr && (entry->critical || entry->enabled))
        return dataset->insertEmptyElement(DcmTag(tag), OFTrue);
    return EC_Normal;
}

DcmPacsLayout::DcmPacsLayout()
{
    // The PACS layout uses layoutType 0; the worklist layout uses 1.
    layoutType = 0;
    AppendDefault(0x0008, 0x0020, false, true); // Study Date
    AppendDefault(0x0008, 0x0030, false, true); // Study Time
    AppendDefault(0x0008, 0x0050, true, true);  // Accession Number
    AppendDefault(0x0010, 0x0020, true, true);  // Patient ID
    AppendDefault(0x0010, 0x0010, true, true);  // Patient's Name
    AppendDefault(0x0010, 0x0030, true, false); // Patient's Birth Date
    AppendDefault(0x0010, 0x0040, true, false); // Patient's Sex
}

void DcmPacsLayout::SetEntry(DcmQueryLayoutEntry entry)
{
    // The critical set matches the constructor's critical defaults. Patient's Birth Date,
    // Patient's Sex and any added tag stay non-critical.
    entry.critical = IsOneOf(entry.tag, {DCM_StudyDate, DCM_StudyTime, DCM_AccessionNumber,
                                         DCM_PatientName, DCM_PatientID});
    StoreEntry(entry);
}

bool DcmPacsLayout::FillQueryKeys(DcmItem* dataset) const
{
    if (dataset == nullptr)
        return false;
    // Clearing first stops keys from an earlier query from leaking into this one.
    dataset->clear();
    PutAndInsertUnicodeString(*dataset, DcmTag(DCM_QueryRetrieveLevel), QStringLiteral("STUDY"), true);
    // Study Description has no seeded entry, so it is sent only after SetEntry or StoreEntry has
    // added and enabled one.
    for (const DcmTagKey& key : {DCM_StudyDate, DCM_StudyTime, DCM_StudyDescription, DCM_AccessionNumber,
                                 DCM_PatientID, DCM_PatientName, DCM_PatientBirthDate, DCM_PatientSex})
        InsertKeyIfUsed(dataset, key);
    return true;
}

DcmWorklistLayout::DcmWorklistLayout()
{
    layoutType = 1;
    AppendDefault(0x0008, 0x0050, true, true);  // Accession Number
    AppendDefault(0x0010, 0x0020, true, true);  // Patient ID
    AppendDefault(0x0010, 0x0010, true, true);  // Patient's Name
    AppendDefault(0x0040, 0x0002, false, true); // Scheduled Procedure Step Start Date
    AppendDefault(0x0040, 0x0003, false, true); // Scheduled Procedure Step Start Time
    AppendDefault(0x0010, 0x0030, true, false); // Patient's Birth Date
    AppendDefault(0x0010, 0x0040, true, false); // Patient's Sex
}

void DcmWorklistLayout::SetEntry(DcmQueryLayoutEntry entry)
{
    entry.critical = IsOneOf(entry.tag, {DCM_AccessionNumber, DCM_PatientName, DCM_PatientID,
                                         DCM_ScheduledProcedureStepStartDate,
                                         DCM_ScheduledProcedureStepStartTime});
    StoreEntry(entry);
}

bool DcmWorklistLayout::FillQueryKeys(DcmItem* dataset) const
{
    if (dataset == nullptr)
        return false;
    dataset->clear();
    // These three keys are written whatever their entries say. All three are critical anyway.
    dataset->insertEmptyElement(DcmTag(DCM_AccessionNumber), OFTrue);
    dataset->insertEmptyElement(DcmTag(DCM_PatientID), OFTrue);
    dataset->insertEmptyElement(DcmTag(DCM_PatientName), OFTrue);
    DcmItem* step = nullptr;
    // An item number of -2 appends a new item. Because the dataset was just cleared, the sequence
    // ends up with exactly one item.
    if (dataset->findOrCreateSequenceItem(DCM_ScheduledProcedureStepSequence, step, -2).bad() ||
        step == nullptr)
        return false;
    // The step's keys are fixed: the layout's entries for the start date and time are never
    // consulted here.
    step->insertEmptyElement(DcmTag(DCM_ScheduledProcedureStepStartDate), OFTrue);
    step->insertEmptyElement(DcmTag(DCM_ScheduledProcedureStepStartTime), OFTrue);
    step->insertEmptyElement(DcmTag(DCM_Modality), OFTrue);
    step->insertEmptyElement(DcmTag(DCM_ScheduledProcedureStepDescription), OFTrue);
    // Patient's Birth Date and Patient's Sex are the only worklist keys that the layout's flags
    // control.
    InsertKeyIfUsed(dataset, DCM_PatientBirthDate);
    InsertKeyIfUsed(dataset, DCM_PatientSex);
    return true;
}

void DcmQueryLayout::BuildPacsQuery(DcmItem* dataset) const
{
    // The boolean result of FillQueryKeys is dropped. stationName is not applied here.
    if (dataset != nullptr)
        pacsLayout.FillQueryKeys(dataset);
}

void DcmQueryLayout::BuildWorklistQuery(DcmItem* dataset) const
{
    if (dataset != nullptr)
        worklistLayout.FillQueryKeys(dataset);
}
