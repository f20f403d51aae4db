// The status database: reading media, transfers and content trees back.
#include "TarnwickStatusInternal.h"

#include "Dicom/Model/DcmMediaContent.h"

#include <dcmtk/dcmdata/dcxfer.h>
#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <iterator>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

using tarnwick::sqlite::Connection;
using tarnwick::sqlite::Statement;
using tarnwick::sqlite::Value;

namespace {

const char* const kMediaColumns = "SELECT id,status,startdatetime,totalfiles,scannedfiles,validfiles,totaltransfers,"
                                  "transfered,transferfailed FROM media";

// The time window joins the statement text; both bounds or none.
std::string MediaStatement(bool oneMedium, const char* from, const char* to)
{
    std::string sql = kMediaColumns;
    const bool window = from != nullptr && to != nullptr;
    if (oneMedium)
        sql += " WHERE id = ?";
    if (window) {
        sql += oneMedium ? " AND " : " WHERE ";
        sql += std::string("startdatetime >= ") + from + " AND startdatetime <= " + to;
    }
    return sql;
}

// Prepares a statement of the reading operations; null, with the error logged, when it cannot be.
Statement PrepareLogged(Connection& db, const std::string& sql)
{
    DB_TRACE("<DB>: prepare query");
    int rc = SQLITE_OK;
    Statement statement = db.Prepare(sql, &rc);
    if (rc != SQLITE_OK)
        DB_ERROR("<DB>: failed to prepare query (" << db.Error() << ")");
    else
        DB_TRACE("<DB>: query prepared");
    return statement;
}

// Steps through the rows of a statement and hands each to row; true at the end of the rows,
// false with the fetch-error message on any other step result.
template <typename Row>
bool ForEachRow(Statement& statement, Row&& row)
{
    for (int rows = 0;; ++rows) {
        const int rc = statement.Step();
        if (rc == SQLITE_DONE)
            return true;
        if (rc != SQLITE_ROW) {
            DB_ERROR("<DB>: SQL error while fetching row " << rows << " ("
                                                           << tarnwick::status::ErrorText(statement.Connection())
                                                           << ")");
            return false;
        }
        row(statement);
    }
}

// Runs a statement for the rows under one parent (a medium, a patient, a study, a series) and
// hands each to row. Below the patients the medium's id comes first: the tables are indexed on
// it, not on the parent's id.
template <typename Row>
bool ForEachChild(Statement& statement, std::int64_t parentId, Row&& row)
{
    if (!statement || statement.Bind({Value::Int(parentId)}) != SQLITE_OK)
        return false;
    return ForEachRow(statement, row);
}

template <typename Row>
bool ForEachChild(Statement& statement, int mediaId, std::int64_t parentId, Row&& row)
{
    if (!statement || statement.Bind({Value::Int(mediaId), Value::Int(parentId)}) != SQLITE_OK)
        return false;
    return ForEachRow(statement, row);
}

// The distinct values of one column of a medium's rows joined with ", " in the order first met,
// as "SELECT DISTINCT column ... WHERE mediaid = ?" gives them. Each value is looked up in a
// hash set: a medium of tens of thousands of patients costs one look-up per row, not a
// comparison with every value before it.
struct DistinctTexts {
    std::unordered_set<std::string> seen; // the bytes of each distinct value that is not NULL
    bool seenNull = false;
    QString joined;

    void Add(const Statement& row, int column)
    {
        sqlite3_stmt* statement = row.Handle();
        if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
            if (seenNull)
                return;
            seenNull = true;
        } else {
            const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
            std::string value(bytes != nullptr ? bytes : "", static_cast<size_t>(sqlite3_column_bytes(statement, column)));
            if (!seen.insert(std::move(value)).second)
                return;
        }
        if (seen.size() + (seenNull ? 1 : 0) > 1)
            joined += QStringLiteral(", ");
        joined += row.Text(column);
    }
};

// What the lookups of one medium give: its patient names and destinations, its counts.
struct MediaLookups {
    DistinctTexts names;
    DistinctTexts destinations;
    int patients = 0;
    int studies = 0;
    int series = 0;
};

// The lookups of the one medium given, or of every medium with each table read once: asked medium
// by medium, thousands of media would cost four statements each, and in a file without the
// media-id indexes (one written by an older version and not yet opened for writing) every question
// would scan the whole table again. A table that cannot be read leaves its values out.
std::unordered_map<int, MediaLookups> ReadLookups(Connection& db, std::optional<int> mediaId)
{
    std::unordered_map<int, MediaLookups> lookups;
    const auto scan = [&](const char* columns, const char* order, auto&& row) {
        std::string sql = columns;
        if (mediaId)
            sql += " WHERE mediaid = ?";
        sql += order;
        Statement statement = PrepareLogged(db, sql);
        if (!statement || (mediaId && statement.Bind({Value::Int(*mediaId)}) != SQLITE_OK))
            return;
        ForEachRow(statement, row);
    };
    scan("SELECT mediaid,patientsname FROM patients", " ORDER BY id", [&](const Statement& row) {
        MediaLookups& medium = lookups[row.Int(0)];
        ++medium.patients;
        medium.names.Add(row, 1);
    });
    scan("SELECT mediaid,destination FROM transfers", " ORDER BY id",
         [&](const Statement& row) { lookups[row.Int(0)].destinations.Add(row, 1); });
    scan("SELECT mediaid FROM studies", "", [&](const Statement& row) { ++lookups[row.Int(0)].studies; });
    scan("SELECT mediaid FROM series", "", [&](const Statement& row) { ++lookups[row.Int(0)].series; });
    return lookups;
}

// Only media that have stopped show their lookups; a medium without rows keeps its zero counts.
void ApplyLookups(const std::unordered_map<int, MediaLookups>& lookups, sMediaInfo& info)
{
    const auto found = lookups.find(info.mediaId);
    if (info.status < TarnwickStatus::STOPPED || found == lookups.end())
        return;
    const MediaLookups& medium = found->second;
    info.patientNames = medium.names.joined;
    info.destinations = medium.destinations.joined;
    info.patientCount = medium.patients;
    info.studyCount = medium.studies;
    info.seriesCount = medium.series;
    info.patientCountText = QString::number(medium.patients);
    info.studyCountText = QString::number(medium.studies);
    info.seriesCountText = QString::number(medium.series);
}

// The media statement with its result checked; null, with the error logged, when it cannot be used.
Statement PrepareMedia(Connection& db, bool oneMedium, const char* from, const char* to)
{
    const std::string sql = MediaStatement(oneMedium, from, to);
    DB_TRACE("<DB>: SQL query: " << sql);
    Statement statement = PrepareLogged(db, sql);
    if (statement && statement.ColumnCount() != 9) {
        DB_ERROR("<DB>: SQL error (incomplete result)");
        return Statement();
    }
    return statement;
}

} // namespace

Connection TarnwickStatus::OpenReader()
{
    std::string error;
    // Read-only: reading never creates the file.
    Connection db = Connection::Open(m_path, Connection::Mode::ReadOnly, false, &error);
    if (!db)
        DB_ERROR("<DB>: Failed to access database (" << error << ")");
    else
        db.SetBusyTimeout(tarnwick::status::kReadWaitMs);
    return db;
}

int TarnwickStatus::ReadMediaInfo(const Statement& statement, sMediaInfo& info) const
{
    if (!statement || statement.ColumnCount() == 0)
        return 1;
    info.mediaId = statement.Int(0);
    info.status = statement.Int(1);
    info.totalFiles = statement.Int(3);
    info.scannedFiles = statement.Int(4);
    info.validFiles = statement.Int(5);
    info.totalTransfers = statement.Int(6);
    info.transferred = statement.Int(7);
    info.transferFailed = statement.Int(8);
    info.totalFilesText = QString::number(info.totalFiles);
    info.validFilesText = QString::number(info.validFiles);
    info.transferredText = QString::number(info.transferred);
    info.mediaIdText = statement.Text(0);
    info.statusText = GetStatusText(info.status);

    // The count is the local wall-clock time written as if it were UTC.
    const std::time_t start = static_cast<std::time_t>(statement.Int64(2));
    std::tm fields{};
    char date[128] = {};
    char time[128] = {};
    if (gmtime_r(&start, &fields) != nullptr) {
        if (std::strftime(date, sizeof date, "%Y-%m-%d", &fields) == 0)
            date[0] = '\0';
        if (std::strftime(time, sizeof time, "%H:%M:%S", &fields) == 0)
            time[0] = '\0';
    }
    info.startDate = QString::fromLatin1(date);
    info.startTime = QString::fromLatin1(time);
    return 0;
}

bool TarnwickStatus::GetMediaInfo(int mediaId, sMediaInfo& info, const char* from, const char* to)
{
    Connection db = OpenReader();
    if (!db)
        return false;
    DB_TRACE("<DB>: Get media info for media '" << mediaId << "'");
    Statement statement = PrepareMedia(db, true, from, to);
    if (!statement)
        return false;
    statement.Bind({Value::Int(mediaId)});
    const int rc = statement.Step();
    if (rc == SQLITE_ROW) {
        if (ReadMediaInfo(statement, info) != 0)
            return false;
        statement = Statement();
        if (info.status >= STOPPED)
            ApplyLookups(ReadLookups(db, info.mediaId), info);
        return true;
    }
    if (rc != SQLITE_DONE)
        DB_ERROR("<DB>: SQL error while fetching row 0 (" << db.Error() << ")");
    return false;
}

bool TarnwickStatus::GetMediaInfos(std::vector<sMediaInfo>& list, const char* from, const char* to)
{
    Connection db = OpenReader();
    if (!db)
        return false;
    DB_TRACE("<DB>: Get media infos");
    Statement statement = PrepareMedia(db, false, from, to);
    if (!statement)
        return false;
    std::vector<sMediaInfo> read;
    const bool complete = ForEachRow(statement, [&](const Statement& row) {
        sMediaInfo info;
        if (ReadMediaInfo(row, info) == 0)
            read.push_back(std::move(info));
    });
    statement = Statement();
    if (std::any_of(read.begin(), read.end(), [](const sMediaInfo& info) { return info.status >= STOPPED; })) {
        const std::unordered_map<int, MediaLookups> lookups = ReadLookups(db, std::nullopt);
        for (sMediaInfo& info : read)
            ApplyLookups(lookups, info);
    }
    list.insert(list.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    return complete;
}

bool TarnwickStatus::AddTransfersToList(Connection& db, int mediaId, std::vector<sTransfer>& list)
{
    Statement statement = PrepareLogged(db, "SELECT instanceuid,destination,syntax,reason,status FROM transfers "
                                            "WHERE mediaid = ? ORDER BY id");
    return ForEachChild(statement, mediaId, [&](const Statement& row) {
        sTransfer transfer;
        transfer.instanceUid = row.Text(0);
        transfer.destination = row.Text(1);
        transfer.syntax = row.Text(2);
        transfer.reason = row.Text(3);
        transfer.status = row.Int(4) > 0;
        list.push_back(transfer);
    });
}

bool TarnwickStatus::GetTransfers(int mediaId, std::vector<sTransfer>& list)
{
    list.clear();
    if (mediaId == 0)
        return false;
    Connection db = OpenReader();
    return db && AddTransfersToList(db, mediaId, list);
}

bool TarnwickStatus::AddPatientsToContent(Connection& db, int mediaId, DcmMediaContent* content)
{
    if (content == nullptr || mediaId == 0)
        return false;
    Statement statement = PrepareLogged(db, "SELECT id,patientid,patientsname,patientsbirthdate,patientssex,included "
                                            "FROM patients WHERE mediaid = ? ORDER BY id");
    return ForEachChild(statement, mediaId, [&](const Statement& row) {
        auto patient = std::make_unique<DcmPatient>(content->GetSharedOptions(), nullptr, row.Int(5) == 1);
        patient->SetRowId(row.Int(0));
        patient->SetPatientID(row.Text(1));
        patient->SetPatientName(row.Text(2));
        patient->SetPatientBirthDate(row.Text(3));
        patient->SetPatientSex(row.Text(4));
        content->patients.push_back(std::move(patient));
    });
}

bool TarnwickStatus::AddStudiesToPatient(int mediaId, Statement& statement, DcmPatient* patient)
{
    if (patient == nullptr)
        return false;
    return ForEachChild(statement, mediaId, patient->GetRowId(), [&](const Statement& row) {
        auto study = std::make_unique<DcmStudy>(patient->GetOptions(), nullptr, row.Int(6) == 1);
        study->SetRowId(row.Int(0));
        study->SetStudyInstanceUID(row.Text(1));
        study->SetStudyDescription(row.Text(2));
        study->SetStudyDate(row.Text(3));
        study->SetStudyTime(row.Text(4));
        study->SetAccessionNumber(row.Text(5));
        patient->push_back(std::move(study));
    });
}

bool TarnwickStatus::AddSeriesToStudy(int mediaId, Statement& statement, DcmStudy* study)
{
    if (study == nullptr)
        return false;
    return ForEachChild(statement, mediaId, study->GetRowId(), [&](const Statement& row) {
        auto series = std::make_unique<DcmSeries>(study->GetOptions(), nullptr, row.Int(4) == 1);
        series->SetRowId(row.Int(0));
        series->SetSeriesInstanceUID(row.Text(1));
        series->SetSeriesDescription(row.Text(2));
        series->SetModality(row.Text(3));
        study->push_back(std::move(series));
    });
}

bool TarnwickStatus::AddInstancesToSeries(int mediaId, Statement& statement, DcmSeries* series)
{
    if (series == nullptr)
        return false;
    return ForEachChild(statement, mediaId, series->GetRowId(), [&](const Statement& row) {
        const std::string syntaxUid = row.Utf8(4);
        const E_TransferSyntax xfer = syntaxUid.empty() ? EXS_Unknown : DcmXfer(syntaxUid.c_str()).getXfer();
        // Rebuilt instances are never temporary: destroying the tree deletes no file. The path is
        // read whole, however long it is.
        auto instance =
            std::make_unique<DcmInstance>(series->GetOptions(), row.Text(1), nullptr, xfer, row.Int(5) == 1, false);
        instance->SetRowId(row.Int(0));
        instance->SetSOPInstanceUID(row.Text(2));
        instance->SetSOPClassUID(row.Text(3));
        series->push_back(std::move(instance));
    });
}

bool TarnwickStatus::GetMediaContent(int mediaId, DcmMediaContent* content)
{
    if (mediaId == 0 || content == nullptr)
        return false;
    Connection db = OpenReader();
    if (!db)
        return false;
    if (!AddPatientsToContent(db, mediaId, content) || content->patients.empty())
        return false;
    // A level below the patients that cannot be read leaves the tree less complete; the caller
    // shows what there is.
    Statement studies = PrepareLogged(db, "SELECT id,studyuid,studydescription,studydate,studytime,accessionno,"
                                          "included FROM studies WHERE mediaid = ? AND patientsid = ? ORDER BY id");
    Statement series = PrepareLogged(db, "SELECT id,seriesuid,seriesdescription,modality,included FROM series "
                                         "WHERE mediaid = ? AND studiesid = ? ORDER BY id");
    Statement instances = PrepareLogged(db, "SELECT id,filename,instanceuid,classuid,syntax,included FROM instances "
                                            "WHERE mediaid = ? AND seriesid = ? ORDER BY id");
    for (const auto& patient : content->patients) {
        if (!AddStudiesToPatient(mediaId, studies, patient.get()))
            continue;
        for (const auto& study : *patient) {
            if (!AddSeriesToStudy(mediaId, series, study.get()))
                continue;
            for (const auto& oneSeries : *study)
                AddInstancesToSeries(mediaId, instances, oneSeries.get());
        }
    }
    return true;
}
