/*
 * Serves HTTP requests on the loopback address with blocking Qt sockets, one client at a time and
 * without an event loop. The constructor returns once serve() has stored its port, so portText()
 * is usable at once. serve() then gathers a request, records it under mutex_ and answers it, while
 * requests() copies the list under the same lock. The destructor raises stop_, which the 20 ms
 * waits let the loops notice, and joins the thread before the members go.
 */
#include "http_submit_server.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

QByteArray HttpSubmitServer::Request::header(const QByteArray &name) const
{
    // mid(1) skips the request line; splitting at LF leaves a CR on each line, which trimmed()
    // takes off the value.
    for (const QByteArray &line : head.split('\n').mid(1)) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

HttpSubmitServer::HttpSubmitServer(QList<QByteArray> answers)
    : answers_(std::move(answers))
{
    start();
    ready_.acquire();
}

HttpSubmitServer::~HttpSubmitServer()
{
    stop_ = true;
    wait();
    // QThread::wait() syncs inside Qt, where ThreadSanitizer cannot see it.
    ended_.load(std::memory_order_acquire);
}

QList<HttpSubmitServer::Request> HttpSubmitServer::requests() const
{
    QMutexLocker lock(&mutex_);
    return requests_;
}

void HttpSubmitServer::run()
{
    serve();
    ended_.store(true, std::memory_order_release);
}

void HttpSubmitServer::serve()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    port_ = server.serverPort();
    ready_.release();
    qsizetype answered = 0;
    while (!stop_) {
        if (!server.waitForNewConnection(20))
            continue;
        std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
        QByteArray received;
        Request request;
        bool complete = false;
        const QDeadlineTimer limit(10'000);
        while (!complete && client->state() == QAbstractSocket::ConnectedState &&
               !limit.hasExpired() && !stop_) {
            if (client->waitForReadyRead(20))
                received += client->readAll();
            const qsizetype end = received.indexOf("\r\n\r\n");
            if (end < 0)
                continue;
            // Keeps the last field's CR LF but not the blank line: for "A: 1\r\n\r\n" end is 4,
            // the head is 6 bytes and the body starts at 8.
            request.head = received.left(end + 2);
            // A missing or unreadable length converts to 0, so the request is then whole at its
            // blank line.
            const qsizetype length = request.header("Content-Length").toLongLong();
            if (received.size() - (end + 4) >= length) {
                request.body = received.mid(end + 4, length);
                complete = true;
            }
        }
        // A client that left early or ran into the limit is neither recorded nor uses up an
        // answer.
        if (!complete)
            continue;
        // Recorded before the answer goes out: a sender that has its verdict finds its
        // request here.
        {
            QMutexLocker lock(&mutex_);
            requests_.append(request);
        }
        const QByteArray status = answered < answers_.size() ? answers_[answered] : "200 OK";
        ++answered;
        const QByteArray body = status.startsWith("200") ? "ok\n" : status + '\n';
        client->write("HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " +
                      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
        client->flush();
        while (client->bytesToWrite() > 0 && client->waitForBytesWritten(1000)) {
        }
        client->disconnectFromHost();
        if (client->state() != QAbstractSocket::UnconnectedState)
            client->waitForDisconnected(1000);
    }
}
