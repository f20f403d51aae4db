// The list editor every list-valued setting shares: its plain list logic, the strict tag input,
// and the widget's commands, which act on the rows selected when they are given.
#include "OptionsDialogTestSupport.h"

#include "options/ListEditor.h"
#include "options/ListEditorLogic.h"
#include "options/TagInput.h"

#include "Controls/CSortedXListCtrl.h"
#include "Controls/XListModel.h"
#include "Language/TarnwickLanguage.h"

#include <QAbstractButton>
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace tarnwick::app;

namespace {

// An entry whose key alone decides duplicates, through the key function in MakeLogic; value shows
// whether an entry was replaced or kept. operator== lets EXPECT_EQ compare whole entries.
struct Entry {
    QString key;
    int value = 0;
    bool operator==(const Entry& other) const { return key == other.key && value == other.value; }
};

// The keys in record order, so a test can check both which entries remain and where they stand.
std::vector<QString> Keys(const std::vector<Entry>& entries)
{
    std::vector<QString> keys;
    for (const Entry& entry : entries)
        keys.push_back(entry.key);
    return keys;
}

// Each call starts from a, b, c with values 1, 2, 3. editMovesToEnd picks whether a replaced entry
// goes to the end, and a given vector receives every (before, after) pair the replaced callback is
// told.
ListEditorLogic<Entry> MakeLogic(bool editMovesToEnd, std::vector<std::pair<Entry, Entry>>* replaced = nullptr)
{
    ListEditorLogic<Entry>::Options options;
    options.key = [](const Entry& entry) { return entry.key; };
    options.editMovesToEnd = editMovesToEnd;
    if (replaced)
        options.replaced = [replaced](const Entry& before, const Entry& after) { replaced->push_back({before, after}); };
    return ListEditorLogic<Entry>({{"a", 1}, {"b", 2}, {"c", 3}}, options);
}

} // namespace

TEST(ListEditorLogic, AddAndEditRefuseDuplicateKeysAndKeepTheOldEntry)
{
    struct Case {
        const char* name;
        bool replace;
        std::size_t index;
        Entry entry;
        ListEditResult result;
        std::vector<QString> keys;
    };
    // Traced with editMovesToEnd set: keeping its own key is no duplicate, so a→a9 ends last as b,
    // c, a. b→x at index 1 gives a, c, x. Index 3 is one past the last of three entries, so it
    // gives NoSuchEntry.
    const Case cases[] = {
        {"add new", false, 0, {"d", 4}, ListEditResult::Done, {"a", "b", "c", "d"}},
        {"add duplicate", false, 0, {"b", 9}, ListEditResult::Duplicate, {"a", "b", "c"}},
        {"edit to a taken key", true, 0, {"c", 9}, ListEditResult::Duplicate, {"a", "b", "c"}},
        {"edit keeping its key", true, 0, {"a", 9}, ListEditResult::Done, {"b", "c", "a"}},
        {"edit to a new key", true, 1, {"x", 9}, ListEditResult::Done, {"a", "c", "x"}},
        {"edit beyond the end", true, 3, {"x", 9}, ListEditResult::NoSuchEntry, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh logic per case, so the cases do not build on each other.
        auto logic = MakeLogic(true);
        // Add takes no index, so the case's index matters only when replace is set.
        EXPECT_EQ(c.replace ? logic.Replace(c.index, c.entry) : logic.Add(c.entry), c.result);
        EXPECT_EQ(Keys(logic.Records()), c.keys);
    }
    // A refused edit leaves the entry's value as it was.
    auto logic = MakeLogic(true);
    // Refused because b belongs to another entry; entry 0 must still be a with value 1, not merely
    // keep its place.
    ASSERT_EQ(logic.Replace(0, {"b", 7}), ListEditResult::Duplicate);
    EXPECT_EQ(logic.Records()[0], (Entry{"a", 1}));
}

TEST(ListEditorLogic, AnEditMovesToTheEndOrStaysAndTellsWhoFollows)
{
    std::vector<std::pair<Entry, Entry>> replaced;
    auto inPlace = MakeLogic(false, &replaced);
    // With editMovesToEnd false, z takes a's place at index 0, and PlaceAfterEdit(0) reports that.
    ASSERT_EQ(inPlace.Replace(0, {"z", 5}), ListEditResult::Done);
    EXPECT_EQ(Keys(inPlace.Records()), (std::vector<QString>{"z", "b", "c"}));
    EXPECT_EQ(inPlace.PlaceAfterEdit(0), 0u);
    // The replaced callback fires once, with the entry as it was and as it became.
    ASSERT_EQ(replaced.size(), 1u);
    EXPECT_EQ(replaced[0].first, (Entry{"a", 1}));
    EXPECT_EQ(replaced[0].second, (Entry{"z", 5}));

    auto toEnd = MakeLogic(true);
    ASSERT_EQ(toEnd.Replace(0, {"z", 5}), ListEditResult::Done);
    // Moved to the end of three entries, the edited one is found at index 2.
    EXPECT_EQ(toEnd.PlaceAfterEdit(0), 2u);
}

TEST(ListEditorLogic, RemoveResetAndMove)
{
    struct Case {
        const char* name;
        std::vector<std::size_t> remove;
        std::vector<QString> keys;
    };
    // Indices name positions before any removal, so order and repeats do not matter: {2, 0, 2}
    // removes c and a and leaves b. An index past the end is skipped.
    const Case cases[] = {
        {"one", {1}, {"a", "c"}},
        {"unordered and repeated", {2, 0, 2}, {"b"}},
        {"unknown index ignored", {7, 0}, {"b", "c"}},
        {"none", {}, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto logic = MakeLogic(true);
        logic.Remove(c.remove);
        EXPECT_EQ(Keys(logic.Records()), c.keys);
    }
    auto logic = MakeLogic(true);
    // Move takes a position and a step. 0 by -1 would go before the first and 2 by +1 past the
    // last, so both are refused and leave the order as it was.
    EXPECT_FALSE(logic.Move(0, -1));
    EXPECT_FALSE(logic.Move(2, 1));
    EXPECT_TRUE(logic.Move(0, 1));
    EXPECT_EQ(Keys(logic.Records()), (std::vector<QString>{"b", "a", "c"}));
    // Reset leaves no records at all, not the starting three.
    logic.Reset();
    EXPECT_TRUE(logic.Records().empty());
}

TEST(ListEditorLogic, PutAddsOrReplacesAndFindFirstNamesTheEntry)
{
    auto logic = MakeLogic(true);
    EXPECT_EQ(logic.At(1), (Entry{"b", 2}));
    EXPECT_FALSE(logic.At(3).has_value());
    EXPECT_FALSE(logic.At(std::nullopt).has_value());
    // Put with no index adds and returns where the entry landed: d goes to 3, and a second a is
    // refused with nullopt.
    EXPECT_EQ(logic.Put(std::nullopt, {"d", 4}), std::optional<std::size_t>(3));
    EXPECT_FALSE(logic.Put(std::nullopt, {"a", 9}).has_value());
    // At index 0, a→a9 keeps its own key and moves to the end, giving b, c, d, a. Index 0 is then
    // b, and turning it into c clashes with the existing c.
    EXPECT_EQ(logic.Put(0, {"a", 9}), std::optional<std::size_t>(3)); // moved to the end
    EXPECT_FALSE(logic.Put(0, {"c", 9}).has_value());
    EXPECT_EQ(Keys(logic.Records()), (std::vector<QString>{"b", "c", "d", "a"}));
    // Builds a predicate matching one value, for FindFirst and ReplaceFirst.
    const auto valued = [](int value) { return [value](const Entry& entry) { return entry.value == value; }; };
    EXPECT_EQ(logic.FindFirst(valued(4)), std::optional<std::size_t>(2));
    // No entry has value 1 any more, since a was replaced by a with value 9.
    EXPECT_FALSE(logic.FindFirst(valued(1)).has_value());
    // ReplaceFirst finds c by its value 3, puts x in its place and moves it to the end; a second
    // call finds no value 3 and gives NoSuchEntry.
    EXPECT_EQ(logic.ReplaceFirst(valued(3), {"x", 5}), ListEditResult::Done);
    EXPECT_EQ(logic.ReplaceFirst(valued(3), {"y", 5}), ListEditResult::NoSuchEntry);
    EXPECT_EQ(Keys(logic.Records()), (std::vector<QString>{"b", "d", "a", "x"}));
}

TEST(TagInput, TakesOneToFourHexadecimalDigitsAndNothingElse)
{
    struct Case {
        const char* text;
        std::optional<Uint16> value;
    };
    // Exactly one to four hexadecimal digits of either case pass. Surrounding spaces, a 0x prefix,
    // a sign, five digits and full-width digits are all refused.
    const Case cases[] = {
        {"0010", 0x0010}, {"1", 0x0001}, {"ffff", 0xffff}, {"FfFf", 0xffff}, {"7fe0", 0x7fe0},
        {"001O", std::nullopt}, // a letter O typed for a zero
        {"", std::nullopt},      {"12345", std::nullopt}, {" 10", std::nullopt}, {"10 ", std::nullopt},
        {"0x10", std::nullopt},  {"g", std::nullopt},     {"-1", std::nullopt},  {"１２", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseTagPartStrict(QString::fromUtf8(c.text)), c.value);
    }
    // Each half parses on its own, yet the pair ffff, ffff is refused as a tag.
    EXPECT_FALSE(ParseUserTag("ffff", "ffff").has_value());
    EXPECT_EQ(ParseUserTag("ffff", "0010"), DcmTagKey(0xffff, 0x0010));
    EXPECT_EQ(ParseUserTag("9", "10"), DcmTagKey(0x0009, 0x0010));
    // One bad half refuses the whole tag.
    EXPECT_FALSE(ParseUserTag("0010", "001O").has_value());
    // Tag parts are written back padded to four hexadecimal digits.
    EXPECT_EQ(TagPartText(0x9), "0009");
}

namespace {

// An editor with Add, Remove and Reset over three entries whose sorted rows differ from their
// entry order, so each test can tell a row from an entry.
class ListEditorWidget : public testing::Test {
protected:
    void SetUp() override
    {
        editor = std::make_unique<CListEditor>(&language, CListEditor::Add | CListEditor::Remove | CListEditor::Reset);
        // Fatal makes any breach of the model rules fail the test at once. Declared after editor,
        // the tester is destroyed first, while the model it watches still exists.
        tester = std::make_unique<QAbstractItemModelTester>(editor->List()->GetModel(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        editor->SetResetQuestionKey("page4_stations_confirmreset");
        // Sorted by the Name column, and "Beta" falls between "alpha" and "gamma", so the order
        // ignores letter case.
        editor->SetColumns({{"Name", 100}, {"Flag", 60, ListEditorColumn::Kind::Check}}, 0);
        // Entries 0, 1, 2 show sorted as "alpha" (1), "Beta" (2), "gamma" (0).
        editor->SetRows({{{"gamma"}, {{}, true}}, {{"alpha"}, {}}, {{"Beta"}, {}}});
        editor->resize(400, 300);
        editor->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(editor.get()));
    }

    // row counts shown rows, not entries; the click lands in the middle of the row's first cell,
    // in viewport coordinates.
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = {})
    {
        CSortedXListCtrl* list = editor->List();
        const QRect rect = list->visualRect(list->GetModel()->index(row, 0));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers, rect.center());
    }

    // Declared before editor, so it outlives the editor, which is handed its address.
    CTarnwickLanguage language;
    std::unique_ptr<CListEditor> editor;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

} // namespace

TEST_F(ListEditorWidget, RowsAreSortedAndCommandsNameEntriesNotRows)
{
    CSortedXListCtrl* list = editor->List();
    // Rows come sorted: row 0 is alpha, although it is entry 1.
    EXPECT_EQ(list->GetItemText(0, 0), "alpha");
    EXPECT_EQ(list->GetItemText(2, 0), "gamma");
    EXPECT_EQ(list->GetCheckbox(2, 1), 2);

    QSignalSpy edit(editor.get(), &CListEditor::editRequested);
    QSignalSpy remove(editor.get(), &CListEditor::removeRequested);
    // Row 2 is gamma, entry 0: the selection and F2 both name the entry, not the row.
    ClickRow(2);
    EXPECT_EQ(editor->SelectedEntries(), std::vector<std::size_t>{0});
    QTest::keyClick(list, Qt::Key_F2);
    ASSERT_EQ(edit.size(), 1);
    EXPECT_EQ(edit[0][0].value<std::size_t>(), 0u);

    // Keyboard: up one row selects "Beta" (entry 2); a double click edits the clicked row.
    QTest::keyClick(list, Qt::Key_Up);
    EXPECT_EQ(editor->SelectedEntries(), std::vector<std::size_t>{2});
    const QRect first = list->visualRect(list->GetModel()->index(0, 0));
    // A real double click: a click, then the second press that the system reports as double.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, first.center());
    // Row 0 is alpha, entry 1, so the second edit request names 1.
    ASSERT_EQ(edit.size(), 2);
    EXPECT_EQ(edit[1][0].value<std::size_t>(), 1u);

    // Two rows selected: Delete removes both, F2 edits none.
    ClickRow(2, Qt::ControlModifier);
    // Control-click on row 2 adds gamma to the selected alpha; the entries come back ascending as
    // {0, 1}.
    EXPECT_EQ(editor->SelectedEntries(), (std::vector<std::size_t>{0, 1}));
    QTest::keyClick(list, Qt::Key_F2);
    // F2 with two entries selected asks for nothing, so the count stays at two.
    EXPECT_EQ(edit.size(), 2);
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(remove.size(), 1);
    EXPECT_EQ(remove[0][0].value<std::vector<std::size_t>>(), (std::vector<std::size_t>{0, 1}));
}

TEST_F(ListEditorWidget, AStaleSelectionMarkIsNoSelection)
{
    CSortedXListCtrl* list = editor->List();
    QSignalSpy edit(editor.get(), &CListEditor::editRequested);
    QSignalSpy remove(editor.get(), &CListEditor::removeRequested);
    ClickRow(1);
    ClickRow(1, Qt::ControlModifier); // deselects; the current row stays marked
    ASSERT_TRUE(list->currentIndex().isValid());
    // A current index without a selection counts as nothing selected, so Remove is disabled and
    // neither F2 nor Delete sends a request.
    EXPECT_TRUE(editor->SelectedEntries().empty());
    EXPECT_FALSE(editor->ButtonWidget(CListEditor::Remove)->isEnabled());
    QTest::keyClick(list, Qt::Key_F2);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(edit.size(), 0);
    EXPECT_EQ(remove.size(), 0);
}

TEST_F(ListEditorWidget, ResetAsksFirst)
{
    QSignalSpy reset(editor.get(), &CListEditor::resetRequested);
    {
        // Scoped so this No answerer is gone before the Yes answerer below is set up.
        optionstest::MessageBoxAnswers answers(QMessageBox::No);
        QTest::mouseClick(editor->ButtonWidget(CListEditor::Reset), Qt::LeftButton);
        // The question is asked exactly once, with the text of the key set in SetUp and a question
        // icon.
        ASSERT_EQ(answers.texts.size(), 1u);
        EXPECT_EQ(answers.texts[0], language.GetText("page4_stations_confirmreset"));
        EXPECT_EQ(answers.icons[0], QMessageBox::Question);
    }
    // Answered No, nothing is requested.
    EXPECT_EQ(reset.size(), 0);
    optionstest::MessageBoxAnswers answers(QMessageBox::Yes);
    QTest::mouseClick(editor->ButtonWidget(CListEditor::Reset), Qt::LeftButton);
    EXPECT_EQ(reset.size(), 1);
}

TEST_F(ListEditorWidget, TextsFromDataArePlainText)
{
    // A text that looks like markup must reach both the control and the model's display role
    // unchanged.
    editor->SetRows({{{"<img src=/nonexistent/fifo>"}, {}}});
    EXPECT_EQ(editor->List()->GetItemText(0, 0), "<img src=/nonexistent/fifo>");
    EXPECT_EQ(editor->List()->GetModel()->data(editor->List()->GetModel()->index(0, 0), Qt::DisplayRole).toString(),
              "<img src=/nonexistent/fifo>");
}

TEST(ListEditorOrdered, UpAndDownMoveTheSelectedEntryOnly)
{
    CTarnwickLanguage language;
    CListEditor editor(&language, CListEditor::Add | CListEditor::Remove | CListEditor::Up | CListEditor::Down);
    editor.SetColumns({{"Name", 100}}, -1);
    // -1 as sort column keeps the rows in the entries' order, and entry 0 is selected from the
    // start.
    editor.SetRows({{{"first"}}, {{"second"}}, {{"third"}}}, {0});
    EXPECT_EQ(editor.List()->GetItemText(2, 0), "third"); // the entries' own order
    QToolButton* up = editor.ButtonWidget(CListEditor::Up);
    QToolButton* down = editor.ButtonWidget(CListEditor::Down);
    // With the first entry selected there is nowhere up to go, so only Down is enabled.
    EXPECT_FALSE(up->isEnabled());
    EXPECT_TRUE(down->isEnabled());
    QSignalSpy move(&editor, &CListEditor::moveRequested);
    QTest::mouseClick(down, Qt::LeftButton);
    ASSERT_EQ(move.size(), 1);
    EXPECT_EQ(move[0][0].value<std::size_t>(), 0u);
    // moveRequested carries the entry and a step of +1 for Down.
    EXPECT_EQ(move[0][1].toInt(), 1);
    editor.SelectEntries({2});
    EXPECT_TRUE(up->isEnabled());
    EXPECT_FALSE(down->isEnabled());
    // Two selected entries disable both buttons, since Up and Down move a single entry.
    editor.SelectEntries({0, 1});
    EXPECT_FALSE(up->isEnabled());
    EXPECT_FALSE(down->isEnabled());
}

namespace {

// Entries 0, 1, 2 sorted as "alpha" (1), "Beta" (2), "gamma" (0); a box the user ticks, a
// read-only one, and no box for "Beta".
class ListEditorBoxes : public testing::Test {
protected:
    // Column indices in the order SetColumns gets them: Name 0, Tick 1, Shown 2.
    enum { Name, Tick, Shown };

    void SetUp() override
    {
        // Tick is the column a user toggles and Shown is a read-only check column, as the test
        // below bears out.
        editor.SetColumns({{"Name", 100},
                           {"Tick", 60, ListEditorColumn::Kind::Toggle},
                           {"Shown", 60, ListEditorColumn::Kind::Check}},
                          Name);
        // A cell with noBox shows no check box, which GetCheckbox reports as 0.
        ListEditorCell noBox;
        noBox.noBox = true;
        // gamma has both boxes ticked, alpha's Tick box is unticked, and Beta has none. The sorted
        // rows are alpha 0, Beta 1, gamma 2.
        editor.SetRows({{{"gamma"}, {{}, true}, {{}, true}}, {{"alpha"}, {}, {}}, {{"Beta"}, noBox, noBox}});
        editor.resize(400, 300);
        editor.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    }

    CTarnwickLanguage language;
    // Initialized after language, whose address it is given.
    CListEditor editor{&language, CListEditor::Add | CListEditor::Remove};
};

} // namespace

TEST_F(ListEditorBoxes, ATickByMouseOrSpaceNamesTheEntryAndReadOnlyBoxesStay)
{
    CSortedXListCtrl* list = editor.List();
    EXPECT_EQ(list->GetCheckbox(1, Tick), 0); // "Beta" has no box
    QSignalSpy toggled(&editor, &CListEditor::checkToggled);
    // Told after the click has been handled, with the entry and the box's new state.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->CheckboxRect(2, Tick).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggled.size() == 1; }));
    EXPECT_EQ(toggled[0][0].value<std::size_t>(), 0u);
    EXPECT_EQ(toggled[0][1].toInt(), static_cast<int>(Tick));
    EXPECT_FALSE(toggled[0][2].toBool());

    list->setFocus();
    list->setCurrentIndex(list->model()->index(0, Tick));
    // Space on row 0's Tick cell toggles alpha, entry 1, on; the signal says true and the box then
    // reads 2.
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return toggled.size() == 2; }));
    EXPECT_EQ(toggled[1][0].value<std::size_t>(), 1u);
    EXPECT_TRUE(toggled[1][2].toBool());
    EXPECT_EQ(list->GetCheckbox(0, Tick), 2);

    // Neither a read-only box, nor a cell without one, nor a text cell takes the space bar.
    for (int row = 0; row < 3; ++row)
        for (int column : {static_cast<int>(Name), static_cast<int>(Shown)}) {
            list->setCurrentIndex(list->model()->index(row, column));
            QTest::keyClick(list, Qt::Key_Space);
        }
    list->setCurrentIndex(list->model()->index(1, Tick));
    // Beta's Tick cell has no box, so this space does nothing either.
    QTest::keyClick(list, Qt::Key_Space);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->CheckboxRect(2, Shown).center());
    // Lets any late toggle arrive before the count is checked, so a stray signal would show up
    // here.
    QCoreApplication::processEvents();
    EXPECT_EQ(toggled.size(), 2);
    // The mouse click on a read-only box leaves it ticked.
    EXPECT_EQ(list->GetCheckbox(2, Shown), 2);
    EXPECT_EQ(list->GetCheckbox(1, Tick), 0);
}

TEST_F(ListEditorBoxes, TheRemoveRuleGuardsButtonAndKey)
{
    CSortedXListCtrl* list = editor.List();
    QAbstractButton* remove = editor.ButtonWidget(CListEditor::Remove);
    // Removal is allowed only for exactly one selected entry other than entry 0.
    editor.SetRemoveRule([](const std::vector<std::size_t>& entries) {
        return entries.size() == 1 && entries.front() != 0;
    });
    QSignalSpy removed(&editor, &CListEditor::removeRequested);
    list->setFocus();
    // {0} fails the rule by its entry and {1, 2} by its size. The button is disabled, and neither
    // Delete nor RequestRemove gets past the rule.
    for (const std::vector<std::size_t>& selection : std::vector<std::vector<std::size_t>>{{0}, {1, 2}}) {
        editor.SelectEntries(selection);
        EXPECT_FALSE(remove->isEnabled());
        QTest::keyClick(list, Qt::Key_Delete);
        editor.RequestRemove();
    }
    EXPECT_EQ(removed.size(), 0);
    // {2} passes, so the button is enabled and Delete sends the entry.
    editor.SelectEntries({2});
    EXPECT_TRUE(remove->isEnabled());
    QTest::keyClick(list, Qt::Key_Delete);
    ASSERT_EQ(removed.size(), 1);
    EXPECT_EQ(removed[0][0].value<std::vector<std::size_t>>(), std::vector<std::size_t>{2});
}

TEST(ListEditorOrder, AFillKeepsTheEntriesOrderAndAHeadingClickSortsUntilTheNext)
{
    CTarnwickLanguage language;
    CListEditor editor(&language, 0);
    editor.SetColumns({{"Name", 100}, {"Value", 100}}, 0, false);
    const std::vector<ListEditorRow> rows{{{"c"}, {"1"}}, {{"a"}, {"3"}}, {{"b"}, {"2"}}};
    // c, a, b are entries 0, 1, 2 with values 1, 3, 2; the fill shows them in that order, not
    // sorted.
    editor.SetRows(rows);
    editor.resize(300, 200);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    EXPECT_EQ(editor.EntriesInRowOrder(), (std::vector<std::size_t>{0, 1, 2}));
    QHeaderView* header = editor.List()->horizontalHeader();
    // Clicks the middle of a column's heading, in header viewport coordinates.
    const auto clickHeading = [header](int column) {
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + header->sectionSize(column) / 2,
                                 header->height() / 2));
    };
    clickHeading(1);
    // Sorted by Value 1, 2, 3: entries 0, 2, 1.
    EXPECT_EQ(editor.EntriesInRowOrder(), (std::vector<std::size_t>{0, 2, 1}));
    clickHeading(0);
    // Sorted by Name a, b, c: entries 1, 2, 0.
    EXPECT_EQ(editor.EntriesInRowOrder(), (std::vector<std::size_t>{1, 2, 0}));
    editor.SetRows(rows, {2});
    // A new fill drops the heading sort and its indicator and selects the entry given, here 2.
    EXPECT_EQ(editor.EntriesInRowOrder(), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_FALSE(header->isSortIndicatorShown());
    EXPECT_EQ(editor.SelectedEntries(), std::vector<std::size_t>{2});
}

TEST(ListEditorTexts, EveryButtonIsNamedFromTheLanguage)
{
    CTarnwickLanguage language;
    CListEditor editor(&language, CListEditor::Add | CListEditor::Remove | CListEditor::Reset | CListEditor::Up
                                      | CListEditor::Down);
    const std::pair<CListEditor::Button, const char*> buttons[] = {{CListEditor::Add, "add_btn"},
                                                                   {CListEditor::Remove, "remove_btn"},
                                                                   {CListEditor::Reset, "reset_btn"},
                                                                   {CListEditor::Up, "up_btn"},
                                                                   {CListEditor::Down, "down_btn"}};
    for (const auto& [button, key] : buttons) {
        SCOPED_TRACE(key);
        // Each key must give a text other than "unknown*", and that text must be the button's
        // accessible name; the tool tip only has to be set.
        const QString text = language.GetText(QString::fromLatin1(key));
        EXPECT_NE(text, QStringLiteral("unknown*"));
        EXPECT_EQ(editor.ButtonWidget(button)->accessibleName(), text);
        EXPECT_FALSE(editor.ButtonWidget(button)->toolTip().isEmpty());
    }
}
