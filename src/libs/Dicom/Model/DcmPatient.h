#pragma once
// One patient of a medium, and the list of the patient's studies.
#include "DcmStudy.h"

#include <string>

class DcmPatient : public DcmMediaContentItem, public std::vector<std::unique_ptr<DcmStudy>> {
public:
    // Why AddInstance could not take a file.
    enum eAddResult { ADDED = 0, NO_STUDY_UID = 1, NO_SERIES_UID = 2 };

    DcmPatient(tarnwick::ContentOptionsPtr options, DcmItem* source, bool selected,
               tarnwick::ContentClock clock = {});

    // Finds or appends the study by Study Instance UID, then the series.
    eAddResult AddInstance(const QString& filePath, DcmItem* dataset, E_TransferSyntax transferSyntax,
                           bool selected);

    void SetSelected(bool value);
    bool IsSelected() const { return selected; }
    void OrSelected(bool value) { selected = selected || value; }
    int GetSelectedInstanceCount() const;
    // The patient's own values or those of any of its studies.
    bool IsModified() const override;

    QString GetPatientID() const { return PatientID; }
    QString GetPatientName() const { return PatientName; }
    QString GetPatientSex() const { return PatientSex; }
    // YYYYMMDD; empty when not valid.
    QString GetPatientBirthDate() const;
    // YYYY-MM-DD, or "{no value}".
    QString GetPatientBirthDateText() const;
    void SetPatientID(const QString& value) { PatientID = value; }
    // The Patient ID's bytes as the file holds them when they decode only with replacement
    // characters; empty when the ID decodes exactly. Files join a patient only when both agree.
    const std::string& GetUndecodedPatientID() const { return PatientIDBytes; }
    void SetUndecodedPatientID(std::string bytes) { PatientIDBytes = std::move(bytes); }
    void SetPatientName(const QString& value) { PatientName = value; }
    void SetPatientSex(const QString& value) { PatientSex = value; }
    // The old value stays when the text cannot be parsed.
    void SetPatientBirthDate(const QString& value);

private:
    QString PatientID;
    std::string PatientIDBytes;
    QString PatientName;
    QString PatientSex;
    OFDate PatientBirthDate;
    bool selected;
};
