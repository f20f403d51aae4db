#include "PaletteColours.h"

#include <QPalette>

#include <cmath>

namespace palettecolours {

namespace {

double Channel(int value)
{
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour)
{
    const QColor rgb = colour.toRgb();
    return 0.2126 * Channel(rgb.red()) + 0.7152 * Channel(rgb.green()) + 0.0722 * Channel(rgb.blue());
}

QColor Mix(const QColor& from, const QColor& to, double amount)
{
    const auto mix = [amount](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * amount)); };
    const QColor a = from.toRgb();
    const QColor b = to.toRgb();
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

// Below this a text is hard to read; what is moved is moved to the usual text contrast.
constexpr double kReads = 3.0;
constexpr double kTarget = 4.5;

} // namespace

double ContrastRatio(const QColor& a, const QColor& b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

bool IsDark(const QPalette& palette)
{
    // Where black and white text read equally well: below it white reads better.
    return Luminance(palette.color(QPalette::Base)) < 0.18;
}

QColor ReadableOn(const QColor& colour, const QColor& ground)
{
    if (!colour.isValid() || !ground.isValid() || ContrastRatio(colour, ground) >= kReads)
        return colour;
    const QColor away = Luminance(ground) < 0.18 ? QColor(Qt::white) : QColor(Qt::black);
    for (int step = 1; step <= 20; ++step) {
        const QColor moved = Mix(colour, away, step / 20.0);
        if (ContrastRatio(moved, ground) >= kTarget)
            return moved;
    }
    return away;
}

QColor WarmTintOfBase(const QPalette& palette)
{
    // RGB(245,245,220) is white with 13.7 % of an olive; the same share on any base.
    return Mix(palette.color(QPalette::Base), QColor(182, 182, 0), 0.137);
}

QColor ChangedText(const QPalette& palette)
{
    return ReadableOn(QColor(255, 0, 0), palette.color(QPalette::Base));
}

QColor ChangedGround(const QPalette& palette)
{
    return Mix(palette.color(QPalette::Base), ChangedText(palette), 0.2);
}

QColor IndicatorFrame(const QPalette& palette)
{
    return Mix(palette.color(QPalette::Base), palette.color(QPalette::Text), 0.5);
}

} // namespace palettecolours
