// The pages and dialogs re-text themselves from a second language whose texts are twice as long,
// and none clips or overlaps a text then. With TARNWICK_SHOTS_DIR set, each is also saved as a
// picture in English, in the long language and with a dark palette, for a person to look at
// (ctest runs the look tests once more with QT_SCALE_FACTOR=2, for 200 %).
#include "options/AccessionNumberDlg.h"
#include "options/AdvancedPage.h"
#include "options/DicomOptionsDlg.h"
#include "options/DicomPage.h"
#include "options/DisclaimerDlg.h"
#include "options/WorkflowPage.h"

#include "Config/CTarnwickConfiguration.h"
#include "Language/TarnwickLanguage.h"
#include "LookTestSupport.h"
#include "SystemInfo.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPalette>
#include <QSpinBox>
#include <QStyle>
#include <QTest>
#include <QTreeWidget>

#include <functional>
#include <memory>
#include <vector>

using namespace tarnwick::app;

namespace {

// Every text the pages and dialogs here take from the language.
const char* const kKeys[] = {
    "ok_btn", "cancel_btn", "tray_notavailable",
    "page3_workflow", "page3_patientstudydata", "page3_modifydata", "page3_changeinstitution",
    "page3_configureinstitution", "page3_storemodifications", "page3_noprofile", "page3_defaultprofile",
    "page3_level", "page3_sameaccesionno", "page3_autoquery", "page3_weakquery", "page3_weaknumberofcharacter",
    "page3_anonymizeprofile", "page3_configureanonymize", "page3_level_patient", "page3_level_study",
    "page3_autoquery_none", "page3_autoquery_worklist", "page3_autoquery_pacs",
    "page4_title", "page4_transfermode", "page4_sendallto", "page4_promptfordestination", "page4_rulebasedsending",
    "page4_configurerules", "page4_dicom", "page4_configuredicomstations", "page4_configuredicomoptions",
    "page4_configureaccessionno", "page4_querylayout", "page4_pacsquery", "page4_worklistquery",
    "page4_setstationname", "page4_stations_defaultpacs", "page4_stations_defaultworklist", "page4_stations_alias",
    "page4_stations_aetitle", "page4_stations_host", "page4_stations_port", "page4_stations_store",
    "page4_stations_query", "page4_stations_worklist",
    "page4_dicomdlg_title", "page4_dicomdlg_ownaetitle", "page4_dicomdlg_maxpdu", "page4_dicomdlg_requesttimeout",
    "page4_dicomdlg_acsetimeout", "page4_dicomdlg_dimsetimeout", "page4_dicomdlg_required", "page4_dicomdlg_correctuid",
    "page4_accessionnodlg_title", "page4_accessionnodlg_template", "page4_accessionnodlg_prefix",
    "page4_accessionnodlg_datetime", "page4_accessionnodlg_username", "page4_accessionnodlg_suffix",
    "page4_accessionnodlg_sample", "page4_accessionnodlg_sampletoolong", "page4_accessionnodlg_samplelogin",
    "page4_accessionnodlg_samplenone", "process_reconcilation_automaticaccessionno",
    "page6_advanced", "page6_workflow", "page6_insertdisclaimer", "page6_configuredisclaimer",
    "page6_modifyattributes", "page6_configureattributes", "page6_firstimage", "page6_burnin", "page6_logging",
    "page6_loglevel", "page6_maxfilesize", "page6_logdatabase", "page6_logmode", "page6_maxfilecount",
    "page6_password", "page6_changepassword", "page6_database", "page6_reset", "page6_questionreset",
    "page6_top", "page6_bottom", "page6_left", "page6_right", "page6_center", "page6_disclaimerimagefilepath",
    "page6_disclaimerposition", "page6_scaling",
};

// Writes a "Long" language file for every key in kKeys into a temporary folder and points the
// language at it. It also builds a configuration with one storage and query station as the default
// destination, send mode 0 and DICOM modification on, so the pages show their dependent controls
// and station texts.
struct LookFixture : ::testing::Test {
    LookFixture()
    {
        QStringList keys;
        for (const char* key : kKeys)
            keys.append(QString::fromLatin1(key));
        looktest::WriteLongLanguage(folder.path(), QStringLiteral("Long"), keys);
        // Only the folder is set here. The Long language itself is loaded per item, after the
        // English check.
        EXPECT_TRUE(language.SetLanguageFolder(QString::fromStdString(folder.path())));
        context.configuration = &configuration;
        context.language = &language;
        context.mediaBusy = [] { return false; };
        DcmStation station;
        station.SetAlias(QStringLiteral("Archive <b>main</b>"));
        station.SetAeTitle("ARCHIVE");
        station.SetHost(QStringLiteral("archive.hospital.example"));
        station.SetPort(11112);
        station.SetStorageScp(true);
        station.SetQueryScp(true);
        configuration.stationlist.AddStation(station);
        configuration.defaultdestination = station.GetAlias();
        configuration.sendmode = 0;
        configuration.modifydicomdata = true;
        configuration.disclaimerimagefilepath = QStringLiteral("/usr/share/tarnwick/disclaimer.bmp");
    }
    // DarkPalette is set application-wide. Resetting it here keeps later tests in the same process
    // from inheriting it.
    ~LookFixture() override { QApplication::setPalette(QPalette()); }

    // Pairs a name, used for traces, checks and picture files, with a factory that makes a fresh
    // widget each call. The caller owns the widget through the unique_ptr.
    struct Item {
        const char* name;
        std::function<std::unique_ptr<QWidget>()> make;
    };
    // The list is rebuilt on each call. The factories capture this, so they must be called while
    // the fixture lives.
    std::vector<Item> Items()
    {
        // Every button of other rooms shown, so their texts are looked at too.
        const auto noOp = [](auto&&...) {};
        return {
            {"workflow",
             [this, noOp] {
                 auto page = std::make_unique<COptionsPage3Workflow>(context);
                 page->SetEditors({noOp, noOp});
                 return std::unique_ptr<QWidget>(std::move(page));
             }},
            // Everything below the main switch grey, the accession-number box included.
            {"workflow-off",
             [this, noOp] {
                 // off and offContext are members, not locals, so the pointer stored in offContext
                 // stays valid after the factory returns.
                 off = configuration;
                 off.modifydicomdata = false;
                 off.sameaccessionnoforpatient = true;
                 offContext = context;
                 offContext.configuration = &off;
                 auto page = std::make_unique<COptionsPage3Workflow>(offContext);
                 page->SetEditors({noOp, noOp});
                 return std::unique_ptr<QWidget>(std::move(page));
             }},
            {"dicom",
             [this, noOp] {
                 auto page = std::make_unique<COptionsPage4Dicom>(context);
                 page->SetEditors({noOp, noOp, noOp});
                 return std::unique_ptr<QWidget>(std::move(page));
             }},
            {"advanced",
             [this, noOp] {
                 auto page = std::make_unique<COptionsPage6Additional>(context);
                 page->SetEditors({noOp, noOp});
                 return std::unique_ptr<QWidget>(std::move(page));
             }},
            {"dicomoptions", [this] { return std::make_unique<COptionDicomDlg>(&language, configuration.dicomoptions); }},
            {"accessionnumber",
             [this] { return std::make_unique<COptionAccessionNoDlg>(&language, configuration.accessionnumbertemplate); }},
            // With the warning below a sample too long for an accession number.
            {"accessionnumber-toolong",
             [this] {
                 DcmAccessionNumberFormat longer;
                 // The prefix has 17 characters minus the user name's length, at least one 'A'.
                 // With a 7-character user name that gives 10 A's, so prefix plus name is 17, one
                 // more than the 16 characters a DICOM short string allows.
                 longer.SetPrefix(QString(qMax<qsizetype>(1, 17 - tarnwick::CurrentUserName().size()), QLatin1Char('A')));
                 longer.SetUseUserName(true);
                 return std::make_unique<COptionAccessionNoDlg>(&language, longer);
             }},
            // With a backslash in the prefix warned of above the sample's length.
            {"accessionnumber-character",
             [this] {
                 DcmAccessionNumberFormat refused;
                 // In C++ source this is "ACC" followed by a single backslash.
                 refused.SetPrefix(QStringLiteral("ACC\\"));
                 refused.SetUseDateTime(true);
                 return std::make_unique<COptionAccessionNoDlg>(&language, refused);
             }},
            {"disclaimer",
             [this] {
                 return std::make_unique<COptionDisclaimerDlg>(&language,
                                                               DisclaimerSettings{configuration.disclaimerimagefilepath, 4, 66.0});
             }},
        };
    }
    // Re-texts a page or dialog from the language now loaded.
    static void Retext(QWidget& widget)
    {
        // COptionsPage covers the three pages, and each dialog is matched by its own type. Any
        // other widget is left untouched, and would then fail the changed-text expectation.
        if (auto* page = qobject_cast<COptionsPage*>(&widget))
            page->UpdateTexts();
        else if (auto* d = qobject_cast<COptionDicomDlg*>(&widget))
            d->UpdateTexts();
        else if (auto* a = qobject_cast<COptionAccessionNoDlg*>(&widget))
            a->UpdateTexts();
        else if (auto* s = qobject_cast<COptionDisclaimerDlg*>(&widget))
            s->UpdateTexts();
    }
    // The window at the size it opens with, every control in it checked.
    static void Check(QWidget& widget, const char* name)
    {
        // adjustSize comes first, so the widget is checked at the size it asks for rather than the
        // one show gave it.
        widget.adjustSize();
        looktest::Settle(&widget);
        looktest::ExpectNothingCutOrOverlapping(&widget, name);
    }

    testsupport::TempDir folder;
    CTarnwickLanguage language;
    CTarnwickConfiguration configuration;
    OptionsContext context;
    // The workflow page with its main switch off.
    CTarnwickConfiguration off;
    OptionsContext offContext;
};

using OptionsPagesLookTest = LookFixture;

} // namespace

TEST_F(OptionsPagesLookTest, LanguageSwitchReTextsLiveAndLongTextsFit)
{
    // Each item starts from a new language object, reset to the built-in English and pointed at
    // the folder again, because the previous item loaded Long.
    for (const Item& item : Items()) {
        SCOPED_TRACE(item.name);
        language = CTarnwickLanguage(); // the built-in English texts
        ASSERT_TRUE(language.SetLanguageFolder(QString::fromStdString(folder.path())));
        std::unique_ptr<QWidget> widget = item.make();
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        Check(*widget, item.name);
        looktest::Shoot(widget.get(), item.name, "english");
        // Texts are stored in findChildren order. The second walk indexes before by position, so
        // Retext must keep the same children in the same order, or before.at(index) goes out of
        // range.
        QStringList before;
        for (QWidget* child : widget->findChildren<QWidget*>())
            before.append(looktest::ShownText(child));

        ASSERT_TRUE(language.LoadLanguage(QStringLiteral("Long")));
        Retext(*widget);
        int changed = 0;
        int index = 0;
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            const QString now = looktest::ShownText(child);
            // Children that show no text are skipped. At least one changed text proves the widget
            // re-texted itself live.
            if (!now.isEmpty() && now != before.at(index))
                ++changed;
            ++index;
        }
        EXPECT_GT(changed, 0);
        // Every child is checked after Retext. A shown text ending in '*' is reported as left in
        // English.
        for (QWidget* child : widget->findChildren<QWidget*>()) {
            const QString now = looktest::ShownText(child);
            EXPECT_FALSE(now.endsWith(QLatin1Char('*'))) << "left in English: " << now.toStdString();
        }
        // Checked again in the long language, where the doubled texts are the ones that could clip
        // or overlap.
        Check(*widget, item.name);
        looktest::Shoot(widget.get(), item.name, "long");
    }
}

TEST_F(OptionsPagesLookTest, DarkPalette)
{
    // Set before any widget is made, so every item is built in the dark palette. The fixture's
    // destructor resets it.
    QApplication::setPalette(looktest::DarkPalette());
    for (const Item& item : Items()) {
        std::unique_ptr<QWidget> widget = item.make();
        widget->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(widget.get()));
        // Each item is checked in the dark palette as well as pictured, with the English texts the
        // fixture loads.
        Check(*widget, item.name);
        looktest::Shoot(widget.get(), item.name, "dark");
    }
}
