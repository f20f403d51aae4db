#pragma once
// Every message box of the program goes through here, so tests can answer them in advance.
#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

namespace tarnwick::app {

// Answers a message box instead of showing it: gets the icon and the text, returns the button.
using MessageBoxHook = std::function<QMessageBox::StandardButton(QMessageBox::Icon, const QString& text)>;

// Replaces the answering of message boxes; an empty hook shows them again. Returns the previous.
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);

// A modal message box with the program's name as title. The text is shown as plain text.
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

} // namespace tarnwick::app
