// The accession-number, DICOM options and disclaimer dialogs on their real widgets: typed keys
// decide whether OK takes the input, and a dialog gives back the record it was given until OK.
#include "AppTestSupport.h"

#include "options/AccessionNumberDlg.h"
#include "options/DicomOptionsDlg.h"
#include "options/DisclaimerDlg.h"

#include "Language/TarnwickLanguage.h"
#include "SystemInfo.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTest>

#include <cstring>

using namespace tarnwick::app;

namespace {

template <typename T>
T* Child(QWidget& parent, const char* name)
{
    T* child = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// Replaces a field's text by typing, as a user does.
void Retype(QWidget* field, const QString& text)
{
    field->setFocus();
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
}

// Near the left edge: a check box stretched by its layout takes clicks only on its text.
void ClickBox(QCheckBox* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(qMin(8, box->width() / 2), box->height() / 2));
}

void Show(QDialog& dialog)
{
    dialog.open();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
}

DcmDicomOptions SomeOptions()
{
    DcmDicomOptions options;
    options.SetOwnAeTitle("TARNWICK");
    options.SetMaxPdu(16384);
    options.SetRequestTimeout(5);
    options.SetAcseTimeout(30);
    options.SetDimseTimeout(0);
    options.SetIgnoreParsingErrors(false);
    options.SetAutoDetectDatasetXfer(false);
    return options;
}

} // namespace

TEST(DicomOptionsDialog, TypedMaxPduDecidesOk)
{
    CTarnwickLanguage language;
    struct Case {
        const char* typed;
        const char* shown; // what the field holds: a digit that leaves the range is not taken
        bool ok;
    } const cases[] = {
        {"4095", "4095", false}, {"4096", "4096", true}, {"131072", "131072", true},
        {"131073", "13107", true}, {"999999", "99999", true}, {"", "", false}, {"12a", "12", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        COptionDicomDlg dialog(&language, SomeOptions());
        Show(dialog);
        auto* maxPdu = Child<QSpinBox>(dialog, "maxPdu");
        Retype(maxPdu, QString::fromLatin1(c.typed));
        EXPECT_EQ(maxPdu->cleanText(), QString::fromLatin1(c.shown));
        EXPECT_EQ(dialog.IsOkEnabled(), c.ok);
        QTest::keyClick(maxPdu, Qt::Key_Return);
        EXPECT_EQ(dialog.result(), c.ok ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST(DicomOptionsDialog, AeTitleTakesSixteenAsciiCharactersAndKeepsTheOtherSwitches)
{
    CTarnwickLanguage language;
    COptionDicomDlg dialog(&language, SomeOptions());
    Show(dialog);
    auto* aeTitle = Child<QLineEdit>(dialog, "ownAeTitle");
    Retype(aeTitle, QString());
    EXPECT_FALSE(dialog.IsOkEnabled());
    QTest::keyClicks(aeTitle, QStringLiteral("   "));
    EXPECT_FALSE(dialog.IsOkEnabled());
    Retype(aeTitle, QStringLiteral("ABCDEFGHIJKLMNOPQ\\Ü"));
    EXPECT_EQ(aeTitle->text(), QStringLiteral("ABCDEFGHIJKLMNOP"));
    ClickBox(Child<QCheckBox>(dialog, "required"));
    Retype(Child<QSpinBox>(dialog, "acseTimeout"), QStringLiteral("45"));
    ASSERT_TRUE(dialog.IsOkEnabled());
    QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const DcmDicomOptions& result = dialog.Record();
    EXPECT_STREQ(result.GetOwnAeTitle(), "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(result.GetAcseTimeout(), 45);
    EXPECT_EQ(result.GetRequestTimeout(), 5);
    EXPECT_FALSE(result.GetRequired());
    EXPECT_TRUE(result.GetCorrectUids());
    EXPECT_FALSE(result.GetIgnoreParsingErrors());
    EXPECT_FALSE(result.GetAutoDetectDatasetXfer());
    EXPECT_TRUE(result.GetAcceptUnexpectedImplicitEncoding());
}

TEST(DicomOptionsDialog, CancelAfterTypingGivesTheRecordBack)
{
    CTarnwickLanguage language;
    COptionDicomDlg dialog(&language, SomeOptions());
    Show(dialog);
    Retype(Child<QLineEdit>(dialog, "ownAeTitle"), QStringLiteral("OTHER"));
    Retype(Child<QSpinBox>(dialog, "maxPdu"), QStringLiteral("8192"));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_STREQ(dialog.Record().GetOwnAeTitle(), "TARNWICK");
    EXPECT_EQ(dialog.Record().GetMaxPdu(), 16384);
}

TEST(DisclaimerDialog, PathAndPositionDecideOkAndTheScalingIsWhole)
{
    CTarnwickLanguage language;
    COptionDisclaimerDlg dialog(&language, {QStringLiteral("/data/disclaimer.bmp"), 1, 66.7});
    Show(dialog);
    auto* path = Child<QLineEdit>(dialog, "imagePath");
    auto* slider = Child<QSlider>(dialog, "scaling");
    EXPECT_EQ(slider->value(), 66);
    EXPECT_EQ(Child<QLabel>(dialog, "scalingText")->text(), QStringLiteral("66 %"));
    EXPECT_EQ(Child<QComboBox>(dialog, "position")->currentText(), language.GetText("page6_bottom"));
    EXPECT_TRUE(dialog.IsOkEnabled());
    Retype(path, QString());
    EXPECT_FALSE(dialog.IsOkEnabled());
    QTest::keyClick(path, Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    QTest::keyClicks(path, QStringLiteral("/data/other.bmp"));
    EXPECT_TRUE(dialog.IsOkEnabled());
    // The slider stops at its ends.
    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_End);
    QTest::keyClick(slider, Qt::Key_Right);
    EXPECT_EQ(slider->value(), 100);
    QTest::keyClick(slider, Qt::Key_Home);
    QTest::keyClick(slider, Qt::Key_Left);
    EXPECT_EQ(slider->value(), 1);
    EXPECT_EQ(Child<QLabel>(dialog, "scalingText")->text(), QStringLiteral("1 %"));
    QTest::keyClick(path, Qt::Key_Return);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Record().imagePath, QStringLiteral("/data/other.bmp"));
    EXPECT_EQ(dialog.Record().position, 1);
    EXPECT_EQ(dialog.Record().scaling, 1.0);
}

// The scaling is edited in whole percents: OK stores the whole percent the slider shows, also
// when the stored value had a fraction or lay outside the slider.
TEST(DisclaimerDialog, OkStoresTheWholePercentShown)
{
    CTarnwickLanguage language;
    const struct {
        double stored;
        int shown;
    } cases[] = {{66.0, 66}, {66.7, 66}, {12.345678, 12}, {0.0, 1}, {250.0, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        COptionDisclaimerDlg dialog(&language, {QStringLiteral("/d.bmp"), 4, c.stored});
        Show(dialog);
        EXPECT_EQ(Child<QSlider>(dialog, "scaling")->value(), c.shown);
        EXPECT_EQ(Child<QLabel>(dialog, "scalingText")->text(), QStringLiteral("%1 %").arg(c.shown));
        QTest::keyClick(Child<QLineEdit>(dialog, "imagePath"), Qt::Key_Return);
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(dialog.Record().scaling, double(c.shown));
    }
    // Cancel gives back the stored value untouched.
    COptionDisclaimerDlg cancelled(&language, {QStringLiteral("/d.bmp"), 4, 66.7});
    Show(cancelled);
    QTest::keyClick(Child<QLineEdit>(cancelled, "imagePath"), Qt::Key_Escape);
    ASSERT_EQ(cancelled.result(), QDialog::Rejected);
    EXPECT_EQ(cancelled.Record().scaling, 66.7);
    // An empty path at the start keeps OK off until one is typed.
    COptionDisclaimerDlg empty(&language, {QString(), 4, 50.0});
    Show(empty);
    EXPECT_FALSE(empty.IsOkEnabled());
}

TEST(AccessionNumberDialog, SampleFollowsTheInputAndOkGivesTheTemplate)
{
    CTarnwickLanguage language;
    DcmAccessionNumberFormat record;
    record.SetSuffix(QStringLiteral("X"));
    COptionAccessionNoDlg dialog(&language, record);
    dialog.SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); });
    Show(dialog);
    EXPECT_EQ(dialog.SampleText(), QStringLiteral("X"));
    auto* prefix = Child<QLineEdit>(dialog, "prefix");
    Retype(prefix, QStringLiteral("ABC"));
    ClickBox(Child<QCheckBox>(dialog, "useDateTime"));
    EXPECT_EQ(dialog.SampleText(), QStringLiteral("ABC20240305070809X"));
    // Emptying everything leaves the last sample on screen.
    ClickBox(Child<QCheckBox>(dialog, "useDateTime"));
    Retype(prefix, QString());
    Retype(Child<QLineEdit>(dialog, "suffix"), QString());
    EXPECT_EQ(dialog.SampleText(), QStringLiteral("X"));
    QTest::keyClicks(prefix, QStringLiteral("P-"));
    QTest::keyClick(prefix, Qt::Key_Return);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Record().GetPrefix(), QStringLiteral("P-"));
    EXPECT_EQ(dialog.Record().GetSuffix(), QString());
    EXPECT_FALSE(dialog.Record().GetUseDateTime());
}

// OK refuses a template none of whose numbers fits an accession number, in the options' words,
// and the dialog stays open on it with the old template kept; a shorter one is taken. A stored
// template left as it was goes back as it was read.
TEST(AccessionNumberDialog, OkRefusesATemplateWhoseNumbersCanNeverFit)
{
    CTarnwickLanguage language;
    apptest::MessageBoxAnswerer boxes;
    DcmAccessionNumberFormat record;
    record.SetPrefix(QStringLiteral("KEEP"));
    COptionAccessionNoDlg dialog(&language, record);
    Show(dialog);
    auto* prefix = Child<QLineEdit>(dialog, "prefix");
    Retype(prefix, QStringLiteral("ACC"));
    ClickBox(Child<QCheckBox>(dialog, "useDateTime"));
    QTest::keyClick(prefix, Qt::Key_Return);
    ASSERT_EQ(boxes.Asked().size(), 1u);
    EXPECT_EQ(boxes.Asked()[0].first, QMessageBox::Warning);
    EXPECT_EQ(QString(boxes.Asked()[0].second).remove(QLatin1Char('*')),
              QStringLiteral("Accession number: no number this template makes can be stored. Each has at least 17 "
                             "characters; this attribute holds at most 16. The old value was kept."));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Record().GetPrefix(), QStringLiteral("KEEP"));
    Retype(prefix, QStringLiteral("AC"));
    QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(boxes.Asked().size(), 1u);
    EXPECT_EQ(dialog.Record().GetPrefix(), QStringLiteral("AC"));
    EXPECT_TRUE(dialog.Record().GetUseDateTime());

    DcmAccessionNumberFormat stored;
    stored.SetPrefix(QStringLiteral("ACCESSION-NUMBER"));
    stored.SetUseDateTime(true);
    COptionAccessionNoDlg visit(&language, stored);
    Show(visit);
    QTest::mouseClick(Child<QPushButton>(visit, "ok"), Qt::LeftButton);
    ASSERT_EQ(visit.result(), QDialog::Accepted);
    EXPECT_EQ(visit.Record().GetPrefix(), stored.GetPrefix());
    EXPECT_EQ(boxes.Asked().size(), 1u);
}

// A character the attribute does not take, typed in the prefix or the suffix (a backslash, which
// would split the number into two values; a control character pasted from elsewhere), stays in
// the field as typed, and OK refuses it in the options' words, naming the field: the dialog stays
// open with the field focused and the old template kept. Without it OK takes the template.
TEST(AccessionNumberDialog, OkRefusesACharacterTheAttributeDoesNotTakeInThePrefixOrSuffix)
{
    CTarnwickLanguage language;
    apptest::MessageBoxAnswerer boxes;
    const struct {
        const char* field;
        QString typed;
        QString says;
    } cases[] = {
        {"prefix", QStringLiteral("AB\\C"),
         QStringLiteral("Prefix: the value cannot be stored. This attribute holds one value; the backslash (position 3) "
                        "would split it into two. The old value was kept.")},
        {"suffix", QStringLiteral("\\"),
         QStringLiteral("Suffix: the value cannot be stored. This attribute holds one value; the backslash (position 1) "
                        "would split it into two. The old value was kept.")},
        {"suffix", QStringLiteral("X\tY"),
         QStringLiteral("Suffix: the value cannot be stored. This attribute takes no control character such as U+0009 "
                        "(position 2). The old value was kept.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        DcmAccessionNumberFormat record;
        record.SetPrefix(QStringLiteral("KEEP"));
        COptionAccessionNoDlg dialog(&language, record);
        Show(dialog);
        auto* field = Child<QLineEdit>(dialog, c.field);
        Retype(field, QString());
        apptest::TypeCharacters(field, c.typed);
        EXPECT_EQ(field->text(), c.typed) << "nothing typed vanishes";
        const size_t before = boxes.Asked().size();
        QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
        ASSERT_EQ(boxes.Asked().size(), before + 1);
        EXPECT_EQ(boxes.Asked().back().first, QMessageBox::Warning);
        EXPECT_EQ(QString(boxes.Asked().back().second).remove(QLatin1Char('*')), c.says);
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.Record().GetPrefix(), QStringLiteral("KEEP"));
        EXPECT_EQ(dialog.Record().GetSuffix(), QString());
        EXPECT_EQ(dialog.focusWidget(), field);
        EXPECT_EQ(field->selectedText(), c.typed);

        QTest::keyClicks(field, QStringLiteral("AC"));
        QTest::keyClick(field, Qt::Key_Return);
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        EXPECT_EQ(boxes.Asked().size(), before + 1);
        EXPECT_EQ(std::strcmp(c.field, "prefix") == 0 ? dialog.Record().GetPrefix() : dialog.Record().GetSuffix(),
                  QStringLiteral("AC"));
    }
}

// A sample too long for an accession number is warned of below it, as the keys make it: how
// long it is, that the wizard's button refuses such a number, and whether a shorter login name
// makes numbers that fit. With the login name in the template OK takes it all the same (the
// login at the wizard may be shorter); without it no number fits, and OK refuses it as before.
TEST(AccessionNumberDialog, ASampleTooLongForAnAccessionNumberIsWarnedOfBelowIt)
{
    const QString login = tarnwick::CurrentUserName();
    if (login.size() < 2 || login.size() > 15)
        GTEST_SKIP() << "the login name leaves no room to play a shorter one here";
    const tarnwick::LocalClock clock = [] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); };
    CTarnwickLanguage language;
    apptest::MessageBoxAnswerer boxes;
    COptionAccessionNoDlg dialog(&language, {});
    dialog.SetClock(clock);
    Show(dialog);
    auto* prefix = Child<QLineEdit>(dialog, "prefix");
    auto* warning = Child<QLabel>(dialog, "sampleWarning");
    EXPECT_EQ(warning->textFormat(), Qt::PlainText);
    ClickBox(Child<QCheckBox>(dialog, "useUserName"));
    prefix->setFocus();
    QTest::keyClicks(prefix, QString(16 - login.size(), QLatin1Char('A')));
    EXPECT_EQ(dialog.SampleText().size(), 16);
    EXPECT_TRUE(dialog.SampleWarning().isEmpty()) << "16 characters fit";
    EXPECT_FALSE(warning->isVisible());
    QTest::keyClicks(prefix, QStringLiteral("B"));
    EXPECT_EQ(QString(dialog.SampleWarning()).remove(QLatin1Char('*')),
              QStringLiteral("This sample has 17 characters, but an accession number holds at most 16: the wizard's "
                             "button \"Generate accession number\" refuses such a number. OK takes the template all "
                             "the same: with a login name of at most %1 characters its numbers fit.")
                  .arg(login.size() - 1));
    EXPECT_TRUE(warning->isVisible());
    QTest::keyClick(prefix, Qt::Key_Backspace);
    EXPECT_TRUE(dialog.SampleWarning().isEmpty());
    EXPECT_FALSE(warning->isVisible());
    QTest::keyClicks(prefix, QStringLiteral("B"));
    QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(boxes.Asked().empty());
    EXPECT_EQ(dialog.Record().GetPrefix(), QString(16 - login.size(), QLatin1Char('A')) + QLatin1Char('B'));
    EXPECT_TRUE(dialog.Record().GetUseUserName());

    COptionAccessionNoDlg dated(&language, {});
    dated.SetClock(clock);
    Show(dated);
    auto* datedPrefix = Child<QLineEdit>(dated, "prefix");
    datedPrefix->setFocus();
    QTest::keyClicks(datedPrefix, QStringLiteral("RADIOLOGY-"));
    ClickBox(Child<QCheckBox>(dated, "useDateTime"));
    EXPECT_EQ(QString(dated.SampleWarning()).remove(QLatin1Char('*')),
              QStringLiteral("This sample has 24 characters, but an accession number holds at most 16: the wizard's "
                             "button \"Generate accession number\" refuses such a number. No number of this template "
                             "fits, whatever the login name."));
    QTest::mouseClick(Child<QPushButton>(dated, "ok"), Qt::LeftButton);
    EXPECT_EQ(boxes.Asked().size(), 1u);
    EXPECT_TRUE(dated.isVisible());
}

// A character OK refuses, typed in the prefix or the suffix (a backslash, a control character
// pasted from elsewhere), is warned of below the sample as it is typed, in the words OK then
// refuses it with; a sample too long is told beside it (the backslash does not hide it), without
// the promise that OK takes the template. Taking the character out leaves what still holds.
TEST(AccessionNumberDialog, ACharacterOkRefusesIsWarnedOfBelowTheSampleWhileTyping)
{
    CTarnwickLanguage language;
    apptest::MessageBoxAnswerer boxes;
    const QString okRefuses = QStringLiteral(" OK refuses the template until that character is removed.");
    const auto backslash = [](const char* field, int position) {
        return QStringLiteral("%1: the value cannot be stored. This attribute holds one value; the backslash (position "
                              "%2) would split it into two.")
            .arg(QLatin1String(field))
            .arg(position);
    };
    const QString control = QStringLiteral(
        "Suffix: the value cannot be stored. This attribute takes no control character such as U+0009 (position 2).");
    const QString tooLong = QStringLiteral(
        "This sample has 17 characters, but an accession number holds at most 16: the wizard's button \"Generate "
        "accession number\" refuses such a number. No number of this template fits, whatever the login name.");
    const struct {
        QString prefix;
        QString suffix;
        bool dateTime;
        QStringList warned; // the refusals of the fields, then the length
        bool lengthAlone;   // once the characters are taken out
    } cases[] = {
        {QStringLiteral("AB\\C"), {}, false, {backslash("Prefix", 3) + okRefuses}, false},
        {{}, QStringLiteral("X\tY"), false, {control + okRefuses}, false},
        {QStringLiteral("ACC"), {}, true, {tooLong}, true},
        {QStringLiteral("AB\\"), {}, true, {backslash("Prefix", 3) + okRefuses, tooLong}, false},
        {QStringLiteral("A\\"), QStringLiteral("\t"), true,
         {backslash("Prefix", 2) + okRefuses, QStringLiteral("Suffix: the value cannot be stored. This attribute takes no "
                                                            "control character such as U+0009 (position 1).")
                                                  + okRefuses,
          tooLong},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.prefix + QStringLiteral(" | ") + c.suffix).toStdString());
        COptionAccessionNoDlg dialog(&language, {});
        dialog.SetClock([] { return QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9)); });
        Show(dialog);
        auto* warning = Child<QLabel>(dialog, "sampleWarning");
        if (c.dateTime)
            ClickBox(Child<QCheckBox>(dialog, "useDateTime"));
        for (const auto& [name, text] : {std::pair("prefix", c.prefix), std::pair("suffix", c.suffix)}) {
            auto* field = Child<QLineEdit>(dialog, name);
            field->setFocus();
            apptest::TypeCharacters(field, text);
        }
        EXPECT_EQ(QString(dialog.SampleWarning()).remove(QLatin1Char('*')).toStdString(),
                  c.warned.join(QStringLiteral("\n\n")).toStdString());
        EXPECT_TRUE(warning->isVisible());

        // OK refuses it as before, in the same words.
        const size_t before = boxes.Asked().size();
        QTest::mouseClick(Child<QPushButton>(dialog, "ok"), Qt::LeftButton);
        ASSERT_EQ(boxes.Asked().size(), before + 1);
        const QString refused = QString(boxes.Asked().back().second).remove(QLatin1Char('*'));
        EXPECT_TRUE(dialog.isVisible());
        const QString first = c.warned.front();
        EXPECT_EQ(refused.toStdString(),
                  (first.endsWith(okRefuses) ? first.chopped(okRefuses.size()) + QStringLiteral(" The old value was kept.")
                                             : QStringLiteral("Accession number: no number this template makes can be "
                                                              "stored. Each has at least 17 characters; this attribute "
                                                              "holds at most 16. The old value was kept."))
                      .toStdString());

        // The refused characters taken out, one key each: only the length may still be told.
        for (const char* name : {"prefix", "suffix"}) {
            auto* field = Child<QLineEdit>(dialog, name);
            field->setFocus();
            for (qsizetype at = field->text().size(); at > 0; --at) {
                const QChar ch = field->text().at(at - 1);
                if (ch != QLatin1Char('\\') && ch.category() != QChar::Other_Control)
                    continue;
                field->setCursorPosition(static_cast<int>(at));
                QTest::keyClick(field, Qt::Key_Backspace);
            }
        }
        const bool stillTooLong = dialog.SampleText().size() > 16;
        EXPECT_EQ(warning->isVisible(), stillTooLong);
        if (stillTooLong)
            EXPECT_TRUE(QString(dialog.SampleWarning()).remove(QLatin1Char('*')).startsWith(tooLong.left(30)))
                << dialog.SampleWarning().toStdString();
        else
            EXPECT_TRUE(dialog.SampleWarning().isEmpty()) << dialog.SampleWarning().toStdString();
        EXPECT_EQ(stillTooLong, c.lengthAlone);
    }

    // With the login name in the template the length names a login name that fits, but no longer
    // that OK takes the template while a character is refused.
    const QString login = tarnwick::CurrentUserName();
    if (login.size() < 2 || login.size() > 15)
        return;
    COptionAccessionNoDlg dialog(&language, {});
    Show(dialog);
    ClickBox(Child<QCheckBox>(dialog, "useUserName"));
    auto* prefix = Child<QLineEdit>(dialog, "prefix");
    prefix->setFocus();
    QTest::keyClicks(prefix, QString(16 - login.size(), QLatin1Char('P')) + QLatin1Char('\\'));
    const QString lengthLine = QStringLiteral(
        "This sample has 17 characters, but an accession number holds at most 16: the wizard's button \"Generate "
        "accession number\" refuses such a number. ");
    EXPECT_EQ(QString(dialog.SampleWarning()).remove(QLatin1Char('*')).toStdString(),
              (backslash("Prefix", 17 - static_cast<int>(login.size())) + okRefuses + QStringLiteral("\n\n") + lengthLine
               + QStringLiteral("With a login name of at most %1 characters its numbers would fit.").arg(login.size() - 1))
                  .toStdString());
    QTest::keyClick(prefix, Qt::Key_Backspace);
    QTest::keyClicks(prefix, QStringLiteral("Q"));
    EXPECT_EQ(QString(dialog.SampleWarning()).remove(QLatin1Char('*')).toStdString(),
              (lengthLine + QStringLiteral("OK takes the template all the same: with a login name of at most %1 "
                                           "characters its numbers fit.")
                                .arg(login.size() - 1))
                  .toStdString());
}

TEST(AccessionNumberDialog, CancelGivesTheTemplateBack)
{
    CTarnwickLanguage language;
    DcmAccessionNumberFormat record;
    record.SetPrefix(QStringLiteral("KEEP"));
    COptionAccessionNoDlg dialog(&language, record);
    Show(dialog);
    Retype(Child<QLineEdit>(dialog, "prefix"), QStringLiteral("NEW"));
    ClickBox(Child<QCheckBox>(dialog, "useUserName"));
    QTest::mouseClick(Child<QPushButton>(dialog, "cancel"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_EQ(dialog.Record().GetPrefix(), QStringLiteral("KEEP"));
    EXPECT_FALSE(dialog.Record().GetUseUserName());
}
