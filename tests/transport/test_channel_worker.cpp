/*
 * Posts small jobs to a ChannelWorker and watches, from the test's own thread, the results,
 * signals and busy state that come back. Semaphores tell a test that a job has really started, or
 * hold a job until the test is ready, so the order of events doesn't rest on timing. Jobs write to
 * locals captured by reference, and a test reads the plain, non-atomic ones only after a result
 * has arrived, busy has fallen or the worker has been stopped. Two tests run both on a worker
 * thread and inline, through data rows.
 */
#include "pty_pair.h"
#include "transport/channel_worker.h"
#include "transport/send_serial.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <atomic>
#include <stdexcept>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ChannelWorker::Mode)

namespace {
// Far longer than any test may take: only an interrupt ends such a wait.
constexpr auto kForever = std::chrono::hours(1);
// Generous bound for quitting, which should take about a tenth of a second.
constexpr qint64 kQuitBoundMs = 3000;
} // namespace

// Each test makes its own worker, so none inherits queued jobs or a busy state from another.
class ChannelWorkerTest : public QObject {
    Q_OBJECT

private slots:
    void runsJobsInOrderWithoutOverlap_data();
    void runsJobsInOrderWithoutOverlap();
    void quitInterruptsTheRunningJobAndDropsTheRest();
    void quittingReleasesTheSerialPort();
    void resultForAContextThatIsGoneIsDropped();
    void failingJobIsReportedAndTheNextOneRuns();
    void progressAndLogArriveInOrderBeforeTheResult_data();
    void progressAndLogArriveInOrderBeforeTheResult();
    void cancellingTheRunningJobLeavesTheNextOne();
    void listeningJobMakesWayForTheNext();
};

void ChannelWorkerTest::runsJobsInOrderWithoutOverlap_data()
{
    QTest::addColumn<ChannelWorker::Mode>("mode");
    QTest::addColumn<QList<bool>>("busyChanges");
    // On the thread all three are posted before the first one is over; inline each post
    // runs its job to the end.
    QTest::addRow("worker thread") << ChannelWorker::Mode::Thread << QList<bool>{true, false};
    QTest::addRow("inline") << ChannelWorker::Mode::Inline
                            << QList<bool>{true, false, true, false, true, false};
}

void ChannelWorkerTest::runsJobsInOrderWithoutOverlap()
{
    QFETCH(ChannelWorker::Mode, mode);
    QFETCH(QList<bool>, busyChanges);

    ChannelWorker worker(mode);
    QSignalSpy busy(&worker, &ChannelWorker::busyChanged);
    // Guards steps and jobThreads, so that jobs which did overlap would show up as a wrong order
    // of steps and not as a data race.
    std::mutex mutex;
    QStringList steps;
    QList<QThread *> jobThreads;
    QList<int> results;
    bool resultsOnThisThread = true;

    for (int n = 1; n <= 3; ++n) {
        // n is copied because on a worker thread the job can run after the loop has moved on.
        worker.post(
            [&, n](const Interrupt &interrupt) {
                {
                    // The inner scope gives up the mutex before the sleep; held across it, the
                    // lock itself would keep a second job out and hide an overlap.
                    std::lock_guard lock(mutex);
                    steps << QStringLiteral("start %1").arg(n);
                    jobThreads << QThread::currentThread();
                }
                interrupt.sleep(20ms); // room for a second job to slip in, were that possible
                std::lock_guard lock(mutex);
                steps << QStringLiteral("end %1").arg(n);
                return n * 10;
            },
            this,
            [&](int result) {
                // Results are due on the thread of the context object. With &= one wrong delivery
                // can't be covered up by later right ones.
                resultsOnThisThread &= QThread::currentThread() == thread();
                results << result;
            });
    }
    QTRY_COMPARE(results.size(), 3);
    // The last result and the last fall of busy are separate events, so the signals are waited for
    // as well.
    QTRY_COMPARE(busy.size(), busyChanges.size());

    QCOMPARE(steps, (QStringList{"start 1", "end 1", "start 2", "end 2", "start 3", "end 3"}));
    QCOMPARE(results, (QList<int>{10, 20, 30}));
    QVERIFY(resultsOnThisThread);
    QCOMPARE(jobThreads.count(jobThreads.first()), 3);
    QCOMPARE(jobThreads.first() == thread(), mode == ChannelWorker::Mode::Inline);
    QList<bool> seenBusy;
    for (const QList<QVariant> &change : busy)
        seenBusy << change.at(0).toBool();
    QCOMPARE(seenBusy, busyChanges);
    QVERIFY(!worker.busy());
}

void ChannelWorkerTest::quitInterruptsTheRunningJobAndDropsTheRest()
{
    ChannelWorker worker;
    QSemaphore started;
    std::atomic<bool> interrupted = false;
    std::atomic<bool> laterJobRan = false;
    bool resultDelivered = false;

    worker.post(
        [&](const Interrupt &interrupt) {
            started.release();
            // sleep() returns false when it is cut short, so interrupted becomes true only if the
            // hour did not run out.
            interrupted = !interrupt.sleep(kForever);
            return 0;
        },
        this, [&](int) { resultDelivered = true; });
    worker.post([&](const Interrupt &) { laterJobRan = true; });
    QVERIFY(started.tryAcquire(1, 5000));

    QElapsedTimer elapsed;
    elapsed.start();
    worker.quit();
    QVERIFY2(elapsed.elapsed() < kQuitBoundMs, qPrintable(QString::number(elapsed.elapsed())));

    // A job posted after quit() must be dropped too. It sets the same flag as the queued one, so
    // one check covers both.
    worker.post([&](const Interrupt &) { laterJobRan = true; });
    // Gives a result wrongly queued for this thread the chance to arrive before the flags are
    // checked.
    QCoreApplication::processEvents();
    QVERIFY(interrupted);
    QVERIFY(!laterJobRan);
    QVERIFY(!resultDelivered);
    QVERIFY(!worker.busy());
}

void ChannelWorkerTest::quittingReleasesTheSerialPort()
{
    PtyPair pty;
    QVERIFY(pty.isValid());
    auto worker = std::make_unique<ChannelWorker>();
    QSemaphore pausing;
    SerialSendResult result;

    const SerialSend send{pty.slavePath(),      "9600",   {"first\r", "second\r"},
                          StopBits::OneAndHalf, kForever, false};
    worker->post([&](const Interrupt &interrupt) {
        SerialPortLink link(interrupt);
        result = sendSerial(send, link, [&](std::chrono::milliseconds pause) {
            // Tells the test that the send has reached its hour-long pause with the port open,
            // then passes on the answer of sleep(), so that an interrupted pause ends the send.
            pausing.release();
            return interrupt.sleep(pause);
        });
    });
    QVERIFY(pausing.tryAcquire(1, 5000));
    QVERIFY(!serialPortIsFree(pty.slavePath()));

    QElapsedTimer elapsed;
    elapsed.start();
    worker.reset();
    QVERIFY2(elapsed.elapsed() < kQuitBoundMs, qPrintable(QString::number(elapsed.elapsed())));

    // result is not atomic: reading it here relies on the worker's destructor having ended the job
    // first.
    QCOMPARE(result.outcome, SerialSendResult::Outcome::Interrupted);
    QVERIFY(serialPortIsFree(pty.slavePath()));
    QCOMPARE(pty.readAvailable(), QByteArray());
}

void ChannelWorkerTest::resultForAContextThatIsGoneIsDropped()
{
    ChannelWorker worker;
    QSignalSpy busy(&worker, &ChannelWorker::busyChanged);
    QSemaphore go;
    auto context = std::make_unique<QObject>();
    bool delivered = false;

    worker.post(
        [&](const Interrupt &) {
            // Holds the job until the context is gone, so that its result comes into being with
            // nobody to receive it.
            go.acquire();
            return 1;
        },
        context.get(), [&](int) { delivered = true; });
    context.reset();
    go.release();

    // Busy on and busy off mark the job as over; without this wait delivered could be false merely
    // because the job was still running.
    QTRY_COMPARE(busy.size(), 2);
    QVERIFY(!delivered);
}

void ChannelWorkerTest::failingJobIsReportedAndTheNextOneRuns()
{
    ChannelWorker worker;
    QSignalSpy failed(&worker, &ChannelWorker::jobFailed);
    bool nextDelivered = false;

    worker.post([](const Interrupt &) { throw std::runtime_error("port zniknął"); });
    worker.post([](const Interrupt &) { return true; }, this, [&](bool) { nextDelivered = true; });

    QTRY_VERIFY(nextDelivered);
    // The failing job was posted first, so its signal must be in by the time the second result is.
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("port zniknął"));
}

void ChannelWorkerTest::progressAndLogArriveInOrderBeforeTheResult_data()
{
    QTest::addColumn<ChannelWorker::Mode>("mode");
    QTest::addRow("worker thread") << ChannelWorker::Mode::Thread;
    QTest::addRow("inline") << ChannelWorker::Mode::Inline;
}

void ChannelWorkerTest::progressAndLogArriveInOrderBeforeTheResult()
{
    QFETCH(ChannelWorker::Mode, mode);
    ChannelWorker worker(mode);
    QStringList events;
    connect(&worker, &ChannelWorker::progressReported, this,
            [&](int percent) { events << QStringLiteral("progress %1").arg(percent); });
    connect(&worker, &ChannelWorker::logReported, this,
            [&](const QString &text) { events << QStringLiteral("log ") + text; });
    for (int job = 1; job <= 2; ++job) {
        worker.post(
            [job](JobContext &context) {
                for (int step = 1; step <= 3; ++step) {
                    // Job 2, step 3 reports progress 23 and log 2.3, so a mix-up between jobs or
                    // steps shows in the list.
                    context.progress(job * 10 + step);
                    context.log(QStringLiteral("%1.%2").arg(job).arg(step));
                }
                return job;
            },
            this, [&](int result) { events << QStringLiteral("done %1").arg(result); });
    }
    // Two jobs, each with three progress entries, three log entries and one result: 2 * (3 + 3 +
    // 1) = 14.
    QTRY_COMPARE(events.size(), 14);
    QStringList expected;
    for (int job = 1; job <= 2; ++job) {
        for (int step = 1; step <= 3; ++step)
            expected << QStringLiteral("progress %1").arg(job * 10 + step)
                     << QStringLiteral("log %1.%2").arg(job).arg(step);
        expected << QStringLiteral("done %1").arg(job);
    }
    QCOMPARE(events, expected);
}

void ChannelWorkerTest::cancellingTheRunningJobLeavesTheNextOne()
{
    ChannelWorker worker;
    QSemaphore started;
    // Both flags start with the value that fails the test, so a job that did not run can't pass
    // for a good one.
    bool firstInterrupted = false;
    bool secondInterrupted = true;
    worker.post([&](JobContext &job) {
        started.release();
        firstInterrupted = !job.sleep(kForever);
    });
    worker.post([&](JobContext &job) { secondInterrupted = !job.sleep(10ms); });
    QVERIFY(started.tryAcquire(1, 5000));
    QElapsedTimer elapsed;
    elapsed.start();
    // Must reach the running job alone: the second one sleeps its 10 ms out and finds no interrupt
    // left over from the first.
    worker.cancelRunning();
    QTRY_VERIFY(!worker.busy());
    QVERIFY(elapsed.elapsed() < kQuitBoundMs);
    QVERIFY(firstInterrupted);
    QVERIFY(!secondInterrupted);
}

void ChannelWorkerTest::listeningJobMakesWayForTheNext()
{
    ChannelWorker worker;
    QSignalSpy busy(&worker, &ChannelWorker::busyChanged);
    std::atomic<bool> cutShort = false;
    bool reported = false;
    QThread *reportedOn = nullptr;
    worker.post([&](JobContext &job) {
        job.deliver([&] {
            reported = true;
            reportedOn = QThread::currentThread();
        });
        job.yieldToNext();
        // Listens far longer than the test runs, unless the next job cuts it short.
        cutShort = !job.sleep(1h);
    });
    // Idle for everyone waiting on the worker while the first job still listens.
    QTRY_COMPARE(busy.count(), 2);
    QVERIFY(!worker.busy());
    QVERIFY(reported);
    QCOMPARE(reportedOn, QThread::currentThread());
    QVERIFY(!cutShort);

    std::atomic<bool> ran = false;
    worker.post([&](JobContext &) { ran = true; });
    QTRY_VERIFY(ran.load());
    // Jobs don't overlap, so once the second has run the listener must have stored its answer.
    QVERIFY(cutShort);
    QTRY_VERIFY(!worker.busy());
    // One pair of changes per job: the yield already ended the first pair, and the later end of
    // the listener adds no change.
    QCOMPARE(busy.count(), 4);
}

QTEST_GUILESS_MAIN(ChannelWorkerTest)
#include "test_channel_worker.moc"
