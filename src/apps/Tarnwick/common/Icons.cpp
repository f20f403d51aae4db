/*
 * Builds every icon through Draw. Draw runs a painting callback once per pixel size from 16 to
 * 256, each time on a fresh transparent pixmap, and collects the results in one QIcon. The icon
 * can then hand out a drawing made for the size asked. Each callback gives every coordinate and
 * pen width as a fraction of the side s, so one shape serves all sizes.
 */
#include "common/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace tarnwick::app {

namespace {

QIcon Draw(const std::function<void(QPainter&, qreal)>& paint)
{
    QIcon icon;
    for (int size : {16, 20, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        paint(painter, size);
        // Painting ends before the pixmap is copied into the icon, so the copy holds the finished
        // drawing.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

QIcon ProgramIcon()
{
    return Draw([](QPainter& p, qreal s) {
        // A disc.
        p.setPen(QPen(QColor(40, 60, 90), s / 32));
        p.setBrush(QColor(205, 215, 230));
        // The disc fills 72% of the side from the top left corner, centred at 0.40 s, leaving the
        // bottom right corner free for the arrow.
        p.drawEllipse(QRectF(s * 0.04, s * 0.04, s * 0.72, s * 0.72));
        p.setBrush(QColor(40, 60, 90));
        // The hub is 0.14 s wide and starts at 0.33 s, so it shares the disc's centre at 0.40 s.
        p.drawEllipse(QRectF(s * 0.33, s * 0.33, s * 0.14, s * 0.14));
        // An arrow leaving it for the archive, bottom right.
        QPainterPath arrow;
        // The shaft runs from x 0.50 to 0.74 between y 0.58 and 0.85. The head widens to y 0.46
        // and 0.97 and tips at x 0.97, y 0.72, about the middle of the shaft's height.
        arrow.moveTo(s * 0.50, s * 0.58);
        arrow.lineTo(s * 0.74, s * 0.58);
        arrow.lineTo(s * 0.74, s * 0.46);
        arrow.lineTo(s * 0.97, s * 0.72);
        arrow.lineTo(s * 0.74, s * 0.97);
        arrow.lineTo(s * 0.74, s * 0.85);
        arrow.lineTo(s * 0.50, s * 0.85);
        arrow.closeSubpath();
        // A white outline keeps the arrow apart from the disc where the two overlap.
        p.setPen(QPen(Qt::white, s / 48));
        p.setBrush(QColor(30, 130, 70));
        p.drawPath(arrow);
    });
}

std::vector<QIcon> AnimationIcons()
{
    std::vector<QIcon> frames;
    for (int frame = 0; frame < 8; ++frame) {
        frames.push_back(Draw([frame](QPainter& p, qreal s) {
            p.setPen(QPen(QColor(40, 60, 90), s / 32));
            p.setBrush(QColor(205, 215, 230));
            const QRectF disc(s * 0.06, s * 0.06, s * 0.88, s * 0.88);
            p.drawEllipse(disc);
            // The lit sector moves on by an eighth each frame.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(30, 130, 70));
            // Qt gives pie angles in sixteenths of a degree, counterclockwise from three o'clock,
            // so a negative span runs clockwise. Frame 0 lights 60° clockwise from twelve o'clock.
            // Frame 2 starts at 90 - 90 = 0°, three o'clock. The eight steps of 45° make one full
            // turn.
            p.drawPie(disc.adjusted(s * 0.04, s * 0.04, -s * 0.04, -s * 0.04), (90 - frame * 45) * 16, -60 * 16);
            p.setBrush(QColor(40, 60, 90));
            // The hub covers the pie's point at the centre.
            p.drawEllipse(QPointF(s / 2, s / 2), s * 0.1, s * 0.1);
        }));
    }
    return frames;
}

QIcon StateIcon(int index)
{
    return Draw([index](QPainter& p, qreal s) {
        const QRectF disc(s * 0.08, s * 0.08, s * 0.84, s * 0.84);
        QColor fill;
        // Any index other than 1, 2 or 3, negative ones too, draws as finished.
        switch (index) {
        case 1: fill = QColor(40, 110, 200); break;  // waiting
        case 2: fill = QColor(225, 150, 20); break;  // busy
        case 3: fill = QColor(200, 30, 30); break;   // failed or stopped
        default: fill = QColor(30, 140, 60); break;  // finished
        }
        // darker(140) divides the brightness by 1.4, giving a rim of the same hue.
        p.setPen(QPen(fill.darker(140), s / 16));
        p.setBrush(fill);
        p.drawEllipse(disc);
        // Marks are an eighth of the side thick with round ends: 2 px at 16, 32 px at 256.
        QPen mark(Qt::white, s / 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(mark);
        p.setBrush(Qt::NoBrush);
        switch (index) {
        case 1: // a dot: noticed, not started
            p.setBrush(Qt::white);
            p.drawEllipse(QPointF(s / 2, s / 2), s * 0.1, s * 0.1);
            break;
        case 2: // an arrow: on its way
            // A shaft, then two strokes meeting at its right end: an arrow pointing right.
            p.drawLine(QPointF(s * 0.28, s * 0.5), QPointF(s * 0.72, s * 0.5));
            p.drawLine(QPointF(s * 0.55, s * 0.33), QPointF(s * 0.72, s * 0.5));
            p.drawLine(QPointF(s * 0.55, s * 0.67), QPointF(s * 0.72, s * 0.5));
            break;
        case 3: // a cross
            p.drawLine(QPointF(s * 0.33, s * 0.33), QPointF(s * 0.67, s * 0.67));
            p.drawLine(QPointF(s * 0.67, s * 0.33), QPointF(s * 0.33, s * 0.67));
            break;
        default: // a tick
            // A short stroke down to (0.44, 0.68), then a long stroke up to the right.
            p.drawLine(QPointF(s * 0.28, s * 0.52), QPointF(s * 0.44, s * 0.68));
            p.drawLine(QPointF(s * 0.44, s * 0.68), QPointF(s * 0.73, s * 0.34));
            break;
        }
    });
}

} // namespace tarnwick::app
