/*
 * Runs the options command. Run brings an already open password dialog or sheet to the front;
 * otherwise it asks for the password when one is stored, or opens the sheet at once. Both dialogs
 * delete themselves on close and are held through guarded pointers, which their finished handlers
 * clear, so IsOpen turns false as each one ends. A wrong password shows a message and asks again.
 * The sheet's applied signal and its Refresh flag are folded into m_refresh, which only ever turns
 * true.
 */
#include "options/OptionsCommand.h"

#include "options/OptionEnterPasswordDlg.h"
#include "options/OptionsTexts.h"

#include "dialogs/MessageBox.h"

#include "Config/OptionsPassword.h"

namespace tarnwick::app {

COptionsCommand::COptionsCommand(CTarnwickConfiguration* configuration, COptionsSheet::Services services, QWidget* window)
    : QObject(window), m_configuration(configuration), m_services(std::move(services)), m_window(window)
{
}

COptionsCommand::~COptionsCommand()
{
    // The dialogs' parent is the window, not the command, so any one still open is deleted here; a
    // pointer already cleared makes its delete do nothing.
    delete m_passwordDialog;
    delete m_sheet;
}

void COptionsCommand::Run()
{
    QWidget* open = m_sheet ? static_cast<QWidget*>(m_sheet) : m_passwordDialog ? static_cast<QWidget*>(m_passwordDialog) : nullptr;
    if (open) {
        open->raise();
        open->activateWindow();
        return;
    }
    if (m_configuration && OptionsPassword::IsRequired(m_configuration->adminpassword))
        AskPassword();
    else
        OpenSheet();
}

void COptionsCommand::AskPassword()
{
    auto* dialog = new COptionEnterPasswordDlg(m_services.language, m_window.data());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_passwordDialog = dialog;
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        // Cleared first, so that a retry or the sheet can be opened from within this handler.
        m_passwordDialog = nullptr;
        if (result != QDialog::Accepted) {
            emit closed(false);
            return;
        }
        if (m_configuration && OptionsPassword::Matches(m_configuration->adminpassword, dialog->Password())) {
            OpenSheet();
            return;
        }
        ShowMessageBox(m_window.data(), QMessageBox::Critical, OptionsTexts(m_services.language)("wrongpassword"));
        // Each retry builds a new dialog, so the loop ends only on a right password or a cancel.
        AskPassword();
    });
    dialog->open();
}

void COptionsCommand::OpenSheet()
{
    if (m_configuration == nullptr)
        return;
    auto* sheet = new COptionsSheet(*m_configuration, m_services, m_window.data());
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    m_sheet = sheet;
    connect(sheet, &COptionsSheet::applied, this, [this](bool refresh) {
        m_refresh = m_refresh || refresh;
        emit applied(m_refresh);
    });
    connect(sheet, &QDialog::finished, this, [this, sheet](int result) {
        // Taken on Cancel too, so a reset done before cancelling still reaches the next applied
        // signal.
        m_refresh = m_refresh || sheet->Refresh();
        m_sheet = nullptr;
        emit closed(result == QDialog::Accepted);
    });
    sheet->open();
}

} // namespace tarnwick::app
