#include "recording_server.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <memory>

RecordingServer::RecordingServer(QByteArray onConnect)
    : onConnect_(std::move(onConnect))
{
    start();
    ready_.acquire();
}

RecordingServer::~RecordingServer()
{
    stop_ = true;
    wait();
    // QThread::wait() syncs inside Qt, where ThreadSanitizer cannot see it.
    ended_.load(std::memory_order_acquire);
}

QList<QByteArray> RecordingServer::connections() const
{
    QMutexLocker lock(&mutex_);
    return connections_;
}

void RecordingServer::run()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    port_ = server.serverPort();
    ready_.release();
    while (!stop_) {
        // Connections that came together are taken from the socket at once; waiting for a
        // new one would pass over all but the first of them.
        if (!server.hasPendingConnections() && !server.waitForNewConnection(20))
            continue;
        std::unique_ptr<QTcpSocket> client(server.nextPendingConnection());
        if (!onConnect_.isEmpty()) {
            client->write(onConnect_);
            client->flush();
        }
        QByteArray received;
        const QDeadlineTimer limit(10'000);
        while (client->state() == QAbstractSocket::ConnectedState && !limit.hasExpired() &&
               !stop_) {
            if (client->waitForReadyRead(20))
                received += client->readAll();
        }
        received += client->readAll();
        QMutexLocker lock(&mutex_);
        connections_.append(received);
    }
    ended_.store(true, std::memory_order_release);
}
