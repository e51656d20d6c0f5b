#pragma once

#include "aprs/frames.h"
#include "aprs_is.h"
#include "call_queue.h"
#include "interrupt.h"
#include "kiss.h"
#include "telnet_codec.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

class QThread;
class SerialPortLink;

// Where a copy of a sent frame came back from.
enum class Watcher { Radio, AprsIs };

// A send waits at most this long for the watchers to be listening before it goes out.
inline constexpr std::chrono::milliseconds kWatchReadyLimit{5'000};
// After a watcher failed, the same connection is not tried again for this long.
inline constexpr std::chrono::milliseconds kWatchRetryPause{60'000};
// What a watcher takes from its peer: a line of APRS-IS text, a KISS frame, and how many
// of the station's own frames a second it passes on; anything beyond is dropped.
inline constexpr qsizetype kWatchLineLimit = 1024;
inline constexpr qsizetype kWatchFrameLimit = 1024;
inline constexpr int kWatchFramesPerSecond = 20;

// The read-only login of the APRS-IS watcher: the program's login line with the passcode
// -1 (receive only) and a server-side filter on the station's own frames.
QByteArray watchLoginLine(const QString &callSign);

// What a watcher keeps of its peer's bytes, each piece capped: text lines (after the telnet
// layer) from APRS-IS, KISS data frames (AX.25 bytes) from a modem or TNC. An over-long
// piece is dropped whole, and reading goes on behind it.
class WatchReader {
public:
    explicit WatchReader(Watcher kind);

    // The pieces completed by `bytes`: lines without their line end, or AX.25 frames.
    QList<QByteArray> feed(const QByteArray &bytes);

private:
    QList<QByteArray> lines(const QByteArray &text);
    QList<QByteArray> frames(const QByteArray &bytes);

    Watcher kind_;
    TelnetCodec telnet_; // its answers are never sent: a watcher writes only its login
    kiss::Decoder kiss_{kWatchFrameLimit};
    QByteArray line_;
    bool skipping_ = false; // the line under way passed the limit
};

// Lets at most kWatchFramesPerSecond of the station's own frames a second through, so that
// a peer repeating them endlessly cannot keep the window's thread busy.
class WatchRate {
public:
    bool allow();

private:
    qint64 second_ = -1;
    int count_ = 0;
};

// The radio watcher on a KISS TNC that a send left open: reads it until `window` passes or
// the interrupt comes (a cancel, the next send, quitting), and hands each of the station's
// own frames (`source`) to `heard` with the time it came.
void listenToTnc(SerialPortLink &link, const Interrupt &interrupt, const QByteArray &source,
                 std::chrono::milliseconds window, const std::function<QDateTime()> &clock,
                 const std::function<void(const Frame &, const QDateTime &)> &heard);

// Where the watchers listen around one send.
struct WatchTargets {
    // The station's callsign with its SSID: the source of every frame watched for.
    QString callSign;
    // An APRS-IS server for the read-only login; no host: no APRS-IS watcher.
    QString serverHost;
    quint16 serverPort = 0;
    // A modem's KISS TCP port for a second client; no host: no radio watcher over TCP.
    QString modemHost;
    quint16 modemPort = 0;

    bool any() const { return !serverHost.isEmpty() || !modemHost.isEmpty(); }
    int count() const { return int(!serverHost.isEmpty()) + int(!modemHost.isEmpty()); }
};

struct WatchSeams {
    std::chrono::milliseconds connect = kAprsIsConnect;
    std::chrono::milliseconds ready = kWatchReadyLimit;
    std::chrono::milliseconds retryPause = kWatchRetryPause;
    // One second of a watch window (tests make it shorter).
    std::chrono::milliseconds second{1'000};
};

// Lets a send wait until its watchers listen: each watcher releases it once, when it is
// ready or has given up, and says which it was.
class WatchGate {
public:
    explicit WatchGate(int watchers)
        : left_(watchers)
    {}
    void release(Watcher watcher, bool listening);
    // The watcher released the gate listening (not after it gave up).
    bool listening(Watcher watcher) const;
    // Returns once every watcher released it, the limit passed or the interrupt came;
    // false when interrupted.
    bool wait(const Interrupt &interrupt, std::chrono::milliseconds limit);

private:
    mutable std::mutex mutex_;
    std::condition_variable_any released_;
    int left_;
    std::set<Watcher> listening_;
};

// The watchers: at most one read-only APRS-IS connection and one second KISS TCP client of
// the modem at a time, on a thread of their own. Each send under watch is begun (the
// connections it needs are made or kept), followed for its window once handed over, and
// ended by the window's end; the connections close when no send is under watch. Nothing
// is ever written but the APRS-IS login line. Create and use it on one thread; its
// signals arrive there.
class NetworkWatch : public QObject {
    Q_OBJECT

public:
    // `clock` gives the time a frame was heard; it is asked on the watchers' thread.
    NetworkWatch(WatchSeams seams, std::function<QDateTime()> clock, QObject *parent = nullptr);
    ~NetworkWatch() override;

    // Send `id` is about to go out: makes or keeps the connections `targets` name (another
    // target of the same kind replaces the open one) and releases `gate` as each listens.
    void begin(int id, const WatchTargets &targets, std::shared_ptr<WatchGate> gate);
    // Send `id` was handed over: its window ends `window` from now with windowEnded(id).
    void follow(int id, std::chrono::milliseconds window);
    // Send `id` is not watched any more (it failed).
    void end(int id);

signals:
    // One of the station's own frames came back.
    void heard(Watcher watcher, const Frame &frame, const QDateTime &at);
    // A watcher could not connect, or lost its connection: one log line.
    void problem(const QString &line);
    void windowEnded(int id);

private:
    friend class WatchLink;
    friend class WatchLinks;

    std::unique_ptr<QThread> thread_;
    class WatchLinks *links_ = nullptr; // lives on thread_
    CallQueue *toLinks_ = nullptr;      // lives on thread_
    CallQueue toOwner_{this};           // what the watchers tell, on this object's thread
};
