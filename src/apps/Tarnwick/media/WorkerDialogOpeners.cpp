/*
 * Registers one opener per kind of worker dialog on a broker. Each opener checks that the request
 * carries its own record, builds the dialog, seeds it from the request, connects the dialog's
 * finished signal to the broker's answer function, opens it non-modally with open() and returns it
 * for the broker to own. A request holding another record gives null, which the broker answers
 * NotAvailable. The processing wizard is built by OpenProcessWizard, whose sheet type keeps its
 * context alive around every page.
 */
#include "media/WorkerDialogOpeners.h"

#include "dialogs/BrowseFolderDlg.h"
#include "dialogs/ChooseDestinationDlg.h"
#include "media/WorkerDialogBroker.h"
#include "wizard/AnonymizationPage.h"
#include "wizard/ProcessSheet.h"
#include "wizard/ReconciliationPage.h"

#include "TarnwickLog.h"

#include <QMessageBox>

namespace tarnwick::app {

namespace {

// Only Accepted or Rejected come from here; a cancelled outcome arises in the broker alone.
WorkerDialogOutcome OutcomeOf(bool accepted)
{
    return accepted ? WorkerDialogOutcome::Accepted : WorkerDialogOutcome::Rejected;
}

// The wizard's pages keep a reference to the context until the last of them is destroyed, and
// the sheet's own widget destructor destroys them: the context is a base that is built before
// and destroyed after the whole sheet.
struct WizardContextHolder {
    explicit WizardContextHolder(ProcessContext context) : m_wizardContext(context) {}
    ProcessContext m_wizardContext;
};

// WizardContextHolder must stay listed before CProcessSheet: bases are built in that order, and
// swapping them would give the sheet a reference to a context not yet built.
class ProcessWizardDialog final : private WizardContextHolder, public CProcessSheet {
public:
    // The holder keeps its own copy, so the temporary that wizard->Context(sink) returns may end
    // as soon as construction is done.
    ProcessWizardDialog(const ProcessContext& context, PageFactories factories)
        : WizardContextHolder(context), CProcessSheet(m_wizardContext, std::move(factories))
    {
    }
};

} // namespace

void InstallStandardDialogOpeners(WorkerDialogBroker* broker, CTarnwickLanguage* language, ProcessWizardSink* sink)
{
    if (broker == nullptr)
        return;
    // The dialogs take the main window's language table: it outlives every dialog, which a
    // worker's copy does not once a stop has let the worker go on.
    broker->SetOpener(WorkerDialogKind::BrowseFolder,
                      [language](const WorkerDialogRequest& request, const WorkerDialogBroker::AnswerFunction& answer) {
                          const FolderRequest* folder = request.As<FolderRequest>();
                          // Null here makes the broker answer NotAvailable, as the Opener contract
                          // says.
                          if (folder == nullptr)
                              return static_cast<QDialog*>(nullptr);
                          auto* dialog = new CBrowseFolderDlg(language);
                          dialog->SetSelectedFolder(folder->folder);
                          dialog->SetRecursive(folder->recursive);
                          // The dialog is the connection's context, so the connection ends with
                          // it; the folder and the recursion flag are read even on Rejected, and
                          // the broker keeps only the first answer.
                          QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer](int result) {
                              WorkerDialogAnswer given;
                              given.outcome = OutcomeOf(result == QDialog::Accepted);
                              given.body = FolderAnswer{dialog->GetChosenFolder(), dialog->GetRecursive()};
                              answer(given);
                          });
                          // open() returns at once; the answer comes later through finished, so
                          // the dialog returned is still showing.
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
                              // Only the chosen station is passed back; the list itself stays with
                              // the request.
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
                          // Only Yes and No are offered, so any result other than Yes is taken as
                          // Rejected.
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
    broker->SetOpener(WorkerDialogKind::ProcessWizard,
                      [sink](const WorkerDialogRequest& request, const WorkerDialogBroker::AnswerFunction& answer) {
                          // The sink pointer is captured once and handed to every wizard this
                          // opener builds; it may be null.
                          return OpenProcessWizard(request, answer, sink);
                      });
}

QDialog* OpenProcessWizard(const WorkerDialogRequest& request, const WorkerDialogBroker::AnswerFunction& answer,
                           ProcessWizardSink* sink)
{
    const WizardRequest* wizard = request.As<WizardRequest>();
    // Any of the three missing leaves the wizard without a context to build on, so null is
    // returned and the broker answers NotAvailable.
    if (wizard == nullptr || wizard->content == nullptr || wizard->configuration == nullptr) {
        TW_DEBUG("[" << request.mediaId << "] No processing wizard without a content tree and configuration");
        return nullptr;
    }
    CProcessSheet::PageFactories factories;
    // The pages are made through factories, so the sheet creates them itself with the context and
    // parent it passes in.
    factories.reconciliation = [](ProcessContext& context, QWidget* parent) -> CProcessPage* {
        return new CProcessPageReconsilation(context, parent);
    };
    factories.anonymization = [](ProcessContext& context, QWidget* parent) -> CProcessPage* {
        return new CProcessPageAnonymization(context, parent);
    };
    // No parent: each medium has a wizard of its own, and the main window and the other media's
    // dialogs stay usable while it is open.
    auto* sheet = new ProcessWizardDialog(wizard->Context(sink), std::move(factories));
    QObject::connect(sheet, &QDialog::finished, sheet, [answer](int result) {
        WorkerDialogAnswer given;
        // Only QDialog::Accepted counts as Accepted; any other end of the sheet, a close included,
        // is Rejected.
        given.outcome = OutcomeOf(result == QDialog::Accepted);
        answer(given);
    });
    sheet->open();
    // From here the broker owns the sheet and deletes it after its answer or its cancellation.
    return sheet;
}

} // namespace tarnwick::app
