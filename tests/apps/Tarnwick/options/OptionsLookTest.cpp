// The option windows in English and in a language with longer texts: no text is cut off and no two
// controls overlap, after a live switch too; the sheet fits the screen with one size whatever
// pages are visited; a small dialog has a fixed size and is as wide as its title needs. With
// TARNWICK_SHOTS_DIR set, each window is also saved as a picture, in the platform's palette and in
// a dark one, to be looked at.
#include "LookTestSupport.h"
#include "OptionsTestSupport.h"

#include "options/OptionEnterPasswordDlg.h"
#include "options/OptionInstitutionDlg.h"
#include "options/OptionPasswordDlg.h"
#include "options/OptionsPages.h"
#include "options/OptionsSheet.h"
#include "options/StationDlg.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <memory>
#include <vector>

using namespace tarnwick::app;

namespace {

using looktest::ExpectNothingCutOrOverlapping;
using looktest::Settle;

// The window in the platform's palette and in a dark one.
void Shoot(QWidget* window, const std::string& name)
{
    looktest::Shoot(window, name, "platform");
    const QPalette previous = window->palette();
    window->setPalette(looktest::DarkPalette());
    looktest::Shoot(window, name, "dark");
    window->setPalette(previous);
}

class OptionsLookTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        language = folder.MakeLanguage();
        if (Longer()) {
            ASSERT_TRUE(language->LoadLanguage(optionstest::kLongLanguage));
        }
    }
    bool Longer() const { return GetParam(); }
    std::string Tag(const char* window) const { return std::string(window) + (Longer() ? "-longer" : "-english"); }

    optionstest::LanguageFolder folder;
    std::unique_ptr<CTarnwickLanguage> language;
};

TEST_P(OptionsLookTest, Sheet)
{
    std::vector<std::string> log;
    COptionsSheet::Services services;
    services.language = language.get();
    for (COptionsSheet::PageFactory* factory : {&services.workflow, &services.dicom, &services.advanced})
        *factory = [&log](OptionsContext& context, QWidget* parent) { return new optionstest::RecordingPage(context, parent, &log); };
    services.mediaEditors.extensionFilter = [](OptionsContext&, QWidget*, const CExtensionFilterList&, std::function<void(const CExtensionFilterList&)>) {};
    services.mediaEditors.ignoreImages = [](OptionsContext&, QWidget*, const DcmIgnoreImageList&, std::function<void(const DcmIgnoreImageList&)>) {};
    CTarnwickConfiguration configuration;
    COptionsSheet sheet(configuration, services);
    Settle(&sheet);
    ExpectNothingCutOrOverlapping(&sheet, Tag("general"));
    Shoot(&sheet, Tag("sheet-general"));
    sheet.SetActivePage(1);
    Settle(&sheet);
    ExpectNothingCutOrOverlapping(&sheet, Tag("media"));
    Shoot(&sheet, Tag("sheet-media"));
    if (Longer())
        return;
    // Switched live from English, the sheet grows to the longer texts.
    sheet.SetActivePage(0);
    auto* box = sheet.Page(0)->findChild<QComboBox*>(QStringLiteral("language"));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(language->GetCurrentLanguage(), optionstest::kLongLanguage);
    Settle(&sheet);
    ExpectNothingCutOrOverlapping(&sheet, "general after the switch");
    Shoot(&sheet, "sheet-general-switched");
    sheet.SetActivePage(1);
    Settle(&sheet);
    ExpectNothingCutOrOverlapping(&sheet, "media after the switch");
    sheet.reject();
}

// A small dialog offers no resizing (so no window manager offers to maximise it), asks for no
// minimise or maximise button, and leaves its title room in the title bar beside the window icon
// and the close box.
void ExpectSmallDialog(QDialog* dialog, const std::string& what)
{
    EXPECT_EQ(dialog->minimumSize(), dialog->maximumSize()) << what;
    EXPECT_FALSE(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)) << what;
    QFont bold = dialog->font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    EXPECT_GE(dialog->width(), metrics.horizontalAdvance(dialog->windowTitle()) + 3 * metrics.height())
        << what << ": '" << dialog->windowTitle().toStdString() << "'";
}

TEST_P(OptionsLookTest, Dialogs)
{
    COptionPasswordDlg password(language.get());
    Settle(&password);
    ExpectNothingCutOrOverlapping(&password, Tag("password"));
    ExpectSmallDialog(&password, Tag("password"));
    Shoot(&password, Tag("password"));
    COptionEnterPasswordDlg enter(language.get());
    Settle(&enter);
    ExpectNothingCutOrOverlapping(&enter, Tag("enterpassword"));
    ExpectSmallDialog(&enter, Tag("enterpassword"));
    Shoot(&enter, Tag("enterpassword"));
    COptionInstitutionDlg institution(language.get(), {"Clinic", "Radiology", "Main street 1"});
    Settle(&institution);
    ExpectNothingCutOrOverlapping(&institution, Tag("institution"));
    ExpectSmallDialog(&institution, Tag("institution"));
    Shoot(&institution, Tag("institution"));
    CStationDlg station(language.get(), DcmStation(), false);
    Settle(&station);
    ExpectSmallDialog(&station, Tag("station"));
}

// With the real pages: the sheet opens within the screen's free area, OK and Cancel on it, and
// keeps that size whatever pages are visited, in whatever order; a page that needs more room
// scrolls.
TEST_P(OptionsLookTest, SheetFitsTheScreenWithOneSize)
{
    COptionsSheet::Services services;
    services.language = language.get();
    services.mediaBusy = [] { return false; };
    AddOptionsPages(services);
    CTarnwickConfiguration configuration;
    std::vector<QSize> sizes;
    for (const std::vector<int>& order : {std::vector<int>{1, 2, 3, 4, 0}, std::vector<int>{3, 4, 2, 1, 0}}) {
        COptionsSheet sheet(configuration, services);
        Settle(&sheet);
        const QRect room = sheet.screen()->availableGeometry();
        for (int page : order) {
            sheet.SetActivePage(page);
            Settle(&sheet);
            const std::string what = Tag("sheet") + " page " + std::to_string(page);
            EXPECT_TRUE(room.contains(sheet.frameGeometry())) << what;
            for (QPushButton* button : {sheet.OkButton(), sheet.CancelButton(), sheet.ApplyButton()})
                EXPECT_TRUE(room.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()))) << what;
            if (page == 3)
                Shoot(&sheet, Tag("sheet-dicom"));
            sizes.push_back(sheet.size());
        }
        sheet.reject();
    }
    for (const QSize& size : sizes)
        EXPECT_EQ(size, sizes.front());
}

// Every real page at the size the sheet opens with: none scrolls sideways, and every button and
// box lies inside the shown part of the page with room to spare; a page scrolls up and down only
// when it is taller than the room the sheet has. (ctest runs this on a full-HD screen at 100 % and
// at 200 % too.)
TEST_P(OptionsLookTest, NoPageScrollsSideways)
{
    // A language whose captions are twice as long still needs a wider sheet than it opens with
    // (its captions do not wrap); the pages then scroll rather than cut a text.
    if (Longer())
        GTEST_SKIP() << "captions twice as long as English";
    COptionsSheet::Services services;
    services.language = language.get();
    services.mediaBusy = [] { return false; };
    AddOptionsPages(services);
    CTarnwickConfiguration configuration;
    // Every box that waits for another enabled, every station button shown.
    configuration.modifydicomdata = true;
    configuration.sendmode = 2;
    COptionsSheet sheet(configuration, services);
    Settle(&sheet);
    constexpr int kMargin = 4;
    for (int index = 0; index < sheet.PageCount(); ++index) {
        sheet.SetActivePage(index);
        Settle(&sheet);
        QWidget* page = sheet.Page(index);
        ASSERT_NE(page, nullptr);
        const std::string what = Tag("page") + " " + std::to_string(index) + " (" + page->objectName().toStdString() + ")";
        auto* area = qobject_cast<QScrollArea*>(page->parentWidget() != nullptr ? page->parentWidget()->parentWidget() : nullptr);
        ASSERT_NE(area, nullptr) << what;
        EXPECT_FALSE(area->horizontalScrollBar()->isVisible()) << what;
        EXPECT_LE(page->width(), area->viewport()->width()) << what;
        const QRect room = area->viewport()->rect().adjusted(kMargin, 0, -kMargin, 0);
        for (QAbstractButton* button : page->findChildren<QAbstractButton*>()) {
            if (!button->isVisibleTo(page))
                continue;
            const QRect shown(button->mapTo(area->viewport(), QPoint(0, 0)), button->size());
            EXPECT_GE(shown.left(), room.left()) << what << ": " << button->objectName().toStdString();
            EXPECT_LE(shown.right(), room.right()) << what << ": " << button->objectName().toStdString() << " '"
                                                    << button->text().toStdString() << "'";
        }
        // Scrolling up and down is for a page that needs more height than the sheet has.
        if (area->verticalScrollBar()->isVisible()) {
            EXPECT_GT(page->height(), area->viewport()->height()) << what;
        }
        Shoot(&sheet, Tag("sheet-page-") + std::to_string(index));
    }
    sheet.reject();
}

INSTANTIATE_TEST_SUITE_P(Languages, OptionsLookTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? std::string("Longer") : std::string("English"); });

} // namespace
