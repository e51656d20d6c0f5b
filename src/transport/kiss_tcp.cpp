#include "kiss_tcp.h"

#include "interrupt.h"
#include "tcp_connect.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

namespace {

QString notHostAndPort(const QString &text)
{
    return QStringLiteral("„%1” nie ma postaci host:port").arg(text);
}

// Reads and drops what the modem sent, then closes. Bytes left unread in the system would
// turn the close into a reset, which can cost the modem frames still on their way.
void closeAtOnce(QTcpSocket &socket)
{
    constexpr int kDrainReads = 8;
    for (int i = 0; i < kDrainReads && socket.state() == QAbstractSocket::ConnectedState &&
                    socket.waitForReadyRead(0);
         ++i)
        socket.readAll();
    socket.abort();
}

} // namespace

HostAndPort parseHostAndPort(const QString &text)
{
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0)
        return {{}, 0, notHostAndPort(text)};
    QString host = text.left(colon);
    const QString portText = text.mid(colon + 1);
    if (host.startsWith(u'[') && host.endsWith(u']'))
        host = host.mid(1, host.size() - 2);
    else if (host.contains(u':'))
        return {{}, 0, notHostAndPort(text)};
    if (host.isEmpty())
        return {{}, 0, notHostAndPort(text)};
    const std::optional<quint16> port = tcpPortNumber(portText);
    if (!port)
        return {{}, 0, tcpPortReason(portText)};
    return {host, *port, {}};
}

KissTcpResult sendKissTcp(const HostAndPort &target, const QByteArray &bytes,
                          const Interrupt &interrupt, const AprsIsTimeouts &timeouts)
{
    KissTcpResult result;
    if (interrupt.requested()) {
        result.interrupted = true;
        return result;
    }
    QTcpSocket socket;
    const TcpConnection connection = connectTcp(socket, target.host, target.port, interrupt,
                                                QDeadlineTimer(timeouts.connect), timeouts.slice);
    if (!connection.ok()) {
        result.error = connection.error;
        result.interrupted = connection.interrupted;
        return result;
    }
    result.connected = true;

    if (!bytes.isEmpty() && socket.write(bytes) < 0)
        result.error = socket.errorString();
    socket.flush();
    const QDeadlineTimer limit(timeouts.send);
    while (result.error.isEmpty() && socket.bytesToWrite() > 0) {
        if (interrupt.requested()) {
            result.interrupted = true;
            break;
        }
        if (socket.state() != QAbstractSocket::ConnectedState) {
            result.error = QStringLiteral("modem zamknął połączenie");
        } else if (limit.hasExpired()) {
            result.error = QStringLiteral("modem nie odebrał danych w ciągu %1 s")
                               .arg(timeouts.send.count() / 1000.0);
        } else {
            socket.waitForBytesWritten(waitSliceMs(timeouts.slice, limit));
            // What the modem heard meanwhile is not wanted; keep its buffer from filling.
            socket.readAll();
        }
    }
    closeAtOnce(socket);
    return result;
}
