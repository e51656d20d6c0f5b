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

// Whether each signal came and has not been handled yet. A signal that comes again before
// it is handled is the same request once more: it folds into the one waiting, so nothing
// piles up, and a full pipe can never lose a stop request.
constexpr int kSignalCount = 65;
std::atomic<bool> pending[kSignalCount];
static_assert(std::atomic<bool>::is_always_lock_free);

bool isStop(int number)
{
    return number == SIGTERM || number == SIGINT;
}

extern "C" void onSignal(int number)
{
    const int savedErrno = errno;
    if (number > 0 && number < kSignalCount)
        pending[number].store(true);
    const int fd = handlerEnd.load(std::memory_order_relaxed);
    if (fd >= 0) {
        const unsigned char wake = 1;
        // A full pipe drops the byte: the bytes already waiting there wake the reader.
        [[maybe_unused]] const ssize_t written = ::write(fd, &wake, 1);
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
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, fds) != 0) {
        error_ = systemError("socketpair");
        return;
    }
    readEnd_ = fds[0];
    writeEnd_ = fds[1];
    for (std::atomic<bool> &flag : pending)
        flag.store(false);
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
    return pending[SIGTERM].load() || pending[SIGINT].load();
}

std::optional<int> SignalPipe::takeNext()
{
    // A stop request goes before everything else waiting: it also ends the work that a
    // signal handled before it may still be doing (a reload that waits on its file).
    for (const int number : handled_) {
        if (isStop(number) && pending[number].exchange(false))
            return number;
    }
    // After a stop request the program is on its way out: nothing else is handled.
    for (const int number : handled_) {
        if (!stopTold_ && !isStop(number) && pending[number].exchange(false))
            return number;
    }
    return std::nullopt;
}

void SignalPipe::readPending()
{
    unsigned char wakes[256];
    for (;;) {
        const ssize_t count = ::read(readEnd_, wakes, sizeof wakes);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
    }
    // Each handled signal is looked at again after every one handled, so that a stop
    // request that came during a reload is the next thing handled.
    while (const std::optional<int> number = takeNext()) {
        stopTold_ = stopTold_ || isStop(*number);
        emit received(*number);
        if (stopTold_)
            return;
    }
}
