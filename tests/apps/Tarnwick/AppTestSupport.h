#pragma once
// Helpers of the program's tests: a temporary XDG data home per test, the program's log lines,
// a status database holding media in given states, the answering of message boxes and folder
// dialogs, a gsettings of the test's own, and the fixtures that start the media handling alone
// or the whole main window.
#include "TestSupport.h"
#include "dialogs/MessageBox.h"
#include "mainwindow/StatusListModel.h"
#include "mainwindow/Tarnwick4Dlg.h"
#include "media/MediaManager.h"
#include "media/WorkerDialogBroker.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QMessageBox>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tarnwick::app {
class CProcessPageAnonymization;
}

namespace apptest {

// Points XDG_DATA_HOME (and XDG_RUNTIME_DIR) at a fresh temporary folder for the object's life,
// keeps gsettings from writing the desktop's settings, and removes the log appenders the
// program installed before the folder goes.
class TempXdg {
public:
    TempXdg();
    ~TempXdg();
    TempXdg(const TempXdg&) = delete;
    TempXdg& operator=(const TempXdg&) = delete;

    std::string Base() const { return m_dir.path() + "/Tarnwick"; }
    std::string ConfigurationFile() const { return Base() + "/conf/tarnwick.xml"; }
    std::string DatabaseFile() const { return Base() + "/database/tarnwick.db"; }
    std::string LogFile() const { return Base() + "/log/tarnwick.log"; }
    const std::string& Path() const { return m_dir.path(); }

private:
    testsupport::TempDir m_dir;
    QByteArray m_oldData;
    QByteArray m_oldRuntime;
    QByteArray m_oldGsettings;
};

struct LogLine {
    QString level;   // "INFO", "WARN" ...
    QString message;
};
// The lines of a log file written with the program's layout.
std::vector<LogLine> ReadLogLines(const std::string& path);

// Runs one SQL statement on a database file; empty or the error.
std::string ExecSql(const std::string& path, const std::string& sql);

// A stand-in for the folder dialog, opened with open() as the broker's openers do: accepted, it
// answers folder (not recursive); anything else rejects. Deleted by its caller.
QDialog* OpenFolderAnswerDialog(const tarnwick::app::WorkerDialogBroker::AnswerFunction& answer, const QString& folder);

// Answers the program's message boxes instead of showing them, for the object's life: the next
// answers set (in order), then the standing answer; keeps what was asked. whileAsked runs inside
// each box, as the user's time would.
class MessageBoxAnswerer {
public:
    explicit MessageBoxAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok, std::function<void()> whileAsked = {});
    ~MessageBoxAnswerer();
    MessageBoxAnswerer(const MessageBoxAnswerer&) = delete;
    MessageBoxAnswerer& operator=(const MessageBoxAnswerer&) = delete;

    void SetNextAnswer(QMessageBox::StandardButton answer) { m_next.push_back(answer); }
    void SetAnswer(QMessageBox::StandardButton answer) { m_answer = answer; }
    const std::vector<std::pair<QMessageBox::Icon, QString>>& Asked() const { return m_asked; }

private:
    QMessageBox::StandardButton m_answer;
    std::function<void()> m_whileAsked;
    std::deque<QMessageBox::StandardButton> m_next;
    std::vector<std::pair<QMessageBox::Icon, QString>> m_asked;
    tarnwick::app::MessageBoxHook m_previous;
};

// Answers the folder dialogs the workers ask for through a broker: each request takes the next
// answer set (a folder, accepted and not recursive, or a cancel); without one the dialog stays
// open (object name "heldFolderDialog") until a stop or the exit closes it.
class FolderDialogHook {
public:
    explicit FolderDialogHook(tarnwick::app::WorkerDialogBroker* broker);
    void SetNextFolder(const QString& folder);
    void SetNextCancel();

private:
    struct Answer {
        bool accept = false;
        QString folder;
    };
    std::shared_ptr<std::deque<Answer>> m_next = std::make_shared<std::deque<Answer>>();
};

// A gsettings of the test's own, first on PATH for the object's life, that keeps the desktop's
// two media-handling keys in files; or none at all (UseNone).
class FakeGsettings {
public:
    FakeGsettings();
    ~FakeGsettings();
    FakeGsettings(const FakeGsettings&) = delete;
    FakeGsettings& operator=(const FakeGsettings&) = delete;

    void Use();
    void UseNone();
    void SetDesktop(const std::string& automountOpen, const std::string& autorunNever);
    // While held, every call of the tool waits (as a busy desktop's would) until Release.
    void Hold();
    void Release();
    // "automount-open autorun-never" as the desktop holds them.
    std::string Desktop() const;

private:
    testsupport::TempDir m_dir;
    std::string m_oldPath;
};

// The trays a program opened, from any thread.
class TrayRecorder {
public:
    std::function<void(const QString&)> Function();
    std::vector<QString> Paths() const;

private:
    mutable std::mutex m_mutex;
    std::vector<QString> m_paths;
};

// Whether a tool tip (or a What's This text) shows its text as it is. Qt reads a tip that
// might be rich text as markup: such a tip must then be escaped plain text (as
// Qt::convertFromPlainText makes it), whose document holds no image, no link and no other
// formatting; shown gets what the user would read.
bool ToolTipIsPlain(const QString& tip, QString* shown = nullptr);

// Walks every index of a model (children included) and every role a view shows as text, and the
// headers: every tool tip is plain (ToolTipIsPlain), and an index whose display text holds
// outside shows it in its tool tip too, literally. Returns how many indexes showed outside,
// so a caller can make sure the walk met it.
int ExpectPlainTexts(const QAbstractItemModel& model, const QString& outside);

// Every label below root that holds outside shows it as plain text, and every tool tip of a
// widget there is plain (ToolTipIsPlain). Returns how many labels showed outside.
int ExpectPlainLabels(const QWidget& root, const QString& outside);

// What every test of the running program starts from: a data home of its own, a medium folder,
// settings written to the configuration file (everything logged, no desktop setting touched, no
// wizard, one station), the database and the log to look into.
class ProgramFixture : public testing::Test {
protected:
    void Configure(const std::function<void(CTarnwickConfiguration&)>& edit = {});
    // A medium's state as the database holds it; -1 when it has no row.
    int StateOf(int mediaId) const;
    bool WaitForState(int mediaId, int state, int ms = 20000) const;
    // The log lines whose message starts with text.
    std::vector<LogLine> Lines(const QString& text) const;

    TempXdg xdg;
    testsupport::TempDir medium;
    CTarnwickConfiguration configuration;
    TrayRecorder trays;
};

// The media handling alone, as the program starts it, without a window: files, log, database,
// watching (no mount counts as a medium; trays recorded), and a status list model fed by it.
class MediaFixture : public ProgramFixture {
protected:
    ~MediaFixture() override;
    tarnwick::app::CMediaManager& Start();
    // Starts a USB medium whose worker waits in its folder dialog (held open); its media id.
    int StartWaitingWorker();
    bool WaitForNoWorker();

    CTarnwickLanguage language;
    tarnwick::app::StatusListModel model;
    QAbstractItemModelTester modelTester{&model, QAbstractItemModelTester::FailureReportingMode::Fatal};
    std::unique_ptr<tarnwick::app::CMediaManager> media;
    std::unique_ptr<FolderDialogHook> folders;
};

// The whole main window, started as the program starts it (no splash wait), with the same
// replacements as MediaFixture.
class WindowFixture : public ProgramFixture {
protected:
    tarnwick::app::CTarnwick4Dlg& Start();
    int StartWaitingWorker();
    bool WaitForNoWorker();

    std::unique_ptr<tarnwick::app::CTarnwick4Dlg> window;
    std::unique_ptr<FolderDialogHook> folders;
};

// An X display of the test's own (Xvfb on a free display number), with a window manager
// (openbox) managing it when asked, for the tests that drive the program as a user does on a
// desktop. Stopped when the object goes.
class XDisplay {
public:
    XDisplay() = default;
    ~XDisplay();
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // False, with Error() saying why, when the display or its window manager did not come up.
    bool Start(bool windowManager);
    const QString& Error() const { return m_error; }
    // The environment of a program shown there: the display, the X platform and no leak check
    // (the X platform's own libraries keep a few blocks to the end; those are not the program's).
    QProcessEnvironment Environment() const;

private:
    QProcess m_server;
    QProcess m_manager;
    QString m_display;
    QString m_error;
};

// Types text into editor as a user does: each character one key press (a surrogate pair as
// one); half of a character, which no key gives, pasted as a broken paste leaves it, and a
// control character (tab, line break, escape) pasted as text copied from elsewhere brings it.
void TypeCharacters(QWidget* editor, const QString& text);

// Types a new value into a row of the anonymisation page as a user does: the row, F2, the text
// (TypeCharacters), Enter; returns once the list left its edit.
void TypeIntoAnonymRow(tarnwick::app::CProcessPageAnonymization& page, int row, const QString& text);

} // namespace apptest
