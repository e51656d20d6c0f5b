/*
 * Submits APRS-IS frames over HTTP, one POST on one fresh connection per frame, and turns each
 * reply into a verdict. The sending loop checks the port and host once, then builds a request for
 * each frame and hands it to a helper that connects, writes, reads the reply and closes. Frames go
 * strictly in order, and the first one without a reply head stops the loop. Server text passes
 * through passcode masking before it is shortened and stored in a verdict.
 */
#include "aprs_is_http.h"

#include "http_reply.h"
#include "peer_stream.h"
#include "tcp_connect.h"
#include "version.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>

namespace {

// Control characters are dropped before they count towards the limit, so the limit applies to kept
// characters. Trimming comes last and can make the result shorter still.
QString boundedReason(const QString &text)
{
    QString reason;
    for (const QChar c : text) {
        if (reason.size() >= kMaxReasonLength)
            break;
        if (c.category() != QChar::Other_Control)
            reason.append(c);
    }
    return reason.trimmed();
}

// Only for deadlines that end: remainingTime() gives -1 for a Forever timer, which the clamp would
// turn into 0, meaning no time left.
std::chrono::milliseconds remaining(const QDeadlineTimer &deadline)
{
    return std::chrono::milliseconds(qMax<qint64>(deadline.remainingTime(), 0));
}

// A set verdict means the reply's head was read, and the error and interrupted fields then stay at
// their defaults.
struct Answer {
    std::optional<HttpVerdict> verdict;
    // Some of the request reached the system: with no answer, its fate is unknown.
    bool requestSent = false;
    bool connected = false;
    QString error;
    bool interrupted = false;
};

// One request on a connection of its own: connect, hand the request over, read the reply
// until its end, a limit, the close or the interrupt. Never sent twice.
Answer submit(const AprsIsTarget &target, quint16 port, const QByteArray &request,
              const Interrupt &interrupt, const AprsIsTimeouts &timeouts)
{
    Answer answer;
    // Both clocks start before connecting. If connecting takes 12 s of a 30 s connect limit, the
    // write gets the remaining 18 s, and the same 12 s also count against the overall limit.
    const QDeadlineTimer connect(timeouts.connect);
    const QDeadlineTimer overall(timeouts.overall);
    QTcpSocket socket;
    const TcpConnection connection =
        connectTcp(socket, target.host, port, interrupt, connect, timeouts.slice);
    if (!connection.ok()) {
        answer.error = connection.error;
        answer.interrupted = connection.interrupted;
        return answer;
    }
    answer.connected = true;
    PeerStream stream(socket, interrupt, PeerStream::Telnet::Off, QStringLiteral("serwer"),
                      {kPeerReadBuffer, kPeerWriteBuffer, timeouts.slice});
    // Whatever the write hands to the system may reach the server, even if it then fails.
    answer.requestSent = true;
    if (!stream.write(request, remaining(connect))) {
        answer.interrupted = stream.interrupted();
        answer.error = stream.failure();
        stream.closeNow();
        return answer;
    }

    HttpReplyReader reply;
    // Forever stands for "head not read yet". The timer is set once, when the head is in, so a
    // body that trickles in cannot keep extending it.
    QDeadlineTimer rest(QDeadlineTimer::Forever);
    bool timedOut = false;
    for (;;) {
        // Arrived bytes are fed before any exit is checked, so a reply that came together with the
        // close is read before the reader is told that the stream ended.
        reply.feed(stream.take());
        if (reply.finished() || !stream.failure().isEmpty() || interrupt.requested())
            break;
        if (reply.headRead() && rest.isForever())
            rest.setRemainingTime(timeouts.close);
        if (stream.peerClosed()) {
            reply.endOfStream();
            break;
        }
        const QDeadlineTimer until = reply.headRead() ? qMin(overall, rest) : overall;
        if (until.hasExpired()) {
            timedOut = true;
            break;
        }
        stream.waitForInput(until);
    }
    stream.closeNow();

    // Once the head is in, its status decides, even if the body then failed, timed out or was
    // interrupted. The interrupted flag stays false in that case and the caller goes on to its
    // next frame.
    if (reply.headRead()) {
        // Masking must precede the cut in fromStatus: a passcode split at the length limit would
        // no longer match and its first characters would show.
        answer.verdict = HttpVerdict::fromStatus(reply.status(),
                                                 httpReasonText(reply.reason(), target.passcode));
        return answer;
    }
    answer.interrupted = interrupt.requested();
    if (reply.failed())
        answer.error = reply.failure();
    else if (!stream.failure().isEmpty())
        answer.error = stream.failure();
    else if (timedOut)
        answer.error = QStringLiteral("serwer nie odpowiedział w ciągu %1 s")
                           .arg(timeouts.overall.count() / 1000.0);
    return answer;
}

} // namespace

HttpVerdict HttpVerdict::fromStatus(int status, const QString &reason)
{
    HttpVerdict verdict;
    verdict.status = status;
    verdict.reason = boundedReason(reason);
    if (status >= 200 && status < 300)
        verdict.kind = Kind::Accepted;
    else if (status == 403)
        verdict.kind = Kind::BadPasscode;
    else if (status == 400)
        verdict.kind = Kind::Malformed;
    else
        verdict.kind = Kind::Other;
    return verdict;
}

// The status stays 0 and the reason empty, as no reply supplied them.
HttpVerdict HttpVerdict::unanswered()
{
    HttpVerdict verdict;
    verdict.kind = Kind::Unanswered;
    return verdict;
}

QString HttpVerdict::text() const
{
    switch (kind) {
    case Kind::Accepted:
        return QStringLiteral("przyjęta przez serwer");
    case Kind::BadPasscode:
        return QStringLiteral("odrzucona: nieprawidłowe hasło");
    case Kind::Malformed:
        return QStringLiteral("odrzucona: serwer nie rozpoznał ramki");
    case Kind::Unanswered:
        return QStringLiteral("wysłana bez odpowiedzi serwera: nie wiadomo, czy ją przyjął");
    case Kind::Other:
        break;
    }
    // The status is filled in first, so a "%1" inside the server's reason is not taken for a place
    // marker. Trimming removes the blank left by an empty reason: "HTTP 404 " becomes "HTTP 404".
    return (QStringLiteral("odrzucona: HTTP %1 %2").arg(status).arg(reason)).trimmed();
}

QString httpReasonText(const QByteArray &reason, const QString &passcode)
{
    QString text = QString::fromUtf8(reason);
    // Invalid UTF-8 decodes to replacement characters, so encoding it again gives different bytes.
    // A lone 0xE9 comes back as EF BF BD, and the text is then read as Latin-1, "é".
    if (text.toUtf8() != reason)
        text = QString::fromLatin1(reason);
    return maskedPasscode(text, passcode);
}

QByteArray httpSubmitBody(const QString &callSign, const QString &passcode, const QByteArray &frame)
{
    return loginLine(callSign, passcode) + frame;
}

QByteArray httpSubmitRequest(const QString &host, quint16 port, const QByteArray &body)
{
    QHostAddress address;
    // An IPv6 address needs brackets to keep its colons apart from the port's: "::1" with 8080
    // gives "[::1]:8080". Names and IPv4 addresses stay as they are.
    const bool bracketed =
        address.setAddress(host) && address.protocol() == QAbstractSocket::IPv6Protocol;
    const QByteArray hostText = bracketed ? '[' + host.toUtf8() + ']' : host.toUtf8();
    return "POST / HTTP/1.1\r\n"
           "Host: " +
           hostText + ':' + QByteArray::number(port) +
           "\r\n"
           "Content-Type: application/octet-stream\r\n"
           // As the APRS-IS documentation of the send-only ports names the header.
           "Accept-Type: text/plain\r\n"
           "User-Agent: " +
           QByteArray(kLoginSoftware) + '/' + kTavironVersion +
           "\r\n"
           "Content-Length: " +
           QByteArray::number(body.size()) +
           "\r\n"
           "Connection: close\r\n"
           "\r\n" +
           body;
}

AprsIsHttpResult sendAprsIsHttp(const AprsIsTarget &target, const QList<QByteArray> &frames,
                                const Interrupt &interrupt, const AprsIsTimeouts &timeouts)
{
    AprsIsHttpResult result;
    const std::optional<quint16> port = exchangePort(target, interrupt, result);
    if (!port)
        return result;
    if (target.host.isEmpty()) {
        result.error = QStringLiteral("„%1” nie jest nazwą serwera").arg(target.host);
        return result;
    }
    for (const QByteArray &frame : frames) {
        const QByteArray request = httpSubmitRequest(
            target.host, *port, httpSubmitBody(target.callSign, target.passcode, frame));
        const Answer answer = submit(target, *port, request, interrupt, timeouts);
        result.connected = result.connected || answer.connected;
        // Verdicts match frames by index. With three frames, the first accepted and the second
        // sent but unanswered, the list holds two entries and the third frame is not tried. Had
        // the second failed to connect, the list would hold one.
        if (!answer.verdict) {
            result.error = answer.error;
            result.interrupted = answer.interrupted;
            if (answer.requestSent)
                result.verdicts.append(HttpVerdict::unanswered());
            break;
        }
        result.verdicts.append(*answer.verdict);
    }
    return result;
}
