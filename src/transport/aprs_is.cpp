#include "aprs_is.h"

#include "telnet_codec.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <optional>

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

struct Connection {
    QString error;
    bool interrupted = false;
};

// Connects within the limit, looking at the interrupt every slice. waitForConnected()
// gives the attempt up when it returns and looks host names up without a way to stop, so
// the wait runs in a local event loop instead, while Qt looks the name up on its own thread.
Connection connectTo(QTcpSocket &socket, const QString &host, quint16 port,
                     const Interrupt &interrupt, const QDeadlineTimer &deadline, milliseconds slice)
{
    QEventLoop loop;
    QObject::connect(&socket, &QAbstractSocket::connected, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::errorOccurred, &loop, &QEventLoop::quit);
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (interrupt.requested() || deadline.hasExpired())
            loop.quit();
    });
    tick.start(slice);
    socket.connectToHost(host, port);
    const auto underWay = [&socket] {
        return socket.state() == QAbstractSocket::HostLookupState ||
               socket.state() == QAbstractSocket::ConnectingState;
    };
    if (underWay())
        loop.exec();

    if (socket.state() == QAbstractSocket::ConnectedState)
        return {};
    const bool stillTrying = underWay();
    socket.abort();
    if (interrupt.requested())
        return {{}, true};
    if (stillTrying)
        return {timeoutReason(), false};
    return {socket.errorString(), false};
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

    QTcpSocket socket;
    const Connection connection = connectTo(socket, target.host, *port, interrupt,
                                            QDeadlineTimer(timeouts.connect), timeouts.slice);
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
