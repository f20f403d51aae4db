// The options sheet and its General and Media pages on real widgets: pages built when first shown
// and only those written, Apply and OK handing out the working copy, Cancel writing nothing, the
// live language switch and its undoing, the Media page's dependent boxes and list dialogs.
#include "OptionsTestSupport.h"

#include "options/OptionsPage1General.h"
#include "options/OptionsPage2Media.h"
#include "options/OptionsSheet.h"

#include "dialogs/MessageBox.h"

#include "Config/CTarnwickConfiguration.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>

using namespace tarnwick::app;
using optionstest::RecordingPage;

namespace {

// Each test gets a fresh fixture: a language folder with English and the longer language, a
// configuration that the sheets work on, and a record of every `applied` signal a sheet emits.
class OptionsSheetTest : public ::testing::Test {
protected:
    // The table scans the fixture's folder and starts with English loaded, so every sheet's
    // language box lists exactly two entries unless a test adds a file and rebuilds it.
    void SetUp() override { language = folder.MakeLanguage(); }

    // Services come by value so a test can pass a copy and keep its own. The sheet is shown before
    // it is returned, which builds the first page: `Page(0)` is non-null at once, while later
    // pages stay null until made active.
    std::unique_ptr<COptionsSheet> MakeSheet(COptionsSheet::Services services = {})
    {
        // Whatever language a caller put into the services is replaced, so every sheet switches
        // the fixture's table and tests can read its current language afterwards.
        services.language = language.get();
        auto sheet = std::make_unique<COptionsSheet>(configuration, std::move(services));
        // The handler copies the fixture's configuration as it stands when `applied` fires.
        // `handedOut` therefore shows what that Apply or OK left there, and later edits or a
        // Cancel cannot change it.
        QObject::connect(sheet.get(), &COptionsSheet::applied, [this](bool refresh) {
            handedOut.emplace();
            *handedOut = configuration;
            // The flag the signal carries. The language tests expect true after a switch that
            // loaded and false when the chosen language could not be read.
            lastRefresh = refresh;
            // Counting lets the Cancel tests prove that no signal came, even when `handedOut`
            // still holds the copy from an earlier Apply.
            ++appliedCount;
        });
        sheet->show();
        return sheet;
    }

    // Uses `EXPECT` rather than `ASSERT` because gtest's fatal assertions only work in functions
    // returning void. A missing child is reported by its name, and null is still returned.
    template <class T>
    static T* Find(QWidget* parent, const char* name)
    {
        T* widget = parent->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Ticks or unticks a box with the keyboard, as a user does.
    static void Toggle(QCheckBox* box)
    {
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Space);
    }

    // Declared before `language`, so the table is destroyed before the temporary folder it was
    // made from.
    optionstest::LanguageFolder folder;
    std::unique_ptr<CTarnwickLanguage> language;
    // Tests set fields here before `MakeSheet` and compare `handedOut` against them after OK or
    // Apply.
    CTarnwickConfiguration configuration;
    std::optional<CTarnwickConfiguration> handedOut;
    bool lastRefresh = false;
    int appliedCount = 0;
};

// The page records "built" when constructed, so the log shows exactly when the sheet called this
// factory. With `refuse` set, its `Validate` fails with the message "refused".
COptionsSheet::PageFactory Recording(std::vector<std::string>* log, bool refuse = false)
{
    return [log, refuse](OptionsContext& context, QWidget* parent) { return new RecordingPage(context, parent, log, refuse); };
}

TEST_F(OptionsSheetTest, CategoriesFollowTheFactoriesAndPagesAreBuiltWhenFirstShown)
{
    {
        // With no optional factories, only General and Media exist, and only the first page is
        // built by showing the sheet.
        auto sheet = MakeSheet();
        ASSERT_EQ(sheet->PageCount(), 2);
        EXPECT_EQ(sheet->CategoryList()->item(0)->text(), "General");
        EXPECT_EQ(sheet->CategoryList()->item(1)->text(), "Media");
        EXPECT_NE(sheet->Page(0), nullptr);
        EXPECT_EQ(sheet->Page(1), nullptr);
        EXPECT_EQ(sheet->CategoryList()->width(), 120);
    }
    std::vector<std::string> log;
    COptionsSheet::Services services;
    services.workflow = Recording(&log);
    services.dicom = Recording(&log);
    services.advanced = Recording(&log);
    auto sheet = MakeSheet(std::move(services));
    ASSERT_EQ(sheet->PageCount(), 5);
    const char* captions[] = {"General", "Media", "Workflow", "DICOM", "Advanced features"};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sheet->CategoryList()->item(i)->text(), captions[i]);
    // Showing the sheet calls none of the three added factories; General is not a recording page,
    // so the log stays empty.
    EXPECT_TRUE(log.empty());
    sheet->CategoryList()->setFocus();
    // End moves the category list to its last row, making Advanced features active. Only its
    // factory runs, so the log has one "built" and the pages in between stay null.
    QTest::keyClick(sheet->CategoryList(), Qt::Key_End);
    EXPECT_EQ(sheet->ActivePageIndex(), 4);
    EXPECT_EQ(log, std::vector<std::string>({"built"}));
    EXPECT_EQ(sheet->Page(2), nullptr);
    EXPECT_EQ(sheet->Page(3), nullptr);
    EXPECT_NE(sheet->Page(4), nullptr);
}

TEST_F(OptionsSheetTest, OnlyPagesThatWereShownWrite)
{
    // Set to true so that any write from the never-built Media page would be visible in the
    // handed-out copy.
    configuration.usedicomdir = true;
    std::vector<std::string> log;
    COptionsSheet::Services services;
    services.workflow = Recording(&log);
    auto sheet = MakeSheet(std::move(services));
    // The Media page, never shown, would otherwise write its boxes; the recording page its mark.
    sheet->OkButton()->click();
    ASSERT_TRUE(handedOut);
    EXPECT_TRUE(handedOut->usedicomdir);
    EXPECT_TRUE(handedOut->lastmanualimportpath.isEmpty());
    // The workflow factory never ran, so no `OnOK` was called and the "touched" mark is absent.
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(sheet->result(), QDialog::Accepted);

    handedOut.reset();
    log.clear();
    // The first sheet is still alive and its factory still points at `log`, so the second sheet
    // records into a separate vector.
    std::vector<std::string> log2;
    COptionsSheet::Services again;
    again.workflow = Recording(&log2);
    auto second = MakeSheet(std::move(again));
    // Activating index 2 builds the workflow page. OK then calls its `OnOK`, which writes
    // "touched" into the working copy.
    second->SetActivePage(2);
    second->OkButton()->click();
    ASSERT_TRUE(handedOut);
    EXPECT_EQ(handedOut->lastmanualimportpath, "touched");
    EXPECT_EQ(log2, std::vector<std::string>({"built", "ok"}));
}

// A stored transparency beyond the slider shows at its nearer end, and OK stores what it shows: a
// window made invisible by a stored 0 is visible again once the options are confirmed.
TEST_F(OptionsSheetTest, StoredTransparencyIsWrittenBackAsTheSliderShowsIt)
{
    const struct {
        int stored;
        int shownAndWritten;
    } cases[] = {{0, 128}, {100, 128}, {127, 128}, {128, 128}, {200, 200}, {255, 255}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        configuration.transparancy = c.stored;
        // Cleared for each case so the `ASSERT` proves this iteration's OK emitted `applied`.
        handedOut.reset();
        auto sheet = MakeSheet();
        EXPECT_EQ(Find<QSlider>(sheet->Page(0), "transparancy")->value(), c.shownAndWritten);
        sheet->OkButton()->click();
        ASSERT_TRUE(handedOut);
        EXPECT_EQ(handedOut->transparancy, c.shownAndWritten);
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
    }
}

TEST_F(OptionsSheetTest, GeneralPageThroughTheKeyboardAndApplyAtOnce)
{
    auto sheet = MakeSheet();
    QWidget* page = sheet->Page(0);
    // Apply starts disabled and is enabled by the first change on a page.
    EXPECT_FALSE(sheet->ApplyButton()->isEnabled());
    Toggle(Find<QCheckBox>(page, "stayontop"));
    Toggle(Find<QCheckBox>(page, "startminimized"));
    Toggle(Find<QCheckBox>(page, "exitonclose"));
    EXPECT_TRUE(sheet->ApplyButton()->isEnabled());
    QSlider* slider = Find<QSlider>(page, "transparancy");
    slider->setFocus();
    // End then Right stays at 255 and Home then Left stays at 128, proving both ends hold. The
    // final Right moves one step, giving the 129 expected after Apply.
    QTest::keyClick(slider, Qt::Key_End);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 255);
    QTest::keyClick(slider, Qt::Key_Home);
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(slider->value(), 128);
    QTest::keyClick(slider, Qt::Key_Right);

    sheet->ApplyButton()->click();
    ASSERT_TRUE(handedOut);
    EXPECT_TRUE(handedOut->stayontop);
    EXPECT_TRUE(handedOut->startminimized);
    EXPECT_TRUE(handedOut->exitonclose);
    EXPECT_EQ(handedOut->transparancy, 129);
    // The combo box was not touched, so the language in force is handed out unchanged.
    EXPECT_EQ(handedOut->language, "English");
    // After handing out, Apply disables itself and the sheet stays open, unlike OK.
    EXPECT_FALSE(sheet->ApplyButton()->isEnabled());
    EXPECT_TRUE(sheet->isVisible());

    // Cancel after Apply hands out nothing more; what Apply handed out stays handed out.
    Toggle(Find<QCheckBox>(page, "stayontop"));
    sheet->CancelButton()->click();
    EXPECT_EQ(appliedCount, 1);
    EXPECT_TRUE(handedOut->stayontop);
    EXPECT_EQ(sheet->result(), QDialog::Rejected);
}

// Escape closes the sheet as Cancel does. Edits on both pages are dropped, including those on the
// Media page built by `SetActivePage(1)`.
TEST_F(OptionsSheetTest, CancelHandsOutNothing)
{
    auto sheet = MakeSheet();
    Toggle(Find<QCheckBox>(sheet->Page(0), "stayontop"));
    sheet->SetActivePage(1);
    Toggle(Find<QCheckBox>(sheet->Page(1), "detectcd"));
    QTest::keyClick(sheet.get(), Qt::Key_Escape);
    EXPECT_EQ(appliedCount, 0);
    EXPECT_FALSE(sheet->isVisible());
}

TEST_F(OptionsSheetTest, LanguageSwitchIsLiveAndCancelPutsTheEarlierOneBack)
{
    COptionsSheet::Services services;
    std::vector<std::string> log;
    services.workflow = Recording(&log);
    auto sheet = MakeSheet(std::move(services));
    // Visiting Media builds it and returning hides it again, so the switch below must re-text a
    // page that is built but not shown.
    sheet->SetActivePage(1);
    sheet->SetActivePage(0);
    QComboBox* box = Find<QComboBox>(sheet->Page(0), "language");
    ASSERT_EQ(box->count(), 2);
    EXPECT_EQ(box->currentText(), "English");
    box->setFocus();
    // Down moves from English to Longer. The switch takes effect in the fixture's table at once,
    // before any Apply.
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(language->GetCurrentLanguage(), optionstest::kLongLanguage);

    auto expectTexts = [&](bool longer) {
        auto text = [longer](const char* key) {
            // English texts are the default texts without their last character, as the folder
            // wrote them. The longer texts are those twice, joined by a space.
            return longer ? optionstest::LongText(key) : CTarnwickLanguage().GetDefaultText(key).chopped(1);
        };
        EXPECT_EQ(sheet->windowTitle(), text("options"));
        EXPECT_EQ(sheet->CategoryList()->item(0)->text(), text("page1_title"));
        EXPECT_EQ(sheet->CategoryList()->item(2)->text(), text("page3_workflow"));
        EXPECT_EQ(sheet->OkButton()->text(), text("ok_btn"));
        EXPECT_EQ(sheet->ApplyButton()->text(), text("apply_btn"));
        EXPECT_EQ(sheet->CancelButton()->text(), text("cancel_btn"));
        EXPECT_EQ(Find<QCheckBox>(sheet->Page(0), "stayontop")->text(), text("page1_stayontop"));
        // A page built earlier is re-texted too, not only when shown again.
        EXPECT_EQ(Find<QCheckBox>(sheet->Page(1), "detectusb")->text(), text("page2_autodetectusb"));
        EXPECT_EQ(sheet->Page(1)->findChildren<QGroupBox*>().front()->title(), text("page2_general"));
    };
    expectTexts(true);
    // After a live switch that loaded, the sheet reports that the main window needs re-texting.
    EXPECT_TRUE(sheet->Refresh());

    // Cancel loads English back and re-texts the sheet and both built pages, without emitting
    // `applied`.
    sheet->CancelButton()->click();
    EXPECT_EQ(language->GetCurrentLanguage(), "English");
    EXPECT_EQ(appliedCount, 0);
    expectTexts(false);
}

TEST_F(OptionsSheetTest, ChosenLanguageIsStoredAndStaysAfterApplyThenCancel)
{
    auto sheet = MakeSheet();
    QComboBox* box = Find<QComboBox>(sheet->Page(0), "language");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    sheet->ApplyButton()->click();
    ASSERT_TRUE(handedOut);
    EXPECT_EQ(handedOut->language, optionstest::kLongLanguage);
    // Apply hands out the new name with the refresh flag set. The following Cancel keeps Longer,
    // because Apply made it the language to return to.
    EXPECT_TRUE(lastRefresh);
    // The stored name and the texts in force agree after the sheet is cancelled.
    sheet->CancelButton()->click();
    EXPECT_EQ(language->GetCurrentLanguage(), optionstest::kLongLanguage);
}

TEST_F(OptionsSheetTest, LanguageThatFailsToLoadSetsNoRefresh)
{
    // The folder scan lists this file by its bracketed name, which sorts before English and so
    // becomes entry 0.
    testsupport::WriteFileBytes(folder.Path() + "/Broken.lng", "\xEF\xBB\xBF[Aaa broken]\nok_btn=x\n");
    language = folder.MakeLanguage();
    // Deleted after the scan, so the name stays in the box but its file cannot be read when
    // chosen.
    ASSERT_TRUE(std::remove((folder.Path() + "/Broken.lng").c_str()) == 0);
    auto sheet = MakeSheet();
    QComboBox* box = Find<QComboBox>(sheet->Page(0), "language");
    ASSERT_EQ(box->itemText(0), "Aaa broken");
    box->setFocus();
    // Home chooses the broken entry. Loading fails, so no refresh is pending, yet the box keeps
    // showing the choice and OK hands out with the flag false.
    QTest::keyClick(box, Qt::Key_Home);
    EXPECT_FALSE(sheet->Refresh());
    EXPECT_EQ(box->currentText(), "Aaa broken");
    sheet->OkButton()->click();
    ASSERT_TRUE(handedOut);
    EXPECT_FALSE(lastRefresh);
}

TEST_F(OptionsSheetTest, MediaPageDependentBoxesKeepTheirTicks)
{
    configuration.usedicomdir = true;
    configuration.promptdicomdir = true;
    // `detectcd` false keeps `openmediatray` greyed, while `usedicomdir` true enables
    // `promptdicomdir`.
    configuration.detectcd = false;
    configuration.openmediatray = true;
    auto sheet = MakeSheet();
    sheet->SetActivePage(1);
    QWidget* page = sheet->Page(1);
    QCheckBox* prompt = Find<QCheckBox>(page, "promptdicomdir");
    EXPECT_TRUE(prompt->isEnabled());
    EXPECT_FALSE(Find<QCheckBox>(page, "openmediatray")->isEnabled());
    Toggle(Find<QCheckBox>(page, "usedicomdir"));
    // Unticking the master greys the dependent box but leaves its tick, which OK still writes.
    EXPECT_FALSE(prompt->isEnabled());
    EXPECT_TRUE(prompt->isChecked());
    Toggle(Find<QCheckBox>(page, "detectcd"));
    EXPECT_TRUE(Find<QCheckBox>(page, "openmediatray")->isEnabled());
    // Every box of the page writes its setting (dependents first, while they are enabled).
    for (auto it = MediaPageChecks().rbegin(); it != MediaPageChecks().rend(); ++it) {
        const MediaPageCheck& check = *it;
        QCheckBox* box = Find<QCheckBox>(page, check.name);
        // The two masters were toggled above and are skipped here. Greyed boxes cannot be toggled
        // by a user, so they are left alone.
        if (box->isEnabled() && std::string(check.name) != "usedicomdir" && std::string(check.name) != "detectcd")
            Toggle(box);
    }
    // Taken before OK, when the sheet has not yet written, so `before` holds the stored values.
    const CTarnwickConfiguration before = configuration;
    sheet->OkButton()->click();
    ASSERT_TRUE(handedOut);
    for (const MediaPageCheck& check : MediaPageChecks()) {
        const std::string name = check.name;
        // Every box ended opposite to its stored value except `promptdicomdir`, which was greyed
        // while ticked.
        bool expected = !(before.*check.value);
        if (name == "promptdicomdir")
            expected = true; // greyed, kept
        EXPECT_EQ((*handedOut).*check.value, expected) << name;
    }
}

// With default settings and no editors given, neither list button is shown.
TEST_F(OptionsSheetTest, MediaListDialogsEditWorkingCopies)
{
    {
        auto sheet = MakeSheet();
        sheet->SetActivePage(1);
        EXPECT_TRUE(Find<QPushButton>(sheet->Page(1), "configureExtensionFilter")->isHidden());
        EXPECT_TRUE(Find<QPushButton>(sheet->Page(1), "configureIgnoreImages")->isHidden());
    }
    configuration.useextensionfilter = true;
    configuration.ignoreimages = false;
    int opened = 0;
    COptionsSheet::Services services;
    services.mediaEditors.extensionFilter = [&opened](OptionsContext&, QWidget*, const CExtensionFilterList& list,
                                                      std::function<void(const CExtensionFilterList&)> accepted) {
        ++opened;
        CExtensionFilterList edited = list;
        edited.Add(CExtensionFilter(QStringLiteral("xyz"), QStringLiteral("edited")));
        accepted(edited);
    };
    // Never called here: `ignoreimages` is false, so its button stays disabled.
    services.mediaEditors.ignoreImages = [](OptionsContext&, QWidget*, const DcmIgnoreImageList&,
                                            std::function<void(const DcmIgnoreImageList&)>) {};
    // Copied before the move so the second sheet gets the same editors.
    const COptionsSheet::Services kept = services;
    auto sheet = MakeSheet(std::move(services));
    sheet->SetActivePage(1);
    QPushButton* extensions = Find<QPushButton>(sheet->Page(1), "configureExtensionFilter");
    QPushButton* ignore = Find<QPushButton>(sheet->Page(1), "configureIgnoreImages");
    EXPECT_FALSE(extensions->isHidden());
    EXPECT_TRUE(extensions->isEnabled());
    EXPECT_FALSE(ignore->isEnabled());
    extensions->click();
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(static_cast<COptionsPage2Media*>(sheet->Page(1))->ExtensionFilters().Contains("xyz"));
    // Editing a list through its dialog changes the page's working copy but does not enable Apply.
    EXPECT_FALSE(sheet->ApplyButton()->isEnabled());
    sheet->CancelButton()->click();
    EXPECT_EQ(appliedCount, 0);

    auto second = MakeSheet(kept);
    second->SetActivePage(1);
    // The first sheet was cancelled, so the fixture's configuration never got "xyz" and a new
    // sheet starts without it.
    EXPECT_FALSE(static_cast<COptionsPage2Media*>(second->Page(1))->ExtensionFilters().Contains("xyz"));
    Find<QPushButton>(second->Page(1), "configureExtensionFilter")->click();
    second->OkButton()->click();
    ASSERT_TRUE(handedOut);
    EXPECT_TRUE(handedOut->extensionfilterlist.Contains("xyz"));
}

TEST_F(OptionsSheetTest, PageThatRefusesKeepsTheSheetOpenOnIt)
{
    std::vector<std::string> log;
    COptionsSheet::Services services;
    services.dicom = Recording(&log, true);
    auto sheet = MakeSheet(std::move(services));
    // With only the DICOM factory given, the DICOM page is index 2. Visiting it builds the
    // refusing page and returning leaves General active.
    sheet->SetActivePage(2);
    sheet->SetActivePage(0);
    QStringList shown;
    // The hook answers instead of a modal box that would block the test. It is restored right
    // after the click so other tests see the earlier hook.
    const MessageBoxHook previous = SetMessageBoxHook([&shown](QMessageBox::Icon, const QString& text) {
        shown.append(text);
        return QMessageBox::Ok;
    });
    sheet->OkButton()->click();
    SetMessageBoxHook(previous);
    EXPECT_EQ(shown, QStringList({"refused"}));
    EXPECT_EQ(appliedCount, 0);
    EXPECT_TRUE(sheet->isVisible());
    // OK is refused: the message is shown once, nothing is handed out, and the sheet stays open
    // with the refusing page made active.
    EXPECT_EQ(sheet->ActivePageIndex(), 2);
}

} // namespace

namespace {

// Every setting of the General and Media pages changed through the pages, saved, loaded into a
// fresh configuration: the values are back, a second sheet shows them, and a second save gives the
// same bytes.
TEST_F(OptionsSheetTest, RoundTripThroughTheConfigurationFile)
{
    // As at a program start: the configuration comes from its file.
    testsupport::TempDir dir;
    const QString first = QString::fromStdString(dir.file("first.xml"));
    // Defaults are saved and loaded, so the working configuration has exactly what a file gives.
    ASSERT_TRUE(CTarnwickConfiguration().Save(first));
    ASSERT_TRUE(configuration.Load(first));
    // Left then lowers the 200 by one step, to the 199 expected after loading.
    configuration.transparancy = 200;
    auto sheet = MakeSheet();
    QWidget* general = sheet->Page(0);
    for (const char* name : {"stayontop", "startminimized", "exitonclose"})
        Toggle(Find<QCheckBox>(general, name));
    QSlider* slider = Find<QSlider>(general, "transparancy");
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Left);
    QComboBox* box = Find<QComboBox>(general, "language");
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Down);
    sheet->SetActivePage(1);
    // The boxes others depend on ticked first, so every dependent box can be changed too.
    const std::vector<std::string> masters = {"usedicomdir", "useextensionfilter", "ignoreimages", "detectcd", "detectusb"};
    auto isMaster = [&masters](const char* name) { return std::find(masters.begin(), masters.end(), name) != masters.end(); };
    for (const MediaPageCheck& check : MediaPageChecks()) {
        if (isMaster(check.name) && !Find<QCheckBox>(sheet->Page(1), check.name)->isChecked())
            Toggle(Find<QCheckBox>(sheet->Page(1), check.name));
    }
    // Dependents are handled first, then masters. A box whose tick still equals its stored value
    // is toggled, so every box ends opposite to the configuration. Masters ticked above already
    // differ and are skipped.
    for (bool mastersNow : {false, true}) {
        for (const MediaPageCheck& check : MediaPageChecks()) {
            QCheckBox* box = Find<QCheckBox>(sheet->Page(1), check.name);
            if (isMaster(check.name) == mastersNow && box->isChecked() == configuration.*check.value)
                Toggle(box);
        }
    }
    // Still the stored values, as the sheet writes only on OK.
    const CTarnwickConfiguration before = configuration;
    sheet->OkButton()->click();
    ASSERT_TRUE(handedOut);

    const QString path = QString::fromStdString(dir.file("tarnwick.xml"));
    ASSERT_TRUE(handedOut->Save(path));
    CTarnwickConfiguration loaded;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_TRUE(loaded.stayontop);
    EXPECT_TRUE(loaded.startminimized);
    EXPECT_TRUE(loaded.exitonclose);
    EXPECT_EQ(loaded.transparancy, 199);
    EXPECT_EQ(loaded.language, optionstest::kLongLanguage);
    for (const MediaPageCheck& check : MediaPageChecks())
        EXPECT_EQ(loaded.*check.value, !(before.*check.value)) << check.name;

    // The second sheet starts from what was loaded, so its boxes must show the loaded values.
    configuration = loaded;
    handedOut.reset();
    auto second = MakeSheet();
    second->SetActivePage(1);
    for (const char* name : {"stayontop", "startminimized", "exitonclose"})
        EXPECT_TRUE(Find<QCheckBox>(second->Page(0), name)->isChecked()) << name;
    EXPECT_EQ(Find<QSlider>(second->Page(0), "transparancy")->value(), 199);
    EXPECT_EQ(Find<QComboBox>(second->Page(0), "language")->currentText(), optionstest::kLongLanguage);
    for (const MediaPageCheck& check : MediaPageChecks())
        EXPECT_EQ(Find<QCheckBox>(second->Page(1), check.name)->isChecked(), loaded.*check.value) << check.name;
    second->OkButton()->click();
    ASSERT_TRUE(handedOut);
    const QString again = QString::fromStdString(dir.file("again.xml"));
    ASSERT_TRUE(handedOut->Save(again));
    // OK on an unchanged sheet writes back exactly what it showed, so a second save gives
    // byte-identical output.
    EXPECT_EQ(testsupport::ReadFileBytes(again.toStdString()), testsupport::ReadFileBytes(path.toStdString()));
}

} // namespace
