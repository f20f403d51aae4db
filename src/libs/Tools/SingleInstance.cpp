#include "SingleInstance.h"

#include "TarnwickLog.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QSocketNotifier>
#include <QThread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>

namespace tarnwick {

namespace {

constexpr char kActivate[] = "activate\n";
// The answer of an instance that will show itself; anything else (a closed connection) means the
// request was not taken.
constexpr char kActivated[] = "activated\n";
// The pause before the next look at the lock.
constexpr int kRetryMs = 50;
constexpr qint64 kMaxRequest = 64;
constexpr int kAcceptRetryMs = 250;
// How often the wait in the event loop looks at the lock.
constexpr int kWaitPollMs = 100;
// How often an instance that cannot listen because something else lies at the socket's name
// looks whether it has gone: a look is one lstat in the private folder.
constexpr int kListenRetryMs = 1000;
// The longest path a local socket's address holds: sun_path ends with a null byte. The instance
// binds and a later start connects with the same address, so what one takes the other reaches.
constexpr qsizetype kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;
// QLockFile makes its file (O_CREAT | O_EXCL), locks it natively at once and only then writes
// it: an empty file younger than this may be a start's that is about to lock it, and even a
// look at its native lock could make that start's fail.
constexpr qint64 kNewLockFileMs = 1000;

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

// How old a file is by its modification time, either way: a clock set back must not keep an
// abandoned file young.
qint64 AgeMs(const struct stat& info)
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const qint64 ms = (static_cast<qint64>(now.tv_sec) - info.st_mtim.tv_sec) * 1000 +
                      (static_cast<qint64>(now.tv_nsec) - info.st_mtim.tv_nsec) / 1000000;
    return ms < 0 ? -ms : ms;
}

// What a lock file that no one holds says, for the log.
QString DescribeLockFile(int fd)
{
    char buffer[64];
    const ssize_t got = pread(fd, buffer, sizeof(buffer), 0);
    if (got <= 0)
        return QStringLiteral("it is empty");
    const QByteArray text(buffer, static_cast<qsizetype>(got));
    bool number = false;
    const qint64 pid = text.left(text.indexOf('\n')).toLongLong(&number);
    if (!number || pid <= 0)
        return QStringLiteral("it holds no process id");
    // A holder killed with SIGKILL leaves a file that names it; the words say which it is.
    if (pid <= std::numeric_limits<pid_t>::max() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return QStringLiteral("it names process %1, which no longer runs").arg(pid);
    return QStringLiteral("it names process %1, which does not hold it").arg(pid);
}

// What lies at path, in words, as lstat found it.
QString DescribeEntry(const QString& path, const struct stat& info)
{
    switch (info.st_mode & S_IFMT) {
    case S_IFREG:
        return QStringLiteral("a regular file");
    case S_IFLNK: {
        const QString target = QFile::symLinkTarget(path);
        struct stat followed {};
        if (stat(QFile::encodeName(path).constData(), &followed) != 0)
            return QStringLiteral("a symbolic link to %1 (which does not exist)").arg(target);
        return QStringLiteral("a symbolic link to %1").arg(target);
    }
    case S_IFDIR:
        return QStringLiteral("a folder");
    case S_IFIFO:
        return QStringLiteral("a named pipe (FIFO)");
    case S_IFSOCK:
        return QStringLiteral("a socket");
    case S_IFCHR:
        return QStringLiteral("a character device");
    case S_IFBLK:
        return QStringLiteral("a block device");
    default:
        return QStringLiteral("no regular file");
    }
}

// What stands at path when it is not a lock file this program can use: anything but a regular
// file (a link, even to one, a folder, a named pipe, a socket, a device). Empty when nothing is
// there or a regular file is. Only the name is looked at: a named pipe opened to be read would
// wait for a writer for ever.
QString ForeignEntry(const QString& path)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISREG(info.st_mode))
        return {};
    return DescribeEntry(path, info);
}

// What stands at the hand-over socket's name when it is not a socket: only an instance binds
// there, and only a socket can take a connection. Empty when nothing or a socket is there. A link
// is not followed, not even to a socket: that one is not this program's.
QString ForeignAtSocket(const QString& path)
{
    struct stat info {};
    if (lstat(QFile::encodeName(path).constData(), &info) != 0 || S_ISSOCK(info.st_mode))
        return {};
    return DescribeEntry(path, info);
}

// Why no local socket can be bound or reached at path, in words: its length and the limit. Empty
// when one can.
QString SocketPathTooLong(const QString& path)
{
    const qsizetype length = QFile::encodeName(path).size();
    if (length <= kMaxSocketPath)
        return {};
    return QStringLiteral("The hand-over socket's path %1 is %2 bytes long, more than the %3 a local socket's address holds")
        .arg(path)
        .arg(length)
        .arg(kMaxSocketPath);
}

// The address of the local socket at path; none when the path is too long for one.
std::optional<sockaddr_un> SocketAddress(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    if (name.size() > kMaxSocketPath)
        return std::nullopt;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    return address;
}

// Connects to the hand-over socket at path: a non-blocking descriptor, or -1 when no instance
// listens there now (no socket, one left by a killed instance, a full queue). Not through
// QLocalSocket: Qt 6.4 keeps two bytes of the address free for an abstract name even for a path,
// so it cannot reach a socket at a path of 107 bytes, which the instance binds.
int ConnectToSocket(const QString& path)
{
    const std::optional<sockaddr_un> address = SocketAddress(path);
    if (!address)
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    // A local stream socket connects or fails at once; it is never in progress.
    if (connect(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Removes the hand-over socket left at path, and nothing else that may stand there: a file, a
// folder or a link at that name is not the program's, and stays (Listen says what it is).
void RemoveSocketFile(const QString& path)
{
    struct stat status {};
    const QByteArray name = QFile::encodeName(path);
    if (lstat(name.constData(), &status) == 0 && S_ISSOCK(status.st_mode))
        unlink(name.constData());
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
    m_acceptRetry.setSingleShot(true);
    connect(&m_acceptRetry, &QTimer::timeout, this, [this] {
        if (m_notifier != nullptr)
            m_notifier->setEnabled(true);
        AcceptPending();
    });
    m_waitPoll.setInterval(kWaitPollMs);
    connect(&m_waitPoll, &QTimer::timeout, this, &SingleInstance::PollWait);
    m_listenRetry.setInterval(kListenRetryMs);
    connect(&m_listenRetry, &QTimer::timeout, this, &SingleInstance::RetryListen);
}

SingleInstance::~SingleInstance()
{
    StopWaiting();
    for (QLocalSocket* socket : m_connections) {
        socket->disconnect(this);
        delete socket;
    }
    m_connections.clear();
    StopListening();
    if (m_lock && m_lock->isLocked())
        m_lock->unlock();
}

bool SingleInstance::Acquire(int waitMs)
{
    if (!m_lock) {
        TW_ERROR("Cannot check for a running instance: " << m_error);
        return false;
    }
    const QDeadlineTimer deadline(waitMs);
    m_holderSilent = false;
    for (;;) {
        if (TryLock()) {
            // The lock proves no instance runs: a socket file still there is a killed process's.
            RemoveSocketFile(m_socketPath);
            Listen();
            return true;
        }
        if (!m_error.isEmpty()) {
            TW_ERROR(m_error);
            return false;
        }
        if (m_lock->error() != QLockFile::LockFailedError) {
            // The lock cannot be used at all (the folder is not writable): run without the protection.
            return true;
        }
        if (RefuseUnreachableSocket()) {
            TW_ERROR(m_error);
            return false;
        }
        // Another instance holds the lock. Only its confirmation ends this start: an instance that
        // is ending does not give one, and its lock comes free soon; one that is still starting
        // answers once it listens.
        if (AskToActivate(deadline))
            return false;
        if (deadline.hasExpired()) {
            TW_WARN("Another instance (process id " << HolderProcessId() << ") holds " << m_lock->fileName()
                                                    << " and did not answer within " << waitMs << " ms");
            m_holderSilent = true;
            return false;
        }
        QThread::msleep(kRetryMs);
    }
}

bool SingleInstance::CheckLockPaths()
{
    // QLockFile would read whatever it finds under its names as a lock file. No instance of this
    // program made such a thing, so none holds it; it is not this program's to remove either.
    for (const QString& path : {m_lock->fileName(), m_lock->fileName() + QStringLiteral(".rmlock")}) {
        const QString what = ForeignEntry(path);
        if (what.isEmpty())
            continue;
        m_error = QStringLiteral("%1 is %2, not a lock file of this program, so no running instance holds it. "
                                 "Remove or rename it, then start the program again.")
                      .arg(path, what);
        return false;
    }
    return true;
}

bool SingleInstance::RefuseUnreachableSocket()
{
    // The instance that holds the lock cannot listen past it, and a link could lead this start to
    // a socket of another program: asking again and again would only end in blaming an instance
    // that runs well. It is not this program's to remove.
    const qint64 holder = HolderProcessId();
    const QString holderId = holder > 0 ? QString::number(holder) : QStringLiteral("?");
    // Nor can any socket be reached by a path longer than its address holds.
    if (const QString tooLong = SocketPathTooLong(m_socketPath); !tooLong.isEmpty()) {
        m_error = QStringLiteral("%1, so this start cannot reach the running instance (process id %2). Use that "
                                 "instance, or end it and start the program with a runtime folder of a shorter path "
                                 "(XDG_RUNTIME_DIR, else TMPDIR).")
                      .arg(tooLong, holderId);
        return true;
    }
    const QString what = ForeignAtSocket(m_socketPath);
    if (what.isEmpty())
        return false;
    m_error = QStringLiteral("%1 is %2, not the hand-over socket of this program, so this start cannot reach the "
                             "running instance (process id %3). Remove or rename it, then start the program again.")
                  .arg(m_socketPath, what, holderId);
    return true;
}

bool SingleInstance::TryLock()
{
    if (!CheckLockPaths())
        return false;
    // A lock that no running instance holds is taken over here, where it is logged: QLockFile
    // would take one whose process has ended (killed with SIGKILL) without a word.
    RemoveStaleLock();
    if (m_lock->tryLock(0))
        return true;
    // QLockFile finds a lock stale only by the process that its file names: an empty or damaged
    // file, or one whose process id now names another process of this name, it keeps for good.
    return m_lock->error() == QLockFile::LockFailedError && RemoveStaleLock() && m_lock->tryLock(0);
}

bool SingleInstance::RemoveStaleLock()
{
    // A holder keeps its file natively locked (flock) for as long as it holds it, also while it
    // is stopped or hangs; the lock ends with its process.
    const QByteArray path = QFile::encodeName(m_lock->fileName());
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return errno == ENOENT; // gone meanwhile: the lock may be free
    struct stat opened {};
    bool removed = false;
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && (opened.st_size > 0 || AgeMs(opened) >= kNewLockFileMs) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // No one holds it, and while this process does no one else takes it. QLockFile removes a
        // lock it finds stale itself under this second lock; taking it too keeps such a removal
        // from taking the file that this start makes next.
        QLockFile removal(m_lock->fileName() + QStringLiteral(".rmlock"));
        struct stat named {};
        // The file goes only if the name still leads to it, not to the file of a start that took
        // the lock over just now.
        if (removal.tryLock(0) && lstat(path.constData(), &named) == 0 && named.st_dev == opened.st_dev &&
            named.st_ino == opened.st_ino) {
            const QString what = DescribeLockFile(fd);
            removed = ::unlink(path.constData()) == 0;
            if (removed) {
                m_staleLockTakenOver = QStringLiteral("No running instance holds the lock file %1 (%2): this start takes it over")
                                           .arg(m_lock->fileName(), what);
                TW_WARN(m_staleLockTakenOver);
            }
        }
    }
    close(fd);
    return removed;
}

bool SingleInstance::AskToActivate(const QDeadlineTimer& deadline)
{
    const int fd = ConnectToSocket(m_socketPath);
    if (fd < 0)
        return false;
    QLocalSocket socket;
    if (!socket.setSocketDescriptor(fd)) {
        close(fd);
        return false;
    }
    socket.write(kActivate);
    // The answer comes when the instance's event loop takes the connection; an instance that
    // begins to end meanwhile closes it unanswered.
    while (!socket.canReadLine() && socket.state() == QLocalSocket::ConnectedState && !deadline.hasExpired())
        socket.waitForReadyRead(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 1000)));
    const bool confirmed = socket.canReadLine() && socket.readLine(kMaxRequest) == QByteArray(kActivated);
    socket.abort();
    return confirmed;
}

qint64 SingleInstance::HolderProcessId() const
{
    qint64 pid = 0;
    QString host;
    QString application;
    // Read only from a lock file: a named pipe in its place would hold the reader for ever.
    if (!m_lock || !ForeignEntry(m_lock->fileName()).isEmpty() || !m_lock->getLockInfo(&pid, &host, &application))
        return 0;
    return pid;
}

void SingleInstance::WaitInEventLoop(int waitMs)
{
    if (!m_lock)
        return;
    m_waitDeadline = QDeadlineTimer(waitMs);
    // Every look comes from the event loop, the first too: an end told within this call would
    // reach a caller that does not wait for it yet (a window not yet shown would wait for ever).
    m_waitPoll.start();
}

void SingleInstance::StopWaiting()
{
    m_waitPoll.stop();
    DropAsk();
}

void SingleInstance::EndWait(WaitEnd end)
{
    StopWaiting();
    emit waitEnded(end);
}

void SingleInstance::PollWait()
{
    if (TryLock()) {
        RemoveSocketFile(m_socketPath); // as in Acquire: the lock proves that no instance listens
        Listen();
        EndWait(WaitEnd::Acquired);
        return;
    }
    if (!m_error.isEmpty()) {
        TW_ERROR(m_error);
        EndWait(WaitEnd::Refused);
        return;
    }
    if (m_lock->error() != QLockFile::LockFailedError) {
        EndWait(WaitEnd::Acquired);
        return;
    }
    if (RefuseUnreachableSocket()) {
        TW_ERROR(m_error);
        EndWait(WaitEnd::Refused);
        return;
    }
    if (m_waitDeadline.hasExpired()) {
        EndWait(WaitEnd::Expired);
        return;
    }
    // One question at a time: a holder that is stopped leaves it in its queue, unanswered, and
    // answers it when it goes on; one that is ending closes it, and the next look asks again.
    if (m_ask == nullptr)
        Ask();
}

void SingleInstance::Ask()
{
    // A missing socket (the holder withdrew) fails at once; the next look asks again.
    const int fd = ConnectToSocket(m_socketPath);
    if (fd < 0)
        return;
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        close(fd);
        delete socket;
        return;
    }
    m_ask = socket;
    connect(socket, &QLocalSocket::readyRead, this, [this] { TakeAnswer(false); });
    connect(socket, &QLocalSocket::disconnected, this, [this] { TakeAnswer(true); });
    connect(socket, &QLocalSocket::errorOccurred, this, [this] { TakeAnswer(true); });
    socket->write(kActivate);
}

void SingleInstance::TakeAnswer(bool ended)
{
    if (m_ask == nullptr)
        return;
    if (m_ask->canReadLine()) {
        const bool confirmed = m_ask->readLine(kMaxRequest) == QByteArray(kActivated);
        DropAsk();
        if (confirmed)
            EndWait(WaitEnd::HandedOver);
        return;
    }
    if (ended || m_ask->bytesAvailable() >= kMaxRequest)
        DropAsk();
}

void SingleInstance::DropAsk()
{
    if (m_ask == nullptr)
        return;
    QLocalSocket* socket = m_ask;
    m_ask = nullptr;
    socket->disconnect(this);
    socket->abort();
    // It may be inside one of its own signals.
    socket->deleteLater();
}

void SingleInstance::Withdraw()
{
    if (m_withdrawn)
        return;
    m_withdrawn = true;
    m_listenRetry.stop();
    StopListening();
    while (!m_connections.empty())
        Finish(m_connections.front());
}

bool SingleInstance::Listen()
{
    // No later look makes the path shorter: said once, and the instance runs without listening.
    if (const QString tooLong = SocketPathTooLong(m_socketPath); !tooLong.isEmpty()) {
        SetHandOverBlocked(tooLong + QStringLiteral(", so a later start cannot reach this instance and ends, saying "
                                                    "so. Started with a runtime folder of a shorter path "
                                                    "(XDG_RUNTIME_DIR, else TMPDIR), the program takes later starts."));
        return false;
    }
    // bind would fail with "Address already in use" and say nothing of what lies there.
    if (BlockedAtSocket())
        return false;
    const sockaddr_un address = *SocketAddress(m_socketPath); // not too long: said above
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 || bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        listen(fd, 64) != 0) {
        const int error = errno;
        if (fd >= 0)
            close(fd);
        if (error == EADDRINUSE) {
            // Something came to the name after the look above: said as if it had been there, and
            // looked at again until it is gone; a socket goes at the next look, as at the start.
            if (!BlockedAtSocket() && !m_withdrawn) {
                if (!m_listenRetry.isActive())
                    TW_WARN("Something came to " << m_socketPath << " as this instance began to listen there; it "
                                                 << "looks again in " << kListenRetryMs << " ms");
                m_listenRetry.start();
            }
            return false;
        }
        TW_ERROR("Cannot listen for later starts on " << m_socketPath << " (" << std::strerror(error) << ")");
        return false;
    }
    m_listenFd = fd;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SingleInstance::AcceptPending);
    m_listenRetry.stop();
    if (!m_handOverBlocked.isEmpty()) {
        m_handOverBlocked.clear();
        TW_WARN("Nothing blocks " << m_socketPath << " any longer: this instance takes later starts again");
    }
    return true;
}

bool SingleInstance::BlockedAtSocket()
{
    const QString what = ForeignAtSocket(m_socketPath);
    if (what.isEmpty())
        return false;
    SetHandOverBlocked(QStringLiteral("%1 is %2, not the hand-over socket of this program, so a later start cannot "
                                      "reach this instance and ends, saying so. Remove or rename it; this instance "
                                      "then takes later starts again.")
                           .arg(m_socketPath, what));
    if (!m_withdrawn)
        m_listenRetry.start();
    return true;
}

void SingleInstance::SetHandOverBlocked(const QString& why)
{
    if (why == m_handOverBlocked)
        return;
    m_handOverBlocked = why;
    TW_ERROR(m_handOverBlocked);
}

void SingleInstance::RetryListen()
{
    if (m_withdrawn || IsListening() || !m_lock || !m_lock->isLocked()) {
        m_listenRetry.stop();
        return;
    }
    // As at the start: the lock proves that a socket there is no running instance's.
    RemoveSocketFile(m_socketPath);
    Listen();
}

void SingleInstance::StopListening()
{
    if (m_listenFd < 0)
        return;
    delete m_notifier;
    m_notifier = nullptr;
    close(m_listenFd);
    m_listenFd = -1;
    RemoveSocketFile(m_socketPath);
}

void SingleInstance::AcceptPending()
{
    while (m_listenFd >= 0) {
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0) {
            m_acceptFailing = false;
            Serve(fd);
            continue;
        }
        if (errno == EINTR || errno == ECONNABORTED)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return;
        // Out of descriptors or memory: the connection waits in the queue; listening goes on, but
        // the notifier rests a little so that it does not fire for the same connection at once.
        // Said once for a shortage, however long it lasts.
        if (m_failedAccepts++ == 0 || !m_acceptFailing)
            TW_WARN("Cannot accept a connection from a later start (" << std::strerror(errno) << "); trying again");
        m_acceptFailing = true;
        m_notifier->setEnabled(false);
        m_acceptRetry.start(kAcceptRetryMs);
        return;
    }
}

void SingleInstance::Serve(int fd)
{
    if (static_cast<int>(m_connections.size()) >= kMaxConnections)
        Finish(m_connections.front()); // the oldest has had its chance
    auto* socket = new QLocalSocket(this);
    if (!socket->setSocketDescriptor(fd)) {
        close(fd);
        delete socket;
        return;
    }
    socket->setReadBufferSize(kMaxRequest);
    m_connections.push_back(socket);
    auto* timeout = new QTimer(socket);
    timeout->setSingleShot(true);
    connect(timeout, &QTimer::timeout, this, [this, socket] { Finish(socket); });
    timeout->start(kHandOverMs);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] { Finish(socket); });
    // The request may have arrived with the connection.
    ReadRequest(socket);
}

void SingleInstance::ReadRequest(QLocalSocket* socket)
{
    // One request per connection: the one fixed line, or nothing; either way the connection ends.
    if (socket->canReadLine()) {
        const bool activate = socket->readLine(kMaxRequest) == QByteArray(kActivate);
        if (activate) {
            socket->write(kActivated);
            socket->flush();
        }
        Finish(socket);
        if (activate)
            emit activationRequested();
    } else if (socket->bytesAvailable() >= kMaxRequest) {
        Finish(socket);
    }
}

void SingleInstance::Finish(QLocalSocket* socket)
{
    const auto found = std::find(m_connections.begin(), m_connections.end(), socket);
    if (found == m_connections.end())
        return;
    m_connections.erase(found);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

} // namespace tarnwick
