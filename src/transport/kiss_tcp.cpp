/*
 * Turns the operator's host:port text into a target and sends ready KISS bytes to it over a
 * connection made for that one send. The result keeps three endings apart: no connection, a
 * connection that failed to deliver, and an interrupt.
 */
#include "kiss_tcp.h"

#include "interrupt.h"
#include "peer_stream.h"
#include "tcp_connect.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

namespace {

QString notHostAndPort(const QString &text)
{
    return QStringLiteral("„%1” nie ma postaci host:port").arg(text);
}

} // namespace

HostAndPort parseHostAndPort(const QString &text)
{
    // The last colon is the separator, so "[::1]:8001" splits into "[::1]" and "8001".
    const qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0)
        return {{}, 0, notHostAndPort(text)};
    QString host = text.left(colon);
    const QString portText = text.mid(colon + 1);
    // A colon left in a host without brackets is refused: "::1:8001" could be an address with or
    // without a port.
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

    // What the modem heard meanwhile is not wanted: it is read and dropped.
    PeerStream stream(socket, interrupt, PeerStream::Telnet::Off, QStringLiteral("modem"),
                      {kPeerReadBuffer, kPeerWriteBuffer, timeouts.slice});
    // Must come before write(), which also takes in what arrives and would fail the stream once
    // its input buffer filled up.
    stream.dropInput();
    if (stream.write(bytes, timeouts.send))
        stream.finish(timeouts.send, std::chrono::milliseconds(0));
    else
        stream.closeNow();
    result.interrupted = stream.interrupted();
    // An interrupt makes write() return false with no failure text, so it is reported by its flag
    // alone.
    if (!result.interrupted)
        result.error = stream.failure();
    return result;
}
