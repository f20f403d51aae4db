/*
 * Turns the three signals into a Qt signal. The handler writes each signal's number as one byte
 * into one end of a socket pair. A QSocketNotifier on the other end runs Read on the thread that
 * built the object, and Read emits received once per byte. The constructor keeps the earlier
 * dispositions in g_previous, and the destructor puts them back before closing the pair.
 */
#include "common/ExitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <iterator>
#include <utility>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tarnwick::app {

namespace {

// The signal at index i here has its earlier disposition kept in g_previous[i].
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The writing end for the handler; -1 while no object is installed.
volatile sig_atomic_t g_writeFd = -1;
struct sigaction g_previous[3];

// Only write and errno are touched, both usable inside a signal handler; errno is restored so the
// interrupted code sees its own value.
void OnSignal(int signalNumber)
{
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signalNumber);
    if (g_writeFd >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(g_writeFd, &number, 1);
    }
    errno = saved;
}

} // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent)
{
    // A second object, or a failed socketpair, leaves m_installed false and installs nothing.
    if (g_writeFd >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, m_fds) != 0)
        return;
    // A full pipe never blocks the handler: one byte of a burst is enough.
    ::fcntl(m_fds[0], F_SETFL, ::fcntl(m_fds[0], F_GETFL) | O_NONBLOCK);
    ::fcntl(m_fds[1], F_SETFL, ::fcntl(m_fds[1], F_GETFL) | O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(m_fds[1], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &ExitSignals::Read);
    // Set before sigaction, so a signal that arrives at once already finds its descriptor.
    g_writeFd = m_fds[0];
    struct sigaction action = {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes interrupted system calls instead of letting them fail with EINTR.
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    m_installed = true;
}

ExitSignals::~ExitSignals()
{
    if (m_installed) {
        for (size_t i = 0; i < std::size(kSignals); ++i)
            ::sigaction(kSignals[i], &g_previous[i], nullptr);
        // Cleared only after the earlier handlers are back in place.
        g_writeFd = -1;
    }
    // The notifier goes before the descriptor it watches is closed.
    m_notifier.reset();
    for (int& fd : m_fds)
        if (fd >= 0)
            ::close(std::exchange(fd, -1));
}

QString ExitSignals::Name(int signalNumber)
{
    switch (signalNumber) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QString::number(signalNumber);
    }
}

void ExitSignals::Read()
{
    unsigned char numbers[16];
    // The end is nonblocking, so a read with nothing left returns -1 and the loop emits nothing;
    // one call takes at most 16 bytes.
    const ssize_t count = ::read(m_fds[1], numbers, sizeof(numbers));
    for (ssize_t i = 0; i < count; ++i)
        emit received(numbers[i]);
}

} // namespace tarnwick::app
