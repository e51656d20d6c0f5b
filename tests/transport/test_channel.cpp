/*
 * Builds channels from connection settings, sends frames through them and checks both the returned
 * ChannelResult and the bytes that reached the other end. QtTest first calls the slot ending in
 * _data to fill a table, then calls the slot of the same name once per row, which reads the row
 * with QFETCH. The other end is local: a TCP server in the test, a pseudo-terminal, or a loopback
 * port where nobody listens. Rows share only constants, because each send makes its own peer,
 * Interrupt and seams.
 */
#include "login_text.h"
#include "pty_pair.h"
#include "recording_server.h"
#include "scripted_server.h"
#include "transport/ax25.h"
#include "transport/channel.h"
#include "transport/kiss.h"

#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

// Table columns travel through QVariant, so addColumn and QFETCH need these types registered. The
// macro has to stand outside any namespace and before the first use of the type.
Q_DECLARE_METATYPE(ChannelResult::Outcome)
Q_DECLARE_METATYPE(Channel::Kind)
Q_DECLARE_METATYPE(Frame)
Q_DECLARE_METATYPE(LoginVerdict)

namespace {

const Frame kFrame{"N0CALL-1", "APZTAV", "WIDE2-1", "!5215.01N/02055.60E-Home"};
// The text form of kFrame, written out so that a mistake in the formatter cannot hide in the
// expected value. Change the two together.
const QByteArray kLine = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home";

// The defaults are the same call sign and passcode that the expected login texts are built from,
// so a test that overrides one must change its expected login too.
Channel server(const QString &port, const QString &callSign = "N0CALL-1",
               const QString &passcode = "12345")
{
    ConnectionSettings settings;
    settings.connoption = "APRSIS";
    settings.ipoption = "127.0.0.1";
    settings.portoption = port;
    settings.passcode = passcode;
    return Channel::fromSettings(settings, callSign);
}

// The name goes in as the whole connoption, so it must not be one of the spellings that select
// another kind, such as "KISS ttyS0".
Channel serialPort(const QString &name, const QString &speed = "9600")
{
    ConnectionSettings settings;
    settings.connoption = name;
    settings.pspeed = speed;
    return Channel::fromSettings(settings, "N0CALL-1");
}

// Without these seams a send under the objects or scheduler rules would really wait 10 seconds
// before each line, and a failing server test would hang for the full default time limits.
ChannelSeams quickSeams()
{
    ChannelSeams seams;
    seams.aprsIs.silence = 2s;
    seams.aprsIs.connect = 2s;
    seams.aprsIs.send = 1s;
    // Returns at once, and true lets the send go on to the next line. The Interrupt is ignored
    // here, so these seams cannot be used to test stopping during a pause.
    seams.pause = [](const Interrupt &, std::chrono::milliseconds) {
        return true;
    };
    return seams;
}

// listen() without a port number lets the system pick a free one. The number is read while the
// probe still listens; the probe then closes on return, so a later connection to that port is
// refused.
QString closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QString::number(probe.serverPort());
}

} // namespace

// QtTest finds tests through the private slots, so a new test must be declared here as well as
// defined. A slot ending in _data is not run as a test itself; it only supplies rows to its
// partner.
class ChannelTest : public QObject {
    Q_OBJECT

private slots:
    void selection_data();
    void selection();
    void rulesOfTheCallers();
    void serverOutcomes_data();
    void serverOutcomes();
    void serialOutcomes_data();
    void serialOutcomes();
    void names_data();
    void names();
    void initialTextsAreRefusedBeforeOpening_data();
    void initialTextsAreRefusedBeforeOpening();
    void otherFramesOfTheSendGoOut_data();
    void otherFramesOfTheSendGoOut();
    void controlsGoOutAsSpaces_data();
    void controlsGoOutAsSpaces();
    void serverVerdictIsInTheResult_data();
    void serverVerdictIsInTheResult();
    void loginFieldsArePrintableAscii_data();
    void loginFieldsArePrintableAscii();
};

// Matching is exact: another letter case or a blank in front turns a server name into a serial
// port name. Only "?" and the empty text count as nothing chosen, though both still give the kind
// Serial.
void ChannelTest::selection_data()
{
    QTest::addColumn<QString>("connoption");
    QTest::addColumn<Channel::Kind>("kind");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("port");    // the serial port opened
    QTest::addColumn<QString>("address"); // the modem's KISS TCP port
    using K = Channel::Kind;
    // For the server kinds the port field simply keeps the connoption text, although no serial
    // port is opened.
    QTest::addRow("APRSIS") << "APRSIS" << K::AprsIs << true << "APRSIS"
                            << "";
    QTest::addRow("lower case") << "aprsis" << K::Serial << true << "aprsis"
                                << "";
    QTest::addRow("APRS-IS HTTP") << "APRS-IS HTTP" << K::AprsIsHttp << true << "APRS-IS HTTP"
                                  << "";
    QTest::addRow("HTTP in lower case") << "aprs-is http" << K::Serial << true << "aprs-is http"
                                        << "";
    // The blank stays in the port name; the text is not trimmed before it is compared.
    QTest::addRow("blank before") << " APRSIS" << K::Serial << true << " APRSIS"
                                  << "";
    QTest::addRow("port") << "ttyUSB0" << K::Serial << true << "ttyUSB0"
                          << "";
    QTest::addRow("placeholder") << "?" << K::Serial << false << "?"
                                 << "";
    QTest::addRow("empty") << "" << K::Serial << false << ""
                           << "";
    // The KISS kinds split the text: KISS-TCP leaves port empty and fills address, while KISS on a
    // serial line fills port and leaves address empty.
    QTest::addRow("KISS modem") << "KISS-TCP 127.0.0.1:8001" << K::KissTcp << true << ""
                                << "127.0.0.1:8001";
    // Blanks on both sides of the address are dropped: two after the word and one at the end leave
    // "localhost:8001".
    QTest::addRow("KISS modem, blanks around")
        << "KISS-TCP  localhost:8001 " << K::KissTcp << true << ""
        << "localhost:8001";
    QTest::addRow("KISS TNC") << "KISS /dev/ttyUSB0" << K::KissSerial << true << "/dev/ttyUSB0"
                              << "";
    QTest::addRow("KISS TNC by name") << "KISS  ttyS0 " << K::KissSerial << true << "ttyS0"
                                      << "";
    // Only the exact words name a KISS channel; anything else is a port name as before.
    QTest::addRow("KISS-TCP alone") << "KISS-TCP" << K::Serial << true << "KISS-TCP"
                                    << "";
    QTest::addRow("kiss lower case") << "kiss ttyS0" << K::Serial << true << "kiss ttyS0"
                                     << "";
    QTest::addRow("KISS without a blank") << "KISSttyS0" << K::Serial << true << "KISSttyS0"
                                          << "";
}

void ChannelTest::selection()
{
    QFETCH(QString, connoption);
    QFETCH(Channel::Kind, kind);
    QFETCH(bool, chosen);
    QFETCH(QString, port);
    QFETCH(QString, address);
    ConnectionSettings settings;
    settings.connoption = connoption;
    settings.pspeed = "9600";
    const Channel channel = Channel::fromSettings(settings, "N0CALL");
    QCOMPARE(channel.kind, kind);
    // isChosen() judges the raw setting, not the built channel, because the kind alone cannot tell
    // "?" from a real port.
    QCOMPARE(Channel::isChosen(connoption), chosen);
    QCOMPARE(channel.port, port);
    QCOMPARE(channel.address, address);
    // The speed is carried over for every kind, including those that never open a serial port.
    QCOMPARE(channel.speed, QString("9600"));
    QCOMPARE(channel.usesSerialPort(),
             kind == Channel::Kind::Serial || kind == Channel::Kind::KissSerial);
}

// Pins the three sets of sending rules, since the other tests take them as given when they build
// the expected bytes.
void ChannelTest::rulesOfTheCallers()
{
    const SendRules beacon = SendRules::beacon();
    QCOMPARE(beacon.aprsIsLineEnd, QByteArray("\r\n"));
    // Line feed comes first here, the reverse of the order used towards the server. The text modem
    // row of otherFramesOfTheSendGoOut expects the same two bytes on the wire.
    QCOMPARE(beacon.serialLineEnd, QByteArray("\n\r"));
    QCOMPARE(beacon.stopBits, StopBits::One);
    QCOMPARE(beacon.pauseBeforeEachLine, 0ms);
    QVERIFY(beacon.trimSpeed);
    const SendRules objects = SendRules::objects();
    QCOMPARE(objects.aprsIsLineEnd, QByteArray("\r"));
    QCOMPARE(objects.serialLineEnd, QByteArray("\r"));
    QCOMPARE(objects.stopBits, StopBits::OneAndHalf);
    QCOMPARE(objects.pauseBeforeEachLine, 10'000ms);
    QVERIFY(!objects.trimSpeed);
    const SendRules scheduler = SendRules::scheduler();
    QCOMPARE(scheduler.aprsIsLineEnd, QByteArray("\r\n"));
    QCOMPARE(scheduler.serialLineEnd, QByteArray("\r"));
    QCOMPARE(scheduler.stopBits, StopBits::OneAndHalf);
    QCOMPARE(scheduler.pauseBeforeEachLine, 10'000ms);
    QVERIFY(!scheduler.trimSpeed);
}

// A script lists what the server sends and expects, in order. The error column holds only the
// start of the message, because the port number that follows differs from run to run.
void ChannelTest::serverOutcomes_data()
{
    using namespace steps;
    QTest::addColumn<QList<Step>>("script"); // empty: nobody listens
    QTest::addColumn<QString>("callSign");
    QTest::addColumn<ChannelResult::Outcome>("outcome");
    QTest::addColumn<int>("handedOver");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QByteArray>("received"); // what the server must have received
    const QByteArray login = expectedLogin("N0CALL-1", "12345");
    using O = ChannelResult::Outcome;
    // The test sends kFrame twice, so the server must see the login once and then the line twice,
    // and two lines count as handed over.
    QTest::addRow("sent") << QList<Step>{send("# hi\r\n"), expect(login), send("# ok\r\n"),
                                         expect(kLine + "\r\n" + kLine + "\r\n")}
                          << "N0CALL-1" << O::Sent << 2 << ""
                          << login + kLine + "\r\n" + kLine + "\r\n";
    QTest::addRow("refused") << QList<Step>() << "N0CALL-1" << O::ConnectFailed << 0
                             << "Nie można połączyć się z serwerem 127.0.0.1:" << QByteArray();
    // The connection succeeds but the server hangs up before the login is answered. That is
    // NotDelivered, distinct from ConnectFailed, and no line counts as handed over.
    QTest::addRow("closed after the greeting")
        << QList<Step>{send("# hi\r\n"), closeConnection()} << "N0CALL-1" << O::NotDelivered << 0
        << "Serwer 127.0.0.1:" << QByteArray();
    // Nobody listens in this row either, so Refused instead of ConnectFailed shows that the call
    // sign is checked before connecting.
    QTest::addRow("blank in the callsign") << QList<Step>() << "N0CALL-1 FILTER" << O::Refused << 0
                                           << "Nie połączono z serwerem 127.0.0.1:" << QByteArray();
}

void ChannelTest::serverOutcomes()
{
    QFETCH(QList<Step>, script);
    QFETCH(QString, callSign);
    QFETCH(ChannelResult::Outcome, outcome);
    QFETCH(int, handedOver);
    QFETCH(QString, error);
    QFETCH(QByteArray, received);
    // Stays null for an empty script; the channel then points at a closed port.
    std::unique_ptr<ScriptedServer> peer;
    if (!script.isEmpty())
        peer = std::make_unique<ScriptedServer>(script);
    const Channel channel = server(peer ? peer->portText() : closedPort(), callSign);
    Interrupt interrupt;
    const ChannelResult result =
        sendFrames({channel, {kFrame, kFrame}, SendRules::scheduler()}, interrupt, quickSeams());
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.ok(), outcome == ChannelResult::Outcome::Sent);
    QCOMPARE(result.linesHandedOver, handedOver);
    // An empty expected text demands an empty error; without this branch startsWith("") would
    // accept any message.
    QVERIFY2(error.isEmpty() ? result.error.isEmpty() : result.error.startsWith(error),
             qPrintable(result.error));
    if (peer) {
        QVERIFY(peer->finish());
        // The received bytes are compared only after a complete send, so the column has no effect
        // in the other rows.
        if (outcome == ChannelResult::Outcome::Sent)
            QCOMPARE(peer->received, received);
    }
}

void ChannelTest::serialOutcomes_data()
{
    QTest::addColumn<bool>("realPort");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<ChannelResult::Outcome>("outcome");
    QTest::addColumn<int>("handedOver");
    QTest::addColumn<QString>("error");
    using O = ChannelResult::Outcome;
    QTest::addRow("sent") << true << "9600" << O::Sent << 2 << "";
    QTest::addRow("missing port") << false << "9600" << O::OpenFailed << 0
                                  << "Nie można otworzyć portu \"ttyNOSUCHPORT\"";
    // The port is real here, so the failure can only come from the speed text.
    QTest::addRow("speed not a number")
        << true << "fast" << O::InvalidSpeed << 0 << "Prędkość portu \"fast\"";
}

void ChannelTest::serialOutcomes()
{
    QFETCH(bool, realPort);
    QFETCH(QString, speed);
    QFETCH(ChannelResult::Outcome, outcome);
    QFETCH(int, handedOver);
    QFETCH(QString, error);
    PtyPair pty;
    QVERIFY(pty.isValid());
    const Channel channel =
        serialPort(realPort ? pty.slavePath() : QStringLiteral("ttyNOSUCHPORT"), speed);
    Frame broken = kFrame;
    // A line break inside the text must not start a second line on the air, where it would pass as
    // a frame of its own.
    broken.information += "\r\nN0CALL-1>APZTAV:forged";
    Interrupt interrupt;
    const ChannelResult result =
        sendFrames({channel, {kFrame, broken}, SendRules::objects()}, interrupt, quickSeams());
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.linesHandedOver, handedOver);
    QVERIFY2(error.isEmpty() ? result.error.isEmpty() : result.error.startsWith(error),
             qPrintable(result.error));
    // CR and LF each become one space, so the forged part stays in the second line after two
    // blanks. Two frames give two lines, each closed by the "\r" of the objects rules. A failed
    // send must leave the wire empty.
    const QByteArray wire = outcome == ChannelResult::Outcome::Sent
                                ? kLine + "\r" + kLine + "  N0CALL-1>APZTAV:forged\r"
                                : QByteArray();
    QCOMPARE(pty.read(wire.size(), 200ms), wire);
    // The port must be released after a failure as well as after a success, or the next send could
    // not open it.
    QVERIFY(serialPortIsFree(pty.slavePath()));
}

// Each listed character must become exactly one space, whatever its length in UTF-8: U+3000 takes
// three bytes, yet "a", U+3000, "b" gives "a b". The replacement therefore works on characters,
// not bytes.
void ChannelTest::controlsGoOutAsSpaces_data()
{
    QTest::addColumn<QString>("comment");
    QTest::addColumn<QByteArray>("information");

    const auto with = [](char16_t c) {
        // The character is added as a QChar, so U+0000 stays inside the string and does not end
        // it.
        return QStringLiteral("-a") + QChar(c) + QStringLiteral("b");
    };
    for (const char16_t c : {u'\0', u'\x1b', u'\x7f', u'\x01', u'\t', u'\r', u'\n', u'\x85',
                             u'\x9b', u'\u2028', u'\u2029', u'\u00a0', u'\u3000'})
        QTest::addRow("U+%04X", unsigned(c)) << with(c) << QByteArray("!5215.01N/02055.60E-a b");
    // Letters outside ASCII are kept in the frame text, unlike in the login fields.
    QTest::addRow("letters and signs kept")
        << "-Łódź ~ {x}" << QByteArray("!5215.01N/02055.60E-Łódź ~ {x}");
}

void ChannelTest::controlsGoOutAsSpaces()
{
    QFETCH(QString, comment);
    QFETCH(QByteArray, information);
    const Frame frame{"N0CALL-1", "APZTAV", "WIDE2-1", "!5215.01N/02055.60E" + comment.toUtf8()};
    // The expected line is assembled by hand and checked twice: straight from lineText() and then
    // as received by a server.
    const QByteArray line = "N0CALL-1>APZTAV,WIDE2-1:" + information;
    QCOMPARE(lineText(frame), line);

    // On the wire of a server, as on every channel that takes the frame's text.
    using namespace steps;
    const QByteArray login = loginLine("N0CALL-1", "12345");
    ScriptedServer peer({send("# hi\r\n"), expect(login), send("# ok\r\n"), expect(line + "\r\n")});
    Interrupt interrupt;
    const ChannelResult result = sendFrames({server(peer.portText()), {frame}, SendRules::beacon()},
                                            interrupt, quickSeams());
    QVERIFY2(result.ok(), qPrintable(result.error));
    QVERIFY(peer.finish());
    QCOMPARE(peer.received, login + line + "\r\n");
}

void ChannelTest::serverVerdictIsInTheResult_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<LoginVerdict>("verdict");
    QTest::newRow("verified") << QByteArray("# logresp N0CALL-1 verified, server T2\r\n")
                              << LoginVerdict::Verified;
    // "unverified" contains "verified", so this row fails if the answer is merely searched for the
    // shorter word.
    QTest::newRow("unverified") << QByteArray("# logresp N0CALL-1 unverified, server T2\r\n")
                                << LoginVerdict::Unverified;
    // An answer without a logresp gives no verdict, and the frame is still sent.
    QTest::newRow("none") << QByteArray("# ok\r\n") << LoginVerdict::None;
}

void ChannelTest::serverVerdictIsInTheResult()
{
    QFETCH(QByteArray, answer);
    QFETCH(LoginVerdict, verdict);
    const Frame frame{"N0CALL-1", "APZTAV", "WIDE2-1", "!5215.01N/02055.60E-"};
    using namespace steps;
    const QByteArray login = loginLine("N0CALL-1", "12345");
    ScriptedServer peer(
        {send("# hi\r\n"), expect(login), send(answer), expect(lineText(frame) + "\r\n")});
    Interrupt interrupt;
    const ChannelResult result = sendFrames({server(peer.portText()), {frame}, SendRules::beacon()},
                                            interrupt, quickSeams());
    // The send must succeed in all rows: an unverified or missing verdict is reported in the
    // result but does not stop the frame.
    QVERIFY2(result.ok(), qPrintable(result.error));
    QVERIFY(peer.finish());
    QCOMPARE(result.loginVerdict, verdict);
}

// An empty problem means the pair is accepted. Otherwise the text tells which field is at fault,
// so each bad row spoils just one of the two.
void ChannelTest::loginFieldsArePrintableAscii_data()
{
    QTest::addColumn<QString>("callSign");
    QTest::addColumn<QString>("passcode");
    QTest::addColumn<QString>("problem");

    const QString call = QStringLiteral("znak stacji zawiera spację, znak sterujący lub znak "
                                        "spoza ASCII");
    const QString pass =
        QStringLiteral("hasło zawiera spację, znak sterujący lub znak spoza ASCII");
    QTest::addRow("plain") << "N0CALL-1"
                           << "12345" << QString();
    // An empty passcode and "-1" are both accepted; the check is about characters, not about
    // whether the passcode is right.
    QTest::addRow("empty passcode") << "N0CALL-1" << QString() << QString();
    QTest::addRow("signs") << "N0CALL-1"
                           << "-1" << QString();
    // Each of these shows nothing, or shows as another letter, in the field.
    for (const char16_t c : {u'\u200b', u'\u200f', u'\ufeff', u'\u00ad', u'\u202e'}) {
        QTest::addRow("U+%04X in the callsign", unsigned(c))
            << QStringLiteral("N0CALL") + QChar(c) + QStringLiteral("-1") << "12345" << call;
        QTest::addRow("U+%04X in the passcode", unsigned(c))
            << "N0CALL-1" << QStringLiteral("123") + QChar(c) + QStringLiteral("45") << pass;
    }
    QTest::addRow("letter outside ASCII") << "SP9ŁÓD"
                                          << "12345" << call;
    // The login is one line of words separated by blanks, so the part after the blank would reach
    // the server as a filter command.
    QTest::addRow("blank") << "N0CALL-1"
                           << "-1 filter r/0/0/1" << pass;
    QTest::addRow("tab") << "N0CALL\t1"
                         << "12345" << call;
    // DEL is within ASCII but not printable, so testing for codes below 128 would not be enough.
    QTest::addRow("DEL") << "N0CALL-1"
                         << "1\x7f" << pass;
}

void ChannelTest::loginFieldsArePrintableAscii()
{
    QFETCH(QString, callSign);
    QFETCH(QString, passcode);
    QFETCH(QString, problem);
    QCOMPARE(loginFieldProblem(callSign, passcode), problem);
    // Accepted fields end here; only the refused ones go on to a send.
    if (problem.isEmpty())
        return;
    // Refused before a connection is even tried.
    Interrupt interrupt;
    // The port is closed, so an attempt to connect would show up as ConnectFailed instead of
    // Refused.
    const ChannelResult result =
        sendFrames({server(closedPort(), callSign, passcode), {kFrame}, SendRules::beacon()},
                   interrupt, quickSeams());
    QCOMPARE(result.outcome, ChannelResult::Outcome::Refused);
    QVERIFY2(result.error.endsWith(problem), qPrintable(result.error));
}

// Supplies main() with a QCoreApplication, so no display is needed. The moc include at the end of
// the file is required because a class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(ChannelTest)
void ChannelTest::names_data()
{
    QTest::addColumn<QString>("connoption");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addRow("APRS-IS") << "APRSIS"
                             << "APRS-IS"
                             << "APRS-IS rotate.aprs2.net:14580";
    QTest::addRow("KISS modem") << "KISS-TCP 127.0.0.1:8001"
                                << "KISS-TCP"
                                << "KISS-TCP 127.0.0.1:8001";
    QTest::addRow("KISS TNC") << "KISS ttyUSB0"
                              << "KISS"
                              << "KISS ttyUSB0";
    QTest::addRow("KISS TNC by path") << "KISS /dev/serial/by-id/usb-FTDI-if00"
                                      << "KISS"
                                      << "KISS /dev/serial/by-id/usb-FTDI-if00";
    QTest::addRow("text modem") << "ttyUSB0"
                                << "COM"
                                << "COM ttyUSB0";
}

// The server address is set in all rows, but only the APRS-IS row may show it; the other names
// come from connoption alone.
void ChannelTest::names()
{
    QFETCH(QString, connoption);
    QFETCH(QString, kind);
    QFETCH(QString, name);
    ConnectionSettings settings;
    settings.connoption = connoption;
    settings.ipoption = "rotate.aprs2.net";
    settings.portoption = "14580";
    const Channel channel = Channel::fromSettings(settings, "N0CALL");
    QCOMPARE(channel.kindName(), kind);
    QCOMPARE(channel.name(), name);
}

namespace {

// The channel of `connoption` with {server} and {pty} filled in.
Channel channelFor(QString connoption, const QString &callSign, const QString &serverPort,
                   const QString &pty)
{
    // The port goes into portoption as well as the placeholder, so "APRSIS", which has no
    // placeholder, leads to the same listener as the KISS modem text.
    ConnectionSettings settings;
    settings.connoption = connoption.replace("{server}", serverPort).replace("{pty}", pty);
    settings.ipoption = "127.0.0.1";
    settings.portoption = serverPort;
    settings.passcode = "13023";
    settings.pspeed = "9600";
    return Channel::fromSettings(settings, callSign);
}

// The object name fills exactly nine characters: "TESTREP" and two blanks. Names put in its place
// must be padded the same way, or the time and position after it shift.
const Frame kObject{"N0CALL-1", "APZTAV", "WIDE1-1",
                    ";TESTREP  *111111z5217.14N\\02056.32Er145.600MHz"};

} // namespace

// Crosses four channels with six frames, 24 rows in all, to show that the refusal does not depend
// on the channel. Each frame but the last has one field holding its initial text, so the message
// must name that field alone.
void ChannelTest::initialTextsAreRefusedBeforeOpening_data()
{
    QTest::addColumn<QString>("connoption");
    QTest::addColumn<Frame>("frame");
    QTest::addColumn<QString>("fields");
    const QList<std::pair<const char *, QString>> channels = {
        {"APRS-IS", "APRSIS"},
        {"text modem", "{pty}"},
        {"KISS modem", "KISS-TCP 127.0.0.1:{server}"},
        {"KISS TNC", "KISS {pty}"}};
    for (const auto &[kind, connoption] : channels) {
        Frame call = kFrame;
        call.source = "ZNAK STACJI Z SSID";
        QTest::addRow("%s, callsign", kind) << connoption << call
                                            << "pole z tekstem początkowym "
                                               "(znak stacji)";
        Frame path = kObject;
        path.path = "Ścieżka";
        QTest::addRow("%s, path", kind) << connoption << path << "(ścieżka)";
        Frame position = kFrame;
        position.information = "!PozycjaSymbol+Komentarz";
        QTest::addRow("%s, beacon position", kind) << connoption << position << "(pozycja)";
        Frame name = kObject;
        // "Obiekt 3 " is again nine characters long, so the position behind it stays valid and
        // only the name is reported.
        name.information = ";Obiekt 3 *111111z5217.14N\\02056.32Er145.600MHz";
        QTest::addRow("%s, object name", kind) << connoption << name << "(nazwa obiektu)";
        Frame objectPosition = kObject;
        objectPosition.information = ";TESTREP  *111111zPozycjaSymbol+Komentarz";
        QTest::addRow("%s, object position", kind) << connoption << objectPosition << "(pozycja)";
        // Several fields at once switch the wording from "pole" to "pola" and are listed in the
        // order call sign, path, position.
        Frame untouched{"ZNAK STACJI Z SSID", "APZTAV", "Ścieżka", "!PozycjaSymbol+Komentarz"};
        QTest::addRow("%s, all the beacon's initial texts", kind)
            << connoption << untouched
            << "pola z tekstem początkowym (znak stacji, ścieżka, "
               "pozycja)";
    }
}

void ChannelTest::initialTextsAreRefusedBeforeOpening()
{
    QFETCH(QString, connoption);
    QFETCH(Frame, frame);
    QFETCH(QString, fields);
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    PtyPair pty;
    QVERIFY(pty.isValid());
    // The call sign also goes into the channel, so in some APRS-IS rows the login field is bad
    // too. FramesRefused is still expected, which means the frames are checked before the login.
    const Channel channel = channelFor(connoption, QString::fromUtf8(frame.source),
                                       QString::number(listener.serverPort()), pty.slavePath());
    Interrupt interrupt;
    const ChannelResult result =
        sendFrames({channel, {frame}, SendRules::beacon()}, interrupt, quickSeams());
    QCOMPARE(result.outcome, ChannelResult::Outcome::FramesRefused);
    QVERIFY(!result.complete());
    QCOMPARE(result.linesHandedOver, 0);
    // A refused frame is still listed, as plain text without a line end, although no line was
    // handed over.
    QCOMPARE(result.lines, QList<QByteArray>{frame.tnc2()});
    QCOMPARE(result.refusals.size(), 1);
    QVERIFY2(result.refusals[0].startsWith("Nie wysłano ramki „" + QString::fromUtf8(frame.tnc2())),
             qPrintable(result.refusals[0]));
    QVERIFY2(result.refusals[0].endsWith(fields + "."), qPrintable(result.refusals[0]));
    // Refusals have their own list; error stays empty because the channel itself did not fail.
    QVERIFY(result.error.isEmpty());
    // Neither the server nor the modem was called, and nothing reached the port.
    QVERIFY(!listener.waitForNewConnection(50));
    // The wait gives stray bytes time to arrive, as an immediate read could miss them.
    QCOMPARE(pty.readAvailable(50ms), QByteArray());
}

void ChannelTest::otherFramesOfTheSendGoOut_data()
{
    QTest::addColumn<QString>("connoption");
    QTest::addRow("text modem") << "{pty}";
    QTest::addRow("KISS modem") << "KISS-TCP 127.0.0.1:{server}";
}

void ChannelTest::otherFramesOfTheSendGoOut()
{
    QFETCH(QString, connoption);
    RecordingServer modem;
    PtyPair pty;
    QVERIFY(pty.isValid());
    const Channel channel = channelFor(connoption, "N0CALL-1", modem.portText(), pty.slavePath());
    Frame refused = kObject;
    // Only the name is an initial text; the rest matches kObject, which follows it in the same
    // send and must go out.
    refused.information = ";Obiekt 2 *111111z5217.14N\\02056.32Er145.600MHz";
    Interrupt interrupt;
    const ChannelResult result =
        sendFrames({channel, {refused, kObject}, SendRules::beacon()}, interrupt, quickSeams());
    QVERIFY2(result.ok(), qPrintable(result.error));
    // ok() and complete() differ here: the channel worked, but one frame was held back.
    QVERIFY(!result.complete());
    QCOMPARE(result.linesHandedOver, 1);
    QCOMPARE(result.refusals.size(), 1);
    QVERIFY(result.refusals[0].contains(QString::fromUtf8(refused.tnc2())));
    // lines keeps both frames in the order given, so index 0 is the refused one without a line end
    // and index 1 the one sent.
    QCOMPARE(result.lines.size(), 2);
    QCOMPARE(result.lines[0], refused.tnc2());
    if (channel.kind == Channel::Kind::Serial) {
        QCOMPARE(result.lines[1], kObject.tnc2() + "\n\r");
        QCOMPARE(pty.read(result.lines[1].size()), result.lines[1]);
    } else {
        // The server side sees the connection only when the event loop runs, so the check is
        // repeated until it holds or times out.
        QTRY_COMPARE(modem.connections().size(), 1);
        // A KISS modem gets the binary AX.25 frame in KISS framing, with no text line end.
        // Comparing everything the connection received also proves that the refused frame is
        // absent.
        QCOMPARE(modem.connections()[0], kiss::encode(encodeAx25(kObject).bytes));
    }
}

#include "test_channel.moc"
