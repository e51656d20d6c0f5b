/*
 * Plays a list of steps against one client, using blocking socket calls on the server's own
 * thread. The constructor returns once the port is known; serve() then takes the client and plays
 * the steps in order until they run out or one of them ends the script. finish() joins the thread,
 * after which the results can be read without a lock; while the script plays, only the received
 * bytes can be read, under their mutex. A separate listener keeps its queue full for tests of
 * connection attempts that get no answer.
 */
#include "scripted_server.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace steps {
Step send(const QByteArray &bytes)
{
    return {Step::Send, bytes};
}
Step sendSlowly(const QByteArray &bytes)
{
    // The 10 ms follow each byte, so 100 bytes take at least a second.
    return {Step::SendSlowly, bytes, 10};
}
Step expect(const QByteArray &bytes, int ms)
{
    return {Step::Expect, bytes, ms};
}
Step pause(int ms)
{
    return {Step::Pause, {}, ms};
}
Step stall(int ms)
{
    return {Step::Stall, {}, ms};
}
Step mark()
{
    return {Step::Mark, {}};
}
Step flood(const QByteArray &bytes, int ms)
{
    return {Step::Flood, bytes, ms};
}
Step closeConnection()
{
    return {Step::Close, {}};
}
} // namespace steps

ScriptedServer::ScriptedServer(QList<Step> script)
    : script_(std::move(script))
{
    start();
    ready_.acquire();
}

ScriptedServer::~ScriptedServer()
{
    clientHasLeft(); // a test that ends early does not sit out a stall
    wait();
    ended_.load(std::memory_order_acquire);
}

QByteArray ScriptedServer::receivedSoFar() const
{
    QMutexLocker lock(&receivedMutex_);
    return received;
}

bool ScriptedServer::finish()
{
    // QThread::wait() syncs inside Qt, where ThreadSanitizer cannot see it; this load is
    // what orders the thread's writes before the test's reads for it.
    return wait(30'000) && ended_.load(std::memory_order_acquire);
}

void ScriptedServer::clientHasLeft()
{
    clientLeft_ = true;
}

void ScriptedServer::run()
{
    serve();
    ended_.store(true, std::memory_order_release);
}

void ScriptedServer::serve()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    port_ = server.serverPort();
    ready_.release();
    // The client may come late on a slow build (a sanitizer's): the server waits for it
    // until the test says it has gone.
    const QDeadlineTimer patience(120'000);
    while (!server.hasPendingConnections() && !server.waitForNewConnection(50)) {
        // Without a client no step is played and clientClosed stays false, but the thread still
        // ends in the normal way.
        if (clientLeft_ || patience.hasExpired())
            return;
    }
    socket_ = server.nextPendingConnection(); // owned by the server
    // Stops at the first step that returns false, a failed Expect or a Close. The wait for the
    // client to close is then left out and clientClosed stays false.
    if (std::all_of(script_.begin(), script_.end(), [this](const Step &s) { return play(s); })) {
        const QDeadlineTimer limit(10'000);
        while (socket_->state() == QAbstractSocket::ConnectedState && !limit.hasExpired())
            read(50);
        clientClosed = socket_->state() != QAbstractSocket::ConnectedState;
    }
    socket_ = nullptr;
}

void ScriptedServer::read(int ms)
{
    // Waits only when nothing is buffered, so bytes that came before the client closed are still
    // taken afterwards.
    if (socket_->bytesAvailable() == 0 && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->waitForReadyRead(ms);
    if (socket_->bytesAvailable() > 0) {
        const QByteArray arrived = socket_->readAll();
        // Only this thread changes the bytes, so it reads them elsewhere without the lock; the
        // lock is for receivedSoFar().
        QMutexLocker lock(&receivedMutex_);
        received += arrived;
    }
}

void ScriptedServer::write(const QByteArray &bytes)
{
    socket_->write(bytes);
    // No event loop runs on this thread, so the socket's buffer is emptied by waiting here.
    while (socket_->bytesToWrite() > 0 && socket_->state() == QAbstractSocket::ConnectedState)
        socket_->waitForBytesWritten(100);
}

void ScriptedServer::stallFor(int ms)
{
    // Watches the descriptor itself in short slices: any read through the socket would take
    // the bytes out of the system's buffers and let the client go on writing.
    constexpr int kSliceMs = 10;
    const QDeadlineTimer limit(ms);
    const int descriptor = int(socket_->socketDescriptor());
    while (!limit.hasExpired() && !clientLeft_) {
        // POLLIN is not asked for, so bytes waiting to be read do not wake the poll. The system
        // reports POLLHUP and POLLERR unasked.
        pollfd entry{descriptor, POLLRDHUP, 0};
        // With 4 ms left the slice is 4 ms, otherwise 10, which is also about how late clientLeft_
        // may be noticed.
        const int slice = int(std::clamp<qint64>(limit.remainingTime(), 0, kSliceMs));
        if (::poll(&entry, 1, slice) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            return;
    }
}

bool ScriptedServer::play(const Step &step)
{
    switch (step.kind) {
    case Step::Send:
        write(step.bytes);
        break;
    case Step::SendSlowly:
        for (const char byte : step.bytes) {
            write(QByteArray(1, byte));
            QThread::msleep(step.ms);
        }
        break;
    case Step::Expect: {
        const QDeadlineTimer limit(step.ms);
        qsizetype at = -1;
        // Searches before looking at the clock, so bytes that arrived during earlier steps match
        // at once.
        while ((at = received.indexOf(step.bytes, matched_)) < 0 && !limit.hasExpired() &&
               socket_->state() == QAbstractSocket::ConnectedState)
            read(20);
        if (at < 0) {
            // Percent-encoding keeps CR, LF and binary bytes legible in the message.
            failures << "expected " + step.bytes.toPercentEncoding() + " after " +
                            received.mid(matched_).toPercentEncoding();
            return false;
        }
        // A two-byte match at 3 moves the next search to 5, so expecting the same bytes twice
        // needs them to arrive twice.
        matched_ = at + step.bytes.size();
        break;
    }
    case Step::Pause: {
        const QDeadlineTimer limit(step.ms);
        // read() returns as soon as something arrives, so it is called again with the time that
        // remains.
        while (!limit.hasExpired())
            read(int(qMax<qint64>(limit.remainingTime(), 0)));
        break;
    }
    case Step::Stall:
        stallFor(step.ms);
        break;
    case Step::Mark:
        // Takes in what has already arrived, without waiting, so that the mark includes it.
        read(0);
        marks << received;
        break;
    case Step::Flood: {
        const QDeadlineTimer limit(step.ms);
        while (!limit.hasExpired() && socket_->state() == QAbstractSocket::ConnectedState) {
            write(step.bytes);
            // Reading between the writes records what the client sends meanwhile.
            read(5);
        }
        break;
    }
    case Step::Close:
        socket_->disconnectFromHost();
        if (socket_->state() != QAbstractSocket::UnconnectedState)
            socket_->waitForDisconnected(1000);
        return false;
    }
    return true;
}

UnansweringListener::UnansweringListener()
{
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port stays 0, so the system picks a free one, which is read back into this structure for
    // port_ and the connects below.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(listener_, reinterpret_cast<sockaddr *>(&address), length);
    ::listen(listener_, 0);
    ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Fill the queue: once an attempt stays unanswered, the next ones will too.
    for (int i = 0; i < 8; ++i) {
        // Non-blocking, so that connect() returns at once and the poll below shows whether an
        // answer came.
        const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        fillers_.push_back(filler);
        ::connect(filler, reinterpret_cast<sockaddr *>(&address), length);
        pollfd entry{filler, POLLOUT, 0};
        // Zero means neither a connection nor an error within 200 ms, so the queue is full. The
        // fillers stay open until the destructor to keep their places taken.
        if (::poll(&entry, 1, 200) == 0)
            break;
    }
}

UnansweringListener::~UnansweringListener()
{
    for (const int filler : fillers_)
        ::close(filler);
    ::close(listener_);
}
