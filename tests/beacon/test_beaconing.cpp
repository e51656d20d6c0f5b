/*
 * Drives a complete Station through its commands and minute ticks and checks what reaches the
 * wire, the log, the dialogs and the settings file. The channels are real ones on this machine:
 * local TCP servers that record or follow a script, and pseudo-terminals for serial ports.
 * makeStation() replaces the clock and the pauses, so spacing of many seconds is recorded instead
 * of waited for, and ticks are called by hand. A test usually changes a sample configuration,
 * calls start(), which writes the files and creates the station, gives commands, and compares
 * bytes and log lines exactly. Most run the channel worker inline, where a send is over when the
 * command returns; tests about cancelling or overlap give it a thread.
 */
#include "aprs_is_server.h"
#include "beacon/station.h"
#include "config/config_file.h"
#include "http_submit_server.h"
#include "login_text.h"
#include "pty_pair.h"
#include "recording_dialogs.h"
#include "recording_server.h"
#include "sample_station.h"
#include "scripted_server.h"
#include "test_files.h"
#include "transport/ax25.h"
#include "transport/kiss.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

using namespace std::chrono_literals;

namespace {

// The sample station's beacon in text form. Tests compare against it byte for byte, so it has to
// agree with sampleStation().
const QByteArray kBeacon = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station";

// An object's name field is nine characters: OBJ, one digit and five blanks. This fits for n from
// 0 to 9. The * marks a live object and 111111z is the fixed time stamp.
Frame reportFrame(int n)
{
    return {"N0CALL-1", "APZTAV", "WIDE1-1",
            ";OBJ" + QByteArray::number(n) + "     *111111z5217.14N\\02056.32Er145.600MHz"};
}

QByteArray report(int n)
{
    return reportFrame(n).tnc2();
}

// kBeacon as a KISS data frame: APZTAV (command), N0CALL-1, WIDE2-1 (last), UI, no layer 3.
const QByteArray kBeaconKiss = QByteArray::fromHex("c000 82a0b4a882ace0 9c608682989862 "
                                                   "ae92888a644063 03f0") +
                               "!5215.01N/02055.60E-Home station\xC0";

// The expected bytes come from the program's own encoders. kBeaconKiss above is spelled out byte
// by byte, so the encoding itself is pinned there.
QByteArray reportKiss(int n)
{
    return kiss::encode(encodeAx25(reportFrame(n)).bytes);
}

// A KISS link for the session: a soundcard modem's TCP port (a recording server) or a TNC
// on a serial port (a pseudo-terminal).
class KissLink {
public:
    // Exactly one of modem_ and pty_ is set, and the other methods choose their way by which one
    // it is.
    explicit KissLink(bool modem)
    {
        if (modem)
            modem_ = std::make_unique<RecordingServer>();
        else
            pty_ = std::make_unique<PtyPair>();
    }

    // A modem's server counts as valid; just the pseudo-terminal can fail to open.
    bool isValid() const { return modem_ || pty_->isValid(); }
    // The two spellings pick the transport: KISS-TCP with host and port, or KISS followed by a
    // device path.
    QString connoption() const
    {
        return modem_ ? "KISS-TCP 127.0.0.1:" + modem_->portText() : "KISS " + pty_->slavePath();
    }
    // What the next `sends` sends put on the wire: the bytes of the modem's next
    // connections, or the next `size` bytes on the serial line (what comes within 100 ms
    // when `size` is 0).
    QByteArray next(qsizetype size, int sends = 1)
    {
        // On a serial line frames follow each other without a boundary, so the caller tells how
        // many bytes to take and `sends` plays no part.
        if (pty_)
            return size > 0 ? pty_->read(size) : pty_->readAvailable();
        // Over TCP the unit is the connection and `size` plays no part. With sends = 0 the wait is
        // over at once and the result is empty.
        const qsizetype until = taken_ + sends;
        // The text returned after five seconds matches no frame, so the caller's comparison fails
        // and shows the reason.
        if (!QTest::qWaitFor([&] { return modem_->connections().size() >= until; }, 5000))
            return "(no connection)";
        QByteArray bytes;
        // taken_ moves on with each connection read, so the next call starts with the first one
        // not yet returned.
        while (taken_ < until)
            bytes += modem_->connections()[taken_++];
        return bytes;
    }
    // Null when the link is a modem; callers test it before asking for the path.
    const PtyPair *pty() const { return pty_.get(); }

private:
    std::unique_ptr<RecordingServer> modem_;
    std::unique_ptr<PtyPair> pty_;
    // How many of the modem's connections next() has already handed out.
    qsizetype taken_ = 0;
};

// A station and five objects, all switched off, with no channel chosen.
Configuration sample()
{
    return sampleStation();
}

// Takes the configuration by value and changes just the channel, so calls can be nested around
// sample() and the caller's own copy stays as it was.
Configuration overServer(Configuration c, const QString &port)
{
    c.connection.connoption = "APRSIS";
    c.connection.ipoption = "127.0.0.1";
    c.connection.portoption = port;
    return c;
}

// The connoption is the port's name itself. The same helper sets "?" or an empty text for no
// channel, and the KISS forms from KissLink.
Configuration overPort(Configuration c, const QString &port)
{
    c.connection.connoption = port;
    return c;
}

// Same address fields as the plain server, but a connoption that sends each frame as an HTTP
// request.
Configuration overSubmitPort(Configuration c, const QString &port)
{
    c.connection.connoption = "APRS-IS HTTP";
    c.connection.ipoption = "127.0.0.1";
    c.connection.portoption = port;
    return c;
}

// Object n's report marked killed.
QByteArray killed(int n, const QByteArray &stamp = "111111z")
{
    // Exchanges the live mark and the fixed stamp in one step: for stamp 070905z, "*111111z"
    // becomes "_070905z". The leading _ is what marks an object as killed.
    return report(n).replace("*111111z", "_" + stamp);
}

// What a tick logs when some of its due groups have nothing to send.
QString idle(const QString &groups)
{
    // `groups` is the start of the line as logged, for example "Grupa 10 min".
    return groups + ": nic do wysłania, kanał nie został otwarty.";
}

// 13023 is the passcode that belongs to the call N0CALL. The SSID does not enter into it, which is
// why N0CALL-1 logs in with it.
QByteArray login()
{
    return expectedLogin("N0CALL-1", "13023");
}

// What the network's practice tells the sample station before a send: its beacon goes
// through a digipeater every 5 minutes (on the radio), and its objects name a frequency,
// repeater objects, which a home station keeps off APRS-IS.
const QString kBeaconTooOften = "Uwaga – bikon: Bikon co 5 min przez digipeatery: stacja domowa "
                                "najczęściej co 10 minut.";
// The line for object n, counted from 1 as the log does, not from 0 as the configuration's list.
QString repeaterOnServer(int n)
{
    return QStringLiteral("Uwaga – obiekt %1: Obiekt przemiennika w APRS-IS: stacja domowa go "
                          "tam nie wysyła, nadaje go digipeater przy przemienniku.")
        .arg(n);
}

// `log` without those lines, for the tests about something else.
QStringList withoutPractice(const QStringList &log)
{
    // Drops lines by exact comparison: a practice warning with other words or another number stays
    // in and makes the comparison fail.
    QStringList kept;
    for (const QString &line : log) {
        bool practice = line == kBeaconTooOften;
        // Stops at the first match, so a line that is the beacon's warning is not compared with
        // the objects' ones.
        for (int n = 1; n <= kObjectCount && !practice; ++n)
            practice = line == repeaterOnServer(n);
        if (!practice)
            kept.append(line);
    }
    return kept;
}

} // namespace

// Holds one station per test together with what it touches: a temporary folder, recorded dialogs,
// a settable clock and the collected log. QTest calls init() before and cleanup() after each test
// function and each of its data rows, so nothing is carried over between them.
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
    void serverTextIsLoggedSafely_data();
    void serverTextIsLoggedSafely();
    void beaconAndObjectsOverKiss_data();
    void beaconAndObjectsOverKiss();
    void kissRefusalsAreLogged_data();
    void kissRefusalsAreLogged();

    void startWithoutFileIsRefused();
    void intervalOutsideTheListsIsWarned();
    void programmingPortHoldsStartUntilSaved();
    void startIsRestoredAndStored();
    void secondsCountToSixtyThenOne();
    void groupsOverServerFollowTheMinuteTable();
    void serialGroupsLogOnlyTheShortOnes();
    void speedErrorKeepsTheCounterAndStopsTheTick();
    void tickWithoutFileOrChannelCountsNothing();
    void restoredStartComposesWhatWasNeverComposed();
    void storedFramesAreSentUntilTheNextCommand();
    void groupStillUnderWayIsNotQueuedAgain();
    void ticksDoNotStackTheSameMessage();
    void kissGroupsAreSpaced_data();
    void kissGroupsAreSpaced();
    void kissSpacingFromTheSettings_data();
    void kissSpacingFromTheSettings();
    void kissSpacingEndsAtCancel();

    void settingsFileIsOnlyReadWhenAskedTo();
    void reloadComposesAnewAndKeepsTheCount();
    void reloadThatCannotReadKeepsEverything();
    void everySendReportsItsResult_data();
    void everySendReportsItsResult();

    void loginVerdictEndsTheSend_data();
    void loginVerdictEndsTheSend();
    void passcodeWarningAtServerSends_data();
    void passcodeWarningAtServerSends();
    void frameWarningsBeforeTheSend();
    void practiceWarningsBeforeTheSend();
    void ticksWarnOncePerFrameText();
    void outcomeInShort_data();
    void outcomeInShort();
    void untouchedTextsStayOffTheAir();
    void nextSendWhileStarted();
    void editsAreAnnouncedAndPreviewed();
    void objectTimeSetting();
    void utcObjectTimeOnTheWire();

    void nothingDueOpensNoChannel();
    void verdictsPerFrameOverHttp();
    void killSendsThreeReportsThenSwitchesTheRowOff();
    void killReportsCarryTheTimeOfEachSend();
    void killOverHttpTellsEachVerdict();
    void killCanBeCancelled();
    void killCountsWhatTheServerTook_data();
    void killCountsWhatTheServerTook();
    void killLeavesAFileOpenedMeanwhileAlone();
    void killIsRefused_data();
    void killIsRefused();

private:
    // A station whose current file holds `configuration`, START as `active` says.
    void start(const Configuration &configuration, const QByteArray &active = "",
               ChannelWorker::Mode mode = ChannelWorker::Mode::Inline);
    // A station without a settings file: nothing is current.
    void startEmpty();
    // With writeSettings false the station reads the settings file but has to leave it as it is.
    void makeStation(ChannelWorker::Mode mode, bool writeSettings = true);
    // Stands for `count` minutes of START without any timer. With the inline worker, what a tick
    // sends has gone out when minuteTick() returns.
    void ticks(int count)
    {
        for (int i = 0; i < count; ++i)
            station_->minuteTick();
    }
    QString path(const QString &name) const { return dir_->filePath(name); }
    // Reads the file from disk again at each call, so it shows what was stored and not what the
    // station remembers.
    QString activeSetting() const
    {
        SettingsFile::Values values;
        SettingsFile(path("taviron.ini")).read(values);
        return values.active;
    }

    std::unique_ptr<QTemporaryDir> dir_;
    // The station keeps using these dialogs by reference, so they are created before it and must
    // live longer.
    std::unique_ptr<RecordingDialogs> dialogs_;
    std::unique_ptr<Station> station_;
    // The pauses the station asked for, in order. The pause seam runs on the channel
    // worker's thread when the worker has one, so the record is read through pauses().
    QList<std::chrono::milliseconds> pauses() const
    {
        const std::lock_guard lock(pausesMutex_);
        return pauses_;
    }
    // Mutable because pauses() is const and still has to lock.
    mutable std::mutex pausesMutex_;
    QList<std::chrono::milliseconds> pauses_; // guarded by pausesMutex_
    // Atomic because the test changes it while the pause seam may read it on the worker's thread.
    std::atomic<bool> pausesWait_ = false;    // the pause seam sleeps (interruptibly) instead
    // Switched on just in tests with an inline worker, since the seam then changes now_ without a
    // lock.
    bool clockFollowsPauses_ = false;         // each recorded pause moves the clock on
    QDateTime now_;                           // what the station's clock says
    QByteArray moreSettings_;                 // lines start() adds to the settings file
    QStringList log_;
};

// Runs before the station exists; the tests create it through start(), startEmpty() or
// makeStation(), after setting what it should find.
void BeaconingTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    dialogs_ = std::make_unique<RecordingDialogs>();
    {
        const std::lock_guard lock(pausesMutex_);
        pauses_.clear();
    }
    pausesWait_ = false;
    clockFollowsPauses_ = false;
    log_.clear();
    moreSettings_.clear();
    // One second before the minute changes. A report's stamp has minutes but no seconds, so even
    // short pauses show up in it.
    now_ = QDateTime(QDate(2024, 3, 7), QTime(9, 5, 59), Qt::UTC);
}

void BeaconingTest::cleanup()
{
    // The station goes here and not with the members: the seams, the clock and the log connection
    // use members declared after it, which the test object would destroy first.
    station_.reset();
}

// Builds the station but does not start it: the settings are read in formCreate(), which the
// caller runs when its files are in place.
void BeaconingTest::makeStation(ChannelWorker::Mode mode, bool writeSettings)
{
    Station::Setup setup;
    setup.settingsPath = path("taviron.ini");
    // The lock files go into the test's own folder, apart from those of a program running on the
    // same machine.
    setup.lockFolder = QFileInfo(path("taviron.ini")).absolutePath();
    setup.writeSettings = writeSettings;
    // An empty list, so that the result does not depend on the serial ports this machine has.
    setup.serialPorts = [] {
        return QStringList();
    };
    setup.workerMode = mode;
    // Short limits, so that a server that stays silent ends a test after seconds.
    setup.seams.aprsIs.silence = 3s;
    setup.seams.aprsIs.connect = 3s;
    // Called wherever the station would wait on a channel. It records the length and normally
    // answers true at once, so the send goes on as if the time had passed.
    setup.seams.pause = [this](const Interrupt &interrupt, std::chrono::milliseconds pause) {
        {
            // The lock ends with this block. Held during the sleep below, it would block pauses()
            // in the test's thread for the whole pause.
            const std::lock_guard lock(pausesMutex_);
            pauses_.append(pause);
        }
        // Lets the station's time pass by the recorded pause, for tests where the spacing or the
        // stamps depend on the time between sends.
        if (clockFollowsPauses_)
            now_ = now_.addMSecs(pause.count());
        // The interruptible sleep ends early when the job is cancelled, and its answer tells the
        // sender whether to go on.
        return pausesWait_ ? interrupt.sleep(pause) : true;
    };
    setup.clock = [this] {
        return now_;
    };
    // In tests that create several stations the new one is constructed before the old one is
    // destroyed; formCreate() runs after both.
    station_ = std::make_unique<Station>(*dialogs_, setup);
    // Connected before formCreate(), so lines logged during the start are collected too. With
    // `this` as the context the lambda runs in the test's thread and log_ needs no lock.
    connect(station_.get(), &Station::logAppended, this,
            [this](const QString &text) { log_.append(text); });
}

// The order matters: the configuration file, then the settings that name it, then the station,
// whose formCreate() reads both.
void BeaconingTest::start(const Configuration &configuration, const QByteArray &active,
                          ChannelWorker::Mode mode)
{
    const QString file = path("station.conf");
    QVERIFY(writeConfigurationFile(file, configuration).ok());
    // moreSettings_ has to be filled before this call, as the file is written here and read just
    // below.
    writeBytes(path("taviron.ini"),
               "[MAIN]\nlastfile=" + file.toUtf8() + "\nactive=" + active + "\n" + moreSettings_);
    makeStation(mode);
    station_->formCreate();
    // Confirms that the station took the file over; without a current file the commands would be
    // refused and the tests would fail for another reason.
    QCOMPARE(station_->currentFile(), file);
    QCOMPARE(dialogs_->errors, QStringList());
}

// The temporary folder holds no taviron.ini, so there is no last file to open.
void BeaconingTest::startEmpty()
{
    makeStation(ChannelWorker::Mode::Inline);
    station_->formCreate();
    QVERIFY(station_->currentFile().isEmpty());
}

// Both commands need a current file, and the refusal comes before anything is composed.
void BeaconingTest::noFileRefusesBothCommands()
{
    startEmpty();
    station_->sendBeacon();
    station_->sendObjects();
    // The two texts differ by the full stop at the end: sendBeacon() has it, sendObjects() does
    // not.
    QCOMPARE(dialogs_->messages,
             QStringList({"Masz nie zapisane zmiany zapisz zmiany do pliku i powtórz próbę "
                          "wysłania bikonu.",
                          "Masz nie zapisane zmiany zapisz zmiany do pliku i powtórz próbę "
                          "wysłania bikonu"}));
    QVERIFY(!station_->beaconFrame());
    QVERIFY(!station_->objectFrames()[0]);
    QCOMPARE(log_, QStringList());
}

// The window's "?" and an empty text both count as no channel chosen.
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
    // The channel is looked at before the frames are composed, so none is stored after the
    // refusal.
    QVERIFY(!station_->beaconFrame());
    for (const auto &frame : station_->objectFrames())
        QVERIFY(!frame);
    QVERIFY(!station_->worker().busy());
}

// The plain course of a beacon: greeting, login, the server's answer, then the frame with CR LF at
// its end.
void BeaconingTest::beaconOverServer()
{
    using namespace steps;
    // The script runs in order: the server holds back its answer until the login has come, and the
    // test ends when the last expected text is in.
    ScriptedServer server({send("# aprsc\r\n"), expect(login()),
                           send("# logresp N0CALL-1 verified\r\n"), expect(kBeacon + "\r\n")});
    start(overServer(sample(), server.portText()));
    station_->sendBeacon();
    QVERIFY(server.finish());
    QCOMPARE(server.failures, QStringList());
    QCOMPARE(server.received, login() + kBeacon + "\r\n");
    // What the server sent is one log entry with its lines joined by a line feed; the frame and
    // the verdict follow as entries of their own.
    QCOMPARE(log_, QStringList({"# aprsc\n# logresp N0CALL-1 verified", kBeacon,
                                "Serwer APRS-IS: logowanie zweryfikowane."}));
    QCOMPARE(station_->beaconFrame()->tnc2(), kBeacon);
}

// F9 composes from the texts as they stand in the window, saved or not. A changed text does not
// take away the current file.
void BeaconingTest::editedButUnsavedTextsAreSent()
{
    using namespace steps;
    const QByteArray moved = "N0CALL-1>APZTAV,WIDE2-1:!5216.00N/02055.60E-Home station";
    ScriptedServer server(
        {send("# aprsc\r\n"), expect(login()), send("# ok\r\n"), expect(moved + "\r\n")});
    start(overServer(sample(), server.portText()));
    // Entry 0 is the beacon; the objects are entries 1 to 5.
    station_->setLine(configurationLine(EntryField::Position, 0), "5216.00N/02055.60E");
    QVERIFY(station_->unsavedChanges());
    station_->sendBeacon();
    QVERIFY(server.finish());
    QCOMPARE(server.received, login() + moved + "\r\n");
}

void BeaconingTest::objectsAllOffOverServer()
{
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    // The listener would take a connection, so its silence below means that none was tried.
    start(overServer(sample(), QString::number(listener.serverPort())));
    station_->sendObjects();
    // Nothing active: no connection and no login; the reports are stored all the same.
    QVERIFY(!listener.waitForNewConnection(0));
    QCOMPARE(log_, QStringList{"Brak aktywnych obiektów: nic do wysłania, kanał nie został "
                               "otwarty."});
    QVERIFY(!station_->worker().busy());
    // The list of frames counts from 0: index 2 is object 3. Its interval is off, yet its report
    // was composed.
    QCOMPARE(station_->objectFrames()[2]->tnc2(), report(3));
}

// F10 sends each object that is switched on, whatever its interval; the 10 and 05 here just mean
// on.
void BeaconingTest::objectsOverSerial()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = overPort(sample(), pty.slavePath());
    c.objects[1].Timing = "10";
    c.objects[3].Timing = "05";
    start(c);
    station_->sendObjects();
    // Object reports end with a carriage return alone, whereas F9 ends the beacon with "\n\r".
    const QByteArray expected = report(2) + "\r" + report(4) + "\r";
    QCOMPARE(pty.read(expected.size()), expected);
    // One pause of 10 s before each of the two lines, the first included. They are recorded, not
    // waited for.
    QCOMPARE(pauses(), QList<std::chrono::milliseconds>({10'000ms, 10'000ms}));
    // Over a text modem F10 leaves no entry for the reports it sent.
    QCOMPARE(log_, QStringList());
    QVERIFY(serialPortIsFree(pty.slavePath()));
}

// With nothing to send the port is not opened, so there is neither a pause nor a byte.
void BeaconingTest::objectsAllOffOverSerial()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    start(overPort(sample(), pty.slavePath()));
    station_->sendObjects();
    QCOMPARE(pty.readAvailable(), QByteArray());
    QCOMPARE(pauses(), QList<std::chrono::milliseconds>());
    QCOMPARE(log_, QStringList{"Brak aktywnych obiektów: nic do wysłania, kanał nie został "
                               "otwarty."});
    QVERIFY(serialPortIsFree(pty.slavePath()));
    QCOMPARE(dialogs_->errors, QStringList());
}

// F9 takes the blanks off the speed, so " 9600 " opens the port.
void BeaconingTest::beaconOverSerialTrimsTheSpeed()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = overPort(sample(), pty.slavePath());
    c.connection.pspeed = " 9600 ";
    start(c);
    station_->sendBeacon();
    // Two more bytes than the text, for the line feed and the carriage return at its end.
    QCOMPARE(pty.read(kBeacon.size() + 2), kBeacon + "\n\r");
    QCOMPARE(log_, QStringList({kBeaconTooOften, kBeacon}));
    QCOMPARE(pauses(), QList<std::chrono::milliseconds>());
}

// F10 takes the speed as it is typed, blanks included. The same text that F9 accepts ends here in
// an error dialog that quotes it.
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

// Each row lists the entries' beginnings in order; {closed} is filled in with the port number
// found when the test runs.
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
    // The empty first entry is the text received from the server, of which there was none. Serial
    // and KISS channels do not have that entry.
    QTest::addRow("refused server")
        << "APRSIS" << QStringList{"", kBeacon, "Nie można połączyć się z serwerem 127.0.0.1:"};
    QTest::addRow("refused modem")
        << "KISS-TCP 127.0.0.1:{closed}"
        << QStringList{kBeacon, "Nie można połączyć się z modemem KISS 127.0.0.1:{closed}: "};
    QTest::addRow("modem address without a port")
        << "KISS-TCP localhost"
        << QStringList{kBeacon, "Nie można połączyć się z modemem KISS localhost: „localhost” "
                                "nie ma postaci host:port"};
    QTest::addRow("missing TNC") << "KISS ttyNOSUCHPORT"
                                 << QStringList{kBeacon,
                                                "Nie można otworzyć portu \"ttyNOSUCHPORT\": "};
}

// A failed channel has to show in the log without stopping the station: the frame is named, the
// reason follows, and the worker is free again.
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
    c.connection.connoption = connoption.replace("{closed}", QString::number(closedPort));
    start(c);
    station_->sendBeacon();
    // The rows with a port or a modem bring the warning about the beacon's interval, the server's
    // row does not; without it one list fits both.
    const QStringList logged = withoutPractice(log_);
    QCOMPARE(logged.size(), log.size());
    for (int i = 0; i < log.size(); ++i) {
        const QString expected = log[i].replace("{closed}", QString::number(closedPort));
        // startsWith() accepts anything when the expected text is empty, so an empty entry is
        // compared as such.
        QVERIFY2(expected.isEmpty() ? logged[i].isEmpty() : logged[i].startsWith(expected),
                 qPrintable(logged[i]));
    }
    QVERIFY(!station_->worker().busy());
}

// The login is one line of words separated by blanks, so a line break, a blank or a tab inside a
// field could turn one value into more words or a second line.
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

// The values are set after start(), as if typed in the window, and F9 has to refuse before it
// connects.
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
    // The warnings about the passcode (and the callsign) come first; the send's entries end it.
    QVERIFY2(log_.size() >= 4, qPrintable(log_.join(" | ")));
    QVERIFY(log_[0].startsWith("Uwaga: hasło APRS-IS nie pasuje"));
    // The last three entries are the received text, empty here, the frame, and the reason why no
    // connection was made.
    const QStringList sent = log_.mid(log_.size() - 3);
    QCOMPARE(sent[0], QString());
    QVERIFY2(sent[2].startsWith("Nie połączono z serwerem 127.0.0.1:"), qPrintable(sent[2]));
    // The passcode as typed must not turn up in any entry, not even in the one that explains the
    // refusal.
    for (const QString &line : log_)
        QVERIFY2(!line.contains(passcode), qPrintable(line));
}

// CR and LF each become one blank, so "Home\r\nN0CALL-1" goes out as "Home  N0CALL-1" with two.
// The server sees a single line and no second frame.
void BeaconingTest::lineBreaksInAFrameGoOutAsSpaces()
{
    using namespace steps;
    // The script waits for the end of the line alone; the whole text is compared after the server
    // has finished.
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

// Each row is an answer of the server and the log entry it should become. The row with controls
// uses QByteArrayLiteral because its text holds a zero byte, where a plain C string would end; it
// is cut into pieces so that the letters after an escape are not read as more hex digits.
void BeaconingTest::serverTextIsLoggedSafely_data()
{
    QTest::addColumn<QByteArray>("answer"); // what the server sends after the login
    QTest::addColumn<QString>("logged");    // the log entry of what the server sent

    // A server that echoes what it receives: the passcode never reaches the log.
    QTest::addRow("login echoed")
        << "# " + login() + "# ok\r\n"
        << "# aprsc\n# " + QString::fromUtf8(login()).replace("13023", "*****").trimmed() +
               "\n# ok";
    // The passcode is hidden wherever it stands in the server's text, not just in a repeated login
    // line.
    QTest::addRow("passcode on its own")
        << QByteArray("# your passcode 13023 ok\r\n") << "# aprsc\n# your passcode ***** ok";
    // Each line bounded in bytes, and said to be cut.
    QTest::addRow("long line") << QByteArray(65'000, 'w') + "\r\n# ok\r\n"
                               << "# aprsc\n" + QString(512, 'w') +
                                      " … [wiersz skrócony, całość: 65000 B]\n# ok";
    // Nothing that breaks, hides or reorders a line of the log goes in raw.
    QTest::addRow("controls and separators")
        << QByteArrayLiteral("# a\x00"
                             "b\x1b[31mc\xe2\x80\xa9"
                             "d\xe2\x80\xae"
                             "e\xc2\x85"
                             "f\r\n")
        << "# aprsc\n# a\\x00b\\x1B[31mc\\u2029d\\u202Ee\\x85f";
}

// The greeting comes first in each expected entry, as it belongs to the same received text as the
// answer.
void BeaconingTest::serverTextIsLoggedSafely()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, logged);
    using namespace steps;
    ScriptedServer server(
        {send("# aprsc\r\n"), expect(login()), send(answer), expect(kBeacon + "\r\n")});
    start(overServer(sample(), server.portText()));
    station_->sendBeacon();
    QVERIFY(server.finish());
    QTRY_VERIFY(!log_.isEmpty());
    QCOMPARE(log_[0], logged);
    // The second look covers the entries after the first as well.
    for (const QString &entry : log_)
        QVERIFY2(!entry.contains("13023"), qPrintable(entry));
}

void BeaconingTest::beaconAndObjectsOverKiss_data()
{
    QTest::addColumn<bool>("modem");
    QTest::addRow("soundcard modem over TCP") << true;
    QTest::addRow("TNC on a serial port") << false;
}

// One run for both kinds of KISS link; KissLink hides whether bytes come from connections or from
// a serial line.
void BeaconingTest::beaconAndObjectsOverKiss()
{
    QFETCH(bool, modem);
    KissLink link(modem);
    QVERIFY(link.isValid());
    Configuration c = overPort(sample(), link.connoption());
    c.objects[1].Timing = "10";
    c.objects[3].Timing = "05";
    start(c);

    station_->sendBeacon();
    // Compared as hex with blanks between the bytes, so that a failure shows readable frames.
    QCOMPARE(link.next(kBeaconKiss.size()).toHex(' '), kBeaconKiss.toHex(' '));
    QCOMPARE(log_, QStringList({kBeaconTooOften, kBeacon}));

    // The active reports without line ends, each 5 s (the default spacing) after the frame
    // before it: the first after the beacon, which the clock says went just now. Over TCP
    // each frame has a connection of its own.
    station_->sendObjects();
    // Objects 2 and 4 are on, and they go out in the order of their rows.
    const QByteArray reports = reportKiss(2) + reportKiss(4);
    QCOMPARE(link.next(reports.size(), 2).toHex(' '), reports.toHex(' '));
    QCOMPARE(log_, QStringList({kBeaconTooOften, kBeacon}));
    QCOMPARE(pauses(), QList<std::chrono::milliseconds>({5'000ms, 5'000ms}));
    QCOMPARE(dialogs_->errors, QStringList());
    // A modem has no port to release, and pty() is null for it.
    if (link.pty())
        QVERIFY(serialPortIsFree(link.pty()->slavePath()));
}

void BeaconingTest::kissRefusalsAreLogged_data()
{
    beaconAndObjectsOverKiss_data();
}

// Two kinds of refusal: a path that AX.25 cannot carry, and a field still holding the window's
// initial text. Each is logged with the frame it concerns.
void BeaconingTest::kissRefusalsAreLogged()
{
    QFETCH(bool, modem);
    KissLink link(modem);
    QVERIFY(link.isValid());
    Configuration c = overPort(sample(), link.connoption());
    // AX.25 addresses hold capitals and digits, so the small letters make the beacon impossible to
    // encode.
    c.station.CallSignPath = "wide2-1";
    c.objects[0].Timing = "05";
    c.objects[0].Path = QStringLiteral("Ścieżka");
    c.objects[2].Timing = "05";
    start(c);

    // The frame checks warn first (lines of their own, "Uwaga – ..."); the send's own
    // entries follow.
    const auto sendEntries = [this] {
        QStringList entries = log_;
        // Takes out the warnings, so that just the entries written by the send are compared.
        entries.removeIf([](const QString &line) { return line.startsWith("Uwaga"); });
        return entries;
    };
    // The beacon refused, no frame is left: nothing is opened (the modem's next connection
    // below is the objects' one).
    station_->sendBeacon();
    // For a modem this looks at no connection at all; on the serial line it collects what comes
    // within 100 ms and expects nothing.
    QCOMPARE(link.next(0, 0), QByteArray());
    const QString beacon = "N0CALL-1>APZTAV,wide2-1:!5215.01N/02055.60E-Home station";
    QVERIFY2(log_.first().startsWith("Uwaga – bikon"), qPrintable(log_.first()));
    QCOMPARE(sendEntries(),
             QStringList({beacon, "Nie wysłano ramki „" + beacon +
                                      "”: pozycja ścieżki „wide2-1” zawiera małe litery."}));

    // The refused report is named in the log; the other one goes out all the same.
    log_.clear();
    station_->sendObjects();
    // Object 3 alone reaches the link, which shows that the refusal of object 1 did not end the
    // send.
    QCOMPARE(link.next(reportKiss(3).size()).toHex(' '), reportKiss(3).toHex(' '));
    Frame refused = reportFrame(1);
    refused.path = QStringLiteral("Ścieżka").toUtf8();
    // The path's initial text is refused on any channel, before the AX.25 rules.
    QCOMPARE(sendEntries(), QStringList{"Nie wysłano ramki „" + QString::fromUtf8(refused.tnc2()) +
                                        "”: pole z tekstem początkowym (ścieżka)."});
}

// An interval typed outside the lists is never due: the preview and START say so.
void BeaconingTest::intervalOutsideTheListsIsWarned()
{
    Configuration c = sampleStation();
    c.connection.connoption = "APRSIS";
    c.station.CallSignTiming = "7";
    c.objects[1].Timing = "45";
    c.objects[2].Timing = "10";
    start(c);
    const FramePreview preview = station_->preview();
    // Row 0 of the preview is the beacon, row n is object n. Just the interval's warnings are
    // kept.
    const auto warned = [&preview](int row) {
        return preview.rows[row].warnings.filter("Interwał:");
    };
    QCOMPARE(warned(0), QStringList{"Interwał: „7” nie jest żadnym z 05, 10, 15, 20, 30, 60 – "
                                    "START bikonu nie wyśle."});
    QCOMPARE(warned(2).size(), 1);
    // Row 3 is the object with "10", a valid interval, and the other rows are switched off:
    // neither case is worth a warning.
    for (const int row : {1, 3, 4, 5})
        QVERIFY2(warned(row).isEmpty(), qPrintable(warned(row).join('|')));

    log_.clear();
    station_->setStart(true);
    QVERIFY(station_->started());
    // The beacon's text lists no 00, while the object's text names it as the way to switch a row
    // off.
    QCOMPARE(log_.filter("Interwał:"),
             (QStringList{"Uwaga – bikon: Interwał: „7” nie jest żadnym z 05, 10, 15, 20, 30, "
                          "60 – START bikonu nie wyśle.",
                          "Uwaga – obiekt 2: Interwał: „45” nie jest żadnym z 05, 10, 15, 20, 30, "
                          "60 ani 00 – START go nie wyśle."}));
    // Once per START, not at every tick.
    station_->minuteTick();
    QCOMPARE(log_.filter("Interwał:").size(), 2);
}

// Another programming port empties the current file while START runs: the ticks send
// nothing and say so once, the status tells why, and Save offers the file again.
void BeaconingTest::programmingPortHoldsStartUntilSaved()
{
    AprsIsServer server;
    Configuration c = overServer(sample(), server.portText());
    c.station.CallSignTiming = "05";
    start(c);
    const QString file = station_->currentFile();
    // The signal carries the reason while START is held and an empty text when the hold is over.
    QSignalSpy held(station_.get(), &Station::startHeld);
    station_->setStart(true);
    QCOMPARE(held.size(), 0);

    // Changing the programming port leaves the station without a current file, and the hold is
    // told at once, before any tick.
    station_->setLine(kRsoptionLine, "COM3");
    QVERIFY(station_->currentFile().isEmpty());
    QCOMPARE(held.size(), 1);
    QCOMPARE(held.last()[0].toString(),
             "START wstrzymany: zapisz plik, zmieniono port programowania");
    // Two ticks, one message: the dialog comes once per spell and not every minute.
    ticks(2);
    QCOMPARE(dialogs_->messages,
             QStringList{"Masz nie zapisane zmiany zapisz zmiany do pliku i powtórz próbę "
                         "wysłania bikonu."});
    QCOMPARE(server.connections().size(), 0);

    // Save offers the file START ran on; taking it brings the groups back.
    dialogs_->nextSave = file;
    // The recorded dialogs answer the save question with nextSave and keep the name that was
    // offered in savePresets.
    station_->save();
    QCOMPARE(dialogs_->savePresets, QStringList{file});
    QCOMPARE(station_->currentFile(), file);
    QCOMPARE(held.size(), 2);
    QCOMPARE(held.last()[0].toString(), QString());
    // Ticks that found no file were not counted, so the fifth from here is minute 5 and brings the
    // beacon.
    ticks(5);
    QTRY_COMPARE(server.connections().size(), 1);
    QCOMPARE(server.connections()[0], login() + kBeacon + "\r\n");
    QCOMPARE(dialogs_->messages.size(), 1);

    // A second spell is told again, once.
    station_->setLine(kRsoptionLine, "COM1");
    ticks(3);
    QCOMPARE(dialogs_->messages.size(), 2);
    // START switched off ends the spell without a word.
    station_->setStart(false);
    QCOMPARE(held.last()[0].toString(), QString());
}

// The window's switch has already moved when START is refused, so the station sends it back, ends
// its timers and stores the state as off.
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
    // The timers are announced twice in the refused start, and the last word is that they do not
    // run.
    QCOMPARE(timers.size(), 2);
    QCOMPARE(timers[1][0].toBool(), false);
    QVERIFY(!station_->started());
    QCOMPARE(activeSetting(), QStringLiteral("false"));
}

void BeaconingTest::startIsRestoredAndStored()
{
    const QString file = path("station.conf");
    QVERIFY(writeConfigurationFile(file, sample()).ok());
    // Only the exact text "true" restores START. With "True" the station stays off and the file
    // keeps the text as it was written.
    for (const QByteArray active : {"true", "True", "false"}) {
        writeBytes(path("taviron.ini"),
                   "[MAIN]\nlastfile=" + file.toUtf8() + "\nactive=" + active + "\n");
        makeStation(ChannelWorker::Mode::Inline);
        // The spies are attached before formCreate(), since restoring happens inside it.
        QSignalSpy toggles(station_.get(), &Station::startToggleChanged);
        QSignalSpy minutes(station_.get(), &Station::minutesShown);
        station_->formCreate();
        const bool restored = active == "true";
        QCOMPARE(station_->started(), restored);
        QCOMPARE(toggles.size(), restored ? 1 : 0);
        // Restoring shows the minute counter once; without it no signal comes at all.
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
    // One value from switching on and 61 from the ticks. The display starts at 0, reaches 60 and
    // goes on with 1, so 0 is shown only at the start.
    QCOMPARE(seconds.size(), 62);
    QCOMPARE(seconds[0][0].toString(), "0");
    QCOMPARE(seconds[1][0].toString(), "1");
    QCOMPARE(seconds[60][0].toString(), "60");
    QCOMPARE(seconds[61][0].toString(), "1");
}

// Runs a full hour and one minute more against a real server and compares each connection with a
// table worked out here.
void BeaconingTest::groupsOverServerFollowTheMinuteTable()
{
    AprsIsServer server;
    Configuration c = overServer(sample(), server.portText());
    const QStringList intervals = {"05", "10", "15", "20", "30", "60"};
    // Entry 0 takes 05 and entries 1 to 5 take 10, 15, 20, 30 and 60, so each group has one entry
    // and the order of the frames shows the order of the groups.
    c.station.CallSignTiming = intervals[0];
    for (int n = 0; n < kObjectCount; ++n)
        c.objects[n].Timing = intervals[n + 1];
    start(c);
    // F9 and F10 first, so that the ticks find frames already composed; their two connections are
    // left out of the comparison below.
    station_->sendBeacon();
    station_->sendObjects();
    QTRY_COMPARE(server.connections().size(), 2);
    QSignalSpy minutes(station_.get(), &Station::minutesShown);
    station_->setStart(true);
    ticks(61);

    // Each due group makes a connection of its own, in group order, carrying its entries.
    QList<QByteArray> expected;
    for (int minute = 1; minute <= 61; ++minute) {
        // After 60 the count begins again at 1: minute 61 gives m = 1, where no group is due.
        const int m = (minute - 1) % 60 + 1;
        for (int entry = 0; entry < 6; ++entry) {
            const int group = intervals[entry].toInt();
            // In one hour this adds 12 + 6 + 4 + 3 + 2 + 1 = 28 connections. In minute 60 all six
            // groups are due.
            if (m % group == 0) {
                const QByteArray frame = entry == 0 ? kBeacon : report(entry);
                // Groups end a report with CR LF on the server, whereas F10 ends it with a
                // carriage return alone.
                expected.append(login() + frame + "\r\n");
            }
        }
    }
    QTRY_COMPARE(server.connections().size(), 2 + expected.size());
    QCOMPARE(server.connections().mid(2), expected);
    // Index 0 is the value shown when START was switched on, so index 60 belongs to the sixtieth
    // tick.
    QCOMPARE(minutes.last()[0].toString(), "1");
    QCOMPARE(minutes[60][0].toString(), "60");
    // F9 and F10 logged three and seven entries with the server's verdict; each group adds
    // its received text and the verdict.
    QCOMPARE(withoutPractice(log_).size(), 3 + 7 + 2 * expected.size());
    // One verdict for each connection: the two commands and the 28 groups.
    QCOMPARE(log_.count("Serwer APRS-IS: logowanie zweryfikowane."), 2 + expected.size());
}

// The 15-minute group logs its frame over the text modem, the 20-minute group does not.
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
    // Minutes 5 and 10 find their groups empty, and minute 15 brings object 1. The 5-minute group
    // is due again then but is not named a second time.
    ticks(15);
    QCOMPARE(pty.read(report(1).size() + 1), report(1) + "\r");
    // Each idle group is named once per START.
    const QStringList fifteen = {idle("Grupa 5 min"), idle("Grupa 10 min"), report(1)};
    QCOMPARE(log_, fifteen);
    // Minute 20 sends the beacon, yet the log stays as it was after minute 15.
    ticks(5);
    QCOMPARE(pty.read(kBeacon.size() + 1), kBeacon + "\r");
    QCOMPARE(log_, fifteen);
    // Only the groups with an entry opened the port, each line after a 10 s pause.
    QCOMPARE(pauses(), QList<std::chrono::milliseconds>({10'000ms, 10'000ms}));
}

// The speed is empty here, so each attempt to open the port ends in an error dialog.
void BeaconingTest::speedErrorKeepsTheCounterAndStopsTheTick()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = overPort(sample(), pty.slavePath());
    c.connection.pspeed = "";
    start(c);
    station_->setStart(true);
    // Errors at ticks 5, 6, 7, 8 and 9: the counter is not set back after a failure, so the group
    // is due again at the next tick.
    ticks(9);
    // From minute 5 on the 5-minute group fails at every tick, and nothing later runs.
    QCOMPARE(dialogs_->errors.size(), 5);
    QCOMPARE(station_->scheduler().counter(5), 9);
    QCOMPARE(station_->scheduler().counter(10), 9);
    // At the tenth tick the 10-minute group reaches its time, but the 5-minute group before it
    // fails first and the counter stays at 10.
    ticks(1);
    QCOMPARE(station_->scheduler().counter(10), 10);
    QCOMPARE(pty.readAvailable(), QByteArray());
}

// A tick that is refused for lack of a channel or a file does not move the counters, so the groups
// are not late or early afterwards.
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

// START comes from the settings file here, without F9 or F10 before it, so no frame is stored when
// the first group falls due.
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
    // Both belong to the 5-minute group and go out in one send, the beacon first.
    const QByteArray expected = kBeacon + "\r" + report(3) + "\r";
    QCOMPARE(pty.read(expected.size()), expected);
    // The tick stored what it composed, as a command would have.
    QCOMPARE(station_->beaconFrame()->tnc2(), kBeacon);
    QCOMPARE(log_, QStringList({kBeaconTooOften, kBeacon, report(3)}));
}

// The scheduler repeats what the last command composed. An edit changes the window's texts, but
// the frame on the air stays the old one until the next F9 or F10.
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
    // The group ends the beacon with a carriage return, where F9 ended it with "\n\r".
    QCOMPARE(pty.read(kBeacon.size() + 1), kBeacon + "\r");
}

// The server never answers, so the first send is still busy when the group is due again. The
// worker needs its own thread here; inline, the first tick would not return before the send had
// failed.
void BeaconingTest::groupStillUnderWayIsNotQueuedAgain()
{
    UnansweringListener silent;
    Configuration c = overServer(sample(), silent.portText());
    start(c, "", ChannelWorker::Mode::Thread);
    station_->setStart(true);
    ticks(5);
    QVERIFY(station_->worker().busy());
    ticks(5);
    // Minute 10: the 5-minute group is still connecting; the 10-minute one has nothing.
    QCOMPARE(log_.size(), 2);
    QVERIFY2(log_[0].contains("grupy 5 min"), qPrintable(log_[0]));
    QCOMPARE(log_[1], idle("Grupa 10 min"));
    // The counter starts again although the group was skipped: the next attempt is five minutes
    // later, not at the next tick.
    QCOMPARE(station_->scheduler().counter(5), 0);
    // Destroying the station has to interrupt the send under way instead of waiting for the time
    // limit of 3 s.
    QElapsedTimer quitting;
    quitting.start();
    station_.reset();
    QVERIFY(quitting.elapsed() < 1000);
}

void BeaconingTest::ticksDoNotStackTheSameMessage()
{
    // A message box runs its own event loop: ticks arrive while it is open.
    class OpenBox : public RecordingDialogs {
    public:
        std::function<void()> whileOpen;
        // Records the message first and then lets a tick in, as an open message box would.
        void showMessage(const QString &text) override
        {
            RecordingDialogs::showMessage(text);
            // whileOpen is emptied before the call, so a message from inside the tick does not
            // start yet another one.
            if (auto tick = std::exchange(whileOpen, nullptr))
                tick();
        }
    };
    // Declared before the station, which uses it to the end and is destroyed first.
    OpenBox box;
    Station::Setup setup;
    setup.settingsPath = path("taviron.ini");
    setup.lockFolder = QFileInfo(path("taviron.ini")).absolutePath();
    setup.workerMode = ChannelWorker::Mode::Inline;
    // Built without makeStation(), which would give it the recording dialogs of the class.
    Station station(box, setup);
    station.formCreate();
    QVERIFY(station.currentFile().isEmpty());
    box.whileOpen = [&station] {
        station.minuteTick();
    };
    station.minuteTick();
    // The tick inside the box found the same message still open and added none.
    QCOMPARE(box.messages, QStringList{Station::noFileText()});
    // Once it is closed, the next tick shows it again.
    station.minuteTick();
    QCOMPARE(box.messages.size(), 2);
}

void BeaconingTest::kissGroupsAreSpaced_data()
{
    beaconAndObjectsOverKiss_data();
}

// Shows that the spacing is measured from the last frame on the channel, across groups and not
// just within one.
void BeaconingTest::kissGroupsAreSpaced()
{
    QFETCH(bool, modem);
    KissLink link(modem);
    QVERIFY(link.isValid());
    Configuration c = overPort(sample(), link.connoption());
    c.objects[0].Timing = "10";
    c.objects[4].Timing = "10";
    start(c);
    clockFollowsPauses_ = true;
    // Moves the clock with each tick, so that five ticks are five minutes for the spacing too.
    const auto minutes = [this](int count) {
        for (int i = 0; i < count; ++i) {
            now_ = now_.addSecs(60);
            station_->minuteTick();
        }
    };
    station_->setStart(true);
    minutes(5);
    QCOMPARE(link.next(kBeaconKiss.size()).toHex(' '), kBeaconKiss.toHex(' '));
    // Logged like the text modem's groups: each frame of a short group.
    QCOMPARE(log_, QStringList({kBeaconTooOften, kBeacon}));
    // Nothing went for 5 minutes: the first frame does not wait.
    QCOMPARE(pauses(), QList<std::chrono::milliseconds>());
    minutes(5);
    // Minute 10: the 5-minute group, then the 10-minute one; its first report waits the
    // spacing after the beacon of the group before, its second after the first.
    const QByteArray ten = kBeaconKiss + reportKiss(1) + reportKiss(5);
    // Three sends are expected, because over TCP each spaced frame has a connection of its own.
    QCOMPARE(link.next(ten.size(), 3).toHex(' '), ten.toHex(' '));
    // The scheduler tells the same warning about the same frame once.
    QCOMPARE(log_, QStringList({kBeaconTooOften, kBeacon, kBeacon, report(1), report(5)}));
    // Two pauses for three frames in minute 10: the beacon had five minutes behind it and went
    // without one.
    QCOMPARE(pauses(), QList<std::chrono::milliseconds>({5'000ms, 5'000ms}));
}

// The setting is in seconds: 0 switches the spacing off, 45 is cut to 30, and a text that is no
// number falls back to 5. Three reports need two pauses, since the first has nothing before it.
void BeaconingTest::kissSpacingFromTheSettings_data()
{
    QTest::addColumn<bool>("modem");
    QTest::addColumn<QByteArray>("setting");
    QTest::addColumn<QList<std::chrono::milliseconds>>("spacing");
    using Pauses = QList<std::chrono::milliseconds>;
    for (const bool modem : {true, false}) {
        const char *link = modem ? "modem" : "TNC";
        QTest::addRow("%s, 0: back to back", link) << modem << QByteArray("0") << Pauses();
        QTest::addRow("%s, 12 s", link) << modem << QByteArray("12") << Pauses({12s, 12s});
        QTest::addRow("%s, 30 s at most", link) << modem << QByteArray("45") << Pauses({30s, 30s});
        QTest::addRow("%s, no number: 5 s", link) << modem << QByteArray("x") << Pauses({5s, 5s});
    }
}

void BeaconingTest::kissSpacingFromTheSettings()
{
    QFETCH(bool, modem);
    QFETCH(QByteArray, setting);
    QFETCH(QList<std::chrono::milliseconds>, spacing);
    KissLink link(modem);
    QVERIFY(link.isValid());
    Configuration c = overPort(sample(), link.connoption());
    for (int n = 0; n < 3; ++n)
        c.objects[n].Timing = "10";
    // Set before start(), which writes it into the settings file that the station then reads.
    moreSettings_ = "spacing=" + setting + "\n";
    start(c);
    station_->sendObjects();
    const QByteArray reports = reportKiss(1) + reportKiss(2) + reportKiss(3);
    // Without spacing the three reports travel in one connection; with it each has its own.
    QCOMPARE(link.next(reports.size(), spacing.isEmpty() ? 1 : 3).toHex(' '), reports.toHex(' '));
    QCOMPARE(pauses(), spacing);
}

// Cancels while the second report waits out its spacing: the first is on the air, the second must
// not follow.
void BeaconingTest::kissSpacingEndsAtCancel()
{
    RecordingServer modem;
    Configuration c = overPort(sample(), "KISS-TCP 127.0.0.1:" + modem.portText());
    c.objects[0].Timing = "10";
    c.objects[1].Timing = "10";
    pausesWait_ = true; // the spacing is slept, cut short by the job's interrupt
    start(c, "", ChannelWorker::Mode::Thread);
    QSignalSpy outcomes(station_.get(), &Station::channelOutcome);
    station_->sendObjects();
    QTRY_COMPARE(modem.connections().size(), 1);
    // The pause is recorded before it is slept, so this is the moment when the worker is inside
    // it.
    QTRY_COMPARE(pauses().size(), 1);
    QElapsedTimer cancelling;
    cancelling.start();
    station_->worker().cancelRunning();
    QTRY_VERIFY(!station_->worker().busy());
    // Less than the 5 s of the spacing, so the pause was cut short and not slept to its end.
    QVERIFY(cancelling.elapsed() < 4000);
    QCOMPARE(modem.connections().size(), 1);
    QCOMPARE(modem.connections()[0], reportKiss(1));
    QTRY_COMPARE(outcomes.size(), 1);
    QVERIFY2(outcomes[0][0].toString().contains("przerwano"),
             qPrintable(outcomes[0][0].toString()));
    // The next send waits out what is left of the spacing, not a new one.
    pausesWait_ = false;
    station_->sendBeacon();
    QTRY_COMPARE(modem.connections().size(), 2);
    QCOMPARE(modem.connections()[1], kBeaconKiss);
    // The clock stands still in this test, so nothing of the 5 s has passed for the station and
    // the rest it waits out is the whole 5 s.
    QCOMPARE(pauses(), QList<std::chrono::milliseconds>({5'000ms, 5'000ms}));
}

// With writeSettings false the station still restores START and opens files, but the settings file
// keeps its bytes.
void BeaconingTest::settingsFileIsOnlyReadWhenAskedTo()
{
    const QString file = path("station.conf");
    const QString other = path("other.conf");
    QVERIFY(writeConfigurationFile(file, sample()).ok());
    QVERIFY(writeConfigurationFile(other, overPort(sample(), "ttyS0")).ok());
    const QByteArray settings = "[MAIN]\nlastfile=" + file.toUtf8() + "\nactive=true\n";
    writeBytes(path("taviron.ini"), settings);
    makeStation(ChannelWorker::Mode::Inline, false);
    station_->formCreate();
    QVERIFY(station_->started());
    // Three actions that would normally be stored: START off, another file, START on.
    station_->setStart(false);
    QVERIFY(station_->openFile(other));
    QCOMPARE(station_->currentFile(), other);
    QCOMPARE(station_->configuration().connection.connoption, "ttyS0");
    station_->setStart(true);
    QVERIFY(station_->started());
    QCOMPARE(readBytes(path("taviron.ini")), settings);
    QCOMPARE(dialogs_->errors, QStringList());
}

// Reading the file again replaces texts and frames while START and the minute counters go on
// undisturbed.
void BeaconingTest::reloadComposesAnewAndKeepsTheCount()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = overPort(sample(), pty.slavePath());
    c.objects[1].Timing = "05";
    start(c);
    station_->sendBeacon();
    QCOMPARE(pty.read(kBeacon.size() + 2), kBeacon + "\n\r");
    station_->setStart(true);
    ticks(3);

    // The edit is made in the file on disk, as another program would do it; the station knows
    // nothing of it until reload().
    Configuration edited = c;
    edited.station.CCallSign = "-Moved";
    edited.objects[1].C = "r430.000MHz";
    QVERIFY(writeConfigurationFile(path("station.conf"), edited).ok());
    QSignalSpy replaced(station_.get(), &Station::entriesReplaced);
    QVERIFY(station_->reload());
    QCOMPARE(replaced.size(), 1);
    QVERIFY(station_->started());
    QVERIFY(!station_->unsavedChanges());
    // Three minutes were counted before the reload and are still there after it.
    QCOMPARE(station_->scheduler().counter(5), 3);
    const QByteArray moved = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Moved";
    const QByteArray object =
        "N0CALL-1>APZTAV,WIDE1-1:;OBJ2     *111111z5217.14N\\02056.32Er430.000MHz";
    QCOMPARE(station_->beaconFrame()->tnc2(), moved);
    QCOMPARE(station_->objectFrames()[1]->tnc2(), object);
    // Each report is composed anew, also those switched off or unchanged.
    QCOMPARE(station_->objectFrames()[4]->tnc2(), report(5));

    // The fifth minute counted from START, two ticks after the reload, sends the new frames.
    ticks(2);
    const QByteArray expected = moved + "\r" + object + "\r";
    QCOMPARE(pty.read(expected.size()), expected);
}

// A reload must not leave the station half changed: either the whole file is taken over or
// everything stays.
void BeaconingTest::reloadThatCannotReadKeepsEverything()
{
    startEmpty();
    // Without a current file there is nothing to read: the call says false and shows no dialog.
    QVERIFY(!station_->reload());
    QCOMPARE(dialogs_->messages, QStringList());
    QCOMPARE(dialogs_->errors, QStringList());

    start(overPort(sample(), "ttyNOSUCHPORT"));
    // Stores the frames without sending, which gives the test something that could be lost.
    station_->composeFrames();
    QCOMPARE(station_->beaconFrame()->tnc2(), kBeacon);
    station_->setStart(true);
    ticks(2);
    // The file is gone, so reading fails while its name is still the current file.
    QVERIFY(QFile::remove(path("station.conf")));
    QVERIFY(!station_->reload());
    QCOMPARE(dialogs_->errors.size(), 1);
    QVERIFY2(dialogs_->errors[0].startsWith("Nie można wczytać pliku konfiguracyjnego:\n" +
                                            path("station.conf") + "\n"),
             qPrintable(dialogs_->errors[0]));
    QCOMPARE(station_->beaconFrame()->tnc2(), kBeacon);
    QCOMPARE(station_->objectFrames()[0]->tnc2(), report(1));
    QCOMPARE(station_->currentFile(), path("station.conf"));
    QVERIFY(station_->started());
    QCOMPARE(station_->scheduler().counter(5), 2);
}

void BeaconingTest::everySendReportsItsResult_data()
{
    QTest::addColumn<bool>("listening");
    QTest::addRow("server answers") << true;
    QTest::addRow("nobody listens") << false;
}

// The same three sends are made with and without a server, and each has to end in exactly one
// report.
void BeaconingTest::everySendReportsItsResult()
{
    QFETCH(bool, listening);
    // Created just for the row that listens; it has to live as long as the test, not as long as
    // the branch below.
    std::optional<AprsIsServer> server;
    QString port;
    if (listening) {
        server.emplace();
        port = server->portText();
    } else {
        // The port is taken and released again at the end of the branch, so the connection will be
        // refused.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = QString::number(probe.serverPort());
    }
    Configuration c = overServer(sample(), port);
    c.objects[0].Timing = "05";
    start(c);

    struct Report {
        Station::Sender sender;
        int group;
        QString target;
        ChannelResult result;
    };
    QList<Report> reports;
    int logSizeAtReport = -1;
    connect(
        station_.get(), &Station::sendFinished, this,
        [&](Station::Sender sender, int group, const QString &target, const ChannelResult &result) {
            // The log's size is noted inside the signal, to show that the entries were written
            // before the report came.
            reports.append({sender, group, target, result});
            logSizeAtReport = int(log_.size());
        });
    station_->sendBeacon();
    QCOMPARE(reports.size(), 1);
    // Reported after the log entries of the send.
    QCOMPARE(logSizeAtReport, int(log_.size()));
    station_->sendObjects();
    station_->setStart(true);
    // Five ticks bring the 5-minute group with the beacon and object 1: the third report.
    ticks(5);

    QCOMPARE(reports.size(), 3);
    const QList<Station::Sender> senders = {Station::Sender::Beacon, Station::Sender::Objects,
                                            Station::Sender::Scheduler};
    // 0 for the two commands; the scheduler gives the minutes of its group.
    const QList<int> groups = {0, 0, 5};
    // The line ends differ by sender: F10 uses a carriage return, F9 and the scheduler CR LF.
    const QList<QList<QByteArray>> lines = {
        {kBeacon + "\r\n"}, {report(1) + "\r"}, {kBeacon + "\r\n", report(1) + "\r\n"}};
    for (int i = 0; i < reports.size(); ++i) {
        const Report &r = reports[i];
        QCOMPARE(r.sender, senders[i]);
        QCOMPARE(r.group, groups[i]);
        QCOMPARE(r.target, "APRS-IS 127.0.0.1:" + port);
        QCOMPARE(r.result.lines, lines[i]);
        QCOMPARE(r.result.ok(), listening);
        // The result lists the lines in both cases; when the connection failed, none of them
        // counts as handed over.
        QCOMPARE(r.result.linesHandedOver, listening ? int(lines[i].size()) : 0);
        if (!listening)
            QCOMPARE(r.result.outcome, ChannelResult::Outcome::ConnectFailed);
    }
}

// The verdict is read from the server's logresp line, wherever it stands in the answer. A server
// without one gives no verdict, and the summary then counts lines instead.
void BeaconingTest::loginVerdictEndsTheSend_data()
{
    QTest::addColumn<QByteArray>("reply"); // what the server answers the login with
    QTest::addColumn<QString>("verdict");  // the log's last line; empty: no line of its own
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("problem");

    const QString verified = "Serwer APRS-IS: logowanie zweryfikowane.";
    const QString unverified = "Serwer APRS-IS: logowanie NIEZWERYFIKOWANE – serwer nie przekaże "
                               "ramek dalej, sprawdź hasło.";
    QTest::addRow("verified") << QByteArray("# logresp N0CALL-1 verified, server TEST\r\n")
                              << verified << "APRS-IS: zweryfikowano" << false;
    QTest::addRow("unverified") << QByteArray("# logresp N0CALL-1 unverified, server TEST\r\n")
                                << unverified << "APRS-IS: NIEZWERYFIKOWANO" << true;
    QTest::addRow("after another comment line")
        << QByteArray("# filter active\r\n# logresp N0CALL-1 unverified, server TEST\r\n")
        << unverified << "APRS-IS: NIEZWERYFIKOWANO" << true;
    QTest::addRow("no logresp") << QByteArray("# ok\r\n") << QString() << "APRS-IS: wysłano 1 linię"
                                << false;
}

void BeaconingTest::loginVerdictEndsTheSend()
{
    QFETCH(QByteArray, reply);
    QFETCH(QString, verdict);
    QFETCH(QString, summary);
    QFETCH(bool, problem);
    using namespace steps;
    ScriptedServer server(
        {send("# aprsc\r\n"), expect(login()), send(reply), expect(kBeacon + "\r\n")});
    start(overServer(sample(), server.portText()));
    QSignalSpy outcomes(station_.get(), &Station::channelOutcome);
    station_->sendBeacon();
    QVERIFY(server.finish());
    // The frame went out whatever the verdict.
    QCOMPARE(server.received, login() + kBeacon + "\r\n");
    // The entry of the received text has no line end at its close and single line feeds between
    // the lines.
    QStringList expected = {
        QString::fromUtf8("# aprsc\r\n" + reply).trimmed().replace("\r\n", "\n"), kBeacon};
    if (!verdict.isEmpty())
        expected.append(verdict);
    QCOMPARE(log_, expected);
    QCOMPARE(outcomes.size(), 1);
    // The summary shows local time. The expectation converts the same clock value, so the test
    // holds in any time zone.
    QCOMPARE(outcomes[0][0].toString(),
             summary + " " + now_.toLocalTime().time().toString("HH:mm:ss"));
    QCOMPARE(outcomes[0][1].toBool(), problem);
}

// The passcode is compared with the call without its SSID; -1 is the usual value for a login that
// just receives. The modem's row has the same wrong passcode and expects silence.
void BeaconingTest::passcodeWarningAtServerSends_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("passcode");
    QTest::addColumn<QString>("warning"); // empty: none

    QTest::addRow("right") << true << "13023"
                           << "";
    QTest::addRow("wrong") << true << "12345"
                           << "Uwaga: hasło APRS-IS nie pasuje do znaku N0CALL – serwer nie "
                              "przekaże ramek dalej.";
    QTest::addRow("receive only") << true << "-1"
                                  << "Uwaga: hasło APRS-IS oznacza tylko odbiór – serwer nie "
                                     "przekaże ramek dalej.";
    QTest::addRow("wrong, but on the modem") << false << "12345"
                                             << "";
}

void BeaconingTest::passcodeWarningAtServerSends()
{
    QFETCH(bool, server);
    QFETCH(QString, passcode);
    QFETCH(QString, warning);
    AprsIsServer aprsIs;
    PtyPair pty;
    QVERIFY(pty.isValid());
    // The passcode is set for both channels, so the channel alone decides whether it is looked at.
    Configuration c =
        server ? overServer(sample(), aprsIs.portText()) : overPort(sample(), pty.slavePath());
    c.connection.passcode = passcode;
    c.objects[0].Timing = "10";
    start(c);
    station_->sendBeacon();
    // Marks where the entries of F10 will begin.
    const qsizetype afterBeacon = log_.size();
    station_->sendObjects();
    if (server)
        QTRY_COMPARE(aprsIs.connections().size(), 2);
    else
        QCOMPARE(pty.read(kBeacon.size() + 2 + report(1).size() + 1),
                 kBeacon + "\n\r" + report(1) + "\r");
    if (warning.isEmpty()) {
        // Other practice warnings are allowed in these rows and are taken out first.
        for (const QString &line : withoutPractice(log_))
            QVERIFY2(!line.startsWith("Uwaga"), qPrintable(line));
        return;
    }
    // At each send, before what the send itself logs; the frames go out all the same.
    QCOMPARE(log_[0], warning);
    QCOMPARE(log_[afterBeacon], warning);
    QCOMPARE(log_.count(warning), 2);
    // The server got both frames: the warning informs the operator and does not stop the send.
    QVERIFY(aprsIs.connections()[0].endsWith(kBeacon + "\r\n"));
    QVERIFY(aprsIs.connections()[1].endsWith(report(1) + "\r"));
}

// Two faults of the beacon are gathered in one log entry, written before the frame itself, which
// goes out unchanged.
void BeaconingTest::frameWarningsBeforeTheSend()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = overPort(sample(), pty.slavePath());
    c.station.CallSign = "N0CALL-16"; // radio SSIDs end at 15
    // Minutes of latitude run to 59.99, so 60.00 is out of range while the text still has the form
    // of a position.
    c.station.CPos = "5260.00N/02055.60E";
    c.objects[1].Timing = "10";
    // The first character is the symbol code; the 44 behind it are the comment, one more than a
    // report takes.
    c.objects[1].C = "r" + QString(44, 'x');
    c.objects[2].C = "Symbol+Komentarz"; // switched off: not sent, not checked
    start(c);
    station_->sendBeacon();
    const QByteArray beacon = "N0CALL-16>APZTAV,WIDE2-1:!5260.00N/02055.60E-Home station";
    QCOMPARE(pty.read(beacon.size() + 2), beacon + "\n\r");
    QCOMPARE(log_.size(), 2);
    QVERIFY2(log_[0].startsWith("Uwaga – bikon: Znak stacji „N0CALL-16”"), qPrintable(log_[0]));
    QVERIFY2(log_[0].contains("Pozycja: minuty szerokości"), qPrintable(log_[0]));
    QCOMPARE(log_[1], QString::fromUtf8(beacon));

    log_.clear();
    station_->sendObjects();
    // Composed directly from the configuration, so the comparison shows that the faulty comment
    // was neither cut nor mended.
    const QByteArray object =
        composeObjectFrame("N0CALL-16", station_->configuration().objects[1]).tnc2();
    QCOMPARE(pty.read(object.size() + 1), object + "\r");
    QCOMPARE(log_.size(), 1);
    QVERIFY2(log_[0].startsWith("Uwaga – obiekt 2: Znak stacji"), qPrintable(log_[0]));
    QVERIFY2(log_[0].contains("Komentarz: 44 bajty"), qPrintable(log_[0]));
}

// First the server, where a home station should not send repeater objects, then the radio, where
// the number of hops and the interval count.
void BeaconingTest::practiceWarningsBeforeTheSend()
{
    AprsIsServer server;
    Configuration c = overServer(sample(), server.portText());
    c.objects[0].Timing = "10";
    c.objects[3].Timing = "10";
    c.objects[3].C = "-OBJ4"; // no frequency: no repeater object
    start(c);
    station_->sendObjects();
    QTRY_COMPARE(server.connections().size(), 1);
    QCOMPARE(log_.first(), repeaterOnServer(1));
    QCOMPARE(log_.filter("Uwaga"), QStringList{repeaterOnServer(1)});
    // Greater than 0 means that the warning stands before the report in the log.
    QVERIFY(log_.indexOf(QString::fromUtf8(report(1))) > 0);

    // On the radio: two hops every 10 minutes, and a repeater object over two hops. The
    // frames go out all the same.
    PtyPair pty;
    QVERIFY(pty.isValid());
    c = overPort(sample(), pty.slavePath());
    c.station.CallSignPath = "WIDE2-2";
    c.station.CallSignTiming = "10";
    c.objects[0].Timing = "10";
    c.objects[0].Path = "WIDE2-2";
    log_.clear();
    // A second station in the same test; the log was emptied before, so just its entries are
    // compared.
    start(c);
    station_->sendBeacon();
    const QByteArray beacon = "N0CALL-1>APZTAV,WIDE2-2:!5215.01N/02055.60E-Home station";
    QCOMPARE(pty.read(beacon.size() + 2), beacon + "\n\r");
    QCOMPARE(log_, QStringList({"Uwaga – bikon: Bikon co 10 min przez dwa skoki: najczęściej co "
                                "20 minut.",
                                QString::fromUtf8(beacon)}));
    log_.clear();
    station_->sendObjects();
    // The same report with the longer path put in place of the sample's WIDE1-1.
    const QByteArray object = QByteArray(report(1)).replace("WIDE1-1", "WIDE2-2");
    QCOMPARE(pty.read(object.size() + 1), object + "\r");
    QCOMPARE(log_.first(), "Uwaga – obiekt 1: Obiekt przemiennika: skoków 2 – najwyżej jeden, "
                           "najlepiej bez ścieżki, co 10 minut.");
}

// Follows when the scheduler repeats a warning: once for each text that is sent, again after the
// text or the passcode has changed, while F9 tells at each send.
void BeaconingTest::ticksWarnOncePerFrameText()
{
    AprsIsServer server;
    Configuration c = overServer(sample(), server.portText());
    c.connection.passcode = "12345";
    c.station.CPos = "5260.00N/02055.60E";
    start(c);
    const auto warnings = [this] {
        QStringList found;
        for (const QString &line : log_) {
            if (line.startsWith("Uwaga"))
                found.append(line);
        }
        return found;
    };
    // In the worker's inline mode every send has ended when the command or tick returns.
    station_->setStart(true);
    ticks(5);
    // One warning about the passcode and one about the position, from the first group; the ten
    // ticks after it add none.
    QCOMPARE(warnings().size(), 2);
    QVERIFY(warnings()[0].startsWith("Uwaga: hasło APRS-IS nie pasuje"));
    QVERIFY(warnings()[1].startsWith("Uwaga – bikon: Pozycja"));
    ticks(10);
    QCOMPARE(warnings().size(), 2);

    // F9 always tells; the next ticks send the same text and keep quiet.
    log_.clear();
    station_->sendBeacon();
    QCOMPARE(warnings().size(), 2);
    ticks(5);
    QCOMPARE(warnings().size(), 2);

    // An edit alone changes nothing sent; after F9 the new text is warned about once.
    station_->setLine(configurationLine(EntryField::Position, 0), "5215.01N/18100.00E");
    // The stored frame still has the old position, about which the scheduler has already warned.
    ticks(5);
    QCOMPARE(warnings().size(), 2);
    station_->sendBeacon();
    ticks(5);
    // F9 added two, the passcode's and the new position's. The ticks after it send the same text
    // and add nothing.
    QCOMPARE(warnings().size(), 4);
    QVERIFY2(warnings()[3].contains("długość większa niż 180°"), qPrintable(warnings()[3]));

    // A passcode put right stops its warning; a wrong one again is told again.
    station_->setLine(kPasscodeLine, "13023");
    ticks(5);
    // The silent spell with the right passcode made the station forget the old warning, so this
    // wrong one counts as new.
    station_->setLine(kPasscodeLine, "13");
    ticks(5);
    QCOMPARE(warnings().size(), 5);
    QVERIFY(warnings()[4].startsWith("Uwaga: hasło APRS-IS nie pasuje"));
    // Every beacon went out all the same: ticks 5 to 40 and two F9.
    const auto beacons = [&server] {
        int count = 0;
        // Looks for the part in front of the position, since the position was changed on the way.
        for (const QByteArray &connection : server.connections())
            count += connection.contains(">APZTAV,WIDE2-1:!");
        return count;
    };
    // 40 ticks make eight sends of the 5-minute group, and F9 adds two.
    QTRY_COMPARE(beacons(), 10);
}

void BeaconingTest::outcomeInShort_data()
{
    QTest::addColumn<QString>("connoption"); // "pty" for the pair's port
    QTest::addColumn<QString>("summary");
    QTest::addColumn<bool>("problem");
    QTest::addRow("sent") << "pty"
                          << "COM: wysłano 1 linię" << false;
    QTest::addRow("missing port") << "ttyNOSUCHPORT"
                                  << "COM: nie można otworzyć portu" << true;
}

// The short outcome is for the status line: the channel, what came of it and the time, with a flag
// for trouble.
void BeaconingTest::outcomeInShort()
{
    QFETCH(QString, connoption);
    QFETCH(QString, summary);
    QFETCH(bool, problem);
    PtyPair pty;
    QVERIFY(pty.isValid());
    start(overPort(sample(), connoption == "pty" ? pty.slavePath() : connoption));
    QSignalSpy outcomes(station_.get(), &Station::channelOutcome);
    // Set after start(), so the time shown must come from the send and not from the creation of
    // the station.
    now_ = QDateTime(QDate(2024, 3, 7), QTime(12, 3, 5), Qt::UTC);
    station_->sendBeacon();
    QCOMPARE(outcomes.size(), 1);
    QCOMPARE(outcomes[0][0].toString(),
             summary + " " + now_.toLocalTime().time().toString("HH:mm:ss"));
    QCOMPARE(outcomes[0][1].toBool(), problem);
    // The scheduler's sends are summed up too.
    station_->setStart(true);
    ticks(5);
    QCOMPARE(outcomes.size(), 2);
}

// A default Configuration holds the window's initial texts. Frames with such a text in a field are
// refused one by one and the port is not opened.
void BeaconingTest::untouchedTextsStayOffTheAir()
{
    // The window's initial texts saved as they are, and a text modem chosen.
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c;
    c.connection.connoption = pty.slavePath();
    c.connection.pspeed = "9600";
    c.objects[0].Timing = "05";
    start(c);
    QSignalSpy outcomes(station_.get(), &Station::channelOutcome);
    station_->sendBeacon();
    station_->sendObjects();
    QCOMPARE(pty.readAvailable(), QByteArray());
    QVERIFY(serialPortIsFree(pty.slavePath()));
    // The refused frame is quoted with its initial texts, and the fields concerned are listed
    // behind it.
    const QString beacon =
        "Nie wysłano ramki „ZNAK STACJI Z SSID>APZTAV,Ścieżka:!PozycjaSymbol+Komentarz”: pola z "
        "tekstem początkowym (znak stacji, ścieżka, pozycja).";
    QCOMPARE(log_.count(beacon), 1);
    QCOMPARE(log_.filter("Nie wysłano ramki „ZNAK STACJI Z SSID>APZTAV,Ścieżka:;Obiekt 1 ").size(),
             1);
    // For the object the list is longer by the object's name.
    QVERIFY2(log_.last().endsWith("(znak stacji, ścieżka, pozycja, nazwa obiektu)."),
             qPrintable(log_.join("\n")));
    QCOMPARE(outcomes.size(), 2);
    // F9 and F10 each end with the outcome that their frames were refused, marked as a problem.
    for (const QList<QVariant> &outcome : outcomes) {
        QVERIFY2(outcome[0].toString().startsWith("COM: ramki odrzucone "),
                 qPrintable(outcome[0].toString()));
        QVERIFY(outcome[1].toBool());
    }
}

// The display is worked out from the minute counters and the seconds since the last minute, and
// follows ticks and edits alike.
void BeaconingTest::nextSendWhileStarted()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    start(overPort(sample(), pty.slavePath()));
    QSignalSpy next(station_.get(), &Station::nextSendShown);
    station_->setStart(true);
    // The beacon with its 5-minute interval is the only entry switched on in the sample.
    QCOMPARE(next.last()[0].toString(), "Następna: bikon za 05:00");
    for (int i = 0; i < 12; ++i)
        station_->secondTick();
    // 5:00 less 12 seconds.
    QCOMPARE(next.last()[0].toString(), "Następna: bikon za 04:48");
    station_->setLine(configurationLine(EntryField::Interval, 1), "05");
    // An interval edit counts at once: object 1 is due with the same group, and the time left
    // stays.
    QCOMPARE(next.last()[0].toString(), "Następna: bikon, obiekt 1 za 04:48");
    // Each minute tick takes off a whole minute and leaves the seconds: 4:48 becomes 2:48.
    ticks(2);
    QCOMPARE(next.last()[0].toString(), "Następna: bikon, obiekt 1 za 02:48");
    station_->setStart(false);
    // The empty text clears the display.
    QCOMPARE(next.last()[0].toString(), QString());
    // Edits while stopped show nothing.
    const qsizetype shown = next.size();
    station_->setLine(configurationLine(EntryField::Interval, 2), "10");
    QCOMPARE(next.size(), shown);
}

// One edit gives one lineChanged, for the line, and one configurationChanged, for whoever shows
// the whole.
void BeaconingTest::editsAreAnnouncedAndPreviewed()
{
    start(overServer(sample(), "14580"));
    QSignalSpy lines(station_.get(), &Station::lineChanged);
    QSignalSpy changes(station_.get(), &Station::configurationChanged);
    const int position = configurationLine(EntryField::Position, 0);
    station_->setLine(position, "5216.00N/02055.60E");
    QCOMPARE(lines.size(), 1);
    QCOMPARE(lines[0][0].toInt(), position);
    QCOMPARE(lines[0][1].toString(), "5216.00N/02055.60E");
    QCOMPARE(changes.size(), 1);
    QCOMPARE(station_->preview().rows[0].line,
             "N0CALL-1>APZTAV,WIDE2-1:!5216.00N/02055.60E-Home station");
    // The same text again is no change; the callsign arrives in capitals.
    station_->setLine(position, "5216.00N/02055.60E");
    QCOMPARE(lines.size(), 1);
    station_->setLine(configurationLine(EntryField::Name, 0), "sp5abc-9");
    // The signal brings the text as stored, in capitals, and not as typed, so the window can show
    // the corrected form.
    QCOMPARE(lines.last()[1].toString(), "SP5ABC-9");
    QCOMPARE(station_->preview().notes.size(), 1); // the passcode is N0CALL's
    // A loaded file is one change.
    const QString other = path("other.conf");
    QVERIFY(writeConfigurationFile(other, sample()).ok());
    dialogs_->nextOpen = other;
    changes.clear();
    // Opening replaces all lines, yet configurationChanged comes once and not for each line.
    station_->open();
    QCOMPARE(changes.size(), 1);
    // The sample has no channel, and the preview says so in place of the channel's name.
    QCOMPARE(station_->preview().channel, "nie wybrano trybu pracy – F9 i F10 nic nie wyślą");
}

// The choice is written to the settings file as soon as it is made and announced when it really
// changes.
void BeaconingTest::objectTimeSetting()
{
    start(sample());
    QCOMPARE(station_->objectTime(), ObjectTime::Fixed);
    QSignalSpy changed(station_.get(), &Station::objectTimeChanged);
    QSignalSpy changes(station_.get(), &Station::configurationChanged);
    station_->setObjectTime(ObjectTime::Utc);
    QCOMPARE(readBytes(path("taviron.ini")).count("objecttime=utc\n"), 1);
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0][0].toBool(), true);
    QCOMPARE(changes.size(), 1);
    // The same value again: no second signal.
    station_->setObjectTime(ObjectTime::Utc);
    QCOMPARE(changed.size(), 1);

    // Read back at start-up: "utc" in any letters means the current time, anything else not.
    const QList<std::pair<QByteArray, ObjectTime>> values = {{"utc", ObjectTime::Utc},
                                                             {"UTC ", ObjectTime::Utc},
                                                             {"fixed", ObjectTime::Fixed},
                                                             {"teraz", ObjectTime::Fixed},
                                                             {"", ObjectTime::Fixed}};
    // Capitals and blanks at the end do not matter for utc; unknown texts and an empty value fall
    // back to the fixed stamp.
    for (const auto &[value, expected] : values) {
        writeBytes(path("taviron.ini"), "[MAIN]\nobjecttime=" + value + "\n");
        makeStation(ChannelWorker::Mode::Inline);
        QSignalSpy told(station_.get(), &Station::objectTimeChanged);
        station_->formCreate();
        QCOMPARE(station_->objectTime(), expected);
        // The start announces the setting once in either case, so the window's switch is set from
        // the signal.
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0][0].toBool(), expected == ObjectTime::Utc);
    }
    station_->setObjectTime(ObjectTime::Utc);
    station_->setObjectTime(ObjectTime::Fixed);
    // The line is replaced in place: after two changes the file has one objecttime line and
    // nothing else was added.
    QCOMPARE(readBytes(path("taviron.ini")), QByteArray("[MAIN]\nobjecttime=fixed\n"));
}

void BeaconingTest::utcObjectTimeOnTheWire()
{
    using namespace steps;
    // The report with the fixed stamp exchanged; the live mark * stays. The lambda returns a copy
    // and not a reference to its local.
    const auto stamped = [](int n, const QByteArray &stamp) {
        QByteArray line = report(n);
        return line.replace("*111111z", "*" + stamp);
    };
    // The clock says 7 March, 09:05 UTC, and the stamp is day, hour and minute: 070905z.
    ScriptedServer server({send("# aprsc\r\n"), expect(login()), send("# ok\r\n"),
                           expect(stamped(2, "070905z") + "\r")});
    Configuration c = overServer(sample(), server.portText());
    c.objects[1].Timing = "05";
    start(c);
    station_->setObjectTime(ObjectTime::Utc);
    station_->sendObjects();
    QVERIFY(server.finish());
    QCOMPARE(server.received, login() + stamped(2, "070905z") + "\r");
    // The log shows the report as it went out; the switched-off ones as composed.
    QCOMPARE(withoutPractice(log_).mid(0, 5),
             QStringList({report(1), stamped(2, "070905z"), report(3), report(4), report(5)}));
    // The stored report keeps its fixed stamp: the time is put in as each send goes out.
    QCOMPARE(station_->objectFrames()[1]->tnc2(), report(2));

    PtyPair pty;
    QVERIFY(pty.isValid());
    // The channel is changed in the running station, which keeps the frames composed by F10.
    station_->setLine(kConnoptionLine, pty.slavePath());
    station_->setStart(true);
    // The last minute of a month: the day in the stamp is 31 and must come from UTC, whatever the
    // local date is.
    now_ = QDateTime(QDate(2024, 3, 31), QTime(23, 59, 30), Qt::UTC);
    log_.clear();
    ticks(5);
    const QByteArray expected = kBeacon + "\r" + stamped(2, "312359z") + "\r";
    QCOMPARE(pty.read(expected.size()), expected);
    QCOMPARE(log_, QStringList({kBeaconTooOften, kBeacon, stamped(2, "312359z")}));

    // Back to the fixed stamp: the next send carries it again.
    station_->setObjectTime(ObjectTime::Fixed);
    // The stored reports were not touched, so turning back needs no new F10.
    ticks(5);
    const QByteArray fixed = kBeacon + "\r" + report(2) + "\r";
    QCOMPARE(pty.read(fixed.size()), fixed);
}

// A group without an entry makes no login, and each is mentioned once per START so that the log
// does not fill up.
void BeaconingTest::nothingDueOpensNoChannel()
{
    AprsIsServer server;
    start(overServer(sample(), server.portText()));
    // F10 with every object off, then an hour of START with the beacon alone on "05".
    station_->sendObjects();
    QCOMPARE(log_, QStringList{"Brak aktywnych obiektów: nic do wysłania, kanał nie został "
                               "otwarty."});
    QVERIFY(!station_->worker().busy());
    station_->setStart(true);
    ticks(60);
    // 60 minutes / 5 = 12 groups with the beacon. The five longer groups fell due as well and made
    // no connection.
    QTRY_COMPARE(server.connections().size(), 12);
    // The first connection carries the beacon too: F10 made none of its own.
    QCOMPARE(server.connections(), QList<QByteArray>(12, login() + kBeacon + "\r\n"));
    // Each idle group is named once per START, the first time it falls due.
    const QStringList told = log_.filter("nic do wysłania");
    // The first match is F10's own line, which holds the same words, so it is skipped.
    QCOMPARE(told.mid(1),
             (QStringList{idle("Grupa 10 min"), idle("Grupa 15 min"), idle("Grupa 20 min"),
                          idle("Grupa 30 min"), idle("Grupa 60 min")}));
    QCOMPARE(log_.count("Serwer APRS-IS: logowanie zweryfikowane."), 12);
    // A new START names them again.
    station_->setStart(false);
    station_->setStart(true);
    ticks(10);
    // Just the lines added since the restart are looked at. Minute 5 sends the beacon, so minute
    // 10 is the first with an idle group.
    QCOMPARE(log_.filter("nic do wysłania").mid(told.size()), QStringList{idle("Grupa 10 min")});
}

// Over HTTP each frame is a request with an answer of its own, so the log has a verdict per frame
// and a sum at the end when some were refused.
void BeaconingTest::verdictsPerFrameOverHttp()
{
    // The server gives these answers in the order of the requests: the beacon, then objects 2 and
    // 4.
    HttpSubmitServer server({"200 OK", "403 Invalid passcode", "400 Packet parsing failure"});
    Configuration c = overSubmitPort(sample(), server.portText());
    c.objects[1].Timing = "05";
    c.objects[3].Timing = "10";
    start(c);
    QSignalSpy outcomes(station_.get(), &Station::channelOutcome);
    station_->sendBeacon();
    station_->sendObjects();
    QCOMPARE(withoutPractice(log_),
             QStringList({"Ramka „" + kBeacon + "”: przyjęta przez serwer.",
                          "Ramka „" + report(2) + "”: odrzucona: nieprawidłowe hasło.",
                          "Ramka „" + report(4) + "”: odrzucona: serwer nie rozpoznał ramki.",
                          "Serwer 127.0.0.1:" + server.portText() + " nie przyjął 2 z 2 ramek."}));
    const QList<HttpSubmitServer::Request> requests = server.requests();
    QCOMPARE(requests.size(), 3);
    // The body is the login line followed by the frame, with no line end after it.
    QCOMPARE(requests[0].body, login() + kBeacon);
    QCOMPARE(requests[1].body, login() + report(2));
    QCOMPARE(requests[2].body, login() + report(4));
    QCOMPARE(outcomes.size(), 2);
    // The beacon was accepted; the second outcome is a problem because none of the two reports
    // was.
    QVERIFY2(outcomes[0][0].toString().startsWith("APRS-IS HTTP: przyjęto 1 ramkę "),
             qPrintable(outcomes[0][0].toString()));
    QCOMPARE(outcomes[0][1].toBool(), false);
    QVERIFY2(outcomes[1][0].toString().startsWith("APRS-IS HTTP: nie wszystko wysłano "),
             qPrintable(outcomes[1][0].toString()));
    QCOMPARE(outcomes[1][1].toBool(), true);
}

// Receivers may miss a single report, so a kill is sent three times before the row is switched
// off.
void BeaconingTest::killSendsThreeReportsThenSwitchesTheRowOff()
{
    AprsIsServer server;
    Configuration c = overServer(sample(), server.portText());
    c.objects[1].Timing = "10";
    start(c);
    QSignalSpy lines(station_.get(), &Station::lineChanged);
    QSignalSpy finished(station_.get(), &Station::sendFinished);
    QSignalSpy status(station_.get(), &Station::killStatusChanged);
    QVERIFY(station_->killObject(2));
    QTRY_COMPARE(server.connections().size(), 3);
    // The object time is the fixed stamp here, so the three connections are equal to the last
    // byte.
    QCOMPARE(server.connections(), QList<QByteArray>(3, login() + killed(2) + "\r"));
    // Spaced, not waited for: the pauses are recorded.
    QCOMPARE(pauses(), QList<std::chrono::milliseconds>({31'000ms, 31'000ms}));

    // The whole course in the log: one line to begin, four entries for each report and one line to
    // end.
    QStringList expected{"Usuwanie obiektu OBJ2 z mapy: 3 raporty co 31 s."};
    for (int n = 1; n <= 3; ++n)
        expected += {killed(2), "# taviron test server\n# logresp N0CALL-1 verified, server TEST",
                     "Serwer APRS-IS: logowanie zweryfikowane.",
                     QString("Usuwanie obiektu OBJ2: raport %1 z 3 wysłany.").arg(n)};
    expected += "Obiekt OBJ2 usunięty z mapy (wysłano 3 z 3 raportów); interwał ustawiony na 00, "
                "zmiana niezapisana.";
    QCOMPARE(withoutPractice(log_), expected);
    QCOMPARE(finished.size(), 3);
    for (int n = 0; n < 3; ++n) {
        QCOMPARE(finished[n][0].value<Station::Sender>(), Station::Sender::Kill);
        // For a kill the group number of sendFinished carries the report's number, 1 to 3.
        QCOMPARE(finished[n][1].toInt(), n + 1);
    }

    // The row is switched off as an edit still to be saved.
    QCOMPARE(station_->configuration().objects[1].Timing, "00");
    QVERIFY(station_->unsavedChanges());
    QCOMPARE(lines.size(), 1);
    // The window learns of the new interval through the same signal as for an edit by hand.
    QCOMPARE(lines[0][0].toInt(), configurationLine(EntryField::Interval, 2));
    QCOMPARE(lines[0][1].toString(), "00");
    QCOMPARE(status.first()[0].toString(), "Usuwanie obiektu OBJ2: raport 1 z 3");
    // The empty text takes the status away when the removal is over.
    QCOMPARE(status.last()[0].toString(), QString());
    QVERIFY(!station_->killUnderWay());
}

// Object 4 is switched off in the sample and can be removed from the map all the same.
void BeaconingTest::killReportsCarryTheTimeOfEachSend()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    start(overPort(sample(), pty.slavePath()));
    station_->setObjectTime(ObjectTime::Utc);
    clockFollowsPauses_ = true;
    // 09:05:59, then 10 s before the line and 31 s before the next send, twice.
    QVERIFY(station_->killObject(4));
    // The stamp is taken as a send begins, before its 10 s pause. The first begins at 09:05:59; 10
    // s and 31 s later, at 09:06:40, the second; after another 41 s, at 09:07:21, the third.
    const QByteArray expected =
        killed(4, "070905z") + "\r" + killed(4, "070906z") + "\r" + killed(4, "070907z") + "\r";
    QCOMPARE(pty.read(expected.size()), expected);
    QCOMPARE(pauses(),
             QList<std::chrono::milliseconds>({10'000ms, 31'000ms, 10'000ms, 31'000ms, 10'000ms}));
    // Over the modem F10 logs no frames; the removal tells each send.
    QCOMPARE(log_.filter("Usuwanie obiektu OBJ4: raport").size(), 3);
    QCOMPARE(station_->configuration().objects[3].Timing, "00");
    QVERIFY(serialPortIsFree(pty.slavePath()));
}

// The third report is refused by the server. Two that were accepted are enough for the object to
// count as removed and for its interval to go to 00.
void BeaconingTest::killOverHttpTellsEachVerdict()
{
    HttpSubmitServer server({"200 OK", "200 OK", "403 Invalid passcode"});
    Configuration c = overSubmitPort(sample(), server.portText());
    c.objects[0].Timing = "05";
    start(c);
    QVERIFY(station_->killObject(1));
    const QString frame = "Ramka „" + killed(1) + "”: ";
    QCOMPARE(log_.filter("Ramka „"),
             QStringList({frame + "przyjęta przez serwer.", frame + "przyjęta przez serwer.",
                          frame + "odrzucona: nieprawidłowe hasło."}));
    // A refused report is told as not sent and left out of the 2 of 3 in the last line.
    QVERIFY(log_.contains("Usuwanie obiektu OBJ1: raport 3 z 3 niewysłany."));
    QCOMPARE(log_.last(), "Obiekt OBJ1 usunięty z mapy (wysłano 2 z 3 raportów); interwał "
                          "ustawiony na 00, zmiana niezapisana.");
    QCOMPARE(server.requests().size(), 3);
    QCOMPARE(server.requests()[2].body, login() + killed(1));
}

// The pause between reports is really slept here, in the worker's thread, so the test can act
// while the kill is under way.
void BeaconingTest::killCanBeCancelled()
{
    AprsIsServer server;
    Configuration c = overServer(sample(), server.portText());
    c.objects[1].Timing = "10";
    pausesWait_ = true;
    start(c, "", ChannelWorker::Mode::Thread);
    QVERIFY(station_->killObject(2));
    // After this line the kill waits 31 s before its second report.
    QTRY_VERIFY(log_.contains("Usuwanie obiektu OBJ2: raport 1 z 3 wysłany."));
    // One at a time.
    QVERIFY(!station_->killObject(3));
    QCOMPARE(dialogs_->messages, QStringList{"Usuwanie obiektu OBJ2 z mapy jeszcze trwa."});

    QElapsedTimer cancelling;
    cancelling.start();
    station_->cancelKill();
    QTRY_VERIFY(!station_->killUnderWay());
    // Far less than the 31 s of the pause, so cancelling wakes the worker.
    QVERIFY(cancelling.elapsed() < 5000);
    QCOMPARE(log_.last(),
             "Usuwanie obiektu OBJ2 przerwane (wysłano 1 z 3 raportów); interwał bez zmian.");
    // One report did go out, but the kill was not finished, so the row keeps its interval and
    // nothing is left to save.
    QCOMPARE(station_->configuration().objects[1].Timing, "10");
    QVERIFY(!station_->unsavedChanges());
    // The worker goes on with the next send.
    station_->sendBeacon();
    // The second connection is the beacon's. No report of the cancelled kill comes after it or in
    // between.
    QTRY_COMPARE(server.connections().size(), 2);
    QCOMPARE(server.connections(),
             QList<QByteArray>({login() + killed(2) + "\r", login() + kBeacon + "\r\n"}));
}

// The server's answer to the login decides whether its reports count as taken, and that in turn
// whether the interval changes.
void BeaconingTest::killCountsWhatTheServerTook_data()
{
    QTest::addColumn<QByteArray>("logresp");
    QTest::addColumn<QString>("report"); // what the log says of each report
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("last");

    QTest::addRow("verified") << QByteArray(AprsIsServer::kLogresp) << "wysłany"
                              << "00"
                              << "Obiekt OBJ2 usunięty z mapy (wysłano 3 z 3 raportów); interwał "
                                 "ustawiony na 00, zmiana niezapisana.";
    // The server takes the reports of an unverified login and drops them: nothing is off
    // the map, and the row stays on.
    QTest::addRow("unverified")
        << QByteArray("# logresp N0CALL-1 unverified, server TEST\r\n")
        << "odrzucony (logowanie niezweryfikowane)"
        << "10"
        << "Obiektu OBJ2 nie usunięto z mapy: żaden raport nie został wysłany i przyjęty; "
           "interwał bez zmian.";
    // A server that gives no verdict is taken at its word, as F10 is.
    QTest::addRow("no verdict") << QByteArray("# ok\r\n") << "wysłany"
                                << "00"
                                << "Obiekt OBJ2 usunięty z mapy (wysłano 3 z 3 raportów); "
                                   "interwał ustawiony na 00, zmiana niezapisana.";
}

// A kill counts only the reports the server took, as --once does.
void BeaconingTest::killCountsWhatTheServerTook()
{
    QFETCH(QByteArray, logresp);
    QFETCH(QString, report);
    QFETCH(QString, interval);
    QFETCH(QString, last);
    // The same answer is given to each of the three logins.
    AprsIsServer server(logresp);
    Configuration c = overServer(sample(), server.portText());
    c.objects[1].Timing = "10";
    start(c);
    QVERIFY(station_->killObject(2));
    QTRY_VERIFY(!station_->killUnderWay());
    // All three reports are tried whatever the verdict on the first.
    QCOMPARE(server.connections().size(), 3);
    for (int n = 1; n <= 3; ++n)
        QVERIFY2(
            log_.contains(QString("Usuwanie obiektu OBJ2: raport %1 z 3 %2.").arg(n).arg(report)),
            qPrintable(log_.join('\n')));
    QCOMPARE(log_.last(), last);
    QCOMPARE(station_->configuration().objects[1].Timing, interval);
    // The configuration counts as changed only if the kill has set the interval to 00.
    QCOMPARE(station_->unsavedChanges(), interval == "00");
}

// A kill belongs to the file it was started for: a file opened while it runs keeps its
// intervals, and the log names both.
void BeaconingTest::killLeavesAFileOpenedMeanwhileAlone()
{
    AprsIsServer server;
    Configuration c = overServer(sample(), server.portText());
    c.objects[1].Timing = "10";
    // A thread for the worker, so that another file can be opened while the kill is running.
    start(c, "", ChannelWorker::Mode::Thread);
    // A copy with the same channel, but with another name and interval in row 2, so a change made
    // to the wrong file would show.
    Configuration other = c;
    other.objects[1].O = "OTHER";
    other.objects[1].Timing = "15";
    const QString otherFile = path("other.conf");
    QVERIFY(writeConfigurationFile(otherFile, other).ok());

    QVERIFY(station_->killObject(2));
    // Opened before the kill has told the window anything.
    QVERIFY(station_->openFile(otherFile));
    QTRY_VERIFY(!station_->killUnderWay());
    QCOMPARE(server.connections().size(), 3);
    QCOMPARE(station_->currentFile(), otherFile);
    // Row 2 of the new file keeps its 15, although the kill ended with three reports sent.
    QCOMPARE(station_->configuration().objects[1].Timing, "15");
    QVERIFY(!station_->unsavedChanges());
    QCOMPARE(log_.last(), "Obiekt OBJ2 z pliku " + path("station.conf") +
                              " usunięty z mapy (wysłano 3 z 3 raportów); w międzyczasie "
                              "wczytano plik " +
                              otherFile + " – jego interwały bez zmian.");
}

// Each row has one reason for a refusal, and the other columns are in order, so the message shows
// which check spoke.
void BeaconingTest::killIsRefused_data()
{
    QTest::addColumn<bool>("file");
    QTest::addColumn<QString>("connoption");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("position");
    QTest::addColumn<QString>("message");

    const QString position = "5217.14N\\02056.32E";
    const QString initial =
        "Obiekt 2 ma teksty początkowe (nazwa lub pozycja) – nie ma czego usuwać z mapy.";
    const QString nameless = "Obiekt 2 nie ma nazwy – nie ma czego usuwać z mapy.";
    QTest::addRow("no file") << false << "APRSIS"
                             << "OBJ2" << position
                             << "Masz nie zapisane zmiany zapisz zmiany do pliku i powtórz próbę "
                                "wysłania bikonu";
    QTest::addRow("no channel") << true << "?"
                                << "OBJ2" << position
                                << "Nie wybrano trybu pracy nie mogę kontunuować.";
    QTest::addRow("no name") << true << "APRSIS"
                             << "" << position << nameless;
    // A name of blanks counts as no name at all.
    QTest::addRow("blanks for a name") << true << "APRSIS"
                                       << "   " << position << nameless;
    QTest::addRow("initial name") << true << "APRSIS"
                                  << "Obiekt 2" << position << initial;
    QTest::addRow("initial position") << true << "APRSIS"
                                      << "OBJ2"
                                      << "Pozycja" << initial;
}

// A refusal has to leave everything as it was: no job in the worker, no log entry, no connection
// and the old interval.
void BeaconingTest::killIsRefused()
{
    QFETCH(bool, file);
    QFETCH(QString, connoption);
    QFETCH(QString, name);
    QFETCH(QString, position);
    QFETCH(QString, message);
    QTcpServer listener;
    QVERIFY(listener.listen(QHostAddress::LocalHost));
    Configuration c = overServer(sample(), QString::number(listener.serverPort()));
    c.connection.connoption = connoption;
    c.objects[1].O = name;
    c.objects[1].Pos = position;
    c.objects[1].Timing = "10";
    if (file) {
        start(c);
    } else {
        startEmpty();
        // Without a file the values are put in line by line, as if typed. Lines count from 1, and
        // kConfigurationLines is the last.
        for (int line = 1; line <= kConfigurationLines; ++line)
            station_->setLine(line, c.line(line));
    }
    QVERIFY(!station_->killObject(2));
    QCOMPARE(dialogs_->messages, QStringList{message});
    QVERIFY(!station_->worker().busy());
    QVERIFY(!station_->killUnderWay());
    QCOMPARE(station_->configuration().objects[1].Timing, "10");
    QCOMPARE(log_, QStringList());
    // Just a look, without waiting: the refusal came before any job was started, so a connection
    // could not be on its way.
    QVERIFY(!listener.waitForNewConnection(0));
}

// No display is needed; the signals between the station, its worker and the test run on a core
// application's event loop. The include below is the moc output for the class declared here.
QTEST_GUILESS_MAIN(BeaconingTest)
#include "test_beaconing.moc"
