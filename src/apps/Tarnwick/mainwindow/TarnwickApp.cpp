#include "mainwindow/TarnwickApp.h"

#include "common/Icons.h"
#include "mainwindow/Splash.h"
#include "mainwindow/Tarnwick4Dlg.h"

#include "SingleInstance.h"
#include "VolumeWatcher.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QScreen>
#include <QSplashScreen>

namespace tarnwick::app {

QPixmap SplashPixmap(qreal devicePixelRatio)
{
    const QSize size(480, 280);
    QPixmap pixmap(size * devicePixelRatio);
    pixmap.setDevicePixelRatio(devicePixelRatio);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 0, size.height());
    background.setColorAt(0, QColor(28, 52, 86));
    background.setColorAt(1, QColor(14, 26, 44));
    p.fillRect(QRect(QPoint(0, 0), size), background);
    p.drawPixmap(QRect(32, 40, 96, 96), ProgramIcon().pixmap(QSize(96, 96), devicePixelRatio));
    p.setPen(Qt::white);
    QFont title(QStringLiteral("Helvetica"));
    title.setPixelSize(40);
    title.setBold(true);
    p.setFont(title);
    p.drawText(QRect(150, 48, 310, 50), Qt::AlignLeft | Qt::AlignVCenter, QString::fromLatin1(CTarnwick4Dlg::kProgramName));
    QFont subtitle(QStringLiteral("Helvetica"));
    subtitle.setPixelSize(16);
    p.setFont(subtitle);
    p.drawText(QRect(150, 98, 310, 24), Qt::AlignLeft | Qt::AlignVCenter,
               QStringLiteral("DICOM media import  ·  ") + QString::fromLatin1(CTarnwick4Dlg::kProgramVersion));
    p.setPen(QColor(255, 255, 255, 60));
    p.drawLine(24, 220, size.width() - 24, 220);
    return pixmap;
}

int RunTarnwick(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tarnwick"));
    QApplication::setApplicationVersion(QString::fromLatin1(CTarnwick4Dlg::kProgramVersion));
    QApplication::setDesktopFileName(QStringLiteral("tarnwick"));
    QApplication::setWindowIcon(ProgramIcon());

    tarnwick::SingleInstance instance(QString::fromLatin1(kInstanceName));
    if (!instance.Acquire())
        return 0;

    // The first look at the mounts, before anything that takes time: a disc mounted while the
    // program starts is handled once the watching starts, not taken for one that was there.
    auto watcher = std::make_unique<tarnwick::VolumeWatcher>();
    watcher->TakeBaseline();

    const QScreen* screen = QGuiApplication::primaryScreen();
    CSplash splash(SplashPixmap(screen ? screen->devicePixelRatio() : 1.0));
    splash.show();
    QCoreApplication::processEvents();

    CTarnwick4Dlg window(&splash);
    window.Media().AdoptWatcher(std::move(watcher));
    QObject::connect(&instance, &tarnwick::SingleInstance::activationRequested, &window,
                     &CTarnwick4Dlg::ActivateFromOtherInstance);
    window.Startup();
    const int result = QApplication::exec();
    window.SaveAndCleanup();
    return result;
}

} // namespace tarnwick::app
