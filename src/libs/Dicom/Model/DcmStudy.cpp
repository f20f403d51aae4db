/*
 * Represents one study and owns its series. The constructor reads the study fields, parses the
 * date and the time, copies a non-empty charset into the new values, and then either records
 * original values or applies the study-level profile rules. AddInstance finds or appends the
 * series by Series Instance UID. The getters format the parsed date and time, and studyTimeValid
 * records whether a time was actually parsed.
 */
#include "DcmStudy.h"

#include "DcmUtilities.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcvrtm.h>

#include <cstdio>

DcmStudy::DcmStudy(tarnwick::ContentOptionsPtr options, DcmItem* source, bool isSelected,
                   tarnwick::ContentClock contentClock)
    : DcmMediaContentItem(std::move(options), std::move(contentClock)), selected(isSelected)
{
    // A null source leaves every field empty and the time marked as not set.
    if (source == nullptr)
        return;
    (void)::FindAndGetUnicodeString(*source, DCM_AccessionNumber, AccessionNumber);
    (void)::FindAndGetUnicodeString(*source, DCM_StudyInstanceUID, StudyInstanceUID);
    (void)::FindAndGetUnicodeString(*source, DCM_StudyDescription, StudyDescription);
    // The raw date and time texts are kept even when they do not parse, so reconciling records
    // them unchanged.
    OFString dateText;
    const bool haveDate = source->findAndGetOFString(DCM_StudyDate, dateText).good();
    if (haveDate)
        StudyDate.setISOFormattedDate(dateText);
    OFString timeText;
    const bool haveTime = source->findAndGetOFString(DCM_StudyTime, timeText).good();
    if (haveTime)
        studyTimeValid = ParseTime(timeText, StudyTime);

    OFString charset;
    if (source->findAndGetOFStringArray(DCM_SpecificCharacterSet, charset).good() && !charset.empty())
        SetNewValue(DCM_SpecificCharacterSet, QString::fromLatin1(charset.c_str()));

    if (m_options == nullptr)
        return;
    // Reconciling takes precedence over anonymizing, as at the patient level.
    if (m_options->Reconciles()) {
        SetOriginalValue(DCM_AccessionNumber, AccessionNumber);
        SetOriginalValue(DCM_StudyInstanceUID, StudyInstanceUID);
        SetOriginalValue(DCM_StudyDescription, StudyDescription);
        SetOriginalValue(DCM_StudyDate, dateText);
        SetOriginalValue(DCM_StudyTime, timeText);
    } else if (m_options->Anonymizes()) {
        ApplyAnonymProfile(STUDY, source);
    }
}

bool DcmStudy::ParseTime(const OFString& text, OFTime& time)
{
    OFTime parsed;
    // The toolkit's TM reader takes fractions and hours alone; the ISO reader the rest.
    if (DcmTime::getOFTimeFromString(text, parsed, OFTrue).good() || parsed.setISOFormattedTime(text)) {
        time = parsed;
        return true;
    }
    return false;
}

bool DcmStudy::AddInstance(const QString& filePath, DcmItem* dataset, E_TransferSyntax transferSyntax,
                           bool isSelected)
{
    if (dataset == nullptr)
        return false;
    QString uid;
    if (::FindAndGetUnicodeString(*dataset, DCM_SeriesInstanceUID, uid).bad())
        return false;
    DcmSeries* series = nullptr;
    // Series are matched by Series Instance UID in the order they were added.
    for (auto& existing : *this)
        if (existing->GetSeriesInstanceUID() == uid) {
            series = existing.get();
            break;
        }
    if (series == nullptr) {
        // Series are made without the clock, so they use the default empty clock.
        push_back(std::make_unique<DcmSeries>(m_options, dataset, isSelected));
        series = back().get();
    }
    series->OrSelected(isSelected);
    // Files added through the tree are never temporary.
    series->AddInstance(filePath, dataset, transferSyntax, isSelected, false);
    return true;
}

void DcmStudy::SetSelected(bool value)
{
    selected = value;
    for (auto& series : *this)
        series->SetSelected(value);
}

int DcmStudy::GetSelectedInstanceCount() const
{
    // An unselected study counts 0 whatever its series' flags are.
    if (!selected)
        return 0;
    int count = 0;
    for (const auto& series : *this)
        count += series->GetSelectedInstanceCount();
    return count;
}

QString DcmStudy::GetStudyDate(bool delimiter) const
{
    if (!StudyDate.isValid())
        return QString();
    char buffer[16];
    // With the delimiter the result is YYYY-MM-DD; without it, YYYYMMDD.
    std::snprintf(buffer, sizeof buffer, delimiter ? "%04u-%02u-%02u" : "%04u%02u%02u", StudyDate.getYear(),
                  StudyDate.getMonth(), StudyDate.getDay());
    return QString::fromLatin1(buffer);
}

QString DcmStudy::GetStudyTime(bool seconds) const
{
    // Both checks are needed, because a default OFTime reads as a valid midnight.
    if (!studyTimeValid || !StudyTime.isValid())
        return QString();
    char buffer[16];
    if (seconds)
        std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", StudyTime.getHour(), StudyTime.getMinute(),
                      static_cast<unsigned>(StudyTime.getIntSecond()));
    else
        std::snprintf(buffer, sizeof buffer, "%02u:%02u", StudyTime.getHour(), StudyTime.getMinute());
    return QString::fromLatin1(buffer);
}

QString DcmStudy::GetModalities() const
{
    QString text;
    for (const auto& series : *this) {
        const QString modality = series->GetModality();
        // An empty modality is always skipped, since every text contains the empty string.
        if (text.contains(modality))
            continue;
        if (!text.isEmpty())
            text += QLatin1Char(',');
        text += modality;
    }
    return text;
}

void DcmStudy::SetStudyDate(const QString& value)
{
    const WideToChar text(value);
    OFDate date;
    if (text.Get() != nullptr && date.setISOFormattedDate(text.Get()))
        StudyDate = date;
}

void DcmStudy::SetStudyTime(const QString& value)
{
    const WideToChar text(value);
    // The flag is set only after a successful parse; a failed parse leaves both the time and the
    // flag as they were.
    if (text.Get() != nullptr && ParseTime(text.Get(), StudyTime))
        studyTimeValid = true;
}
