/*
 * Builds one medium's patient tree from datasets, one file at a time. AddFile first checks that
 * the Patient ID, Study Instance UID and Series Instance UID can be read, then finds or appends
 * the patient, and hands the file to DcmPatient::AddInstance, which finds or makes the study and
 * the series below it. The options and clock given to the constructor are passed to every patient
 * made here. A file that cannot be taken is logged and counted, not thrown. GetReadTags lists the
 * attributes these levels read, so a reader can load only those.
 */
#include "DcmMediaContent.h"

#include "TarnwickLog.h"

#include <dcmtk/dcmdata/dcdeftag.h>

namespace {
// The Patient ID's bytes when they decode only with replacement characters under the dataset's
// character sets; empty when they decode exactly. Such an ID is read leniently, but two IDs
// whose decoded texts collide that way are still two patients: these bytes tell them apart.
std::string UndecodedIdBytes(DcmItem& dataset)
{
    OFString raw;
    // A missing or unreadable ID gives empty bytes, the same as an ID that decodes exactly.
    if (dataset.findAndGetOFStringArray(DCM_PatientID, raw).bad())
        return {};
    // Built with an explicit length, so bytes after an embedded NUL are kept.
    const std::string bytes(raw.c_str(), raw.length());
    if (ReadsAsAscii(dataset, bytes))
        return {};
    try {
        DcmCharsetList list = CharsetListFor(dataset);
        // Only an exception from DecodeValue marks the ID as not decoding exactly; the decoded
        // result itself is discarded.
        DecodeValue(bytes, list, true);
        return {};
    } catch (const std::exception&) {
        return bytes;
    }
}

// The path in double quotes, backslashes and quotes inside escaped.
QString Quoted(const QString& path)
{
    QString text = QStringLiteral("\"");
    // Each backslash or quote gets a backslash before it, so a\b"c becomes "a\\b\"c".
    for (QChar c : path) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('"'))
            text += QLatin1Char('\\');
        text += c;
    }
    return text + QLatin1Char('"');
}
} // namespace

// The prefix for id 7 is "[7] ". The options are moved into one shared const object that every
// level of this tree points at.
DcmMediaContent::DcmMediaContent(int id, DcmContentOptions options, tarnwick::ContentClock contentClock)
    : mediumId(id),
      logPrefix("[" + std::to_string(id) + "] "),
      m_options(std::make_shared<const DcmContentOptions>(std::move(options))),
      clock(std::move(contentClock))
{
}

bool DcmMediaContent::AddFile(QString filePath, DcmItem* dataset, E_TransferSyntax transferSyntax, bool selected)
{
    if (dataset == nullptr)
        return false;
    QString patientId;
    const OFCondition read = ::FindAndGetUnicodeString(*dataset, DCM_PatientID, patientId);
    // Tells an ID that is present but cannot be decoded apart from one that is absent, so the two
    // cases log different messages.
    if (read.bad()) {
        if (dataset->tagExists(DCM_PatientID))
            TW_ERROR("[" << mediumId << "]: Patient id in dataset cannot be decoded ("
                         << QString::fromUtf8(read.text()).trimmed() << "). Ignore file: " << Quoted(filePath));
        else
            TW_ERROR("[" << mediumId << "]: Failed to read patient id in dataset. Ignore file: " << Quoted(filePath));
        ++rejectedFiles;
        return false;
    }
    // Computed once per file and used both to match an existing patient and to tag a new one.
    const std::string undecoded = UndecodedIdBytes(*dataset);
    // Checked before a patient is made, so a rejected file leaves no empty level behind.
    QString uid;
    // Only whether the UID can be read matters here; the value in uid is discarded, and the levels
    // below read it again.
    if (::FindAndGetUnicodeString(*dataset, DCM_StudyInstanceUID, uid).bad()) {
        TW_ERROR(logPrefix << "Failed to read study instance uid in dataset. Ignore file: " << Quoted(filePath));
        ++rejectedFiles;
        return false;
    }
    if (::FindAndGetUnicodeString(*dataset, DCM_SeriesInstanceUID, uid).bad()) {
        TW_ERROR(logPrefix << "Failed to read series instance uid in dataset. Ignore file: " << Quoted(filePath));
        ++rejectedFiles;
        return false;
    }
    DcmPatient* patient = nullptr;
    // Linear search in the order patients were added. A file joins a patient only when both the
    // decoded text and the undecoded bytes match, so two IDs whose bytes differ but decode to the
    // same replacement text stay two patients.
    for (auto& existing : patients)
        if (existing->GetPatientID() == patientId && existing->GetUndecodedPatientID() == undecoded) {
            patient = existing.get();
            break;
        }
    if (patient == nullptr) {
        // A new patient takes its name, sex and birth date from the dataset of the first file that
        // creates it.
        patients.push_back(std::make_unique<DcmPatient>(m_options, dataset, selected, clock));
        patient = patients.back().get();
        patient->SetUndecodedPatientID(undecoded);
        if (!undecoded.empty())
            TW_WARN(logPrefix << "Patient id does not decode under the character set of the file and is read with "
                                 "replacement characters (file: "
                              << Quoted(filePath) << ")");
    }
    // Selection only widens here: a selected file marks its patient selected, and an unselected
    // file leaves the flag as it was.
    patient->OrSelected(selected);
    // Any result other than ADDED counts as a rejected file.
    if (patient->AddInstance(filePath, dataset, transferSyntax, selected) != DcmPatient::ADDED) {
        ++rejectedFiles;
        return false;
    }
    return true;
}

std::vector<DcmTagKey> DcmMediaContent::GetReadTags(const DcmContentOptions& options)
{
    // What the patient, study, series and instance levels read when they are made.
    std::vector<DcmTagKey> tags = {
        DCM_SpecificCharacterSet, DCM_SOPClassUID,       DCM_SOPInstanceUID,   DCM_StudyDate,
        DCM_StudyTime,            DCM_AccessionNumber,   DCM_Modality,         DCM_StudyDescription,
        DCM_SeriesDescription,    DCM_PatientName,       DCM_PatientID,        DCM_PatientBirthDate,
        DCM_PatientSex,           DCM_StudyInstanceUID,  DCM_SeriesInstanceUID, DCM_InstanceNumber,
    };
    // Both the target and the source tag of each profile rule are appended. The list is not
    // deduplicated, so a tag already in the base list can appear twice.
    if (options.Anonymizes())
        for (const DcmAnonymAttribute& attribute : options.profileAttributes) {
            tags.push_back(attribute.tag);
            tags.push_back(attribute.sourceTag);
        }
    return tags;
}

int DcmMediaContent::GetSelectedInstanceCount() const
{
    // An unselected patient contributes 0, because its own count checks its flag first.
    int count = 0;
    for (const auto& patient : patients)
        count += patient->GetSelectedInstanceCount();
    return count;
}
