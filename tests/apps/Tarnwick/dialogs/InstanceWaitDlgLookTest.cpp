// The window of a start that waits for a running instance that does not answer: in the shipped
// English, in a language whose texts are twice as long and with a dark palette, no text is cut
// off and no two controls overlap, and every text comes from the language file. ctest runs it at
// 200 % too; with TARNWICK_SHOTS_DIR set each is saved as a picture.
#include "AppTestSupport.h"
#include "LogCapture.h"
#include "options/LookTestSupport.h"

#include "SingleInstance.h"
#include "dialogs/InstanceWaitDlg.h"

#include "Language/TarnwickLanguage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

namespace {

TEST(InstanceWaitDlgLookTest, EnglishLongTextsAndADarkPaletteFit)
{
    apptest::TempXdg xdg;
    testsupport::LogCapture log;
    testsupport::TempDir folder;
    looktest::WriteLongLanguage(folder.path(), QStringLiteral("Long"));
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("TARNWICK_SOURCE_DIR") + QStringLiteral("/lang/English.lng"),
                            QString::fromStdString(folder.file("English.lng"))));
    const QString name = QStringLiteral("TARNWICK-LOOK-TEST-") + QString::number(QCoreApplication::applicationPid());
    // The holder: an instance of this process whose exit has begun; it answers nothing.
    tarnwick::SingleInstance holder(name);
    ASSERT_TRUE(holder.Acquire());
    holder.Withdraw();
    const struct {
        const char* variant;
        const char* language;
        bool dark;
    } cases[] = {{"english", "English", false}, {"long", "Long", false}, {"dark", "English", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.variant);
        CTarnwickLanguage language;
        ASSERT_TRUE(language.SetLanguageFolder(QString::fromStdString(folder.path())));
        ASSERT_TRUE(language.LoadLanguage(QString::fromLatin1(c.language)));
        QApplication::setPalette(c.dark ? looktest::DarkPalette() : QPalette());
        tarnwick::SingleInstance start(name);
        ASSERT_FALSE(start.Acquire(100));
        tarnwick::app::CInstanceWaitDlg window(start, 40000, language);
        looktest::Settle(&window);
        looktest::ExpectNothingCutOrOverlapping(&window, c.variant);
        for (const QString& text : looktest::AllTexts(&window))
            EXPECT_FALSE(text.endsWith(QLatin1Char('*'))) << "left in the built-in English: " << text.toStdString();
        looktest::Shoot(&window, "instance-wait", c.variant);
    }
    QApplication::setPalette(QPalette());
}

} // namespace
