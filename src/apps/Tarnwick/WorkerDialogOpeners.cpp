/*
 * Takes a broker and a language and returns without acting on either.
 */
#include "WorkerDialogOpeners.h"

#include "WorkerDialogBroker.h"

namespace tarnwick::app {

void InstallStandardDialogOpeners(WorkerDialogBroker* broker, CTarnwickLanguage* language)
{
    (void)broker;
    (void)language;
}

} // namespace tarnwick::app
