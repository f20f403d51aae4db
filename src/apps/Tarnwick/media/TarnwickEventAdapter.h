#pragma once
// The one place on the GUI side that reads the messages the workers, dialogs and a second
// instance post: each becomes a typed signal, so no widget decodes message numbers. The adapter
// is the object the posters are given as their target.
#include "Config/sColumnList.h"

#include <QObject>

namespace tarnwick::app {

class TarnwickEventAdapter : public QObject {
    Q_OBJECT
public:
    explicit TarnwickEventAdapter(QObject* parent = nullptr);

signals:
    void mediaStatusChanged(int mediaId);
    void queryWindowSizeChanged(int width, int height);
    void queryWindowMoved(int x, int y);
    void queryColumnsChanged(const sColumnList& columns);
    void workerStarted();
    void workerEnded(int mediaId);
    void mediaScanned();
    void filesTransferred(int count);
    void errorsAdded(int count);
    void activationRequested();
    void previewEnabled(bool on);

protected:
    bool event(QEvent* event) override;
};

} // namespace tarnwick::app
