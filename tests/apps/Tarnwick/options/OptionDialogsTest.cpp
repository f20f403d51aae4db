// The password and institution dialogs driven with keys, and the options command: the password
// loop before the sheet, a second command bringing the open window to the front.
#include "OptionsTestSupport.h"

#include "options/OptionEnterPasswordDlg.h"
#include "options/OptionInstitutionDlg.h"
#include "options/OptionPasswordDlg.h"
#include "options/OptionsCommand.h"

#include "dialogs/MessageBox.h"

#include "Config/OptionsPassword.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace tarnwick::app;

namespace {

// Takes the first QDialogButtonBox in the dialog and expects it to have an OK button; the tests
// judge OK's enabled state through this button.
QPushButton* OkOf(QDialog* dialog)
{
    return dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
}

// A missing field fails the test with its object name, but the null pointer is still returned to
// the caller.
QLineEdit* Edit(QDialog* dialog, const char* name)
{
    auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    EXPECT_NE(edit, nullptr) << name;
    return edit;
}

// Key presses carrying each character (QTest::keyClicks knows only ASCII).
void Type(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    // A line edit inserts the event's text, so the key code is left unknown and only the character
    // matters; this lets letters such as U+00E4 through.
    for (QChar character : text)
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(character), Qt::NoModifier);
}

void Erase(QLineEdit* edit)
{
    edit->setFocus();
    // Ctrl+A selects the whole text and Backspace deletes the selection, so the field ends empty
    // whatever it held.
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
}

TEST(OptionPasswordDlg, OkOnlyWhileBothEntriesAreEqual)
{
    COptionPasswordDlg dialog(nullptr);
    dialog.show();
    QLineEdit* first = Edit(&dialog, "password");
    QLineEdit* second = Edit(&dialog, "repeatedPassword");
    EXPECT_EQ(first->echoMode(), QLineEdit::Password);
    EXPECT_EQ(second->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(OkOf(&dialog)->isEnabled()); // both empty: OK removes the password

    // "x" against an empty repeat differs, so OK turns off; one Backspace makes both empty and
    // equal again.
    Type(first, "x");
    EXPECT_FALSE(OkOf(&dialog)->isEnabled());
    QTest::keyClick(first, Qt::Key_Backspace);
    EXPECT_TRUE(OkOf(&dialog)->isEnabled());

    Type(first, "Secret");
    Type(second, "secret");
    EXPECT_FALSE(OkOf(&dialog)->isEnabled()); // letter case counts
    Erase(second);
    // "Secre" still differs from "Secret"; Key_T without Shift adds a lowercase t, giving "Secret"
    // and turning OK on.
    Type(second, "Secre");
    EXPECT_FALSE(OkOf(&dialog)->isEnabled());
    QTest::keyClick(second, Qt::Key_T);
    EXPECT_TRUE(OkOf(&dialog)->isEnabled());

    // Return in a line edit triggers the dialog's default button, here OK.
    QTest::keyClick(second, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Password(), "Secret");
}

TEST(OptionPasswordDlg, EnterWithMismatchDoesNotAccept)
{
    COptionPasswordDlg dialog(nullptr);
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    Type(Edit(&dialog, "password"), "abc");
    Type(Edit(&dialog, "repeatedPassword"), "abd");
    // With "abc" and "abd" OK is off, so Return neither accepts nor closes the dialog.
    QTest::keyClick(Edit(&dialog, "repeatedPassword"), Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
}

TEST(OptionInstitutionDlg, OkRuleWithKeys)
{
    {
        // Opened with an empty name, OK at once hands the record back as it came.
        COptionInstitutionDlg dialog(nullptr, {"", "Radiology", "Main street 1"});
        dialog.show();
        EXPECT_TRUE(OkOf(&dialog)->isEnabled());
        QTest::keyClick(Edit(&dialog, "institutionDepartment"), Qt::Key_Return);
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Record().name, "");
        EXPECT_EQ(dialog.Record().department, "Radiology");
        EXPECT_EQ(dialog.Record().address, "Main street 1");
    }
    COptionInstitutionDlg dialog(nullptr, {"Clinic", "", ""});
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    // Once the name is erased by keys, OK stays off whatever the department and address hold, and
    // Return is ignored until a name is typed.
    Erase(Edit(&dialog, "institutionName"));
    EXPECT_FALSE(OkOf(&dialog)->isEnabled());
    Type(Edit(&dialog, "institutionDepartment"), "CT");
    Type(Edit(&dialog, "institutionAddress"), "Hill 2");
    EXPECT_FALSE(OkOf(&dialog)->isEnabled());
    QTest::keyClick(Edit(&dialog, "institutionAddress"), Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 0);
    // The angle brackets are kept as typed in the record's name.
    Type(Edit(&dialog, "institutionName"), "Hospital <b>");
    EXPECT_TRUE(OkOf(&dialog)->isEnabled());
    QTest::keyClick(Edit(&dialog, "institutionName"), Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(dialog.Record().name, "Hospital <b>");
    EXPECT_EQ(dialog.Record().department, "CT");
    EXPECT_EQ(dialog.Record().address, "Hill 2");
}

class OptionsCommandTest : public ::testing::Test {
protected:
    // The language is built from the folder before anything uses it; the hook records each message
    // box's text and answers Ok, and TearDown puts the earlier hook back.
    void SetUp() override
    {
        language = folder.MakeLanguage();
        window.show();
        previousHook = SetMessageBoxHook([this](QMessageBox::Icon, const QString& text) {
            messages.append(text);
            return QMessageBox::Ok;
        });
    }
    void TearDown() override { SetMessageBoxHook(previousHook); }

    std::unique_ptr<COptionsCommand> MakeCommand()
    {
        COptionsSheet::Services services;
        services.language = language.get();
        auto command = std::make_unique<COptionsCommand>(&configuration, services, &window);
        // Detaching the command leaves the unique_ptr as its only owner.
        command->setParent(nullptr);
        return command;
    }

    // Types into the password dialog that is open and presses Enter.
    static void Answer(COptionsCommand& command, const QString& text)
    {
        // PasswordDialog is null when no password dialog is open, which fails the test here.
        QDialog* dialog = command.PasswordDialog();
        ASSERT_NE(dialog, nullptr);
        QLineEdit* edit = Edit(dialog, "password");
        Type(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    optionstest::LanguageFolder folder;
    std::unique_ptr<CTarnwickLanguage> language;
    CTarnwickConfiguration configuration;
    QWidget window;
    QStringList messages;
    MessageBoxHook previousHook;
};

TEST_F(OptionsCommandTest, WithoutPasswordTheSheetOpensAndASecondCommandKeepsIt)
{
    auto command = MakeCommand();
    QSignalSpy closed(command.get(), &COptionsCommand::closed);
    command->Run();
    ASSERT_NE(command->Sheet(), nullptr);
    EXPECT_EQ(command->PasswordDialog(), nullptr);
    EXPECT_TRUE(command->IsOpen());
    EXPECT_EQ(command->Sheet()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(command->Sheet()->parentWidget(), &window);
    COptionsSheet* sheet = command->Sheet();
    // A second Run while the sheet is open keeps the same sheet; the window still has exactly one.
    command->Run();
    EXPECT_EQ(command->Sheet(), sheet);
    EXPECT_EQ(window.findChildren<COptionsSheet*>().size(), 1);

    int applied = 0;
    QObject::connect(command.get(), &COptionsCommand::applied, [&applied](bool) { ++applied; });
    sheet->OkButton()->click();
    EXPECT_EQ(applied, 1);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_TRUE(closed.at(0).at(0).toBool());
    EXPECT_FALSE(command->IsOpen());
    // The sheet leaves the window's children only after events are processed, so the test waits
    // for that.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.findChildren<COptionsSheet*>().isEmpty(); }));
}

TEST_F(OptionsCommandTest, EachShowingStartsFromTheConfiguration)
{
    auto command = MakeCommand();
    command->Run();
    // The cancelled sheet is not reused: the next Run builds a new sheet from the configuration,
    // which now holds stayontop.
    command->Sheet()->CancelButton()->click();
    configuration.stayontop = true;
    command->Run();
    ASSERT_NE(command->Sheet(), nullptr);
    EXPECT_TRUE(command->Sheet()->Configuration().stayontop);
    command->Sheet()->CancelButton()->click();
}

TEST_F(OptionsCommandTest, PasswordLoopUntilRightOneWithLongPassword)
{
    // Over 1,023 bytes in UTF-8, with letters outside ASCII.
    const QString password = QString(520, QChar(0x00E4)) + QStringLiteral("Pw1");
    // Each U+00E4 takes 2 bytes in UTF-8: 520 × 2 + 3 = 1043 bytes, above 1023.
    ASSERT_GT(password.toUtf8().size(), 1023);
    configuration.adminpassword = *OptionsPassword::StoredForm(password);
    auto command = MakeCommand();
    command->Run();
    ASSERT_NE(command->PasswordDialog(), nullptr);
    EXPECT_EQ(command->Sheet(), nullptr);
    QDialog* first = command->PasswordDialog();
    // A second Run while the password dialog is open keeps that dialog instead of opening another.
    command->Run(); // brought to the front, not a second dialog
    EXPECT_EQ(command->PasswordDialog(), first);

    // chopped(1) drops the final "1", so the entry is wrong: one message, and the dialog stays for
    // another try.
    Answer(*command, password.chopped(1));
    EXPECT_EQ(messages, QStringList({"The password is wrong!"}));
    EXPECT_EQ(command->Sheet(), nullptr);
    // An empty entry also counts as wrong, giving a second message.
    Answer(*command, QString()); // an empty entry never opens
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(command->Sheet(), nullptr);
    // The right password closes the dialog and opens the sheet without a further message.
    Answer(*command, password);
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(command->PasswordDialog(), nullptr);
    ASSERT_NE(command->Sheet(), nullptr);
    command->Sheet()->CancelButton()->click();
}

TEST_F(OptionsCommandTest, CancelOfThePasswordEndsTheCommand)
{
    configuration.adminpassword = *OptionsPassword::StoredForm(QStringLiteral("pw"));
    auto command = MakeCommand();
    QSignalSpy closed(command.get(), &COptionsCommand::closed);
    command->Run();
    ASSERT_NE(command->PasswordDialog(), nullptr);
    // Escape rejects the password dialog: the command ends with closed(false), opens no sheet and
    // shows no message.
    QTest::keyClick(Edit(command->PasswordDialog(), "password"), Qt::Key_Escape);
    EXPECT_EQ(command->PasswordDialog(), nullptr);
    EXPECT_EQ(command->Sheet(), nullptr);
    ASSERT_EQ(closed.count(), 1);
    EXPECT_FALSE(closed.at(0).at(0).toBool());
    EXPECT_TRUE(messages.isEmpty());
}

TEST(OptionEnterPasswordDlg, HandsBackTheTextAsTyped)
{
    COptionEnterPasswordDlg dialog(nullptr);
    dialog.show();
    QLineEdit* edit = Edit(&dialog, "password");
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.windowTitle(), "Enter administration password*");
    // The leading and trailing spaces and the letter case come back unchanged, so the dialog does
    // not trim or fold the entry.
    Type(edit, " Mixed Case ");
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Password(), " Mixed Case ");
}

} // namespace
