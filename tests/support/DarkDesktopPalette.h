#pragma once
// A palette as a dark desktop gives it (a common dark colour scheme: grey base, darker window,
// white text), and what the look tests measure on grabbed pixels.
#include <QColor>
#include <QImage>
#include <QPalette>
#include <QRect>

#include <algorithm>
#include <cmath>
#include <vector>

namespace testsupport {

inline QPalette DarkDesktopPalette()
{
    QPalette palette(QColor(0x42, 0x42, 0x45), QColor(0x22, 0x20, 0x20));
    palette.setColor(QPalette::Window, QColor(0x22, 0x20, 0x20));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(0x3d, 0x3d, 0x3d));
    palette.setColor(QPalette::AlternateBase, QColor(0x5c, 0x5b, 0x5a));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(0x42, 0x42, 0x45));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Highlight, QColor(0x12, 0x60, 0x8a));
    palette.setColor(QPalette::HighlightedText, QColor(0xf9, 0xf9, 0xf9));
    palette.setColor(QPalette::Link, QColor(0x09, 0x86, 0xd3));
    palette.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return palette;
}

inline double RelativeLuminance(const QColor& colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.red()) + 0.7152 * channel(rgb.green()) + 0.0722 * channel(rgb.blue());
}

inline double Contrast(const QColor& a, const QColor& b)
{
    const double la = RelativeLuminance(a);
    const double lb = RelativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The median contrast against ground of the pixels on the edge of rect (in the image's own
// pixels): how well a drawn frame there stands out.
inline double EdgeContrast(const QImage& image, const QRect& rect, const QColor& ground)
{
    std::vector<double> values;
    for (int x = rect.left(); x <= rect.right(); ++x)
        for (int y : {rect.top(), rect.bottom()})
            values.push_back(Contrast(image.pixelColor(x, y), ground));
    for (int y = rect.top() + 1; y < rect.bottom(); ++y)
        for (int x : {rect.left(), rect.right()})
            values.push_back(Contrast(image.pixelColor(x, y), ground));
    if (values.empty())
        return 0;
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

} // namespace testsupport
