/*
 * Helpers that build DcmMediaContent trees in memory for the status tests. AddPatient, AddStudy,
 * AddSeries and AddInstance each append a new node to its parent's container, set its identifying
 * values and return a raw pointer to it. The parent keeps ownership through the unique_ptr. Calls
 * nest from patient down to instance, and BuildLargeTree uses them to fill one patient and one
 * study with many instances.
 */
#pragma once
// Builds content trees for the status database tests without reading files.
#include "Dicom/Model/DcmMediaContent.h"

#include <memory>

namespace statustest {

inline DcmPatient* AddPatient(DcmMediaContent& content, const QString& id, const QString& name, bool selected)
{
    // The node lives on the heap through unique_ptr, so the returned pointer stays valid when
    // later push_backs grow the vector.
    content.patients.push_back(std::make_unique<DcmPatient>(nullptr, nullptr, selected));
    DcmPatient* patient = content.patients.back().get();
    patient->SetPatientID(id);
    patient->SetPatientName(name);
    return patient;
}

inline DcmStudy* AddStudy(DcmPatient& patient, const QString& uid, bool selected)
{
    patient.push_back(std::make_unique<DcmStudy>(nullptr, nullptr, selected));
    patient.back()->SetStudyInstanceUID(uid);
    return patient.back().get();
}

inline DcmSeries* AddSeries(DcmStudy& study, const QString& uid, const QString& modality, bool selected)
{
    study.push_back(std::make_unique<DcmSeries>(nullptr, nullptr, selected));
    study.back()->SetSeriesInstanceUID(uid);
    study.back()->SetModality(modality);
    return study.back().get();
}

inline DcmInstance* AddInstance(DcmSeries& series, const QString& path, const QString& uid,
                                E_TransferSyntax syntax, bool selected)
{
    // The last constructor argument is false; the content tests read these instances back as not
    // temporary.
    series.push_back(std::make_unique<DcmInstance>(nullptr, path, nullptr, syntax, selected, false));
    series.back()->SetSOPInstanceUID(uid);
    // Every instance gets the same SOP class UID, so tests need not set one.
    series.back()->SetSOPClassUID("1.2.840.10008.5.1.4.1.1.2");
    return series.back().get();
}

// One patient, one study, instances spread over series of 100 each.
inline void BuildLargeTree(DcmMediaContent& content, int instances)
{
    DcmPatient* patient = AddPatient(content, "LARGE-1", "Large^Tree", true);
    DcmStudy* study = AddStudy(*patient, "1.2.3.999", true);
    DcmSeries* series = nullptr;
    for (int i = 0; i < instances; ++i) {
        // A new series starts at every multiple of 100. For example, i = 0..99 go into series
        // "1.2.3.999.0" and i = 100 starts "1.2.3.999.1". Because i = 0 always creates one, series
        // is never null when used; with zero instances no series is made.
        if (i % 100 == 0)
            series = AddSeries(*study, QString("1.2.3.999.%1").arg(i / 100), "CT", true);
        // File names are zero-padded to five digits: i = 7 gives IMG00007 with UID
        // "1.2.3.999.0.7".
        AddInstance(*series, QString("/media/cdrom/DICOM/IMG%1").arg(i, 5, 10, QChar('0')),
                    QString("1.2.3.999.%1.%2").arg(i / 100).arg(i), EXS_LittleEndianExplicit, true);
    }
}

} // namespace statustest
