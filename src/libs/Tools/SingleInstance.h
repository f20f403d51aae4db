#pragma once
// Keeps the program to one running instance per user. The first instance holds a lock file and
// listens on a local socket, both named from the instance name and the user id and kept in a
// folder only the user can reach: the user's runtime folder when it is the user's own and closed
// to others, else "tarnwick-<uid>" in the temporary folder, made and checked the same way. A
// folder another user controls is never trusted: the start is refused and says why. A later start
// finds the lock held, asks the first instance through the socket to show itself and ends once
// the first confirmed it. A lock that no running instance holds is stale and taken over at once:
// whatever its file says (empty, damaged, a process id that now names another process), only a
// holder's native lock on it counts. A socket left behind by a killed process goes with it.
// Anything else at the lock's name (a link, a folder, a named pipe, a socket, a device) no
// instance made: the start is refused at once and says what lies there, it is never read (a
// named pipe would hold the start for ever) and never removed. Anything but a socket at the
// socket's name is not removed either: the start that gets the lock runs without listening, says
// why (HandOverBlocked) and listens as soon as the name is free; a later start that finds it
// there cannot hand over and is refused at once, saying why, instead of waiting for an instance
// that cannot be asked. So with a socket path longer than a local socket's address holds: the
// first start runs without listening and says so, a later start is refused at once. Something
// that comes to the socket's name between the look at it and the bind is said and looked at
// again in the same way.
//
// An instance whose exit has begun stops listening (Withdraw) but keeps the lock until it is gone:
// a later start then gets no confirmation, waits for the lock to come free and runs itself. Only
// one of several such starts gets the lock; the others hand over to it. A start that got neither
// within Acquire's time can go on waiting in the event loop (WaitInEventLoop), so that a window
// can say so meanwhile; the holder's process id is read from its lock file.
//
// The socket serves hand-overs only: one short request per connection, answered within a bounded
// time, a bounded number of connections at once (the oldest gives way to a new one), and it goes
// on serving when the process briefly runs out of descriptors.
#include <QDeadlineTimer>
#include <QLockFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <memory>

class QLocalSocket;
class QSocketNotifier;

namespace tarnwick {

// The folder for the lock and socket of the user's instance: $XDG_RUNTIME_DIR when it is a real
// folder of this user with no access for others, else "tarnwick-<uid>" in the temporary folder
// ($TMPDIR or /tmp), made with mode 0700 and checked likewise. Empty, with the reason in error,
// when neither can be trusted (another user made it, it is a link, it is open to others).
QString PrivateRuntimeFolder(QString* error);

class SingleInstance : public QObject {
    Q_OBJECT
public:
    // A hand-over connection is closed after this long, request or not.
    static constexpr int kHandOverMs = 2000;
    // Connections served at once; a new one beyond this closes the oldest.
    static constexpr int kMaxConnections = 16;

    // name: the fixed instance text; the user id is appended here.
    explicit SingleInstance(const QString& name, QObject* parent = nullptr);
    ~SingleInstance() override;
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is the first instance (it now holds the lock and listens, unless
    // HandOverBlocked says why not). False when another instance runs and confirmed that it
    // shows itself. An instance that holds the lock but confirms nothing (it is ending, or just
    // starting) is asked again until waitMs has passed, and its lock is taken as soon as it is
    // free; after waitMs it is given up (false, logged). False too when no folder private to the
    // user exists, when something other than a lock file stands at the lock's name, or when
    // another instance holds the lock and something other than a socket stands at the socket's
    // name or the socket's path is longer than its address holds: Error() then says why
    // (logged), and the program should show it and end.
    bool Acquire(int waitMs = 3000);

    // How a wait in the event loop ended: this process holds the lock now (or the lock cannot be
    // used at all, as in Acquire), the holder confirmed that it shows itself, waitMs passed, or
    // something other than a lock file took the lock's name meanwhile, or other than a socket the
    // socket's, or the socket cannot be reached (Error() says what).
    enum class WaitEnd { Acquired, HandedOver, Expired, Refused };

    // Whether the last Acquire gave up on an instance that held the lock and neither confirmed
    // nor let the lock go: one that hangs, or whose exit takes long.
    bool HolderSilent() const { return m_holderSilent; }
    // The line logged when this process took over a lock that no running instance held; empty
    // otherwise.
    const QString& StaleLockTakenOver() const { return m_staleLockTakenOver; }
    // Why this instance, holding the lock, does not listen: what lies at the socket's name, or
    // that the socket's path is longer than its address holds, and what to do (logged); empty
    // while it listens or when it could not listen for another reason. While something lies at
    // the name it looks again every second and listens once the name is free.
    const QString& HandOverBlocked() const { return m_handOverBlocked; }
    // The process id of the instance that holds the lock, as its lock file names it (the file
    // lies in the folder private to the user); 0 when no one holds it or the file cannot be read.
    qint64 HolderProcessId() const;

    // Goes on waiting for the instance that holds the lock, in the event loop: the lock is taken
    // as soon as it is free (this process then listens), and the holder is asked to show itself
    // whenever its socket takes a connection. waitEnded tells once how it ended, never within
    // this call; StopWaiting ends the wait without it.
    void WaitInEventLoop(int waitMs);
    void StopWaiting();
    bool IsWaiting() const { return m_waitPoll.isActive(); }

    // The instance's exit has begun: later starts are no longer answered, connections open now
    // end without a confirmation. The lock is kept until this object goes, so that they wait.
    void Withdraw();

    // The full name of the socket and lock (instance text, '-', user id).
    const QString& Name() const { return m_name; }
    // Where lock and socket lie; empty when the start was refused.
    const QString& Folder() const { return m_folder; }
    // Why the start was refused; empty otherwise.
    const QString& Error() const { return m_error; }
    // Whether the hand-over socket accepts connections.
    bool IsListening() const { return m_listenFd >= 0; }
    // How often accepting a connection failed (the process was out of descriptors); each time
    // the socket went on listening.
    int FailedAccepts() const { return m_failedAccepts; }

signals:
    // A later start asked this instance to show itself.
    void activationRequested();
    // The wait begun by WaitInEventLoop ended.
    void waitEnded(tarnwick::SingleInstance::WaitEnd end);

private:
    // False, with Error() saying why, when something other than a regular file stands at the
    // lock's name or at the name QLockFile locks while it removes a stale lock.
    bool CheckLockPaths();
    // Takes the lock, taking over one that no running instance holds.
    bool TryLock();
    // True, with Error() saying why, when something other than a socket stands at the socket's
    // name or its path is longer than a socket's address holds, while another instance holds the
    // lock: this start cannot reach it.
    bool RefuseUnreachableSocket();
    // Removes the lock file when no running instance holds it natively; true when it did.
    bool RemoveStaleLock();
    // Asks the instance that holds the lock to show itself; true when it confirmed that it will.
    bool AskToActivate(const QDeadlineTimer& deadline);
    bool Listen();
    // True when something other than a socket stands at the socket's name: HandOverBlocked says
    // it, and the name is looked at again every second.
    bool BlockedAtSocket();
    // Sets HandOverBlocked, logged once for each new reason.
    void SetHandOverBlocked(const QString& why);
    void RetryListen();
    void StopListening();
    void AcceptPending();
    void Serve(int fd);
    void ReadRequest(QLocalSocket* socket);
    void Finish(QLocalSocket* socket);
    // One look of the wait in the event loop: the lock, the deadline, the question to the holder.
    void PollWait();
    void Ask();
    // Reads the holder's answer, if any, once the connection has something or ends.
    void TakeAnswer(bool ended);
    void DropAsk();
    void EndWait(WaitEnd end);

    QString m_name;
    QString m_folder;
    QString m_error;
    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    int m_listenFd = -1;
    QSocketNotifier* m_notifier = nullptr;
    // Accepting again after the process ran out of descriptors.
    QTimer m_acceptRetry;
    // Listening again once nothing but a socket lies at the socket's name.
    QTimer m_listenRetry;
    QString m_handOverBlocked;
    std::deque<QLocalSocket*> m_connections; // oldest first
    int m_failedAccepts = 0;
    bool m_acceptFailing = false;
    bool m_withdrawn = false;
    bool m_holderSilent = false;
    QString m_staleLockTakenOver;
    // The wait in the event loop: its looks at the lock, its end, its question to the holder.
    QTimer m_waitPoll;
    QDeadlineTimer m_waitDeadline;
    QLocalSocket* m_ask = nullptr;
};

} // namespace tarnwick
