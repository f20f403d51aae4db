// The main window's options command: the sheet opens over the window, what OK hands out becomes
// the program's configuration (saved, applied to the shown window without hiding it), and a
// second command while the sheet is open brings the same sheet forward.
#include "AppTestSupport.h"

#include "options/OptionsCommand.h"
#include "options/OptionsSheet.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QWindow>

using namespace tarnwick::app;

namespace {

class MainWindowOptionsTest : public apptest::WindowFixture {};

} // namespace

TEST_F(MainWindowOptionsTest, OkAppliesToTheShownWindowAndSavesTheFile)
{
    Configure([](CTarnwickConfiguration& c) { c.stayontop = false; });
    CTarnwick4Dlg& w = Start();
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));

    w.ShowOptions();
    ASSERT_NE(w.OptionsCommand(), nullptr);
    QPointer<COptionsSheet> sheet = w.OptionsCommand()->Sheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);

    // A second command while it is open opens nothing new.
    w.ShowOptions();
    EXPECT_EQ(w.OptionsCommand()->Sheet(), sheet.data());

    auto* stayOnTop = sheet->findChild<QCheckBox*>(QStringLiteral("stayontop"));
    ASSERT_NE(stayOnTop, nullptr);
    stayOnTop->setChecked(true);
    QTest::mouseClick(sheet->OkButton(), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet == nullptr || !sheet->isVisible(); }, 5000));

    EXPECT_TRUE(w.Configuration().stayontop);
    EXPECT_TRUE(w.isVisible()) << "the window stays shown when its flags change";
    EXPECT_TRUE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    ASSERT_NE(w.windowHandle(), nullptr);
    EXPECT_TRUE(w.windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint));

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
    sheet->findChild<QCheckBox*>(QStringLiteral("stayontop"))->setChecked(true);
    sheet->findChild<QPushButton*>(QStringLiteral("cancelButton"))->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheet == nullptr || !sheet->isVisible(); }, 5000));
    EXPECT_FALSE(w.Configuration().stayontop);
    EXPECT_FALSE(w.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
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
    for (const QString& line : QString::fromUtf8(english).split(QLatin1Char('\n'))) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals > 0 && !line.startsWith(QLatin1Char(';')))
            marked += (line.left(equals + 1) + mark + line.mid(equals + 1)).toStdString() + "\n";
    }
    testsupport::TempDir folder;
    ASSERT_TRUE(testsupport::WriteFileBytes(folder.file("Marked.lng"), marked));
    ASSERT_TRUE(w.Language().SetLanguageFolder(QString::fromStdString(folder.path())));
    ASSERT_TRUE(w.Language().LoadLanguage(QStringLiteral("Marked")));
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
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            for (const QLabel* label : window->findChildren<QLabel*>()) {
                if (!label->isVisible() || !label->text().contains(mark))
                    continue;
                ++shown;
                EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            }
        }
    }
    EXPECT_GT(shown, 0);
    sheet->reject();
    w.SaveAndCleanup();
}
