// A new user's first day: on an empty home the program starts without a configuration file, the
// user makes the archive station and chooses it as the default storage destination only in the
// options (stations dialog, station dialog, default storage station), imports a folder by hand,
// and the archive (a real storescp) receives every instance. Started again, the program holds the
// station and writes the same configuration file.
#include "AppTestSupport.h"
#include "OptionsTestDriving.h"

#include "dialogs/BrowseFolderDlg.h"
#include "options/ListEditor.h"
#include "options/OptionsCommand.h"
#include "options/OptionsSheet.h"
#include "options/StationDlg.h"
#include "options/StationsDlg.h"

#include "Dicom/Status/TarnwickStatus.h"
#include "PeerProcess.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDirIterator>
#include <QFileInfo>
#include <QListWidget>
#include <QRadioButton>

#include <filesystem>
#include <set>
#include <string>

using namespace tarnwick::app;
using namespace optionstest;
namespace fs = std::filesystem;

namespace {

// The media and DICOM rows of the sheet's category list. The test selects a row before it fetches
// that page with Page(), using the same index for both.
constexpr int kMediaPage = 1;
constexpr int kDicomPage = 3;
const QString kAlias = QStringLiteral("Archiv Nord");
// These are copied onto the medium. The test requires their SOP Instance UIDs to be distinct and
// non-empty, so that the received set can be compared one to one with the sent set.
const char* const kMediumFiles[] = {"CT_small.dcm", "MR_small.dcm", "SC_rgb_rle.dcm", "rtplan.dcm"};

// Every XDG folder of the user in an empty folder of the test's own, for the object's life.
class FreshXdgHome {
public:
    // Each variable's previous value, and whether it was set at all, is saved before the override
    // so the destructor can restore it exactly. The folder is created first, so the program starts
    // on an existing but empty directory.
    FreshXdgHome(const std::string& base)
    {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            m_old.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
            const std::string folder = base + "/" + name;
            fs::create_directories(folder);
            qputenv(name, QByteArray::fromStdString(folder));
        }
    }
    ~FreshXdgHome()
    {
        // A variable that was unset before is unset again. It is not set to the empty value
        // qgetenv returned for it.
        for (const Saved& saved : m_old) {
            if (saved.set)
                qputenv(saved.name, saved.value);
            else
                qunsetenv(saved.name);
        }
    }
    // Copying is deleted because each copy's destructor would restore the environment a second
    // time.
    FreshXdgHome(const FreshXdgHome&) = delete;
    FreshXdgHome& operator=(const FreshXdgHome&) = delete;

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool set;
    };
    std::vector<Saved> m_old;
};

// Returns an empty string when the file cannot be loaded or lacks the tag. The test rejects empty
// UIDs among the sources with count(std::string()).
std::string SopInstanceUid(const std::string& path)
{
    DcmFileFormat file;
    OFString uid;
    if (file.loadFile(path.c_str()).bad() || file.getDataset()->findAndGetOFString(DCM_SOPInstanceUID, uid).bad())
        return {};
    return uid.c_str();
}

// Recurses into subfolders, so every file the peer writes anywhere under the folder is counted. An
// unreadable file adds the empty UID, which makes the comparison with the sent set fail.
std::set<std::string> SopInstanceUidsIn(const std::string& folder)
{
    std::set<std::string> uids;
    QDirIterator it(QString::fromStdString(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        uids.insert(SopInstanceUid(it.next().toStdString()));
    return uids;
}

class OptionsEndToEndTest : public apptest::WindowFixture {
protected:
    // Skips rather than fails when dcmtk's storescp or the pydicom sample data is absent. The peer
    // is started before any window, so its real port is known when the station is typed in.
    void SetUp() override
    {
        if (testsupport::ToolPath("storescp").empty())
            GTEST_SKIP() << "storescp (dcmtk) is not installed";
        if (!fs::exists(testsupport::PydicomFile("test_files/CT_small.dcm")))
            GTEST_SKIP() << "pydicom's test files are not installed";
        peer = testsupport::StartStorescpInto(received.path(), {"+xa", "+uf"});
        ASSERT_TRUE(peer->started()) << peer->output();
    }

    // The window is destroyed while the peer still runs. peer is null when SetUp skipped before
    // starting it.
    void TearDown() override
    {
        window.reset();
        if (peer)
            peer->stop();
    }

    // The station and the send default, made only through the options command.
    void SetUpTheArchiveInTheOptions(CTarnwick4Dlg& w)
    {
        w.ShowOptions();
        ASSERT_NE(w.OptionsCommand(), nullptr);
        COptionsSheet* sheet = w.OptionsCommand()->Sheet();
        ASSERT_NE(sheet, nullptr);

        // The import sends what the medium holds, without asking which studies.
        sheet->CategoryList()->setCurrentRow(kMediaPage);
        QWidget* media = sheet->Page(kMediaPage);
        ASSERT_NE(media, nullptr);
        auto* choose = media->findChild<QCheckBox*>(QStringLiteral("selectedindividualstudies"));
        ASSERT_NE(choose, nullptr);
        // On a fresh configuration the box starts checked. One click turns it off, so the import
        // sends the whole medium without prompting.
        ASSERT_TRUE(choose->isChecked()) << "a new user is asked for the studies";
        Click(choose);

        sheet->CategoryList()->setCurrentRow(kDicomPage);
        QWidget* dicom = sheet->Page(kDicomPage);
        ASSERT_NE(dicom, nullptr);
        auto* destination = dicom->findChild<QComboBox*>(QStringLiteral("defaultDestination"));
        ASSERT_NE(destination, nullptr);
        // This same combo box must list the new alias before Choose can pick it. That only happens
        // after the stations dialog is confirmed.
        EXPECT_EQ(destination->count(), 0) << "no station yet";

        Click(dicom->findChild<QPushButton*>(QStringLiteral("configureStations")));
        auto* stations = Opened<CStationsDlg>(dicom);
        ASSERT_NE(stations, nullptr);
        const QString port = QString::number(peer->port());
        // Returns false if Add opens no CStationDlg. The answer fills in the loopback address and
        // the peer's actual port.
        const bool answered = ClickAndAnswer<CStationDlg>(
            stations->Editor()->ButtonWidget(CListEditor::Add), stations, [&port](CStationDlg* dialog) {
                Type(dialog->findChild<QLineEdit*>(QStringLiteral("alias")), kAlias);
                Type(dialog->findChild<QLineEdit*>(QStringLiteral("aeTitle")), QStringLiteral("STORESCP"));
                Type(dialog->findChild<QLineEdit*>(QStringLiteral("host")), QStringLiteral("127.0.0.1"));
                Type(dialog->findChild<QLineEdit*>(QStringLiteral("port")), port);
                Choose(dialog->findChild<QComboBox*>(QStringLiteral("syntax")), QStringLiteral("Same as original"));
                Click(dialog->findChild<QCheckBox*>(QStringLiteral("storage")));
                Click(OkOf(dialog));
            });
        ASSERT_TRUE(answered) << "Add opens the station dialog";
        // An ASSERT inside the lambda returns only from the lambda, so fatal failures are checked
        // again here.
        ASSERT_FALSE(HasFatalFailure());
        Confirm(stations);

        // Selects send-to-one-destination. The configuration is later expected to hold sendmode 0
        // and this alias.
        Click(dicom->findChild<QRadioButton*>(QStringLiteral("sendAllTo")));
        Choose(destination, kAlias);
        ASSERT_FALSE(HasFatalFailure());

        // The QPointer becomes null if OK deletes the sheet. The wait accepts either deletion or
        // hiding within five seconds.
        QPointer<COptionsSheet> alive(sheet);
        Click(sheet->OkButton());
        ASSERT_TRUE(QTest::qWaitFor([&] { return alive == nullptr || !alive->isVisible(); }, 5000));
    }

    void ImportFolder(CTarnwick4Dlg& w, const QString& folder)
    {
        Click(w.findChild<QPushButton*>(QStringLiteral("manualImportButton")));
        CBrowseFolderDlg* dialog = w.ManualImportDialog();
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        // Sets the folder directly instead of browsing for it. OK is then waited on, up to five
        // seconds, until it is enabled.
        dialog->SetSelectedFolder(folder);
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
        ASSERT_NE(ok, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return ok->isEnabled(); }, 5000));
        Click(ok);
    }

    testsupport::TempDir home;
    testsupport::TempDir received;
    std::unique_ptr<testsupport::PeerProcess> peer;
};

} // namespace

TEST_F(OptionsEndToEndTest, AStationMadeInTheOptionsOnAFreshHomeReceivesTheMedium)
{
    // Must live to the end of the test so that both starts share the same empty home.
    FreshXdgHome fresh(home.path());
    ASSERT_FALSE(fs::exists(xdg.ConfigurationFile()));
    std::set<std::string> sent;
    for (const char* name : kMediumFiles) {
        const std::string source = testsupport::PydicomFile(std::string("test_files/") + name);
        fs::copy_file(source, medium.file(name));
        sent.insert(SopInstanceUid(source));
    }
    // Duplicate or unreadable samples would make the final UID comparison meaningless.
    ASSERT_EQ(sent.size(), std::size(kMediumFiles));
    ASSERT_EQ(sent.count(std::string()), 0u);

    CTarnwick4Dlg& w = Start();
    EXPECT_EQ(w.Configuration().stationlist.GetCount(), 0u);
    SetUpTheArchiveInTheOptions(w);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(w.Configuration().stationlist.GetCount(), 1u);
    EXPECT_EQ(w.Configuration().sendmode, 0);
    EXPECT_EQ(w.Configuration().defaultdestination, kAlias);
    ASSERT_TRUE(fs::exists(xdg.ConfigurationFile())) << "OK saved the settings";

    ImportFolder(w, QString::fromStdString(medium.path()));
    ASSERT_FALSE(HasFatalFailure());
    // Waits up to two minutes until the first medium exists and no worker is running and no worker
    // thread remains.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.Media().LastMediaId() >= 1 && w.Media().RunningWorkers() == 0 && w.Media().WorkerThreads() == 0; },
        120000));
    sMediaInfo info;
    // Medium id 1 is the first import on this fresh home.
    ASSERT_TRUE(w.Status()->GetMediaInfo(1, info, nullptr, nullptr));
    EXPECT_EQ(info.status, TarnwickStatus::FINISHED) << info.statusText.toStdString();
    EXPECT_EQ(info.transferred, static_cast<int>(sent.size()));
    EXPECT_EQ(info.transferFailed, 0);
    EXPECT_EQ(SopInstanceUidsIn(received.path()), sent);
    // Saving and destroying the window makes the second start read the configuration from disk.
    w.SaveAndCleanup();
    window.reset();

    // Started again on the same home: the station is there, and the file is written unchanged.
    const std::string first = testsupport::ReadFileBytes(xdg.ConfigurationFile());
    // The second start must keep the station's port and default destination.
    CTarnwick4Dlg& again = Start();
    ASSERT_EQ(again.Configuration().stationlist.GetCount(), 1u);
    EXPECT_EQ(again.Configuration().stationlist.GetStations()[0].GetPort(), peer->port());
    EXPECT_EQ(again.Configuration().defaultdestination, kAlias);
    again.SaveAndCleanup();
    // Compared byte for byte: a reload followed by a save must reproduce the file exactly.
    EXPECT_TRUE(testsupport::ReadFileBytes(xdg.ConfigurationFile()) == first) << "the second start wrote another file";
}
