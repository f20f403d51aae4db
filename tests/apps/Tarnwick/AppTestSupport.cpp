/*
 * Test helpers for the program's application tests. TempXdg points the XDG data and runtime
 * folders at a temporary folder and keeps gsettings in memory, restoring the old environment when
 * it ends. MessageBoxAnswerer, FolderDialogHook and FakeGsettings stand in for the user and the
 * desktop: queued answers are given in order, and a hold file can keep a gsettings call pending.
 * ProgramFixture, MediaFixture, WindowFixture and XDisplay prepare the configuration, a media
 * manager or main window, and an Xvfb display with openbox. The remaining functions check that
 * tool tips and labels show text as plain and type text into editors key by key.
 */
#include "AppTestSupport.h"

#include <QLabel>
#include <QTextBlock>
#include <QTextDocument>

#include <QDialog>

#include "common/AsyncTask.h"
#include "common/ProgramSetup.h"
#include "wizard/AnonymAttributeModel.h"
#include "wizard/AnonymAttributeView.h"
#include "wizard/AnonymizationPage.h"

#include "Dicom/Status/TarnwickStatus.h"

#include <dcmtk/oflog/logger.h>
#include <sqlite3.h>

#include <QClipboard>
#include <QDir>
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

namespace {

// A window's background work (a preview still decoding, a query on its way) may outlive the test
// that started it. It must end before the process tears down the statics it uses, the registered
// decoders among them, as the program's own exit waits for it before it ends.
class BackgroundWorkEnds : public testing::Environment {
public:
    // Runs once after every test has ended and waits up to 60000 ms; the result is discarded, so a
    // timeout fails no test.
    void TearDown() override { (void)tarnwick::app::AsyncTask::WaitForIdle(60000); }
};

// Registered during static initialisation, before any test runs; Google Test owns the environment
// from then on.
[[maybe_unused]] testing::Environment* const g_backgroundWorkEnds =
    testing::AddGlobalTestEnvironment(new BackgroundWorkEnds);

} // namespace

namespace apptest {

// The old values are read before anything is overwritten, so the destructor can put them back;
// data and runtime both point at the same temporary folder.
TempXdg::TempXdg()
    : m_oldData(qgetenv("XDG_DATA_HOME")), m_oldRuntime(qgetenv("XDG_RUNTIME_DIR")),
      m_oldGsettings(qgetenv("GSETTINGS_BACKEND"))
{
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(m_dir.path()));
    qputenv("XDG_RUNTIME_DIR", QByteArray::fromStdString(m_dir.path()));
    // The program's AutoPlay switch must not change the desktop settings of whoever runs the
    // tests: each gsettings call keeps its values in memory only.
    qputenv("GSETTINGS_BACKEND", "memory");
}

TempXdg::~TempXdg()
{
    // Removes every appender from the DCMTK root logger before the environment is restored, so
    // none installed during the test stays attached to it.
    dcmtk::log4cplus::Logger::getRoot().removeAllAppenders();
    auto restore = [](const char* name, const QByteArray& value) {
        // An empty saved value is taken as unset, so a variable that was set to the empty string
        // comes back unset.
        if (value.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, value);
    };
    restore("XDG_DATA_HOME", m_oldData);
    restore("XDG_RUNTIME_DIR", m_oldRuntime);
    restore("GSETTINGS_BACKEND", m_oldGsettings);
}

// Splits the log into non-empty rows. A row that matches gives its level and message:
// "123456:654321.5  DEBUG  Scan begun" yields level "DEBUG" and message "Scan begun". Any other
// row is kept whole as the message with an empty level.
std::vector<LogLine> ReadLogLines(const std::string& path)
{
    // "%D{%y%m%d:%H%M%S%q} %6p  %m%n"
    static const QRegularExpression line(QStringLiteral("^\\d{6}:\\d{6}\\.?\\d* +([A-Z]+)  (.*)$"));
    std::vector<LogLine> lines;
    const QString text = QString::fromUtf8(testsupport::ReadFileBytes(path));
    for (const QString& row : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QRegularExpressionMatch match = line.match(row);
        if (match.hasMatch())
            lines.push_back({match.captured(1), match.captured(2)});
        else
            lines.push_back({QString(), row});
    }
    return lines;
}

// Returns an empty string on success, "cannot open" when the database cannot be opened read-write,
// or else SQLite's error text.
std::string ExecSql(const std::string& path, const std::string& sql)
{
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        result = "cannot open";
    } else {
        // Waits up to 10 s for a lock held by another connection instead of failing at once with a
        // busy error.
        sqlite3_busy_timeout(db, 10000);
        char* error = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK)
            result = error ? error : "error";
        sqlite3_free(error);
    }
    // Also runs after a failed open, so a handle that sqlite3_open_v2 returned along with its
    // error is released.
    sqlite3_close(db);
    return result;
}

// The finished handler reports Accepted or Rejected according to the dialog's result, always with
// the given folder. The dialog is returned to the caller and is not deleted here.
QDialog* OpenFolderAnswerDialog(const tarnwick::app::WorkerDialogBroker::AnswerFunction& answer, const QString& folder)
{
    using tarnwick::app::WorkerDialogAnswer;
    using tarnwick::app::WorkerDialogOutcome;
    auto* dialog = new QDialog;
    QObject::connect(dialog, &QDialog::finished, [answer, folder](int result) {
        WorkerDialogAnswer given;
        given.outcome = result == QDialog::Accepted ? WorkerDialogOutcome::Accepted : WorkerDialogOutcome::Rejected;
        given.body = tarnwick::app::FolderAnswer{folder, false};
        answer(given);
    });
    dialog->open();
    return dialog;
}

// Every question asked is recorded with its icon and text, and whileAsked runs during it. Queued
// answers are returned first, in order; the fixed answer is used once the queue is empty. The hook
// captures this, so the answerer must stay alive while the hook is installed.
MessageBoxAnswerer::MessageBoxAnswerer(QMessageBox::StandardButton answer, std::function<void()> whileAsked)
    : m_answer(answer), m_whileAsked(std::move(whileAsked))
{
    m_previous = tarnwick::app::SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text) {
        m_asked.emplace_back(icon, text);
        if (m_whileAsked)
            m_whileAsked();
        if (m_next.empty())
            return m_answer;
        const QMessageBox::StandardButton next = m_next.front();
        m_next.pop_front();
        return next;
    });
}

MessageBoxAnswerer::~MessageBoxAnswerer()
{
    // Restores the hook that was there before, so answerers must end in the reverse order of their
    // creation.
    tarnwick::app::SetMessageBoxHook(m_previous);
}

// The opener captures the queue pointer by value, so each request reads the same queue that
// SetNextFolder and SetNextCancel fill.
FolderDialogHook::FolderDialogHook(tarnwick::app::WorkerDialogBroker* broker)
{
    using namespace tarnwick::app;
    broker->SetOpener(WorkerDialogKind::BrowseFolder,
                      [next = m_next](const WorkerDialogRequest&, const WorkerDialogBroker::AnswerFunction& answer) {
                          if (!next->empty()) {
                              const Answer given = next->front();
                              next->pop_front();
                              // A queued answer opens a dialog that reports its folder and then
                              // closes itself.
                              QDialog* dialog = OpenFolderAnswerDialog(answer, given.folder);
                              // Answered when control returns to the loop, as a user would.
                              QMetaObject::invokeMethod(
                                  dialog, [dialog, given] { given.accept ? dialog->accept() : dialog->reject(); },
                                  Qt::QueuedConnection);
                              return dialog;
                          }
                          // With no answer queued, an unanswered dialog named heldFolderDialog
                          // stays open so the test can find it and decide itself.
                          auto* dialog = new QDialog;
                          dialog->setObjectName(QStringLiteral("heldFolderDialog"));
                          dialog->open();
                          return dialog;
                      });
}

void FolderDialogHook::SetNextFolder(const QString& folder)
{
    m_next->push_back({true, folder});
}

void FolderDialogHook::SetNextCancel()
{
    m_next->push_back({false, QString()});
}

namespace {

// Keeps the two media-handling keys in files beside it.
constexpr const char* kFakeGsettings = R"(#!/bin/sh
state="$(dirname "$0")/../state"
while [ -e "$state/../hold" ]; do sleep 0.02; done
[ "$2" = org.gnome.desktop.media-handling ] || exit 1
f="$state/$3"
[ -f "$f" ] || exit 1
case "$1" in
  get) cat "$f" ;;
  set) echo "$4" > "$f" ;;
  *) exit 1 ;;
esac
)";

} // namespace

// Writes the script and makes it executable. It records the caller's PATH, falling back to
// "/usr/bin:/bin" when PATH is unset, sets the desktop to automount-open true and autorun-never
// false, and puts the script first on PATH. The script answers only the media-handling schema and
// only for keys with a state file, and fails on anything else.
FakeGsettings::FakeGsettings()
{
    std::filesystem::create_directories(m_dir.file("bin"));
    std::filesystem::create_directories(m_dir.file("state"));
    EXPECT_TRUE(testsupport::WriteFileBytes(m_dir.file("bin/gsettings"), kFakeGsettings));
    chmod(m_dir.file("bin/gsettings").c_str(), 0755);
    const char* path = std::getenv("PATH");
    m_oldPath = path != nullptr ? path : "/usr/bin:/bin";
    SetDesktop("true", "false");
    Use();
}

FakeGsettings::~FakeGsettings()
{
    // Restores the PATH that was recorded in the constructor, whatever Use or UseNone set since.
    setenv("PATH", m_oldPath.c_str(), 1);
}

void FakeGsettings::Use()
{
    // Prepends the script's folder to the recorded PATH, so other programs are still found after
    // the fake.
    setenv("PATH", (m_dir.file("bin") + ":" + m_oldPath).c_str(), 1);
}

void FakeGsettings::UseNone()
{
    // PATH then holds only the state folder, which contains no gsettings executable, so a lookup
    // of gsettings fails as if it were not installed.
    setenv("PATH", m_dir.file("state").c_str(), 1);
}

void FakeGsettings::SetDesktop(const std::string& automountOpen, const std::string& autorunNever)
{
    // Each value ends with a newline, like the files the script's echo writes; Desktop trims it
    // off again.
    EXPECT_TRUE(testsupport::WriteFileBytes(m_dir.file("state/automount-open"), automountOpen + "\n"));
    EXPECT_TRUE(testsupport::WriteFileBytes(m_dir.file("state/autorun-never"), autorunNever + "\n"));
}

void FakeGsettings::Hold()
{
    // While this file exists, each run of the script sleeps in 20 ms steps before it acts, so a
    // gsettings call stays pending until Release.
    EXPECT_TRUE(testsupport::WriteFileBytes(m_dir.file("hold"), ""));
}

void FakeGsettings::Release()
{
    std::filesystem::remove(m_dir.file("hold"));
}

std::string FakeGsettings::Desktop() const
{
    // Reads both state files, trimmed and joined by a space: right after construction this gives
    // "true false".
    auto value = [&](const char* key) {
        return QString::fromStdString(testsupport::ReadFileBytes(m_dir.file(std::string("state/") + key)))
            .trimmed()
            .toStdString();
    };
    return value("automount-open") + " " + value("autorun-never");
}

std::function<void(const QString&)> TrayRecorder::Function()
{
    // The function captures this, so the recorder must outlive every copy given out. The lock
    // guards the list against a concurrent call of Paths.
    return [this](const QString& path) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paths.push_back(path);
    };
}

std::vector<QString> TrayRecorder::Paths() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Returns a copy taken under the lock, so the caller can read it while more paths arrive.
    return m_paths;
}

void ProgramFixture::Configure(const std::function<void(CTarnwickConfiguration&)>& edit)
{
    configuration.loglevel = 0;
    configuration.suppressautorun = false;
    configuration.selectedindividualstudies = false;
    configuration.sendmode = 0;
    DcmStation station;
    station.SetAlias(QStringLiteral("ARCHIVE"));
    station.SetAeTitle("ARCHIVE");
    station.SetHost(QStringLiteral("127.0.0.1"));
    station.SetPort(11112);
    station.SetStorageScp(true);
    configuration.stationlist.GetStations() = {station};
    configuration.defaultdestination = QStringLiteral("ARCHIVE");
    if (edit)
        edit(configuration);
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.ConfigurationFile())).path()));
    ASSERT_TRUE(configuration.Save(QString::fromStdString(xdg.ConfigurationFile())));
}

int ProgramFixture::StateOf(int mediaId) const
{
    // Opens the database afresh on each call with default settings, so the state read is whatever
    // is committed on disk now.
    CTarnwickLanguage language;
    CTarnwickConfiguration defaults;
    TarnwickStatus status(&language, &defaults);
    sMediaInfo info;
    if (!status.Initialize(QString::fromStdString(xdg.DatabaseFile()), false, nullptr) ||
        !status.GetMediaInfo(mediaId, info, nullptr, nullptr))
        return -1;
    // The status of the media entry, or -1 when the database cannot be opened or has no entry for
    // mediaId.
    return info.status;
}

bool ProgramFixture::WaitForState(int mediaId, int state, int ms) const
{
    // Polls StateOf, with events processed between tries, until it matches or ms run out.
    return QTest::qWaitFor([&] { return StateOf(mediaId) == state; }, ms);
}

XDisplay::~XDisplay()
{
    // The window manager stops before the server it runs on; each gets 10 s to end on terminate
    // before it is killed.
    for (QProcess* process : {&m_manager, &m_server}) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(10000)) {
            process->kill();
            process->waitForFinished(10000);
        }
    }
}

bool XDisplay::Start(bool windowManager)
{
    // Xvfb names the free display it took on its output.
    m_server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                            QStringLiteral("1280x1024x24")});
    // The third test tells a server that named its display from one that exited without naming it,
    // since the wait also ends on exit.
    if (!m_server.waitForStarted(10000) ||
        !QTest::qWaitFor([&] { return m_server.canReadLine() || m_server.state() != QProcess::Running; }, 30000) ||
        !m_server.canReadLine()) {
        m_error = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(m_server.readAllStandardError());
        return false;
    }
    // Xvfb writes the display number as a line, so a line "99" gives ":99".
    m_display = QLatin1Char(':') + QString::fromLatin1(m_server.readLine()).trimmed();
    if (!windowManager)
        return true;
    m_manager.setProcessEnvironment(Environment());
    m_manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    // It manages the display once it names itself on the root window.
    const auto managing = [this] {
        QProcess look;
        look.setProcessEnvironment(Environment());
        look.start(QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")});
        return look.waitForFinished(10000) && look.readAllStandardOutput().contains("window id");
    };
    if (!m_manager.waitForStarted(10000) ||
        !QTest::qWaitFor([&] { return managing() || m_manager.state() != QProcess::Running; }, 30000) || !managing()) {
        m_error = QStringLiteral("openbox did not start: ") + QString::fromLocal8Bit(m_manager.readAllStandardError());
        return false;
    }
    return true;
}

QProcessEnvironment XDisplay::Environment() const
{
    // Based on the test's own environment; leak detection is switched off for the child processes.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("ASAN_OPTIONS"), QStringLiteral("detect_leaks=0"));
    return environment;
}

std::vector<LogLine> ProgramFixture::Lines(const QString& text) const
{
    // Every log line whose message starts with text, at any level, in file order.
    std::vector<LogLine> found;
    for (const LogLine& line : ReadLogLines(xdg.LogFile()))
        if (line.message.startsWith(text))
            found.push_back(line);
    return found;
}

MediaFixture::~MediaFixture()
{
    // The workers go before the model they report to.
    media.reset();
}

tarnwick::app::CMediaManager& MediaFixture::Start()
{
    using namespace tarnwick::app;
    // The order matters: logging starts before the manager exists, the classifier never reports a
    // real mount, and the folder hook is installed before any worker can ask. Both signal
    // connections are made before watching starts, so no early report is missed.
    const ProgramFiles files = PrepareProgramFiles();
    InstallLogAppenders(files.logFile, configuration);
    media = std::make_unique<CMediaManager>(&configuration, &language);
    media->SetMediumClassifier([](const tarnwick::MountEntry&) { return tarnwick::MediumKind::None; });
    media->SetOpenTray(trays.Function());
    folders = std::make_unique<FolderDialogHook>(media->DialogBroker());
    media->OpenDatabase(files.databaseFile);
    model.Init(configuration.statuscolumnlist, &language, &configuration, files.databaseFile, false);
    QObject::connect(media.get(), &CMediaManager::mediumAdded, &model, &StatusListModel::UpdateMedia);
    QObject::connect(media.get(), &CMediaManager::mediumChanged, &model, &StatusListModel::MarkChanged);
    media->StartWatching(files.baseFolder);
    return *media;
}

int MediaFixture::StartWaitingWorker()
{
    // Medium ids are taken as rising by one, so with last id 4 the new worker is expected as 5.
    // Success means the broker shows a dialog open for it, such as the held folder dialog.
    const int before = media->LastMediaId();
    media->HandleMedia(QString::fromStdString(medium.path()), true, true, false);
    const int mediaId = before + 1;
    EXPECT_EQ(media->LastMediaId(), mediaId);
    EXPECT_TRUE(QTest::qWaitFor([&] { return media->DialogBroker()->OpenDialog(mediaId) != nullptr; }, 20000));
    return mediaId;
}

bool MediaFixture::WaitForNoWorker()
{
    // Both counts must reach zero within 20 s: no worker running and no worker thread left.
    return QTest::qWaitFor([&] { return media->RunningWorkers() == 0 && media->WorkerThreads() == 0; }, 20000);
}

tarnwick::app::CTarnwick4Dlg& WindowFixture::Start()
{
    using namespace tarnwick::app;
    // The splash time, classifier, tray recorder and folder hook are set before Startup, so
    // nothing the window starts sees the real ones.
    window = std::make_unique<CTarnwick4Dlg>();
    window->SetMinimumSplashTime(0);
    window->Media().SetMediumClassifier([](const tarnwick::MountEntry&) { return tarnwick::MediumKind::None; });
    window->Media().SetOpenTray(trays.Function());
    folders = std::make_unique<FolderDialogHook>(window->Media().DialogBroker());
    window->Startup();
    return *window;
}

int WindowFixture::StartWaitingWorker()
{
    tarnwick::app::CMediaManager& media = window->Media();
    const int before = media.LastMediaId();
    media.HandleMedia(QString::fromStdString(medium.path()), true, true, false);
    const int mediaId = before + 1;
    EXPECT_EQ(media.LastMediaId(), mediaId);
    EXPECT_TRUE(QTest::qWaitFor([&] { return media.DialogBroker()->OpenDialog(mediaId) != nullptr; }, 20000));
    return mediaId;
}

bool WindowFixture::WaitForNoWorker()
{
    tarnwick::app::CMediaManager& media = window->Media();
    return QTest::qWaitFor([&] { return media.RunningWorkers() == 0 && media.WorkerThreads() == 0; }, 20000);
}

} // namespace apptest

namespace apptest {

// A tip that Qt::mightBeRichText calls plain, the empty one included, passes as it is. Rich text
// passes only as a single paragraph in the two forms checked, with no image, link, bold, italic or
// underline in any fragment; shown then gets its plain text.
bool ToolTipIsPlain(const QString& tip, QString* shown)
{
    if (!Qt::mightBeRichText(tip)) {
        if (shown != nullptr)
            *shown = tip;
        return true;
    }
    // What convertFromPlainText makes: one paragraph, the text escaped, line breaks as <br>.
    if (!tip.startsWith(QStringLiteral("<p style='white-space:pre'>")) && !tip.startsWith(QStringLiteral("<p>")))
        return false;
    QTextDocument document;
    document.setHtml(tip);
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment) {
            const QTextCharFormat format = fragment.fragment().charFormat();
            if (format.isImageFormat() || format.isAnchor() || format.fontWeight() != QFont::Normal
                || format.fontItalic() || format.fontUnderline())
                return false;
        }
    if (shown != nullptr)
        *shown = document.toPlainText();
    return true;
}

namespace {

// Checks the tool tip and What's This text of every cell, recursing into children. A cell whose
// display text contains outside is counted once, and its tool tip, if any, must show that text
// too.
void WalkPlain(const QAbstractItemModel& model, const QModelIndex& parent, const QString& outside, int* found)
{
    for (int row = 0; row < model.rowCount(parent); ++row)
        for (int column = 0; column < model.columnCount(parent); ++column) {
            const QModelIndex index = model.index(row, column, parent);
            for (const int role : {int(Qt::ToolTipRole), int(Qt::WhatsThisRole)}) {
                const QString tip = index.data(role).toString();
                QString shown;
                EXPECT_TRUE(ToolTipIsPlain(tip, &shown)) << "row " << row << " column " << column << ": " << tip.toStdString();
                const QString display = index.data(Qt::DisplayRole).toString();
                if (role == Qt::ToolTipRole && display.contains(outside)) {
                    ++*found;
                    if (!tip.isEmpty()) {
                        EXPECT_TRUE(shown.contains(outside)) << shown.toStdString();
                    }
                }
            }
            if (model.hasChildren(index))
                WalkPlain(model, index, outside, found);
        }
}

} // namespace

int ExpectPlainTexts(const QAbstractItemModel& model, const QString& outside)
{
    int found = 0;
    WalkPlain(model, {}, outside, &found);
    for (const Qt::Orientation orientation : {Qt::Horizontal, Qt::Vertical}) {
        // Header tool tips are checked for the top level only; they add nothing to the count.
        const int sections = orientation == Qt::Horizontal ? model.columnCount() : model.rowCount();
        for (int section = 0; section < sections; ++section)
            EXPECT_TRUE(ToolTipIsPlain(model.headerData(section, orientation, Qt::ToolTipRole).toString()));
    }
    return found;
}

// Each label showing outside must be plain text or automatic without rich-looking text. The tool
// tips of root and every descendant are checked as well. Returns how many labels showed outside.
int ExpectPlainLabels(const QWidget& root, const QString& outside)
{
    int found = 0;
    for (const QLabel* label : root.findChildren<QLabel*>()) {
        if (!label->text().contains(outside))
            continue;
        ++found;
        EXPECT_TRUE(label->textFormat() == Qt::PlainText
                    || (label->textFormat() == Qt::AutoText && !Qt::mightBeRichText(label->text())))
            << label->objectName().toStdString();
    }
    QList<const QWidget*> widgets{&root};
    for (const QWidget* child : root.findChildren<QWidget*>())
        widgets.push_back(child);
    for (const QWidget* widget : widgets)
        EXPECT_TRUE(ToolTipIsPlain(widget->toolTip())) << widget->objectName().toStdString();
    return found;
}

void TypeCharacters(QWidget* editor, const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is sent as one key event carrying both code units, so the editor
        // receives one character.
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, text.mid(i, 2), Qt::NoModifier);
            ++i;
        } else if (c.isSurrogate() || c.category() == QChar::Other_Control) {
            // Neither half of a character nor a control character comes from a key into a line
            // edit: both arrive by pasting.
            QGuiApplication::clipboard()->setText(QString(c));
            // This overwrites the clipboard with the single character before pasting it.
            QTest::keyClick(editor, Qt::Key_V, Qt::ControlModifier);
        } else {
            QTest::sendKeyEvent(QTest::Click, editor, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

void TypeIntoAnonymRow(tarnwick::app::CProcessPageAnonymization& page, int row, const QString& text)
{
    tarnwick::app::AnonymAttributeView* list = page.List();
    list->setFocus();
    list->setCurrentIndex(page.ListModel().index(row, 0));
    QTest::keyClick(list, Qt::Key_F2);
    // F2 moves focus to the row's line editor, so the focus widget is the editor if one opened.
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr) << "F2 opened no editor";
    // Selects the current text so that the typed text replaces it.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    TypeCharacters(editor, text);
    QTest::keyClick(editor, Qt::Key_Return);
    // The delegate commits a Return from the event loop.
    ASSERT_TRUE(QTest::qWaitFor([list] { return !list->IsEditing(); }));
}

} // namespace apptest
