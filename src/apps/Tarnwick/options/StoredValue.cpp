/*
 * Lets a spin box, slider or line edit show a stored value that lies outside the limits the user
 * may enter. The range or length is widened to take that value, and the limit is restored once the
 * user changes it. A guard object parented to the control owns the connection that restores the
 * limit. NewGuard deletes any earlier guard, so loading again drops the old watch.
 */
#include "options/StoredValue.h"

#include <QAbstractSlider>
#include <QLineEdit>
#include <QSpinBox>

#include <algorithm>

namespace tarnwick::app {

namespace {

const char kGuardName[] = "storedValueGuard";

// One guard per control: a second load replaces the first one's watch.
QObject* NewGuard(QWidget* control)
{
    delete control->findChild<QObject*>(QLatin1String(kGuardName), Qt::FindDirectChildrenOnly);
    auto* guard = new QObject(control);
    guard->setObjectName(QLatin1String(kGuardName));
    return guard;
}

template <typename Control>
void ShowInWidenedRange(Control* control, int stored, int minimum, int maximum)
{
    QObject* guard = NewGuard(control);
    control->setRange(std::min(minimum, stored), std::max(maximum, stored));
    control->setValue(stored);
    if (stored >= minimum && stored <= maximum)
        return;
    // Example: stored 150 with limits 0–100 shows 150 in a range of 0–150. Changing it to 149
    // deletes the guard, which ends the watch, and restores 0–100, which clamps the value to 100.
    QObject::connect(control, &Control::valueChanged, guard, [control, guard, stored, minimum, maximum](int value) {
        if (value == stored)
            return;
        delete guard;
        control->setRange(minimum, maximum);
    });
}

} // namespace

void ShowStoredValue(QSpinBox* box, int stored, int minimum, int maximum)
{
    ShowInWidenedRange(box, stored, minimum, maximum);
}

void ShowStoredValue(QAbstractSlider* slider, int stored, int minimum, int maximum)
{
    ShowInWidenedRange(slider, stored, minimum, maximum);
}

void ShowStoredText(QLineEdit* edit, const QString& text, int maxLength)
{
    QObject* guard = NewGuard(edit);
    // Example: a text of 6 characters with a limit of 4 gets a length of 6. Each deletion lowers
    // the length to what remains, but never below 4.
    edit->setMaxLength(std::max(maxLength, static_cast<int>(text.size())));
    edit->setText(text);
    if (text.size() <= maxLength)
        return;
    QObject::connect(edit, &QLineEdit::textEdited, guard, [edit, maxLength](const QString& now) {
        edit->setMaxLength(std::max(maxLength, static_cast<int>(now.size())));
    });
}

QString KeptOrTrimmed(const QString& shown, const QString& stored)
{
    return shown == stored ? stored : shown.trimmed();
}

} // namespace tarnwick::app
