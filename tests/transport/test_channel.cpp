#include "login_text.h"
#include "pty_pair.h"
#include "scripted_server.h"
#include "transport/channel.h"

#include <QTcpServer>
#include <QTest>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ChannelResult::Outcome)
Q_DECLARE_METATYPE(Channel::Kind)

namespace {

const Frame kFrame{"N0CALL-1", "APZTAV", "WIDE2-1", "!5215.01N/02055.60E-Home"};
const QByteArray kLine = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home";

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

Channel serialPort(const QString &name, const QString &speed = "9600")
{
    ConnectionSettings settings;
    settings.connoption = name;
    settings.pspeed = speed;
    return Channel::fromSettings(settings, "N0CALL-1");
}

ChannelSeams quickSeams()
{
    ChannelSeams seams;
    seams.aprsIs.silence = 2s;
    seams.aprsIs.connect = 2s;
    seams.aprsIs.send = 1s;
    seams.pause = [](const Interrupt &, std::chrono::milliseconds) {
        return true;
    };
    return seams;
}

QString closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QString::number(probe.serverPort());
}

} // namespace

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
};

void ChannelTest::selection_data()
{
    QTest::addColumn<QString>("connoption");
    QTest::addColumn<Channel::Kind>("kind");
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<QString>("port");    // the serial port opened
    QTest::addColumn<QString>("address"); // the modem's KISS TCP port
    using K = Channel::Kind;
    QTest::addRow("APRSIS") << "APRSIS" << K::AprsIs << true << "APRSIS"
                            << "";
    QTest::addRow("lower case") << "aprsis" << K::Serial << true << "aprsis"
                                << "";
    QTest::addRow("APRS-IS HTTP") << "APRS-IS HTTP" << K::AprsIsHttp << true << "APRS-IS HTTP"
                                  << "";
    QTest::addRow("HTTP in lower case") << "aprs-is http" << K::Serial << true << "aprs-is http"
                                        << "";
    QTest::addRow("blank before") << " APRSIS" << K::Serial << true << " APRSIS"
                                  << "";
    QTest::addRow("port") << "ttyUSB0" << K::Serial << true << "ttyUSB0"
                          << "";
    QTest::addRow("placeholder") << "?" << K::Serial << false << "?"
                                 << "";
    QTest::addRow("empty") << "" << K::Serial << false << ""
                           << "";
    QTest::addRow("KISS modem") << "KISS-TCP 127.0.0.1:8001" << K::KissTcp << true << ""
                                << "127.0.0.1:8001";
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
    QCOMPARE(Channel::isChosen(connoption), chosen);
    QCOMPARE(channel.port, port);
    QCOMPARE(channel.address, address);
    QCOMPARE(channel.speed, QString("9600"));
    QCOMPARE(channel.usesSerialPort(),
             kind == Channel::Kind::Serial || kind == Channel::Kind::KissSerial);
}

void ChannelTest::rulesOfTheCallers()
{
    const SendRules beacon = SendRules::beacon();
    QCOMPARE(beacon.aprsIsLineEnd, QByteArray("\r\n"));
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
    QTest::addRow("sent") << QList<Step>{send("# hi\r\n"), expect(login), send("# ok\r\n"),
                                         expect(kLine + "\r\n" + kLine + "\r\n")}
                          << "N0CALL-1" << O::Sent << 2 << ""
                          << login + kLine + "\r\n" + kLine + "\r\n";
    QTest::addRow("refused") << QList<Step>() << "N0CALL-1" << O::ConnectFailed << 0
                             << "Nie można połączyć się z serwerem 127.0.0.1:" << QByteArray();
    QTest::addRow("closed after the greeting")
        << QList<Step>{send("# hi\r\n"), closeConnection()} << "N0CALL-1" << O::NotDelivered << 0
        << "Serwer 127.0.0.1:" << QByteArray();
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
    QVERIFY2(error.isEmpty() ? result.error.isEmpty() : result.error.startsWith(error),
             qPrintable(result.error));
    if (peer) {
        QVERIFY(peer->finish());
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
    broken.information += "\r\nN0CALL-1>APZTAV:forged";
    Interrupt interrupt;
    const ChannelResult result =
        sendFrames({channel, {kFrame, broken}, SendRules::objects()}, interrupt, quickSeams());
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.linesHandedOver, handedOver);
    QVERIFY2(error.isEmpty() ? result.error.isEmpty() : result.error.startsWith(error),
             qPrintable(result.error));
    const QByteArray wire = outcome == ChannelResult::Outcome::Sent
                                ? kLine + "\r" + kLine + "  N0CALL-1>APZTAV:forged\r"
                                : QByteArray();
    QCOMPARE(pty.read(wire.size(), 200ms), wire);
    QVERIFY(serialPortIsFree(pty.slavePath()));
}

QTEST_GUILESS_MAIN(ChannelTest)
#include "test_channel.moc"
