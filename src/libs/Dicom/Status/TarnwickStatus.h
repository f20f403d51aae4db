#pragma once
// The status database: one SQLite file that records every medium, the content tree found on it
// and every instance that was sent or could not be sent.
//
// A TarnwickStatus is a handle on the file. Several threads, each with its own TarnwickStatus,
// use the file at the same time; SQLite's file locks settle who writes.
//
// Each handle keeps one write connection from Initialize to destruction, with the statements it
// has run prepared once and kept. Every write runs on it in an immediate transaction that is
// committed (or rolled back) before the call returns (writes that waited for a busy file go in
// together with it, in order); between writes the connection holds no
// transaction and no statement that has not been reset, so it never stops another connection's
// checkpoint. A mutex of the handle lets several threads share one handle. Should the file be
// removed or replaced, the connection is dropped and the next write opens a new one. Readers open
// a connection of their own per call and close it before returning.
//
// A write never waits long for a file that another process keeps locked: the writes of a process
// to one file go through one queue, and a write that finds the file busy stays in the queue (in
// order) and returns; the next write, or a retry thread, writes it as soon as the file is free.
// Progress counters are kept as their latest values and written along. A write that finally
// cannot be written is logged as an error.
//
// The file is kept in write-ahead-log mode: a commit costs one sync of the log instead of the
// several syncs of a rollback journal, and readers never block the writer. Only progress
// counters, overwritten moments later, commit without a sync of their own; the next commit syncs
// them along. The handle's write connection keeps the log and its shared index open, so a
// reader's connection neither checkpoints on close nor rebuilds the index on open. The last write
// connection to close folds the log back into the file.
//
// Paths (the database's, the media's, the instances' files) are held and stored as the strings
// they are, whatever their length; every value a statement stores or compares is bound as a
// parameter; statement texts hold only fixed SQL.
#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace tarnwick::sqlite {
class Connection;
class Statement;
} // namespace tarnwick::sqlite
namespace tarnwick::status {
struct StatusWrite;
struct MediaCounters;
} // namespace tarnwick::status

class CTarnwickLanguage;
class CTarnwickConfiguration;
class DcmStation;
class DcmMediaContent;
class DcmPatient;
class DcmStudy;
class DcmSeries;

// One media row as the status list shows it.
struct sMediaInfo {
    int mediaId = 0;
    int status = -1;
    int totalFiles = 0;
    int scannedFiles = 0;
    int validFiles = 0;
    int totalTransfers = 0;
    int transferred = 0;
    int transferFailed = 0;
    int patientCount = 0;
    int studyCount = 0;
    int seriesCount = 0;
    QString mediaIdText = QStringLiteral("0");
    QString startDate; // YYYY-MM-DD
    QString startTime; // HH:MM:SS
    QString statusText = QStringLiteral("Unknown");
    QString destinations; // distinct aliases joined by ", "
    QString totalFilesText = QStringLiteral("0");
    QString validFilesText = QStringLiteral("0");
    QString transferredText = QStringLiteral("0");
    QString patientCountText = QStringLiteral("0");
    QString studyCountText = QStringLiteral("0");
    QString seriesCountText = QStringLiteral("0");
    QString patientNames; // distinct names joined by ", "
};

class TarnwickStatus {
public:
    enum eMediaStatus {
        DETECTED = 0,
        SCANNING = 1,
        PROCESSING = 2,
        SENDING = 3,
        STOPPED = 4,
        FAILED = 5,
        FINISHED = 6,
        UPDATE = 7,
        FINISHED_ERROR = 8,
    };

    // A medium's transfer counters as SetTransferInfo writes them.
    struct sTransferCounters {
        int total = 0;
        int transferred = 0;
        int failed = 0;
    };

    // One transfers row as the media-information tree reads it.
    struct sTransfer {
        QString instanceUid;
        QString destination; // the station's alias
        QString syntax;      // transfer syntax UID of the instance's file
        QString reason;      // empty when sent
        bool status = false; // true when the instance was sent
    };

    // The file is pruned (oldest media first) until page count times page size is within this.
    static constexpr std::int64_t kMaxDatabaseSize = 104857600;

    // The language (not owned) gives the texts of the media states. The configuration is not
    // needed: a content item rebuilt from the database takes the settings of the tree it joins.
    TarnwickStatus(CTarnwickLanguage* language, CTarnwickConfiguration* configuration);
    ~TarnwickStatus();
    // A handle owns its write connection.
    TarnwickStatus(const TarnwickStatus&) = delete;
    TarnwickStatus& operator=(const TarnwickStatus&) = delete;

    // Sets the path, checks that the file can serve as the status database (a file that can be
    // written, is sound and holds no foreign tables of the same names; a file that is not is
    // never written to), creates any missing table, enforces the size limit and sets the database
    // log switch. False, with an error in the log that says what is wrong and where the file is,
    // when the file cannot be used. With lastMediaId, stores the highest media id in it.
    bool Initialize(const QString& path, bool logDatabase, int* lastMediaId);
    // For a handle that only reads a file another handle has initialised, such as a reader on
    // another thread: takes the path and neither checks nor writes the file (every write through
    // the handle fails). False when the path has no UTF-8 form.
    bool AttachReader(const QString& path);
    // The database log switch ("tarnwick.database" follows the program logger when on, passes
    // only errors when off); the same on every instance.
    void SetLogging(bool on);
    static bool IsLogging();

    // The highest media id in the database, never lower than any media id registered by this
    // process (a reset must not make the counter hand out an id a running medium still uses).
    bool GetLastMediaId(int* id);
    // Deletes every row of every table, all or nothing; true only when every delete succeeded.
    bool ResetDatabase();

    // Recording. Each returns true when its rows were written, or were queued because another
    // process keeps the file locked (they are written as soon as it is free); false when they
    // cannot be written. The counters (SetScanInfo, SetTransferInfo and those of AddTransfer) are
    // progress: while the file is busy only their latest values are kept and written later.
    bool AddNewMedia(int mediaId, const QString& path, bool recursive);
    bool SetMediaPath(int mediaId, const QString& path, bool recursive);
    bool SetDicomDir(int mediaId, bool used, const QString& dicomdir);
    bool SetMediaStatus(int mediaId, eMediaStatus state);
    bool SetMediaScanning(int mediaId) { return SetMediaStatus(mediaId, SCANNING); }
    bool SetMediaProcessing(int mediaId) { return SetMediaStatus(mediaId, PROCESSING); }
    bool SetMediaSending(int mediaId) { return SetMediaStatus(mediaId, SENDING); }
    bool SetMediaStopped(int mediaId) { return SetMediaStatus(mediaId, STOPPED); }
    bool SetMediaFailed(int mediaId) { return SetMediaStatus(mediaId, FAILED); }
    bool SetMediaFinished(int mediaId) { return SetMediaStatus(mediaId, FINISHED); }
    bool SetMediaUpdate(int mediaId) { return SetMediaStatus(mediaId, UPDATE); }
    bool SetMediaFinishedError(int mediaId) { return SetMediaStatus(mediaId, FINISHED_ERROR); }
    // For a medium that an earlier run left in a running state (killed, or its power lost): FAILED,
    // with its counters of instances sent and failed taken from its transfer rows in the same
    // transaction. A kill leaves the counters behind (or ahead of) the rows; the rows say what
    // was recorded of each instance.
    bool SetAbandonedMediaFailed(int mediaId);
    bool SetScanInfo(int mediaId, int total, int scanned, int valid);
    bool SetTransferInfo(int mediaId, int total, int transferred, int failed);
    // syntax: the transfer syntax UID of the instance's file, empty when unknown. With counters,
    // the medium's counters are written as by SetTransferInfo in the same transaction, so the
    // two cost one commit; each is stored even when the other cannot be. The result is the row's.
    bool AddTransfer(int mediaId, const QString& instanceUid, const DcmStation& destination,
                     const char* syntax, const QString& reason, int status,
                     const sTransferCounters* counters = nullptr);
    // Which values of the patients and studies a content tree is stored with: the new values
    // where there are any (what is sent), or the values as read from the medium (a medium that
    // ends before anything is sent: changes the user abandoned must not hide whose it was).
    enum eContentValues { NEW_VALUES, READ_VALUES };
    // Stores the whole tree in one transaction, in place of any tree stored for the medium
    // before: patients and studies with the values given, series and instances as read, each
    // level with its included flag. A row that cannot be stored loses only the rows below it;
    // the rest is committed. True only when every row was stored.
    bool AddContent(int mediaId, DcmMediaContent* content, eContentValues values = NEW_VALUES);

    // Reading. from and to are fixed SQL time expressions of the program (never outside input);
    // the time window applies only when both are given.
    bool GetMediaInfo(int mediaId, sMediaInfo& info, const char* from, const char* to);
    bool GetMediaInfos(std::vector<sMediaInfo>& list, const char* from, const char* to);
    bool GetTransfers(int mediaId, std::vector<sTransfer>& list);
    // Rebuilds the stored tree into content (empty, owned by the caller); true when at least one
    // patient was rebuilt.
    bool GetMediaContent(int mediaId, DcmMediaContent* content);

    // The language text of a state; "UNKNOWN" outside 0 to 8.
    QString GetStatusText(int state) const;
    // "DETECTED" ... "FINISHED ERROR"; "UNKNOWN" outside 0 to 8.
    static const char* GetStatusLogName(int state);

    // The stored UTF-8 database path; empty before Initialize and after a failed one.
    const char* GetDatabasePath() const { return m_path.c_str(); }
    // Why the last Initialize refused the file, as its log line says; empty after one that
    // succeeded.
    const std::string& GetRefusal() const { return m_refusal; }

private:
    struct WriteState;

    // Lifecycle and schema (TarnwickStatus.cpp).
    // Why the file at m_path cannot serve as the status database; empty when it can.
    std::string CheckFile() const;
    // Checks the tables of an open file and creates the missing ones; empty or why it failed.
    std::string UpdateDatabaseStructure(tarnwick::sqlite::Connection& db);
    void PruneToLimit(tarnwick::sqlite::Connection& db);
    bool QueryLastMediaId(tarnwick::sqlite::Connection& db, int* id);

    // Recording (TarnwickStatusRecord.cpp). The handle's write connection, opened when missing
    // and reopened when the file moved; null when it cannot be opened. The caller holds
    // m_writeMutex.
    tarnwick::sqlite::Connection* WriteConnection();
    // Queues a write and a medium's progress counters (either may be null) and writes what the
    // file's queue holds; false when the write (or, without one, the counters) failed.
    bool Submit(tarnwick::status::StatusWrite* write, int mediaId, const tarnwick::status::MediaCounters* counters);

    // Reading (TarnwickStatusRead.cpp), each on the open connection of the calling operation.
    tarnwick::sqlite::Connection OpenReader();
    int ReadMediaInfo(const tarnwick::sqlite::Statement& statement, sMediaInfo& info) const;
    bool AddTransfersToList(tarnwick::sqlite::Connection& db, int mediaId, std::vector<sTransfer>& list);
    bool AddPatientsToContent(tarnwick::sqlite::Connection& db, int mediaId, DcmMediaContent* content);
    bool AddStudiesToPatient(int mediaId, tarnwick::sqlite::Statement& statement, DcmPatient* patient);
    bool AddSeriesToStudy(int mediaId, tarnwick::sqlite::Statement& statement, DcmStudy* study);
    bool AddInstancesToSeries(int mediaId, tarnwick::sqlite::Statement& statement, DcmSeries* series);

    std::string m_path;
    std::string m_refusal;
    CTarnwickLanguage* m_language = nullptr;
    // The write connection and the file's write queue; see the note at the top.
    std::mutex m_writeMutex;
    std::unique_ptr<WriteState> m_write;
};
