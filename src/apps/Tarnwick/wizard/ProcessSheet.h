#pragma once
// The processing wizard of one medium: a dialog with a bar of page icons on the left and the
// pages beside it, freely navigable. Which pages exist follows the worker's configuration:
// the study selection when "selectedindividualstudies" is on, then, with "modifydicomdata", the
// reconciliation (profile 1) or the anonymisation (profile 2). The transfer button ends it with
// Accepted after every page wrote its values into the content tree; Cancel, Escape, the close
// box, a stop or the exit end it with Rejected, and the medium is not sent.
//
// Open it with open(), without a parent: one independent wizard per medium, the program's other
// windows stay usable. finished(int) tells the result.
#include "wizard/ProcessPage.h"

#include <QDialog>

#include <functional>
#include <vector>

class QListWidget;
class QPushButton;
class QStackedWidget;

namespace tarnwick::app {

class CProcessSheet : public QDialog {
    Q_OBJECT
public:
    // Makes a page of one kind for the wizard; the page's parent is the given widget.
    using PageFactory = std::function<CProcessPage*(ProcessContext& context, QWidget* parent)>;
    struct PageFactories {
        PageFactory reconciliation; // empty: no page of that kind
        PageFactory anonymization;  // empty: no page of that kind
    };

    // The context must outlive the wizard.
    explicit CProcessSheet(ProcessContext& context, PageFactories factories = {}, QWidget* parent = nullptr);
    ~CProcessSheet() override;

    // Whether the wizard has pages under this configuration (a worker with none sends at once).
    static bool HasPages(const CTarnwickConfiguration& configuration);

    int PageCount() const { return static_cast<int>(m_pages.size()); }
    CProcessPage* Page(int index) const;
    // The page of a kind, or null.
    CProcessPage* PageOfType(int type) const;
    CProcessPage* ActivePage() const;
    void SetActivePage(int index);
    QListWidget* NavigationBar() const { return m_navigation; }
    QPushButton* TransferButton() const { return m_transfer; }
    QPushButton* CancelButton() const { return m_cancel; }

    // Takes every text again from the context's language.
    void SetTexts();

public slots:
    // Closes the wizard as cancelled (a stop of the medium or the program's exit).
    void CloseAsCancelled();
    void accept() override;
    void reject() override;

private:
    void AddPage(CProcessPage* page);
    void OnNavigation(int row);

    ProcessContext& m_context;
    QListWidget* m_navigation;
    QStackedWidget* m_stack;
    QPushButton* m_transfer = nullptr;
    QPushButton* m_cancel = nullptr;
    std::vector<CProcessPage*> m_pages; // owned by the stack
    int m_active = -1;
    bool m_ended = false;
};

} // namespace tarnwick::app
