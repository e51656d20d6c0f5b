/*
 * Plays a peer that stops reading, so that a client's writes back up. On its own thread serve()
 * accepts one client, sends the greeting, stalls while optionally sending chatter, then reads what
 * has queued up and may linger after the client's end of stream. received_ has no lock: the thread
 * fills it, and finish() reads it after joining. The destructor raises readNow_ and released_ to
 * cut the stall and the lingering short.
 */
#include "slow_peer.h"

#include <QDeadlineTimer>
#include <algorithm>
#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// A small buffer fills after little data, so the client soon feels the stall.
constexpr int kReceiveBuffer = 4096;
// Bounds the wait for a client, an open-ended stall, the final read and the lingering, each
// separately.
constexpr int kLimitMs = 10'000;

// Loops because send() may take only part of the bytes. MSG_NOSIGNAL makes a vanished client an
// error return instead of a SIGPIPE that would end the process.
void sendAll(int descriptor, const QByteArray &bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t sent =
            ::send(descriptor, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0)
            return;
        at += sent;
    }
}
} // namespace

SlowPeer::SlowPeer(Behaviour behaviour)
    : behaviour_(std::move(behaviour))
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before listening, so that the accepted connection starts with a small window.
    const int size = kReceiveBuffer;
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    // The port stays 0, so the system picks a free one, which getsockname() reads back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr *>(&address), length);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, when the socket is already listening and the members the thread uses are set.
    thread_ = std::thread([this] {
        serve();
        ended_.store(true, std::memory_order_release);
    });
}

SlowPeer::~SlowPeer()
{
    readNow_ = true;
    released_ = true;
    if (thread_.joinable())
        thread_.join();
    ::close(listener_);
}

QByteArray SlowPeer::finish()
{
    if (thread_.joinable())
        thread_.join();
    return ended_.load(std::memory_order_acquire) ? received_ : QByteArray();
}

void SlowPeer::linger(int client)
{
    const QDeadlineTimer limit(kLimitMs);
    while (!released_ && !limit.hasExpired()) {
        // With MSG_DONTWAIT a full send buffer gives EAGAIN, and that round is simply skipped.
        if (!behaviour_.chatter.isEmpty() &&
            ::send(client, behaviour_.chatter.constData(), size_t(behaviour_.chatter.size()),
                   MSG_NOSIGNAL | MSG_DONTWAIT) < 0 &&
            errno != EAGAIN && errno != EINTR)
            return; // the client is gone for good
        ::poll(nullptr, 0, std::max(behaviour_.chatterMs, 1));
    }
}

void SlowPeer::serve()
{
    pollfd waiting{listener_, POLLIN, 0};
    if (::poll(&waiting, 1, kLimitMs) <= 0)
        return;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0)
        return;
    sendAll(client, behaviour_.greeting);

    // The stall: chatter, and not a byte read. As fast as it goes, the chatter is sent in
    // blocks of many copies, each block whole before the next, so no copy is ever cut.
    QByteArray block = behaviour_.chatter;
    // Chatter of 100 bytes is repeated 163 times; above 16 KiB the division gives 0 and qMax keeps
    // one copy.
    if (behaviour_.chatterMs == 0 && !block.isEmpty())
        block = block.repeated(qMax<qsizetype>(1, 16 * 1024 / block.size()));
    qsizetype at = 0;
    const QDeadlineTimer stall(behaviour_.stallMs < 0 ? kLimitMs : behaviour_.stallMs);
    while (!stall.hasExpired() && !readNow_) {
        pollfd entry{client, POLLOUT, 0};
        const int slice = std::max(behaviour_.chatterMs, 1);
        if (::poll(&entry, 1, slice) > 0 && (entry.revents & POLLOUT) && !block.isEmpty()) {
            const ssize_t sent = ::send(client, block.constData() + at, size_t(block.size() - at),
                                        MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent < 0 && errno != EAGAIN && errno != EINTR)
                break;
            // A partial send moves `at` on, and the next send resumes there; a finished block
            // starts over.
            if (sent > 0 && (at += sent) == block.size())
                at = 0;
            if (behaviour_.chatterMs > 0)
                ::poll(nullptr, 0, behaviour_.chatterMs);
        }
        // poll() reports these two without being asked, so a reset ends the stall even with no
        // chatter to send.
        if (entry.revents & (POLLHUP | POLLERR))
            break;
    }

    // Then everything until the client has closed (or reset) the connection.
    const QDeadlineTimer limit(kLimitMs);
    char buffer[16 * 1024];
    while (!limit.hasExpired()) {
        pollfd entry{client, POLLIN, 0};
        if (::poll(&entry, 1, 20) <= 0) {
            // After an open-ended stall, 20 ms of silence ends the reading without waiting for the
            // client to close.
            if (behaviour_.stallMs < 0)
                break; // nothing more is coming
            continue;
        }
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            // 0 is the client's orderly end of stream; an error such as a reset skips the
            // lingering.
            if (got == 0 && behaviour_.lingers)
                linger(client);
            break;
        }
        received_.append(buffer, got);
    }
    ::close(client);
}
