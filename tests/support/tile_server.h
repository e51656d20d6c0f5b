#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QRgb>
#include <QTcpServer>

class QTcpSocket;

// A raster tile server on 127.0.0.1 for the map's tests and benchmarks: answers
// "GET /{z}/{x}/{y}.png" with a 256-pixel PNG of one colour (or as told: 404, or nothing
// at all), with the cache headers it is given, and records every request it receives.
class TileServer : public QObject {
    Q_OBJECT

public:
    enum class Answer { Tile, NotFound, Stall };

    struct Request {
        QByteArray path;
        QByteArray userAgent;
        QByteArray ifModifiedSince;
        QByteArray cacheControl;
    };

    explicit TileServer(QObject *parent = nullptr);
    ~TileServer() override;

    quint16 port() const { return server_.serverPort(); }
    // "http://127.0.0.1:PORT/{z}/{x}/{y}.png"
    QString urlTemplate() const;

    void setAnswer(Answer answer) { answer_ = answer; }
    // Headers added to every tile, e.g. "Cache-Control: max-age=3600\r\n".
    void setCacheHeaders(const QByteArray &headers) { cacheHeaders_ = headers; }
    void setColour(QRgb colour);

    const QList<Request> &requests() const { return requests_; }

private:
    void readFrom(QTcpSocket *socket);

    QTcpServer server_;
    Answer answer_ = Answer::Tile;
    QByteArray cacheHeaders_;
    QByteArray png_;
    QList<Request> requests_;
    QHash<QTcpSocket *, QByteArray> open_;
};
