/*
 * Holds the anonymisation profiles and can build the fixed Basic Profile from a built-in rule
 * table. Profiles live in a vector and are found by the id the lastProfileId counter hands out in
 * AddProfile; getting, setting and removing all go through the range-checked Find.
 * currentProfileId picks the profile GetCurrentProfile copies out, and CreateDefaultProfile
 * replaces the whole list by one freshly built Basic Profile that becomes current. Table rows
 * become DcmAnonymAttribute rules in table order, so rule ids follow row positions.
 */
#include "DcmAnonymProfileList.h"

#include <algorithm>

namespace {

using A = DcmAnonymAttribute;

// One row of the built-in table; BuildBasicProfile copies each field into a DcmAnonymAttribute
// rule.
struct BasicRule {
    // Together with element, the tag the rule addresses; both go to DcmTag as they stand.
    Uint16 group;
    Uint16 element;
    // One of the DcmAnonymAttribute level enumerators; the table uses only STUDY and PATIENT.
    int level;
    // One of the DcmAnonymAttribute action enumerators; the table uses EDIT, DELETE, TODAY, NOW,
    // VALUE and JANUARYFIRST.
    int action;
    // Only VALUE rows carry non-empty text here ("anonymized"); the other VALUE rows, and every
    // row of any other action, hold an empty string.
    const char16_t* newValue;
};

// The Basic Application Level Confidentiality Profile (PS3.15 Annex E) with the options
// "retain UIDs" and "retain device info", ordered by attribute name.
constexpr BasicRule kBasicRules[] = {
    {0x0008, 0x0050, A::STUDY, A::EDIT, u""}, // AccessionNumber
    {0x0018, 0x4000, A::STUDY, A::DELETE, u""}, // AcquisitionComments
    {0x0040, 0x0555, A::STUDY, A::DELETE, u""}, // AcquisitionContextSequence
    {0x0008, 0x0022, A::STUDY, A::DELETE, u""}, // AcquisitionDate
    {0x0008, 0x002A, A::STUDY, A::DELETE, u""}, // AcquisitionDateTime
    {0x0018, 0x1400, A::STUDY, A::DELETE, u""}, // AcquisitionDeviceProcessingDescription
    {0x0018, 0x9424, A::STUDY, A::DELETE, u""}, // AcquisitionProtocolDescription
    {0x0008, 0x0032, A::STUDY, A::DELETE, u""}, // AcquisitionTime
    {0x0040, 0x4035, A::STUDY, A::DELETE, u""}, // ActualHumanPerformersSequence
    {0x0010, 0x21B0, A::PATIENT, A::DELETE, u""}, // AdditionalPatientHistory
    {0x0038, 0x0010, A::STUDY, A::DELETE, u""}, // AdmissionID
    {0x0038, 0x0020, A::STUDY, A::DELETE, u""}, // AdmittingDate
    {0x0008, 0x1084, A::STUDY, A::DELETE, u""}, // AdmittingDiagnosesCodeSequence
    {0x0008, 0x1080, A::STUDY, A::DELETE, u""}, // AdmittingDiagnosesDescription
    {0x0038, 0x0021, A::STUDY, A::DELETE, u""}, // AdmittingTime
    {0x0010, 0x2110, A::PATIENT, A::DELETE, u""}, // Allergies
    {0x4000, 0x0010, A::STUDY, A::DELETE, u""}, // Arbitrary
    {0x0040, 0xA078, A::STUDY, A::DELETE, u""}, // AuthorObserverSequence
    {0x0010, 0x1081, A::STUDY, A::DELETE, u""}, // BranchOfService
    {0x0040, 0x0280, A::STUDY, A::DELETE, u""}, // CommentsOnThePerformedProcedureStep
    {0x0040, 0x3001, A::STUDY, A::DELETE, u""}, // ConfidentialityConstraintOnPatientDataDescription
    {0x0008, 0x0023, A::STUDY, A::TODAY, u""}, // ContentDate
    {0x0040, 0xA730, A::STUDY, A::DELETE, u""}, // ContentSequence
    {0x0008, 0x0033, A::STUDY, A::NOW, u""}, // ContentTime
    {0x0018, 0x0010, A::STUDY, A::VALUE, u"anonymized"}, // ContrastBolusAgent
    {0x0018, 0xA003, A::STUDY, A::DELETE, u""}, // ContributionDescription
    {0x0010, 0x2150, A::PATIENT, A::DELETE, u""}, // CountryOfResidence
    {0x0038, 0x0300, A::PATIENT, A::DELETE, u""}, // CurrentPatientLocation
    {0x0008, 0x0025, A::STUDY, A::DELETE, u""}, // CurveDate
    {0x0008, 0x0035, A::STUDY, A::DELETE, u""}, // CurveTime
    {0x0040, 0xA07C, A::STUDY, A::DELETE, u""}, // CustodialOrganizationSequence
    {0xFFFC, 0xFFFC, A::STUDY, A::DELETE, u""}, // DataSetTrailingPadding
    {0x0008, 0x2111, A::STUDY, A::DELETE, u""}, // DerivationDescription
    {0xFFFA, 0xFFFA, A::STUDY, A::DELETE, u""}, // DigitalSignaturesSequence
    {0x0038, 0x0040, A::STUDY, A::DELETE, u""}, // DischargeDiagnosisDescription
    {0x4008, 0x011A, A::STUDY, A::DELETE, u""}, // DistributionAddress
    {0x4008, 0x0119, A::STUDY, A::DELETE, u""}, // DistributionName
    {0x0010, 0x2160, A::PATIENT, A::DELETE, u""}, // EthnicGroup
    {0x0040, 0x2017, A::STUDY, A::VALUE, u""}, // FillerOrderNumberImagingServiceRequest
    {0x0070, 0x0001, A::STUDY, A::DELETE, u""}, // GraphicAnnotationSequence
    {0x0040, 0x4037, A::STUDY, A::DELETE, u""}, // HumanPerformerName
    {0x0040, 0x4036, A::STUDY, A::DELETE, u""}, // HumanPerformerOrganization
    {0x0088, 0x0200, A::STUDY, A::DELETE, u""}, // IconImageSequence
    {0x0008, 0x4000, A::STUDY, A::DELETE, u""}, // IdentifyingComments
    {0x0020, 0x4000, A::STUDY, A::DELETE, u""}, // ImageComments
    {0x0028, 0x4000, A::STUDY, A::DELETE, u""}, // ImagePresentationComments
    {0x0040, 0x2400, A::STUDY, A::DELETE, u""}, // ImagingServiceRequestComments
    {0x4008, 0x0300, A::STUDY, A::DELETE, u""}, // Impressions
    {0x0008, 0x0081, A::STUDY, A::DELETE, u""}, // InstitutionAddress
    {0x0008, 0x0080, A::STUDY, A::VALUE, u"anonymized"}, // InstitutionName
    {0x0008, 0x1040, A::STUDY, A::DELETE, u""}, // InstitutionalDepartmentName
    {0x0010, 0x1050, A::PATIENT, A::DELETE, u""}, // InsurancePlanIdentification
    {0x0040, 0x1011, A::STUDY, A::DELETE, u""}, // IntendedRecipientsOfResultsIdentificationSequence
    {0x4008, 0x0111, A::STUDY, A::DELETE, u""}, // InterpretationApproverSequence
    {0x4008, 0x010C, A::STUDY, A::DELETE, u""}, // InterpretationAuthor
    {0x4008, 0x0115, A::STUDY, A::DELETE, u""}, // InterpretationDiagnosisDescription
    {0x4008, 0x0202, A::STUDY, A::DELETE, u""}, // InterpretationIDIssuer
    {0x4008, 0x0102, A::STUDY, A::DELETE, u""}, // InterpretationRecorder
    {0x4008, 0x010B, A::STUDY, A::DELETE, u""}, // InterpretationText
    {0x4008, 0x010A, A::STUDY, A::DELETE, u""}, // InterpretationTranscriber
    {0x0038, 0x0014, A::STUDY, A::DELETE, u""}, // IssuerOfAdmissionIDSequence
    {0x0010, 0x0021, A::STUDY, A::DELETE, u""}, // IssuerOfPatientID
    {0x0038, 0x0064, A::STUDY, A::DELETE, u""}, // IssuerOfServiceEpisodeIDSequence
    {0x0010, 0x21D0, A::PATIENT, A::DELETE, u""}, // LastMenstrualDate
    {0x0010, 0x2000, A::PATIENT, A::DELETE, u""}, // MedicalAlerts
    {0x0010, 0x1090, A::PATIENT, A::DELETE, u""}, // MedicalRecordLocator
    {0x0010, 0x1080, A::PATIENT, A::DELETE, u""}, // MilitaryRank
    {0x0400, 0x0550, A::STUDY, A::DELETE, u""}, // ModifiedAttributesSequence
    {0x0020, 0x3406, A::STUDY, A::DELETE, u""}, // ModifiedImageDescription
    {0x0020, 0x3401, A::STUDY, A::DELETE, u""}, // ModifyingDeviceID
    {0x0020, 0x3404, A::STUDY, A::DELETE, u""}, // ModifyingDeviceManufacturer
    {0x0008, 0x1060, A::STUDY, A::DELETE, u""}, // NameOfPhysiciansReadingStudy
    {0x0040, 0x1010, A::STUDY, A::DELETE, u""}, // NamesOfIntendedRecipientsOfResults
    {0x0010, 0x2180, A::PATIENT, A::DELETE, u""}, // Occupation
    {0x0008, 0x1072, A::STUDY, A::DELETE, u""}, // OperatorIdentificationSequence
    {0x0008, 0x1070, A::STUDY, A::DELETE, u""}, // OperatorsName
    {0x0400, 0x0561, A::STUDY, A::DELETE, u""}, // OriginalAttributesSequence
    {0x0040, 0x2010, A::STUDY, A::DELETE, u""}, // OrderCallbackPhoneNumber
    {0x0040, 0x2008, A::STUDY, A::DELETE, u""}, // OrderEnteredBy
    {0x0040, 0x2009, A::STUDY, A::DELETE, u""}, // OrderEntererLocation
    {0x0010, 0x1000, A::PATIENT, A::DELETE, u""}, // OtherPatientIDs
    {0x0010, 0x1002, A::PATIENT, A::DELETE, u""}, // OtherPatientIDsSequence
    {0x0010, 0x1001, A::PATIENT, A::DELETE, u""}, // OtherPatientNames
    {0x0008, 0x0024, A::STUDY, A::DELETE, u""}, // OverlayDate
    {0x0008, 0x0034, A::STUDY, A::DELETE, u""}, // OverlayTime
    {0x0040, 0xA07A, A::STUDY, A::DELETE, u""}, // ParticipantSequence
    {0x0010, 0x1040, A::PATIENT, A::DELETE, u""}, // PatientAddress
    {0x0010, 0x4000, A::PATIENT, A::DELETE, u""}, // PatientComments
    {0x0010, 0x0020, A::PATIENT, A::EDIT, u""}, // PatientID
    {0x0010, 0x2203, A::PATIENT, A::VALUE, u""}, // PatientSexNeutered
    {0x0038, 0x0500, A::PATIENT, A::DELETE, u""}, // PatientState
    {0x0040, 0x1004, A::PATIENT, A::DELETE, u""}, // PatientTransportArrangements
    {0x0010, 0x1010, A::PATIENT, A::DELETE, u""}, // PatientAge
    {0x0010, 0x0030, A::PATIENT, A::JANUARYFIRST, u""}, // PatientBirthDate
    {0x0010, 0x1005, A::PATIENT, A::DELETE, u""}, // PatientBirthName
    {0x0010, 0x0032, A::PATIENT, A::DELETE, u""}, // PatientBirthTime
    {0x0038, 0x0400, A::PATIENT, A::DELETE, u""}, // PatientInstitutionResidence
    {0x0010, 0x0050, A::PATIENT, A::DELETE, u""}, // PatientInsurancePlanCodeSequence
    {0x0010, 0x1060, A::PATIENT, A::DELETE, u""}, // PatientMotherBirthName
    {0x0010, 0x0010, A::PATIENT, A::EDIT, u""}, // PatientName
    {0x0010, 0x0101, A::PATIENT, A::DELETE, u""}, // PatientPrimaryLanguageCodeSequence
    {0x0010, 0x0102, A::PATIENT, A::DELETE, u""}, // PatientPrimaryLanguageModifierCodeSequence
    {0x0010, 0x21F0, A::PATIENT, A::DELETE, u""}, // PatientReligiousPreference
    {0x0010, 0x0040, A::PATIENT, A::VALUE, u""}, // PatientSex
    {0x0010, 0x1020, A::PATIENT, A::DELETE, u""}, // PatientSize
    {0x0010, 0x2154, A::PATIENT, A::DELETE, u""}, // PatientTelephoneNumbers
    {0x0010, 0x1030, A::PATIENT, A::DELETE, u""}, // PatientWeight
    {0x0040, 0x0243, A::STUDY, A::DELETE, u""}, // PerformedLocation
    {0x0040, 0x0254, A::STUDY, A::DELETE, u""}, // PerformedProcedureStepDescription
    {0x0040, 0x0253, A::STUDY, A::DELETE, u""}, // PerformedProcedureStepID
    {0x0008, 0x1052, A::STUDY, A::DELETE, u""}, // PerformingPhysicianIdentificationSequence
    {0x0008, 0x1050, A::STUDY, A::DELETE, u""}, // PerformingPhysicianName
    {0x0040, 0x1102, A::STUDY, A::DELETE, u""}, // PersonAddress
    {0x0040, 0x1101, A::STUDY, A::DELETE, u""}, // PersonIdentificationCodeSequence
    {0x0040, 0xA123, A::STUDY, A::VALUE, u"anonymized"}, // PersonName
    {0x0040, 0x1103, A::STUDY, A::DELETE, u""}, // PersonTelephoneNumbers
    {0x4008, 0x0114, A::STUDY, A::DELETE, u""}, // PhysicianApprovingInterpretation
    {0x0008, 0x1062, A::STUDY, A::DELETE, u""}, // PhysiciansReadingStudyIdentificationSequence
    {0x0008, 0x1048, A::STUDY, A::DELETE, u""}, // PhysiciansOfRecord
    {0x0008, 0x1049, A::STUDY, A::DELETE, u""}, // PhysiciansOfRecordIdentificationSequence
    {0x0040, 0x2016, A::STUDY, A::VALUE, u""}, // PlacerOrderNumberImagingServiceRequest
    {0x0040, 0x0012, A::STUDY, A::DELETE, u""}, // PreMedication
    {0x0010, 0x21C0, A::PATIENT, A::DELETE, u""}, // PregnancyStatus
    {0x0018, 0x1030, A::STUDY, A::VALUE, u"anonymized"}, // ProtocolName
    {0x0040, 0x2001, A::STUDY, A::DELETE, u""}, // ReasonForTheImagingServiceRequest
    {0x0032, 0x1030, A::STUDY, A::DELETE, u""}, // ReasonForStudy
    {0x0038, 0x0004, A::STUDY, A::DELETE, u""}, // ReferencedPatientAliasSequence
    {0x0008, 0x1120, A::STUDY, A::DELETE, u""}, // ReferencedPatientSequence
    {0x0008, 0x0092, A::STUDY, A::DELETE, u""}, // ReferringPhysicianAddress
    {0x0008, 0x0096, A::STUDY, A::DELETE, u""}, // ReferringPhysicianIdentificationSequence
    {0x0008, 0x0090, A::STUDY, A::VALUE, u"anonymized"}, // ReferringPhysicianName
    {0x0008, 0x0094, A::STUDY, A::DELETE, u""}, // ReferringPhysicianTelephoneNumbers
    {0x0010, 0x2152, A::PATIENT, A::DELETE, u""}, // RegionOfResidence
    {0x0040, 0x0275, A::STUDY, A::DELETE, u""}, // RequestAttributesSequence
    {0x0032, 0x1070, A::STUDY, A::DELETE, u""}, // RequestedContrastAgent
    {0x0040, 0x1400, A::STUDY, A::DELETE, u""}, // RequestedProcedureComments
    {0x0032, 0x1060, A::STUDY, A::DELETE, u""}, // RequestedProcedureDescription
    {0x0040, 0x1001, A::STUDY, A::DELETE, u""}, // RequestedProcedureID
    {0x0040, 0x1005, A::STUDY, A::DELETE, u""}, // RequestedProcedureLocation
    {0x0032, 0x1032, A::STUDY, A::DELETE, u""}, // RequestingPhysician
    {0x0032, 0x1033, A::STUDY, A::DELETE, u""}, // RequestingService
    {0x0010, 0x2299, A::PATIENT, A::DELETE, u""}, // ResponsibleOrganization
    {0x0010, 0x2297, A::PATIENT, A::DELETE, u""}, // ResponsiblePerson
    {0x4008, 0x4000, A::STUDY, A::DELETE, u""}, // ResultsComments
    {0x4008, 0x0118, A::STUDY, A::DELETE, u""}, // ResultsDistributionListSequence
    {0x4008, 0x0042, A::STUDY, A::DELETE, u""}, // ResultsIDIssuer
    {0x0040, 0x4034, A::STUDY, A::DELETE, u""}, // ScheduledHumanPerformersSequence
    {0x0038, 0x001E, A::STUDY, A::DELETE, u""}, // ScheduledPatientInstitutionResidence
    {0x0040, 0x000B, A::STUDY, A::DELETE, u""}, // ScheduledPerformingPhysicianIdentificationSequence
    {0x0040, 0x0006, A::STUDY, A::DELETE, u""}, // ScheduledPerformingPhysicianName
    {0x0040, 0x0007, A::STUDY, A::DELETE, u""}, // ScheduledProcedureStepDescription
    {0x0040, 0x0011, A::STUDY, A::DELETE, u""}, // ScheduledProcedureStepLocation
    {0x0040, 0x0001, A::STUDY, A::DELETE, u""}, // ScheduledStationAETitle
    {0x0040, 0x4027, A::STUDY, A::DELETE, u""}, // ScheduledStationGeographicLocationCodeSequence
    {0x0040, 0x0010, A::STUDY, A::DELETE, u""}, // ScheduledStationName
    {0x0040, 0x4025, A::STUDY, A::DELETE, u""}, // ScheduledStationNameCodeSequence
    {0x0032, 0x1020, A::STUDY, A::DELETE, u""}, // ScheduledStudyLocation
    {0x0032, 0x1021, A::STUDY, A::DELETE, u""}, // ScheduledStudyLocationAETitle
    {0x0008, 0x0021, A::STUDY, A::TODAY, u""}, // SeriesDate
    {0x0008, 0x103E, A::STUDY, A::DELETE, u""}, // SeriesDescription
    {0x0008, 0x0031, A::STUDY, A::NOW, u""}, // SeriesTime
    {0x0038, 0x0062, A::STUDY, A::DELETE, u""}, // ServiceEpisodeDescription
    {0x0038, 0x0060, A::STUDY, A::DELETE, u""}, // ServiceEpisodeID
    {0x0010, 0x21A0, A::PATIENT, A::DELETE, u""}, // SmokingStatus
    {0x0038, 0x0050, A::PATIENT, A::DELETE, u""}, // SpecialNeeds
    {0x0032, 0x4000, A::STUDY, A::DELETE, u""}, // StudyComments
    {0x0008, 0x0020, A::STUDY, A::TODAY, u""}, // StudyDate
    {0x0008, 0x1030, A::STUDY, A::DELETE, u""}, // StudyDescription
    {0x0020, 0x0010, A::STUDY, A::VALUE, u""}, // StudyID
    {0x0032, 0x0012, A::STUDY, A::DELETE, u""}, // StudyIDIssuer
    {0x0008, 0x0030, A::STUDY, A::NOW, u""}, // StudyTime
    {0x4000, 0x4000, A::STUDY, A::DELETE, u""}, // TextComments
    {0x2030, 0x0020, A::STUDY, A::DELETE, u""}, // TextString
    {0x0008, 0x0201, A::STUDY, A::DELETE, u""}, // TimezoneOffsetFromUTC
    {0x0088, 0x0910, A::STUDY, A::DELETE, u""}, // TopicAuthor
    {0x0088, 0x0912, A::STUDY, A::DELETE, u""}, // TopicKeywords
    {0x0088, 0x0906, A::STUDY, A::DELETE, u""}, // TopicSubject
    {0x0088, 0x0904, A::STUDY, A::DELETE, u""}, // TopicTitle
    {0x0040, 0xA088, A::STUDY, A::DELETE, u""}, // VerifyingObserverIdentificationCodeSequence
    {0x0040, 0xA075, A::STUDY, A::DELETE, u""}, // VerifyingObserverName
    {0x0040, 0xA073, A::STUDY, A::DELETE, u""}, // VerifyingObserverSequence
    {0x0040, 0xA027, A::STUDY, A::DELETE, u""}, // VerifyingOrganization
    {0x0038, 0x4000, A::STUDY, A::DELETE, u""}, // VisitComments
};

} // namespace

// The fixed name of the built-in profile; BuildBasicProfile gives it to the profile and
// DefaultDeletePrivateAttributes tests against it.
QString DcmAnonymProfileList::BasicProfileName()
{
    return QStringLiteral("Basic Profile (Options: retain UIDs, retain device info)");
}

// True only for the Basic Profile's name, the same profile BuildBasicProfile gives
// deletePrivateAttributes = true.
bool DcmAnonymProfileList::DefaultDeletePrivateAttributes(const QString& name)
{
    // Only the argument is trimmed and the comparison keeps letter case, so the name with
    // surrounding spaces matches but an all-lower-case spelling does not.
    return name.trimmed() == BasicProfileName();
}

// Returns a pointer into profiles that holds only until the vector next changes; every caller here
// uses it at once.
const DcmAnonymProfile* DcmAnonymProfileList::Find(int profileId) const
{
    // Ids are never given out beyond the counter; anything outside needs no search.
    if (profileId < 0 || profileId > lastProfileId)
        return nullptr;
    // A linear search; if two profiles share an id, the earlier one wins.
    const auto it = std::find_if(profiles.begin(), profiles.end(),
                                 [profileId](const DcmAnonymProfile& p) { return p.id == profileId; });
    return it == profiles.end() ? nullptr : &*it;
}

int DcmAnonymProfileList::AddProfile(const DcmAnonymProfile& profile)
{
    // Counting up before use means that after CreateDefaultProfile's reset to -1 the first profile
    // gets id 0; removals never lower the counter, so no id is handed out twice until that reset.
    ++lastProfileId;
    profiles.push_back(profile);
    // The stored copy's id is overwritten whatever the caller's profile carried, and the argument
    // keeps its old id, so the returned value is the one to keep.
    profiles.back().id = lastProfileId;
    return lastProfileId;
}

// Returns false, changing nothing, when no profile has the id.
bool DcmAnonymProfileList::RemoveProfile(int profileId)
{
    // Find's const pointer still points into profiles, so its distance from data() is the index to
    // erase.
    const DcmAnonymProfile* found = Find(profileId);
    if (found == nullptr)
        return false;
    // The erase shifts later profiles down, so any pointer into the vector taken before is stale
    // afterwards. Removing the current profile leaves currentProfileId naming nothing, and
    // GetCurrentProfile then returns false.
    profiles.erase(profiles.begin() + (found - profiles.data()));
    return true;
}

bool DcmAnonymProfileList::GetProfile(int profileId, DcmAnonymProfile& profile) const
{
    // A negative id or one above the counter fails here without a search, and profile is then left
    // untouched.
    const DcmAnonymProfile* found = Find(profileId);
    if (found == nullptr)
        return false;
    // Copies the whole profile, its rules included, so changes to the copy reach the list only
    // through SetProfile.
    profile = *found;
    return true;
}

bool DcmAnonymProfileList::SetProfile(int profileId, const DcmAnonymProfile& profile)
{
    // Only the position of the match matters; the const pointer from Find becomes an index so the
    // vector slot can be written.
    const DcmAnonymProfile* found = Find(profileId);
    if (found == nullptr)
        return false;
    // Replaces the whole stored profile, id included; a profile whose id differs from profileId is
    // afterwards found only under its own id.
    profiles[static_cast<size_t>(found - profiles.data())] = profile;
    return true;
}

bool DcmAnonymProfileList::GetCurrentProfile(DcmAnonymProfile& profile) const
{
    // False when no profile has the current id, for example after it was removed; profile is then
    // left as it was.
    return GetProfile(currentProfileId, profile);
}

void DcmAnonymProfileList::SetCurrentProfileId(int profileId)
{
    // Checks the range of ids ever given out, not whether a profile still holds the id: with the
    // counter at 4, ids 0 to 4 are accepted even if one was removed, while 7 or -1 are ignored and
    // the old current id stays.
    if (profileId >= 0 && profileId <= lastProfileId)
        currentProfileId = profileId;
}

// Builds the Basic Profile from scratch; the profile's own id stays -1 until AddProfile gives it
// one.
DcmAnonymProfile DcmAnonymProfileList::BuildBasicProfile()
{
    // A default profile starts with no rules and its rule counter at -1, so this one's rule ids
    // begin at 0.
    DcmAnonymProfile profile;
    profile.name = BasicProfileName();
    // Only the private-attribute switch is turned on; the overlay and curve switches keep their
    // default false.
    profile.deletePrivateAttributes = true;
    // Rows become rules in table order, so through AddAttribute the first row gets rule id 0, the
    // second 1, and so on.
    for (const BasicRule& entry : kBasicRules) {
        DcmAnonymAttribute rule;
        rule.tag = DcmTag(entry.group, entry.element);
        // level and action are int copies of the A:: enumerators the row names.
        rule.level = entry.level;
        rule.action = entry.action;
        // Converts the row's UTF-16 literal; for most rows this yields an empty QString.
        rule.newValue = QString::fromUtf16(entry.newValue);
        // Every built-in rule carries the same sourceTag (ffff,ffff); the table has no column for
        // it.
        rule.sourceTag = DcmTag(0xffff, 0xffff);
        // The local rule is copied in; AddAttribute, not this loop, sets its id.
        profile.AddAttribute(rule);
    }
    // Returned by value; nothing in the list changes until the caller adds it.
    return profile;
}

// Brings the list back to its built-in state: one profile, the Basic Profile, selected as current.
void DcmAnonymProfileList::CreateDefaultProfile()
{
    // Every existing profile is dropped, whatever was current.
    profiles.clear();
    // Resetting the counter makes the Basic Profile id 0; ids used before the reset may now be
    // given out again.
    lastProfileId = -1;
    AddProfile(BuildBasicProfile());
    // front() is the profile just added, the only one in the list, so right after this call the
    // current id names an existing profile.
    currentProfileId = profiles.front().id;
}
