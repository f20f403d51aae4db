#include "options/OptionsPages.h"

#include "options/AdvancedPage.h"
#include "options/DicomPage.h"
#include "options/OptionInstitutionDlg.h"
#include "options/OptionPasswordDlg.h"
#include "options/WorkflowPage.h"

#include "Config/OptionsPassword.h"
#include "Language/TarnwickLanguage.h"

namespace tarnwick::app {

namespace {

// Opens an entry dialog window-modal over parent and hands its result to done when it ends:
// result(dialog) on OK, nothing otherwise.
template <typename Dialog, typename Value, typename Result>
void OpenEntryDialog(Dialog* dialog, Result result, std::function<void(std::optional<Value>)> done)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, result, done](int code) {
        done(code == QDialog::Accepted ? result(*dialog) : std::nullopt);
    });
    dialog->open();
}

} // namespace

void AddOptionsPages(COptionsSheet::Services& services)
{
    services.workflow = [](OptionsContext& context, QWidget* parent) {
        auto* page = new COptionsPage3Workflow(context, parent);
        COptionsPage3Workflow::Editors editors;
        editors.institution = [&context](QWidget* owner, const sInstitution& value,
                                         std::function<void(std::optional<sInstitution>)> done) {
            OpenEntryDialog<COptionInstitutionDlg, sInstitution>(
                new COptionInstitutionDlg(context.language, value, owner),
                [](const COptionInstitutionDlg& dialog) { return std::optional<sInstitution>(dialog.Record()); },
                std::move(done));
        };
        page->SetEditors(std::move(editors));
        return page;
    };
    services.dicom = [](OptionsContext& context, QWidget* parent) { return new COptionsPage4Dicom(context, parent); };
    services.advanced = [](OptionsContext& context, QWidget* parent) {
        auto* page = new COptionsPage6Additional(context, parent);
        COptionsPage6Additional::Editors editors;
        editors.password = [&context](QWidget* owner, std::function<void(std::optional<QString>)> done) {
            // The dialog refuses a password that cannot be stored, so StoredForm has a value here.
            OpenEntryDialog<COptionPasswordDlg, QString>(
                new COptionPasswordDlg(context.language, owner),
                [](const COptionPasswordDlg& dialog) { return OptionsPassword::StoredForm(dialog.Password()); },
                std::move(done));
        };
        page->SetEditors(std::move(editors));
        return page;
    };
}

} // namespace tarnwick::app
