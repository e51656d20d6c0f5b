#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <thread>

// A TCP peer on 127.0.0.1, on a thread of its own, that takes one client and reads as a
// peer on a slow or stuck line does: its receive window is small, it writes `greeting`,
// then writes `chatter` over and over (every `chatterMs`, or as fast as the client takes
// it with 0) and reads nothing for `stallMs`; after that it reads everything until the
// client closes. With a negative stallMs it stalls until the test calls readNow(), and then
// reads what the client has written until the client closes or nothing more comes for a
// moment, so that a test can see everything a client wrote to a peer that never read.
// With `lingers`, it keeps its side open once the client has closed and goes on with its
// chatter until the test calls release(), as a modem that looks at its clients only now
// and then.
class SlowPeer {
public:
    struct Behaviour {
        QByteArray greeting;
        QByteArray chatter;
        int chatterMs = 5;
        int stallMs = -1;
        bool lingers = false;
    };

    explicit SlowPeer(Behaviour behaviour);
    ~SlowPeer();
    SlowPeer(const SlowPeer &) = delete;
    SlowPeer &operator=(const SlowPeer &) = delete;

    QString portText() const { return QString::number(port_); }
    void readNow() { readNow_ = true; }
    void release() { released_ = true; }
    // Waits for the peer to end (10 s at most) and gives what it read.
    QByteArray finish();

private:
    void serve();
    void linger(int client);

    const Behaviour behaviour_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> readNow_ = false;
    std::atomic<bool> released_ = false;
    std::atomic<bool> ended_ = false;
    QByteArray received_;
    std::thread thread_;
};
