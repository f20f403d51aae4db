// The forwarding rule dialogs: ids and places of edited rules and conditions, the exact choice
// of an edited rule's destination, the condition dialog's OK rules as a table, and the rule
// list's selection by mouse and keys, which the condition list always follows.
#include "OptionsDialogTestSupport.h"

#include "options/ListEditor.h"
#include "options/RuleConditionDlg.h"
#include "options/RuleDlg.h"
#include "options/RuleListEdit.h"
#include "options/RulesDlg.h"

#include "Controls/CSortedXListCtrl.h"
#include "Controls/XListModel.h"
#include "Language/TarnwickLanguage.h"

#include <QAbstractItemModelTester>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarnwick::app;
using optionstest::MakeStation;
using optionstest::MessageBoxAnswers;

namespace {

// An empty value gives a tag-exists condition, any other a tag-compare one; the compare value is
// set in both cases, so an exists condition carries an empty one.
DcmRuleCondition TagCondition(Uint16 group, Uint16 element, const QString& value = {})
{
    DcmRuleCondition condition;
    condition.SetType(value.isEmpty() ? DcmRuleCondition::TAGEXISTS : DcmRuleCondition::TAGCOMPARE);
    condition.SetTag(DcmTagKey(group, element));
    condition.SetCompareValue(value);
    return condition;
}

// Three rules to CT, MR and US; CT has two conditions, MR one, US none.
DcmRuleList MakeRules()
{
    // Rules get ids 1, 2 and 3 in the order added (CT, MR, US); the tests below address the CT
    // rule as id 1.
    DcmRuleList rules;
    for (const char* destination : {"CT", "MR", "US"}) {
        DcmRule rule;
        rule.SetDestination(destination);
        rule.SetLogic(DcmRule::OR);
        rules.AddRule(rule);
    }
    // The CT rule's two conditions are taken below to carry ids 1 and 2, the MR rule's single one
    // its own.
    DcmRuleCondition modality = TagCondition(0x0008, 0x0060, "CT");
    rules.AddCondition(1, modality);
    DcmRuleCondition accession = TagCondition(0x0008, 0x0050);
    rules.AddCondition(1, accession);
    DcmRuleCondition mr = TagCondition(0x0008, 0x0060, "MR");
    rules.AddCondition(2, mr);
    // The default destination must name a storage station; CT is one, so a fresh rules dialog
    // starts with OK enabled.
    rules.SetDefaultDestination("CT");
    return rules;
}

DcmStationList MakeStations()
{
    // QUERY has a query role and no storage role, so it is never offered as a destination:
    // destination lists hold three entries, not four.
    DcmStationList stations;
    stations.AddStation(MakeStation("CT", "CT_AE"));
    stations.AddStation(MakeStation("MR", "MR_AE"));
    stations.AddStation(MakeStation("US", "US_AE"));
    stations.AddStation(MakeStation("QUERY", "Q_AE", false, true));
    return stations;
}

// Pairs of id and destination, so a whole rule list can be compared in one expectation, order
// included.
std::vector<std::pair<int, QString>> IdsAndDestinations(const DcmRuleList& rules)
{
    std::vector<std::pair<int, QString>> result;
    for (const DcmRule& rule : rules.GetRules())
        result.emplace_back(rule.GetId(), rule.GetDestination());
    return result;
}

} // namespace

TEST(RuleListEdit, EditedRulesAndConditionsGetNewIdsAndStandLast)
{
    // RuleListEdit works on its own copy of the rules; Rules() reads back the edited state.
    RuleListEdit edit(MakeRules());
    DcmRule changed = edit.Rules().GetRules()[0];
    changed.SetDestination("US");
    // Replacing a rule removes the old one and appends the new one under the next free id: ids 1
    // to 3 are taken, so it gets 4 and stands last.
    EXPECT_EQ(edit.ReplaceRule(1, changed), 4);
    EXPECT_EQ(IdsAndDestinations(edit.Rules()),
              (std::vector<std::pair<int, QString>>{{2, "MR"}, {3, "US"}, {4, "US"}}));
    EXPECT_EQ(edit.Rules().GetRules()[2].GetConditions().size(), 2u); // its conditions go with it
    // The old id no longer exists, so a second replace finds nothing and answers -1.
    EXPECT_EQ(edit.ReplaceRule(1, changed), -1);                       // gone already

    // Replacing condition 1 of rule 4 drops it and appends the new condition after condition 2
    // with the next id, 3, which the call returns.
    EXPECT_EQ(edit.ReplaceCondition(4, 1, TagCondition(0x0010, 0x0020)), 3);
    const auto& conditions = edit.Rules().GetRules()[2].GetConditions();
    ASSERT_EQ(conditions.size(), 2u);
    EXPECT_EQ(conditions[0].GetId(), 2);
    EXPECT_EQ(conditions[1].GetId(), 3);
    EXPECT_EQ(conditions[1].GetTag(), DcmTagKey(0x0010, 0x0020));

    // Rules 2 and 3 go, so rule 4 is now the only rule, at index 0.
    edit.RemoveRules({2, 3});
    edit.ResetConditions(4);
    EXPECT_TRUE(edit.Rules().GetRules()[0].GetConditions().empty());
    // Resetting the rules empties the list but keeps the default destination and the id counter:
    // the next rule gets 5, not 1.
    edit.ResetRules();
    EXPECT_TRUE(edit.Rules().GetRules().empty());
    EXPECT_EQ(edit.Rules().GetDefaultDestination(), "CT");
    DcmRule next;
    EXPECT_EQ(edit.AddRule(next), 5); // the ids continue
}

// Storage destinations are the storage stations' aliases sorted without regard to case (ct-archive
// between CT and MR); QUERY is left out and a null list gives an empty one.
TEST(RuleListEdit, DestinationsAreStorageStationsMatchedExactly)
{
    DcmStationList stations = MakeStations();
    stations.AddStation(MakeStation("ct-archive", "CTA_AE"));
    EXPECT_EQ(StorageDestinations(&stations), (QStringList{"CT", "ct-archive", "MR", "US"}));
    EXPECT_TRUE(StorageDestinations(nullptr).isEmpty());
    const QStringList entries{"CT-ARCHIVE", "ct", "CT"};
    // ExactEntry matches whole entries with case: "CT" finds index 2, not "CT-ARCHIVE" at 0 or
    // "ct" at 1, and the prefix "C" finds nothing (-1).
    EXPECT_EQ(ExactEntry(entries, "CT"), 2);
    EXPECT_EQ(ExactEntry(entries, "ct"), 1);
    EXPECT_EQ(ExactEntry(entries, "C"), -1);
}

TEST(RuleDlg, AnEditedRuleKeepsItsDestination)
{
    CTarnwickLanguage language;
    DcmStationList stations;
    stations.AddStation(MakeStation("CT", "A1"));
    stations.AddStation(MakeStation("ct", "A2"));
    stations.AddStation(MakeStation("CT-ARCHIVE", "A3"));
    struct Case {
        const char* destination;
        QString shown;
    };
    // "ct" is not "the first entry that begins with ct" (CT); a station that lost its storage
    // role or was renamed outside stays the destination until the user picks another.
    const Case cases[] = {{"ct", "ct"}, {"CT", "CT"}, {"CT-ARCHIVE", "CT-ARCHIVE"}, {"C", "C"}};
    // The edited rule's destination is shown as stored, even "C", which no station has, and OK
    // stays enabled for it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.destination);
        DcmRule rule;
        rule.SetDestination(c.destination);
        rule.SetLogic(DcmRule::OR);
        CRuleDlg dialog(&language, rule, true, &stations);
        EXPECT_EQ(dialog.DestinationCombo()->currentText(), c.shown);
        // Index 1 of the logic combo is OR; index 0 is AND, as the fresh dialog below shows.
        EXPECT_EQ(dialog.LogicCombo()->currentIndex(), 1);
        EXPECT_TRUE(dialog.findChild<QPushButton*>("okButton")->isEnabled());
        EXPECT_EQ(dialog.Record().GetDestination(), c.destination);
    }
    // A new rule starts with no destination and no logic chosen; OK waits until both are picked.
    CRuleDlg fresh(&language, DcmRule(), false, &stations);
    // Three stations, all with storage, so all three are offered.
    EXPECT_EQ(fresh.DestinationCombo()->count(), 3);
    EXPECT_FALSE(fresh.findChild<QPushButton*>("okButton")->isEnabled());
    fresh.DestinationCombo()->setCurrentIndex(0);
    EXPECT_FALSE(fresh.findChild<QPushButton*>("okButton")->isEnabled());
    fresh.LogicCombo()->setCurrentIndex(0);
    EXPECT_TRUE(fresh.findChild<QPushButton*>("okButton")->isEnabled());
    EXPECT_EQ(fresh.Record().GetLogic(), DcmRule::AND);
}

TEST(RuleConditionDlg, OkRules)
{
    ConditionInput tag;
    tag.type = DcmRuleCondition::TAGEXISTS;
    tag.commonTag = false;
    tag.group = "0009";
    tag.element = "0010";
    // with copies its input, applies the change and returns the copy, so each case starts from the
    // same base and differs only in what it names.
    auto with = [](ConditionInput input, auto change) {
        change(input);
        return input;
    };
    struct Case {
        const char* name;
        ConditionInput input;
        bool ok;
    };
    // The table's rules: hours need both ends, user tags need group and element as hex digits and
    // not both ffff, a common tag needs a chosen row, and a compare needs a value.
    const Case cases[] = {
        {"no type", {}, false},
        {"hours", with(ConditionInput{}, [](auto& i) { i.type = 0; i.fromHour = 8; i.toHour = 17; }), true},
        {"one hour missing", with(ConditionInput{}, [](auto& i) { i.type = 0; i.fromHour = 8; }), false},
        {"days", with(ConditionInput{}, [](auto& i) { i.type = 1; i.fromDay = 1; i.toDay = 5; }), true},
        {"user tag", tag, true},
        {"user tag ffff,ffff", with(tag, [](auto& i) { i.group = "ffff"; i.element = "FFFF"; }), false},
        {"user tag ffff,0010", with(tag, [](auto& i) { i.group = "ffff"; }), true},
        {"user tag 001O", with(tag, [](auto& i) { i.element = "001O"; }), false},
        {"user tag empty element", with(tag, [](auto& i) { i.element.clear(); }), false},
        {"common tag not chosen", with(tag, [](auto& i) { i.commonTag = true; }), false},
        {"common tag", with(tag, [](auto& i) { i.commonTag = true; i.commonTagRow = 0; }), true},
        {"compare without value", with(tag, [](auto& i) { i.type = 3; }), false},
        {"compare with value", with(tag, [](auto& i) { i.type = 3; i.value = "CT*"; }), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CanConfirmCondition(c.input), c.ok);
    }
}

TEST(RuleConditionDlg, OpensTheConditionAndStoresTheTagTyped)
{
    CTarnwickLanguage language;
    // A condition whose tag is among the common tags opens on the common tag choice, with that
    // tag's name shown.
    CRuleConditionDlg referring(&language, TagCondition(0x0008, 0x0090), true);
    EXPECT_TRUE(referring.findChild<QRadioButton*>("commonTagRadio")->isChecked());
    EXPECT_EQ(referring.findChild<QComboBox*>("commonTag")->currentText(), "Referring Physicians Name");

    DcmRuleCondition userDefined = TagCondition(0x0009, 0x0010, "X*");
    userDefined.SetPositive(false);
    userDefined.SetId(7);
    CRuleConditionDlg dialog(&language, userDefined, true);
    EXPECT_TRUE(dialog.findChild<QRadioButton*>("userDefinedRadio")->isChecked());
    auto* group = dialog.findChild<QLineEdit*>("group");
    auto* element = dialog.findChild<QLineEdit*>("element");
    auto* ok = dialog.findChild<QPushButton*>("okButton");
    EXPECT_EQ(group->text(), "0009");
    EXPECT_EQ(element->text(), "0010");
    EXPECT_TRUE(ok->isEnabled());

    // A letter O typed for a zero never gets in; pasted, it keeps OK off.
    element->clear();
    // The field's validator drops the letter O as it is typed, so only "001" arrives.
    QTest::keyClicks(element, "001O");
    EXPECT_EQ(element->text(), "001");
    // setText passes by the validator, so the OK check must look at the text again; with the O in
    // place it keeps OK disabled.
    element->setText("001O");
    EXPECT_FALSE(ok->isEnabled());
    element->setText("7fe0");
    EXPECT_TRUE(ok->isEnabled());
    // The record takes the new element but keeps the compare value, the negated flag and the id of
    // the condition it was opened with.
    const DcmRuleCondition record = dialog.Record();
    EXPECT_EQ(record.GetTag(), DcmTagKey(0x0009, 0x7fe0));
    EXPECT_EQ(record.GetCompareValue(), "X*");
    EXPECT_FALSE(record.IsPositive());
    EXPECT_EQ(record.GetId(), 7);

    // The common tag chosen writes its numbers and is stored as such.
    CRuleConditionDlg fresh(&language, DcmRuleCondition(), false);
    auto* freshOk = fresh.findChild<QPushButton*>("okButton");
    EXPECT_FALSE(freshOk->isEnabled());
    fresh.findChild<QComboBox*>("type")->setCurrentIndex(DcmRuleCondition::TAGCOMPARE);
    // In a fresh dialog the group field is disabled, as it is while a common tag is chosen.
    EXPECT_FALSE(fresh.findChild<QLineEdit*>("group")->isEnabled());
    auto* common = fresh.findChild<QComboBox*>("commonTag");
    const int accession = common->findText("Accession Number");
    common->setCurrentIndex(accession);
    // setCurrentIndex alone does not emit activated, which only a user's pick emits; the test
    // emits it, since that is what writes the tag's numbers into the fields.
    emit common->activated(accession);
    EXPECT_EQ(fresh.findChild<QLineEdit*>("group")->text(), "0008");
    // The type is a compare, so OK still waits for a value.
    EXPECT_FALSE(freshOk->isEnabled());
    fresh.findChild<QLineEdit*>("value")->setText("A1*");
    EXPECT_TRUE(freshOk->isEnabled());
    EXPECT_EQ(fresh.Record().GetTag(), DcmTagKey(0x0008, 0x0050));
}

namespace {

class RulesDialog : public testing::Test {
protected:
    void SetUp() override
    {
        // The dialog is built over its own copy of the three rules and the four stations for each
        // test.
        dialog = std::make_unique<CRulesDlg>(&language, MakeRules(), &stations);
        // The testers check every change of both list models against the model rules and end the
        // test at the first breach.
        for (CListEditor* editor : {dialog->RuleEditorWidget(), dialog->ConditionEditorWidget()})
            testers.push_back(std::make_unique<QAbstractItemModelTester>(
                editor->List()->GetModel(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        // The rule editor hook records what was opened and whether as an edit, then answers
        // nextRule once; after that it answers nothing, as a cancelled dialog would.
        dialog->SetRuleEditor([this](const DcmRule& rule, bool editing) {
            openedRules.emplace_back(rule.GetDestination(), editing);
            auto answer = nextRule;
            nextRule.reset();
            return answer;
        });
        // The condition editor hook works the same way with nextCondition, recording the id of the
        // condition opened.
        dialog->SetConditionEditor([this](const DcmRuleCondition& condition, bool editing) {
            openedConditions.emplace_back(condition.GetId(), editing);
            auto answer = nextCondition;
            nextCondition.reset();
            return answer;
        });
        dialog->show();
        // The window must be exposed before clicks, as visualRect and mouse clicks need laid-out
        // rows.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        rules = dialog->RuleEditorWidget()->List();
        conditions = dialog->ConditionEditorWidget()->List();
    }

    // Clicks the centre of the row's first cell; with a modifier it extends or toggles the
    // selection instead of replacing it.
    void Click(CSortedXListCtrl* list, int row, Qt::KeyboardModifiers modifiers = {})
    {
        const QRect rect = list->visualRect(list->GetModel()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    QToolButton* Button(CListEditor* editor, CListEditor::Button button) { return editor->ButtonWidget(button); }

    CTarnwickLanguage language;
    DcmStationList stations = MakeStations();
    std::unique_ptr<CRulesDlg> dialog;
    std::vector<std::unique_ptr<QAbstractItemModelTester>> testers;
    CSortedXListCtrl* rules = nullptr;
    CSortedXListCtrl* conditions = nullptr;
    // Answers for the next editor hook call; an empty one stands for a cancelled dialog.
    std::optional<DcmRule> nextRule;
    std::optional<DcmRuleCondition> nextCondition;
    std::vector<std::pair<QString, bool>> openedRules;
    std::vector<std::pair<int, bool>> openedConditions;
};

} // namespace

TEST_F(RulesDialog, TheConditionListFollowsTheSelectedRuleByMouseAndKeys)
{
    // Column 2 of the rule list holds the condition count: the CT rule has two.
    EXPECT_EQ(rules->GetItemText(0, 0), "CT");
    EXPECT_EQ(rules->GetItemText(0, 2), "2");
    // No rule is selected yet, so the condition list is empty and conditions cannot be added.
    EXPECT_EQ(conditions->GetItemCount(), 0);
    EXPECT_FALSE(Button(dialog->ConditionEditorWidget(), CListEditor::Add)->isEnabled());

    Click(rules, 0);
    EXPECT_EQ(conditions->GetItemCount(), 2);
    // Moving with the keyboard selects the next rule, and the condition list follows to the MR
    // rule's single condition.
    QTest::keyClick(rules, Qt::Key_Down);
    EXPECT_EQ(dialog->SelectedRuleId(), 2);
    ASSERT_EQ(conditions->GetItemCount(), 1);
    EXPECT_EQ(conditions->GetItemText(0, 1), TagCondition(0x0008, 0x0060, "MR").GetDescription(&language));
    QTest::keyClick(rules, Qt::Key_Down);
    EXPECT_EQ(conditions->GetItemCount(), 0);
    // The US rule has no conditions, but with one rule selected Add is enabled.
    EXPECT_TRUE(Button(dialog->ConditionEditorWidget(), CListEditor::Add)->isEnabled());

    // Two rules selected: no condition list, and the condition commands do nothing.
    Click(rules, 0, Qt::ShiftModifier);
    EXPECT_EQ(dialog->SelectedRuleId(), -1);
    EXPECT_EQ(conditions->GetItemCount(), 0);
    EXPECT_FALSE(Button(dialog->ConditionEditorWidget(), CListEditor::Add)->isEnabled());
    EXPECT_FALSE(Button(dialog->ConditionEditorWidget(), CListEditor::Reset)->isEnabled());
    // F2 edits only a single selected rule, so with several selected the editor is never opened.
    QTest::keyClick(rules, Qt::Key_F2);
    EXPECT_TRUE(openedRules.empty());
}

TEST_F(RulesDialog, EditingARuleKeepsItSelectedAtItsNewPlace)
{
    Click(rules, 0);
    DcmRule changed;
    changed.SetDestination("US");
    changed.SetLogic(DcmRule::AND);
    // The editor answers a rule to US with AND and without conditions.
    nextRule = changed;
    QTest::keyClick(rules, Qt::Key_F2);
    ASSERT_EQ(openedRules.size(), 1u);
    EXPECT_EQ(openedRules[0], std::make_pair(QString("CT"), true));
    // The edited CT rule is removed and comes back last under id 4.
    EXPECT_EQ(IdsAndDestinations(dialog->Record()),
              (std::vector<std::pair<int, QString>>{{2, "MR"}, {3, "US"}, {4, "US"}}));
    // The selection follows the edited rule to its new place at the end.
    EXPECT_EQ(dialog->SelectedRuleId(), 4);
    EXPECT_EQ(rules->GetItemText(2, 2), "0"); // the dialog's answer has no conditions
}

TEST_F(RulesDialog, ConditionCommandsActOnTheSelectedRowsOfTheSelectedRule)
{
    Click(rules, 0);
    // Row 1 of the CT rule's conditions holds condition id 2, the one the editor is opened with.
    Click(conditions, 1);
    nextCondition = TagCondition(0x0010, 0x0020);
    QTest::keyClick(conditions, Qt::Key_F2);
    ASSERT_EQ(openedConditions.size(), 1u);
    EXPECT_EQ(openedConditions[0], std::make_pair(2, true));
    DcmRule rule;
    ASSERT_TRUE(dialog->Record().GetRule(1, rule));
    ASSERT_EQ(rule.GetConditions().size(), 2u);
    // The edited condition comes back last with id 3, and both the rule and the condition row stay
    // selected.
    EXPECT_EQ(rule.GetConditions()[1].GetId(), 3);
    EXPECT_EQ(dialog->SelectedRuleId(), 1);
    EXPECT_EQ(dialog->ConditionEditorWidget()->SelectedEntries(), std::vector<std::size_t>{1});

    // Deselect the condition again: Delete then removes nothing.
    Click(conditions, 1, Qt::ControlModifier);
    QTest::keyClick(conditions, Qt::Key_Delete);
    ASSERT_TRUE(dialog->Record().GetRule(1, rule));
    EXPECT_EQ(rule.GetConditions().size(), 2u);
    // Selecting row 0 lets Delete remove condition 1, leaving condition 3 alone.
    Click(conditions, 0);
    QTest::keyClick(conditions, Qt::Key_Delete);
    ASSERT_TRUE(dialog->Record().GetRule(1, rule));
    ASSERT_EQ(rule.GetConditions().size(), 1u);
    EXPECT_EQ(rule.GetConditions()[0].GetId(), 3);

    // Answers Yes to the reset question and collects its text.
    MessageBoxAnswers answers(QMessageBox::Yes);
    QTest::mouseClick(Button(dialog->ConditionEditorWidget(), CListEditor::Reset), Qt::LeftButton);
    ASSERT_EQ(answers.texts.size(), 1u);
    EXPECT_EQ(answers.texts[0], language.GetText("page4_rules_conditions_confirmreset"));
    ASSERT_TRUE(dialog->Record().GetRule(1, rule));
    EXPECT_TRUE(rule.GetConditions().empty());
    // Resetting conditions empties only the selected rule; the three rules stay.
    EXPECT_EQ(dialog->Record().GetRules().size(), 3u);
}

TEST_F(RulesDialog, OkNeedsADefaultDestinationAmongTheStorageStations)
{
    auto* ok = dialog->findChild<QPushButton*>("okButton");
    EXPECT_EQ(dialog->DefaultDestinationCombo()->currentText(), "CT");
    // The combo lists storage stations only, so it holds CT, MR and US.
    EXPECT_EQ(dialog->DefaultDestinationCombo()->count(), 3); // QUERY has no storage role
    EXPECT_TRUE(ok->isEnabled());

    DcmRuleList dangling = MakeRules();
    dangling.SetDefaultDestination("GONE");
    // A default destination naming no storage station leaves the combo without a valid choice, so
    // OK starts disabled.
    CRulesDlg other(&language, dangling, &stations);
    auto* otherOk = other.findChild<QPushButton*>("okButton");
    EXPECT_FALSE(otherOk->isEnabled());
    // Index 1 of the sorted storage list is MR.
    other.DefaultDestinationCombo()->setCurrentIndex(1);
    EXPECT_TRUE(otherOk->isEnabled());
    EXPECT_EQ(other.Record().GetDefaultDestination(), "MR");

    MessageBoxAnswers answers(QMessageBox::Yes);
    QTest::mouseClick(Button(dialog->RuleEditorWidget(), CListEditor::Reset), Qt::LeftButton);
    EXPECT_TRUE(dialog->Record().GetRules().empty());
    // The rule reset keeps the last id, 3, so new rules continue from there, and it keeps the
    // default destination.
    EXPECT_EQ(dialog->Record().GetLastRuleId(), 3);
    EXPECT_EQ(dialog->Record().GetDefaultDestination(), "CT");
}
