/*
 * A single function-local hook decides whether a box is answered by a test or shown to the user.
 * KeepAboveOtherWindows pairs the stay-on-top flag with a filter that raises and activates the
 * window each time it shows.
 */
#include "dialogs/MessageBox.h"

#include <QEvent>

namespace tarnwick::app {

namespace {
MessageBoxHook& Hook()
{
    // A static local, made on first use.
    static MessageBoxHook hook;
    return hook;
}

// Raises and activates its window each time it shows; the activation waits for the window
// manager to take the window.
class RaiseOnShow : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* window = static_cast<QWidget*>(watched);
            window->raise();
            window->activateWindow();
        }
        // False lets the Show event still reach the window.
        return false;
    }
};
} // namespace

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook)
{
    // The old hook is handed back so a test can put it back.
    return std::exchange(Hook(), std::move(hook));
}

QMessageBox::StandardButton ShowMessageBox(QWidget* parent, QMessageBox::Icon icon, const QString& text,
                                           QMessageBox::StandardButtons buttons)
{
    // The hook gets only the icon and the text; the parent and the buttons offered are not passed.
    if (Hook())
        return Hook()(icon, text);
    QMessageBox box(icon, QStringLiteral("Tarnwick"), text, buttons, parent);
    box.setTextFormat(Qt::PlainText);
    if (parent == nullptr)
        KeepAboveOtherWindows(&box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void KeepAboveOtherWindows(QWidget* window)
{
    window->setWindowFlag(Qt::WindowStaysOnTopHint);
    // The filter is parented to the window, so it is deleted with it.
    window->installEventFilter(new RaiseOnShow(window));
}

} // namespace tarnwick::app
