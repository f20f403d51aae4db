#pragma once
// The options sheet: a category list, a page stack and OK, Apply and Cancel. It edits a working
// copy of the configuration it is given. A page is built when it is first shown; OK and Apply let
// only the pages that were shown write into the copy and hand the copy out with applied(). Cancel
// writes nothing and undoes what took effect at once (a language loaded for a look); what an
// earlier Apply handed out stays handed out.
//
// Open it window-modal with open() over the main window; finished(int) tells the end. General and
// Media are built here; the other categories come from factories (an empty one: no category).
#include "options/OptionsPage.h"
#include "options/OptionsPage2Media.h"

#include "Config/CTarnwickConfiguration.h"

#include <QDialog>

#include <functional>
#include <vector>

class QListWidget;
class QPushButton;
class QStackedWidget;

namespace tarnwick::app {

class COptionsSheet : public QDialog {
    Q_OBJECT
public:
    // Makes a page for the sheet; the page's parent is the given widget.
    using PageFactory = std::function<COptionsPage*(OptionsContext& context, QWidget* parent)>;

    struct Services {
        CTarnwickLanguage* language = nullptr; // the program's language; outlives the sheet
        TarnwickStatus* status = nullptr;      // for the database reset; may be null
        std::function<bool()> mediaBusy;       // true while media are being imported
        PageFactory workflow;
        PageFactory dicom;
        PageFactory advanced;
        MediaPageEditors mediaEditors;
    };

    COptionsSheet(const CTarnwickConfiguration& configuration, Services services, QWidget* parent = nullptr);
    ~COptionsSheet() override;

    // The working copy (with what OK or Apply wrote).
    const CTarnwickConfiguration& Configuration() const { return m_configuration; }
    // True once a language was loaded or the database reset while the sheet was open: the main
    // window sets up its status list again.
    bool Refresh() const { return m_context.refresh; }

    int PageCount() const { return static_cast<int>(m_entries.size()); }
    // The page of a category, or null while it was not shown yet.
    COptionsPage* Page(int index) const;
    int ActivePageIndex() const;
    void SetActivePage(int index);
    QListWidget* CategoryList() const { return m_categories; }
    QPushButton* OkButton() const { return m_ok; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* CancelButton() const { return m_cancel; }

    // Takes the caption, the categories, the buttons and every built page's texts again.
    void SetTexts();
    // Lets the shown pages write into the working copy and hands it out; false (the refusing page
    // shown, nothing handed out) when a page cannot take what was entered.
    bool Apply();

public slots:
    void accept() override;
    void reject() override;

signals:
    // OK or Apply: the main window takes the configuration, saves and applies it.
    void applied(const CTarnwickConfiguration& configuration, bool refresh);

private:
    struct Entry {
        const char* titleKey;
        PageFactory factory;
        COptionsPage* page = nullptr; // built when first shown; owned by the stack
    };

    void OnCategory(int row);
    void AddPage(Entry& entry);

    CTarnwickConfiguration m_configuration;
    OptionsContext m_context;
    std::vector<Entry> m_entries;
    QListWidget* m_categories;
    QStackedWidget* m_stack;
    QPushButton* m_ok;
    QPushButton* m_apply;
    QPushButton* m_cancel;
};

} // namespace tarnwick::app
