/*
 * Checks the exit status and the closing log line of runs that send once, or remove one object,
 * and then end. Most cases write a configuration, point it at a peer on the loopback address or at
 * a port where nobody listens, and wait for finished unless start() has already returned a status.
 * oneShotOutcome goes without a runner and feeds made-up send results to the rules directly. The
 * settings file has to be written before the runner starts, and the pauses between frames are read
 * from pauses_. What the peers received is compared as well, because a log line alone does not
 * show that a frame went out.
 */
#include "aprs_is_server.h"
#include "log_writer.h"
#include "login_text.h"
#include "network_peers.h"
#include "one_shot.h"
#include "recording_server.h"
#include "runner_fixture.h"
#include "test_files.h"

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

// The one-shot runs, --once and --kill, and the rules of their exit status: refusals,
// failed and unverified sends, and --confirm waiting for the copies.
class RunnerOnceTest : public RunnerFixture {
    Q_OBJECT

private slots:
    void refusedSpeedFailsTheSingleSendAtOnce();
    void onceSpacesKissFramesAsTheSettingsSay_data();
    void onceSpacesKissFramesAsTheSettingsSay();
    void oneShotOutcome_data();
    void oneShotOutcome();
    void onceRefusesInitialTexts();
    void onceConfirmWaitsForTheCopies_data();
    void onceConfirmWaitsForTheCopies();
    void onceConfirmWithTheFallback_data();
    void onceConfirmWithTheFallback();
    void killExitStatus_data();
    void killExitStatus();
    void onceNeedsAVerifiedLogin_data();
    void onceNeedsAVerifiedLogin();
};

void RunnerOnceTest::refusedSpeedFailsTheSingleSendAtOnce()
{
    Configuration c = sample();
    // Not a number, so each send is refused before a port is opened.
    c.connection.pspeed = "fast";
    // One object with a timing gives the run a second send after the beacon, which is why the
    // refusal is expected twice below.
    c.objects[0].Timing = "10";
    Runner::Options options;
    options.once = true;
    const auto runner = makeRunner(c, options);
    QVERIFY(runner);
    // The status comes straight from start(), as nothing is left to wait for. A run that went on
    // would give -1 here and fail the comparison.
    QCOMPARE(runner->start().value_or(-1), Runner::kSendFailed);
    const QByteArray refusal = "Błąd: Prędkość portu \"fast\" nie jest dodatnią liczbą całkowitą.";
    QCOMPARE(log_.count(refusal), 2);
    QVERIFY2(log_.endsWith("Wysyłanie jednorazowe zakończone: nie wszystko wysłano.\n"),
             log_.constData());
}

void RunnerOnceTest::onceSpacesKissFramesAsTheSettingsSay_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QList<std::chrono::milliseconds>>("pauses");
    using Pauses = QList<std::chrono::milliseconds>;
    // The beacon first, then two objects: each frame after the one before.
    QTest::addRow("no key: 5 s") << QByteArray() << Pauses({5s, 5s});
    // Three frames leave two gaps: there is no pause before the first frame, so the list has one
    // entry fewer than there are frames.
    QTest::addRow("9 s") << QByteArray("spacing=9\n") << Pauses({9s, 9s});
    // With a spacing of zero no pause is asked for at all, so the list is empty and does not hold
    // two zeros.
    QTest::addRow("0: back to back") << QByteArray("spacing=0\n") << Pauses();
}

void RunnerOnceTest::onceSpacesKissFramesAsTheSettingsSay()
{
    QFETCH(QByteArray, settings);
    QFETCH(QList<std::chrono::milliseconds>, pauses);
    RecordingServer modem;
    Configuration c = sample();
    c.connection.connoption = "KISS-TCP 127.0.0.1:" + modem.portText();
    // Both objects get the same timing, so together they form the one send that follows the
    // beacon.
    c.objects[0].Timing = "10";
    c.objects[1].Timing = "10";
    // Written before the runner is made and started. In the first row the section stays without
    // the key, which is how the default of 5 s comes to be used.
    writeBytes(dir_->filePath("taviron.ini"), "[MAIN]\n" + settings);
    Runner::Options options;
    options.once = true;
    const auto runner = makeRunner(c, options);
    QVERIFY(runner);
    QSignalSpy finished(runner.get(), &Runner::finished);
    const std::optional<int> status = runner->start();
    if (!status)
        QTRY_COMPARE(finished.size(), 1);
    QVERIFY2(log_.endsWith("Wysyłanie jednorazowe zakończone: wszystko wysłano.\n"),
             log_.constData());
    // The runner's clock is the real one: each wait is what is left of the spacing since the
    // frame before, less the little the send itself took.
    QCOMPARE(pauses_.size(), pauses.size());
    // A wait may be shorter than the spacing by less than a second: for 5 s, 4.9 s passes while 4
    // s and 5.1 s fail. The sizes were compared first, so the index is valid in both lists.
    for (qsizetype i = 0; i < pauses.size(); ++i)
        QVERIFY2(pauses_[i] <= pauses[i] && pauses_[i] > pauses[i] - 1s,
                 qPrintable(QString::number(pauses_[i].count())));
    // The beacon's connection, then the objects': one each when spaced.
    QTRY_COMPARE(modem.connections().size(), pauses.isEmpty() ? 2 : 3);
}

void RunnerOnceTest::onceNeedsAVerifiedLogin_data()
{
    QTest::addColumn<QByteArray>("logresp");
    QTest::addColumn<int>("status");
    // The two rows differ only in the server's answer to the login, so the status has to come from
    // that answer.
    QTest::addRow("verified") << QByteArray(AprsIsServer::kLogresp) << int(Runner::kSuccess);
    // The server takes the frames of an unverified login and drops them.
    QTest::addRow("unverified") << QByteArray("# logresp N0CALL-1 unverified, server TEST\r\n")
                                << int(Runner::kSendFailed);
}

void RunnerOnceTest::onceNeedsAVerifiedLogin()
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
    // A login needs an exchange with the server, so the result cannot be there yet when start()
    // returns.
    QVERIFY(!runner->start().has_value());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 10'000);
    QCOMPARE(finished[0][0].toInt(), status);
    // Expected in both rows: the frame was handed to the server even when the login was not
    // verified. The difference shows only in the closing line and the status.
    QVERIFY2(log_.contains("bikon (F9): wysłano przez "), log_.constData());
    QVERIFY2(log_.endsWith(status == Runner::kSuccess
                               ? "Wysyłanie jednorazowe zakończone: wszystko wysłano.\n"
                               : "Wysyłanie jednorazowe zakończone: nie wszystko wysłano.\n"),
             log_.constData());
}

void RunnerOnceTest::oneShotOutcome_data()
{
    // A set of words that switch options on: once, confirm and kill. Without once or kill the
    // options are those of START.
    QTest::addColumn<QString>("run");
    QTest::addColumn<QStringList>("sends");
    QTest::addColumn<bool>("errorReported");
    QTest::addColumn<int>("sent");
    QTest::addColumn<int>("heard");
    // Written as plain numbers: 0 when all went well, 1 when something was not sent, 3 when all
    // was sent but not confirmed.
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("closing");
    QTest::addColumn<LogPriority>("priority");
    // Stopped by a signal: idle, with a send under way, with a watch window open, and while
    // starting.
    QTest::addColumn<QList<int>>("stopped");

    const QString all = "Wysyłanie jednorazowe zakończone: wszystko wysłano.";
    const QString notAll = "Wysyłanie jednorazowe zakończone: nie wszystko wysłano.";
    // The last list reads in the order of the stopped column: 0 when idle, 1 with a send under
    // way, 0 with a watch window open, 1 while starting, since a single send stopped that early
    // has sent nothing.
    QTest::addRow("once, verified") << "once" << QStringList{"verified", "verified"} << false << 0
                                    << 0 << 0 << all << LogPriority::Info << QList<int>{0, 1, 0, 1};
    QTest::addRow("once, one unverified")
        << "once" << QStringList{"verified", "unverified"} << false << 0 << 0 << 1 << notAll
        << LogPriority::Error << QList<int>{1, 1, 1, 1};
    // The made-up result still hands over its line, so the refusal alone makes the run fail.
    QTest::addRow("once, a frame refused")
        << "once" << QStringList{"refused"} << false << 0 << 0 << 1 << notAll << LogPriority::Error
        << QList<int>{1, 1, 1, 1};
    // No send took place here; the reported error is enough to fail the run.
    QTest::addRow("once, an error reported")
        << "once" << QStringList{} << true << 0 << 0 << 1 << notAll << LogPriority::Error
        << QList<int>{1, 1, 1, 1};
    // The server drops every report of an unverified login: as with --once, nothing went out.
    QTest::addRow("kill, unverified")
        << "kill" << QStringList{"unverified", "unverified"} << false << 0 << 0 << 1 << notAll
        << LogPriority::Error << QList<int>{1, 1, 1, 0};
    // Unlike a single send, a removal stopped while starting gives 0; the other three cases match
    // the verified single send.
    QTest::addRow("kill, verified") << "kill" << QStringList{"verified", "verified"} << false << 0
                                    << 0 << 0 << all << LogPriority::Info << QList<int>{0, 1, 0, 0};
    // One failed report is enough: the verified one before it does not make up for it.
    QTest::addRow("kill, not connected")
        << "kill" << QStringList{"verified", "failed"} << false << 0 << 0 << 1 << notAll
        << LogPriority::Error << QList<int>{1, 1, 1, 0};
    // Two of three frames heard gives 3 at the normal end and also when stopped with the window
    // open. Stopped when idle the run gives 0, and with a send under way 1.
    QTest::addRow("once confirm, not all heard")
        << "once confirm" << QStringList{"verified"} << false << 3 << 2 << 3
        << "Wysyłanie jednorazowe zakończone: wszystko wysłano, usłyszano 2 z 3 ramek."
        << LogPriority::Warning << QList<int>{0, 1, 3, 1};
    // Stopped with the watch window still open, but every frame already heard: confirmed.
    QTest::addRow("once confirm, all heard")
        << "once confirm" << QStringList{"verified"} << false << 2 << 2 << 0
        << "Wysyłanie jednorazowe zakończone: wszystko wysłano i usłyszano." << LogPriority::Info
        << QList<int>{0, 1, 0, 1};
    // A failed send outranks a missing copy: the status is 1 and not 3, and the closing line does
    // not mention how many were heard.
    QTest::addRow("once confirm, not sent")
        << "once confirm" << QStringList{"failed"} << false << 1 << 0 << 1 << notAll
        << LogPriority::Error << QList<int>{1, 1, 1, 1};
    // No watcher is started for the kill reports: nothing confirms them, and the run says so.
    QTest::addRow("kill confirm") << "kill confirm" << QStringList{"verified"} << false << 0 << 0
                                  << 3
                                  << "Wysyłanie jednorazowe zakończone: wszystko wysłano; "
                                     "raportów usunięcia nie obserwowano, więc nic ich nie "
                                     "potwierdza."
                                  << LogPriority::Warning << QList<int>{3, 1, 3, 0};
    // START: no send counts against the run, which a signal ends with success.
    QTest::addRow("START") << "confirm" << QStringList{"failed", "unverified", "refused"} << true
                           << 0 << 0 << 1 << notAll << LogPriority::Error << QList<int>{0, 0, 0, 0};
}

// The rules of the exit status, given sends of every kind.
void RunnerOnceTest::oneShotOutcome()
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
    // The options fix the rules when the object is made. After that each send is reported in turn,
    // then the error if the row has one, and the closing is asked for last.
    OneShotOutcome outcome(options);
    for (const QString &send : sends) {
        // Starts as a result with one line handed over and no login verdict, and each kind of send
        // changes only what sets it apart. A word that none of the conditions below knows would
        // pass as a plain sent frame, so a misspelt row does not fail by itself.
        ChannelResult result;
        result.lines = {"N0CALL>APRS:!5215.01N/02055.60E-\r\n"};
        result.linesHandedOver = 1;
        // The verdict stays unset for the other kinds, so no verdict and an unverified login
        // remain two different cases.
        if (send == "verified" || send == "unverified")
            result.loginVerdict =
                send == "verified" ? LoginVerdict::Verified : LoginVerdict::Unverified;
        if (send == "refused")
            result.refusals = {"Bikon: nie wysłano"};
        if (send == "failed") {
            // A failed connection hands nothing over, so the line count has to go back to zero
            // together with the outcome.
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
    // Built in the order of the stopped column: idle, sending, watching, starting. The first two
    // arguments say whether a send is under way and whether a window is open; the last case takes
    // no counts.
    QCOMPARE(
        (QList<int>{outcome.stopped(false, false, sent, heard),
                    outcome.stopped(true, false, sent, heard),
                    outcome.stopped(false, true, sent, heard), outcome.stoppedWhileStarting()}),
        stopped);
}

void RunnerOnceTest::onceRefusesInitialTexts()
{
    Configuration c = sample();
    // The text an empty path field starts with, not a path. It makes the beacon unfit to send
    // while the rest of the frame is in order.
    c.station.CallSignPath = "Ścieżka";
    // The name is still the initial text although the other fields are filled in, so this object
    // is refused because of one field.
    c.objects[1] = ObjectEntry{"Obiekt 2", "WIDE1-1", "r", "5217.14N\\02056.32E", "10"};
    // Object 3 shares the timing of object 2, so both belong to the same send. It is sound, and
    // the port has to be tried for it although its neighbour is refused.
    c.objects[2].Timing = "10";
    Runner::Options options;
    options.once = true;
    const auto runner = makeRunner(c, options);
    QVERIFY(runner);
    QSignalSpy finished(runner.get(), &Runner::finished);
    std::optional<int> status = runner->start();
    // The run may end inside start() or later through finished; both ways lead to the same
    // variable, so the check below does not depend on which it was.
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
    // The refused beacon still counts in the total of its send: 0 of 1 handed over, not 0 of 0.
    QVERIFY2(log_.contains("bikon (F9): nie wysłano przez COM ttyNOSUCHPORT (przekazano 0 z 1 "
                           "ramki)"),
             log_.constData());
    // The refused beacon opened nothing; the objects' send went on with object 3.
    QCOMPARE(log_.count("Nie można otworzyć portu \"ttyNOSUCHPORT\""), 1);
}

void RunnerOnceTest::onceConfirmWaitsForTheCopies_data()
{
    QTest::addColumn<QString>("modem");     // "repeats", "silent" or "missing"
    QTest::addColumn<QByteArray>("window"); // watchseconds: 600 s last 12 s here
    QTest::addColumn<bool>("whole");        // --whole-window
    QTest::addColumn<int>("status");        // -1: still waiting once all was heard
    QTest::addColumn<QByteArray>("last");

    // Every frame heard: the run ends then, long before its window would.
    QTest::addRow("heard") << "repeats" << QByteArray("600") << false << Runner::kSuccess
                           << QByteArray("zakończone: wszystko wysłano i usłyszano.\n");
    // The same window as in the row before, so the option alone keeps the run waiting after both
    // frames were heard.
    QTest::addRow("heard, whole window asked for")
        << "repeats" << QByteArray("600") << true << -1 << QByteArray();
    // At the scale of this test, where 600 s last 12 s, a window of 10 s is over after 0.2 s. The
    // run can therefore be followed to its end.
    QTest::addRow("heard, whole window passed")
        << "repeats" << QByteArray("10") << true << Runner::kSuccess
        << QByteArray("zakończone: wszystko wysłano i usłyszano.\n");
    // The send itself succeeded, so the status differs from that of a failed one and the closing
    // line gives the count: the beacon and one object, neither heard.
    QTest::addRow("sent, not heard")
        << "silent" << QByteArray("10") << false << Runner::kNotHeard
        << QByteArray("zakończone: wszystko wysłano, usłyszano 0 z 2 ramek.\n");
    QTest::addRow("not sent") << "missing" << QByteArray("10") << false << Runner::kSendFailed
                              << QByteArray("zakończone: nie wszystko wysłano.\n");
}

void RunnerOnceTest::onceConfirmWaitsForTheCopies()
{
    QFETCH(QString, modem);
    QFETCH(QByteArray, window);
    QFETCH(bool, whole);
    QFETCH(int, status);
    QFETCH(QByteArray, last);

    // The modem takes frames in every row, and the flag decides whether it repeats them. In the
    // missing row it is there too, but the port is replaced below.
    DigipeatingModem peer(modem == "repeats");
    quint16 port = quint16(peer.portText().toUInt());
    // The listener picks a free port and gives it up at the end of this block, so a connection to
    // that port is refused.
    if (modem == "missing") {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        port = closed.serverPort();
    }
    Configuration c = sample();
    c.connection.connoption = QStringLiteral("KISS-TCP 127.0.0.1:%1").arg(port);
    c.objects[0].Timing = "10";
    // The settings file says no; --confirm watches all the same. Frames back to back.
    writeBytes(dir_->filePath("taviron.ini"),
               "[MAIN]\nwatch=false\nspacing=0\nwatchseconds=" + window + "\n");

    // The options come from the command line parser and are not set by hand, so the row also
    // covers how the arguments are read.
    QStringList arguments{"tavirond", "--once", "--confirm"};
    if (whole)
        arguments.append("--whole-window");
    const Runner::Parsed parsed = Runner::parseArguments(arguments, {});
    QVERIFY(parsed.options);
    QVERIFY(parsed.options->confirm);
    QCOMPARE(parsed.options->wholeWindow, whole);
    const auto runner = makeRunner(c, *parsed.options);
    QVERIFY(runner);
    QSignalSpy finished(runner.get(), &Runner::finished);
    // Also expected in the missing row: the refused connection becomes known only after start()
    // has returned.
    QCOMPARE(runner->start(), std::nullopt);
    if (status < 0) {
        // Both frames have to be reported before the check that the run goes on, or the run would
        // merely be waiting for its copies.
        QTRY_VERIFY2(log_.contains("Obiekt OBJ1 z ") && log_.contains("Bikon z "),
                     log_.constData());
        // Gives a run that wrongly ends early the time to do so. These 200 ms are 10 s of the 600
        // s window, so the window itself cannot have closed.
        QTest::qWait(200);
        QCOMPARE(finished.size(), 0);
        // The run is left unfinished on purpose; the checks below need an end that this row does
        // not reach.
        return;
    }
    QTRY_VERIFY2(finished.size() == 1, log_.constData());
    // QVERIFY2 and not QCOMPARE, so that a failure prints the whole log.
    QVERIFY2(finished[0][0].toInt() == status, log_.constData());
    QVERIFY2(log_.endsWith(last), log_.constData());
    if (modem == "silent")
        QVERIFY2(log_.contains(": nieusłyszany w ciągu 10 s\n"), log_.constData());
    if (modem == "repeats") {
        QVERIFY2(log_.contains(" usłyszany w eterze po "), log_.constData());
        // The closing line of each frame comes before the end, also when it ends early.
        QVERIFY2(log_.contains(": eter – SP5DIG-1 po "), log_.constData());
    }
}

void RunnerOnceTest::onceConfirmWithTheFallback_data()
{
    QTest::addColumn<QString>("modem");  // repeats, silent or missing
    QTest::addColumn<QString>("server"); // verified, refused or missing
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("last");

    // The modem repeats nothing, so the frame is submitted to the server, and that is enough for
    // the run to count it as heard.
    QTest::addRow("not gated, submitted and heard")
        << "silent"
        << "verified"
        << "WIDE2-1" << int(Runner::kSuccess)
        << QByteArray("zakończone: wszystko wysłano i usłyszano.\n");
    // Repeated on the air, yet not counted: without NOGATE in the path the copy has to be seen on
    // APRS-IS, and the refused login prevents that.
    QTest::addRow("heard on the air only, login refused")
        << "repeats"
        << "refused"
        << "WIDE2-1" << int(Runner::kNotHeard)
        << QByteArray("zakończone: wszystko wysłano, usłyszano 0 z 1 ramki.\n");
    // NOGATE keeps iGates from passing the frame on, so no copy can be expected from the server
    // and the one on the air is enough.
    QTest::addRow("NOGATE, heard on the air")
        << "repeats"
        << "verified"
        << "WIDE2-1,NOGATE" << int(Runner::kSuccess)
        << QByteArray("zakończone: wszystko wysłano i usłyszano.\n");
    // As with the refused login, a copy on the air does not stand in for the one on APRS-IS, here
    // because no server can be reached.
    QTest::addRow("no APRS-IS watcher")
        << "repeats"
        << "missing"
        << "WIDE2-1" << int(Runner::kNotHeard) << QByteArray("usłyszano 0 z 1 ramki.\n");
    // Nothing went out by radio, so the status is that of a failed send, although the server is
    // there and takes the login.
    QTest::addRow("radio send failed") << "missing"
                                       << "verified"
                                       << "WIDE2-1" << int(Runner::kSendFailed)
                                       << QByteArray("zakończone: nie wszystko wysłano.\n");
}

void RunnerOnceTest::onceConfirmWithTheFallback()
{
    QFETCH(QString, modem);
    QFETCH(QString, server);
    QFETCH(QString, path);
    QFETCH(int, status);
    QFETCH(QByteArray, last);

    DigipeatingModem peer(modem == "repeats");
    // In the refused row the relay is given the same passcode that the configuration below uses,
    // and the login is turned down. The relay runs in the missing row too, but the configuration
    // then names another port.
    AprsIsRelay relay(server == "refused" ? QByteArray("13023") : QByteArray());
    // A port where nobody listens.
    const QString nowhere = QString::number([] {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        return closed.serverPort();
    }());
    Configuration c = sample();
    c.station.CallSignPath = path;
    c.connection.connoption =
        "KISS-TCP 127.0.0.1:" + (modem == "missing" ? nowhere : peer.portText());
    c.connection.ipoption = "127.0.0.1";
    c.connection.portoption = server == "missing" ? nowhere : relay.portText();
    c.connection.passcode = "13023";
    // Both waits are set: the window for copies and the delay before the fallback steps in.
    // Without the fallback key the first row would have no way to be heard.
    writeBytes(dir_->filePath("taviron.ini"), "[MAIN]\nspacing=0\nwatchseconds=10\n"
                                              "fallback=true\nfallbackseconds=10\n");
    const Runner::Parsed parsed = Runner::parseArguments({"tavirond", "--once", "--confirm"}, {});
    QVERIFY(parsed.options);
    const auto runner = makeRunner(c, *parsed.options);
    QVERIFY(runner);
    QSignalSpy finished(runner.get(), &Runner::finished);
    QCOMPARE(runner->start(), std::nullopt);
    // A longer limit than the default, since the rows with a fallback wait for more than one step
    // before the run can end.
    QTRY_VERIFY2_WITH_TIMEOUT(finished.size() == 1, log_.constData(), 10'000);
    QVERIFY2(finished[0][0].toInt() == status, log_.constData());
    QVERIFY2(log_.endsWith(last), log_.constData());
    // The log says that no iGate passed the frame on when the modem was silent and also when the
    // login was refused. With no server to watch, nothing can be said about iGates and the line
    // must be missing.
    const bool submitted = modem == "silent" || server == "refused";
    QCOMPARE(log_.contains("żaden iGate nie przekazał"), submitted);
    // TCPIP* marks a frame that entered over the internet. Only the silent row gets one through:
    // with the login refused, the log speaks of the missing iGate but no frame reaches the relay.
    QCOMPARE(relay.received().join().contains("TCPIP*"), modem == "silent");
}

void RunnerOnceTest::killExitStatus_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("serverListens");
    QTest::addColumn<int>("status"); // from start() at once, or else from finished()
    QTest::addColumn<bool>("atOnce");
    QTest::addColumn<QByteArray>("log");

    QTest::addRow("all three sent") << "OBJ2" << true << Runner::kSuccess << false
                                    << QByteArray("Usuwanie obiektu zakończone: wszystko wysłano.");
    // The blanks around the name are dropped before the object is looked up, so the run goes
    // through all three reports.
    QTest::addRow("name with blanks around")
        << " OBJ2 " << true << Runner::kSuccess << false << QByteArray("raport 3 z 3 wysłany");
    QTest::addRow("server unreachable")
        << "OBJ2" << false << Runner::kSendFailed << false
        << QByteArray("Usuwanie obiektu zakończone: nie wszystko wysłano.");
    // The server listens in this row as well, so the refusal comes from the name and not from the
    // connection.
    QTest::addRow("no such object")
        << "OBJ9" << true << Runner::kCannotStart << true << QByteArray("nie ma obiektu „OBJ9”");
    QTest::addRow("initial texts") << "Obiekt 3" << true << Runner::kCannotStart << true
                                   << QByteArray("Obiekt 3 ma teksty początkowe");
}

void RunnerOnceTest::killExitStatus()
{
    QFETCH(QString, name);
    QFETCH(bool, serverListens);
    QFETCH(int, status);
    QFETCH(bool, atOnce);
    QFETCH(QByteArray, log);

    // Stays empty in the row without a server, and the check of the connections at the end is then
    // left out.
    std::optional<AprsIsServer> server;
    QString port;
    {
        // Closed at the end of this block, so the port is free again before the run begins. When a
        // server is wanted, its own port takes the place of this one.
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
    // Gives the third object its initial text as a name, which the last row then asks to remove.
    c.objects[2].O = "Obiekt 3";
    Runner::Options options;
    options.kill = name;
    const auto runner = makeRunner(c, options);
    QVERIFY(runner);
    QSignalSpy finished(runner.get(), &Runner::finished);
    const std::optional<int> started = runner->start();
    // Tells a run refused before any send from one that ended later, since the status alone would
    // not show the difference.
    QCOMPARE(started.has_value(), atOnce);
    if (atOnce) {
        QCOMPARE(*started, status);
    } else {
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(finished[0][0].toInt(), status);
        // Three reports have two gaps of 31 s each. The unreachable server changes nothing here: a
        // failed report does not cut the series short.
        QCOMPARE(pauses_, QList<std::chrono::milliseconds>({31'000ms, 31'000ms}));
    }
    QVERIFY2(log_.contains(log), log_.constData());
    if (server) {
        // Each report makes its own connection with a login of its own, so the same text is
        // expected three times. The name is padded to nine characters and followed by an
        // underscore, which in APRS marks an object as removed where a live one has an asterisk. A
        // run refused at once expects no connection at all.
        const QList<QByteArray> expected =
            atOnce ? QList<QByteArray>()
                   : QList<QByteArray>(3, expectedLogin("N0CALL-1", "24680") +
                                              "N0CALL-1>APZTAV,WIDE1-1:;OBJ2     "
                                              "_111111z5217.14N\\02056.32Er145.600MHz\r");
        // The server may still be taking in the last connection when the runner has finished, so
        // the comparison is repeated until it holds or time runs out.
        QTRY_COMPARE(server->connections(), expected);
    }
    // The runner never writes the file: it says so instead.
    if (!atOnce) {
        // The object stays in the configuration file after its removal has been sent, and the log
        // has to say so without claiming a changed interval or a failed save.
        QVERIFY2(log_.contains("pozostaje bez zmian"), log_.constData());
        QVERIFY2(!log_.contains("interwał ustawiony") && !log_.contains("niezapisan"),
                 log_.constData());
    }
}

QTEST_GUILESS_MAIN(RunnerOnceTest)
#include "test_runner_once.moc"
