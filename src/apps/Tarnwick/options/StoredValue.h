#pragma once
// A control shows the value the settings hold even where it lies beyond what the user may
// enter: the range or length widens to take it, and the limit applies again as soon as the
// user changes the value. An untouched control thereby gives back what it was given.
#include <QString>

class QAbstractSlider;
class QLineEdit;
class QSpinBox;

namespace tarnwick::app {

void ShowStoredValue(QSpinBox* box, int stored, int minimum, int maximum);
void ShowStoredValue(QAbstractSlider* slider, int stored, int minimum, int maximum);
// The whole text, however long; the user may type no further than maxLength (a longer text
// shrinks towards it as the user deletes).
void ShowStoredText(QLineEdit* edit, const QString& text, int maxLength);

// The text of a field as it is to be stored: the stored value while the field still shows it,
// else what the user typed without blanks at its ends.
QString KeptOrTrimmed(const QString& shown, const QString& stored);

} // namespace tarnwick::app
