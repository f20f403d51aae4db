/*
 * Asks the user a question with a plain-text message box opened window-modally, and reports the
 * chosen button to done once the box finishes. When a message-box hook is set, the hook answers at
 * once instead and no box is shown.
 */
#include "wizard/QueryMessage.h"

#include "dialogs/MessageBox.h"

namespace tarnwick::app {

void AskQueryUser(QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                  std::function<void(QMessageBox::StandardButton)> done)
{
    // The hook is read by swapping it out and back; it stays as it was.
    MessageBoxHook hook = SetMessageBoxHook({});
    SetMessageBoxHook(hook);
    if (hook) {
        // The hook answers synchronously, so done runs before this function returns.
        const QMessageBox::StandardButton answer = hook(icon, text);
        if (done)
            done(answer);
        return;
    }
    auto* box = new QMessageBox(icon, QStringLiteral("Tarnwick"), text, buttons, parent);
    box->setObjectName(QStringLiteral("queryMessageBox"));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // Using parent as context drops the callback if parent is destroyed first. Otherwise the box
    // itself is the context.
    QObject::connect(box, &QDialog::finished, parent ? static_cast<QObject*>(parent) : box,
                     [box, done = std::move(done)] {
                         if (done)
                             done(box->standardButton(box->clickedButton()));
                     });
    box->open();
}

} // namespace tarnwick::app
