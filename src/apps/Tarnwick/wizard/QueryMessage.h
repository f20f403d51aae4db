#pragma once
// A question or warning of the query windows without a nested event loop: the box opens with
// open() and the answer arrives later through done, only while parent still exists. A test's
// answering hook (MessageBox.h) answers at once instead.
#include <QMessageBox>

#include <functional>

namespace tarnwick::app {

void AskQueryUser(QWidget* parent, QMessageBox::Icon icon, const QString& text, QMessageBox::StandardButtons buttons,
                  std::function<void(QMessageBox::StandardButton)> done = {});

} // namespace tarnwick::app
