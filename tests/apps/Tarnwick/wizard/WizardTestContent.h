/*
 * Builds content trees by hand for the wizard's tests, so no DICOM files are read. Each Add
 * function appends a new node to its parent's list, which keeps ownership, and returns a raw
 * pointer that stays valid while that parent lives. Fill nests these calls so every name gets the
 * same number of studies, series and instances, all sharing one selected flag. A patient's ID is
 * its name plus "-ID", so "A" gives "A-ID", and two patients with the same name get the same ID.
 */
#pragma once
// Content trees for the wizard's tests: patients with studies, series and instances built by hand
// (no files needed), or over real files.
#include "Dicom/Model/DcmMediaContent.h"

#include <QString>

#include <memory>
#include <vector>

namespace wizardtest {

inline DcmPatient* AddPatient(DcmMediaContent& content, const QString& name, bool selected = true)
{
    content.patients.push_back(std::make_unique<DcmPatient>(nullptr, nullptr, selected));
    DcmPatient* patient = content.patients.back().get();
    patient->SetPatientName(name);
    patient->SetPatientID(name + QStringLiteral("-ID"));
    return patient;
}

inline DcmStudy* AddStudy(DcmPatient& patient, const QString& description, bool selected = true)
{
    patient.push_back(std::make_unique<DcmStudy>(nullptr, nullptr, selected));
    patient.back()->SetStudyDescription(description);
    // After push_back, size() is the new study's 1-based position, so a patient's third study ends
    // in ".3". Studies at the same position under different patients therefore share a UID.
    patient.back()->SetStudyInstanceUID(QStringLiteral("1.2.826.0.1.%1").arg(patient.size()));
    return patient.back().get();
}

inline DcmSeries* AddSeries(DcmStudy& study, const QString& description, bool selected = true)
{
    study.push_back(std::make_unique<DcmSeries>(nullptr, nullptr, selected));
    study.back()->SetSeriesDescription(description);
    study.back()->SetModality(QStringLiteral("CT"));
    return study.back().get();
}

inline DcmInstance* AddInstance(DcmSeries& series, const QString& path, bool selected = true)
{
    // The instance is given only its file path and the explicit little endian transfer syntax; no
    // dataset is attached.
    series.push_back(std::make_unique<DcmInstance>(nullptr, path, nullptr, EXS_LittleEndianExplicit, selected, false));
    return series.back().get();
}

// Patients named as given, each with studies x series x instances (files "/m/<p>/<st>/<se>/<i>").
inline void Fill(DcmMediaContent& content, const std::vector<QString>& names, int studies, int series, int instances,
                 bool selected = true)
{
    // Counts start at 1, so a count of zero adds no level below it. For example, names {"A"} with
    // 1 study, 2 series and 3 instances give 6 instances.
    for (const QString& name : names) {
        DcmPatient* patient = AddPatient(content, name, selected);
        for (int st = 1; st <= studies; ++st) {
            DcmStudy* study = AddStudy(*patient, QStringLiteral("Study %1").arg(st), selected);
            for (int se = 1; se <= series; ++se) {
                DcmSeries* s = AddSeries(*study, QStringLiteral("Series %1").arg(se), selected);
                // The path is built from the name and the three 1-based counters, so name "A",
                // study 2, series 1, instance 3 gives "/m/A/2/1/3".
                for (int i = 1; i <= instances; ++i)
                    AddInstance(*s, QStringLiteral("/m/%1/%2/%3/%4").arg(name).arg(st).arg(se).arg(i), selected);
            }
        }
    }
}

} // namespace wizardtest
