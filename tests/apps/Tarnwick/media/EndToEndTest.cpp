// The program as a user meets it: the main window runs (offscreen) with a storescp on
// 127.0.0.1 as its station; real file systems are mounted while it runs and their DICOM files
// arrive at the station; a folder is imported by hand through the folder dialog.
//
// Mounting needs the right to mount (root in the test machine); without it the tests skip.
#include "AppTestSupport.h"

#include "dialogs/BrowseFolderDlg.h"
#include "dialogs/MessageBox.h"
#include "mainwindow/StatusListCtrl.h"
#include "mainwindow/Tarnwick4Dlg.h"

#include "Dicom/Status/TarnwickStatus.h"
#include "PeerProcess.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <functional>
#include <algorithm>

using namespace tarnwick::app;
namespace fs = std::filesystem;

namespace {

// Runs a command; its exit code (-1 when it could not run) and its output.
std::pair<int, QString> RunTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return {-1, QString::fromUtf8(process.readAll())};
    return {process.exitCode(), QString::fromUtf8(process.readAll())};
}

int CountFiles(const std::string& folder)
{
    int count = 0;
    QDirIterator it(QString::fromStdString(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

// pydicom's DICOMDIR with the 31 images it names (the other DICOMDIR variants stay out).
constexpr int kDicomdirImages = 31;
void CopyDicomdirFixture(const fs::path& target)
{
    const fs::path source = testsupport::PydicomFile("test_files/dicomdirtests");
    fs::copy_file(source / "DICOMDIR", target / "DICOMDIR");
    for (const char* folder : {"77654033", "98892001", "98892003"})
        fs::copy(source / folder, target / folder, fs::copy_options::recursive);
}

class EndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "mounting file systems needs root";
        if (testsupport::ToolPath("storescp").empty())
            GTEST_SKIP() << "storescp (dcmtk) is not installed";
        if (!fs::exists(testsupport::PydicomFile("test_files/dicomdirtests/DICOMDIR")))
            GTEST_SKIP() << "pydicom's test files are not installed";
        fs::create_directories(Stage());
        fs::create_directories(MediaBase());
        fs::create_directories(Received());
        // Can this process mount and move a mount at all (a container may forbid it)?
        const QString probe = QString::fromStdString((fs::path(m_work.path()) / "probe").string());
        QDir().mkpath(probe);
        const auto [code, output] = RunTool(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=1m", "tarnwick-probe", probe});
        if (code != 0)
            GTEST_SKIP() << "mount is not permitted here: " << output.toStdString();
        RunTool(QStringLiteral("umount"), {probe});
    }

    void TearDown() override
    {
        window.reset();
        for (auto it = m_mounts.rbegin(); it != m_mounts.rend(); ++it)
            RunTool(QStringLiteral("umount"), {QStringLiteral("-l"), *it});
        peer.reset();
    }

    fs::path Stage() const { return fs::path(m_work.path()) / "stage"; }
    fs::path MediaBase() const { return fs::path(m_work.path()) / "media"; }
    std::string Received() const { return (fs::path(m_work.path()) / "received").string(); }

    // A tmpfs filled by fill at a staging place; call Insert to make it arrive.
    fs::path Prepare(const std::string& name, const std::function<void(const fs::path&)>& fill)
    {
        const fs::path stage = Stage() / name;
        fs::create_directories(stage);
        const auto [code, output] =
            RunTool(QStringLiteral("mount"), {"-t", "tmpfs", "-o", "size=256m", QString::fromStdString("tarnwick-" + name),
                                          QString::fromStdString(stage.string())});
        EXPECT_EQ(code, 0) << output.toStdString();
        m_mounts.push_back(QString::fromStdString(stage.string()));
        fill(stage);
        return stage;
    }

    // Moves a prepared file system to its place among the media, as an inserted stick appears
    // complete; its mount point.
    QString Insert(const fs::path& stage)
    {
        const fs::path target = MediaBase() / stage.filename();
        fs::create_directories(target);
        const auto [code, output] =
            RunTool(QStringLiteral("mount"), {"--move", QString::fromStdString(stage.string()), QString::fromStdString(target.string())});
        EXPECT_EQ(code, 0) << output.toStdString();
        const QString mountPoint = QString::fromStdString(target.string());
        m_mounts.push_back(mountPoint);
        return mountPoint;
    }

    void StartStation(std::vector<std::string> extra = {})
    {
        for (const char* arg : {"+xa", "+uf"})
            extra.emplace_back(arg);
        peer = testsupport::StartStorescpInto(Received(), std::move(extra));
        ASSERT_TRUE(peer->started()) << peer->output();
    }

    // beforeStartup runs once the window exists and before its start-up, as the time between
    // the program's first look at the mounts and its window.
    void StartProgram(const std::function<void()>& beforeStartup = {})
    {
        CTarnwickConfiguration configuration;
        configuration.loglevel = 20000;
        configuration.suppressautorun = false;
        configuration.selectedindividualstudies = false;
        configuration.sendmode = 0;
        DcmStation station;
        station.SetAlias(QStringLiteral("ARCHIVE"));
        station.SetAeTitle("STORESCP");
        station.SetHost(QStringLiteral("127.0.0.1"));
        station.SetPort(peer->port());
        station.SetStorageScp(true);
        configuration.stationlist.GetStations().push_back(station);
        configuration.defaultdestination = QStringLiteral("ARCHIVE");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.ConfigurationFile())).path()));
        ASSERT_TRUE(configuration.Save(QString::fromStdString(xdg.ConfigurationFile())));

        window = std::make_unique<CTarnwick4Dlg>();
        window->SetMinimumSplashTime(0);
        // Memory file systems are no media for the real classifier: here those mounted among
        // the test's media are USB sticks.
        const QString base = QString::fromStdString(MediaBase().string()) + QLatin1Char('/');
        window->Media().SetMediumClassifier([base](const tarnwick::MountEntry& mount) {
            return mount.mountPoint.startsWith(base) ? tarnwick::MediumKind::Usb : tarnwick::MediumKind::None;
        });
        window->Media().SetOpenTray([](const QString&) {});
        if (beforeStartup)
            beforeStartup();
        window->Startup();
        ASSERT_TRUE(window->Media().IsWatchingMedia());
    }

    sMediaInfo Info(int mediaId)
    {
        sMediaInfo info;
        window->Status()->GetMediaInfo(mediaId, info, nullptr, nullptr);
        return info;
    }

    bool WaitUntilAllEnded(int media, int ms = 120000)
    {
        return QTest::qWaitFor(
            [&] { return window->Media().LastMediaId() >= media && window->Media().RunningWorkers() == 0 && window->Media().WorkerThreads() == 0; },
            ms);
    }

    // The status row as the user sees it in the list.
    QString RowText(int mediaId, int column)
    {
        StatusListModel& model = window->StatusList()->Model();
        model.FlushChanged();
        const int row = model.RowOfMedia(mediaId);
        return row < 0 ? QString() : model.data(model.index(row, column), Qt::DisplayRole).toString();
    }

    apptest::TempXdg xdg;
    testsupport::TempDir m_work;
    std::unique_ptr<testsupport::PeerProcess> peer;
    std::unique_ptr<CTarnwick4Dlg> window;
    std::vector<QString> m_mounts;
};

} // namespace

TEST_F(EndToEndTest, AUsbStickWithADicomdirIsSentCompletelyAndItsRowFinishes)
{
    StartStation();
    StartProgram();
    const fs::path stage = Prepare("stick", CopyDicomdirFixture);
    const QString mountPoint = Insert(stage);

    ASSERT_TRUE(WaitUntilAllEnded(1)) << "last id " << window->Media().LastMediaId();
    EXPECT_EQ(window->Media().LastMediaId(), 1);
    const sMediaInfo info = Info(1);
    EXPECT_EQ(info.status, TarnwickStatus::FINISHED) << info.statusText.toStdString();
    EXPECT_EQ(info.validFiles, kDicomdirImages);
    EXPECT_EQ(info.totalTransfers, kDicomdirImages);
    EXPECT_EQ(info.transferred, kDicomdirImages);
    EXPECT_EQ(info.transferFailed, 0);
    EXPECT_EQ(info.patientCount, 2);
    EXPECT_EQ(CountFiles(Received()), kDicomdirImages);
    EXPECT_EQ(window->Media().ScannedMedia(), 1);
    EXPECT_EQ(window->Media().TransferredFiles(), kDicomdirImages);
    EXPECT_EQ(window->Media().Errors(), 0);
    EXPECT_GE(window->StatusList()->Model().RowOfMedia(1), 0);
    EXPECT_EQ(RowText(1, 0), QStringLiteral("1"));
    window->SaveAndCleanup();
}

// A stick mounted while the program starts (after its first look at the mounts, before its
// window is up) is imported once the watching starts; moved to another place afterwards it is the
// same medium, not a second one.
TEST_F(EndToEndTest, AStickMountedWhileTheProgramStartsIsImportedAndAMoveIsNoNewMedium)
{
    StartStation();
    const fs::path stage = Prepare("early", CopyDicomdirFixture);
    QString mountPoint;
    StartProgram([&] {
        window->Media().TakeMountBaseline();
        mountPoint = Insert(stage);
    });
    ASSERT_TRUE(WaitUntilAllEnded(1)) << "last id " << window->Media().LastMediaId();
    EXPECT_EQ(window->Media().LastMediaId(), 1);
    const sMediaInfo info = Info(1);
    EXPECT_EQ(info.status, TarnwickStatus::FINISHED) << info.statusText.toStdString();
    EXPECT_EQ(info.transferred, kDicomdirImages);

    const fs::path moved = MediaBase() / "early-moved";
    fs::create_directories(moved);
    const auto [code, output] = RunTool(QStringLiteral("mount"), {"--move", mountPoint, QString::fromStdString(moved.string())});
    ASSERT_EQ(code, 0) << output.toStdString();
    m_mounts.push_back(QString::fromStdString(moved.string()));
    const auto movedLogged = [&] {
        for (const apptest::LogLine& line : apptest::ReadLogLines(window->LogFile().toStdString()))
            if (line.message.startsWith(QStringLiteral("Media moved from '") + mountPoint))
                return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(movedLogged, 20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->Media().LastMediaId(), 1) << "no second medium for a moved mount";
    EXPECT_EQ(window->Media().RunningWorkers(), 0);
    window->SaveAndCleanup();
}

TEST_F(EndToEndTest, ThreeSticksMountedAtOnceAllFinish)
{
    StartStation();
    StartProgram();
    std::vector<fs::path> stages;
    for (const char* name : {"one", "two", "three"})
        stages.push_back(Prepare(name, CopyDicomdirFixture));
    for (const fs::path& stage : stages)
        Insert(stage);

    ASSERT_TRUE(WaitUntilAllEnded(3)) << "last id " << window->Media().LastMediaId();
    EXPECT_EQ(window->Media().LastMediaId(), 3);
    for (int mediaId = 1; mediaId <= 3; ++mediaId) {
        SCOPED_TRACE(mediaId);
        const sMediaInfo info = Info(mediaId);
        EXPECT_EQ(info.status, TarnwickStatus::FINISHED) << info.statusText.toStdString();
        EXPECT_EQ(info.transferred, kDicomdirImages);
        EXPECT_EQ(info.transferFailed, 0);
    }
    EXPECT_EQ(CountFiles(Received()), 3 * kDicomdirImages);
    EXPECT_EQ(window->Media().TransferredFiles(), 3 * kDicomdirImages);
    EXPECT_EQ(window->Media().BusyWorkers(), 0);
    EXPECT_FALSE(window->TrayIcon().IsAnimating());
    window->SaveAndCleanup();
}

TEST_F(EndToEndTest, AStickPulledDuringItsScanFailsAndTheOtherStickIsNotTouched)
{
    StartStation();
    StartProgram();
    // Many files in plain folders: the walk takes long enough for the stick to go mid-way.
    const fs::path big = Prepare("pulled", [](const fs::path& root) {
        const fs::path source = testsupport::PydicomFile("test_files/CT_small.dcm");
        for (int folder = 0; folder < 40; ++folder) {
            const fs::path dir = root / ("series" + std::to_string(folder));
            fs::create_directories(dir);
            for (int file = 0; file < 50; ++file)
                fs::copy_file(source, dir / ("image" + std::to_string(file) + ".dcm"));
        }
    });
    const fs::path other = Prepare("kept", CopyDicomdirFixture);
    const QString pulled = Insert(big);
    Insert(other);

    // The stick goes while its files are being scanned.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Media().LastMediaId() >= 1 && Info(1).scannedFiles > 0; }, 60000));
    const sMediaInfo before = Info(1);
    const auto [code, output] = RunTool(QStringLiteral("umount"), {QStringLiteral("-l"), pulled});
    ASSERT_EQ(code, 0) << output.toStdString();
    m_mounts.erase(std::remove(m_mounts.begin(), m_mounts.end(), pulled), m_mounts.end());

    ASSERT_TRUE(WaitUntilAllEnded(2)) << "last id " << window->Media().LastMediaId();
    const sMediaInfo gone = Info(1);
    EXPECT_LT(before.scannedFiles, 2000) << "the stick was pulled after its scan";
    EXPECT_EQ(gone.status, TarnwickStatus::FAILED) << gone.statusText.toStdString();
    EXPECT_GE(window->Media().Errors(), 1);
    const sMediaInfo kept = Info(2);
    EXPECT_EQ(kept.status, TarnwickStatus::FINISHED) << kept.statusText.toStdString();
    EXPECT_EQ(kept.transferred, kDicomdirImages);
    EXPECT_EQ(kept.transferFailed, 0);
    window->SaveAndCleanup();
}

TEST_F(EndToEndTest, ManualImportOfAFolderFollowsTheRecursiveChoice)
{
    StartStation();
    StartProgram();
    // A folder with one image of its own and one in a sub-folder.
    const fs::path folder = fs::path(m_work.path()) / "import";
    fs::create_directories(folder / "sub");
    fs::copy_file(testsupport::PydicomFile("test_files/CT_small.dcm"), folder / "ct.dcm");
    fs::copy_file(testsupport::PydicomFile("test_files/MR_small.dcm"), folder / "sub" / "mr.dcm");
    window->Configuration().lastmanualimportpath = QString::fromStdString(m_work.path());

    for (const bool recursive : {false, true}) {
        SCOPED_TRACE(recursive);
        QTest::mouseClick(window->findChild<QPushButton*>(QStringLiteral("manualImportButton")), Qt::LeftButton);
        CBrowseFolderDlg* dialog = window->ManualImportDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        auto* box = dialog->findChild<QCheckBox*>(QStringLiteral("recursiveCheck"));
        ASSERT_NE(box, nullptr);
        EXPECT_TRUE(box->isChecked()) << "the recursive box starts checked";
        dialog->SetSelectedFolder(QString::fromStdString(folder.string()));
        if (!recursive)
            QTest::mouseClick(box, Qt::LeftButton);
        EXPECT_EQ(box->isChecked(), recursive);
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
        ASSERT_NE(ok, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ok->isEnabled(); }, 5000));
        QTest::mouseClick(ok, Qt::LeftButton);

        const int mediaId = recursive ? 2 : 1;
        ASSERT_TRUE(WaitUntilAllEnded(mediaId));
        const sMediaInfo info = Info(mediaId);
        EXPECT_EQ(info.status, TarnwickStatus::FINISHED) << info.statusText.toStdString();
        EXPECT_EQ(info.transferred, recursive ? 2 : 1);
        EXPECT_EQ(window->Configuration().lastmanualimportpath, QString::fromStdString(folder.string()));
    }
    EXPECT_EQ(CountFiles(Received()), 3);
    window->SaveAndCleanup();
}

TEST_F(EndToEndTest, ExitWhileAnImageIsBeingStoredAtASlowStationLeavesTheMediumFailed)
{
    // Each image takes the station three seconds: the worker cannot stop within the exit's wait.
    StartStation({"-v", "--sleep-during", "3"});
    StartProgram();
    Insert(Prepare("slow", CopyDicomdirFixture));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->Media().LastMediaId() >= 1 && Info(1).status == TarnwickStatus::SENDING; }, 60000));
    // SENDING begins before the first request goes out; exit only once an image is in the station's hands.
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer->output().find("Received Store Request") != std::string::npos; }, 60000))
        << peer->output();

    tarnwick::app::MessageBoxHook previous = SetMessageBoxHook(
        [](QMessageBox::Icon, const QString&) { return QMessageBox::Yes; });
    window->Media().SetExitWaitTime(500);
    EXPECT_TRUE(window->RequestExit());
    SetMessageBoxHook(previous);
    EXPECT_TRUE(window->IsCleanedUp());
    EXPECT_EQ(window->findChild<QLabel*>(QStringLiteral("stateText"))->text(),
              window->Language().GetText(QStringLiteral("exit_stopping")))
        << "the window shows that it is stopping";

    const std::vector<apptest::LogLine> lines = apptest::ReadLogLines(xdg.LogFile());
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const apptest::LogLine& line) {
        return line.level == QLatin1String("ERROR") &&
               line.message == QLatin1String("Media 1 was still in state SENDING at exit and is marked FAILED");
    }));

    // The window goes only after the worker's thread has ended; the medium stays in a final state.
    window.reset();
    CTarnwickLanguage language;
    CTarnwickConfiguration defaults;
    TarnwickStatus status(&language, &defaults);
    ASSERT_TRUE(status.Initialize(QString::fromStdString(xdg.DatabaseFile()), false, nullptr));
    sMediaInfo info;
    ASSERT_TRUE(status.GetMediaInfo(1, info, nullptr, nullptr));
    // The worker, once its image was stored, saw the stop and wrote its own final state.
    EXPECT_TRUE(info.status == TarnwickStatus::FAILED || info.status == TarnwickStatus::STOPPED)
        << info.statusText.toStdString();
    EXPECT_LT(info.transferred, kDicomdirImages);
}
