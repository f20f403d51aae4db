// The attribute action dialogs: OK rules, one action per tag, values their attributes cannot
// hold, the order of execution.
#include "OptionDialogTestSupport.h"

#include "options/AttributeActionDlg.h"
#include "options/AttributeActionListDlg.h"
#include "options/AttributeActionLogic.h"
#include "options/ListEditor.h"
#include "common/RefusedValue.h"

#include "Controls/CSortedXListCtrl.h"
#include "Language/TarnwickLanguage.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

using namespace tarnwick::app;
using namespace optiontest;

namespace {

const DcmTagKey kName(0x0010, 0x0010);
const DcmTagKey kId(0x0010, 0x0020);
const DcmTagKey kModality(0x0008, 0x0060);

DcmAttributeList Three()
{
    DcmAttributeList list;
    list.GetActionList().AddAction({DcmAttributeAction::REPLACETAG, kName, QStringLiteral("Anon")});
    list.GetActionList().AddAction({DcmAttributeAction::DELETETAG, kId, QString()});
    list.GetActionList().AddAction({DcmAttributeAction::MODIFYTAGFRONT, kModality, QStringLiteral("X")});
    return list;
}

std::vector<DcmTagKey> Tags(const DcmAttributeList& list)
{
    std::vector<DcmTagKey> tags;
    for (const DcmAttributeAction& action : list.GetActionList().GetActions())
        tags.push_back(action.tag);
    return tags;
}

} // namespace

TEST(AttributeActionLogicTest, OkRules)
{
    struct Case {
        std::optional<DcmTagKey> tag;
        int type;
        const char* value;
        std::optional<DcmTagKey> former;
        AttributeActionVerdict verdict;
    };
    const DcmTagKey other(0x0008, 0x0080);
    const Case cases[] = {
        {other, DcmAttributeAction::MODIFYTAGFRONT, "", std::nullopt, AttributeActionVerdict::Incomplete},
        {other, DcmAttributeAction::ADDTAG, "x", std::nullopt, AttributeActionVerdict::Accepted},
        {other, DcmAttributeAction::DELETETAG, "", std::nullopt, AttributeActionVerdict::Accepted},
        {other, DcmAttributeAction::ADDHOSTNAME, "", std::nullopt, AttributeActionVerdict::Accepted},
        {other, DcmAttributeAction::REPLACETAGFROMTAG, "00100020", std::nullopt, AttributeActionVerdict::Accepted},
        {other, DcmAttributeAction::REPLACETAGFROMTAG, "(0010,0020)", std::nullopt, AttributeActionVerdict::Accepted},
        {other, DcmAttributeAction::REPLACETAGFROMTAG, "0010", std::nullopt, AttributeActionVerdict::Incomplete},
        {other, DcmAttributeAction::REPLACETAGFROMTAG, "001O0020", std::nullopt, AttributeActionVerdict::Incomplete},
        {other, -1, "x", std::nullopt, AttributeActionVerdict::Incomplete},
        {std::nullopt, DcmAttributeAction::DELETETAG, "", std::nullopt, AttributeActionVerdict::Incomplete},
        // One action per tag: a new one for a listed tag, or an edit onto another listed tag.
        {kName, DcmAttributeAction::DELETETAG, "", std::nullopt, AttributeActionVerdict::Duplicate},
        {kName, DcmAttributeAction::DELETETAG, "", kName, AttributeActionVerdict::Accepted},
        {kId, DcmAttributeAction::DELETETAG, "", kName, AttributeActionVerdict::Duplicate},
    };
    const DcmAttributeList list = Three();
    for (const Case& c : cases)
        EXPECT_EQ(CheckAttributeAction(list.GetActionList(), {c.tag, c.type, QString::fromLatin1(c.value)}, c.former),
                  c.verdict)
            << c.type << " " << c.value;
}

TEST(AttributeActionLogicTest, EditMovesTheActionToTheEndOfTheOrder)
{
    DcmAttributeList list = Three();
    EXPECT_TRUE(EditAttributeAction(list.GetActionList(), kName, {DcmAttributeAction::DELETETAG, kName, QString()}));
    EXPECT_EQ(Tags(list), (std::vector<DcmTagKey>{kId, kModality, kName}));
    // An edit onto a listed tag or of a tag no longer listed changes nothing.
    EXPECT_FALSE(EditAttributeAction(list.GetActionList(), kId, {DcmAttributeAction::DELETETAG, kName, QString()}));
    EXPECT_FALSE(EditAttributeAction(list.GetActionList(), DcmTagKey(0x0008, 0x0080),
                                     {DcmAttributeAction::DELETETAG, DcmTagKey(0x0008, 0x0081), QString()}));
    EXPECT_EQ(Tags(list), (std::vector<DcmTagKey>{kId, kModality, kName}));
}

TEST(AttributeActionDlgTest, OkOnlyForCompleteInputTypedWithKeys)
{
    CTarnwickLanguage language;
    MessageBoxes boxes;
    CAttributeActionDlg dialog(&language, Three().GetActionList(), std::nullopt);
    Open(dialog);
    QPushButton* ok = Button(dialog, "okButton");
    auto* user = dialog.findChild<QRadioButton*>(QStringLiteral("userDefinedRadio"));
    auto* group = dialog.findChild<QLineEdit*>(QStringLiteral("groupEdit"));
    auto* element = dialog.findChild<QLineEdit*>(QStringLiteral("elementEdit"));
    auto* type = dialog.findChild<QComboBox*>(QStringLiteral("typeCombo"));
    auto* value = dialog.findChild<QLineEdit*>(QStringLiteral("valueEdit"));
    EXPECT_FALSE(ok->isEnabled());
    QTest::mouseClick(user, Qt::LeftButton, {}, QPoint(user->height() / 2, user->height() / 2));
    QTest::keyClicks(group, QStringLiteral("0008"));
    QTest::keyClicks(element, QStringLiteral("008O"));
    type->setFocus();
    QTest::keyClick(type, Qt::Key_Down); // the first type: Add, which needs a value
    EXPECT_EQ(type->currentData().toInt(), DcmAttributeAction::ADDTAG);
    QTest::keyClicks(value, QStringLiteral("Hospital"));
    EXPECT_FALSE(ok->isEnabled()); // "008O" is no element
    QTest::keyClick(element, Qt::Key_Backspace);
    QTest::keyClicks(element, QStringLiteral("0"));
    EXPECT_TRUE(ok->isEnabled());
    value->clear();
    EXPECT_FALSE(ok->isEnabled());
    // Delete needs no value, and its value edit is off.
    type->setCurrentIndex(type->findData(DcmAttributeAction::DELETETAG));
    EXPECT_FALSE(value->isEnabled());
    EXPECT_TRUE(ok->isEnabled());
    QTest::mouseClick(ok, Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Record().tag, DcmTagKey(0x0008, 0x0080));
    EXPECT_EQ(dialog.Record().type, DcmAttributeAction::DELETETAG);
    EXPECT_TRUE(boxes.texts.empty());
}

TEST(AttributeActionDlgTest, ASecondActionForATagIsRefusedWithTheDialogKept)
{
    CTarnwickLanguage language;
    MessageBoxes boxes;
    const DcmAttributeList list = Three();
    CAttributeActionDlg dialog(&language, list.GetActionList(), std::nullopt);
    Open(dialog);
    auto* common = dialog.findChild<QComboBox*>(QStringLiteral("commonTagCombo"));
    common->setFocus();
    common->setCurrentIndex(common->findText(QStringLiteral("Patient ID")));
    emit common->activated(common->currentIndex());
    auto* type = dialog.findChild<QComboBox*>(QStringLiteral("typeCombo"));
    type->setCurrentIndex(type->findData(DcmAttributeAction::DELETETAG));
    QTest::mouseClick(Button(dialog, "okButton"), Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], language.GetText(QStringLiteral("page6_attributedlg_error_tagexists")));
    EXPECT_TRUE(dialog.isVisible());

    // Editing an action without changing its tag is its own.
    DcmAttributeAction action;
    ASSERT_TRUE(list.GetActionList().GetAction(kName, action));
    CAttributeActionDlg edit(&language, list.GetActionList(), action);
    Open(edit);
    EXPECT_TRUE(edit.findChild<QRadioButton*>(QStringLiteral("commonTagRadio"))->isChecked());
    EXPECT_EQ(edit.findChild<QLineEdit*>(QStringLiteral("valueEdit"))->text(), QStringLiteral("Anon"));
    QTest::mouseClick(Button(edit, "okButton"), Qt::LeftButton);
    EXPECT_EQ(edit.result(), QDialog::Accepted);
    EXPECT_EQ(boxes.texts.size(), 1u);
}

// The value of an action goes into every sent instance: OK refuses what its attribute cannot
// hold with the message the wizard's pages give, and the dialog stays open on it. Only an action
// that had a value says that the old value was kept: a new one has none. A whole value is checked as written (a date typed with dashes kept
// without them, a code string typed in lower case in upper case); a part put in front of or
// behind the instance's value only for what no value holding it can be (a code string's in upper
// case too). An action opened on a stored value that breaks its attribute and left as it was goes
// back as it was read.
TEST(AttributeActionDlgTest, AValueItsAttributeCannotHoldIsRefusedAndAStoredOneIsKept)
{
    CTarnwickLanguage language;
    MessageBoxes boxes;
    DcmAttributeList list;
    list.GetActionList().AddAction({DcmAttributeAction::REPLACETAG, kName, QStringLiteral("Anon")});
    struct Case {
        DcmTagKey tag;
        const char* label;
        int type;
        QString typed;
        QString kept; // empty: refused
    };
    const DcmTagKey stationName(0x0008, 0x1010); // SH, 16 characters
    const DcmTagKey studyDate(0x0008, 0x0020);
    const DcmTagKey issuer(0x0010, 0x0021);        // LO, one value
    const DcmTagKey bodyPart(0x0018, 0x0015);      // CS
    const Case cases[] = {
        {stationName, "StationName", DcmAttributeAction::REPLACETAG, QStringLiteral("CT-ROOM-NUMBER-17"), {}},
        {stationName, "StationName", DcmAttributeAction::REPLACETAG, QStringLiteral("CT-ROOM-1"), QStringLiteral("CT-ROOM-1")},
        {studyDate, "StudyDate", DcmAttributeAction::ADDTAG, QStringLiteral("2024-02-30"), {}},
        {studyDate, "StudyDate", DcmAttributeAction::ADDTAG, QStringLiteral("2024-02-03"), QStringLiteral("20240203")},
        {issuer, "IssuerOfPatientID", DcmAttributeAction::MODIFYTAGFRONT, QStringLiteral("X\\"), {}},
        {bodyPart, "BodyPartExamined", DcmAttributeAction::MODIFYTAGEND, QStringLiteral("x-"), {}},
        {bodyPart, "BodyPartExamined", DcmAttributeAction::MODIFYTAGEND, QStringLiteral("_x"), QStringLiteral("_X")},
        {kModality, "Modality", DcmAttributeAction::REPLACETAG, QStringLiteral("c t!"), {}},
        {kModality, "Modality", DcmAttributeAction::REPLACETAG, QStringLiteral("ct"), QStringLiteral("CT")},
        {stationName, "StationName", DcmAttributeAction::MODIFYTAGEND, QString(17, QLatin1Char('S')), {}},
        // Whether the date comes out whole depends on the instance's own value.
        {studyDate, "StudyDate", DcmAttributeAction::MODIFYTAGEND, QStringLiteral("01"), QStringLiteral("01")},
    };
    const QString keptSentence = language.GetText(QStringLiteral("value_refused_kept")).arg(QString()).trimmed();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        CAttributeActionDlg dialog(&language, list.GetActionList(), std::nullopt);
        Open(dialog);
        auto* user = dialog.findChild<QRadioButton*>(QStringLiteral("userDefinedRadio"));
        QTest::mouseClick(user, Qt::LeftButton, {}, QPoint(user->height() / 2, user->height() / 2));
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("groupEdit")),
                         QString::number(c.tag.getGroup(), 16).rightJustified(4, u'0'));
        QTest::keyClicks(dialog.findChild<QLineEdit*>(QStringLiteral("elementEdit")),
                         QString::number(c.tag.getElement(), 16).rightJustified(4, u'0'));
        auto* type = dialog.findChild<QComboBox*>(QStringLiteral("typeCombo"));
        type->setCurrentIndex(type->findData(c.type));
        auto* value = dialog.findChild<QLineEdit*>(QStringLiteral("valueEdit"));
        QTest::keyClicks(value, c.typed);
        const size_t asked = boxes.texts.size();
        QTest::mouseClick(Button(dialog, "okButton"), Qt::LeftButton);
        if (c.kept.isEmpty()) {
            ASSERT_EQ(boxes.texts.size(), asked + 1) << "nothing was named";
            EXPECT_EQ(boxes.texts.back(),
                      RefusedValueText(&language, QString::fromLatin1(c.label), c.tag, c.typed.toUpper()));
            EXPECT_TRUE(boxes.texts.back().startsWith(QString::fromLatin1(c.label) + QStringLiteral(": ")));
            EXPECT_FALSE(boxes.texts.back().contains(keptSentence)) << boxes.texts.back().toStdString();
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(value->text(), c.typed);
        } else {
            EXPECT_EQ(boxes.texts.size(), asked);
            ASSERT_EQ(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.Record(), DcmAttributeAction(c.type, c.tag, c.kept));
        }
    }

    const DcmAttributeAction stored(DcmAttributeAction::REPLACETAG, stationName, QStringLiteral("CT-ROOM-NUMBER-17"));
    DcmAttributeList holding = Three();
    holding.GetActionList().AddAction(stored);
    CAttributeActionDlg visit(&language, holding.GetActionList(), stored);
    Open(visit);
    EXPECT_EQ(visit.findChild<QLineEdit*>(QStringLiteral("valueEdit"))->text(), stored.value);
    const size_t asked = boxes.texts.size();
    QTest::mouseClick(Button(visit, "okButton"), Qt::LeftButton);
    ASSERT_EQ(visit.result(), QDialog::Accepted);
    EXPECT_EQ(visit.Record(), stored);
    EXPECT_EQ(boxes.texts.size(), asked);
    // Changed, it is a value typed now.
    CAttributeActionDlg edit(&language, holding.GetActionList(), stored);
    Open(edit);
    QTest::keyClicks(edit.findChild<QLineEdit*>(QStringLiteral("valueEdit")), QStringLiteral("8"));
    QTest::mouseClick(Button(edit, "okButton"), Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), asked + 1);
    EXPECT_TRUE(boxes.texts.back().endsWith(keptSentence)) << boxes.texts.back().toStdString();
    EXPECT_TRUE(edit.isVisible());
}

// The start's box sends the user here to type a stored value again. Typed again as it stood, it
// is a value typed now: checked and stored as typed ("m" as Patient's Sex is "M"), or refused
// with the sentence that the old value was kept.
TEST(AttributeActionDlgTest, AStoredValueTypedAgainAsItStoodIsCheckedAndStoredAnew)
{
    CTarnwickLanguage language;
    MessageBoxes boxes;
    const DcmTagKey sex(0x0010, 0x0040);
    const DcmTagKey stationName(0x0008, 0x1010);
    const DcmAttributeAction storedSex(DcmAttributeAction::REPLACETAG, sex, QStringLiteral("m"));
    const DcmAttributeAction storedStation(DcmAttributeAction::REPLACETAG, stationName, QStringLiteral("CT-ROOM-NUMBER-17"));
    DcmAttributeList holding = Three();
    holding.GetActionList().AddAction(storedSex);
    holding.GetActionList().AddAction(storedStation);

    CAttributeActionDlg retyped(&language, holding.GetActionList(), storedSex);
    Open(retyped);
    auto* value = retyped.findChild<QLineEdit*>(QStringLiteral("valueEdit"));
    value->setFocus();
    QTest::keyClick(value, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(value, QStringLiteral("m"));
    QTest::mouseClick(Button(retyped, "okButton"), Qt::LeftButton);
    ASSERT_EQ(retyped.result(), QDialog::Accepted);
    EXPECT_EQ(retyped.Record(), DcmAttributeAction(DcmAttributeAction::REPLACETAG, sex, QStringLiteral("M")));
    EXPECT_TRUE(boxes.texts.empty());

    CAttributeActionDlg refused(&language, holding.GetActionList(), storedStation);
    Open(refused);
    value = refused.findChild<QLineEdit*>(QStringLiteral("valueEdit"));
    value->setFocus();
    QTest::keyClick(value, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(value, storedStation.value);
    QTest::mouseClick(Button(refused, "okButton"), Qt::LeftButton);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts.back(), RefusedValueKeptText(&language, QStringLiteral("StationName"), stationName, storedStation.value));
    EXPECT_TRUE(refused.isVisible());
}

TEST(AttributeActionListDlgTest, CommandsTakeExactlyOneSelectedRowAndAnEditGoesToTheEnd)
{
    CTarnwickLanguage language;
    MessageBoxes boxes(QMessageBox::Yes);
    CAttributeActionListDlg dialog(&language, Three());
    Open(dialog);
    CSortedXListCtrl* list = dialog.Editor()->List();
    QAbstractButton* remove = ListButton(dialog, "removeButton");
    // Sorted by tag: (0008,0060) (0010,0010) (0010,0020); the name column is the dictionary's.
    ASSERT_EQ(list->GetItemText(1, 0), QStringLiteral("(0010,0010)"));
    EXPECT_EQ(list->GetItemText(1, 1), QStringLiteral("PatientName"));
    list->setFocus();
    list->selectRow(0);
    QTest::keyClick(list, Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_FALSE(remove->isEnabled());
    QTest::keyClick(list, Qt::Key_Delete); // two rows: nothing
    EXPECT_EQ(Tags(dialog.Record()).size(), 3u);
    QTest::keyClick(list, Qt::Key_Down); // now only (0010,0020)
    EXPECT_TRUE(remove->isEnabled());
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Tags(dialog.Record()), (std::vector<DcmTagKey>{kName, kModality}));

    // F2 edits the selected action; OK without a change leaves it where it was.
    list->selectRow(1);
    QTest::keyClick(list, Qt::Key_F2);
    auto* edit = OpenedDialog<CAttributeActionDlg>(dialog);
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->Record().tag, kName);
    QTest::mouseClick(Button(*edit, "okButton"), Qt::LeftButton);
    EXPECT_EQ(Tags(dialog.Record()), (std::vector<DcmTagKey>{kName, kModality}));
    EXPECT_TRUE(dialog.isVisible());
    // The list still shows each action where its tag sorts, with its type's text.
    EXPECT_EQ(list->GetItemText(1, 0), QStringLiteral("(0010,0010)"));
    EXPECT_EQ(list->GetItemText(1, 2), language.GetText(QStringLiteral("page6_action_replaceattribute")));

    QTest::mouseClick(ListButton(dialog, "resetButton"), Qt::LeftButton);
    EXPECT_TRUE(Tags(dialog.Record()).empty());
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], language.GetText(QStringLiteral("page6_attribute_confirmreset")));
}
