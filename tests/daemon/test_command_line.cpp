/*
 * Feeds argument lists to Runner::parseArguments() and compares the options, the exit status and
 * the texts it hands to the setup's callbacks. Either options come back and the program would run,
 * or they are missing and the status says how it ends: 0 after help or version, 2 after a mistake.
 * The settings test goes on to start a Runner in a dry run and reads the frame it prints. The
 * fixture's init() and cleanup() run round each row, so log_ and output_ start empty and the
 * environment variable is removed.
 */
#include "config/config_file.h"
#include "network_peers.h"
#include "runner_fixture.h"
#include "sample_station.h"
#include "test_files.h"
#include "version.h"

#include <QFileInfo>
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

// tavirond's command line: its options, the Polish help and version, every mistake it
// refuses, the settings option, --kill, and the minute of the environment.
class CommandLineTest : public RunnerFixture {
    Q_OBJECT

private slots:
    void commandLine_data();
    void commandLine();
    void minuteFromEnvironment_data();
    void minuteFromEnvironment();
    void helpAndMistakesInPolish();
    void settingsOnTheCommandLine_data();
    void settingsOnTheCommandLine();
    void commandLineTextsWhole_data();
    void commandLineTextsWhole();
    void killOnTheCommandLine_data();
    void killOnTheCommandLine();
};

void CommandLineTest::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("runs");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("config");
    QTest::addColumn<bool>("once");
    QTest::addColumn<bool>("dryRun");
    // The test picks the comparison by the form of this text: empty means that nothing may be
    // printed, a text ending in a line end must match whole, and other text must occur somewhere
    // in the output.
    QTest::addColumn<QByteArray>("output");
    // Empty means that nothing may be logged; otherwise the log must be one line that contains
    // this text.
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
    // One letter away from --once: a near miss must be refused, not taken for the option it
    // resembles.
    QTest::addRow("unknown option") << QStringList{"--onse"} << false << 2 << "" << false << false
                                    << QByteArray() << QByteArray("onse");
    QTest::addRow("config without a name") << QStringList{"--config"} << false << 2 << "" << false
                                           << false << QByteArray() << QByteArray("config");
    // The empty name is an argument of its own here, so the option does have a value, yet it is
    // refused like a missing one.
    QTest::addRow("empty config name")
        << QStringList{"--config", ""} << false << 2 << "" << false << false << QByteArray()
        << QByteArray("--config wymaga nazwy pliku");
    QTest::addRow("stray argument") << QStringList{"/etc/t.conf"} << false << 2 << "" << false
                                    << false << QByteArray() << QByteArray("/etc/t.conf");
}

void CommandLineTest::commandLine()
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
    // The list needs the program's name in front, as in argv; the parser does not take the first
    // entry for an argument.
    const Runner::Parsed parsed =
        Runner::parseArguments(QStringList{"tavirond"} + arguments, setup);
    QCOMPARE(parsed.options.has_value(), runs);
    QCOMPARE(parsed.status, status);
    // The options exist just for the rows that run, and reading them from an empty optional would
    // be undefined.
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
        // A mistake gives one line in the journal, not a line followed by the whole help.
        QCOMPARE(log_.count('\n'), 1);
    }
}

// The stamp tells which settings file was used. With objecttime=utc it comes from the test's
// clock, set to 1 May 2024, 12:30:07 UTC: day 01, hour 12 and minute 30 give 011230z. With
// objecttime=fixed it is 111111z. The asterisk before it marks a live object in an APRS object
// report.
void CommandLineTest::settingsOnTheCommandLine_data()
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

void CommandLineTest::settingsOnTheCommandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, settings);
    QFETCH(int, status);
    QFETCH(QByteArray, stamp);
    QFETCH(QByteArray, log);

    // Two files with different content: the one named by --settings and the one the setup points
    // to. The second always says "fixed", so a stamp of 011230z can have come just from the first.
    const QString named = dir_->filePath("etc/taviron.ini");
    const QString usual = dir_->filePath("home/taviron.ini");
    QVERIFY(QDir().mkpath(dir_->filePath("etc")) && QDir().mkpath(dir_->filePath("home")));
    // Null and empty differ here: a null array leaves the file missing, while an empty one would
    // create an empty file.
    if (!settings.isNull())
        writeBytes(named, settings);
    writeBytes(usual, "[MAIN]\nobjecttime=fixed\n");
    // Works inside an argument as well, so --settings=SETTINGS gets the path after the equals
    // sign. The real path is not known when the rows are made, as each row has its own folder.
    for (QString &argument : arguments)
        argument.replace("SETTINGS", named);

    Configuration c = sampleStation();
    c.objects[0].Timing = "10";
    c.connection.connoption = "APRSIS";
    const QString file = dir_->filePath("station.conf");
    QVERIFY(writeConfigurationFile(file, c).ok());

    Runner::Setup setup;
    setup.settingsPath = usual;
    setup.lockFolder = QFileInfo(usual).absolutePath();
    // A fixed time makes the stamp in the frame predictable; with the real clock the UTC rows
    // would differ from minute to minute.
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
    // The rows with a missing or empty name end here: there are no options to build a Runner from.
    if (!parsed.options) {
        QCOMPARE(parsed.status, status);
        QVERIFY2(log_.contains(log), log_.constData());
        return;
    }
    Runner runner(*parsed.options, setup);
    // In a dry run start() already returns the exit status, so the test needs no event loop.
    QCOMPARE(runner.start(), std::optional<int>(status));
    // An object's name fills nine characters in an APRS report: OBJ1 and five blanks, then the
    // mark and the stamp.
    QVERIFY2(output_.contains(";OBJ1     " + stamp), output_.constData());
    // The notice of a missing file must also give its path. In the other rows there must be no
    // such notice at all.
    if (!log.isEmpty())
        QVERIFY2(log_.contains(log + named.toUtf8()), log_.constData());
    else
        QVERIFY2(!log_.contains("Brak pliku ustawień"), log_.constData());
    // The log says what the named file changed.
    const QByteArray told = "Ustawienia z pliku " + named.toUtf8() + ": czas w obiektach " +
                            (stamp == "*111111z" ? "stały 111111z" : "UTC") +
                            ", sprawdzanie w sieci wyłączone.";
    // Expected when --settings was given and its file exists. In the row "no such file" the second
    // part is false, in "not given" the first, and the line must then be absent.
    QCOMPARE(log_.contains(told), arguments.size() > 0 && !settings.isNull());
    // Read, never written.
    if (settings.isNull())
        QVERIFY(!QFile::exists(named));
    else
        QCOMPARE(readBytes(named), settings);
}

// A variable that is not set is no mistake and gives no minute. One that is set must be a whole
// positive number of milliseconds: "1s" is not read as 1, and the empty value is refused and not
// taken for unset.
void CommandLineTest::minuteFromEnvironment_data()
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

void CommandLineTest::minuteFromEnvironment()
{
    QFETCH(QByteArray, value);
    QFETCH(bool, hasMinute);
    QFETCH(int, ms);
    QFETCH(bool, error);
    // The null array of the first row leaves the variable alone; the empty one of the last row
    // sets it to nothing.
    if (!value.isNull())
        qputenv("TAVIROND_MINUTE_MS", value);
    QString reason;
    const auto minute = Runner::minuteFromEnvironment(&reason);
    // No minute can mean two things, and the reason tells them apart: empty when the variable is
    // not set, filled when its value was refused.
    QCOMPARE(minute.has_value(), hasMinute);
    if (hasMinute)
        QCOMPARE(minute->count(), ms);
    QCOMPARE(!reason.isEmpty(), error);
    if (error)
        QVERIFY2(reason.contains("TAVIROND_MINUTE_MS"), qPrintable(reason));
}

void CommandLineTest::helpAndMistakesInPolish()
{
    Runner::Setup setup = capturingSetup();
    Runner::parseArguments({"tavirond", "--help"}, setup);
    const QString help = QString::fromUtf8(output_);
    QVERIFY2(help.startsWith("Użycie: tavirond [opcje]\n"), qPrintable(help));
    // The blanks are part of the check: the descriptions must start in the same column for short
    // and long options.
    for (const char *line :
         {"  --config <PLIK>    Plik konfiguracyjny", "  --settings <PLIK>  Plik ustawień",
          "  --once", "  --dry-run", "  -h, --help         Pokazuje tę pomoc.",
          "  -v, --version      Pokazuje wersję programu."})
        QVERIFY2(help.contains(QString::fromUtf8(line)), line);
    // Words from Qt's own English help, which would show if its text came through. --help-all is
    // accepted but must not be listed.
    for (const char *english : {"Usage", "Options", "Displays", "help-all"})
        QVERIFY2(!help.contains(QString::fromUtf8(english)), english);

    // The callback appends, so without this the version would stand after the help. The log is
    // left alone on purpose: the messages of both calls below are looked for in it together.
    output_.clear();
    Runner::parseArguments({"tavirond", "-v"}, setup);
    QCOMPARE(output_, QByteArray("tavirond ") + kTavironVersion + "\n");

    QCOMPARE(Runner::parseArguments({"tavirond", "--bogus"}, setup).status, Runner::kCannotStart);
    // The message names the unknown options in the order given and leaves out --once, which is
    // known.
    QCOMPARE(Runner::parseArguments({"tavirond", "-x", "--once", "--bogus"}, setup).status,
             Runner::kCannotStart);
    const QString log = QString::fromUtf8(log_);
    QVERIFY2(log.contains("Nieznana opcja: --bogus (tavirond --help pokazuje opcje)\n"),
             qPrintable(log));
    QVERIFY2(log.contains("Nieznane opcje: -x, --bogus"), qPrintable(log));
    QVERIFY(!log.contains("Unknown"));
}

// Each row expects either an output or a log line, never both. The test relies on this when it
// works out the status.
void CommandLineTest::commandLineTextsWhole_data()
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
        "zostały usłyszane, niezależnie od pliku ustawień; z --once czeka, aż wszystko zostanie "
        "usłyszane, najwyżej do końca nasłuchu: status 3, gdy wysłano, ale nie wszystko "
        "usłyszano.\n"
        "  --whole-window     Z --once --confirm czeka do końca nasłuchu także wtedy, gdy "
        "wszystko już usłyszano (by zobaczyć każdą kopię).\n"
        "  --kill <NAZWA>     Usuwa obiekt NAZWA z map: wysyła jego raport „usunięty” trzy razy "
        "co 31 s i kończy pracę; statusy jak przy --once. Pliku nie zmienia.\n"
        "  -h, --help         Pokazuje tę pomoc.\n"
        "  -v, --version      Pokazuje wersję programu.\n";
    QTest::addRow("help") << QStringList{"--help"} << help << QByteArray();
    QTest::addRow("-h") << QStringList{"-h"} << help << QByteArray();
    QTest::addRow("help-all") << QStringList{"--help-all"} << help << QByteArray();
    // The same --kill with --once is refused further down; asking for help takes precedence over
    // that mistake.
    QTest::addRow("help before a mistake of value")
        << QStringList{"--help", "--kill", "OBJ", "--once"} << help << QByteArray();
    QTest::addRow("version") << QStringList{"--version"}
                             << QByteArray("tavirond ") + kTavironVersion + "\n"
                             << QByteArray();
    // Builds the whole line of a refusal. The <3> in front is the priority that the systemd
    // journal reads from the start of a line, here that of an error; it is there because the test
    // sets journal.
    const auto refused = [](const char *reason) {
        return "<3>" + QByteArray(reason) + " (tavirond --help pokazuje opcje)\n";
    };
    QTest::addRow("unknown") << QStringList{"--onse"} << QByteArray()
                             << refused("Nieznana opcja: --onse");
    QTest::addRow("unknown ones") << QStringList{"-x", "--once", "--bogus"} << QByteArray()
                                  << refused("Nieznane opcje: -x, --bogus");
    QTest::addRow("config last") << QStringList{"--config"} << QByteArray()
                                 << refused("Opcja --config wymaga nazwy pliku.");
    // An equals sign with nothing after it gives the same text as an option at the end of the line
    // with no value.
    QTest::addRow("config empty") << QStringList{"--config="} << QByteArray()
                                  << refused("Opcja --config wymaga nazwy pliku.");
    QTest::addRow("settings last") << QStringList{"--settings"} << QByteArray()
                                   << refused("Opcja --settings wymaga nazwy pliku.");
    QTest::addRow("settings empty") << QStringList{"--settings="} << QByteArray()
                                    << refused("Opcja --settings wymaga nazwy pliku.");
    QTest::addRow("kill last") << QStringList{"--once", "--kill"} << QByteArray()
                               << refused("Opcja --kill wymaga nazwy obiektu.");
    // A name made of blanks alone counts as no name.
    QTest::addRow("kill blank") << QStringList{"--kill", "  "} << QByteArray()
                                << refused("Opcja --kill wymaga nazwy obiektu.");
    QTest::addRow("kill and once") << QStringList{"--kill", "OBJ", "--once"} << QByteArray()
                                   << refused("Opcji --kill nie łączy się z --once ani z "
                                              "--dry-run.");
    // The stray arguments are joined by a blank, so "a.conf" and "b c" read as "a.conf b c".
    QTest::addRow("stray arguments")
        << QStringList{"a.conf", "b c"} << QByteArray() << refused("Nieznany argument: a.conf b c");
    // With two mistakes in one line, one is reported, and the stray argument comes before the
    // blank name.
    QTest::addRow("stray before kill blank") << QStringList{"a.conf", "--kill", ""} << QByteArray()
                                             << refused("Nieznany argument: a.conf");
}

// Everything the command line writes, byte for byte, to the output and to the journal.
void CommandLineTest::commandLineTextsWhole()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, output);
    QFETCH(QByteArray, log);
    Runner::Setup setup = capturingSetup();
    // Turns on the priority prefix that refused() expects at the start of a line.
    setup.journal = true;
    const Runner::Parsed parsed =
        Runner::parseArguments(QStringList{"tavirond"} + arguments, setup);
    QVERIFY(!parsed.options);
    // An empty log means help or version, which succeed; a logged refusal means that the program
    // cannot start.
    QCOMPARE(parsed.status, log.isEmpty() ? Runner::kSuccess : Runner::kCannotStart);
    QCOMPARE(output_, output);
    QCOMPARE(log_, log);
}

// Rows with -1 must yield options; the others are refused with that status. The two conflicts are
// given once with --kill first and once with it last, since the order must not matter.
void CommandLineTest::killOnTheCommandLine_data()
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

void CommandLineTest::killOnTheCommandLine()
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
        // Both accepted rows name OBJ2, one as a separate argument and one after an equals sign.
        QCOMPARE(parsed.options->kill, "OBJ2");
        // --kill is a way of running on its own: it must not switch on the other two, with which
        // it cannot be combined.
        QVERIFY(!parsed.options->once && !parsed.options->dryRun);
        QCOMPARE(log_, QByteArray());
        return;
    }
    QVERIFY(!parsed.options);
    QCOMPARE(parsed.status, status);
    QVERIFY2(log_.contains(log), log_.constData());
}

// Needs no display, as it runs on a QCoreApplication; the moc output below belongs to the class
// defined in this source file.
QTEST_GUILESS_MAIN(CommandLineTest)
#include "test_command_line.moc"
