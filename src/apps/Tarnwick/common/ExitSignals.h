#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, `kill`, Ctrl+C in a terminal) as a Qt signal on the
// window thread, so that they end the program through its own exit road instead of killing it
// with its configuration unsaved and a medium left SENDING. The handler only writes the signal's
// number into a socket pair; a notifier reads it on the thread that made this object.
#include <QObject>

#include <memory>

class QSocketNotifier;

namespace tarnwick::app {

class ExitSignals : public QObject {
    Q_OBJECT
public:
    // Installs the handlers for the object's life (one object at a time); the earlier
    // dispositions come back when it goes.
    explicit ExitSignals(QObject* parent = nullptr);
    ~ExitSignals() override;
    ExitSignals(const ExitSignals&) = delete;
    ExitSignals& operator=(const ExitSignals&) = delete;

    // Whether the handlers are installed.
    bool IsInstalled() const { return m_installed; }
    // "SIGTERM", "SIGINT", "SIGHUP"; the number for any other.
    static QString Name(int signalNumber);

signals:
    void received(int signalNumber);

private:
    void Read();

    int m_fds[2] = {-1, -1};
    bool m_installed = false;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tarnwick::app
