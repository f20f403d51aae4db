#pragma once
// The main window's options command. While options are not open it asks for the options password
// when one is stored (again after a wrong one, until a right one or a cancel), then opens the
// sheet window-modal over the window on a copy of the configuration as it is at that moment.
// While the password dialog or the sheet is open, the command brings it to the front instead.
//
//     m_options = new COptionsCommand(&m_configuration, services, this);
//     connect(m_options, &COptionsCommand::applied, this, [this](const CTarnwickConfiguration& c, bool refresh) {
//         m_configuration = c;  // then save, re-text, apply ...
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
    // configuration is the program's own (read when the sheet opens); window the sheet's parent.
    // Both outlive the command.
    COptionsCommand(const CTarnwickConfiguration* configuration, COptionsSheet::Services services, QWidget* window);
    ~COptionsCommand() override;

    void Run();
    // The password dialog or the sheet is open (the tray greys its options and exit items).
    bool IsOpen() const { return m_passwordDialog || m_sheet; }
    COptionsSheet* Sheet() const { return m_sheet; }
    QDialog* PasswordDialog() const { return m_passwordDialog; }

signals:
    // The sheet's OK or Apply.
    void applied(const CTarnwickConfiguration& configuration, bool refresh);
    // The password dialog or the sheet ended; accepted: the sheet with OK.
    void closed(bool accepted);

private:
    void AskPassword();
    void OpenSheet();

    const CTarnwickConfiguration* m_configuration;
    COptionsSheet::Services m_services;
    QPointer<QWidget> m_window;
    QPointer<QDialog> m_passwordDialog;
    QPointer<COptionsSheet> m_sheet;
};

} // namespace tarnwick::app
