/*
 * Opens watch windows against a scripted server or a fake modem on this machine and checks which
 * frames NetworkWatch reports, what it writes and when it lets a waiting sender go. A test gives
 * begin() a window number, the targets and a WatchGate, waits on the gate, lets the peer send, and
 * reads the results from signal spies. A window is closed with follow(), after a delay, or with
 * end(). Signals are awaited with QTRY_COMPARE, which keeps the event loop running. The login line
 * and the byte reader are tested without a connection.
 */
#include "network_peers.h"
#include "scripted_server.h"
#include "transport/ax25.h"
#include "transport/kiss.h"
#include "transport/watch.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

// Lets a Watcher travel in a QVariant, which both the test table and the recorded signal arguments
// need.
Q_DECLARE_METATYPE(Watcher)

namespace {

const QByteArray kInfo = "!5215.01N/02055.60E-Home station";

// Limits that are ample on loopback yet well below the 10 s the tests wait on a gate.
WatchSeams quickSeams()
{
    WatchSeams seams;
    seams.connect = 2s;
    seams.ready = 2s;
    return seams;
}

// A constant time, so the timestamp of a reported frame can be compared exactly.
QDateTime fixedClock()
{
    return QDateTime(QDate(2026, 12, 16), QTime(12, 0, 0), Qt::UTC);
}

// Sets only the server side, so one watcher is involved, which is why the tests pair these targets
// with a gate made for 1.
WatchTargets serverTargets(const QString &port)
{
    WatchTargets targets;
    targets.callSign = "N0CALL-1";
    targets.serverHost = "127.0.0.1";
    targets.serverPort = quint16(port.toUInt());
    return targets;
}

// The counterpart for the modem: the server fields keep their defaults, and again one watcher
// answers to the gate.
WatchTargets modemTargets(const QString &port)
{
    WatchTargets targets;
    targets.callSign = "N0CALL-1";
    targets.modemHost = "127.0.0.1";
    targets.modemPort = quint16(port.toUInt());
    return targets;
}

// Wraps the frame twice, first as AX.25 bytes and then in KISS framing. It is meant for frames
// that AX.25 can carry.
QByteArray kissFrame(const Frame &frame)
{
    return kiss::encode(encodeAx25(frame).bytes);
}

// A port on 127.0.0.1 where nobody listens.
quint16 closedPort()
{
    // The system picks a free port, and the listener is closed when the function returns, so a
    // later connection to that number is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

// The watchers on real loopback connections: the read-only APRS-IS login with its filter,
// the second KISS client, what they pass on and drop, failures, and the windows.
class WatchTest : public QObject {
    Q_OBJECT

private slots:
    void loginIsReadOnlyWithAFilter();
    void readerKeepsBoundedPieces_data();
    void readerKeepsBoundedPieces();
    void aprsIsWatcherPassesOnOwnFramesOnly();
    void modemWatcherReadsAndNeverWrites();
    void failedWatcherTellsOnceAndWaitsBeforeTryingAgain();
    void windowsKeepTheConnectionUntilTheLastEnds();
};

void WatchTest::loginIsReadOnlyWithAFilter()
{
    const QByteArray login = watchLoginLine("SQ5ABC-9");
    // A passcode of -1 is how an APRS-IS client logs in without the right to send.
    QVERIFY2(login.startsWith("user SQ5ABC-9 pass -1 "), login.constData());
    // The filter names the same call sign as the login, so the server is asked for this station's
    // frames alone.
    QVERIFY2(login.endsWith(" filter b/SQ5ABC-9\r\n"), login.constData());
    QVERIFY(!login.contains("  "));
    // One line end only, so the server sees a single command.
    QCOMPARE(login.count('\n'), 1);
}

void WatchTest::readerKeepsBoundedPieces_data()
{
    QTest::addColumn<Watcher>("kind");
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QList<QByteArray>>("pieces");
    const QByteArray fend(1, char(0xC0));
    // Builds FEND, command byte, payload, FEND. The payload is not escaped, so rows can put raw
    // escape sequences in it. The low half of the command byte is the command, with 0 for data;
    // the high half is the port.
    const auto data = [&fend](const QByteArray &bytes, char command = 0x00) {
        return fend + command + bytes + fend;
    };
    // The limit holds the command byte: 1 + 1023 bytes are kept, 1 + 1024 not.
    const QByteArray longest(kWatchFrameLimit - 1, 'A');
    const QByteArray tooLong(kWatchFrameLimit, 'B');

    // The two FENDs that meet between the frames enclose nothing and must not yield an empty
    // piece.
    QTest::addRow("radio: frames")
        << Watcher::Radio << data("AB") + data("C") << QList<QByteArray>{"AB", "C"};
    // Of the three commands only 0x10 has a low half of 0: it is data on port 1. 0x01 and 0x0F are
    // other commands.
    QTest::addRow("radio: data frames of any port only")
        << Watcher::Radio << data("1", 0x01) + data("B", 0x10) + data("C", 0x0F)
        << QList<QByteArray>{"B"};
    // Bytes before the first FEND belong to no frame, and a frame with only its command byte has
    // no content to pass on.
    QTest::addRow("radio: a command byte alone, empty frames, noise before")
        << Watcher::Radio << "xy" + fend + fend + data("") + data("D") << QList<QByteArray>{"D"};
    // DB DC stands for C0 and DB DD for DB. DB 41 is not a valid escape: the DB is dropped and the
    // 41 kept.
    QTest::addRow("radio: escapes")
        << Watcher::Radio << data("\xDB\xDC\xDB\xDD\xDB\x41") << QList<QByteArray>{"\xC0\xDB\x41"};
    QTest::addRow("radio: the longest frame kept")
        << Watcher::Radio << data(longest) << QList<QByteArray>{longest};
    QTest::addRow("radio: a longer one dropped whole, the next kept")
        << Watcher::Radio << data(tooLong) + data("E") << QList<QByteArray>{"E"};
    // Without its closing FEND the second frame is not handed out, not even in part.
    QTest::addRow("radio: an unfinished frame waits")
        << Watcher::Radio << data("F") + fend + '\0' + "G" << QList<QByteArray>{"F"};

    const QByteArray longestLine(kWatchLineLimit, 'L');
    // Both CR LF and a bare LF end a line, the empty line is skipped, and "c" is held back because
    // its end has not come.
    QTest::addRow("APRS-IS: lines")
        << Watcher::AprsIs << QByteArray("a\r\nb\n\r\nc") << QList<QByteArray>{"a", "b"};
    // A line of exactly the limit is kept; one byte more and the whole line goes, without harming
    // the next.
    QTest::addRow("APRS-IS: the longest line kept, a longer one dropped")
        << Watcher::AprsIs << longestLine + "\r\n" + longestLine + "M\r\nd\r\n"
        << QList<QByteArray>{longestLine, "d"};
    // The three bytes FF FB 01 vanish from the middle of the stream, so the text before them is
    // still a clean line.
    QTest::addRow("APRS-IS: telnet commands taken out")
        << Watcher::AprsIs << QByteArray("# ok\xFF\xFB\x01\r\ne\r\n")
        << QList<QByteArray>{"# ok", "e"};
}

// What the readers keep of a peer's bytes, fed whole and a byte at a time.
void WatchTest::readerKeepsBoundedPieces()
{
    QFETCH(Watcher, kind);
    QFETCH(QByteArray, stream);
    QFETCH(QList<QByteArray>, pieces);
    WatchReader whole(kind);
    QCOMPARE(whole.feed(stream), pieces);
    WatchReader piecewise(kind);
    QList<QByteArray> read;
    // Every boundary now falls between two calls, also inside an escape or a telnet command, so
    // the reader has to carry its state over.
    for (const char c : stream)
        read += piecewise.feed(QByteArray(1, c));
    QCOMPARE(read, pieces);
}

void WatchTest::aprsIsWatcherPassesOnOwnFramesOnly()
{
    using namespace steps;
    // The station's own frame as it comes back through a digipeater and a gateway. It follows the
    // telnet bytes on the same line, so it parses only if they are removed.
    const QByteArray gated = "N0CALL-1>APZTAV,SP5DIG-1*,WIDE2*,qAR,SP5IGT-10:" + kInfo;
    // The script runs in order: the frames go out only after the login has arrived. The final
    // stall keeps the server from hanging up first, so the watcher has to be the one that leaves.
    ScriptedServer server({
        send("# aprsc 2.1.14-g\r\n"),
        expect("filter b/N0CALL-1\r\n"),
        send("# logresp N0CALL-1 unverified, server TEST\r\n"),
        send("# keep-alive\r\n"),
        // A stranger's frame (a filter the server did not apply), a line far too long, and
        // telnet option requests a watcher never answers.
        send("SP5XYZ>APRS:" + kInfo + "\r\n"),
        send("N0CALL-1>APZTAV:" + QByteArray(4000, 'x') + "\r\n"),
        send("\xff\xfd\x18\xff\xfb\x01"),
        send(gated + "\r\n"),
        stall(10'000),
    });

    NetworkWatch watch(quickSeams(), fixedClock);
    QSignalSpy heard(&watch, &NetworkWatch::heard);
    QSignalSpy problems(&watch, &NetworkWatch::problem);
    // Made for one watcher; the wait below ends when that one is ready, has failed, or the limit
    // runs out.
    auto gate = std::make_shared<WatchGate>(1);
    watch.begin(1, serverTargets(server.portText()), gate);
    Interrupt interrupt;
    QElapsedTimer waited;
    waited.start();
    QVERIFY(gate->wait(interrupt, 10s));
    // Released by the server's answer to the login, not by the limit.
    QVERIFY(waited.elapsed() < 9'000);
    QVERIFY(server.receivedSoFar().endsWith("filter b/N0CALL-1\r\n"));

    QTRY_COMPARE(heard.count(), 1);
    QCOMPARE(heard[0][0].value<Watcher>(), Watcher::AprsIs);
    const Frame frame = heard[0][1].value<Frame>();
    // The path is everything between the destination and the colon, with the used-hop marks and
    // the gateway's entries intact.
    QCOMPARE(frame.path, QByteArray("SP5DIG-1*,WIDE2*,qAR,SP5IGT-10"));
    QCOMPARE(frame.information, kInfo);
    QCOMPARE(heard[0][2].toDateTime(), fixedClock());

    // The spy is set before follow(), so the end of a 10 ms window cannot slip past it.
    QSignalSpy ended(&watch, &NetworkWatch::windowEnded);
    watch.follow(1, 10ms);
    QTRY_COMPARE(ended.count(), 1);
    QCOMPARE(ended[0][0].toInt(), 1);
    server.clientHasLeft();
    QVERIFY(server.finish());
    QVERIFY2(server.failures.isEmpty(), qPrintable(server.failures.join('\n')));
    QVERIFY(server.clientClosed);
    // Nothing but the login line was ever written.
    QCOMPARE(server.received.count('\n'), 1);
    QVERIFY(server.received.startsWith("user N0CALL-1 pass -1 "));
    // Counted again after the window has ended, so a late report of the stranger's frame or the
    // overlong line would be noticed.
    QCOMPARE(heard.count(), 1);
    QVERIFY(problems.isEmpty());
}

void WatchTest::modemWatcherReadsAndNeverWrites()
{
    DigipeatingModem modem;
    NetworkWatch watch(quickSeams(), fixedClock);
    QSignalSpy heard(&watch, &NetworkWatch::heard);
    auto gate = std::make_shared<WatchGate>(1);
    watch.begin(7, modemTargets(modem.portText()), gate);
    Interrupt interrupt;
    QVERIFY(gate->wait(interrupt, 10s));
    // The modem lists what it received per connection, so one entry means the watcher has
    // connected; the sender below comes second.
    QTRY_COMPARE(modem.received().size(), 1);

    // Another client puts frames on the air: a stranger's, and the station's own, which
    // the digipeater repeats; an over-long KISS frame and a non-APRS frame go by too.
    QTcpSocket sender;
    sender.connectToHost(QHostAddress::LocalHost, quint16(modem.portText().toUInt()));
    QVERIFY(sender.waitForConnected(5000));
    sender.write(kissFrame({"SP5XYZ", "APRS", "WIDE2-1", kInfo}));
    // 3000 bytes, well over the 1024 the reader keeps. It is sent before the station's own frame
    // to show that dropping it does not cost the next one.
    sender.write(kiss::encode(QByteArray(3000, 'A')));
    sender.write(kissFrame({"N0CALL-1", "APZTAV", "WIDE2-1", kInfo}));
    QVERIFY(sender.waitForBytesWritten(5000));

    QTRY_COMPARE(heard.count(), 1);
    QCOMPARE(heard[0][0].value<Watcher>(), Watcher::Radio);
    const Frame frame = heard[0][1].value<Frame>();
    QCOMPARE(frame.source, QByteArray("N0CALL-1"));
    // Sent with WIDE2-1, so this path shows that the reported frame is the digipeater's repeat.
    QCOMPARE(frame.path, QByteArray("SP5DIG-1,WIDE2*"));
    QCOMPARE(frame.information, kInfo);

    watch.end(7);
    // Gives stray signals time to arrive before the count is checked again; without it a late one
    // would go unseen.
    QTest::qWait(50);
    QCOMPARE(heard.count(), 1);
    // The first connection is the watcher's, and it must have sent no byte at all.
    QCOMPARE(modem.received().value(0), QByteArray());
}

void WatchTest::failedWatcherTellsOnceAndWaitsBeforeTryingAgain()
{
    const quint16 port = closedPort();
    WatchSeams seams = quickSeams();
    // Far longer than the test runs, so any second attempt would break the rule being checked and
    // not merely come early.
    seams.retryPause = 1h;
    NetworkWatch watch(seams, fixedClock);
    QSignalSpy problems(&watch, &NetworkWatch::problem);
    Interrupt interrupt;

    auto gate = std::make_shared<WatchGate>(1);
    QElapsedTimer waited;
    waited.start();
    watch.begin(1, serverTargets(QString::number(port)), gate);
    // A failed connection opens the gate too; watching must not hold up the sending it
    // accompanies.
    QVERIFY(gate->wait(interrupt, 10s));
    QVERIFY(waited.elapsed() < 9'000);
    QTRY_COMPARE(problems.count(), 1);
    QVERIFY2(problems[0][0].toString().startsWith(
                 QStringLiteral("Obserwacja APRS-IS (serwer 127.0.0.1:%1): nie można połączyć się")
                     .arg(port)),
             qPrintable(problems[0][0].toString()));

    // Within the pause after a failure no attempt is made: the gate opens at once, silently.
    auto again = std::make_shared<WatchGate>(1);
    watch.begin(2, serverTargets(QString::number(port)), again);
    QVERIFY(again->wait(interrupt, 10s));
    QTest::qWait(50);
    // Still the one message from the first window, so a repeated send does not repeat the
    // complaint.
    QCOMPARE(problems.count(), 1);

    // An interrupted wait says so.
    auto never = std::make_shared<WatchGate>(1);
    interrupt.request();
    // No watcher was ever given this gate, so only the interrupt can end the wait before its
    // limit, and the result is then false.
    QVERIFY(!never->wait(interrupt, 10s));
}

void WatchTest::windowsKeepTheConnectionUntilTheLastEnds()
{
    DigipeatingModem modem;
    NetworkWatch watch(quickSeams(), fixedClock);
    QSignalSpy ended(&watch, &NetworkWatch::windowEnded);
    Interrupt interrupt;
    auto first = std::make_shared<WatchGate>(1);
    watch.begin(1, modemTargets(modem.portText()), first);
    QVERIFY(first->wait(interrupt, 10s));
    auto second = std::make_shared<WatchGate>(1);
    // Begun while window 1 is still open on the same modem, so the existing connection can serve
    // it.
    watch.begin(2, modemTargets(modem.portText()), second);
    QVERIFY(second->wait(interrupt, 10s));
    // The windows end on their own timers, 10 ms and 300 ms, which fixes the order of the two
    // signals checked below.
    watch.follow(1, 10ms);
    watch.follow(2, 300ms);
    QTRY_COMPARE(ended.count(), 2);
    QCOMPARE(ended[0][0].toInt(), 1);
    QCOMPARE(ended[1][0].toInt(), 2);
    // One connection served both sends.
    QCOMPARE(modem.received().size(), 1);
}

QTEST_GUILESS_MAIN(WatchTest)
#include "test_watch.moc"
