#pragma once
// The base of the processing wizard's pages. A page works on the shared context (the medium's
// content tree and the worker's copies of configuration and language); the wizard calls the steps
// below as the user moves between pages and when the wizard ends.
#include "wizard/ProcessContext.h"

#include <QWidget>

namespace tarnwick::app {

class CProcessPage : public QWidget {
    Q_OBJECT
public:
    enum PageType { SelectStudies = 0, Reconciliation = 1, Anonymization = 2 };

    explicit CProcessPage(ProcessContext& context, QWidget* parent = nullptr)
        : QWidget(parent), m_context(context)
    {
    }

    virtual int GetPageType() const = 0;
    // The page is shown (entered) or about to be left for another page.
    virtual void OnSetActive() {}
    virtual void OnKillActive() {}
    // The wizard ends with its transfer button: write what the page holds into the content tree.
    virtual void OnOK() {}
    // The wizard ends otherwise (Cancel, close box, Escape, a stop or the exit).
    virtual void OnCancel() {}
    // Takes the texts again from the context's language.
    virtual void SetTexts() {}

protected:
    ProcessContext& m_context;
};

} // namespace tarnwick::app
