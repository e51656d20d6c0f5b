/*
 * Carries the numbers of caught signals, one byte each, from the handler to received(), emitted
 * once per byte read. The handler has no object to work on, so the write end is shared through a
 * file-level atomic, which leaves room for one instance. The constructor publishes that descriptor
 * before it installs the handlers; the destructor restores default handling first, then withdraws
 * the descriptor, then closes both ends. terminationPending() only peeks, so readPending() still
 * delivers what it saw.
 */
#include "signal_pipe.h"

#include <QSocketNotifier>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The end the handler writes to; -1 while no pipe exists.
std::atomic<int> handlerEnd{-1};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onSignal(int number)
{
    // write() may change errno, and the interrupted code could be about to check the errno of its
    // own failed call.
    const int savedErrno = errno;
    const int fd = handlerEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // A full pipe drops the byte: the signals already waiting there say enough.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

QString systemError(const char *what)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(what),
                                        QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

SignalPipe::SignalPipe(std::initializer_list<int> signalNumbers, QObject *parent)
    : QObject(parent)
{
    Q_ASSERT(handlerEnd.load() < 0);
    int fds[2];
    // Non-blocking on both ends: the handler cannot stall on a full buffer, and readPending()
    // leaves its loop once the buffer is empty. The peek in terminationPending() needs a socket,
    // as recv() does not work on a pipe.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        error_ = systemError("socketpair");
        return;
    }
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    handlerEnd.store(writeEnd_);

    notifier_ = new QSocketNotifier(readEnd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &SignalPipe::readPending);

    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : signalNumbers) {
        if (::sigaction(number, &action, nullptr) != 0) {
            error_ = systemError("sigaction");
            return;
        }
        // Recorded only after success, so the destructor resets just the signals changed here,
        // even when a later one fails.
        handled_.append(number);
    }
}

SignalPipe::~SignalPipe()
{
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : handled_)
        ::sigaction(number, &action, nullptr);
    handlerEnd.store(-1);
    delete notifier_;
    if (readEnd_ >= 0)
        ::close(readEnd_);
    if (writeEnd_ >= 0)
        ::close(writeEnd_);
}

bool SignalPipe::terminationPending() const
{
    if (readEnd_ < 0)
        return false;
    unsigned char numbers[64];
    const ssize_t count = ::recv(readEnd_, numbers, sizeof numbers, MSG_PEEK | MSG_DONTWAIT);
    for (ssize_t i = 0; i < count; ++i) {
        if (numbers[i] == SIGTERM || numbers[i] == SIGINT)
            return true;
    }
    return false;
}

void SignalPipe::readPending()
{
    unsigned char numbers[64];
    for (;;) {
        const ssize_t count = ::read(readEnd_, numbers, sizeof numbers);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return;
        for (ssize_t i = 0; i < count; ++i)
            emit received(numbers[i]);
    }
}
