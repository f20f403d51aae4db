/*
 * Tests of CTarnwickLanguage: the built-in English texts of a default object, loading language
 * files from a folder in four encodings, the header rules that name a language, the fall-back to
 * built-in texts when a load fails, folder scanning and the independence of copies. Each folder
 * test writes its files into a fresh TempDir through the LanguageFolder fixture, using the
 * langtest encoders, then calls SetLanguageFolder before LoadLanguage and compares GetText
 * results. One test also reads the shipped English file from the source tree, and the last one
 * checks GetSystemErrorText.
 */
#include "TarnwickLanguage.h"
#include "TextFile.h"

#include "TestSupport.h"
#include "TextEncoding.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using namespace langtest;
using testsupport::TempDir;
using testsupport::WriteFileBytes;

namespace {

// TempDir hands out std::string paths, and fromStdString reads them as UTF-8.
QString Q(const std::string& s)
{
    return QString::fromStdString(s);
}

// GetNextLanguage advances pos itself, so the loop has no increment and ends once pos equals
// kEndPosition; the names come in scan order, duplicates included.
std::vector<QString> Languages(const CLanguage& language)
{
    std::vector<QString> names;
    for (CLanguage::Position pos = language.GetFirstLanguagePosition(); pos != CLanguage::kEndPosition;)
        names.push_back(language.GetNextLanguage(pos));
    return names;
}

// Each test gets its own empty folder and a language object still on its default folder and
// built-in texts.
class LanguageFolder : public ::testing::Test {
protected:
    // ASSERT_TRUE in a void helper returns only from the helper, so a failed write does not stop
    // the calling test.
    void Write(const std::string& name, const std::string& bytes)
    {
        ASSERT_TRUE(WriteFileBytes(dir.file(name), bytes));
    }
    QString Folder() const { return Q(dir.path()); }

    TempDir dir;
    CTarnwickLanguage language;
};

// A German language file with comments, escapes, blanks in keys, a repeated key, and a CR LF
// split across the reader's block boundary at the line of status_status_failed.
std::string GermanFile(Enc e)
{
    // Line by line: the noise and "[x]" come before the real header; the ';' and '#' lines are
    // comments; the line without '=' is skipped; TITLE and title test first-wins with case-blind
    // keys; the Page1 line has blanks and a tab in its key; two lines carry \n and \t escapes; the
    // line starting with a blank is not a comment; status_status_stopped has an empty text.
    const QString head = QString::fromUtf8(
        "noise before the header\r\n"
        "[x]\r\n"
        "[Deutsch] Übersetzung\r\n"
        "; title=commented out\r\n"
        "# title=commented out too\r\n"
        "\r\n"
        "just a line without equals sign\r\n"
        "TITLE=Tarnwick Import\r\n"
        "title=second occurrence\r\n"
        " Page1 _Title\t = Allgemein\r\n"
        "page4_stations_confirmreset=Liste zurücksetzen?\\nAlle Einträge löschen?\r\n"
        "status_status_sending=Senden\\tläuft\r\n"
        " ;blank before semicolon=ordinary\r\n"
        "status_status_stopped=\r\n"
        "; padding ");
    // The tail starts with the CR LF that ends the padding comment. PlaceAt fills that comment
    // with '-' so the tail's first unit lands at kBufferSize minus one unit. With 2-byte units the
    // CR then fills the last two bytes of the first block and the LF opens the next, so the reader
    // must join a line end split across blocks.
    const QString tail = QString::fromUtf8(
        "\r\nstatus_status_failed=Fehlgeschlagen € a=b\r\n"
        "status_status_finished=Fertig");
    // The CR of the padding comment is the last unit of the first block.
    return PlaceAt(e, head, tail, TextFile::kBufferSize - static_cast<size_t>(UnitSize(e)), '-');
}

} // namespace

// The object never gets a folder, so every lookup comes from the built-in table; those texts carry
// a trailing '*', and keys the table lacks give "unknown*".
TEST(TarnwickLanguageDefaults, BuiltInTexts)
{
    const CTarnwickLanguage language;
    struct Case {
        const char* key;
        const char* text;
    };
    // A trailing blank in "title " is not stripped at lookup, so that key is unknown, although
    // blanks are removed from keys read from a file.
    const Case cases[] = {
        {"title", "Tarnwick*"},
        {"TITLE", "Tarnwick*"},
        {"Status_Status_Detected", "Detected*"},
        {"status_status_detected", "Detected*"},
        {"status_status_scanning", "Scanning*"},
        {"status_status_processing", "Processing*"},
        {"status_status_sending", "Sending*"},
        {"status_status_stopped", "Stopped*"},
        {"status_status_failed", "Failed*"},
        {"status_status_finished", "Finished*"},
        {"status_status_update", "Update DB*"},
        {"status_status_finished_error", "Finished with Errors*"},
        {"status_index", "#*"},
        {"idle", "idle*"},
        {"manual", "Start scan manually*"},
        {"tray_notavailable", "{not available while processing}*"},
        {"page4_stations_confirmreset", "Do you want to reset the station list\nand delete all elements?**"},
        {"process_query_largequerywarning",
         "A query without filter might lead to a long processing time and a huge result. Do you want to continue?"},
        {"page4_stationdlg_echo_failed",
         "DICOM verification failed.\n\nCheck the hostname/IP address, port and AE title and retry.\n"
         "Also make sure on the receiver side that this Tarnwick is\n registered and access is granted.*"},
        {"page4_rules_conditiontype_tagcompare", "Tag exists with value*"},
        {"page3_anonymize_anonymizeprofile_wrongformat", "Wrong format for DICOM tag. Use 'ggggeeee' or '(gggg,eeee)'.*"},
        {"page6_attributedlg_error_tagexists",
         "The DICOM tag already is already configured. Only one action per tag is allowed.*"},
        {"choosedestination_question_cancel",
         "Do you realy want to close without selecting a destination?\nNote that no data will be sent of the current media.*"},
        {"process_reconcilation_title", "Reconsilation*"},
        {"page1_cacheonhdd", "Cache all files on hard disk (Windows 2000 and earlier only)*"},
        // Keys the program looks up have a built-in text, so none shows "unknown*".
        {"help", "Help*"},
        {"tray_help", "Help*"},
        {"page4_rules_conditions_not", "not *"},
        {"page4_stationdlg_syntax_sameasoriginal", "Same as original*"},
        {"page4_stationdlg_erroraliasexists", "Another station already has the alias \"%1\".*"},
        // Keys nobody defined.
        {"help_me", "unknown*"},
        {"", "unknown*"},
        {"title ", "unknown*"},
    };
    // SCOPED_TRACE puts the key into the message of any failing check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(language.GetText(QString::fromUtf8(c.key)), QString::fromUtf8(c.text));
    }
}

// Spot checks across the pages: each text must be more than the bare '*', end with '*', and not be
// the unknown marker.
TEST(TarnwickLanguageDefaults, LabelsEndWithAnAsterisk)
{
    const CTarnwickLanguage language;
    const char* keys[] = {"ok_btn", "cancel_btn", "tray_exit", "status_filter_lastmonth", "page1_language",
                          "page2_extensiondlg_description", "page3_anonymize_anonymizeprofile_action_now",
                          "page4_rules_dow_saturday", "page4_querylayout_comment", "page6_passworddlg_password2",
                          "process_query_col_studydesc", "browsefolder_recursivescan"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        const QString text = language.GetText(QString::fromUtf8(key));
        EXPECT_GT(text.size(), 1);
        EXPECT_TRUE(text.endsWith(QLatin1Char('*')));
        EXPECT_NE(text, QStringLiteral("unknown*"));
    }
}

// The labels of the dialogs and pages as the system words them, typos and all: the built-in
// text carries the mark, the shipped English file the same words without it.
TEST(TarnwickLanguageDefaults, DialogLabelsAreWordedAsTheSystemWordsThemInTheTableAndTheShippedFile)
{
    // Without TARNWICK_SOURCE_DIR the test fails here rather than being skipped.
    const QString source = qEnvironmentVariable("TARNWICK_SOURCE_DIR");
    ASSERT_FALSE(source.isEmpty());
    CTarnwickLanguage english;
    ASSERT_TRUE(english.SetLanguageFolder(source + QStringLiteral("/lang")));
    ASSERT_TRUE(english.LoadLanguage(QStringLiteral("English")));
    const CTarnwickLanguage builtIn;
    const std::pair<const char*, const char*> cases[] = {
        {"ok_btn", "Ok"},
        {"page2_ignoreimages_ignoresop", "Ignore image types"},
        {"page2_ignoreimages_ignoreattributes", "Ignore images based on DICOM attribute values"},
        {"page2_ignoreimages_sop", "Image type (SOP class)"},
        {"page2_ignoreimages_attribute", "DICOM attributes"},
        {"page2_ignoreimages_sopdlg_classname", "By class name"},
        {"page2_ignoreimages_sopdlg_uid", "By Unique Identifier (UID)"},
        {"page3_anonymize_profiles", "Anonymize profiles"},
        {"page3_anonymize_anonymizeprofile_name", "Name"},
        {"page3_institution_name", "Name"},
        {"page4_accessionnodlg_datetime", "Use current date and time"},
        {"page4_accessionnodlg_username", "Use system username"},
        {"page4_dicomdlg_ownaetitle", "Own application entity title"},
        {"page4_dicomdlg_maxpdu", "Max PDU size"},
        {"page4_dicomdlg_requesttimeout", "Request timeout"},
        {"page4_dicomdlg_acsetimeout", "ACSE timeout"},
        {"page4_dicomdlg_dimsetimeout", "DIMSE timeout"},
        {"page4_querylayout_tag", "DICOM Tag"},
        {"page4_rules_rules_logictype", "Condition logic"},
        {"page4_rules_ruledlg_logic", "Condition logic"},
        {"page4_rules_conditiondlg_type", "Type"},
        {"page4_rules_conditiondlg_attribute", "DICOM attribute"},
        {"page4_rules_conditiontype_daysoftheweek", "Day(s) of the week"},
        {"page6_attribute_tag", "Tag (group, element)"},
        {"page6_attribute_tagname", "Tag Name"},
        {"page6_action_addusername", "Add username"},
        {"page6_action_addhostname", "Add hostname"},
        {"page6_configuredisclaimer", "Configure"},
        {"page6_passworddlg_password2", "Repeat new password"},
    };
    // For each key the built-in text and the shipped file's text differ only in the appended '*'.
    for (const auto& [key, text] : cases) {
        SCOPED_TRACE(key);
        EXPECT_EQ(builtIn.GetText(QString::fromUtf8(key)), QString::fromUtf8(text) + QLatin1Char('*'));
        EXPECT_EQ(english.GetText(QString::fromUtf8(key)), QString::fromUtf8(text));
    }
}

// The same file name is rewritten for each encoding, and a fresh object is used each time, so
// nothing from an earlier encoding carries over.
TEST_F(LanguageFolder, LoadsTheFileInEachEncoding)
{
    for (Enc e : {Enc::Ansi, Enc::Utf8, Enc::Utf16LE, Enc::Utf16BE}) {
        SCOPED_TRACE(EncName(e));
        Write("german.lng", GermanFile(e));
        CTarnwickLanguage lang;
        ASSERT_TRUE(lang.SetLanguageFolder(Folder())) << lang.GetErrorText().toStdString();
        // Only "[Deutsch] Übersetzung" names a language: the name is the part between the
        // brackets, and "[x]" does not count because its name has one character.
        EXPECT_EQ(Languages(lang), std::vector<QString>{QStringLiteral("Deutsch")});
        ASSERT_TRUE(lang.LoadLanguage(QStringLiteral("Deutsch"))) << lang.GetErrorText().toStdString();
        EXPECT_EQ(lang.GetCurrentLanguage(), QStringLiteral("Deutsch"));

        // First occurrence wins; keys compare ignoring case.
        EXPECT_EQ(lang.GetText(QStringLiteral("title")), QStringLiteral("Tarnwick Import"));
        // Blanks and tabs in the key are removed; the blank after '=' stays in the text.
        EXPECT_EQ(lang.GetText(QStringLiteral("PAGE1_TITLE")), QStringLiteral(" Allgemein"));
        EXPECT_EQ(lang.GetText(QStringLiteral("page4_stations_confirmreset")),
                  QString::fromUtf8("Liste zurücksetzen?\nAlle Einträge löschen?"));
        EXPECT_EQ(lang.GetText(QStringLiteral("status_status_sending")), QString::fromUtf8("Senden\tläuft"));
        // The leading blank keeps this line from being a comment; with blanks removed, its key
        // becomes ";blankbeforesemicolon".
        EXPECT_EQ(lang.GetText(QStringLiteral(";blankbeforesemicolon")), QStringLiteral("ordinary"));
        // An empty text is a text, not a fall-back.
        EXPECT_EQ(lang.GetText(QStringLiteral("status_status_stopped")), QString());
        // The line whose CR LF straddles the block boundary; '=' after the first belongs to the text.
        EXPECT_EQ(lang.GetText(QStringLiteral("status_status_failed")), QString::fromUtf8("Fehlgeschlagen € a=b"));
        EXPECT_EQ(lang.GetText(QStringLiteral("status_status_finished")), QStringLiteral("Fertig"));
        // Keys the file does not define keep their built-in texts.
        EXPECT_EQ(lang.GetText(QStringLiteral("status_status_scanning")), QStringLiteral("Scanning*"));
        EXPECT_EQ(lang.GetText(QStringLiteral("no_such_key")), QStringLiteral("unknown*"));
        // The commented-out title lines never became keys.
        EXPECT_EQ(lang.GetText(QStringLiteral("; title")), QStringLiteral("unknown*"));
    }
}

// b.txt has no header and c.txt is empty, so neither is listed, while ".hidden" is scanned like
// any other file.
TEST_F(LanguageFolder, HeaderLineRules)
{
    // A one-character name does not count; text before the header is ignored; a header line
    // with '=' names the language and is loaded as a text line too.
    Write("a.txt", "[x]\n[Fr]=oui\nok_btn=D'accord\n");
    Write("b.txt", "no header here\nok_btn=nope\n");
    Write("c.txt", "");
    Write(".hidden", "[Hidden]\n");
    ASSERT_TRUE(language.SetLanguageFolder(Folder()));
    EXPECT_EQ(Languages(language), (std::vector<QString>{QStringLiteral("Hidden"), QStringLiteral("Fr")}));
    ASSERT_TRUE(language.LoadLanguage(QStringLiteral("Fr")));
    // Because "[Fr]=oui" contains '=', it is also loaded as the text "oui" under the key "[Fr]".
    EXPECT_EQ(language.GetText(QStringLiteral("[Fr]")), QStringLiteral("oui"));
    EXPECT_EQ(language.GetText(QStringLiteral("ok_btn")), QStringLiteral("D'accord"));
}

// Three kinds of failed load: an unknown name, a name that differs only in case, and a name with
// format signs, which must appear literally in the error text.
TEST_F(LanguageFolder, MissingLanguageFallsBackToTheDefaults)
{
    Write("en.txt", "[English]\nok_btn=Okay\n");
    ASSERT_TRUE(language.SetLanguageFolder(Folder()));
    ASSERT_TRUE(language.LoadLanguage(QStringLiteral("English")));
    EXPECT_EQ(language.GetText(QStringLiteral("ok_btn")), QStringLiteral("Okay"));

    for (const QString& name : {QStringLiteral("Klingon"), QStringLiteral("english"), QStringLiteral("%1 %s")}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(language.LoadLanguage(name));
        EXPECT_EQ(language.GetErrorText(), QStringLiteral("Language file not found for '") + name + QStringLiteral("'"));
        // After a failed load the earlier file's texts are gone and the built-in text shows again.
        EXPECT_EQ(language.GetText(QStringLiteral("ok_btn")), QStringLiteral("Ok*"));
        EXPECT_EQ(language.GetCurrentLanguage(), QStringLiteral("English")) << "a failed load keeps the name";
    }
}

// The scan found en.txt, but loading opens the file anew, so its removal makes the load fail with
// an open error that names the path, and the texts fall back to the defaults.
TEST_F(LanguageFolder, FileGoneAfterTheScan)
{
    Write("en.txt", "[English]\nok_btn=Okay\n");
    ASSERT_TRUE(language.SetLanguageFolder(Folder()));
    ASSERT_TRUE(QFile::remove(Q(dir.file("en.txt"))));
    EXPECT_FALSE(language.LoadLanguage(QStringLiteral("English")));
    EXPECT_TRUE(language.GetErrorText().startsWith(QStringLiteral("Cannot open file '") + Q(dir.file("en.txt"))))
        << language.GetErrorText().toStdString();
    EXPECT_EQ(language.GetText(QStringLiteral("ok_btn")), QStringLiteral("Ok*"));
}

// The default folder is "./lang"; a folder that does not exist is refused and the old one kept.
TEST_F(LanguageFolder, FolderChecks)
{
    EXPECT_EQ(language.GetLanguageFolder(), QStringLiteral("./lang"));
    EXPECT_FALSE(language.SetLanguageFolder(Q(dir.file("missing"))));
    EXPECT_EQ(language.GetLanguageFolder(), QStringLiteral("./lang")) << "a missing folder changes nothing";

    // A folder without language files: false, empty list, but the folder is taken.
    Write("readme.txt", "nothing to see\n");
    // A directory whose name ends in .lng is not taken as a language file.
    ASSERT_TRUE(QDir(Folder()).mkdir(QStringLiteral("sub.lng")));
    EXPECT_FALSE(language.SetLanguageFolder(Folder()));
    EXPECT_TRUE(Languages(language).empty());
    // The stored folder is the absolute path.
    EXPECT_EQ(language.GetLanguageFolder(), QDir(Folder()).absolutePath());

    // Two files with one name are both listed; loading reads the first in scan order.
    Write("1.txt", "[Same]\nok_btn=first\n");
    Write("2.txt", "[Same]\nok_btn=second\n");
    ASSERT_TRUE(language.SetLanguageFolder(Folder()));
    // The two headers share one name, so the list shows it twice.
    EXPECT_EQ(Languages(language), (std::vector<QString>{QStringLiteral("Same"), QStringLiteral("Same")}));
    ASSERT_TRUE(language.LoadLanguage(QStringLiteral("Same")));
    EXPECT_EQ(language.GetText(QStringLiteral("ok_btn")), QStringLiteral("first"));

    // Setting the folder again replaces the list rather than adding to it.
    ASSERT_TRUE(language.SetLanguageFolder(Folder()));
    // Two entries after a second scan of the same folder show the list was replaced, not extended.
    EXPECT_EQ(Languages(language).size(), 2u);
}

TEST_F(LanguageFolder, CopiesAreIndependent)
{
    Write("en.txt", "[English]\nok_btn=Okay\n");
    Write("de.txt", "[Deutsch]\nok_btn=Gut\n");
    ASSERT_TRUE(language.SetLanguageFolder(Folder()));
    ASSERT_TRUE(language.LoadLanguage(QStringLiteral("English")));
    // This failed load sets an error text on the original before the copies are made; the copies
    // are then checked to have none.
    EXPECT_FALSE(language.LoadLanguage(QStringLiteral("None")));
    ASSERT_TRUE(language.LoadLanguage(QStringLiteral("English")));

    CTarnwickLanguage copy(language);
    CTarnwickLanguage assigned;
    assigned = language;
    for (const CTarnwickLanguage* c : {&copy, &assigned}) {
        EXPECT_EQ(c->GetText(QStringLiteral("ok_btn")), QStringLiteral("Okay"));
        EXPECT_EQ(c->GetCurrentLanguage(), QStringLiteral("English"));
        EXPECT_EQ(c->GetLanguageFolder(), language.GetLanguageFolder());
        EXPECT_EQ(Languages(*c), Languages(language));
        EXPECT_TRUE(c->GetErrorText().isEmpty()) << "the error text stays with the original";
    }

    // Loading another language on the copy leaves the original and the assigned object unchanged,
    // so the copies share no table.
    ASSERT_TRUE(copy.LoadLanguage(QStringLiteral("Deutsch")));
    EXPECT_EQ(copy.GetText(QStringLiteral("ok_btn")), QStringLiteral("Gut"));
    EXPECT_EQ(language.GetText(QStringLiteral("ok_btn")), QStringLiteral("Okay"));
    EXPECT_EQ(assigned.GetText(QStringLiteral("ok_btn")), QStringLiteral("Okay"));
}

// A known errno value gives some text; a number that is no error gives an empty string.
TEST(SystemErrorText, KnownAndUnknownNumbers)
{
    EXPECT_FALSE(GetSystemErrorText(ENOENT).isEmpty());
    EXPECT_TRUE(GetSystemErrorText(-12345).isEmpty());
}
