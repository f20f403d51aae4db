// The institution dialog with values beyond Latin-1: Chinese and an emoji are taken as typed;
// an entry that no instance can hold is named on OK, saying that the old one stays, and the
// dialog stays open on it.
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
    EXPECT_TRUE(text.endsWith(QStringLiteral("The old value was kept.*"))) << text.toStdString();
    EXPECT_EQ(dialog.focusWidget(), address);

    // Corrected, it is taken.
    Type(address, QStringLiteral("Hill 2"));
    QTest::keyClick(address, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(answers.Asked().size(), 1u);
    EXPECT_EQ(dialog.Record().address, QStringLiteral("Hill 2"));
}

// An entry its attribute cannot hold (a backslash in the name, more than 64 characters) is
// named on OK; lines belong to the address (ST) and are taken. A stored entry the user leaves as
// it was is not refused; typed again as it stood, it is a value typed now.
TEST(InstitutionValue, AnEntryItsAttributeCannotHoldIsNamedOnOk)
{
    apptest::MessageBoxAnswerer answers;
    {
        COptionInstitutionDlg stored(nullptr, {QString(65, QLatin1Char('S')), QStringLiteral("A\tB"), ""});
        QSignalSpy accepted(&stored, &QDialog::accepted);
        stored.show();
        QTest::mouseClick(stored.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(accepted.count(), 1);
        EXPECT_TRUE(answers.Asked().empty());
    }
    {
        COptionInstitutionDlg retyped(nullptr, {QStringLiteral("Clinic"), QStringLiteral("Radiology\\CT"), ""});
        QSignalSpy accepted(&retyped, &QDialog::accepted);
        retyped.show();
        Type(Edit(&retyped, "institutionDepartment"), QStringLiteral("Radiology\\CT"));
        QTest::mouseClick(retyped.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(accepted.count(), 0);
        ASSERT_EQ(answers.Asked().size(), 1u);
        EXPECT_TRUE(answers.Asked().back().second.contains(QStringLiteral("backslash (position 10)")))
            << answers.Asked().back().second.toStdString();
    }
    COptionInstitutionDlg dialog(nullptr, {"Clinic", "", ""});
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    dialog.show();
    QLineEdit* name = Edit(&dialog, "institutionName");
    QLineEdit* address = Edit(&dialog, "institutionAddress");
    Type(address, QStringLiteral("Hill 2\r\nTown"));
    ASSERT_EQ(address->text(), QStringLiteral("Hill 2\r\nTown"));
    struct Case {
        QString typed;
        QString says;
    } const cases[] = {
        {QStringLiteral("North\\South"), QStringLiteral("backslash (position 6)")},
        {QString(65, QLatin1Char('N')), QStringLiteral("It has 65 characters; this attribute holds at most 64.")},
        {QStringLiteral("North\tSouth"), QStringLiteral("control character such as U+0009 (position 6)")},
    };
    for (const Case& c : cases) {
        Type(name, c.typed);
        const size_t asked = answers.Asked().size();
        QTest::mouseClick(dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok), Qt::LeftButton);
        EXPECT_EQ(accepted.count(), 0);
        ASSERT_EQ(answers.Asked().size(), asked + 1) << c.typed.toStdString();
        const QString text = answers.Asked().back().second;
        EXPECT_TRUE(text.startsWith(QStringLiteral("Name"))) << text.toStdString();
        EXPECT_TRUE(text.contains(c.says)) << text.toStdString();
        EXPECT_TRUE(text.endsWith(QStringLiteral("The old value was kept.*"))) << text.toStdString();
        EXPECT_EQ(dialog.focusWidget(), name);
    }
    Type(name, QString(64, QLatin1Char('N')));
    QTest::keyClick(name, Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(dialog.Record().name, QString(64, QLatin1Char('N')));
    EXPECT_EQ(dialog.Record().address, QStringLiteral("Hill 2\r\nTown"));
}

} // namespace
