#include "daemon/signal_pipe.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <csignal>

Q_DECLARE_METATYPE(QList<int>)

// Signal sequences through the pipe: what the program is told, and in which order.
class SignalPipeTest : public QObject {
    Q_OBJECT

private slots:
    void sequences_data();
    void sequences();
    void stopDuringAReloadIsSeenAtOnceAndHandledNext();
};

void SignalPipeTest::sequences_data()
{
    QTest::addColumn<QList<int>>("raised"); // a count of n SIGHUPs written as -n
    QTest::addColumn<bool>("stopPending");  // before the event loop runs
    QTest::addColumn<QList<int>>("told");

    QTest::addRow("one SIGHUP") << QList<int>{SIGHUP} << false << QList<int>{SIGHUP};
    QTest::addRow("ten SIGHUPs are one reload") << QList<int>{-10} << false << QList<int>{SIGHUP};
    QTest::addRow("SIGTERM") << QList<int>{SIGTERM} << true << QList<int>{SIGTERM};
    QTest::addRow("SIGINT") << QList<int>{SIGINT} << true << QList<int>{SIGINT};
    // A stop request goes first and ends it: nothing is reloaded on the way out.
    QTest::addRow("SIGHUPs, then SIGTERM")
        << QList<int>{-10, SIGTERM} << true << QList<int>{SIGTERM};
    QTest::addRow("SIGTERM, then SIGHUPs")
        << QList<int>{SIGTERM, -10} << true << QList<int>{SIGTERM};
    // Far more than the pipe holds: the stop request after them is not lost.
    QTest::addRow("100 000 SIGHUPs, then SIGTERM")
        << QList<int>{-100'000, SIGTERM} << true << QList<int>{SIGTERM};
    QTest::addRow("100 000 SIGHUPs") << QList<int>{-100'000} << false << QList<int>{SIGHUP};
}

void SignalPipeTest::sequences()
{
    QFETCH(QList<int>, raised);
    QFETCH(bool, stopPending);
    QFETCH(QList<int>, told);

    SignalPipe pipe({SIGTERM, SIGINT, SIGHUP});
    QVERIFY(pipe.isValid());
    QSignalSpy received(&pipe, &SignalPipe::received);
    for (const int number : raised) {
        for (int i = 0; i < qMax(1, -number); ++i)
            QCOMPARE(std::raise(number < 0 ? SIGHUP : number), 0);
    }
    QCOMPARE(pipe.terminationPending(), stopPending);
    QTRY_COMPARE(received.size(), told.size());
    // Nothing more comes after a while either.
    QTest::qWait(50);
    QList<int> numbers;
    for (const QList<QVariant> &call : received)
        numbers.append(call.at(0).toInt());
    QCOMPARE(numbers, told);
    QVERIFY(!pipe.terminationPending());
}

// A reload that waits on its file looks at terminationPending() and gives up at once when
// SIGTERM comes meanwhile; once it has returned, the stop request is what is handled next,
// before a SIGHUP that also came meanwhile.
void SignalPipeTest::stopDuringAReloadIsSeenAtOnceAndHandledNext()
{
    SignalPipe pipe({SIGTERM, SIGINT, SIGHUP});
    QList<int> told;
    bool seenDuringReload = false;
    connect(&pipe, &SignalPipe::received, this, [&](int number) {
        told.append(number);
        if (number != SIGHUP || told.size() > 1)
            return;
        std::raise(SIGHUP);
        std::raise(SIGTERM);
        seenDuringReload = pipe.terminationPending();
    });
    QCOMPARE(std::raise(SIGHUP), 0);
    QTRY_COMPARE(told.size(), 2);
    QTest::qWait(50);
    QVERIFY(seenDuringReload);
    QCOMPARE(told, (QList<int>{SIGHUP, SIGTERM}));
}

QTEST_GUILESS_MAIN(SignalPipeTest)
#include "test_signal_pipe.moc"
