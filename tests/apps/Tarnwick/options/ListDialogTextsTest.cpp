// The list dialogs take every word they show from the language and follow a switch of it: after
// a switch to a language in which every text of the shipped English file is marked, UpdateTexts
// leaves no unmarked window title, heading, button, group or message.
#include "OptionDialogTestSupport.h"

#include "options/AnonymProfileListDlg.h"
#include "options/AttributeActionListDlg.h"
#include "options/ExtensionFilterListDlg.h"
#include "options/IgnoreImageListDlg.h"
#include "options/ListEditor.h"
#include "options/QueryLayoutDlg.h"

#include "Controls/CSortedXListCtrl.h"
#include "Controls/XListModel.h"
#include "Language/TarnwickLanguage.h"
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QGroupBox>

#include <functional>
#include <memory>

using namespace tarnwick::app;
using namespace optiontest;

namespace {

const QString kMark = QStringLiteral("Z:");

// The shipped English file with every text marked, as the language "Marked" in folder.
void WriteMarkedLanguage(const testsupport::TempDir& folder)
{
    const std::string english = testsupport::ReadFileBytes(qEnvironmentVariable("TARNWICK_SOURCE_DIR").toStdString()
                                                           + "/lang/English.lng");
    ASSERT_FALSE(english.empty());
    std::string marked = "\xEF\xBB\xBF[Marked]\n";
    for (const QString& line : QString::fromUtf8(english).split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        const qsizetype equals = trimmed.indexOf(QLatin1Char('='));
        if (trimmed.startsWith(QLatin1Char(';')) || equals <= 0)
            continue;
        marked += (trimmed.left(equals + 1) + kMark + trimmed.mid(equals + 1)).toStdString() + "\n";
    }
    ASSERT_TRUE(testsupport::WriteFileBytes(folder.file("Marked.lng"), marked));
}

void ExpectMarked(const QString& text, const std::string& what)
{
    EXPECT_TRUE(text.startsWith(kMark)) << what << ": \"" << text.toStdString() << "\"";
}

// Every word the dialog shows of its own: title, buttons (with the tool buttons' names and
// tips), groups, check boxes, list headings and empty-list messages.
void ExpectEveryTextMarked(QDialog& dialog)
{
    const std::string name = dialog.objectName().toStdString();
    ExpectMarked(dialog.windowTitle(), name + " title");
    for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
        if (qobject_cast<QAbstractItemView*>(button->parentWidget()))
            continue; // the table's corner button, which shows nothing
        const std::string what = name + " " + button->objectName().toStdString();
        if (!button->text().isEmpty()) {
            ExpectMarked(button->text(), what);
        } else {
            ExpectMarked(button->accessibleName(), what);
            EXPECT_TRUE(button->toolTip().contains(kMark)) << what;
        }
    }
    for (QGroupBox* box : dialog.findChildren<QGroupBox*>())
        ExpectMarked(box->title(), name + " group");
    for (CListEditor* editor : dialog.findChildren<CListEditor*>()) {
        XListModel* model = editor->List()->GetModel();
        for (int column = 0; column < model->columnCount(); ++column)
            ExpectMarked(model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), name + " heading");
        if (model->rowCount() == 0)
            ExpectMarked(editor->List()->GetShownEmptyMessage(), name + " empty list");
    }
}

} // namespace

TEST(ListDialogTexts, EveryTextFollowsASwitchOfTheLanguage)
{
    testsupport::TempDir folder;
    WriteMarkedLanguage(folder);
    CTarnwickLanguage language;

    DcmAttributeList actions;
    actions.GetActionList().AddAction({DcmAttributeAction::DELETETAG, DcmTagKey(0x0010, 0x0020), QString()});
    DcmIgnoreImageList filter;
    filter.AddSopClass(QStringLiteral("1.2.3.4")); // a class the toolkit does not know
    std::vector<std::unique_ptr<QDialog>> dialogs;
    dialogs.push_back(std::make_unique<CAnonymProfileListDlg>(&language, DcmAnonymProfileList()));
    dialogs.push_back(std::make_unique<CAttributeActionListDlg>(&language, actions));
    CExtensionFilterList noExtensions;
    noExtensions.RemoveAll();
    dialogs.push_back(std::make_unique<CExtensionFilterListDlg>(&language, noExtensions));
    dialogs.push_back(std::make_unique<CIgnoreImageListDlg>(&language, filter));
    dialogs.push_back(std::make_unique<CQueryLayoutDlg>(&language, DcmQueryLayout(), CQueryLayoutDlg::PACS));
    dialogs.push_back(std::make_unique<CQueryLayoutDlg>(&language, DcmQueryLayout(), CQueryLayoutDlg::WORKLIST));

    language.SetLanguageFolder(QString::fromStdString(folder.path()));
    ASSERT_TRUE(language.LoadLanguage(QStringLiteral("Marked")));
    const std::function<void(QDialog&)> updates[] = {
        [](QDialog& d) { static_cast<CAnonymProfileListDlg&>(d).UpdateTexts(); },
        [](QDialog& d) { static_cast<CAttributeActionListDlg&>(d).UpdateTexts(); },
        [](QDialog& d) { static_cast<CExtensionFilterListDlg&>(d).UpdateTexts(); },
        [](QDialog& d) { static_cast<CIgnoreImageListDlg&>(d).UpdateTexts(); },
        [](QDialog& d) { static_cast<CQueryLayoutDlg&>(d).UpdateTexts(); },
        [](QDialog& d) { static_cast<CQueryLayoutDlg&>(d).UpdateTexts(); },
    };
    for (std::size_t i = 0; i < dialogs.size(); ++i) {
        updates[i](*dialogs[i]);
        ExpectEveryTextMarked(*dialogs[i]);
    }
    // Words inside the rows come from the language as well: an action's type, an unknown class.
    auto& actionDialog = static_cast<CAttributeActionListDlg&>(*dialogs[1]);
    ExpectMarked(actionDialog.Editor()->List()->GetItemText(0, CAttributeActionListDlg::ACTION), "action type");
    auto& ignoreDialog = static_cast<CIgnoreImageListDlg&>(*dialogs[3]);
    ExpectMarked(ignoreDialog.SopClassEditor()->List()->GetItemText(0, CIgnoreImageListDlg::SOP_NAME), "unknown class");
}
