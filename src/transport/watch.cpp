#include "watch.h"

#include "ax25.h"
#include "peer_stream.h"
#include "serial_link.h"
#include "telnet_codec.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <future>
#include <map>
#include <set>

QByteArray watchLoginLine(const QString &callSign)
{
    // The passcode -1 logs in without verification, which is enough for receiving. Trimming takes
    // off the line end of the login so that the filter stays on the same line; b/ asks for the
    // packets sent by this call sign.
    return loginLine(callSign, QStringLiteral("-1")).trimmed() + " filter b/" + callSign.toUtf8() +
           "\r\n";
}

void WatchGate::release(Watcher watcher, bool listening)
{
    {
        const std::lock_guard lock(mutex_);
        if (left_ > 0)
            --left_;
        if (listening)
            listening_.insert(watcher);
    }
    released_.notify_all();
}

bool WatchGate::listening(Watcher watcher) const
{
    const std::lock_guard lock(mutex_);
    return listening_.count(watcher) > 0;
}

bool WatchGate::wait(const Interrupt &interrupt, std::chrono::milliseconds limit)
{
    std::unique_lock lock(mutex_);
    // Wakes when the count reaches zero, on an interrupt or after the limit.
    released_.wait_for(lock, interrupt.token(), limit, [this] { return left_ == 0; });
    // Running out of time also returns true: a watcher that is not ready delays the caller but
    // does not stop it. Only an interrupt gives false.
    return !interrupt.requested();
}

// Counts within whole clock seconds, not over a sliding window: 1999 ms falls in second 1 and 2000
// ms in second 2, so the count starts afresh between them. Refused calls are counted too, which
// changes nothing until the next second.
bool WatchRate::allow()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch() / 1000;
    if (now != second_) {
        second_ = now;
        count_ = 0;
    }
    return ++count_ <= kWatchFramesPerSecond;
}

WatchReader::WatchReader(Watcher kind)
    : kind_(kind)
{}

// Returns the pieces completed by these bytes and keeps an unfinished one for the next call, so
// reads may split lines, frames and telnet commands anywhere. The telnet replies are dropped here.
QList<QByteArray> WatchReader::feed(const QByteArray &bytes)
{
    return kind_ == Watcher::AprsIs ? lines(telnet_.decode(bytes).text) : frames(bytes);
}

QList<QByteArray> WatchReader::lines(const QByteArray &text)
{
    QList<QByteArray> out;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            if (!skipping_ && !line_.isEmpty())
                out.append(line_);
            line_.clear();
            skipping_ = false;
        } else if (!skipping_) {
            line_.append(c);
            if (line_.size() > kWatchLineLimit) {
                line_.clear();
                skipping_ = true;
            }
        }
    }
    return out;
}

QList<QByteArray> WatchReader::frames(const QByteArray &bytes)
{
    QList<QByteArray> out;
    for (const kiss::Received &frame : kiss_.feed(bytes)) {
        if (frame.isData() && !frame.data.isEmpty())
            out.append(frame.data);
    }
    return out;
}

// Blocks the calling thread until the window ends or the interrupt is requested, and calls `heard`
// on that same thread.
void listenToTnc(SerialPortLink &link, const Interrupt &interrupt, const QByteArray &source,
                 std::chrono::milliseconds window, const std::function<QDateTime()> &clock,
                 const std::function<void(const Frame &, const QDateTime &)> &heard)
{
    constexpr std::chrono::milliseconds kSlice{50};
    constexpr qint64 kChunk = 4096;
    WatchReader reader(Watcher::Radio);
    WatchRate rate;
    const QDeadlineTimer until(window);
    while (!interrupt.requested() && !until.hasExpired()) {
        // Rounding up turns a remaining 0.4 ms into 1 ms instead of a zero wait; with 20 ms left
        // the slice is 20 ms, not 50.
        const auto wait = std::min<std::chrono::milliseconds>(
            kSlice, std::chrono::ceil<std::chrono::milliseconds>(until.remainingTimeAsDuration()));
        for (const QByteArray &piece : reader.feed(link.read(wait, kChunk))) {
            const Ax25Decoding decoded = decodeAx25(piece);
            // The rate is asked last, so undecodable frames and those of other stations do not use
            // up the allowance.
            if (decoded.ok() && decoded.frame.source == source && rate.allow())
                heard(decoded.frame, clock());
        }
    }
}

namespace {

struct Endpoint {
    QString host;
    quint16 port = 0;
    QString callSign;

    // The call sign counts too: the login and its filter carry it, so another call sign needs a
    // new connection.
    bool operator==(const Endpoint &) const = default;
};

} // namespace

// One watcher's connection, on the watchers' thread.
class WatchLink : public QObject {
public:
    WatchLink(Watcher kind, NetworkWatch &owner, const WatchSeams &seams,
              const std::function<QDateTime()> &clock, QObject *parent)
        : QObject(parent)
        , kind_(kind)
        , owner_(owner)
        , seams_(seams)
        , clock_(clock)
        , connectTimer_(this)
        , reader_(kind)
    {
        connectTimer_.setSingleShot(true);
        connect(&connectTimer_, &QTimer::timeout, this,
                [this] { fail(QStringLiteral("przekroczono czas oczekiwania na połączenie")); });
    }

    // Makes or keeps the connection to `target`; `gate` is released once it listens, or
    // at once when it cannot.
    void want(const Endpoint &target, const std::shared_ptr<WatchGate> &gate)
    {
        if (socket_ && target == target_) {
            if (ready_)
                gate->release(kind_, true);
            else
                waiting_.append(gate);
            return;
        }
        close();
        if (failedTarget_ == target && failed_.isValid() &&
            failed_.elapsed() < seams_.retryPause.count()) {
            gate->release(kind_, false);
            return;
        }
        target_ = target;
        waiting_.append(gate);
        reader_ = WatchReader(kind_);
        loggedIn_ = false;
        socket_ = new QTcpSocket(this);
        connect(socket_, &QTcpSocket::connected, this, [this] {
            connectTimer_.stop();
            // Telnet stays off: its answers would be writes, and a watcher writes nothing
            // but its login. The reader takes the telnet commands out itself.
            stream_ = std::make_unique<PeerStream>(
                *socket_, never_, PeerStream::Telnet::Off,
                kind_ == Watcher::AprsIs ? QStringLiteral("serwer") : QStringLiteral("modem"));
            if (kind_ == Watcher::Radio)
                setReady();
        });
        connect(socket_, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket_, &QTcpSocket::errorOccurred, this, [this] {
            if (socket_)
                fail(socket_->errorString());
        });
        connectTimer_.start(seams_.connect);
        socket_->connectToHost(target.host, target.port);
    }

    void close()
    {
        connectTimer_.stop();
        ready_ = false;
        releaseWaiting();
        if (!socket_)
            return;
        QTcpSocket *socket = std::exchange(socket_, nullptr);
        socket->disconnect(this);
        if (stream_)
            std::exchange(stream_, nullptr)->closeNow();
        socket->abort();
        socket->deleteLater();
    }

private:
    QString what() const
    {
        const QString address = target_.host + u':' + QString::number(target_.port);
        return kind_ == Watcher::AprsIs
                   ? QStringLiteral("Obserwacja APRS-IS (serwer %1)").arg(address)
                   : QStringLiteral("Obserwacja radia (modem KISS %1)").arg(address);
    }

    void fail(const QString &reason)
    {
        // Only the first reason for a connection is reported; after close() there is no socket and
        // further calls do nothing.
        if (!socket_)
            return;
        // Saved now because close() resets ready_, and the message depends on it.
        const bool wasReady = ready_;
        failedTarget_ = target_;
        failed_.start();
        close();
        const QString line =
            wasReady ? QStringLiteral("%1: połączenie zakończone: %2.").arg(what(), reason)
                     : QStringLiteral("%1: nie można połączyć się: %2.").arg(what(), reason);
        owner_.toOwner_.post([owner = &owner_, line] { emit owner->problem(line); });
    }

    void setReady()
    {
        ready_ = true;
        releaseWaiting();
    }

    void releaseWaiting()
    {
        for (const std::shared_ptr<WatchGate> &gate : std::exchange(waiting_, {}))
            gate->release(kind_, ready_);
    }

    void read()
    {
        if (!stream_)
            return;
        // Takes what has come without waiting: the bounded stream holds at most its read
        // limit, and everything is taken at once, so nothing the peer sends piles up.
        stream_->waitForInput(QDeadlineTimer(0));
        if (!stream_->failure().isEmpty()) {
            fail(stream_->failure());
            return;
        }
        // take() can fail and close the link in the middle of this loop, which destroys the
        // stream; it has to be checked again before each piece.
        for (const QByteArray &piece : reader_.feed(stream_->take())) {
            if (!stream_)
                return; // the login could not be written
            take(piece);
        }
    }

    void take(const QByteArray &piece)
    {
        std::optional<Frame> frame;
        if (kind_ == Watcher::AprsIs) {
            if (!loggedIn_) {
                // The greeting came: the login line is the only thing ever written.
                loggedIn_ = true;
                if (!stream_->write(watchLoginLine(target_.callSign), seams_.connect))
                    fail(stream_->failure().isEmpty() ? QStringLiteral("serwer zamknął połączenie")
                                                      : stream_->failure());
                return;
            }
            if (piece.startsWith("# logresp") || !piece.startsWith('#'))
                setReady();
            frame = Frame::fromTnc2(piece);
        } else {
            const Ax25Decoding decoded = decodeAx25(piece);
            if (decoded.ok())
                frame = decoded.frame;
        }
        if (!frame || frame->source != target_.callSign.toUtf8())
            return;
        if (!rate_.allow())
            return;
        owner_.toOwner_.post([owner = &owner_, kind = kind_, frame = *frame, at = clock_()] {
            emit owner->heard(kind, frame, at);
        });
    }

    const Watcher kind_;
    NetworkWatch &owner_;
    const WatchSeams &seams_;
    const std::function<QDateTime()> &clock_;
    QTcpSocket *socket_ = nullptr;
    Interrupt never_; // the connection ends by close(), never by an interrupt
    std::unique_ptr<PeerStream> stream_;
    QTimer connectTimer_;
    Endpoint target_;
    WatchReader reader_;
    bool loggedIn_ = false;
    bool ready_ = false;
    QList<std::shared_ptr<WatchGate>> waiting_;
    Endpoint failedTarget_;
    QElapsedTimer failed_;
    WatchRate rate_;
};

// Both watchers and the windows of the sends under watch, on the watchers' thread.
class WatchLinks : public QObject {
public:
    WatchLinks(NetworkWatch &owner, WatchSeams seams, std::function<QDateTime()> clock)
        : owner_(owner)
        , seams_(std::move(seams))
        , clock_(std::move(clock))
        , server_(Watcher::AprsIs, owner, seams_, clock_, this)
        , modem_(Watcher::Radio, owner, seams_, clock_, this)
    {}

    ~WatchLinks() override
    {
        // Closes the links while all members still exist, which also releases any gate still
        // waiting.
        server_.close();
        modem_.close();
    }

    void begin(int id, const WatchTargets &targets, const std::shared_ptr<WatchGate> &gate)
    {
        sends_.insert(id);
        // The gate is released once for each host given, so its starting count has to match: 2
        // with both a server and a modem, 1 with one of them.
        if (!targets.serverHost.isEmpty())
            server_.want({targets.serverHost, targets.serverPort, targets.callSign}, gate);
        if (!targets.modemHost.isEmpty())
            modem_.want({targets.modemHost, targets.modemPort, targets.callSign}, gate);
    }

    void follow(int id, std::chrono::milliseconds window)
    {
        // A send that was never begun or has already ended gets no window.
        if (!sends_.count(id))
            return;
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, [this, id, timer] {
            timer->deleteLater();
            // Forgotten before end(), which then finds no timer left to delete. end() alone posts
            // no windowEnded; only this timeout does.
            windows_.erase(id);
            end(id);
            owner_.toOwner_.post([owner = &owner_, id] { emit owner->windowEnded(id); });
        });
        windows_[id] = timer;
        timer->start(window);
    }

    void end(int id)
    {
        sends_.erase(id);
        if (const auto found = windows_.find(id); found != windows_.end()) {
            found->second->deleteLater();
            windows_.erase(found);
        }
        // Other sends may still be using the connections, so they close only with the last one.
        if (sends_.empty()) {
            server_.close();
            modem_.close();
        }
    }

private:
    NetworkWatch &owner_;
    // The links hold references to seams_ and clock_, so both must stay declared before them:
    // members are built in this order and destroyed in reverse.
    const WatchSeams seams_;
    const std::function<QDateTime()> clock_;
    WatchLink server_;
    WatchLink modem_;
    std::set<int> sends_;
    std::map<int, QTimer *> windows_;
};

NetworkWatch::NetworkWatch(WatchSeams seams, std::function<QDateTime()> clock, QObject *parent)
    : QObject(parent)
    , thread_(std::make_unique<QThread>())
{
    qRegisterMetaType<Frame>();
    qRegisterMetaType<Watcher>();
    thread_->setObjectName(QStringLiteral("watch"));
    // Created without a parent, since Qt does not move an object that has one to another thread.
    // Both links and their timers are children and move along.
    links_ = new WatchLinks(*this, std::move(seams), std::move(clock));
    links_->moveToThread(thread_.get());
    toLinks_ = new CallQueue;
    toLinks_->moveToThread(thread_.get());
    thread_->start();
}

NetworkWatch::~NetworkWatch()
{
    // The connections close on their own thread, before it ends.
    std::promise<void> closed;
    toLinks_->post([links = links_, &closed] {
        delete links;
        closed.set_value();
    });
    // The posted call refers to the local promise, so this function must not go on before it has
    // run.
    closed.get_future().wait();
    thread_->quit();
    thread_->wait();
    // The queue lives on the watchers' thread, so it is deleted only after that thread has ended.
    delete toLinks_;
}

void NetworkWatch::begin(int id, const WatchTargets &targets, std::shared_ptr<WatchGate> gate)
{
    // Everything is captured by value because the call runs after this function has returned; the
    // shared gate stays alive until the link lets it go.
    toLinks_->post(
        [links = links_, id, targets, gate = std::move(gate)] { links->begin(id, targets, gate); });
}

void NetworkWatch::follow(int id, std::chrono::milliseconds window)
{
    toLinks_->post([links = links_, id, window] { links->follow(id, window); });
}

void NetworkWatch::end(int id)
{
    toLinks_->post([links = links_, id] { links->end(id); });
}
