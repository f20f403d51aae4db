/*
 * Estimates a window's frame from its style: borders four frame widths thick, and a title bar plus
 * one font line.
 */
#include "common/WindowFrame.h"

#include <QFontMetrics>
#include <QStyle>
#include <QWidget>

namespace tarnwick::app {

QSize FrameReserve(const QWidget* window)
{
    const QStyle* style = window->style();
    const int border = style->pixelMetric(QStyle::PM_DefaultFrameWidth) * 4;
    const int title = style->pixelMetric(QStyle::PM_TitleBarHeight) + QFontMetrics(window->font()).lineSpacing();
    return QSize(2 * border, title + 2 * border);
}

} // namespace tarnwick::app
