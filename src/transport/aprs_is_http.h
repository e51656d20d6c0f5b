#pragma once

#include "aprs_is.h"

#include <QByteArray>
#include <QList>
#include <QString>

// An APRS-IS server's HTTP submit port (8080 by convention) takes frames from clients that
// only send: one POST to "/" per frame, "Content-Type: application/octet-stream", the body
// being the login line and then the frame. The server answers each with an HTTP status:
// 200 when it took the frame, 403 when the login is not verified (a wrong passcode, or -1),
// 400 when the frame is not an APRS-IS packet.
struct HttpVerdict {
    enum class Kind {
        Accepted,    // any 2xx
        BadPasscode, // 403
        Malformed,   // 400
        Other,       // any other status
    };

    Kind kind = Kind::Other;
    int status = 0;
    // The server's reason phrase, control characters taken out and cut to a bounded length.
    QString reason;

    static HttpVerdict fromStatus(int status, const QString &reason);
    bool accepted() const { return kind == Kind::Accepted; }
    // "przyjęta przez serwer", "odrzucona: nieprawidłowe hasło", "odrzucona: serwer nie
    // rozpoznał ramki", or "odrzucona: HTTP 404 Not Found".
    QString text() const;
};

// The reason phrase kept from a server's answer.
inline constexpr qsizetype kMaxReasonLength = 80;
// Of a reply's body nothing is wanted; it is read and dropped in pieces of this size.
inline constexpr qint64 kHttpReadBuffer = 4096;

struct AprsIsHttpResult {
    // One verdict per frame the server answered, in the order sent. The first frame without
    // an answer ends the send; the frames after it have none.
    QList<HttpVerdict> verdicts;
    // At least one request reached the server.
    bool connected = false;
    // Why a request got no answer: the system's reason, ours for a limit that passed or for
    // a port text that is not a port number.
    QString error;
    bool interrupted = false;
};

// The body of the request that submits `frame` (without its line end): the login line with
// its CR LF, then the frame.
QByteArray httpSubmitBody(const QString &callSign, const QString &passcode,
                          const QByteArray &frame);

// Sends `frames` (without line ends) to the server's HTTP submit port, one request after
// another, blocking, on the calling thread (which needs no event loop of its own: each
// request runs in a local one). Each request has the connect limit to reach the server and
// hand over the request, and the overall limit to get its answer; the interrupt ends it
// within a slice. Redirects are not followed and no proxy is asked: the request goes to the
// server named and nowhere else. Every connection is closed before this returns.
AprsIsHttpResult sendAprsIsHttp(const AprsIsTarget &target, const QList<QByteArray> &frames,
                                const Interrupt &interrupt, const AprsIsTimeouts &timeouts = {});
