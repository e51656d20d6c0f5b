#pragma once

#include "interrupt.h"
#include "peer_stream.h"
#include "tcp_connect.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <optional>

enum class LoginVerdict {
    None,       // no "# logresp" line with a verdict in what the server sent
    Verified,   // the server passes the frames on
    Unverified, // the server takes the frames and drops them
};

// The verdict of the last "# logresp CALL verified|unverified[, server NAME]" line in the
// server's text, wherever it stands among its other lines. A line cut off before its verdict
// word ends tells nothing.
LoginVerdict loginVerdict(const QByteArray &receivedText);

// Where and as whom to log in, as the window's fields hold the texts.
struct AprsIsTarget {
    QString host;     // ipoption: host name or address
    QString port;     // portoption: decimal port number
    QString callSign; // the station's callsign
    QString passcode;
};

// A wait for "#" ends after this long without any byte arriving...
inline constexpr std::chrono::milliseconds kAprsIsSilence{60'000};
// ...or after this long in all, while bytes keep coming without one.
inline constexpr std::chrono::milliseconds kAprsIsOverall{120'000};
// Name lookup and connecting together.
inline constexpr std::chrono::milliseconds kAprsIsConnect{30'000};
// Handing one text that is sent over to the system; a server that reads nothing ends it.
inline constexpr std::chrono::milliseconds kAprsIsSend{30'000};
// How often a wait looks at the interrupt.
inline constexpr std::chrono::milliseconds kAprsIsSlice{50};
// After the last line is acknowledged: how long the close waits for the server to close.
inline constexpr std::chrono::milliseconds kAprsIsClose = kPeerCloseWait;

struct AprsIsTimeouts {
    std::chrono::milliseconds silence = kAprsIsSilence;
    std::chrono::milliseconds overall = kAprsIsOverall;
    std::chrono::milliseconds connect = kAprsIsConnect;
    std::chrono::milliseconds send = kAprsIsSend;
    std::chrono::milliseconds slice = kAprsIsSlice;
    std::chrono::milliseconds close = kAprsIsClose;
};

// The server's text kept for the log; the rest is read but dropped.
inline constexpr qsizetype kMaxReceivedText = 64 * 1024;

struct AprsIsResult {
    // What the server sent while we waited for its two "#", telnet commands taken out.
    QByteArray receivedText;
    // A connection was made (the greeting was waited for).
    bool connected = false;
    // Set when no connection could be made (the system's reason, or ours for a port text
    // that is not a port number: nothing was sent then and receivedText is empty), or when
    // the login or the lines did not reach the server (it closed the connection, did not
    // take them within the send limit, or sent more than the connection holds).
    QString error;
    // The exchange was cut short by the interrupt.
    bool interrupted = false;
};

// The program's name as a login line gives it; the version comes from the build.
inline constexpr char kLoginSoftware[] = "Taviron";

// "user CALL pass CODE vers Taviron VERSION" and CR LF: the login line of every connection
// the program logs in with. Servers ask each client to name its software and version, so
// that their operators can tell a program from a hand-typed session. No blank stands before
// the line end: whoever needs more parameters (a filter) takes the CR LF off, appends
// " filter ..." and puts the CR LF back.
QByteArray loginLine(const QString &callSign, const QString &passcode);

// `text` (what a server sent) with the passcode masked: the word after every "pass", and the
// passcode itself where it stands as a word of its own, become "*****".
QString maskedPasscode(const QString &text, const QString &passcode);

// The server's port number for an exchange with `target` about to begin, or nothing when
// it must not begin: asked to stop already (`result.interrupted`) or no port number in the
// target (`result.error`). For the telnet and the HTTP submit exchanges alike.
template <typename Result>
std::optional<quint16> exchangePort(const AprsIsTarget &target, const Interrupt &interrupt,
                                    Result &result)
{
    if (interrupt.requested()) {
        result.interrupted = true;
        return std::nullopt;
    }
    const std::optional<quint16> port = tcpPortNumber(target.port);
    if (!port)
        result.error = tcpPortReason(target.port);
    return port;
}

// One APRS-IS exchange, blocking, on the calling thread: connect, wait for the greeting's
// "#", log in, wait for the next "#", send `lines` (each already terminated) back to back
// and close so that they arrive: a send counts as done only once the server has
// acknowledged every byte. The connection is closed on every path before this returns.
// With `verifiedOnly`, the lines go out only after the server said the login is verified;
// otherwise the connection closes with the verdict in `receivedText` and an error.
// `linesGoOut`, when set, is called just before the lines are handed over.
AprsIsResult sendAprsIs(const AprsIsTarget &target, const QList<QByteArray> &lines,
                        const Interrupt &interrupt, const AprsIsTimeouts &timeouts = {},
                        bool verifiedOnly = false, const std::function<void()> &linesGoOut = {});
