// The workflow, DICOM and advanced features pages on their real widgets over a working copy of
// the configuration: what they load, what the user's clicks enable, what OK writes, and the
// dialogs they open.
#include "options/AccessionNumberDlg.h"
#include "options/AdvancedPage.h"
#include "options/DicomOptionsDlg.h"
#include "options/DicomPage.h"
#include "options/DicomPageRules.h"
#include "options/DisclaimerDlg.h"
#include "options/WorkflowPage.h"

#include "Config/CTarnwickConfiguration.h"
#include "Dicom/Status/TarnwickStatus.h"
#include "Language/TarnwickLanguage.h"
#include "TestSupport.h"

#include "dialogs/MessageBox.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QTreeWidget>

#include <cstring>
#include <functional>

using namespace tarnwick::app;

namespace {

// Looks up a descendant by object name. A miss is recorded as a failure naming the widget, but the
// test goes on with the null pointer.
template <typename T>
T* Child(QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

void Click(QAbstractButton* button)
{
    // A hidden or grey control would ignore the click silently, so the helper asserts both states
    // first and the failure names the button.
    ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
    // Near the left edge: a check box stretched by its layout takes clicks only on its text.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(qMin(8, button->width() / 2), button->height() / 2));
}

// Selects by exact item text, then emits activated by hand. setCurrentIndex alone emits only
// currentIndexChanged, and the page may react only to activated, which Qt sends on user action.
void Choose(QComboBox* combo, const QString& text)
{
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << text.toStdString();
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

DcmStation Station(const char* alias, const char* aeTitle, bool store, bool query, bool worklist)
{
    DcmStation station;
    station.SetAlias(QString::fromUtf8(alias));
    station.SetAeTitle(aeTitle);
    // The host and port differ from the rules test, but the tests read only the alias, the AE
    // title and the roles.
    station.SetHost(QStringLiteral("pacs.example"));
    station.SetPort(11112);
    station.SetStorageScp(store);
    station.SetQueryScp(query);
    station.SetWorklistScp(worklist);
    return station;
}

// Each page test gets a fresh configuration and language. The context points at them, and
// mediaBusy reads the fixture's busy flag, so a test simulates an import by setting busy.
struct PageFixture : ::testing::Test {
    PageFixture()
    {
        context.configuration = &configuration;
        context.language = &language;
        context.mediaBusy = [this] { return busy; };
    }
    // Shows a page as the sheet does.
    template <typename Page>
    std::unique_ptr<Page> Make()
    {
        // The page is built from the shared context, shown and waited on until exposed. Click
        // asserts visibility, and QTest mouse events need a mapped window.
        auto page = std::make_unique<Page>(context);
        page->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(page.get()));
        return page;
    }
    CTarnwickLanguage language;
    CTarnwickConfiguration configuration;
    OptionsContext context;
    bool busy = false;
};

using WorkflowPageTest = PageFixture;
using DicomPageTest = PageFixture;
using AdvancedPageTest = PageFixture;

} // namespace

TEST_F(WorkflowPageTest, ClicksEnableTheirControlsAndOkWritesEveryValue)
{
    configuration.modifydicomdata = false;
    configuration.sameaccessionnoforpatient = true;
    // Profile 1 is the standard profile and level stays at its default. This leaves the accession
    // box enabled while the main switch is off, as the rule table predicts.
    configuration.modifyprofile = 1;
    configuration.weaknumberofcharacter = 3;
    auto page = Make<COptionsPage3Workflow>();
    auto* modify = Child<QCheckBox>(*page, "modifyData");
    auto* same = Child<QCheckBox>(*page, "sameAccessionNo");
    auto* level = Child<QComboBox>(*page, "level");
    auto* autoQuery = Child<QComboBox>(*page, "autoQuery");
    auto* weak = Child<QCheckBox>(*page, "weakQuery");
    auto* weakCount = Child<QSpinBox>(*page, "weakCharacters");
    // Off: everything below the switch is grey but the accession-number box, which keeps the
    // state it last had.
    for (const char* name : {"changeInstitution", "storeModifications", "noProfile", "standardProfile", "anonymizeProfile"})
        EXPECT_FALSE(Child<QWidget>(*page, name)->isEnabled()) << name;
    EXPECT_FALSE(level->isEnabled());
    EXPECT_TRUE(same->isEnabled());

    // The spy checks that a user click on the page reports a change.
    QSignalSpy modified(page.get(), &COptionsPage::modified);
    Click(modify);
    EXPECT_GT(modified.count(), 0);
    EXPECT_TRUE(level->isEnabled() && autoQuery->isEnabled() && same->isEnabled());
    // The weak box follows the auto-query combo, which has not been changed yet. It enables only
    // after a query index other than 0 is picked.
    EXPECT_FALSE(weak->isEnabled());
    // Study level greys the accession box but keeps its tick. That tick is what OK writes later.
    level->setCurrentIndex(1);
    EXPECT_FALSE(same->isEnabled());
    EXPECT_TRUE(same->isChecked());
    autoQuery->setCurrentIndex(2);
    EXPECT_TRUE(weak->isEnabled());
    EXPECT_FALSE(weakCount->isEnabled());
    Click(weak);
    EXPECT_TRUE(weakCount->isEnabled());
    weakCount->setFocus();
    // Ctrl+A selects the spin box text so the typed digits replace it. The result must stay within
    // the 64 maximum.
    QTest::keyClick(weakCount, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(weakCount, QStringLiteral("99"));
    EXPECT_LE(weakCount->value(), 64);
    QTest::keyClick(weakCount, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(weakCount, QStringLiteral("12"));
    // The main switch enabled this box, so it can be ticked now.
    Click(Child<QCheckBox>(*page, "storeModifications"));
    Click(Child<QRadioButton>(*page, "anonymizeProfile"));
    // Anonymisation greys the level combo but keeps its index 1, which OK stores as
    // defaultmodifylevel.
    EXPECT_FALSE(level->isEnabled());

    // Values reach the configuration only through OnOK. Grey controls still write the values they
    // hold.
    page->OnOK();
    EXPECT_TRUE(configuration.modifydicomdata);
    EXPECT_TRUE(configuration.storemodifications);
    EXPECT_EQ(configuration.modifyprofile, 2);
    EXPECT_EQ(configuration.defaultmodifylevel, 1);
    EXPECT_TRUE(configuration.sameaccessionnoforpatient);
    EXPECT_EQ(configuration.defaultmodifyautoquery, 2);
    EXPECT_TRUE(configuration.weakquery);
    EXPECT_EQ(configuration.weaknumberofcharacter, 12);
}

// Only the standard profile's level sets "Assign the same accession no.": enabled at patient
// level, grey at study level with its tick kept. The main switch and the other profiles leave it
// as it last was, usable or grey, and what the user ticks there is what OK writes.
TEST_F(WorkflowPageTest, TheSameAccessionNumberBoxFollowsOnlyTheStandardProfilesLevel)
{
    configuration.modifydicomdata = true;
    configuration.modifyprofile = 1;
    configuration.defaultmodifylevel = 0;
    configuration.sameaccessionnoforpatient = true;
    auto page = Make<COptionsPage3Workflow>();
    auto* same = Child<QCheckBox>(*page, "sameAccessionNo");
    auto* level = Child<QComboBox>(*page, "level");
    // Returns a deferred click, so each step's action runs only when the loop reaches it, in table
    // order.
    const auto click = [&page](const char* name) { return [&page, name] { Click(Child<QAbstractButton>(*page, name)); }; };
    // With the keys, as a user picks the level.
    const auto levelKey = [level](Qt::Key key, int index) {
        return [level, key, index] {
            ASSERT_TRUE(level->isEnabled());
            level->setFocus();
            QTest::keyClick(level, key);
            ASSERT_EQ(level->currentIndex(), index);
        };
    };
    struct Step {
        const char* name;
        std::function<void()> act;
        bool enabled;
    };
    // Only the two level steps change the box: study level greys it and patient level enables it.
    // The main switch and profile clicks leave it as the previous step left it.
    const Step steps[] = {
        {"study level", levelKey(Qt::Key_Down, 1), false},
        {"main switch off", click("modifyData"), false},
        {"main switch on, still study level", click("modifyData"), false},
        {"anonymisation profile", click("anonymizeProfile"), false},
        {"standard profile again", click("standardProfile"), false},
        {"patient level", levelKey(Qt::Key_Up, 0), true},
        {"no profile", click("noProfile"), true},
        {"main switch off", click("modifyData"), true},
    };
    ASSERT_TRUE(same->isEnabled());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // A failed assertion inside a step stops the loop, so later steps do not run on a page in
        // an unknown state.
        ASSERT_NO_FATAL_FAILURE(step.act());
        EXPECT_EQ(same->isEnabled(), step.enabled);
        // No step changes the tick. The rule enables or greys the box but never clears it.
        EXPECT_TRUE(same->isChecked());
    }
    // Still usable with the main switch off: the user's click is what OK writes.
    Click(same);
    EXPECT_FALSE(same->isChecked());
    page->OnOK();
    EXPECT_FALSE(configuration.modifydicomdata);
    // The last click chose no profile, so the radio index 0 is stored.
    EXPECT_EQ(configuration.modifyprofile, 0);
    EXPECT_FALSE(configuration.sameaccessionnoforpatient);
}

TEST_F(WorkflowPageTest, DialogsOfOtherRoomsComeInThroughEditors)
{
    configuration.modifydicomdata = true;
    configuration.changeinstitution = true;
    configuration.institution = {QStringLiteral("Old"), QString(), QString()};
    auto page = Make<COptionsPage3Workflow>();
    auto* configure = Child<QPushButton>(*page, "configureInstitution");
    // No institution or anonymisation editor is set yet, so their buttons are hidden rather than
    // greyed.
    EXPECT_FALSE(configure->isVisible());
    EXPECT_FALSE(Child<QPushButton>(*page, "configureAnonymize")->isVisible());

    QString seen;
    COptionsPage3Workflow::Editors editors;
    // The editor receives the page's current value and answers synchronously through done. Passing
    // a value accepts it, and std::nullopt would cancel.
    editors.institution = [&seen](QWidget*, const sInstitution& value, std::function<void(std::optional<sInstitution>)> done) {
        seen = value.name;
        done(sInstitution{QStringLiteral("New <b>Clinic</b>"), QStringLiteral("CT"), QStringLiteral("Street 1")});
    };
    page->SetEditors(editors);
    Click(configure);
    EXPECT_EQ(seen, QStringLiteral("Old"));
    // The editor's result goes into the page's working copy. The configuration changes only on OK.
    EXPECT_EQ(configuration.institution.name, QStringLiteral("Old")); // only OK writes
    page->OnOK();
    // The name is stored exactly as returned, markup included.
    EXPECT_EQ(configuration.institution.name, QStringLiteral("New <b>Clinic</b>"));
    EXPECT_EQ(configuration.institution.address, QStringLiteral("Street 1"));
}

TEST_F(DicomPageTest, SendAllToOffersStorageStationsAndTheQueryDefaultsTheirOwn)
{
    // The three stations cover every role: Archive is storage only, "Query only" is query only,
    // and PACS has all three roles.
    DcmStationList& stations = configuration.stationlist;
    ASSERT_TRUE(stations.AddStation(Station("Archive", "ARCHIVE", true, false, false)));
    ASSERT_TRUE(stations.AddStation(Station("Query only", "QR", false, true, false)));
    ASSERT_TRUE(stations.AddStation(Station("PACS", "PACS", true, true, true)));
    configuration.sendmode = 0;
    configuration.defaultdestination = QStringLiteral("Archive");
    // The default PACS is kept as an AE title, and the combo shows it by its alias.
    stations.SetDefaultPacsAe("QR");
    auto page = Make<COptionsPage4Dicom>();
    auto* destination = Child<QComboBox>(*page, "defaultDestination");
    auto* pacs = Child<QComboBox>(*page, "defaultPacs");
    auto* worklist = Child<QComboBox>(*page, "defaultWorklist");
    EXPECT_EQ(Child<QTreeWidget>(*page, "stationList")->topLevelItemCount(), 3);
    // The destination combo lists only stations with the storage role, so "Query only" is missing.
    ASSERT_EQ(destination->count(), 2);
    EXPECT_EQ(destination->itemText(0), QStringLiteral("Archive"));
    EXPECT_EQ(destination->itemText(1), QStringLiteral("PACS"));
    EXPECT_EQ(destination->currentText(), QStringLiteral("Archive"));
    EXPECT_TRUE(destination->isEnabled());
    EXPECT_EQ(pacs->count(), 2);
    EXPECT_EQ(pacs->currentText(), QStringLiteral("Query only"));
    EXPECT_EQ(worklist->count(), 1);
    // No default worklist AE is stored, so the combo shows no selection, not its first entry.
    EXPECT_EQ(worklist->currentIndex(), -1);
    // The labels name what each combo sets.
    const auto labelOf = [&page](QWidget* field) {
        for (QLabel* label : page->findChildren<QLabel*>())
            if (label->buddy() == field)
                return label->text();
        return QString();
    };
    EXPECT_EQ(labelOf(pacs), language.GetText("page4_stations_defaultpacs"));
    EXPECT_EQ(labelOf(worklist), language.GetText("page4_stations_defaultworklist"));

    Choose(destination, QStringLiteral("PACS"));
    Choose(pacs, QStringLiteral("PACS"));
    Choose(worklist, QStringLiteral("PACS"));
    // The destination is written as an alias and the PACS and worklist defaults as AE titles. The
    // send mode stays at 0.
    page->OnOK();
    EXPECT_EQ(configuration.defaultdestination, QStringLiteral("PACS"));
    EXPECT_EQ(configuration.stationlist.GetDefaultPacsAe(), "PACS");
    EXPECT_EQ(configuration.stationlist.GetDefaultWorklistAe(), "PACS");
    EXPECT_EQ(configuration.sendmode, 0);

    // Choosing prompt-for-destination greys the destination combo.
    Click(Child<QRadioButton>(*page, "promptForDestination"));
    EXPECT_FALSE(destination->isEnabled());
}

TEST_F(DicomPageTest, StoredValuesTheCombosCannotShowAreKept)
{
    ASSERT_TRUE(configuration.stationlist.AddStation(Station("Query only", "QR", false, true, false)));
    // A destination without the storage role cannot appear in the combo.
    configuration.defaultdestination = QStringLiteral("Query only"); // no storage role
    configuration.sendmode = -1;
    auto page = Make<COptionsPage4Dicom>();
    EXPECT_EQ(Child<QComboBox>(*page, "defaultDestination")->count(), 0);
    // Send mode -1 selects no radio.
    EXPECT_EQ(page->SendMode(), -1);
    // OK keeps both stored values because neither control shows a choice to write.
    page->OnOK();
    EXPECT_EQ(configuration.defaultdestination, QStringLiteral("Query only"));
    EXPECT_EQ(configuration.sendmode, -1);
}

TEST_F(DicomPageTest, RulesWithoutARuleFallBackToSendAllTo)
{
    configuration.sendmode = 1;
    auto page = Make<COptionsPage4Dicom>();
    auto* byRules = Child<QRadioButton>(*page, "ruleBasedSending");
    // The rules button is hidden while no rules editor is set.
    EXPECT_FALSE(Child<QPushButton>(*page, "configureRules")->isVisible());
    // Without a rules editor there can be no rule, so picking rule-based sending falls back to
    // send-all-to.
    Click(byRules);
    EXPECT_EQ(page->SendMode(), kSendAllTo);

    // With the rules dialog: cancelled goes back too; a rule made keeps rule-based sending.
    int opened = 0;
    bool makeRule = false;
    COptionsPage4Dicom::Editors editors;
    // The rules editor counts its openings. It cancels with std::nullopt unless makeRule is set,
    // and otherwise adds one default rule to the working list.
    editors.rules = [&](QWidget*, const DcmRuleList& rules, const DcmStationList&,
                        std::function<void(std::optional<DcmRuleList>)> done) {
        ++opened;
        if (!makeRule)
            return done(std::nullopt);
        DcmRuleList edited = rules;
        DcmRule rule;
        edited.AddRule(rule);
        done(edited);
    };
    page->SetEditors(editors);
    Click(byRules);
    // A cancelled dialog also returns to send-all-to.
    EXPECT_EQ(page->SendMode(), kSendAllTo);
    makeRule = true;
    Click(byRules);
    // A list with a rule keeps rule-based sending, and the configuration stores it as send mode 2.
    EXPECT_EQ(page->SendMode(), kSendByRules);
    EXPECT_EQ(opened, 2);
    EXPECT_TRUE(Child<QPushButton>(*page, "configureRules")->isEnabled());
    page->OnOK();
    EXPECT_EQ(configuration.sendmode, 2);
    EXPECT_EQ(configuration.rulelist.GetRules().size(), 1u);
}

TEST_F(DicomPageTest, StationNameIsStoredOnlyWithAName)
{
    auto page = Make<COptionsPage4Dicom>();
    auto* box = Child<QCheckBox>(*page, "setStationName");
    auto* name = Child<QLineEdit>(*page, "stationName");
    // The name field stays grey until the set-station-name box is ticked.
    EXPECT_FALSE(name->isEnabled());
    Click(box);
    EXPECT_TRUE(name->isEnabled());
    // Ticked with an empty name, OK stores the box as off.
    page->OnOK();
    EXPECT_FALSE(configuration.querylayout.GetSetStationName());
    // The field drops the backslash and stops at 16 characters, so "CT\ROOM_1_WITH_A_LONG_NAME"
    // becomes "CTROOM_1_WITH_A_".
    QTest::keyClicks(name, QStringLiteral("CT\\ROOM_1_WITH_A_LONG_NAME"));
    EXPECT_EQ(name->text(), QStringLiteral("CTROOM_1_WITH_A_"));
    page->OnOK();
    EXPECT_TRUE(configuration.querylayout.GetSetStationName());
    EXPECT_EQ(configuration.querylayout.GetStationName(), QStringLiteral("CTROOM_1_WITH_A_"));
}

TEST_F(DicomPageTest, OwnDialogsEditWorkingCopiesAndTheStationsDialogGetsTheStoredAeTitle)
{
    configuration.dicomoptions.SetOwnAeTitle("STORED");
    auto page = Make<COptionsPage4Dicom>();
    std::string ownAeSeen;
    COptionsPage4Dicom::Editors editors;
    // The stations editor gets a working copy of the station settings and an own AE title, and it
    // returns the copy with one storage station added.
    editors.stations = [&](QWidget*, const StationSettings& stations, const std::string& ownAe,
                           std::function<void(std::optional<StationSettings>)> done) {
        ownAeSeen = ownAe;
        StationSettings edited = stations;
        edited.stations.AddStation(Station("New", "NEW", true, false, false));
        done(edited);
    };
    page->SetEditors(editors);

    // The DICOM options dialog opens as a child of the page. Return accepts it into the page's
    // working copy and leaves the configuration unchanged.
    Click(Child<QPushButton>(*page, "configureDicomOptions"));
    auto* options = page->findChild<COptionDicomDlg*>();
    ASSERT_NE(options, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(options));
    auto* aeTitle = Child<QLineEdit>(*options, "ownAeTitle");
    QTest::keyClick(aeTitle, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(aeTitle, QStringLiteral("CHANGED"));
    QTest::keyClick(aeTitle, Qt::Key_Return);
    EXPECT_STREQ(page->DicomOptions().GetOwnAeTitle(), "CHANGED");
    EXPECT_STREQ(configuration.dicomoptions.GetOwnAeTitle(), "STORED");

    Click(Child<QPushButton>(*page, "configureStations"));
    // The stations dialog gets the stored AE title, not the one changed in the options dialog that
    // has not been confirmed with OK.
    EXPECT_EQ(ownAeSeen, "STORED");
    // After the stations edit, the destination combo is rebuilt from the new list and holds only
    // the added storage station.
    EXPECT_EQ(Child<QComboBox>(*page, "defaultDestination")->count(), 1);

    Click(Child<QPushButton>(*page, "configureAccessionNo"));
    auto* accession = page->findChild<COptionAccessionNoDlg*>();
    ASSERT_NE(accession, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(accession));
    QTest::keyClicks(Child<QLineEdit>(*accession, "prefix"), QStringLiteral("AN"));
    // Escape cancels the dialog, so the typed prefix never reaches the page's accession-number
    // template.
    QTest::keyClick(accession, Qt::Key_Escape); // cancelled: the working copy stays
    EXPECT_EQ(page->AccessionNumberTemplate().GetPrefix(), QString());

    page->OnOK();
    // OK writes both working copies. The station list holds only the station added by the editor,
    // because the fixture started with none.
    EXPECT_STREQ(configuration.dicomoptions.GetOwnAeTitle(), "CHANGED");
    EXPECT_EQ(configuration.stationlist.GetCount(), 1u);
}

TEST_F(AdvancedPageTest, LoggingAndDisclaimerControlsKeepTheirValues)
{
    configuration.logmode = 1;
    configuration.loglevel = 15000;
    configuration.logmaxsize = 5000000;
    configuration.insertdisclaimer = true;
    configuration.disclaimertype = 1;
    auto page = Make<COptionsPage6Additional>();
    auto* maxSize = Child<QSpinBox>(*page, "logMaxSize");
    // Log mode 1 greys the maximum size, and level 15000 has no entry in the level combo, so the
    // combo shows index -1.
    EXPECT_FALSE(maxSize->isEnabled());
    EXPECT_EQ(Child<QComboBox>(*page, "logLevel")->currentIndex(), -1);
    // The disclaimer starts on, so this click turns it off and greys its type radios and its
    // configure button.
    Click(Child<QCheckBox>(*page, "insertDisclaimer"));
    EXPECT_FALSE(Child<QRadioButton>(*page, "disclaimerBurnIn")->isEnabled());
    EXPECT_FALSE(Child<QPushButton>(*page, "configureDisclaimer")->isEnabled());
    // Without attribute or password editors, their buttons are hidden.
    EXPECT_FALSE(Child<QPushButton>(*page, "configureAttributes")->isVisible());
    EXPECT_FALSE(Child<QPushButton>(*page, "changePassword")->isVisible());
    auto* count = Child<QSpinBox>(*page, "logMaxCount");
    count->setFocus();
    QTest::keyClick(count, Qt::Key_A, Qt::ControlModifier);
    // The spin box refuses the minus sign and the letter, so only 12 is taken.
    QTest::keyClicks(count, QStringLiteral("-12x"));
    EXPECT_EQ(count->value(), 12);
    page->OnOK();
    // Values from grey or unlisted controls are written back unchanged: size, level and disclaimer
    // type.
    EXPECT_EQ(configuration.logmaxsize, 5000000);
    EXPECT_EQ(configuration.loglevel, 15000);
    EXPECT_EQ(configuration.disclaimertype, 1);
    EXPECT_FALSE(configuration.insertdisclaimer);
    EXPECT_EQ(configuration.logmaxcount, 12);
}

TEST_F(AdvancedPageTest, DisclaimerDialogAndPasswordEditor)
{
    configuration.insertdisclaimer = true;
    configuration.disclaimerimagefilepath = QStringLiteral("/d.bmp");
    configuration.adminpassword = QStringLiteral("0123456789abcdef0123456789abcdef");
    auto page = Make<COptionsPage6Additional>();
    Click(Child<QPushButton>(*page, "configureDisclaimer"));
    auto* dialog = page->findChild<COptionDisclaimerDlg*>();
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
    // The dialog's changes go into the page's disclaimer working copy, and Return in the path
    // field accepts the dialog.
    Child<QComboBox>(*dialog, "position")->setCurrentIndex(0);
    QTest::keyClick(Child<QLineEdit>(*dialog, "imagePath"), Qt::Key_Return);
    EXPECT_EQ(page->Disclaimer().position, 0);

    // Visited and OK without a new password keeps the stored one; "" removes it.
    page->OnOK();
    EXPECT_EQ(configuration.adminpassword, QStringLiteral("0123456789abcdef0123456789abcdef"));
    EXPECT_EQ(configuration.disclaimerposition, 0);
    COptionsPage6Additional::Editors editors;
    // The password editor answers with an empty string, which clears the stored password on OK.
    editors.password = [](QWidget*, std::function<void(std::optional<QString>)> done) { done(QString()); };
    page->SetEditors(editors);
    Click(Child<QPushButton>(*page, "changePassword"));
    page->OnOK();
    EXPECT_EQ(configuration.adminpassword, QString());
}

TEST_F(AdvancedPageTest, ResetAsksWaitsForMediaAndMarksTheListForRefresh)
{
    testsupport::TempDir dir;
    TarnwickStatus status(&language, &configuration);
    int lastId = 0;
    ASSERT_TRUE(status.Initialize(QString::fromStdString(dir.file("tarnwick.db")), false, &lastId));
    ASSERT_TRUE(status.AddNewMedia(3, QStringLiteral("/media/usb"), true));
    auto page = Make<COptionsPage6Additional>();
    // With no status database in the context, the reset button is grey. UpdateControls re-reads
    // the context once the status is set.
    EXPECT_FALSE(Child<QPushButton>(*page, "resetDatabase")->isEnabled());
    context.status = &status;
    page->UpdateControls(false);

    QStringList questions;
    bool answer = false;
    // Replaces the confirmation question so the test can record its text and choose the answer.
    page->SetQuestion([&](QWidget*, const QString& text) {
        questions.append(text);
        return answer;
    });
    QStringList boxes;
    // Captures message boxes instead of showing them. The previous hook is restored at the end.
    const MessageBoxHook previous = SetMessageBoxHook([&boxes](QMessageBox::Icon, const QString& text) {
        boxes.append(text);
        return QMessageBox::Ok;
    });
    busy = true;
    // While media are busy, the button shows the not-available message and asks nothing.
    Click(Child<QPushButton>(*page, "resetDatabase"));
    EXPECT_TRUE(questions.isEmpty());
    EXPECT_EQ(boxes, QStringList{language.GetText("tray_notavailable")});
    busy = false;
    Click(Child<QPushButton>(*page, "resetDatabase"));
    // A "no" answer leaves medium 3 in place and sets no refresh.
    EXPECT_EQ(questions, QStringList{language.GetText("page6_questionreset")});
    sMediaInfo info;
    EXPECT_TRUE(status.GetMediaInfo(3, info, nullptr, nullptr));
    EXPECT_FALSE(context.refresh);
    answer = true;
    // A "yes" answer deletes the media and marks the list for refresh. The last id stays at 3 or
    // above.
    Click(Child<QPushButton>(*page, "resetDatabase"));
    EXPECT_FALSE(status.GetMediaInfo(3, info, nullptr, nullptr));
    EXPECT_TRUE(context.refresh);
    ASSERT_TRUE(status.GetLastMediaId(&lastId));
    EXPECT_GE(lastId, 3);
    SetMessageBoxHook(previous);
}
