#pragma once
// The picture shown while the main window starts, with the step under way as its text line.
#include <QSplashScreen>

namespace tarnwick::app {

class CSplash : public QSplashScreen {
    Q_OBJECT
public:
    // Closes itself after timeoutMs at the latest, should start-up never end it.
    explicit CSplash(const QPixmap& picture, int timeoutMs = 60000);

protected:
    void drawContents(QPainter* painter) override;
};

} // namespace tarnwick::app
