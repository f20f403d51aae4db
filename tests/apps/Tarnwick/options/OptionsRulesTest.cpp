// The rules of the option pages and dialogs, without widgets: what a stored value shows as, which
// language is preselected, what enables what, and what OK accepts.
#include "options/OptionInstitutionDlg.h"
#include "options/OptionPasswordDlg.h"
#include "options/OptionsPage1General.h"
#include "options/OptionsPage2Media.h"

#include "Config/OptionsPassword.h"

#include <gtest/gtest.h>

using namespace tarnwick::app;

// Stored values are clamped into 128 to 255: below 128 shows 128, above 255 shows 255, and 200
// stays 200.
TEST(OptionsRules, TransparencyShowsInsideTheSliderRange)
{
    const struct {
        int stored;
        int shown;
    } cases[] = {{-5, 128}, {0, 128}, {100, 128}, {127, 128}, {128, 128}, {200, 200}, {255, 255}, {256, 255}, {1000, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(TransparencyShown(c.stored), c.shown) << c.stored;
}

TEST(OptionsRules, LanguagePreselection)
{
    // Only identical spellings count as duplicates, so both "english" and "English" stay. The
    // order is not by code point, since "english" comes before "English" and "Français".
    const QStringList shown = SortedLanguageNames({"english", "Deutsch", "English", "Français", "Deutsch"});
    EXPECT_EQ(shown, QStringList({"Deutsch", "english", "English", "Français"}));
    const struct {
        QStringList shown;
        const char* current;
        int selected;
    } cases[] = {
        {shown, "Français", 3},
        {shown, "English", 2},
        {shown, "english", 1},       // exact comparison, letter case included
        {shown, "Klingon", 2},       // not there: English
        {shown, "", 2},              // nothing loaded: English
        {{"Deutsch"}, "Klingon", -1}, // neither: no entry
        {{}, "English", -1},
    };
    // The index of the current name in the list when it is there exactly. Otherwise it falls back
    // to the index of "English", and to -1 when that is missing too.
    for (const auto& c : cases)
        EXPECT_EQ(LanguageToSelect(c.shown, QString::fromUtf8(c.current)), c.selected) << c.current;
}

TEST(OptionsRules, MediaPageEachBoxEnablesOnlyItsDependent)
{
    using Tick = bool MediaPageTicks::*;
    using Enable = bool MediaPageEnables::*;
    const struct {
        Tick tick;
        Enable enabled;
        const char* name;
    } cases[] = {
        {&MediaPageTicks::usedicomdir, &MediaPageEnables::promptdicomdir, "usedicomdir"},
        {&MediaPageTicks::useextensionfilter, &MediaPageEnables::configureExtensionFilter, "useextensionfilter"},
        {&MediaPageTicks::ignoreimages, &MediaPageEnables::configureIgnoreImages, "ignoreimages"},
        {&MediaPageTicks::detectcd, &MediaPageEnables::openmediatray, "detectcd"},
        {&MediaPageTicks::detectusb, &MediaPageEnables::openfolderdialog, "detectusb"},
    };
    // With no box ticked, nothing is enabled.
    EXPECT_EQ(MediaPageEnabled({}), MediaPageEnables{});
    MediaPageTicks all;
    for (const auto& c : cases) {
        // Only one box ticked: exactly its own dependent is enabled and nothing else.
        MediaPageTicks ticks;
        ticks.*c.tick = true;
        all.*c.tick = true;
        MediaPageEnables expected;
        expected.*c.enabled = true;
        EXPECT_EQ(MediaPageEnabled(ticks), expected) << c.name;
    }
    // With every box ticked, each dependent is enabled.
    const MediaPageEnables everything = MediaPageEnabled(all);
    for (const auto& c : cases)
        EXPECT_TRUE(everything.*c.enabled) << c.name;
}

TEST(OptionsRules, MediaPageBoxesEachWriteTheirOwnSetting)
{
    // Each box writes its own setting: a configuration with only that one changed differs.
    for (const MediaPageCheck& check : MediaPageChecks()) {
        CTarnwickConfiguration changed;
        // Each check is a pointer to a configuration member; only that one member is flipped.
        changed.*check.value = !(changed.*check.value);
        int differing = 0;
        for (const MediaPageCheck& other : MediaPageChecks())
            differing += (changed.*other.value != CTarnwickConfiguration().*other.value) ? 1 : 0;
        EXPECT_EQ(differing, 1) << check.name;
        EXPECT_NE(check.value, &CTarnwickConfiguration::enablepreview) << "the preview is not this page's";
    }
    // Ten boxes on the page, matching the ten clicked in the round-trip test.
    EXPECT_EQ(MediaPageChecks().size(), 10u);
}

TEST(OptionsRules, NewPasswordOkRule)
{
    // A lone high surrogate cannot be encoded as UTF-8, so a password holding one is refused.
    const QString lone = QString(QChar(0xD800)) + QStringLiteral("abc");
    // 700 two-byte é plus one byte, 1,401 bytes in all, and still accepted.
    const QString longPassword = QString(700, QChar(0x00E9)) + QStringLiteral("x"); // 1,401 bytes in UTF-8
    const struct {
        QString first;
        QString second;
        bool ok;
    } cases[] = {
        {"", "", true}, // removes the password
        {"secret", "secret", true},
        {"secret", "Secret", false},
        {"secret", "secre", false},
        {"", "secret", false},
        {"pässwört", "pässwört", true},
        {lone, lone, false}, // cannot be stored
        {longPassword, longPassword, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewPasswordAcceptable(c.first, c.second), c.ok) << c.first.toStdString() << " / " << c.second.toStdString();
}

TEST(OptionsRules, EnteredPasswordAgainstTheStoredDigest)
{
    const QString longPassword = QString(700, QChar(0x00E9)) + QStringLiteral("x");
    // StoredForm is dereferenced, so it must yield a value for this password.
    const QString stored = *OptionsPassword::StoredForm(longPassword);
    EXPECT_TRUE(OptionsPassword::Matches(stored, longPassword));
    EXPECT_FALSE(OptionsPassword::Matches(stored, longPassword.chopped(1)));
    // A stored digest never matches an empty entry.
    EXPECT_FALSE(OptionsPassword::Matches(stored, QString()));
    // Even the digest of the empty string, used as the stored value, does not match an empty
    // entry.
    EXPECT_FALSE(OptionsPassword::Matches(*OptionsPassword::Digest(QString()), QString()));
    // No stored value matches only an empty entry.
    EXPECT_TRUE(OptionsPassword::Matches(QString(), QString()));
}

TEST(OptionsRules, InstitutionOkRule)
{
    // An untouched dialog is always accepted. Once edited, a non-empty name is needed, and a
    // single space counts as non-empty.
    const struct {
        bool edited;
        sInstitution institution;
        bool ok;
    } cases[] = {
        {false, {"", "", ""}, true}, // untouched: hands back what came
        {false, {"Clinic", "", ""}, true},
        {true, {"", "Radiology", "Main street"}, false},
        {true, {"Clinic", "", ""}, true},
        {true, {" ", "", ""}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(InstitutionOkEnabled(c.edited, c.institution), c.ok) << c.institution.name.toStdString();
}
