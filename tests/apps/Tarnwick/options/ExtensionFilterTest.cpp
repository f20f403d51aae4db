// The extension filter dialogs: what OK accepts, what the list commands do, on the real widgets.
#include "OptionDialogTestSupport.h"

#include "options/ExtensionFilterDlg.h"
#include "options/ExtensionFilterListDlg.h"
#include "options/ExtensionFilterLogic.h"

#include "Language/TarnwickLanguage.h"

#include <QHeaderView>
#include <QLineEdit>
#include <QTableWidget>

using namespace tarnwick::app;
using namespace optiontest;

namespace {

CExtensionFilterList Three()
{
    CExtensionFilterList list;
    list.RemoveAll();
    list.Add({QStringLiteral(".exe"), QStringLiteral("Programs")});
    list.Add({QStringLiteral(".txt"), QStringLiteral("Anything")});
    list.Add({QStringLiteral(".bat"), QStringLiteral("Batch")});
    return list;
}

QStringList Extensions(const CExtensionFilterList& list)
{
    QStringList result;
    for (const CExtensionFilter& filter : list.GetFilters())
        result.append(filter.extension);
    return result;
}

int RowOf(QTableWidget* table, const QString& extension)
{
    for (int row = 0; row < table->rowCount(); ++row)
        if (table->item(row, 0)->text() == extension)
            return row;
    return -1;
}

} // namespace

TEST(ExtensionFilterLogicTest, OkRules)
{
    struct Case {
        const char* extension;
        std::optional<QString> former;
        ExtensionFilterVerdict verdict;
    };
    const Case cases[] = {
        {".EXE", std::nullopt, ExtensionFilterVerdict::Duplicate},
        {".exe", std::nullopt, ExtensionFilterVerdict::Duplicate},
        {".EXE", QStringLiteral(".exe"), ExtensionFilterVerdict::Accepted}, // its own, in another case
        {".txt", QStringLiteral(".exe"), ExtensionFilterVerdict::Duplicate},
        {"dcm", std::nullopt, ExtensionFilterVerdict::Accepted}, // stored as typed, no dot added
        {"", std::nullopt, ExtensionFilterVerdict::Incomplete},
    };
    const CExtensionFilterList list = Three();
    for (const Case& c : cases)
        EXPECT_EQ(CheckExtensionFilter(list, {QString::fromLatin1(c.extension), QString()}, c.former), c.verdict)
            << c.extension;
}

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
    EXPECT_FALSE(ok->isEnabled());
    auto* extension = dialog.findChild<QLineEdit*>(QStringLiteral("extensionEdit"));
    QTest::keyClicks(extension, QStringLiteral(".EXE"));
    EXPECT_TRUE(ok->isEnabled());
    QTest::keyClick(extension, Qt::Key_Return);
    ASSERT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(boxes.texts[0], language.GetText(QStringLiteral("page2_extensiondlg_errorexists")));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), 0);
    QTest::keyClick(extension, Qt::Key_Backspace);
    QTest::keyClicks(extension, QStringLiteral("Z"));
    QTest::keyClick(extension, Qt::Key_Return);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Record().extension, QStringLiteral(".EXZ"));
}

TEST(ExtensionFilterListDlgTest, RemoveTakesEverySelectedRowAndOnlyThose)
{
    CTarnwickLanguage language;
    CExtensionFilterList list = Three();
    list.Add({QStringLiteral(".ini"), QStringLiteral("Settings")});
    CExtensionFilterListDlg dialog(&language, list);
    Open(dialog);
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("list"));
    QPushButton* remove = Button(dialog, "removeButton");
    EXPECT_FALSE(remove->isEnabled());
    // Sorted by extension: .bat .exe .ini .txt. Three rows by Ctrl-click, then Remove.
    const auto click = [table](int row, Qt::KeyboardModifiers modifiers) {
        const QRect cell = table->visualRect(table->model()->index(row, 1));
        QTest::mouseClick(table->viewport(), Qt::LeftButton, modifiers, cell.center());
    };
    click(RowOf(table, ".bat"), {});
    click(RowOf(table, ".ini"), Qt::ControlModifier);
    click(RowOf(table, ".txt"), Qt::ControlModifier);
    ASSERT_TRUE(remove->isEnabled());
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_EQ(Extensions(dialog.Record()), (QStringList{".exe"}));
    EXPECT_FALSE(remove->isEnabled());
}

TEST(ExtensionFilterListDlgTest, DeleteActsOnTheRowTheKeyboardMovedTo)
{
    CTarnwickLanguage language;
    CExtensionFilterListDlg dialog(&language, Three());
    Open(dialog);
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("list"));
    table->setFocus();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(0, 0)).center());
    ASSERT_EQ(table->item(0, 0)->text(), QStringLiteral(".bat"));
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_Delete);
    EXPECT_EQ(Extensions(dialog.Record()), (QStringList{".txt", ".bat"}));
}

TEST(ExtensionFilterListDlgTest, EditByKeyboardAddResetAndTheShownOrderOnOk)
{
    CTarnwickLanguage language;
    MessageBoxes boxes(QMessageBox::No);
    CExtensionFilterListDlg dialog(&language, Three());
    Open(dialog);
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("list"));

    // Return on the selected row edits it; the edited entry goes to the end of the list.
    table->setFocus();
    table->selectRow(RowOf(table, ".exe"));
    QTest::keyClick(table, Qt::Key_Return);
    auto* entry = OpenedDialog<CExtensionFilterDlg>(dialog);
    ASSERT_NE(entry, nullptr);
    auto* extension = entry->findChild<QLineEdit*>(QStringLiteral("extensionEdit"));
    EXPECT_EQ(extension->text(), QStringLiteral(".exe"));
    extension->selectAll();
    QTest::keyClicks(extension, QStringLiteral(".EXE"));
    QTest::keyClick(extension, Qt::Key_Return);
    EXPECT_EQ(Extensions(dialog.Record()), (QStringList{".txt", ".bat", ".EXE"}));

    QTest::mouseClick(Button(dialog, "addButton"), Qt::LeftButton);
    entry = OpenedDialog<CExtensionFilterDlg>(dialog);
    ASSERT_NE(entry, nullptr);
    QTest::keyClicks(entry->findChild<QLineEdit*>(QStringLiteral("extensionEdit")), QStringLiteral("zip"));
    QTest::mouseClick(Button(*entry, "okButton"), Qt::LeftButton);
    EXPECT_EQ(table->rowCount(), 4);

    // Reset asks first; No keeps the list.
    QTest::mouseClick(Button(dialog, "resetButton"), Qt::LeftButton);
    EXPECT_EQ(boxes.texts.size(), 1u);
    EXPECT_EQ(table->rowCount(), 4);

    // Sorted by description, OK stores that order.
    table->sortByColumn(1, Qt::AscendingOrder);
    QTest::mouseClick(Button(dialog, "okButton"), Qt::LeftButton);
    EXPECT_EQ(Extensions(dialog.Record()), (QStringList{"zip", ".txt", ".bat", ".EXE"}));

    boxes.Answer(QMessageBox::Yes);
    CExtensionFilterListDlg reset(&language, Three());
    Open(reset);
    QTest::mouseClick(Button(reset, "resetButton"), Qt::LeftButton);
    EXPECT_EQ(reset.Record().GetSize(), CExtensionFilterList().GetSize());
}
