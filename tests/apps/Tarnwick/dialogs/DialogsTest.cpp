// The folder and destination dialogs on the real widgets: a temporary folder tree, station lists
// with and without the storage flag, message boxes answered in advance, several dialogs open
// at once through open().
#include "common/ShownText.h"
#include "dialogs/BrowseFolderDlg.h"
#include "dialogs/ChooseDestinationDlg.h"
#include "dialogs/MessageBox.h"

#include "Controls/CFileTreeCtrl.h"
#include "Controls/FolderRootsModel.h"
#include "Dicom/Settings/DcmStationList.h"
#include "Language/TarnwickLanguage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <ostream>
#include <memory>
#include <vector>

using namespace tarnwick::app;

// Failures show paths as text.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

QPushButton* Button(QDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Shows a dialog the way the program does (open(), no nested loop) and waits until it is up.
void Open(QDialog& dialog)
{
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
}

// Clicks a widget through its window, as the window system delivers it: a window that a modal
// dialog blocks does not get the click.
void ClickThroughWindow(QWidget* widget)
{
    QWidget* top = widget->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, widget->mapTo(top, widget->rect().center()));
}

// Closes a question box that was left open, so a faulty dialog cannot hang the run; says
// whether it had to. Its timer ends with the object, so it never reaches a later test's window.
class LeftOpenGuard {
public:
    LeftOpenGuard()
    {
        m_timer.setSingleShot(true);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                m_leftOpen = true;
                modal->close();
            }
        });
        m_timer.start(10000);
    }
    bool LeftOpen() const { return m_leftOpen; }

private:
    QTimer m_timer;
    bool m_leftOpen = false;
};

// The finished(int) results a spy recorded.
std::vector<int> Results(const QSignalSpy& spy)
{
    std::vector<int> results;
    for (const QList<QVariant>& arguments : spy)
        results.push_back(arguments.at(0).toInt());
    return results;
}

// Answers every message box with the next of the given buttons and records what was asked.
class MessageBoxAnswers {
public:
    explicit MessageBoxAnswers(std::vector<QMessageBox::StandardButton> answers, std::function<void()> whileAsked = {})
        : m_answers(std::move(answers))
        , m_whileAsked(std::move(whileAsked))
    {
        m_previous = SetMessageBoxHook([this](QMessageBox::Icon icon, const QString& text) {
            asked.emplace_back(icon, text);
            if (m_whileAsked)
                m_whileAsked();
            if (m_next >= m_answers.size())
                return QMessageBox::NoButton;
            return m_answers[m_next++];
        });
    }
    ~MessageBoxAnswers() { SetMessageBoxHook(m_previous); }
    MessageBoxAnswers(const MessageBoxAnswers&) = delete;
    MessageBoxAnswers& operator=(const MessageBoxAnswers&) = delete;

    std::vector<std::pair<QMessageBox::Icon, QString>> asked;

private:
    std::vector<QMessageBox::StandardButton> m_answers;
    std::function<void()> m_whileAsked;
    std::size_t m_next = 0;
    MessageBoxHook m_previous;
};

// ---------------------------------------------------------------------------------------------
// The folder dialog

class BrowseFolderDlgTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_root = QString::fromStdString(m_temp.path());
        QDir dir(m_root);
        for (const char* folder : {"study/series 1", "study/series 2", "other"})
            ASSERT_TRUE(dir.mkpath(QString::fromLatin1(folder)));
        ASSERT_TRUE(testsupport::WriteFileBytes(m_temp.file("study/IM0001"), "x"));
        m_dialog = std::make_unique<CBrowseFolderDlg>(&m_language);
        m_tree = m_dialog->findChild<CFileTreeCtrl*>(QStringLiteral("folderTree"));
        ASSERT_NE(m_tree, nullptr);
        m_ok = Button(*m_dialog, "okButton");
        ASSERT_NE(m_ok, nullptr);
    }

    QString Path(const char* relative) const { return m_root + u'/' + QString::fromLatin1(relative); }

    // The item of a folder in whichever root shows it.
    QModelIndex IndexOf(const QString& path) const
    {
        FolderRootsModel* model = m_tree->GetModel();
        QModelIndex best;
        for (int root = 0; root < model->Roots().size(); ++root) {
            const QModelIndex index = model->IndexOfPath(root, path);
            if (index.isValid())
                best = index;
        }
        return best;
    }

    // Clicks a folder's row in the tree as the user would.
    void ClickFolder(const QString& path)
    {
        QModelIndex index;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            index = IndexOf(path);
            if (!index.isValid())
                return false;
            m_tree->scrollTo(index);
            return m_tree->visualRect(index).isValid();
        }));
        QTest::mouseClick(m_tree->viewport(), Qt::LeftButton, {}, m_tree->visualRect(index).center());
    }

    testsupport::TempDir m_temp;
    QString m_root;
    CTarnwickLanguage m_language;
    std::unique_ptr<CBrowseFolderDlg> m_dialog;
    CFileTreeCtrl* m_tree = nullptr;
    QPushButton* m_ok = nullptr;
};

TEST_F(BrowseFolderDlgTest, TakesItsTextsFromTheLanguageAndOpensAtTheStartFolder)
{
    m_dialog->SetSelectedFolder(Path("study"));
    Open(*m_dialog);

    EXPECT_EQ(m_dialog->windowTitle(), m_language.GetText(QStringLiteral("browsefolder_title")));
    EXPECT_EQ(m_ok->text(), m_language.GetText(QStringLiteral("ok_btn")));
    EXPECT_EQ(Button(*m_dialog, "cancelButton")->text(), m_language.GetText(QStringLiteral("cancel_btn")));
    EXPECT_EQ(m_dialog->findChild<QCheckBox*>(QStringLiteral("recursiveCheck"))->text(),
              m_language.GetText(QStringLiteral("browsefolder_recursivescan")));
    EXPECT_TRUE(m_language.GetText(QStringLiteral("browsefolder_title")).endsWith(u'*')); // the built-in text
    EXPECT_FALSE(m_dialog->windowIcon().isNull());

    // The standard roots, the start folder selected, its way and itself open.
    EXPECT_TRUE(m_tree->GetRoots().contains(QStringLiteral("/")));
    EXPECT_EQ(m_tree->GetSelectedPath(), Path("study"));
    const QModelIndex study = IndexOf(Path("study"));
    ASSERT_TRUE(study.isValid());
    EXPECT_TRUE(m_tree->isExpanded(study));
    EXPECT_TRUE(m_tree->isExpanded(study.parent()));
    EXPECT_TRUE(m_ok->isEnabled());
    // Folders only: the file in the start folder is not listed.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_tree->GetModel()->rowCount(study) == 2; }));

    // Resizable, never below its first size.
    EXPECT_EQ(m_dialog->minimumSize(), m_dialog->size());
    EXPECT_GT(m_dialog->maximumWidth(), m_dialog->width());
}

// The folders above the start folder arrive after it was selected: it stays in view.
TEST_F(BrowseFolderDlgTest, TheStartFolderStaysInViewWhileTheFoldersAboveItAreListed)
{
    // Enough neighbours before it to push it out of a dialog's height.
    QDir dir(m_root);
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(dir.mkpath(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0'))));
    m_dialog->SetSelectedFolder(Path("study"));
    Open(*m_dialog);
    const QModelIndex study = IndexOf(Path("study"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_tree->GetModel()->rowCount(study.parent()) == 62; }));
    const auto inView = [&] {
        return m_tree->viewport()->rect().contains(m_tree->visualRect(IndexOf(Path("study"))));
    };
    EXPECT_TRUE(QTest::qWaitFor(inView));
    EXPECT_EQ(m_tree->GetSelectedPath(), Path("study"));
}

// The tree's folders come in late (on a busy machine): what the user typed, or clicked, last is
// what OK takes, and the tree does not scroll under the pointer. The late listing is held back
// by not letting the event loop run, through which alone it reaches the tree.
TEST_F(BrowseFolderDlgTest, ALateTreeUpdateMovesNeitherTheTypedPathNorTheTree)
{
    QDir dir(m_root);
    // Folders below the chosen ones too: a tree scrolled to its end must move when a row above
    // goes (the scroll bar's end comes nearer), which a folder of another test going from the
    // temporary folder would do at any time.
    for (int i = 0; i < 60; ++i) {
        ASSERT_TRUE(dir.mkpath(QStringLiteral("a%1").arg(i, 2, 10, QLatin1Char('0'))));
        ASSERT_TRUE(dir.mkpath(QStringLiteral("z%1").arg(i, 2, 10, QLatin1Char('0'))));
    }
    m_dialog->SetSelectedFolder(Path("study"));
    Open(*m_dialog);
    auto* path = m_dialog->findChild<QLineEdit*>(QStringLiteral("folderPath"));
    ASSERT_NE(path, nullptr);
    // Opened with the old path selected: typing replaces it.
    EXPECT_TRUE(path->hasFocus());
    EXPECT_EQ(path->selectedText(), Path("study"));
    const QModelIndex parent = IndexOf(Path("study")).parent();
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_tree->GetModel()->rowCount(parent) == 122; }));
    QCoreApplication::processEvents();

    for (const bool clickFirst : {false, true}) {
        SCOPED_TRACE(clickFirst ? "clicked, then typed" : "typed");
        if (clickFirst)
            ClickFolder(Path("other"));
        const QString selected = m_tree->GetSelectedPath();
        const int scrolled = m_tree->verticalScrollBar()->value();
        // Held back: folders go and come above the selection, then the user types.
        const QString gone = QStringLiteral("a%1").arg(clickFirst ? 1 : 0, 2, 10, QLatin1Char('0'));
        ASSERT_TRUE(dir.rmdir(gone));
        ASSERT_TRUE(dir.mkpath(gone + QStringLiteral("-new")));
        path->setFocus();
        path->selectAll();
        QTest::keyClicks(path, Path("study/series 2"));
        // Let the late update in.
        ASSERT_TRUE(QTest::qWaitFor([&] { return IndexOf(Path(qPrintable(gone + QStringLiteral("-new")))).isValid()
                                                  && !IndexOf(Path(qPrintable(gone))).isValid(); }, 20000));
        QCoreApplication::processEvents();
        EXPECT_EQ(path->text(), Path("study/series 2"));
        EXPECT_EQ(m_tree->GetSelectedPath(), selected);
        EXPECT_EQ(m_tree->verticalScrollBar()->value(), scrolled);
    }
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_EQ(Results(finished), std::vector<int>{QDialog::Accepted});
    EXPECT_EQ(m_dialog->GetChosenFolder(), Path("study/series 2"));
}

// A click on the folder already chosen in the tree takes it again over a typed path.
TEST_F(BrowseFolderDlgTest, AClickOnTheChosenFolderTakesItOverATypedPath)
{
    m_dialog->SetSelectedFolder(Path("other"));
    Open(*m_dialog);
    auto* path = m_dialog->findChild<QLineEdit*>(QStringLiteral("folderPath"));
    QTest::keyClicks(path, Path("study"));
    EXPECT_EQ(path->text(), Path("study"));
    ClickFolder(Path("other"));
    EXPECT_EQ(path->text(), Path("other"));
    // The keys in the tree choose as well.
    m_tree->setFocus();
    QTest::keyClick(m_tree, Qt::Key_Up);
    EXPECT_NE(m_tree->GetSelectedPath(), Path("other"));
    EXPECT_EQ(path->text(), m_tree->GetSelectedPath());
}

TEST_F(BrowseFolderDlgTest, OkAnswersTheFolderClickedAndTheRecursiveBox)
{
    struct Case {
        bool initial;
        bool toggle;
    };
    for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
        SCOPED_TRACE(testing::Message() << "initial " << c.initial << " toggle " << c.toggle);
        CBrowseFolderDlg dialog(&m_language);
        m_tree = dialog.findChild<CFileTreeCtrl*>(QStringLiteral("folderTree"));
        dialog.SetSelectedFolder(Path("study"));
        dialog.SetRecursive(c.initial);
        Open(dialog);
        auto* box = dialog.findChild<QCheckBox*>(QStringLiteral("recursiveCheck"));
        EXPECT_EQ(box->isChecked(), c.initial);
        if (c.toggle)
            QTest::mouseClick(box, Qt::LeftButton);
        ClickFolder(Path("other"));
        EXPECT_EQ(m_tree->GetSelectedPath(), Path("other"));

        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(Button(dialog, "okButton"), Qt::LeftButton);
        EXPECT_EQ(Results(finished), std::vector<int>{QDialog::Accepted});
        EXPECT_EQ(dialog.GetChosenFolder(), Path("other"));
        EXPECT_EQ(dialog.GetRecursive(), c.initial != c.toggle);
    }
}

TEST_F(BrowseFolderDlgTest, CancelKeepsTheRecursiveFlagAndChoosesNothing)
{
    m_dialog->SetSelectedFolder(Path("study"));
    m_dialog->SetRecursive(false);
    Open(*m_dialog);
    QTest::mouseClick(m_dialog->findChild<QCheckBox*>(QStringLiteral("recursiveCheck")), Qt::LeftButton);
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    QTest::mouseClick(Button(*m_dialog, "cancelButton"), Qt::LeftButton);
    EXPECT_EQ(Results(finished), std::vector<int>{QDialog::Rejected});
    EXPECT_FALSE(m_dialog->GetRecursive());
    EXPECT_TRUE(m_dialog->GetChosenFolder().isEmpty());
}

// Without a selected folder OK cannot be pressed, and accept() does not end the dialog.
TEST_F(BrowseFolderDlgTest, OkIsDisabledWithoutAFolder)
{
    struct Case {
        const char* what;
        const char* root;     // relative to the temporary folder; nullptr: standard roots
        const char* select;   // nullptr: none
    };
    for (const Case c : {Case{"nothing to select", nullptr, nullptr},
                         Case{"start folder outside the root", "study", "other"}}) {
        SCOPED_TRACE(c.what);
        CBrowseFolderDlg dialog(&m_language);
        m_tree = dialog.findChild<CFileTreeCtrl*>(QStringLiteral("folderTree"));
        if (c.root)
            dialog.SetRootFolder(Path(c.root));
        if (c.select)
            dialog.SetSelectedFolder(Path(c.select));
        Open(dialog);
        QPushButton* ok = Button(dialog, "okButton");
        EXPECT_TRUE(m_tree->GetSelectedPath().isEmpty());
        EXPECT_FALSE(ok->isEnabled());

        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(ok, Qt::LeftButton);
        dialog.accept();
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.GetChosenFolder().isEmpty());

        // Choosing a folder enables it.
        ClickFolder(c.root ? Path("study/series 1") : Path("other"));
        EXPECT_TRUE(ok->isEnabled());
        QTest::mouseClick(ok, Qt::LeftButton);
        EXPECT_EQ(Results(finished), std::vector<int>{QDialog::Accepted});
    }
}

// A start folder that is gone: the standard roots, its nearest existing parent selected.
TEST_F(BrowseFolderDlgTest, AVanishedStartFolderSelectsItsNearestExistingParent)
{
    for (const char* gone : {"removed", "removed/deeper/still"}) {
        SCOPED_TRACE(gone);
        CBrowseFolderDlg dialog(&m_language);
        m_tree = dialog.findChild<CFileTreeCtrl*>(QStringLiteral("folderTree"));
        dialog.SetSelectedFolder(Path("study") + u'/' + QString::fromLatin1(gone));
        Open(dialog);
        EXPECT_TRUE(m_tree->GetRoots().contains(QDir::cleanPath(QDir::homePath())));
        EXPECT_TRUE(m_tree->GetRoots().contains(QStringLiteral("/")));
        EXPECT_EQ(m_tree->GetSelectedPath(), Path("study"));
        QSignalSpy finished(&dialog, &QDialog::finished);
        QTest::mouseClick(Button(dialog, "okButton"), Qt::LeftButton);
        EXPECT_EQ(Results(finished), std::vector<int>{QDialog::Accepted});
        EXPECT_EQ(dialog.GetChosenFolder(), Path("study"));
    }
}

// The selected folder is removed while the dialog is open: OK does not answer it.
TEST_F(BrowseFolderDlgTest, AFolderRemovedAfterItWasSelectedIsNotAnswered)
{
    m_dialog->SetSelectedFolder(Path("study/series 2"));
    Open(*m_dialog);
    ASSERT_EQ(m_tree->GetSelectedPath(), Path("study/series 2"));
    ASSERT_TRUE(QDir(Path("study/series 2")).removeRecursively());
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    m_dialog->accept();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(m_dialog->GetChosenFolder().isEmpty());
    EXPECT_FALSE(m_ok->isEnabled());
}

// Enter takes the selected folder (the desktop's file manager is never opened), and a path can
// be typed; below a set root only what lies in it.
TEST_F(BrowseFolderDlgTest, EnterConfirmsAndAPathCanBeTyped)
{
    QStringList opened;
    m_tree->SetOpener([&](const QString& path) {
        opened << path;
        return true;
    });
    m_dialog->SetSelectedFolder(Path("study"));
    Open(*m_dialog);
    auto* path = m_dialog->findChild<QLineEdit*>(QStringLiteral("folderPath"));
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->text(), Path("study"));
    ClickFolder(Path("other"));
    EXPECT_EQ(path->text(), Path("other"));
    QSignalSpy finished(m_dialog.get(), &QDialog::finished);
    m_tree->setFocus();
    QTest::keyClick(m_tree, Qt::Key_Return);
    EXPECT_TRUE(opened.isEmpty());
    EXPECT_EQ(Results(finished), std::vector<int>{QDialog::Accepted});
    EXPECT_EQ(m_dialog->GetChosenFolder(), Path("other"));

    struct Case {
        QString root;
        QString typed;
        QString chosen; // empty: OK stays disabled
    };
    for (const Case& c : {Case{QString(), Path("study") + QStringLiteral("/../other/"), Path("other")},
                          Case{QString(), Path("missing"), QString()},
                          Case{QString(), QStringLiteral("relative/path"), QString()},
                          Case{Path("study"), Path("other"), QString()},
                          Case{Path("study"), Path("study"), Path("study")}}) {
        SCOPED_TRACE(c.typed.toStdString());
        CBrowseFolderDlg dialog(&m_language);
        if (!c.root.isEmpty())
            dialog.SetRootFolder(c.root);
        Open(dialog);
        auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("folderPath"));
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, c.typed);
        EXPECT_EQ(Button(dialog, "okButton")->isEnabled(), !c.chosen.isEmpty());
        QSignalSpy done(&dialog, &QDialog::finished);
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_EQ(done.count(), c.chosen.isEmpty() ? 0 : 1);
        EXPECT_EQ(dialog.GetChosenFolder(), c.chosen);
        dialog.done(QDialog::Rejected);
    }
}

TEST(CanConfirmFolder, OnlyAnExistingFolder)
{
    testsupport::TempDir temp;
    ASSERT_TRUE(testsupport::WriteFileBytes(temp.file("file"), "x"));
    EXPECT_TRUE(CanConfirmFolder(QString::fromStdString(temp.path())));
    EXPECT_FALSE(CanConfirmFolder(QString()));
    EXPECT_FALSE(CanConfirmFolder(QString::fromStdString(temp.file("file"))));
    EXPECT_FALSE(CanConfirmFolder(QString::fromStdString(temp.file("missing"))));
    EXPECT_FALSE(CanConfirmFolder(QStringLiteral("relative")));
}

// ---------------------------------------------------------------------------------------------
// The destination dialog

DcmStation Station(const QString& alias, const char* aeTitle, bool storage)
{
    DcmStation station;
    station.SetAlias(alias);
    station.SetAeTitle(aeTitle);
    station.SetHost(QStringLiteral("127.0.0.1"));
    station.SetStorageScp(storage);
    return station;
}

class ChooseDestinationDlgTest : public testing::Test {
protected:
    void SetUp() override
    {
        // As the configuration file gives them: in its order, and not deduplicated.
        for (const DcmStation& station : {
                 Station(QStringLiteral("beta"), "BETA", true),
                 Station(QStringLiteral("Query only"), "QR", false),
                 Station(QStringLiteral("Zulu"), "ZULU", true),
                 Station(QStringLiteral("\u00c4rzte"), "AERZTE", true),
                 Station(QStringLiteral("Alpha"), "ALPHA", true),
                 Station(QStringLiteral("alpha2"), "ALPHA2", true),
                 Station(QStringLiteral("%s %n <b>x</b>"), "FORMAT", true),
             })
            m_stations.stations.push_back(station);
    }

    std::unique_ptr<CChooseDestinationDlg> MakeDialog()
    {
        auto dialog = std::make_unique<CChooseDestinationDlg>(&m_language);
        dialog->SetStationList(&m_stations);
        return dialog;
    }

    static QStringList Items(QComboBox* combo)
    {
        QStringList items;
        for (int i = 0; i < combo->count(); ++i)
            items << combo->itemText(i);
        return items;
    }

    // Chooses an entry with the keyboard, as the user would.
    static void ChooseWithKeys(QComboBox* combo, const QString& alias)
    {
        combo->setFocus();
        for (int i = 0; i <= combo->count() && combo->currentText() != alias; ++i)
            QTest::keyClick(combo, Qt::Key_Down);
        ASSERT_EQ(combo->currentText(), alias);
    }

    CTarnwickLanguage m_language;
    DcmStationList m_stations;
};

TEST_F(ChooseDestinationDlgTest, OffersOnlyStorageStationsSortedAsASortedListSortsThem)
{
    const std::vector<DestinationChoice> choices = DestinationChoices(&m_stations);
    QStringList aliases;
    for (const DestinationChoice& choice : choices) {
        aliases << choice.alias;
        EXPECT_EQ(m_stations.stations.at(choice.index).GetAlias(), choice.alias);
    }
    // Case and accents do not split the letters: not the order of the bytes.
    const QStringList letters = {QStringLiteral("Alpha"), QStringLiteral("alpha2"), QStringLiteral("\u00c4rzte"),
                                 QStringLiteral("beta"), QStringLiteral("Zulu")};
    QStringList named = aliases;
    named.removeAll(QStringLiteral("%s %n <b>x</b>"));
    EXPECT_EQ(named, letters);
    EXPECT_EQ(aliases.size(), 6);
    EXPECT_FALSE(aliases.contains(QStringLiteral("Query only")));
    EXPECT_TRUE(DestinationChoices(nullptr).empty());

    auto dialog = MakeDialog();
    Open(*dialog);
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("destinationCombo"));
    ASSERT_NE(combo, nullptr);
    // The same entries, aliases shown as they stand (no format, no markup).
    EXPECT_EQ(Items(combo), aliases);
    EXPECT_EQ(dialog->windowTitle(), m_language.GetText(QStringLiteral("choosedestination_title")));
    EXPECT_EQ(Button(*dialog, "okButton")->text(), m_language.GetText(QStringLiteral("ok_btn")));
    ASSERT_NE(Button(*dialog, "cancelButton"), nullptr);
    EXPECT_EQ(Button(*dialog, "cancelButton")->text(), m_language.GetText(QStringLiteral("cancel_btn")));
    EXPECT_FALSE(dialog->windowIcon().isNull());
    EXPECT_EQ(dialog->minimumSize(), dialog->size());
    EXPECT_GT(dialog->maximumWidth(), dialog->width());
}

TEST_F(ChooseDestinationDlgTest, OkIsEnabledOnlyWithASelectionAndAnswersTheChosenStation)
{
    auto dialog = MakeDialog();
    Open(*dialog);
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("destinationCombo"));
    QPushButton* ok = Button(*dialog, "okButton");
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_FALSE(ok->isEnabled());
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QTest::mouseClick(ok, Qt::LeftButton);
    dialog->accept();
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dialog->GetChosenStation().GetAlias().isEmpty());

    ChooseWithKeys(combo, QStringLiteral("beta"));
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(Results(finished), std::vector<int>{QDialog::Accepted});
    EXPECT_EQ(dialog->GetChosenStation(), m_stations.stations.at(0));
}

TEST_F(ChooseDestinationDlgTest, WithoutAListNothingIsOfferedAndOkStaysDisabled)
{
    CChooseDestinationDlg dialog(&m_language);
    dialog.SetStationList(nullptr);
    Open(dialog);
    EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("destinationCombo"))->count(), 0);
    EXPECT_FALSE(Button(dialog, "okButton")->isEnabled());
    EXPECT_FALSE(CanConfirmDestination(nullptr, 0));
    EXPECT_TRUE(CanConfirmDestination(&m_stations, 0));
    EXPECT_FALSE(CanConfirmDestination(&m_stations, -1));
}

// Two stations under one alias (a hand-edited configuration): the entry chosen is the station sent to.
TEST_F(ChooseDestinationDlgTest, OfTwoStationsWithOneAliasTheChosenOneIsAnswered)
{
    m_stations.stations.push_back(Station(QStringLiteral("beta"), "BETA_TWO", true));
    auto dialog = MakeDialog();
    Open(*dialog);
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("destinationCombo"));
    const int second = combo->findText(QStringLiteral("beta")) + 1;
    ASSERT_EQ(combo->itemText(second), QStringLiteral("beta"));
    combo->setFocus();
    while (combo->currentIndex() < second)
        QTest::keyClick(combo, Qt::Key_Down);
    QTest::mouseClick(Button(*dialog, "okButton"), Qt::LeftButton);
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    EXPECT_STREQ(dialog->GetChosenStation().GetAeTitle(), "BETA_TWO");
}

// A station that left the list while the dialog was open is not answered; the dialog stays.
TEST_F(ChooseDestinationDlgTest, AStationNoLongerInTheListKeepsTheDialogOpen)
{
    auto dialog = MakeDialog();
    Open(*dialog);
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("destinationCombo"));
    ChooseWithKeys(combo, QStringLiteral("Zulu"));
    m_stations.stations.erase(m_stations.stations.begin() + 2);
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    QTest::mouseClick(Button(*dialog, "okButton"), Qt::LeftButton);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(dialog->GetChosenStation().GetAlias().isEmpty());
}

// Escape and the close box ask first; only Yes ends the dialog, as cancelled.
TEST_F(ChooseDestinationDlgTest, EscapeOrCloseAsksAndOnlyYesCancels)
{
    enum class Way { Escape, CloseBox, CancelButton };
    struct Case {
        const char* what;
        Way way;
    };
    for (const Case c : {Case{"Escape", Way::Escape}, Case{"close box", Way::CloseBox}, Case{"Cancel", Way::CancelButton}}) {
        SCOPED_TRACE(c.what);
        auto dialog = MakeDialog();
        Open(*dialog);
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("destinationCombo"));
        ChooseWithKeys(combo, QStringLiteral("Alpha"));
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        MessageBoxAnswers answers({QMessageBox::No, QMessageBox::Yes});
        auto leave = [&] {
            if (c.way == Way::Escape)
                QTest::keyClick(combo, Qt::Key_Escape);
            else if (c.way == Way::CloseBox)
                dialog->close();
            else
                QTest::mouseClick(Button(*dialog, "cancelButton"), Qt::LeftButton);
        };

        leave();
        ASSERT_EQ(answers.asked.size(), 1u);
        EXPECT_EQ(answers.asked[0].first, QMessageBox::Question);
        EXPECT_EQ(answers.asked[0].second, m_language.GetText(QStringLiteral("choosedestination_question_cancel")));
        EXPECT_EQ(finished.count(), 0);
        EXPECT_TRUE(dialog->isVisible());

        leave();
        EXPECT_EQ(answers.asked.size(), 2u);
        EXPECT_EQ(Results(finished), std::vector<int>{QDialog::Rejected});
        EXPECT_FALSE(dialog->isVisible());
        EXPECT_TRUE(dialog->GetChosenStation().GetAlias().isEmpty());
    }
}

// The user sees which medium asks: its number and its patients, as plain text, never as markup
// or as a format.
TEST_F(ChooseDestinationDlgTest, NamesTheMediumItAsksFor)
{
    auto dialog = MakeDialog();
    dialog->SetMedium(17, {QStringLiteral("DOE^JOHN"), QStringLiteral("<img src=/dev/zero>%1")});
    Open(*dialog);
    auto* label = dialog->findChild<QLabel*>(QStringLiteral("mediumLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->isVisible());
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
    // Neither the line nor the list is squeezed.
    auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("destinationCombo"));
    EXPECT_GE(combo->height(), combo->sizeHint().height());
    EXPECT_GE(label->height(), label->sizeHint().height());
    EXPECT_EQ(label->text(), QStringLiteral("Media 17: DOE^JOHN; <img src=/dev/zero>%1*"));
    EXPECT_EQ(Button(*dialog, "cancelButton")->text(), m_language.GetText(QStringLiteral("cancel_btn")));

    const QString format = QStringLiteral("Media %1: %2");
    EXPECT_EQ(DescribeMedium(format, 3, {}), QStringLiteral("Media 3: "));
    EXPECT_EQ(DescribeMedium(format, 3, {QString(), QStringLiteral("A")}), QStringLiteral("Media 3: ?; A"));
    EXPECT_EQ(DescribeMedium(format, 3, {"A", "B", "C", "D", "E"}), QStringLiteral("Media 3: A; B; C (+2)"));
}

// The program ends the dialog (a stopped medium): reject() or done() never ask, and a question
// open at that moment is moot: the dialog ends once, as cancelled, whatever the answer.
TEST_F(ChooseDestinationDlgTest, EndingTheDialogFromTheProgramNeverAsks)
{
    for (const bool viaReject : {true, false}) {
        SCOPED_TRACE(viaReject ? "reject()" : "done()");
        auto dialog = MakeDialog();
        Open(*dialog);
        QSignalSpy finished(dialog.get(), &QDialog::finished);
        MessageBoxAnswers answers({QMessageBox::Yes});
        viaReject ? dialog->reject() : dialog->done(QDialog::Rejected);
        EXPECT_TRUE(answers.asked.empty());
        EXPECT_EQ(Results(finished), std::vector<int>{QDialog::Rejected});
        EXPECT_FALSE(dialog->isVisible());
    }

    auto dialog = MakeDialog();
    Open(*dialog);
    QSignalSpy finished(dialog.get(), &QDialog::finished);
    MessageBoxAnswers answers({QMessageBox::Yes}, [&] {
        dialog->reject();
        EXPECT_EQ(finished.count(), 1);
    });
    QTest::keyClick(dialog.get(), Qt::Key_Escape);
    EXPECT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(Results(finished), std::vector<int>{QDialog::Rejected});
    EXPECT_FALSE(dialog->isVisible());
}

// The real question box runs a loop of its own: a stop arriving meanwhile closes the box, and the
// dialog may even be deleted (as the broker does) before the box's loop has returned.
TEST_F(ChooseDestinationDlgTest, AStopWhileTheRealQuestionIsShownClosesItAndMayDeleteTheDialog)
{
    QPointer<CChooseDestinationDlg> dialog = new CChooseDestinationDlg(&m_language);
    dialog->SetStationList(&m_stations);
    Open(*dialog);
    QSignalSpy finished(dialog.data(), &QDialog::finished);
    QString shown;
    const QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        shown = box->text();
        dialog->reject();
        dialog->deleteLater();
    });
    const LeftOpenGuard guard;
    QTest::keyClick(dialog.data(), Qt::Key_Escape);
    EXPECT_FALSE(guard.LeftOpen());
    EXPECT_EQ(shown, m_language.GetText(QStringLiteral("choosedestination_question_cancel")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dialog.isNull(); }));
    EXPECT_EQ(Results(finished), std::vector<int>{QDialog::Rejected});
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// The real question box of one medium leaves the other media's dialogs usable.
TEST_F(ChooseDestinationDlgTest, TheRealQuestionBlocksOnlyItsOwnDialog)
{
    auto asking = MakeDialog();
    auto other = MakeDialog();
    Open(*asking);
    Open(*other);
    QSignalSpy askingFinished(asking.get(), &QDialog::finished);
    QSignalSpy otherFinished(other.get(), &QDialog::finished);
    const QObject scope;
    QTimer::singleShot(0, &scope, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->windowModality(), Qt::WindowModal);
        auto* combo = other->findChild<QComboBox*>(QStringLiteral("destinationCombo"));
        ChooseWithKeys(combo, QStringLiteral("Alpha"));
        ClickThroughWindow(Button(*other, "okButton"));
        EXPECT_EQ(Results(otherFinished), std::vector<int>{QDialog::Accepted});
        // The asking dialog itself is blocked by its question.
        ClickThroughWindow(asking->findChild<QComboBox*>(QStringLiteral("destinationCombo")));
        EXPECT_EQ(asking->findChild<QComboBox*>(QStringLiteral("destinationCombo"))->currentIndex(), -1);
        box->button(QMessageBox::No)->click();
    });
    const LeftOpenGuard guard;
    QTest::keyClick(asking.get(), Qt::Key_Escape);
    EXPECT_FALSE(guard.LeftOpen());
    EXPECT_EQ(other->GetChosenStation().GetAlias(), QStringLiteral("Alpha"));
    // No: the asking dialog stays.
    EXPECT_EQ(askingFinished.count(), 0);
    EXPECT_TRUE(asking->isVisible());
}

// ---------------------------------------------------------------------------------------------
// Several media wait for the user at once: each dialog through open(), none blocking another.

TEST(DialogsTogether, SeveralDialogsOpenAtOnceAnswerEachThroughFinished)
{
    testsupport::TempDir temp;
    const QString root = QString::fromStdString(temp.path());
    ASSERT_TRUE(QDir(root).mkpath(QStringLiteral("usb/DICOM")));
    CTarnwickLanguage language;
    DcmStationList stations;
    stations.stations.push_back(Station(QStringLiteral("PACS"), "PACS", true));
    stations.stations.push_back(Station(QStringLiteral("Archive"), "ARCHIVE", true));

    CBrowseFolderDlg folder(&language);
    folder.SetSelectedFolder(root + QStringLiteral("/usb/DICOM"));
    CChooseDestinationDlg first(&language);
    first.SetStationList(&stations);
    CChooseDestinationDlg second(&language);
    second.SetStationList(&stations);
    QSignalSpy folderFinished(&folder, &QDialog::finished);
    QSignalSpy firstFinished(&first, &QDialog::finished);
    QSignalSpy secondFinished(&second, &QDialog::finished);
    Open(folder);
    Open(first);
    Open(second);

    // The last one opened does not keep the others from being answered.
    auto* firstCombo = first.findChild<QComboBox*>(QStringLiteral("destinationCombo"));
    firstCombo->setFocus();
    QTest::keyClick(firstCombo, Qt::Key_Down);
    ClickThroughWindow(Button(first, "okButton"));
    ClickThroughWindow(Button(folder, "okButton"));
    EXPECT_EQ(Results(firstFinished), std::vector<int>{QDialog::Accepted});
    EXPECT_EQ(first.GetChosenStation().GetAlias(), QStringLiteral("Archive"));
    EXPECT_EQ(Results(folderFinished), std::vector<int>{QDialog::Accepted});
    EXPECT_EQ(folder.GetChosenFolder(), root + QStringLiteral("/usb/DICOM"));
    EXPECT_TRUE(second.isVisible());
    EXPECT_EQ(secondFinished.count(), 0);

    second.done(QDialog::Rejected);
    EXPECT_EQ(Results(secondFinished), std::vector<int>{QDialog::Rejected});
}

} // namespace
