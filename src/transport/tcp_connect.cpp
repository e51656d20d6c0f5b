/*
 * Checks port texts, cuts waits into slices and connects a TCP socket while staying able to stop.
 * connectTcp() runs a local event loop that ends on a connection, an error, an interrupt or the
 * deadline, then judges the result from the socket's state. A caller's socket is left either
 * connected or aborted.
 */
#include "tcp_connect.h"

#include "interrupt.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

std::optional<quint16> tcpPortNumber(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // toUInt() would also take a sign or spaces, so "+80" is refused here; "0080" passes as 80.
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

QString tcpPortReason(const QString &text)
{
    return QStringLiteral("„%1” nie jest numerem portu").arg(text);
}

int waitSliceMs(std::chrono::milliseconds slice, const QDeadlineTimer &deadline)
{
    // A deadline that never ends reports -1 ms left, which the clamp below would turn into a zero
    // wait.
    if (deadline.isForever())
        return int(slice.count());
    return int(std::clamp<qint64>(deadline.remainingTime(), 0, slice.count()));
}

int waitSliceMs(std::chrono::milliseconds slice, const QDeadlineTimer &a, const QDeadlineTimer &b)
{
    return qMin(waitSliceMs(slice, a), waitSliceMs(slice, b));
}

TcpConnection connectTcp(QTcpSocket &socket, const QString &host, quint16 port,
                         const Interrupt &interrupt, const QDeadlineTimer &deadline,
                         std::chrono::milliseconds slice)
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
    // An attempt that has already ended would have sent its quit before exec(), and the loop would
    // miss it.
    if (underWay())
        loop.exec();

    if (socket.state() == QAbstractSocket::ConnectedState)
        return {};
    // Read before abort(), which resets the state.
    const bool stillTrying = underWay();
    socket.abort();
    if (interrupt.requested())
        return {{}, true};
    if (stillTrying)
        return {QStringLiteral("przekroczono czas oczekiwania na połączenie"), false};
    return {socket.errorString(), false};
}
