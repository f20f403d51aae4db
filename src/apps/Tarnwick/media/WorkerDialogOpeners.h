#pragma once
// The program's own dialogs for the requests of the media workers.
#include "media/WorkerDialogBroker.h"

class CTarnwickLanguage;

namespace tarnwick::app {

// Registers the openers of the folder dialog, the processing wizard, the destination dialog and
// the yes/no question on broker (GUI thread). The language (not owned) must outlive the broker's
// dialogs.
void InstallStandardDialogOpeners(WorkerDialogBroker* broker, CTarnwickLanguage* language);

// The processing wizard's opener: a stub that opens nothing, so the request is answered "not
// available" (the medium stops without sending).
QDialog* OpenProcessWizard(const WorkerDialogRequest& request, const WorkerDialogBroker::AnswerFunction& answer);

} // namespace tarnwick::app
