#include "aprs_is_server.h"
#include "build_speed.h"
#include "config/config_file.h"
#include "login_text.h"
#include "pty_pair.h"
#include "sample_station.h"
#include "stalled_files.h"
#include "test_files.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// What the daemon is expected to make of sampleStation(), byte for byte; a change to that station
// has to be followed here.
const QByteArray kBeacon = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station";
// Differs from kBeacon only in the text at the end, which hangupReadsTheEditedFile() edits into
// the configuration.
const QByteArray kMoved = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Moved";
// No frame, address or port number of these tests holds these digits, so the log and the
// output can be searched for them.
const QByteArray kPasscode = "24680";

// The frame of object n, counted from 1, so objects[1] of a configuration gives report(2). An APRS
// object name takes nine characters: "OBJ2" and five blanks. With n of two digits the padding
// would be wrong.
QByteArray report(int n)
{
    return "N0CALL-1>APZTAV,WIDE1-1:;OBJ" + QByteArray::number(n) +
           "     *111111z5217.14N\\02056.32Er145.600MHz";
}

// A connection's bytes are compared as a whole, so this stands in front of the frames in each
// expected connection.
QByteArray login()
{
    return expectedLogin("N0CALL-1", kPasscode);
}

// The beacon every five minutes, the objects switched off, no channel chosen.
Configuration sample()
{
    Configuration c = sampleStation();
    c.connection.passcode = QString::fromLatin1(kPasscode);
    return c;
}

// The configuration comes by value: the caller's own stays as it was, and calls can be nested as
// in overServer(sample(), port).
Configuration overServer(Configuration c, const QString &port)
{
    c.connection.connoption = "APRSIS";
    c.connection.ipoption = "127.0.0.1";
    c.connection.portoption = port;
    return c;
}

// A port on 127.0.0.1 that nobody listens on: bound, then let go.
QString closedPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return {};
    // listen() without a port number lets the system pick a free one. The probe is destroyed on
    // return, which closes the port, so a connection to it is refused at once instead of running
    // into a timeout.
    return QString::number(probe.serverPort());
}

struct Finished {
    // Stays -1 when the program was killed for taking too long or crashed, which matches none of
    // the exit codes 0, 1 and 2 the tests expect.
    int status = -1;
    QByteArray out;
    QByteArray err;
};

} // namespace

// The real tavirond as a child process, without a display and with a settings folder of
// its own, against servers on 127.0.0.1 and a pseudo-terminal. Where the scheduler must
// tick, TAVIROND_MINUTE_MS shortens its minute to a fifth of a second.
class DaemonTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void linksNeitherGuiNorWidgets();
    void onceSendsTheBeaconAndTheActiveObjects();
    void onceOverASerialPort();
    void onceFailsWhenTheServerRefuses();
    void journalGetsPrioritiesAndNoTime();
    void dryRunPrintsTheFramesAndSendsNothing();
    void lastFileOfTheSettingsIsRead();
    void cannotStart_data();
    void cannotStart();
    void stopSignalEndsASilentWait_data();
    void stopSignalEndsASilentWait();
    void ticksReachTheWindowScheduler();
    void hangupReadsTheEditedFile();
    void dryRunRefusesWhatIsNotAConfiguration();
    void stopSignalEndsAStalledStartUpRead_data();
    void stopSignalEndsAStalledStartUpRead();
    void queuedHangupsDoNotHoldTheStop();
    void logNobodyReadsHoldsNothing();
    void qtCatalogueReadForTheFirstQtText();

private:
    QProcessEnvironment environment(const QByteArray &minuteMs = {}) const;
    void launch(QProcess &process, const QStringList &arguments, const QByteArray &minuteMs = {});
    Finished run(const QStringList &arguments, const QByteArray &minuteMs = {});
    QString writeFile(const Configuration &configuration, const QString &name = "station.conf");
    QString settingsPath() const { return dir_->filePath("config/taviron/taviron.ini"); }
    // Every line of the log starts with the time in UTC; no line shows the passcode.
    static void checkLog(const QByteArray &log);

    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray err_; // what a launched process has written to standard error so far
    // LeakSanitizer's check at exit stops every thread of the process first, and a thread
    // held in a read of a stalled file system never stops: a test that leaves one behind
    // turns the check off in the program it launches.
    bool noLeakCheck_ = false;
};

void DaemonTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    // This is the XDG_CONFIG_HOME that environment() sets. The folder taviron inside it is not
    // made here; a test that needs a settings file creates it first.
    QVERIFY(QDir(dir_->path()).mkpath("config"));
    err_.clear();
    noLeakCheck_ = false;
}

QProcessEnvironment DaemonTest::environment(const QByteArray &minuteMs) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // What the person running the tests has set must not reach the program: no display to fall
    // back on, and no minute length but the one the test asks for.
    env.remove("DISPLAY");
    env.remove("WAYLAND_DISPLAY");
    env.remove("QT_QPA_PLATFORM");
    env.remove("TAVIROND_MINUTE_MS");
    env.insert("XDG_CONFIG_HOME", dir_->filePath("config"));
    // Asks for null, not for empty: only the default argument leaves the variable out, while an
    // empty but non-null value would be handed on.
    if (!minuteMs.isNull())
        env.insert("TAVIROND_MINUTE_MS", QString::fromLatin1(minuteMs));
    // Appended, so that sanitizer options already set for the test run stay in force.
    if (noLeakCheck_)
        env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    return env;
}

void DaemonTest::launch(QProcess &process, const QStringList &arguments, const QByteArray &minuteMs)
{
    process.setProcessEnvironment(environment(minuteMs));
    // Gathers the log while the test waits. What comes after the last signal is fetched by the
    // tests with one more readAllStandardError() once the process has ended. The connection goes
    // with the process object, so the reference held by the lambda does not outlive it.
    connect(&process, &QProcess::readyReadStandardError, this,
            [this, &process] { err_ += process.readAllStandardError(); });
    process.start(QStringLiteral(TAVIROND_PATH), arguments);
    QVERIFY2(process.waitForStarted(5000), qPrintable(process.errorString()));
}

Finished DaemonTest::run(const QStringList &arguments, const QByteArray &minuteMs)
{
    QProcess process;
    process.setProcessEnvironment(environment(minuteMs));
    process.start(QStringLiteral(TAVIROND_PATH), arguments);
    Finished finished;
    // Blocks this thread without running its event loop, so a server that the program talks to has
    // to answer without it. After 20 seconds the program is killed, and the untouched result with
    // status -1 fails the caller's check.
    if (!process.waitForFinished(20000)) {
        process.kill();
        process.waitForFinished();
        return finished;
    }
    // exitCode() means something only after a normal exit. After a crash the status stays -1, but
    // the output is still collected for the failure message.
    if (process.exitStatus() == QProcess::NormalExit)
        finished.status = process.exitCode();
    finished.out = process.readAllStandardOutput();
    finished.err = process.readAllStandardError();
    return finished;
}

// Returns the full path, ready for --config, or an empty string when the configuration could not
// be written.
QString DaemonTest::writeFile(const Configuration &configuration, const QString &name)
{
    const QString file = dir_->filePath(name);
    if (!writeConfigurationFile(file, configuration).ok())
        return {};
    return file;
}

void DaemonTest::checkLog(const QByteArray &log)
{
    static const QRegularExpression stamped("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ \\S");
    // An empty log fails here too: the tests that call this expect the program to have said
    // something.
    QVERIFY(log.endsWith('\n'));
    // The final line end is cut off first, because split() would otherwise yield an empty last
    // entry that the pattern rejects.
    for (const QByteArray &line : log.chopped(1).split('\n'))
        QVERIFY2(stamped.match(QString::fromUtf8(line)).hasMatch(), line.constData());
    QVERIFY2(!log.contains(kPasscode), log.constData());
    // The escape character would mean colours or other terminal sequences, which have no place in
    // a log read from a pipe.
    QVERIFY(!log.contains('\x1b'));
}

void DaemonTest::linksNeitherGuiNorWidgets()
{
    QProcess ldd;
    ldd.start("ldd", {QStringLiteral(TAVIROND_PATH)});
    QVERIFY(ldd.waitForFinished(10000));
    const QByteArray libraries = ldd.readAllStandardOutput();
    // ldd lists indirect dependencies as well, so a GUI library pulled in by another library would
    // show up below. The two libraries that must be there come first: with empty output from ldd,
    // the negative checks alone would pass and prove nothing.
    QVERIFY2(libraries.contains("libQt6Core"), libraries.constData());
    QVERIFY2(libraries.contains("libQt6Network"), libraries.constData());
    QVERIFY2(!libraries.contains("libQt6Gui"), libraries.constData());
    QVERIFY2(!libraries.contains("libQt6Widgets"), libraries.constData());
}

void DaemonTest::onceSendsTheBeaconAndTheActiveObjects()
{
    AprsIsServer server;
    Configuration c = overServer(sample(), server.portText());
    // The sample's objects are switched off, and a timing makes one active. These two become OBJ2
    // and OBJ4. Their intervals differ, yet --once sends both, in the order of the list and not of
    // the intervals.
    c.objects[1].Timing = "10";
    c.objects[3].Timing = "05";
    const QString file = writeFile(c);
    const Finished run = this->run({"--config", file, "--once"});
    QCOMPARE(run.status, 0);
    // The beacon as F9 sends it (CR LF), then the active objects as F10 does (CR alone).
    QTRY_COMPARE(server.connections().size(), 2);
    QCOMPARE(server.connections()[0], login() + kBeacon + "\r\n");
    QCOMPARE(server.connections()[1], login() + report(2) + "\r" + report(4) + "\r");
    // Frames are printed on standard output for a dry run; a real send leaves it empty and reports
    // in the log.
    QCOMPARE(run.out, QByteArray());
    checkLog(run.err);
    const QByteArray target = "127.0.0.1:" + server.portText().toLatin1();
    QVERIFY2(run.err.contains("plik " + file.toUtf8() + ", kanał: APRS-IS " + target +
                              ", znak N0CALL-1"),
             run.err.constData());
    // The server's answers share one log entry, joined by " | ", so that each line of the log
    // still begins with a time.
    QVERIFY2(
        run.err.contains(" # taviron test server | # logresp N0CALL-1 verified, server TEST\n"),
        run.err.constData());
    QVERIFY2(
        run.err.contains("bikon (F9): wysłano przez APRS-IS " + target + ": " + kBeacon + "\n"),
        run.err.constData());
    QVERIFY2(run.err.contains("obiekty (F10): wysłano przez APRS-IS " + target + ": " + report(2) +
                              " | " + report(4) + "\n"),
             run.err.constData());
    QVERIFY(run.err.endsWith("Wysyłanie jednorazowe zakończone: wszystko wysłano.\n"));
    // A run with --config must not create the window's settings file.
    QVERIFY(!QFile::exists(settingsPath()));
}

void DaemonTest::onceOverASerialPort()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    Configuration c = sample();
    // The slave side of the pair plays the serial device; the test reads on the other side what
    // the program writes.
    c.connection.connoption = pty.slavePath();
    const Finished run = this->run({"--config", writeFile(c), "--once"});
    QCOMPARE(run.status, 0);
    // The beacon with LF CR; no object is active, so F10 sends nothing.
    QCOMPARE(pty.read(kBeacon.size() + 2), kBeacon + "\n\r");
    // The read before took exactly the frame and its two end bytes, so anything found now would be
    // one byte too many.
    QCOMPARE(pty.readAvailable(), QByteArray());
    // The program has ended by now and must not have left the port taken.
    QVERIFY(serialPortIsFree(pty.slavePath()));
    checkLog(run.err);
    QVERIFY2(run.err.contains("kanał: COM " + pty.slavePath().toUtf8() + ", 9600 bit/s"),
             run.err.constData());
}

void DaemonTest::journalGetsPrioritiesAndNoTime()
{
    const QString port = closedPort();
    QVERIFY(!port.isEmpty());
    // Standard error to a file whose device and inode JOURNAL_STREAM names, as systemd sets
    // it up for a service whose output goes to the journal.
    const QString journal = dir_->filePath("journal");
    // The file has to exist before stat() can give its device and inode.
    writeBytes(journal, {});
    struct stat info {};
    QCOMPARE(::stat(QFile::encodeName(journal).constData(), &info), 0);
    QProcess process;
    QProcessEnvironment env = environment({});
    // JOURNAL_STREAM has the form device:inode, both in decimal. The program can compare the pair
    // with its own standard error to learn whether that leads to the journal.
    env.insert("JOURNAL_STREAM",
               QStringLiteral("%1:%2").arg(quint64(info.st_dev)).arg(quint64(info.st_ino)));
    process.setProcessEnvironment(env);
    // QProcess truncates the file when it opens it but does not replace it, so the inode put into
    // the variable above still holds.
    process.setStandardErrorFile(journal);
    process.start(QStringLiteral(TAVIROND_PATH),
                  {"--config", writeFile(overServer(sample(), port)), "--once"});
    QVERIFY(process.waitForFinished(20000));
    // Nobody listens on the port, so the send fails, which also provides the entries of priority 3
    // checked below.
    QCOMPARE(process.exitCode(), 1);
    const QByteArray log = readBytes(journal);
    QVERIFY(log.endsWith('\n'));
    // The numbers are syslog levels: 3 error, 4 warning, 6 information. The journal reads the
    // prefix line by line, so each line needs one, and it adds the time itself.
    static const QRegularExpression line("^<[346]>\\S");
    for (const QByteArray &entry : log.chopped(1).split('\n'))
        QVERIFY2(line.match(QString::fromUtf8(entry)).hasMatch(), entry.constData());
    QVERIFY2(log.startsWith("<6>tavirond "), log.constData());
    QVERIFY2(log.contains("\n<3>Nie można połączyć się z serwerem 127.0.0.1:" + port.toLatin1()),
             log.constData());
    QVERIFY2(log.endsWith("\n<3>Wysyłanie jednorazowe zakończone: nie wszystko wysłano.\n"),
             log.constData());

    // The variable inherited by a program whose standard error goes elsewhere changes nothing.
    QProcess piped;
    // Standard error is a pipe this time, whose device and inode differ from those in the
    // variable. The log has to come with times again, as checkLog() demands.
    piped.setProcessEnvironment(env);
    piped.start(QStringLiteral(TAVIROND_PATH),
                {"--config", writeFile(overServer(sample(), port)), "--once"});
    QVERIFY(piped.waitForFinished(20000));
    checkLog(piped.readAllStandardError());
}

void DaemonTest::onceFailsWhenTheServerRefuses()
{
    const QString port = closedPort();
    QVERIFY(!port.isEmpty());
    const Finished run = this->run({"--config", writeFile(overServer(sample(), port)), "--once"});
    QCOMPARE(run.status, 1);
    checkLog(run.err);
    const QByteArray target = "127.0.0.1:" + port.toLatin1();
    QVERIFY2(run.err.contains(" Nie można połączyć się z serwerem " + target + ": "),
             run.err.constData());
    QVERIFY2(run.err.contains("bikon (F9): nie wysłano przez APRS-IS " + target +
                              " (przekazano 0 z 1 ramki): " + kBeacon + "\n"),
             run.err.constData());
    QVERIFY(run.err.endsWith("Wysyłanie jednorazowe zakończone: nie wszystko wysłano.\n"));
}

void DaemonTest::dryRunPrintsTheFramesAndSendsNothing()
{
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    Configuration c = overServer(sample(), QString::number(server.serverPort()));
    c.objects[1].Timing = "10";
    c.objects[3].Timing = "05";
    // With both options given, --dry-run wins: nothing is sent, and the status is 0 all the same.
    const Finished run = this->run({"--config", writeFile(c), "--dry-run", "--once"});
    QCOMPARE(run.status, 0);
    // The same frames in the same order as a real --once, but one per line with LF and without the
    // login.
    QCOMPARE(run.out, kBeacon + "\n" + report(2) + "\n" + report(4) + "\n");
    // Anything that had connected would be waiting in the listener's queue by now.
    QVERIFY(!server.waitForNewConnection(0));
    checkLog(run.err);
    QVERIFY2(run.err.contains("nic nie zostało wysłane"), run.err.constData());
}

void DaemonTest::lastFileOfTheSettingsIsRead()
{
    // A dry run opens no connection, so nobody has to listen on this port.
    const QString file = writeFile(overServer(sample(), "14580"));
    const QByteArray settings = "[MAIN]\r\nlastfile=" + file.toUtf8() + "\r\nactive=false\r\n";
    QVERIFY(QDir().mkpath(QFileInfo(settingsPath()).path()));
    writeBytes(settingsPath(), settings);
    const Finished run = this->run({"--dry-run"});
    QCOMPARE(run.status, 0);
    QCOMPARE(run.out, kBeacon + "\n");
    QVERIFY2(run.err.contains("plik " + file.toUtf8()), run.err.constData());
    // The settings belong to the window: the daemon takes lastfile from them but must not rewrite
    // them. It also runs although they say active=false.
    QCOMPARE(readBytes(settingsPath()), settings);
}

void DaemonTest::cannotStart_data()
{
    QTest::addColumn<QString>("config");     // the file --config names; empty: no --config
    QTest::addColumn<QString>("connoption"); // written into station.conf
    QTest::addColumn<QByteArray>("minuteMs");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QByteArray>("reason");

    const QByteArray unreadable = "Nie można wczytać pliku konfiguracyjnego: | ";
    QTest::addRow("missing file") << "missing.conf"
                                  << "APRSIS" << QByteArray() << QStringList() << unreadable;
    QTest::addRow("a folder") << "."
                              << "APRSIS" << QByteArray() << QStringList{"--once"} << unreadable;
    QTest::addRow("channel ?") << "station.conf"
                               << "?" << QByteArray() << QStringList{"--once"}
                               << QByteArray("nie wybrano trybu pracy (kanału), nie można "
                                             "kontynuować.");
    QTest::addRow("channel empty") << "station.conf"
                                   << "" << QByteArray() << QStringList()
                                   << QByteArray("nie wybrano trybu pracy (kanału), nie można "
                                                 "kontynuować.");
    QTest::addRow("channel ? on a dry run")
        << "station.conf"
        << "?" << QByteArray() << QStringList{"--dry-run"} << QByteArray("nie wybrano trybu pracy");
    QTest::addRow("no settings file") << ""
                                      << "APRSIS" << QByteArray() << QStringList()
                                      << QByteArray("Nie podano pliku konfiguracyjnego");
    QTest::addRow("unknown option")
        << "station.conf"
        << "APRSIS" << QByteArray() << QStringList{"--daemon"} << QByteArray("daemon");
    QTest::addRow("kill an object the file does not have")
        << "station.conf"
        << "APRSIS" << QByteArray() << QStringList{"--kill", "NOSUCH"}
        << QByteArray("nie ma obiektu „NOSUCH”");
    QTest::addRow("kill and once")
        << "station.conf"
        << "APRSIS" << QByteArray() << QStringList{"--kill", "OBJ1", "--once"}
        << QByteArray("Opcji --kill nie łączy się z --once");
    QTest::addRow("bad minute") << "station.conf"
                                << "APRSIS" << QByteArray("60s") << QStringList()
                                << QByteArray("TAVIROND_MINUTE_MS=\"60s\"");
}

void DaemonTest::cannotStart()
{
    QFETCH(QString, config);
    QFETCH(QString, connoption);
    QFETCH(QByteArray, minuteMs);
    QFETCH(QStringList, options);
    QFETCH(QByteArray, reason);

    AprsIsServer server;
    Configuration c = overServer(sample(), server.portText());
    c.connection.connoption = connoption;
    // station.conf is written for each row, so the row that names missing.conf fails over the name
    // and not because the folder is empty.
    QVERIFY(!writeFile(c).isEmpty());
    QStringList arguments = options;
    // absoluteFilePath() puts the test's folder in front, which turns "." into that folder itself.
    if (!config.isEmpty())
        arguments += {"--config", QDir(dir_->path()).absoluteFilePath(config)};
    const Finished run = this->run(arguments, minuteMs);
    QCOMPARE(run.status, 2);
    checkLog(run.err);
    QVERIFY2(run.err.contains(reason), run.err.constData());
    QCOMPARE(run.out, QByteArray());
    // The server was up the whole time, so an empty list shows that the program gave up before
    // connecting, in the rows with --once as well.
    QCOMPARE(server.connections(), QList<QByteArray>());
}

void DaemonTest::stopSignalEndsASilentWait_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<QByteArray>("name");
    QTest::addRow("SIGTERM") << SIGTERM << QByteArray("SIGTERM");
    QTest::addRow("SIGINT") << SIGINT << QByteArray("SIGINT");
}

void DaemonTest::stopSignalEndsASilentWait()
{
    QFETCH(int, signalNumber);
    QFETCH(QByteArray, name);
    // A server that takes the connection and says nothing: the runner waits for its greeting.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const QString file = writeFile(overServer(sample(), QString::number(server.serverPort())));
    QProcess process;
    launch(process, {"--config", file, "--once"});
    // The signal may be sent only after the program has connected; an earlier one would hit it
    // while starting and not while waiting.
    QVERIFY(server.waitForNewConnection(10000));
    QTcpSocket *client = server.nextPendingConnection();
    QVERIFY(client);

    QElapsedTimer stopping;
    stopping.start();
    QCOMPARE(::kill(pid_t(process.processId()), signalNumber), 0);
    QVERIFY(process.waitForFinished(5000));
    // waitForFinished() would accept up to five seconds. The stop has to take less than one,
    // stretched by a factor for slow builds.
    QVERIFY2(stopping.elapsed() < 1000 * kSlowBuildFactor,
             qPrintable(QString::number(stopping.elapsed())));
    // The default action of these signals kills the process, which QProcess reports as a crash. A
    // normal exit shows that the program handled the signal.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Nothing was sent once: a failure for --once.
    QCOMPARE(process.exitCode(), 1);
    // waitForDisconnected() returns false for a socket that is already unconnected, so the state
    // has to be asked first.
    QVERIFY(client->state() == QAbstractSocket::UnconnectedState ||
            client->waitForDisconnected(1000));
    // The server never greeted, so not even the login, and with it the passcode, may have been
    // sent.
    QCOMPARE(client->readAll(), QByteArray());
    err_ += process.readAllStandardError();
    checkLog(err_);
    QVERIFY2(err_.endsWith(name + ": przerywam wysyłanie w toku i kończę pracę.\n"),
             err_.constData());
}

void DaemonTest::ticksReachTheWindowScheduler()
{
    AprsIsServer server;
    Configuration c = overServer(sample(), server.portText());
    // With a minute of 200 ms, OBJ1 is due at minutes 5 and 10 and the beacon at minute 10, so the
    // third connection comes after about 10 * 200 ms = 2 s. The time limit of 10 s leaves room for
    // slow machines.
    c.station.CallSignTiming = "10";
    c.objects[0].Timing = "05";
    QProcess process;
    launch(process, {"--config", writeFile(c)}, "200");
    // Asks for at least three, not exactly three: the scheduler goes on ticking, and further sends
    // may arrive before the check.
    QTRY_VERIFY_WITH_TIMEOUT(server.connections().size() >= 3, 10000);
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Without --once, being stopped is the regular end of the work, so the status is 0.
    QCOMPARE(process.exitCode(), 0);

    // Minute 5: the 5-minute group; minute 10: the 5-minute group, then the 10-minute one.
    // Each is a connection of its own with the scheduler's CR LF, also after an object.
    const QList<QByteArray> connections = server.connections();
    QCOMPARE(connections[0], login() + report(1) + "\r\n");
    QCOMPARE(connections[1], login() + report(1) + "\r\n");
    QCOMPARE(connections[2], login() + kBeacon + "\r\n");
    err_ += process.readAllStandardError();
    checkLog(err_);
    const QByteArray target = "127.0.0.1:" + server.portText().toLatin1();
    QVERIFY2(err_.contains("START: minuta trwa 0.2 s; harmonogram: co 5 min: OBJ1; co 10 min: "
                           "bikon\n"),
             err_.constData());
    QVERIFY2(
        err_.contains("grupa 5 min: wysłano przez APRS-IS " + target + ": " + report(1) + "\n"),
        err_.constData());
    QVERIFY2(err_.contains("grupa 10 min: wysłano przez APRS-IS " + target + ": " + kBeacon + "\n"),
             err_.constData());
    // The signal can fall between two sends or into the middle of one, so either closing line is
    // right.
    QVERIFY2(err_.endsWith("SIGTERM: kończę pracę.\n") ||
                 err_.endsWith("SIGTERM: przerywam wysyłanie w toku i kończę pracę.\n"),
             err_.constData());
}

void DaemonTest::hangupReadsTheEditedFile()
{
    AprsIsServer server;
    const QString file = writeFile(overServer(sample(), server.portText()));
    // No --config: the file comes from the window's settings, which stay as they are.
    const QByteArray settings = "[MAIN]\nlastfile=" + file.toUtf8() + "\nactive=false\n";
    QVERIFY(QDir().mkpath(QFileInfo(settingsPath()).path()));
    writeBytes(settingsPath(), settings);
    QProcess process;
    launch(process, {}, "200");
    // Waits for a first send, which proves that the old file was loaded before it is changed.
    QTRY_VERIFY_WITH_TIMEOUT(!server.connections().isEmpty(), 10000);
    QCOMPARE(server.connections()[0], login() + kBeacon + "\r\n");

    Configuration edited = overServer(sample(), server.portText());
    // Turns the frame from kBeacon into kMoved, so the two versions of the file can be told apart
    // at the server.
    edited.station.CCallSign = "-Moved";
    QVERIFY(writeConfigurationFile(file, edited).ok());
    QCOMPARE(::kill(pid_t(process.processId()), SIGHUP), 0);
    const QByteArray moved = login() + kMoved + "\r\n";
    QTRY_VERIFY_WITH_TIMEOUT(server.connections().contains(moved), 10000);
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);

    // Once the new frame went out, the old one never did again.
    const QList<QByteArray> connections = server.connections();
    // Looks only from the first new frame onwards. Old frames before it are fine, since a tick may
    // fall between the writing of the file and the reload.
    QVERIFY(!connections.mid(connections.indexOf(moved)).contains(login() + kBeacon + "\r\n"));
    err_ += process.readAllStandardError();
    checkLog(err_);
    // The scheduler kept its count: at least the five minutes of the first send.
    static const QRegularExpression reloaded("SIGHUP: plik (.*) wczytany ponownie, ramki złożone "
                                             "od nowa \\(minuta (\\d+)\\)");
    const QRegularExpressionMatch match = reloaded.match(QString::fromUtf8(err_));
    QVERIFY2(match.hasMatch(), err_.constData());
    QCOMPARE(match.captured(1), file);
    QVERIFY2(match.captured(2).toInt() >= 5, qPrintable(match.captured(0)));
    // Neither the start nor the reload may write to the settings from which the file name came.
    QCOMPARE(readBytes(settingsPath()), settings);
}

void DaemonTest::dryRunRefusesWhatIsNotAConfiguration()
{
    QByteArray text;
    // Plain log lines, as if the wrong file had been named. The message has to give their number,
    // 500, and the file must stay as it is.
    for (int n = 1; n <= 500; ++n)
        text += "wiersz dziennika " + QByteArray::number(n) + "\n";
    const QString file = dir_->filePath("daemon.log");
    writeBytes(file, text);
    const Finished finished = run({"--config", file, "--dry-run"});
    QCOMPARE(finished.status, 2);
    QCOMPARE(finished.out, QByteArray());
    QVERIFY2(finished.err.contains("500 wierszy"), finished.err.constData());
    QCOMPARE(readBytes(file), text);
}

void DaemonTest::stopSignalEndsAStalledStartUpRead_data()
{
    QTest::addColumn<QString>("which");
    QTest::addColumn<int>("signalNumber");
    QTest::addRow("configuration file, SIGTERM") << "config" << SIGTERM;
    QTest::addRow("settings file, SIGINT") << "settings" << SIGINT;
}

void DaemonTest::stopSignalEndsAStalledStartUpRead()
{
    QFETCH(QString, which);
    QFETCH(int, signalNumber);
    // For the settings row the stalling folder lies where XDG_CONFIG_HOME leads, so the program
    // runs into it without any option. For the other row it is a separate folder that --config
    // points to.
    StalledFiles stalled(dir_->filePath(which == "settings" ? "config/taviron" : "share"),
                         {"station.conf", "taviron.ini"});
    if (!stalled.isMounted())
        QSKIP(qPrintable("a file system whose reads stall: " + stalled.problem()));
    // Has to be set before launch(), which builds the program's environment from it.
    noLeakCheck_ = true;
    QProcess process;
    launch(process, which == "config" ? QStringList{"--config", stalled.path("station.conf")}
                                      : QStringList());
    // Waits until the program's read is really held up in the file system; a signal sent sooner
    // would test an ordinary start.
    QTRY_COMPARE(stalled.waitingReads(), 1);

    QElapsedTimer stopping;
    stopping.start();
    QCOMPARE(::kill(pid_t(process.processId()), signalNumber), 0);
    QVERIFY(process.waitForFinished(5000));
    QVERIFY2(stopping.elapsed() < 1000 * kSlowBuildFactor,
             qPrintable(QString::number(stopping.elapsed())));
    // The process must have ended while its read was still held up, not because the read was let
    // go in time.
    QVERIFY(!stalled.rescued());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    err_ += process.readAllStandardError();
    checkLog(err_);
    QVERIFY2(err_.contains("Zatrzymano przed rozpoczęciem pracy"), err_.constData());
    // Comes after the checks: released earlier, the read could finish and the program would no
    // longer be stopping against a stalled one.
    stalled.release();
}

// SIGHUPs queued while a reload waits on a file that stopped answering, then SIGTERM: the
// reload is given up at once, the SIGHUPs waiting are not read one after another, and the
// program ends within a second.
void DaemonTest::queuedHangupsDoNotHoldTheStop()
{
    StalledFiles stalled(dir_->filePath("share"), {"station.conf"});
    if (!stalled.isMounted())
        QSKIP(qPrintable("a file system whose reads stall: " + stalled.problem()));
    noLeakCheck_ = true;
    Configuration c = sample();
    c.connection.connoption = "ttyNOSUCHPORT";
    const QString real = writeFile(c, "real.conf");
    const QString named = dir_->filePath("station.conf");
    QVERIFY(QFile::link(real, named));
    QProcess process;
    launch(process, {"--config", named});
    QTRY_VERIFY_WITH_TIMEOUT(err_.contains("START: minuta"), 10'000);

    // The name now leads to a file whose read never returns.
    QVERIFY(QFile::remove(named));
    QVERIFY(QFile::link(stalled.path("station.conf"), named));
    const pid_t pid = pid_t(process.processId());
    QCOMPARE(::kill(pid, SIGHUP), 0);
    QTRY_COMPARE(stalled.waitingReads(), 1);
    for (int i = 0; i < 10; ++i)
        QCOMPARE(::kill(pid, SIGHUP), 0);
    QElapsedTimer stopping;
    stopping.start();
    QCOMPARE(::kill(pid, SIGTERM), 0);
    QVERIFY(process.waitForFinished(10'000));
    err_ += process.readAllStandardError();
    QVERIFY2(stopping.elapsed() < 1000 * kSlowBuildFactor,
             qPrintable(QString::number(stopping.elapsed()) + '\n' + QString::fromUtf8(err_)));
    QVERIFY(!stalled.rescued());
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 0);
    err_ += process.readAllStandardError();
    // One reload begun, none after it.
    QCOMPARE(err_.count("SIGHUP:"), 1);
    QVERIFY2(err_.endsWith("SIGTERM: kończę pracę.\n"), err_.constData());
    stalled.release();
}

void DaemonTest::logNobodyReadsHoldsNothing()
{
    // Standard error is a FIFO that is open but never read, as with a stuck journal: once it
    // is full, the runner must go on ticking and still end at once on SIGTERM.
    const QByteArray fifo = dir_->filePath("log").toLocal8Bit();
    QVERIFY(::mkfifo(fifo.constData(), 0600) == 0);
    // O_NONBLOCK opens the reading end although there is no writer yet. With this end open, the
    // program's side can be opened for writing, and its writes do not fail for lack of a reader.
    const int reader = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY(reader >= 0);
    // Closes the descriptor on each way out, including the early return of a failed check.
    const auto closeReader = qScopeGuard([reader] { ::close(reader); });

    // Every entry every five minutes of a millisecond each, over a port that cannot be
    // opened: each of those sends logs its failure and the frames.
    Configuration c = sample();
    c.connection.connoption = "ttyNOSUCHPORT";
    for (ObjectEntry &object : c.objects)
        object.Timing = "05";
    QProcess process;
    // A minute of one millisecond makes all objects due every five milliseconds, so the FIFO fills
    // quickly.
    process.setProcessEnvironment(environment("1"));
    process.setStandardErrorFile(QString::fromLocal8Bit(fifo));
    process.start(QStringLiteral(TAVIROND_PATH), {"--config", writeFile(c)});
    QVERIFY2(process.waitForStarted(5000), qPrintable(process.errorString()));
    // FIONREAD tells how many bytes are waiting without taking them out; reading them would make
    // room and undo the test.
    const auto pending = [reader] {
        int bytes = 0;
        ::ioctl(reader, FIONREAD, &bytes);
        return bytes;
    };
    // The FIFO fills up well before this. The kernel fills it by pages, so it counts as full
    // once it holds most of its 64 KiB and stops growing while the runner goes on logging.
    QTRY_VERIFY_WITH_TIMEOUT(pending() >= 48 * 1024, 20'000);
    // No byte count is -1, so the first call below cannot report a standstill.
    int held = -1;
    const auto stoppedGrowing = [&] {
        const int now = pending();
        // Stores the new count and compares the one before it: true once two polls in a row see
        // the same number, for example 65536 after 65536. The program logs far more often than the
        // polls come, so an unchanged count means that nothing more fits.
        return std::exchange(held, now) == now;
    };
    QTRY_VERIFY_WITH_TIMEOUT(stoppedGrowing(), 20'000);
    // With the log full, the program must still be alive before the stop is timed.
    QCOMPARE(process.state(), QProcess::Running);

    QElapsedTimer stopping;
    stopping.start();
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(process.waitForFinished(5000));
    QVERIFY2(stopping.elapsed() < 1000 * kSlowBuildFactor,
             qPrintable(QString::number(stopping.elapsed())));
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    // Each of the sends failed, yet the status is 0: without --once, failed sends do not decide
    // it.
    QCOMPARE(process.exitCode(), 0);
}

void DaemonTest::qtCatalogueReadForTheFirstQtText()
{
    // A runner that has not needed a text of Qt's (START on, nothing due for an hour) has not
    // even mapped Qt's Polish catalogue.
    Configuration idle = sample();
    idle.connection.connoption = "ttyTAVIRONNOSUCH";
    idle.station.CallSignTiming = "60";
    for (ObjectEntry &object : idle.objects)
        object.Timing = "00";
    QProcess process;
    launch(process, {"--config", writeFile(idle)});
    QTRY_VERIFY_WITH_TIMEOUT(err_.contains("kanał: "), 10000);
    QFile maps(QStringLiteral("/proc/%1/maps").arg(process.processId()));
    QVERIFY(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    QVERIFY(mapped.contains("libQt6Core"));
    QVERIFY2(!mapped.contains("qtbase_pl"), mapped.constData());
    QCOMPARE(::kill(pid_t(process.processId()), SIGTERM), 0);
    QVERIFY(process.waitForFinished(5000));
    QCOMPARE(process.exitCode(), 0);

    // The first one, asked for on the channel's thread, comes in Polish.
    const QString port = closedPort();
    QVERIFY(!port.isEmpty());
    const Finished run = this->run({"--config", writeFile(overServer(sample(), port)), "--once"});
    QCOMPARE(run.status, 1);
    QVERIFY2(run.err.contains(": Połączenie odrzucone"), run.err.constData());
}

QTEST_GUILESS_MAIN(DaemonTest)
#include "test_daemon.moc"
