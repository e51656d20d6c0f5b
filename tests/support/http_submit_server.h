#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <atomic>

// An APRS-IS HTTP submit port on 127.0.0.1 on a thread of its own: it takes any number of
// connections, one after another, reads one request from each (the header up to its blank
// line, then as many body bytes as its Content-Length says), records it and answers it with
// the next of `answers` (a status line's code and reason, "200 OK"; "200 OK" once they run
// out), then closes the connection.
class HttpSubmitServer : public QThread {
public:
    struct Request {
        QByteArray head; // the request line and the header fields, CR LF each
        QByteArray body;

        // The value of header field `name` (case-insensitive), empty when it is missing.
        QByteArray header(const QByteArray &name) const;
        QByteArray requestLine() const { return head.left(head.indexOf("\r\n")); }
    };

    explicit HttpSubmitServer(QList<QByteArray> answers);
    ~HttpSubmitServer() override;

    QString portText() const { return QString::number(port_.load()); }
    // The whole requests read so far, in the order they came; each is here before its
    // answer is written.
    QList<Request> requests() const;

protected:
    void run() override;

private:
    void serve();

    const QList<QByteArray> answers_;
    QSemaphore ready_;
    mutable QMutex mutex_;
    QList<Request> requests_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> ended_ = false;
    std::atomic<quint16> port_ = 0; // set on the server's thread
};
