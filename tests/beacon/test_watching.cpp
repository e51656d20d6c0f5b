#include "beacon/heard_texts.h"
#include "beacon/station.h"
#include "config/config_file.h"
#include "network_peers.h"
#include "pty_pair.h"
#include "recording_dialogs.h"
#include "sample_station.h"
#include "test_files.h"
#include "transport/ax25.h"
#include "transport/kiss.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

using namespace std::chrono_literals;

namespace {

// A port on 127.0.0.1 where nobody listens.
quint16 closedPort()
{
    // With no port given, the system picks a free one. The server is destroyed on return, which
    // closes the port again, so a later connection to that number is refused.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    return server.serverPort();
}

} // namespace

// The session watching the network around its sends: over a KISS TCP modem whose frames a
// digipeater repeats, over an APRS-IS server that passes frames on, and when nothing comes
// back or a watcher cannot connect. A second of the window lasts 30 ms here.
class WatchingTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void beaconHeardThroughTheModem();
    void schedulerGroupIsWatchedToo();
    void objectsNotHeardAreToldAtTheEnd();
    void aprsIsCopyComesStraightFromTheLogin();
    void watchOffOpensNoSecondConnection();
    void watchServerThatCannotBeReachedLeavesTheSendAlone();
    void settingsAreReadAndWritten();
    void serialTncListensUntilTheNextSend();
    void textModemWithoutServerIsToldOnce();
    void framesThatAreNotSentAreNotWatched_data();
    void framesThatAreNotSentAreNotWatched();

private:
    // Writes the configuration and the settings file, then builds the station on them. The
    // settings are extra lines for the [MAIN] section, each ending in a line feed.
    void start(const Configuration &configuration, const QByteArray &settings,
               ChannelWorker::Mode mode = ChannelWorker::Mode::Inline);
    QString path(const QString &name) const { return dir_->filePath(name); }
    bool logged(const QString &start) const;

    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<Station> station_;
    std::unique_ptr<QSignalSpy> outcomes_;
    std::unique_ptr<QSignalSpy> verdicts_;
    // Log texts in the order they came, collected from before formCreate() on.
    QStringList log_;
};

void WatchingTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dialogs_ = std::make_unique<RecordingDialogs>();
    log_.clear();
}

void WatchingTest::cleanup()
{
    outcomes_.reset();
    verdicts_.reset();
    station_.reset();
}

void WatchingTest::start(const Configuration &configuration, const QByteArray &settings,
                         ChannelWorker::Mode mode)
{
    const QString file = path("station.conf");
    QVERIFY(writeConfigurationFile(file, configuration).ok());
    writeBytes(path("taviron.ini"), "[MAIN]\nlastfile=" + file.toUtf8() + "\n" + settings);
    Station::Setup setup;
    setup.settingsPath = path("taviron.ini");
    setup.lockFolder = QFileInfo(path("taviron.ini")).absolutePath();
    setup.serialPorts = [] {
        return QStringList();
    };
    setup.workerMode = mode;
    setup.seams.aprsIs.connect = 2s;
    setup.seams.aprsIs.silence = 2s;
    setup.watch.connect = 2s;
    setup.watch.second = 30ms;
    station_ = std::make_unique<Station>(*dialogs_, setup);
    connect(station_.get(), &Station::logAppended, this,
            [this](const QString &text) { log_.append(text); });
    outcomes_ = std::make_unique<QSignalSpy>(station_.get(), &Station::channelOutcome);
    verdicts_ = std::make_unique<QSignalSpy>(station_.get(), &Station::heardVerdictShown);
    station_->formCreate();
    QCOMPARE(dialogs_->errors, QStringList());
}

bool WatchingTest::logged(const QString &start) const
{
    for (const QString &line : log_) {
        if (line.startsWith(start))
            return true;
    }
    return false;
}

void WatchingTest::beaconHeardThroughTheModem()
{
    DigipeatingModem modem;
    Configuration c = sampleStation();
    c.connection.connoption = "KISS-TCP " + modem.address();
    start(c, "watch=true\nwatchseconds=10\n");
    QVERIFY(station_->watching());
    QSignalSpy open(station_.get(), &Station::watchOpenChanged);

    station_->sendBeacon();
    QVERIFY(station_->watchOpen());
    QTRY_VERIFY(logged("Bikon z "));
    const QString heard = log_.filter(" usłyszany w eterze po ").value(0);
    QVERIFY2(heard.endsWith(": powtórzony przez SP5DIG-1"), qPrintable(heard));
    // The channel's outcome stays as it was; the verdict has a field of its own.
    const QString status = outcomes_->last().at(0).toString();
    QVERIFY2(status.contains(" wysłano ") && !status.contains("usłyszany"), qPrintable(status));
    QCOMPARE(verdicts_->last().at(0).toString(), "Bikon: powtórzony przez SP5DIG-1 po 0 s");
    QVERIFY(!verdicts_->last().at(1).toBool());
    QCOMPARE(station_->heardShown()[0].copies.size(), 1);
    const QList<PreviewRow::Heard> shown = station_->preview().rows[0].heard;
    QCOMPARE(shown.size(), 1);
    QVERIFY2(shown[0].text.endsWith(" w eterze po " +
                                    delayText(station_->heardShown()[0].copies[0].delay) +
                                    ": powtórzony przez SP5DIG-1"),
             qPrintable(shown[0].text));
    QVERIFY(shown[0].line.startsWith("N0CALL-1>APZTAV,SP5DIG-1,WIDE2*:"));
    QVERIFY(previewText(station_->preview()).contains("Ostatnio: "));

    QTRY_VERIFY(!station_->watchOpen());
    QCOMPARE(open.count(), 2);
    QCOMPARE(station_->framesWatched(), 1);
    QCOMPARE(station_->framesHeard(), 1);
    // One closing line with the route in full.
    const QStringList closing = log_.filter(QRegularExpression("^Bikon \\d\\d:\\d\\d:\\d\\d: "));
    QCOMPARE(closing.size(), 1);
    QVERIFY2(closing[0].contains(": eter – SP5DIG-1 po ") &&
                 closing[0].endsWith(" (ścieżka SP5DIG-1,WIDE2*)"),
             qPrintable(closing[0]));
    QVERIFY(previewText(station_->preview()).contains("Obserwacja: usłyszano 1 z 1"));
    // The watcher was there before the frame went out, and wrote nothing.
    const QList<QByteArray> clients = modem.received();
    QCOMPARE(clients.size(), 2);
    QCOMPARE(clients[0], QByteArray());
    QVERIFY(!clients[1].isEmpty());
}

void WatchingTest::schedulerGroupIsWatchedToo()
{
    DigipeatingModem modem;
    Configuration c = sampleStation();
    c.connection.connoption = "KISS-TCP " + modem.address();
    start(c, "watch=true\nwatchseconds=10\n");
    station_->setStart(true);
    for (int minute = 0; minute < 5; ++minute)
        station_->minuteTick();
    QTRY_VERIFY2(!log_.filter(" usłyszany w eterze po ").isEmpty(), qPrintable(log_.join('\n')));
    QTRY_VERIFY(!station_->watchOpen());
    QCOMPARE(station_->framesHeard(), 1);
}

void WatchingTest::objectsNotHeardAreToldAtTheEnd()
{
    DigipeatingModem modem(false);
    Configuration c = sampleStation();
    c.connection.connoption = "KISS-TCP " + modem.address();
    c.objects[0].Timing = "10";
    c.objects[2].Timing = "10";
    c.objects[2].O = "TESTREP";
    start(c, "watch=true\nwatchseconds=10\n");

    station_->sendObjects();
    QTRY_VERIFY(!station_->watchOpen());
    const QStringList unheard = log_.filter("usłyszany");
    QCOMPARE(unheard.size(), 2);
    QVERIFY2(unheard[0].startsWith("Obiekt OBJ1 ") &&
                 unheard[0].endsWith(": nieusłyszany w ciągu 10 s"),
             qPrintable(unheard[0]));
    QVERIFY2(unheard[1].startsWith("Obiekt TESTREP ") &&
                 unheard[1].endsWith(": nieusłyszany w ciągu 10 s"),
             qPrintable(unheard[1]));
    QVERIFY(!outcomes_->last().at(0).toString().contains("usłyszany"));
    QCOMPARE(verdicts_->last().at(0).toString(), "Obiekt TESTREP: nieusłyszany");
    QVERIFY(verdicts_->last().at(1).toBool());
    QVERIFY(station_->heardShown()[3].unheard.endsWith(" nieusłyszany w ciągu 10 s"));
    QVERIFY(station_->heardShown()[2].unheard.isEmpty());
    QCOMPARE(station_->preview().rows[3].heard.size(), 1);
    QVERIFY(station_->preview().rows[2].heard.isEmpty());
    // Once the frame changes, what was heard of the old one is not shown under it.
    station_->setLine(configurationLine(EntryField::Position, 3), "5220.00N/02100.00E");
    QVERIFY(station_->preview().rows[3].heard.isEmpty());
    QCOMPARE(station_->framesWatched(), 2);
    QCOMPARE(station_->framesHeard(), 0);
}

void WatchingTest::aprsIsCopyComesStraightFromTheLogin()
{
    AprsIsRelay relay;
    Configuration c = sampleStation();
    c.connection.connoption = "APRSIS";
    c.connection.ipoption = "127.0.0.1";
    c.connection.portoption = relay.portText();
    start(c, "watch=true\nwatchseconds=10\n");

    station_->sendBeacon();
    QTRY_VERIFY2(!log_.filter(" usłyszany po ").isEmpty(),
                 qPrintable(log_.join('\n') + '\n' + relay.received().join('|')));
    const QString heard = log_.filter(" usłyszany po ").value(0);
    QVERIFY2(heard.endsWith(": wprost do APRS-IS, serwer TEST"), qPrintable(heard));
    // Measured from the frame's first byte: a relay on this machine takes well under a second,
    // told in hundredths.
    QVERIFY2(heard.contains(" po 0,"), qPrintable(heard));
    QTRY_VERIFY(!station_->watchOpen());
    // Two logins at once: the read-only watcher first, then the station's own.
    const QList<QByteArray> logins = relay.logins();
    QCOMPARE(logins.size(), 2);
    QVERIFY(logins[0].startsWith("user N0CALL-1 pass -1 "));
    QVERIFY(logins[0].endsWith(" filter b/N0CALL-1\r\n"));
    QVERIFY(logins[1].startsWith("user N0CALL-1 pass 13023"));
    QVERIFY(logged("Serwer APRS-IS: logowanie zweryfikowane."));
    QCOMPARE(relay.received().value(0), logins[0]);
}

void WatchingTest::watchOffOpensNoSecondConnection()
{
    DigipeatingModem modem;
    Configuration c = sampleStation();
    c.connection.connoption = "KISS-TCP " + modem.address();
    // A watch server is named on purpose: watch=false has to win over it.
    start(c, "watch=false\nwatchserver=127.0.0.1:1\n");
    QVERIFY(!station_->watching());
    station_->sendBeacon();
    QTRY_COMPARE(modem.received().size(), 1);
    // An absence cannot be waited for, so this leaves time for a late second connection to show
    // itself.
    QTest::qWait(100);
    QVERIFY(!station_->watchOpen());
    QCOMPARE(modem.received().size(), 1);
    QVERIFY(log_.filter("usłyszany").isEmpty());
    QVERIFY(log_.filter("Obserwacja").isEmpty());
}

void WatchingTest::watchServerThatCannotBeReachedLeavesTheSendAlone()
{
    DigipeatingModem modem;
    const quint16 port = closedPort();
    Configuration c = sampleStation();
    c.connection.connoption = "KISS-TCP " + modem.address();
    start(c,
          "watch=true\nwatchseconds=10\nwatchserver=127.0.0.1:" + QByteArray::number(port) + "\n");

    station_->sendBeacon();
    QTRY_VERIFY(!station_->watchOpen());
    const QStringList problems = log_.filter("Obserwacja APRS-IS");
    QCOMPARE(problems.size(), 1);
    QVERIFY2(problems[0].startsWith(
                 QStringLiteral("Obserwacja APRS-IS (serwer 127.0.0.1:%1): nie można połączyć się")
                     .arg(port)),
             qPrintable(problems[0]));
    // The modem's watcher heard the copy all the same; the send itself went out.
    QVERIFY(!log_.filter(" usłyszany w eterze po ").isEmpty());
    QCOMPARE(modem.received().size(), 2);

    // Within a minute of the failure the server is not tried again. The same beacon again
    // within 30 s is a duplicate the network drops: not heard, whatever comes back.
    station_->sendBeacon();
    QTRY_VERIFY(!station_->watchOpen());
    QCOMPARE(log_.filter("Obserwacja APRS-IS").size(), 1);
    QCOMPARE(station_->framesWatched(), 2);
    QCOMPARE(station_->framesHeard(), 1);
    QVERIFY2(log_.last().contains(": nieusłyszany w ciągu 10 s – ta sama ramka wyszła"),
             qPrintable(log_.last()));
}

void WatchingTest::settingsAreReadAndWritten()
{
    Configuration c = sampleStation();
    // 5000 is above the allowed range and is brought down to the maximum; the spaces around the
    // server's address are dropped.
    start(c, "watch=true\nwatchseconds=5000\nwatchserver= euro.example:14580 \n");
    QVERIFY(station_->watching());
    QCOMPARE(station_->watchSeconds(), Station::kWatchSecondsMax);
    QCOMPARE(station_->watchServer(), "euro.example:14580");

    station_->setWatching(false);
    // 3 is below the range, so 10 is both what the station uses and what the file gets.
    station_->setWatchSeconds(3);
    station_->setWatchServer("127.0.0.1:14580");
    const QByteArray ini = readBytes(path("taviron.ini"));
    QVERIFY2(ini.contains("watch=false\n"), ini.constData());
    QVERIFY(ini.contains("watchseconds=10\n"));
    QVERIFY(ini.contains("watchserver=127.0.0.1:14580\n"));
    // Writing the watch settings must not lose the other entries of the file.
    QVERIFY(ini.contains("lastfile="));
    QCOMPARE(station_->watchSeconds(), Station::kWatchSecondsMin);

    // Forced on for one run (the runner's --confirm): the file keeps what it says.
    station_->forceWatching();
    QVERIFY(station_->watching());
    QCOMPARE(readBytes(path("taviron.ini")), ini);
}

void WatchingTest::serialTncListensUntilTheNextSend()
{
    PtyPair tnc;
    QVERIFY(tnc.isValid());
    Configuration c = sampleStation();
    c.connection.connoption = "KISS " + tnc.slavePath();
    // A window of 18 s: long enough that only the next send can end the listening early.
    // Frames back to back: the next send waits for no spacing either.
    start(c, "watch=true\nwatchseconds=600\nspacing=0\n", ChannelWorker::Mode::Thread);
    const Frame beacon = composeBeaconFrame(c.station);
    const QByteArray sent = kiss::encode(encodeAx25(beacon).bytes);

    station_->sendBeacon();
    QCOMPARE(tnc.read(sent.size()), sent);
    Frame copy = beacon;
    copy.path = "SP5DIG-1*,WIDE2*";
    QVERIFY(tnc.write(kiss::encode(encodeAx25(copy).bytes)));
    QTRY_VERIFY(!log_.filter(" usłyszany w eterze po ").isEmpty());
    QVERIFY(
        log_.filter(" usłyszany w eterze po ").value(0).endsWith(": powtórzony przez SP5DIG-1"));
    // The send is over for everyone waiting on it; the port is still held for listening.
    QTRY_VERIFY(!station_->worker().busy());
    QVERIFY(station_->watchOpen());
    QVERIFY(!serialPortIsFree(tnc.slavePath()));

    // The next send does not wait for the window.
    QElapsedTimer next;
    next.start();
    station_->sendBeacon();
    QCOMPARE(tnc.read(sent.size()), sent);
    QVERIFY2(next.elapsed() < 5'000, qPrintable(QString::number(next.elapsed())));

    // A cancel ends the listening at once and lets the port go.
    QTRY_VERIFY(!station_->worker().busy());
    station_->worker().cancelRunning();
    QTRY_VERIFY(serialPortIsFree(tnc.slavePath()));
}

void WatchingTest::textModemWithoutServerIsToldOnce()
{
    PtyPair modem;
    QVERIFY(modem.isValid());
    Configuration c = sampleStation();
    // A bare device path without the KISS prefix selects the text modem, and no watchserver is
    // set, so there is nothing to listen with.
    c.connection.connoption = modem.slavePath();
    start(c, "watch=true\n");
    station_->sendBeacon();
    station_->sendBeacon();
    QTRY_VERIFY(!station_->worker().busy());
    // Two sends give one notice, yet both frames are counted as unwatched below.
    QCOMPARE(log_.filter("Nie ma czym sprawdzić").size(), 1);
    QCOMPARE(station_->framesUnwatched(), 2);
    QVERIFY(!station_->watchOpen());
    // Nothing can be said of frames nobody listened for.
    QVERIFY(log_.filter("usłyszany").isEmpty());
}

void WatchingTest::framesThatAreNotSentAreNotWatched_data()
{
    QTest::addColumn<bool>("kiss");
    QTest::addColumn<bool>("initialName"); // else a path no AX.25 frame can carry
    QTest::newRow("KISS-TCP, initial name") << true << true;
    QTest::newRow("KISS-TCP, path not AX.25") << true << false;
    QTest::newRow("text modem, initial name") << false << true;
}

void WatchingTest::framesThatAreNotSentAreNotWatched()
{
    QFETCH(bool, kiss);
    QFETCH(bool, initialName);
    DigipeatingModem modem(false);
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = sampleStation();
    c.connection.connoption = kiss ? "KISS-TCP " + modem.address() : pty.slavePath();
    c.objects[0].Timing = "10";
    c.objects[1].Timing = "10";
    if (initialName)
        c.objects[1].O = initialObjectName(2);
    else
        c.objects[1].Path = "WIDE1-1,TOOLONGCALL";
    start(c, "watch=true\nwatchseconds=10\n");

    station_->sendObjects();
    QTRY_VERIFY(!station_->watchOpen() && !station_->worker().busy());
    // Only OBJ1 went out: the other frame is neither watched nor told of as unheard.
    QVERIFY2(logged("Nie wysłano ramki „N0CALL-1>APZTAV,WIDE1-1"), qPrintable(log_.join('\n')));
    if (kiss) {
        const QStringList unheard = log_.filter("usłyszany");
        QCOMPARE(unheard.size(), 1);
        QVERIFY2(unheard[0].startsWith("Obiekt OBJ1 ") &&
                     unheard[0].endsWith(": nieusłyszany w ciągu 10 s"),
                 qPrintable(unheard[0]));
        QCOMPARE(station_->framesWatched(), 1);
    } else {
        QCOMPARE(station_->framesUnwatched(), 1);
    }
    QVERIFY(station_->heardShown()[2].unheard.isEmpty());
    QVERIFY(station_->heardShown()[2].copies.isEmpty());

    // A send of which nothing goes out opens no watch at all.
    station_->setLine(configurationLine(EntryField::Interval, 1), "00");
    QSignalSpy open(station_.get(), &Station::watchOpenChanged);
    station_->sendObjects();
    QTRY_VERIFY(!station_->worker().busy());
    QVERIFY(!station_->watchOpen());
    QCOMPARE(open.count(), 0);
    QCOMPARE(station_->framesWatched(), kiss ? 1 : 0);
    QCOMPARE(station_->framesUnwatched(), kiss ? 0 : 1);
}

QTEST_GUILESS_MAIN(WatchingTest)
#include "test_watching.moc"
