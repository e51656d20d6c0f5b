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
//
// The request is written and its reply read by hand over the bounded peer stream, one
// connection per request, never sent a second time: a connection that ends without an
// answer leaves the frame's fate unknown (the server may have taken it), and says so.
struct HttpVerdict {
    enum class Kind {
        Accepted,    // any 2xx
        BadPasscode, // 403
        Malformed,   // 400
        Other,       // any other status
        Unanswered,  // the request went out, no answer came: the server may have taken it
    };

    Kind kind = Kind::Other;
    int status = 0;
    // The server's reason phrase, control characters taken out and cut to a bounded length.
    QString reason;

    static HttpVerdict fromStatus(int status, const QString &reason);
    static HttpVerdict unanswered();
    bool accepted() const { return kind == Kind::Accepted; }
    // "przyjęta przez serwer", "odrzucona: nieprawidłowe hasło", "odrzucona: serwer nie
    // rozpoznał ramki", "odrzucona: HTTP 404 Not Found", or for Unanswered "wysłana bez
    // odpowiedzi serwera: nie wiadomo, czy ją przyjął".
    QString text() const;
};

// The reason phrase kept from a server's answer.
inline constexpr qsizetype kMaxReasonLength = 80;

// A reason phrase as its bytes came: UTF-8 where they are UTF-8 throughout, else Latin-1 (as
// HTTP defines the bytes above 127), with the passcode masked as in everything a server
// sends back (a server may name it: "bad passcode 12345").
QString httpReasonText(const QByteArray &reason, const QString &passcode);

struct AprsIsHttpResult {
    // One verdict per frame the server answered, in the order sent. The first frame without
    // an answer ends the send: it gets an Unanswered verdict when its request went out
    // (error says why no answer came), none when it did not; the frames after it have none.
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

// The whole request that submits `body` to `host` (a name or an address) on `port`.
QByteArray httpSubmitRequest(const QString &host, quint16 port, const QByteArray &body);

// Sends `frames` (without line ends) to the server's HTTP submit port, one request after
// another, each on a connection of its own, blocking, on the calling thread. Each request
// has the connect limit to reach the server and hand over the request, and the overall
// limit to get its answer's head; once the head is in, the rest of the reply gets the close
// limit. A reply is read as it arrives and held within HttpReplyLimits and the peer
// stream's limits; past them the answer is given up (its status counts once its head is
// in). The interrupt ends a request within a slice. Redirects are not followed and no proxy
// is asked: the request goes to the server named and nowhere else. Every connection is
// closed before this returns.
AprsIsHttpResult sendAprsIsHttp(const AprsIsTarget &target, const QList<QByteArray> &frames,
                                const Interrupt &interrupt, const AprsIsTimeouts &timeouts = {});
