// The processing wizard in the running program: the main window (offscreen) imports a folder of
// pydicom's files with a storescp on 127.0.0.1 as its station; the wizard the worker asks for
// opens through the broker, the test works its pages as a user would, and what the station
// receives is checked: the medium arrives once the transfer button is pressed, a deselected
// series stays home, a reconciled name (typed, or picked from a real wlmscpfs worklist) arrives,
// an anonymised instance carries nothing of the original identity in its bytes, ASCII values
// written add no character set, and stored values their attributes cannot hold arrive as stored.
#include "AppTestSupport.h"

#include "dialogs/InfoMediaInfoDlg.h"
#include "mainwindow/StatusListCtrl.h"
#include "mainwindow/Tarnwick4Dlg.h"
#include "media/MediaManager.h"
#include "media/WorkerDialogBroker.h"
#include "options/AccessionNumberDlg.h"
#include "options/OptionsCommand.h"
#include "options/OptionsSheet.h"
#include "wizard/AnonymAttributeModel.h"
#include "wizard/AnonymAttributeView.h"
#include "wizard/AnonymizationPage.h"
#include "wizard/ContentTreeModel.h"
#include "wizard/ProcessPageSelectStudies.h"
#include "wizard/ProcessSheet.h"
#include "wizard/QueryListCtrl.h"
#include "wizard/QueryResultDlg.h"
#include "wizard/ReconciliationPage.h"

#include "Controls/CXListCtrl.h"
#include "Dicom/Model/DcmPatient.h"
#include "Dicom/Model/DcmSeries.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "PeerProcess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <filesystem>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>

using namespace tarnwick::app;
namespace fs = std::filesystem;

namespace {

// What storescp received, each file's bytes.
std::vector<QByteArray> ReceivedFiles(const std::string& folder)
{
    std::vector<QByteArray> files;
    QDirIterator it(QString::fromStdString(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (file.open(QIODevice::ReadOnly))
            files.push_back(file.readAll());
    }
    return files;
}

// Each received file's modality and declared character set.
std::multiset<std::string> ReceivedCharsets(const std::string& folder)
{
    std::multiset<std::string> found;
    QDirIterator it(QString::fromStdString(folder), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        DcmFileFormat file;
        if (file.loadFile(it.next().toStdString().c_str()).bad()) {
            found.insert("(unreadable)");
            continue;
        }
        OFString modality;
        OFString charset = "(absent)";
        file.getDataset()->findAndGetOFString(DCM_Modality, modality);
        if (file.getDataset()->tagExists(DCM_SpecificCharacterSet))
            file.getDataset()->findAndGetOFStringArray(DCM_SpecificCharacterSet, charset);
        found.insert(std::string(modality.c_str()) + " " + charset.c_str());
    }
    return found;
}

bool AnyContains(const std::vector<QByteArray>& files, const QByteArray& text)
{
    for (const QByteArray& bytes : files)
        if (bytes.contains(text))
            return true;
    return false;
}

// One entry of a worklist: the set it declares ("" for none) and its patient.
struct WorklistEntry {
    std::string charset;
    std::string name;
    std::string sex;
    std::string id;
};

// wlmscpfs (AE WLSCP) over worklist files made with dump2dcm from the entries.
std::unique_ptr<testsupport::PeerProcess> StartWorklist(const testsupport::TempDir& dir,
                                                        const std::vector<WorklistEntry>& entries)
{
    const std::string folder = dir.file("WLSCP");
    if (!fs::create_directories(folder) || !testsupport::WriteFileBytes(folder + "/lockfile", ""))
        return nullptr;
    for (const WorklistEntry& entry : entries) {
        std::string dump;
        if (!entry.charset.empty())
            dump += "(0008,0005) CS [" + entry.charset + "]\n";
        dump += "(0008,0050) SH [ACC" + entry.id + "]\n"
                "(0008,0090) PN [Ref^Doc]\n"
                "(0010,0010) PN [" + entry.name + "]\n"
                "(0010,0020) LO [" + entry.id + "]\n"
                "(0010,0040) CS [" + entry.sex + "]\n"
                "(0020,000d) UI [1.2.826.0.1.3680043.9.7133.9" + entry.id.substr(2) + "]\n"
                "(0032,1060) LO [Procedure]\n"
                "(0040,0100) SQ (Sequence with undefined length)\n"
                "(fffe,e000) na (Item with undefined length)\n"
                "(0008,0060) CS [CT]\n"
                "(0040,0001) AE [STATION]\n"
                "(0040,0002) DA [20240103]\n"
                "(0040,0003) TM [101500]\n"
                "(0040,0006) PN [Perf^Doc]\n"
                "(0040,0007) LO [Exam]\n"
                "(0040,0009) SH [SPS" + entry.id + "]\n"
                "(fffe,e00d) na (ItemDelimitationItem)\n"
                "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                "(0040,1001) SH [RP" + entry.id + "]\n";
        const std::string dumpFile = dir.file(entry.id + ".dump");
        const std::string command = "'" + testsupport::ToolPath("dump2dcm") + "' -q '" + dumpFile + "' '" + folder + "/"
                                    + entry.id + ".wl' >/dev/null 2>&1";
        if (!testsupport::WriteFileBytes(dumpFile, dump) || std::system(command.c_str()) != 0)
            return nullptr;
    }
    return std::make_unique<testsupport::PeerProcess>(testsupport::ToolPath("wlmscpfs"),
                                                      std::vector<std::string>{"-dfp", dir.path(), "-csk", "{port}"});
}

class WizardEndToEndTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (testsupport::ToolPath("storescp").empty())
            GTEST_SKIP() << "storescp (dcmtk) is not installed";
        if (!fs::exists(testsupport::PydicomFile("test_files/CT_small.dcm")))
            GTEST_SKIP() << "pydicom's test files are not installed";
        fs::create_directories(Received());
        fs::create_directories(Folder());
        // Two patients, one series each.
        fs::copy_file(testsupport::PydicomFile("test_files/CT_small.dcm"), Folder() / "ct.dcm");
        fs::copy_file(testsupport::PydicomFile("test_files/MR_small.dcm"), Folder() / "mr.dcm");
        peer = testsupport::StartStorescpInto(Received(), {"+xa", "+uf"});
        ASSERT_TRUE(peer->started()) << peer->output();
    }

    void TearDown() override
    {
        if (window)
            window->SaveAndCleanup();
        window.reset();
        peer.reset();
    }

    fs::path Folder() const { return fs::path(m_work.path()) / "import"; }
    std::string Received() const { return (fs::path(m_work.path()) / "received").string(); }

    // The program with the default options, one default station and what adjust changes.
    void StartProgram(const std::function<void(CTarnwickConfiguration&)>& adjust = {})
    {
        CTarnwickConfiguration configuration;
        configuration.loglevel = 20000;
        configuration.suppressautorun = false;
        configuration.sendmode = 0; // to the default station; a fresh file has no send mode yet
        DcmStation station;
        station.SetAlias(QStringLiteral("ARCHIVE"));
        station.SetAeTitle("STORESCP");
        station.SetHost(QStringLiteral("127.0.0.1"));
        station.SetPort(peer->port());
        station.SetStorageScp(true);
        configuration.stationlist.GetStations().push_back(station);
        configuration.defaultdestination = QStringLiteral("ARCHIVE");
        if (adjust)
            adjust(configuration);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.ConfigurationFile())).path()));
        ASSERT_TRUE(configuration.Save(QString::fromStdString(xdg.ConfigurationFile())));

        window = std::make_unique<CTarnwick4Dlg>();
        window->SetMinimumSplashTime(0);
        window->Media().SetOpenTray([](const QString&) {});
        window->Startup();
        QObject::connect(window->Media().DialogBroker(), &WorkerDialogBroker::dialogOpened, window.get(),
                         [this](int, WorkerDialogKind kind, QDialog* dialog) {
                             if (kind == WorkerDialogKind::ProcessWizard)
                                 sheet = qobject_cast<CProcessSheet*>(dialog);
                         });
    }

    // The program under the reconciliation profile without an automatic query, with or without
    // the study selection page.
    void StartReconcilingByHand(bool selectStudies)
    {
        StartProgram([selectStudies](CTarnwickConfiguration& c) {
            c.selectedindividualstudies = selectStudies;
            c.modifydicomdata = true;
            c.modifyprofile = 1;
            c.defaultmodifyautoquery = 0;
        });
    }

    // Imports the folder as "Start scan manually" does; the wizard the worker opens.
    CProcessSheet* ImportAndWaitForTheWizard()
    {
        window->Media().HandleMedia(QString::fromStdString(Folder().string()), true, false, false);
        if (!QTest::qWaitFor([&] { return sheet != nullptr && sheet->isVisible(); }, 60000)) {
            QFile log(QString::fromStdString(xdg.LogFile()));
            log.open(QIODevice::ReadOnly);
            ADD_FAILURE() << "no wizard; medium " << Info().statusText.toStdString() << "\n" << log.readAll().toStdString();
            return nullptr;
        }
        return sheet.data();
    }

    bool WaitUntilEnded(int ms = 120000)
    {
        return QTest::qWaitFor([&] { return window->Media().RunningWorkers() == 0 && window->Media().WorkerThreads() == 0; },
                               ms);
    }

    // Once the medium has ended: it FINISHED, both of its files arrived, and each declares the
    // character set it declared on the medium (the CT ISO_IR 100, the MR none). The files, empty
    // when any of that failed.
    std::vector<QByteArray> BothFilesArrivedAsDeclared()
    {
        if (!WaitUntilEnded()) {
            ADD_FAILURE() << "the medium did not end";
            return {};
        }
        const sMediaInfo info = Info();
        EXPECT_EQ(info.status, TarnwickStatus::FINISHED) << info.statusText.toStdString();
        std::vector<QByteArray> files = ReceivedFiles(Received());
        EXPECT_EQ(files.size(), 2u);
        EXPECT_EQ(ReceivedCharsets(Received()), (std::multiset<std::string>{"CT ISO_IR 100", "MR (absent)"}));
        return files.size() == 2 ? files : std::vector<QByteArray>();
    }

    sMediaInfo Info()
    {
        sMediaInfo info;
        window->Status()->GetMediaInfo(window->Media().LastMediaId(), info, nullptr, nullptr);
        return info;
    }

    // The unchecked series of the given modality on the selection page, found through the tree as
    // the user sees it; false when there is none.
    static bool Uncheck(CProcessPageSelectStudies& page, const QString& modality)
    {
        ContentTreeModel* model = page.Model();
        QModelIndex found;
        std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
            for (int row = 0; row < model->rowCount(parent); ++row) {
                const QModelIndex index = model->index(row, 0, parent);
                const ContentCheckTree::Node* node = model->NodeAt(index);
                if (node && node->level == ContentCheckTree::SeriesLevel && node->Series()->GetModality() == modality)
                    found = index;
                walk(index);
            }
        };
        walk(QModelIndex());
        return found.isValid() && model->setData(found, Qt::Unchecked, Qt::CheckStateRole);
    }

    // The status list's cell of the last medium in the column of a kind.
    QString Cell(int type)
    {
        const StatusListModel& model = window->StatusList()->Model();
        for (int column = 0; column < model.columnCount(); ++column)
            if (model.Layout().columns[model.LayoutIndexOfColumn(column)].type == type)
                return model.index(model.RowOfMedia(window->Media().LastMediaId()), column).data().toString();
        return {};
    }

    apptest::TempXdg xdg;
    testsupport::TempDir m_work;
    std::unique_ptr<testsupport::PeerProcess> peer;
    std::unique_ptr<CTarnwick4Dlg> window;
    QPointer<CProcessSheet> sheet;
};

// Types a patient name into the new-value cell of the reconciliation page's name row, as a user
// does: a click on the cell, the text, Enter.
// Types text into the new-value cell of the page's row labelled labelKey, as the user does.
void TypeReconciledValue(CProcessPageReconsilation* page, const char* labelKey, const QString& text)
{
    int row = -1;
    for (size_t i = 0; i < page->Rows().size(); ++i)
        if (page->Rows()[i].labelKey == QLatin1String(labelKey))
            row = static_cast<int>(i);
    ASSERT_GE(row, 0) << labelKey;
    CXListCtrl* list = page->List();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 2)).center());
    QLineEdit* edit = list->GetEditControl();
    ASSERT_NE(edit, nullptr);
    edit->selectAll();
    apptest::TypeCharacters(edit, text);
    QTest::keyClick(edit, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetEditControl() == nullptr; }));
}

void TypePatientName(CProcessPageReconsilation* page, const QString& name)
{
    TypeReconciledValue(page, "process_reconcilation_attr_patientsname", name);
}

} // namespace

TEST_F(WizardEndToEndTest, WithTheDefaultOptionsTheMediumArrivesOnceTransferIsPressed)
{
    StartProgram();
    CProcessSheet* wizard = ImportAndWaitForTheWizard();
    ASSERT_NE(wizard, nullptr);
    // Independent of the main window: no parent, the main window still takes input.
    EXPECT_EQ(wizard->parentWidget(), nullptr);
    EXPECT_EQ(wizard->PageCount(), 1);
    EXPECT_EQ(ReceivedFiles(Received()).size(), 0u) << "nothing leaves before the transfer button";
    QTest::mouseClick(wizard->TransferButton(), Qt::LeftButton);

    ASSERT_TRUE(WaitUntilEnded());
    const sMediaInfo info = Info();
    EXPECT_EQ(info.status, TarnwickStatus::FINISHED) << info.statusText.toStdString();
    EXPECT_EQ(info.transferred, 2);
    EXPECT_EQ(ReceivedFiles(Received()).size(), 2u);
    EXPECT_TRUE(QTest::qWaitFor([&] { return sheet == nullptr; })) << "the wizard is freed after its answer";
}

TEST_F(WizardEndToEndTest, ADeselectedSeriesIsNotSent)
{
    StartProgram();
    CProcessSheet* wizard = ImportAndWaitForTheWizard();
    ASSERT_NE(wizard, nullptr);
    auto* page = qobject_cast<CProcessPageSelectStudies*>(wizard->PageOfType(CProcessPage::SelectStudies));
    ASSERT_NE(page, nullptr);
    ContentTreeModel* model = page->Model();
    // The MR's series, found through the tree as the user sees it.
    QModelIndex mrSeries;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            const ContentCheckTree::Node* node = model->NodeAt(index);
            if (node && node->level == ContentCheckTree::SeriesLevel && node->Series()->GetModality() == QLatin1String("MR"))
                mrSeries = index;
            walk(index);
        }
    };
    walk(QModelIndex());
    ASSERT_TRUE(mrSeries.isValid());
    ASSERT_EQ(mrSeries.data(Qt::CheckStateRole).value<Qt::CheckState>(), Qt::Checked);
    ASSERT_TRUE(model->setData(mrSeries, Qt::Unchecked, Qt::CheckStateRole));
    QTest::mouseClick(wizard->TransferButton(), Qt::LeftButton);

    ASSERT_TRUE(WaitUntilEnded());
    EXPECT_EQ(Info().status, TarnwickStatus::FINISHED) << Info().statusText.toStdString();
    const std::vector<QByteArray> files = ReceivedFiles(Received());
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].contains("CompressedSamples^CT1"));
}

TEST_F(WizardEndToEndTest, AReconciledNameTypedOnThePageArrives)
{
    StartReconcilingByHand(false);
    CProcessSheet* wizard = ImportAndWaitForTheWizard();
    ASSERT_NE(wizard, nullptr);
    auto* page = qobject_cast<CProcessPageReconsilation*>(wizard->PageOfType(CProcessPage::Reconciliation));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
    // The first patient node is selected: its name row gets a new value, typed into the cell.
    ASSERT_NE(page->CurrentNode().patient, nullptr);
    const QString original = page->CurrentNode().patient->GetPatientName();
    ASSERT_NO_FATAL_FAILURE(TypePatientName(page, QStringLiteral("RECONCILED^ROSA")));
    QTest::mouseClick(wizard->TransferButton(), Qt::LeftButton);

    ASSERT_TRUE(WaitUntilEnded());
    EXPECT_EQ(Info().status, TarnwickStatus::FINISHED) << Info().statusText.toStdString();
    const std::vector<QByteArray> files = ReceivedFiles(Received());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(AnyContains(files, "RECONCILED^ROSA"));
    // Only that patient was renamed, and its old name is gone from its file; the other keeps its own.
    const QByteArray before = original.toLatin1();
    for (const QByteArray& bytes : files) {
        if (bytes.contains("RECONCILED^ROSA"))
            EXPECT_FALSE(bytes.contains(before));
        else
            EXPECT_TRUE(bytes.contains("CompressedSamples^")) << "the other patient keeps its name";
    }
    EXPECT_EQ(AnyContains(files, before) ? 1 : 0, 0);
    // Every value written is ASCII: each file declares what it declared on the medium (the CT
    // ISO_IR 100, the MR nothing).
    EXPECT_EQ(ReceivedCharsets(Received()), (std::multiset<std::string>{"CT ISO_IR 100", "MR (absent)"}));
}

// The wizard's accession-number button refuses a number too long and names where the template
// is set; changed there with the wizard still open (options, page "DICOM", "Accession
// number...", OK, OK), the template is the one the next press uses, and its number arrives.
TEST_F(WizardEndToEndTest, ATemplateChangedInTheOptionsWhileTheWizardIsOpenMakesTheNextNumber)
{
    StartProgram([](CTarnwickConfiguration& c) {
        c.selectedindividualstudies = false;
        c.modifydicomdata = true;
        c.modifyprofile = 1;
        c.defaultmodifyautoquery = 0;
        c.accessionnumbertemplate.prefix = QStringLiteral("ACC");
        c.accessionnumbertemplate.useDateTime = true;
    });
    CProcessSheet* wizard = ImportAndWaitForTheWizard();
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
    auto* page = qobject_cast<CProcessPageReconsilation*>(wizard->PageOfType(CProcessPage::Reconciliation));
    ASSERT_NE(page, nullptr);
    page->Tree()->setFocus();
    QTest::keyClick(page->Tree(), Qt::Key_Right);
    DcmStudy* study = page->CurrentNode().study;
    ASSERT_NE(study, nullptr);
    auto* button = page->findChild<QToolButton*>(QStringLiteral("reconciliationAccessionNumber"));
    ASSERT_NE(button, nullptr);
    apptest::MessageBoxAnswerer answers;
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.Asked().size() == 1; })) << "no message";
    EXPECT_TRUE(answers.Asked()[0].second.contains(QStringLiteral("It has 17 characters")))
        << answers.Asked()[0].second.toStdString();

    // The options, as the message names them, while the wizard stays open.
    window->ShowOptions();
    ASSERT_NE(window->OptionsCommand(), nullptr);
    QPointer<COptionsSheet> options = window->OptionsCommand()->Sheet();
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(options));
    QListWidget* categories = options->CategoryList();
    int dicom = -1;
    for (int row = 0; row < categories->count(); ++row)
        if (categories->item(row)->text().remove(QLatin1Char('&')).remove(QLatin1Char('*')) == QLatin1String("DICOM"))
            dicom = row;
    ASSERT_GE(dicom, 0);
    QTest::mouseClick(categories->viewport(), Qt::LeftButton, {}, categories->visualItemRect(categories->item(dicom)).center());
    ASSERT_EQ(options->ActivePageIndex(), dicom);
    auto* configure = options->Page(dicom)->findChild<QPushButton*>(QStringLiteral("configureAccessionNo"));
    ASSERT_NE(configure, nullptr);
    QTest::mouseClick(configure, Qt::LeftButton);
    QPointer<COptionAccessionNoDlg> templateDialog;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        templateDialog = options->findChild<COptionAccessionNoDlg*>();
        return templateDialog != nullptr && templateDialog->isVisible();
    }));
    auto* prefix = templateDialog->findChild<QLineEdit*>(QStringLiteral("prefix"));
    ASSERT_NE(prefix, nullptr);
    prefix->setFocus();
    prefix->end(false);
    QTest::keyClick(prefix, Qt::Key_Backspace);
    EXPECT_EQ(prefix->text(), QStringLiteral("AC"));
    EXPECT_TRUE(templateDialog->SampleWarning().isEmpty()) << "the sample fits";
    QTest::mouseClick(templateDialog->findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return templateDialog == nullptr || !templateDialog->isVisible(); }));
    QTest::mouseClick(options->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return options == nullptr || !options->isVisible(); }));
    EXPECT_EQ(window->Configuration().accessionnumbertemplate.prefix, QStringLiteral("AC"));

    ASSERT_TRUE(wizard->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.Asked().size(), 1u) << answers.Asked().back().second.toStdString();
    const QString number = study->GetNewValue(DCM_AccessionNumber, {});
    EXPECT_EQ(number.size(), 16) << number.toStdString();
    EXPECT_TRUE(number.startsWith(QStringLiteral("AC2"))) << number.toStdString();

    QTest::mouseClick(wizard->TransferButton(), Qt::LeftButton);
    const std::vector<QByteArray> files = BothFilesArrivedAsDeclared();
    EXPECT_TRUE(AnyContains(files, number.toLatin1())) << number.toStdString();
}

// On the reconciliation page a Patient ID its attribute cannot hold (a backslash would make it
// two values) is refused where it was typed and never sent; one of exactly 64 characters (what an
// LO holds) arrives whole, and a study time typed with seconds of its own arrives with them
// although the list shows only its hours and minutes, as the medium's.
TEST_F(WizardEndToEndTest, ARefusedValueIsNotSentAndAnEdgeValueAndTypedSecondsArrive)
{
    StartReconcilingByHand(false);
    CProcessSheet* wizard = ImportAndWaitForTheWizard();
    ASSERT_NE(wizard, nullptr);
    auto* page = qobject_cast<CProcessPageReconsilation*>(wizard->PageOfType(CProcessPage::Reconciliation));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
    ASSERT_NE(page->CurrentNode().patient, nullptr);
    ASSERT_EQ(page->CurrentNode().patient->GetPatientID(), QStringLiteral("1CT1"));
    apptest::MessageBoxAnswerer answers;
    const QString edge = QStringLiteral("ID-") + QString(61, QLatin1Char('6'));
    ASSERT_NO_FATAL_FAILURE(TypeReconciledValue(page, "process_reconcilation_attr_patientid", QStringLiteral("SPLIT\\ID")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return answers.Asked().size() == 1; })) << "the backslash was not refused";
    ASSERT_NO_FATAL_FAILURE(TypeReconciledValue(page, "process_reconcilation_attr_patientid", edge));
    // The patient's study: its time with seconds of its own (the medium's is 07:27:30).
    page->Tree()->setFocus();
    QTest::keyClick(page->Tree(), Qt::Key_Right);
    ASSERT_NE(page->CurrentNode().study, nullptr);
    ASSERT_NO_FATAL_FAILURE(TypeReconciledValue(page, "process_reconcilation_attr_studytime", QStringLiteral("07:27:15")));
    QCoreApplication::processEvents();
    EXPECT_EQ(answers.Asked().size(), 1u);
    QTest::mouseClick(wizard->TransferButton(), Qt::LeftButton);

    ASSERT_TRUE(WaitUntilEnded());
    EXPECT_EQ(Info().status, TarnwickStatus::FINISHED) << Info().statusText.toStdString();
    std::string ct;
    std::string all;
    for (const auto& entry : fs::directory_iterator(Received())) {
        const std::string dump = testsupport::DumpAsUtf8(entry.path().string());
        ASSERT_FALSE(dump.empty()) << entry.path();
        all += dump;
        if (dump.find("CompressedSamples^CT1") != std::string::npos)
            ct = dump;
    }
    ASSERT_FALSE(ct.empty()) << all;
    EXPECT_NE(ct.find("(0010,0020) LO [" + edge.toStdString() + "]"), std::string::npos) << ct;
    EXPECT_NE(ct.find("#  64, 1 PatientID"), std::string::npos) << ct;
    EXPECT_NE(ct.find("(0008,0030) TM [072715]"), std::string::npos) << ct;
    EXPECT_EQ(all.find("SPLIT"), std::string::npos) << all;
}

// The CT's Patient's Sex made "m" with dcmodify. On the reconciliation page the user types F for
// it and then the medium's own "m" back: that is taken, and the CT arrives with its "m"; for the
// MR patient (F on the medium) "m" typed is taken as M and arrives so. Nothing is refused.
TEST_F(WizardEndToEndTest, TheMediumsOwnValueTypedBackAndACodeStringInLowerCaseArriveAsTaken)
{
    if (testsupport::ToolPath("dcmodify").empty())
        GTEST_SKIP() << "dcmodify (dcmtk) is not installed";
    const std::string command = "'" + testsupport::ToolPath("dcmodify") + "' -q -nb -m '(0010,0040)=m' '"
                                + (Folder() / "ct.dcm").string() + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    StartReconcilingByHand(false);
    CProcessSheet* wizard = ImportAndWaitForTheWizard();
    ASSERT_NE(wizard, nullptr);
    auto* page = qobject_cast<CProcessPageReconsilation*>(wizard->PageOfType(CProcessPage::Reconciliation));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
    apptest::MessageBoxAnswerer answers;
    DcmPatient* ct = page->CurrentNode().patient;
    ASSERT_NE(ct, nullptr);
    ASSERT_EQ(ct->GetPatientSex(), QStringLiteral("m"));
    ASSERT_NO_FATAL_FAILURE(TypeReconciledValue(page, "process_reconcilation_attr_patientssex", QStringLiteral("F")));
    ASSERT_EQ(ct->GetNewValue(DCM_PatientSex, {}), QStringLiteral("F"));
    ASSERT_NO_FATAL_FAILURE(TypeReconciledValue(page, "process_reconcilation_attr_patientssex", QStringLiteral("m")));
    // On to the other patient with the page's next button.
    auto* next = page->findChild<QToolButton*>(QStringLiteral("reconciliationNext"));
    ASSERT_NE(next, nullptr);
    for (int step = 0; step < 4 && (page->CurrentNode().patient == ct || page->CurrentNode().study != nullptr); ++step)
        QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_NE(page->CurrentNode().patient, ct);
    ASSERT_EQ(page->CurrentNode().study, nullptr);
    ASSERT_EQ(page->CurrentNode().patient->GetPatientSex(), QStringLiteral("F"));
    ASSERT_NO_FATAL_FAILURE(TypeReconciledValue(page, "process_reconcilation_attr_patientssex", QStringLiteral("m")));
    QCoreApplication::processEvents();
    EXPECT_TRUE(answers.Asked().empty()) << answers.Asked().front().second.toStdString();
    QTest::mouseClick(wizard->TransferButton(), Qt::LeftButton);

    ASSERT_TRUE(WaitUntilEnded());
    EXPECT_EQ(Info().status, TarnwickStatus::FINISHED) << Info().statusText.toStdString();
    std::map<std::string, std::string> sexOf;
    for (const auto& entry : fs::directory_iterator(Received())) {
        const std::string dump = testsupport::DumpAsUtf8(entry.path().string());
        const std::string name = dump.find("CompressedSamples^CT1") != std::string::npos ? "CT" : "MR";
        const size_t at = dump.find("(0010,0040) CS [");
        sexOf[name] = at == std::string::npos ? "(absent)" : dump.substr(at + 16, dump.find(']', at) - at - 16);
    }
    EXPECT_EQ(sexOf, (std::map<std::string, std::string>{{"CT", "m"}, {"MR", "M"}}));
}

TEST_F(WizardEndToEndTest, AnAnonymisedInstanceArrivesWithNothingOfTheOriginalIdentity)
{
    StartProgram([](CTarnwickConfiguration& c) {
        c.modifydicomdata = true;
        c.modifyprofile = 2;
    });
    CProcessSheet* wizard = ImportAndWaitForTheWizard();
    ASSERT_NE(wizard, nullptr);
    ASSERT_NE(wizard->PageOfType(CProcessPage::Anonymization), nullptr);
    // The anonymisation page is never opened: the transfer still writes its values.
    QTest::mouseClick(wizard->TransferButton(), Qt::LeftButton);

    // The profile's values are ASCII: each file declares what it declared on the medium.
    const std::vector<QByteArray> files = BothFilesArrivedAsDeclared();
    ASSERT_EQ(files.size(), 2u);
    for (const char* original : {"CompressedSamples^CT1", "CompressedSamples^MR1", "1CT1", "4MR1", "CompressedSamples"})
        EXPECT_FALSE(AnyContains(files, original)) << original;
}

// Values stored before the options refused them, which their attributes cannot hold (an
// institution name of 65 characters in the profile, a station name of 17 in an attribute
// action): the start names them once, and the medium goes out with them as stored, on the road
// that applies them without the user (the anonymisation page never opened, the actions at the
// transfer), without another word.
TEST_F(WizardEndToEndTest, StoredValuesTheirAttributesCannotHoldArriveAsStored)
{
    const QString institution(65, QLatin1Char('I'));
    const QString station = QStringLiteral("CT-ROOM-NUMBER-17");
    apptest::MessageBoxAnswerer boxes;
    StartProgram([&](CTarnwickConfiguration& c) {
        c.modifydicomdata = true;
        c.modifyprofile = 2;
        if (c.anonymizeparams.GetCount() == 0)
            c.anonymizeparams.CreateDefaultProfile();
        for (DcmAnonymProfile& profile : c.anonymizeparams.profiles)
            for (DcmAnonymAttribute& rule : profile.attributes)
                if (rule.tag == DCM_InstitutionName)
                    rule.newValue = institution;
        c.modifyattributes = true;
        c.attributeactionlist.GetActionList().AddAction({DcmAttributeAction::REPLACETAG, DCM_StationName, station});
    });
    ASSERT_EQ(boxes.Asked().size(), 1u);
    EXPECT_TRUE(boxes.Asked()[0].second.contains(QStringLiteral("InstitutionName (0008,0080)")));
    EXPECT_TRUE(boxes.Asked()[0].second.contains(QStringLiteral("StationName (0008,1010)")));
    CProcessSheet* wizard = ImportAndWaitForTheWizard();
    ASSERT_NE(wizard, nullptr);
    QTest::mouseClick(wizard->TransferButton(), Qt::LeftButton);

    ASSERT_EQ(BothFilesArrivedAsDeclared().size(), 2u);
    QDirIterator it(QString::fromStdString(Received()), QDir::Files, QDirIterator::Subdirectories);
    int checked = 0;
    while (it.hasNext()) {
        DcmFileFormat file;
        ASSERT_TRUE(file.loadFile(it.next().toStdString().c_str()).good());
        OFString name;
        OFString stationName;
        EXPECT_TRUE(file.getDataset()->findAndGetOFStringArray(DCM_InstitutionName, name).good());
        EXPECT_TRUE(file.getDataset()->findAndGetOFStringArray(DCM_StationName, stationName).good());
        EXPECT_EQ(QString::fromLatin1(name.c_str()), institution);
        EXPECT_EQ(QString::fromLatin1(stationName.c_str()), station);
        ++checked;
    }
    EXPECT_EQ(checked, 2);
    EXPECT_EQ(boxes.Asked().size(), 1u) << boxes.Asked().back().second.toStdString();
}

// The automatic worklist query finds two entries for each patient, and the picker opens; the
// entries declare ISO_IR 192 or ISO_IR 100 but hold only ASCII. Whichever the user picks, each
// received file declares what it declared on the medium.
TEST_F(WizardEndToEndTest, APickedWorklistEntryInAsciiAddsNoCharacterSet)
{
    if (testsupport::ToolPath("wlmscpfs").empty() || testsupport::ToolPath("dump2dcm").empty())
        GTEST_SKIP() << "wlmscpfs or dump2dcm (dcmtk) is not installed";
    testsupport::TempDir worklistFolder;
    const auto worklist = StartWorklist(worklistFolder, {{"ISO_IR 100", "CompressedSamples^CT1", "O", "WL101"},
                                                         {"ISO_IR 192", "CompressedSamples^CT1", "O", "WL102"},
                                                         {"ISO_IR 192", "CompressedSamples^MR1", "F", "WL201"},
                                                         {"ISO_IR 100", "CompressedSamples^MR1", "F", "WL202"}});
    ASSERT_TRUE(worklist && worklist->started());
    StartProgram([&](CTarnwickConfiguration& c) {
        c.selectedindividualstudies = false;
        c.modifydicomdata = true;
        c.modifyprofile = 1;
        c.defaultmodifyautoquery = 1;
        DcmStation station;
        station.SetAlias(QStringLiteral("Worklist"));
        station.SetAeTitle("WLSCP");
        station.SetHost(QStringLiteral("127.0.0.1"));
        station.SetPort(worklist->port());
        station.SetWorklistScp(true);
        c.stationlist.GetStations().push_back(station);
        c.stationlist.SetDefaultWorklistAe("WLSCP");
    });
    const std::set<QString> choices[] = {{QStringLiteral("WL102"), QStringLiteral("WL201")},  // the ISO_IR 192 entries
                                         {QStringLiteral("WL101"), QStringLiteral("WL202")}}; // the ISO_IR 100 ones
    for (const std::set<QString>& chosen : choices) {
        SCOPED_TRACE(chosen.begin()->toStdString());
        sheet.clear();
        fs::remove_all(Received());
        fs::create_directories(Received());
        CProcessSheet* wizard = ImportAndWaitForTheWizard();
        ASSERT_NE(wizard, nullptr);
        auto* page = qobject_cast<CProcessPageReconsilation*>(wizard->PageOfType(CProcessPage::Reconciliation));
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
        auto* next = page->findChild<QToolButton*>(QStringLiteral("reconciliationNext"));
        ASSERT_NE(next, nullptr);
        // Node by node with the page's next button; each picker gets the entry chosen.
        std::set<DcmPatient*> picked;
        for (int step = 0; step < 8; ++step) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !page->IsQueryRunning(); }, 30000));
            if (CProcessQueryResultDlg* picker = page->OpenResultPicker()) {
                CQueryListCtrl* list = picker->GetList();
                ASSERT_EQ(list->GetItemCount(), 2);
                int row = 0;
                while (row < 2 && chosen.count(list->GetItemText(row, 0)) == 0)
                    ++row;
                ASSERT_LT(row, 2);
                QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                                  list->visualRect(list->model()->index(row, 0)).center());
                QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("queryResultSelect")), Qt::LeftButton);
                picked.insert(page->CurrentNode().patient);
            }
            const ReconcileNode before = page->CurrentNode();
            QTest::mouseClick(next, Qt::LeftButton);
            if (page->CurrentNode().patient == before.patient && page->CurrentNode().study == before.study)
                break;
        }
        ASSERT_EQ(picked.size(), 2u);
        QTest::mouseClick(wizard->TransferButton(), Qt::LeftButton);

        const std::vector<QByteArray> files = BothFilesArrivedAsDeclared();
        ASSERT_EQ(files.size(), 2u);
        for (const QString& id : chosen)
            EXPECT_TRUE(AnyContains(files, id.toLatin1())) << id.toStdString();
    }
}

// On the anonymisation page the user types each patient's own name back into its new-value
// cell: the names arrive, and each file declares what it declared on the medium.
TEST_F(WizardEndToEndTest, ANameTypedBackOnTheAnonymisationPageAddsNoCharacterSet)
{
    StartProgram([](CTarnwickConfiguration& c) {
        c.selectedindividualstudies = false;
        c.modifydicomdata = true;
        c.modifyprofile = 2;
    });
    CProcessSheet* wizard = ImportAndWaitForTheWizard();
    ASSERT_NE(wizard, nullptr);
    auto* page = qobject_cast<CProcessPageAnonymization*>(wizard->PageOfType(CProcessPage::Anonymization));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->ActivePage() == page; }));
    auto* next = page->findChild<QToolButton*>(QStringLiteral("anonymizationNext"));
    ASSERT_NE(next, nullptr);
    std::set<QString> typed;
    for (int step = 0; step < 8 && typed.size() < 2; ++step) {
        const AnonymNode node = page->CurrentNode();
        ASSERT_NE(node.patient, nullptr);
        if (node.level == 0) {
            int row = 0;
            while (row < page->ListModel().rowCount() && page->ListModel().Row(row).tag != DCM_PatientName)
                ++row;
            ASSERT_LT(row, page->ListModel().rowCount());
            // The cell, F2, the name as the medium holds it, Enter.
            ASSERT_NO_FATAL_FAILURE(apptest::TypeIntoAnonymRow(*page, row, node.patient->GetPatientName()));
            typed.insert(node.patient->GetPatientName());
        }
        QTest::mouseClick(next, Qt::LeftButton);
    }
    ASSERT_EQ(typed, (std::set<QString>{QStringLiteral("CompressedSamples^CT1"), QStringLiteral("CompressedSamples^MR1")}));
    QTest::mouseClick(wizard->TransferButton(), Qt::LeftButton);

    const std::vector<QByteArray> files = BothFilesArrivedAsDeclared();
    ASSERT_EQ(files.size(), 2u);
    for (const QString& name : typed)
        EXPECT_TRUE(AnyContains(files, name.toLatin1())) << name.toStdString();
}

// A patient whose name under ISO 2022 IR 87 has one broken escape (the standard's Japanese
// example name, cut after the escape of its second group's last component): the wizard's tree,
// the reconciliation page, the status list and the medium's information show its readable part
// with U+FFFD for the rest, and the name sent unchanged arrives with its bytes exactly.
TEST_F(WizardEndToEndTest, ANameWithABrokenEscapeShowsItsReadablePartAndArrivesWithItsBytes)
{
    DcmFileFormat example;
    ASSERT_TRUE(example.loadFile(testsupport::PydicomFile("charset_files/chrH31.dcm").c_str()).good());
    OFString whole;
    ASSERT_TRUE(example.getDataset()->findAndGetOFStringArray(DCM_PatientName, whole).good());
    const std::string wholeBytes(whole.c_str(), whole.length());
    const std::size_t cut = wholeBytes.find("\x1b(B^\x1b$");
    ASSERT_NE(cut, std::string::npos);
    const std::string broken = wholeBytes.substr(0, cut + 6);
    ASSERT_EQ(broken, "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$");
    const char* const charset = "\\ISO 2022 IR 87";
    {
        DcmFileFormat ct;
        ASSERT_TRUE(ct.loadFile((Folder() / "ct.dcm").c_str()).good());
        ASSERT_TRUE(ct.loadAllDataIntoMemory().good()); // the file is written over below
        DcmDataset* dataset = ct.getDataset();
        ASSERT_TRUE(dataset->putAndInsertString(DCM_SpecificCharacterSet, charset).good());
        ASSERT_TRUE(dataset->putAndInsertString(DCM_PatientName, broken.data(), Uint32(broken.size())).good());
        ASSERT_TRUE(ct.saveFile((Folder() / "ct.dcm").c_str(), dataset->getOriginalXfer()).good());
    }
    const QString shown = QString::fromUtf8("Yamada^Tarou=山田^\uFFFD");

    StartReconcilingByHand(true);
    CProcessSheet* wizard = ImportAndWaitForTheWizard();
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
    auto* select = qobject_cast<CProcessPageSelectStudies*>(wizard->PageOfType(CProcessPage::SelectStudies));
    ASSERT_NE(select, nullptr);
    std::set<std::string> patients;
    for (int row = 0; row < select->Model()->rowCount(); ++row)
        patients.insert(select->Model()->index(row, 0).data().toString().toStdString());
    EXPECT_EQ(patients, (std::set<std::string>{shown.toStdString(), "CompressedSamples^MR1"}));

    // The reconciliation page's name row shows the name as the medium holds it.
    auto* navigation = wizard->findChild<QListWidget*>(QStringLiteral("navigationBar"));
    ASSERT_NE(navigation, nullptr);
    QTest::mouseClick(navigation->viewport(), Qt::LeftButton, {},
                      navigation->visualItemRect(navigation->item(1)).center());
    auto* reconcile = qobject_cast<CProcessPageReconsilation*>(wizard->PageOfType(CProcessPage::Reconciliation));
    ASSERT_NE(reconcile, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->ActivePage() == reconcile; }));
    std::set<std::string> mediumNames;
    auto* next = reconcile->findChild<QToolButton*>(QStringLiteral("reconciliationNext"));
    ASSERT_NE(next, nullptr);
    for (int step = 0; step < 8; ++step) {
        for (size_t i = 0; i < reconcile->Rows().size(); ++i)
            if (reconcile->Rows()[i].labelKey == QLatin1String("process_reconcilation_attr_patientsname"))
                mediumNames.insert(reconcile->List()->GetItemText(static_cast<int>(i), 1).toStdString());
        const ReconcileNode before = reconcile->CurrentNode();
        QTest::mouseClick(next, Qt::LeftButton);
        if (reconcile->CurrentNode().patient == before.patient && reconcile->CurrentNode().study == before.study)
            break;
    }
    EXPECT_EQ(mediumNames, (std::set<std::string>{shown.toStdString(), "CompressedSamples^MR1"}));
    QTest::mouseClick(wizard->TransferButton(), Qt::LeftButton);

    ASSERT_TRUE(WaitUntilEnded());
    EXPECT_EQ(Info().status, TarnwickStatus::FINISHED) << Info().statusText.toStdString();
    const std::vector<QByteArray> files = ReceivedFiles(Received());
    ASSERT_EQ(files.size(), 2u);
    EXPECT_TRUE(AnyContains(files, QByteArray::fromStdString(broken)));
    EXPECT_EQ(ReceivedCharsets(Received()), (std::multiset<std::string>{"CT \\ISO 2022 IR 87", "MR (absent)"}));
    // Read by the toolkit: the CT's name is the medium's bytes, unchanged.
    QDirIterator it(QString::fromStdString(Received()), QDir::Files, QDirIterator::Subdirectories);
    int checked = 0;
    while (it.hasNext()) {
        DcmFileFormat received;
        ASSERT_TRUE(received.loadFile(it.next().toStdString().c_str()).good());
        OFString modality;
        OFString name;
        received.getDataset()->findAndGetOFString(DCM_Modality, modality);
        if (modality != "CT")
            continue;
        ASSERT_TRUE(received.getDataset()->findAndGetOFStringArray(DCM_PatientName, name).good());
        EXPECT_EQ(std::string(name.c_str(), name.length()), broken);
        ++checked;
    }
    EXPECT_EQ(checked, 1);

    // The status list's row and the medium's information name the patient the same way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Cell(kColNames).isEmpty(); }, 30000));
    EXPECT_TRUE(Cell(kColNames).contains(shown)) << Cell(kColNames).toStdString();
    CStatusListCtrl* statusList = window->StatusList();
    const QModelIndex row = statusList->Proxy().mapFromSource(
        statusList->Model().index(statusList->Model().RowOfMedia(window->Media().LastMediaId()), 0));
    const QPoint point = statusList->visualRect(row).center();
    QTest::mouseClick(statusList->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(statusList->viewport(), Qt::LeftButton, {}, point);
    QPointer<CInfoMediaInfoDlg> information;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        information = window->findChild<CInfoMediaInfoDlg*>();
        return information != nullptr && !information->IsLoading();
    }, 30000));
    std::set<std::string> informationNames;
    for (int i = 0; i < information->Model().rowCount(); ++i)
        informationNames.insert(information->Model().item(i)->text().toStdString());
    EXPECT_EQ(informationNames, (std::set<std::string>{shown.toStdString(), "CompressedSamples^MR1"}));
    information->close();
}

TEST_F(WizardEndToEndTest, CancelAndStopEndTheMediumStoppedWithNothingSent)
{
    StartProgram();
    for (const int way : {0, 1}) {
        SCOPED_TRACE(way);
        sheet.clear();
        CProcessSheet* wizard = ImportAndWaitForTheWizard();
        ASSERT_NE(wizard, nullptr);
        if (way == 0)
            QTest::mouseClick(wizard->CancelButton(), Qt::LeftButton);
        else
            window->Media().RequestStop(window->Media().LastMediaId()); // the list's stop
        ASSERT_TRUE(WaitUntilEnded());
        EXPECT_EQ(Info().status, TarnwickStatus::STOPPED);
        EXPECT_TRUE(QTest::qWaitFor([&] { return sheet == nullptr; })) << "the wizard is closed and freed";
    }
    EXPECT_EQ(ReceivedFiles(Received()).size(), 0u);
}

// Cancelled in the wizard after a series was deselected and a name reconciled: nothing is sent,
// and the row still names the medium's patients by the names it holds (the typed one was never
// sent); its information shows the tree with the selection as the user left it.
TEST_F(WizardEndToEndTest, AMediumCancelledInTheWizardNamesItsPatientsWithTheSelectionMade)
{
    StartReconcilingByHand(true);
    CProcessSheet* wizard = ImportAndWaitForTheWizard();
    ASSERT_NE(wizard, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wizard));
    auto* select = qobject_cast<CProcessPageSelectStudies*>(wizard->PageOfType(CProcessPage::SelectStudies));
    ASSERT_NE(select, nullptr);
    ASSERT_TRUE(Uncheck(*select, QStringLiteral("MR")));
    // The reconciliation page, through the navigation bar; the first patient gets a new name.
    auto* navigation = wizard->findChild<QListWidget*>(QStringLiteral("navigationBar"));
    ASSERT_NE(navigation, nullptr);
    ASSERT_EQ(navigation->count(), 2);
    QTest::mouseClick(navigation->viewport(), Qt::LeftButton, {},
                      navigation->visualItemRect(navigation->item(1)).center());
    auto* reconcile = qobject_cast<CProcessPageReconsilation*>(wizard->PageOfType(CProcessPage::Reconciliation));
    ASSERT_NE(reconcile, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return wizard->ActivePage() == reconcile; }));
    ASSERT_NE(reconcile->CurrentNode().patient, nullptr);
    ASSERT_NO_FATAL_FAILURE(TypePatientName(reconcile, QStringLiteral("RECONCILED^ROSA")));
    ASSERT_TRUE(reconcile->CurrentNode().patient->GetNewValues() != nullptr);
    QTest::mouseClick(wizard->CancelButton(), Qt::LeftButton);

    ASSERT_TRUE(WaitUntilEnded());
    EXPECT_EQ(Info().status, TarnwickStatus::STOPPED) << Info().statusText.toStdString();
    EXPECT_EQ(ReceivedFiles(Received()).size(), 0u);
    // The row in the list names both patients as the medium holds them.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !Cell(kColNames).isEmpty(); }, 30000));
    const QString names = Cell(kColNames);
    EXPECT_TRUE(names.contains(QStringLiteral("CompressedSamples^CT1"))) << names.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("CompressedSamples^MR1"))) << names.toStdString();
    EXPECT_FALSE(names.contains(QStringLiteral("RECONCILED"))) << names.toStdString();
    EXPECT_EQ(Cell(kColTransferred), QStringLiteral("0"));

    // Its information, opened by a double click on the row: the MR stands deselected, the CT not.
    CStatusListCtrl* statusList = window->StatusList();
    const QModelIndex row = statusList->Proxy().mapFromSource(
        statusList->Model().index(statusList->Model().RowOfMedia(window->Media().LastMediaId()), 0));
    const QPoint point = statusList->visualRect(row).center();
    QTest::mouseClick(statusList->viewport(), Qt::LeftButton, {}, point);
    QTest::mouseDClick(statusList->viewport(), Qt::LeftButton, {}, point);
    QPointer<CInfoMediaInfoDlg> information;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        information = window->findChild<CInfoMediaInfoDlg*>();
        return information != nullptr && !information->IsLoading();
    }, 30000));
    const QStandardItemModel& tree = information->Model();
    ASSERT_EQ(tree.rowCount(), 2);
    for (int i = 0; i < tree.rowCount(); ++i) {
        const QStandardItem* patient = tree.item(i);
        const bool mr = patient->text() == QLatin1String("CompressedSamples^MR1");
        EXPECT_TRUE(mr || patient->text() == QLatin1String("CompressedSamples^CT1")) << patient->text().toStdString();
        EXPECT_EQ(patient->foreground().color() == kNotSelectedColour, mr) << patient->text().toStdString();
    }
    information->close();
}
