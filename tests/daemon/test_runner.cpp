#include "aprs_is_server.h"
#include "config/config_file.h"
#include "login_text.h"
#include "runner.h"
#include "sample_station.h"
#include "test_files.h"
#include "version.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <csignal>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// A station over a serial port name that exists nowhere; nothing is due before minute 5.
Configuration sample()
{
    Configuration c = sampleStation();
    c.connection.connoption = "ttyNOSUCHPORT";
    c.connection.passcode = "24680";
    return c;
}

} // namespace

// The runner's parts in this process: the command line, the log lines, the minute of the
// environment, and a Runner over a Station whose ticks, signals and refusals are driven here.
class RunnerTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandLine_data();
    void commandLine();
    void logLine_data();
    void logLine();
    void minuteFromEnvironment_data();
    void minuteFromEnvironment();
    void ticksReachTheScheduler();
    void hangupComposesAnewAndStopEnds();
    void refusedSpeedFailsTheSingleSendAtOnce();
    void killOnTheCommandLine_data();
    void killOnTheCommandLine();
    void killExitStatus_data();
    void killExitStatus();

private:
    std::unique_ptr<Runner> makeRunner(const Configuration &configuration, Runner::Options options);

    std::unique_ptr<QTemporaryDir> dir_;
    QByteArray log_;
    QByteArray output_;
    QList<std::chrono::milliseconds> pauses_;
};

void RunnerTest::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    log_.clear();
    output_.clear();
    pauses_.clear();
}

void RunnerTest::cleanup()
{
    qunsetenv("TAVIROND_MINUTE_MS");
}

std::unique_ptr<Runner> RunnerTest::makeRunner(const Configuration &configuration,
                                               Runner::Options options)
{
    const QString file = dir_->filePath("station.conf");
    if (!writeConfigurationFile(file, configuration).ok())
        return nullptr;
    options.configPath = file;
    Runner::Setup setup;
    setup.settingsPath = dir_->filePath("taviron.ini");
    setup.minute = 10ms;
    setup.writeLog = [this](const QByteArray &line) {
        log_ += line;
    };
    setup.writeOutput = [this](const QByteArray &bytes) {
        output_ += bytes;
    };
    setup.seams.aprsIs.connect = 2s;
    setup.seams.aprsIs.silence = 2s;
    setup.seams.pause = [this](const Interrupt &, std::chrono::milliseconds pause) {
        pauses_.append(pause);
        return true;
    };
    return std::make_unique<Runner>(options, setup);
}

void RunnerTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("once");
    QTest::addColumn<bool>("dryRun");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("log");

    QTest::addRow("nothing") << QStringList() << true << 0 << "" << false << false << QByteArray()
                             << QByteArray();
    QTest::addRow("all three") << QStringList{"--once", "--config", "/etc/t.conf", "--dry-run"}
                               << true << 0 << "/etc/t.conf" << true << true << QByteArray()
                               << QByteArray();
    QTest::addRow("config with equals")
        << QStringList{"--config=/etc/t.conf"} << true << 0 << "/etc/t.conf" << false << false
        << QByteArray() << QByteArray();
    QTest::addRow("version") << QStringList{"--version"} << false << 0 << "" << false << false
                             << QByteArray("tavirond ") + kTavironVersion + "\n"
                             << QByteArray();
    QTest::addRow("help") << QStringList{"--help"} << false << 0 << "" << false << false
                          << QByteArray("--dry-run") << QByteArray();
    QTest::addRow("help with Qt's options")
        << QStringList{"--help-all"} << false << 0 << "" << false << false
        << QByteArray("--config <PLIK>") << QByteArray();
    QTest::addRow("unknown option") << QStringList{"--onse"} << false << 2 << "" << false << false
                                    << QByteArray() << QByteArray("onse");
    QTest::addRow("config without a name") << QStringList{"--config"} << false << 2 << "" << false
                                           << false << QByteArray() << QByteArray("config");
    QTest::addRow("empty config name")
        << QStringList{"--config", ""} << false << 2 << "" << false << false << QByteArray()
        << QByteArray("--config wymaga nazwy pliku");
    QTest::addRow("stray argument") << QStringList{"/etc/t.conf"} << false << 2 << "" << false
                                    << false << QByteArray() << QByteArray("/etc/t.conf");
}

void RunnerTest::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, runs);
    QFETCH(int, status);
    QFETCH(QString, config);
    QFETCH(bool, once);
    QFETCH(bool, dryRun);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, log);

    Runner::Setup setup;
    setup.writeLog = [this](const QByteArray &line) {
        log_ += line;
    };
    setup.writeOutput = [this](const QByteArray &bytes) {
        output_ += bytes;
    };
    const Runner::Parsed parsed =
        Runner::parseArguments(QStringList{"tavirond"} + arguments, setup);
    QCOMPARE(parsed.options.has_value(), runs);
    QCOMPARE(parsed.status, status);
    if (runs) {
        QCOMPARE(parsed.options->configPath, config);
        QCOMPARE(parsed.options->once, once);
        QCOMPARE(parsed.options->dryRun, dryRun);
    }
    if (output.isEmpty())
        QCOMPARE(output_, QByteArray());
    else if (output.endsWith('\n'))
        QCOMPARE(output_, output);
    else
        QVERIFY2(output_.contains(output), output_.constData());
    if (log.isEmpty()) {
        QCOMPARE(log_, QByteArray());
    } else {
        QVERIFY2(log_.contains(log), log_.constData());
        QCOMPARE(log_.count('\n'), 1);
    }
}

void RunnerTest::logLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");

    const QByteArray at = "2024-05-01T10:00:07Z ";
    QTest::addRow("one line") << "N0CALL-1>APZTAV:>ok" << at + "N0CALL-1>APZTAV:>ok\n";
    QTest::addRow("server text") << "# aprsc 2.1\r\n# logresp N0CALL-1 verified\r\n"
                                 << at + "# aprsc 2.1 | # logresp N0CALL-1 verified\n";
    QTest::addRow("lone CR and LF") << "a\rb\nc" << at + "a | b | c\n";
    QTest::addRow("empty lines left out") << "\n\na\n\n\nb\n" << at + "a | b\n";
    QTest::addRow("nothing to say") << "\r\n\n" << QByteArray();
    QTest::addRow("empty") << "" << QByteArray();
    QTest::addRow("colour codes") << "\x1b[31mred\x1b[0m" << at + "\\x1B[31mred\\x1B[0m\n";
    QTest::addRow("tab, DEL and C1")
        << QString("a\tb\x7f") + QChar(0x9b) << at + "a\\x09b\\x7F\\x9B\n";
    QTest::addRow("blanks kept") << "  frame  " << at + "  frame  \n";
    QTest::addRow("UTF-8") << "Łódź" << at + "Łódź\n";
}

void RunnerTest::logLine()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, line);
    // Two hours east of UTC: the line shows the time in UTC.
    const QDateTime when(QDate(2024, 5, 1), QTime(12, 0, 7), QTimeZone(2 * 3600));
    QCOMPARE(Runner::logLine(when, text), line);
}

void RunnerTest::minuteFromEnvironment_data()
{
    QTest::addColumn<QByteArray>("value"); // null: not set
    QTest::addColumn<bool>("hasMinute");
    QTest::addColumn<int>("ms");
    QTest::addColumn<bool>("error");
    QTest::addRow("not set") << QByteArray() << false << 0 << false;
    QTest::addRow("250 ms") << QByteArray("250") << true << 250 << false;
    QTest::addRow("zero") << QByteArray("0") << false << 0 << true;
    QTest::addRow("negative") << QByteArray("-5") << false << 0 << true;
    QTest::addRow("not a number") << QByteArray("1s") << false << 0 << true;
    QTest::addRow("empty") << QByteArray("") << false << 0 << true;
}

void RunnerTest::minuteFromEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, hasMinute);
    QFETCH(int, ms);
    QFETCH(bool, error);
    if (!value.isNull())
        qputenv("TAVIROND_MINUTE_MS", value);
    QString reason;
    const auto minute = Runner::minuteFromEnvironment(&reason);
    QCOMPARE(minute.has_value(), hasMinute);
    if (hasMinute)
        QCOMPARE(minute->count(), ms);
    QCOMPARE(!reason.isEmpty(), error);
    if (error)
        QVERIFY2(reason.contains("TAVIROND_MINUTE_MS"), qPrintable(reason));
}

void RunnerTest::ticksReachTheScheduler()
{
    const auto runner = makeRunner(sample(), {});
    QVERIFY(runner);
    QVERIFY(!runner->start().has_value());
    Station *station = runner->station();
    QVERIFY(station);
    QVERIFY(station->started());
    QSignalSpy minutes(station, &Station::minutesShown);
    QTRY_VERIFY(minutes.size() >= 3);
    QCOMPARE(minutes[0][0].toString(), "1");
    QCOMPARE(minutes[2][0].toString(), "3");
    QVERIFY(station->scheduler().counter(5) >= 3);
    // START was switched on without touching the settings file.
    QVERIFY(!QFile::exists(dir_->filePath("taviron.ini")));
    QVERIFY2(log_.contains("START: minuta trwa 0.01 s; harmonogram: co 5 min: bikon"),
             log_.constData());
}

void RunnerTest::hangupComposesAnewAndStopEnds()
{
    const auto runner = makeRunner(sample(), {});
    QVERIFY(runner);
    QVERIFY(!runner->start().has_value());
    Station *station = runner->station();
    QSignalSpy minutes(station, &Station::minutesShown);
    QTRY_VERIFY(minutes.size() >= 2);

    Configuration edited = sample();
    edited.station.CCallSign = "-Moved";
    edited.objects[2].Timing = "10";
    QVERIFY(writeConfigurationFile(dir_->filePath("station.conf"), edited).ok());
    const int counted = station->scheduler().counter(60);
    runner->handleSignal(SIGHUP);
    QCOMPARE(station->beaconFrame()->tnc2(),
             QByteArray("N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Moved"));
    QCOMPARE(station->scheduler().counter(60), counted);
    QVERIFY(station->started());
    QVERIFY2(log_.contains(QStringLiteral("SIGHUP: plik %1 wczytany ponownie, ramki złożone od "
                                          "nowa (minuta %2)")
                               .arg(dir_->filePath("station.conf"))
                               .arg(counted)
                               .toUtf8()),
             log_.constData());
    QVERIFY2(log_.contains("harmonogram: co 5 min: bikon; co 10 min: OBJ3"), log_.constData());

    QSignalSpy finished(runner.get(), &Runner::finished);
    runner->handleSignal(SIGTERM);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toInt(), Runner::kSuccess);
    QCOMPARE(runner->station(), nullptr);
    QVERIFY2(log_.endsWith("SIGTERM: kończę pracę.\n"), log_.constData());
    // A second stop signal finds nothing left to end.
    runner->handleSignal(SIGINT);
    QCOMPARE(finished.size(), 1);
}

void RunnerTest::refusedSpeedFailsTheSingleSendAtOnce()
{
    Configuration c = sample();
    c.connection.pspeed = "fast";
    c.objects[0].Timing = "10";
    Runner::Options options;
    options.once = true;
    const auto runner = makeRunner(c, options);
    QVERIFY(runner);
    QCOMPARE(runner->start().value_or(-1), Runner::kSendFailed);
    const QByteArray refusal = "Błąd: Prędkość portu \"fast\" nie jest dodatnią liczbą całkowitą.";
    QCOMPARE(log_.count(refusal), 2);
    QVERIFY2(log_.endsWith("Wysyłanie jednorazowe zakończone: nie wszystko wysłano.\n"),
             log_.constData());
}

void RunnerTest::killOnTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("status"); // -1: it runs
    QTest::addColumn<QByteArray>("log");

    QTest::addRow("a name") << QStringList{"--kill", "OBJ2"} << -1 << QByteArray();
    QTest::addRow("with a config")
        << QStringList{"--config", "/etc/t.conf", "--kill=OBJ2"} << -1 << QByteArray();
    QTest::addRow("no name") << QStringList{"--kill"} << 2 << QByteArray("kill");
    QTest::addRow("blank name") << QStringList{"--kill", " "} << 2
                                << QByteArray("--kill wymaga nazwy obiektu");
    QTest::addRow("with --once") << QStringList{"--kill", "OBJ2", "--once"} << 2
                                 << QByteArray("nie łączy się z --once ani z --dry-run");
    QTest::addRow("with --dry-run") << QStringList{"--dry-run", "--kill", "OBJ2"} << 2
                                    << QByteArray("nie łączy się z --once ani z --dry-run");
}

void RunnerTest::killOnTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, status);
    QFETCH(QByteArray, log);
    Runner::Setup setup;
    setup.writeLog = [this](const QByteArray &line) {
        log_ += line;
    };
    const Runner::Parsed parsed =
        Runner::parseArguments(QStringList{"tavirond"} + arguments, setup);
    if (status < 0) {
        QVERIFY(parsed.options);
        QCOMPARE(parsed.options->kill, "OBJ2");
        QVERIFY(!parsed.options->once && !parsed.options->dryRun);
        QCOMPARE(log_, QByteArray());
        return;
    }
    QVERIFY(!parsed.options);
    QCOMPARE(parsed.status, status);
    QVERIFY2(log_.contains(log), log_.constData());
}

void RunnerTest::killExitStatus_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("serverListens");
    QTest::addColumn<int>("status"); // from start() at once, or else from finished()
    QTest::addColumn<bool>("atOnce");
    QTest::addColumn<QByteArray>("log");

    QTest::addRow("all three sent") << "OBJ2" << true << Runner::kSuccess << false
                                    << QByteArray("Usuwanie obiektu zakończone: wszystko wysłano.");
    QTest::addRow("name with blanks around")
        << " OBJ2 " << true << Runner::kSuccess << false << QByteArray("raport 3 z 3 wysłany");
    QTest::addRow("server unreachable")
        << "OBJ2" << false << Runner::kSendFailed << false
        << QByteArray("Usuwanie obiektu zakończone: nie wszystko wysłano.");
    QTest::addRow("no such object")
        << "OBJ9" << true << Runner::kCannotStart << true << QByteArray("nie ma obiektu „OBJ9”");
    QTest::addRow("initial texts") << "Obiekt 3" << true << Runner::kCannotStart << true
                                   << QByteArray("Obiekt 3 ma teksty początkowe");
}

void RunnerTest::killExitStatus()
{
    QFETCH(QString, name);
    QFETCH(bool, serverListens);
    QFETCH(int, status);
    QFETCH(bool, atOnce);
    QFETCH(QByteArray, log);

    std::optional<AprsIsServer> server;
    QString port;
    {
        QTcpServer probe; // a port nobody listens on once it is closed again
        QVERIFY(probe.listen(QHostAddress::LocalHost));
        port = QString::number(probe.serverPort());
    }
    if (serverListens) {
        server.emplace();
        port = server->portText();
    }
    Configuration c = sample();
    c.connection.connoption = "APRSIS";
    c.connection.ipoption = "127.0.0.1";
    c.connection.portoption = port;
    c.objects[2].O = "Obiekt 3";
    Runner::Options options;
    options.kill = name;
    const auto runner = makeRunner(c, options);
    QVERIFY(runner);
    QSignalSpy finished(runner.get(), &Runner::finished);
    const std::optional<int> started = runner->start();
    QCOMPARE(started.has_value(), atOnce);
    if (atOnce) {
        QCOMPARE(*started, status);
    } else {
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toInt(), status);
        QCOMPARE(pauses_, QList<std::chrono::milliseconds>({31'000ms, 31'000ms}));
    }
    QVERIFY2(log_.contains(log), log_.constData());
    if (server) {
        const QList<QByteArray> expected =
            atOnce ? QList<QByteArray>()
                   : QList<QByteArray>(3, expectedLogin("N0CALL-1", "24680") +
                                              "N0CALL-1>APZTAV,WIDE1-1:;OBJ2     "
                                              "_111111z5217.14N\\02056.32Er145.600MHz\r");
        QTRY_COMPARE(server->connections(), expected);
    }
    // The runner never writes the file: it says so instead.
    if (!atOnce)
        QVERIFY2(log_.contains("pozostaje bez zmian"), log_.constData());
}

QTEST_GUILESS_MAIN(RunnerTest)
#include "test_runner.moc"
