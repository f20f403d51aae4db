// The institution dialog with values beyond Latin-1: Chinese and an emoji are taken as typed;
// an entry that no instance can hold is named on OK, and the dialog stays open on it.
#include "AppTestSupport.h"

#include "options/OptionInstitutionDlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using namespace tarnwick::app;

namespace {

QLineEdit* Edit(QDialog* dialog, const char* name)
{
    auto* edit = dialog->findChild<QLineEdit*>(QString::fromLatin1(name));
    EXPECT_NE(edit, nullptr) << name;
    return edit;
}

void Type(QLineEdit* edit, const QString& text)
{
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_Backspace);
    apptest::TypeCharacters(edit, text);
}

TEST(InstitutionValue, ChineseAndEmojiAreTakenAsTyped)
{
    apptest::MessageBoxAnswerer answers;
    COptionInstitutionDlg dialog(nullptr, {"Clinic", "", ""});
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    Type(Edit(&dialog, "institutionName"), QStringLiteral("北京协和医院"));
    Type(Edit(&dialog, "institutionDepartment"), QStringLiteral("Radiologie \U0001FA7B"));
    QTest::keyClick(Edit(&dialog, "institutionDepartment"), Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_TRUE(answers.Asked().empty());
    EXPECT_EQ(dialog.Record().name, QStringLiteral("北京协和医院"));
    EXPECT_EQ(dialog.Record().department, QStringLiteral("Radiologie \U0001FA7B"));
}

TEST(InstitutionValue, AnEntryNoInstanceCanHoldIsNamedOnOk)
{
    apptest::MessageBoxAnswerer answers;
    COptionInstitutionDlg dialog(nullptr, {"Clinic", "", ""});
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    // Half of a character: what a broken paste leaves behind.
    QLineEdit* address = Edit(&dialog, "institutionAddress");
    Type(address, QStringLiteral("Hill ") + QChar(0xD83C));
    ASSERT_EQ(address->text().size(), 6);
    QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
    EXPECT_EQ(accepted.count(), 0);
    EXPECT_TRUE(dialog.isVisible());
    ASSERT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(answers.Asked()[0].first, QMessageBox::Warning);
    // Which entry, which character and why (the built-in texts carry their marker).
    const QString text = answers.Asked()[0].second;
    EXPECT_TRUE(text.startsWith(QStringLiteral("Address"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No character set holds its character U+D83C (position 6)")))
        << text.toStdString();
    EXPECT_EQ(dialog.focusWidget(), address);

    // Corrected, it is taken.
    Type(address, QStringLiteral("Hill 2"));
    QTest::keyClick(address, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(dialog.Record().address, QStringLiteral("Hill 2"));
}

} // namespace
