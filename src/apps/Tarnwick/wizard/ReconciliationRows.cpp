/*
 * Builds a patient's or study's attribute rows, converts dates and times between their shown and
 * stored forms, and writes new values, resets and query results into the new values of the content
 * items. The kAttributes table drives both row building and label lookup, and Owner picks whether
 * a row's value lives on the patient or on the study. Edits, the accession-number button and query
 * results all write study attributes through SetStudyValue, which spreads an accession number to
 * every study of the patient when the settings share it, and skips what keep holds.
 * BuildReconcileRows reads back what those calls stored, so a row's changed flag follows the
 * items' new values.
 */
#include "wizard/ReconciliationRows.h"

#include "wizard/UserSetValues.h"

#include "Controls/PaletteColours.h"
#include "Dicom/Model/DcmPatient.h"
#include "Dicom/Model/DcmStudy.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Dicom/Model/DcmValueCheck.h"
#include "Dicom/Settings/DcmQueryLayout.h"

#include <dcmtk/dcmdata/dcdeftag.h>

#include <QGuiApplication>
#include <QPalette>
#include <QRegularExpression>

namespace tarnwick::app {

namespace {

// One row of the page: its language key, its tag, and whether the patient (true) or the study
// holds the value.
struct Attribute {
    const char* labelKey;
    DcmTagKey tag;
    bool patient;
};

// The table's order is the row order: four patient rows, then three study rows, which
// BuildReconcileRows filters by the patient flag.
const Attribute kAttributes[] = {
    {"process_reconcilation_attr_patientid", DCM_PatientID, true},
    {"process_reconcilation_attr_patientsname", DCM_PatientName, true},
    {"process_reconcilation_attr_patientssex", DCM_PatientSex, true},
    {"process_reconcilation_attr_patientsbirthdate", DCM_PatientBirthDate, true},
    {"process_reconcilation_attr_accessionno", DCM_AccessionNumber, false},
    {"process_reconcilation_attr_studydate", DCM_StudyDate, false},
    {"process_reconcilation_attr_studytime", DCM_StudyTime, false},
};

bool IsTime(const DcmTagKey& tag) { return tag == DCM_StudyTime; }
bool IsDate(const DcmTagKey& tag) { return tag == DCM_StudyDate || tag == DCM_PatientBirthDate; }

// Null when the node lacks that item, as for a study attribute on a patient node; every caller
// checks before use.
DcmMediaContentItem* Owner(const ReconcileNode& node, bool patientAttribute)
{
    return patientAttribute ? static_cast<DcmMediaContentItem*>(node.patient)
                            : static_cast<DcmMediaContentItem*>(node.study);
}

// False on a null item or an item without a new-values set, so the row falls back to the medium's
// value.
bool HasNewValue(const DcmMediaContentItem* item, const DcmTagKey& tag)
{
    return item && item->GetNewValues() && item->GetNewValues()->tagExists(tag);
}

// Sets the value on the study, or on every study of the patient when the accession number is
// shared; marks each study that took it reconciled when mark is on, and as set by the user in
// userSet when given. True when any study took it. A study whose value the user set since the
// query was sent (keep) is left as it is.
bool SetStudyValue(const ReconcileNode& node, const DcmTagKey& tag, const QString& value,
                   const ReconcileSettings& settings, bool mark, UserSetValues* userSet = nullptr,
                   const ReconcileUserValues* keep = nullptr)
{
    // Runs only for a study that took the value: marks it reconciled when mark is on and records
    // it in userSet when one is given.
    const auto took = [&](DcmStudy* study) {
        if (mark)
            study->SetReconciled(true);
        if (userSet != nullptr)
            userSet->Set(study, tag);
    };
    bool any = false;
    auto kept = [&](const DcmStudy* study) { return keep && keep->Has(study, tag); };
    // Shared accession needs modifyLevel 0, sameAccessionForPatient and a patient. A kept study is
    // still marked reconciled when mark is on, so a query answer can reconcile a study the user
    // edited without overwriting the user's value.
    if (tag == DCM_AccessionNumber && settings.SharedAccession() && node.patient) {
        for (const auto& study : *node.patient) {
            if (kept(study.get())) {
                if (mark)
                    study->SetReconciled(true);
                continue;
            }
            // A study whose SetNewValue returns false does not count, so any stays false when no
            // study took the value.
            if (study->SetNewValue(tag, value)) {
                any = true;
                took(study.get());
            }
        }
        return any;
    }
    // On a patient node the study is null, so without a shared accession nothing is set and the
    // result is false.
    if (node.study && kept(node.study)) {
        if (mark)
            node.study->SetReconciled(true);
        return false;
    }
    if (node.study && node.study->SetNewValue(tag, value)) {
        took(node.study);
        return true;
    }
    return false;
}

// Whether a typed value (text, stored as stored) is the medium's own. The list shows a time as
// HH:MM: typed so, it stands for the medium's time with its seconds; typed with seconds, it is
// the medium's only when they are the same.
bool SameAsMedium(const ReconcileNode& node, const ReconcileRow& row, const QString& text, const QString& stored)
{
    // Compares shown forms first: a medium time of 10:30:15 shows "10:30", and a stored "103045"
    // also shows "10:30", so these pass this check.
    if (ReconcileShownValue(row.tag, stored) != row.mediumValue)
        return false;
    if (!IsTime(row.tag) || node.study == nullptr)
        return true;
    QString digits = text.trimmed();
    digits.remove(QLatin1Char(':'));
    // Typed without seconds ("10:30" gives the digits "1030", four of them), the value stands for
    // the medium's time, seconds included. Typed as "10:30:45" it has six digits, so it must match
    // the study's own time converted to the stored form.
    if (digits.size() <= 4)
        return true;
    QString medium;
    return ReconcileStoredValue(row.tag, node.study->GetStudyTime(true), medium) && medium == stored;
}

} // namespace

// A patient attribute notes only the patient; a shared accession notes every study of the patient;
// anything else notes the study. add skips a null item, so a study attribute on a patient node
// notes nothing.
void ReconcileUserValues::Note(const ReconcileNode& node, const DcmTagKey& tag, bool patientAttribute,
                               const ReconcileSettings& settings)
{
    auto add = [&](const DcmMediaContentItem* item) {
        if (item)
            m_values.Set(item, tag);
    };
    if (patientAttribute) {
        add(node.patient);
        return;
    }
    if (tag == DCM_AccessionNumber && settings.SharedAccession() && node.patient) {
        for (const auto& study : *node.patient)
            add(study.get());
        return;
    }
    add(node.study);
}

// Read from the application palette on each call, so a palette change shows at the next repaint.
QColor ReconcileChangedColour() { return palettecolours::ChangedText(QGuiApplication::palette()); }

QColor ReconcileChangedGround() { return palettecolours::ChangedGround(QGuiApplication::palette()); }

// Only the study time is reshaped: "103045.5" and "10:30:45" both give "10:30". A time with fewer
// than four digits, and every other tag, come back unchanged.
QString ReconcileShownValue(const DcmTagKey& tag, const QString& stored)
{
    if (IsTime(tag)) {
        QString digits = stored;
        digits.remove(QLatin1Char(':'));
        if (digits.size() >= 4 && digits.left(4).toInt() >= 0)
            return digits.left(2) + QLatin1Char(':') + digits.mid(2, 2);
    }
    return stored;
}

bool ReconcileStoredValue(const DcmTagKey& tag, const QString& text, QString& stored)
{
    // Empty or blank text is accepted and stored as an empty value.
    const QString value = text.trimmed();
    if (value.isEmpty()) {
        stored = value;
        return true;
    }
    if (IsTime(tag)) {
        // HH, HHMM, HHMMSS with an optional fraction, and HH:MM, HH:MM:SS.
        static const QRegularExpression time(
            QStringLiteral("^([0-9]{2})(?::?([0-9]{2})(?::?([0-9]{2})(\\.[0-9]{1,6})?)?)?$"));
        const auto match = time.match(value);
        if (!match.hasMatch())
            return false;
        // Hours need two digits, so "9:05" is rejected. "10:30" stores "103000", and "103045.123"
        // stores "103045.123". Seconds up to 60 pass.
        const int hours = match.captured(1).toInt();
        const QString minutes = match.captured(2).isEmpty() ? QStringLiteral("00") : match.captured(2);
        const QString seconds = match.captured(3).isEmpty() ? QStringLiteral("00") : match.captured(3);
        if (hours > 23 || minutes.toInt() > 59 || seconds.toInt() > 60)
            return false;
        stored = match.captured(1) + minutes + seconds + match.captured(4);
        return true;
    }
    if (IsDate(tag)) {
        // Each separator is optional and independent, so "2024-01-31", "2024.01.31" and "20240131"
        // all store "20240131". QDate rejects impossible days such as 2023-02-29.
        static const QRegularExpression date(QStringLiteral("^([0-9]{4})[-.]?([0-9]{2})[-.]?([0-9]{2})$"));
        const auto match = date.match(value);
        if (!match.hasMatch())
            return false;
        if (!QDate(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt()).isValid())
            return false;
        stored = match.captured(1) + match.captured(2) + match.captured(3);
        return true;
    }
    // Other tags are stored as the trimmed text, with no check.
    stored = value;
    return true;
}

// Patient tags are read from the patient and study tags from the study; a missing item or an
// unknown tag gives an empty string.
QString ReconcileMediumValue(const ReconcileNode& node, const DcmTagKey& tag)
{
    if (node.patient) {
        if (tag == DCM_PatientID)
            return node.patient->GetPatientID();
        if (tag == DCM_PatientName)
            return node.patient->GetPatientName();
        if (tag == DCM_PatientSex)
            return node.patient->GetPatientSex();
        if (tag == DCM_PatientBirthDate)
            return node.patient->GetPatientBirthDate();
    }
    if (node.study) {
        if (tag == DCM_AccessionNumber)
            return node.study->GetAccessionNumber();
        if (tag == DCM_StudyDate)
            return node.study->GetStudyDate(false);
        if (tag == DCM_StudyTime)
            return node.study->GetStudyTime(false);
    }
    return {};
}

std::vector<ReconcileRow> BuildReconcileRows(const ReconcileNode& node, int treeLevel, const UserSetValues* userSet)
{
    std::vector<ReconcileRow> rows;
    // At study level (treeLevel 1) every node shows the patient rows; at patient level only a
    // patient node does. Study rows appear only on a study node.
    const bool patientRows = treeLevel == 1 ? true : !node.IsStudyNode();
    const bool studyRows = node.IsStudyNode();
    for (const Attribute& attribute : kAttributes) {
        if ((attribute.patient && !patientRows) || (!attribute.patient && !studyRows))
            continue;
        const DcmMediaContentItem* item = Owner(node, attribute.patient);
        if (!item)
            continue;
        ReconcileRow row;
        row.labelKey = QString::fromLatin1(attribute.labelKey);
        row.tag = attribute.tag;
        row.patientAttribute = attribute.patient;
        row.mediumValue = ReconcileMediumValue(node, attribute.tag);
        // The new value is shown in the list's form, or copies the medium's value when the item
        // holds none.
        row.newValue = HasNewValue(item, attribute.tag)
                           ? ReconcileShownValue(attribute.tag, item->GetNewValue(attribute.tag, {}))
                           : row.mediumValue;
        // Example: the medium time is 10:30:15 and the stored new value is "103045". Both show
        // "10:30", but the first six stored digits differ, so the cell becomes "10:30:45".
        if (IsTime(attribute.tag) && row.newValue == row.mediumValue && HasNewValue(item, attribute.tag)) {
            // The same hours and minutes with other seconds: shown with the seconds, so that
            // the cell says what is sent.
            const QString stored = item->GetNewValue(attribute.tag, {});
            QString medium;
            if (node.study && ReconcileStoredValue(attribute.tag, node.study->GetStudyTime(true), medium)
                && stored.size() >= 6 && stored.left(6) != medium.left(6))
                row.newValue += QLatin1Char(':') + stored.mid(4, 2);
        }
        // A user mark counts only while the item still holds a new value for the tag, so a reset
        // that removes the value also clears the changed flag.
        row.changed = row.newValue != row.mediumValue
                      || (userSet != nullptr && HasNewValue(item, attribute.tag) && userSet->Has(item, attribute.tag));
        rows.push_back(row);
    }
    return rows;
}

ReconcileEditResult ApplyReconcileEdit(const ReconcileNode& node, const ReconcileRow& row, const QString& text,
                                       const ReconcileSettings& settings)
{
    // A study attribute on a patient node has no owner, so the edit is rejected without change.
    DcmMediaContentItem* owner = Owner(node, row.patientAttribute);
    if (!owner)
        return ReconcileEditResult::Rejected;
    // The medium's own value typed back is the medium's value, whatever rule it breaks.
    if (text == row.mediumValue) {
        owner->RemoveNewValue(row.tag);
        return ReconcileEditResult::Removed;
    }
    QString stored;
    // An unreadable date or time rejects the edit and leaves the stored value as it was.
    if (!ReconcileStoredValue(row.tag, TypedValueForTag(row.tag, text), stored))
        return ReconcileEditResult::Rejected;
    if (SameAsMedium(node, row, text, stored)) {
        owner->RemoveNewValue(row.tag);
        return ReconcileEditResult::Removed;
    }
    // Edits pass mark as false and give no userSet, so typing never marks a study reconciled.
    if (row.patientAttribute)
        return node.patient->SetNewValue(row.tag, stored) ? ReconcileEditResult::Stored : ReconcileEditResult::Rejected;
    return SetStudyValue(node, row.tag, stored, settings, false) ? ReconcileEditResult::Stored
                                                                  : ReconcileEditResult::Rejected;
}

void ResetReconcileAttribute(const ReconcileNode& node, const ReconcileRow& row, UserSetValues* userSet)
{
    // Removes only this row's tag from the owner, and forgets that single user mark, not the
    // owner's other ones.
    if (DcmMediaContentItem* owner = Owner(node, row.patientAttribute)) {
        owner->RemoveNewValue(row.tag);
        if (userSet != nullptr)
            userSet->Forget(owner, row.tag);
    }
}

// A study node resets only its study, a patient node only its patient; each loses all its new
// values and user marks.
void ResetReconcileNode(const ReconcileNode& node, UserSetValues* userSet)
{
    DcmMediaContentItem* item = node.study ? static_cast<DcmMediaContentItem*>(node.study) : node.patient;
    if (item == nullptr)
        return;
    item->ClearNewValues();
    if (userSet != nullptr)
        userSet->Forget(item);
}

// Clears the patient and every study it holds, including studies left out of the tree because they
// are not selected.
void ResetReconcilePatient(const ReconcileNode& node, UserSetValues* userSet)
{
    if (!node.patient)
        return;
    node.patient->ClearNewValues();
    if (userSet != nullptr)
        userSet->Forget(node.patient);
    for (const auto& study : *node.patient) {
        study->ClearNewValues();
        if (userSet != nullptr)
            userSet->Forget(study.get());
    }
}

// On a patient node this sets a value only when the accession is shared, and then on every study.
// mark is false, so nothing is marked reconciled here, but each study that took the value is
// recorded in userSet.
bool SetReconcileAccessionNumber(const ReconcileNode& node, const QString& value, const ReconcileSettings& settings,
                                 UserSetValues* userSet)
{
    if (!node.IsStudyNode() && !settings.SharedAccession())
        return false;
    return SetStudyValue(node, DCM_AccessionNumber, value, settings, false, userSet);
}

void MarkReconciled(const ReconcileNode& node)
{
    // A study node marks only its study; a patient node marks its patient.
    if (node.study)
        node.study->SetReconciled(true);
    else if (node.patient)
        node.patient->SetReconciled(true);
}

// No patient means no query. A patient node runs one until its patient is reconciled, and a study
// node until its study is.
bool NeedsAutoQuery(const ReconcileNode& node)
{
    if (!node.patient)
        return false;
    if (!node.IsStudyNode() && node.patient->IsReconciled())
        return false;
    return !node.study || !node.study->IsReconciled();
}

void ApplyReconcileQueryResult(const ReconcileNode& node, DcmUnicodeDataset& result, QueryKind kind,
                               const DcmQueryLayout& layout, const ReconcileSettings& settings,
                               const ReconcileUserValues* keep)
{
    const bool worklist = kind == QueryKind::Worklist;
    // The query's kind picks which layout (worklist or PACS) decides the attributes to take.
    const DcmBaseQueryLayout& decides = worklist ? static_cast<const DcmBaseQueryLayout&>(layout.GetWorklistLayout())
                                                 : static_cast<const DcmBaseQueryLayout&>(layout.GetPacsLayout());
    // A value of the result when the layout takes its tag and the result holds one; a date or
    // time that is not one cannot be read.
    enum class Got { Nothing, Unreadable, Value };
    // Nothing when the layout does not take the tag by default, or when the result lacks the tag
    // or has it empty. Unreadable when a date or time cannot be converted. A value that converts
    // to empty also gives Nothing.
    auto get = [&](const DcmTagKey& source, const DcmTagKey& target, QString& value) {
        if (!decides.IsDefault(source))
            return Got::Nothing;
        QString text;
        if (result.FindAndGetUnicodeString(source, text, true).bad() || text.isEmpty())
            return Got::Nothing;
        if (!ReconcileStoredValue(target, text, value))
            return Got::Unreadable;
        return value.isEmpty() ? Got::Nothing : Got::Value;
    };
    auto take = [&](const DcmTagKey& source, const DcmTagKey& target, QString& value) {
        return get(source, target, value) == Got::Value;
    };
    QString value;
    if (node.patient) {
        // Each patient tag the user set since the query was sent is skipped. The rest are taken
        // when the result holds a value for them.
        for (const DcmTagKey& tag : {DCM_PatientID, DCM_PatientName, DCM_PatientSex, DCM_PatientBirthDate}) {
            if (!(keep && keep->Has(node.patient, tag)) && take(tag, tag, value))
                node.patient->SetNewValue(tag, value);
        }
    }
    if (node.study) {
        const bool keepDate = keep && keep->Has(node.study, DCM_StudyDate);
        const bool keepTime = keep && keep->Has(node.study, DCM_StudyTime);
        QString date;
        QString time;
        // A worklist answer gives the scheduled procedure step's start date and time, which are
        // stored as the study's date and time.
        const Got gotDate = get(worklist ? DCM_ScheduledProcedureStepStartDate : DCM_StudyDate, DCM_StudyDate, date);
        const Got gotTime = get(worklist ? DCM_ScheduledProcedureStepStartTime : DCM_StudyTime, DCM_StudyTime, time);
        // The match's date and time are one moment: when either cannot be read, the study keeps
        // both of its own rather than the match's date with the medium's time.
        if (gotDate != Got::Unreadable && gotTime != Got::Unreadable) {
            if (!keepDate && gotDate == Got::Value)
                node.study->SetNewValue(DCM_StudyDate, date);
            if (!keepTime && gotTime == Got::Value)
                node.study->SetNewValue(DCM_StudyTime, time);
        }
    }
    // On a study node sharing is turned off, so only that study takes the number. mark is true, so
    // each study that takes it, or is kept, is marked reconciled. Without an accession number,
    // only a study node's study is marked; a patient node marks nothing here.
    if (take(DCM_AccessionNumber, DCM_AccessionNumber, value)) {
        ReconcileSettings shared = settings;
        // Every study of the patient only from a patient node.
        if (node.IsStudyNode())
            shared.sameAccessionForPatient = false;
        SetStudyValue(node, DCM_AccessionNumber, value, shared, true, nullptr, keep);
    } else if (node.study) {
        node.study->SetReconciled(true);
    }
}

QString ReconcileLabelKey(const DcmTagKey& tag)
{
    // A linear search through the table; a tag with no row gives an empty key.
    for (const Attribute& attribute : kAttributes)
        if (attribute.tag == tag)
            return QString::fromLatin1(attribute.labelKey);
    return {};
}

QString ReconcileStudyText(int number, const QString& description)
{
    // The number is padded to four digits: 7 with "Chest" gives "0007: Chest". The description is
    // appended, not passed to arg, so a "%1" in it stays as written.
    return QStringLiteral("%1").arg(number, 4, 10, QLatin1Char('0')) + QStringLiteral(": ") + description;
}

QString ReconcileStudyRootText(const QString& patientName, int number, const QString& description)
{
    // For example "Doe^Jane: 0007: Chest".
    return patientName + QStringLiteral(": ") + ReconcileStudyText(number, description);
}

} // namespace tarnwick::app
