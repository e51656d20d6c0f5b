#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <vector>

class QTcpSocket;

// One thing the scripted server does, in order, once a client has connected.
struct Step {
    enum Kind {
        Send,       // write `bytes`
        SendSlowly, // write `bytes` one at a time, `ms` apart
        Expect,     // read until `bytes` arrive (after what earlier Expects matched), `ms` at most
        Pause,      // keep reading for `ms`
        Stall,      // read nothing for `ms`, or until the client has gone
        Mark,       // note everything received so far
        Flood,      // write `bytes` again and again for `ms`, until the client leaves
        Close,      // close the connection and end the script
    };
    Kind kind;
    QByteArray bytes;
    int ms = 0;
};

Q_DECLARE_METATYPE(Step)

// The steps of a script; `using namespace steps;` lets a test write them as a plain list.
namespace steps {
Step send(const QByteArray &bytes);
Step sendSlowly(const QByteArray &bytes);
Step expect(const QByteArray &bytes, int ms = 5000);
Step pause(int ms);
Step stall(int ms);
Step mark();
Step flood(const QByteArray &bytes, int ms);
Step closeConnection();
} // namespace steps

// A server on 127.0.0.1 on a thread of its own (the code under test may block its caller),
// taking one client, playing its script and then reading until the client closes. It
// records every byte it receives. Read the results after finish().
class ScriptedServer : public QThread {
public:
    explicit ScriptedServer(QList<Step> script);
    ~ScriptedServer() override;

    quint16 port() const { return port_.load(); }
    QString portText() const { return QString::number(port_.load()); }
    // What has arrived so far, safe to read while the script plays.
    QByteArray receivedSoFar() const;
    // Waits for the script to end and the client to close (30 s at most).
    bool finish();

    // Tells a Stall step that the client has closed its end. A client that closes with
    // bytes still queued towards a server that reads nothing shows no sign of it here:
    // its end of stream waits behind those bytes. A close or reset with nothing queued
    // ends the stall by itself.
    void clientHasLeft();

    QByteArray received; // read it after finish(), or through receivedSoFar()
    QList<QByteArray> marks;
    QStringList failures;
    bool clientClosed = false;

protected:
    void run() override;

private:
    void serve();
    void read(int ms);
    void write(const QByteArray &bytes);
    bool play(const Step &step);
    void stallFor(int ms);

    const QList<Step> script_;
    QSemaphore ready_;
    mutable QMutex receivedMutex_;
    std::atomic<bool> clientLeft_ = false;
    std::atomic<bool> ended_ = false; // the script has ended and the client is gone
    // Set on the server's thread before ready_ is released: QSemaphore is not a sync
    // point ThreadSanitizer sees in an uninstrumented Qt, an atomic is.
    std::atomic<quint16> port_ = 0;
    QTcpSocket *socket_ = nullptr;
    qsizetype matched_ = 0;
};

// A listener on 127.0.0.1 whose queue is full, so that a further connection attempt gets
// no answer at all, as with a server behind a firewall that drops packets.
class UnansweringListener {
public:
    UnansweringListener();
    ~UnansweringListener();
    UnansweringListener(const UnansweringListener &) = delete;
    UnansweringListener &operator=(const UnansweringListener &) = delete;

    quint16 port() const { return port_; }
    QString portText() const { return QString::number(port_); }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::vector<int> fillers_;
};
