#pragma once
// Keeps the program to one running instance per user. The first instance holds a lock file and
// listens on a local socket, both named from the instance name and the user id and kept in the
// user's runtime folder; a later start
// finds the lock held, asks the first instance through the socket to show itself and ends. A
// lock or socket left behind by a killed process is recognised as stale and taken over.
#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace tarnwick {

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // name: the fixed instance text; the user id is appended here.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // True when this process is the first instance (it now holds the lock and listens). False
    // when another instance runs: that instance has been asked to show itself when it could be
    // reached within waitMs.
    bool Acquire(int waitMs = 3000);

    // The full name of the socket and lock (instance text, '-', user id).
    const QString& Name() const { return m_name; }

signals:
    // A later start asked this instance to show itself.
    void activationRequested();

private:
    void OnNewConnection();

    QString m_name;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer m_server;
};

} // namespace tarnwick
