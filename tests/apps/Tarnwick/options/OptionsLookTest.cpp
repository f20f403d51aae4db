// The option windows in English and in a language with longer texts: no text is cut off and no two
// controls overlap, after a live switch too. With TARNWICK_SHOTS_DIR set, each window is also saved
// as a picture, in the platform's palette and in a dark one, to be looked at.
#include "LookTestSupport.h"
#include "OptionsTestSupport.h"

#include "options/OptionEnterPasswordDlg.h"
#include "options/OptionInstitutionDlg.h"
#include "options/OptionPasswordDlg.h"
#include "options/OptionsSheet.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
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

TEST_P(OptionsLookTest, Dialogs)
{
    COptionPasswordDlg password(language.get());
    Settle(&password);
    ExpectNothingCutOrOverlapping(&password, Tag("password"));
    Shoot(&password, Tag("password"));
    COptionEnterPasswordDlg enter(language.get());
    Settle(&enter);
    ExpectNothingCutOrOverlapping(&enter, Tag("enterpassword"));
    Shoot(&enter, Tag("enterpassword"));
    COptionInstitutionDlg institution(language.get(), {"Clinic", "Radiology", "Main street 1"});
    Settle(&institution);
    ExpectNothingCutOrOverlapping(&institution, Tag("institution"));
    Shoot(&institution, Tag("institution"));
}

INSTANTIATE_TEST_SUITE_P(Languages, OptionsLookTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? std::string("Longer") : std::string("English"); });

} // namespace
