/*
 * Submits frames one at a time as HTTP POST requests and turns each status into a verdict with a
 * text for the user. The sender checks the stop request, the port and the host, then runs one
 * request per frame through a shared network manager, collecting verdicts in order. Each request
 * blocks in its own event loop, which a repeating timer ends on an interrupt or a passed limit. A
 * refused frame does not stop the run, but one without any status does, and the verdicts gathered
 * before it are kept.
 */
#include "aprs_is_http.h"

#include "tcp_connect.h"
#include "version.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <memory>

namespace {

// The limit counts kept characters only, so removed control characters use up none of it. Trimming
// comes last and can make the result shorter still.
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

QNetworkRequest submitRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/octet-stream"));
    // As the APRS-IS documentation of the send-only ports names the header.
    request.setRawHeader("Accept-Type", "text/plain");
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QByteArray(kLoginSoftware) + '/' + kTavironVersion);
    // A 3xx status therefore comes back as the final answer and becomes a verdict of kind Other.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // HTTP/2 has no reason phrase, and the text of an Other verdict quotes it.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

// Holds a verdict when a status arrived. Without one, either the error says why or the interrupted
// flag is set.
struct Answer {
    std::optional<HttpVerdict> verdict;
    bool requestSent = false;
    QString error;
    bool interrupted = false;
};

// One request, waited for in a local event loop that looks at the interrupt and the limits
// every slice.
Answer submit(QNetworkAccessManager &manager, const QNetworkRequest &request,
              const QByteArray &body, const Interrupt &interrupt, const AprsIsTimeouts &timeouts)
{
    Answer answer;
    // Both limits start before the request is posted, so looking up the name and connecting count
    // against the overall limit too.
    const QDeadlineTimer connect(timeouts.connect);
    const QDeadlineTimer overall(timeouts.overall);
    // Declared before the loop, so the loop goes first on return and takes with it the connections
    // whose lambdas refer to the reply and the answer.
    const std::unique_ptr<QNetworkReply> reply(manager.post(request, body));
    reply->setReadBufferSize(kHttpReadBuffer);

    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply.get(), &QNetworkReply::requestSent, &loop,
                     [&answer] { answer.requestSent = true; });
    // A long body would otherwise stop at the read buffer and hold the request open.
    QObject::connect(reply.get(), &QNetworkReply::readyRead, &loop, [&reply] {
        while (reply->bytesAvailable() > 0)
            reply->read(kHttpReadBuffer);
    });
    // The connect limit stops counting once the request is out, while the overall one runs on from
    // the start. With the defaults of 30 s and 120 s, a request sent after 29 s has 91 s left for
    // its answer.
    const auto pastALimit = [&] {
        return (!answer.requestSent && connect.hasExpired()) || overall.hasExpired();
    };
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (interrupt.requested() || pastALimit())
            loop.quit();
    });
    tick.start(timeouts.slice);
    // A quit that comes before exec() has no effect, so a reply that is already finished must not
    // enter the loop.
    if (!reply->isFinished())
        loop.exec();

    // Only the timer can have ended the loop here. The interrupt is looked at first, so a stop
    // that coincides with a passed limit is reported as a stop, without an error text.
    if (!reply->isFinished()) {
        reply->abort();
        if (interrupt.requested())
            answer.interrupted = true;
        else if (!answer.requestSent)
            answer.error = QStringLiteral("przekroczono czas oczekiwania na połączenie");
        else
            answer.error = QStringLiteral("serwer nie odpowiedział w ciągu %1 s")
                               .arg(timeouts.overall.count() / 1000.0);
        return answer;
    }
    // The status decides, not the reply's error: Qt reports a 403 as an error as well, yet it is a
    // proper answer. Without a status the exchange itself failed, and Qt's text says why.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        answer.error = reply->errorString();
        return answer;
    }
    // A status proves that the request arrived, whether or not the signal was seen.
    answer.requestSent = true;
    answer.verdict = HttpVerdict::fromStatus(
        status.toInt(),
        QString::fromLatin1(
            reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray()));
    return answer;
}

} // namespace

// Ranges are tested on the number alone: 204 is accepted just like 200, while 404, 500 and any 3xx
// fall to Other and keep their number for the text.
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

QString HttpVerdict::text() const
{
    switch (kind) {
    case Kind::Accepted:
        return QStringLiteral("przyjęta przez serwer");
    case Kind::BadPasscode:
        return QStringLiteral("odrzucona: nieprawidłowe hasło");
    case Kind::Malformed:
        return QStringLiteral("odrzucona: serwer nie rozpoznał ramki");
    case Kind::Other:
        break;
    }
    // The reason goes in last, so a percent sign in the server's words is not taken for a
    // placeholder. Trimming removes the blank left by an empty reason: status 500 without one
    // gives "odrzucona: HTTP 500".
    return (QStringLiteral("odrzucona: HTTP %1 %2").arg(status).arg(reason)).trimmed();
}

QByteArray httpSubmitBody(const QString &callSign, const QString &passcode, const QByteArray &frame)
{
    return loginLine(callSign, passcode) + frame;
}

// With no frames, nothing is sent and the result has neither verdicts nor an error. Otherwise a
// verdict list shorter than the frame list shows where the run ended.
AprsIsHttpResult sendAprsIsHttp(const AprsIsTarget &target, const QList<QByteArray> &frames,
                                const Interrupt &interrupt, const AprsIsTimeouts &timeouts)
{
    AprsIsHttpResult result;
    const std::optional<quint16> port = exchangePort(target, interrupt, result);
    if (!port)
        return result;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(target.host);
    url.setPort(*port);
    url.setPath(QStringLiteral("/"));
    if (!url.isValid() || target.host.isEmpty()) {
        result.error = QStringLiteral("„%1” nie jest nazwą serwera").arg(target.host);
        return result;
    }

    {
        // The inner block destroys the manager before the deferred deletions below are carried
        // out, so that objects it leaves behind are included.
        QNetworkAccessManager manager;
        manager.setProxy(QNetworkProxy::NoProxy);
        const QNetworkRequest request = submitRequest(url);
        for (const QByteArray &frame : frames) {
            const Answer answer =
                submit(manager, request, httpSubmitBody(target.callSign, target.passcode, frame),
                       interrupt, timeouts);
            // Stays set once a request has gone out, even if a later one cannot connect.
            result.connected = result.connected || answer.requestSent;
            if (!answer.verdict) {
                result.error = answer.error;
                result.interrupted = answer.interrupted;
                break;
            }
            result.verdicts.append(*answer.verdict);
        }
    }
    // What the network classes left for deletion goes now: the channel's thread runs no
    // event loop of its own between sends, and a runner sends for weeks. (The main thread's
    // own loop sees to it there.)
    if (QCoreApplication::instance() &&
        QThread::currentThread() != QCoreApplication::instance()->thread())
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return result;
}
