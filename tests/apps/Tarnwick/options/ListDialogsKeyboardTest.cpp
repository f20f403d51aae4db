// Every list dialog of the options with the focus in a list, as a keyboard user works it: Enter
// (the main key and the keypad's) presses OK, Escape cancels, neither opens an entry (F2 does, as
// each dialog's own test shows). Where the list edits a cell in place, Enter while editing takes the value into
// the cell and leaves the dialog open, and Escape there drops the typing and leaves it open too.
#include "ListDialogFixtures.h"
#include "OptionsDialogTestSupport.h"

#include "options/AnonymProfileDlg.h"
#include "options/AnonymProfileListDlg.h"
#include "options/AttributeActionListDlg.h"
#include "options/ExtensionFilterListDlg.h"
#include "options/IgnoreImageListDlg.h"
#include "options/ListEditor.h"
#include "options/QueryLayoutDlg.h"
#include "options/RulesDlg.h"
#include "options/StationsDlg.h"

#include "wizard/AnonymAttributeModel.h"
#include "wizard/AnonymAttributeView.h"

#include "Controls/CSortedXListCtrl.h"
#include "Language/TarnwickLanguage.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QTest>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace tarnwick::app;
using namespace listfixtures;

namespace {

// A dialog with its lists, each reached as the user reaches it (a rule chosen before its
// conditions).
struct ListDialog {
    std::string name;
    std::function<std::unique_ptr<QDialog>(CTarnwickLanguage*)> make;
    // The lists of the dialog; focus puts the focus into list i with one row selected.
    int lists = 1;
    std::function<QAbstractItemView*(QDialog&, int list)> focus;
};

// Selects the first row of an editor's list with a click and leaves the focus there.
QAbstractItemView* FocusFirstRow(CListEditor* editor)
{
    CSortedXListCtrl* list = editor->List();
    const QRect first = list->visualRect(list->model()->index(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, first.center());
    list->setFocus();
    return list;
}

template <typename Dialog>
ListDialog Single(std::string name, std::function<std::unique_ptr<Dialog>(CTarnwickLanguage*)> make)
{
    return {std::move(name), [make](CTarnwickLanguage* l) { return std::unique_ptr<QDialog>(make(l)); }, 1,
            [](QDialog& dialog, int) { return FocusFirstRow(static_cast<Dialog&>(dialog).Editor()); }};
}

std::vector<ListDialog> ListDialogs()
{
    static const StationSettings stations = Stations();
    return {
        Single<CExtensionFilterListDlg>("extensionfilterlist",
                                        [](CTarnwickLanguage* l) { return std::make_unique<CExtensionFilterListDlg>(l, Extensions()); }),
        Single<CQueryLayoutDlg>("querylayout-pacs",
                                [](CTarnwickLanguage* l) { return std::make_unique<CQueryLayoutDlg>(l, DcmQueryLayout(), CQueryLayoutDlg::PACS); }),
        Single<CQueryLayoutDlg>("querylayout-worklist",
                                [](CTarnwickLanguage* l) {
                                    return std::make_unique<CQueryLayoutDlg>(l, DcmQueryLayout(), CQueryLayoutDlg::WORKLIST);
                                }),
        Single<CAttributeActionListDlg>("attributeactionlist",
                                        [](CTarnwickLanguage* l) { return std::make_unique<CAttributeActionListDlg>(l, Actions()); }),
        Single<CStationsDlg>("stations", [](CTarnwickLanguage* l) { return std::make_unique<CStationsDlg>(l, stations); }),
        Single<CAnonymProfileListDlg>("anonymprofilelist",
                                      [](CTarnwickLanguage* l) { return std::make_unique<CAnonymProfileListDlg>(l, Profiles()); }),
        {"ignoreimagelist",
         [](CTarnwickLanguage* l) {
             DcmIgnoreImageList filter = IgnoreFilter();
             filter.checkSopClasses = true;
             filter.checkAttributes = true;
             return std::make_unique<CIgnoreImageListDlg>(l, filter);
         },
         2,
         [](QDialog& dialog, int list) {
             auto& d = static_cast<CIgnoreImageListDlg&>(dialog);
             return FocusFirstRow(list == 0 ? d.SopClassEditor() : d.AttributeEditor());
         }},
        {"rules", [](CTarnwickLanguage* l) { return std::make_unique<CRulesDlg>(l, Rules(), &stations.stations); }, 2,
         [](QDialog& dialog, int list) {
             auto& d = static_cast<CRulesDlg&>(dialog);
             QAbstractItemView* rules = FocusFirstRow(d.RuleEditorWidget());
             return list == 0 ? rules : FocusFirstRow(d.ConditionEditorWidget());
         }},
        {"anonymprofile", [](CTarnwickLanguage* l) { return std::make_unique<CAnonymProfileDlg>(l, Profile("Teaching")); }, 1,
         [](QDialog& dialog, int) -> QAbstractItemView* {
             AnonymAttributeView* view = static_cast<CAnonymProfileDlg&>(dialog).View();
             view->setFocus();
             view->selectRow(0);
             return view;
         }},
    };
}

// Another dialog that is open now: an entry dialog the key opened.
QDialog* OtherOpenDialog(const QDialog* own)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog != nullptr && dialog != own && dialog->isVisible())
            return dialog;
    return nullptr;
}

class ListDialogsKeyboardTest : public ::testing::Test {
protected:
    std::unique_ptr<QDialog> Open(const ListDialog& item)
    {
        std::unique_ptr<QDialog> dialog = item.make(&language);
        dialog->show();
        dialog->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
        return dialog;
    }

    CTarnwickLanguage language;
    // A question would be a fault here: answered No, and counted.
    optionstest::MessageBoxAnswers boxes{QMessageBox::No};
};

} // namespace

TEST_F(ListDialogsKeyboardTest, EnterPressesOkAndEscapeCancelsWithTheFocusInTheList)
{
    const struct {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QDialog::DialogCode result;
    } keys[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier, QDialog::Accepted},
        {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier, QDialog::Accepted},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, QDialog::Rejected},
    };
    for (const ListDialog& item : ListDialogs()) {
        for (int list = 0; list < item.lists; ++list) {
            for (const auto& key : keys) {
                SCOPED_TRACE(item.name + " list " + std::to_string(list) + ", " + key.name);
                std::unique_ptr<QDialog> dialog = Open(item);
                QAbstractItemView* view = item.focus(*dialog, list);
                ASSERT_TRUE(view->hasFocus());
                ASSERT_EQ(view->selectionModel()->selectedRows().size(), 1);
                QTest::keyClick(view, key.key, key.modifiers);
                EXPECT_FALSE(dialog->isVisible());
                EXPECT_EQ(dialog->result(), key.result);
                QDialog* opened = OtherOpenDialog(dialog.get());
                EXPECT_EQ(opened, nullptr) << opened->objectName().toStdString();
            }
        }
    }
    EXPECT_TRUE(boxes.texts.empty());
}

TEST_F(ListDialogsKeyboardTest, EnterWhileEditingACellTakesTheValueAndKeepsTheDialogOpen)
{
    DcmAnonymProfile profile = Profile("Teaching");
    profile.attributes[0].action = DcmAnonymAttribute::VALUE;
    profile.attributes[0].newValue = QStringLiteral("ANON");
    CAnonymProfileDlg dialog(&language, profile);
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    AnonymAttributeView* view = dialog.View();
    const int valueColumn = dialog.Model()->ColumnOf(AnonymColumn::NewValue);
    const auto editValue = [&](const QString& text) -> QWidget* {
        view->setFocus();
        view->setCurrentIndex(view->model()->index(0, valueColumn));
        QTest::keyClick(view, Qt::Key_F2);
        if (!view->IsEditing())
            return nullptr;
        QWidget* editor = QApplication::focusWidget();
        if (auto* line = qobject_cast<QLineEdit*>(editor))
            line->selectAll();
        QTest::keyClicks(editor, text);
        return editor;
    };

    // Escape in the open cell drops the typing only.
    QWidget* editor = editValue(QStringLiteral("DROPPED"));
    ASSERT_NE(editor, nullptr);
    QTest::keyClick(editor, Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsEditing(); }));
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.Model()->Row(0).newValue, QStringLiteral("ANON"));

    // Enter in the open cell takes the value; the dialog stays.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter}) {
        const QString typed = key == Qt::Key_Return ? QStringLiteral("NOBODY") : QStringLiteral("SOMEONE");
        editor = editValue(typed);
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, key, key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !view->IsEditing(); }));
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.Model()->Row(0).newValue, typed);
    }

    // Enter again, with no cell open, is OK.
    ASSERT_TRUE(view->hasFocus());
    QTest::keyClick(view, Qt::Key_Return);
    EXPECT_FALSE(dialog.isVisible());
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.Record().attributes[0].newValue, QStringLiteral("SOMEONE"));
    EXPECT_TRUE(boxes.texts.empty());
}
