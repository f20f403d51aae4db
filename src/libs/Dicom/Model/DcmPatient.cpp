/*
 * Represents one patient and owns its studies. The constructor reads the patient fields from the
 * dataset of the first file, copies a non-empty Specific Character Set into the new values, and
 * then either records original values for reconciling or applies the patient-level profile rules
 * for anonymizing. AddInstance does for studies what AddFile does for patients. SetSelected passes
 * the flag down to every study, and the counts are summed from below.
 */
#include "DcmPatient.h"

#include "DcmUtilities.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <cstdio>

DcmPatient::DcmPatient(tarnwick::ContentOptionsPtr options, DcmItem* source, bool isSelected,
                       tarnwick::ContentClock contentClock)
    : DcmMediaContentItem(std::move(options), std::move(contentClock)), selected(isSelected)
{
    // A null source leaves the fields empty, stores no new values and applies no profile.
    if (source == nullptr)
        return;
    (void)::FindAndGetUnicodeString(*source, DCM_PatientID, PatientID);
    (void)::FindAndGetUnicodeString(*source, DCM_PatientName, PatientName);
    (void)::FindAndGetUnicodeString(*source, DCM_PatientSex, PatientSex);
    // The raw birth-date text stays in birthDate even when it does not parse, so reconciling
    // records it unchanged.
    OFString birthDate;
    if (source->findAndGetOFString(DCM_PatientBirthDate, birthDate).good())
        PatientBirthDate.setISOFormattedDate(birthDate);

    OFString charset;
    // This copy alone does not count as a modification; IsModified skips a lone charset.
    if (source->findAndGetOFStringArray(DCM_SpecificCharacterSet, charset).good() && !charset.empty())
        SetNewValue(DCM_SpecificCharacterSet, QString::fromLatin1(charset.c_str()));

    if (m_options == nullptr)
        return;
    // Reconciling takes precedence: when both modes are set, the profile is not applied.
    if (m_options->Reconciles()) {
        SetOriginalValue(DCM_PatientID, PatientID);
        SetOriginalValue(DCM_PatientName, PatientName);
        SetOriginalValue(DCM_PatientSex, PatientSex);
        SetOriginalValue(DCM_PatientBirthDate, birthDate);
    } else if (m_options->Anonymizes()) {
        ApplyAnonymProfile(PATIENT, source);
    }
}

DcmPatient::eAddResult DcmPatient::AddInstance(const QString& filePath, DcmItem* dataset,
                                               E_TransferSyntax transferSyntax, bool isSelected)
{
    // A null dataset is reported as NO_STUDY_UID.
    if (dataset == nullptr)
        return NO_STUDY_UID;
    QString uid;
    if (::FindAndGetUnicodeString(*dataset, DCM_StudyInstanceUID, uid).bad())
        return NO_STUDY_UID;
    // Checked before a study is made, so a file that cannot be taken leaves no empty level.
    QString seriesUid;
    if (::FindAndGetUnicodeString(*dataset, DCM_SeriesInstanceUID, seriesUid).bad())
        return NO_SERIES_UID;
    DcmStudy* study = nullptr;
    // Studies are matched by Study Instance UID in the order they were added.
    for (auto& existing : *this)
        if (existing->GetStudyInstanceUID() == uid) {
            study = existing.get();
            break;
        }
    if (study == nullptr) {
        push_back(std::make_unique<DcmStudy>(m_options, dataset, isSelected, clock));
        study = back().get();
    }
    study->OrSelected(isSelected);
    // DcmStudy::AddInstance returns false only for a null dataset or an unreadable Series Instance
    // UID; both are reported as NO_SERIES_UID.
    return study->AddInstance(filePath, dataset, transferSyntax, isSelected) ? ADDED : NO_SERIES_UID;
}

void DcmPatient::SetSelected(bool value)
{
    selected = value;
    // Overwrites every study's own flag, including one that was set differently before.
    for (auto& study : *this)
        study->SetSelected(value);
}

int DcmPatient::GetSelectedInstanceCount() const
{
    // An unselected patient counts 0 whatever its studies' flags are.
    if (!selected)
        return 0;
    int count = 0;
    for (const auto& study : *this)
        count += study->GetSelectedInstanceCount();
    return count;
}

bool DcmPatient::IsModified() const
{
    if (DcmMediaContentItem::IsModified())
        return true;
    for (const auto& study : *this)
        if (study->DcmMediaContentItem::IsModified())
            return true;
    return false;
}

QString DcmPatient::GetPatientBirthDate() const
{
    if (!PatientBirthDate.isValid())
        return QString();
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04u%02u%02u", PatientBirthDate.getYear(), PatientBirthDate.getMonth(),
                  PatientBirthDate.getDay());
    return QString::fromLatin1(buffer);
}

QString DcmPatient::GetPatientBirthDateText() const
{
    if (!PatientBirthDate.isValid())
        return QStringLiteral("{no value}");
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02u", PatientBirthDate.getYear(), PatientBirthDate.getMonth(),
                  PatientBirthDate.getDay());
    return QString::fromLatin1(buffer);
}

void DcmPatient::SetPatientBirthDate(const QString& value)
{
    const WideToChar text(value);
    OFDate date;
    // A null conversion result or unparsable text leaves the earlier date in place.
    if (text.Get() != nullptr && date.setISOFormattedDate(text.Get()))
        PatientBirthDate = date;
}
