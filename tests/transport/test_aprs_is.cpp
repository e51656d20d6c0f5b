/*
 * Runs sendAprsIs() against servers on this machine and checks the bytes they received, what the
 * result reports and how long the call took. The exchange under test waits for a "#", sends the
 * login line, waits for another "#" and sends the frames, answering telnet commands on the way.
 * Most tests set one time limit within reach and the others far off, so that the elapsed time
 * shows what ended the call. A scripted or slow server's record is compared after its finish(),
 * when its thread has played its part.
 */
#include "aprs_is_server.h"
#include "login_text.h"
#include "scripted_server.h"
#include "slow_peer.h"
#include "transport/aprs_is.h"
#include "transport/channel_worker.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTest>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;

using namespace steps;

namespace {
// Silence bounds a wait in which nothing arrives, and overall bounds one that keeps receiving.
// Tests pass the limit they are about and override connect, send or close afterwards where those
// matter.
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

// Takes ints so that values above 127 can be listed without a narrowing error; the cast turns 255
// into the byte 0xFF.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int value : values)
        out.append(char(value));
    return out;
}

// Telnet command bytes. IAC opens a command, SB and SE enclose a longer one, and a data byte of
// 255 travels as IAC IAC.
constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, NOP = 241,
              SE = 240;

const QByteArray kGreeting = "# aprsc 2.1.10-gd72a17c\r\n";
const QByteArray kLogresp = "# logresp N0CALL-1 unverified, server T2TEST\r\n";
const QByteArray kLogin = expectedLogin("N0CALL-1", "");
// Frames carry their own line end: the tests expect these bytes on the wire unchanged, with
// nothing added.
const QByteArray kBeacon = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station\r\n";
// Generous: only a wait that does not end at all goes past it.
constexpr qint64 kHangBoundMs = 5000;
} // namespace

// QtTest finds the private slots by name: a slot ending in _data fills a table, and the slot
// without that ending runs once for each of its rows.
class AprsIsTest : public QObject {
    Q_OBJECT

private slots:
    void loginLine_data();
    void loginLine();
    void exchange_data();
    void exchange();
    void verifiedLoginOnly_data();
    void verifiedLoginOnly();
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
    void deliveryToASlowServer_data();
    void deliveryToASlowServer();
    void negotiationFloodAnsweredOnce();
    void interruptEndsWaitAndCloses_data();
    void interruptEndsWaitAndCloses();
    void quittingTheWorkerEndsAnExchangeAndCloses();
};

void AprsIsTest::loginLine_data()
{
    QTest::addColumn<QString>("callSign");
    QTest::addColumn<QString>("passcode");
    QTest::addColumn<QByteArray>("line");

    // The version is the build's; with it the line names the program to the server.
    const QByteArray vers = " vers Taviron " + QByteArray(kTavironVersion) + "\r\n";
    QTest::addRow("with passcode") << "N0CALL-1"
                                   << "12345"
                                   << "user N0CALL-1 pass 12345" + vers;
    // The expected line keeps both spaces, the one after "pass" and the one before "vers", so the
    // passcode's place remains visible.
    QTest::addRow("empty passcode") << "N0CALL-1"
                                    << ""
                                    << "user N0CALL-1 pass " + vers;
    // The call sign is neither trimmed nor put in upper case.
    QTest::addRow("texts unchanged") << " sp9abc "
                                     << "-1"
                                     << "user  sp9abc  pass -1" + vers;
    QTest::addRow("UTF-8") << "SP9ŁÓDŹ"
                           << "ą"
                           << "user SP9ŁÓDŹ pass ą" + vers;
}

void AprsIsTest::loginLine()
{
    QFETCH(QString, callSign);
    QFETCH(QString, passcode);
    QFETCH(QByteArray, line);
    // The leading :: is needed, because inside the class the plain name means this test slot.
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
    // These end in "\r" alone, and the expected wire joins them without a separator, so a line end
    // added or altered by the send would fail the row.
    const QList<QByteArray> objects{
        "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  *111111z5217.14N\\02056.32Er145.600MHz test\r",
        "N0CALL-1>APZTAV,WIDE1-1:;OBJ2     *111111z5218.00N/02057.00E-\r",
        "N0CALL-1>APZTAV,:;OBJ3     *111111z5219.00N/02058.00E-\r"};

    QTest::addRow("beacon, empty passcode")
        << usual << "" << QList<QByteArray>{kBeacon} << kLogin + kBeacon
        << QList<QByteArray>{kLogin} << kGreeting + kLogresp;
    QTest::addRow("objects, passcode")
        << usual << "12345" << objects << expectedLogin("N0CALL-1", "12345") + objects.join()
        << QList<QByteArray>{expectedLogin("N0CALL-1", "12345")} << kGreeting + kLogresp;
    QTest::addRow("no lines: login all the same")
        << usual << "" << QList<QByteArray>{} << kLogin << QList<QByteArray>{kLogin}
        << kGreeting + kLogresp;
    // An unescaped 255 would be read as the start of a telnet command.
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
    // Here the second "#" is in the same line as the first. The server sends nothing more, so a
    // client that dropped the rest of the read would sit out the silence limit and miss the 3 s in
    // which the frame is expected.
    QTest::addRow("second # later in the greeting's read")
        << QList<Step>{send("# one # two\r\n"), expect(kLogin + kBeacon, 3000)} << ""
        << QList<QByteArray>{kBeacon} << kLogin + kBeacon << QList<QByteArray>{}
        << QByteArray("# one # two\r\n");
    // WILL 3 is answered DO 3, DO 24 gets WILL 24, the request for option 24 gets "SYNAPSE", DO 1
    // gets WONT 1, and NOP gets nothing. These answers precede the login because the commands came
    // in the same read as the first "#". The later WILL 1 is answered DONT 1 before the frame. In
    // the received text the commands vanish, so "# log" and "resp" join up, and IAC IAC becomes a
    // single byte 255.
    QTest::addRow("telnet commands, answers written back")
        << QList<Step>{send("# gr" + bytes({IAC, WILL, 3}) + "eet" + bytes({IAC, IAC}) + "\r\n" +
                            bytes({IAC, DO, 24, IAC, SB, 24, 1, IAC, SE, IAC, DO, 1, IAC, NOP})),
                       expect(kLogin), send("# log" + bytes({IAC, WILL, 1}) + "resp\r\n")}
        << "" << QList<QByteArray>{kBeacon}
        << bytes({IAC, DO, 3, IAC, WILL, 24, IAC, SB, 24, 0}) + "SYNAPSE" +
               bytes({IAC, SE, IAC, WONT, 1}) + kLogin + bytes({IAC, DONT, 1}) + kBeacon
        << QList<QByteArray>{} << "# greet" + bytes({255}) + "\r\n# logresp\r\n";
    // The commands arrive broken up, so the reader has to remember between reads how far into a
    // command it is. The doubled IAC must still come out as one byte 255, and the request for
    // option 24 must still be answered once and whole.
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
    // The silence limit of 10 s is longer than the 3 s some scripts allow for the login and frame,
    // so a wait that misses its "#" shows up as a server failure.
    const AprsIsResult result =
        sendAprsIs(target(server.portText(), passcode), lines, interrupt, shortened(10'000));
    QVERIFY(server.finish());

    QCOMPARE(server.failures.join(" | "), QString());
    // Compares the whole stream, so a repeated answer or a stray byte fails as surely as a missing
    // one.
    QCOMPARE(server.received, wire);
    QCOMPARE(server.marks, marks);
    QVERIFY(server.clientClosed);
    QCOMPARE(result.receivedText, receivedText);
    QCOMPARE(result.error, QString());
    QVERIFY(!result.interrupted);
}

void AprsIsTest::verifiedLoginOnly_data()
{
    QTest::addColumn<QByteArray>("logresp");
    QTest::addColumn<bool>("delivered");
    QTest::addRow("verified") << QByteArray(AprsIsServer::kLogresp) << true;
    // "unverified" contains "verified", so a plain search for the shorter word would wrongly let
    // the frame out.
    QTest::addRow("unverified") << QByteArray("# logresp N0CALL-1 unverified, server TEST\r\n")
                                << false;
    QTest::addRow("no verdict") << QByteArray("# server TEST\r\n") << false;
}

// The last argument of sendAprsIs() makes it hold the frames back unless the server confirms the
// login. When it does, login and frame arrive. Otherwise the server sees the login alone, and the
// result carries an error although the connection was made.
void AprsIsTest::verifiedLoginOnly()
{
    QFETCH(QByteArray, logresp);
    QFETCH(bool, delivered);
    AprsIsServer server(logresp);
    Interrupt interrupt;
    const AprsIsResult result = sendAprsIs(target(server.portText(), "13023"), {kBeacon}, interrupt,
                                           shortened(10'000), true);
    QTRY_COMPARE(server.connections().size(), 1);
    const QByteArray login = expectedLogin("N0CALL-1", "13023");
    QCOMPARE(server.connections().first(), delivered ? login + kBeacon : login);
    // A frame held back must be reported: the error is empty exactly when the frame was delivered.
    QCOMPARE(result.error.isEmpty(), delivered);
    QVERIFY(result.connected);
    QVERIFY(result.receivedText.contains(logresp));
}

// Where the name gives ::1 first, the call succeeds only by going on to the next address after the
// refusal.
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

    // The system picks a free port and the block's end closes the listener again, which leaves a
    // valid number where nobody answers.
    quint16 closedPort = 0;
    {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        closedPort = server.serverPort();
    }
    const QString closed = QString::number(closedPort);
    // The program's message is Polish for "is not a port number".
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
    // One past 65535, the largest value a 16-bit port can hold. Cut to 16 bits it would become 0.
    QTest::addRow("port 65536") << "127.0.0.1"
                                << "65536" << notAPort;
    // Without the sign this is the closed port from above, so a lenient parser would report a
    // refused connection and fail the row. The row with spaces works the same way.
    QTest::addRow("port with a sign") << "127.0.0.1"
                                      << "+" + closed << notAPort;
    QTest::addRow("port with spaces") << "127.0.0.1"
                                      << " " + closed + " " << notAPort;
    // Hexadecimal for 80, which must be turned down and not converted.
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
    // For bad ports the whole message is compared, with the text quoted just as it was given, sign
    // and spaces included.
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

    // An interruptAfterMs of -1 means that no interrupt is requested, so only the connect limit of
    // 300 ms can end the call. The expected error says that waiting for the connection took too
    // long.
    QTest::addRow("connect limit")
        << 300 << -1 << "przekroczono czas oczekiwania na połączenie" << false;
    // The connect limit of 60 s is far out of reach, so the interrupt after 300 ms has to end the
    // call, and an interrupt is not reported as an error.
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
    // With silence at 60 s, a call that ends within the 2 s checked below was ended by the connect
    // limit or the interrupt.
    AprsIsTimeouts timeouts = shortened(60'000);
    timeouts.connect = std::chrono::milliseconds(connectMs);
    QElapsedTimer elapsed;
    elapsed.start();
    const AprsIsResult result =
        sendAprsIs(target(listener.portText()), {kBeacon}, interrupt, timeouts);
    const qint64 took = elapsed.elapsed();
    // Joined before the first check: a failing QVERIFY returns from the function, and destroying a
    // thread that is still joinable ends the program.
    quitting.join();
    QVERIFY2(took < 2000, qPrintable(QString::number(took)));
    QCOMPARE(result.error, error);
    QCOMPARE(result.interrupted, interrupted);
    QVERIFY(result.receivedText.isEmpty());
}

// The text holds no "#", so both waits run out their 200 ms of silence. The login and the frame
// are sent all the same, and this counts as success.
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
    // The limits are 2 s of silence and 300 ms overall, while the flood would go on for 20 s. If
    // only silence were checked, the call would outlast the bound of 5 s.
    const AprsIsResult result =
        sendAprsIs(target(server.portText()), {kBeacon}, interrupt, shortened(2000, 300));
    QVERIFY(elapsed.elapsed() < kHangBoundMs);
    QVERIFY(server.finish());
    QCOMPARE(server.received, kLogin + kBeacon);
    QVERIFY(server.clientClosed);
    QVERIFY(!result.receivedText.isEmpty());
    // How much arrives depends on timing, so the text is compared with as many "x" as were
    // received.
    QCOMPARE(result.receivedText, QByteArray(result.receivedText.size(), 'x'));
}

void AprsIsTest::serverClosingAfterGreeting()
{
    ScriptedServer server({send(kGreeting), closeConnection()});
    Interrupt interrupt;
    QElapsedTimer elapsed;
    elapsed.start();
    // The silence limit of 20 s lies beyond the 5 s bound, so only noticing the closed connection
    // can end the second wait in time.
    const AprsIsResult result =
        sendAprsIs(target(server.portText()), {kBeacon}, interrupt, shortened(20'000));
    QVERIFY(elapsed.elapsed() < kHangBoundMs);
    QVERIFY(server.finish());
    QCOMPARE(result.receivedText, kGreeting);
    // Connected, but the frame never got out: that is said, not hidden.
    QVERIFY(result.connected);
    // Polish for "the server closed the connection".
    QCOMPARE(result.error, QStringLiteral("serwer zamknął połączenie"));
    QVERIFY(!result.interrupted);
}

void AprsIsTest::receivedTextCapped()
{
    // The "#" that ends the second wait lies far past what is kept, and still counts:
    // the frame must come at once, not after the silence limit.
    const QByteArray filler = QByteArray(100 * 1024, 'a') + "\r\n";
    // The server expects the frame within 3 s while the silence limit is 20 s, so a "#" overlooked
    // behind the filler shows up as a server failure.
    ScriptedServer server(
        {send(kGreeting + filler), expect(kLogin), send(filler + kLogresp), expect(kBeacon, 3000)});
    Interrupt interrupt;
    const AprsIsResult result =
        sendAprsIs(target(server.portText()), {kBeacon}, interrupt, shortened(20'000));
    QVERIFY(server.finish());
    QCOMPARE(server.failures.join(" | "), QString());
    QCOMPARE(server.received, kLogin + kBeacon);
    QCOMPARE(result.receivedText.size(), kMaxReceivedText);
    // The greeting has 25 bytes and the filler 102402. What is kept must be the beginning of those
    // 102427 bytes, not the latest text.
    QCOMPARE(result.receivedText, (kGreeting + filler).left(kMaxReceivedText));
}

void AprsIsTest::stalledServerDoesNotHoldTheSend()
{
    // A server that reads nothing: once the system's buffers are full the frames cannot be
    // handed over, and the send gives up at its limit instead of waiting for ever. The stall
    // outlasts any send limit that works; it ends once the client has closed its socket.
    ScriptedServer server({send(kGreeting + kLogresp), stall(8000)});
    // 16 MiB in one frame, meant to exceed what the system's buffers take while the server does
    // not read.
    const QList<QByteArray> lines{QByteArray(16 * 1024 * 1024, 'z') + "\r\n"};
    Interrupt interrupt;
    AprsIsTimeouts timeouts = shortened(20'000);
    timeouts.send = 300ms;
    QElapsedTimer elapsed;
    elapsed.start();
    const AprsIsResult result = sendAprsIs(target(server.portText()), lines, interrupt, timeouts);
    QVERIFY(elapsed.elapsed() < kHangBoundMs);
    // sendAprsIs() returns only after closing its socket; what it left queued is read now.
    server.clientHasLeft();
    QVERIFY(server.finish());
    QVERIFY(server.clientClosed);
    QVERIFY(server.received.startsWith(kLogin));
    // Part of the frame must be missing. Had all of it arrived, the buffers would have taken
    // everything and the send limit would not have been tested.
    QVERIFY(server.received.size() < kLogin.size() + lines.first().size());
    QCOMPARE(result.receivedText, kGreeting + kLogresp);
}

void AprsIsTest::deliveryToASlowServer_data()
{
    QTest::addColumn<int>("stallMs"); // negative: the server reads nothing while we are there
    QTest::addColumn<int>("lineBytes");
    QTest::addColumn<QString>("error");

    // The frames sit in the system's buffers behind a small window while the server keeps
    // talking; a close that resets the connection would drop them.
    QTest::addRow("reads late: everything arrives") << 300 << 1024 * 1024 << QString();
    // Small enough for the system to take all of it at once: handed over is not arrived.
    QTest::addRow("never reads: not reported sent")
        << -1 << 12 * 1024 << QStringLiteral("serwer nie odebrał danych w ciągu 0.5 s");
}

void AprsIsTest::deliveryToASlowServer()
{
    QFETCH(int, stallMs);
    QFETCH(int, lineBytes);
    QFETCH(QString, error);

    // The fields are greeting, chatter, chatterMs and stallMs: a keepalive line every 2 ms, and no
    // reading for stallMs, or until readNow() if that is negative.
    SlowPeer server({kGreeting + kLogresp, "# keepalive\r\n", 2, stallMs});
    const QList<QByteArray> lines{QByteArray(lineBytes, 'o') + "\r\n"};
    Interrupt interrupt;
    AprsIsTimeouts timeouts = shortened(20'000);
    // The 500 ms reappear as "0.5 s" in the expected error, so the two must be changed together.
    // The late reader starts after 300 ms, well within its 5 s.
    timeouts.send = stallMs < 0 ? 500ms : 5s;
    const AprsIsResult result = sendAprsIs(target(server.portText()), lines, interrupt, timeouts);
    // Has to come before finish(): a peer with a negative stallMs reads nothing until it is told
    // to. It comes after the send, so the client has given up by then.
    server.readNow();
    const QByteArray received = server.finish();
    QCOMPARE(result.error, error);
    QVERIFY(result.connected);
    QVERIFY(!result.interrupted);
    // Bytes the system still held when the send gave up may arrive after all, later.
    if (error.isEmpty())
        QCOMPARE(received, kLogin + lines.first());
    else
        QVERIFY(received.startsWith(kLogin));
}

void AprsIsTest::negotiationFloodAnsweredOnce()
{
    // A server that asks for the same options again and again and never reads: each is
    // answered once, whatever comes after, and the exchange still ends at its bounds, with
    // the login and the frame after the answers.
    const QByteArray flood =
        bytes({IAC, DO, 1, IAC, DONT, 1, IAC, WILL, 3, IAC, WONT, 3, IAC, SB, 24, 1, IAC, SE}) +
        "flood ";
    // No greeting, the flood written as fast as the client takes it, and no reading until
    // readNow().
    SlowPeer server({{}, flood, 0, -1});
    Interrupt interrupt;
    // The flood keeps silence from running out, so the overall limit of 300 ms ends the waiting.
    // The close limit is shortened because this peer does not read while the client is leaving.
    AprsIsTimeouts timeouts = shortened(20'000, 300);
    timeouts.close = 200ms;
    QElapsedTimer elapsed;
    elapsed.start();
    const AprsIsResult result =
        sendAprsIs(target(server.portText()), {kBeacon}, interrupt, timeouts);
    QVERIFY(elapsed.elapsed() < kHangBoundMs);
    server.readNow();
    const QByteArray received = server.finish();
    QCOMPARE(result.error, QString());
    QVERIFY(result.receivedText.startsWith("flood flood "));
    // DO 1 gets WONT 1, WILL 3 gets DO 3, and the request for option 24 gets "SYNAPSE", each once
    // however often it was repeated. DONT 1 and WONT 3 get no answer.
    QCOMPARE(received, bytes({IAC, WONT, 1, IAC, DO, 3, IAC, SB, 24, 0}) + "SYNAPSE" +
                           bytes({IAC, SE}) + kLogin + kBeacon);
}

void AprsIsTest::interruptEndsWaitAndCloses_data()
{
    QTest::addColumn<QList<Step>>("script");
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QByteArray>("receivedText");

    // With no steps the server stays silent, so the interrupt falls in the wait before the login
    // and nothing may be on the wire. In the next row the greeting lets the login out, and the
    // frame must be held back.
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
    // Joined before the checks, as one that fails would leave the function with the thread still
    // joinable.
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
    // Declared outside the worker's block because the jobs write to them from its thread. The
    // result is a plain object, so it is read only after the block has ended the worker.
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
        // Once the login has arrived the job is past its first wait, so quit() meets an exchange
        // under way and not one that has yet to start.
        QTRY_COMPARE_WITH_TIMEOUT(server.receivedSoFar(), kLogin, 5000);

        QElapsedTimer elapsed;
        elapsed.start();
        worker.quit();
        // The job's own silence limit is 60 s, so quit() can return within a second only by
        // interrupting it.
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

// Runs the tests with a QCoreApplication, without a display. The .moc include after it is needed
// because a class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(AprsIsTest)
#include "test_aprs_is.moc"
