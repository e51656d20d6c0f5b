/*
 * Runs a whole Station against sockets on this machine and checks the fallback from end to end. A
 * test may put in its own modem or relay, then calls start(), which writes the settings files and
 * builds the station, and only then sends. The frame goes to the modem, the station's watcher
 * listens at the relay, gate() may report the frame there, and when the time is up a separate
 * login submits what is left. The end of the watch is the moment to judge by the relay's records
 * and the station's log.
 */
#include "beacon/station.h"
#include "config/config_file.h"
#include "network_peers.h"
#include "recording_dialogs.h"
#include "sample_station.h"
#include "test_files.h"

#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A port on 127.0.0.1 where nobody listens.
quint16 closedPort()
{
    // The system picks a free port, and the server closes it when it goes out of scope at the
    // return, so a later connection is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

// An iGate passing what it heard to the relay, with its own q construct.
void gate(const QString &port, const QByteArray &line)
{
    QTcpSocket igate;
    igate.connectToHost(QHostAddress::LocalHost, port.toUShort());
    QVERIFY(igate.waitForConnected(2000));
    igate.write("user N0IGT-10 pass 1 vers test 1\r\n" + line + "\r\n");
    QVERIFY(igate.waitForBytesWritten(2000));
    // waitForBytesWritten() can return after a part of the data, so the rest is awaited before
    // closing.
    QTRY_VERIFY(igate.bytesToWrite() == 0);
    igate.disconnectFromHost();
}

// Adds up occurrences and not pieces, since one read can hold several frames.
int count(const QList<QByteArray> &pieces, const QByteArray &text)
{
    int n = 0;
    for (const QByteArray &piece : pieces)
        n += int(piece.count(text));
    return n;
}

} // namespace

// The radio first, APRS-IS as its fallback, on real channels: a KISS TCP modem (nobody
// repeats), an APRS-IS server that passes frames on, and an iGate the test plays. A second
// lasts 20 ms here, so the fallback time of 10 s is 200 ms.
class FallbackSendsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void notGatedIsSubmittedOnceAndHeard();
    void gatedInTimeIsNotSubmitted();
    void oneLoginForTheFramesThatNeedIt();
    void keptOnTheAirIsNeverSubmitted_data();
    void keptOnTheAirIsNeverSubmitted();
    void nothingIsSentBlindWithoutAWatcher();
    void aRefusedLoginIsToldOnceAndNotRetried();
    void heardOnTheAirOnlyIsNotThrough();

private:
    // The server fields name the relay, or `port` where given.
    void start(Configuration configuration, const QString &port = {});
    QString path(const QString &name) const { return dir_->filePath(name); }
    QStringList logged(const QString &part) const { return log_.filter(part); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<DigipeatingModem> modem_;
    std::unique_ptr<AprsIsRelay> relay_;
    std::unique_ptr<Station> station_;
    QStringList log_;
};

void FallbackSendsTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dialogs_ = std::make_unique<RecordingDialogs>();
    modem_ = std::make_unique<DigipeatingModem>(false);
    log_.clear();
}

// The station goes first, as it may still be connected to the relay and the modem.
void FallbackSendsTest::cleanup()
{
    station_.reset();
    relay_.reset();
    modem_.reset();
}

void FallbackSendsTest::start(Configuration c, const QString &port)
{
    // A test that needs a relay refusing logins has put its own in already, and that one must
    // stay.
    if (!relay_)
        relay_ = std::make_unique<AprsIsRelay>();
    c.connection.connoption = "KISS-TCP " + modem_->address();
    c.connection.ipoption = "127.0.0.1";
    c.connection.portoption = port.isEmpty() ? relay_->portText() : port;
    const QString file = path("station.conf");
    QVERIFY(writeConfigurationFile(file, c).ok());
    writeBytes(path("taviron.ini"), "[MAIN]\nlastfile=" + file.toUtf8() +
                                        "\nwatch=true\nwatchseconds=10\nfallback=true\n"
                                        "fallbackseconds=10\nspacing=0\n");
    Station::Setup setup;
    setup.settingsPath = path("taviron.ini");
    setup.lockFolder = QFileInfo(path("taviron.ini")).absolutePath();
    // No ports at all, so the test does not depend on the machine it runs on.
    setup.serialPorts = [] {
        return QStringList();
    };
    setup.workerMode = ChannelWorker::Mode::Thread;
    setup.seams.aprsIs.connect = 2s;
    setup.seams.aprsIs.silence = 2s;
    setup.watch.connect = 2s;
    setup.watch.second = 20ms;
    station_ = std::make_unique<Station>(*dialogs_, setup);
    // Connected before formCreate(), so that lines logged during the start-up are kept too.
    connect(station_.get(), &Station::logAppended, this,
            [this](const QString &text) { log_.append(text); });
    station_->formCreate();
    QCOMPARE(dialogs_->errors, QStringList());
    // Proves that the settings were read. With the fallback off, the tests that expect no
    // submission would pass for the wrong reason.
    QVERIFY(station_->fallback());
    QCOMPARE(station_->fallbackSeconds(), 10);
}

void FallbackSendsTest::notGatedIsSubmittedOnceAndHeard()
{
    start(sampleStation());
    station_->sendBeacon();
    // The opening is awaited first; otherwise the wait for the end could be over before the watch
    // had begun.
    QTRY_VERIFY(station_->watchOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!station_->watchOpen(), 10'000);
    const QString server = "127.0.0.1:" + relay_->portText();
    QCOMPARE(
        logged("żaden iGate"),
        QStringList{"Bikon: żaden iGate nie przekazał go w ciągu 10 s – wysłano przez APRS-IS (" +
                    server + ")"});
    // One verified login besides the watcher's, with the frame as it went on the air.
    const QList<QByteArray> logins = relay_->logins();
    QCOMPARE(count(logins, " pass 13023 "), 1);
    const QByteArray copy = "N0CALL-1>APZTAV,TCPIP*:!5215.01N/02055.60E-Home station\r\n";
    QCOMPARE(count(relay_->received(), copy), 1);
    QCOMPARE(count(relay_->received(), "WIDE2-1"), 0);
    // Its copy came back straight from the login and counts for the send.
    QVERIFY2(!logged("wprost do APRS-IS").isEmpty(), qPrintable(log_.join('\n')));
    QCOMPARE(station_->framesConfirmed(), 1);
    QVERIFY(!station_->fallbackBusy());
}

void FallbackSendsTest::gatedInTimeIsNotSubmitted()
{
    start(sampleStation());
    station_->sendBeacon();
    // The frame must have reached the modem before an iGate can report it.
    QTRY_VERIFY(!modem_->received().value(1).isEmpty() || !modem_->received().value(0).isEmpty());
    gate(relay_->portText(),
         "N0CALL-1>APZTAV,WIDE2-1,qAR,N0IGT-10:!5215.01N/02055.60E-Home station");
    QTRY_VERIFY_WITH_TIMEOUT(!station_->watchOpen(), 10'000);
    QCOMPARE(logged("żaden iGate"), QStringList());
    QCOMPARE(count(relay_->logins(), " pass 13023 "), 0);
    QCOMPARE(count(relay_->received(), "TCPIP*"), 0);
    QVERIFY2(!logged("iGate N0IGT-10").isEmpty(), qPrintable(log_.join('\n')));
    QCOMPARE(station_->framesConfirmed(), 1);
}

void FallbackSendsTest::oneLoginForTheFramesThatNeedIt()
{
    Configuration c = sampleStation();
    for (int n : {0, 1, 2})
        c.objects[n].Timing = "10";
    start(c);
    station_->sendObjects();
    // Each KISS frame is put between two C0 bytes, so six of them mean that all three objects are
    // out.
    QTRY_VERIFY(!modem_->received().isEmpty() && modem_->received().last().count('\xc0') >= 6);
    // Gates the second object alone, which leaves OBJ1 and OBJ3 to one login.
    gate(relay_->portText(), "N0CALL-1>APZTAV,WIDE1-1,qAR,N0IGT-10:;OBJ2     *111111z5217.14N\\"
                             "02056.32Er145.600MHz");
    QTRY_VERIFY_WITH_TIMEOUT(!station_->watchOpen(), 10'000);
    QCOMPARE(count(relay_->logins(), " pass 13023 "), 1);
    // Joined first, because the two frames may come in one read or in two.
    const QByteArray sent = relay_->received().join();
    QCOMPARE(sent.count("TCPIP*"), 2);
    // The time stamp as it went on the air.
    QVERIFY(sent.contains(
        "N0CALL-1>APZTAV,TCPIP*:;OBJ1     *111111z5217.14N\\02056.32Er145.600MHz\r\n"
        "N0CALL-1>APZTAV,TCPIP*:;OBJ3     *111111z5217.14N\\02056.32Er145.600MHz\r\n"));
    QCOMPARE(logged("żaden iGate").size(), 2);
    // One gated by the iGate and two come back from the fallback's own login: 1 + 2 = 3.
    QCOMPARE(station_->framesConfirmed(), 3);
}

void FallbackSendsTest::keptOnTheAirIsNeverSubmitted_data()
{
    QTest::addColumn<QString>("path");
    QTest::addRow("NOGATE") << "WIDE2-1,NOGATE";
    QTest::addRow("RFONLY") << "RFONLY";
}

// The watch runs as usual, but a path that forbids gating gives neither a login nor any line about
// the fallback.
void FallbackSendsTest::keptOnTheAirIsNeverSubmitted()
{
    QFETCH(QString, path);
    Configuration c = sampleStation();
    c.station.CallSignPath = path;
    start(c);
    station_->sendBeacon();
    QTRY_VERIFY(station_->watchOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!station_->watchOpen(), 10'000);
    QCOMPARE(count(relay_->logins(), " pass 13023 "), 0);
    QCOMPARE(logged("żaden iGate"), QStringList());
    QCOMPARE(logged("Rezerwa"), QStringList());
}

void FallbackSendsTest::nothingIsSentBlindWithoutAWatcher()
{
    // The watcher finds nobody at this port. Not having seen a gated copy proves nothing then, so
    // the station says so once and submits nothing.
    start(sampleStation(), QString::number(closedPort()));
    station_->sendBeacon();
    QTRY_VERIFY_WITH_TIMEOUT(!station_->watchOpen(), 10'000);
    QCOMPARE(logged("Rezerwa przez APRS-IS: obserwacja serwera").size(), 1);
    QCOMPARE(logged("żaden iGate"), QStringList());
    QCOMPARE(count(relay_->logins(), " pass 13023 "), 0);
}

void FallbackSendsTest::aRefusedLoginIsToldOnceAndNotRetried()
{
    // Set before start(), which keeps it. This relay turns down the login with the station's
    // passcode.
    relay_ = std::make_unique<AprsIsRelay>("13023");
    start(sampleStation());
    station_->sendBeacon();
    QTRY_VERIFY(station_->watchOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!station_->watchOpen(), 10'000);
    QCOMPARE(count(relay_->logins(), " pass 13023 "), 1);
    // The server did not verify the login: the frame was never written.
    QCOMPARE(count(relay_->received(), "TCPIP*"), 0);
    QCOMPARE(logged("nie przyjął hasła").size(), 1);
    QCOMPARE(logged("Rezerwa przez APRS-IS wstrzymana").size(), 1);
    // The next send with the same fields tries no login.
    station_->sendBeacon();
    // The second send has to go through its whole watch as well, or the unchanged counts would say
    // nothing.
    QTRY_VERIFY(station_->watchOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!station_->watchOpen(), 10'000);
    QCOMPARE(count(relay_->logins(), " pass 13023 "), 1);
    QCOMPARE(logged("nie przyjął hasła").size(), 1);
}

void FallbackSendsTest::heardOnTheAirOnlyIsNotThrough()
{
    // A digipeater repeats the beacon, no iGate gates it, and the server turns the
    // submission's login down: heard, but never on APRS-IS.
    modem_ = std::make_unique<DigipeatingModem>(true);
    relay_ = std::make_unique<AprsIsRelay>("13023");
    start(sampleStation());
    station_->sendBeacon();
    QTRY_VERIFY(!logged("usłyszany w eterze").isEmpty());
    QVERIFY(station_->watchOpen());
    // What --once --confirm waits for: not yet, although a copy came back.
    QVERIFY(!station_->everythingHeard());
    QTRY_VERIFY_WITH_TIMEOUT(!station_->watchOpen(), 10'000);
    // Heard counts a copy from the air, confirmed needs the frame on APRS-IS, so the same beacon
    // gives 1 and 0.
    QCOMPARE(station_->framesHeard(), 1);
    QCOMPARE(station_->framesConfirmed(), 0);
}

QTEST_MAIN(FallbackSendsTest)
#include "test_fallback_sends.moc"
