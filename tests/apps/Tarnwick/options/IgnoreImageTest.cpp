// The ignore-images dialogs: switches, the two lists, the SOP class and attribute entries.
#include "OptionDialogTestSupport.h"

#include "options/IgnoreImageAttributeDlg.h"
#include "options/IgnoreImageListDlg.h"
#include "options/IgnoreImageLogic.h"
#include "options/IgnoreImageSopClassDlg.h"
#include "options/ListEditor.h"

#include "Controls/CSortedXListCtrl.h"
#include "Language/TarnwickLanguage.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QToolButton>

using namespace tarnwick::app;
using namespace optiontest;

namespace {

// kCt is a UID the toolkit names CTImageStorage; kMine is one it does not know (see
// SopClassChoicesAndNames).
const QString kCt = QStringLiteral("1.2.840.10008.5.1.4.1.1.2");
const QString kMine = QStringLiteral("1.2.3.4.5");
const DcmTagKey kModality(0x0008, 0x0060);

// The fixture holds two SOP classes and two tag/value attributes, with checkSopClasses and
// checkAttributes left as the constructor set them. Tests turn on the flags they need.
DcmIgnoreImageList Filter()
{
    DcmIgnoreImageList filter;
    filter.AddSopClass(kCt);
    filter.AddSopClass(kMine);
    filter.AddAttribute({kModality, QStringLiteral("OT")});
    filter.AddAttribute({DcmTagKey(0x0010, 0x0010), QStringLiteral("Test*")});
    return filter;
}

} // namespace

// The choice table has at least three entries and a fixed first one. A known UID is named by the
// toolkit. An unknown UID gets the language's text, or the built-in "Unknown class*" when the
// language is null.
TEST(IgnoreImageLogicTest, SopClassChoicesAndNames)
{
    const std::vector<QString>& choices = IgnoreImageSopClassChoices();
    ASSERT_GE(choices.size(), 3u);
    EXPECT_EQ(choices[0], QStringLiteral("1.2.840.10008.5.1.4.1.1.9.1.3"));
    CTarnwickLanguage language;
    EXPECT_EQ(IgnoreImageSopClassName(kCt, &language), QStringLiteral("CTImageStorage"));
    EXPECT_EQ(IgnoreImageSopClassName(kMine, &language),
              language.GetText(QStringLiteral("page2_ignoreimages_sop_unknownclass")));
    EXPECT_EQ(IgnoreImageSopClassName(kMine, nullptr), QStringLiteral("Unknown class*")); // the built-in text
}

TEST(IgnoreImageLogicTest, OkRulesAndEdits)
{
    const DcmIgnoreImageList filter = Filter();
    // The SOP class checks follow the extension rules: a former value may keep itself but not take
    // another entry's UID, and an empty UID is Incomplete.
    EXPECT_EQ(CheckIgnoreSopClass(filter, kCt, std::nullopt), IgnoreImageVerdict::Duplicate);
    EXPECT_EQ(CheckIgnoreSopClass(filter, kCt, kCt), IgnoreImageVerdict::Accepted);
    EXPECT_EQ(CheckIgnoreSopClass(filter, kMine, kCt), IgnoreImageVerdict::Duplicate);
    EXPECT_EQ(CheckIgnoreSopClass(filter, QString(), std::nullopt), IgnoreImageVerdict::Incomplete);

    const DcmIgnoreAttribute ot(kModality, QStringLiteral("OT"));
    struct Case {
        std::optional<DcmTagKey> tag;
        const char* value;
        std::optional<DcmIgnoreAttribute> former;
        IgnoreImageVerdict verdict;
    };
    // An attribute is a duplicate only when both the tag and the value match. The same tag with
    // another value is accepted. A missing tag or an empty value is Incomplete.
    const Case cases[] = {
        {kModality, "OT", std::nullopt, IgnoreImageVerdict::Duplicate},
        {kModality, "SC", std::nullopt, IgnoreImageVerdict::Accepted}, // same tag, another value
        {kModality, "OT", ot, IgnoreImageVerdict::Accepted},
        {kModality, "", std::nullopt, IgnoreImageVerdict::Incomplete},
        {std::nullopt, "OT", std::nullopt, IgnoreImageVerdict::Incomplete},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckIgnoreAttribute(filter, c.tag, QString::fromLatin1(c.value), c.former), c.verdict) << c.value;

    DcmIgnoreImageList edited = filter;
    // The edit removes kCt and appends "1.2.3" at the end. Editing kMine to "1.2.3" is then
    // refused, because that UID is now present.
    EXPECT_TRUE(EditIgnoreSopClass(edited, kCt, QStringLiteral("1.2.3")));
    EXPECT_EQ(edited.GetSopClassList(), (QStringList{kMine, QStringLiteral("1.2.3")}));
    EXPECT_FALSE(EditIgnoreSopClass(edited, kMine, QStringLiteral("1.2.3")));
    // An attribute edit also appends the new pair at the back and keeps the count at 2.
    EXPECT_TRUE(EditIgnoreAttribute(edited, ot, {kModality, QStringLiteral("SC")}));
    EXPECT_EQ(edited.GetAttributes().back().matchValue, QStringLiteral("SC"));
    EXPECT_EQ(edited.GetAttributes().size(), 2u);
}

TEST(IgnoreImageListDlgTest, SwitchesEnableTheirListsAndTravelWithTheFilter)
{
    CTarnwickLanguage language;
    DcmIgnoreImageList filter = Filter();
    filter.checkAttributes = true;
    CIgnoreImageListDlg dialog(&language, filter);
    Open(dialog);
    auto* sopCheck = dialog.findChild<QCheckBox*>(QStringLiteral("sopCheck"));
    CListEditor* sop = dialog.SopClassEditor();
    CSortedXListCtrl* sopList = sop->List();
    const auto sopButton = [sop](CListEditor::Button button) { return sop->ButtonWidget(button); };
    // The fixture leaves checkSopClasses off, so the SOP list and all its buttons are disabled
    // while the attribute editor, whose flag was set, stays usable.
    EXPECT_FALSE(sopList->isEnabled());
    for (CListEditor::Button button : {CListEditor::Add, CListEditor::Remove, CListEditor::Reset})
        EXPECT_FALSE(sopButton(button)->isEnabled()) << button;
    EXPECT_TRUE(dialog.AttributeEditor()->ButtonWidget(CListEditor::Add)->isEnabled());
    // The click lands half the widget's height in from the left, on the indicator, rather than at
    // the centre of a possibly wide check box.
    QTest::mouseClick(sopCheck, Qt::LeftButton, {}, QPoint(sopCheck->height() / 2, sopCheck->height() / 2));
    EXPECT_TRUE(sopList->isEnabled());
    EXPECT_TRUE(sopButton(CListEditor::Add)->isEnabled());
    EXPECT_TRUE(sopButton(CListEditor::Reset)->isEnabled());
    // Remove stays off after switching on, because no row is selected yet.
    EXPECT_FALSE(sopButton(CListEditor::Remove)->isEnabled());
    // A class the toolkit does not know says so.
    const int mine = RowWithText(sopList, CIgnoreImageListDlg::SOP_UID, kMine);
    ASSERT_GE(mine, 0);
    EXPECT_EQ(sopList->GetItemText(mine, CIgnoreImageListDlg::SOP_NAME),
              language.GetText(QStringLiteral("page2_ignoreimages_sop_unknownclass")));

    // Delete removes the row the keyboard moved to, only with exactly one selected.
    sopList->setFocus();
    // With both rows selected, Remove is off and Delete removes nothing, so both UIDs remain.
    sopList->selectAll();
    EXPECT_FALSE(sopButton(CListEditor::Remove)->isEnabled());
    QTest::keyClick(sopList, Qt::Key_Delete);
    EXPECT_EQ(dialog.Record().GetSopClassList().size(), 2);
    sopList->selectRow(0);
    // The UID in row 1 is read before Down moves there. Which of kCt and kMine sorts second
    // decides the one expected to survive.
    const QString second = sopList->GetItemText(1, CIgnoreImageListDlg::SOP_UID);
    QTest::keyClick(sopList, Qt::Key_Down);
    QTest::keyClick(sopList, Qt::Key_Delete);
    EXPECT_EQ(dialog.Record().GetSopClassList(), (QStringList{second == kCt ? kMine : kCt}));
    // Both switches travel in the record alongside the lists.
    EXPECT_TRUE(dialog.Record().checkSopClasses);
    EXPECT_TRUE(dialog.Record().checkAttributes);
    // Switching a list off keeps its entries.
    QTest::mouseClick(sopCheck, Qt::LeftButton, {}, QPoint(sopCheck->height() / 2, sopCheck->height() / 2));
    EXPECT_FALSE(dialog.Record().checkSopClasses);
    EXPECT_EQ(dialog.Record().GetSopClassList().size(), 1);
}

TEST(IgnoreImageListDlgTest, AttributeEditAndResetActOnTheirOwnList)
{
    CTarnwickLanguage language;
    // Every message box in this test is answered Yes, so Reset goes ahead.
    MessageBoxes boxes(QMessageBox::Yes);
    DcmIgnoreImageList filter = Filter();
    filter.checkSopClasses = true;
    filter.checkAttributes = true;
    CIgnoreImageListDlg dialog(&language, filter);
    Open(dialog);
    CSortedXListCtrl* attributes = dialog.AttributeEditor()->List();
    // Sorted by tag: (0008,0060) OT, then (0010,0010). F2 edits the selected entry, which
    // goes to the end of the list.
    ASSERT_EQ(attributes->GetItemText(0, CIgnoreImageListDlg::ATTRIBUTE_TAG_NAME), QStringLiteral("Modality"));
    attributes->setFocus();
    attributes->selectRow(0);
    QTest::keyClick(attributes, Qt::Key_F2);
    auto* edit = OpenedDialog<CIgnoreImageAttributeDlg>(dialog);
    ASSERT_NE(edit, nullptr);
    auto* value = edit->findChild<QLineEdit*>(QStringLiteral("valueEdit"));
    EXPECT_EQ(value->text(), QStringLiteral("OT"));
    // setText is used instead of typing; OK is then clicked directly.
    value->setText(QStringLiteral("SC"));
    QTest::mouseClick(Button(*edit, "okButton"), Qt::LeftButton);
    ASSERT_EQ(dialog.Record().GetAttributes().size(), 2u);
    EXPECT_EQ(dialog.Record().GetAttributes().back().matchValue, QStringLiteral("SC"));
    // The view stays sorted by tag, so row 0 still shows the Modality entry, now with the value
    // SC.
    EXPECT_EQ(attributes->GetItemText(0, CIgnoreImageListDlg::ATTRIBUTE_VALUE), QStringLiteral("SC"));

    // Reset of the attributes asks its own question and leaves the SOP classes alone.
    QTest::mouseClick(dialog.AttributeEditor()->ButtonWidget(CListEditor::Reset), Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], language.GetText(QStringLiteral("page2_ignoreimages_attributes_confirmreset")));
    EXPECT_TRUE(dialog.Record().GetAttributes().empty());
    EXPECT_EQ(dialog.Record().GetSopClassList().size(), 2);
}

TEST(IgnoreImageSopClassDlgTest, ChoicesAndDuplicates)
{
    CTarnwickLanguage language;
    MessageBoxes boxes;
    CIgnoreImageSopClassDlg dialog(&language, Filter(), std::nullopt);
    Open(dialog);
    QPushButton* ok = Button(dialog, "okButton");
    // OK is off until a UID is given. Choosing the user-defined mode with an empty text keeps it
    // off.
    EXPECT_FALSE(ok->isEnabled());
    auto* user = dialog.findChild<QRadioButton*>(QStringLiteral("userDefinedRadio"));
    QTest::mouseClick(user, Qt::LeftButton, {}, QPoint(user->height() / 2, user->height() / 2));
    EXPECT_FALSE(ok->isEnabled()); // an empty text is no UID
    auto* text = dialog.findChild<QLineEdit*>(QStringLiteral("uidEdit"));
    QTest::keyClicks(text, kMine);
    EXPECT_TRUE(ok->isEnabled());
    // kMine is already in the filter, so Return shows the tagexists message and the dialog stays
    // open.
    QTest::keyClick(text, Qt::Key_Return);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], language.GetText(QStringLiteral("page2_ignoreimages_sopdlg_tagexists")));
    EXPECT_TRUE(dialog.isVisible());

    // A class chosen by name selects the same entry by UID.
    auto* byName = dialog.findChild<QRadioButton*>(QStringLiteral("byNameRadio"));
    QTest::mouseClick(byName, Qt::LeftButton, {}, QPoint(byName->height() / 2, byName->height() / 2));
    auto* names = dialog.findChild<QComboBox*>(QStringLiteral("nameCombo"));
    names->setCurrentIndex(names->findText(QStringLiteral("MRImageStorage")));
    // setCurrentIndex alone does not emit activated, which Qt sends only on user interaction, so
    // the signal is emitted here to run the dialog's handler.
    emit names->activated(names->currentIndex());
    EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("uidCombo"))->currentText(),
              QStringLiteral("1.2.840.10008.5.1.4.1.1.4"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Record(), QStringLiteral("1.2.840.10008.5.1.4.1.1.4"));

    // An edited UID that the table lacks opens as typed, and OK takes it unchanged.
    CIgnoreImageSopClassDlg edit(&language, Filter(), kMine);
    Open(edit);
    EXPECT_TRUE(edit.findChild<QRadioButton*>(QStringLiteral("userDefinedRadio"))->isChecked());
    EXPECT_TRUE(Button(edit, "okButton")->isEnabled());
    CIgnoreImageSopClassDlg same(&language, Filter(), kCt);
    Open(same);
    QTest::mouseClick(Button(same, "okButton"), Qt::LeftButton);
    EXPECT_EQ(same.result(), QDialog::Accepted);
}

TEST(IgnoreImageAttributeDlgTest, TagAndValueNeededAndTheSamePairRefused)
{
    CTarnwickLanguage language;
    MessageBoxes boxes;
    CIgnoreImageAttributeDlg dialog(&language, Filter(), std::nullopt);
    Open(dialog);
    QPushButton* ok = Button(dialog, "okButton");
    auto* common = dialog.findChild<QComboBox*>(QStringLiteral("commonTagCombo"));
    common->setCurrentIndex(common->findText(QStringLiteral("Modality")));
    // The common-tag combo is driven through activated, like the name combo above. A tag without a
    // value still leaves OK off.
    emit common->activated(common->currentIndex());
    EXPECT_FALSE(ok->isEnabled()); // no value yet
    auto* value = dialog.findChild<QLineEdit*>(QStringLiteral("valueEdit"));
    QTest::keyClicks(value, QStringLiteral("OT"));
    QTest::keyClick(value, Qt::Key_Return);
    ASSERT_EQ(boxes.texts.size(), 1u);
    // Modality with "OT" repeats a fixture pair, so the attribute tagexists message is shown.
    // Changing only the value to "SC" is then accepted.
    EXPECT_EQ(boxes.texts[0], language.GetText(QStringLiteral("page2_ignoreimages_attributedlg_error_tagexists")));
    value->setText(QStringLiteral("SC"));
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Record().tag, kModality);
    EXPECT_EQ(dialog.Record().matchValue, QStringLiteral("SC"));
}
