#pragma once
// One study of a patient, and the list of its series.
#include "DcmSeries.h"

#include <dcmtk/ofstd/ofdate.h>
#include <dcmtk/ofstd/oftime.h>

class DcmStudy : public DcmMediaContentItem, public std::vector<std::unique_ptr<DcmSeries>> {
public:
    DcmStudy(tarnwick::ContentOptionsPtr options, DcmItem* source, bool selected,
             tarnwick::ContentClock clock = {});

    // Finds or appends the series by Series Instance UID; false, with nothing added, when the
    // dataset has no readable Series Instance UID.
    bool AddInstance(const QString& filePath, DcmItem* dataset, E_TransferSyntax transferSyntax, bool selected);

    void SetSelected(bool value);
    bool IsSelected() const { return selected; }
    void OrSelected(bool value) { selected = selected || value; }
    int GetSelectedInstanceCount() const;

    QString GetStudyInstanceUID() const { return StudyInstanceUID; }
    QString GetStudyDescription() const { return StudyDescription; }
    QString GetAccessionNumber() const { return AccessionNumber; }
    // YYYY-MM-DD with delimiter, YYYYMMDD without; empty when not valid.
    QString GetStudyDate(bool delimiter) const;
    // HH:MM:SS with seconds, HH:MM without; empty when not valid.
    QString GetStudyTime(bool seconds) const;
    // Distinct modalities in series order, e.g. "CT,SR".
    QString GetModalities() const;
    void SetStudyInstanceUID(const QString& value) { StudyInstanceUID = value; }
    void SetStudyDescription(const QString& value) { StudyDescription = value; }
    void SetAccessionNumber(const QString& value) { AccessionNumber = value; }
    // The old value stays when the text cannot be parsed.
    void SetStudyDate(const QString& value);
    void SetStudyTime(const QString& value);

    // A DICOM time: HH, HHMM, HHMMSS with optional fraction, or the old form with colons.
    static bool ParseTime(const OFString& text, OFTime& time);

private:
    QString StudyInstanceUID;
    QString StudyDescription;
    QString AccessionNumber;
    OFDate StudyDate;
    OFTime StudyTime;
    // A default OFTime reads as a valid midnight; this tells whether a time was set.
    bool studyTimeValid = false;
    bool selected;
};
