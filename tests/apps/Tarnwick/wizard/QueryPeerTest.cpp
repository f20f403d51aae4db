// The query dialog, the result picker and the reconciliation page against real peers: wlmscpfs
// over worklist files made with dump2dcm (names in ISO 2022 IR 87 and ISO_IR 192 among them),
// dcmqrscp over pydicom's files, a peer that refuses the association and one that accepts and
// then stays silent (cancel sends C-CANCEL, the association ends, nothing hangs).
#include "wizard/ProcessContext.h"
#include "wizard/QueryDlg.h"
#include "wizard/QueryListCtrl.h"
#include "wizard/QueryResultDlg.h"
#include "wizard/ReconciliationPage.h"
#include "wizard/ReconciliationTreeModel.h"

#include "dialogs/MessageBox.h"
#include "LogCapture.h"
#include "PeerProcess.h"
#include "QuerySilentPeer.h"
#include "TestSupport.h"

#include "Config/CTarnwickConfiguration.h"
#include "Controls/CXListCtrl.h"
#include "Dicom/Model/DcmMediaContent.h"
#include "Dicom/Model/DcmUnicodeDataset.h"
#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <sys/stat.h>

#include <set>

using namespace tarnwick::app;
using testsupport::PeerProcess;
using testsupport::TempDir;

namespace {

const QString kJapaneseName = QString::fromUtf8("Yamada^Tarou=山田^太郎=やまだ^たろう");
const QString kGermanName = QString::fromUtf8("Müller^Jürgen");
const QString kUtf8Name = QString::fromUtf8("Ωmega^Zoë");

bool RunTool(const std::vector<std::string>& args)
{
    std::string command;
    for (const auto& arg : args)
        command += "'" + arg + "' ";
    return std::system((command + ">/dev/null 2>&1").c_str()) == 0;
}

std::string JapaneseNameBytes()
{
    DcmFileFormat file;
    if (file.loadFile(testsupport::PydicomFile("charset_files/chrH31.dcm").c_str()).bad())
        return {};
    OFString value;
    file.getDataset()->findAndGetOFStringArray(DCM_PatientName, value);
    return value.c_str();
}

// The Japanese example name with a broken escape: "Yamada^Tarou=<kanji>^" and then an escape
// that the value's end cuts.
std::string BrokenJapaneseNameBytes()
{
    const std::string whole = JapaneseNameBytes();
    const std::size_t cut = whole.find("\x1b(B^\x1b$");
    return cut == std::string::npos ? std::string() : whole.substr(0, cut + 6);
}

struct RecordingSink : ProcessWizardSink {
    void QueryWindowSizeChanged(QSize size) override { sizes.push_back(size); }
    void QueryWindowPosChanged(QPoint pos) override { positions.push_back(pos); }
    void QueryColumnsChanged(const sColumnList& layout) override { columns.push_back(layout); }
    std::vector<QSize> sizes;
    std::vector<QPoint> positions;
    std::vector<sColumnList> columns;
};

// Answers every message box and remembers what was asked.
class AnsweredBoxes {
public:
    explicit AnsweredBoxes(QMessageBox::StandardButton answer = QMessageBox::Yes)
    {
        m_previous = SetMessageBoxHook([this, answer](QMessageBox::Icon icon, const QString& text) {
            asked.push_back({icon, text});
            return answer;
        });
    }
    ~AnsweredBoxes() { SetMessageBoxHook(m_previous); }
    std::vector<std::pair<QMessageBox::Icon, QString>> asked;

private:
    MessageBoxHook m_previous;
};

void AddStation(CTarnwickConfiguration& configuration, const QString& alias, const char* ae, uint16_t port,
                bool worklist, bool query)
{
    DcmStation station;
    station.SetAlias(alias);
    station.SetAeTitle(ae);
    station.SetHost(QStringLiteral("127.0.0.1"));
    station.SetPort(port);
    station.SetWorklistScp(worklist);
    station.SetQueryScp(query);
    ASSERT_TRUE(configuration.stationlist.AddStation(station));
}

std::set<QString> ColumnTexts(CQueryListCtrl* list, int column)
{
    std::set<QString> texts;
    for (int row = 0; row < list->GetItemCount(); ++row)
        texts.insert(list->GetItemText(row, column));
    return texts;
}

void ClickRow(CQueryListCtrl* list, int row)
{
    const QRect rect = list->visualRect(list->model()->index(row, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// A worklist of seven entries in the AE folder WLSCP: names in Latin-1, in ISO 2022 (Japanese),
// in UTF-8 and plain ones, two of them alike. With brokenEscape, an eighth (WL008): the Japanese
// name cut after the escape of its second group's last component.
class WorklistPeer {
public:
    explicit WorklistPeer(bool brokenEscape = false)
    {
        const std::string japanese = JapaneseNameBytes();
        const std::string folder = m_dir.file("WLSCP");
        if (japanese.empty() || ::mkdir(folder.c_str(), 0755) != 0)
            return;
        testsupport::WriteFileBytes(folder + "/lockfile", "");
        bool ok = Write("a", "ISO_IR 100", "M\xfcller^J\xfcrgen", "WL001", "CT");
        ok = ok && Write("b", "\\ISO 2022 IR 87", japanese, "WL002", "MR");
        ok = ok && Write("c", "ISO_IR 192", kUtf8Name.toStdString(), "WL003", "CT");
        ok = ok && Write("d", "", "Doe^John", "WL004", "CT");
        ok = ok && Write("e", "", "Smith^Anna", "WL005", "MR");
        ok = ok && Write("f", "", "Smith^Anna", "WL006", "CT");
        ok = ok && Write("g", "", "Brown^Bob", "WL007", "US");
        if (brokenEscape)
            ok = ok && Write("h", "\\ISO 2022 IR 87", BrokenJapaneseNameBytes(), "WL008", "CT");
        if (ok)
            m_peer = std::make_unique<PeerProcess>(testsupport::ToolPath("wlmscpfs"),
                                                   std::vector<std::string>{"-dfp", m_dir.path(), "-csk", "{port}"});
    }
    bool started() const { return m_peer && m_peer->started(); }
    uint16_t port() const { return m_peer ? m_peer->port() : 0; }

private:
    bool Write(const std::string& name, const std::string& charset, const std::string& patientName,
               const std::string& id, const std::string& modality)
    {
        std::string dump;
        if (!charset.empty())
            dump += "(0008,0005) CS [" + charset + "]\n";
        dump += "(0008,0050) SH [ACC" + id + "]\n"
                "(0008,0090) PN [Ref^Doc]\n"
                "(0010,0010) PN [" + patientName + "]\n"
                "(0010,0020) LO [" + id + "]\n"
                "(0010,0030) DA [19700101]\n"
                "(0010,0040) CS [O]\n"
                "(0020,000d) UI [1.2.826.0.1.3680043.9.7133." + id.substr(2) + "]\n"
                "(0032,1060) LO [Procedure]\n"
                "(0040,0100) SQ (Sequence with undefined length)\n"
                "(fffe,e000) na (Item with undefined length)\n"
                "(0008,0060) CS [" + modality + "]\n"
                "(0040,0001) AE [STATION]\n"
                "(0040,0002) DA [20240103]\n"
                "(0040,0003) TM [101500]\n"
                "(0040,0006) PN [Perf^Doc]\n"
                "(0040,0007) LO [Exam " + id + "]\n"
                "(0040,0009) SH [SPS" + id + "]\n"
                "(0040,0010) SH [STATION1]\n"
                "(0040,0011) SH [ROOM1]\n"
                "(fffe,e00d) na (ItemDelimitationItem)\n"
                "(fffe,e0dd) na (SequenceDelimitationItem)\n"
                "(0040,1001) SH [RP" + id + "]\n";
        const std::string dumpFile = m_dir.file(name + ".dump");
        return testsupport::WriteFileBytes(dumpFile, dump)
               && RunTool({testsupport::ToolPath("dump2dcm"), "-q", dumpFile, m_dir.file("WLSCP/" + name + ".wl")});
    }

    TempDir m_dir;
    std::unique_ptr<PeerProcess> m_peer;
};

// dcmqrscp (AE QRSCP) over four of pydicom's files, and the extra files given, in its default mode.
class ArchivePeer {
public:
    explicit ArchivePeer(const std::vector<std::string>& extraFiles = {})
    {
        const std::string storage = m_dir.file("db");
        if (::mkdir(storage.c_str(), 0755) != 0)
            return;
        std::vector<std::string> indexArgs{testsupport::ToolPath("dcmqridx"), storage};
        std::vector<std::string> sources;
        for (const char* name : {"CT_small.dcm", "MR_small.dcm", "JPEG2000.dcm", "rtplan.dcm"})
            sources.push_back(testsupport::PydicomFile(std::string("test_files/") + name));
        sources.insert(sources.end(), extraFiles.begin(), extraFiles.end());
        for (size_t i = 0; i < sources.size(); ++i) {
            const std::string target = storage + "/" + std::to_string(i) + ".dcm";
            testsupport::WriteFileBytes(target, testsupport::ReadFileBytes(sources[i]));
            indexArgs.push_back(target);
        }
        const std::string config = m_dir.file("dcmqrscp.cfg");
        if (!RunTool(indexArgs)
            || !testsupport::WriteFileBytes(config, "NetworkTCPPort = 104\nMaxPDUSize = 16384\nMaxAssociations = 16\n"
                                                    "HostTable BEGIN\nHostTable END\n"
                                                    "VendorTable BEGIN\nVendorTable END\n"
                                                    "AETable BEGIN\nQRSCP " + storage + " RW (20, 64mb) ANY\n"
                                                    "AETable END\n"))
            return;
        m_peer = std::make_unique<PeerProcess>(testsupport::ToolPath("dcmqrscp"),
                                               std::vector<std::string>{"-c", config, "{port}"});
    }
    bool started() const { return m_peer && m_peer->started(); }
    uint16_t port() const { return m_peer ? m_peer->port() : 0; }

private:
    TempDir m_dir;
    std::unique_ptr<PeerProcess> m_peer;
};

class QueryPeerTest : public testing::Test {
protected:
    void SetUp() override
    {
        configuration.dicomoptions.SetOwnAeTitle("TARNWICK");
        configuration.dicomoptions.SetAcseTimeout(10);
    }
    void TearDown() override { EXPECT_TRUE(AsyncTask::WaitForIdle(20000)); }

    CTarnwickConfiguration configuration;
    CTarnwickLanguage language;
    RecordingSink sink;
};

} // namespace

// A manual worklist query without filters asks first, then lists every entry with its name
// decoded from its own character set. The chosen result keeps the kind it was queried in, also
// after the user switched the dialog to the PACS; Select stores the placement and columns.
TEST_F(QueryPeerTest, ManualWorklistQueryListsDecodedNamesAndKeepsTheKind)
{
    WorklistPeer peer;
    ASSERT_TRUE(peer.started());
    AddStation(configuration, QStringLiteral("Worklist"), "WLSCP", peer.port(), true, false);
    AddStation(configuration, QStringLiteral("Archive"), "QRSCP", 1, false, true);
    configuration.stationlist.SetDefaultWorklistAe("WLSCP");

    CQueryDlg dialog(&language, &configuration, &sink);
    dialog.show();
    EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("queryServer"))->currentText(), QStringLiteral("Worklist"));
    // The own AE title is the first scheduled-station filter; nothing here is scheduled on it.
    EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("queryStationAe"))->text(), QStringLiteral("TARNWICK"));
    dialog.OnClearAll();

    AnsweredBoxes boxes(QMessageBox::Yes);
    QSignalSpy finished(&dialog, &CQueryDlg::queryFinished);
    dialog.OnQuery();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(finished.front().front().toBool());
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked.front().second, language.GetText(QStringLiteral("process_query_largequerywarning")));

    CQueryListCtrl* list = dialog.GetList();
    ASSERT_EQ(list->GetItemCount(), 7);
    // Results arriving choose nothing: Select waits for a click on one.
    EXPECT_FALSE(dialog.findChild<QPushButton*>(QStringLiteral("querySelect"))->isEnabled());
    const std::set<QString> names = ColumnTexts(list, 1);
    EXPECT_TRUE(names.count(kJapaneseName));
    EXPECT_TRUE(names.count(kGermanName));
    EXPECT_TRUE(names.count(kUtf8Name));
    // The step's date and description, read from inside the sequence.
    EXPECT_EQ(ColumnTexts(list, 5), std::set<QString>{QStringLiteral("20240103")});

    // Switching to the PACS keeps the rows; the chosen one is still a worklist result.
    dialog.findChild<QRadioButton*>(QStringLiteral("queryPacs"))->click();
    EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("queryServer"))->currentIndex(), -1);
    ASSERT_EQ(list->GetItemCount(), 7);
    int japaneseRow = -1;
    for (int row = 0; row < list->GetItemCount(); ++row)
        if (list->GetItemText(row, 1) == kJapaneseName)
            japaneseRow = row;
    ASSERT_GE(japaneseRow, 0);
    auto* select = dialog.findChild<QPushButton*>(QStringLiteral("querySelect"));
    ClickRow(list, japaneseRow);
    ASSERT_TRUE(select->isEnabled());
    QTest::mouseClick(select, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_NE(dialog.GetChosenResult(), nullptr);
    EXPECT_EQ(dialog.GetChosenKind(), QueryKind::Worklist);
    QString name;
    dialog.GetChosenResult()->FindAndGetUnicodeString(DCM_PatientName, name);
    EXPECT_EQ(name, kJapaneseName);

    ASSERT_EQ(sink.sizes.size(), 1u);
    ASSERT_EQ(sink.positions.size(), 1u);
    ASSERT_EQ(sink.columns.size(), 1u);
    EXPECT_EQ(configuration.querywindowsizex, sink.sizes.front().width());
    EXPECT_EQ(configuration.querywindowposy, sink.positions.front().y());
    EXPECT_EQ(configuration.querycolumnlist.GetCount(), 8);
}

// Filters reach the worklist peer: a modality in the step and a name with a wildcard.
TEST_F(QueryPeerTest, ManualWorklistFiltersNarrowTheResult)
{
    WorklistPeer peer;
    ASSERT_TRUE(peer.started());
    AddStation(configuration, QStringLiteral("Worklist"), "WLSCP", peer.port(), true, false);
    configuration.stationlist.SetDefaultWorklistAe("WLSCP");
    CQueryDlg dialog(&language, &configuration, &sink);
    dialog.show();
    dialog.OnClearAll();
    auto* modality = dialog.findChild<QComboBox*>(QStringLiteral("queryModality"));
    modality->setCurrentIndex(modality->findText(QStringLiteral("CT")));
    dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientName"))->setText(QStringLiteral("D*"));
    QSignalSpy finished(&dialog, &CQueryDlg::queryFinished);
    dialog.OnQuery();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(ColumnTexts(dialog.GetList(), 0), (std::set<QString>{QStringLiteral("WL004")}));

    // Nobody matches: the dialog says so.
    auto* status = dialog.findChild<QLabel*>(QStringLiteral("queryStatus"));
    EXPECT_EQ(status->text(), language.GetText(QStringLiteral("process_query_matchcount")).arg(1));
    dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientName"))->setText(QStringLiteral("Nobody*"));
    finished.clear();
    dialog.OnQuery();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(dialog.GetList()->GetItemCount(), 0);
    EXPECT_EQ(status->text(), language.GetText(QStringLiteral("process_query_nomatch")));
}

// An entry whose name has a broken ISO 2022 escape lists its readable part with U+FFFD for the
// rest, and the chosen result reads the same.
TEST_F(QueryPeerTest, ManualWorklistQueryListsANameWithABrokenEscapeByItsReadablePart)
{
    ASSERT_EQ(BrokenJapaneseNameBytes(), "Yamada^Tarou=\x1b$B;3ED\x1b(B^\x1b$");
    WorklistPeer peer(true);
    ASSERT_TRUE(peer.started());
    AddStation(configuration, QStringLiteral("Worklist"), "WLSCP", peer.port(), true, false);
    configuration.stationlist.SetDefaultWorklistAe("WLSCP");
    CQueryDlg dialog(&language, &configuration, &sink);
    dialog.show();
    dialog.OnClearAll();
    dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientId"))->setText(QStringLiteral("WL008"));
    QSignalSpy finished(&dialog, &CQueryDlg::queryFinished);
    dialog.OnQuery();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(finished.front().front().toBool());

    const QString expected = QString::fromUtf8("Yamada^Tarou=山田^\uFFFD");
    CQueryListCtrl* list = dialog.GetList();
    ASSERT_EQ(list->GetItemCount(), 1);
    EXPECT_EQ(list->GetItemText(0, 0), QStringLiteral("WL008"));
    EXPECT_EQ(list->GetItemText(0, 1).toStdString(), expected.toStdString());
    ClickRow(list, 0);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("querySelect")), Qt::LeftButton);
    ASSERT_NE(dialog.GetChosenResult(), nullptr);
    QString name;
    EXPECT_TRUE(dialog.GetChosenResult()->FindAndGetUnicodeString(DCM_PatientName, name).good());
    EXPECT_EQ(name.toStdString(), expected.toStdString());
}

// The PACS: a study-root query at dcmqrscp shows the study's own date; a called AE title the
// peer does not know is refused, which the dialog reports as a failed query.
TEST_F(QueryPeerTest, ManualArchiveQueryAndRefusedAssociation)
{
    ArchivePeer peer;
    ASSERT_TRUE(peer.started());
    AddStation(configuration, QStringLiteral("Archive"), "QRSCP", peer.port(), false, true);
    AddStation(configuration, QStringLiteral("Stranger"), "NOSUCHAE", peer.port(), false, true);
    configuration.stationlist.SetDefaultPacsAe("QRSCP");
    CQueryDlg dialog(&language, &configuration, &sink);
    dialog.show();
    dialog.findChild<QRadioButton*>(QStringLiteral("queryPacs"))->click();
    auto* server = dialog.findChild<QComboBox*>(QStringLiteral("queryServer"));
    EXPECT_EQ(server->currentText(), QStringLiteral("Archive"));
    dialog.OnClearAll();
    dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientId"))->setText(QStringLiteral("4MR1"));
    QSignalSpy finished(&dialog, &CQueryDlg::queryFinished);
    dialog.OnQuery();
    ASSERT_TRUE(finished.wait(30000));
    ASSERT_EQ(dialog.GetList()->GetItemCount(), 1);
    DcmFileFormat file;
    ASSERT_TRUE(file.loadFile(testsupport::PydicomFile("test_files/MR_small.dcm").c_str()).good());
    OFString studyDate;
    file.getDataset()->findAndGetOFString(DCM_StudyDate, studyDate);
    EXPECT_EQ(dialog.GetList()->GetItemText(0, 5), QString::fromLatin1(studyDate.c_str()));
    EXPECT_EQ(dialog.GetResults().kind, QueryKind::Pacs);

    AnsweredBoxes boxes(QMessageBox::Ok);
    server->setCurrentIndex(server->findText(QStringLiteral("Stranger")));
    finished.clear();
    dialog.OnQuery();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_FALSE(finished.front().front().toBool());
    EXPECT_EQ(dialog.GetList()->GetItemCount(), 0);
    ASSERT_EQ(boxes.asked.size(), 1u);
    EXPECT_EQ(boxes.asked.front().first, QMessageBox::Critical);
    const QString text = boxes.asked.front().second;
    EXPECT_TRUE(text.startsWith(language.GetText(QStringLiteral("process_query_queryfailed")))) << text.toStdString();
    // Why: the peer's own reason of its rejection.
    EXPECT_TRUE(text.contains(QStringLiteral("Called AE Title Not Recognized"), Qt::CaseInsensitive)) << text.toStdString();
    const QString shown = dialog.GetList()->GetShownEmptyMessage();
    EXPECT_TRUE(shown.contains(QStringLiteral("Called AE Title Not Recognized"), Qt::CaseInsensitive)) << shown.toStdString();
}

// A peer that accepts and then stays silent: the window stays usable, Cancel sends C-CANCEL and
// the association ends (aborted when the peer does not answer the cancel, released when it
// does). Closing the dialog during a query cancels it as well.
TEST_F(QueryPeerTest, CancelOfASilentPeerSendsCCancelAndEndsTheAssociation)
{
    struct Case {
        bool answerCancel;
        bool closeDialog;
        const char* end;
    };
    for (const Case& c : {Case{false, false, "ABORT"}, Case{true, false, "RELEASE"}, Case{false, true, "ABORT"}}) {
        SCOPED_TRACE(testing::Message() << "answer=" << c.answerCancel << " close=" << c.closeDialog);
        querytest::SilentWorklistPeer peer(c.answerCancel);
        ASSERT_TRUE(peer.started());
        CTarnwickConfiguration config;
        config.dicomoptions.SetOwnAeTitle("TARNWICK");
        AddStation(config, QStringLiteral("Silent"), "SILENT", peer.port(), true, false);
        config.stationlist.SetDefaultWorklistAe("SILENT");
        auto dialog = std::make_unique<CQueryDlg>(&language, &config, &sink);
        dialog->SetCancelWait(1);
        dialog->show();
        dialog->findChild<QLineEdit*>(QStringLiteral("queryPatientName"))->setText(QStringLiteral("X*"));
        QSignalSpy finished(dialog.get(), &CQueryDlg::queryFinished);
        dialog->OnQuery();
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.saw("C-FIND"); }, 20000));
        EXPECT_TRUE(dialog->IsQueryRunning());
        auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("queryCancel"));
        EXPECT_TRUE(cancel->isEnabled());
        EXPECT_FALSE(dialog->findChild<QPushButton*>(QStringLiteral("querySelect"))->isEnabled());
        AnsweredBoxes boxes(QMessageBox::Ok);
        if (c.closeDialog) {
            dialog->reject();
            dialog.reset();
        } else {
            QTest::mouseClick(cancel, Qt::LeftButton);
            // At once: the peer's answer to the cancel is not waited for.
            ASSERT_EQ(finished.count(), 1);
            EXPECT_FALSE(finished.front().front().toBool());
            EXPECT_FALSE(dialog->IsQueryRunning());
            EXPECT_EQ(dialog->GetList()->GetItemCount(), 0);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return peer.saw(c.end); }, 20000)) << peer.events().size();
        EXPECT_TRUE(peer.saw("C-CANCEL"));
        EXPECT_TRUE(AsyncTask::WaitForIdle(20000));
        // A cancelled query is no failure: no error box.
        EXPECT_TRUE(boxes.asked.empty());
    }
}

namespace {

DcmPatient* AddPatient(DcmMediaContent& content, const QString& name)
{
    content.patients.push_back(std::make_unique<DcmPatient>(nullptr, nullptr, true));
    DcmPatient* patient = content.patients.back().get();
    patient->SetPatientName(name);
    patient->SetPatientID(QStringLiteral("MEDIUM-") + QString::number(content.patients.size()));
    patient->SetPatientBirthDate(QStringLiteral("19700101"));
    return patient;
}

} // namespace

// A peer that accepts the connection and never answers the association request: Cancel ends the
// wait at once, in the dialog and on the page (the attempt ends in the background within its
// own timeout), and the window says the query was cancelled, not that nothing was found.
TEST_F(QueryPeerTest, CancelOfAnUnansweredAssociationEndsTheWaitAtOnce)
{
    const QString cancelled = language.GetText(QStringLiteral("process_query_cancelled"));
    for (const bool onThePage : {false, true}) {
        SCOPED_TRACE(onThePage ? "page" : "dialog");
        querytest::MuteTcpPeer peer;
        ASSERT_TRUE(peer.started());
        CTarnwickConfiguration config;
        config.dicomoptions.SetOwnAeTitle("TARNWICK");
        config.dicomoptions.SetAcseTimeout(3);
        AddStation(config, QStringLiteral("Mute"), "MUTE", peer.port(), true, false);
        config.stationlist.SetDefaultWorklistAe("MUTE");
        config.modifyprofile = 1;
        config.defaultmodifyautoquery = 1;
        AnsweredBoxes boxes(QMessageBox::Ok);
        if (onThePage) {
            DcmMediaContent content(1, {});
            DcmPatient* patient = AddPatient(content, QStringLiteral("Doe^John"));
            ProcessContext context{&content, &config, &language, nullptr, 1};
            CProcessPageReconsilation page(context);
            page.show();
            QSignalSpy done(&page, &CProcessPageReconsilation::autoQueryFinished);
            page.OnSetActive();
            ASSERT_TRUE(QTest::qWaitFor([&] { return peer.saw("CONNECTED"); }, 20000));
            ASSERT_TRUE(page.IsQueryRunning());
            QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("reconciliationCancelQuery")), Qt::LeftButton);
            ASSERT_EQ(done.count(), 1);
            EXPECT_FALSE(page.IsQueryRunning());
            EXPECT_TRUE(page.findChild<QToolButton*>(QStringLiteral("reconciliationQuery"))->isEnabled());
            EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("reconciliationQueryState"))->text(), cancelled);
            EXPECT_FALSE(patient->IsReconciled());
            EXPECT_FALSE(patient->IsModified());
            // The attempt's late end changes nothing on the page.
            ASSERT_TRUE(QTest::qWaitFor([&] { return peer.saw("CLOSED"); }, 20000));
            EXPECT_TRUE(AsyncTask::WaitForIdle(20000));
            QCoreApplication::processEvents();
            EXPECT_EQ(done.count(), 1);
            EXPECT_EQ(page.findChild<QLabel*>(QStringLiteral("reconciliationQueryState"))->text(), cancelled);
        } else {
            CQueryDlg dialog(&language, &config, &sink);
            dialog.show();
            dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientName"))->setText(QStringLiteral("Doe*"));
            QSignalSpy finished(&dialog, &CQueryDlg::queryFinished);
            dialog.OnQuery();
            ASSERT_TRUE(QTest::qWaitFor([&] { return peer.saw("CONNECTED"); }, 20000));
            ASSERT_TRUE(dialog.IsQueryRunning());
            QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("queryCancel")), Qt::LeftButton);
            ASSERT_EQ(finished.count(), 1);
            EXPECT_FALSE(finished.front().front().toBool());
            EXPECT_FALSE(dialog.IsQueryRunning());
            EXPECT_TRUE(dialog.findChild<QPushButton*>(QStringLiteral("queryQuery"))->isEnabled());
            EXPECT_EQ(dialog.GetList()->GetShownEmptyMessage(), cancelled);
            ASSERT_TRUE(QTest::qWaitFor([&] { return peer.saw("CLOSED"); }, 20000));
            EXPECT_TRUE(AsyncTask::WaitForIdle(20000));
            QCoreApplication::processEvents();
            EXPECT_EQ(finished.count(), 1);
            EXPECT_EQ(dialog.GetList()->GetShownEmptyMessage(), cancelled);
        }
        // A cancelled query is no failure.
        EXPECT_TRUE(boxes.asked.empty());
    }
}

// The automatic query of the reconciliation page on each node as the user moves on: a medium
// patient without a name or with a wildcard in it asks (never applies), one match applies itself, no match runs the weak
// query whose match is only offered, a weak query without match marks the node, several matches
// open the picker whose Select applies the chosen row.
TEST_F(QueryPeerTest, AutoQueryWithNoneOneAndSeveralMatches)
{
    WorklistPeer peer;
    ASSERT_TRUE(peer.started());
    AddStation(configuration, QStringLiteral("Worklist"), "WLSCP", peer.port(), true, false);
    configuration.stationlist.SetDefaultWorklistAe("WLSCP");
    configuration.modifydicomdata = true;
    configuration.modifyprofile = 1;
    configuration.defaultmodifyautoquery = 1;
    configuration.weakquery = true;
    configuration.weaknumberofcharacter = 3;

    DcmMediaContent content(1, {});
    DcmPatient* anonymous = AddPatient(content, QString());
    DcmPatient* pattern = AddPatient(content, QStringLiteral("Br*"));
    DcmPatient* john = AddPatient(content, QStringLiteral("Doe^John"));
    DcmPatient* jonathan = AddPatient(content, QStringLiteral("Doe^Jonathan"));
    DcmPatient* nobody = AddPatient(content, QStringLiteral("Nobody^Here"));
    DcmPatient* anna = AddPatient(content, QStringLiteral("Smith^Anna"));
    ProcessContext context{&content, &configuration, &language, &sink, 1};
    CProcessPageReconsilation page(context);
    page.resize(700, 600);
    page.show();
    QSignalSpy done(&page, &CProcessPageReconsilation::autoQueryFinished);
    auto next = [&] {
        done.clear();
        page.OnNext();
        return done.wait(30000);
    };

    // The anonymous patient: every entry matches; the user is asked, nothing is applied.
    page.OnSetActive();
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(page.CurrentNode().patient, anonymous);
    ASSERT_NE(page.OpenResultPicker(), nullptr);
    EXPECT_EQ(page.OpenResultPicker()->GetList()->GetItemCount(), 7);
    page.OpenResultPicker()->reject();
    EXPECT_FALSE(anonymous->IsModified());
    EXPECT_FALSE(anonymous->IsReconciled());

    // A name with a wildcard matches one other patient as a pattern: offered, not applied.
    ASSERT_TRUE(next());
    EXPECT_EQ(page.CurrentNode().patient, pattern);
    ASSERT_NE(page.OpenResultPicker(), nullptr);
    EXPECT_EQ(page.OpenResultPicker()->GetList()->GetItemCount(), 1);
    page.OpenResultPicker()->reject();
    EXPECT_FALSE(pattern->IsModified());

    ASSERT_TRUE(next());
    EXPECT_EQ(page.CurrentNode().patient, john);
    EXPECT_EQ(page.OpenResultPicker(), nullptr);
    EXPECT_EQ(john->GetNewValue(DCM_PatientID, {}), QStringLiteral("WL004"));
    EXPECT_TRUE(john->IsReconciled());
    EXPECT_EQ(page.TreeModel()->index(2, 0).data(Qt::ForegroundRole).value<QColor>(), ReconcileChangedColour());

    ASSERT_TRUE(next());
    EXPECT_EQ(page.CurrentNode().patient, jonathan);
    ASSERT_NE(page.OpenResultPicker(), nullptr);
    EXPECT_TRUE(page.OpenResultPicker()->windowTitle().contains(QStringLiteral("\"Doe*\"")));
    EXPECT_EQ(page.OpenResultPicker()->GetList()->GetItemCount(), 1);
    page.OpenResultPicker()->reject();
    EXPECT_FALSE(jonathan->IsModified());

    ASSERT_TRUE(next());
    EXPECT_EQ(page.CurrentNode().patient, nobody);
    EXPECT_EQ(page.OpenResultPicker(), nullptr);
    EXPECT_TRUE(nobody->IsReconciled());
    EXPECT_FALSE(nobody->IsModified());
    // Below the list the page says that nobody was found, and for which query.
    const QString state = page.findChild<QLabel*>(QStringLiteral("reconciliationQueryState"))->text();
    EXPECT_TRUE(state.startsWith(language.GetText(QStringLiteral("process_query_nomatch")))) << state.toStdString();
    EXPECT_TRUE(state.contains(QStringLiteral("\"Nob*\""))) << state.toStdString();

    ASSERT_TRUE(next());
    EXPECT_EQ(page.CurrentNode().patient, anna);
    CProcessQueryResultDlg* picker = page.OpenResultPicker();
    ASSERT_NE(picker, nullptr);
    CQueryListCtrl* list = picker->GetList();
    ASSERT_EQ(list->GetItemCount(), 2);
    auto* select = picker->findChild<QPushButton*>(QStringLiteral("queryResultSelect"));
    EXPECT_FALSE(select->isEnabled());
    ClickRow(list, 1);
    ASSERT_TRUE(select->isEnabled());
    const QString chosenId = list->GetItemText(1, 0);
    QTest::mouseClick(select, Qt::LeftButton);
    EXPECT_EQ(anna->GetNewValue(DCM_PatientID, {}), chosenId);
    EXPECT_TRUE(anna->IsReconciled());
    // The list of the node shows the new ID in red.
    EXPECT_EQ(page.List()->GetItemText(0, 2), chosenId);
    EXPECT_EQ(sink.columns.size(), 1u);
}

// The automatic query against a refusing peer: the node counts as reconciled and the user may
// switch the automatic query off for this medium. A silent peer is cancelled from the page.
TEST_F(QueryPeerTest, AutoQueryFailureAndCancel)
{
    ArchivePeer archive;
    ASSERT_TRUE(archive.started());
    AddStation(configuration, QStringLiteral("Stranger"), "NOSUCHAE", archive.port(), false, true);
    configuration.stationlist.SetDefaultPacsAe("NOSUCHAE");
    configuration.modifyprofile = 1;
    configuration.defaultmodifyautoquery = 2;
    DcmMediaContent content(1, {});
    DcmPatient* first = AddPatient(content, QStringLiteral("Alpha^A"));
    ProcessContext context{&content, &configuration, &language, &sink, 1};
    {
        CProcessPageReconsilation page(context);
        page.show();
        AnsweredBoxes boxes(QMessageBox::Yes);
        QSignalSpy done(&page, &CProcessPageReconsilation::autoQueryFinished);
        page.OnSetActive();
        ASSERT_TRUE(done.wait(30000));
        EXPECT_TRUE(first->IsReconciled());
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_TRUE(boxes.asked.front().second.startsWith(language.GetText(QStringLiteral("process_query_autoqueryfailed"))));
        EXPECT_EQ(configuration.defaultmodifyautoquery, 0);
    }

    querytest::SilentWorklistPeer silent(false);
    ASSERT_TRUE(silent.started());
    AddStation(configuration, QStringLiteral("Silent"), "SILENT", silent.port(), true, false);
    configuration.stationlist.SetDefaultWorklistAe("SILENT");
    configuration.defaultmodifyautoquery = 1;
    DcmPatient* second = AddPatient(content, QStringLiteral("Beta^B"));
    CProcessPageReconsilation page(context);
    page.show();
    QSignalSpy done(&page, &CProcessPageReconsilation::autoQueryFinished);
    page.OnSetActive();
    EXPECT_FALSE(page.IsQueryRunning()); // the first patient is reconciled already
    page.OnNext();
    EXPECT_EQ(page.CurrentNode().patient, second);
    ASSERT_TRUE(QTest::qWaitFor([&] { return silent.saw("C-FIND"); }, 20000));
    auto* cancel = page.findChild<QToolButton*>(QStringLiteral("reconciliationCancelQuery"));
    ASSERT_TRUE(cancel->isVisible());
    QTest::mouseClick(cancel, Qt::LeftButton);
    ASSERT_EQ(done.count(), 1); // at once
    EXPECT_FALSE(page.IsQueryRunning());
    EXPECT_FALSE(second->IsReconciled()); // asked again on its next selection
    EXPECT_TRUE(QTest::qWaitFor([&] { return silent.saw("ABORT") || silent.saw("RELEASE"); }, 20000));
    EXPECT_TRUE(silent.saw("C-CANCEL"));
}

// More matches than the program keeps: the rest is cancelled at the peer, the query still counts
// as done, and both windows say that the list is not complete.
TEST_F(QueryPeerTest, HugeResultIsCappedWithAMessage)
{
    WorklistPeer peer;
    ASSERT_TRUE(peer.started());
    AddStation(configuration, QStringLiteral("Worklist"), "WLSCP", peer.port(), true, false);
    configuration.stationlist.SetDefaultWorklistAe("WLSCP");
    CQueryDlg dialog(&language, &configuration, &sink);
    dialog.SetMaxResults(3);
    dialog.show();
    dialog.OnClearAll();
    dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientName"))->setText(QStringLiteral("*"));
    QSignalSpy finished(&dialog, &CQueryDlg::queryFinished);
    AnsweredBoxes boxes(QMessageBox::Ok);
    dialog.OnQuery();
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_TRUE(finished.front().front().toBool());
    EXPECT_TRUE(boxes.asked.empty());
    EXPECT_TRUE(dialog.GetResults().capped);
    EXPECT_EQ(dialog.GetList()->GetItemCount(), 3);
    const QString status = dialog.findChild<QLabel*>(QStringLiteral("queryStatus"))->text();
    EXPECT_TRUE(status.contains(QStringLiteral("3"))) << status.toStdString();

    const QueryResults results = dialog.GetResults();
    CProcessQueryResultDlg picker(&language, &configuration, &sink, &results, QStringLiteral("\"*\""));
    auto* capped = picker.findChild<QLabel*>(QStringLiteral("queryResultCapped"));
    ASSERT_NE(capped, nullptr);
    EXPECT_EQ(capped->text(), status);
    EXPECT_EQ(picker.GetList()->GetItemCount(), 3);
}

namespace {

// A copy of pydicom's MR image (which declares no character set) as a study of its own with
// the name's bytes under the given set, born when the medium's patients are.
// MR_small.dcm (study date 20040826) as another study of the patient named; studyTime replaces
// its study time when given.
std::string ArchiveStudy(const TempDir& dir, const std::string& charset, const std::string& nameBytes,
                         const std::string& id, const std::string& studyTime = {})
{
    const std::string file = dir.file(id + ".dcm");
    std::vector<std::string> modify{testsupport::ToolPath("dcmodify"), "-q", "-nb", "-gst", "-gse", "-gin", "-i",
                                    "(0008,0005)=" + charset, "-m", "(0010,0010)=" + nameBytes, "-m",
                                    "(0010,0020)=" + id, "-m", "(0010,0030)=19700101"};
    if (!studyTime.empty())
        modify.insert(modify.end(), {"-m", "(0008,0030)=" + studyTime});
    modify.push_back(file);
    if (!testsupport::WriteFileBytes(file, testsupport::ReadFileBytes(
                                               testsupport::PydicomFile("test_files/MR_small.dcm")))
        || !RunTool(modify))
        return {};
    return file;
}

} // namespace

// A medium patient whose name goes beyond ASCII, queried by the reconciliation page (exact, then
// weak) and by the manual dialog. The worklist compares the bytes of the set the identifier
// declares: Latin-1 names in ISO_IR 100, names Latin-1 cannot hold in UTF-8, Japanese in ISO
// 2022. The archive converts both sides and finds the name stored in ISO_IR 100 and in UTF-8.
TEST_F(QueryPeerTest, NamesBeyondAsciiMatchWhateverSetThePeerStoredThemIn)
{
    const std::string latin1Name = "M\xfcller^J\xfcrgen";
    TempDir files;
    const std::vector<std::string> studies = {ArchiveStudy(files, "ISO_IR 100", latin1Name, "QR100"),
                                              ArchiveStudy(files, "ISO_IR 192", kGermanName.toStdString(), "QR192")};
    ASSERT_FALSE(studies[0].empty());
    ASSERT_FALSE(studies[1].empty());
    WorklistPeer worklist;
    ASSERT_TRUE(worklist.started());
    ArchivePeer archive(studies);
    ASSERT_TRUE(archive.started());
    AddStation(configuration, QStringLiteral("Worklist"), "WLSCP", worklist.port(), true, false);
    AddStation(configuration, QStringLiteral("Archive"), "QRSCP", archive.port(), false, true);
    configuration.stationlist.SetDefaultWorklistAe("WLSCP");
    configuration.stationlist.SetDefaultPacsAe("QRSCP");
    configuration.modifydicomdata = true;
    configuration.modifyprofile = 1;
    configuration.weakquery = true;
    configuration.weaknumberofcharacter = 3;

    struct Case {
        const char* label;
        int autoQuery; // 1 worklist, 2 archive
        QString name;
        QString applied;           // the one match applied itself
        std::set<QString> offered; // or the picker offers these
    };
    const QString other = QString::fromUtf8("Müllner^Jürgen"); // only the weak query "Mül*" matches
    const Case cases[] = {
        {"worklist, ISO_IR 100", 1, kGermanName, QStringLiteral("WL001"), {}},
        {"worklist, ISO_IR 100, weak", 1, other, {}, {QStringLiteral("WL001")}},
        {"worklist, UTF-8", 1, kUtf8Name, QStringLiteral("WL003"), {}},
        {"worklist, ISO 2022", 1, kJapaneseName, QStringLiteral("WL002"), {}},
        {"archive", 2, kGermanName, {}, {QStringLiteral("QR100"), QStringLiteral("QR192")}},
        {"archive, weak", 2, other, {}, {QStringLiteral("QR100"), QStringLiteral("QR192")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        configuration.defaultmodifyautoquery = c.autoQuery;
        DcmMediaContent content(1, {});
        DcmPatient* patient = AddPatient(content, c.name);
        ProcessContext context{&content, &configuration, &language, &sink, 1};
        CProcessPageReconsilation page(context);
        page.show();
        AnsweredBoxes boxes(QMessageBox::No);
        QSignalSpy done(&page, &CProcessPageReconsilation::autoQueryFinished);
        page.OnSetActive();
        ASSERT_TRUE(done.wait(30000));
        EXPECT_TRUE(boxes.asked.empty()) << boxes.asked.front().second.toStdString();
        EXPECT_EQ(patient->GetNewValue(DCM_PatientID, {}), c.applied);
        CProcessQueryResultDlg* picker = page.OpenResultPicker();
        EXPECT_EQ(picker != nullptr, !c.offered.empty());
        if (picker) {
            EXPECT_EQ(ColumnTexts(picker->GetList(), 0), c.offered);
            picker->reject();
        }
    }

    // The manual dialog's name filter takes the same road.
    for (const bool pacs : {false, true}) {
        SCOPED_TRACE(pacs ? "manual, archive" : "manual, worklist");
        CQueryDlg dialog(&language, &configuration, &sink);
        dialog.show();
        if (pacs)
            dialog.findChild<QRadioButton*>(QStringLiteral("queryPacs"))->click();
        dialog.OnClearAll();
        dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientName"))->setText(kGermanName);
        AnsweredBoxes boxes(QMessageBox::Ok);
        QSignalSpy finished(&dialog, &CQueryDlg::queryFinished);
        dialog.OnQuery();
        ASSERT_TRUE(finished.wait(30000));
        EXPECT_TRUE(finished.front().front().toBool());
        const std::set<QString> expected = pacs ? std::set<QString>{QStringLiteral("QR100"), QStringLiteral("QR192")}
                                                : std::set<QString>{QStringLiteral("WL001")};
        EXPECT_EQ(ColumnTexts(dialog.GetList(), 0), expected);
    }
}

namespace {

DcmDataset Match(const char* name, const char* id, const char* birthDate)
{
    DcmDataset match;
    match.putAndInsertString(DCM_PatientName, name);
    match.putAndInsertString(DCM_PatientID, id);
    match.putAndInsertString(DCM_PatientBirthDate, birthDate);
    match.putAndInsertString(DCM_AccessionNumber, "ACC9");
    return match;
}

// A page over one patient of the medium (born 19700101, no sex), whose automatic query asks the
// scripted worklist peer. On the study level the patient has one study, the page's first node.
struct ScriptedPage {
    ScriptedPage(querytest::FindScript script, CTarnwickLanguage& language, bool studyLevel = false)
        : peer(std::move(script))
    {
        configuration.dicomoptions.SetOwnAeTitle("TARNWICK");
        AddStation(configuration, QStringLiteral("Scripted"), "SCRIPTED", peer.port(), true, false);
        configuration.stationlist.SetDefaultWorklistAe("SCRIPTED");
        configuration.modifyprofile = 1;
        configuration.defaultmodifyautoquery = 1;
        patient = AddPatient(content, QStringLiteral("Doe^John"));
        if (studyLevel) {
            configuration.defaultmodifylevel = 1;
            patient->push_back(std::make_unique<DcmStudy>(nullptr, nullptr, true));
            study = patient->back().get();
            study->SetStudyDescription(QStringLiteral("Study"));
        }
        context = ProcessContext{&content, &configuration, &language, nullptr, 1};
        page = std::make_unique<CProcessPageReconsilation>(context);
        page->resize(700, 600);
        page->show();
    }
    querytest::SilentWorklistPeer peer;
    CTarnwickConfiguration configuration;
    DcmMediaContent content{1, {}};
    DcmPatient* patient = nullptr;
    DcmStudy* study = nullptr;
    ProcessContext context;
    std::unique_ptr<CProcessPageReconsilation> page;
};

int RowOf(const CProcessPageReconsilation& page, const char* labelKey)
{
    for (size_t i = 0; i < page.Rows().size(); ++i)
        if (page.Rows()[i].labelKey == QLatin1String(labelKey))
            return static_cast<int>(i);
    return -1;
}

} // namespace

// A peer that ends the query with a failure status of its own: the dialog and the page show its
// status and comment instead of calling it a network fault, and the log keeps both. What came
// before the refusal is not listed as an answer.
TEST_F(QueryPeerTest, RefusedQueryShowsAndLogsThePeersStatusAndComment)
{
    const std::string comment = "Identifier does not match SOP Class";
    for (const bool onThePage : {false, true}) {
        SCOPED_TRACE(onThePage ? "page" : "dialog");
        querytest::FindScript script;
        script.matches.push_back(Match("Doe^John", "WL1", "19700101"));
        script.finalStatus = 0xA900;
        script.errorComment = comment;
        testsupport::LogCapture log;
        AnsweredBoxes boxes(QMessageBox::No);
        ScriptedPage scripted(std::move(script), language);
        ASSERT_TRUE(scripted.peer.started());
        if (onThePage) {
            QSignalSpy done(scripted.page.get(), &CProcessPageReconsilation::autoQueryFinished);
            scripted.page->OnSetActive();
            ASSERT_TRUE(done.wait(30000));
            EXPECT_TRUE(scripted.patient->IsReconciled());
            EXPECT_FALSE(scripted.patient->IsModified());
        } else {
            CQueryDlg dialog(&language, &scripted.configuration, &sink);
            dialog.show();
            dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientName"))->setText(QStringLiteral("Doe*"));
            QSignalSpy finished(&dialog, &CQueryDlg::queryFinished);
            dialog.OnQuery();
            ASSERT_TRUE(finished.wait(30000));
            EXPECT_EQ(dialog.GetList()->GetItemCount(), 0);
        }
        ASSERT_EQ(boxes.asked.size(), 1u);
        EXPECT_EQ(boxes.asked.front().first, onThePage ? QMessageBox::Warning : QMessageBox::Critical);
        const QString text = boxes.asked.front().second;
        EXPECT_TRUE(text.contains(QStringLiteral("A900"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QString::fromStdString(comment))) << text.toStdString();
        EXPECT_TRUE(log.Contains("A900"));
        EXPECT_TRUE(log.Contains(comment));
    }
}

// Cancel while the peer has sent half of an answer: the query ends at once (the peer's DIMSE
// timeout is far away), the association is aborted, and the match that came before is not left
// in the list as if it were the answer.
TEST_F(QueryPeerTest, CancelInTheMiddleOfAnAnswerEndsAtOnceAndListsNothing)
{
    querytest::FindScript script;
    script.matches.push_back(Match("Doe^John", "WL1", "19700101"));
    script.halfAnswer = true;
    querytest::SilentWorklistPeer peer(std::move(script));
    ASSERT_TRUE(peer.started());
    AddStation(configuration, QStringLiteral("Scripted"), "SCRIPTED", peer.port(), true, false);
    configuration.stationlist.SetDefaultWorklistAe("SCRIPTED");
    configuration.dicomoptions.SetDimseTimeout(3600);
    CQueryDlg dialog(&language, &configuration, &sink);
    dialog.show();
    dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientName"))->setText(QStringLiteral("Doe*"));
    QSignalSpy finished(&dialog, &CQueryDlg::queryFinished);
    dialog.OnQuery();
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.saw("HALF") && dialog.GetList()->GetItemCount() == 1; }, 20000));
    AnsweredBoxes boxes(QMessageBox::Ok);
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("queryCancel")), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_FALSE(finished.front().front().toBool());
    EXPECT_FALSE(dialog.IsQueryRunning());
    EXPECT_EQ(dialog.GetList()->GetItemCount(), 0);
    EXPECT_TRUE(dialog.GetResults().datasets.empty());
    EXPECT_TRUE(boxes.asked.empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return peer.saw("ABORT"); }, 20000));
}

// The automatic query applies a single match on its own only when it agrees with every exact key
// sent (name, birth date); a faulty peer's other patient is offered in the picker instead.
TEST_F(QueryPeerTest, SingleMatchIsAppliedOnlyWhenItAgreesWithTheKeysSent)
{
    struct Case {
        const char* name;
        const char* birthDate;
        bool applied;
    };
    for (const Case& c : {Case{"DOE^JOHN^^", "19700101", true}, Case{"Doe^John", "19991231", false},
                          Case{"Doe^Johnny", "19700101", false}}) {
        SCOPED_TRACE(testing::Message() << c.name << " " << c.birthDate);
        querytest::FindScript script;
        script.matches.push_back(Match(c.name, "WL1", c.birthDate));
        ScriptedPage scripted(std::move(script), language);
        ASSERT_TRUE(scripted.peer.started());
        QSignalSpy done(scripted.page.get(), &CProcessPageReconsilation::autoQueryFinished);
        scripted.page->OnSetActive();
        ASSERT_TRUE(done.wait(30000));
        EXPECT_EQ(scripted.patient->IsModified(), c.applied);
        if (c.applied) {
            EXPECT_EQ(scripted.page->OpenResultPicker(), nullptr);
        } else {
            ASSERT_NE(scripted.page->OpenResultPicker(), nullptr);
            EXPECT_EQ(scripted.page->OpenResultPicker()->GetList()->GetItemCount(), 1);
            scripted.page->OpenResultPicker()->reject();
        }
    }
}

namespace {

// wlmscpfs (AE WLSCP) over one worklist file per dump2dcm text.
class DumpedWorklist {
public:
    explicit DumpedWorklist(const std::vector<std::string>& dumps)
    {
        const std::string folder = m_dir.file("WLSCP");
        if (::mkdir(folder.c_str(), 0755) != 0 || !testsupport::WriteFileBytes(folder + "/lockfile", ""))
            return;
        for (size_t i = 0; i < dumps.size(); ++i) {
            const std::string dumpFile = m_dir.file(std::to_string(i) + ".dump");
            if (!testsupport::WriteFileBytes(dumpFile, dumps[i])
                || !RunTool({testsupport::ToolPath("dump2dcm"), "-q", dumpFile, folder + "/" + std::to_string(i) + ".wl"}))
                return;
        }
        m_peer = std::make_unique<PeerProcess>(testsupport::ToolPath("wlmscpfs"),
                                               std::vector<std::string>{"-dfp", m_dir.path(), "-csk", "{port}"});
    }
    bool started() const { return m_peer && m_peer->started(); }
    uint16_t port() const { return m_peer ? m_peer->port() : 0; }

private:
    TempDir m_dir;
    std::unique_ptr<PeerProcess> m_peer;
};

std::string WorklistDump(const std::string& id, const std::string& sex, const std::string& accession,
                         const std::string& uid, const std::string& name = "Doe^John",
                         const std::string& startTime = "101500")
{
    return "(0008,0050) SH [" + accession + "]\n"
           "(0008,0090) PN [Ref^Doc]\n"
           "(0010,0010) PN [" + name + "]\n"
           "(0010,0020) LO [" + id + "]\n"
           "(0010,0030) DA [19700101]\n"
           "(0010,0040) CS [" + sex + "]\n"
           "(0020,000d) UI [" + uid + "]\n"
           "(0032,1060) LO [Procedure]\n"
           "(0040,0100) SQ (Sequence with undefined length)\n"
           "(fffe,e000) na (Item with undefined length)\n"
           "(0008,0060) CS [CT]\n"
           "(0040,0001) AE [STATION]\n"
           "(0040,0002) DA [20240103]\n"
           "(0040,0003) TM [" + startTime + "]\n"
           "(0040,0006) PN [Perf^Doc]\n"
           "(0040,0007) LO [Exam]\n"
           "(0040,0009) SH [SPS1]\n"
           "(0040,0010) SH [STATION1]\n"
           "(0040,0011) SH [ROOM1]\n"
           "(fffe,e00d) na (ItemDelimitationItem)\n"
           "(fffe,e0dd) na (SequenceDelimitationItem)\n"
           "(0040,1001) SH [RP1]\n";
}

} // namespace

// Two worklist entries for the patient; the user picks the one whose Patient ID and Patient's
// Sex the page would refuse if typed (80 characters where an LO holds 64; "m"). The match is
// applied whole, as a single match applies itself: the peer's values as they came, nothing
// named, never the worklist's other details with the medium's Patient ID.
TEST_F(QueryPeerTest, APickedMatchIsAppliedWholeWithThePeersValuesAsTheyCame)
{
    const std::string longId(80, '8');
    DumpedWorklist peer({WorklistDump(longId, "m", "ACC1", "1.2.826.0.1.3680043.9.7133.81"),
                         WorklistDump("WL2", "F", "ACC2", "1.2.826.0.1.3680043.9.7133.82")});
    ASSERT_TRUE(peer.started());
    AddStation(configuration, QStringLiteral("Worklist"), "WLSCP", peer.port(), true, false);
    configuration.stationlist.SetDefaultWorklistAe("WLSCP");
    configuration.modifydicomdata = true;
    configuration.modifyprofile = 1;
    configuration.defaultmodifyautoquery = 1;
    DcmMediaContent content(1, {});
    DcmPatient* patient = AddPatient(content, QStringLiteral("Doe^John"));
    ProcessContext context{&content, &configuration, &language, &sink, 1};
    CProcessPageReconsilation page(context);
    page.resize(700, 600);
    page.show();
    AnsweredBoxes boxes(QMessageBox::Ok);
    QSignalSpy done(&page, &CProcessPageReconsilation::autoQueryFinished);
    page.OnSetActive();
    ASSERT_TRUE(done.wait(30000));
    CProcessQueryResultDlg* picker = page.OpenResultPicker();
    ASSERT_NE(picker, nullptr) << page.findChild<QLabel*>(QStringLiteral("reconciliationQueryState"))->text().toStdString();
    CQueryListCtrl* list = picker->GetList();
    ASSERT_EQ(list->GetItemCount(), 2);
    int row = -1;
    for (int i = 0; i < 2; ++i)
        for (int column = 0; column < list->model()->columnCount(); ++column)
            if (list->GetItemText(i, column) == QString::fromStdString(longId))
                row = i;
    ASSERT_GE(row, 0);
    ClickRow(list, row);
    QTest::mouseClick(picker->findChild<QPushButton*>(QStringLiteral("queryResultSelect")), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.asked.empty()) << boxes.asked.front().second.toStdString();
    EXPECT_TRUE(patient->IsReconciled());
    EXPECT_EQ(patient->GetNewValue(DCM_PatientID, {}), QString::fromStdString(longId));
    EXPECT_EQ(patient->GetNewValue(DCM_PatientSex, {}), QStringLiteral("m"));
    EXPECT_EQ(page.List()->GetItemText(RowOf(page, "process_reconcilation_attr_patientid"), 2),
              QString::fromStdString(longId));
    EXPECT_EQ(page.List()->GetItemText(RowOf(page, "process_reconcilation_attr_patientssex"), 2), QStringLiteral("m"));
}

// A match's date comes with its time, in every form of a DICOM time the peer may send: the hour
// alone, with minutes, with seconds, with a fraction. A worklist entry gives its step's start, an
// archive its study's own date and time. The study on the medium has a date and time of its own,
// so a time that was dropped shows.
TEST_F(QueryPeerTest, AMatchsDateComesWithItsTimeInEveryFormOfATime)
{
    struct Case {
        const char* sent;
        int autoQuery; // 1 worklist, 2 archive
        const char* name;
        const char* date;   // the match's
        const char* stored; // the study's new Study Time
        const char* shown;  // in the list
    };
    const Case cases[] = {
        {"10", 1, "Hour^Only", "20240103", "100000", "10:00"},
        {"1030", 1, "Hour^Minute", "20240103", "103000", "10:30"},
        {"103000", 1, "Hour^Second", "20240103", "103000", "10:30"},
        {"103000.5", 1, "Tenth^Second", "20240103", "103000.5", "10:30"},
        {"103000.123456", 1, "Micro^Second", "20240103", "103000.123456", "10:30"},
        {"10", 2, "Archive^Hour", "20040826", "100000", "10:00"},
    };
    std::vector<std::string> dumps;
    for (const Case& c : cases) {
        const std::string n = std::to_string(dumps.size() + 1);
        if (c.autoQuery == 1)
            dumps.push_back(WorklistDump("WL" + n, "O", "ACC" + n, "1.2.826.0.1.3680043.9.7133.9" + n, c.name, c.sent));
    }
    DumpedWorklist worklist(dumps);
    ASSERT_TRUE(worklist.started());
    TempDir files;
    const std::string archived = ArchiveStudy(files, "ISO_IR 100", "Archive^Hour", "QR10", "10");
    ASSERT_FALSE(archived.empty());
    ArchivePeer archive({archived});
    ASSERT_TRUE(archive.started());
    AddStation(configuration, QStringLiteral("Worklist"), "WLSCP", worklist.port(), true, false);
    AddStation(configuration, QStringLiteral("Archive"), "QRSCP", archive.port(), false, true);
    configuration.stationlist.SetDefaultWorklistAe("WLSCP");
    configuration.stationlist.SetDefaultPacsAe("QRSCP");
    configuration.modifydicomdata = true;
    configuration.modifyprofile = 1;
    configuration.defaultmodifylevel = 1;
    // Date and time are taken only where the layout says so.
    for (const DcmTagKey& tag : {DCM_ScheduledProcedureStepStartDate, DCM_ScheduledProcedureStepStartTime})
        configuration.querylayout.GetWorklistLayout().SetDefault(tag, true);
    for (const DcmTagKey& tag : {DCM_StudyDate, DCM_StudyTime})
        configuration.querylayout.GetPacsLayout().SetDefault(tag, true);

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.sent << (c.autoQuery == 1 ? " from the worklist" : " from the archive"));
        configuration.defaultmodifyautoquery = c.autoQuery;
        DcmMediaContent content(1, {});
        DcmPatient* patient = AddPatient(content, QString::fromLatin1(c.name));
        patient->push_back(std::make_unique<DcmStudy>(nullptr, nullptr, true));
        DcmStudy* study = patient->back().get();
        study->SetStudyDate(QStringLiteral("20240105"));
        study->SetStudyTime(QStringLiteral("083000"));
        ProcessContext context{&content, &configuration, &language, &sink, 1};
        CProcessPageReconsilation page(context);
        page.resize(700, 600);
        page.show();
        AnsweredBoxes boxes(QMessageBox::No);
        QSignalSpy done(&page, &CProcessPageReconsilation::autoQueryFinished);
        page.OnSetActive();
        ASSERT_TRUE(done.wait(30000));
        EXPECT_TRUE(boxes.asked.empty()) << boxes.asked.front().second.toStdString();
        ASSERT_EQ(page.OpenResultPicker(), nullptr);
        ASSERT_TRUE(study->IsReconciled());
        EXPECT_EQ(study->GetNewValue(DCM_StudyDate, {}), QString::fromLatin1(c.date));
        EXPECT_EQ(study->GetNewValue(DCM_StudyTime, {}), QString::fromLatin1(c.stored));
        EXPECT_EQ(page.List()->GetItemText(RowOf(page, "process_reconcilation_attr_studydate"), 2),
                  QString::fromLatin1(c.date));
        EXPECT_EQ(page.List()->GetItemText(RowOf(page, "process_reconcilation_attr_studytime"), 2),
                  QString::fromLatin1(c.shown));
    }
}

// A value typed while the automatic query runs, still in its editor when the answer comes, is
// written to the patient it was typed for before the answer is applied.
TEST_F(QueryPeerTest, QueryAnswerArrivingWhileTheEditorIsOpenKeepsTheTypedValue)
{
    querytest::FindScript script;
    script.matches.push_back(Match("Doe^John", "WL1", "19700101"));
    script.hold = true;
    ScriptedPage scripted(std::move(script), language);
    ASSERT_TRUE(scripted.peer.started());
    QSignalSpy done(scripted.page.get(), &CProcessPageReconsilation::autoQueryFinished);
    scripted.page->OnSetActive();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scripted.peer.saw("C-FIND"); }, 20000));
    CXListCtrl* list = scripted.page->List();
    int sexRow = -1;
    for (size_t i = 0; i < scripted.page->Rows().size(); ++i)
        if (scripted.page->Rows()[i].labelKey == QLatin1String("process_reconcilation_attr_patientssex"))
            sexRow = static_cast<int>(i);
    ASSERT_GE(sexRow, 0);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(sexRow, 2)).center());
    ASSERT_NE(list->GetEditControl(), nullptr);
    QTest::keyClicks(list->GetEditControl(), QStringLiteral("F"));
    scripted.peer.Release();
    ASSERT_TRUE(done.wait(30000));
    EXPECT_EQ(scripted.patient->GetNewValue(DCM_PatientID, {}), QStringLiteral("WL1"));
    EXPECT_EQ(scripted.patient->GetNewValue(DCM_PatientSex, {}), QStringLiteral("F"));
    EXPECT_EQ(list->GetItemText(sexRow, 2), QStringLiteral("F"));
}

// A value the user types and enters while the automatic query is still out is the one that stays
// and goes out, also where the match carries a value of its own; the late answer fills only what
// the user left alone.
TEST_F(QueryPeerTest, LateAutoQueryAnswerKeepsWhatTheUserTypedMeanwhile)
{
    struct Case {
        const char* labelKey;
        DcmTagKey tag;
    };
    const std::vector<std::pair<DcmTagKey, QString>> answered = {
        {DCM_PatientID, QStringLiteral("WL1")},
        {DCM_PatientName, QStringLiteral("DOE^JOHN")},
        {DCM_AccessionNumber, QStringLiteral("ACC9")}};
    for (const Case& c : {Case{"process_reconcilation_attr_patientid", DCM_PatientID},
                          Case{"process_reconcilation_attr_patientsname", DCM_PatientName},
                          Case{"process_reconcilation_attr_accessionno", DCM_AccessionNumber}}) {
        SCOPED_TRACE(c.labelKey);
        querytest::FindScript script;
        script.matches.push_back(Match("DOE^JOHN", "WL1", "19700101"));
        script.hold = true;
        ScriptedPage scripted(std::move(script), language, true);
        ASSERT_TRUE(scripted.peer.started());
        QSignalSpy done(scripted.page.get(), &CProcessPageReconsilation::autoQueryFinished);
        scripted.page->OnSetActive();
        ASSERT_EQ(scripted.page->CurrentNode().study, scripted.study);
        ASSERT_TRUE(QTest::qWaitFor([&] { return scripted.peer.saw("C-FIND"); }, 20000));
        ASSERT_TRUE(scripted.page->IsQueryRunning());
        CXListCtrl* list = scripted.page->List();
        const int row = RowOf(*scripted.page, c.labelKey);
        ASSERT_GE(row, 0);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 2)).center());
        ASSERT_NE(list->GetEditControl(), nullptr);
        list->GetEditControl()->selectAll();
        QTest::keyClicks(list->GetEditControl(), QStringLiteral("TYPED7"));
        QTest::keyClick(list->GetEditControl(), Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetEditControl() == nullptr; }));
        scripted.peer.Release();
        ASSERT_TRUE(done.wait(30000));
        ASSERT_EQ(scripted.page->OpenResultPicker(), nullptr);
        for (const auto& [tag, value] : answered) {
            DcmMediaContentItem* owner = tag == DCM_AccessionNumber ? static_cast<DcmMediaContentItem*>(scripted.study)
                                                                    : static_cast<DcmMediaContentItem*>(scripted.patient);
            // What goes out, and what the list shows.
            const QString expected = tag == c.tag ? QStringLiteral("TYPED7") : value;
            EXPECT_EQ(owner->GetNewValue(tag, {}), expected) << tag.toString().c_str();
            for (size_t i = 0; i < scripted.page->Rows().size(); ++i) {
                if (scripted.page->Rows()[i].tag == tag) {
                    EXPECT_EQ(list->GetItemText(static_cast<int>(i), 2), expected) << tag.toString().c_str();
                }
            }
        }
        EXPECT_TRUE(scripted.study->IsReconciled());
    }
}

// An automatic query without the weak query that finds nobody says so below the list; the node
// stays unreconciled, so its next selection asks again.
TEST_F(QueryPeerTest, ExactQueryWithoutMatchSaysSoOnThePage)
{
    ScriptedPage scripted(querytest::FindScript{}, language);
    ASSERT_TRUE(scripted.peer.started());
    QSignalSpy done(scripted.page.get(), &CProcessPageReconsilation::autoQueryFinished);
    scripted.page->OnSetActive();
    ASSERT_TRUE(done.wait(30000));
    EXPECT_FALSE(scripted.patient->IsReconciled());
    const QString state = scripted.page->findChild<QLabel*>(QStringLiteral("reconciliationQueryState"))->text();
    EXPECT_TRUE(state.startsWith(language.GetText(QStringLiteral("process_query_nomatch")))) << state.toStdString();
    EXPECT_TRUE(state.contains(QStringLiteral("\"Doe^John\""))) << state.toStdString();
}

// A query that fails says that it failed and why, in the dialog (its box and its list) and on the
// page (its box and the line below the list); it never looks like an empty worklist. The peers:
// one that accepts the connection and never answers the association request, a port nobody
// listens on, one that takes the query and stays silent, one that aborts the association.
TEST_F(QueryPeerTest, FailedQuerySaysThatItFailedAndWhy)
{
    enum class Peer { Mute, Closed, Silent, Aborting };
    struct Case {
        Peer peer;
        const char* reasonKey;
        QString argument; // the reason's %1
        bool exact;       // the reason is exactly the key's text with the argument
    };
    const Case cases[] = {{Peer::Mute, "process_query_reason_noanswer", QStringLiteral("1"), true},
                          {Peer::Closed, "process_query_reason_noconnection", QStringLiteral("Connection refused"), false},
                          {Peer::Silent, "process_query_reason_noanswer", QStringLiteral("1"), true},
                          {Peer::Aborting, "process_query_reason_aborted", QString(), true}};
    const QString empty = language.GetText(QStringLiteral("process_query_emptymessage"));
    for (const Case& c : cases) {
        for (const bool onThePage : {false, true}) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(c.peer) << (onThePage ? " page" : " dialog"));
            std::unique_ptr<querytest::MuteTcpPeer> mute;
            std::unique_ptr<querytest::SilentWorklistPeer> silent;
            uint16_t port = 0;
            if (c.peer == Peer::Mute) {
                mute = std::make_unique<querytest::MuteTcpPeer>();
                ASSERT_TRUE(mute->started());
                port = mute->port();
            } else if (c.peer == Peer::Closed) {
                port = testsupport::FreeLocalPort();
            } else {
                querytest::FindScript script;
                script.abort = c.peer == Peer::Aborting;
                script.hold = c.peer == Peer::Silent; // never released
                silent = std::make_unique<querytest::SilentWorklistPeer>(std::move(script));
                ASSERT_TRUE(silent->started());
                port = silent->port();
            }
            CTarnwickConfiguration config;
            config.dicomoptions.SetOwnAeTitle("TARNWICK");
            config.dicomoptions.SetAcseTimeout(1);
            config.dicomoptions.SetDimseTimeout(1);
            AddStation(config, QStringLiteral("Peer"), "PEER", port, true, false);
            config.stationlist.SetDefaultWorklistAe("PEER");
            config.modifyprofile = 1;
            config.defaultmodifyautoquery = 1;
            AnsweredBoxes boxes(QMessageBox::No);
            const QString failed = language.GetText(QStringLiteral("process_query_failedstate"));
            QString reasonShown;
            if (onThePage) {
                DcmMediaContent content(1, {});
                AddPatient(content, QStringLiteral("Doe^John"));
                ProcessContext context{&content, &config, &language, nullptr, 1};
                CProcessPageReconsilation page(context);
                page.show();
                QSignalSpy done(&page, &CProcessPageReconsilation::autoQueryFinished);
                page.OnSetActive();
                ASSERT_TRUE(done.wait(30000));
                const QString state = page.findChild<QLabel*>(QStringLiteral("reconciliationQueryState"))->text();
                ASSERT_TRUE(state.startsWith(failed.left(failed.indexOf(QStringLiteral("%1"))))) << state.toStdString();
                reasonShown = state;
            } else {
                CQueryDlg dialog(&language, &config, &sink);
                dialog.show();
                dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientName"))->setText(QStringLiteral("Doe*"));
                QSignalSpy finished(&dialog, &CQueryDlg::queryFinished);
                dialog.OnQuery();
                ASSERT_TRUE(finished.wait(30000));
                EXPECT_FALSE(finished.front().front().toBool());
                EXPECT_EQ(dialog.GetList()->GetItemCount(), 0);
                const QString shown = dialog.GetList()->GetShownEmptyMessage();
                EXPECT_NE(shown, empty);
                ASSERT_TRUE(shown.startsWith(failed.left(failed.indexOf(QStringLiteral("%1"))))) << shown.toStdString();
                reasonShown = shown;
            }
            // The reason, in the window and in the box: the key's text with the expected value,
            // or (words of the system) its beginning and those words.
            ASSERT_EQ(boxes.asked.size(), 1u);
            const QString box = boxes.asked.front().second;
            const QString key = language.GetText(QString::fromLatin1(c.reasonKey));
            for (const QString& said : {reasonShown, box}) {
                if (c.exact) {
                    EXPECT_TRUE(said.contains(c.argument.isEmpty() ? key : key.arg(c.argument))) << said.toStdString();
                } else {
                    EXPECT_TRUE(said.contains(key.left(key.indexOf(QStringLiteral("%1"))))) << said.toStdString();
                    EXPECT_TRUE(said.contains(c.argument, Qt::CaseInsensitive)) << said.toStdString();
                }
            }
            EXPECT_TRUE(AsyncTask::WaitForIdle(20000));
        }
    }
}

namespace {

// Besides the answering worklist: a peer that takes the C-FIND and holds its answer (one match
// of its own, WL9) until it is released.
querytest::FindScript HeldAnswer()
{
    querytest::FindScript script;
    script.matches.push_back(Match("Brown^Bob", "WL9", "19700101"));
    script.hold = true;
    return script;
}

// The line below a window's list that tells the state of its latest query (as UTF-8, so that a
// failing comparison shows it).
std::string QueryStateLine(const QWidget& window, const char* name)
{
    return window.findChild<QLabel*>(QString::fromLatin1(name))->text().toStdString();
}

} // namespace

// The query dialog says what its latest query is doing: while a held query runs, the list and the
// line below it say that it runs (not that nothing was found); after Cancel, a new query against
// wlmscpfs shows its own result, and the held query's late answer changes nothing. An empty answer
// says so.
TEST_F(QueryPeerTest, QueryDialogShowsTheStateOfItsLatestQuery)
{
    WorklistPeer worklist;
    ASSERT_TRUE(worklist.started());
    querytest::SilentWorklistPeer held(HeldAnswer());
    ASSERT_TRUE(held.started());
    AddStation(configuration, QStringLiteral("Held"), "HELD", held.port(), true, false);
    AddStation(configuration, QStringLiteral("Worklist"), "WLSCP", worklist.port(), true, false);
    configuration.stationlist.SetDefaultWorklistAe("HELD");
    const auto text = [this](const char* key) { return language.GetText(QString::fromLatin1(key)).toStdString(); };

    CQueryDlg dialog(&language, &configuration, &sink);
    // Long enough for the held answer to come after the cancel.
    dialog.SetCancelWait(20);
    dialog.show();
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("queryClearAll")), Qt::LeftButton);
    QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientName")), QStringLiteral("Doe*"));
    QSignalSpy finished(&dialog, &CQueryDlg::queryFinished);
    CQueryListCtrl* list = dialog.GetList();

    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("queryQuery")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.saw("C-FIND"); }, 20000));
    ASSERT_TRUE(dialog.IsQueryRunning());
    EXPECT_EQ(list->GetShownEmptyMessage().toStdString(), text("process_query_running"));
    EXPECT_EQ(QueryStateLine(dialog, "queryStatus"), text("process_query_running"));

    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("queryCancel")), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(list->GetShownEmptyMessage().toStdString(), text("process_query_cancelled"));
    EXPECT_EQ(QueryStateLine(dialog, "queryStatus"), text("process_query_cancelled"));

    auto* server = dialog.findChild<QComboBox*>(QStringLiteral("queryServer"));
    server->setCurrentIndex(server->findText(QStringLiteral("Worklist")));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("queryQuery")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 2; }, 30000));
    EXPECT_TRUE(finished.back().front().toBool());
    EXPECT_EQ(ColumnTexts(list, 0), std::set<QString>{QStringLiteral("WL004")});
    const std::string found = language.GetText(QStringLiteral("process_query_matchcount")).arg(1).toStdString();
    EXPECT_EQ(QueryStateLine(dialog, "queryStatus"), found);

    // The held query's answer, long after its cancel.
    held.Release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return held.saw("RELEASE") || held.saw("ABORT") || held.saw("CLOSED"); }, 30000));
    EXPECT_TRUE(AsyncTask::WaitForIdle(20000));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.count(), 2);
    EXPECT_EQ(QueryStateLine(dialog, "queryStatus"), found);
    EXPECT_EQ(ColumnTexts(list, 0), std::set<QString>{QStringLiteral("WL004")});

    // Nobody matches: the answer is empty, and the dialog says so.
    QLineEdit* name = dialog.findChild<QLineEdit*>(QStringLiteral("queryPatientName"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Nobody*"));
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("queryQuery")), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 3; }, 30000));
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_EQ(list->GetShownEmptyMessage().toStdString(), text("process_query_emptymessage"));
    EXPECT_EQ(QueryStateLine(dialog, "queryStatus"), text("process_query_nomatch"));
}

// The reconciliation page says what its latest query is doing, below its list: while the
// automatic query waits for a held answer, that it runs, and for whom; after Cancel, a new query
// against wlmscpfs shows its own result instead of the cancel, whether the user asks again in the
// query dialog or the next patient's automatic query does; the held query's late answer changes
// nothing.
TEST_F(QueryPeerTest, ReconciliationPageShowsTheStateOfItsLatestQuery)
{
    const auto text = [this](const char* key) { return language.GetText(QString::fromLatin1(key)).toStdString(); };
    for (const bool inTheDialog : {true, false}) {
        SCOPED_TRACE(inTheDialog ? "query dialog" : "automatic query of the next patient");
        WorklistPeer worklist;
        ASSERT_TRUE(worklist.started());
        querytest::SilentWorklistPeer held(HeldAnswer());
        ASSERT_TRUE(held.started());
        CTarnwickConfiguration config;
        config.dicomoptions.SetOwnAeTitle("TARNWICK");
        AddStation(config, QStringLiteral("Held"), "HELD", held.port(), true, false);
        AddStation(config, QStringLiteral("Worklist"), "WLSCP", worklist.port(), true, false);
        config.stationlist.SetDefaultWorklistAe("HELD");
        config.modifyprofile = 1;
        config.defaultmodifyautoquery = 1;
        DcmMediaContent content(1, {});
        // The tree lists them by name: Brown first.
        DcmPatient* bob = AddPatient(content, QStringLiteral("Brown^Bob"));
        DcmPatient* john = AddPatient(content, QStringLiteral("Doe^John"));
        ProcessContext context{&content, &config, &language, &sink, 1};
        CProcessPageReconsilation page(context);
        page.resize(700, 600);
        page.show();
        QSignalSpy done(&page, &CProcessPageReconsilation::autoQueryFinished);

        page.OnSetActive();
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.saw("C-FIND"); }, 20000));
        ASSERT_TRUE(page.IsQueryRunning());
        const std::string running = QueryStateLine(page, "reconciliationQueryState");
        EXPECT_EQ(running.rfind(text("process_query_running"), 0), 0u) << running;
        EXPECT_NE(running.find("\"Brown^Bob\""), std::string::npos) << running;
        QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("reconciliationCancelQuery")), Qt::LeftButton);
        ASSERT_EQ(done.count(), 1);
        EXPECT_EQ(QueryStateLine(page, "reconciliationQueryState"), text("process_query_cancelled"));

        config.stationlist.SetDefaultWorklistAe("WLSCP");
        const std::string found = language.GetText(QStringLiteral("process_query_matchcount")).arg(1).toStdString();
        if (inTheDialog) {
            QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("reconciliationQuery")), Qt::LeftButton);
            CQueryDlg* dialog = page.OpenQueryDialog();
            ASSERT_NE(dialog, nullptr);
            // The own AE title as scheduled station would match nothing here.
            dialog->findChild<QLineEdit*>(QStringLiteral("queryStationAe"))->clear();
            QSignalSpy finished(dialog, &CQueryDlg::queryFinished);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("queryQuery")), Qt::LeftButton);
            ASSERT_TRUE(finished.wait(30000));
            EXPECT_EQ(QueryStateLine(page, "reconciliationQueryState"), found);
            ASSERT_EQ(dialog->GetList()->GetItemCount(), 1);
            ClickRow(dialog->GetList(), 0);
            QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("querySelect")), Qt::LeftButton);
            EXPECT_EQ(page.OpenQueryDialog(), nullptr);
            EXPECT_EQ(bob->GetNewValue(DCM_PatientID, {}).toStdString(), "WL007");
            EXPECT_EQ(QueryStateLine(page, "reconciliationQueryState"), found);
        } else {
            done.clear();
            QTest::mouseClick(page.findChild<QToolButton*>(QStringLiteral("reconciliationNext")), Qt::LeftButton);
            ASSERT_EQ(page.CurrentNode().patient, john);
            ASSERT_TRUE(done.wait(30000));
            EXPECT_EQ(john->GetNewValue(DCM_PatientID, {}).toStdString(), "WL004");
            const std::string state = QueryStateLine(page, "reconciliationQueryState");
            EXPECT_EQ(state.rfind(found, 0), 0u) << state;
            EXPECT_NE(state.find("\"Doe^John\""), std::string::npos) << state;
        }

        // The held query's answer, after the newer one ended.
        const std::string latest = QueryStateLine(page, "reconciliationQueryState");
        const int finishedBefore = done.count();
        held.Release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.saw("RELEASE") || held.saw("ABORT") || held.saw("CLOSED"); }, 30000));
        EXPECT_TRUE(AsyncTask::WaitForIdle(20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(done.count(), finishedBefore);
        EXPECT_EQ(QueryStateLine(page, "reconciliationQueryState"), latest);
        EXPECT_NE(bob->GetNewValue(DCM_PatientID, {}).toStdString(), "WL9");
        EXPECT_EQ(page.OpenResultPicker(), nullptr);
    }
}
