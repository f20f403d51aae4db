// The query layout dialog: what a tick does to the layout, asked first for dates and times.
#include "OptionDialogTestSupport.h"

#include "options/QueryLayoutDlg.h"
#include "options/QueryLayoutLogic.h"
#include "options/ListEditor.h"

#include "Controls/CSortedXListCtrl.h"
#include "Language/TarnwickLanguage.h"


using namespace tarnwick::app;
using namespace optiontest;

namespace {

// Keys shared by the tests below: the birth date applies without asking, the study date asks
// first, and the step start date sits under the step sequence, whose ticks it follows.
const DcmTagKey kBirthDate(0x0010, 0x0030);
const DcmTagKey kStudyDate(0x0008, 0x0020);
const DcmTagKey kStepSequence(0x0040, 0x0100);
const DcmTagKey kStepStartDate(0x0040, 0x0002);

} // namespace

TEST(QueryLayoutLogicTest, TicksFollowEachOther)
{
    DcmWorklistLayout layout;
    // Ticking apply on a key that is not sent yet also enables it, as the next two checks show.
    QueryLayoutSetApply(layout, kBirthDate, true);
    EXPECT_TRUE(layout.IsEnabled(kBirthDate));
    EXPECT_TRUE(layout.IsDefault(kBirthDate));
    // Unticking enabled also clears apply, so a layout never holds a key that is applied but not
    // sent.
    QueryLayoutSetEnabled(layout, kBirthDate, false);
    EXPECT_FALSE(layout.IsDefault(kBirthDate)); // a key that is not sent is not applied either

    QueryLayoutSetEnabled(layout, kStepSequence, true);
    QueryLayoutSetApply(layout, kStepStartDate, true);
    // Unticking apply on the sequence clears apply on the child but leaves the child enabled; only
    // the later untick of the sequence's enabled tick disables the child.
    QueryLayoutSetApply(layout, kStepSequence, false);
    EXPECT_FALSE(layout.IsDefault(kStepStartDate));
    EXPECT_TRUE(layout.IsEnabled(kStepStartDate));
    QueryLayoutSetEnabled(layout, kStepSequence, false);
    EXPECT_FALSE(layout.IsEnabled(kStepStartDate));

    // Only the study date asks for confirmation before apply; the birth date is applied at once,
    // as the dialog test below shows through its message box.
    EXPECT_TRUE(QueryLayoutApplyNeedsConfirmation(kStudyDate));
    EXPECT_FALSE(QueryLayoutApplyNeedsConfirmation(kBirthDate));
    // The comment text names the study key a worklist key is carried into, with that key's group
    // and element.
    EXPECT_EQ(QueryLayoutComment(kStepStartDate), QStringLiteral("-> StudyDate (0008,0020)"));
    EXPECT_EQ(QueryLayoutComment(DcmTagKey(0x0040, 0x0003)), QStringLiteral("-> StudyTime (0008,0030)"));
}

// The dialog is given a PACS layout with the birth date sent and applied, so the first untick has
// something to clear.
TEST(QueryLayoutDlgTest, CriticalKeysHaveNoEnabledTickAndDatesAskFirst)
{
    CTarnwickLanguage language;
    // Every message box in this test is answered No until Answer changes the reply; the texts
    // shown are collected in boxes.texts.
    MessageBoxes boxes(QMessageBox::No);
    DcmQueryLayout layout;
    layout.GetPacsLayout().SetEnabled(kBirthDate, true);
    layout.GetPacsLayout().SetDefault(kBirthDate, true);
    CQueryLayoutDlg dialog(&language, layout, CQueryLayoutDlg::PACS);
    Open(dialog);
    CSortedXListCtrl* list = dialog.Editor()->List();
    // The row in name holds a critical key: its enabled cell has no box at all (0), while its
    // apply cell has one.
    const int name = dialog.RowOf(DcmTagKey(0x0010, 0x0010));
    ASSERT_GE(name, 0);
    EXPECT_EQ(list->GetCheckbox(name, CQueryLayoutDlg::ENABLED), 0); // no box
    EXPECT_NE(list->GetCheckbox(name, CQueryLayoutDlg::APPLY), 0);

    // Unticking enabled clears apply and greys the row.
    ToggleWithSpace(list, dialog.RowOf(kBirthDate), CQueryLayoutDlg::ENABLED);
    // A tick reaches the record only after events are processed, so qWaitFor polls the event loop
    // until the change shows instead of checking at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.Record().GetPacsLayout().IsEnabled(kBirthDate); }));
    EXPECT_FALSE(dialog.Record().GetPacsLayout().IsDefault(kBirthDate));
    const int birth = dialog.RowOf(kBirthDate);
    // The apply box is still there but unticked (1); 0 would mean no box.
    EXPECT_EQ(list->GetCheckbox(birth, CQueryLayoutDlg::APPLY), 1);
    QColor text;
    QColor background;
    ASSERT_TRUE(list->GetItemColors(birth, CQueryLayoutDlg::TAG, text, background));
    // Grey text marks a row whose key is not sent.
    EXPECT_EQ(text, QColor(128, 128, 128));
    // The keyboard stays on the cell it ticked: Space again sends the key again.
    EXPECT_EQ(list->currentIndex().row(), birth);
    EXPECT_EQ(list->currentIndex().column(), static_cast<int>(CQueryLayoutDlg::ENABLED));
    QTest::keyClick(list, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Record().GetPacsLayout().IsEnabled(kBirthDate); }));

    // Apply on the study date asks; No leaves everything as it was.
    const bool studyDateEnabled = layout.GetPacsLayout().IsEnabled(kStudyDate);
    ToggleWithSpace(list, dialog.RowOf(kStudyDate), CQueryLayoutDlg::APPLY);
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.texts.size() == 1; }));
    EXPECT_EQ(boxes.texts[0], language.GetText(QStringLiteral("page4_querylayout_criticalattribute")));
    // Lets the events left by the No answer run, so the record is settled before it is checked.
    QCoreApplication::processEvents();
    EXPECT_FALSE(dialog.Record().GetPacsLayout().IsDefault(kStudyDate));
    EXPECT_EQ(dialog.Record().GetPacsLayout().IsEnabled(kStudyDate), studyDateEnabled);
    EXPECT_EQ(list->GetCheckbox(dialog.RowOf(kStudyDate), CQueryLayoutDlg::APPLY), 1);
    // Yes ticks apply and enabled; here with the mouse on the box.
    boxes.Answer(QMessageBox::Yes);
    // Clicks the centre of the apply box itself, so the mouse path is tested as well as the Space
    // key.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->CheckboxRect(dialog.RowOf(kStudyDate), CQueryLayoutDlg::APPLY).center());
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Record().GetPacsLayout().IsDefault(kStudyDate); }));
    EXPECT_TRUE(dialog.Record().GetPacsLayout().IsEnabled(kStudyDate));
    // The worklist layout is not touched in PACS mode.
    EXPECT_EQ(dialog.Record().GetWorklistLayout().GetEntries().size(), layout.GetWorklistLayout().GetEntries().size());
}

TEST(QueryLayoutDlgTest, WorklistCommentsAndTheLayoutOrderAfterATick)
{
    CTarnwickLanguage language;
    // A WORKLIST dialog over a default layout, so the rows and their order come from the default
    // worklist layout.
    CQueryLayoutDlg dialog(&language, DcmQueryLayout(), CQueryLayoutDlg::WORKLIST);
    Open(dialog);
    CSortedXListCtrl* list = dialog.Editor()->List();
    EXPECT_EQ(list->GetItemText(dialog.RowOf(kStepStartDate), CQueryLayoutDlg::COMMENT),
              QStringLiteral("-> StudyDate (0008,0020)"));
    // Before any sorting each row shows the layout entry of the same index: entry 0 in row 0,
    // entry 1 in row 1, and so on.
    const auto& entries = dialog.Record().GetWorklistLayout().GetEntries();
    for (size_t row = 0; row < entries.size(); ++row)
        EXPECT_EQ(dialog.RowOf(entries[row].tag), static_cast<int>(row));
    // A heading click sorts the rows by tag name...
    ClickHeading(list, CQueryLayoutDlg::TAG_NAME);
    // True once any one entry stands off its layout index, which proves the heading click changed
    // the order.
    bool moved = false;
    for (size_t row = 0; row < entries.size(); ++row)
        moved = moved || dialog.RowOf(entries[row].tag) != static_cast<int>(row);
    EXPECT_TRUE(moved);
    // ...until the next tick, which shows the layout order again.
    const bool applied = dialog.Record().GetWorklistLayout().IsDefault(kBirthDate);
    ToggleWithSpace(list, dialog.RowOf(kBirthDate), CQueryLayoutDlg::APPLY);
    // The tick leaves the entries in layout order again, which the loop below checks row by row.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.Record().GetWorklistLayout().IsDefault(kBirthDate) != applied; }));
    for (size_t row = 0; row < entries.size(); ++row)
        EXPECT_EQ(dialog.RowOf(entries[row].tag), static_cast<int>(row));
}
