/*
 * Draws the wizard's page icons with QPainter instead of loading images. Draw renders one painting
 * function at six pixel sizes into a single QIcon, and WizardPageIcon picks the function by page
 * kind. Each painting function takes the side length and places every shape at fractions of it, so
 * the same drawing fits every size.
 */
#include "wizard/WizardIcons.h"

#include "wizard/ProcessPage.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace tarnwick::app {

namespace {

// Each size gets its own freshly painted pixmap, so Qt can pick the nearest size rather than
// scaling one bitmap. The painter is ended before its pixmap is added to the icon.
QIcon Draw(const std::function<void(QPainter&, qreal)>& paint)
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The size goes in as the scale s: at 32 pixels the sheet of SelectStudies starts at x
        // 3.84 and is 24.32 wide.
        paint(painter, size);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Outline and line colour shared by all three drawings.
const QColor kInk(40, 60, 90);

// A sheet with three lines, each with a ticked box: choosing what is sent.
void SelectStudies(QPainter& p, qreal s)
{
    p.setPen(QPen(kInk, s / 24));
    p.setBrush(QColor(245, 247, 250));
    p.drawRoundedRect(QRectF(s * 0.12, s * 0.06, s * 0.76, s * 0.88), s * 0.06, s * 0.06);
    for (int line = 0; line < 3; ++line) {
        const qreal y = s * (0.20 + 0.25 * line);
        p.setPen(QPen(kInk, s / 28));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(s * 0.22, y, s * 0.16, s * 0.16));
        if (line != 1) {
            QPainterPath tick;
            tick.moveTo(s * 0.25, y + s * 0.08);
            tick.lineTo(s * 0.29, y + s * 0.13);
            tick.lineTo(s * 0.37, y + s * 0.02);
            p.setPen(QPen(QColor(30, 130, 70), s / 14, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.setBrush(Qt::NoBrush);
            p.drawPath(tick);
        }
        p.setPen(QPen(kInk, s / 18, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(s * 0.46, y + s * 0.08), QPointF(s * 0.78, y + s * 0.08));
    }
}

// Two cards with arrows between them: the medium's patient matched against the archive's.
void Reconciliation(QPainter& p, qreal s)
{
    p.setPen(QPen(kInk, s / 24));
    p.setBrush(QColor(205, 215, 230));
    p.drawRoundedRect(QRectF(s * 0.04, s * 0.08, s * 0.36, s * 0.48), s * 0.05, s * 0.05);
    p.setBrush(QColor(215, 235, 220));
    p.drawRoundedRect(QRectF(s * 0.60, s * 0.44, s * 0.36, s * 0.48), s * 0.05, s * 0.05);
    p.setPen(QPen(QColor(30, 130, 70), s / 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    QPainterPath arrow;
    // The upper path runs right from the first card and turns down toward the second. The lower
    // one runs back left and turns up toward the first.
    arrow.moveTo(s * 0.44, s * 0.28);
    arrow.lineTo(s * 0.78, s * 0.28);
    arrow.lineTo(s * 0.78, s * 0.36);
    p.drawPath(arrow);
    QPainterPath back;
    back.moveTo(s * 0.56, s * 0.72);
    back.lineTo(s * 0.22, s * 0.72);
    back.lineTo(s * 0.22, s * 0.64);
    p.drawPath(back);
}

// A head with a bar over the eyes: identity removed.
void Anonymization(QPainter& p, qreal s)
{
    p.setPen(QPen(kInk, s / 24));
    p.setBrush(QColor(205, 215, 230));
    p.drawEllipse(QRectF(s * 0.26, s * 0.06, s * 0.48, s * 0.52));
    QPainterPath shoulders;
    shoulders.moveTo(s * 0.08, s * 0.96);
    shoulders.cubicTo(s * 0.10, s * 0.62, s * 0.90, s * 0.62, s * 0.92, s * 0.96);
    shoulders.closeSubpath();
    p.drawPath(shoulders);
    // The bar is drawn last and without an outline, over the face already drawn.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(30, 30, 30));
    p.drawRoundedRect(QRectF(s * 0.14, s * 0.22, s * 0.72, s * 0.14), s * 0.03, s * 0.03);
}

} // namespace

QIcon WizardPageIcon(int pageType)
{
    switch (pageType) {
    case CProcessPage::SelectStudies:
        return Draw(SelectStudies);
    case CProcessPage::Reconciliation:
        return Draw(Reconciliation);
    case CProcessPage::Anonymization:
        return Draw(Anonymization);
    default:
        // Any other page kind gets an empty icon.
        return {};
    }
}

} // namespace tarnwick::app
