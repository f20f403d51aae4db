#include "media/WorkerDialogOpeners.h"

#include "dialogs/BrowseFolderDlg.h"
#include "dialogs/ChooseDestinationDlg.h"
#include "media/WorkerDialogBroker.h"

#include <QMessageBox>

namespace tarnwick::app {

namespace {

WorkerDialogOutcome OutcomeOf(bool accepted)
{
    return accepted ? WorkerDialogOutcome::Accepted : WorkerDialogOutcome::Rejected;
}

} // namespace

void InstallStandardDialogOpeners(WorkerDialogBroker* broker, CTarnwickLanguage* language)
{
    if (broker == nullptr)
        return;
    // The dialogs take the main window's language table: it outlives every dialog, which a
    // worker's copy does not once a stop has let the worker go on.
    broker->SetOpener(WorkerDialogKind::BrowseFolder,
                      [language](const WorkerDialogRequest& request, const WorkerDialogBroker::AnswerFunction& answer) {
                          auto* dialog = new CBrowseFolderDlg(language);
                          dialog->SetSelectedFolder(request.folder);
                          dialog->SetRecursive(request.recursive);
                          QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
                              WorkerDialogAnswer given;
                              given.outcome = OutcomeOf(result == QDialog::Accepted);
                              given.folder = dialog->GetChosenFolder();
                              given.recursive = dialog->GetRecursive();
                              answer(given);
                          });
                          dialog->open();
                          return static_cast<QDialog*>(dialog);
                      });
    broker->SetOpener(WorkerDialogKind::ChooseDestination,
                      [language](const WorkerDialogRequest& request, const WorkerDialogBroker::AnswerFunction& answer) {
                          auto* dialog = new CChooseDestinationDlg(language);
                          // The request's copy of the list lives as long as the dialog.
                          dialog->SetStationList(&request.stations);
                          QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
                              WorkerDialogAnswer given;
                              given.outcome = OutcomeOf(result == QDialog::Accepted);
                              given.station = dialog->GetChosenStation();
                              answer(given);
                          });
                          dialog->open();
                          return static_cast<QDialog*>(dialog);
                      });
    broker->SetOpener(WorkerDialogKind::Question,
                      [](const WorkerDialogRequest& request, const WorkerDialogBroker::AnswerFunction& answer) {
                          auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Tarnwick"), request.text,
                                                      QMessageBox::Yes | QMessageBox::No);
                          box->setObjectName(QStringLiteral("workerQuestion"));
                          // The text may come from a language file: never taken as markup.
                          box->setTextFormat(Qt::PlainText);
                          QObject::connect(box, &QDialog::finished, box, [answer](int result) {
                              WorkerDialogAnswer given;
                              given.outcome = OutcomeOf(result == QMessageBox::Yes);
                              answer(given);
                          });
                          box->open();
                          return static_cast<QDialog*>(box);
                      });
    // No processing wizard yet: its requests are answered "not available".
}

} // namespace tarnwick::app
