/*
 * Serves one client at a time on the loopback address from its own thread, collecting what each
 * sends until it disconnects, ten seconds pass or a stop is asked for. The constructor blocks
 * until the port is known; the destructor raises the stop flag, which the 20 ms waits let the
 * loops notice, and joins the thread.
 */
#include "aprs_is_server.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

AprsIsServer::AprsIsServer(QByteArray logresp)
    : logresp_(std::move(logresp))
{
    start();
    ready_.acquire();
}

AprsIsServer::~AprsIsServer()
{
    stop_ = true;
    wait();
    // QThread::wait() syncs inside Qt, where ThreadSanitizer cannot see it.
    ended_.load(std::memory_order_acquire);
}

QList<QByteArray> AprsIsServer::connections() const
{
    QMutexLocker lock(&mutex_);
    return connections_;
}

void AprsIsServer::run()
{
    serve();
    ended_.store(true, std::memory_order_release);
}

void AprsIsServer::serve()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    port_ = server.serverPort();
    ready_.release();
    while (!stop_) {
        if (!server.waitForNewConnection(20))
            continue;
        std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
        client->write(kGreeting);
        client->flush();
        QByteArray received;
        bool answered = false;
        const QDeadlineTimer limit(10'000);
        while (client->state() == QAbstractSocket::ConnectedState && !limit.hasExpired() &&
               !stop_) {
            if (client->waitForReadyRead(20))
                received += client->readAll();
            // The login line may arrive in pieces, so the whole buffer is searched; the flag keeps
            // it to one reply per connection.
            if (!answered && received.contains("\r\n")) {
                client->write(logresp_);
                client->flush();
                answered = true;
            }
        }
        received += client->readAll();
        QMutexLocker lock(&mutex_);
        connections_.append(received);
    }
}
