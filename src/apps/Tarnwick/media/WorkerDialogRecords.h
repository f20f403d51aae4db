#pragma once
// What a media worker asks the user through the dialog broker, and what comes back: one request
// and one answer record per kind of dialog, so a dialog sees only what it shows and a worker
// reads only what its dialog can give.
#include "wizard/ProcessContext.h"

#include "Dicom/Settings/DcmStation.h"
#include "Dicom/Settings/DcmStationList.h"

#include <QString>
#include <QStringList>

#include <variant>

class CTarnwickConfiguration;
class CTarnwickLanguage;
class DcmMediaContent;

namespace tarnwick::app {

enum class WorkerDialogKind {
    BrowseFolder,      // a sub-folder of the medium to scan
    ProcessWizard,     // choose, reconcile and anonymise before sending
    ChooseDestination, // the station to send to
    Question,          // a yes/no question (the DICOMDIR question of the scan)
};

enum class WorkerDialogOutcome {
    Accepted,     // OK (Yes for a question)
    Rejected,     // the user cancelled (No for a question)
    Cancelled,    // closed by a stop, Cancel or CancelAll
    NotAvailable, // no dialog of this kind can be shown (none registered, or asked wrongly)
};

// The folder dialog: the folder selected at start and the recursive flag.
struct FolderRequest {
    QString folder;
    bool recursive = true;
};
struct FolderAnswer {
    QString folder;
    bool recursive = true;
};

// The processing wizard: the worker's own objects, which the wizard changes in place. The worker
// waits while the wizard is open and touches them only once its window is gone. The answer is
// the outcome alone: accepted (send what the wizard left selected) or not.
struct WizardRequest {
    DcmMediaContent* content = nullptr;
    CTarnwickConfiguration* configuration = nullptr;
    CTarnwickLanguage* language = nullptr;
    int mediaId = 0;

    ProcessContext Context(ProcessWizardSink* sink = nullptr) const
    {
        return ProcessContext{content, configuration, language, sink, mediaId};
    }
};

// The destination dialog: the stations offered (a copy, owned by the request) and the names of
// the medium's patients, so the user knows which medium it asks for.
struct DestinationRequest {
    DcmStationList stations;
    QStringList patientNames;
};
struct DestinationAnswer {
    DcmStation station;
};

// A yes/no question; the answer is the outcome alone (Accepted is Yes).
struct QuestionRequest {
    QString text;
};

struct WorkerDialogRequest {
    int mediaId = 0;
    std::variant<QuestionRequest, FolderRequest, WizardRequest, DestinationRequest> body;

    WorkerDialogKind Kind() const
    {
        switch (body.index()) {
        case 1: return WorkerDialogKind::BrowseFolder;
        case 2: return WorkerDialogKind::ProcessWizard;
        case 3: return WorkerDialogKind::ChooseDestination;
        default: return WorkerDialogKind::Question;
        }
    }
    template <typename Record> const Record* As() const { return std::get_if<Record>(&body); }
};

struct WorkerDialogAnswer {
    WorkerDialogOutcome outcome = WorkerDialogOutcome::NotAvailable;
    std::variant<std::monostate, FolderAnswer, DestinationAnswer> body;

    bool Accepted() const { return outcome == WorkerDialogOutcome::Accepted; }
    template <typename Record> const Record* As() const { return std::get_if<Record>(&body); }
};

// A typed answer as a worker reads it: the outcome, and the record of its kind (default-built
// unless the dialog gave one).
template <typename Record>
struct WorkerDialogReply {
    WorkerDialogOutcome outcome = WorkerDialogOutcome::NotAvailable;
    Record answer;

    bool Accepted() const { return outcome == WorkerDialogOutcome::Accepted; }
};

} // namespace tarnwick::app
