#include "aprs_is.h"

#include "tcp_connect.h"
#include "telnet_codec.h"
#include "version.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

namespace {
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
            socket_.waitForReadyRead(waitSliceMs(timeouts_.slice, silence, overall));
        }
    }

    enum class Sent { Done, Failed, Interrupted };

    // Sends `text` through the telnet layer and waits until the system has taken all of it.
    // Fails when the connection has ended, the write fails or the send limit passes; the
    // reason is failure() then. Sending nothing always succeeds.
    Sent send(const QByteArray &text)
    {
        if (text.isEmpty())
            return Sent::Done;
        if (socket_.state() != QAbstractSocket::ConnectedState)
            return fail(QStringLiteral("serwer zamknął połączenie"));
        if (socket_.write(TelnetCodec::encode(text)) < 0)
            return fail(socket_.errorString());
        socket_.flush(); // at once, without first waiting to be told the socket can take it
        const QDeadlineTimer limit(timeouts_.send);
        while (socket_.bytesToWrite() > 0) {
            if (interrupt_.requested())
                return Sent::Interrupted;
            if (socket_.state() != QAbstractSocket::ConnectedState)
                return fail(QStringLiteral("serwer zamknął połączenie"));
            if (limit.hasExpired())
                return fail(QStringLiteral("serwer nie odebrał danych w ciągu %1 s")
                                .arg(timeouts_.send.count() / 1000.0));
            socket_.waitForBytesWritten(waitSliceMs(timeouts_.slice, limit));
        }
        return Sent::Done;
    }

    const QString &failure() const { return failure_; }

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
    Sent fail(const QString &reason)
    {
        failure_ = reason;
        return Sent::Failed;
    }

    void takeArrivals()
    {
        const TelnetCodec::Decoded decoded = codec_.decode(socket_.readAll());
        // An answer that cannot be written shows as a failure of the next send.
        if (!decoded.replies.isEmpty() && socket_.state() == QAbstractSocket::ConnectedState &&
            socket_.write(decoded.replies) >= 0) {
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
    QString failure_;
    qsizetype hashesSeen_ = 0;
    qsizetype hashesUsed_ = 0;
};
} // namespace

QByteArray loginLine(const QString &callSign, const QString &passcode)
{
    return "user " + callSign.toUtf8() + " pass " + passcode.toUtf8() + " vers " + kLoginSoftware +
           ' ' + kTavironVersion + "\r\n";
}

AprsIsResult sendAprsIs(const AprsIsTarget &target, const QList<QByteArray> &lines,
                        const Interrupt &interrupt, const AprsIsTimeouts &timeouts)
{
    AprsIsResult result;
    if (interrupt.requested()) {
        result.interrupted = true;
        return result;
    }
    const std::optional<quint16> port = tcpPortNumber(target.port);
    if (!port) {
        result.error = tcpPortReason(target.port);
        return result;
    }

    QTcpSocket socket;
    const TcpConnection connection = connectTcp(socket, target.host, *port, interrupt,
                                                QDeadlineTimer(timeouts.connect), timeouts.slice);
    if (!connection.ok()) {
        result.error = connection.error;
        result.interrupted = connection.interrupted;
        return result;
    }
    result.connected = true;

    Exchange exchange(socket, interrupt, timeouts);
    using Sent = Exchange::Sent;
    Sent sent = Sent::Interrupted;
    if (exchange.waitForHash()) {
        sent = exchange.send(loginLine(target.callSign, target.passcode));
        if (sent == Sent::Done)
            sent = exchange.waitForHash() ? exchange.send(lines.join()) : Sent::Interrupted;
    }
    result.interrupted = sent == Sent::Interrupted;
    if (sent == Sent::Failed)
        result.error = exchange.failure();
    result.receivedText = exchange.receivedText();
    exchange.closeAtOnce();
    return result;
}
