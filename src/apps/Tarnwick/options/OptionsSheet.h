#pragma once
// The options sheet: a category list, a page stack and OK, Apply and Cancel. A page is built when
// it is first shown and loads from the configuration it is given; OK and Apply let only the pages
// that were shown write their own settings into that configuration and then say applied(). Every
// other setting stays as the window or a wizard left it meanwhile (its place, the query window,
// the preview switch). Cancel writes nothing and undoes what took effect at once (a language
// loaded for a look); what an earlier Apply wrote stays written.
//
// The sheet takes one size when first shown, whatever page is visited later, and never more than
// the screen offers: a page taller or wider than that scrolls.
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
class QScrollArea;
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

    // The configuration (the program's own, not owned) must outlive the sheet.
    COptionsSheet(CTarnwickConfiguration& configuration, Services services, QWidget* parent = nullptr);
    ~COptionsSheet() override;

    // The configuration the pages load from and write into.
    const CTarnwickConfiguration& Configuration() const { return *m_context.configuration; }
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
    // Lets the shown pages write into the configuration and says applied(); false (the refusing
    // page shown, nothing written) when a page cannot take what was entered.
    bool Apply();

public slots:
    void accept() override;
    void reject() override;

signals:
    // OK or Apply wrote the shown pages: the main window saves and applies the configuration.
    void applied(bool refresh);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct Entry {
        const char* titleKey;
        PageFactory factory;
        COptionsPage* page = nullptr;   // built when first shown; inside frame
        QScrollArea* frame = nullptr;   // owned by the stack
    };

    void OnCategory(int row);
    void AddPage(Entry& entry);
    // The size the sheet opens with: room for the pages at the window's font, within the screen.
    QSize OpeningSize() const;

    OptionsContext m_context;
    QSize m_openingHint;
    bool m_sized = false;
    std::vector<Entry> m_entries;
    QListWidget* m_categories;
    QStackedWidget* m_stack;
    QPushButton* m_ok;
    QPushButton* m_apply;
    QPushButton* m_cancel;
};

} // namespace tarnwick::app
