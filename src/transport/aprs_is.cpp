#include "aprs_is.h"

#include "telnet_codec.h"

#include <QDeadlineTimer>
#include <QTcpSocket>
#include <QUrl>
#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {
using std::chrono::milliseconds;

QString portReason(const QString &port)
{
    return QStringLiteral("„%1” nie jest numerem portu").arg(port);
}

QString timeoutReason()
{
    return QStringLiteral("przekroczono czas oczekiwania na połączenie");
}

// The whole text in decimal digits, 1 to 65535; nothing is trimmed.
std::optional<quint16> portNumber(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
    }
    bool ok = false;
    const uint value = text.toUInt(&ok);
    if (!ok || value < 1 || value > 65535)
        return std::nullopt;
    return quint16(value);
}

// A slice of a wait: at most `slice`, never past the deadline.
int sliceMs(milliseconds slice, const QDeadlineTimer &deadline)
{
    if (deadline.isForever())
        return int(slice.count());
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, slice.count()));
}

int sliceMs(milliseconds slice, const QDeadlineTimer &a, const QDeadlineTimer &b)
{
    return qMin(sliceMs(slice, a), sliceMs(slice, b));
}

struct Address {
    sockaddr_storage storage;
    socklen_t length;
};

struct Lookup {
    std::vector<Address> addresses;
    QString error;
    bool interrupted = false;
};

Lookup resolve(const QByteArray &name, int flags)
{
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = flags;
    addrinfo *found = nullptr;
    const int status = ::getaddrinfo(name.constData(), nullptr, &hints, &found);
    Lookup lookup;
    if (status != 0) {
        lookup.error = status == EAI_SYSTEM ? qt_error_string(errno)
                                            : QString::fromLocal8Bit(::gai_strerror(status));
        return lookup;
    }
    for (const addrinfo *entry = found; entry; entry = entry->ai_next) {
        Address address{};
        if (entry->ai_addrlen > sizeof address.storage)
            continue;
        std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
        address.length = entry->ai_addrlen;
        lookup.addresses.push_back(address);
    }
    ::freeaddrinfo(found);
    if (lookup.addresses.empty())
        lookup.error = QString::fromLocal8Bit(::gai_strerror(EAI_NONAME));
    return lookup;
}

// An address given as digits needs no lookup. A name does, and the system's lookup cannot
// be cut short, so it runs on a thread of its own while this one waits in slices; a lookup
// given up on finishes there and its answer is dropped.
Lookup lookUp(const QString &host, const Interrupt &interrupt, const QDeadlineTimer &deadline,
              milliseconds slice)
{
    QByteArray name = QUrl::toAce(host);
    if (name.isEmpty())
        name = host.toUtf8();
    Lookup numeric = resolve(name, AI_NUMERICHOST);
    if (numeric.error.isEmpty())
        return numeric;

    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        Lookup lookup;
    };
    const auto shared = std::make_shared<Shared>();
    std::thread([shared, name] {
        Lookup lookup = resolve(name, AI_ADDRCONFIG);
        {
            std::lock_guard lock(shared->mutex);
            shared->lookup = std::move(lookup);
            shared->finished = true;
        }
        shared->done.notify_all();
    }).detach();

    std::unique_lock lock(shared->mutex);
    while (!shared->done.wait_for(lock, slice, [&] { return shared->finished; })) {
        if (interrupt.requested())
            return {{}, {}, true};
        if (deadline.hasExpired())
            return {{}, timeoutReason(), false};
    }
    return std::move(shared->lookup);
}

struct Connection {
    QString error;
    bool interrupted = false;
};

// QAbstractSocket::waitForConnected() abandons the attempt when it times out, so it cannot
// wait in slices that look at the interrupt. The connection is therefore made on a
// descriptor of our own and handed to the socket once it stands. Addresses are tried in
// the order the lookup gave them.
Connection connectTo(QTcpSocket &socket, std::vector<Address> addresses, quint16 port,
                     const Interrupt &interrupt, const QDeadlineTimer &deadline, milliseconds slice)
{
    QString error;
    for (Address &address : addresses) {
        auto *ip = reinterpret_cast<sockaddr *>(&address.storage);
        if (ip->sa_family == AF_INET)
            reinterpret_cast<sockaddr_in *>(ip)->sin_port = htons(port);
        else if (ip->sa_family == AF_INET6)
            reinterpret_cast<sockaddr_in6 *>(ip)->sin6_port = htons(port);
        const int descriptor = ::socket(ip->sa_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (descriptor < 0) {
            error = qt_error_string(errno);
            continue;
        }
        // The first slice is spent inside connect() itself, which a nearby server answers
        // at once; a slower one leaves it to finish in the background, watched below.
        // (A zero time would mean no limit at all.)
        const int firstMs = qMax(1, sliceMs(slice, deadline));
        const timeval firstSlice{firstMs / 1000, suseconds_t(firstMs % 1000) * 1000};
        ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &firstSlice, sizeof firstSlice);
        int status = ::connect(descriptor, ip, address.length) == 0 ? 0 : errno;
        while (status == EINPROGRESS || status == EINTR) {
            if (interrupt.requested()) {
                ::close(descriptor);
                return {{}, true};
            }
            if (deadline.hasExpired()) {
                ::close(descriptor);
                return {timeoutReason(), false};
            }
            pollfd entry{descriptor, POLLOUT, 0};
            if (::poll(&entry, 1, sliceMs(slice, deadline)) > 0) {
                socklen_t length = sizeof status;
                if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &status, &length) != 0)
                    status = errno;
            }
        }
        if (status == 0 && socket.setSocketDescriptor(descriptor))
            return {};
        error = status != 0 ? qt_error_string(status) : socket.errorString();
        ::close(descriptor);
    }
    return {error, false};
}

// Steps 4 to 7 of an exchange on a connected socket.
class Exchange {
public:
    Exchange(QTcpSocket &socket, const Interrupt &interrupt, const AprsIsTimeouts &timeouts)
        : socket_(socket)
        , interrupt_(interrupt)
        , timeouts_(timeouts)
    {}

    // Reads until a "#" that no earlier wait ended at has arrived, the server stays silent
    // for the silence limit, the overall limit passes or the connection ends. Every "#"
    // counts, also one that came in the same read as the "#" of the previous wait.
    // Returns false when interrupted.
    bool waitForHash()
    {
        const QDeadlineTimer overall(timeouts_.overall);
        QDeadlineTimer silence(timeouts_.silence);
        for (;;) {
            if (socket_.bytesAvailable() > 0) {
                takeArrivals();
                silence.setRemainingTime(timeouts_.silence);
            }
            if (hashesSeen_ > hashesUsed_) {
                ++hashesUsed_;
                return true;
            }
            if (interrupt_.requested())
                return false;
            if (socket_.state() != QAbstractSocket::ConnectedState || silence.hasExpired() ||
                overall.hasExpired())
                return true;
            socket_.waitForReadyRead(sliceMs(timeouts_.slice, silence, overall));
        }
    }

    // Sends `text` through the telnet layer and waits until the system has taken all of it.
    // Does nothing once the connection has ended. Returns false when interrupted.
    bool send(const QByteArray &text)
    {
        if (socket_.state() != QAbstractSocket::ConnectedState)
            return true;
        socket_.write(TelnetCodec::encode(text));
        socket_.flush(); // at once, without first waiting to be told the socket can take it
        const QDeadlineTimer limit(timeouts_.send);
        while (socket_.bytesToWrite() > 0 && socket_.state() == QAbstractSocket::ConnectedState &&
               !limit.hasExpired()) {
            if (interrupt_.requested())
                return false;
            socket_.waitForBytesWritten(sliceMs(timeouts_.slice, limit));
        }
        return true;
    }

    const QByteArray &receivedText() const { return received_; }

    void closeAtOnce()
    {
        // Bytes left unread in the system would turn the close into a reset, which can cost
        // the server frames still on their way; whatever is there is read and dropped.
        constexpr int kDrainReads = 8;
        for (int i = 0; i < kDrainReads && socket_.state() == QAbstractSocket::ConnectedState &&
                        socket_.waitForReadyRead(0);
             ++i)
            socket_.readAll();
        socket_.abort();
    }

private:
    void takeArrivals()
    {
        const TelnetCodec::Decoded decoded = codec_.decode(socket_.readAll());
        if (!decoded.replies.isEmpty() && socket_.state() == QAbstractSocket::ConnectedState) {
            socket_.write(decoded.replies);
            socket_.flush();
        }
        hashesSeen_ += decoded.text.count('#');
        const qsizetype room = kMaxReceivedText - received_.size();
        if (room > 0)
            received_.append(decoded.text.left(room));
    }

    QTcpSocket &socket_;
    const Interrupt &interrupt_;
    const AprsIsTimeouts &timeouts_;
    TelnetCodec codec_;
    QByteArray received_;
    qsizetype hashesSeen_ = 0;
    qsizetype hashesUsed_ = 0;
};
} // namespace

QByteArray loginLine(const QString &callSign, const QString &passcode)
{
    return "user " + callSign.toUtf8() + " pass " + passcode.toUtf8() + " \r\n";
}

AprsIsResult sendAprsIs(const AprsIsTarget &target, const QList<QByteArray> &lines,
                        const Interrupt &interrupt, const AprsIsTimeouts &timeouts)
{
    AprsIsResult result;
    if (interrupt.requested()) {
        result.interrupted = true;
        return result;
    }
    const std::optional<quint16> port = portNumber(target.port);
    if (!port) {
        result.error = portReason(target.port);
        return result;
    }

    const QDeadlineTimer connectLimit(timeouts.connect);
    const Lookup lookup = lookUp(target.host, interrupt, connectLimit, timeouts.slice);
    if (lookup.interrupted || !lookup.error.isEmpty()) {
        result.error = lookup.error;
        result.interrupted = lookup.interrupted;
        return result;
    }

    QTcpSocket socket;
    const Connection connection =
        connectTo(socket, lookup.addresses, *port, interrupt, connectLimit, timeouts.slice);
    if (connection.interrupted || !connection.error.isEmpty()) {
        result.error = connection.error;
        result.interrupted = connection.interrupted;
        return result;
    }

    Exchange exchange(socket, interrupt, timeouts);
    const bool completed = exchange.waitForHash() &&
                           exchange.send(loginLine(target.callSign, target.passcode)) &&
                           exchange.waitForHash() && exchange.send(lines.join());
    result.interrupted = !completed;
    result.receivedText = exchange.receivedText();
    exchange.closeAtOnce();
    return result;
}
