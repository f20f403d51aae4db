#pragma once
// The status database: one SQLite file that records every medium, the content tree found on it
// and every instance that was sent or could not be sent.
//
// A TarnwickStatus is a handle on the file. Several threads, each with its own TarnwickStatus,
// use the file at the same time; SQLite's file locks settle who writes, and each connection waits
// for a busy file instead of giving up at once.
//
// Each handle keeps one write connection from Initialize to destruction, with the statements it
// has run prepared once and kept. Every write runs on it in its own immediate transaction that is
// committed (or rolled back) before the call returns; between writes the connection holds no
// transaction and no statement that has not been reset, so it never stops another connection's
// checkpoint. A mutex of the handle lets several threads share one handle. Should the file be
// removed or replaced, or a transaction fail to end, the connection is dropped and the next write
// opens a new one. Readers open a connection of their own per call and close it before returning.
//
// The file is kept in write-ahead-log mode: a commit costs one sync of the log instead of the
// several syncs of a rollback journal, and readers never block the writer. Only the scan's
// progress counters, overwritten moments later, commit without a sync of their own; the next
// commit syncs them along. The handle's write
// connection keeps the log and its shared index open, so a reader's connection neither
// checkpoints on close nor rebuilds the index on open. The last write connection to close folds
// the log back into the file.
//
// Every value a statement stores or compares is bound as a parameter; statement texts hold only
// fixed SQL.
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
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

    // Used only by the table check of Initialize.
    struct sTableCheckStruct {
        sqlite3* db = nullptr;
        bool media = false;
        bool patients = false;
        bool studies = false;
        bool series = false;
        bool instances = false;
        bool transfers = false;
    };

    // The file is pruned (oldest media first) until page count times page size is within this.
    static constexpr std::int64_t kMaxDatabaseSize = 104857600;

    // Neither pointer is owned. The language gives the texts of the media states; the
    // configuration is handed to every content item rebuilt from the database.
    TarnwickStatus(CTarnwickLanguage* language, CTarnwickConfiguration* configuration);
    ~TarnwickStatus();
    // A handle owns its write connection.
    TarnwickStatus(const TarnwickStatus&) = delete;
    TarnwickStatus& operator=(const TarnwickStatus&) = delete;

    // Sets the path, creates the file and any missing table, enforces the size limit and sets
    // the process-wide log switch. False when the file cannot be opened for writing or a
    // missing table cannot be created. With lastMediaId, stores the highest media id in it.
    bool Initialize(const QString& path, bool logDatabase, int* lastMediaId);
    // The process-wide database log switch; the same on every instance.
    void SetLogging(bool on);
    static bool IsLogging();

    // The highest media id in the database, never lower than any media id registered by this
    // process (a reset must not make the counter hand out an id a running medium still uses).
    bool GetLastMediaId(int* id);
    // Deletes every row of every table, all or nothing; true only when every delete succeeded.
    bool ResetDatabase();

    // Recording (each in one write transaction).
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
    bool SetScanInfo(int mediaId, int total, int scanned, int valid);
    bool SetTransferInfo(int mediaId, int total, int transferred, int failed);
    // syntax: the transfer syntax UID of the instance's file, empty when unknown. With counters,
    // the medium's counters are written as by SetTransferInfo in the same transaction, so the
    // two cost one commit; each is stored even when the other cannot be. True when the row was
    // stored.
    bool AddTransfer(int mediaId, const QString& instanceUid, const DcmStation& destination,
                     const char* syntax, const QString& reason, int status,
                     const sTransferCounters* counters = nullptr);
    // Stores the whole tree in one transaction: patients and studies with their new values where
    // there are any, series and instances as read. A row that cannot be stored loses only the
    // rows below it; the rest is committed. True only when every row was stored.
    bool AddContent(int mediaId, DcmMediaContent* content);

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

    // The stored UTF-8 database path; empty before Initialize.
    const char* GetDatabasePath() const { return m_path; }

    // One value bound to a statement placeholder.
    struct BindValue {
        enum Kind { Null, Integer, Text } kind = Null;
        std::int64_t number = 0;
        const char* text = nullptr; // UTF-8; Null when null
        static BindValue Int(std::int64_t value) { return {Integer, value, nullptr}; }
        static BindValue Str(const char* value) { return {value ? Text : Null, 0, value}; }
    };
    using RowCallback = int (*)(void* arg, int columns, char** values, char** names);

private:
    // keepsLog: the connection is a handle's write connection, whose close may fold the log back
    // into the file; every other connection leaves that to it.
    int OpenDatabase(sqlite3** db, bool readOnly, bool keepsLog = false);
    int CloseDatabase(sqlite3** db);
    int PrepareStatement(sqlite3* db, const char* sql, sqlite3_stmt** statement, unsigned int flags = 0);
    int QueryDatabase(sqlite3* db, const char* sql, const std::vector<BindValue>& values = {},
                      RowCallback callback = nullptr, void* arg = nullptr);

    // The handle's write connection (opened when missing, reopened when the file moved); null
    // when it cannot be opened. The caller holds m_writeMutex, as for everything below.
    sqlite3* WriteConnection();
    void OpenWriter();
    void CloseWriter();
    // A statement prepared once on the write connection; null when it cannot be prepared.
    sqlite3_stmt* CachedStatement(const char* sql);
    // Runs a cached statement with values, waiting out a busy file; the statement is reset after.
    int RunCached(const char* sql, const std::vector<BindValue>& values = {});
    // Begins an immediate write transaction on the write connection.
    bool BeginWrite();
    // Commits when commit is set and rolls back otherwise; true only when committed. The
    // connection is never left inside a transaction: a failed commit is rolled back, and a
    // connection that cannot end its transaction is closed.
    bool EndWrite(bool commit);

    bool UpdateDatabaseStructure(sTableCheckStruct& check);
    int DeleteOldestMedia(sqlite3* db);
    bool QueryLastMediaId(sqlite3* db, int* id);
    static std::int64_t MeasureDatabase(sqlite3* db);
    static int TableCheckCallback(void* arg, int columns, char** values, char** names);
    static int MaxIdCallback(void* arg, int columns, char** values, char** names);

    // One update of a media row in its own write transaction, committed only when it succeeded.
    // progress: a counter that the next report overwrites, committed without a sync of its own.
    bool UpdateMedia(const char* sql, const std::vector<BindValue>& values, const char* message,
                     bool progress = false);

    int ReadMediaInfo(sqlite3_stmt* statement, sMediaInfo& info) const;
    int GetPatientNames(sqlite3* db, sMediaInfo& info);
    int GetDestinations(sqlite3* db, sMediaInfo& info);
    int GetPatientCount(sqlite3* db, sMediaInfo& info);
    int GetStudyCount(sqlite3* db, sMediaInfo& info);
    int GetSeriesCount(sqlite3* db, sMediaInfo& info);
    int JoinDistinct(sqlite3* db, const char* sql, int mediaId, QString& target);
    int CountRows(sqlite3* db, const char* sql, int mediaId, int& count, QString& text);
    void FillLookups(sqlite3* db, sMediaInfo& info);
    bool AddTransfersToList(sqlite3* db, int mediaId, std::vector<sTransfer>& list);

    bool AddPatientsToContent(sqlite3* db, int mediaId, DcmMediaContent* content);
    bool AddStudiesToPatient(sqlite3_stmt* statement, DcmPatient* patient);
    bool AddSeriesToStudy(sqlite3_stmt* statement, DcmStudy* study);
    bool AddInstancesToSeries(sqlite3_stmt* statement, DcmSeries* series);

    char m_path[261] = {};
    CTarnwickLanguage* m_language = nullptr;
    CTarnwickConfiguration* m_configuration = nullptr;
    // The write connection and its statements by SQL text; see the note at the top.
    std::mutex m_writeMutex;
    sqlite3* m_writer = nullptr;
    std::map<std::string, sqlite3_stmt*, std::less<>> m_statements;
};
