#pragma once

#include "aprs_is.h"

#include <QByteArray>
#include <QString>

class Interrupt;

// A modem's KISS TCP port as the operator wrote it.
struct HostAndPort {
    QString host;
    quint16 port = 0;
    QString error; // why the text was refused; empty when it parsed

    bool ok() const { return error.isEmpty(); }
};

// "host:port", "address:port" or "[IPv6 address]:port"; the port as tcpPortNumber takes it.
HostAndPort parseHostAndPort(const QString &text);

struct KissTcpResult {
    bool connected = false;
    // The system's reason when no connection was made, or when the bytes did not all reach
    // the modem (it closed the connection, or did not take them in time).
    QString error;
    bool interrupted = false;

    bool ok() const { return connected && error.isEmpty() && !interrupted; }
};

// Connects within timeouts.connect, writes `bytes` (KISS frames back to back) and waits up
// to timeouts.send for the system to take all of them, then shuts the write side: the send
// counts as done once the modem has acknowledged every byte (again within timeouts.send),
// and the connection is closed at that moment. The modem's own close is not waited for (a
// soundcard modem may notice it only on its next look at its clients): what it has
// acknowledged is in its hands, and a later reset of the connection does not take it back.
// Whatever the modem sends meanwhile (frames it heard) is read and dropped. The connection
// is closed on every path before this returns.
KissTcpResult sendKissTcp(const HostAndPort &target, const QByteArray &bytes,
                          const Interrupt &interrupt, const AprsIsTimeouts &timeouts);
