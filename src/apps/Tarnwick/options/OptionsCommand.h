#pragma once
// The main window's options command. While options are not open it asks for the options password
// when one is stored (again after a wrong one, until a right one or a cancel), then opens the
// sheet window-modal over the window on the program's configuration, which the sheet's pages
// write into on OK and Apply. While the password dialog or the sheet is open, the command brings
// it to the front instead.
//
//     m_options = new COptionsCommand(&m_configuration, services, this);
//     connect(m_options, &COptionsCommand::applied, this, [this](bool refresh) {
//         // save, re-text, apply ...; with refresh set up the status list again
//     });
//     ... on the options button: m_options->Run();
#include "options/OptionsSheet.h"

#include <QObject>
#include <QPointer>

class QDialog;

namespace tarnwick::app {

class COptionsCommand : public QObject {
    Q_OBJECT
public:
    // configuration is the program's own, which the sheet edits; window the sheet's parent. Both
    // outlive the command.
    COptionsCommand(CTarnwickConfiguration* configuration, COptionsSheet::Services services, QWidget* window);
    ~COptionsCommand() override;

    void Run();
    // The password dialog or the sheet is open (the tray greys its options and exit items).
    bool IsOpen() const { return m_passwordDialog || m_sheet; }
    COptionsSheet* Sheet() const { return m_sheet; }
    QDialog* PasswordDialog() const { return m_passwordDialog; }

signals:
    // The sheet's OK or Apply wrote the configuration. refresh: a language was loaded or the
    // database reset in this or any earlier showing (it is never cleared while the program runs,
    // so a Cancel after a reset does not lose it).
    void applied(bool refresh);
    // The password dialog or the sheet ended; accepted: the sheet with OK.
    void closed(bool accepted);

private:
    void AskPassword();
    void OpenSheet();

    CTarnwickConfiguration* m_configuration;
    COptionsSheet::Services m_services;
    bool m_refresh = false;
    QPointer<QWidget> m_window;
    QPointer<QDialog> m_passwordDialog;
    QPointer<COptionsSheet> m_sheet;
};

} // namespace tarnwick::app
