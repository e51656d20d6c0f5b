/*
 * Drives the KISS channels against real sockets and pseudo-terminals and compares the bytes the
 * peer received with kissOf() of the expected lines. Most tests build a Channel from settings text
 * with channelOf and go through sendFrames, with quickSeams shortening the timeouts and recording
 * pauses; the slow-modem tests call sendKissTcp directly, because they need to set its timeouts.
 * Where a send could block for long it runs on a thread of its own, and the test requests an
 * interrupt before joining it. Several checks depend on order: the line settings, for one, can be
 * read only while the port is still open.
 */
#include "pty_pair.h"
#include "recording_server.h"
#include "scripted_server.h"
#include "slow_peer.h"
#include "transport/ax25.h"
#include "transport/channel.h"
#include "transport/kiss.h"
#include "transport/kiss_tcp.h"
#include "worked_lines.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <memory>
#include <termios.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ChannelResult::Outcome)
Q_DECLARE_METATYPE(SendRules)

namespace {

// The list, when given, is written to during the send, so it must outlive it, and on a threaded
// send it may be read only after the join.
ChannelSeams quickSeams(QList<std::chrono::milliseconds> *pauses = nullptr)
{
    ChannelSeams seams;
    seams.aprsIs.connect = 2s;
    seams.aprsIs.send = 1s;
    // Stands in for the real wait: it notes the length asked for and returns at once, so a test
    // can prove that no pause was requested without measuring time.
    seams.pause = [pauses](const Interrupt &, std::chrono::milliseconds pause) {
        if (pauses)
            pauses->append(pause);
        return true;
    };
    return seams;
}

// Goes through fromSettings, as text from a configuration would, so the parsing of the channel's
// prefix and address is part of what the tests cover.
Channel channelOf(const QString &connoption, const QString &speed = "9600")
{
    ConnectionSettings settings;
    settings.connoption = connoption;
    settings.pspeed = speed;
    return Channel::fromSettings(settings, "N0CALL-1");
}

// The system picks a free port, and the probe stops listening when it goes out of scope on return,
// so a connect to the number is refused.
QString closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QString::number(probe.serverPort());
}

} // namespace

// The KISS channels on real peers: the modem's address, what each outcome sends over TCP
// and a pty, a slow modem, frames left out, the serial settings, line breaks and an
// interrupted connect.
class KissTest : public QObject {
    Q_OBJECT

private slots:
    void hostAndPort_data();
    void hostAndPort();
    void channelOutcomes_data();
    void channelOutcomes();
    void refusedFrameIsLeftOut_data();
    void refusedFrameIsLeftOut();
    void serialIsEightNOneWithoutPauses_data();
    void serialIsEightNOneWithoutPauses();
    void lineBreaksGoOutAsSpaces();
    void interruptEndsTheConnect();
    void deliveryToASlowModem_data();
    void deliveryToASlowModem();
    void doneWithoutWaitingForTheModemsClose();
};

void KissTest::hostAndPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("error");
    QTest::addRow("address") << "127.0.0.1:8001"
                             << "127.0.0.1" << 8001 << "";
    QTest::addRow("name") << "localhost:8001"
                          << "localhost" << 8001 << "";
    QTest::addRow("IPv6 in brackets") << "[::1]:8001"
                                      << "::1" << 8001 << "";
    QTest::addRow("no port") << "127.0.0.1"
                             << "" << 0 << "„127.0.0.1” nie ma postaci host:port";
    QTest::addRow("no host") << ":8001"
                             << "" << 0 << "„:8001” nie ma postaci host:port";
    // Without brackets it isn't clear which colon starts the port, so the text is refused as a
    // whole instead of being split at the last one.
    QTest::addRow("IPv6 without brackets") << "::1:8001"
                                           << "" << 0 << "„::1:8001” nie ma postaci host:port";
    // The colon is there, so the form is accepted and the complaint is about the port, quoted as
    // empty. Compare "no port", where the whole text is quoted.
    QTest::addRow("empty port") << "127.0.0.1:"
                                << "" << 0 << "„” nie jest numerem portu";
    QTest::addRow("port by name") << "localhost:kiss"
                                  << "" << 0 << "„kiss” nie jest numerem portu";
    // One more than a 16-bit port can hold; it must be refused and not wrapped to 0.
    QTest::addRow("port too big") << "localhost:65536"
                                  << "" << 0 << "„65536” nie jest numerem portu";
    QTest::addRow("empty") << ""
                           << "" << 0 << "„” nie ma postaci host:port";
}

void KissTest::hostAndPort()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, error);
    const HostAndPort parsed = parseHostAndPort(text);
    QCOMPARE(parsed.error, error);
    QCOMPARE(parsed.ok(), error.isEmpty());
    // Host and port are compared only after a successful parse; for a refused text the table's ""
    // and 0 are mere fillers.
    if (parsed.ok()) {
        QCOMPARE(parsed.host, host);
        QCOMPARE(int(parsed.port), port);
    }
}

void KissTest::channelOutcomes_data()
{
    // "{modem}" is a recording server's port, "{closed}" a port nobody listens on, "{pty}"
    // the slave of a pseudo-terminal pair.
    QTest::addColumn<QString>("connoption");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<ChannelResult::Outcome>("outcome");
    QTest::addColumn<QString>("error");
    using O = ChannelResult::Outcome;
    QTest::addRow("modem") << "KISS-TCP 127.0.0.1:{modem}"
                           << "" << O::Sent << "";
    // Two blanks before the address and one after it must not end up in the host or the port.
    QTest::addRow("modem, blanks around the address") << "KISS-TCP  127.0.0.1:{modem} "
                                                      << "" << O::Sent << "";
    // The expected text stops after the colon because the system's own reason follows, and its
    // wording is not fixed here.
    QTest::addRow("modem refuses")
        << "KISS-TCP 127.0.0.1:{closed}"
        << "" << O::ConnectFailed << "Nie można połączyć się z modemem KISS 127.0.0.1:{closed}: ";
    // A malformed address is reported as a failed connect, with the parser's message as the
    // reason.
    QTest::addRow("no port in the address")
        << "KISS-TCP 127.0.0.1"
        << "" << O::ConnectFailed
        << "Nie można połączyć się z modemem KISS 127.0.0.1: „127.0.0.1” nie ma postaci host:port";
    QTest::addRow("port not a number")
        << "KISS-TCP 127.0.0.1:80o1"
        << "" << O::ConnectFailed
        << "Nie można połączyć się z modemem KISS 127.0.0.1:80o1: „80o1” nie jest numerem portu";
    QTest::addRow("TNC") << "KISS {pty}"
                         << "9600" << O::Sent << "";
    QTest::addRow("TNC missing") << "KISS ttyNOSUCHPORT"
                                 << "9600" << O::OpenFailed
                                 << "Nie można otworzyć portu \"ttyNOSUCHPORT\": ";
    // The pty exists and could be opened, so this outcome comes from the speed and not from the
    // port.
    QTest::addRow("TNC speed not a number")
        << "KISS {pty}"
        << "fast" << O::InvalidSpeed
        << "Prędkość portu \"fast\" nie jest dodatnią liczbą całkowitą.";
}

void KissTest::channelOutcomes()
{
    QFETCH(QString, connoption);
    QFETCH(QString, speed);
    QFETCH(ChannelResult::Outcome, outcome);
    QFETCH(QString, error);
    RecordingServer modem(kissOf("SP5ABC>APDW16,WIDE1-1:>heard on the air"));
    PtyPair pty;
    QVERIFY(pty.isValid());
    const QString closed = closedPort();
    // Used for the settings and for the expected error alike, since the messages quote the address
    // with its real port.
    const auto filled = [&](QString text) {
        return text.replace("{modem}", modem.portText())
            .replace("{closed}", closed)
            .replace("{pty}", pty.slavePath());
    };
    const Channel channel = channelOf(filled(connoption), speed);
    // Guards the table itself: a prefix that was not recognised as KISS would otherwise test
    // another channel unnoticed.
    QVERIFY(channel.kind != Channel::Kind::Serial && channel.kind != Channel::Kind::AprsIs);

    QList<std::chrono::milliseconds> pauses;
    Interrupt interrupt;
    const ChannelResult result =
        sendFrames({channel, {frameOf(kBeaconLine), frameOf(kReportLine)}, SendRules::objects()},
                   interrupt, quickSeams(&pauses));
    QCOMPARE(result.outcome, outcome);
    // Compares just the start of the error, as long as the expected text. For an empty expectation
    // this is always true, so the check of ok() below is what catches an unexpected error.
    QCOMPARE(result.error.left(filled(error).size()), filled(error));
    QCOMPARE(result.ok(), error.isEmpty());
    QCOMPARE(result.linesHandedOver, result.ok() ? 2 : 0);
    // The lines are reported even when nothing was sent; linesHandedOver tells the two cases
    // apart.
    QCOMPARE(result.lines, QList<QByteArray>({kBeaconLine, kReportLine}));
    QCOMPARE(result.refusals, QStringList());
    // KISS frames carry their own delimiters, so no pause between them may be asked for, even
    // under the rules for objects.
    QCOMPARE(pauses, QList<std::chrono::milliseconds>());

    const QByteArray wire = result.ok() ? kissOf(kBeaconLine) + kissOf(kReportLine) : QByteArray();
    if (channel.kind == Channel::Kind::KissTcp) {
        // The server may take note of the connection a little after the send has returned, hence
        // the retrying comparison. A failed row expects no connection at all.
        QTRY_COMPARE(modem.connections().size(), result.ok() ? 1 : 0);
        if (result.ok())
            QCOMPARE(modem.connections()[0].toHex(' '), wire.toHex(' '));
    } else {
        // On a failed row the expected wire is empty, so this checks that nothing reached the
        // terminal.
        QCOMPARE(pty.read(wire.size(), 200ms).toHex(' '), wire.toHex(' '));
        // The send must have let go of the port by the time it returns, whether it succeeded or
        // not, or the next job could not open it.
        QVERIFY(serialPortIsFree(pty.slavePath()));
    }
}

void KissTest::deliveryToASlowModem_data()
{
    QTest::addColumn<int>("stallMs"); // negative: the modem reads nothing while we are there
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("error");

    // The modem keeps sending what it hears while its small window holds our frames back;
    // a close that resets the connection would drop those still on their way.
    QTest::addRow("reads late: every frame arrives") << 300 << 10'000 << QString();
    // The 0.5 s in the message is the send timeout that the test sets for a negative stall.
    QTest::addRow("never reads: not reported sent")
        << -1 << 150 << QStringLiteral("modem nie odebrał danych w ciągu 0.5 s");
}

void KissTest::deliveryToASlowModem()
{
    QFETCH(int, stallMs);
    QFETCH(int, frames);
    QFETCH(QString, error);

    SlowPeer modem({{}, kissOf("SP5ABC>APDW16,WIDE1-1:>heard on the air"), 2, stallMs});
    // Ten thousand frames in the first row, meant to be far more than the modem's small window
    // takes at once, so the send has to wait for it to read.
    const QByteArray bytes = kissOf(kBeaconLine).repeated(frames);
    AprsIsTimeouts timeouts;
    timeouts.connect = 2s;
    // Five seconds leave ample room for a stall of 300 ms; for the modem that never reads, a short
    // limit keeps the test quick.
    timeouts.send = stallMs < 0 ? 500ms : 5s;
    timeouts.slice = 20ms;
    Interrupt interrupt;
    const KissTcpResult result =
        sendKissTcp(parseHostAndPort("127.0.0.1:" + modem.portText()), bytes, interrupt, timeouts);
    // Called after the send has returned, so what the modem reads from here on cannot make an
    // unfinished send look successful.
    modem.readNow();
    const QByteArray received = modem.finish();
    // True in both rows: a modem that never reads still accepts the connection, and the failure is
    // one of delivery, not of connecting.
    QVERIFY(result.connected);
    QCOMPARE(result.error, error);
    QCOMPARE(result.ok(), error.isEmpty());
    // What arrived is compared only after a reported success, since a send that timed out promises
    // nothing about how much got through. QVERIFY keeps a mismatch from printing the whole buffer.
    if (result.ok())
        QVERIFY(received == bytes);
}

void KissTest::doneWithoutWaitingForTheModemsClose()
{
    // A modem that notices a client's close only when it next looks, and meanwhile goes on
    // sending what it hears. Once it has acknowledged every byte the send is done: the close
    // it has not made yet holds neither the result nor the next job.
    SlowPeer modem({{}, kissOf("SP5ABC>APDW16,WIDE1-1:>heard on the air"), 2, 0, true});
    const QByteArray bytes = kissOf(kBeaconLine) + kissOf(kReportLine);
    AprsIsTimeouts timeouts;
    timeouts.connect = 2s;
    timeouts.send = 5s;
    timeouts.close = 1h; // a close waited for would never come in time
    timeouts.slice = 20ms;
    Interrupt interrupt;
    // Runs on another thread so that the test can give up waiting. The lambda refers to locals of
    // this method, so get() below has to come before any check that could return.
    std::future<KissTcpResult> sending = std::async(std::launch::async, [&] {
        return sendKissTcp(parseHostAndPort("127.0.0.1:" + modem.portText()), bytes, interrupt,
                           timeouts);
    });
    // Ten seconds is far beyond what two frames need and far below the close timeout of an hour,
    // so it separates a finished send from one that waits for the close.
    const bool done = sending.wait_for(10s) == std::future_status::ready;
    // Without the interrupt a stuck send would keep get() blocked for up to that hour.
    if (!done)
        interrupt.request();
    const KissTcpResult result = sending.get();
    // Comes before the checks, because a failed one returns at once and the modem would still be
    // held back.
    modem.release();
    QVERIFY2(done, "the send waited for the modem to close its side");
    QVERIFY(result.ok());
    QCOMPARE(modem.finish().toHex(' '), bytes.toHex(' '));
}

void KissTest::refusedFrameIsLeftOut_data()
{
    QTest::addColumn<QString>("connoption");
    QTest::addRow("modem") << "KISS-TCP 127.0.0.1:{modem}";
    QTest::addRow("TNC") << "KISS {pty}";
}

void KissTest::refusedFrameIsLeftOut()
{
    QFETCH(QString, connoption);
    RecordingServer modem;
    PtyPair pty;
    QVERIFY(pty.isValid());
    const Channel channel = channelOf(
        connoption.replace("{modem}", modem.portText()).replace("{pty}", pty.slavePath()));
    // Refused for the lower-case letters in its path. It stands between two good frames, so a send
    // that stopped at it would lose the report.
    const QByteArray refused = "N0CALL-1>APZTAV,wide1-1:;TESTREP  *111111z";
    Interrupt interrupt;
    const ChannelResult result =
        sendFrames({channel,
                    {frameOf(kBeaconLine), frameOf(refused), frameOf(kReportLine)},
                    SendRules::scheduler()},
                   interrupt, quickSeams());
    QVERIFY2(result.ok(), qPrintable(result.error));
    // Counts the frames handed over, two of the three requested; a refused frame alone does not
    // make the send fail.
    QCOMPARE(result.linesHandedOver, 2);
    // One line per frame of the request, in its order, the refused one included.
    QCOMPARE(result.lines, QList<QByteArray>({kBeaconLine, refused, kReportLine}));
    QCOMPARE(result.refusals, QStringList{"Nie wysłano ramki „" + QString::fromUtf8(refused) +
                                          "”: pozycja ścieżki „wide1-1” zawiera małe litery."});
    // The two good frames follow each other directly, with no gap or empty frame where the refused
    // one stood.
    const QByteArray wire = kissOf(kBeaconLine) + kissOf(kReportLine);
    if (channel.kind == Channel::Kind::KissTcp) {
        QTRY_COMPARE(modem.connections().size(), 1);
        QCOMPARE(modem.connections()[0].toHex(' '), wire.toHex(' '));
    } else {
        QCOMPARE(pty.read(wire.size()).toHex(' '), wire.toHex(' '));
    }
}

void KissTest::serialIsEightNOneWithoutPauses_data()
{
    QTest::addColumn<SendRules>("rules");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<bool>("sent");
    // The same text, " 1200 ", is accepted under these rules and refused under the rules for
    // objects below; whether the speed is trimmed depends on the SendRules.
    QTest::addRow("beacon, speed trimmed") << SendRules::beacon() << " 1200 " << true;
    // These rules ask for other stop bits and for pauses on a text port; the row checks that a
    // KISS port ignores both.
    QTest::addRow("objects, one and a half stop bits and pauses for text")
        << SendRules::objects() << "1200" << true;
    QTest::addRow("objects, speed not trimmed") << SendRules::objects() << " 1200 " << false;
    QTest::addRow("scheduler") << SendRules::scheduler() << "1200" << true;
}

// Sends from a second thread while this one reads the pty, so the settings can be looked at in the
// middle of the send. On the row that is refused the sender ends by itself and the test checks
// that nothing was written.
void KissTest::serialIsEightNOneWithoutPauses()
{
    QFETCH(SendRules, rules);
    QFETCH(QString, speed);
    QFETCH(bool, sent);
    PtyPair pty;
    QVERIFY(pty.isValid());
    // More than the pseudo-terminal holds, so that the port is still open, and set as the
    // send set it, when the first bytes arrive (closing it puts the old settings back).
    constexpr int kFrames = 2000;
    const QList<Frame> frames(kFrames, frameOf(kBeaconLine));
    QList<std::chrono::milliseconds> pauses;
    Interrupt interrupt;
    ChannelResult result;
    // QThread::wait() syncs inside Qt, where ThreadSanitizer cannot see it; this flag orders
    // the sender's writes before the checks below for it.
    std::atomic<bool> done = false;
    // The thread uses result, frames, pauses and interrupt by reference. They are declared before
    // it, and joinSender, declared after it, is destroyed first, so the sender has ended before
    // any of them goes away.
    std::unique_ptr<QThread> sender(QThread::create([&] {
        result = sendFrames({channelOf("KISS " + pty.slavePath(), speed), frames, rules}, interrupt,
                            quickSeams(&pauses));
        done.store(true, std::memory_order_release);
    }));
    sender->start();
    // A check that fails returns at once: the send is stopped and waited for first.
    const auto joinSender = qScopeGuard([&] {
        interrupt.request();
        sender->wait();
    });

    QByteArray wire;
    termios line{};
    if (sent) {
        // One byte is enough to know that the port is open and configured. Reading more at this
        // point would let the sender get further and perhaps close the port.
        wire = pty.read(1);
        QVERIFY(!wire.isEmpty());
        // Holds while the sender is blocked on the full terminal; it also shows that the port is
        // held exclusively during a send.
        QVERIFY(!serialPortIsFree(pty.slavePath()));
        // Taken now and checked at the end, since the old settings are back once the port is
        // closed.
        line = pty.lineSettings();
    }
    const QByteArray expected = sent ? kissOf(kBeaconLine).repeated(kFrames) : QByteArray();
    // The sender cannot finish until the rest is drained, so this read has to come before the wait
    // below.
    wire += pty.read(expected.size() - wire.size(), 2s);
    QVERIFY(sender->wait(10'000));
    // Besides checking the flag, this load pairs with the release in the sender and makes result
    // and pauses visible to the checks that follow.
    QVERIFY(done.load(std::memory_order_acquire));
    QCOMPARE(result.ok(), sent);
    QCOMPARE(result.linesHandedOver, sent ? kFrames : 0);
    QCOMPARE(wire.size(), expected.size());
    QVERIFY(wire == expected);
    QCOMPARE(pauses, QList<std::chrono::milliseconds>());
    // No port was set up in this case, so line is still all zeros and must not be compared.
    if (!sent) {
        QCOMPARE(pty.readAvailable(), QByteArray());
        return;
    }
    QCOMPARE(cfgetospeed(&line), speed_t(B1200));
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    // No parity, one stop bit (CSTOPB would mean two) and no hardware flow control.
    QCOMPARE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    // KISS data is binary and may contain the XON and XOFF codes; with software flow control on,
    // the driver would swallow them or stop the line.
    QCOMPARE(line.c_iflag & (IXON | IXOFF), tcflag_t(0));
}

void KissTest::lineBreaksGoOutAsSpaces()
{
    RecordingServer modem;
    Frame forged = frameOf(kBeaconLine);
    // What follows the line break looks like a frame of its own. If the break survived, a reader
    // of the text form would take it for a second packet.
    forged.information = "!5215.01N/02055.60E-Home\r\nN0CALL-1>APZTAV:>forged";
    Interrupt interrupt;
    const ChannelResult result = sendFrames(
        {channelOf("KISS-TCP 127.0.0.1:" + modem.portText()), {forged}, SendRules::beacon()},
        interrupt, quickSeams());
    QVERIFY2(result.ok(), qPrintable(result.error));
    // CR and LF give one space each, and the forged header stays inside the comment as plain text.
    const QByteArray line =
        "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home  N0CALL-1>APZTAV:>forged";
    QCOMPARE(result.lines, QList<QByteArray>{line});
    QTRY_COMPARE(modem.connections().size(), 1);
    // The modem must get a single KISS frame, equal to the encoding of the line reported above.
    QCOMPARE(modem.connections()[0].toHex(' '), kissOf(line).toHex(' '));
}

void KissTest::interruptEndsTheConnect()
{
    // Never answers the connect, so the attempt stays pending and can end only by the timeout or
    // by the interrupt.
    UnansweringListener silent;
    ChannelSeams seams = quickSeams();
    // Much longer than the 5 s allowed at the end, so a pass cannot come from the connect timing
    // out.
    seams.aprsIs.connect = 20s;
    Interrupt interrupt;
    // The connect waits in an event loop of its own, where this timer fires.
    QTimer::singleShot(50ms, [&interrupt] { interrupt.request(); });
    QElapsedTimer waited;
    waited.start();
    const ChannelResult result = sendFrames({channelOf("KISS-TCP 127.0.0.1:" + silent.portText()),
                                             {frameOf(kBeaconLine)},
                                             SendRules::beacon()},
                                            interrupt, seams);
    // An interrupt has an outcome of its own and must not be reported as ConnectFailed, although
    // no connection was made.
    QCOMPARE(result.outcome, ChannelResult::Outcome::Interrupted);
    QCOMPARE(result.error,
             "Połączenie z modemem KISS 127.0.0.1:" + silent.portText() + " przerwane.");
    QCOMPARE(result.linesHandedOver, 0);
    // The request comes after 50 ms; the generous bound leaves room for a loaded machine and is
    // still well short of the 20 s timeout.
    QVERIFY(waited.elapsed() < 5000);
}

QTEST_GUILESS_MAIN(KissTest)
#include "test_kiss.moc"
