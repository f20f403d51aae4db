// The extension filter dialogs: what OK accepts, what the list commands do, on the real widgets.
#include "OptionDialogTestSupport.h"

#include "options/ExtensionFilterDlg.h"
#include "options/ExtensionFilterListDlg.h"
#include "options/ExtensionFilterLogic.h"
#include "options/ListEditor.h"

#include "Controls/CSortedXListCtrl.h"
#include "Language/TarnwickLanguage.h"

#include <QHeaderView>
#include <QLineEdit>

using namespace tarnwick::app;
using namespace optiontest;

namespace {

// Three builds the shared fixture. RemoveAll empties whatever the constructor put in, so the list
// holds exactly .exe, .txt and .bat in this insertion order. The order checks further down rely on
// that order.
CExtensionFilterList Three()
{
    CExtensionFilterList list;
    list.RemoveAll();
    list.Add({QStringLiteral(".exe"), QStringLiteral("Programs")});
    list.Add({QStringLiteral(".txt"), QStringLiteral("Anything")});
    list.Add({QStringLiteral(".bat"), QStringLiteral("Batch")});
    return list;
}

// Flattens the list to its extensions in stored order, so that a whole order can be compared as
// one QStringList.
QStringList Extensions(const CExtensionFilterList& list)
{
    QStringList result;
    for (const CExtensionFilter& filter : list.GetFilters())
        result.append(filter.extension);
    return result;
}

// The control is sorted, so a row number does not follow the stored order; tests look up the row
// that shows the extension in the EXTENSION column.
int RowOf(CXListCtrl* list, const char* extension)
{
    return RowWithText(list, CExtensionFilterListDlg::EXTENSION, QString::fromLatin1(extension));
}

} // namespace

TEST(ExtensionFilterLogicTest, OkRules)
{
    struct Case {
        const char* extension;
        std::optional<QString> former;
        ExtensionFilterVerdict verdict;
    };
    // Duplicates are found without regard to case: ".EXE" clashes with ".exe". A former value lets
    // an entry keep its own extension, even in another case, but it still clashes with any other
    // entry (".txt" while editing ".exe"). White space anywhere, even a lone tab, wins over the
    // duplicate and empty checks: ".EXE " with former ".exe" is WhiteSpace, and " " is WhiteSpace
    // rather than Incomplete. Every case passes an empty description, so the description is never
    // required.
    const Case cases[] = {
        {".EXE", std::nullopt, ExtensionFilterVerdict::Duplicate},
        {".exe", std::nullopt, ExtensionFilterVerdict::Duplicate},
        {".EXE", QStringLiteral(".exe"), ExtensionFilterVerdict::Accepted}, // its own, in another case
        {".txt", QStringLiteral(".exe"), ExtensionFilterVerdict::Duplicate},
        {"dcm", std::nullopt, ExtensionFilterVerdict::Accepted}, // stored as typed, no dot added
        {"", std::nullopt, ExtensionFilterVerdict::Incomplete},
        {".css X", std::nullopt, ExtensionFilterVerdict::WhiteSpace},
        {" .css", std::nullopt, ExtensionFilterVerdict::WhiteSpace},
        {".css ", std::nullopt, ExtensionFilterVerdict::WhiteSpace},
        {".c\tss", std::nullopt, ExtensionFilterVerdict::WhiteSpace},
        {".EXE ", QStringLiteral(".exe"), ExtensionFilterVerdict::WhiteSpace},
        {" ", std::nullopt, ExtensionFilterVerdict::WhiteSpace},
    };
    const CExtensionFilterList list = Three();
    // The extension is streamed into the failure message so a failing row of the table can be told
    // apart.
    for (const Case& c : cases)
        EXPECT_EQ(CheckExtensionFilter(list, {QString::fromLatin1(c.extension), QString()}, c.former), c.verdict)
            << c.extension;
}

// An accepted edit drops the old entry and appends the new one, so .exe→.EXE leaves .txt, .bat,
// .EXE. Editing .txt to ".BAT" clashes with .bat, and a former value that is not in the list is
// refused; neither changes the order. RemoveExtensionFilters returns the count it actually
// removed, so ".gone" adds nothing to the 1.
TEST(ExtensionFilterLogicTest, EditMovesToTheEndAndARefusedEditChangesNothing)
{
    CExtensionFilterList list = Three();
    EXPECT_TRUE(EditExtensionFilter(list, QStringLiteral(".exe"), {QStringLiteral(".EXE"), QStringLiteral("P")}));
    EXPECT_EQ(Extensions(list), (QStringList{".txt", ".bat", ".EXE"}));
    EXPECT_FALSE(EditExtensionFilter(list, QStringLiteral(".txt"), {QStringLiteral(".BAT"), QString()}));
    EXPECT_FALSE(EditExtensionFilter(list, QStringLiteral(".gone"), {QStringLiteral(".new"), QString()}));
    EXPECT_EQ(Extensions(list), (QStringList{".txt", ".bat", ".EXE"}));
    EXPECT_EQ(RemoveExtensionFilters(list, {QStringLiteral(".txt"), QStringLiteral(".gone")}), 1);
    EXPECT_EQ(Extensions(list), (QStringList{".bat", ".EXE"}));
}

TEST(ExtensionFilterDlgTest, OkFollowsTheExtensionAndADuplicateKeepsTheDialogOpen)
{
    CTarnwickLanguage language;
    MessageBoxes boxes;
    CExtensionFilterDlg dialog(&language, Three(), std::nullopt);
    Open(dialog);
    QPushButton* ok = Button(dialog, "okButton");
    // OK starts disabled while the extension is empty and turns on as soon as text is typed.
    EXPECT_FALSE(ok->isEnabled());
    auto* extension = dialog.findChild<QLineEdit*>(QStringLiteral("extensionEdit"));
    QTest::keyClicks(extension, QStringLiteral(".EXE"));
    EXPECT_TRUE(ok->isEnabled());
    // Return in the line edit triggers OK. The duplicate produces exactly one message box, and the
    // dialog stays open with result 0.
    QTest::keyClick(extension, Qt::Key_Return);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], language.GetText(QStringLiteral("page2_extensiondlg_errorexists")));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    // Backspace trims ".EXE" to ".EX", and "Z" then makes ".EXZ", which no fixture entry matches.
    QTest::keyClick(extension, Qt::Key_Backspace);
    QTest::keyClicks(extension, QStringLiteral("Z"));
    QTest::keyClick(extension, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Record().extension, QStringLiteral(".EXZ"));
}

// An extension holding white space (".css X", a no-break space) is refused with a message as
// a duplicate is; the dialog stays open with the text as typed.
TEST(ExtensionFilterDlgTest, AnExtensionWithASpaceInsideIsRefusedWithAMessage)
{
    CTarnwickLanguage language;
    MessageBoxes boxes;
    CExtensionFilterDlg dialog(&language, Three(), std::nullopt);
    Open(dialog);
    auto* extension = dialog.findChild<QLineEdit*>(QStringLiteral("extensionEdit"));
    // The no-break space (U+00A0) counts as white space just as a plain space does.
    for (const QString& typed : {QStringLiteral(".css X"), QStringLiteral(".css\u00A0X"), QStringLiteral(" .css")}) {
        SCOPED_TRACE(typed.toStdString());
        // selectAll makes the next keyClicks replace the text from the previous round instead of
        // appending to it.
        extension->selectAll();
        QTest::keyClicks(extension, typed);
        ASSERT_EQ(extension->text(), typed);
        QTest::mouseClick(Button(dialog, "okButton"), Qt::LeftButton);
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], language.GetText(QStringLiteral("page2_extensiondlg_errorspace")));
        EXPECT_NE(boxes.texts[0], language.GetText(QStringLiteral("page2_extensiondlg_errorexists")));
        // The recorded texts are cleared so that each round's check for exactly one box sees only
        // its own message.
        boxes.texts.clear();
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.result(), 0);
        EXPECT_EQ(extension->text(), typed);
    }
    extension->selectAll();
    QTest::keyClicks(extension, QStringLiteral(".css"));
    QTest::keyClick(extension, Qt::Key_Return);
    EXPECT_TRUE(boxes.texts.empty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Record().extension, QStringLiteral(".css"));
}

// A fourth entry, .ini, makes it possible to select rows that are not adjacent. Remove is disabled
// while nothing is selected.
TEST(ExtensionFilterListDlgTest, RemoveTakesEverySelectedRowAndOnlyThose)
{
    CTarnwickLanguage language;
    CExtensionFilterList filters = Three();
    filters.Add({QStringLiteral(".ini"), QStringLiteral("Settings")});
    CExtensionFilterListDlg dialog(&language, filters);
    Open(dialog);
    CSortedXListCtrl* list = dialog.Editor()->List();
    QAbstractButton* remove = ListButton(dialog, "removeButton");
    EXPECT_FALSE(remove->isEnabled());
    // Sorted by extension: .bat .exe .ini .txt. Three rows by Ctrl-click, then Remove.
    ClickCell(list, RowOf(list, ".bat"), 1);
    // Ctrl adds the row to the selection instead of replacing it.
    ClickCell(list, RowOf(list, ".ini"), 1, Qt::ControlModifier);
    ClickCell(list, RowOf(list, ".txt"), 1, Qt::ControlModifier);
    ASSERT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(Extensions(dialog.Record()), (QStringList{".exe"}));
    // Removing the rows empties the selection, so Remove turns off again.
    EXPECT_FALSE(remove->isEnabled());
}

TEST(ExtensionFilterListDlgTest, DeleteActsOnTheRowTheKeyboardMovedTo)
{
    CTarnwickLanguage language;
    CExtensionFilterListDlg dialog(&language, Three());
    Open(dialog);
    CSortedXListCtrl* list = dialog.Editor()->List();
    list->setFocus();
    // In the sorted view row 0 is .bat, so Down moves to .exe. Delete removes that row, and the
    // record keeps its stored order, .txt then .bat.
    ClickCell(list, 0, 0);
    ASSERT_EQ(list->GetItemText(0, 0), QStringLiteral(".bat"));
    QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(Extensions(dialog.Record()), (QStringList{".txt", ".bat"}));
}

TEST(ExtensionFilterListDlgTest, EditByKeyboardAddResetAndTheShownOrderOnOk)
{
    CTarnwickLanguage language;
    // Every message box in this test is answered No until Answer changes that at the end.
    MessageBoxes boxes(QMessageBox::No);
    CExtensionFilterListDlg dialog(&language, Three());
    Open(dialog);
    CSortedXListCtrl* list = dialog.Editor()->List();

    // F2 on the selected row edits it; the edited entry goes to the end of the list.
    list->setFocus();
    list->selectRow(RowOf(list, ".exe"));
    QTest::keyClick(list, Qt::Key_F2);
    auto* entry = OpenedDialog<CExtensionFilterDlg>(dialog);
    ASSERT_NE(entry, nullptr);
    auto* extension = entry->findChild<QLineEdit*>(QStringLiteral("extensionEdit"));
    EXPECT_EQ(extension->text(), QStringLiteral(".exe"));
    extension->selectAll();
    QTest::keyClicks(extension, QStringLiteral(".EXE"));
    QTest::keyClick(extension, Qt::Key_Return);
    EXPECT_EQ(Extensions(dialog.Record()), (QStringList{".txt", ".bat", ".EXE"}));
    // The edited entry stays selected where its extension sorts.
    EXPECT_EQ(list->GetItemText(list->currentIndex().row(), 0), QStringLiteral(".EXE"));

    QTest::mouseClick(ListButton(dialog, "addButton"), Qt::LeftButton);
    entry = OpenedDialog<CExtensionFilterDlg>(dialog);
    ASSERT_NE(entry, nullptr);
    // "zip" is accepted without a dot and with an empty description.
    QTest::keyClicks(entry->findChild<QLineEdit*>(QStringLiteral("extensionEdit")), QStringLiteral("zip"));
    QTest::mouseClick(Button(*entry, "okButton"), Qt::LeftButton);
    EXPECT_EQ(list->GetItemCount(), 4);

    // Reset asks first; No keeps the list.
    QTest::mouseClick(ListButton(dialog, "resetButton"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(list->GetItemCount(), 4);

    // Sorted by description with a click on its heading, OK stores that order.
    ClickHeading(list, CExtensionFilterListDlg::DESCRIPTION);
    QTest::mouseClick(Button(dialog, "okButton"), Qt::LeftButton);
    EXPECT_EQ(Extensions(dialog.Record()), (QStringList{"zip", ".txt", ".bat", ".EXE"}));

    // With Yes answered, Reset on a fresh dialog replaces the list with one the size of a
    // default-constructed CExtensionFilterList.
    boxes.Answer(QMessageBox::Yes);
    CExtensionFilterListDlg reset(&language, Three());
    Open(reset);
    QTest::mouseClick(ListButton(reset, "resetButton"), Qt::LeftButton);
    EXPECT_EQ(reset.Record().GetSize(), CExtensionFilterList().GetSize());
}
