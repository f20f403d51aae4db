// Start-up and exit of the main window on a temporary XDG data home: the log lines in order, the
// destination check, stored values their attributes cannot hold, media left running by a killed
// program, placement, an exit chosen during it.
#include "AppTestSupport.h"

#include "common/WindowFrame.h"
#include "dialogs/MessageBox.h"
#include "mainwindow/Splash.h"
#include "mainwindow/StatusListCtrl.h"
#include "mainwindow/Tarnwick4Dlg.h"
#include "mainwindow/TrayMenu.h"
#include "options/OptionsDialogTestSupport.h"

#include "Dicom/Status/TarnwickStatus.h"
#include "Tools/PrivateTempFolder.h"
#include "TestSupport.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <dcmtk/dcmdata/dcxfer.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QScreen>
#include <QScrollBar>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include <ostream>

using namespace tarnwick::app;
using apptest::LogLine;

namespace {

// Answers every message box with OK and keeps what it was asked.
class MessageBoxRecorder {
public:
    MessageBoxRecorder()
    {
        m_previous = SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text) {
            m_boxes.emplace_back(icon, text);
            return QMessageBox::Ok;
        });
    }
    ~MessageBoxRecorder() { SetMessageBoxHook(m_previous); }
    const std::vector<std::pair<QMessageBox::Icon, QString>>& Boxes() const { return m_boxes; }

private:
    MessageBoxHook m_previous;
    std::vector<std::pair<QMessageBox::Icon, QString>> m_boxes;
};

// The lines of the log whose message begins with one of the given texts, as "LEVEL message".
std::vector<std::string> Matching(const std::vector<LogLine>& lines, const std::vector<QString>& prefixes)
{
    std::vector<std::string> found;
    for (const LogLine& line : lines)
        for (const QString& prefix : prefixes)
            if (line.message.startsWith(prefix))
                found.push_back((line.level + QLatin1Char(' ') + line.message).toStdString());
    return found;
}

// Points TMPDIR at folder for the object's life.
class SystemTempFolder {
public:
    explicit SystemTempFolder(const std::string& folder) : m_old(qgetenv("TMPDIR"))
    {
        qputenv("TMPDIR", QByteArray::fromStdString(folder));
    }
    ~SystemTempFolder()
    {
        if (m_old.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_old);
    }
    SystemTempFolder(const SystemTempFolder&) = delete;
    SystemTempFolder& operator=(const SystemTempFolder&) = delete;

private:
    QByteArray m_old;
};

// Counts the events of one type that an object receives.
class EventCounter : public QObject {
public:
    EventCounter(QObject* target, QEvent::Type type) : m_type(type) { target->installEventFilter(this); }
    int Count() const { return m_count; }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == m_type)
            ++m_count;
        return false;
    }

private:
    QEvent::Type m_type;
    int m_count = 0;
};

void RunProgram(const std::function<void(CTarnwick4Dlg&)>& whileRunning = {})
{
    CTarnwick4Dlg window;
    window.Startup();
    if (whileRunning)
        whileRunning(window);
    window.SaveAndCleanup();
}

} // namespace

// "LEVEL message" of every line.
std::vector<std::string> Shown(const std::vector<LogLine>& lines)
{
    std::vector<std::string> shown;
    for (const LogLine& line : lines)
        shown.push_back((line.level + QLatin1Char(' ') + line.message).toStdString());
    return shown;
}

// Compares the lines with (level, beginning of message) pairs, in order and complete.
void ExpectLines(const std::vector<LogLine>& lines, const std::vector<std::pair<const char*, std::string>>& expected)
{
    const std::vector<std::string> shown = Shown(lines);
    ASSERT_EQ(lines.size(), expected.size()) << testing::PrintToString(shown);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(lines[i].level, QLatin1String(expected[i].first)) << shown[i];
        EXPECT_TRUE(lines[i].message.startsWith(QString::fromStdString(expected[i].second))) << shown[i];
    }
}

TEST(StartupTest, MissingConfigurationAndLanguageAreLoggedAndAFullFileIsWrittenAtExit)
{
    apptest::TempXdg xdg;
    MessageBoxRecorder boxes;
    RunProgram();

    // The default level is WARN: only the missing language. No settings file on a first start
    // is no failure (an INFO line, below that level).
    const std::vector<LogLine> lines = apptest::ReadLogLines(xdg.LogFile());
    ExpectLines(lines, {{"WARN", "Could not load language 'English', use default language ("}});
    EXPECT_TRUE(boxes.Boxes().empty()) << "no destination check without a configuration";

    // The file written at exit is complete: it loads, and holds the status list's layout.
    CTarnwickConfiguration saved;
    ASSERT_TRUE(saved.Load(QString::fromStdString(xdg.ConfigurationFile()))) << saved.errorText.toStdString();
    EXPECT_EQ(saved.statuscolumnlist.GetCount(), 15);
    EXPECT_EQ(saved.statusfilter, 1);
}

// The start takes the scan folder a killed run left in the temporary folder, and nothing else
// there: not the user's folders, whatever their names, nor the folder another running program
// holds.
TEST(StartupTest, TheStartRemovesOnlyTheTemporaryFoldersARunLeftBehind)
{
    apptest::TempXdg xdg;
    namespace fs = std::filesystem;
    const fs::path temp = fs::path(xdg.Path()) / "tmp";
    fs::create_directories(temp);
    const SystemTempFolder tmpdir(temp.string());
    const std::string prefix = "tarnwick-" + std::to_string(::geteuid()) + "-";
    const fs::path abandoned = temp / (prefix + "scan-Ab12Cd");
    const std::vector<fs::path> users = {temp / "17000000000000000_1234", temp / "1700000000_9999",
                                         temp / (prefix + "notes"), temp / (prefix + "scan-backup-1")};
    for (const fs::path& folder : users) {
        fs::create_directories(folder / "study");
        std::ofstream(folder / "study" / "IM1.dcm") << "x";
    }
    fs::create_directories(abandoned / "1" / "study");
    fs::permissions(abandoned, fs::perms::owner_all);
    std::ofstream(abandoned / "1" / "study" / "IM1.dcm") << "x";

    // Another program's scan, running: it holds its folder until told to end.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t running = ::fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        ::close(release[1]);
        tarnwick::PrivateTempFolder folder;
        const bool created = folder.Create("scan", nullptr, tarnwick::PrivateTempFolder::Place::SystemTemp);
        const std::string path = created ? folder.Path().string() : std::string();
        (void)!::write(ready[1], path.data(), path.size());
        ::close(ready[1]);
        char byte = 0;
        (void)!::read(release[0], &byte, 1);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char buffer[4096];
    const ssize_t named = ::read(ready[0], buffer, sizeof(buffer));
    ::close(ready[0]);
    ASSERT_GT(named, 0);
    const fs::path held(std::string(buffer, static_cast<std::size_t>(named)));

    MessageBoxRecorder boxes;
    RunProgram();
    ::close(release[1]);
    int status = 0;
    ::waitpid(running, &status, 0);

    EXPECT_FALSE(fs::exists(abandoned));
    EXPECT_TRUE(fs::exists(held));
    for (const fs::path& folder : users)
        EXPECT_TRUE(fs::exists(folder / "study" / "IM1.dcm")) << folder;
}

TEST(StartupTest, EveryLineInOrderAndLossyPreferredSyntaxesMadeLosslessWithOneWarningEachAndOneMessageBox)
{
    apptest::TempXdg xdg;
    {
        CTarnwickConfiguration configuration;
        configuration.loglevel = 0;
        // The desktop's AutoPlay settings differ between machines, and so would their lines.
        configuration.suppressautorun = false;
        const std::vector<std::pair<const char*, int>> stations = {
            {"PACS baseline", EXS_JPEGProcess1}, {"Viewer", EXS_LittleEndianExplicit}, {"Archive 2000", EXS_JPEG2000}};
        for (const auto& [alias, syntax] : stations) {
            DcmStation station;
            station.SetAlias(QString::fromLatin1(alias));
            station.SetAeTitle(alias);
            station.SetHost(QStringLiteral("127.0.0.1"));
            station.SetPort(104);
            station.SetStorageScp(true);
            station.SetTransferSyntax(syntax);
            configuration.stationlist.GetStations().push_back(station);
        }
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.ConfigurationFile())).path()));
        ASSERT_TRUE(configuration.Save(QString::fromStdString(xdg.ConfigurationFile())));
    }
    MessageBoxRecorder boxes;
    std::vector<int> syntaxesAfterStart;
    RunProgram([&](CTarnwick4Dlg& window) {
        for (const DcmStation& station : window.Configuration().stationlist.GetStations())
            syntaxesAfterStart.push_back(station.GetTransferSyntax());
    });

    EXPECT_EQ(syntaxesAfterStart, (std::vector<int>{EXS_JPEGProcess14SV1, EXS_LittleEndianExplicit, EXS_JPEG2000LosslessOnly}));
    const std::vector<LogLine> lines = apptest::ReadLogLines(xdg.LogFile());
    ExpectLines(lines, {
                           {"INFO", "Tarnwick 6.2.0.0"},
                           {"WARN", "Could not load language 'English', use default language ("},
                           {"INFO", "Application folder: "},
                           {"INFO", "Application File: "},
                           {"INFO", "Log File: " + xdg.LogFile()},
                           {"INFO", "Configuration File: " + xdg.ConfigurationFile()},
                           {"INFO", "Database File: " + xdg.DatabaseFile()},
                           {"INFO", "Language Folder: "},
                           {"TRACE", "Last media in database is 0"},
                           {"INFO", std::string("DCMTK version: ") + OFFIS_DCMTK_VERSION_STRING},
                           {"INFO", "SQLite version: 3."},
                           {"WARN", "The preferred transfer syntax of the DICOM destination 'PACS baseline' has been changed to 'JPEG (Lossless)'."},
                           {"WARN", "The preferred transfer syntax of the DICOM destination 'Archive 2000' has been changed to 'JPEG 2000 (Lossless)'."},
                           {"TRACE", "Watching for new media"},
                           {"INFO", "Exit Tarnwick"},
                       });
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].first, QMessageBox::Warning);
    EXPECT_FALSE(boxes.Boxes()[0].second.isEmpty());
    // Nothing else of the start-up complained about the configuration.
    EXPECT_TRUE(Matching(apptest::ReadLogLines(xdg.LogFile()), {QStringLiteral("Failed to load configuration")}).empty());
}

TEST(StartupTest, ARuleOrDefaultNamingAStationThatDoesNotExistIsLoggedAndShownOnce)
{
    apptest::TempXdg xdg;
    {
        CTarnwickConfiguration configuration;
        configuration.suppressautorun = false;
        configuration.stationlist.GetStations().push_back(optionstest::MakeStation(QStringLiteral("Archive"), "ARCHIVE"));
        // The first rule sends to the station there is, the second to one removed by hand.
        for (const char* destination : {"Archive", "Old CT archive"}) {
            DcmRule rule;
            rule.SetDestination(QString::fromLatin1(destination));
            rule.SetLogic(DcmRule::AND);
            DcmRuleCondition condition;
            condition.SetType(DcmRuleCondition::TAGCOMPARE);
            condition.SetTag(DCM_Modality);
            condition.SetCompareValue(QStringLiteral("CT"));
            ASSERT_TRUE(rule.AddCondition(condition));
            configuration.rulelist.AddRule(rule);
        }
        configuration.rulelist.SetDefaultDestination(QStringLiteral("Archive"));
        configuration.defaultdestination = QStringLiteral("Gone");
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.ConfigurationFile())).path()));
        ASSERT_TRUE(configuration.Save(QString::fromStdString(xdg.ConfigurationFile())));
    }
    MessageBoxRecorder boxes;
    bool shownAfterTheBox = false;
    RunProgram([&](CTarnwick4Dlg& window) { shownAfterTheBox = window.isVisible(); });

    EXPECT_TRUE(shownAfterTheBox);
    const CTarnwickLanguage language;
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].first, QMessageBox::Warning);
    const QString& text = boxes.Boxes()[0].second;
    EXPECT_TRUE(text.startsWith(language.GetText(QStringLiteral("warning_danglingstations")).section(QLatin1Char('%'), 0, 0)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(language.GetText(QStringLiteral("page4_stations_ref_rule")).arg(2) + QStringLiteral(": \"Old CT archive\"")))
        << text.toStdString();
    EXPECT_TRUE(text.contains(language.GetText(QStringLiteral("page4_stations_ref_senddefault")) + QStringLiteral(": \"Gone\"")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("\"Archive\"")));
    const auto lines = Matching(apptest::ReadLogLines(xdg.LogFile()), {QStringLiteral("Configuration loaded")});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "WARN Configuration loaded: the forwarding rule 2 names the station \"Old CT archive\", which does not exist",
                         "WARN Configuration loaded: the default destination names the station \"Gone\", which does not exist",
                     }));
}

// Values stored before the options refused them, which their attributes cannot hold: the start
// names each once, in one box and in the log, and keeps it as stored (a site may rely on it), so
// the file is not kept beside as refused and the exit writes the values back. What is not
// written as it stands (a part put behind the instance's value, the value of a rule whose action
// gives none) is not named.
TEST(StartupTest, AStoredValueItsAttributeCannotHoldIsNamedOnceAndKept)
{
    apptest::TempXdg xdg;
    const QString longName(65, QLatin1Char('I'));
    QString profileName;
    {
        CTarnwickConfiguration configuration;
        configuration.suppressautorun = false;
        configuration.anonymizeparams.CreateDefaultProfile();
        DcmAnonymProfile& basic = configuration.anonymizeparams.profiles.front();
        profileName = basic.name;
        for (DcmAnonymAttribute& rule : basic.attributes) {
            if (rule.tag == DCM_InstitutionName)
                rule.newValue = longName; // VALUE
            if (rule.tag == DCM_PatientName)
                rule.newValue = longName; // EDIT: the user's value goes out, not this
        }
        DcmAnonymProfile old;
        old.name = QStringLiteral("Old <b>site</b>");
        DcmAnonymAttribute date;
        date.SetTag(DCM_StudyDate);
        date.action = DcmAnonymAttribute::VALUE;
        date.newValue = QStringLiteral("2024-01-31");
        old.AddAttribute(date);
        configuration.anonymizeparams.AddProfile(old);
        DcmAttributeActionList& actions = configuration.attributeactionlist.GetActionList();
        actions.AddAction({DcmAttributeAction::REPLACETAG, DCM_StationName, QStringLiteral("CT-ROOM-NUMBER-17")});
        actions.AddAction({DcmAttributeAction::MODIFYTAGEND, DCM_StudyDate, QStringLiteral("01")});
        configuration.institution = {QStringLiteral("Clinic"), QStringLiteral("Radiology\\CT"), QString()};
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.ConfigurationFile())).path()));
        ASSERT_TRUE(configuration.Save(QString::fromStdString(xdg.ConfigurationFile())));
    }
    MessageBoxRecorder boxes;
    RunProgram([](CTarnwick4Dlg& window) { EXPECT_TRUE(window.Configuration().loadWarnings.isEmpty()); });

    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].first, QMessageBox::Warning);
    const CTarnwickLanguage language;
    EXPECT_TRUE(boxes.Boxes()[0].second.startsWith(
        language.GetText(QStringLiteral("startup_storedvalues")).section(QLatin1Char('%'), 0, 0)))
        << boxes.Boxes()[0].second.toStdString();
    // Without the marks of texts no language file gave (none lies beside the test).
    const QString text = QString(boxes.Boxes()[0].second).remove(QLatin1Char('*'));
    const QString named[] = {
        QStringLiteral("Anonymisation profile \"%1\", InstitutionName (0008,0080): ").arg(profileName),
        QStringLiteral("Anonymisation profile \"Old <b>site</b>\", StudyDate (0008,0020): "),
        QStringLiteral("Attribute action on StationName (0008,1010): "),
        QStringLiteral("Institution Department: "),
    };
    for (const QString& line : named)
        EXPECT_EQ(text.count(line), 1) << line.toStdString() << "\nin\n" << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("PatientName"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("on StudyDate"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("It has 65 characters"))) << text.toStdString();
    // Below them, once for each kind, where in the options it is typed again, by the captions
    // the user sees there.
    const QString places[] = {
        QStringLiteral("Anonymisation profile: page \"Workflow\", with \"Allow to modify patient and study data\" "
                       "ticked and \"Anonymize profile\" chosen, the button \"Configure...\" beside it; double-click "
                       "the profile and type the value in the column \"New value\" of its attribute."),
        QStringLiteral("Attribute action: page \"Advanced features\", with \"Modify DICOM attributes\" ticked, the "
                       "button \"Configure...\" beside it; double-click the action and type the value in \"Value\"."),
        QStringLiteral("Institution: page \"Workflow\", with \"Allow to modify patient and study data\" and "
                       "\"Change institution\" ticked, the button \"Configure...\" beside it."),
    };
    for (const QString& place : places) {
        EXPECT_EQ(text.count(place), 1) << place.toStdString() << "\nin\n" << text.toStdString();
        EXPECT_GT(text.indexOf(place), text.indexOf(named[std::size(named) - 1])) << place.toStdString();
    }

    const auto lines = Matching(apptest::ReadLogLines(xdg.LogFile()), {QStringLiteral("A stored value is sent as it stands: ")});
    ASSERT_EQ(lines.size(), std::size(named)) << testing::PrintToString(lines);
    for (size_t i = 0; i < lines.size(); ++i)
        EXPECT_NE(QString::fromStdString(lines[i]).remove(QLatin1Char('*')).indexOf(named[i]), -1) << lines[i];
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("WARN ", 0), 0u) << line;

    // Kept as stored: the file the exit wrote holds them, and no copy was kept as refused.
    CTarnwickConfiguration saved;
    ASSERT_TRUE(saved.Load(QString::fromStdString(xdg.ConfigurationFile())));
    DcmAnonymProfile current;
    ASSERT_TRUE(saved.anonymizeparams.GetCurrentProfile(current));
    for (const DcmAnonymAttribute& rule : current.attributes) {
        if (rule.tag == DCM_InstitutionName) {
            EXPECT_EQ(rule.newValue, longName);
        }
    }
    ASSERT_EQ(saved.attributeactionlist.GetActionList().GetActions().size(), 2u);
    EXPECT_EQ(saved.attributeactionlist.GetActionList().GetActions()[0].value, QStringLiteral("CT-ROOM-NUMBER-17"));
    EXPECT_EQ(saved.institution.department, QStringLiteral("Radiology\\CT"));
    const QStringList kept = QDir(QFileInfo(QString::fromStdString(xdg.ConfigurationFile())).path())
                                 .entryList({QStringLiteral("*.refused-*")}, QDir::Files);
    EXPECT_TRUE(kept.isEmpty()) << kept.join(u' ').toStdString();
}

TEST(StartupTest, MediaLeftRunningByAKilledProgramAreMarkedFailedAndTheOthersKeepTheirState)
{
    apptest::TempXdg xdg;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.DatabaseFile())).path()));
    {
        CTarnwickLanguage language;
        CTarnwickConfiguration configuration;
        TarnwickStatus status(&language, &configuration);
        ASSERT_TRUE(status.Initialize(QString::fromStdString(xdg.DatabaseFile()), false, nullptr));
        for (int state = 0; state <= TarnwickStatus::FINISHED_ERROR; ++state) {
            ASSERT_TRUE(status.AddNewMedia(state + 1, QStringLiteral("/media/cdrom%1").arg(state), true));
            ASSERT_TRUE(status.SetMediaStatus(state + 1, static_cast<TarnwickStatus::eMediaStatus>(state)));
        }
    }
    MessageBoxRecorder boxes;
    std::map<int, int> states;
    RunProgram([&](CTarnwick4Dlg& window) {
        std::vector<sMediaInfo> media;
        ASSERT_TRUE(window.Status()->GetMediaInfos(media, nullptr, nullptr));
        for (const sMediaInfo& info : media)
            states[info.mediaId] = info.status;
        EXPECT_EQ(window.Media().LastMediaId(), 9);
    });

    const std::map<int, int> expected = {
        {1, TarnwickStatus::FAILED},   {2, TarnwickStatus::FAILED},   {3, TarnwickStatus::FAILED},
        {4, TarnwickStatus::FAILED},   {5, TarnwickStatus::STOPPED},  {6, TarnwickStatus::FAILED},
        {7, TarnwickStatus::FINISHED}, {8, TarnwickStatus::FAILED},   {9, TarnwickStatus::FINISHED_ERROR},
    };
    EXPECT_EQ(states, expected);
    const auto lines = Matching(apptest::ReadLogLines(xdg.LogFile()), {QStringLiteral("Media ")});
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "WARN Media 1 was left in state DETECTED by an earlier run and is marked FAILED",
                         "WARN Media 2 was left in state SCANNING by an earlier run and is marked FAILED",
                         "WARN Media 3 was left in state PROCESSING by an earlier run and is marked FAILED",
                         "WARN Media 4 was left in state SENDING by an earlier run and is marked FAILED",
                         "WARN Media 8 was left in state UPDATE by an earlier run and is marked FAILED",
                     }));
}

// Another program's plain index leaves the status database in use; what the program cannot
// accept is shown to the user at the start, not only written to the log, and the refused file is
// left as it was: its bytes, and nothing beside it that was not there (the file is one of the
// program's, in write-ahead log mode).
TEST(StartupTest, StatusDatabaseWithAPlainForeignIndexIsUsedAndARefusedOneIsShown)
{
    const struct {
        const char* foreign;
        const char* refusal; // empty: the file is used
    } cases[] = {
        {"CREATE INDEX i ON transfers(mediaid)", ""},
        {"CREATE UNIQUE INDEX u ON transfers(instanceuid)",
         "it holds a unique index named u on table transfers that the status database did not create"},
        {"CREATE TRIGGER wipe AFTER INSERT ON transfers BEGIN DELETE FROM transfers; END",
         "it holds a trigger named wipe that the status database did not create"},
        {"CREATE VIEW sent AS SELECT * FROM transfers WHERE status = 1",
         "it holds a view named sent that the status database did not create"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.foreign);
        apptest::TempXdg xdg;
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.DatabaseFile())).path()));
        {
            CTarnwickLanguage language;
            TarnwickStatus status(&language, nullptr);
            ASSERT_TRUE(status.Initialize(QString::fromStdString(xdg.DatabaseFile()), false, nullptr));
            ASSERT_TRUE(status.AddNewMedia(1, QStringLiteral("/media/cdrom"), true));
            ASSERT_TRUE(status.SetMediaFinished(1));
        }
        ASSERT_EQ(apptest::ExecSql(xdg.DatabaseFile(), c.foreign), "");
        const QDir folder = QFileInfo(QString::fromStdString(xdg.DatabaseFile())).dir();
        const auto entries = [&folder] {
            return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).join(' ').toStdString();
        };
        const std::string entriesBefore = entries();
        const std::string bytesBefore = testsupport::ReadFileBytes(xdg.DatabaseFile());
        MessageBoxRecorder boxes;
        int rows = -1;
        RunProgram([&](CTarnwick4Dlg& window) {
            const auto& model = window.StatusList()->Model();
            if (*c.refusal == '\0') {
                EXPECT_TRUE(QTest::qWaitFor([&] { return model.rowCount() == 1; }));
            }
            rows = model.rowCount();
        });
        if (*c.refusal == '\0') {
            EXPECT_EQ(rows, 1);
            EXPECT_TRUE(boxes.Boxes().empty());
        } else {
            EXPECT_EQ(rows, 0);
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].first, QMessageBox::Warning);
            const QString text = boxes.Boxes()[0].second;
            EXPECT_TRUE(text.contains(QString::fromStdString(xdg.DatabaseFile()))) << text.toStdString();
            EXPECT_TRUE(text.contains(QLatin1String(c.refusal))) << text.toStdString();
            EXPECT_EQ(entries(), entriesBefore);
            EXPECT_TRUE(testsupport::ReadFileBytes(xdg.DatabaseFile()) == bytesBefore) << "the file's bytes";
        }
    }
}

struct PlacementCase {
    const char* name;
    QRect workArea;
    int posX, posY, sizeX, sizeY;
    QRect expected;
};

void PrintTo(const PlacementCase& c, std::ostream* os) { *os << c.name; }

class PlacementTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementTest, WindowLiesOnTheWorkArea)
{
    const PlacementCase& c = GetParam();
    EXPECT_EQ(PlaceWindow(c.workArea, c.posX, c.posY, c.sizeX, c.sizeY), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlacementTest,
    testing::Values(
        PlacementCase{"AsConfigured", QRect(0, 0, 1920, 1080), 100, 120, 533, 330, QRect(100, 120, 533, 330)},
        PlacementCase{"WiderThanTheWorkArea", QRect(0, 0, 1280, 1024), 0, 0, 2000, 330, QRect(0, 0, 1280, 330)},
        PlacementCase{"TallerThanTheWorkArea", QRect(0, 0, 1280, 1024), 0, 0, 533, 5000, QRect(0, 0, 533, 1024)},
        PlacementCase{"LeftOfTheWorkArea", QRect(0, 0, 1920, 1080), -10, 50, 533, 330, QRect(200, 50, 533, 330)},
        PlacementCase{"RightOfTheWorkArea", QRect(0, 0, 1920, 1080), 4000, 50, 533, 330, QRect(1382, 50, 533, 330)},
        PlacementCase{"AboveTheWorkArea", QRect(0, 0, 1920, 1080), 50, -1, 533, 330, QRect(50, 200, 533, 330)},
        PlacementCase{"BelowTheWorkArea", QRect(0, 0, 1920, 1080), 50, 900, 533, 330, QRect(50, 745, 533, 330)},
        PlacementCase{"JustFitsAtTheRightEdge", QRect(0, 0, 1920, 1080), 1387, 0, 533, 330, QRect(1387, 0, 533, 330)}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(StartupTest, EnterAndEscapeNeverEndTheWindow)
{
    apptest::TempXdg xdg;
    CTarnwick4Dlg window;
    window.Startup();
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(&window, key);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.IsCleanedUp());
    window.SaveAndCleanup();
}

TEST(StartupTest, TheSplashAnnouncesEveryStepInOrderAndClosesWhenTheWindowIsReady)
{
    apptest::TempXdg xdg;
    CSplash splash(QPixmap(64, 32), -1);
    splash.show();
    QStringList announced;
    QObject::connect(&splash, &QSplashScreen::messageChanged, [&](const QString& text) { announced << text; });
    CTarnwick4Dlg window(&splash);
    window.SetMinimumSplashTime(0);
    window.Startup();
    EXPECT_EQ(announced, (QStringList{"Load configuration...", "Load language system...", "Init log system...",
                                      "Init database...", "Init controls...", "Init status list...", "Init main dialog..."}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !splash.isVisible(); }, 5000));
    EXPECT_TRUE(window.isVisible());
    window.SaveAndCleanup();
}

// At first start the window is as wide as the list's columns need (as far as the screen
// allows), and the columns of the built-in layout are kept with the widths they were given.
TEST(StartupTest, AtFirstStartTheListShowsItsColumnsWithoutASidewaysBar)
{
    apptest::TempXdg xdg;
    apptest::MessageBoxAnswerer boxes;
    CTarnwick4Dlg window;
    window.SetMinimumSplashTime(0);
    window.Startup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    CStatusListCtrl& list = *window.StatusList();
    const QRect workArea = window.screen()->availableGeometry();
    if (window.frameGeometry().width() < workArea.width()) {
        EXPECT_EQ(list.horizontalScrollBar()->maximum(), 0);
    }
    const StatusListModel& model = list.Model();
    for (int column = 0; column < model.columnCount() - 1; ++column)
        EXPECT_EQ(model.Layout().columns[model.LayoutIndexOfColumn(column)].width, list.columnWidth(column)) << column;
    window.SaveAndCleanup();
}

// The window cannot be made smaller than it is designed: neither by the user nor by a tiny size
// stored from an earlier run, and no such size is saved.
TEST(StartupTest, TheWindowKeepsItsDesignedSizeAsItsLeast)
{
    apptest::TempXdg xdg;
    apptest::MessageBoxAnswerer boxes;
    CTarnwickConfiguration stored;
    stored.windowposx = 40;
    stored.windowposy = 30;
    stored.windowsizex = 328;
    stored.windowsizey = 203;
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.ConfigurationFile())).path()));
    ASSERT_TRUE(stored.Save(QString::fromStdString(xdg.ConfigurationFile())));
    QSize least;
    {
        CTarnwick4Dlg window;
        window.SetMinimumSplashTime(0);
        window.Startup();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        least = window.minimumSize();
        const CTarnwickConfiguration defaults;
        EXPECT_GE(least.width(), std::min(defaults.windowsizex, window.screen()->availableGeometry().width()));
        EXPECT_GE(least.height(), std::min(defaults.windowsizey, window.screen()->availableGeometry().height()));
        EXPECT_EQ(window.size(), least) << "the stored size is below the least";
        window.resize(300, 150);
        EXPECT_EQ(window.size(), least);
        window.SaveAndCleanup();
    }
    CTarnwickConfiguration saved;
    ASSERT_TRUE(saved.Load(QString::fromStdString(xdg.ConfigurationFile())));
    EXPECT_EQ(QSize(saved.windowsizex, saved.windowsizey), least);
}

// A first start where the window's controls and eight rows need more height than the screen has
// (a large scale or font): the window with its title bar still fits the work area, so the bottom
// of the list is not pushed off the screen.
TEST(StartupTest, AFirstStartFitsTheWorkAreaWithTheFrame)
{
    apptest::TempXdg xdg;
    apptest::MessageBoxAnswerer boxes;
    const QFont usual = QApplication::font();
    QFont large = usual;
    large.setPointSizeF(usual.pointSizeF() * 4);
    QApplication::setFont(large);
    {
        CTarnwick4Dlg window;
        window.SetMinimumSplashTime(0);
        window.Startup();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        const QRect area = window.screen()->availableGeometry();
        const int titleBar = FrameReserve(&window).height();
        ASSERT_LE(window.minimumHeight() + titleBar, area.height()) << "the least size leaves room";
        EXPECT_LE(window.height() + titleBar, area.height());
        window.SaveAndCleanup();
    }
    QApplication::setFont(usual);
}

// The notification area's Exit chosen while the start-up still runs, before the event loop that a
// quit would end: between two steps of the start-up, or while a box of the start-up waits. The
// start-up ends with the exit instead of the window: never shown, no later box, no watching,
// and the settings hold the place and size the window was given from the stored ones, not the
// defaults it had before.
TEST(StartupTest, AnExitChosenDuringTheStartUpEndsItWithoutShowingTheWindow)
{
    struct Moment {
        const char* name;
        bool inABox; // else between two steps, at "Init status list..."
    };
    // A place and size of an earlier run, on the screen and above the least size, far from the
    // defaults: saving those instead must show.
    const QRect stored(90, 70, 610, 430);
    const CTarnwickConfiguration defaults;
    ASSERT_NE(stored, QRect(defaults.windowposx, defaults.windowposy, defaults.windowsizex, defaults.windowsizey));
    for (const Moment& moment : {Moment{"between two steps", false}, Moment{"in a box", true}}) {
        SCOPED_TRACE(moment.name);
        apptest::TempXdg xdg;
        CTarnwickConfiguration configuration;
        configuration.loglevel = 0;
        configuration.suppressautorun = false;
        configuration.windowposx = stored.x();
        configuration.windowposy = stored.y();
        configuration.windowsizex = stored.width();
        configuration.windowsizey = stored.height();
        DcmStation station;
        station.SetAlias(QStringLiteral("PACS"));
        station.SetAeTitle("PACS");
        station.SetHost(QStringLiteral("127.0.0.1"));
        station.SetPort(104);
        station.SetStorageScp(true);
        configuration.defaultdestination = QStringLiteral("PACS");
        if (moment.inABox) {
            // Two things to say: a lossy preferred syntax and a default naming no station.
            station.SetTransferSyntax(EXS_JPEGProcess1);
            configuration.defaultdestination = QStringLiteral("GONE");
        }
        configuration.stationlist.GetStations().push_back(station);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.ConfigurationFile())).path()));
        ASSERT_TRUE(configuration.Save(QString::fromStdString(xdg.ConfigurationFile())));
        CSplash splash(QPixmap(64, 32), -1);
        splash.show();
        CTarnwick4Dlg window(&splash);
        window.SetMinimumSplashTime(0);
        const EventCounter shown(&window, QEvent::Show);
        // What the tray menu's Exit does, then the events the start-up would process next.
        const auto chooseExit = [&] {
            window.ExecuteCommand(kCmdExit);
            QCoreApplication::processEvents();
        };
        QObject::connect(&splash, &QSplashScreen::messageChanged, &window, [&](const QString& text) {
            if (!moment.inABox && text == QLatin1String("Init status list..."))
                chooseExit();
        });
        apptest::MessageBoxAnswerer boxes(QMessageBox::Ok, [&] {
            if (moment.inABox)
                chooseExit();
        });
        window.Startup();
        EXPECT_TRUE(window.IsCleanedUp());
        EXPECT_EQ(shown.Count(), 0);
        EXPECT_FALSE(window.isVisible());
        EXPECT_FALSE(splash.isVisible());
        EXPECT_FALSE(window.Media().IsWatchingMedia());
        EXPECT_EQ(boxes.Asked().size(), moment.inABox ? 1u : 0u);
        const std::vector<LogLine> lines = apptest::ReadLogLines(xdg.LogFile());
        EXPECT_EQ(Matching(lines, {QStringLiteral("Exit requested during the start-up")}).size(), 1u);
        EXPECT_EQ(Matching(lines, {QStringLiteral("Exit Tarnwick")}).size(), 1u);
        CTarnwickConfiguration saved;
        ASSERT_TRUE(saved.Load(QString::fromStdString(xdg.ConfigurationFile())));
        EXPECT_EQ(QRect(window.frameGeometry().topLeft(), window.size()), stored) << "placed as stored";
        EXPECT_EQ(QRect(saved.windowposx, saved.windowposy, saved.windowsizex, saved.windowsizey), stored);
    }
}
