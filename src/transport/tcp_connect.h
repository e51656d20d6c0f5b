#pragma once

#include <QDeadlineTimer>
#include <QString>
#include <chrono>
#include <optional>

class Interrupt;
class QTcpSocket;

// The whole text in decimal digits, 1 to 65535; nothing is trimmed.
std::optional<quint16> tcpPortNumber(const QString &text);
// Why a port text was refused.
QString tcpPortReason(const QString &text);

// A slice of a wait: at most `slice`, never past the deadline.
int waitSliceMs(std::chrono::milliseconds slice, const QDeadlineTimer &deadline);
int waitSliceMs(std::chrono::milliseconds slice, const QDeadlineTimer &a, const QDeadlineTimer &b);

struct TcpConnection {
    QString error; // the system's reason, or ours for a connect that took too long
    bool interrupted = false;

    bool ok() const { return error.isEmpty() && !interrupted; }
};

// Connects `socket` within the deadline, looking at the interrupt every slice.
// waitForConnected() gives the attempt up when it returns and looks host names up without
// a way to stop, so the wait runs in a local event loop instead, while Qt looks the name
// up on its own thread. On failure the socket is aborted.
TcpConnection connectTcp(QTcpSocket &socket, const QString &host, quint16 port,
                         const Interrupt &interrupt, const QDeadlineTimer &deadline,
                         std::chrono::milliseconds slice);
