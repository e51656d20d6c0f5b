#pragma once

#include "telnet_codec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDeadlineTimer>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <optional>

class Interrupt;
class QTcpSocket;

// What one connection may hold for its peer: received bytes not yet taken, and bytes
// handed to the socket but not yet taken by the system.
inline constexpr qsizetype kPeerReadBuffer = 64 * 1024;
inline constexpr qsizetype kPeerWriteBuffer = 64 * 1024;
// How long a close waits for the peer to close its side once it has everything.
inline constexpr std::chrono::milliseconds kPeerCloseWait{2'000};

struct PeerLimits {
    qsizetype readBuffer = kPeerReadBuffer;
    qsizetype writeBuffer = kPeerWriteBuffer;
    // How often a wait looks at the interrupt.
    std::chrono::milliseconds slice{50};
};

// Bounded I/O with a peer over a connected QTcpSocket, blocking, on the thread that owns
// the socket (a channel job's). Whatever the peer sends or leaves unread, the stream holds
// at most limits.readBuffer bytes of input and limits.writeBuffer bytes of output; a
// peer that would make it hold more ends the exchange, and failure() says why. Every wait
// ends at its deadline, when the peer closes, or within a slice of the interrupt.
//
// With Telnet::On, input loses its telnet commands, the peer's option requests are
// answered (each option at most once per connection, see TelnetCodec), and output has its
// byte 255 doubled.
//
// A read-only connection (a listener that only logs in and then hears what the peer
// sends) uses it this way:
//
//     PeerStream stream(socket, interrupt, PeerStream::Telnet::On, QStringLiteral("serwer"));
//     stream.write(loginLine, sendLimit);
//     while (stream.waitForInput(QDeadlineTimer(silenceLimit))) {
//         while (const std::optional<QByteArray> line = stream.takeLine())
//             heard(*line);
//     }
//     // Why it ended: stream.interrupted(), stream.peerClosed(), stream.failure() (a line
//     // longer than the read limit, a peer that reads none of our answers), or else the
//     // deadline passed.
//     stream.closeNow();
//
// A sender ends with finish() instead, so that it can say whether its bytes arrived.
class PeerStream {
public:
    enum class Telnet { Off, On };

    // `peer` names the other side in the failure texts ("serwer", "modem").
    PeerStream(QTcpSocket &socket, const Interrupt &interrupt, Telnet telnet, QString peer,
               PeerLimits limits = {});

    // Waits until bytes arrive (telnet commands count, though take() may then give nothing),
    // the deadline passes, the peer closes, the stream fails or the interrupt comes.
    // True when bytes arrived. Input not taken stays, up to the read limit: waiting with a
    // full buffer fails the stream.
    bool waitForInput(const QDeadlineTimer &deadline);
    // All input so far (telnet commands taken out), and empties the buffer.
    QByteArray take();
    // The first whole line of the input so far (up to and with its LF), if there is one.
    std::optional<QByteArray> takeLine();
    // Input waiting to be taken.
    qsizetype pending() const { return input_.size(); }

    // A connection that only sends: what arrives is read and dropped, never buffered.
    void dropInput() { dropInput_ = true; }

    // Hands `bytes` to the system within `limit`, a part at a time as the write limit allows,
    // taking what arrives meanwhile. False when the peer closed, the limit passed, the stream
    // failed (failure() says why) or the interrupt came. Writing nothing always succeeds.
    bool write(QByteArrayView bytes, std::chrono::milliseconds limit);

    // The close TCP delivers with: the write side is shut down, then what the peer sends is
    // read and dropped until the peer has acknowledged every byte (within `limit`) and has
    // closed its side too (or `closeWait` passed after the acknowledgement; with 0 it is not
    // waited for). True only
    // when every byte written reached the peer; otherwise failure() says why (or the
    // interrupt came). The socket is closed on every path.
    bool finish(std::chrono::milliseconds limit,
                std::chrono::milliseconds closeWait = kPeerCloseWait);
    // Closes at once, after taking what is waiting so that the close does not reset the
    // connection without need. For a connection that failed or was interrupted.
    void closeNow();

    // Why the exchange ended early; empty when it did not.
    const QString &failure() const { return failure_; }
    // The peer has closed the connection (or it was reset).
    bool peerClosed() const;
    bool interrupted() const;
    // Bytes as they arrived, telnet commands included, over the whole connection.
    qint64 bytesReceived() const { return received_; }

private:
    bool fail(const QString &reason);
    // Moves what the socket holds into the input buffer; false when the buffer is full and
    // more is waiting, or an answer to the peer could not be queued (the stream failed).
    bool pull();
    bool queue(QByteArrayView bytes);
    int sliceMs(const QDeadlineTimer &deadline) const;
    QString closedText() const;
    QString notTakenText(std::chrono::milliseconds limit) const;
    // Takes what the socket and the system hold right now and drops it.
    void dropWaiting();

    QTcpSocket &socket_;
    const Interrupt &interrupt_;
    const bool telnet_;
    const QString peer_;
    const PeerLimits limits_;
    bool dropInput_ = false;
    TelnetCodec codec_;
    QByteArray input_;
    QString failure_;
    qint64 received_ = 0;
};
