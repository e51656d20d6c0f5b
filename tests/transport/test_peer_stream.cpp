/*
 * Checks over real loopback TCP connections that a stream keeps its buffers within set limits and
 * answers telnet requests sparingly, whatever the other end sends or fails to read. Each test
 * starts a peer, connects a plain socket to it and lends that socket and an interrupt to the
 * stream under test. The socket stays in the test's hands, so its buffers can be measured beside
 * the stream's own. Where answers matter, the bytes the peer collected are compared at the end.
 * Deadlines bound the waiting loops, so a silent peer fails a check instead of hanging the run.
 */
#include "slow_peer.h"
#include "transport/interrupt.h"
#include "transport/peer_stream.h"
#include "transport/tcp_connect.h"

#include <QRandomGenerator>
#include <QTcpSocket>
#include <QTest>
#include <map>

using namespace std::chrono_literals;

namespace {
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int value : values)
        out.append(char(value));
    return out;
}

const QByteArray kTerminalTypeAnswer = bytes({IAC, SB, 24, 0}) + "SYNAPSE" + bytes({IAC, SE});

// Small limits, so that a flood reaches them quickly.
constexpr PeerLimits kLimits{16 * 1024, 8 * 1024, 10ms};

// Whatever a hostile server may send: text, byte 255, every telnet command with any
// option, terminal-type questions, subnegotiations cut short, from a fixed seed.
QByteArray arbitraryPeerBytes(quint32 seed, qsizetype size)
{
    // The fixed seed makes a failing row repeatable. The length is tested only before a piece is
    // added, so the result can run up to 38 bytes past `size`.
    QRandomGenerator random(seed);
    QByteArray out;
    while (out.size() < size) {
        switch (random.bounded(6)) {
        case 0:
            out += QByteArray(int(random.bounded(1, 40)), char('a' + random.bounded(26)));
            break;
        case 1:
            // The upper bound of bounded() is exclusive: DONT + 1 gives the verbs 251 to 254, and
            // 256 gives option bytes 0 to 255.
            out += bytes({IAC, int(random.bounded(WILL, DONT + 1)), int(random.bounded(256))});
            break;
        case 2:
            out += bytes({IAC, SB, 24, 1, IAC, SE});
            break;
        case 3:
            // No IAC SE follows, so the subnegotiation is still open when the next piece arrives.
            out += bytes({IAC, SB, int(random.bounded(256)), int(random.bounded(256))});
            break;
        case 4:
            out += char(random.bounded(256));
            break;
        default:
            out += bytes({IAC, IAC, '\n'});
            break;
        }
    }
    return out;
}

// The answers a client wrote, as the peer received them: every WILL/WONT answer (to a DO
// or DONT) and DO/DONT answer (to a WILL or WONT) per option, and the terminal types sent.
struct Answers {
    // WILL and WONT share one key, as do DO and DONT. A client that wrote WILL 3 and later WONT 3
    // would therefore show a count of 2 under {WILL, 3}.
    std::map<std::pair<int, int>, int> perOption; // (answered verb pair, option) -> count
    int terminalTypes = 0;
    bool wellFormed = true;
};

Answers answersIn(const QByteArray &wire)
{
    Answers answers;
    for (qsizetype at = 0; at < wire.size();) {
        // This has to be tried first: the terminal-type answer also begins with IAC and would
        // otherwise be cut into three-byte answers, with SB taken for a verb.
        if (wire.mid(at).startsWith(kTerminalTypeAnswer)) {
            ++answers.terminalTypes;
            at += kTerminalTypeAnswer.size();
            continue;
        }
        // An answer takes three bytes, so at + 2 must be a valid index. On a wire of 7 bytes the
        // third answer would start at 6, and 8 >= 7 marks it as cut short.
        if (at + 2 >= wire.size() || uchar(wire[at]) != IAC) {
            answers.wellFormed = false;
            break;
        }
        const int verb = uchar(wire[at + 1]);
        const int kind = verb == WILL || verb == WONT ? WILL : DO;
        ++answers.perOption[{kind, uchar(wire[at + 2])}];
        at += 3;
    }
    return answers;
}

bool connectTo(QTcpSocket &socket, const SlowPeer &peer, const Interrupt &interrupt)
{
    return connectTcp(socket, QStringLiteral("127.0.0.1"), peer.portText().toUShort(), interrupt,
                      QDeadlineTimer(5000), 20ms)
        .ok();
}
} // namespace

class PeerStreamTest : public QObject {
    Q_OBJECT

private slots:
    void floodFromAPeerThatNeverReads_data();
    void floodFromAPeerThatNeverReads();
    void lineLongerThanTheReadLimit();
    void writeToAPeerThatNeverReads();
    void linesTakenOneByOne();
};

void PeerStreamTest::floodFromAPeerThatNeverReads_data()
{
    QTest::addColumn<QByteArray>("flood");
    QTest::addColumn<QByteArray>("answers"); // exactly, when known; empty: checked per option

    QByteArray pairs;
    // These 24 bytes have to be sent over and over to reach the amount the test takes. Each option
    // is refused with WONT once; the DONT and the repeats must draw nothing more.
    for (int option = 0; option < 4; ++option)
        pairs += bytes({IAC, DO, option, IAC, DONT, option});
    QTest::addRow("DO and DONT pairs")
        << pairs << bytes({IAC, WONT, 0, IAC, WONT, 1, IAC, WONT, 2, IAC, WONT, 3});
    // Option 3 is accepted with DO and option 1 refused with DONT. The withdrawals and later
    // repeats add nothing to the expected bytes.
    QTest::addRow("WILL and WONT pairs")
        << bytes({IAC, WILL, 3, IAC, WONT, 3, IAC, WILL, 1, IAC, WONT, 1})
        << bytes({IAC, DO, 3, IAC, DONT, 1});
    QTest::addRow("terminal type asked again and again")
        << bytes({IAC, SB, 24, 1, IAC, SE}) << kTerminalTypeAnswer;
    for (const quint32 seed : {1u, 2u, 3u, 4u})
        QTest::addRow("arbitrary bytes, seed %u", seed)
            << arbitraryPeerBytes(seed, 64 * 1024) << QByteArray();
}

void PeerStreamTest::floodFromAPeerThatNeverReads()
{
    QFETCH(QByteArray, flood);
    QFETCH(QByteArray, answers);

    SlowPeer peer({{}, flood, 0, -1});
    Interrupt interrupt;
    QTcpSocket socket;
    QVERIFY(connectTo(socket, peer, interrupt));
    PeerStream stream(socket, interrupt, PeerStream::Telnet::On, QStringLiteral("serwer"), kLimits);
    // Well past both limits: what the stream holds must stay within them all along.
    constexpr qint64 kTaken = 1024 * 1024;
    const QDeadlineTimer safety(20'000);
    // The limits are checked before take(), when the stream holds the most; take() then makes room
    // for the next round. The result of waitForInput() is not tested, because a round without
    // input is acceptable until the safety deadline.
    while (stream.bytesReceived() < kTaken && !safety.hasExpired()) {
        stream.waitForInput(QDeadlineTimer(200));
        QVERIFY2(stream.failure().isEmpty(), qPrintable(stream.failure()));
        QVERIFY(socket.bytesToWrite() <= kLimits.writeBuffer);
        QVERIFY(stream.pending() <= kLimits.readBuffer);
        QVERIFY(socket.bytesAvailable() <= kLimits.readBuffer);
        stream.take();
    }
    QVERIFY(stream.bytesReceived() >= kTaken);

    // The peer starts reading only here, so answers still waiting in the buffers can reach it
    // before finish() returns what it received.
    peer.readNow();
    const QByteArray wire = peer.finish();
    stream.closeNow();
    if (!answers.isEmpty()) {
        QCOMPARE(wire, answers);
        return;
    }
    const Answers seen = answersIn(wire);
    QVERIFY(seen.wellFormed);
    // With no answers at all, the loop below would pass without checking anything.
    QVERIFY(!seen.perOption.empty());
    for (const auto &[option, count] : seen.perOption)
        QVERIFY2(count == 1, qPrintable(QString::number(option.second)));
    QVERIFY(seen.terminalTypes <= 1);
}

void PeerStreamTest::lineLongerThanTheReadLimit()
{
    // 100 KiB without a line end meets a 16 KiB limit. takeLine() finds no line and removes
    // nothing, so the buffer fills until waitForInput() returns false.
    SlowPeer peer({QByteArray(100 * 1024, 'a'), {}, 5, -1});
    Interrupt interrupt;
    QTcpSocket socket;
    QVERIFY(connectTo(socket, peer, interrupt));
    PeerStream stream(socket, interrupt, PeerStream::Telnet::Off, QStringLiteral("serwer"),
                      kLimits);
    const QDeadlineTimer safety(5000);
    while (stream.waitForInput(QDeadlineTimer(2000)) && !safety.hasExpired()) {
        QVERIFY(!stream.takeLine());
        QVERIFY(stream.pending() <= kLimits.readBuffer);
    }
    QCOMPARE(stream.failure(), QStringLiteral("serwer przysłał ponad 16 KiB danych naraz"));
    QCOMPARE(stream.pending(), kLimits.readBuffer);
    peer.readNow();
    stream.closeNow();
}

void PeerStreamTest::writeToAPeerThatNeverReads()
{
    SlowPeer peer({{}, {}, 5, -1});
    Interrupt interrupt;
    QTcpSocket socket;
    QVERIFY(connectTo(socket, peer, interrupt));
    PeerStream stream(socket, interrupt, PeerStream::Telnet::Off, QStringLiteral("modem"), kLimits);
    // 16 MiB is far more than the 8 KiB write buffer, so with nobody reading the call runs into
    // its 200 ms limit, which the message gives as 0.2 s.
    QVERIFY(!stream.write(QByteArray(16 * 1024 * 1024, 'k'), 200ms));
    QCOMPARE(stream.failure(), QStringLiteral("modem nie odebrał danych w ciągu 0.2 s"));
    QVERIFY(socket.bytesToWrite() <= kLimits.writeBuffer);
    // Once failed, the stream stays failed.
    QVERIFY(!stream.write("x", 200ms));
    QVERIFY(!stream.finish(200ms));
    QCOMPARE(socket.state(), QAbstractSocket::UnconnectedState);
    peer.readNow();
}

void PeerStreamTest::linesTakenOneByOne()
{
    SlowPeer peer({"one\r\ntwo" + bytes({IAC, WILL, 3}) + "\r\nthr", {}, 5, 0});
    Interrupt interrupt;
    QTcpSocket socket;
    QVERIFY(connectTo(socket, peer, interrupt));
    PeerStream stream(socket, interrupt, PeerStream::Telnet::On, QStringLiteral("serwer"), kLimits);
    QList<QByteArray> lines;
    const QDeadlineTimer safety(5000);
    // All that is sent adds up to 16 bytes: 5 for the first line, 3 for "two", 3 for the telnet
    // request, 2 for the line end and 3 for "thr". The count thus includes telnet bytes that never
    // show up in the lines.
    while (stream.bytesReceived() < 16 && !safety.hasExpired())
        stream.waitForInput(QDeadlineTimer(1000));
    while (const std::optional<QByteArray> line = stream.takeLine())
        lines.append(*line);
    QCOMPARE(lines, (QList<QByteArray>{"one\r\n", "two\r\n"}));
    // Without a line end "thr" is no line, so takeLine() left it behind for take().
    QCOMPARE(stream.take(), QByteArray("thr"));
    // The client's half-close ends the peer, which closes in turn: everything arrived.
    QVERIFY(stream.finish(2000ms));
    QCOMPARE(peer.finish(), bytes({IAC, DO, 3}));
}

QTEST_GUILESS_MAIN(PeerStreamTest)
#include "test_peer_stream.moc"
