#include "test_registry.h"
#include "transport/aprs_is.h"
#include "transport/channel_worker.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QMutex>
#include <QSemaphore>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <algorithm>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// One thing the scripted server does, in order, once a client has connected.
struct Step {
    enum Kind {
        Send,       // write `bytes`
        SendSlowly, // write `bytes` one at a time, `ms` apart
        Expect,     // read until `bytes` arrive (after what earlier Expects matched), `ms` at most
        Pause,      // keep reading for `ms`
        Stall,      // read nothing for `ms`
        Mark,       // note everything received so far
        Flood,      // write `bytes` again and again for `ms`, until the client leaves
        Close,      // close the connection and end the script
    };
    Kind kind;
    QByteArray bytes;
    int ms = 0;
};

Step send(const QByteArray &bytes)
{
    return {Step::Send, bytes};
}
Step sendSlowly(const QByteArray &bytes)
{
    return {Step::SendSlowly, bytes, 10};
}
Step expect(const QByteArray &bytes, int ms = 5000)
{
    return {Step::Expect, bytes, ms};
}
Step pause(int ms)
{
    return {Step::Pause, {}, ms};
}
Step stall(int ms)
{
    return {Step::Stall, {}, ms};
}
Step mark()
{
    return {Step::Mark, {}};
}
Step flood(const QByteArray &bytes, int ms)
{
    return {Step::Flood, bytes, ms};
}
Step closeConnection()
{
    return {Step::Close, {}};
}
} // namespace

Q_DECLARE_METATYPE(Step)

namespace {
// A server on 127.0.0.1 on a thread of its own (sendAprsIs blocks its caller), taking one
// client, playing its script and then reading until the client closes. It records every
// byte it receives. Read the results after finish().
class ScriptedServer : public QThread {
public:
    explicit ScriptedServer(QList<Step> script)
        : script_(std::move(script))
    {
        start();
        ready_.acquire();
    }
    ~ScriptedServer() override { wait(); }

    QString portText() const { return QString::number(port_); }
    // What has arrived so far, safe to read while the script plays.
    QByteArray receivedSoFar() const
    {
        QMutexLocker lock(&receivedMutex_);
        return received;
    }
    bool finish() { return wait(30'000); }

    QByteArray received; // read it after finish(), or through receivedSoFar()
    QList<QByteArray> marks;
    QStringList failures;
    bool clientClosed = false;

protected:
    void run() override
    {
        QTcpServer server;
        server.listen(QHostAddress::LocalHost, 0);
        port_ = server.serverPort();
        ready_.release();
        if (!server.waitForNewConnection(10'000))
            return;
        socket_ = server.nextPendingConnection(); // owned by the server
        if (std::all_of(script_.begin(), script_.end(),
                        [this](const Step &s) { return play(s); })) {
            const QDeadlineTimer limit(10'000);
            while (socket_->state() == QAbstractSocket::ConnectedState && !limit.hasExpired())
                read(50);
            clientClosed = socket_->state() != QAbstractSocket::ConnectedState;
        }
        socket_ = nullptr;
    }

private:
    void read(int ms)
    {
        if (socket_->bytesAvailable() == 0 && socket_->state() == QAbstractSocket::ConnectedState)
            socket_->waitForReadyRead(ms);
        if (socket_->bytesAvailable() > 0) {
            const QByteArray arrived = socket_->readAll();
            QMutexLocker lock(&receivedMutex_);
            received += arrived;
        }
    }

    void write(const QByteArray &bytes)
    {
        socket_->write(bytes);
        while (socket_->bytesToWrite() > 0 && socket_->state() == QAbstractSocket::ConnectedState)
            socket_->waitForBytesWritten(100);
    }

    bool play(const Step &step)
    {
        switch (step.kind) {
        case Step::Send:
            write(step.bytes);
            break;
        case Step::SendSlowly:
            for (const char byte : step.bytes) {
                write(QByteArray(1, byte));
                QThread::msleep(step.ms);
            }
            break;
        case Step::Expect: {
            const QDeadlineTimer limit(step.ms);
            qsizetype at = -1;
            while ((at = received.indexOf(step.bytes, matched_)) < 0 && !limit.hasExpired() &&
                   socket_->state() == QAbstractSocket::ConnectedState)
                read(20);
            if (at < 0) {
                failures << "expected " + step.bytes.toPercentEncoding() + " after " +
                                received.mid(matched_).toPercentEncoding();
                return false;
            }
            matched_ = at + step.bytes.size();
            break;
        }
        case Step::Pause: {
            const QDeadlineTimer limit(step.ms);
            while (!limit.hasExpired())
                read(int(qMax<qint64>(limit.remainingTime(), 0)));
            break;
        }
        case Step::Stall:
            QThread::msleep(step.ms);
            break;
        case Step::Mark:
            read(0);
            marks << received;
            break;
        case Step::Flood: {
            const QDeadlineTimer limit(step.ms);
            while (!limit.hasExpired() && socket_->state() == QAbstractSocket::ConnectedState) {
                write(step.bytes);
                read(5);
            }
            break;
        }
        case Step::Close:
            socket_->disconnectFromHost();
            if (socket_->state() != QAbstractSocket::UnconnectedState)
                socket_->waitForDisconnected(1000);
            return false;
        }
        return true;
    }

    const QList<Step> script_;
    QSemaphore ready_;
    mutable QMutex receivedMutex_;
    quint16 port_ = 0;
    QTcpSocket *socket_ = nullptr;
    qsizetype matched_ = 0;
};

// A listener on 127.0.0.1 whose queue is full, so that a further connection attempt gets
// no answer at all, as with a server behind a firewall that drops packets.
class UnansweringListener {
public:
    UnansweringListener()
    {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr *>(&address), length);
        ::listen(listener_, 0);
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Fill the queue: once an attempt stays unanswered, the next ones will too.
        for (int i = 0; i < 8; ++i) {
            const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            fillers_.push_back(filler);
            ::connect(filler, reinterpret_cast<sockaddr *>(&address), length);
            pollfd entry{filler, POLLOUT, 0};
            if (::poll(&entry, 1, 200) == 0)
                break;
        }
    }
    ~UnansweringListener()
    {
        for (const int filler : fillers_)
            ::close(filler);
        ::close(listener_);
    }
    QString portText() const { return QString::number(port_); }

private:
    int listener_ = -1;
    quint16 port_ = 0;
    std::vector<int> fillers_;
};

AprsIsTimeouts shortened(int silenceMs, int overallMs = 20'000)
{
    AprsIsTimeouts timeouts;
    timeouts.silence = std::chrono::milliseconds(silenceMs);
    timeouts.overall = std::chrono::milliseconds(overallMs);
    timeouts.connect = 5s;
    timeouts.send = 5s;
    timeouts.slice = 20ms;
    return timeouts;
}

AprsIsTarget target(const QString &port, const QString &passcode = {},
                    const QString &host = QStringLiteral("127.0.0.1"))
{
    return {host, port, QStringLiteral("N0CALL-1"), passcode};
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int value : values)
        out.append(char(value));
    return out;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, NOP = 241,
              SE = 240;

const QByteArray kGreeting = "# aprsc 2.1.10-gd72a17c\r\n";
const QByteArray kLogresp = "# logresp N0CALL-1 unverified, server T2TEST\r\n";
const QByteArray kLogin = "user N0CALL-1 pass  \r\n";
const QByteArray kBeacon = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station\r\n";
// Generous: only a wait that does not end at all goes past it.
constexpr qint64 kHangBoundMs = 5000;
} // namespace

class AprsIsTest : public QObject {
    Q_OBJECT

private slots:
    void loginLine_data();
    void loginLine();
    void exchange_data();
    void exchange();
    void hostNameLookedUp();
    void connectionFailures_data();
    void connectionFailures();
    void connectionWithoutAnswer_data();
    void connectionWithoutAnswer();
    void serverWithoutHashMovesOnAfterSilence();
    void serverFloodingWithoutHashEndsAtOverallBound();
    void serverClosingAfterGreeting();
    void receivedTextCapped();
    void stalledServerDoesNotHoldTheSend();
    void interruptEndsWaitAndCloses_data();
    void interruptEndsWaitAndCloses();
    void quittingTheWorkerEndsAnExchangeAndCloses();
};

void AprsIsTest::loginLine_data()
{
    QTest::addColumn<QString>("callSign");
    QTest::addColumn<QString>("passcode");
    QTest::addColumn<QByteArray>("line");

    QTest::addRow("with passcode") << "N0CALL-1"
                                   << "12345" << QByteArray("user N0CALL-1 pass 12345 \r\n");
    QTest::addRow("empty passcode") << "N0CALL-1"
                                    << "" << QByteArray("user N0CALL-1 pass  \r\n");
    QTest::addRow("texts unchanged") << " sp9abc "
                                     << "-1" << QByteArray("user  sp9abc  pass -1 \r\n");
    QTest::addRow("UTF-8") << "SP9ŁÓDŹ"
                           << "ą" << QByteArray("user SP9ŁÓDŹ pass ą \r\n");
}

void AprsIsTest::loginLine()
{
    QFETCH(QString, callSign);
    QFETCH(QString, passcode);
    QFETCH(QByteArray, line);
    QCOMPARE(::loginLine(callSign, passcode), line);
}

void AprsIsTest::exchange_data()
{
    QTest::addColumn<QList<Step>>("script");
    QTest::addColumn<QString>("passcode");
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("wire");         // all the server received
    QTest::addColumn<QList<QByteArray>>("marks"); // what it had at each Mark
    QTest::addColumn<QByteArray>("receivedText");

    // The pause before the mark would catch frames sent before the second "#".
    const QList<Step> usual{send(kGreeting), expect("\r\n"), pause(100), mark(), send(kLogresp)};
    const QList<QByteArray> objects{
        "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  *111111z5217.14N\\02056.32Er145.600MHz test\r",
        "N0CALL-1>APZTAV,WIDE1-1:;OBJ2     *111111z5218.00N/02057.00E-\r",
        "N0CALL-1>APZTAV,:;OBJ3     *111111z5219.00N/02058.00E-\r"};

    QTest::addRow("beacon, empty passcode")
        << usual << "" << QList<QByteArray>{kBeacon} << kLogin + kBeacon
        << QList<QByteArray>{kLogin} << kGreeting + kLogresp;
    QTest::addRow("objects, passcode")
        << usual << "12345" << objects << "user N0CALL-1 pass 12345 \r\n" + objects.join()
        << QList<QByteArray>{"user N0CALL-1 pass 12345 \r\n"} << kGreeting + kLogresp;
    QTest::addRow("no lines: login all the same")
        << usual << "" << QList<QByteArray>{} << kLogin << QList<QByteArray>{kLogin}
        << kGreeting + kLogresp;
    QTest::addRow("byte 255 in a frame doubled")
        << usual << "" << QList<QByteArray>{"A>B:" + bytes({255}) + "x\r\n"}
        << kLogin + "A>B:" + bytes({255, 255}) + "x\r\n"
        << QList<QByteArray>{kLogin} << kGreeting + kLogresp;
    // Both "#" arrive in one read before the login: the second wait ends at once, well
    // before the silence limit of this test.
    QTest::addRow("second # in the same read")
        << QList<Step>{send(kGreeting + kLogresp), expect(kLogin + kBeacon, 3000)} << ""
        << QList<QByteArray>{kBeacon} << kLogin + kBeacon << QList<QByteArray>{}
        << kGreeting + kLogresp;
    QTest::addRow("second # later in the greeting's read")
        << QList<Step>{send("# one # two\r\n"), expect(kLogin + kBeacon, 3000)} << ""
        << QList<QByteArray>{kBeacon} << kLogin + kBeacon << QList<QByteArray>{}
        << QByteArray("# one # two\r\n");
    QTest::addRow("telnet commands, answers written back")
        << QList<Step>{send("# gr" + bytes({IAC, WILL, 3}) + "eet" + bytes({IAC, IAC}) + "\r\n" +
                            bytes({IAC, DO, 24, IAC, SB, 24, 1, IAC, SE, IAC, DO, 1, IAC, NOP})),
                       expect(kLogin), send("# log" + bytes({IAC, WILL, 1}) + "resp\r\n")}
        << "" << QList<QByteArray>{kBeacon}
        << bytes({IAC, DO, 3, IAC, WILL, 24, IAC, SB, 24, 0}) + "SYNAPSE" +
               bytes({IAC, SE, IAC, WONT, 1}) + kLogin + bytes({IAC, DONT, 1}) + kBeacon
        << QList<QByteArray>{} << "# greet" + bytes({255}) + "\r\n# logresp\r\n";
    QTest::addRow("telnet commands split across reads")
        << QList<Step>{sendSlowly(bytes({IAC, WILL, 3}) + "x" +
                                  bytes({IAC, IAC, IAC, SB, 24, 1, IAC, SE}) + "# hi\r\n"),
                       expect(kLogin), send(kLogresp)}
        << "" << QList<QByteArray>{kBeacon}
        << bytes({IAC, DO, 3, IAC, SB, 24, 0}) + "SYNAPSE" + bytes({IAC, SE}) + kLogin + kBeacon
        << QList<QByteArray>{} << "x" + bytes({255}) + "# hi\r\n" + kLogresp;
    // Option 35 is the byte "#", but inside a command it is no greeting.
    QTest::addRow("# inside a telnet command")
        << QList<Step>{send(bytes({IAC, DO, 35})),
                       pause(300),
                       mark(),
                       send(kGreeting),
                       expect(kLogin),
                       send(kLogresp)}
        << "" << QList<QByteArray>{kBeacon} << bytes({IAC, WONT, 35}) + kLogin + kBeacon
        << QList<QByteArray>{bytes({IAC, WONT, 35})} << kGreeting + kLogresp;
}

void AprsIsTest::exchange()
{
    QFETCH(QList<Step>, script);
    QFETCH(QString, passcode);
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, wire);
    QFETCH(QList<QByteArray>, marks);
    QFETCH(QByteArray, receivedText);

    ScriptedServer server(script);
    Interrupt interrupt;
    const AprsIsResult result =
        sendAprsIs(target(server.portText(), passcode), lines, interrupt, shortened(10'000));
    QVERIFY(server.finish());

    QCOMPARE(server.failures.join(" | "), QString());
    QCOMPARE(server.received, wire);
    QCOMPARE(server.marks, marks);
    QVERIFY(server.clientClosed);
    QCOMPARE(result.receivedText, receivedText);
    QCOMPARE(result.error, QString());
    QVERIFY(!result.interrupted);
}

void AprsIsTest::hostNameLookedUp()
{
    // The server listens on 127.0.0.1 only; "localhost" may name ::1 first, which refuses.
    ScriptedServer server({send(kGreeting), expect("\r\n"), send(kLogresp)});
    Interrupt interrupt;
    const AprsIsResult result =
        sendAprsIs(target(server.portText(), {}, QStringLiteral("localhost")), {kBeacon}, interrupt,
                   shortened(10'000));
    QVERIFY(server.finish());
    QCOMPARE(result.error, QString());
    QCOMPARE(server.received, kLogin + kBeacon);
    QCOMPARE(result.receivedText, kGreeting + kLogresp);
}

void AprsIsTest::connectionFailures_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("reason");

    quint16 closedPort = 0;
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        closedPort = server.serverPort();
    }
    const QString closed = QString::number(closedPort);
    const QString notAPort = QStringLiteral("nie jest numerem portu");

    QTest::addRow("refused") << "127.0.0.1" << closed << "refused";
    QTest::addRow("refused by name") << "localhost" << closed << "refused";
    // A malformed name fails in the resolver itself, so no query leaves this machine.
    QTest::addRow("name does not resolve") << "nonexistent..invalid" << closed << "";
    QTest::addRow("empty port") << "127.0.0.1"
                                << "" << notAPort;
    QTest::addRow("port ?") << "127.0.0.1"
                            << "?" << notAPort;
    QTest::addRow("port 0") << "127.0.0.1"
                            << "0" << notAPort;
    QTest::addRow("port 65536") << "127.0.0.1"
                                << "65536" << notAPort;
    QTest::addRow("port with a sign") << "127.0.0.1"
                                      << "+" + closed << notAPort;
    QTest::addRow("port with spaces") << "127.0.0.1"
                                      << " " + closed + " " << notAPort;
    QTest::addRow("port not decimal") << "127.0.0.1"
                                      << "0x50" << notAPort;
}

void AprsIsTest::connectionFailures()
{
    QFETCH(QString, host);
    QFETCH(QString, port);
    QFETCH(QString, reason);

    Interrupt interrupt;
    QElapsedTimer elapsed;
    elapsed.start();
    const AprsIsResult result =
        sendAprsIs(target(port, {}, host), {kBeacon}, interrupt, shortened(10'000));
    QVERIFY(elapsed.elapsed() < kHangBoundMs);
    QVERIFY2(!result.error.isEmpty(), "a connection that was not made is reported");
    QVERIFY2(result.error.contains(reason, Qt::CaseInsensitive), qPrintable(result.error));
    if (reason.startsWith(QStringLiteral("nie jest")))
        QCOMPARE(result.error, "„" + port + "” nie jest numerem portu");
    QVERIFY(result.receivedText.isEmpty());
    QVERIFY(!result.interrupted);
}

void AprsIsTest::connectionWithoutAnswer_data()
{
    QTest::addColumn<int>("connectMs");
    QTest::addColumn<int>("interruptAfterMs");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("interrupted");

    QTest::addRow("connect limit")
        << 300 << -1 << "przekroczono czas oczekiwania na połączenie" << false;
    QTest::addRow("interrupted") << 60'000 << 300 << "" << true;
}

void AprsIsTest::connectionWithoutAnswer()
{
    QFETCH(int, connectMs);
    QFETCH(int, interruptAfterMs);
    QFETCH(QString, error);
    QFETCH(bool, interrupted);

    UnansweringListener listener;
    Interrupt interrupt;
    std::thread quitting([&interrupt, interruptAfterMs] {
        if (interruptAfterMs >= 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
            interrupt.request();
        }
    });
    AprsIsTimeouts timeouts = shortened(60'000);
    timeouts.connect = std::chrono::milliseconds(connectMs);
    QElapsedTimer elapsed;
    elapsed.start();
    const AprsIsResult result =
        sendAprsIs(target(listener.portText()), {kBeacon}, interrupt, timeouts);
    const qint64 took = elapsed.elapsed();
    quitting.join();
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    QCOMPARE(result.error, error);
    QCOMPARE(result.interrupted, interrupted);
    QVERIFY(result.receivedText.isEmpty());
}

void AprsIsTest::serverWithoutHashMovesOnAfterSilence()
{
    ScriptedServer server({send("no greeting here\r\n")});
    Interrupt interrupt;
    const AprsIsResult result =
        sendAprsIs(target(server.portText()), {kBeacon}, interrupt, shortened(200));
    QVERIFY(server.finish());
    QCOMPARE(server.received, kLogin + kBeacon);
    QVERIFY(server.clientClosed);
    QCOMPARE(result.receivedText, QByteArray("no greeting here\r\n"));
    QCOMPARE(result.error, QString());
}

void AprsIsTest::serverFloodingWithoutHashEndsAtOverallBound()
{
    // Bytes every few milliseconds: the silence limit never runs out, only the overall one.
    ScriptedServer server({flood(QByteArray(64, 'x'), 20'000)});
    Interrupt interrupt;
    QElapsedTimer elapsed;
    elapsed.start();
    const AprsIsResult result =
        sendAprsIs(target(server.portText()), {kBeacon}, interrupt, shortened(2000, 300));
    QVERIFY(elapsed.elapsed() < kHangBoundMs);
    QVERIFY(server.finish());
    QCOMPARE(server.received, kLogin + kBeacon);
    QVERIFY(server.clientClosed);
    QVERIFY(!result.receivedText.isEmpty());
    QCOMPARE(result.receivedText, QByteArray(result.receivedText.size(), 'x'));
}

void AprsIsTest::serverClosingAfterGreeting()
{
    ScriptedServer server({send(kGreeting), closeConnection()});
    Interrupt interrupt;
    QElapsedTimer elapsed;
    elapsed.start();
    const AprsIsResult result =
        sendAprsIs(target(server.portText()), {kBeacon}, interrupt, shortened(20'000));
    QVERIFY(elapsed.elapsed() < kHangBoundMs);
    QVERIFY(server.finish());
    QCOMPARE(result.receivedText, kGreeting);
    QCOMPARE(result.error, QString());
    QVERIFY(!result.interrupted);
}

void AprsIsTest::receivedTextCapped()
{
    // The "#" that ends the second wait lies far past what is kept, and still counts:
    // the frame must come at once, not after the silence limit.
    const QByteArray filler = QByteArray(100 * 1024, 'a') + "\r\n";
    ScriptedServer server(
        {send(kGreeting + filler), expect(kLogin), send(filler + kLogresp), expect(kBeacon, 3000)});
    Interrupt interrupt;
    const AprsIsResult result =
        sendAprsIs(target(server.portText()), {kBeacon}, interrupt, shortened(20'000));
    QVERIFY(server.finish());
    QCOMPARE(server.failures.join(" | "), QString());
    QCOMPARE(server.received, kLogin + kBeacon);
    QCOMPARE(result.receivedText.size(), kMaxReceivedText);
    QCOMPARE(result.receivedText, (kGreeting + filler).left(kMaxReceivedText));
}

void AprsIsTest::stalledServerDoesNotHoldTheSend()
{
    // A server that reads nothing: once the system's buffers are full the frames cannot be
    // handed over, and the send gives up at its limit instead of waiting for ever.
    ScriptedServer server({send(kGreeting + kLogresp), stall(8000)});
    const QList<QByteArray> lines{QByteArray(16 * 1024 * 1024, 'z') + "\r\n"};
    Interrupt interrupt;
    AprsIsTimeouts timeouts = shortened(20'000);
    timeouts.send = 300ms;
    QElapsedTimer elapsed;
    elapsed.start();
    const AprsIsResult result = sendAprsIs(target(server.portText()), lines, interrupt, timeouts);
    QVERIFY(elapsed.elapsed() < kHangBoundMs);
    QVERIFY(server.finish());
    QVERIFY(server.clientClosed);
    QVERIFY(server.received.startsWith(kLogin));
    QVERIFY(server.received.size() < kLogin.size() + lines.first().size());
    QCOMPARE(result.receivedText, kGreeting + kLogresp);
}

void AprsIsTest::interruptEndsWaitAndCloses_data()
{
    QTest::addColumn<QList<Step>>("script");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("receivedText");

    QTest::addRow("first wait") << QList<Step>{} << QByteArray() << QByteArray();
    QTest::addRow("second wait") << QList<Step>{send(kGreeting)} << kLogin << kGreeting;
}

void AprsIsTest::interruptEndsWaitAndCloses()
{
    QFETCH(QList<Step>, script);
    QFETCH(QByteArray, wire);
    QFETCH(QByteArray, receivedText);

    ScriptedServer server(script);
    Interrupt interrupt;
    std::thread quitting([&interrupt] {
        std::this_thread::sleep_for(300ms);
        interrupt.request();
    });
    QElapsedTimer elapsed;
    elapsed.start();
    // Silence limit far beyond the bound: only the interrupt can end these waits in time.
    const AprsIsResult result =
        sendAprsIs(target(server.portText()), {kBeacon}, interrupt, shortened(60'000));
    const qint64 took = elapsed.elapsed();
    quitting.join();
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    QVERIFY(result.interrupted);
    QCOMPARE(result.error, QString());
    QCOMPARE(result.receivedText, receivedText);
    QVERIFY(server.finish());
    QVERIFY(server.clientClosed);
    QCOMPARE(server.received, wire);

    // An interrupt still standing ends the next call before it connects.
    const AprsIsResult next =
        sendAprsIs(target(server.portText()), {kBeacon}, interrupt, shortened(60'000));
    QVERIFY(next.interrupted);
}

void AprsIsTest::quittingTheWorkerEndsAnExchangeAndCloses()
{
    // The server greets, then reads the login line and stays silent: the job waits for the
    // second "#" on the worker's thread when the program quits.
    ScriptedServer server({send("# server\r\n"), expect(kLogin)});
    std::atomic<bool> jobEnded = false;
    std::atomic<bool> queuedJobRan = false;
    AprsIsResult result;
    {
        ChannelWorker worker;
        worker.post([&](const Interrupt &interrupt) {
            result = sendAprsIs(target(server.portText()), {kBeacon}, interrupt, shortened(60'000));
            jobEnded = true;
        });
        // A job queued behind it never starts.
        worker.post([&](const Interrupt &) { queuedJobRan = true; });
        QTRY_COMPARE_WITH_TIMEOUT(server.receivedSoFar(), kLogin, 5000);

        QElapsedTimer elapsed;
        elapsed.start();
        worker.quit();
        QVERIFY2(elapsed.elapsed() < 1000, qPrintable(QString::number(elapsed.elapsed())));
    }
    QVERIFY(jobEnded);
    QVERIFY(!queuedJobRan);
    QVERIFY(result.interrupted);
    QCOMPARE(result.receivedText, QByteArray("# server\r\n"));
    QVERIFY(server.finish());
    QVERIFY(server.clientClosed);
    QCOMPARE(server.received, kLogin);
}

TAVIRON_TEST(AprsIsTest)

#include "test_aprs_is.moc"
