#pragma once
// The one place on the GUI side that reads the messages the workers, dialogs and a second
// instance post: each becomes a typed signal, so no widget decodes message numbers. The adapter
// is the object the posters are given as their target.
// A transfer posts a count for every sent instance and a status change for every second one:
// those are added up and passed on together a moment later (kCoalesceMs), so the window's
// counters and rows are not redone thousands of times a minute. Any other message passes on
// what was added up first, so the order of what the signals tell stays that of the messages.
#include "Config/sColumnList.h"

#include <QObject>
#include <QTimer>

#include <vector>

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

public:
    // How long counts and status changes are added up before they are passed on.
    static constexpr int kCoalesceMs = 50;

protected:
    bool event(QEvent* event) override;

private:
    // Emits what was added up, and stops the timer.
    void Flush();

    QTimer m_flush;
    int m_transferred = 0;
    std::vector<int> m_changedMedia; // in the order of their first change
};

} // namespace tarnwick::app
