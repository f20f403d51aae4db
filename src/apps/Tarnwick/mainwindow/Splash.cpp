#include "mainwindow/Splash.h"

#include <QPainter>
#include <QTimer>

namespace tarnwick::app {

CSplash::CSplash(const QPixmap& picture, int timeoutMs) : QSplashScreen(picture)
{
    setObjectName(QStringLiteral("splash"));
    QFont font(QStringLiteral("Helvetica"));
    font.setPixelSize(16);
    setFont(font);
    if (timeoutMs >= 0)
        QTimer::singleShot(timeoutMs, this, &QWidget::close);
}

void CSplash::drawContents(QPainter* painter)
{
    painter->setPen(Qt::white);
    painter->setFont(font());
    // The line sits below the rule of the picture, clear of its edges.
    painter->drawText(rect().adjusted(24, 0, -24, -20), Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                      message());
}

} // namespace tarnwick::app
