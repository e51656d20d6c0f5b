#include "aprs_is_server.h"
#include "config/config_file.h"
#include "log_format.h"
#include "log_writer.h"
#include "login_text.h"
#include "network_peers.h"
#include "one_shot.h"
#include "runner.h"
#include "sample_station.h"
#include "stalled_files.h"
#include "test_files.h"
#include "version.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(LogPriority)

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
    void helpAndMistakesInPolish();
    void settingsOnTheCommandLine_data();
    void settingsOnTheCommandLine();
    void commandLineTextsWhole_data();
    void commandLineTextsWhole();
    void oneShotOutcome_data();
    void oneShotOutcome();
    void journalLines_data();
    void journalLines();
    void journalStream_data();
    void journalStream();
    void linesWithTheirPriorities();
    void secondRunnerOnTheFileIsRefused();
    void onceRefusesInitialTexts();
    void onceConfirmWaitsForTheCopies_data();
    void onceConfirmWaitsForTheCopies();
    void killOnTheCommandLine_data();
    void killOnTheCommandLine();
    void killExitStatus_data();
    void killExitStatus();
    void stopGivesUpAStalledStartUpRead_data();
    void stopGivesUpAStalledStartUpRead();
    void hangupWithAnUnusableFileKeepsTheRunningOne_data();
    void hangupWithAnUnusableFileKeepsTheRunningOne();
    void onceNeedsAVerifiedLogin_data();
    void blockedLogDropsAndCounts();
    void onceNeedsAVerifiedLogin();

private:
    // A setup whose log lines go to log_ and whose output goes to output_.
    Runner::Setup capturingSetup();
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

Runner::Setup RunnerTest::capturingSetup()
{
    Runner::Setup setup;
    setup.writeLog = [this](const QByteArray &line) {
        log_ += line;
    };
    setup.writeOutput = [this](const QByteArray &bytes) {
        output_ += bytes;
    };
    return setup;
}

std::unique_ptr<Runner> RunnerTest::makeRunner(const Configuration &configuration,
                                               Runner::Options options)
{
    const QString file = dir_->filePath("station.conf");
    if (!writeConfigurationFile(file, configuration).ok())
        return nullptr;
    options.configPath = file;
    Runner::Setup setup = capturingSetup();
    setup.settingsPath = dir_->filePath("taviron.ini");
    setup.minute = 10ms;
    setup.watch.connect = 2s;
    setup.watch.second = 20ms;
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

    Runner::Setup setup = capturingSetup();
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

void RunnerTest::settingsOnTheCommandLine_data()
{
    QTest::addColumn<QStringList>("arguments"); // "SETTINGS" stands for the test's file
    QTest::addColumn<QByteArray>("settings");   // written to the file; null: no file
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("stamp"); // in the object's frame
    QTest::addColumn<QByteArray>("log");

    const QByteArray utc = "[MAIN]\nobjecttime=utc\n";
    QTest::addRow("time stamp of the objects") << QStringList{"--settings", "SETTINGS"} << utc << 0
                                               << QByteArray("*011230z") << QByteArray();
    QTest::addRow("with equals") << QStringList{"--settings=SETTINGS"} << utc << 0
                                 << QByteArray("*011230z") << QByteArray();
    QTest::addRow("fixed") << QStringList{"--settings", "SETTINGS"}
                           << QByteArray("[MAIN]\nobjecttime=fixed\n") << 0
                           << QByteArray("*111111z") << QByteArray();
    // The service's unit names the file whether it is there or not.
    QTest::addRow("no such file") << QStringList{"--settings", "SETTINGS"} << QByteArray() << 0
                                  << QByteArray("*111111z") << QByteArray("Brak pliku ustawień ");
    // Without --settings the setup's file is read, which says "fixed" here.
    QTest::addRow("not given") << QStringList() << utc << 0 << QByteArray("*111111z")
                               << QByteArray();
    QTest::addRow("without a name") << QStringList{"--settings"} << QByteArray() << 2
                                    << QByteArray() << QByteArray("--settings wymaga nazwy pliku");
    QTest::addRow("empty name") << QStringList{"--settings", ""} << QByteArray() << 2
                                << QByteArray() << QByteArray("--settings wymaga nazwy pliku");
}

void RunnerTest::settingsOnTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settings);
    QFETCH(int, status);
    QFETCH(QByteArray, stamp);
    QFETCH(QByteArray, log);

    const QString named = dir_->filePath("etc/taviron.ini");
    const QString usual = dir_->filePath("home/taviron.ini");
    QVERIFY(QDir().mkpath(dir_->filePath("etc")) && QDir().mkpath(dir_->filePath("home")));
    if (!settings.isNull())
        writeBytes(named, settings);
    writeBytes(usual, "[MAIN]\nobjecttime=fixed\n");
    for (QString &argument : arguments)
        argument.replace("SETTINGS", named);

    Configuration c = sampleStation();
    c.objects[0].Timing = "10";
    c.connection.connoption = "APRSIS";
    const QString file = dir_->filePath("station.conf");
    QVERIFY(writeConfigurationFile(file, c).ok());

    Runner::Setup setup;
    setup.settingsPath = usual;
    setup.clock = [] {
        return QDateTime(QDate(2024, 5, 1), QTime(12, 30, 7), Qt::UTC);
    };
    setup.writeLog = [this](const QByteArray &line) {
        log_ += line;
    };
    setup.writeOutput = [this](const QByteArray &bytes) {
        output_ += bytes;
    };
    const Runner::Parsed parsed = Runner::parseArguments(
        QStringList{"tavirond", "--config", file, "--dry-run"} + arguments, setup);
    if (!parsed.options) {
        QCOMPARE(parsed.status, status);
        QVERIFY2(log_.contains(log), log_.constData());
        return;
    }
    Runner runner(*parsed.options, setup);
    QCOMPARE(runner.start(), std::optional<int>(status));
    QVERIFY2(output_.contains(";OBJ1     " + stamp), output_.constData());
    if (!log.isEmpty())
        QVERIFY2(log_.contains(log + named.toUtf8()), log_.constData());
    else
        QVERIFY2(!log_.contains("Brak pliku ustawień"), log_.constData());
    // The log says what the named file changed.
    const QByteArray told = "Ustawienia z pliku " + named.toUtf8() + ": czas w obiektach " +
                            (stamp == "*111111z" ? "stały 111111z" : "UTC") +
                            ", sprawdzanie w sieci wyłączone.";
    QCOMPARE(log_.contains(told), arguments.size() > 0 && !settings.isNull());
    // Read, never written.
    if (settings.isNull())
        QVERIFY(!QFile::exists(named));
    else
        QCOMPARE(readBytes(named), settings);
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
    QTest::addRow("separators and bidirectional controls")
        << QString("a") + QChar(0x2028) + "b" + QChar(0x2029) + "c" + QChar(0x202E) + "d" +
               QChar(0x85) + QChar(0x200B) + "e"
        << at + "a\\u2028b\\u2029c\\u202Ed\\x85\\u200Be\n";
    // The server's lines each bounded on their own; a cut says so.
    QTest::addRow("long line cut")
        << QString(600, 'x') + "\r\nshort"
        << at + QByteArray(512, 'x') + " … [wiersz skrócony, całość: 600 B] | short\n";
    QTest::addRow("long line cut between whole characters")
        << QString(255, 'a') + QString(200, QChar(0x0141))
        << at + QByteArray(255, 'a') + QString(128, QChar(0x0141)).toUtf8() +
               " … [wiersz skrócony, całość: 655 B]\n";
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
    // The hour's counter: the 5-minute one starts again once its group has run, which a
    // loaded machine may let happen before this line.
    QVERIFY(station->scheduler().counter(60) >= 3);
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

void RunnerTest::hangupWithAnUnusableFileKeepsTheRunningOne_data()
{
    QTest::addColumn<int>("lines"); // of the file as it stands when SIGHUP comes
    QTest::addColumn<QString>("why");
    QTest::addRow("half written") << 20 << "brak trybu pracy";
    QTest::addRow("empty") << 0 << "brak znaku stacji; brak trybu pracy";
    QTest::addRow("speed missing") << 35 << "brak prędkości portu";
}

void RunnerTest::hangupWithAnUnusableFileKeepsTheRunningOne()
{
    QFETCH(int, lines);
    QFETCH(QString, why);
    const auto runner = makeRunner(sample(), {});
    QVERIFY(runner);
    QVERIFY(!runner->start().has_value());
    Station *station = runner->station();
    station->composeFrames();
    const Frame beacon = *station->beaconFrame();
    const Configuration running = station->configuration();

    // The file as a writer leaves it halfway: its first lines, the new callsign among them.
    Configuration edited = sample();
    edited.station.CallSign = "N0CALL-9";
    QStringList text = edited.lines().mid(0, lines);
    QFile file(dir_->filePath("station.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const QString &line : text)
        file.write(line.toUtf8() + "\r\n");
    file.close();

    runner->handleSignal(SIGHUP);
    QCOMPARE(station->configuration(), running);
    QCOMPARE(*station->beaconFrame(), beacon);
    QVERIFY(station->started());
    QVERIFY2(log_.contains(QStringLiteral("SIGHUP: pliku %1 nie wczytano ponownie (%2); wysyłane "
                                          "są dotychczasowe ramki.")
                               .arg(dir_->filePath("station.conf"), why)
                               .toUtf8()),
             log_.constData());
    QVERIFY(!log_.contains("wczytany ponownie"));
}

void RunnerTest::onceNeedsAVerifiedLogin_data()
{
    QTest::addColumn<QByteArray>("logresp");
    QTest::addColumn<int>("status");
    QTest::addRow("verified") << QByteArray(AprsIsServer::kLogresp) << int(Runner::kSuccess);
    // The server takes the frames of an unverified login and drops them.
    QTest::addRow("unverified") << QByteArray("# logresp N0CALL-1 unverified, server TEST\r\n")
                                << int(Runner::kSendFailed);
}

void RunnerTest::onceNeedsAVerifiedLogin()
{
    QFETCH(QByteArray, logresp);
    QFETCH(int, status);
    AprsIsServer server(logresp);
    Configuration c = sample();
    c.connection.connoption = "APRSIS";
    c.connection.ipoption = "127.0.0.1";
    c.connection.portoption = server.portText();
    Runner::Options options;
    options.once = true;
    const auto runner = makeRunner(c, options);
    QVERIFY(runner);
    QSignalSpy finished(runner.get(), &Runner::finished);
    QVERIFY(!runner->start().has_value());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10'000);
    QCOMPARE(finished[0][0].toInt(), status);
    QVERIFY2(log_.contains("bikon (F9): wysłano przez "), log_.constData());
    QVERIFY2(log_.endsWith(status == Runner::kSuccess
                               ? "Wysyłanie jednorazowe zakończone: wszystko wysłano.\n"
                               : "Wysyłanie jednorazowe zakończone: nie wszystko wysłano.\n"),
             log_.constData());
}

void RunnerTest::blockedLogDropsAndCounts()
{
    // A pipe nobody reads yet: once it and the queue are full, further lines are dropped,
    // and no write waits for the reader.
    int ends[2];
    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    constexpr int kLines = 20'000;
    const QByteArray line = QByteArray(99, 'l') + '\n';
    quint64 dropped = 0;
    QByteArray read;
    {
        LogWriter writer(
            ends[1], [](quint64 count) { return "dropped " + QByteArray::number(count) + '\n'; });
        for (int i = 0; i < kLines; ++i)
            writer.write(line);
        dropped = writer.dropped();
        QVERIFY(dropped > 0);
        QVERIFY(dropped < kLines);
        QVERIFY(!writer.flush(50ms));

        // The reader comes back: everything queued arrives, then the count.
        std::thread reader([&read, end = ends[0]] {
            char buffer[4096];
            for (;;) {
                const ssize_t got = ::read(end, buffer, sizeof buffer);
                if (got <= 0)
                    return;
                read.append(buffer, got);
            }
        });
        QVERIFY(writer.flush(5000ms));
        QCOMPARE(writer.dropped(), quint64(0));
        ::close(ends[1]);
        reader.join();
    }
    ::close(ends[0]);
    // Every line either arrived whole or is counted by a notice (there is one each time the
    // writes went through again after a drop); the drops that waited for the reader are
    // counted in one notice once it read.
    qsizetype counted = 0;
    qsizetype notices = 0;
    for (const QByteArray &entry : read.split('\n')) {
        if (entry.startsWith("dropped ")) {
            counted += entry.mid(8).toLongLong();
            ++notices;
        }
    }
    QVERIFY(notices >= 1);
    QVERIFY(counted >= qsizetype(dropped));
    QCOMPARE(read.count(line) + counted, qsizetype(kLines));
    QVERIFY(read.contains("\ndropped " + QByteArray::number(dropped) + '\n'));
}

void RunnerTest::helpAndMistakesInPolish()
{
    Runner::Setup setup = capturingSetup();
    Runner::parseArguments({"tavirond", "--help"}, setup);
    const QString help = QString::fromUtf8(output_);
    QVERIFY2(help.startsWith("Użycie: tavirond [opcje]\n"), qPrintable(help));
    for (const char *line :
         {"  --config <PLIK>    Plik konfiguracyjny", "  --settings <PLIK>  Plik ustawień",
          "  --once", "  --dry-run", "  -h, --help         Pokazuje tę pomoc.",
          "  -v, --version      Pokazuje wersję programu."})
        QVERIFY2(help.contains(QString::fromUtf8(line)), line);
    for (const char *english : {"Usage", "Options", "Displays", "help-all"})
        QVERIFY2(!help.contains(QString::fromUtf8(english)), english);

    output_.clear();
    Runner::parseArguments({"tavirond", "-v"}, setup);
    QCOMPARE(output_, QByteArray("tavirond ") + kTavironVersion + "\n");

    QCOMPARE(Runner::parseArguments({"tavirond", "--bogus"}, setup).status, Runner::kCannotStart);
    QCOMPARE(Runner::parseArguments({"tavirond", "-x", "--once", "--bogus"}, setup).status,
             Runner::kCannotStart);
    const QString log = QString::fromUtf8(log_);
    QVERIFY2(log.contains("Nieznana opcja: --bogus (tavirond --help pokazuje opcje)\n"),
             qPrintable(log));
    QVERIFY2(log.contains("Nieznane opcje: -x, --bogus"), qPrintable(log));
    QVERIFY(!log.contains("Unknown"));
}

void RunnerTest::commandLineTextsWhole_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QByteArray>("log");
    const QByteArray help =
        "Użycie: tavirond [opcje]\n"
        "Taviron bez okna: bikon i obiekty APRS według pliku konfiguracyjnego, wysyłane jak po "
        "włączeniu START w oknie programu.\n"
        "\n"
        "Opcje:\n"
        "  --config <PLIK>    Plik konfiguracyjny (domyślnie plik lastfile z pliku ustawień "
        "okna).\n"
        "  --settings <PLIK>  Plik ustawień, tylko do odczytu (domyślnie plik ustawień okna): "
        "czas w obiektach, nasłuch sieci i bez --config plik lastfile.\n"
        "  --once             Wysyła raz bikon (jak F9) i aktywne obiekty (jak F10) i kończy "
        "pracę: status 0, gdy każde wysłanie się udało, 1, gdy któreś nie.\n"
        "  --dry-run          Wypisuje ramki bikonu i aktywnych obiektów, niczego nie wysyła.\n"
        "  --confirm          Sprawdza w sieci (APRS-IS, modem KISS-TCP), czy wysłane ramki "
        "zostały usłyszane, niezależnie od pliku ustawień; z --once czeka do końca nasłuchu: "
        "status 3, gdy wysłano, ale nie wszystko usłyszano.\n"
        "  --kill <NAZWA>     Usuwa obiekt NAZWA z map: wysyła jego raport „usunięty” trzy razy "
        "co 31 s i kończy pracę; statusy jak przy --once. Pliku nie zmienia.\n"
        "  -h, --help         Pokazuje tę pomoc.\n"
        "  -v, --version      Pokazuje wersję programu.\n";
    QTest::addRow("help") << QStringList{"--help"} << help << QByteArray();
    QTest::addRow("-h") << QStringList{"-h"} << help << QByteArray();
    QTest::addRow("help-all") << QStringList{"--help-all"} << help << QByteArray();
    QTest::addRow("help before a mistake of value")
        << QStringList{"--help", "--kill", "OBJ", "--once"} << help << QByteArray();
    QTest::addRow("version") << QStringList{"--version"}
                             << QByteArray("tavirond ") + kTavironVersion + "\n"
                             << QByteArray();
    const auto refused = [](const char *reason) {
        return "<3>" + QByteArray(reason) + " (tavirond --help pokazuje opcje)\n";
    };
    QTest::addRow("unknown") << QStringList{"--onse"} << QByteArray()
                             << refused("Nieznana opcja: --onse");
    QTest::addRow("unknown ones") << QStringList{"-x", "--once", "--bogus"} << QByteArray()
                                  << refused("Nieznane opcje: -x, --bogus");
    QTest::addRow("config last") << QStringList{"--config"} << QByteArray()
                                 << refused("Opcja --config wymaga nazwy pliku.");
    QTest::addRow("config empty") << QStringList{"--config="} << QByteArray()
                                  << refused("Opcja --config wymaga nazwy pliku.");
    QTest::addRow("settings last") << QStringList{"--settings"} << QByteArray()
                                   << refused("Opcja --settings wymaga nazwy pliku.");
    QTest::addRow("settings empty") << QStringList{"--settings="} << QByteArray()
                                    << refused("Opcja --settings wymaga nazwy pliku.");
    QTest::addRow("kill last") << QStringList{"--once", "--kill"} << QByteArray()
                               << refused("Opcja --kill wymaga nazwy obiektu.");
    QTest::addRow("kill blank") << QStringList{"--kill", "  "} << QByteArray()
                                << refused("Opcja --kill wymaga nazwy obiektu.");
    QTest::addRow("kill and once") << QStringList{"--kill", "OBJ", "--once"} << QByteArray()
                                   << refused("Opcji --kill nie łączy się z --once ani z "
                                              "--dry-run.");
    QTest::addRow("stray arguments")
        << QStringList{"a.conf", "b c"} << QByteArray() << refused("Nieznany argument: a.conf b c");
    QTest::addRow("stray before kill blank") << QStringList{"a.conf", "--kill", ""} << QByteArray()
                                             << refused("Nieznany argument: a.conf");
}

// Everything the command line writes, byte for byte, to the output and to the journal.
void RunnerTest::commandLineTextsWhole()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, log);
    Runner::Setup setup = capturingSetup();
    setup.journal = true;
    const Runner::Parsed parsed =
        Runner::parseArguments(QStringList{"tavirond"} + arguments, setup);
    QVERIFY(!parsed.options);
    QCOMPARE(parsed.status, log.isEmpty() ? Runner::kSuccess : Runner::kCannotStart);
    QCOMPARE(output_, output);
    QCOMPARE(log_, log);
}

void RunnerTest::oneShotOutcome_data()
{
    QTest::addColumn<QString>("run");
    QTest::addColumn<QStringList>("sends");
    QTest::addColumn<bool>("errorReported");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("heard");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("closing");
    QTest::addColumn<LogPriority>("priority");
    // Stopped by a signal: idle, with a send under way, with a watch window open, and while
    // starting.
    QTest::addColumn<QList<int>>("stopped");

    const QString all = "Wysyłanie jednorazowe zakończone: wszystko wysłano.";
    const QString notAll = "Wysyłanie jednorazowe zakończone: nie wszystko wysłano.";
    QTest::addRow("once, verified") << "once" << QStringList{"verified", "verified"} << false << 0
                                    << 0 << 0 << all << LogPriority::Info << QList<int>{0, 1, 0, 1};
    QTest::addRow("once, one unverified")
        << "once" << QStringList{"verified", "unverified"} << false << 0 << 0 << 1 << notAll
        << LogPriority::Error << QList<int>{1, 1, 1, 1};
    QTest::addRow("once, a frame refused")
        << "once" << QStringList{"refused"} << false << 0 << 0 << 1 << notAll << LogPriority::Error
        << QList<int>{1, 1, 1, 1};
    QTest::addRow("once, an error reported")
        << "once" << QStringList{} << true << 0 << 0 << 1 << notAll << LogPriority::Error
        << QList<int>{1, 1, 1, 1};
    QTest::addRow("kill, unverified")
        << "kill" << QStringList{"unverified", "unverified"} << false << 0 << 0 << 0 << all
        << LogPriority::Info << QList<int>{0, 1, 0, 0};
    QTest::addRow("kill, not connected")
        << "kill" << QStringList{"verified", "failed"} << false << 0 << 0 << 1 << notAll
        << LogPriority::Error << QList<int>{1, 1, 1, 0};
    QTest::addRow("once confirm, not all heard")
        << "once confirm" << QStringList{"verified"} << false << 3 << 2 << 3
        << "Wysyłanie jednorazowe zakończone: wszystko wysłano, usłyszano 2 z 3 ramek."
        << LogPriority::Warning << QList<int>{0, 1, 3, 1};
    QTest::addRow("once confirm, all heard")
        << "once confirm" << QStringList{"verified"} << false << 2 << 2 << 0
        << "Wysyłanie jednorazowe zakończone: wszystko wysłano i usłyszano." << LogPriority::Info
        << QList<int>{0, 1, 3, 1};
    QTest::addRow("once confirm, not sent")
        << "once confirm" << QStringList{"failed"} << false << 1 << 0 << 1 << notAll
        << LogPriority::Error << QList<int>{1, 1, 1, 1};
    QTest::addRow("kill confirm") << "kill confirm" << QStringList{"verified"} << false << 1 << 1
                                  << 0
                                  << "Wysyłanie jednorazowe zakończone: wszystko wysłano i "
                                     "usłyszano."
                                  << LogPriority::Info << QList<int>{0, 1, 3, 0};
    // START: no send counts against the run, which a signal ends with success.
    QTest::addRow("START") << "confirm" << QStringList{"failed", "unverified", "refused"} << true
                           << 0 << 0 << 1 << notAll << LogPriority::Error << QList<int>{0, 0, 0, 0};
}

// The rules of the exit status, given sends of every kind.
void RunnerTest::oneShotOutcome()
{
    QFETCH(QString, run);
    QFETCH(QStringList, sends);
    QFETCH(bool, errorReported);
    QFETCH(int, sent);
    QFETCH(int, heard);
    QFETCH(int, status);
    QFETCH(QString, closing);
    QFETCH(LogPriority, priority);
    QFETCH(QList<int>, stopped);

    RunOptions options;
    const QStringList words = run.split(' ');
    options.once = words.contains("once");
    options.confirm = words.contains("confirm");
    if (words.contains("kill"))
        options.kill = "OBJ1";
    OneShotOutcome outcome(options);
    for (const QString &send : sends) {
        ChannelResult result;
        result.lines = {"N0CALL>APRS:!5215.01N/02055.60E-\r\n"};
        result.linesHandedOver = 1;
        if (send == "verified" || send == "unverified")
            result.loginVerdict =
                send == "verified" ? LoginVerdict::Verified : LoginVerdict::Unverified;
        if (send == "refused")
            result.refusals = {"Bikon: nie wysłano"};
        if (send == "failed") {
            result.outcome = ChannelResult::Outcome::ConnectFailed;
            result.linesHandedOver = 0;
        }
        outcome.sendEnded(result);
    }
    if (errorReported)
        outcome.errorReported();

    const OneShotOutcome::Closing ended = outcome.closing("Wysyłanie jednorazowe", sent, heard);
    QCOMPARE(ended.status, status);
    QCOMPARE(ended.text, closing);
    QCOMPARE(ended.priority, priority);
    QCOMPARE((QList<int>{outcome.stopped(false, false), outcome.stopped(true, false),
                         outcome.stopped(false, true), outcome.stoppedWhileStarting()}),
             stopped);
}

void RunnerTest::journalLines_data()
{
    QTest::addColumn<LogPriority>("priority");
    QTest::addColumn<bool>("journal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");
    const QByteArray at = "2024-05-01T10:00:07Z ";
    QTest::addRow("error to the journal") << LogPriority::Error << true << "Nie można połączyć się"
                                          << QByteArray("<3>Nie można połączyć się\n");
    QTest::addRow("warning to the journal") << LogPriority::Warning << true << "Uwaga – bikon: x"
                                            << QByteArray("<4>Uwaga – bikon: x\n");
    QTest::addRow("information to the journal")
        << LogPriority::Info << true << "# aprsc\r\n# ok" << QByteArray("<6># aprsc | # ok\n");
    QTest::addRow("control characters to the journal")
        << LogPriority::Error << true << "\x1b[31m" << QByteArray("<3>\\x1B[31m\n");
    QTest::addRow("nothing to say to the journal") << LogPriority::Error << true << "\r\n"
                                                   << QByteArray();
    QTest::addRow("error to a terminal") << LogPriority::Error << false << "a\nb" << at + "a | b\n";
    QTest::addRow("information to a file") << LogPriority::Info << false << "x" << at + "x\n";
}

void RunnerTest::journalLines()
{
    QFETCH(LogPriority, priority);
    QFETCH(bool, journal);
    QFETCH(QString, text);
    QFETCH(QByteArray, line);
    const QDateTime when(QDate(2024, 5, 1), QTime(12, 0, 7), QTimeZone(2 * 3600));
    QCOMPARE(formatLogLine(priority, when, text, journal), line);
}

void RunnerTest::journalStream_data()
{
    QTest::addColumn<QByteArray>("variable");
    QTest::addColumn<bool>("journal");
    QTest::addRow("this file") << QByteArray("64769:1234567") << true;
    QTest::addRow("another inode") << QByteArray("64769:1234568") << false;
    QTest::addRow("another device") << QByteArray("1:1234567") << false;
    QTest::addRow("not set") << QByteArray() << false;
    QTest::addRow("no colon") << QByteArray("647691234567") << false;
    QTest::addRow("not numbers") << QByteArray("a:b") << false;
    QTest::addRow("three parts") << QByteArray("64769:1234567:1") << false;
}

void RunnerTest::journalStream()
{
    QFETCH(QByteArray, variable);
    QFETCH(bool, journal);
    QCOMPARE(isJournalStream(variable, 64769, 1234567), journal);
}

void RunnerTest::linesWithTheirPriorities()
{
    // A send that fails under systemd: its reason and its end are errors, the warnings
    // about the frames warnings, the rest information.
    Configuration c = sample();
    c.station.CallSignPath = "wide2-1";
    const QString file = dir_->filePath("station.conf");
    QVERIFY(writeConfigurationFile(file, c).ok());
    Runner::Options options;
    options.configPath = file;
    options.once = true;
    Runner::Setup setup;
    setup.settingsPath = dir_->filePath("taviron.ini");
    setup.journal = true;
    setup.writeLog = [this](const QByteArray &line) {
        log_ += line;
    };
    Runner runner(options, setup);
    QSignalSpy finished(&runner, &Runner::finished);
    if (const auto status = runner.start())
        QCOMPARE(*status, Runner::kSendFailed);
    else
        QTRY_COMPARE(finished.size(), 1);
    const QList<QByteArray> lines = log_.trimmed().split('\n');
    QVERIFY2(lines.size() >= 4, log_.constData());
    for (const QByteArray &line : lines)
        QVERIFY2(line.startsWith("<3>") || line.startsWith("<4>") || line.startsWith("<6>"),
                 line.constData());
    QVERIFY2(lines.first().startsWith("<6>tavirond "), log_.constData());
    QVERIFY2(log_.contains("<4>Uwaga – bikon: Ścieżka: „wide2-1” to nie adres"), log_.constData());
    QVERIFY2(log_.contains("<3>Nie można otworzyć portu"), log_.constData());
    QVERIFY2(log_.contains("<3>bikon (F9): nie wysłano przez COM ttyNOSUCHPORT"), log_.constData());
    QVERIFY2(log_.endsWith("<3>Wysyłanie jednorazowe zakończone: nie wszystko wysłano.\n"),
             log_.constData());
}

void RunnerTest::secondRunnerOnTheFileIsRefused()
{
    const auto first = makeRunner(sample(), {});
    QVERIFY(first);
    QVERIFY(!first->start().has_value());
    QVERIFY(first->station()->started());
    // The same file again, the same settings folder: as a second tavirond, or a window.
    const auto second = makeRunner(sample(), {});
    QVERIFY(second);
    log_.clear();
    QCOMPARE(second->start().value_or(-1), Runner::kCannotStart);
    QVERIFY2(log_.contains(QStringLiteral("(%1, PID %2)")
                               .arg(QCoreApplication::applicationName())
                               .arg(QCoreApplication::applicationPid())
                               .toUtf8()),
             log_.constData());
    QVERIFY2(!log_.contains("START: minuta"), log_.constData());
    // Sending once takes no lock.
    Runner::Options once;
    once.once = true;
    const auto third = makeRunner(sample(), once);
    QVERIFY(third);
    QSignalSpy finished(third.get(), &Runner::finished);
    if (!third->start().has_value())
        QTRY_COMPARE(finished.size(), 1);
    QVERIFY2(log_.contains("bikon (F9): nie wysłano przez COM ttyNOSUCHPORT"), log_.constData());
}

void RunnerTest::onceRefusesInitialTexts()
{
    Configuration c = sample();
    c.station.CallSignPath = "Ścieżka";
    c.objects[1] = ObjectEntry{"Obiekt 2", "WIDE1-1", "r", "5217.14N\\02056.32E", "10"};
    c.objects[2].Timing = "10";
    Runner::Options options;
    options.once = true;
    const auto runner = makeRunner(c, options);
    QVERIFY(runner);
    QSignalSpy finished(runner.get(), &Runner::finished);
    std::optional<int> status = runner->start();
    if (!status) {
        QTRY_COMPARE(finished.size(), 1);
        status = finished[0][0].toInt();
    }
    QCOMPARE(*status, Runner::kSendFailed);
    QVERIFY2(log_.contains("Nie wysłano ramki „N0CALL-1>APZTAV,Ścieżka:!5215.01N/02055.60E-Home "
                           "station”: pole z tekstem początkowym (ścieżka)."),
             log_.constData());
    QVERIFY2(log_.contains("Nie wysłano ramki „N0CALL-1>APZTAV,WIDE1-1:;Obiekt 2 *111111z"),
             log_.constData());
    QVERIFY2(log_.contains("bikon (F9): nie wysłano przez COM ttyNOSUCHPORT (przekazano 0 z 1 "
                           "ramki)"),
             log_.constData());
    // The refused beacon opened nothing; the objects' send went on with object 3.
    QCOMPARE(log_.count("Nie można otworzyć portu \"ttyNOSUCHPORT\""), 1);
}

void RunnerTest::onceConfirmWaitsForTheCopies_data()
{
    QTest::addColumn<QString>("modem"); // "repeats", "silent" or "missing"
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("last");

    QTest::addRow("heard") << "repeats" << Runner::kSuccess
                           << QByteArray("zakończone: wszystko wysłano i usłyszano.\n");
    QTest::addRow("sent, not heard")
        << "silent" << Runner::kNotHeard
        << QByteArray("zakończone: wszystko wysłano, usłyszano 0 z 2 ramek.\n");
    QTest::addRow("not sent") << "missing" << Runner::kSendFailed
                              << QByteArray("zakończone: nie wszystko wysłano.\n");
}

void RunnerTest::onceConfirmWaitsForTheCopies()
{
    QFETCH(QString, modem);
    QFETCH(int, status);
    QFETCH(QByteArray, last);

    DigipeatingModem peer(modem == "repeats");
    quint16 port = quint16(peer.portText().toUInt());
    if (modem == "missing") {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        port = closed.serverPort();
    }
    Configuration c = sample();
    c.connection.connoption = QStringLiteral("KISS-TCP 127.0.0.1:%1").arg(port);
    c.objects[0].Timing = "10";
    // The settings file says no; --confirm watches all the same.
    writeBytes(dir_->filePath("taviron.ini"), "[MAIN]\nwatch=false\nwatchseconds=10\n");

    const Runner::Parsed parsed = Runner::parseArguments({"tavirond", "--once", "--confirm"}, {});
    QVERIFY(parsed.options);
    QVERIFY(parsed.options->confirm);
    const auto runner = makeRunner(c, *parsed.options);
    QVERIFY(runner);
    QSignalSpy finished(runner.get(), &Runner::finished);
    QCOMPARE(runner->start(), std::nullopt);
    QTRY_COMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toInt(), status);
    QVERIFY2(log_.endsWith(last), log_.constData());
    if (modem == "silent")
        QVERIFY2(log_.contains("Obiekt OBJ1: nie usłyszany w ciągu 10 s"), log_.constData());
    if (modem == "repeats")
        QVERIFY2(log_.contains("Bikon usłyszany w eterze po "), log_.constData());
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
    if (!atOnce) {
        QVERIFY2(log_.contains("pozostaje bez zmian"), log_.constData());
        QVERIFY2(!log_.contains("interwał ustawiony") && !log_.contains("niezapisan"),
                 log_.constData());
    }
}

void RunnerTest::stopGivesUpAStalledStartUpRead_data()
{
    QTest::addColumn<bool>("settings"); // the settings file stalls, else the configuration
    QTest::addColumn<bool>("once");
    QTest::addColumn<int>("status");
    QTest::addRow("configuration file") << false << false << int(Runner::kSuccess);
    QTest::addRow("settings file") << true << false << int(Runner::kSuccess);
    // Nothing was sent, so a single send failed.
    QTest::addRow("configuration file, --once") << false << true << int(Runner::kSendFailed);
}

void RunnerTest::stopGivesUpAStalledStartUpRead()
{
    QFETCH(bool, settings);
    QFETCH(bool, once);
    QFETCH(int, status);
    StalledFiles stalled(dir_->filePath("share"), {"station.conf", "taviron.ini"});
    if (!stalled.isMounted())
        QSKIP(qPrintable("a file system whose reads stall: " + stalled.problem()));
    Runner::Options options;
    options.once = once;
    if (!settings)
        options.configPath = stalled.path("station.conf");
    Runner::Setup setup;
    setup.settingsPath = stalled.path("taviron.ini");
    // Far longer than the stop takes: only the stop can end this wait in time.
    setup.fileReads.timeout = 5000ms;
    setup.writeLog = [this](const QByteArray &line) {
        log_ += line;
    };
    std::atomic<bool> stop = false;
    setup.stopRequested = [&stop] {
        return stop.load();
    };
    std::thread signal([&] {
        while (stalled.waitingReads() == 0 && !stalled.rescued())
            std::this_thread::sleep_for(1ms);
        stop = true;
    });
    Runner runner(options, setup);
    const std::optional<int> result = runner.start();
    signal.join();
    QVERIFY(!stalled.rescued());
    QCOMPARE(result, std::optional<int>(status));
    QVERIFY2(log_.contains("Zatrzymano przed rozpoczęciem pracy"), log_.constData());
    QVERIFY2(!log_.contains("nie odpowiada"), log_.constData());
    stalled.release();
}

QTEST_GUILESS_MAIN(RunnerTest)
#include "test_runner.moc"
