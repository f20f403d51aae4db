#pragma once
// Colours with a meaning (a changed value's red, the grey of what is not selected, the warm
// ground of an empty value) made from the palette in use: on the default light palette they are
// the design's own colours, on a dark desktop they are dark grounds and text that reads on them.
#include <QColor>

class QPalette;

namespace palettecolours {

// The contrast ratio of two colours by their relative luminance, 1 (same) to 21.
double ContrastRatio(const QColor& a, const QColor& b);
// The palette's base (the ground of lists and trees) is dark.
bool IsDark(const QPalette& palette);
// The colour as it reads on the ground: unchanged when it already does; otherwise of the same
// hue, moved towards white on a dark ground and towards black on a light one until it reads.
// An invalid colour stays invalid.
QColor ReadableOn(const QColor& colour, const QColor& ground);
// The warm ground of an empty value: RGB(245,245,220) on a white base, the same tint of any
// other base (dark on a dark one).
QColor WarmTintOfBase(const QPalette& palette);
// The red of a changed value, readable on the palette's base.
QColor ChangedText(const QPalette& palette);
// The ground of a changed value that is empty (its red text would not show): a tint of the red
// on the palette's base.
QColor ChangedGround(const QPalette& palette);
// The frame of a check box that reads on the palette's base: halfway from base to text.
QColor IndicatorFrame(const QPalette& palette);

} // namespace palettecolours
