// Tag entry: one to four hexadecimal digits per part, nothing else, and never (ffff,ffff).
#include "options/TagField.h"
#include "options/TagInput.h"

#include "Language/TarnwickLanguage.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

using namespace tarnwick::app;

// Each case pairs a typed part with the value ParseTagPartStrict must give, or nullopt where it
// must refuse. Letter case does not matter: "FfA0" reads as 0xffa0. Length does: "00100" has five
// digits and is refused.
TEST(TagFieldTextTest, PartIsOneToFourHexDigitsOnly)
{
    struct Case {
        const char16_t* text;
        std::optional<Uint16> value;
    };
    const Case cases[] = {
        {u"0010", 0x0010}, {u"1", 0x0001},   {u"ffff", 0xffff},  {u"FfA0", 0xffa0},
        // The toolkit's reader would take these as 0x001, 0x10 and 0x1: a rule on another tag.
        {u"001O", std::nullopt}, {u"10 ", std::nullopt}, {u"1g", std::nullopt},
        {u"", std::nullopt},     {u"00100", std::nullopt}, {u" 10", std::nullopt},
        // Punctuation that the toolkit's reader takes for the digits 10 to 15.
        {u"00:0", std::nullopt}, {u"+", std::nullopt},
        // A full-width digit is no hexadecimal digit.
        {u"\uff10\uff10\uff11\uff10", std::nullopt},
    };
    // The streamed text puts the input into the failure message, so a failing case can be told
    // apart from the others in the table.
    for (const Case& c : cases)
        EXPECT_EQ(ParseTagPartStrict(QString::fromUtf16(c.text)), c.value) << QString::fromUtf16(c.text).toStdString();
}

// ParseUserTag joins a group part and an element part. (ffff,fffe) is accepted, so only the pair
// (ffff,ffff) is refused, and it is refused in either letter case. One bad or empty part refuses
// the whole tag.
TEST(TagFieldTextTest, TagRefusesAnyRefusedPartAndTheNoTagValue)
{
    EXPECT_EQ(ParseUserTag(QStringLiteral("0010"), QStringLiteral("0020")), DcmTagKey(0x0010, 0x0020));
    EXPECT_EQ(ParseUserTag(QStringLiteral("ffff"), QStringLiteral("fffe")), DcmTagKey(0xffff, 0xfffe));
    EXPECT_FALSE(ParseUserTag(QStringLiteral("ffff"), QStringLiteral("FFFF")));
    EXPECT_FALSE(ParseUserTag(QStringLiteral("001O"), QStringLiteral("0010")));
    EXPECT_FALSE(ParseUserTag(QStringLiteral("0010"), QString()));
}

TEST(TagFieldTest, TypedPartsAreReadWholeOrRefusedWithAWord)
{
    CTarnwickLanguage language;
    // The four language keys give the captions for the common-tag choice, the user-defined choice,
    // the group part and the element part.
    TagField field(&language, {QStringLiteral("page6_attributedlg_commontag"), QStringLiteral("page6_attributedlg_userdefined"),
                               QStringLiteral("page6_attributedlg_group"), QStringLiteral("page6_attributedlg_element")});
    // The widget must be shown and exposed before the mouse click, or the click would not reach
    // the radio button.
    field.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&field));
    auto* user = field.findChild<QRadioButton*>(QStringLiteral("userDefinedRadio"));
    auto* group = field.findChild<QLineEdit*>(QStringLiteral("groupEdit"));
    auto* element = field.findChild<QLineEdit*>(QStringLiteral("elementEdit"));
    auto* error = field.findChild<QLabel*>(QStringLiteral("tagError"));
    // The part edits stay disabled until the user-defined choice is taken.
    EXPECT_FALSE(group->isEnabled());
    // The click lands half the button's height in from its top-left corner, which lies inside the
    // button.
    QTest::mouseClick(user, Qt::LeftButton, {}, QPoint(user->height() / 2, user->height() / 2));
    ASSERT_TRUE(group->isEnabled());
    QTest::keyClicks(group, QStringLiteral("001O"));
    QTest::keyClicks(element, QStringLiteral("0010"));
    // "001O" ends in the letter O, so Tag() is empty and the error label shows the language's hex
    // error text.
    EXPECT_FALSE(field.Tag());
    EXPECT_EQ(error->text(), language.GetText(QStringLiteral("page3_anonymize_addattribute_hexerror")));
    // Backspace removes the trailing O and "0" completes "0010", so both parts parse to
    // (0010,0010) and the label empties again.
    QTest::keyClick(group, Qt::Key_Backspace);
    QTest::keyClicks(group, QStringLiteral("0"));
    EXPECT_EQ(field.Tag(), DcmTagKey(0x0010, 0x0010));
    EXPECT_TRUE(error->text().isEmpty());

    // A common tag fills the parts; showing a tag that is not common takes the user-defined way.
    auto* combo = field.findChild<QComboBox*>(QStringLiteral("commonTagCombo"));
    field.SetTag(DcmTagKey(0x0008, 0x0060));
    EXPECT_TRUE(field.CommonTagChosen());
    EXPECT_EQ(combo->currentText(), QStringLiteral("Modality"));
    EXPECT_EQ(field.Tag(), DcmTagKey(0x0008, 0x0060));
    field.SetTag(DcmTagKey(0x0009, 0x1001));
    EXPECT_FALSE(field.CommonTagChosen());
    // The group part is written back as four zero-padded digits, 0x0009 as "0009".
    EXPECT_EQ(group->text(), QStringLiteral("0009"));
    EXPECT_EQ(field.Tag(), DcmTagKey(0x0009, 0x1001));
}
