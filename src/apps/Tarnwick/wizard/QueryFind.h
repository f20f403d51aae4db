#pragma once
// One C-FIND of the query dialogs, run away from the window thread. The work owns copies of
// everything it needs (station, layout, options, filters), so the dialog may close at any time;
// a cancel flag ends it: a C-CANCEL to the peer, a short wait for the peer's last answer, then the
// association is released (or aborted when the peer stays silent). A peer that stalls in the
// middle of a message is not waited for: the association is aborted at once. Every wait is finite.
#include "common/AsyncTask.h"
#include "wizard/QueryLogic.h"

#include "Dicom/Settings/DcmDicomOptions.h"
#include "Dicom/Settings/DcmQueryLayout.h"
#include "Dicom/Settings/DcmStation.h"

#include <mutex>

class CTarnwickLanguage;
class DcmStationList;

namespace tarnwick::app {

struct QueryFindRequest {
    QueryKind kind = QueryKind::Worklist;
    DcmStation station;
    DcmQueryLayout layout;
    DcmDicomOptions options;
    std::vector<QueryFilter> filters;
    // Matches kept; beyond them the peer is asked to stop.
    int maxResults = kMaxQueryResults;
    // How long the peer may take to end the query after a C-CANCEL (seconds).
    int cancelWaitSeconds = 5;
    // Wait for each answer of the peer when the options set no DIMSE timeout (seconds).
    int waitLimitSeconds = 60;
};

// Why a query failed that the peer did not refuse with a status of its own.
enum class QueryFailure {
    None,
    NoConnection, // no TCP connection (refused, unreachable, unknown host)
    Rejected,     // the peer rejected the association
    NoAnswer,     // the peer did not answer in time (association request or query)
    Aborted,      // the peer aborted the association or closed the connection
    Other,        // any other fault of the exchange
};

struct QueryFindOutcome {
    bool ok = false;        // the query ran to its end (success or warning)
    bool cancelled = false; // the user cancelled it
    QueryResults results;   // the matches that came, with the kind of the query
    // The peer ended the query with a failure status of its own (the exchange itself worked):
    // the status and the peer's error comment, if it gave one.
    bool refused = false;
    quint16 status = 0;
    QString errorComment;
    // Any other failure: its kind, the system's or the toolkit's own words (one line; the
    // peer's reason of a rejection), and how long was waited for a peer that did not answer.
    QueryFailure failure = QueryFailure::None;
    QString failureDetail;
    int waitedSeconds = 0;
};

// One sentence for the user on why the query failed (refused or any other failure), from the
// language's texts; empty for a query that did not fail.
QString QueryFailureReason(const CTarnwickLanguage* language, const QueryFindOutcome& outcome);

// What the user is told of a refused query: the language text (process_query_queryrefused or
// process_query_autoqueryrefused) with the status in hexadecimal and the peer's comment.
QString QueryRefusalText(const QString& languageText, const QueryFindOutcome& outcome);

// Matches as they come, for a window that shows them during the query. The work appends, the
// window takes; both under the lock.
class QueryFindProgress {
public:
    void Append(std::shared_ptr<DcmUnicodeDataset> match);
    std::vector<std::shared_ptr<DcmUnicodeDataset>> TakeNew();

private:
    std::mutex m_mutex;
    std::vector<std::shared_ptr<DcmUnicodeDataset>> m_new;
};

// Whether the station's host can be handed to the toolkit: not empty and at most 259 bytes as
// UTF-8. A query to another host fails cleanly, as a failed query.
bool UsableStationHost(const DcmStation& station);

// Runs the query on the calling thread (a pool thread); progress may be null.
QueryFindOutcome RunQueryFind(const QueryFindRequest& request, const AsyncTask::CancelToken& cancel,
                              const std::shared_ptr<QueryFindProgress>& progress);

} // namespace tarnwick::app
