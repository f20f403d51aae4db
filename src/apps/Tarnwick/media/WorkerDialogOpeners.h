#pragma once
// The program's own dialogs for the requests of the media workers.
class CTarnwickLanguage;

namespace tarnwick::app {

class WorkerDialogBroker;

// Registers the openers of the folder dialog, the destination dialog and the yes/no question
// on broker (GUI thread). The language (not owned) must outlive the broker's dialogs. The
// processing wizard gets no opener: its requests are answered "not available".
void InstallStandardDialogOpeners(WorkerDialogBroker* broker, CTarnwickLanguage* language);

} // namespace tarnwick::app
