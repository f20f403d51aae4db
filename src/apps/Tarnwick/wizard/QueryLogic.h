#pragma once
// What the query dialogs decide without a window: the filters of a worklist or study-root query,
// the date presets, the column texts of a result, the weak query's name, what an automatic query
// does with its matches, and where the query window may stand.
#include "Dicom/Settings/LocalClock.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dctagkey.h>

#include <QDate>
#include <QRect>
#include <QString>

#include <memory>
#include <vector>

class CTarnwickLanguage;
class DcmFindScu;
class DcmUnicodeDataset;
class sColumnList;

namespace tarnwick::app {

// The information model a query ran in; results keep it, so they are always read the way they
// were asked for, whatever the dialog shows later.
enum class QueryKind { Worklist = 0, Pacs = 1 };

struct QueryResults {
    QueryKind kind = QueryKind::Worklist;
    std::vector<std::shared_ptr<DcmUnicodeDataset>> datasets;
    // More matches came than the program keeps; the rest was cancelled.
    bool capped = false;
};

// Matches kept of one query; the peer is asked to stop (C-CANCEL) beyond it.
constexpr int kMaxQueryResults = 10000;

// One key of the identifier: at the top level, or (inStep) inside the first item of the
// worklist's Scheduled Procedure Step Sequence (0040,0100).
struct QueryFilter {
    DcmTagKey tag;
    QString value;
    bool inStep = false;
    bool operator==(const QueryFilter& other) const
    {
        return tag == other.tag && value == other.value && inStep == other.inStep;
    }
};

// What the user filled in the manual query dialog.
struct QueryFilterInput {
    QString patientName;
    QString patientId;
    QString accessionNumber;
    QString stationName; // worklist only
    QString stationAe;   // worklist only
    QString modality;    // worklist only; a code of the modality table
    bool fromUsed = false;
    bool toUsed = false;
    bool birthUsed = false;
    QDate from;
    QDate to;
    QDate birth;
};

// The filters of the manual query, each only when filled in or switched on.
std::vector<QueryFilter> BuildQueryFilters(const QueryFilterInput& input, QueryKind kind);
// Puts the filters into the client's request; how many were stored.
int ApplyQueryFilters(DcmFindScu& client, const std::vector<QueryFilter>& filters);

// A DICOM date (YYYYMMDD, four-digit year).
QString DicomDate(const QDate& date);
// "from-to", "from-" or "-to"; empty when neither is used.
QString QueryDateRange(bool fromUsed, const QDate& from, bool toUsed, const QDate& to);

// Calendar days in local time: a day before today is yesterday also across a change of
// daylight-saving time (a day of 23 or 25 hours).
QDate QueryToday(const tarnwick::LocalClock& clock);
QDate QueryYesterday(const tarnwick::LocalClock& clock);

// The weak query's name: the first count characters of name (a character beyond the basic
// plane is one character, never split) followed by "*".
QString WeakNameFilter(const QString& name, int count);
// A name filter that matches every patient (empty, or wildcards only).
bool IsUniversalNameFilter(const QString& filter);
// A name that names one patient exactly: not empty and without wildcards (a medium's name with
// "*" or "?" would match others as a pattern).
bool IsSpecificNameFilter(const QString& filter);

// What an automatic query does next with its matches.
enum class AutoQueryStep {
    Nothing,        // leave the node unreconciled; asked again on its next selection
    Apply,          // apply the single match on its own
    AskUser,        // show the matches in the picker
    WeakQuery,      // query again with the weak name
    MarkReconciled, // nothing found: the node counts as reconciled
};
// specificName: the name filter of the query named one patient (not empty, not only
// wildcards). A match of an unspecific query is never applied without the user.
AutoQueryStep NextAutoQueryStep(int resultCount, bool capped, bool weakQueryDone, bool weakQueryOn,
                                bool specificName);

// Whether a match agrees with every exact key of the query that found it (keys with a wildcard
// or a range are left aside): a name compared without regard to case or empty trailing
// components, other values as they stand. A value the match leaves empty agrees with nothing.
bool QueryMatchAgrees(DcmUnicodeDataset& match, const std::vector<QueryFilter>& filters);

// The modality codes of the worklist filter, in table order.
const std::vector<QString>& QueryModalityCodes();

// Column kinds of the query lists: 0 patient ID ... 7 study description.
constexpr int kQueryColumnCount = 8;
sColumnList DefaultQueryColumns();
int DefaultQueryColumnWidth(int columnKind);
QString QueryColumnCaption(int columnKind, const CTarnwickLanguage* language);
// The text of a result's cell for a column kind, read the way the result's kind needs.
QString QueryColumnText(DcmUnicodeDataset* result, int columnKind, QueryKind kind);

// The description of an automatic query for the picker's caption, from the medium's values:
// "Name"="value" + "Birth date"="value", or the name part alone for the weak query.
QString AutoQueryDescription(const CTarnwickLanguage* language, const QString& name, const QString* birthDate);

// The rectangle the query window opens in: the stored size bounded by the work area, the stored
// position held on screen (200 for a negative coordinate, pulled in 5 pixels from the far edge
// when it would stand beyond it).
QRect ClampQueryPlacement(const QPoint& storedPos, const QSize& storedSize, const QRect& workArea);

} // namespace tarnwick::app
