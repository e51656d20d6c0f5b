/*
 * Drives a Runner inside the test process and checks what it logs, when it ends and with which
 * status. Row tables cover the functions that format a log line and recognise the journal; the
 * other cases start a runner and then read the bytes collected in log_, the finished signal and
 * the live Station. The files under dir_ are shared state: a case rewrites station.conf to change
 * what a reload finds. Signals are passed in by calling handleSignal() directly, so their effect
 * is checked right after the call. The stalled read and the full pipe each need a helper thread,
 * because the test's own thread is held in the call under test.
 */
#include "config/config_file.h"
#include "log_writer.h"
#include "runner_fixture.h"
#include "stalled_files.h"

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

// The runner's run in this process: its log lines and their priorities, the journal, a
// log that blocks, and a Runner over a Station whose ticks, signals and refusals are driven
// here.
class RunnerTest : public RunnerFixture {
    Q_OBJECT

private slots:
    // QTest takes a slot ending in _data as the source of rows for the slot of the same name
    // without the suffix, so the two must be renamed together.
    void logLine_data();
    void logLine();
    void ticksReachTheScheduler();
    void hangupComposesAnewAndStopEnds();
    void journalLines_data();
    void journalLines();
    void journalStream_data();
    void journalStream();
    void linesWithTheirPriorities();
    void secondRunnerOnTheFileIsRefused();
    void stopGivesUpAStalledStartUpRead_data();
    void stopGivesUpAStalledStartUpRead();
    void hangupWithAnUnusableFileKeepsTheRunningOne_data();
    void hangupWithAnUnusableFileKeepsTheRunningOne();
    void blockedLogDropsAndCounts();
};

void RunnerTest::logLine_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");

    // Every expected line starts from this prefix: 12:00:07 at two hours east of UTC is 10:00:07Z.
    // A row whose text holds nothing to show expects no bytes at all, not a prefix on its own.
    const QByteArray at = "2024-05-01T10:00:07Z ";
    QTest::addRow("one line") << "N0CALL-1>APZTAV:>ok" << at + "N0CALL-1>APZTAV:>ok\n";
    // CR LF counts as one break, and the break at the end adds no trailing separator: two lines
    // give one " | ", not two.
    QTest::addRow("server text") << "# aprsc 2.1\r\n# logresp N0CALL-1 verified\r\n"
                                 << at + "# aprsc 2.1 | # logresp N0CALL-1 verified\n";
    QTest::addRow("lone CR and LF") << "a\rb\nc" << at + "a | b | c\n";
    QTest::addRow("empty lines left out") << "\n\na\n\n\nb\n" << at + "a | b\n";
    QTest::addRow("nothing to say") << "\r\n\n" << QByteArray();
    QTest::addRow("empty") << "" << QByteArray();
    // The escape byte becomes four visible characters and the printable rest stays as it was, so a
    // terminal showing the log does not act on the sequence.
    QTest::addRow("colour codes") << "\x1b[31mred\x1b[0m" << at + "\\x1B[31mred\\x1B[0m\n";
    // The C1 character is appended as a QChar because a lone 0x9b byte in the literal would not be
    // valid UTF-8.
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
    // The limit of 512 counts bytes, and each U+0141 takes two. After 255 letters, 128 of them
    // reach 255 + 256 = 511; one more would end at 513, so the cut falls at 511. The notice gives
    // the uncut size, 255 + 400 = 655.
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

void RunnerTest::ticksReachTheScheduler()
{
    const auto runner = makeRunner(sample(), {});
    QVERIFY(runner);
    // An empty result from start() means that the run goes on and will report its end through
    // finished; a value is the exit status of a run that is already over.
    QVERIFY(!runner->start().has_value());
    Station *station = runner->station();
    QVERIFY(station);
    QVERIFY(station->started());
    // The spy is attached after start(), yet its first entry has to be minute 1. This relies on no
    // tick being emitted before the event loop runs in the wait below.
    QSignalSpy minutes(station, &Station::minutesShown);
    // More than three ticks may have come by the time the wait returns, so the checks use fixed
    // indexes and not the last entry.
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

    // Two things change: the text at the end of the beacon, and the timing of the third object,
    // which then has to show up in the schedule.
    Configuration edited = sample();
    edited.station.CCallSign = "-Moved";
    edited.objects[2].Timing = "10";
    QVERIFY(writeConfigurationFile(dir_->filePath("station.conf"), edited).ok());
    // No event loop runs between this line and the comparison after the signal, so no tick can
    // move the counter. Equal values therefore show that the reload kept the count instead of
    // starting the hour again.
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
    // The beacon keeps its 5 minutes and OBJ3 joins at 10, so the schedule was built again from
    // the edited file and not just the frames.
    QVERIFY2(log_.contains("harmonogram: co 5 min: bikon; co 10 min: OBJ3"), log_.constData());

    QSignalSpy finished(runner.get(), &Runner::finished);
    runner->handleSignal(SIGTERM);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(finished[0][0].toInt(), Runner::kSuccess);
    // The runner has no Station once it has stopped, so the pointer fetched at the beginning must
    // not be used from here on.
    QCOMPARE(runner->station(), nullptr);
    QVERIFY2(log_.endsWith("SIGTERM: kończę pracę.\n"), log_.constData());
    // A second stop signal finds nothing left to end.
    runner->handleSignal(SIGINT);
    QCOMPARE(finished.size(), 1);
}

void RunnerTest::hangupWithAnUnusableFileKeepsTheRunningOne_data()
{
    QTest::addColumn<int>("lines"); // of the file as it stands when SIGHUP comes
    QTest::addColumn<QString>("why");
    // The counts depend on the order in which Configuration::lines() puts the fields: 20 lines
    // hold the callsign but not yet the mode, 35 hold the mode but not the port speed. A line
    // added near the top there shifts these rows.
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
    // Frames are composed here so that there is a beacon to copy before the signal comes.
    station->composeFrames();
    const Frame beacon = *station->beaconFrame();
    // Copied by value, like the beacon: a reference into the station would follow a wrongly
    // accepted reload and the comparison would still pass.
    const Configuration running = station->configuration();

    // The file as a writer leaves it halfway: its first lines, the new callsign among them.
    Configuration edited = sample();
    edited.station.CallSign = "N0CALL-9";
    QStringList text = edited.lines().mid(0, lines);
    QFile file(dir_->filePath("station.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    for (const QString &line : text)
        file.write(line.toUtf8() + "\r\n");
    // Closing writes out what QFile still buffers; without it the reload could find fewer lines
    // than the row asks for.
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
    // The message of a successful reload must be missing too, or the log would report both
    // outcomes for one signal.
    QVERIFY(!log_.contains("wczytany ponownie"));
}

void RunnerTest::blockedLogDropsAndCounts()
{
    // A pipe nobody reads yet: once it and the queue are full, further lines are dropped,
    // and no write waits for the reader.
    int ends[2];
    QVERIFY(::pipe2(ends, O_CLOEXEC) == 0);
    // 20,000 lines of 100 bytes make 2,000,000 bytes, far more than the 64 KiB a Linux pipe holds
    // by default, so the writer's own queue has to fill up as well.
    constexpr int kLines = 20'000;
    const QByteArray line = QByteArray(99, 'l') + '\n';
    quint64 dropped = 0;
    QByteArray read;
    {
        LogWriter writer(
            ends[1], [](quint64 count) { return "dropped " + QByteArray::number(count) + '\n'; });
        for (int i = 0; i < kLines; ++i)
            writer.write(line);
        // Read while nobody empties the pipe, so the number stands still until the reader starts.
        // The two bounds show that some lines were dropped and some were accepted.
        dropped = writer.dropped();
        QVERIFY(dropped > 0);
        QVERIFY(dropped < kLines);
        // With a full pipe flush() has to give up after its time limit and say so, not wait for a
        // reader.
        QVERIFY(!writer.flush(50ms));

        // The reader comes back: everything queued arrives, then the count.
        std::thread reader([&read, end = ends[0]] {
            char buffer[4096];
            for (;;) {
                // read() returns 0 once the last write end is closed, and that is what ends this
                // thread.
                const ssize_t got = ::read(end, buffer, sizeof buffer);
                if (got <= 0)
                    return;
                read.append(buffer, got);
            }
        });
        // A successful flush covers the notice too: the count has been written out, so the counter
        // is back at zero.
        QVERIFY(writer.flush(5000ms));
        QCOMPARE(writer.dropped(), quint64(0));
        ::close(ends[1]);
        // The write end is closed first, or the thread would stay in read() and this join would
        // not return. The join also has to come before the checks below, because the thread
        // appends to the byte array without a lock.
        reader.join();
    }
    ::close(ends[0]);
    // Every line either arrived whole or is counted by a notice (there is one each time the
    // writes went through again after a drop); the drops that waited for the reader are
    // counted in one notice once it read.
    qsizetype counted = 0;
    qsizetype notices = 0;
    for (const QByteArray &entry : read.split('\n')) {
        // Log lines consist of the letter l, so this prefix can only be a notice. Its eight
        // characters are skipped to reach the number: "dropped 1500" adds 1500.
        if (entry.startsWith("dropped ")) {
            counted += entry.mid(8).toLongLong();
            ++notices;
        }
    }
    QVERIFY(notices >= 1);
    // Greater is allowed, since the writer may have got through and reported some drops while the
    // loop was still writing.
    QVERIFY(counted >= qsizetype(dropped));
    // The searched line includes its newline, so a line cut short is not counted. Whole lines and
    // reported drops must add up to exactly 20,000: nothing is lost silently or counted twice.
    QCOMPARE(read.count(line) + counted, qsizetype(kLines));
    // The newline in front shows that the notice begins a line of its own and does not run into a
    // log line.
    QVERIFY(read.contains("\ndropped " + QByteArray::number(dropped) + '\n'));
}

void RunnerTest::journalLines_data()
{
    QTest::addColumn<LogPriority>("priority");
    QTest::addColumn<bool>("journal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");
    const QByteArray at = "2024-05-01T10:00:07Z ";
    // For the journal the line begins with its priority in angle brackets and carries no time;
    // elsewhere it carries the time and no priority. Breaks and control characters are treated
    // alike in both forms.
    QTest::addRow("error to the journal") << LogPriority::Error << true << "Nie można połączyć się"
                                          << QByteArray("<3>Nie można połączyć się\n");
    QTest::addRow("warning to the journal") << LogPriority::Warning << true << "Uwaga – bikon: x"
                                            << QByteArray("<4>Uwaga – bikon: x\n");
    QTest::addRow("information to the journal")
        << LogPriority::Info << true << "# aprsc\r\n# ok" << QByteArray("<6># aprsc | # ok\n");
    QTest::addRow("control characters to the journal")
        << LogPriority::Error << true << "\x1b[31m" << QByteArray("<3>\\x1B[31m\n");
    // Without text there is no line at all, not a bare priority prefix.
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
    // The variable holds device and inode in decimal with a colon between them. Both have to match
    // the numbers passed in the test, and a value of another shape counts as no journal.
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
    // The lower-case path brings a warning without stopping the send, so one run yields lines of
    // all three priorities.
    c.station.CallSignPath = "wide2-1";
    const QString file = dir_->filePath("station.conf");
    QVERIFY(writeConfigurationFile(file, c).ok());
    Runner::Options options;
    options.configPath = file;
    options.once = true;
    Runner::Setup setup;
    setup.settingsPath = dir_->filePath("taviron.ini");
    setup.lockFolder = QFileInfo(dir_->filePath("taviron.ini")).absolutePath();
    // Set directly, so the priority prefixes appear without a journal stream being connected to
    // the process.
    setup.journal = true;
    setup.writeLog = [this](const QByteArray &line) {
        log_ += line;
    };
    Runner runner(options, setup);
    QSignalSpy finished(&runner, &Runner::finished);
    // The port may fail while start() is still running or afterwards. Both ways are accepted, and
    // the last log line checked below shows the failure in either case.
    if (const auto status = runner.start())
        QCOMPARE(*status, Runner::kSendFailed);
    else
        QTRY_COMPARE(finished.size(), 1);
    // The final newline is trimmed first, since split() would otherwise add an empty last entry
    // that has no priority prefix.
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
    // The first runner is still alive and holds the lock. Both run in this process, so the holder
    // named in the message is this application with its own PID. The -1 stands for a run that went
    // on and matches no status expected here.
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
    // A failed attempt at the port is the proof wanted here: the run got past the lock that the
    // first runner still holds.
    QVERIFY2(log_.contains("bikon (F9): nie wysłano przez COM ttyNOSUCHPORT"), log_.constData());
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
    // Where such a file system cannot be mounted the case is skipped with the reason, not failed.
    if (!stalled.isMounted())
        QSKIP(qPrintable("a file system whose reads stall: " + stalled.problem()));
    Runner::Options options;
    options.once = once;
    // In the settings row no configuration path is given, so the start-up gets stuck on
    // taviron.ini instead.
    if (!settings)
        options.configPath = stalled.path("station.conf");
    Runner::Setup setup;
    setup.settingsPath = stalled.path("taviron.ini");
    // The lock folder lies outside the stalling mount, so taking the lock cannot be what hangs.
    setup.lockFolder = dir_->path();
    // Far longer than the stop takes: only the stop can end this wait in time.
    setup.fileReads.timeout = 5000ms;
    setup.writeLog = [this](const QByteArray &line) {
        log_ += line;
    };
    // Set by the helper thread and read through stopRequested while start() is waiting, hence
    // atomic.
    std::atomic<bool> stop = false;
    setup.stopRequested = [&stop] {
        return stop.load();
    };
    // The stop is held back until a read really hangs, so it meets the wait and not an earlier
    // step. The rescued() check ends the loop if the stall was lifted some other way.
    std::thread signal([&] {
        while (stalled.waitingReads() == 0 && !stalled.rescued())
            std::this_thread::sleep_for(1ms);
        stop = true;
    });
    Runner runner(options, setup);
    const std::optional<int> result = runner.start();
    // Joined before the first check: a failing QVERIFY returns from the function, and destroying a
    // thread that is still joinable would end the whole process.
    signal.join();
    QVERIFY(!stalled.rescued());
    QCOMPARE(result, std::optional<int>(status));
    QVERIFY2(log_.contains("Zatrzymano przed rozpoczęciem pracy"), log_.constData());
    // Without the message about a file that does not answer, it was the stop that ended the wait
    // and not the timeout.
    QVERIFY2(!log_.contains("nie odpowiada"), log_.constData());
    // start() has returned by now, so it gave up on a read that was still stalled; the stall is
    // lifted only here.
    stalled.release();
}

// A QCoreApplication is enough for the event loop, so no display is needed. The moc output is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(RunnerTest)
#include "test_runner.moc"
