// The anonymisation profile dialogs: the profile in use stays, the rules' actions suit their
// tags, typed tags are read whole, commands take the rows selected when they run, a typed new
// value its attribute cannot hold is refused.
#include "OptionDialogTestSupport.h"

#include "options/AnonymProfileAddDlg.h"
#include "options/AnonymProfileAttributeDlg.h"
#include "options/AnonymProfileDlg.h"
#include "options/AnonymProfileListDlg.h"
#include "options/AnonymProfileLogic.h"
#include "options/ListEditor.h"
#include "common/RefusedValue.h"
#include "wizard/AnonymAttributeModel.h"
#include "wizard/AnonymAttributeView.h"

#include "Controls/CSortedXListCtrl.h"
#include "Language/TarnwickLanguage.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <optional>

using namespace tarnwick::app;
using namespace optiontest;

namespace {

// A profile with one rule, for (0010,0010), which the name test shows is PatientName, so each
// profile built here holds a rule.
DcmAnonymProfile Named(const char* name)
{
    DcmAnonymProfile profile;
    profile.name = QString::fromLatin1(name);
    AddAnonymAttribute(profile, DcmTagKey(0x0010, 0x0010));
    return profile;
}

// Three profiles, the second in use.
DcmAnonymProfileList Three()
{
    // The profiles get ids 0, 1 and 2 in this order, as the removal test's ids show;
    // SetCurrentProfileId(1) puts Beta in use.
    DcmAnonymProfileList list;
    list.AddProfile(Named("Alpha"));
    list.AddProfile(Named("Beta"));
    list.AddProfile(Named("Gamma"));
    list.SetCurrentProfileId(1);
    return list;
}

QStringList Names(const DcmAnonymProfileList& list)
{
    // Names in the list's order, so a removal shows as a missing entry.
    QStringList names;
    for (const DcmAnonymProfile& profile : list.GetProfiles())
        names.append(profile.name);
    return names;
}

int RowOfName(CXListCtrl* list, const char* name)
{
    // Finds a row by its text in the name column instead of assuming the list shows profiles in
    // their stored order.
    return RowWithText(list, CAnonymProfileListDlg::NAME, QString::fromLatin1(name));
}

} // namespace

TEST(AnonymProfileLogicTest, TheProfileInUseIsNeverRemoved)
{
    DcmAnonymProfileList list = Three();
    // Beta (id 1) is in use and is refused; id 7 names no profile and is refused too.
    EXPECT_FALSE(CanRemoveAnonymProfile(list, 1));
    EXPECT_FALSE(RemoveAnonymProfile(list, 1));
    EXPECT_FALSE(RemoveAnonymProfile(list, 7));
    // Removing Alpha (id 0) leaves Beta in use.
    EXPECT_TRUE(RemoveAnonymProfile(list, 0));
    EXPECT_EQ(Names(list), (QStringList{"Beta", "Gamma"}));
    EXPECT_TRUE(HasActiveAnonymProfile(list));
    EXPECT_TRUE(SetActiveAnonymProfile(list, 2));
    // Id 0 was removed, so the profile in use stays id 2.
    EXPECT_FALSE(SetActiveAnonymProfile(list, 0)); // removed
    EXPECT_EQ(list.currentProfileId, 2);
    // Beta (id 1) can go now that Gamma is in use.
    EXPECT_TRUE(RemoveAnonymProfile(list, 1));
    // An id with no profile behind it counts as no profile in use.
    list.currentProfileId = 5;
    EXPECT_FALSE(HasActiveAnonymProfile(list));
}

TEST(AnonymProfileLogicTest, ActionsSuitTheValueRepresentation)
{
    struct Case {
        DcmEVR vr;
        int action;
        bool allowed;
    };
    using A = DcmAnonymAttribute;
    // Date and time actions fit only their own VRs, e.g. TODAY on DA but not PN, MIDNIGHT on TM
    // but not DA, while UN takes them; on SQ only DELETE of those listed passes; VALUE fits PN,
    // NONE fits TM, and action 9 is refused for PN.
    const Case cases[] = {
        {EVR_PN, A::TODAY, false},       {EVR_DA, A::TODAY, true},         {EVR_DT, A::JANUARYFIRST, true},
        {EVR_TM, A::MIDNIGHT, true},     {EVR_DA, A::MIDNIGHT, false},     {EVR_DT, A::NOW, true},
        {EVR_UN, A::NOW, true},          {EVR_UN, A::TODAY, true},         {EVR_SQ, A::EDIT, false},
        {EVR_SQ, A::COPY, false},        {EVR_SQ, A::VALUE, false},        {EVR_SQ, A::DELETE, true},
        {EVR_PN, A::VALUE, true},        {EVR_TM, A::NONE, true},          {EVR_PN, 9, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AnonymActionAllowed(c.vr, c.action), c.allowed) << DcmVR(c.vr).getVRName() << " " << c.action;
}

TEST(AnonymProfileLogicTest, NamesSourceTagsAndWhatOkStores)
{
    CTarnwickLanguage language;
    // Group 0009 is odd, so it is named as a private tag; (ffff,ffff) is named as unknown; a
    // dictionary tag gets its keyword.
    EXPECT_EQ(AnonymTagName(DcmTagKey(0x0009, 0x0010), &language),
              language.GetText(QStringLiteral("page3_anonymize_anonymizeprofile_privatetag")));
    EXPECT_EQ(AnonymTagName(DcmTagKey(0xffff, 0xffff), &language),
              language.GetText(QStringLiteral("page3_anonymize_anonymizeprofile_unknowntag")));
    EXPECT_EQ(AnonymTagName(DcmTagKey(0x0010, 0x0010), &language), QStringLiteral("PatientName"));

    // Eight hex digits and the bracketed form both parse; an empty text gives (ffff,ffff); a dash
    // in place of the comma, or the letter O for a zero, gives an empty result.
    EXPECT_EQ(ParseAnonymSourceTag(QStringLiteral("00100020")), DcmTagKey(0x0010, 0x0020));
    EXPECT_EQ(ParseAnonymSourceTag(QStringLiteral("(0010,0020)")), DcmTagKey(0x0010, 0x0020));
    EXPECT_EQ(ParseAnonymSourceTag(QString()), DcmTagKey(0xffff, 0xffff));
    EXPECT_FALSE(ParseAnonymSourceTag(QStringLiteral("0010-0020")));
    EXPECT_FALSE(ParseAnonymSourceTag(QStringLiteral("001O0020")));

    DcmAnonymProfile profile;
    // AddAnonymAttribute returns the new rule's id; the COPY rule is added first, so it is
    // attributes[0] below.
    const int copy = AddAnonymAttribute(profile, DcmTagKey(0x0010, 0x0020));
    const int value = AddAnonymAttribute(profile, DcmTagKey(0x0010, 0x0010));
    // Every rule gets both a new value and a source tag, so the check can see which field each
    // action keeps.
    for (DcmAnonymAttribute& a : profile.attributes) {
        a.newValue = QStringLiteral("X");
        a.SetSourceTag(DcmTagKey(0x0008, 0x0050));
        a.action = a.id == copy ? DcmAnonymAttribute::COPY : DcmAnonymAttribute::VALUE;
    }
    ASSERT_NE(copy, value);
    // A COPY rule loses its new value and keeps its source tag; a VALUE rule keeps its new value
    // while its source tag becomes (ffff,ffff).
    const DcmAnonymProfile done = FinishAnonymProfile(profile);
    EXPECT_TRUE(done.attributes[0].newValue.isEmpty());
    EXPECT_EQ(DcmTagKey(done.attributes[0].sourceTag), DcmTagKey(0x0008, 0x0050));
    EXPECT_EQ(done.attributes[1].newValue, QStringLiteral("X"));
    EXPECT_EQ(DcmTagKey(done.attributes[1].sourceTag), DcmTagKey(0xffff, 0xffff));
}

TEST(AnonymProfileListDlgTest, TheProfileInUseCannotBeRemovedByButtonOrKey)
{
    CTarnwickLanguage language;
    CAnonymProfileListDlg dialog(&language, Three());
    Open(dialog);
    CSortedXListCtrl* list = dialog.Editor()->List();
    QAbstractButton* remove = ListButton(dialog, "removeButton");
    list->setFocus();
    // With the profile in use selected, Remove is disabled and the Delete key does nothing either.
    list->selectRow(RowOfName(list, "Beta"));
    EXPECT_FALSE(remove->isEnabled());
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Names(dialog.Record()), (QStringList{"Alpha", "Beta", "Gamma"}));
    // The keyboard moves the selection; Delete takes the row it is on now.
    QTest::keyClick(list, Qt::Key_Down);
    // The cursor has moved from Beta to Gamma, the row Delete must now act on.
    ASSERT_EQ(list->GetItemText(list->currentIndex().row(), CAnonymProfileListDlg::NAME), QStringLiteral("Gamma"));
    EXPECT_TRUE(remove->isEnabled());
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Names(dialog.Record()), (QStringList{"Alpha", "Beta"}));
    // Removing a profile not in use leaves OK enabled, Beta still being in use.
    EXPECT_TRUE(Button(dialog, "okButton")->isEnabled());
    // Two profiles selected, one of them in use: neither goes.
    list->selectAll();
    EXPECT_FALSE(remove->isEnabled());
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Names(dialog.Record()), (QStringList{"Alpha", "Beta"}));
}

TEST(AnonymProfileListDlgTest, TheTickMovesOnlyToAnotherProfile)
{
    CTarnwickLanguage language;
    CAnonymProfileListDlg dialog(&language, Three());
    Open(dialog);
    CSortedXListCtrl* list = dialog.Editor()->List();
    // Toggles the in-use box of the named row with the space key.
    const auto tickWithSpace = [list](const char* name) {
        ToggleWithSpace(list, RowOfName(list, name), CAnonymProfileListDlg::ACTIVE);
    };
    const auto ticked = [list](const char* name) {
        // True when the named row's in-use box reads as ticked.
        return list->GetCheckbox(RowOfName(list, name), CAnonymProfileListDlg::ACTIVE) == 2;
    };
    tickWithSpace("Beta"); // unticking the profile in use ticks it again
    // Polled rather than read at once, so a re-tick the dialog makes later through the event loop
    // still counts.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticked("Beta"); }));
    EXPECT_EQ(dialog.Record().currentProfileId, 1);
    tickWithSpace("Gamma");
    // Ticking Gamma moves the profile in use to id 2 and unticks Beta.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Record().currentProfileId == 2; }));
    EXPECT_TRUE(ticked("Gamma"));
    EXPECT_FALSE(ticked("Beta"));
    // By mouse on the box: the tick moves to Alpha.
    const int alpha = RowOfName(list, "Alpha");
    // Clicks the centre of the box's rectangle inside the list's viewport, the path a user's mouse
    // takes.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->CheckboxRect(alpha, CAnonymProfileListDlg::ACTIVE).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Record().currentProfileId == 0; }));
    EXPECT_TRUE(ticked("Alpha"));
    EXPECT_FALSE(ticked("Gamma"));
}

TEST(AnonymProfileListDlgTest, OkNeedsAProfileInUseAndResetGivesTheBasicOne)
{
    CTarnwickLanguage language;
    // MessageBoxes records each box's text; given Yes, the reset confirmation lets the reset go
    // ahead, as the one recorded text and the single remaining profile show.
    MessageBoxes boxes(QMessageBox::Yes);
    DcmAnonymProfileList list = Three();
    list.currentProfileId = -1; // as a file may hold it
    CAnonymProfileListDlg dialog(&language, list);
    Open(dialog);
    QPushButton* ok = Button(dialog, "okButton");
    // No profile is in use, so OK is disabled from the start.
    EXPECT_FALSE(ok->isEnabled());
    // Reset asks first; after it the list holds only the basic profile, in use, and OK is enabled.
    QTest::mouseClick(ListButton(dialog, "resetButton"), Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], language.GetText(QStringLiteral("page3_anonymize_addprofile_confirmreset")));
    ASSERT_EQ(dialog.Record().GetCount(), 1u);
    EXPECT_EQ(dialog.Record().GetProfiles().front().name, DcmAnonymProfileList::BuildBasicProfile().name);
    EXPECT_TRUE(HasActiveAnonymProfile(dialog.Record()));
    EXPECT_TRUE(ok->isEnabled());
}

TEST(AnonymProfileListDlgTest, AddCopiesTheChosenProfileThroughTheProfileDialog)
{
    CTarnwickLanguage language;
    DcmAnonymProfileList list = Three();
    // Gamma is marked to delete curve data, so the profile dialog's box shows whether the copy
    // took Gamma's settings.
    list.profiles[2].deleteCurveData = true;
    // Alpha is put in use so that Beta can be removed, leaving Alpha (0) and Gamma (2).
    list.SetCurrentProfileId(0);
    ASSERT_TRUE(RemoveAnonymProfile(list, 1));
    CAnonymProfileListDlg dialog(&language, list);
    Open(dialog);
    QTest::mouseClick(ListButton(dialog, "addButton"), Qt::LeftButton);
    auto* add = OpenedDialog<CAnonymProfileAddDlg>(dialog);
    ASSERT_NE(add, nullptr);
    QPushButton* addOk = Button(*add, "okButton");
    // OK waits for a name, and the profile combo waits for the copy box to be ticked.
    EXPECT_FALSE(addOk->isEnabled());
    QTest::keyClicks(add->findChild<QLineEdit*>(QStringLiteral("nameEdit")), QStringLiteral("Mine"));
    EXPECT_TRUE(addOk->isEnabled());
    auto* copy = add->findChild<QCheckBox*>(QStringLiteral("copyCheck"));
    auto* combo = add->findChild<QComboBox*>(QStringLiteral("profileCombo"));
    EXPECT_FALSE(combo->isEnabled());
    // Clicks at half the box's height from its left and top edges, not at the widget's centre.
    QTest::mouseClick(copy, Qt::LeftButton, {}, QPoint(copy->height() / 2, copy->height() / 2));
    // The combo offers the two remaining profiles, Gamma second.
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(1), QStringLiteral("Gamma"));
    combo->setCurrentIndex(1);
    QTest::mouseClick(addOk, Qt::LeftButton);
    // OK in the add dialog opens the profile dialog for the new profile, filled from Gamma but
    // named Mine.
    auto* profile = OpenedDialog<CAnonymProfileDlg>(dialog);
    ASSERT_NE(profile, nullptr);
    EXPECT_EQ(profile->findChild<QLineEdit*>(QStringLiteral("nameEdit"))->text(), QStringLiteral("Mine"));
    EXPECT_TRUE(profile->findChild<QCheckBox*>(QStringLiteral("curveDataCheck"))->isChecked());
    QTest::mouseClick(Button(*profile, "okButton"), Qt::LeftButton);
    EXPECT_EQ(Names(dialog.Record()), (QStringList{"Alpha", "Gamma", "Mine"}));
    // The new profile's id is 3, after ids 0 to 2, although id 1 was removed before.
    EXPECT_EQ(dialog.Record().GetProfiles().back().id, 3);
    EXPECT_TRUE(dialog.Record().GetProfiles().back().deleteCurveData);
}

// The switch for private attributes belongs to the profile, not to its name: the built-in
// profile has it on and keeps it when renamed (a trailing space too) and when copied; a new
// empty profile starts with it off; a click turns it on or off for that profile alone.
TEST(AnonymProfileListDlgTest, PrivateAttributeSwitchGoesWithTheProfileThroughRenameAndCopy)
{
    CTarnwickLanguage language;
    DcmAnonymProfileList list;
    // The built-in profile, whose switch the test expects on, plus Alpha, expected off.
    list.CreateDefaultProfile();
    list.AddProfile(Named("Alpha"));
    CAnonymProfileListDlg dialog(&language, list);
    Open(dialog);
    CSortedXListCtrl* rows = dialog.Editor()->List();
    const QString builtIn = DcmAnonymProfileList::BasicProfileName();
    const auto privateCheck = [](QWidget* profile) {
        return profile->findChild<QCheckBox*>(QStringLiteral("privateAttributesCheck"));
    };
    const auto click = [](QCheckBox* box) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->height() / 2, box->height() / 2));
    };
    // Opens a row's profile dialog by selecting the row and pressing F2.
    const auto openRow = [&](const QString& name) -> CAnonymProfileDlg* {
        rows->setFocus();
        rows->selectRow(RowWithText(rows, CAnonymProfileListDlg::NAME, name));
        QTest::keyClick(rows, Qt::Key_F2);
        return OpenedDialog<CAnonymProfileDlg>(dialog);
    };
    // The stored switch of the profile with exactly this name, or nothing when no profile has it.
    const auto stored = [&](const QString& name) {
        for (const DcmAnonymProfile& profile : dialog.Record().GetProfiles())
            if (profile.name == name)
                return std::optional<bool>(profile.deletePrivateAttributes);
        return std::optional<bool>();
    };

    // The built-in profile, renamed with a trailing space.
    CAnonymProfileDlg* profile = openRow(builtIn);
    ASSERT_NE(profile, nullptr);
    ASSERT_NE(privateCheck(profile), nullptr);
    EXPECT_TRUE(privateCheck(profile)->isVisible());
    EXPECT_EQ(privateCheck(profile)->text(),
              language.GetText(QStringLiteral("page3_anonymize_anonymizeprofile_deleteprivateattributes")));
    EXPECT_TRUE(privateCheck(profile)->isChecked());
    auto* name = profile->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
    name->selectAll();
    // selectAll then typing replaces the whole name, here by the built-in name with a trailing
    // space.
    QTest::keyClicks(name, builtIn + QLatin1Char(' '));
    QTest::mouseClick(Button(*profile, "okButton"), Qt::LeftButton);
    // The switch stays on under a name that differs from the built-in one by a trailing space
    // only.
    EXPECT_EQ(stored(builtIn + QLatin1Char(' ')), std::optional<bool>(true));
    profile = openRow(builtIn + QLatin1Char(' '));
    ASSERT_NE(profile, nullptr);
    name = profile->findChild<QLineEdit*>(QStringLiteral("nameEdit"));
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Our basic profile"));
    // Renamed to a name quite unlike the built-in one, the switch still shows on.
    EXPECT_TRUE(privateCheck(profile)->isChecked());
    QTest::mouseClick(Button(*profile, "okButton"), Qt::LeftButton);
    EXPECT_EQ(stored(QStringLiteral("Our basic profile")), std::optional<bool>(true));

    // A copy of it through the add dialog's copy-from shows the switch on; unticked there, the
    // copy keeps its private attributes and the original still removes them.
    QTest::mouseClick(ListButton(dialog, "addButton"), Qt::LeftButton);
    auto* add = OpenedDialog<CAnonymProfileAddDlg>(dialog);
    ASSERT_NE(add, nullptr);
    QTest::keyClicks(add->findChild<QLineEdit*>(QStringLiteral("nameEdit")), QStringLiteral("Copy"));
    click(add->findChild<QCheckBox*>(QStringLiteral("copyCheck")));
    auto* combo = add->findChild<QComboBox*>(QStringLiteral("profileCombo"));
    // Copies from the renamed built-in profile.
    combo->setCurrentIndex(combo->findText(QStringLiteral("Our basic profile")));
    QTest::mouseClick(Button(*add, "okButton"), Qt::LeftButton);
    profile = OpenedDialog<CAnonymProfileDlg>(dialog);
    ASSERT_NE(profile, nullptr);
    // The copy shows the switch on, taken from its source; the click turns it off for the copy
    // alone.
    EXPECT_TRUE(privateCheck(profile)->isChecked());
    click(privateCheck(profile));
    EXPECT_FALSE(privateCheck(profile)->isChecked());
    QTest::mouseClick(Button(*profile, "okButton"), Qt::LeftButton);
    EXPECT_EQ(stored(QStringLiteral("Copy")), std::optional<bool>(false));
    EXPECT_EQ(stored(QStringLiteral("Our basic profile")), std::optional<bool>(true));
    // The copy, last in the list, holds as many rules as the basic profile.
    EXPECT_EQ(dialog.Record().GetProfiles().back().GetCount(), DcmAnonymProfileList::BuildBasicProfile().GetCount());

    // A new empty profile starts with the switch off.
    QTest::mouseClick(ListButton(dialog, "addButton"), Qt::LeftButton);
    add = OpenedDialog<CAnonymProfileAddDlg>(dialog);
    ASSERT_NE(add, nullptr);
    QTest::keyClicks(add->findChild<QLineEdit*>(QStringLiteral("nameEdit")), QStringLiteral("Empty"));
    QTest::mouseClick(Button(*add, "okButton"), Qt::LeftButton);
    profile = OpenedDialog<CAnonymProfileDlg>(dialog);
    ASSERT_NE(profile, nullptr);
    EXPECT_FALSE(privateCheck(profile)->isChecked());
    // Cancel keeps the new profile out of the list altogether.
    QTest::mouseClick(Button(*profile, "cancelButton"), Qt::LeftButton);
    EXPECT_FALSE(stored(QStringLiteral("Empty")).has_value());

    // A user profile ticked by a click removes them from then on.
    profile = openRow(QStringLiteral("Alpha"));
    ASSERT_NE(profile, nullptr);
    // Alpha starts off; one click turns its switch on and OK stores it.
    EXPECT_FALSE(privateCheck(profile)->isChecked());
    click(privateCheck(profile));
    QTest::mouseClick(Button(*profile, "okButton"), Qt::LeftButton);
    EXPECT_EQ(stored(QStringLiteral("Alpha")), std::optional<bool>(true));
}

TEST(AnonymProfileAttributeDlgTest, OkOnlyForTagsReadWhole)
{
    CTarnwickLanguage language;
    CAnonymProfileAttributeDlg dialog(&language);
    Open(dialog);
    QPushButton* ok = Button(dialog, "okButton");
    auto* group = dialog.findChild<QLineEdit*>(QStringLiteral("groupEdit"));
    auto* element = dialog.findChild<QLineEdit*>(QStringLiteral("elementEdit"));
    // OK is disabled while both fields are empty.
    EXPECT_FALSE(ok->isEnabled());
    group->setFocus();
    // The letter O in place of a zero makes the group unreadable, so OK stays disabled.
    QTest::keyClicks(group, QStringLiteral("001O"));
    QTest::keyClicks(element, QStringLiteral("10"));
    EXPECT_FALSE(ok->isEnabled());
    group->clear();
    // Group ffff with element FFFF is refused too, the same pair an empty source tag parses to.
    QTest::keyClicks(group, QStringLiteral("ffff"));
    element->clear();
    QTest::keyClicks(element, QStringLiteral("FFFF"));
    EXPECT_FALSE(ok->isEnabled());
    element->clear();
    // A short element such as 10 is read as 0010, so (ffff,0010) passes.
    QTest::keyClicks(element, QStringLiteral("10"));
    EXPECT_TRUE(ok->isEnabled());
    // Return accepts the dialog, the same as OK.
    QTest::keyClick(element, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Record(), DcmTagKey(0xffff, 0x0010));
}

class AnonymProfileDlgTest : public testing::Test {
protected:
    // Three rules in rows 0 to 2: PatientName (PN), StudyDate (DA) and PatientID; each id is kept
    // to check which rows survive a removal.
    AnonymProfileDlgTest()
    {
        profile.name = QStringLiteral("Mine");
        name = AddAnonymAttribute(profile, DcmTagKey(0x0010, 0x0010));
        date = AddAnonymAttribute(profile, DcmTagKey(0x0008, 0x0020));
        id = AddAnonymAttribute(profile, DcmTagKey(0x0010, 0x0020));
    }

    // Sets a cell through the view's model, as the cell editors do.
    static void SetCell(CAnonymProfileDlg& dialog, int row, AnonymColumn column, const QString& text)
    {
        QAbstractItemModel* model = dialog.View()->model();
        // ColumnOf gives the model column of the logical column; setData takes the text the cell
        // shows, such as an action's translated name.
        ASSERT_TRUE(model->setData(model->index(row, dialog.Model()->ColumnOf(column)), text));
    }

    CTarnwickLanguage language;
    DcmAnonymProfile profile;
    int name = -1;
    int date = -1;
    int id = -1;
};

TEST_F(AnonymProfileDlgTest, ActionsRefusedForTheTagsTypeFallBackToNone)
{
    MessageBoxes boxes;
    CAnonymProfileDlg dialog(&language, profile);
    // The tester checks the model's signals and indexes on every change and aborts on the first
    // inconsistency.
    QAbstractItemModelTester tester(dialog.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Open(dialog);
    const QString today = language.GetText(QStringLiteral("page3_anonymize_anonymizeprofile_action_today"));
    SetCell(dialog, 0, AnonymColumn::Action, today); // PatientName, PN
    // The wrong-VR box may come later through the event loop, so the test waits for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == 1; }));
    EXPECT_EQ(boxes.texts[0], language.GetText(QStringLiteral("page3_anonymize_anonymizeprofile_wrongvr")));
    // The refused action falls back to NONE.
    EXPECT_EQ(dialog.Model()->Row(0).action, DcmAnonymAttribute::NONE);
    SetCell(dialog, 1, AnonymColumn::Action, today); // StudyDate, DA
    EXPECT_EQ(dialog.Model()->Row(1).action, DcmAnonymAttribute::TODAY);
    // Runs pending events so a late box would be counted before checking that none came.
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.texts.size(), 1u);
    // The level is set by its translated name.
    SetCell(dialog, 1, AnonymColumn::Level, language.GetText(QStringLiteral("page3_anonymize_anonymizeprofile_level_study")));
    QTest::mouseClick(Button(dialog, "okButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    const DcmAnonymProfile result = dialog.Record();
    EXPECT_EQ(result.attributes[1].action, DcmAnonymAttribute::TODAY);
    EXPECT_EQ(result.attributes[1].level, DcmAnonymAttribute::STUDY);
    EXPECT_EQ(result.attributes[0].action, DcmAnonymAttribute::NONE);
}

TEST_F(AnonymProfileDlgTest, CopyOpensTheSourceTagCellWhichReadsTypedTagsWhole)
{
    MessageBoxes boxes;
    CAnonymProfileDlg dialog(&language, profile);
    Open(dialog);
    AnonymAttributeView* view = dialog.View();
    const int source = dialog.Model()->ColumnOf(AnonymColumn::SourceTag);
    const int value = dialog.Model()->ColumnOf(AnonymColumn::NewValue);
    // The source tag cell is not editable until the action is COPY.
    EXPECT_FALSE(view->model()->flags(view->model()->index(2, source)) & Qt::ItemIsEditable);
    SetCell(dialog, 2, AnonymColumn::Action, language.GetText(QStringLiteral("page3_anonymize_anonymizeprofile_action_copy")));
    EXPECT_TRUE(view->model()->flags(view->model()->index(2, source)) & Qt::ItemIsEditable);
    // Under COPY the new value cell stops being editable.
    EXPECT_FALSE(view->model()->flags(view->model()->index(2, value)) & Qt::ItemIsEditable);

    // Typed into the cell with keys: F2 opens the editor, Return commits.
    view->setFocus();
    view->setCurrentIndex(view->model()->index(2, source));
    QTest::keyClick(view, Qt::Key_F2);
    // F2 opens the cell's editor, which takes focus, so the typed keys go to it.
    ASSERT_TRUE(view->IsEditing());
    QWidget* editor = QApplication::focusWidget();
    QTest::keyClicks(editor, QStringLiteral("00100020"));
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsEditing(); }));
    // Eight hex digits typed are stored in the bracketed form.
    EXPECT_EQ(dialog.Model()->Row(2).sourceTag, QStringLiteral("(0010,0020)"));

    // A dash instead of a comma is refused with the wrong-format box and leaves the source tag
    // empty.
    SetCell(dialog, 2, AnonymColumn::SourceTag, QStringLiteral("0010-0020"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == 1; }));
    EXPECT_EQ(boxes.texts[0], language.GetText(QStringLiteral("page3_anonymize_anonymizeprofile_wrongformat")));
    EXPECT_TRUE(dialog.Model()->Row(2).sourceTag.isEmpty());
    SetCell(dialog, 2, AnonymColumn::SourceTag, QStringLiteral("001O0020"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == 2; }));
    // The second refusal also leaves no usable tag, and the record gives (ffff,ffff) for it.
    EXPECT_EQ(DcmTagKey(dialog.Record().attributes[2].sourceTag), DcmTagKey(0xffff, 0xffff));
}

TEST_F(AnonymProfileDlgTest, RemoveTakesTheRowsSelectedNowAndAnEmptyProfileIsRefused)
{
    MessageBoxes boxes;
    CAnonymProfileDlg dialog(&language, profile);
    QAbstractItemModelTester tester(dialog.Model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    Open(dialog);
    AnonymAttributeView* view = dialog.View();
    QPushButton* remove = Button(dialog, "removeButton");
    // Remove is disabled until a row is selected.
    EXPECT_FALSE(remove->isEnabled());
    view->setFocus();
    view->selectRow(0);
    QTest::keyClick(view, Qt::Key_Down); // the selection follows the keyboard to the second rule
    // Remove acts on the selection as it is now, row 1 (StudyDate), not on the row first selected.
    ASSERT_EQ(view->SelectedRows(), QList<int>{1});
    QTest::mouseClick(remove, Qt::LeftButton);
    ASSERT_EQ(dialog.Model()->rowCount(), 2);
    // The PatientName and PatientID rules remain, in their order.
    EXPECT_EQ(dialog.Model()->Row(0).id, name);
    EXPECT_EQ(dialog.Model()->Row(1).id, id);

    view->setFocus();
    view->selectAll();
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_EQ(dialog.Model()->rowCount(), 0);
    // OK on a profile without rules shows the empty-profile error and keeps the dialog open.
    QTest::mouseClick(Button(dialog, "okButton"), Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], language.GetText(QStringLiteral("page3_anonymize_anonymizeprofile_emptyprofileerror")));
    EXPECT_TRUE(dialog.isVisible());

    // Add: the new rule has the next id and is selected.
    QTest::mouseClick(Button(dialog, "addButton"), Qt::LeftButton);
    auto* add = OpenedDialog<CAnonymProfileAttributeDlg>(dialog);
    ASSERT_NE(add, nullptr);
    // Group 0009 is odd, so the new rule is named as a private tag.
    QTest::keyClicks(add->findChild<QLineEdit*>(QStringLiteral("groupEdit")), QStringLiteral("0009"));
    QTest::keyClicks(add->findChild<QLineEdit*>(QStringLiteral("elementEdit")), QStringLiteral("0010"));
    QTest::mouseClick(Button(*add, "okButton"), Qt::LeftButton);
    ASSERT_EQ(dialog.Model()->rowCount(), 1);
    // The new id is one past the last id given, although every rule was removed.
    EXPECT_EQ(dialog.Model()->Row(0).id, id + 1);
    EXPECT_EQ(dialog.Model()->Row(0).name, language.GetText(QStringLiteral("page3_anonymize_anonymizeprofile_privatetag")));
    // The added rule is selected.
    EXPECT_EQ(view->SelectedRows(), QList<int>{0});
    QTest::mouseClick(Button(dialog, "okButton"), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

// A new value typed into a rule goes into every sent instance: the cell refuses what its
// attribute cannot hold with the message the wizard's page gives, saying that the rule keeps its
// value; a date typed with dashes is kept as the page keeps it, a code string typed in lower case
// in upper case; OK stays while a refused value is named. A value the profile already holds that breaks its attribute (stored before) is shown,
// and OK gives it back as it was read.
TEST_F(AnonymProfileDlgTest, ATypedNewValueItsAttributeCannotHoldIsRefusedAndAStoredOneIsKept)
{
    // A stored value of 65 characters, which is refused when typed, as the next test shows; it
    // must still be shown as it is.
    const QString storedName(65, QLatin1Char('I'));
    DcmAnonymProfile valued;
    valued.name = QStringLiteral("Values");
    // One VALUE rule per tag, rows 0 to 4: InstitutionName, StudyDate, PatientID, PatientSex,
    // Modality.
    for (const auto& [tag, value] : {std::pair{DcmTagKey(0x0008, 0x0080), storedName},
                                     std::pair{DcmTagKey(0x0008, 0x0020), QStringLiteral("20240101")},
                                     std::pair{DcmTagKey(0x0010, 0x0020), QStringLiteral("P1")},
                                     std::pair{DcmTagKey(0x0010, 0x0040), QStringLiteral("O")},
                                     std::pair{DcmTagKey(0x0008, 0x0060), QStringLiteral("OT")}}) {
        DcmAnonymAttribute rule;
        rule.SetTag(tag);
        rule.action = DcmAnonymAttribute::VALUE;
        rule.newValue = value;
        valued.AddAttribute(rule);
    }
    MessageBoxes boxes;
    CAnonymProfileDlg dialog(&language, valued);
    Open(dialog);
    AnonymAttributeView* view = dialog.View();
    const int column = dialog.Model()->ColumnOf(AnonymColumn::NewValue);
    // The stored 65-character value is shown unchanged.
    EXPECT_EQ(view->model()->index(0, column).data().toString(), storedName);

    // With the keys, as a user does: F2 opens the cell's editor, the text replaces what it
    // held, Return commits.
    const auto type = [&](int row, const QString& text) {
        view->setFocus();
        view->setCurrentIndex(view->model()->index(row, column));
        QTest::keyClick(view, Qt::Key_F2);
        ASSERT_TRUE(view->IsEditing());
        QWidget* editor = QApplication::focusWidget();
        // Ctrl+A selects the editor's text so the typed text replaces it.
        QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(editor, text);
        QTest::keyClick(editor, Qt::Key_Return);
        // The edit ends after Return through the event loop, so the test waits for it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsEditing(); }));
    };
    struct Case {
        int row;
        const char* label;
        DcmTagKey tag;
        QString typed;
        QString kept; // empty: refused
    };
    // Per attribute one refused and one kept typing: an impossible date, a backslash in an ID, 66
    // characters for the institution, x for sex and a dash in a modality are refused; a dashed
    // date is kept without dashes, lower-case sex and modality codes in upper case.
    const Case cases[] = {
        {1, "StudyDate", DcmTagKey(0x0008, 0x0020), QStringLiteral("2024-13-45"), {}},
        {1, "StudyDate", DcmTagKey(0x0008, 0x0020), QStringLiteral("2024-01-31"), QStringLiteral("20240131")},
        {2, "PatientID", DcmTagKey(0x0010, 0x0020), QStringLiteral("P1\\P2"), {}},
        {2, "PatientID", DcmTagKey(0x0010, 0x0020), QStringLiteral("P-7"), QStringLiteral("P-7")},
        {0, "InstitutionName", DcmTagKey(0x0008, 0x0080), QString(66, QLatin1Char('J')), {}},
        {0, "InstitutionName", DcmTagKey(0x0008, 0x0080), QStringLiteral("Clinic"), QStringLiteral("Clinic")},
        {3, "PatientSex", DcmTagKey(0x0010, 0x0040), QStringLiteral("x"), {}},
        {3, "PatientSex", DcmTagKey(0x0010, 0x0040), QStringLiteral("m"), QStringLiteral("M")},
        {4, "Modality", DcmTagKey(0x0008, 0x0060), QStringLiteral("c-t"), {}},
        {4, "Modality", DcmTagKey(0x0008, 0x0060), QStringLiteral("ct"), QStringLiteral("CT")},
    };
    // The kept sentence with an empty value and trimmed, so every refusal text can be checked to
    // end with it whatever value it names.
    const QString keptSentence = language.GetText(QStringLiteral("value_refused_kept")).arg(QString()).trimmed();
    size_t refusals = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // A refusal must leave the row with the value it had before this edit.
        const QString before = dialog.Model()->Row(c.row).newValue;
        const size_t asked = boxes.texts.size();
        ASSERT_NO_FATAL_FAILURE(type(c.row, c.typed));
        if (c.kept.isEmpty()) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == asked + 1; })) << "nothing was named";
            // Counts the refusals so the later checks know how many boxes there should be.
            ++refusals;
            EXPECT_TRUE(boxes.texts.back().startsWith(QString::fromLatin1(c.label) + QStringLiteral(": ")));
            EXPECT_TRUE(boxes.texts.back().endsWith(keptSentence)) << boxes.texts.back().toStdString();
            // The message names the typed value in upper case, e.g. c-t as C-T.
            EXPECT_EQ(boxes.texts.back(), RefusedValueKeptText(&language, QString::fromLatin1(c.label), c.tag,
                                                               c.typed.toUpper()));
            EXPECT_EQ(dialog.Model()->Row(c.row).newValue, before);
        } else {
            // Lets a late box arrive before the check that this kept value named nothing.
            QCoreApplication::processEvents();
            EXPECT_EQ(boxes.texts.size(), asked);
            EXPECT_EQ(dialog.Model()->Row(c.row).newValue, c.kept);
        }
    }
    // Typed and OK clicked at once: the click ends the edit, which is refused, and OK stays.
    view->setFocus();
    view->setCurrentIndex(view->model()->index(2, column));
    QTest::keyClick(view, Qt::Key_F2);
    ASSERT_TRUE(view->IsEditing());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("P1\\P2"));
    // Clicking OK while the editor is open ends the edit first; its refusal keeps the dialog open.
    QTest::mouseClick(Button(dialog, "okButton"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == refusals + 1; })) << "nothing was named";
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // Row 2 keeps P-7, the last value accepted for it.
    EXPECT_EQ(dialog.Model()->Row(2).newValue, QStringLiteral("P-7"));

    // With nothing refused, the second OK accepts.
    QTest::mouseClick(Button(dialog, "okButton"), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const DcmAnonymProfile result = dialog.Record();
    // The rows checked hold the kept forms of their last typed values.
    EXPECT_EQ(result.attributes[0].newValue, QStringLiteral("Clinic"));
    EXPECT_EQ(result.attributes[1].newValue, QStringLiteral("20240131"));
    EXPECT_EQ(result.attributes[3].newValue, QStringLiteral("M"));
    EXPECT_EQ(result.attributes[4].newValue, QStringLiteral("CT"));

    // Opened again on the stored value and left as it was, or its editor opened and closed
    // unchanged: it goes back as it was read, without a word.
    CAnonymProfileDlg visit(&language, valued);
    Open(visit);
    view = visit.View();
    view->setFocus();
    view->setCurrentIndex(view->model()->index(0, column));
    QTest::keyClick(view, Qt::Key_F2);
    ASSERT_TRUE(view->IsEditing());
    // Return without a key closes the editor unchanged.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsEditing(); }));
    QTest::mouseClick(Button(visit, "okButton"), Qt::LeftButton);
    ASSERT_EQ(visit.result(), QDialog::Accepted);
    QCoreApplication::processEvents();
    EXPECT_EQ(visit.Record().attributes[0].newValue, storedName);
    // No new box came, so the untouched stored value was not checked again.
    EXPECT_EQ(boxes.texts.size(), refusals + 1);
}

// The start's box sends the user here to type a stored value again that its attribute cannot
// hold. Typed again as it stood, it is a value typed now: checked and stored as typed ("m" as
// Patient's Sex is "M"), or refused and named, the rule keeping it; only an editor opened and
// closed without a key leaves it as it was read.
TEST_F(AnonymProfileDlgTest, AStoredValueTypedAgainAsItStoodIsCheckedAndStoredAnew)
{
    // A lower-case m for PatientSex and the 65-character institution, both stored before.
    const QString storedName(65, QLatin1Char('I'));
    DcmAnonymProfile stored;
    stored.name = QStringLiteral("Site");
    for (const auto& [tag, value] : {std::pair{DcmTagKey(0x0010, 0x0040), QStringLiteral("m")},
                                     std::pair{DcmTagKey(0x0008, 0x0080), storedName}}) {
        DcmAnonymAttribute rule;
        rule.SetTag(tag);
        rule.action = DcmAnonymAttribute::VALUE;
        rule.newValue = value;
        stored.AddAttribute(rule);
    }
    MessageBoxes boxes;
    CAnonymProfileDlg dialog(&language, stored);
    Open(dialog);
    AnonymAttributeView* view = dialog.View();
    const int column = dialog.Model()->ColumnOf(AnonymColumn::NewValue);
    // Each row's editor, a key sequence in it (none: opened and closed), Return.
    const auto edit = [&](int row, const QString& text) {
        view->setFocus();
        view->setCurrentIndex(view->model()->index(row, column));
        QTest::keyClick(view, Qt::Key_F2);
        ASSERT_TRUE(view->IsEditing());
        QWidget* editor = QApplication::focusWidget();
        // An empty text opens and closes the editor without a key, the only way here to leave a
        // stored value as it was read.
        if (!text.isEmpty()) {
            QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
            QTest::keyClicks(editor, text);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsEditing(); }));
        // Lets a refusal box shown through the event loop arrive before the caller checks.
        QCoreApplication::processEvents();
    };
    ASSERT_EQ(dialog.Model()->Row(0).newValue, QStringLiteral("m"));
    ASSERT_NO_FATAL_FAILURE(edit(0, {}));
    EXPECT_EQ(dialog.Model()->Row(0).newValue, QStringLiteral("m")) << "left as it was read";
    // The same m typed again is checked as new input and stored upper-cased, with no box.
    ASSERT_NO_FATAL_FAILURE(edit(0, QStringLiteral("m")));
    EXPECT_EQ(dialog.Model()->Row(0).newValue, QStringLiteral("M"));
    EXPECT_TRUE(boxes.texts.empty());

    // The stored 65 characters typed again are refused and named, while the rule keeps that stored
    // value.
    ASSERT_NO_FATAL_FAILURE(edit(1, storedName));
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == 1; })) << "nothing was named";
    EXPECT_EQ(boxes.texts.back(), RefusedValueKeptText(&language, QStringLiteral("InstitutionName"),
                                                       DcmTagKey(0x0008, 0x0080), storedName));
    EXPECT_EQ(dialog.Model()->Row(1).newValue, storedName);

    QTest::mouseClick(Button(dialog, "okButton"), Qt::LeftButton);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    // OK stores the upper-cased M and the value the rule kept after its refusal.
    EXPECT_EQ(dialog.Record().attributes[0].newValue, QStringLiteral("M"));
    EXPECT_EQ(dialog.Record().attributes[1].newValue, storedName);
}
