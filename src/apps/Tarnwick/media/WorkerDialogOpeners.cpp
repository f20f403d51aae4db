#include "media/WorkerDialogOpeners.h"

#include "dialogs/BrowseFolderDlg.h"
#include "dialogs/ChooseDestinationDlg.h"
#include "media/WorkerDialogBroker.h"

#include "TarnwickLog.h"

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
                          const FolderRequest* folder = request.As<FolderRequest>();
                          if (folder == nullptr)
                              return static_cast<QDialog*>(nullptr);
                          auto* dialog = new CBrowseFolderDlg(language);
                          dialog->SetSelectedFolder(folder->folder);
                          dialog->SetRecursive(folder->recursive);
                          QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
                              WorkerDialogAnswer given;
                              given.outcome = OutcomeOf(result == QDialog::Accepted);
                              given.body = FolderAnswer{dialog->GetChosenFolder(), dialog->GetRecursive()};
                              answer(given);
                          });
                          dialog->open();
                          return static_cast<QDialog*>(dialog);
                      });
    broker->SetOpener(WorkerDialogKind::ChooseDestination,
                      [language](const WorkerDialogRequest& request, const WorkerDialogBroker::AnswerFunction& answer) {
                          const DestinationRequest* destination = request.As<DestinationRequest>();
                          if (destination == nullptr)
                              return static_cast<QDialog*>(nullptr);
                          auto* dialog = new CChooseDestinationDlg(language);
                          // The request's copy of the list lives as long as the dialog.
                          dialog->SetStationList(&destination->stations);
                          dialog->SetMedium(request.mediaId, destination->patientNames);
                          QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
                              WorkerDialogAnswer given;
                              given.outcome = OutcomeOf(result == QDialog::Accepted);
                              given.body = DestinationAnswer{dialog->GetChosenStation()};
                              answer(given);
                          });
                          dialog->open();
                          return static_cast<QDialog*>(dialog);
                      });
    broker->SetOpener(WorkerDialogKind::Question,
                      [](const WorkerDialogRequest& request, const WorkerDialogBroker::AnswerFunction& answer) {
                          const QuestionRequest* question = request.As<QuestionRequest>();
                          if (question == nullptr)
                              return static_cast<QDialog*>(nullptr);
                          auto* box = new QMessageBox(QMessageBox::Question, QStringLiteral("Tarnwick"), question->text,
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
    broker->SetOpener(WorkerDialogKind::ProcessWizard, OpenProcessWizard);
}

QDialog* OpenProcessWizard(const WorkerDialogRequest& request, const WorkerDialogBroker::AnswerFunction&)
{
    // No processing wizard yet: its requests are answered "not available", and the worker stops
    // the medium without sending anything. The wizard will be built on the request's
    // WizardRequest::Context() and answer Accepted or Rejected when it closes.
    TW_DEBUG("[" << request.mediaId << "] No processing wizard available");
    return nullptr;
}

} // namespace tarnwick::app
