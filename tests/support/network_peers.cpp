/*
 * Runs two loopback servers, each with its own thread and event loop, so that many clients are
 * served side by side from readyRead handlers. DigipeatingModem decodes the KISS frames it gets
 * and writes repeated copies to the connected clients; AprsIsRelay takes a client's first line as
 * its login and passes later frames to the clients that asked for a filter. Sockets and their
 * lists belong to the server's thread alone, while the recorded bytes and logins are shared with
 * the caller under mutex_. Constructors wait until the loop runs, and destructors quit it and
 * join.
 */
#include "network_peers.h"

#include "transport/ax25.h"
#include "transport/kiss.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <memory>

namespace {

// The frame as the digipeater sends it on: its callsign in front, the first unused WIDEn-N
// used up, both marked repeated.
Frame repeatedBy(Frame frame, const QByteArray &digipeater)
{
    // Splitting an empty path would give one empty entry, and the joined path would end in a stray
    // comma.
    QList<QByteArray> path = frame.path.isEmpty() ? QList<QByteArray>() : frame.path.split(',');
    for (QByteArray &entry : path)
        entry.replace("*", "");
    // With digipeater SP5DIG-1, "WIDE1-1,WIDE2-1" becomes "SP5DIG-1*,WIDE1*,WIDE2-1": just the
    // front entry is looked at, and its "-N" gives way to the mark.
    if (!path.isEmpty() && path[0].startsWith("WIDE"))
        path[0] = path[0].left(path[0].indexOf('-')) + '*';
    path.prepend(digipeater + '*');
    frame.path = path.join(',');
    return frame;
}

} // namespace

DigipeatingModem::DigipeatingModem(bool repeat, QByteArray digipeater)
    : repeat_(repeat)
    , digipeater_(std::move(digipeater))
{
    start();
    ready_.acquire();
}

DigipeatingModem::~DigipeatingModem()
{
    // The handlers use this object's members, so the loop must have ended before they are
    // destroyed.
    quit();
    wait();
    // QThread::wait() syncs inside Qt, where ThreadSanitizer cannot see it.
    ended_.load(std::memory_order_acquire);
}

QList<QByteArray> DigipeatingModem::received() const
{
    QMutexLocker lock(&mutex_);
    return received_;
}

void DigipeatingModem::run()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    // Holds each socket until the loop has ended, even after its client has left, so a pointer in
    // the list never dangles while handlers run.
    QList<QTcpSocket *> clients;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *client = server.nextPendingConnection()) {
            qsizetype index = 0;
            {
                // Each client gets a slot that is never removed, so its index stays right however
                // many clients follow.
                QMutexLocker lock(&mutex_);
                index = received_.size();
                received_.append(QByteArray());
            }
            clients.append(client);
            // One decoder per connection keeps the bytes of different clients apart; the handler's
            // copy of the pointer keeps it alive between reads.
            auto decoder = std::make_shared<kiss::Decoder>();
            // client, index and decoder are captured by value because they are gone when the
            // handler runs; the rest lives in run() until exec() returns.
            QObject::connect(client, &QTcpSocket::readyRead, client, [&, client, index, decoder] {
                const QByteArray bytes = client->readAll();
                {
                    QMutexLocker lock(&mutex_);
                    received_[index] += bytes;
                }
                for (const kiss::Received &frame : decoder->feed(bytes)) {
                    const Ax25Decoding heard = decodeAx25(frame.data);
                    // The raw bytes are recorded already, so received() shows even what does not
                    // decode or is not repeated.
                    if (!repeat_ || !heard.ok())
                        continue;
                    const QByteArray copy =
                        kiss::encode(encodeAx25(repeatedBy(heard.frame, digipeater_)).bytes);
                    // The sender is in this list too and gets the copy of its own frame.
                    for (QTcpSocket *to : std::as_const(clients)) {
                        if (to->state() == QAbstractSocket::ConnectedState)
                            to->write(copy);
                    }
                }
            });
        }
    });
    port_ = server.serverPort();
    // Ready once the event loop runs, so that quit() always reaches it.
    QTimer::singleShot(0, &server, [this] { ready_.release(); });
    exec();
    // The sockets are children of server; deleting them here, while it still exists, takes them
    // off its child list, so none is deleted twice.
    qDeleteAll(clients);
    ended_.store(true, std::memory_order_release);
}

AprsIsRelay::AprsIsRelay(QByteArray refused)
    : refused_(std::move(refused))
{
    start();
    ready_.acquire();
}

AprsIsRelay::~AprsIsRelay()
{
    quit();
    wait();
    // QThread::wait() syncs inside Qt, where ThreadSanitizer cannot see it.
    ended_.load(std::memory_order_acquire);
}

QList<QByteArray> AprsIsRelay::logins() const
{
    QMutexLocker lock(&mutex_);
    return logins_;
}

QList<QByteArray> AprsIsRelay::received() const
{
    QMutexLocker lock(&mutex_);
    return received_;
}

void AprsIsRelay::run()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    QList<QTcpSocket *> clients;
    QList<QTcpSocket *> watchers;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        while (QTcpSocket *client = server.nextPendingConnection()) {
            qsizetype index = 0;
            {
                QMutexLocker lock(&mutex_);
                index = received_.size();
                received_.append(QByteArray());
            }
            clients.append(client);
            client->write("# taviron test relay\r\n");
            // TCP may cut or join lines anywhere, so an unfinished line waits here for the next
            // read.
            auto pending = std::make_shared<QByteArray>();
            auto loggedIn = std::make_shared<bool>(false);
            QObject::connect(
                client, &QTcpSocket::readyRead, client, [&, client, index, pending, loggedIn] {
                    const QByteArray bytes = client->readAll();
                    {
                        QMutexLocker lock(&mutex_);
                        received_[index] += bytes;
                    }
                    *pending += bytes;
                    // Takes the complete lines one by one, LF included: from "a\r\nb" it cuts
                    // "a\r\n" and leaves "b" pending.
                    for (qsizetype end; (end = pending->indexOf('\n')) >= 0;) {
                        const QByteArray line = pending->left(end + 1);
                        pending->remove(0, end + 1);
                        if (!*loggedIn) {
                            *loggedIn = true;
                            {
                                QMutexLocker lock(&mutex_);
                                logins_.append(line);
                            }
                            // "user N0CALL-1 pass -1 vers X" has the callsign as word 1 and the
                            // passcode as word 3, and is answered "unverified". value() gives an
                            // empty array where a short line has no such word.
                            const QList<QByteArray> words = line.simplified().split(' ');
                            const QByteArray call = words.value(1);
                            const bool verified =
                                words.value(3) != "-1" &&
                                (refused_.isEmpty() || words.value(3) != refused_);
                            client->write("# logresp " + call +
                                          (verified ? " verified" : " unverified") +
                                          ", server TEST\r\n");
                            // Watching depends on the filter alone, not on the verdict, which only
                            // shapes the answer.
                            if (line.contains(" filter "))
                                watchers.append(client);
                            continue;
                        }
                        QByteArray frame = line.trimmed();
                        const qsizetype colon = frame.indexOf(':');
                        // Lines starting with '#' are comments in APRS-IS, and without a colon
                        // there is no end of path to insert at.
                        if (frame.startsWith('#') || colon < 0)
                            continue;
                        // "N0CALL-1>APRS,WIDE2-1:hi" goes out as
                        // "N0CALL-1>APRS,WIDE2-1,qAC,TEST:hi". Only the part before the colon is
                        // searched, so the same letters in the payload do not count.
                        if (!frame.left(colon).contains(",qA"))
                            frame.insert(colon, ",qAC,TEST");
                        for (QTcpSocket *to : std::as_const(watchers)) {
                            if (to->state() == QAbstractSocket::ConnectedState)
                                to->write(frame + "\r\n");
                        }
                    }
                });
        }
    });
    port_ = server.serverPort();
    // Ready once the event loop runs, so that quit() always reaches it.
    QTimer::singleShot(0, &server, [this] { ready_.release(); });
    exec();
    // watchers points to some of these same sockets, so it must not be deleted as well.
    qDeleteAll(clients);
    ended_.store(true, std::memory_order_release);
}
