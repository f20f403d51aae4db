#include "SingleInstance.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace tarnwick {

namespace {

constexpr char kActivate[] = "activate\n";

QString LockFolder()
{
    // The runtime folder is private to the user; the temporary folder serves where there is none.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty() || !QDir(folder).exists())
        folder = QDir::tempPath();
    return folder;
}

} // namespace

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_name(name + QLatin1Char('-') + QString::number(::getuid()))
{
    const QDir folder(LockFolder());
    m_lock = std::make_unique<QLockFile>(folder.filePath(m_name + QStringLiteral(".lock")));
    m_socketPath = folder.filePath(m_name + QStringLiteral(".socket"));
    // A lock whose process no longer runs is stale at once; a live holder is never stale.
    m_lock->setStaleLockTime(0);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &SingleInstance::OnNewConnection);
}

SingleInstance::~SingleInstance()
{
    m_server.close();
    if (m_lock->isLocked())
        m_lock->unlock();
}

bool SingleInstance::Acquire(int waitMs)
{
    if (m_lock->tryLock(0)) {
        // The lock proves no instance runs: a socket file still there is a killed process's.
        QLocalServer::removeServer(m_socketPath);
        m_server.listen(m_socketPath);
        return true;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        // The lock cannot be used at all (no writable folder): run without the protection.
        return true;
    }
    // Another instance runs; it may still be starting, so its socket may not listen yet.
    QDeadlineTimer deadline(waitMs);
    do {
        QLocalSocket socket;
        socket.connectToServer(m_socketPath);
        if (socket.waitForConnected(200)) {
            socket.write(kActivate);
            socket.waitForBytesWritten(1000);
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(1000);
            return false;
        }
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

void SingleInstance::OnNewConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        auto read = [this, socket] {
            // Only the one fixed request is understood; anything else is ignored.
            while (socket->canReadLine()) {
                if (socket->readLine(64) == QByteArray(kActivate))
                    emit activationRequested();
            }
            if (socket->bytesAvailable() > 64)
                socket->abort();
        };
        connect(socket, &QLocalSocket::readyRead, this, read);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // The request may have arrived with the connection.
        read();
    }
}

} // namespace tarnwick
