#include "peer_stream.h"

#include "interrupt.h"
#include "tcp_connect.h"

#include <QTcpSocket>
#include <cerrno>

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

namespace {

// Room kept in the write limit for answers to telnet requests. Each option is answered at
// most once per connection, so all the answers a peer can ask for take less than this.
constexpr qsizetype kAnswerRoom = 4 * 1024;
// What one round of dropping takes at most, so that a flooding peer cannot hold a wait
// past its slice.
constexpr int kDropReads = 16;
constexpr qsizetype kDropChunk = 4 * 1024;

QString kibibytes(qsizetype bytes)
{
    return QString::number(double(bytes) / 1024.0);
}

// Bytes written but not yet acknowledged by the peer (what the system still holds for it).
// Where the system cannot tell, everything handed over counts as delivered.
int unacknowledged(int descriptor)
{
#ifdef TIOCOUTQ
    int value = 0;
    if (::ioctl(descriptor, TIOCOUTQ, &value) == 0)
        return value;
#else
    Q_UNUSED(descriptor);
#endif
    return 0;
}

} // namespace

PeerStream::PeerStream(QTcpSocket &socket, const Interrupt &interrupt, Telnet telnet, QString peer,
                       PeerLimits limits)
    : socket_(socket)
    , interrupt_(interrupt)
    , telnet_(telnet == Telnet::On)
    , peer_(std::move(peer))
    , limits_(limits)
{
    // Qt reads ahead into a buffer of its own while it waits; this bounds that one too.
    socket_.setReadBufferSize(limits_.readBuffer);
}

bool PeerStream::interrupted() const
{
    return interrupt_.requested();
}

bool PeerStream::peerClosed() const
{
    return socket_.state() != QAbstractSocket::ConnectedState;
}

bool PeerStream::fail(const QString &reason)
{
    if (failure_.isEmpty())
        failure_ = reason;
    return false;
}

QString PeerStream::closedText() const
{
    return QStringLiteral("%1 zamknął połączenie").arg(peer_);
}

QString PeerStream::notTakenText(std::chrono::milliseconds limit) const
{
    return QStringLiteral("%1 nie odebrał danych w ciągu %2 s")
        .arg(peer_)
        .arg(limit.count() / 1000.0);
}

int PeerStream::sliceMs(const QDeadlineTimer &deadline) const
{
    return waitSliceMs(limits_.slice, deadline);
}

bool PeerStream::queue(QByteArrayView bytes)
{
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return true; // the next write or wait finds the connection gone
    if (socket_.bytesToWrite() + bytes.size() > limits_.writeBuffer)
        return fail(QStringLiteral("%1 nie odbiera danych (ponad %2 KiB czeka na wysłanie)")
                        .arg(peer_, kibibytes(limits_.writeBuffer)));
    if (socket_.write(bytes.data(), bytes.size()) < 0)
        return fail(socket_.errorString());
    socket_.flush();
    return true;
}

bool PeerStream::pull()
{
    while (socket_.bytesAvailable() > 0) {
        const qsizetype room = dropInput_ ? limits_.readBuffer : limits_.readBuffer - input_.size();
        if (room <= 0)
            return fail(QStringLiteral("%1 przysłał ponad %2 KiB danych naraz")
                            .arg(peer_, kibibytes(limits_.readBuffer)));
        const QByteArray raw = socket_.read(room);
        if (raw.isEmpty())
            break;
        received_ += raw.size();
        if (!telnet_) {
            if (!dropInput_)
                input_ += raw;
            continue;
        }
        const TelnetCodec::Decoded decoded = codec_.decode(raw);
        if (!dropInput_)
            input_ += decoded.text;
        if (!decoded.replies.isEmpty() && !queue(decoded.replies))
            return false;
    }
    return true;
}

bool PeerStream::waitForInput(const QDeadlineTimer &deadline)
{
    const qint64 before = received_;
    // A deadline that has passed still looks once at what the system holds.
    bool looked = false;
    for (;;) {
        if (!failure_.isEmpty() || !pull())
            return false;
        if (received_ > before)
            return true;
        if (interrupted() || peerClosed() || (looked && deadline.hasExpired()))
            return false;
        if (input_.size() >= limits_.readBuffer)
            return fail(QStringLiteral("%1 przysłał ponad %2 KiB danych naraz")
                            .arg(peer_, kibibytes(limits_.readBuffer)));
        socket_.waitForReadyRead(sliceMs(deadline));
        looked = true;
    }
}

QByteArray PeerStream::take()
{
    return std::exchange(input_, QByteArray());
}

std::optional<QByteArray> PeerStream::takeLine()
{
    const qsizetype end = input_.indexOf('\n');
    if (end < 0)
        return std::nullopt;
    QByteArray line = input_.left(end + 1);
    input_.remove(0, end + 1);
    return line;
}

bool PeerStream::write(QByteArrayView bytes, std::chrono::milliseconds limit)
{
    if (!failure_.isEmpty())
        return false;
    if (bytes.isEmpty())
        return true;
    const QByteArray out = telnet_ ? TelnetCodec::encode(bytes) : bytes.toByteArray();
    // Our own bytes leave room for the answers a peer may still ask for meanwhile.
    const qsizetype ownLimit = limits_.writeBuffer - qMin(kAnswerRoom, limits_.writeBuffer / 2);
    const QDeadlineTimer deadline(limit);
    qsizetype at = 0;
    for (;;) {
        if (interrupted())
            return false;
        if (peerClosed())
            return fail(closedText());
        const qsizetype room = ownLimit - socket_.bytesToWrite();
        if (at < out.size() && room > 0) {
            const qsizetype part = qMin(room, out.size() - at);
            if (socket_.write(out.constData() + at, part) < 0)
                return fail(socket_.errorString());
            at += part;
        }
        // At once, without first waiting to be told the socket can take it.
        socket_.flush();
        if (at == out.size() && socket_.bytesToWrite() == 0)
            return true;
        if (deadline.hasExpired())
            return fail(notTakenText(limit));
        socket_.waitForBytesWritten(sliceMs(deadline));
        if (!pull())
            return false;
    }
}

void PeerStream::dropWaiting()
{
    if (socket_.state() != QAbstractSocket::ConnectedState)
        return;
    socket_.read(socket_.bytesAvailable());
    const int descriptor = int(socket_.socketDescriptor());
    char scratch[kDropChunk];
    for (int i = 0; i < kDropReads; ++i) {
        const ssize_t got = ::recv(descriptor, scratch, sizeof scratch, MSG_DONTWAIT);
        if (got <= 0 && !(got < 0 && errno == EINTR))
            break;
        received_ += qMax<ssize_t>(got, 0);
    }
}

void PeerStream::closeNow()
{
    // Bytes left unread in the system would turn the close into a reset.
    dropWaiting();
    socket_.abort();
}

bool PeerStream::finish(std::chrono::milliseconds limit, std::chrono::milliseconds closeWait)
{
    if (failure_.isEmpty() && !interrupted() && (peerClosed() || socket_.bytesToWrite() > 0))
        fail(closedText());
    if (!failure_.isEmpty() || interrupted()) {
        closeNow();
        return false;
    }

    // From here on the socket's descriptor is used directly: Qt would close it on the
    // peer's end of stream, and with it the count of what the peer has not acknowledged.
    const int descriptor = int(socket_.socketDescriptor());
    socket_.read(socket_.bytesAvailable());
    bool delivered = false;
    bool peerDone = false;
    bool reset = false;
    char scratch[kDropChunk];
    // Waits up to `wait` ms for what the peer sends, and drops it.
    const auto dropFor = [&](int wait) {
        if (peerDone) {
            // The peer closed its side but may still acknowledge: nothing to read meanwhile.
            interrupt_.sleep(std::chrono::milliseconds(wait));
            return;
        }
        pollfd entry{descriptor, POLLIN, 0};
        if (::poll(&entry, 1, wait) <= 0)
            return;
        for (int i = 0; i < kDropReads; ++i) {
            const ssize_t got = ::recv(descriptor, scratch, sizeof scratch, MSG_DONTWAIT);
            if (got > 0) {
                received_ += got;
                continue;
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got == 0)
                peerDone = true;
            else if (errno != EAGAIN && errno != EWOULDBLOCK)
                reset = true;
            break;
        }
    };

    // The write side is shut first, so that a peer that waits for the end of our stream
    // closes at once (its end of stream carries its acknowledgement). The end of stream takes
    // a place in the count of what is not acknowledged, and the peer's system may hold back
    // the acknowledgement of that one for tens of milliseconds: with it alone left, every
    // byte of ours has arrived. An acknowledgement wakes no wait, so it is looked for again
    // at once, then less and less often.
    const bool shut = ::shutdown(descriptor, SHUT_WR) == 0;
    const int endOfStream = shut ? 1 : 0;
    const QDeadlineTimer deadline(limit);
    int pause = 1;
    while (!interrupted() && !reset) {
        if (unacknowledged(descriptor) <= endOfStream) {
            delivered = true;
            break;
        }
        if (deadline.hasExpired()) {
            fail(notTakenText(limit));
            break;
        }
        dropFor(std::min(pause, sliceMs(deadline)));
        pause = std::min(pause * 2, int(limits_.slice.count()));
    }
    if (delivered && !interrupted()) {
        const QDeadlineTimer closing(closeWait);
        while (!peerDone && !reset && !interrupted() && !closing.hasExpired())
            dropFor(sliceMs(closing));
    }
    if (reset && !delivered)
        fail(QStringLiteral("%1 zerwał połączenie").arg(peer_));
    if (!peerDone && !reset)
        dropWaiting();
    socket_.abort();
    return delivered && failure_.isEmpty() && !interrupted();
}
