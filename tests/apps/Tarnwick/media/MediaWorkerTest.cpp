// The road of one medium on its worker thread, with real parts: a status database, folders of
// real DICOM files, storescp on 127.0.0.1, and the dialogs answered by the test through the
// dialog broker as the GUI answers them. Every road is checked for its final state, its posted
// messages (order and counts), what arrived at the peer and how often the tray opened.
#include "AppTestSupport.h"
#include "media/MediaWorker.h"
#include "media/WorkerDialogBroker.h"
#include "media/WorkerDialogOpeners.h"
#include "wizard/ProcessSheet.h"

#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "LogCapture.h"
#include "PeerProcess.h"
#include "TarnwickMessages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <QDialog>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace tarnwick::app;
namespace fs = std::filesystem;

namespace {

// The media row that SetUp creates; StoredPath's query names id 1 directly, so the two must agree.
constexpr int kMediaId = 1;

// One message as the worker posted it, with both of its parameters.
struct Posted {
    int message;
    qint64 wParam;
    qint64 lParam;
};

// Collects what the worker posts, as the main window's event adapter would receive it.
class Recorder : public QObject {
public:
    // Only TarnwickEvent messages are recorded, and they are marked handled; every other event
    // goes to QObject. The hook runs after the message is stored, so messages.back() is the
    // message it is given.
    bool event(QEvent* e) override
    {
        auto* message = dynamic_cast<tarnwick::TarnwickEvent*>(e);
        if (message == nullptr)
            return QObject::event(e);
        messages.push_back({message->Message(), message->WParam(), message->LParam()});
        if (onMessage)
            onMessage(messages.back());
        return true;
    }
    // How many messages of one kind arrived.
    int Count(int message) const
    {
        int count = 0;
        for (const Posted& posted : messages)
            count += posted.message == message ? 1 : 0;
        return count;
    }
    // Counts travel in lParam, so summing lParam gives, for example, the total of the files added
    // across every WM_TRANSFERREDFILES_ADD.
    qint64 Sum(int message) const
    {
        qint64 sum = 0;
        for (const Posted& posted : messages)
            sum += posted.message == message ? posted.lParam : 0;
        return sum;
    }
    std::vector<Posted> messages;
    std::function<void(const Posted&)> onMessage;
};

// How the test answers a dialog of a kind.
enum class Act { Accept, Reject, StopWhileOpen, StopThenAccept };

// A folder that does not exist counts as 0 instead of being walked; only regular files count.
int CountFiles(const fs::path& folder)
{
    int count = 0;
    if (fs::exists(folder))
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            count += entry.is_regular_file() ? 1 : 0;
    return count;
}

// Gives std::system's raw result; callers only compare it with 0.
int Shell(const std::string& command)
{
    return std::system(command.c_str());
}

// Public: the table of roads below arranges its cases through it.
class MediaWorkerFixture : public ::testing::Test {
public:
    // Each test gets a new temporary folder, a status database holding row kMediaId, and one
    // receiving peer named Archive, which sendmode 0 with defaultdestination "Archive" sends to.
    void SetUp() override
    {
        medium = fs::path(dir.path()) / "medium";
        fs::create_directories(medium);
        databasePath = QString::fromStdString(dir.file("tarnwick.db"));
        status = std::make_unique<TarnwickStatus>(&language, &config);
        ASSERT_TRUE(status->Initialize(databasePath, false, nullptr));
        ASSERT_TRUE(status->AddNewMedia(kMediaId, QString::fromStdString(medium.string()), true));

        config.selectedindividualstudies = false; // no wizard unless a case asks for one
        config.usedicomdir = false;
        config.sendmode = 0;
        config.defaultdestination = QStringLiteral("Archive");
        archive = StartStorescp("archive");
        AddStation(QStringLiteral("Archive"), archive->port());

        // The worker's posts go to the Recorder, whose event() records them.
        context.mainWindow = &recorder;
        context.mediaId = kMediaId;
        context.databasePath = databasePath;
        context.mediaPath = QString::fromStdString(medium.string());
        context.recursive = true;
        context.dialogs = &broker;
        // The tray hook counts its calls and keeps the last path, so each road can check for
        // exactly one opening when ejecting and none otherwise.
        context.openTray = [this](const QString& path) {
            ++trays;
            trayPath = path;
        };
    }

    // Each peer stores into its own received-<name> folder, and the folder is kept in received so
    // that ReceivedTotal counts what every peer got. EXPECT is used instead of ASSERT because this
    // function returns a value.
    std::unique_ptr<testsupport::PeerProcess> StartStorescp(const std::string& name, std::vector<std::string> args = {})
    {
        const fs::path out = fs::path(dir.path()) / ("received-" + name);
        auto peer = testsupport::StartStorescpInto(out.string(), std::move(args));
        EXPECT_TRUE(peer->started()) << peer->output();
        received[name] = out;
        return peer;
    }

    // The AE title is "STORE_" plus the alias, cut to the 16 characters a DICOM AE title allows;
    // "Archive" gives "STORE_Archive", 13 characters.
    DcmStation AddStation(const QString& alias, uint16_t port)
    {
        DcmStation station;
        station.SetAlias(alias);
        station.SetAeTitle(("STORE_" + alias.toStdString()).substr(0, 16));
        station.SetHost(QStringLiteral("127.0.0.1"));
        station.SetPort(port);
        station.SetTransferSyntax(-1);
        station.SetStorageScp(true);
        EXPECT_TRUE(config.stationlist.AddStation(station));
        return station;
    }

    // A real file of pydicom's under name, with a new SOP Instance UID when fresh is set.
    void AddReal(const std::string& real, const fs::path& target, bool fresh = false)
    {
        // The target's folders are made first and an existing target is overwritten.
        fs::create_directories(target.parent_path());
        fs::copy_file(testsupport::PydicomFile("test_files/" + real), target, fs::copy_options::overwrite_existing);
        if (fresh) {
            // dcmodify -gin gives the copy a new SOP Instance UID, so several copies of one file
            // count as separate instances; -nb keeps no backup file.
            ASSERT_EQ(Shell("dcmodify -q -nb -gin '" + target.string() + "'"), 0);
        }
    }

    // The test's answer to each dialog of a kind; an accepted dialog gives accepted.
    void Script(WorkerDialogKind kind, Act act, WorkerDialogAnswer accepted = {})
    {
        // The opener counts dialogs by kind, keeps the last request of each kind, and answers the
        // broker when the dialog finishes. The outcome comes from the dialog's result and the body
        // from accepted.
        broker.SetOpener(kind, [this, kind, act, accepted](const WorkerDialogRequest& request,
                                                           const WorkerDialogBroker::AnswerFunction& answer) {
            ++opened[kind];
            requests[kind] = request;
            auto* dialog = new QDialog;
            QObject::connect(dialog, &QDialog::finished, [answer, accepted](int result) {
                WorkerDialogAnswer given = accepted;
                given.outcome =
                    result == QDialog::Accepted ? WorkerDialogOutcome::Accepted : WorkerDialogOutcome::Rejected;
                answer(given);
            });
            // The dialog opens non-modally and is kept through a QPointer, so the road test can
            // check later that it was freed.
            dialog->open();
            shown.emplace_back(dialog);
            // The action is queued until the opener has returned and the broker holds the dialog;
            // with the dialog as context, it does not run if the dialog is already gone.
            QTimer::singleShot(0, dialog, [this, dialog, act] {
                switch (act) {
                case Act::Accept: dialog->accept(); break;
                case Act::Reject: dialog->reject(); break;
                // Only the stop is set and the dialog stays open: the worker itself must close it.
                case Act::StopWhileOpen: context.stop = true; break; // as the main window's stop does
                case Act::StopThenAccept:
                    context.stop = true;
                    dialog->accept();
                    break;
                }
            });
            // The broker receives the dialog to manage.
            return dialog;
        });
    }

    // Runs the road on its own thread while the GUI loop runs; the thread's exit code.
    unsigned int Run()
    {
        // The configuration is copied into the context only now, so every change an arrange step
        // made is included.
        context.configuration = config;
        CMediaThread thread(&context);
        thread.start();
        // The wait runs the GUI loop so the posted events are delivered, and it ends only when the
        // thread has finished and its end message has arrived, at most 120 s.
        const bool ended = QTest::qWaitFor(
            [&] { return thread.isFinished() && recorder.Count(tarnwick::WM_MEDIATHREAD_ENDED) > 0; }, 120000);
        EXPECT_TRUE(ended);
        // The thread is joined before its exit code is read.
        thread.wait();
        return thread.ExitCode();
    }

    int State()
    {
        sMediaInfo info;
        EXPECT_TRUE(status->GetMediaInfo(kMediaId, info, nullptr, nullptr));
        return info.status;
    }

    sMediaInfo Info()
    {
        sMediaInfo info;
        EXPECT_TRUE(status->GetMediaInfo(kMediaId, info, nullptr, nullptr));
        return info;
    }

    // The medium's stored path and recursive flag.
    std::pair<std::string, int> StoredPath()
    {
        std::pair<std::string, int> row{"", -1};
        sqlite3* db = nullptr;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db, "SELECT path, recursive FROM media WHERE id = 1", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            row.first = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            row.second = sqlite3_column_int(statement, 1);
        }
        // SQLite treats finalize and close of a null handle as no-ops, so these run even when the
        // open or prepare failed.
        sqlite3_finalize(statement);
        sqlite3_close(db);
        return row;
    }

    // The total over every peer this test started, so a file sent to the wrong station still
    // counts.
    int ReceivedTotal() const
    {
        int total = 0;
        for (const auto& [name, folder] : received)
            total += CountFiles(folder);
        return total;
    }

    testsupport::TempDir dir;
    fs::path medium;
    QString databasePath;
    CTarnwickLanguage language;
    CTarnwickConfiguration config;
    std::unique_ptr<TarnwickStatus> status;
    std::unique_ptr<testsupport::PeerProcess> archive;
    std::map<std::string, fs::path> received;
    WorkerDialogBroker broker;
    Recorder recorder;
    sMediaThreadContext context;
    // The tray count is atomic because the hook is called from the worker while the test reads it.
    std::atomic<int> trays{0};
    QString trayPath;
    // How many times each kind of dialog opened.
    std::map<WorkerDialogKind, int> opened;
    std::map<WorkerDialogKind, WorkerDialogRequest> requests;
    // Every dialog the scripted openers created, set to null once it is deleted.
    std::vector<QPointer<QDialog>> shown;
};

// One road: how the medium and the dialogs are arranged, and how it must end.
struct RoadCase {
    const char* name;
    std::function<void(MediaWorkerFixture&)> arrange;
    int state;
    int scannedIncrements;
    int errors;
    int minReceived;
    int maxReceived;
    bool failed; // non-zero exit code
    int patients; // the patients the row names: every medium whose scan found some names them
};

// A CT at the medium's root and an MR in "sub": a recursive scan finds 2 instances of 2 patients,
// and a scan of the root alone finds only the CT.
void TwoImages(MediaWorkerFixture& f)
{
    auto& a = f;
    a.AddReal("CT_small.dcm", a.medium / "CT0001");
    a.AddReal("MR_small.dcm", a.medium / "sub" / "MR0001");
}

// The answer a folder dialog gives when accepted.
WorkerDialogAnswer FolderAnswerFor(const std::string& folder, bool recursive = true)
{
    WorkerDialogAnswer answer;
    answer.body = FolderAnswer{QString::fromStdString(folder), recursive};
    return answer;
}

// Built once and shared by the instantiation below.
const std::vector<RoadCase>& RoadCases()
{
    using K = WorkerDialogKind;
    static const std::vector<RoadCase> cases = {
        {"FolderDialogCancelled",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             TwoImages(f);
             a.context.openFolderDialog = true;
             // A cancelled folder dialog stops the medium before any scan: zero scan increments
             // and nothing sent.
             a.Script(K::BrowseFolder, Act::Reject);
         },
         TarnwickStatus::STOPPED, 0, 0, 0, 0, false, 0},
        {"FolderDialogAnsweredWithoutFolder",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             TwoImages(f);
             a.context.openFolderDialog = true;
             // An empty folder is taken like a cancel.
             a.Script(K::BrowseFolder, Act::Accept, FolderAnswerFor(""));
         },
         TarnwickStatus::STOPPED, 0, 0, 0, 0, false, 0},
        {"FolderDialogAnsweredWithFolderThatIsGone",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             TwoImages(f);
             a.context.openFolderDialog = true;
             // A folder that does not exist also stops the medium before the scan.
             a.Script(K::BrowseFolder, Act::Accept, FolderAnswerFor((a.medium / "gone").string()));
         },
         TarnwickStatus::STOPPED, 0, 0, 0, 0, false, 0},
        {"FolderDialogAnsweredWithRelativePath",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             TwoImages(f);
             a.context.openFolderDialog = true;
             // A relative path is not resolved against the medium, so it stops the medium as well.
             a.Script(K::BrowseFolder, Act::Accept, FolderAnswerFor("sub"));
         },
         TarnwickStatus::STOPPED, 0, 0, 0, 0, false, 0},
        {"StopWhileFolderDialogOpen",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             TwoImages(f);
             a.context.openFolderDialog = true;
             a.Script(K::BrowseFolder, Act::StopWhileOpen);
         },
         TarnwickStatus::STOPPED, 0, 0, 0, 0, false, 0},
        {"NothingFound",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             // A medium with no DICOM file finishes after one scan, with no error, no patients and
             // nothing sent.
             ASSERT_TRUE(testsupport::WriteFileBytes((a.medium / "readme.txt").string(), "no images here"));
         },
         TarnwickStatus::FINISHED, 1, 0, 0, 0, false, 0},
        {"OnlyDicomFileRefusedByTheTree",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             const fs::path file = a.medium / "NOSERIES";
             a.AddReal("CT_small.dcm", file);
             // Erasing the Series Instance UID leaves a file the content tree refuses:
             // FINISHED_ERROR, with no error posted and nothing sent.
             ASSERT_EQ(Shell("dcmodify -q -nb -ea '(0020,000e)' '" + file.string() + "'"), 0);
         },
         TarnwickStatus::FINISHED_ERROR, 1, 0, 0, 0, false, 0},
        {"MediumGoneBeforeTheScan",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             // A path that is gone fails the medium with one error and a non-zero exit code.
             a.context.mediaPath = QString::fromStdString((a.medium / "gone").string());
         },
         TarnwickStatus::FAILED, 1, 1, 0, 0, true, 0},
        {"ScanCannotStart",
         [](MediaWorkerFixture& f) { f.context.mediaPath.clear(); },
         TarnwickStatus::FAILED, 1, 1, 0, 0, true, 0},
        {"StopDuringScan",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             TwoImages(f);
             // The scan asks about the DICOMDIR from inside its run; the stop comes then.
             ASSERT_TRUE(testsupport::WriteFileBytes((a.medium / "DICOMDIR").string(), "not really one"));
             // Using a DICOMDIR with the prompt on makes the scan ask a question, and the stop
             // comes while that question is open; this ends STOPPED with one error and a non-zero
             // exit.
             a.config.usedicomdir = true;
             a.config.promptdicomdir = true;
             a.Script(K::Question, Act::StopWhileOpen);
         },
         TarnwickStatus::STOPPED, 1, 1, 0, 0, true, 0},
        {"WizardDueButNotAvailable",
         [](MediaWorkerFixture& f) {
             TwoImages(f);
             // The wizard is due but no opener is scripted for it: STOPPED after the scan, with
             // the 2 patients named and nothing sent.
             f.config.selectedindividualstudies = true;
         },
         TarnwickStatus::STOPPED, 1, 0, 0, 0, false, 2},
        {"WizardCancelled",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             TwoImages(f);
             a.config.modifydicomdata = true;
             // Profile 2 with modification on makes the wizard due.
             a.config.modifyprofile = 2;
             a.Script(K::ProcessWizard, Act::Reject);
         },
         TarnwickStatus::STOPPED, 1, 0, 0, 0, false, 2},
        {"StopWhileWizardOpen",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             TwoImages(f);
             a.config.modifydicomdata = true;
             // Profile 1 makes the wizard due as well.
             a.config.modifyprofile = 1;
             a.Script(K::ProcessWizard, Act::StopWhileOpen);
         },
         TarnwickStatus::STOPPED, 1, 0, 0, 0, false, 2},
        {"StopAsTheWizardIsAccepted",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             TwoImages(f);
             a.config.selectedindividualstudies = true;
             // Whether the worker sees the answer or the stop first, nothing may be sent.
             a.Script(K::ProcessWizard, Act::StopThenAccept);
         },
         TarnwickStatus::STOPPED, 1, 0, 0, 0, false, 2},
        {"DestinationDialogCancelled",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             TwoImages(f);
             // Send mode 1 asks for the destination through a dialog.
             a.config.sendmode = 1;
             a.Script(K::ChooseDestination, Act::Reject);
         },
         TarnwickStatus::STOPPED, 1, 0, 0, 0, false, 2},
        {"StopWhileDestinationDialogOpen",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             TwoImages(f);
             a.config.sendmode = 1;
             a.Script(K::ChooseDestination, Act::StopWhileOpen);
         },
         TarnwickStatus::STOPPED, 1, 0, 0, 0, false, 2},
        {"StopDuringTransfer",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             // A slow peer and several instances: the stop comes after the first one arrived.
             a.archive = a.StartStorescp("slow", {"--sleep-after", "1"});
             a.config.stationlist = DcmStationList();
             a.AddStation(QStringLiteral("Archive"), a.archive->port());
             for (int i = 0; i < 5; ++i)
                 a.AddReal("CT_small.dcm", a.medium / ("CT000" + std::to_string(i)), true);
             // The first transferred-files message sets the stop on the GUI thread; one more
             // instance may already be on its way, hence 1 to 2 received and a non-zero exit.
             a.recorder.onMessage = [&a](const Posted& posted) {
                 if (posted.message == tarnwick::WM_TRANSFERREDFILES_ADD)
                     a.context.stop = true;
             };
         },
         TarnwickStatus::STOPPED, 1, 0, 1, 2, true, 1},
        {"SomeFilesFailTheCheck",
         [](MediaWorkerFixture& f) {
             auto& a = f;
             TwoImages(f);
             // A file that looks like DICOM at first but fails the check next to the two real
             // images: FINISHED_ERROR, with both images still sent.
             ASSERT_TRUE(testsupport::WriteFileBytes((a.medium / "BROKEN").string(),
                                                     std::string(128, '\0') + "DICM" + std::string(7, '\x02')));
         },
         TarnwickStatus::FINISHED_ERROR, 1, 0, 2, 2, false, 2},
        {"EverythingSent", [](MediaWorkerFixture& f) { TwoImages(f); }, TarnwickStatus::FINISHED, 1, 0, 2, 2, false, 2},
    };
    return cases;
}

// Prints a road by its name in gtest messages.
void PrintTo(const RoadCase& road, std::ostream* out)
{
    *out << road.name;
}

// Each road runs once with eject on and once with it off.
class MediaWorkerRoad : public MediaWorkerFixture, public ::testing::WithParamInterface<std::tuple<RoadCase, bool>> {};

TEST_P(MediaWorkerRoad, EndsInItsStateWithItsMessagesAndTray)
{
    const RoadCase& road = std::get<0>(GetParam());
    const bool eject = std::get<1>(GetParam());
    road.arrange(*this);
    // An ASSERT inside arrange returns only from the lambda, so the test must check for a fatal
    // failure and stop here.
    if (HasFatalFailure())
        return;
    // Eject is set after arrange, so no road can override it.
    context.eject = eject;

    const unsigned int exitCode = Run();

    EXPECT_EQ(State(), road.state) << TarnwickStatus::GetStatusLogName(State());
    EXPECT_EQ(exitCode != 0, road.failed) << exitCode;
    const int arrived = ReceivedTotal();
    EXPECT_GE(arrived, road.minReceived);
    EXPECT_LE(arrived, road.maxReceived);
    // The tray opens exactly once when ejecting, however the road ended.
    EXPECT_EQ(trays.load(), eject ? 1 : 0);
    // Stopped, failed or sent: the row names the medium's patients (nothing before the scan
    // found them), and nothing is counted or recorded as sent that did not arrive.
    const sMediaInfo info = Info();
    EXPECT_EQ(info.patientCount, road.patients);
    EXPECT_EQ(info.patientNames.isEmpty(), road.patients == 0) << info.patientNames.toStdString();
    // The sent count and the successful transfer rows both equal what really arrived.
    EXPECT_EQ(info.transferred, arrived);
    std::vector<TarnwickStatus::sTransfer> rows;
    ASSERT_TRUE(status->GetTransfers(kMediaId, rows));
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.status; }), arrived);

    const auto& messages = recorder.messages;
    // At least the start, one status update and the end.
    ASSERT_GE(messages.size(), 3u);
    EXPECT_EQ(messages.front().message, tarnwick::WM_MEDIATHREAD_STARTED);
    EXPECT_EQ(messages.back().message, tarnwick::WM_MEDIATHREAD_ENDED);
    EXPECT_EQ(messages.back().wParam, kMediaId);
    // The row is re-read after the last status change, before the end (a failed scan adds its
    // error in between).
    size_t last = messages.size() - 2;
    while (last > 0 && messages[last].message == tarnwick::WM_ERRORS_ADD)
        --last;
    EXPECT_EQ(messages[last].message, tarnwick::WM_MEDIA_STATUS_UPDATE);
    EXPECT_EQ(recorder.Count(tarnwick::WM_MEDIATHREAD_STARTED), 1);
    EXPECT_EQ(recorder.Count(tarnwick::WM_MEDIATHREAD_ENDED), 1);
    EXPECT_EQ(recorder.Count(tarnwick::WM_SCANNEDMEDIA_INCREMENT), road.scannedIncrements);
    EXPECT_EQ(recorder.Sum(tarnwick::WM_ERRORS_ADD), road.errors);
    // SCANNING is announced before the medium counts as scanned.
    EXPECT_EQ(messages[1].message, tarnwick::WM_MEDIA_STATUS_UPDATE);
    // Status updates carry the media id in lParam.
    for (const Posted& posted : messages) {
        if (posted.message == tarnwick::WM_MEDIA_STATUS_UPDATE) {
            EXPECT_EQ(posted.lParam, kMediaId);
        }
    }
    // Every dialog the worker opened is gone again.
    for (const QPointer<QDialog>& dialog : shown)
        EXPECT_TRUE(QTest::qWaitFor([&] { return dialog == nullptr; }));
    // The broker has no request left open.
    EXPECT_EQ(broker.PendingCount(), 0);
}

// Nineteen roads times two eject values give 38 tests, named like EverythingSent_Eject.
INSTANTIATE_TEST_SUITE_P(Roads, MediaWorkerRoad, ::testing::Combine(::testing::ValuesIn(RoadCases()), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<RoadCase, bool>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "_Eject" : "_NoEject");
                         });

// The folder dialog is offered the medium's root, recursively. The folder chosen, "sub" without
// recursion, replaces the context's path and flag and the stored row, and only that folder is
// sent.
TEST_F(MediaWorkerFixture, TheChosenFolderIsRecordedAndScannedAlone)
{
    TwoImages(*this);
    context.openFolderDialog = true;
    const fs::path sub = medium / "sub";
    WorkerDialogAnswer answer = FolderAnswerFor(sub.string(), false);
    Script(WorkerDialogKind::BrowseFolder, Act::Accept, answer);
    testsupport::LogCapture log;

    EXPECT_EQ(Run(), 0u);

    EXPECT_EQ(requests[WorkerDialogKind::BrowseFolder].As<FolderRequest>()->folder, QString::fromStdString(medium.string()));
    EXPECT_TRUE(requests[WorkerDialogKind::BrowseFolder].As<FolderRequest>()->recursive);
    EXPECT_EQ(context.mediaPath, QString::fromStdString(sub.string()));
    EXPECT_FALSE(context.recursive);
    // The stored recursive flag becomes 0.
    EXPECT_EQ(StoredPath(), std::make_pair(sub.string(), 0));
    EXPECT_TRUE(log.Contains("Media path change due to user selection"));
    EXPECT_TRUE(log.Contains("New media path is '" + sub.string() + "'"));
    EXPECT_EQ(State(), TarnwickStatus::FINISHED);
    EXPECT_EQ(CountFiles(received["archive"]), 1); // the MR of the sub-folder only
}

// A third instance, an MR copy with its own UID, makes three files that are all valid and all
// sent.
TEST_F(MediaWorkerFixture, ASuccessfulRoadSendsEverythingAndRecordsItsCountsAndContent)
{
    TwoImages(*this);
    AddReal("MR_small.dcm", medium / "sub" / "MR0002", true);

    EXPECT_EQ(Run(), 0u);

    const sMediaInfo info = Info();
    EXPECT_EQ(info.status, TarnwickStatus::FINISHED);
    EXPECT_EQ(info.totalFiles, 3);
    EXPECT_EQ(info.validFiles, 3);
    EXPECT_EQ(info.totalTransfers, 3);
    EXPECT_EQ(info.transferred, 3);
    EXPECT_EQ(info.transferFailed, 0);
    EXPECT_EQ(info.patientCount, 2); // the content tree was stored
    EXPECT_EQ(info.destinations, QStringLiteral("Archive"));
    EXPECT_EQ(CountFiles(received["archive"]), 3);
    // The per-instance posts add up to three.
    EXPECT_EQ(recorder.Sum(tarnwick::WM_TRANSFERREDFILES_ADD), 3);
    EXPECT_EQ(recorder.Sum(tarnwick::WM_ERRORS_ADD), 0);
    std::vector<TarnwickStatus::sTransfer> rows;
    ASSERT_TRUE(status->GetTransfers(kMediaId, rows));
    EXPECT_EQ(rows.size(), 3u);
}

// Every station refuses the medium, or nothing listens at its port: the row fails, names the
// medium's patients, and the media information holds its tree; each instance has its failed row
// and nothing counts as sent.
TEST_F(MediaWorkerFixture, AMediumNoStationTakesNamesItsPatientsAndRecordsEachFailure)
{
    TwoImages(*this);
    // A peer that refuses every association.
    auto refusing = StartStorescp("refusing", {"--refuse"});
    // The first pass points Archive at the refusing peer and the second at a free port where
    // nothing listens. Each pass resets the database, adds the row again and clears the recorded
    // messages.
    for (const bool listening : {true, false}) {
        SCOPED_TRACE(listening ? "refused" : "closed port");
        ASSERT_TRUE(status->ResetDatabase());
        ASSERT_TRUE(status->AddNewMedia(kMediaId, context.mediaPath, true));
        recorder.messages.clear();
        config.stationlist = DcmStationList();
        AddStation(QStringLiteral("Archive"), listening ? refusing->port() : testsupport::FreeLocalPort());

        // A medium that no station takes ends with a non-zero exit code.
        EXPECT_NE(Run(), 0u);

        const sMediaInfo info = Info();
        EXPECT_EQ(info.status, TarnwickStatus::FAILED) << info.statusText.toStdString();
        EXPECT_EQ(info.patientCount, 2);
        EXPECT_TRUE(info.patientNames.contains(QStringLiteral("CompressedSamples^CT1"))) << info.patientNames.toStdString();
        EXPECT_TRUE(info.patientNames.contains(QStringLiteral("CompressedSamples^MR1"))) << info.patientNames.toStdString();
        EXPECT_EQ(info.totalTransfers, 2);
        EXPECT_EQ(info.transferred, 0);
        EXPECT_EQ(info.transferFailed, 2);
        std::vector<TarnwickStatus::sTransfer> rows;
        ASSERT_TRUE(status->GetTransfers(kMediaId, rows));
        ASSERT_EQ(rows.size(), 2u);
        for (const auto& row : rows) {
            EXPECT_FALSE(row.status);
            // Both a refusal and a closed port give a reason starting "Association failed".
            EXPECT_TRUE(row.reason.startsWith(QStringLiteral("Association failed"))) << row.reason.toStdString();
        }
        DcmMediaContent tree(kMediaId, {});
        ASSERT_TRUE(status->GetMediaContent(kMediaId, &tree));
        ASSERT_EQ(tree.patients.size(), 2u);
        for (const auto& patient : tree.patients)
            EXPECT_TRUE(patient->IsSelected());
        EXPECT_EQ(recorder.Sum(tarnwick::WM_TRANSFERREDFILES_ADD), 0);
    }
    // Over both passes, nothing arrived at any peer.
    EXPECT_EQ(ReceivedTotal(), 0);
}

// A program killed while an instance is on its way leaves what was committed then. The tree is
// committed before the first instance goes out: the next start fails the medium, and its row
// names the patients, with nothing counted as sent.
TEST_F(MediaWorkerFixture, TheTreeIsRecordedBeforeTheFirstInstanceIsSent)
{
    TwoImages(*this);
    // -v makes the peer print "Received Store Request", and --sleep-during keeps the first
    // instance on its way for 3 s.
    archive = StartStorescp("slow", {"-v", "--sleep-during", "3"});
    config.stationlist = DcmStationList();
    AddStation(QStringLiteral("Archive"), archive->port());
    // The thread is started by hand instead of through Run, because the database must be copied in
    // the middle of the send.
    context.configuration = config;
    CMediaThread thread(&context);
    thread.start();
    // Waits up to 60 s for the peer to report the first instance.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return archive->output().find("Received Store Request") != std::string::npos; }, 60000))
        << archive->output();

    // What a kill now would leave: the committed state of the file, as a copy of its own.
    const std::string copy = dir.file("killed.db");
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(databasePath.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        // Waits up to 5000 ms when the worker has the file locked.
        sqlite3_busy_timeout(db, 5000);
        // VACUUM INTO writes only committed content into a new file, which is what a killed
        // process would leave behind.
        const std::string vacuum = "VACUUM INTO '" + copy + "'";
        EXPECT_EQ(sqlite3_exec(db, vacuum.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }
    // The stop comes only after the copy, so the copy shows the medium in the middle of its send.
    context.stop = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return thread.isFinished(); }, 120000));
    thread.wait();

    // A new status object on the copy plays the next start: the row is still SENDING until it is
    // set to FAILED.
    TarnwickStatus next(&language, &config);
    ASSERT_TRUE(next.Initialize(QString::fromStdString(copy), false, nullptr));
    sMediaInfo info;
    ASSERT_TRUE(next.GetMediaInfo(kMediaId, info, nullptr, nullptr));
    EXPECT_EQ(info.status, TarnwickStatus::SENDING);
    ASSERT_TRUE(next.SetAbandonedMediaFailed(kMediaId)); // as the next start does
    ASSERT_TRUE(next.GetMediaInfo(kMediaId, info, nullptr, nullptr));
    EXPECT_EQ(info.status, TarnwickStatus::FAILED);
    EXPECT_EQ(info.patientCount, 2);
    EXPECT_EQ(info.studyCount, 2);
    EXPECT_EQ(info.seriesCount, 2);
    EXPECT_TRUE(info.patientNames.contains(QStringLiteral("CompressedSamples^CT1"))) << info.patientNames.toStdString();
    EXPECT_EQ(info.transferred, 0);
    DcmMediaContent tree(kMediaId, {});
    ASSERT_TRUE(next.GetMediaContent(kMediaId, &tree));
    // Both instances of the tree are in the copy, selected.
    EXPECT_EQ(tree.GetSelectedInstanceCount(), 2);
}

// The tree is recorded before sending with the UID its DICOMDIR record names; the file holds
// another, and the file's own is what was sent. The tree is recorded once more in place of the
// first, so the medium's information names the instance as it went out, once.
TEST_F(MediaWorkerFixture, AnInstanceUidTheFileCorrectsIsRecordedOnceAsSent)
{
    // The UID that the file will hold and the DICOMDIR will not.
    const std::string own = "1.2.826.0.1.3680043.2.1125.99.1";
    AddReal("CT_small.dcm", medium / "CT0001");
    // The DICOMDIR is made while the file still has its first UID, so its record names the old
    // one.
    ASSERT_EQ(Shell("cd '" + medium.string() + "' && dcmmkdir -q CT0001"), 0);
    // Sets the file's SOP Instance UID to own after the DICOMDIR was made.
    ASSERT_EQ(Shell("dcmodify -q -nb -m '(0008,0018)=" + own + "' '" + (medium / "CT0001").string() + "'"), 0);
    // The DICOMDIR is used without a question, so no dialog is scripted.
    config.usedicomdir = true;
    config.promptdicomdir = false;

    EXPECT_EQ(Run(), 0u);

    EXPECT_EQ(State(), TarnwickStatus::FINISHED);
    EXPECT_EQ(ReceivedTotal(), 1);
    DcmMediaContent tree(kMediaId, {});
    ASSERT_TRUE(status->GetMediaContent(kMediaId, &tree));
    ASSERT_EQ(tree.patients.size(), 1u);
    ASSERT_EQ(tree.patients[0]->size(), 1u);
    ASSERT_EQ(tree.patients[0]->front()->size(), 1u);
    const DcmSeries& series = *tree.patients[0]->front()->front();
    ASSERT_EQ(series.size(), 1u);
    // The tree holds the file's own UID, with one instance only.
    EXPECT_EQ(series.front()->GetSOPInstanceUID().toStdString(), own);
    std::vector<TarnwickStatus::sTransfer> rows;
    ASSERT_TRUE(status->GetTransfers(kMediaId, rows));
    ASSERT_EQ(rows.size(), 1u);
    // The single transfer row names the file's own UID as well, and it succeeded.
    EXPECT_EQ(rows[0].instanceUid.toStdString(), own);
    EXPECT_TRUE(rows[0].status);
}

TEST_F(MediaWorkerFixture, TheChosenDestinationAloneGetsTheMedium)
{
    TwoImages(*this);
    auto other = StartStorescp("other");
    // A second station whose peer folder is "other".
    const DcmStation station = AddStation(QStringLiteral("Other"), other->port());
    config.sendmode = 1;
    WorkerDialogAnswer answer;
    // The accepted answer names the station to send to.
    answer.body = DestinationAnswer{station};
    Script(WorkerDialogKind::ChooseDestination, Act::Accept, answer);

    EXPECT_EQ(Run(), 0u);

    // The dialog offered the configured stations.
    EXPECT_EQ(requests[WorkerDialogKind::ChooseDestination].As<DestinationRequest>()->stations.GetCount(), 2u);
    EXPECT_EQ(State(), TarnwickStatus::FINISHED);
    EXPECT_EQ(CountFiles(received["other"]), 2);
    EXPECT_EQ(CountFiles(received["archive"]), 0);
}

TEST_F(MediaWorkerFixture, AMissingWizardStopsTheMediumWithAnErrorAndSendsNothing)
{
    TwoImages(*this);
    config.selectedindividualstudies = false;
    config.modifydicomdata = true;
    config.modifyprofile = 2; // anonymisation: the data must not leave unchanged
    testsupport::LogCapture log;

    EXPECT_EQ(Run(), 0u);

    EXPECT_EQ(State(), TarnwickStatus::STOPPED);
    // The missing wizard is logged once as an error.
    EXPECT_EQ(log.Count("ERROR [1] Processing wizard is not available"), 1);
    EXPECT_EQ(ReceivedTotal(), 0);
    // No transfer was even planned.
    EXPECT_EQ(Info().totalTransfers, 0);
}

// Two media wait in folder dialogs through one broker at once, and each receives its own answer,
// even though the second is answered first.
TEST_F(MediaWorkerFixture, TwoMediaWaitingForTheirFolderAtOnceEachGetTheirOwn)
{
    TwoImages(*this);
    // A second row, id 2, with the same path.
    ASSERT_TRUE(status->AddNewMedia(2, QString::fromStdString(medium.string()), true));
    // Medium 1 is answered with "sub" and medium 2 with the root.
    const std::map<int, fs::path> answers = {{1, medium / "sub"}, {2, medium}};
    std::map<int, QPointer<QDialog>> open;
    broker.SetOpener(WorkerDialogKind::BrowseFolder,
                     [&](const WorkerDialogRequest& request, const WorkerDialogBroker::AnswerFunction& answer) {
                         // The folder each dialog answers with is chosen by the request's media
                         // id.
                         QDialog* dialog = apptest::OpenFolderAnswerDialog(
                             answer, QString::fromStdString(answers.at(request.mediaId).string()));
                         open[request.mediaId] = dialog;
                         return dialog;
                     });
    context.openFolderDialog = true;
    context.configuration = config;
    // The second medium's context is filled field by field; it shares the recorder, the database,
    // the broker and the tray hook.
    sMediaThreadContext second;
    second.mainWindow = &recorder;
    second.mediaId = 2;
    second.databasePath = databasePath;
    second.mediaPath = context.mediaPath;
    second.configuration = config;
    second.openFolderDialog = true;
    second.dialogs = &broker;
    second.openTray = context.openTray;
    CMediaThread firstThread(&context);
    CMediaThread secondThread(&second);
    firstThread.start();
    secondThread.start();
    // Both dialogs are open together; the second medium is answered first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return open[1] != nullptr && open[2] != nullptr; }, 30000));
    open[2]->accept();
    open[1]->accept();
    // Waits for both end messages, at most 120 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return recorder.Count(tarnwick::WM_MEDIATHREAD_ENDED) == 2; }, 120000));
    firstThread.wait();
    secondThread.wait();

    // Each context keeps the folder its own dialog gave.
    EXPECT_EQ(context.mediaPath, QString::fromStdString((medium / "sub").string()));
    EXPECT_EQ(second.mediaPath, QString::fromStdString(medium.string()));
    sMediaInfo info;
    ASSERT_TRUE(status->GetMediaInfo(1, info, nullptr, nullptr));
    EXPECT_EQ(info.status, TarnwickStatus::FINISHED);
    EXPECT_EQ(info.transferred, 1); // the MR of the sub-folder
    ASSERT_TRUE(status->GetMediaInfo(2, info, nullptr, nullptr));
    EXPECT_EQ(info.status, TarnwickStatus::FINISHED);
    EXPECT_EQ(info.transferred, 1); // the CT of the root, not recursive
    EXPECT_EQ(CountFiles(received["archive"]), 2);
}

// The program's own wizard, opened through the broker for the worker, ended each way a user or
// the program can end it.
enum class WizardEnd { TransferButton, CancelButton, Escape, CloseBox, Stop, BrokerCancel };

// The names are indexed by the enum's value, so they must keep the enum's order.
std::string WizardEndName(WizardEnd end)
{
    static const char* const names[] = {"TransferButton", "CancelButton", "Escape", "CloseBox", "Stop", "BrokerCancel"};
    return names[static_cast<int>(end)];
}

class MediaWorkerWizard : public MediaWorkerFixture, public ::testing::WithParamInterface<WizardEnd> {};

// The real wizard opens through the standard openers; only its Transfer button sends, and every
// other ending stops the medium with nothing sent.
TEST_P(MediaWorkerWizard, TransferSendsEveryOtherEndStopsWithNothingSent)
{
    const WizardEnd end = GetParam();
    TwoImages(*this);
    // Study selection together with profile 1 makes the wizard due.
    config.selectedindividualstudies = true;
    config.modifydicomdata = true;
    config.modifyprofile = 1;
    config.defaultmodifyautoquery = 0;
    // Installs the program's real openers instead of the scripted ones.
    InstallStandardDialogOpeners(&broker, &language);
    QPointer<CProcessSheet> sheet;
    // dialogOpened reports every dialog the broker opens; only the wizard is acted on, and it must
    // be a CProcessSheet without a parent, with two pages.
    QObject::connect(&broker, &WorkerDialogBroker::dialogOpened, &broker,
                     [&](int mediaId, WorkerDialogKind kind, QDialog* dialog) {
                         EXPECT_EQ(mediaId, kMediaId);
                         if (kind != WorkerDialogKind::ProcessWizard)
                             return;
                         sheet = qobject_cast<CProcessSheet*>(dialog);
                         ASSERT_NE(sheet, nullptr);
                         EXPECT_EQ(sheet->parentWidget(), nullptr);
                         EXPECT_EQ(sheet->PageCount(), 2); // selection and reconciliation
                         // Queued with the sheet as context, so the action runs after the wizard
                         // has opened and not at all if the sheet is already gone.
                         QTimer::singleShot(0, sheet, [&, end] {
                             switch (end) {
                             case WizardEnd::TransferButton:
                                 QTest::mouseClick(sheet->TransferButton(), Qt::LeftButton);
                                 break;
                             case WizardEnd::CancelButton:
                                 QTest::mouseClick(sheet->CancelButton(), Qt::LeftButton);
                                 break;
                             case WizardEnd::Escape: QTest::keyClick(sheet, Qt::Key_Escape); break;
                             case WizardEnd::CloseBox: sheet->close(); break;
                             case WizardEnd::Stop: context.stop = true; break; // as the list's stop does
                             // Cancels the medium's open request at the broker, by its media id.
                             case WizardEnd::BrokerCancel: broker.Cancel(kMediaId); break;
                             }
                         });
                     });

    // The exit code is not checked here; the state and the files received decide.
    Run();

    const bool sent = end == WizardEnd::TransferButton;
    EXPECT_EQ(State(), sent ? TarnwickStatus::FINISHED : TarnwickStatus::STOPPED)
        << TarnwickStatus::GetStatusLogName(State());
    EXPECT_EQ(ReceivedTotal(), sent ? 2 : 0);
    EXPECT_EQ(Info().totalTransfers, sent ? 2 : 0);
    // The wizard is closed and freed whichever way it ended.
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet == nullptr; }));
    EXPECT_EQ(broker.PendingCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Ends, MediaWorkerWizard,
                         ::testing::Values(WizardEnd::TransferButton, WizardEnd::CancelButton, WizardEnd::Escape,
                                           WizardEnd::CloseBox, WizardEnd::Stop, WizardEnd::BrokerCancel),
                         [](const ::testing::TestParamInfo<WizardEnd>& info) { return WizardEndName(info.param); });

// The wizard is due for study selection, or for modification with profile 1 or 2; modification
// with profile 0 or 3 does not make it due.
TEST(MediaWorker, TheWizardIsDueForStudySelectionReconciliationAndAnonymisation)
{
    struct Case {
        bool select;
        bool modify;
        int profile;
        bool due;
    };
    // A failure prints the three inputs of its case.
    for (const Case& c : {Case{true, false, 0, true}, Case{false, false, 1, false}, Case{false, true, 0, false},
                          Case{false, true, 1, true}, Case{false, true, 2, true}, Case{false, true, 3, false}}) {
        CTarnwickConfiguration configuration;
        configuration.selectedindividualstudies = c.select;
        configuration.modifydicomdata = c.modify;
        configuration.modifyprofile = c.profile;
        EXPECT_EQ(IsProcessWizardDue(configuration), c.due) << c.select << c.modify << c.profile;
    }
}

// A null context returns 1 and logs an internal error.
TEST(MediaWorker, ANullContextEndsAtOnceWithoutAMessage)
{
    testsupport::LogCapture log;
    EXPECT_EQ(HandleMediaRoad(nullptr), 1u);
    EXPECT_TRUE(log.Contains("No context to handle media (internal error)"));
}

} // namespace
