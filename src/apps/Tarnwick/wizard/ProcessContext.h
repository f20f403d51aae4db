#pragma once
// What every page of the processing wizard shares: the worker's content tree of one medium, which
// the pages change in place (selected flags, new values, reconciled flags), and the worker's own
// copies of the configuration and the language. Nothing else of the wizard reaches the transfer.
#include "Dicom/Settings/DcmAccessionNumberFormat.h"

#include <QPoint>
#include <QSize>

#include <optional>

class DcmMediaContent;
class CTarnwickConfiguration;
class CTarnwickLanguage;
class sColumnList;

namespace tarnwick::app {

// Settings that a wizard page or query dialog changes for good go to the main window's
// configuration through this sink (the worker's copy is changed by the page itself), and the one
// setting an open wizard follows comes from there. The main window supplies one; the default does
// nothing, for tests and for a wizard without a window.
class ProcessWizardSink {
public:
    virtual ~ProcessWizardSink() = default;
    // The accession-number template as the options hold it now, asked at each press of the
    // accession button: the options name that template when the button refuses a number, so a
    // change made there while the wizard is open must count. No value: the worker's copy.
    virtual std::optional<DcmAccessionNumberFormat> AccessionNumberTemplate() const { return std::nullopt; }
    virtual void QueryWindowSizeChanged(QSize) {}
    virtual void QueryWindowPosChanged(QPoint) {}
    virtual void QueryColumnsChanged(const sColumnList&) {}
    virtual void PreviewEnabledChanged(bool) {}
};

struct ProcessContext {
    DcmMediaContent* content = nullptr;              // not owned; the worker's tree
    CTarnwickConfiguration* configuration = nullptr; // not owned; the worker's copy
    CTarnwickLanguage* language = nullptr;           // not owned; the worker's copy
    ProcessWizardSink* sink = nullptr;               // not owned; may be null
    int mediaId = 0;                                 // for texts and log lines only
};

} // namespace tarnwick::app
