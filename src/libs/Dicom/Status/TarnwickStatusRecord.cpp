// The status database: recording media, their states and counters, transfers and content trees.
#include "TarnwickStatusInternal.h"

#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Settings/DcmStation.h"
#include "TarnwickLog.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

using tarnwick::sqlite::Connection;
using tarnwick::sqlite::Value;
using tarnwick::sqlite::Values;
namespace statusdb = tarnwick::status;

namespace {

// A write of one statement, logged with message at TRACE level when it runs.
statusdb::StatusWrite OneStatement(std::string what, std::string message, const char* sql, Values values)
{
    return {std::move(what), [message = std::move(message), sql, values = std::move(values)](Connection& db) {
                DB_TRACE(message);
                return statusdb::RunLogged(db, sql, values);
            }};
}

// The UTF-8 form of a path, stored whole; false, logged, for a path with no UTF-8 form.
bool PathToUtf8(const QString& path, const char* what, std::string& utf8)
{
    if (statusdb::ToUtf8(path, utf8))
        return true;
    DB_ERROR("<DB>: Value of '" << what << "' has no UTF-8 form; nothing written");
    return false;
}

// The rows of a content tree as they are stored, taken when AddContent is called so that a write
// that waits for a busy file does not depend on the tree. ok: the row's texts could be stored.
struct InstanceRow {
    bool ok = true;
    Values values; // filename, instanceuid, classuid, syntax, included
};
struct SeriesRow {
    bool ok = true;
    Values values; // seriesuid, seriesdescription, modality, included
    std::vector<InstanceRow> instances;
};
struct StudyRow {
    bool ok = true;
    Values values; // studyuid, studydescription, studydate, studytime, accessionno, included
    std::vector<SeriesRow> series;
};
struct PatientRow {
    bool ok = true;
    Values values; // patientid, patientsname, patientsbirthdate, patientssex, included
    std::vector<StudyRow> studies;
};

// What a content text is: a path is stored whole, a UID is never shortened (a wrong UID would
// be a wrong record), any other text beyond the limit is cut so that its row, and every row
// below it, is still recorded.
enum class TextKind { Path, Uid, Text };

// Appends the UTF-8 form of text to values; false when it cannot be stored.
bool AddText(Values& values, const QString& text, const char* what, TextKind kind = TextKind::Text)
{
    std::string utf8;
    bool ok = false;
    switch (kind) {
    case TextKind::Path:
        ok = PathToUtf8(text, what, utf8);
        break;
    case TextKind::Uid:
        ok = statusdb::ToLimitedUtf8(text, statusdb::kTextBytes, what, utf8);
        break;
    case TextKind::Text:
        ok = statusdb::ToUtf8(text, utf8);
        if (!ok) {
            DB_ERROR("<DB>: Value of '" << what << "' has no UTF-8 form; nothing written");
        } else if (utf8.size() >= static_cast<size_t>(statusdb::kTextBytes)) {
            DB_WARN("<DB>: Value of '" << what << "' shortened to " << (statusdb::kTextBytes - 1) << " bytes");
            utf8 = statusdb::FitToUtf8(text, statusdb::kTextBytes).toStdString();
        }
        break;
    }
    values.push_back(Value::Str(std::move(utf8)));
    return ok;
}

std::vector<PatientRow> ContentRows(DcmMediaContent& content, TarnwickStatus::eContentValues kind)
{
    const bool changed = kind == TarnwickStatus::NEW_VALUES;
    // The value a level will go out with, or the one read from the medium.
    const auto value = [changed](const DcmMediaContentItem& item, const DcmTagKey& tag, const QString& read) {
        return changed ? item.GetNewValue(tag, read) : read;
    };
    std::vector<PatientRow> patients;
    for (const auto& patient : content.patients) {
        PatientRow& p = patients.emplace_back();
        p.ok = AddText(p.values, value(*patient, DCM_PatientID, patient->GetPatientID()), "patientid") &&
               AddText(p.values, value(*patient, DCM_PatientName, patient->GetPatientName()), "patientsname") &&
               AddText(p.values, value(*patient, DCM_PatientBirthDate, patient->GetPatientBirthDate()),
                       "patientsbirthdate") &&
               AddText(p.values, value(*patient, DCM_PatientSex, patient->GetPatientSex()), "patientssex");
        p.values.push_back(Value::Int(patient->IsSelected() ? 1 : 0));
        for (const auto& study : *patient) {
            StudyRow& s = p.studies.emplace_back();
            s.ok = AddText(s.values, value(*study, DCM_StudyInstanceUID, study->GetStudyInstanceUID()), "studyuid",
                           TextKind::Uid) &&
                   AddText(s.values, value(*study, DCM_StudyDescription, study->GetStudyDescription()),
                           "studydescription") &&
                   AddText(s.values, value(*study, DCM_StudyDate, study->GetStudyDate(true)), "studydate") &&
                   AddText(s.values, value(*study, DCM_StudyTime, study->GetStudyTime(true)), "studytime") &&
                   AddText(s.values, value(*study, DCM_AccessionNumber, study->GetAccessionNumber()), "accessionno");
            s.values.push_back(Value::Int(study->IsSelected() ? 1 : 0));
            for (const auto& series : *study) {
                SeriesRow& r = s.series.emplace_back();
                r.ok = AddText(r.values, series->GetSeriesInstanceUID(), "seriesuid", TextKind::Uid) &&
                       AddText(r.values, series->GetSeriesDescription(), "seriesdescription") &&
                       AddText(r.values, series->GetModality(), "modality");
                r.values.push_back(Value::Int(series->IsSelected() ? 1 : 0));
                for (const auto& instance : *series) {
                    InstanceRow& i = r.instances.emplace_back();
                    const E_TransferSyntax xfer = instance->GetTransferSyntax();
                    const DcmXfer table(xfer);
                    const char* syntax =
                        (xfer == EXS_Unknown || table.getXferID() == nullptr) ? "" : table.getXferID();
                    i.ok = AddText(i.values, instance->GetFilePath(), "filename", TextKind::Path) &&
                           AddText(i.values, instance->GetSOPInstanceUID(), "instanceuid", TextKind::Uid) &&
                           AddText(i.values, instance->GetSOPClassUID(), "classuid", TextKind::Uid);
                    i.values.push_back(Value::Str(syntax));
                    i.values.push_back(Value::Int(instance->IsSelected() ? 1 : 0));
                }
            }
        }
    }
    return patients;
}

// Values of a row under its parent: media id, parent row id, then the row's own.
Values UnderParent(int mediaId, std::int64_t parent, const Values& own)
{
    Values values;
    values.reserve(own.size() + 2);
    values.push_back(Value::Int(mediaId));
    values.push_back(Value::Int(parent));
    values.insert(values.end(), own.begin(), own.end());
    return values;
}

// Stores the rows in place of any the medium has (a medium is recorded before it is sent and
// again when the transfer corrected its tree); a row that cannot be stored loses only the rows
// below it. SQLITE_OK when every row was stored, a busy code to try again later, SQLITE_ERROR
// otherwise.
int WriteContent(Connection& db, int mediaId, const std::vector<PatientRow>& patients)
{
    DB_TRACE("<DB>: Add content of media '" << mediaId << "'");
    // Children first, so that no row is ever left without its parent. The transfers rows name
    // instances by UID, never by these row ids, and stay as they are.
    for (const char* const remove :
         {"DELETE FROM instances WHERE mediaid = ?", "DELETE FROM series WHERE mediaid = ?",
          "DELETE FROM studies WHERE mediaid = ?", "DELETE FROM patients WHERE mediaid = ?"}) {
        const int rc = statusdb::RunLogged(db, remove, {Value::Int(mediaId)});
        if (statusdb::IsBusy(rc))
            return rc;
        // The earlier rows could not be removed: adding the new ones would show the tree twice.
        if (rc != SQLITE_OK || !db.InTransaction())
            return rc == SQLITE_OK ? SQLITE_ERROR : rc;
    }
    const char* const insertPatient = "INSERT INTO patients(id,mediaid,patientid,patientsname,patientsbirthdate,"
                                      "patientssex,included) VALUES(NULL,?,?,?,?,?,?)";
    const char* const insertStudy = "INSERT INTO studies(id,mediaid,patientsid,studyuid,studydescription,studydate,"
                                    "studytime,accessionno,included) VALUES(NULL,?,?,?,?,?,?,?,?)";
    const char* const insertSeries = "INSERT INTO series(id,mediaid,studiesid,seriesuid,seriesdescription,modality,"
                                     "included) VALUES(NULL,?,?,?,?,?,?)";
    const char* const insertInstance = "INSERT INTO instances(id,mediaid,seriesid,filename,instanceuid,classuid,"
                                       "syntax,included) VALUES(NULL,?,?,?,?,?,?,?)";
    bool complete = true;
    int busy = SQLITE_OK;
    // The row id of a parent is the row just inserted, never looked up by value.
    const auto insert = [&](bool ok, const char* sql, const Values& values, std::int64_t& rowId) {
        if (!ok || busy != SQLITE_OK) {
            complete = false;
            return false;
        }
        const int rc = statusdb::RunLogged(db, sql, values);
        if (statusdb::IsBusy(rc) || !db.InTransaction())
            busy = rc == SQLITE_OK ? SQLITE_ERROR : rc;
        if (rc != SQLITE_OK) {
            complete = false;
            return false;
        }
        rowId = db.LastInsertRowId();
        return true;
    };
    for (const PatientRow& patient : patients) {
        std::int64_t patientRow = 0;
        Values values{Value::Int(mediaId)};
        values.insert(values.end(), patient.values.begin(), patient.values.end());
        if (!insert(patient.ok, insertPatient, values, patientRow))
            continue;
        for (const StudyRow& study : patient.studies) {
            std::int64_t studyRow = 0;
            if (!insert(study.ok, insertStudy, UnderParent(mediaId, patientRow, study.values), studyRow))
                continue;
            for (const SeriesRow& series : study.series) {
                std::int64_t seriesRow = 0;
                if (!insert(series.ok, insertSeries, UnderParent(mediaId, studyRow, series.values), seriesRow))
                    continue;
                for (const InstanceRow& instance : series.instances) {
                    std::int64_t instanceRow = 0;
                    insert(instance.ok, insertInstance, UnderParent(mediaId, seriesRow, instance.values), instanceRow);
                }
            }
        }
    }
    if (busy != SQLITE_OK)
        return busy;
    return complete ? SQLITE_OK : SQLITE_ERROR;
}

} // namespace

Connection* TarnwickStatus::WriteConnection()
{
    if (m_write->queue == nullptr) {
        DB_ERROR("<DB>: Failed to access database (not initialised)");
        return nullptr;
    }
    Connection& writer = m_write->writer;
    // A file removed or replaced under the connection would take the rows into a file no one
    // reads any more; a new connection writes where the path points, as a reader reads.
    if (writer && writer.HasMoved()) {
        DB_WARN("<DB>: Database file moved or removed (reopen)");
        writer.Close();
    }
    if (writer)
        return &writer;
    std::string error;
    // Never created here: a file removed after Initialize is not silently replaced by an empty one.
    Connection opened = Connection::Open(m_path, Connection::Mode::ReadWrite, true, &error);
    // In write-ahead-log mode FULL syncs the log at every commit, so a committed row survives a
    // power loss as well as a crash; the mode itself never risks a corrupt file, and one sync per
    // commit is what makes a transfer row cheap.
    if (opened && opened.SetFullSync(true) != SQLITE_OK)
        error = opened.Error();
    else if (opened) {
        // Reading once attaches the connection to the log and its shared index, which it then
        // holds until it closes.
        if (opened.Exec("SELECT 1 FROM sqlite_master LIMIT 1;") != SQLITE_OK)
            DB_WARN("<DB>: write connection could not read (" << opened.Error() << ")");
        writer = std::move(opened);
        return &writer;
    }
    DB_ERROR("<DB>: Failed to access database " << m_path << " (" << error << ")");
    return nullptr;
}

bool TarnwickStatus::Submit(statusdb::StatusWrite* write, int mediaId, const statusdb::MediaCounters* counters)
{
    std::lock_guard<std::mutex> lock(m_writeMutex);
    Connection* db = WriteConnection();
    if (db == nullptr) {
        if (write != nullptr)
            DB_ERROR("<DB>: " << write->what << " not written");
        return false;
    }
    std::optional<statusdb::StatusWrite> queued;
    if (write != nullptr)
        queued = std::move(*write);
    const auto outcome = m_write->queue->Submit(db, std::move(queued), mediaId,
                                                counters != nullptr ? *counters : statusdb::MediaCounters{});
    return outcome != statusdb::WriteQueue::Outcome::Failed;
}

bool TarnwickStatus::AddNewMedia(int mediaId, const QString& path, bool recursive)
{
    // The id is in use from now on, whatever the database says.
    if (!m_path.empty())
        statusdb::RaiseRegisteredMediaId(m_path, mediaId);
    std::string utf8;
    if (!PathToUtf8(path, "path", utf8))
        return false;
    const std::string id = std::to_string(mediaId);
    auto write = OneStatement("Registration of media '" + id + "'", "<DB>: Register new media '" + id + "' in database",
                              "INSERT INTO media(id,path,recursive,startdatetime,status) "
                              "VALUES(?,?,?,strftime('%s','now','localtime'),0)",
                              {Value::Int(mediaId), Value::Str(std::move(utf8)), Value::Int(recursive ? 1 : 0)});
    // Registered on the window's thread as a medium arrives: no disk sync there. The worker's
    // first state change is durable and syncs the row along.
    write.deferSync = true;
    return Submit(&write, mediaId, nullptr);
}

bool TarnwickStatus::SetMediaPath(int mediaId, const QString& path, bool recursive)
{
    std::string utf8;
    if (!PathToUtf8(path, "path", utf8))
        return false;
    auto write = OneStatement("Path of media '" + std::to_string(mediaId) + "'", "<DB>: Set media path in database",
                              "UPDATE media SET path = ?,recursive = ? WHERE id = ?",
                              {Value::Str(std::move(utf8)), Value::Int(recursive ? 1 : 0), Value::Int(mediaId)});
    return Submit(&write, mediaId, nullptr);
}

bool TarnwickStatus::SetDicomDir(int mediaId, bool used, const QString& dicomdir)
{
    std::string utf8;
    if (!PathToUtf8(dicomdir, "dicomdir", utf8))
        return false;
    auto write = OneStatement("DICOMDIR of media '" + std::to_string(mediaId) + "'", "<DB>: Set DICOMDIR info",
                              "UPDATE media SET usedicomdir = ?,dicomdir = ? WHERE id = ?",
                              {Value::Int(used ? 1 : 0), Value::Str(std::move(utf8)), Value::Int(mediaId)});
    return Submit(&write, mediaId, nullptr);
}

bool TarnwickStatus::SetMediaStatus(int mediaId, eMediaStatus state)
{
    const std::string name = GetStatusLogName(state);
    auto write = OneStatement("Status " + name + " of media '" + std::to_string(mediaId) + "'",
                              "<DB>: Set media status to " + name,
                              "UPDATE media SET status = ?,enddatetime = strftime('%s','now','localtime') WHERE id = ?",
                              {Value::Int(static_cast<int>(state)), Value::Int(mediaId)});
    return Submit(&write, mediaId, nullptr);
}

bool TarnwickStatus::SetAbandonedMediaFailed(int mediaId)
{
    const std::string name = GetStatusLogName(FAILED);
    auto write = OneStatement("Status " + name + " of abandoned media '" + std::to_string(mediaId) + "'",
                              "<DB>: Set abandoned media status to " + name + " with its counters from its transfers",
                              "UPDATE media SET status = ?2,enddatetime = strftime('%s','now','localtime'),"
                              "transfered = (SELECT COUNT(*) FROM transfers WHERE mediaid = ?1 AND status > 0),"
                              "transferfailed = (SELECT COUNT(*) FROM transfers WHERE mediaid = ?1 AND status <= 0) "
                              "WHERE id = ?1",
                              {Value::Int(mediaId), Value::Int(static_cast<int>(FAILED))});
    return Submit(&write, mediaId, nullptr);
}

bool TarnwickStatus::SetScanInfo(int mediaId, int total, int scanned, int valid)
{
    DB_TRACE("<DB>: Set media scan info");
    statusdb::MediaCounters counters;
    counters.scan = std::vector<int>{total, scanned, valid};
    return Submit(nullptr, mediaId, &counters);
}

bool TarnwickStatus::SetTransferInfo(int mediaId, int total, int transferred, int failed)
{
    DB_TRACE("<DB>: Set media transfer info");
    statusdb::MediaCounters counters;
    counters.transfer = std::vector<int>{total, transferred, failed};
    return Submit(nullptr, mediaId, &counters);
}

bool TarnwickStatus::AddTransfer(int mediaId, const QString& instanceUid, const DcmStation& destination,
                                 const char* syntax, const QString& reason, int status,
                                 const sTransferCounters* counters)
{
    statusdb::MediaCounters progress;
    if (counters != nullptr)
        progress.transfer = std::vector<int>{counters->total, counters->transferred, counters->failed};
    if (syntax == nullptr)
        syntax = "";
    bool fits = true;
    if (std::char_traits<char>::length(syntax) >= static_cast<size_t>(statusdb::kTextBytes)) {
        DB_ERROR("<DB>: Value of 'syntax' does not fit into " << (statusdb::kTextBytes - 1)
                                                              << " bytes of UTF-8 text; nothing written");
        fits = false;
    }
    // A row with its reason cut short is worth more than no row at all.
    QString fittedReason = reason;
    if (fits && reason.toUtf8().size() >= statusdb::kTextBytes) {
        fittedReason = statusdb::FitToUtf8(reason, statusdb::kTextBytes);
        TW_WARN("<DB>: Transfer reason shortened to " << (statusdb::kTextBytes - 1) << " bytes: " << reason);
    }
    std::string uid;
    std::string alias;
    std::string why;
    fits = fits && statusdb::ToLimitedUtf8(instanceUid, statusdb::kTextBytes, "instanceuid", uid) &&
           statusdb::ToLimitedUtf8(destination.GetAlias(), statusdb::kTextBytes, "destination", alias) &&
           statusdb::ToLimitedUtf8(fittedReason, statusdb::kTextBytes, "reason", why);
    if (!fits) {
        // The counters do not depend on the row.
        if (counters != nullptr)
            Submit(nullptr, mediaId, &progress);
        return false;
    }
    statusdb::StatusWrite write{"Transfer of instance " + uid + " to '" + alias + "'",
                              [values = Values{Value::Int(mediaId), Value::Str(uid), Value::Str(alias),
                                               Value::Str(syntax), Value::Str(why), Value::Int(status)}](Connection& db) {
                                  return statusdb::RunLogged(
                                      db,
                                      "INSERT INTO transfers(id,mediaid,instanceuid,datetime,destination,syntax,"
                                      "reason,status) VALUES(NULL,?,?,strftime('%s','now','localtime'),?,?,?,?)",
                                      values);
                              }};
    // One durable commit per sent instance would cost the transfer a disk sync each; the medium's
    // final state is durable and syncs the rows along.
    write.deferSync = true;
    return Submit(&write, mediaId, counters != nullptr ? &progress : nullptr);
}

bool TarnwickStatus::AddContent(int mediaId, DcmMediaContent* content, eContentValues values)
{
    if (content == nullptr || mediaId < 0)
        return false;
    auto rows = std::make_shared<const std::vector<PatientRow>>(ContentRows(*content, values));
    statusdb::StatusWrite write{"Content of media '" + std::to_string(mediaId) + "'",
                              [mediaId, rows](Connection& db) { return WriteContent(db, mediaId, *rows); }};
    return Submit(&write, mediaId, nullptr);
}
