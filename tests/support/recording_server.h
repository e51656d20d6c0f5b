#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <atomic>

// A TCP server on 127.0.0.1 on a thread of its own, as a KISS modem's port stands in for:
// it takes any number of connections, one after another, writes `onConnect` to each
// (frames the modem heard, say) and records everything the client sent until it closed.
class RecordingServer : public QThread {
public:
    explicit RecordingServer(QByteArray onConnect = {});
    ~RecordingServer() override;

    QString portText() const { return QString::number(port_.load()); }
    // The bytes of each finished connection, in the order they came.
    QList<QByteArray> connections() const;

protected:
    void run() override;

private:
    const QByteArray onConnect_;
    QSemaphore ready_;
    mutable QMutex mutex_;
    QList<QByteArray> connections_;
    std::atomic<bool> stop_ = false;
    // Set on the server's thread before ready_ is released: QSemaphore is not a sync point
    // ThreadSanitizer sees in an uninstrumented Qt, an atomic is.
    std::atomic<quint16> port_ = 0;
    std::atomic<bool> ended_ = false;
};
