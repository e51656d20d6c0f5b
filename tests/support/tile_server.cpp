/*
 * Answers HTTP requests from the test's own event loop, with one PNG for whatever path is asked.
 * New connections get an entry in open_, which gathers their bytes until readFrom() finds a blank
 * line, records the request and replies as answer_ says. The entry goes when the socket
 * disconnects or the server is destroyed.
 */
#include "tile_server.h"

#include <QBuffer>
#include <QImage>
#include <QTcpSocket>

namespace {

// Matches the name without regard to case, and the first match wins. Splitting at "\n" leaves a
// "\r" that trimmed() removes; a missing header gives an empty array.
QByteArray header(const QByteArray &request, const QByteArray &name)
{
    for (const QByteArray &line : request.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

} // namespace

TileServer::TileServer(QObject *parent)
    : QObject(parent)
{
    setColour(qRgb(0x20, 0x40, 0xc0));
    // Port 0 lets the system pick a free port, which port() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server_.nextPendingConnection()) {
            open_.insert(socket, {});
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                open_.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

TileServer::~TileServer()
{
    // The connections go before the members their signals reach.
    const QList<QTcpSocket *> sockets = open_.keys();
    open_.clear();
    for (QTcpSocket *socket : sockets) {
        // Deleting a connected socket can emit disconnected, whose handler would touch open_ and
        // the dying socket.
        socket->disconnect(this);
        delete socket;
    }
}

QString TileServer::urlTemplate() const
{
    return QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port());
}

void TileServer::setColour(QRgb colour)
{
    QImage image(256, 256, QImage::Format_RGB32);
    image.fill(colour);
    QBuffer buffer(&png_);
    png_.clear();
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
}

void TileServer::readFrom(QTcpSocket *socket)
{
    // A request may arrive in pieces, so an unfinished rest stays here for the next read.
    QByteArray &pending = open_[socket];
    pending += socket->readAll();
    // Requests one after another on a kept-alive connection.
    for (qsizetype end = pending.indexOf("\r\n\r\n"); end >= 0; end = pending.indexOf("\r\n\r\n")) {
        const QByteArray request = pending.left(end);
        pending.remove(0, end + 4);
        // "GET /3/4/2.png HTTP/1.1" gives "/3/4/2.png" as its second part.
        const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
        // Recorded before the answer is chosen, so stalled requests show up too.
        requests_.append({first.value(1), header(request, "User-Agent"),
                          header(request, "If-Modified-Since"), header(request, "Cache-Control")});
        switch (answer_) {
        case Answer::Stall:
            break;
        case Answer::NotFound:
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 9\r\n\r\nnot found");
            break;
        case Answer::Tile:
            // Only one line end follows the cache headers, so they must bring their own "\r\n"
            // after each header.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                          QByteArray::number(png_.size()) + "\r\n" + cacheHeaders_ + "\r\n" + png_);
            break;
        }
    }
}
