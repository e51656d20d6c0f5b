#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QSemaphore>
#include <QString>
#include <QThread>
#include <atomic>

// Peers for the watchers, each on 127.0.0.1 on a thread of its own, taking any number of
// clients at the same time as the real ones do.

// A soundcard modem's KISS TCP port with a digipeater in earshot. Every data frame a
// client sends goes on the air; with `repeat`, the digipeater `digipeater` repeats it
// (its callsign and the first WIDEn-N used up, both marked repeated) and the modem hands
// the copy it hears to every client, as such modems do.
class DigipeatingModem : public QThread {
public:
    explicit DigipeatingModem(bool repeat = true, QByteArray digipeater = "SP5DIG-1");
    ~DigipeatingModem() override;

    QString portText() const { return QString::number(port_.load()); }
    QString address() const { return QStringLiteral("127.0.0.1:") + portText(); }
    // What each client sent, in the order the clients came; a client still connected too.
    QList<QByteArray> received() const;

protected:
    void run() override;

private:
    const bool repeat_;
    const QByteArray digipeater_;
    QSemaphore ready_;
    mutable QMutex mutex_;
    QList<QByteArray> received_;
    std::atomic<quint16> port_ = 0;
    std::atomic<bool> ended_ = false;
};

// An APRS-IS server that passes frames on: it greets each client, answers its login
// ("verified" for any passcode but -1 and `refused`), and hands every frame a logged-in
// client sends to every client whose login holds a filter, with ",qAC,TEST" after its path;
// a frame whose path already holds a q construct (an iGate's, as a test writes it) passes
// as it is.
class AprsIsRelay : public QThread {
public:
    explicit AprsIsRelay(QByteArray refused = {});
    ~AprsIsRelay() override;

    QString portText() const { return QString::number(port_.load()); }
    // The login lines in the order they came, line ends included.
    QList<QByteArray> logins() const;
    // What each client sent, in the order the clients came.
    QList<QByteArray> received() const;

protected:
    void run() override;

private:
    const QByteArray refused_;
    QSemaphore ready_;
    mutable QMutex mutex_;
    QList<QByteArray> logins_;
    QList<QByteArray> received_;
    std::atomic<quint16> port_ = 0;
    std::atomic<bool> ended_ = false;
};
