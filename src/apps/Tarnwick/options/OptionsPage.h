#pragma once
// The shape of the options sheet's pages and of the entry dialogs they open.
//
// A page reads the configuration only when it is built and writes it only in OnOK():
// UpdateControls(true) loads the values into the controls and into the page's own working copies
// of list-valued settings; UpdateControls(false) only recomputes which controls are enabled;
// Validate() says whether what was entered can be taken; OnOK() writes the controls and the page's
// working copies, and nothing else, into the configuration (settings that the window or a wizard
// changed while the sheet was open stay as they are). UpdateTexts() takes every text again from the
// language (when the page is shown and after a language change). The sheet builds a page when it
// is first shown and asks only the pages that were shown to save, so a page never opened changes
// nothing. The rules of a page (what enables what, what a value may be) are free functions or
// plain structs beside it, so tests reach them without a widget.
//
// An entry dialog takes a record and gives one back only when accepted (CRecordDialog below):
//
//     auto* dialog = new CStationDlg(language, station, this);   // a CRecordDialog<DcmStation>
//     connect(dialog, &QDialog::finished, this, [this, dialog] {
//         if (std::optional<DcmStation> changed = dialog->Result()) Replace(*changed);
//     });
//     dialog->open();
//
// and enables OK only while its record is complete (a free function says when).
#include <QDialog>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class CTarnwickConfiguration;
class QDialogButtonBox;
class CTarnwickLanguage;
class TarnwickStatus;

namespace tarnwick::app {

// What the sheet shares with its pages.
struct OptionsContext {
    CTarnwickConfiguration* configuration = nullptr; // the program's configuration; not owned
    CTarnwickLanguage* language = nullptr;           // the program's language; not owned
    TarnwickStatus* status = nullptr;                // for the database reset; may be null
    // True while media are being imported (a database reset must not run then).
    std::function<bool()> mediaBusy;
    // Set by a page when the main window must set up its status list again after OK (a language
    // loaded, the database reset); never cleared by a page.
    bool refresh = false;
};

class COptionsPage : public QWidget {
    Q_OBJECT
public:
    explicit COptionsPage(OptionsContext& context, QWidget* parent = nullptr)
        : QWidget(parent), m_context(context)
    {
    }

    // The page's caption in the sheet's category list.
    virtual QString Title() const = 0;
    virtual void UpdateTexts() = 0;
    virtual void UpdateControls(bool load) = 0;
    // False with a message for the user when a value cannot be taken; the sheet then shows this
    // page and keeps itself open.
    virtual bool Validate(QString* /*message*/) { return true; }
    // Writes the page into the working copy (OK and Apply).
    virtual void OnOK() = 0;
    // The sheet ends without OK: undo what took effect at once (a language loaded for a look).
    virtual void OnCancel() {}

signals:
    // The user changed something (the sheet enables Apply).
    void modified();

protected:
    OptionsContext& m_context;
};

// A dialog that edits one record: built with the record, it keeps its own copy and gives it back
// only when accepted.
template <typename Record>
class CRecordDialog : public QDialog {
public:
    explicit CRecordDialog(Record record, QWidget* parent = nullptr) : QDialog(parent), m_record(std::move(record)) {}

    // The edited record once the dialog was accepted; nothing otherwise.
    std::optional<Record> Result() const
    {
        if (result() != QDialog::Accepted)
            return std::nullopt;
        return m_record;
    }

protected:
    // The dialog's own copy, which its widgets change.
    Record& Edited() { return m_record; }

private:
    Record m_record;
};

// The OK and Cancel buttons under an option dialog, named okButton and cancelButton, ending it
// with accept and reject; TextDialogButtons gives them their texts from the language.
QDialogButtonBox* AddDialogButtons(QDialog* dialog);
void TextDialogButtons(QDialogButtonBox* buttons, const CTarnwickLanguage* language);

// Keeps the dialog (whose layout is a box layout) at least as wide as its title needs in a title
// bar, with the window icon and the close box beside it, whenever the title changes.
void KeepTitleWhole(QDialog* dialog);
// A small dialog, with nothing a larger window would show more of: its size follows its contents
// and the user cannot change it, so no window manager offers to maximise it; and its title shows
// whole.
void MakeSmallDialog(QDialog* dialog);
// The width a title bar needs for the title of the window.
int TitleBarWidth(const QWidget* window);

} // namespace tarnwick::app
