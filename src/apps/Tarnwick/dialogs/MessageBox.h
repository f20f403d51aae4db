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

// A modal message box with the program's name as title. The text is shown as plain text. One
// without a parent is a start's, with no window of the program behind it: it is kept above
// other windows (KeepAboveOtherWindows).
QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok);

// For a window of a start that has no window of the program behind it (its boxes, its wait for
// a running instance): kept above other windows, raised and activated as it shows. A window
// manager puts a new window that does not take the focus beneath the focused one, and the
// running instance's window, mapped or brought forward after it, would cover it: its process
// would wait on a box that no one sees. Call before the window shows.
void KeepAboveOtherWindows(QWidget* window);

} // namespace tarnwick::app
