#include "SingleInstance.h"

#include "TarnwickLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QFile>
#include <QThread>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tarnwick {

namespace {

constexpr char kActivate[] = "activate\n";

// Whether path is a real folder (not a link) of this user that no one else may enter.
bool IsPrivateFolder(const QString& path, QString* why)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0) {
        *why = QString::fromUtf8(std::strerror(errno));
        return false;
    }
    if (!S_ISDIR(info.st_mode)) {
        *why = QStringLiteral("it is no folder (a link or a file)");
        return false;
    }
    if (info.st_uid != geteuid()) {
        *why = QStringLiteral("it belongs to user id %1").arg(info.st_uid);
        return false;
    }
    if ((info.st_mode & 077) != 0) {
        *why = QStringLiteral("others may use it (mode %1)").arg(info.st_mode & 07777, 4, 8, QLatin1Char('0'));
        return false;
    }
    return true;
}

} // namespace

QString PrivateRuntimeFolder(QString* error)
{
    QString why;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(QLatin1Char('/')) && IsPrivateFolder(runtime, &why))
        return runtime;
    const QString fallback = QDir::tempPath() + QStringLiteral("/tarnwick-") + QString::number(geteuid());
    // An existing one is checked like a new one: another user may have made it first.
    if (mkdir(QFile::encodeName(fallback).constData(), 0700) != 0 && errno != EEXIST) {
        *error = QStringLiteral("The folder %1 cannot be made (%2)").arg(fallback, QString::fromUtf8(std::strerror(errno)));
        return {};
    }
    if (!IsPrivateFolder(fallback, &why)) {
        *error = QStringLiteral("The folder %1 is not private to this user: %2").arg(fallback, why);
        return {};
    }
    return fallback;
}

SingleInstance::SingleInstance(const QString& name, QObject* parent)
    : QObject(parent), m_name(name + QLatin1Char('-') + QString::number(::getuid()))
{
    m_folder = PrivateRuntimeFolder(&m_error);
    if (m_folder.isEmpty())
        return;
    const QDir folder(m_folder);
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
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
}

bool SingleInstance::Acquire(int waitMs)
{
    if (!m_lock) {
        TW_ERROR("Cannot check for a running instance: " << m_error);
        return false;
    }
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
