// The main window's options command: the sheet opens over the window, what its pages write on OK
// becomes the program's configuration (saved, applied to the shown window without hiding it)
// while what the window and a wizard changed meanwhile stays, a second command while the sheet is
// open brings the same sheet forward, and a database reset sets the status list up again at the
// next OK even after a Cancel.
#include "AppTestSupport.h"

#include "mainwindow/StatusListCtrl.h"
#include "options/OptionsCommand.h"
#include "options/OptionsSheet.h"

#include "Dicom/Status/TarnwickStatus.h"
#include "Tools/TarnwickMessages.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <QWindow>

using namespace tarnwick::app;

namespace {

// A fixture with nothing of its own: Configure, Start, xdg, window and the message-box answerer
// all come from apptest::WindowFixture and its support header.
class MainWindowOptionsTest : public apptest::WindowFixture {};

} // namespace

TEST_F(MainWindowOptionsTest, OkAppliesToTheShownWindowAndSavesTheFile)
{
    // Stay-on-top starts off, so ticking it on the sheet is a real change and the
    // WindowStaysOnTopHint checked below can only have come from OK.
    Configure([](CTarnwickConfiguration& c) { c.stayontop = false; });
    CTarnwick4Dlg& w = Start();
    // The window is shown and exposed before the options open, so the test can see that applying
    // new window flags does not leave it hidden, and so that a native window handle exists to
    // check.
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    w.ShowOptions();
    ASSERT_NE(w.OptionsCommand(), nullptr);
    // A QPointer, because the sheet may be deleted once it closes; every wait below accepts either
    // a null pointer or a hidden sheet as closed.
    QPointer<COptionsSheet> sheet = w.OptionsCommand()->Sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    // Window-modal: the sheet blocks input to the main window it opens over, not to the whole
    // application.
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    // A second command while it is open opens nothing new.
    w.ShowOptions();
    // Comparing the raw pointer proves that the second command brought forward the very same
    // object rather than opening a new one.
    EXPECT_EQ(w.OptionsCommand()->Sheet(), sheet.data());

    auto* stayOnTop = sheet->findChild<QCheckBox*>(QStringLiteral("stayontop"));
    ASSERT_NE(stayOnTop, nullptr);
    stayOnTop->setChecked(true);
    QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet == nullptr || !sheet->isVisible(); }, 5000));

    EXPECT_TRUE(w.Configuration().stayontop);
    EXPECT_TRUE(w.isVisible()) << "the window stays shown when its flags change";
    // Checked twice: once on the widget's flags, and once on the native window's flags that the
    // shown window actually carries.
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_NE(w.windowHandle(), nullptr);
    EXPECT_TRUE(w.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));

    // A fresh configuration loaded from the file shows that OK also wrote the change to disk, not
    // only to the configuration in memory.
    CTarnwickConfiguration saved;
    ASSERT_TRUE(saved.Load(QString::fromStdString(xdg.ConfigurationFile())));
    EXPECT_TRUE(saved.stayontop);
    w.SaveAndCleanup();
}

TEST_F(MainWindowOptionsTest, CancelLeavesTheConfigurationAsItWas)
{
    Configure([](CTarnwickConfiguration& c) { c.stayontop = false; });
    CTarnwick4Dlg& w = Start();
    w.ShowOptions();
    QPointer<COptionsSheet> sheet = w.OptionsCommand()->Sheet();
    ASSERT_NE(sheet, nullptr);
    // The box is ticked and then Cancel is pressed, so the two checks below show that nothing the
    // sheet held reached the configuration or the window flags.
    sheet->findChild<QCheckBox*>(QStringLiteral("stayontop"))->setChecked(true);
    sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet == nullptr || !sheet->isVisible(); }, 5000));
    EXPECT_FALSE(w.Configuration().stayontop);
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    w.SaveAndCleanup();
}

namespace {

// What the window and a wizard keep in the configuration on their own.
struct KeptSettings {
    // Each field is compared as a whole. The first query column's width stands for the column
    // list, with -1 when the list is empty.
    QPoint windowPos;
    QSize windowSize;
    bool preview;
    QSize queryWindowSize;
    QPoint queryWindowPos;
    int firstQueryColumnWidth;

    static KeptSettings Of(const CTarnwickConfiguration& c)
    {
        return {QPoint(c.windowposx, c.windowposy), QSize(c.windowsizex, c.windowsizey), c.enablepreview,
                QSize(c.querywindowsizex, c.querywindowsizey), QPoint(c.querywindowposx, c.querywindowposy),
                c.querycolumnlist.columns.empty() ? -1 : static_cast<int>(c.querycolumnlist.columns.front().width)};
    }
    // The defaulted equality lets EXPECT_EQ compare two snapshots. PrintTo, found by googletest in
    // the same namespace, prints them when they differ.
    bool operator==(const KeptSettings&) const = default;
};

void PrintTo(const KeptSettings& k, std::ostream* out)
{
    *out << "window " << k.windowPos.x() << "," << k.windowPos.y() << " " << k.windowSize.width() << "x"
         << k.windowSize.height() << ", preview " << k.preview << ", query window " << k.queryWindowPos.x() << ","
         << k.queryWindowPos.y() << " " << k.queryWindowSize.width() << "x" << k.queryWindowSize.height()
         << ", first query column " << k.firstQueryColumnWidth;
}

// A Space key on the focused box toggles it as a user would, rather than through setChecked. If
// the box is not found, the ASSERT returns from this helper and fails the test.
void Toggle(QCheckBox* box)
{
    ASSERT_NE(box, nullptr);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
}

// Moves and resizes the window and changes, as a wizard does through its messages, the preview
// switch and the query window's size, place and columns.
void ChangeMeanwhile(CTarnwick4Dlg& w, int step)
{
    // A reference to the live configuration, so the wait below sees the values change as the
    // posted messages are handled.
    const CTarnwickConfiguration& c = w.Configuration();
    const KeptSettings before = KeptSettings::Of(c);
    // Offsets grow with step, so each call lands somewhere new: step 1 moves by 31,17 and step 2
    // by 62,34.
    w.move(w.pos() + QPoint(31 * step, 17 * step));
    w.resize(w.size() + QSize(40, 30));
    QObject* events = w.Media().Events();
    // Posts the opposite of the current preview switch, so the value always differs from the one
    // captured in before.
    tarnwick::PostMessage(events, tarnwick::WM_PREVIEW_ENABLE, c.enablepreview ? 0 : 1);
    tarnwick::PostMessage(events, tarnwick::WM_QUERYWINDOW_SIZE, 700 + step, 500 + step);
    tarnwick::PostMessage(events, tarnwick::WM_QUERYWINDOW_POS, 40 + step, 60 + step);
    sColumnList columns = c.querycolumnlist;
    // The query lists' eight kinds of column, as a query window hands them out.
    for (int type = static_cast<int>(columns.columns.size()); type < 8; ++type)
        columns.columns.push_back(sColumn{.type = type, .width = 60});
    // Width 91 for step 1 and 92 for step 2, which the wait matches.
    columns.columns.front().width = 90 + step;
    tarnwick::PostMessage(events, tarnwick::WM_QUERYCOLUMNS_UPDATE, 0, 0, columns);
    // The messages are posted, not sent, so their effect arrives through the event loop; the test
    // waits until the window's place and size, the preview switch and the first column's width
    // have all moved.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        const KeptSettings now = KeptSettings::Of(c);
        return now.windowPos != before.windowPos && now.windowSize != before.windowSize && now.preview != before.preview
            && now.firstQueryColumnWidth == 90 + step;
    }, 5000));
}

} // namespace

TEST_F(MainWindowOptionsTest, ApplyAndOkKeepWhatTheWindowAndAWizardChangedMeanwhile)
{
    Configure([](CTarnwickConfiguration& c) { c.stayontop = false; });
    CTarnwick4Dlg& w = Start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    w.ShowOptions();
    QPointer<COptionsSheet> sheet = w.OptionsCommand()->Sheet();
    ASSERT_NE(sheet, nullptr);
    // Every page is shown, so every page writes.
    for (int page : {1, 2, 3, 4, 0})
        sheet->SetActivePage(page);

    ChangeMeanwhile(w, 1);
    // The snapshot is taken after the meanwhile changes and before Apply, so Apply must leave
    // these values alone instead of writing back what the sheet read when it opened.
    KeptSettings kept = KeptSettings::Of(w.Configuration());
    Toggle(sheet->findChild<QCheckBox*>(QStringLiteral("stayontop")));
    QTest::mouseClick(sheet->ApplyButton(), Qt::LeftButton);
    EXPECT_TRUE(w.Configuration().stayontop);
    EXPECT_EQ(KeptSettings::Of(w.Configuration()), kept) << "after Apply";

    // Apply leaves the sheet open, so a second round of changes shows that OK keeps them too.
    ChangeMeanwhile(w, 2);
    kept = KeptSettings::Of(w.Configuration());
    Toggle(sheet->findChild<QCheckBox*>(QStringLiteral("exitonclose")));
    QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet == nullptr || !sheet->isVisible(); }, 5000));
    EXPECT_TRUE(w.Configuration().exitonclose);
    EXPECT_EQ(KeptSettings::Of(w.Configuration()), kept) << "after OK";

    CTarnwickConfiguration saved;
    ASSERT_TRUE(saved.Load(QString::fromStdString(xdg.ConfigurationFile())));
    EXPECT_TRUE(saved.stayontop);
    EXPECT_TRUE(saved.exitonclose);
    EXPECT_EQ(KeptSettings::Of(saved), kept) << "in the saved file";
    w.SaveAndCleanup();
}

// The window starts as transparent as the General page shows the stored value (a value below the
// slider's least at its least: a stored 0 would leave the window invisible); the stored value
// itself is written back as the file held it.
TEST_F(MainWindowOptionsTest, TheWindowStartsAsTransparentAsTheGeneralPageShows)
{
    // Trace of a row: stored "0" shows as 128 of 255 on slider and window, yet stays 0 in the
    // configuration and the file; "1000" is clamped to 255 in both.
    const struct {
        const char* stored;
        int applied; // of 255
        int kept;    // the value the configuration holds and the exit writes
    } cases[] = {
        {"0", 128, 0}, {"1", 128, 1}, {"127", 128, 127}, {"128", 128, 128}, {"200", 200, 200},
        {"255", 255, 255}, {"256", 255, 255}, {"1000", 255, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Configure();
        std::string file = testsupport::ReadFileBytes(xdg.ConfigurationFile());
        // Edits the attribute in place. The value starts just past the quoted pattern (sizeof
        // counts the trailing NUL, hence minus 1) and runs to the next quote, so
        // transparancy="200" becomes, for example, transparancy="0".
        const std::size_t at = file.find(" transparancy=\"");
        ASSERT_NE(at, std::string::npos);
        const std::size_t value = at + sizeof(" transparancy=\"") - 1;
        file.replace(value, file.find('"', value) - value, c.stored);
        ASSERT_TRUE(testsupport::WriteFileBytes(xdg.ConfigurationFile(), file));
        apptest::MessageBoxAnswerer boxes; // a value above 255 is refused with a message
        CTarnwick4Dlg& w = Start();
        ASSERT_TRUE(w.isVisible());
        // A tolerance of 1/255 allows one step of the opacity scale.
        EXPECT_NEAR(w.windowOpacity(), c.applied / 255.0, 1.0 / 255) << w.windowOpacity() * 255;
        EXPECT_EQ(w.Configuration().transparancy, c.kept);

        w.ShowOptions();
        QPointer<COptionsSheet> sheet = w.OptionsCommand()->Sheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->findChild<QSlider*>(QStringLiteral("transparancy"))->value(), c.applied);
        sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheet == nullptr || !sheet->isVisible(); }, 5000));
        // Cancel must not reapply or change the opacity the window started with.
        EXPECT_NEAR(w.windowOpacity(), c.applied / 255.0, 1.0 / 255);
        w.SaveAndCleanup();
        // The window is destroyed before the file is read back and before the next case starts a
        // new one.
        window.reset();
        CTarnwickConfiguration saved;
        saved.Load(QString::fromStdString(xdg.ConfigurationFile()));
        EXPECT_EQ(saved.transparancy, c.kept);
    }
}

TEST_F(MainWindowOptionsTest, DatabaseResetThenCancelStillSetsTheStatusListUpAgainAtTheNextOk)
{
    Configure();
    ASSERT_TRUE(QDir().mkpath(QFileInfo(QString::fromStdString(xdg.DatabaseFile())).path()));
    {
        CTarnwickLanguage language;
        CTarnwickConfiguration defaults;
        TarnwickStatus status(&language, &defaults);
        ASSERT_TRUE(status.Initialize(QString::fromStdString(xdg.DatabaseFile()), false, nullptr));
        ASSERT_TRUE(status.AddNewMedia(1, QStringLiteral("/media/cdrom"), true));
        ASSERT_TRUE(status.SetMediaStatus(1, TarnwickStatus::FINISHED));
    }
    CTarnwick4Dlg& w = Start();
    const auto& rows = w.StatusList()->Model();
    // The list fills asynchronously; one row means the stored medium was read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rows.rowCount() == 1; }, 10000));

    // The answerer says Yes to the reset's confirmation, which must be the only question asked.
    apptest::MessageBoxAnswerer answers(QMessageBox::Yes);
    w.ShowOptions();
    QPointer<COptionsSheet> sheet = w.OptionsCommand()->Sheet();
    ASSERT_NE(sheet, nullptr);
    sheet->SetActivePage(4);
    auto* reset = sheet->findChild<QPushButton*>(QStringLiteral("resetDatabase"));
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton);
    ASSERT_EQ(answers.Asked().size(), 1u);
    // Cancel right after the reset: the database is already reset, and the list must still be
    // rebuilt by the next OK although nothing else changes.
    QTest::mouseClick(sheet->CancelButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet == nullptr || !sheet->isVisible(); }, 5000));

    w.ShowOptions();
    sheet = w.OptionsCommand()->Sheet();
    ASSERT_NE(sheet, nullptr);
    QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([&] { return rows.rowCount() == 0; }, 10000)) << "the reset medium is still listed";
    w.SaveAndCleanup();
}

// A language file whose texts look like markup: the window and every page of the options show
// them as they stand, never as formatting.
TEST_F(MainWindowOptionsTest, LanguageTextsShowAsPlainTextInEveryLabel)
{
    Configure();
    CTarnwick4Dlg& w = Start();
    const QString mark = QStringLiteral("<b>Z</b>");
    const std::string english =
        testsupport::ReadFileBytes(qEnvironmentVariable("TARNWICK_SOURCE_DIR").toStdString() + "/lang/English.lng");
    ASSERT_FALSE(english.empty());
    std::string marked = "[Marked]\n";
    // Each key=value line, except comments and lines with '=' first, gets the mark after its '=',
    // for example idle=Idle becomes idle=<b>Z</b>Idle. Section headers of the source file are
    // dropped under the single [Marked] header.
    for (const QString& line : QString::fromUtf8(english).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && !line.startsWith(QLatin1Char(';')))
            marked += (line.left(equals + 1) + mark + line.mid(equals + 1)).toStdString() + "\n";
    }
    testsupport::TempDir folder;
    ASSERT_TRUE(testsupport::WriteFileBytes(folder.file("Marked.lng"), marked));
    ASSERT_TRUE(w.Language().SetLanguageFolder(QString::fromStdString(folder.path())));
    ASSERT_TRUE(w.Language().LoadLanguage(QStringLiteral("Marked")));
    // The loaded language reaches the widgets only through UpdateTexts.
    w.UpdateTexts();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    EXPECT_GT(apptest::ExpectPlainLabels(w, mark), 0);

    w.ShowOptions();
    COptionsSheet* sheet = w.OptionsCommand()->Sheet();
    ASSERT_NE(sheet, nullptr);
    int shown = 0;
    for (int page = 0; page < sheet->PageCount(); ++page) {
        sheet->SetActivePage(page);
        // Every visible top-level window is searched, so labels outside the sheet also count, and
        // the main window's labels are counted again on each page.
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            for (const QLabel* label : window->findChildren<QLabel*>()) {
                if (!label->isVisible() || !label->text().contains(mark))
                    continue;
                ++shown;
                // Plain text is what makes the mark appear as written instead of as bold
                // formatting.
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            }
        }
    }
    EXPECT_GT(shown, 0);
    // The sheet is rejected, so nothing of this run is applied.
    sheet->reject();
    w.SaveAndCleanup();
}
