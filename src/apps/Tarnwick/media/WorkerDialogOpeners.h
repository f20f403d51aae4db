#pragma once
// The program's own dialogs for the requests of the media workers.
#include "media/WorkerDialogBroker.h"

class CTarnwickLanguage;

namespace tarnwick::app {

class ProcessWizardSink;

// Registers the openers of the folder dialog, the processing wizard, the destination dialog and
// the yes/no question on broker (GUI thread). The language and the sink (not owned; the sink may
// be null) must outlive the broker's dialogs.
void InstallStandardDialogOpeners(WorkerDialogBroker* broker, CTarnwickLanguage* language,
                                  ProcessWizardSink* sink = nullptr);

// The processing wizard's opener: one independent wizard (no parent) for the medium that asked,
// on the request's content tree and configuration copy, with the reconciliation and
// anonymisation pages. Its transfer button answers Accepted, every other end Rejected; the
// broker's Cancel closes it as cancelled. Null (not available) when the request has no content.
QDialog* OpenProcessWizard(const WorkerDialogRequest& request, const WorkerDialogBroker::AnswerFunction& answer,
                           ProcessWizardSink* sink = nullptr);

} // namespace tarnwick::app
