/*
 * Fills the sheet's Services with factories for the workflow, DICOM and advanced pages and with
 * the media page's two list editors. Each factory builds its page and hands it editors: lambdas
 * that open an entry dialog over a given owner and report the outcome through a callback. Every
 * dialog goes through OpenEntryDialog, which opens it window-modal and returns at once, so results
 * arrive later when the dialog finishes. The editor lambdas hold the page's context by reference,
 * so that context must outlive every dialog they open.
 */
#include "options/OptionsPages.h"

#include "options/AdvancedPage.h"
#include "options/AnonymProfileListDlg.h"
#include "options/AttributeActionListDlg.h"
#include "options/DicomPage.h"
#include "options/ExtensionFilterListDlg.h"
#include "options/IgnoreImageListDlg.h"
#include "options/OptionInstitutionDlg.h"
#include "options/OptionPasswordDlg.h"
#include "options/QueryLayoutDlg.h"
#include "options/RulesDlg.h"
#include "options/StationsDlg.h"
#include "options/WorkflowPage.h"

#include "Config/CTarnwickConfiguration.h"
#include "Config/OptionsPassword.h"
#include "Language/TarnwickLanguage.h"

namespace tarnwick::app {

namespace {

// Opens an entry dialog window-modal over parent and hands its result to done when it ends:
// result(dialog) on OK, nothing otherwise.
template <typename Dialog, typename Value, typename Result>
void OpenEntryDialog(Dialog* dialog, Result result, std::function<void(std::optional<Value>)> done)
{
    // The dialog is deleted once closed, so no caller keeps a pointer to it; the connection below
    // uses the dialog as its context and goes with it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    // Only Accepted reads a result from the dialog; every other ending, closing the window
    // included, hands nullopt to done, so done is called for each ending.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, result, done](int code) {
        done(code == QDialog::Accepted ? result(*dialog) : std::nullopt);
    });
    // open() returns before the user answers; the outcome comes only through finished.
    dialog->open();
}

// An editor of a list-valued setting: its dialog over parent, its record handed on after OK.
template <typename Dialog, typename Value>
void EditList(Dialog* dialog, std::function<void(std::optional<Value>)> done)
{
    // The dialog's Record() is the result after OK.
    OpenEntryDialog<Dialog, Value>(
        dialog, [](const Dialog& edited) { return std::optional<Value>(edited.Record()); }, std::move(done));
}

// The same for the media page, which takes a value only after OK.
template <typename Dialog, typename Value>
void EditMediaList(Dialog* dialog, std::function<void(const Value&)> accepted)
{
    // Turns the optional outcome into the media page's form: accepted is called only with a value,
    // never on Cancel.
    EditList<Dialog, Value>(dialog, [accepted = std::move(accepted)](std::optional<Value> value) {
        if (value)
            accepted(*value);
    });
}

} // namespace

void AddOptionsPages(COptionsSheet::Services& services)
{
    // The sheet calls this when the category is first shown; each call builds a new page.
    services.workflow = [](OptionsContext& context, QWidget* parent) {
        auto* page = new COptionsPage3Workflow(context, parent);
        COptionsPage3Workflow::Editors editors;
        // The same as EditList, spelled out because the institution dialog is an entry dialog
        // rather than a list editor.
        editors.institution = [&context](QWidget* owner, const sInstitution& value,
                                         std::function<void(std::optional<sInstitution>)> done) {
            OpenEntryDialog<COptionInstitutionDlg, sInstitution>(
                new COptionInstitutionDlg(context.language, value, owner),
                [](const COptionInstitutionDlg& dialog) { return std::optional<sInstitution>(dialog.Record()); },
                std::move(done));
        };
        editors.anonymizeProfiles = [&context](QWidget* owner, const DcmAnonymProfileList& value,
                                               std::function<void(std::optional<DcmAnonymProfileList>)> done) {
            EditList<CAnonymProfileListDlg, DcmAnonymProfileList>(
                new CAnonymProfileListDlg(context.language, value, owner), std::move(done));
        };
        page->SetEditors(std::move(editors));
        return page;
    };
    services.dicom = [](OptionsContext& context, QWidget* parent) {
        auto* page = new COptionsPage4Dicom(context, parent);
        COptionsPage4Dicom::Editors editors;
        // The own AE title passed in is not used; the dialog takes its DICOM options from the
        // configuration below.
        editors.stations = [&context](QWidget* owner, const StationSettings& value, const std::string& /*ownAeTitle*/,
                                      std::function<void(std::optional<StationSettings>)> done) {
            auto* dialog = new CStationsDlg(context.language, value, owner);
            // The C-ECHO calls with the own AE title and timeouts the working copy holds.
            if (context.configuration != nullptr)
                dialog->SetDicomOptions(context.configuration->dicomoptions);
            EditList<CStationsDlg, StationSettings>(dialog, std::move(done));
        };
        editors.rules = [&context](QWidget* owner, const DcmRuleList& value, const DcmStationList& stations,
                                   std::function<void(std::optional<DcmRuleList>)> done) {
            // The dialog reads the destinations while it is open: a copy that lives as long.
            auto destinations = std::make_shared<DcmStationList>(stations);
            auto* dialog = new CRulesDlg(context.language, value, destinations.get(), owner);
            // The shared copy is captured in the done callback, so it lives until the dialog
            // finishes; the callback only passes the outcome on.
            EditList<CRulesDlg, DcmRuleList>(dialog, [destinations, done = std::move(done)](
                                                         std::optional<DcmRuleList> edited) { done(std::move(edited)); });
        };
        editors.queryLayout = [&context](QWidget* owner, const DcmQueryLayout& value, bool worklist,
                                         std::function<void(std::optional<DcmQueryLayout>)> done) {
            // The worklist flag picks the dialog's layout variant: WORKLIST when set, PACS
            // otherwise.
            EditList<CQueryLayoutDlg, DcmQueryLayout>(
                new CQueryLayoutDlg(context.language, value,
                                    worklist ? CQueryLayoutDlg::WORKLIST : CQueryLayoutDlg::PACS, owner),
                std::move(done));
        };
        page->SetEditors(std::move(editors));
        return page;
    };
    services.advanced = [](OptionsContext& context, QWidget* parent) {
        auto* page = new COptionsPage6Additional(context, parent);
        COptionsPage6Additional::Editors editors;
        editors.attributeActions = [&context](QWidget* owner, const DcmAttributeList& value,
                                              std::function<void(std::optional<DcmAttributeList>)> done) {
            EditList<CAttributeActionListDlg, DcmAttributeList>(
                new CAttributeActionListDlg(context.language, value, owner), std::move(done));
        };
        // No current value is passed in; the result handed on is the stored form from
        // OptionsPassword, not the text typed.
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
    // The media editors take no page of their own; the sheet copies them into the media page it
    // builds.
    services.mediaEditors.extensionFilter = [](OptionsContext& context, QWidget* owner,
                                               const CExtensionFilterList& value,
                                               std::function<void(const CExtensionFilterList&)> accepted) {
        EditMediaList<CExtensionFilterListDlg, CExtensionFilterList>(
            new CExtensionFilterListDlg(context.language, value, owner), std::move(accepted));
    };
    services.mediaEditors.ignoreImages = [](OptionsContext& context, QWidget* owner, const DcmIgnoreImageList& value,
                                            std::function<void(const DcmIgnoreImageList&)> accepted) {
        EditMediaList<CIgnoreImageListDlg, DcmIgnoreImageList>(
            new CIgnoreImageListDlg(context.language, value, owner), std::move(accepted));
    };
}

} // namespace tarnwick::app
