#include "aprs_is_server.h"
#include "beacon/station.h"
#include "config/config_file.h"
#include "login_text.h"
#include "pty_pair.h"
#include "recording_dialogs.h"
#include "sample_station.h"
#include "scripted_server.h"
#include "test_files.h"

#include <QFileInfo>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QByteArray kLogin = expectedLogin("N0CALL-1", "13023");
const QByteArray kBeacon = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home";

Configuration sample()
{
    Configuration c = sampleStation();
    c.station.CCallSign = "-Home";
    for (ObjectEntry &o : c.objects)
        o.Timing = "05";
    c.connection.connoption = "APRSIS";
    c.connection.ipoption = "127.0.0.1";
    return c;
}

QByteArray telnetGarbage()
{
    // Option requests, a subnegotiation cut short by a command, and a lone command.
    return QByteArray("\xFF\xFB\x01\xFF\xFD\x1F\xFF\xFA\x18\x01\xFF\xF1\xFF\xF9xy\xFF\xFE\x05", 19);
}

} // namespace

// Channels that fail in every way a real one does, through the session's own commands:
// each failure is told in the log, the next command works, and the configuration file on
// disk is what it was. Every limit is shortened through the seams.
class StationFaultsTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void serverFaults_data();
    void serverFaults();
    void serialPortVanishesMidSend_data();
    void serialPortVanishesMidSend();

private:
    void start(const Configuration &configuration);
    // Sends a beacon to a server that works, and checks it got there and was logged.
    void nextSendWorks();
    QString path(const QString &name) const { return dir_->filePath(name); }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<Station> station_;
    QStringList log_;
    QByteArray onDisk_;
    std::function<bool(int)> onPause_; // called with the pause's number, 1 first
    int pauses_ = 0;
};

void StationFaultsTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dialogs_ = std::make_unique<RecordingDialogs>();
    log_.clear();
    pauses_ = 0;
    onPause_ = nullptr;
}

void StationFaultsTest::cleanup()
{
    station_.reset();
}

void StationFaultsTest::start(const Configuration &configuration)
{
    const QString file = path("station.conf");
    QVERIFY(writeConfigurationFile(file, configuration).ok());
    onDisk_ = readBytes(file);
    writeBytes(path("taviron.ini"), "[MAIN]\nlastfile=" + file.toUtf8() + "\n");
    Station::Setup setup;
    setup.settingsPath = path("taviron.ini");
    setup.lockFolder = QFileInfo(path("taviron.ini")).absolutePath();
    setup.serialPorts = [] {
        return QStringList();
    };
    setup.workerMode = ChannelWorker::Mode::Inline;
    setup.seams.aprsIs.silence = 150ms;
    setup.seams.aprsIs.overall = 300ms;
    setup.seams.aprsIs.connect = 2s;
    setup.seams.aprsIs.send = 300ms;
    setup.seams.aprsIs.slice = 20ms;
    setup.seams.serialWriteLimit = 300ms;
    setup.seams.pause = [this](const Interrupt &, std::chrono::milliseconds) {
        ++pauses_;
        return onPause_ ? onPause_(pauses_) : true;
    };
    station_ = std::make_unique<Station>(*dialogs_, setup);
    // The send's own entries only: the warnings and the server's verdict that come with
    // them have tests of their own.
    connect(station_.get(), &Station::logAppended, this, [this](const QString &text) {
        if (!text.startsWith(QStringLiteral("Uwaga")) &&
            !text.startsWith(QStringLiteral("Serwer APRS-IS: logowanie")))
            log_.append(text);
    });
    station_->formCreate();
    QCOMPARE(dialogs_->errors, QStringList());
}

void StationFaultsTest::nextSendWorks()
{
    AprsIsServer good;
    station_->setLine(kConnoptionLine, "APRSIS");
    station_->setLine(kPortoptionLine, good.portText());
    station_->setLine(configurationLine(EntryField::Comment, 0), "-Home");
    log_.clear();
    station_->sendBeacon();
    QTRY_COMPARE(good.connections().size(), 1);
    QCOMPARE(good.connections()[0], kLogin + kBeacon + "\r\n");
    QCOMPARE(log_,
             QStringList({QString(QByteArray(AprsIsServer::kGreeting) + AprsIsServer::kLogresp)
                              .trimmed()
                              .replace("\r\n", "\n"),
                          kBeacon}));
    QCOMPARE(readBytes(path("station.conf")), onDisk_);
    QCOMPARE(dialogs_->errors, QStringList());
}

void StationFaultsTest::serverFaults_data()
{
    using namespace steps;
    QTest::addColumn<QList<Step>>("script");  // none: nobody listens on the port
    QTest::addColumn<QByteArray>("received"); // what the server must have got
    QTest::addColumn<QString>("error");       // the start of the log's last line; none: sent
    QTest::addColumn<int>("commentBytes");    // a comment this long instead of "-Home"

    const QString notDelivered = "Serwer 127.0.0.1:%1 nie otrzymał ramek: ";
    QTest::addRow("refuses") << QList<Step>() << QByteArray()
                             << "Nie można połączyć się z serwerem 127.0.0.1:%1: " << 0;
    // The waits for "#" end at the silence limit; the beacon goes out all the same.
    QTest::addRow("never greets") << QList<Step>{pause(1500)} << kLogin + kBeacon + "\r\n"
                                  << QString() << 0;
    QTest::addRow("greets and closes")
        << QList<Step>{send("# aprsc\r\n"), closeConnection()} << QByteArray()
        << notDelivered + "serwer zamknął połączenie" << 0;
    // A byte every 10 ms keeps the silence limit away; the overall limit ends each wait.
    // (The scripted server reads nothing while it trickles, so what it got is not looked at.)
    QTest::addRow("trickles without #")
        << QList<Step>{sendSlowly(QByteArray(150, 't'))} << QByteArray() << QString() << 0;
    QTest::addRow("floods without #")
        << QList<Step>{flood(QByteArray(64 * 1024, 'f'), 3000)} << kLogin + kBeacon + "\r\n"
        << QString() << 0;
    QTest::addRow("telnet garbage")
        << QList<Step>{send(telnetGarbage() + "# aprsc\r\n"), expect(kLogin),
                       send(telnetGarbage() + "# ok\r\n"), expect(kBeacon + "\r\n")}
        << QByteArray("\xFF\xFE\x01\xFF\xFC\x1F") + kLogin + kBeacon + "\r\n"
        << QString() << 0; // each request answered once: no to both
    // 16 MB of comment to a server that reads nothing: the system's buffers fill up.
    QTest::addRow("stops reading")
        << QList<Step>{send("# aprsc\r\n# ok\r\n"), stall(8000)} << QByteArray()
        << notDelivered + "serwer nie odebrał danych w ciągu 0.3 s" << 16 * 1024 * 1024;
}

void StationFaultsTest::serverFaults()
{
    QFETCH(QList<Step>, script);
    QFETCH(QByteArray, received);
    QFETCH(QString, error);
    QFETCH(int, commentBytes);

    std::unique_ptr<ScriptedServer> server;
    QString port;
    if (script.isEmpty()) {
        QTcpServer probe; // a port nobody listens on: bound, then let go
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = QString::number(probe.serverPort());
    } else {
        server = std::make_unique<ScriptedServer>(script);
        port = server->portText();
    }
    Configuration c = sample();
    c.connection.portoption = port;
    start(c);
    if (commentBytes > 0)
        station_->setLine(configurationLine(EntryField::Comment, 0), QString(commentBytes, u'c'));

    station_->sendBeacon();
    if (server) {
        server->clientHasLeft(); // the send has returned, its socket closed
        QVERIFY(server->finish());
        if (!received.isEmpty())
            QCOMPARE(server->received, received);
    }
    QVERIFY(!log_.isEmpty());
    if (error.isEmpty()) {
        QCOMPARE(log_.last(), kBeacon);
    } else {
        QVERIFY2(log_.last().startsWith(error.arg(port)), qPrintable(log_.last().left(200)));
    }
    for (const QString &line : std::as_const(log_))
        QVERIFY2(!line.contains(QChar(0xFF)) && !line.contains(QChar::ReplacementCharacter),
                 qPrintable(line.left(200)));
    // What the server sent is kept for the log up to its bound, however much came.
    QVERIFY(log_.first().size() <= kMaxReceivedText);
    QVERIFY(!station_->worker().busy());
    nextSendWorks();
}

void StationFaultsTest::serialPortVanishesMidSend_data()
{
    QTest::addColumn<bool>("scheduled");
    QTest::addColumn<int>("linesBefore"); // lines that get out before the port goes
    QTest::addRow("object command, after two lines") << false << 2;
    QTest::addRow("object command, before any line") << false << 0;
    QTest::addRow("scheduler, after three lines") << true << 3;
}

void StationFaultsTest::serialPortVanishesMidSend()
{
    QFETCH(bool, scheduled);
    QFETCH(int, linesBefore);
    auto pty = std::make_unique<PtyPair>();
    QVERIFY(pty->isValid());
    const QString port = pty->slavePath();
    Configuration c = sample();
    c.connection.connoption = port;
    start(c);
    // The device is pulled out in the pause before line linesBefore + 1.
    onPause_ = [&](int pause) {
        if (pause == linesBefore + 1)
            pty->closeMaster();
        return true;
    };
    if (scheduled) {
        station_->setStart(true);
        for (int minute = 0; minute < 5; ++minute)
            station_->minuteTick();
    } else {
        station_->sendObjects();
    }
    // Every line had its pause: the send went on to the end and then said what failed.
    QCOMPARE(pauses_, scheduled ? 6 : 5);
    QVERIFY(!log_.isEmpty());
    QVERIFY2(log_.last().startsWith("Błąd zapisu do portu \"" + port + "\""),
             qPrintable(log_.last()));
    QVERIFY(!station_->worker().busy());
    pty.reset();

    // A new device on another port, and the next command goes there.
    PtyPair next;
    QVERIFY(next.isValid());
    onPause_ = nullptr;
    station_->setLine(kConnoptionLine, next.slavePath());
    log_.clear();
    station_->sendBeacon();
    QCOMPARE(next.read(kBeacon.size() + 2), kBeacon + "\n\r");
    QCOMPARE(log_, QStringList{kBeacon});
    QVERIFY(serialPortIsFree(next.slavePath()));
    QCOMPARE(readBytes(path("station.conf")), onDisk_);
    QCOMPARE(dialogs_->errors, QStringList());
}

QTEST_GUILESS_MAIN(StationFaultsTest)
#include "test_station_faults.moc"
