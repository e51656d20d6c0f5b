#include "aprs_is_server.h"
#include "beacon/station.h"
#include "config/config_file.h"
#include "pty_pair.h"
#include "recording_dialogs.h"
#include "scripted_server.h"
#include "test_files.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

const QByteArray kBeacon = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station";

QByteArray report(int n)
{
    return "N0CALL-1>APZTAV,WIDE1-1:;OBJ" + QByteArray::number(n) +
           "     *111111z5217.14N\\02056.32Er145.600MHz";
}

// A station and five objects, all switched off, with no channel chosen.
Configuration sample()
{
    Configuration c;
    c.station.CallSign = "N0CALL-1";
    c.station.CallSignPath = "WIDE2-1";
    c.station.CPos = "5215.01N/02055.60E";
    c.station.CCallSign = "-Home station";
    c.station.CallSignTiming = "05";
    for (int n = 0; n < kObjectCount; ++n) {
        ObjectEntry &o = c.objects[n];
        o.O = QStringLiteral("OBJ%1").arg(n + 1);
        o.Path = "WIDE1-1";
        o.Pos = "5217.14N\\02056.32E";
        o.C = "r145.600MHz";
        o.Timing = "00";
    }
    c.connection.passcode = "12345";
    c.connection.pspeed = "9600";
    return c;
}

Configuration overServer(Configuration c, const QString &port)
{
    c.connection.connoption = "APRSIS";
    c.connection.ipoption = "127.0.0.1";
    c.connection.portoption = port;
    return c;
}

Configuration overPort(Configuration c, const QString &port)
{
    c.connection.connoption = port;
    return c;
}

QByteArray login()
{
    return "user N0CALL-1 pass 12345 \r\n";
}

} // namespace

class BeaconingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void noFileRefusesBothCommands();
    void noChannelRefusesBothCommands_data();
    void noChannelRefusesBothCommands();
    void beaconOverServer();
    void editedButUnsavedTextsAreSent();
    void objectsAllOffOverServer();
    void objectsOverSerial();
    void objectsAllOffOverSerial();
    void beaconOverSerialTrimsTheSpeed();
    void untrimmedSpeedStopsTheObjects();
    void failedChannelIsLogged_data();
    void failedChannelIsLogged();
    void loginFieldsCannotAddParameters_data();
    void loginFieldsCannotAddParameters();
    void lineBreaksInAFrameGoOutAsSpaces();

    void startWithoutFileIsRefused();
    void startIsRestoredAndStored();
    void secondsCountToSixtyThenOne();
    void groupsOverServerFollowTheMinuteTable();
    void serialGroupsLogOnlyTheShortOnes();
    void speedErrorKeepsTheCounterAndStopsTheTick();
    void tickWithoutFileOrChannelCountsNothing();
    void restoredStartComposesWhatWasNeverComposed();
    void storedFramesAreSentUntilTheNextCommand();
    void groupStillUnderWayIsNotQueuedAgain();

private:
    // A station whose current file holds `configuration`, START as `active` says.
    void start(const Configuration &configuration, const QByteArray &active = "",
               ChannelWorker::Mode mode = ChannelWorker::Mode::Inline);
    // A station without a settings file: nothing is current.
    void startEmpty();
    void makeStation(ChannelWorker::Mode mode);
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            station_->minuteTick();
    }
    QString path(const QString &name) const { return dir_->filePath(name); }
    QString activeSetting() const
    {
        SettingsFile::Values values;
        SettingsFile(path("taviron.ini")).read(values);
        return values.active;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<Station> station_;
    QList<std::chrono::milliseconds> pauses_;
    QStringList log_;
};

void BeaconingTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dialogs_ = std::make_unique<RecordingDialogs>();
    pauses_.clear();
    log_.clear();
}

void BeaconingTest::cleanup()
{
    station_.reset();
}

void BeaconingTest::makeStation(ChannelWorker::Mode mode)
{
    Station::Setup setup;
    setup.settingsPath = path("taviron.ini");
    setup.serialPorts = [] {
        return QStringList();
    };
    setup.workerMode = mode;
    setup.seams.aprsIs.silence = 3s;
    setup.seams.aprsIs.connect = 3s;
    setup.seams.pause = [this](const Interrupt &, std::chrono::milliseconds pause) {
        pauses_.append(pause);
        return true;
    };
    station_ = std::make_unique<Station>(*dialogs_, setup);
    connect(station_.get(), &Station::logAppended, this,
            [this](const QString &text) { log_.append(text); });
}

void BeaconingTest::start(const Configuration &configuration, const QByteArray &active,
                          ChannelWorker::Mode mode)
{
    const QString file = path("station.conf");
    QVERIFY(writeConfigurationFile(file, configuration).ok());
    writeBytes(path("taviron.ini"),
               "[MAIN]\nlastfile=" + file.toUtf8() + "\nactive=" + active + "\n");
    makeStation(mode);
    station_->formCreate();
    QCOMPARE(station_->currentFile(), file);
    QCOMPARE(dialogs_->errors, QStringList());
}

void BeaconingTest::startEmpty()
{
    makeStation(ChannelWorker::Mode::Inline);
    station_->formCreate();
    QVERIFY(station_->currentFile().isEmpty());
}

void BeaconingTest::noFileRefusesBothCommands()
{
    startEmpty();
    station_->sendBeacon();
    station_->sendObjects();
    QCOMPARE(dialogs_->messages,
             QStringList({"Masz nie zapisane zmiany zapisz zmiany do pliku i powtórz próbę "
                          "wysłania bikonu.",
                          "Masz nie zapisane zmiany zapisz zmiany do pliku i powtórz próbę "
                          "wysłania bikonu"}));
    QVERIFY(!station_->beaconFrame());
    QVERIFY(!station_->objectFrames()[0]);
    QCOMPARE(log_, QStringList());
}

void BeaconingTest::noChannelRefusesBothCommands_data()
{
    QTest::addColumn<QString>("connoption");
    QTest::addRow("placeholder") << "?";
    QTest::addRow("empty") << "";
}

void BeaconingTest::noChannelRefusesBothCommands()
{
    QFETCH(QString, connoption);
    start(overPort(sample(), connoption));
    station_->sendBeacon();
    station_->sendObjects();
    const QString refusal = "Nie wybrano trybu pracy nie mogę kontunuować.";
    QCOMPARE(dialogs_->messages, QStringList({refusal, refusal}));
    QVERIFY(!station_->beaconFrame());
    for (const auto &frame : station_->objectFrames())
        QVERIFY(!frame);
    QVERIFY(!station_->worker().busy());
}

void BeaconingTest::beaconOverServer()
{
    using namespace steps;
    ScriptedServer server({send("# aprsc\r\n"), expect(login()),
                           send("# logresp N0CALL-1 verified\r\n"), expect(kBeacon + "\r\n")});
    start(overServer(sample(), server.portText()));
    station_->sendBeacon();
    QVERIFY(server.finish());
    QCOMPARE(server.failures, QStringList());
    QCOMPARE(server.received, login() + kBeacon + "\r\n");
    QCOMPARE(log_, QStringList({"# aprsc\n# logresp N0CALL-1 verified", kBeacon}));
    QCOMPARE(station_->beaconFrame()->tnc2(), kBeacon);
}

void BeaconingTest::editedButUnsavedTextsAreSent()
{
    using namespace steps;
    const QByteArray moved = "N0CALL-1>APZTAV,WIDE2-1:!5216.00N/02055.60E-Home station";
    ScriptedServer server(
        {send("# aprsc\r\n"), expect(login()), send("# ok\r\n"), expect(moved + "\r\n")});
    start(overServer(sample(), server.portText()));
    station_->setLine(configurationLine(EntryField::Position, 0), "5216.00N/02055.60E");
    QVERIFY(station_->unsavedChanges());
    station_->sendBeacon();
    QVERIFY(server.finish());
    QCOMPARE(server.received, login() + moved + "\r\n");
}

void BeaconingTest::objectsAllOffOverServer()
{
    using namespace steps;
    ScriptedServer server({send("# aprsc\r\n"), expect(login()), send("# ok\r\n")});
    start(overServer(sample(), server.portText()));
    station_->sendObjects();
    QVERIFY(server.finish());
    QCOMPARE(server.received, login());
    QCOMPARE(log_,
             QStringList({report(1), report(2), report(3), report(4), report(5), "# aprsc\n# ok"}));
    QCOMPARE(station_->objectFrames()[2]->tnc2(), report(3));
}

void BeaconingTest::objectsOverSerial()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = overPort(sample(), pty.slavePath());
    c.objects[1].Timing = "10";
    c.objects[3].Timing = "05";
    start(c);
    station_->sendObjects();
    const QByteArray expected = report(2) + "\r" + report(4) + "\r";
    QCOMPARE(pty.read(expected.size()), expected);
    QCOMPARE(pauses_, QList<std::chrono::milliseconds>({10'000ms, 10'000ms}));
    QCOMPARE(log_, QStringList());
    QVERIFY(serialPortIsFree(pty.slavePath()));
}

void BeaconingTest::objectsAllOffOverSerial()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    start(overPort(sample(), pty.slavePath()));
    station_->sendObjects();
    QCOMPARE(pty.readAvailable(), QByteArray());
    QCOMPARE(pauses_, QList<std::chrono::milliseconds>());
    QCOMPARE(log_, QStringList());
    QVERIFY(serialPortIsFree(pty.slavePath()));
    QCOMPARE(dialogs_->errors, QStringList());
}

void BeaconingTest::beaconOverSerialTrimsTheSpeed()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = overPort(sample(), pty.slavePath());
    c.connection.pspeed = " 9600 ";
    start(c);
    station_->sendBeacon();
    QCOMPARE(pty.read(kBeacon.size() + 2), kBeacon + "\n\r");
    QCOMPARE(log_, QStringList{kBeacon});
    QCOMPARE(pauses_, QList<std::chrono::milliseconds>());
}

void BeaconingTest::untrimmedSpeedStopsTheObjects()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = overPort(sample(), pty.slavePath());
    c.connection.pspeed = " 9600 ";
    c.objects[0].Timing = "05";
    start(c);
    station_->sendObjects();
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY(dialogs_->errors[0].contains("\" 9600 \""));
    QVERIFY(!station_->worker().busy());
    QCOMPARE(pty.readAvailable(), QByteArray());
    // The reports were composed and stored before the speed was looked at.
    QCOMPARE(station_->objectFrames()[0]->tnc2(), report(1));
}

void BeaconingTest::failedChannelIsLogged_data()
{
    QTest::addColumn<QString>("connoption");
    QTest::addColumn<QStringList>("log");
    QTest::addRow("missing port") << "ttyNOSUCHPORT"
                                  << QStringList{kBeacon, "Nie można otworzyć portu "
                                                          "\"ttyNOSUCHPORT\""};
    // Only "APRSIS" exactly names the server; these are port names that fail to open.
    QTest::addRow("lower case") << "aprsis"
                                << QStringList{kBeacon, "Nie można otworzyć portu \"aprsis\""};
    QTest::addRow("leading blank")
        << " APRSIS" << QStringList{kBeacon, "Nie można otworzyć portu \" APRSIS\""};
    QTest::addRow("refused server")
        << "APRSIS" << QStringList{"", kBeacon, "Nie można połączyć się z serwerem 127.0.0.1:"};
}

void BeaconingTest::failedChannelIsLogged()
{
    QFETCH(QString, connoption);
    QFETCH(QStringList, log);
    // A port nobody listens on: bound, then let go.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        closedPort = probe.serverPort();
    }
    Configuration c = overServer(sample(), QString::number(closedPort));
    c.connection.connoption = connoption;
    start(c);
    station_->sendBeacon();
    QCOMPARE(log_.size(), log.size());
    for (int i = 0; i < log.size(); ++i)
        QVERIFY2(log[i].isEmpty() ? log_[i].isEmpty() : log_[i].startsWith(log[i]),
                 qPrintable(log_[i]));
    QVERIFY(!station_->worker().busy());
}

void BeaconingTest::loginFieldsCannotAddParameters_data()
{
    QTest::addColumn<QString>("callSign");
    QTest::addColumn<QString>("passcode");
    QTest::addRow("second command line") << "N0CALL\r\nFILTER R/52/21/100"
                                         << "12345";
    QTest::addRow("parameters in the passcode") << "N0CALL-1"
                                                << "-1 VERS X 1 FILTER R/0/0/1";
    QTest::addRow("tab") << "N0CALL-1"
                         << "1\t2";
}

void BeaconingTest::loginFieldsCannotAddParameters()
{
    QFETCH(QString, callSign);
    QFETCH(QString, passcode);
    AprsIsServer server;
    start(overServer(sample(), server.portText()));
    station_->setLine(configurationLine(EntryField::Name, 0), callSign);
    station_->setLine(kPasscodeLine, passcode);
    station_->sendBeacon();
    // Refused before connecting: the server never saw a client.
    QTest::qWait(100);
    QCOMPARE(server.connections(), QList<QByteArray>());
    QCOMPARE(log_.size(), 3);
    QVERIFY2(log_[2].startsWith("Nie połączono z serwerem 127.0.0.1:"), qPrintable(log_[2]));
}

void BeaconingTest::lineBreaksInAFrameGoOutAsSpaces()
{
    using namespace steps;
    ScriptedServer server(
        {send("# aprsc\r\n"), expect(login()), send("# ok\r\n"), expect("forged\r\n")});
    start(overServer(sample(), server.portText()));
    station_->setLine(configurationLine(EntryField::Comment, 0),
                      "-Home\r\nN0CALL-1>APZTAV:>forged");
    station_->sendBeacon();
    QVERIFY(server.finish());
    QCOMPARE(server.received,
             login() +
                 "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home  N0CALL-1>APZTAV:>forged\r\n");
}

void BeaconingTest::startWithoutFileIsRefused()
{
    startEmpty();
    QSignalSpy toggles(station_.get(), &Station::startToggleChanged);
    QSignalSpy timers(station_.get(), &Station::timersRunning);
    station_->setStart(true);
    QCOMPARE(dialogs_->messages,
             QStringList{"Masz nie zapisane zmiany zapisz zmiany do pliku i powtórz próbę "
                         "programowania"});
    QCOMPARE(toggles.size(), 1);
    QCOMPARE(toggles[0][0].toBool(), false);
    QCOMPARE(timers.size(), 2);
    QCOMPARE(timers[1][0].toBool(), false);
    QVERIFY(!station_->started());
    QCOMPARE(activeSetting(), QStringLiteral("false"));
}

void BeaconingTest::startIsRestoredAndStored()
{
    const QString file = path("station.conf");
    QVERIFY(writeConfigurationFile(file, sample()).ok());
    for (const QByteArray active : {"true", "True", "false"}) {
        writeBytes(path("taviron.ini"),
                   "[MAIN]\nlastfile=" + file.toUtf8() + "\nactive=" + active + "\n");
        makeStation(ChannelWorker::Mode::Inline);
        QSignalSpy toggles(station_.get(), &Station::startToggleChanged);
        QSignalSpy minutes(station_.get(), &Station::minutesShown);
        station_->formCreate();
        const bool restored = active == "true";
        QCOMPARE(station_->started(), restored);
        QCOMPARE(toggles.size(), restored ? 1 : 0);
        QCOMPARE(minutes.size(), restored ? 1 : 0);
        // Restoring runs the START handler, which stores its state again.
        QCOMPARE(activeSetting().toUtf8(), active);
    }
    QCOMPARE(dialogs_->messages, QStringList());
}

void BeaconingTest::secondsCountToSixtyThenOne()
{
    start(sample());
    QSignalSpy seconds(station_.get(), &Station::secondsShown);
    station_->setStart(true);
    for (int i = 0; i < 61; ++i)
        station_->secondTick();
    QCOMPARE(seconds.size(), 62);
    QCOMPARE(seconds[0][0].toString(), "0");
    QCOMPARE(seconds[1][0].toString(), "1");
    QCOMPARE(seconds[60][0].toString(), "60");
    QCOMPARE(seconds[61][0].toString(), "1");
}

void BeaconingTest::groupsOverServerFollowTheMinuteTable()
{
    AprsIsServer server;
    Configuration c = overServer(sample(), server.portText());
    const QStringList intervals = {"05", "10", "15", "20", "30", "60"};
    c.station.CallSignTiming = intervals[0];
    for (int n = 0; n < kObjectCount; ++n)
        c.objects[n].Timing = intervals[n + 1];
    start(c);
    station_->sendBeacon();
    station_->sendObjects();
    QTRY_COMPARE(server.connections().size(), 2);
    QSignalSpy minutes(station_.get(), &Station::minutesShown);
    station_->setStart(true);
    ticks(61);

    // Each due group makes a connection of its own, in group order, carrying its entries.
    QList<QByteArray> expected;
    for (int minute = 1; minute <= 61; ++minute) {
        const int m = (minute - 1) % 60 + 1;
        for (int entry = 0; entry < 6; ++entry) {
            const int group = intervals[entry].toInt();
            if (m % group == 0) {
                const QByteArray frame = entry == 0 ? kBeacon : report(entry);
                expected.append(login() + frame + "\r\n");
            }
        }
    }
    QTRY_COMPARE(server.connections().size(), 2 + expected.size());
    QCOMPARE(server.connections().mid(2), expected);
    QCOMPARE(minutes.last()[0].toString(), "1");
    QCOMPARE(minutes[60][0].toString(), "60");
    // F9 and F10 logged two and six entries; each group adds its received text alone.
    QCOMPARE(log_.size(), 2 + 6 + expected.size());
}

void BeaconingTest::serialGroupsLogOnlyTheShortOnes()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = overPort(sample(), pty.slavePath());
    c.station.CallSignTiming = "20";
    c.objects[0].Timing = "15";
    start(c);
    station_->sendBeacon();
    QCOMPARE(pty.read(kBeacon.size() + 2), kBeacon + "\n\r");
    log_.clear();
    station_->setStart(true);
    ticks(15);
    QCOMPARE(pty.read(report(1).size() + 1), report(1) + "\r");
    QCOMPARE(log_, QStringList{report(1)});
    ticks(5);
    QCOMPARE(pty.read(kBeacon.size() + 1), kBeacon + "\r");
    QCOMPARE(log_, QStringList{report(1)});
    // Every due group opened the port, each line after a 10 s pause.
    QCOMPARE(pauses_, QList<std::chrono::milliseconds>({10'000ms, 10'000ms}));
}

void BeaconingTest::speedErrorKeepsTheCounterAndStopsTheTick()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = overPort(sample(), pty.slavePath());
    c.connection.pspeed = "";
    start(c);
    station_->setStart(true);
    ticks(9);
    // From minute 5 on the 5-minute group fails at every tick, and nothing later runs.
    QCOMPARE(dialogs_->errors.size(), 5);
    QCOMPARE(station_->scheduler().counter(5), 9);
    QCOMPARE(station_->scheduler().counter(10), 9);
    ticks(1);
    QCOMPARE(station_->scheduler().counter(10), 10);
    QCOMPARE(pty.readAvailable(), QByteArray());
}

void BeaconingTest::tickWithoutFileOrChannelCountsNothing()
{
    start(overPort(sample(), "?"));
    station_->setStart(true);
    ticks(2);
    const QString noChannel = "Nie wybrano trybu pracy nie mogę kontunuować.";
    QCOMPARE(dialogs_->messages, QStringList({noChannel, noChannel}));
    QCOMPARE(station_->scheduler().counter(60), 0);
    station_->setLine(kRsoptionLine, "ttyS0"); // another programming port: no current file
    ticks(1);
    QCOMPARE(dialogs_->messages.last(), Station::noFileText());
    QCOMPARE(station_->scheduler().counter(60), 0);
}

void BeaconingTest::restoredStartComposesWhatWasNeverComposed()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = overPort(sample(), pty.slavePath());
    c.objects[2].Timing = "05";
    start(c, "true");
    QVERIFY(station_->started());
    QVERIFY(!station_->beaconFrame());
    ticks(5);
    const QByteArray expected = kBeacon + "\r" + report(3) + "\r";
    QCOMPARE(pty.read(expected.size()), expected);
    QCOMPARE(station_->beaconFrame()->tnc2(), kBeacon);
    QCOMPARE(log_, QStringList({kBeacon, report(3)}));
}

void BeaconingTest::storedFramesAreSentUntilTheNextCommand()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    start(overPort(sample(), pty.slavePath()));
    station_->sendBeacon();
    QCOMPARE(pty.read(kBeacon.size() + 2), kBeacon + "\n\r");
    station_->setStart(true);
    station_->setLine(configurationLine(EntryField::Comment, 0), "-Moved");
    ticks(5);
    QCOMPARE(pty.read(kBeacon.size() + 1), kBeacon + "\r");
}

void BeaconingTest::groupStillUnderWayIsNotQueuedAgain()
{
    UnansweringListener silent;
    Configuration c = overServer(sample(), silent.portText());
    start(c, "", ChannelWorker::Mode::Thread);
    station_->setStart(true);
    ticks(5);
    QVERIFY(station_->worker().busy());
    ticks(5);
    // Minute 10: the 5-minute group is still connecting, the 10-minute group is queued.
    QCOMPARE(log_.size(), 1);
    QVERIFY2(log_[0].contains("grupy 5 min"), qPrintable(log_[0]));
    QCOMPARE(station_->scheduler().counter(5), 0);
    QElapsedTimer quitting;
    quitting.start();
    station_.reset();
    QVERIFY(quitting.elapsed() < 1000);
}

QTEST_GUILESS_MAIN(BeaconingTest)
#include "test_beaconing.moc"
