#include "PaletteStyle.h"

#include "PaletteColours.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

namespace {

// The style that draws in the end, through any proxies in front of it.
const QStyle* DrawingStyle(const QStyle* style)
{
    while (const auto* proxy = qobject_cast<const QProxyStyle*>(style)) {
        if (proxy->baseStyle() == nullptr || proxy->baseStyle() == style)
            break;
        style = proxy->baseStyle();
    }
    return style;
}

} // namespace

CPaletteStyle::CPaletteStyle(QStyle* style)
    : QProxyStyle(style)
{
    const QStyle* drawing = DrawingStyle(baseStyle());
    m_faintFrames = drawing != nullptr && drawing->name().compare(QLatin1String("fusion"), Qt::CaseInsensitive) == 0;
}

void CPaletteStyle::Install()
{
    QStyle* current = QApplication::style();
    if (current == nullptr || qobject_cast<CPaletteStyle*>(current) != nullptr)
        return;
    if (QStyle* base = QStyleFactory::create(current->name()))
        QApplication::setStyle(new CPaletteStyle(base));
}

void CPaletteStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                  const QWidget* widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    // An item view's box is drawn through PE_IndicatorCheckBox by the style itself.
    if (!m_faintFrames || option == nullptr || painter == nullptr
        || (element != PE_IndicatorCheckBox && element != PE_IndicatorRadioButton)
        || !palettecolours::IsDark(option->palette))
        return;
    // The keyboard focus keeps the style's highlighted frame.
    if ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange))
        return;
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(palettecolours::IndicatorFrame(option->palette), 1));
    const QRect rect = option->rect;
    if (element == PE_IndicatorCheckBox) {
        // Over the style's own frame, which runs along the box's edge pixels.
        painter->drawRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5));
    } else {
        const QPointF centre = QRectF(rect).center() + QPointF(0.5, 0.5);
        const qreal radius = (rect.width() + (rect.width() + 1) % 2) / 2.0 - 1;
        painter->drawEllipse(centre, radius, radius);
    }
    painter->restore();
}
