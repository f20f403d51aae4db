// The list dialogs of the options and their entry dialogs, each filled with a few entries: in
// English, in a language whose texts are twice as long (switched live where the dialog re-texts
// itself, else opened in it) and with a dark palette, no text is cut off and no two controls
// overlap. ctest runs them at 200 % too; with TARNWICK_SHOTS_DIR set each is saved as a picture.
#include "ListDialogFixtures.h"
#include "LookTestSupport.h"
#include "OptionsDialogTestSupport.h"

#include "options/AnonymProfileAddDlg.h"
#include "options/AnonymProfileAttributeDlg.h"
#include "options/AnonymProfileDlg.h"
#include "options/AnonymProfileListDlg.h"
#include "options/AnonymProfileLogic.h"
#include "options/AttributeActionDlg.h"
#include "options/AttributeActionListDlg.h"
#include "options/ExtensionFilterDlg.h"
#include "options/ExtensionFilterListDlg.h"
#include "options/IgnoreImageAttributeDlg.h"
#include "options/IgnoreImageListDlg.h"
#include "options/IgnoreImageSopClassDlg.h"
#include "options/QueryLayoutDlg.h"
#include "options/RuleConditionDlg.h"
#include "options/RuleDlg.h"
#include "options/RulesDlg.h"
#include "options/StationDlg.h"
#include "options/StationsDlg.h"

#include "Language/TarnwickLanguage.h"

#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcuid.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

using namespace tarnwick::app;
using optionstest::MakeStation;
using namespace listfixtures;

namespace {

// Name of the second language: the fixture writes "<kLong>.lng" under this name and the test loads
// the language by it, so both uses must agree.
constexpr const char* kLong = "Long";

// The dialog's own re-texting, where it has one.
template <typename T>
std::function<void(QDialog&)> Retexter()
{
    // The requires-expression is checked at compile time for each T. A type with a callable
    // UpdateTexts() gets a function that casts the QDialog back to T and calls it; any other type
    // gets an empty std::function. The cast holds only because the dialog passed in is the one
    // that the same Item's make built.
    if constexpr (requires(T& dialog) { dialog.UpdateTexts(); })
        return [](QDialog& dialog) { static_cast<T&>(dialog).UpdateTexts(); };
    else
        return {};
}

// One dialog under test: name labels traces, failure messages and picture files, make builds a
// fresh dialog for a given language table, and retext, when set, re-texts an open one.
struct Item {
    std::string name;
    // May be called twice per test: once in English, and again after the language change when
    // retext is empty.
    std::function<std::unique_ptr<QDialog>(CTarnwickLanguage*)> make;
    std::function<void(QDialog&)> retext; // empty: the dialog cannot re-text itself yet
};

// Turns a factory of unique_ptr<T> into one of unique_ptr<QDialog>, so dialogs of every type share
// one vector, and takes retext from T at compile time. T is named explicitly because a lambda
// cannot be deduced through std::function.
template <typename T>
Item MakeItem(std::string name, std::function<std::unique_ptr<T>(CTarnwickLanguage*)> make)
{
    return {std::move(name), [make](CTarnwickLanguage* language) { return std::unique_ptr<QDialog>(make(language)); },
            Retexter<T>()};
}

// Built afresh at each call. Data a dialog is handed is a function-local static, so it lives past
// the return and outlives every dialog made from it in both tests.
std::vector<Item> Items()
{
    // The station dialog gets an element of this list and the rule dialogs a pointer to
    // stations.stations, so it must outlive all of them.
    static const StationSettings stations = Stations();
    return {
        MakeItem<CStationsDlg>("stations", [](CTarnwickLanguage* l) { return std::make_unique<CStationsDlg>(l, stations); }),
        MakeItem<CStationDlg>("station",
                              [](CTarnwickLanguage* l) {
                                  // Index 2 needs at least three stations in the fixture; the
                                  // dialog is given the third.
                                  return std::make_unique<CStationDlg>(l, stations.stations.GetStations()[2], true);
                              }),
        MakeItem<CRulesDlg>("rules", [](CTarnwickLanguage* l) { return std::make_unique<CRulesDlg>(l, Rules(), &stations.stations); }),
        MakeItem<CRuleDlg>("rule",
                           [](CTarnwickLanguage* l) {
                               // Rules() is built anew here; the dialog is given its first rule
                               // and the same station list as the rules dialog.
                               return std::make_unique<CRuleDlg>(l, Rules().GetRules()[0], true, &stations.stations);
                           }),
        MakeItem<CRuleConditionDlg>("rulecondition",
                                    [](CTarnwickLanguage* l) {
                                        return std::make_unique<CRuleConditionDlg>(l, Condition(DcmRuleCondition::TAGCOMPARE), true);
                                    }),
        MakeItem<CAnonymProfileListDlg>("anonymprofilelist",
                                        [](CTarnwickLanguage* l) { return std::make_unique<CAnonymProfileListDlg>(l, Profiles()); }),
        MakeItem<CAnonymProfileDlg>("anonymprofile",
                                    [](CTarnwickLanguage* l) { return std::make_unique<CAnonymProfileDlg>(l, Profile("Teaching")); }),
        MakeItem<CAnonymProfileAddDlg>("anonymprofileadd",
                                       [](CTarnwickLanguage* l) {
                                           // The add dialog is handed a pointer, so the list must
                                           // outlive it; a local would dangle once the lambda
                                           // returns.
                                           static const DcmAnonymProfileList profiles = Profiles();
                                           return std::make_unique<CAnonymProfileAddDlg>(l, &profiles);
                                       }),
        MakeItem<CAnonymProfileAttributeDlg>("anonymprofileattribute",
                                             [](CTarnwickLanguage* l) { return std::make_unique<CAnonymProfileAttributeDlg>(l); }),
        MakeItem<CAttributeActionListDlg>("attributeactionlist",
                                          [](CTarnwickLanguage* l) { return std::make_unique<CAttributeActionListDlg>(l, Actions()); }),
        MakeItem<CAttributeActionDlg>("attributeaction",
                                      [](CTarnwickLanguage* l) {
                                          // Static because the dialog is handed this action list,
                                          // along with an optional holding its first action.
                                          static const DcmAttributeList actions = Actions();
                                          return std::make_unique<CAttributeActionDlg>(
                                              l, actions.GetActionList(),
                                              std::optional<DcmAttributeAction>(actions.GetActionList().GetActions()[0]));
                                      }),
        MakeItem<CExtensionFilterListDlg>("extensionfilterlist",
                                          [](CTarnwickLanguage* l) { return std::make_unique<CExtensionFilterListDlg>(l, Extensions()); }),
        MakeItem<CExtensionFilterDlg>("extensionfilter",
                                      [](CTarnwickLanguage* l) {
                                          // Static because the dialog is handed the list, which
                                          // must outlive it.
                                          static const CExtensionFilterList list = Extensions();
                                          return std::make_unique<CExtensionFilterDlg>(
                                              l, list, std::optional<CExtensionFilter>(CExtensionFilter{QStringLiteral(".pdf"), QStringLiteral("Reports")}));
                                      }),
        MakeItem<CIgnoreImageListDlg>("ignoreimagelist",
                                      [](CTarnwickLanguage* l) { return std::make_unique<CIgnoreImageListDlg>(l, IgnoreFilter()); }),
        MakeItem<CIgnoreImageSopClassDlg>("ignoreimagesopclass",
                                          [](CTarnwickLanguage* l) {
                                              // Each of the two ignore-image dialogs keeps its own
                                              // static filter list for the same reason.
                                              static const DcmIgnoreImageList filter = IgnoreFilter();
                                              return std::make_unique<CIgnoreImageSopClassDlg>(
                                                  l, filter, std::optional<QString>(QString::fromLatin1(UID_SecondaryCaptureImageStorage)));
                                          }),
        MakeItem<CIgnoreImageAttributeDlg>("ignoreimageattribute",
                                           [](CTarnwickLanguage* l) {
                                               static const DcmIgnoreImageList filter = IgnoreFilter();
                                               return std::make_unique<CIgnoreImageAttributeDlg>(
                                                   l, filter, std::optional<DcmIgnoreAttribute>(DcmIgnoreAttribute{DCM_Modality, QStringLiteral("OT")}));
                                           }),
        MakeItem<CQueryLayoutDlg>("querylayout-pacs",
                                  [](CTarnwickLanguage* l) { return std::make_unique<CQueryLayoutDlg>(l, DcmQueryLayout(), CQueryLayoutDlg::PACS); }),
        MakeItem<CQueryLayoutDlg>("querylayout-worklist",
                                  [](CTarnwickLanguage* l) {
                                      // The same dialog type is listed twice with different mode
                                      // constants, so each mode gets its own checks, traces and
                                      // pictures.
                                      return std::make_unique<CQueryLayoutDlg>(l, DcmQueryLayout(), CQueryLayoutDlg::WORKLIST);
                                  }),
    };
}

// Texts still in the built-in English: each of those ends with the marker '*'.
QStringList LeftInEnglish(QWidget* window)
{
    // LongText strips the '*' marker before doubling a text. In the long language, only a text
    // that fell back to built-in English still ends in '*', so an empty result means every shown
    // text followed the language.
    QStringList left;
    for (const QString& text : looktest::AllTexts(window))
        if (text.endsWith(QLatin1Char('*')))
            left << text;
    return left;
}

// Each test gets a new temporary folder, and the long language is written into it before the body
// runs.
class ListDialogsLookTest : public ::testing::Test {
protected:
    ListDialogsLookTest() { looktest::WriteLongLanguage(folder.path(), QString::fromLatin1(kLong)); }
    // Puts the default palette back, so that DarkPalette's setting does not leak into later tests
    // in the same process.
    ~ListDialogsLookTest() override { QApplication::setPalette(QPalette()); }

    // A language table that knows the long language and shows the built-in English texts.
    std::unique_ptr<CTarnwickLanguage> English() const
    {
        // A new table per item, so the previous item's LoadLanguage does not leave the next one
        // starting in the long language. EXPECT rather than ASSERT, since gtest's ASSERT cannot be
        // used in a function returning a value.
        auto language = std::make_unique<CTarnwickLanguage>();
        EXPECT_TRUE(language->SetLanguageFolder(QString::fromStdString(folder.path())));
        return language;
    }

    // Members are built before the constructor body runs, so the folder exists when the long
    // language is written into it.
    testsupport::TempDir folder;
    // Answers No to any message box raised while the fixture lives, so no dialog waits for a user.
    optionstest::MessageBoxAnswers boxes{QMessageBox::No};
};

} // namespace

TEST_F(ListDialogsLookTest, EnglishAndLongTextsFitAndEveryTextFollowsTheLanguage)
{
    for (const Item& item : Items()) {
        SCOPED_TRACE(item.name);
        std::unique_ptr<CTarnwickLanguage> language = English();
        std::unique_ptr<QDialog> dialog = item.make(language.get());
        looktest::Settle(dialog.get());
        // An ASSERT here ends the whole test, so the remaining items go unchecked once one dialog
        // fails to show.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        looktest::ExpectNothingCutOrOverlapping(dialog.get(), item.name + " english");
        looktest::Shoot(dialog.get(), item.name, "english");

        // Loads the file written in the fixture's constructor, found through the folder that
        // English() set.
        ASSERT_TRUE(language->LoadLanguage(QString::fromLatin1(kLong)));
        if (item.retext) {
            // Live: the open dialog takes every text of the new language.
            item.retext(*dialog);
            looktest::Settle(dialog.get());
        } else {
            // Opened in the new language.
            dialog = item.make(language.get());
            looktest::Settle(dialog.get());
        }
        // The streamed note tells which of the two paths left English texts behind.
        EXPECT_EQ(LeftInEnglish(dialog.get()), QStringList()) << (item.retext ? "after the live switch" : "opened in it");
        looktest::ExpectNothingCutOrOverlapping(dialog.get(), item.name + " long");
        looktest::Shoot(dialog.get(), item.name, "long");
    }
}

TEST_F(ListDialogsLookTest, DarkPalette)
{
    // Set once for all items; the fixture's destructor restores the default palette. Unlike the
    // first test, this one does not wait for the window to be exposed.
    QApplication::setPalette(looktest::DarkPalette());
    for (const Item& item : Items()) {
        SCOPED_TRACE(item.name);
        std::unique_ptr<CTarnwickLanguage> language = English();
        std::unique_ptr<QDialog> dialog = item.make(language.get());
        looktest::Settle(dialog.get());
        looktest::ExpectNothingCutOrOverlapping(dialog.get(), item.name + " dark");
        looktest::Shoot(dialog.get(), item.name, "dark");
    }
}
