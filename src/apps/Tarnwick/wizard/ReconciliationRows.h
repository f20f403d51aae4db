#pragma once
// The reconciliation page's logic without a window: the attribute rows of a patient or study
// with their value on the medium and their new value, edits of a new value, resets, accession
// numbers and the application of a query result to the content tree.
#include "wizard/QueryLogic.h"
#include "wizard/UserSetValues.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QColor>
#include <QString>

#include <utility>
#include <vector>

class DcmMediaContentItem;
class DcmPatient;
class DcmStudy;
class DcmQueryLayout;
class DcmUnicodeDataset;

namespace tarnwick::app {

// The switches of the configuration that decide where a value goes.
struct ReconcileSettings {
    int modifyLevel = 0; // "defaultmodifylevel": 0 patient level, 1 study level
    bool sameAccessionForPatient = false;
    // Accession numbers go to every study of the patient.
    bool SharedAccession() const { return modifyLevel == 0 && sameAccessionForPatient; }
};

// A node of the reconciliation tree: a patient (no study) or a study of a patient.
struct ReconcileNode {
    DcmPatient* patient = nullptr;
    DcmStudy* study = nullptr;
    bool IsStudyNode() const { return study != nullptr; }
};

struct ReconcileRow {
    QString labelKey;
    DcmTagKey tag;
    bool patientAttribute = true;
    QString mediumValue; // as shown: dates YYYYMMDD, the study time HH:MM
    QString newValue;    // shown the same way (a new study time with other seconds than the
                         // medium's as HH:MM:SS); the medium value when there is no new value
    bool changed = false;
};

// Values the user set on the page (typed, reset, the accession-number button), each as the item
// that holds it and its tag. A query answer that arrives after them leaves them as they are.
class ReconcileUserValues {
public:
    // Notes the items a value of row on node goes to: the patient, the study, or every study of
    // the patient for an accession number the settings share.
    void Note(const ReconcileNode& node, const DcmTagKey& tag, bool patientAttribute, const ReconcileSettings& settings);
    bool Has(const DcmMediaContentItem* item, const DcmTagKey& tag) const { return m_values.Has(item, tag); }
    void Clear() { m_values.Clear(); }

private:
    UserSetValues m_values;
};

// The red of changed values and nodes, readable on the application palette's base.
QColor ReconcileChangedColour();
// The ground of a changed value that is empty, where the red text would show nothing.
QColor ReconcileChangedGround();


// The rows of a node: a patient node of the patient level the four patient rows, a study node
// of the patient level the three study rows, a study node of the study level all seven. A row is
// changed when its new value differs from the medium's, or when the user set it (userSet), as
// the accession-number button does with a value that may be the medium's own (an empty
// template on a study without accession number).
std::vector<ReconcileRow> BuildReconcileRows(const ReconcileNode& node, int treeLevel,
                                             const UserSetValues* userSet = nullptr);

// The value on the medium as the list shows it.
QString ReconcileMediumValue(const ReconcileNode& node, const DcmTagKey& tag);
// A stored value as the list shows it (a TM value as HH:MM, other values unchanged).
QString ReconcileShownValue(const DcmTagKey& tag, const QString& stored);
// A typed or received value as it is stored: a time as HHMMSS with its fraction, if any ("10:30"
// gives "103000", "10" "100000"), a date as YYYYMMDD ("2024-01-31" too); false for a date or
// time that is not one.
bool ReconcileStoredValue(const DcmTagKey& tag, const QString& text, QString& stored);

enum class ReconcileEditResult { Stored, Removed, Rejected };
// The user typed text as the new value of row: the medium's value exactly as the row shows it
// removes the new value, whatever rule that value breaks; otherwise a code string is taken in
// upper case, and a value that then equals the medium's (as shown; a time typed with seconds by
// its seconds too) removes the new value too; another one is stored where the settings say.
// Rejected: nothing changed.
ReconcileEditResult ApplyReconcileEdit(const ReconcileNode& node, const ReconcileRow& row, const QString& text,
                                       const ReconcileSettings& settings);

// The reset commands of the list's menu; what they reset is forgotten in userSet (when given).
void ResetReconcileAttribute(const ReconcileNode& node, const ReconcileRow& row, UserSetValues* userSet = nullptr);
void ResetReconcileNode(const ReconcileNode& node, UserSetValues* userSet = nullptr);
void ResetReconcilePatient(const ReconcileNode& node, UserSetValues* userSet = nullptr);

// The accession-number button: true when anything was set. Every study that took the value is
// marked in userSet (when given).
bool SetReconcileAccessionNumber(const ReconcileNode& node, const QString& value, const ReconcileSettings& settings,
                                 UserSetValues* userSet = nullptr);

// A result of a query applied to the node, read the way it was queried (kind), with the
// layout of that kind deciding which attributes are taken. Marks what it reconciled. A value
// the user set (keep, may be null) stays as the user left it. The peer's values are taken as
// they came (a date or time that is none is not taken).
void ApplyReconcileQueryResult(const ReconcileNode& node, DcmUnicodeDataset& result, QueryKind kind,
                               const DcmQueryLayout& layout, const ReconcileSettings& settings,
                               const ReconcileUserValues* keep = nullptr);

// The language key of the row of tag; empty for a tag the page has no row for.
QString ReconcileLabelKey(const DcmTagKey& tag);

// Marks the node reconciled (its study, or its patient on a patient node).
void MarkReconciled(const ReconcileNode& node);
// Whether the automatic query should run for the node.
bool NeedsAutoQuery(const ReconcileNode& node);

// Text of a tree node, built without ever reading the medium's values as a format:
// patient level: the patient's name, its studies "0001: description";
// study level: "name: 0001: description".
QString ReconcileStudyText(int number, const QString& description);
QString ReconcileStudyRootText(const QString& patientName, int number, const QString& description);

} // namespace tarnwick::app
