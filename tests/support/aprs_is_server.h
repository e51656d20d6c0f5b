#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <atomic>

// An APRS-IS server on 127.0.0.1 on a thread of its own that takes any number of
// connections, one after another: it greets each, answers its login line, and records
// everything the client sent until the client closed.
class AprsIsServer : public QThread {
public:
    static constexpr char kGreeting[] = "# taviron test server\r\n";
    static constexpr char kLogresp[] = "# logresp N0CALL-1 verified, server TEST\r\n";

    // `logresp` answers each login line; the server's verdict on it, verified by default.
    explicit AprsIsServer(QByteArray logresp = kLogresp);
    ~AprsIsServer() override;

    QString portText() const { return QString::number(port_.load()); }
    // The bytes of each finished connection, in the order they came.
    QList<QByteArray> connections() const;

protected:
    void run() override;

private:
    void serve();

    const QByteArray logresp_;
    QSemaphore ready_;
    mutable QMutex mutex_;
    QList<QByteArray> connections_;
    std::atomic<bool> stop_ = false;
    std::atomic<bool> ended_ = false;
    std::atomic<quint16> port_ = 0; // set on the server's thread
};
