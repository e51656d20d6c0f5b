#include "aprs/path.h"
#include "beacon/fallback.h"

#include <QTest>

using Fate = FallbackTracker::Fate;

namespace {
const QDateTime kHandedOver = QDateTime(QDate(2026, 12, 31), QTime(13, 11, 41), Qt::UTC);

Frame beacon(const QByteArray &path = "WIDE2-1")
{
    return {"N0TAV-1", "APZTAV", path, "!5215.01N/02055.60E-Dom"};
}

Frame object(const QByteArray &name, const QByteArray &path = "WIDE2-1")
{
    return {"N0TAV-1", "APZTAV", path, ';' + name + "*311315z5215.01N/02055.60Er145.650"};
}
} // namespace

class FallbackTest : public QObject {
    Q_OBJECT

private slots:
    void keepsOnAir_data();
    void keepsOnAir();
    void internetCopyKeepsTheInformation();
    void fates_data();
    void fates();
    void submitsOnlyWhenDueAndOnce();
    void oneSubmissionPerSendWithTheUngatedFrames();
    void gatedAfterSubmittingChangesNothing();
    void nextDueIsTheEarliestWaitingSend();
    void secondsAreBounded_data();
    void secondsAreBounded();
};

void FallbackTest::keepsOnAir_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("kept");
    QTest::addRow("ordinary") << QByteArray("WIDE1-1,WIDE2-1") << false;
    QTest::addRow("empty") << QByteArray() << false;
    QTest::addRow("NOGATE") << QByteArray("WIDE2-1,NOGATE") << true;
    QTest::addRow("RFONLY alone") << QByteArray("RFONLY") << true;
    QTest::addRow("lower case, blanks") << QByteArray("WIDE2-1, rfonly ") << true;
    QTest::addRow("used up by a digipeater") << QByteArray("N0DIG-1*,NOGATE*") << true;
    QTest::addRow("only a part of an entry") << QByteArray("NOGATEX,XRFONLY") << false;
}

void FallbackTest::keepsOnAir()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, kept);
    QCOMPARE(pathKeepsOnAir(path), kept);
}

void FallbackTest::internetCopyKeepsTheInformation()
{
    const Frame sent = object("145.650  ", "WIDE1-1,WIDE2-1");
    const Frame copy = internetCopy(sent);
    QCOMPARE(copy.tnc2(),
             QByteArray("N0TAV-1>APZTAV,TCPIP*:;145.650  *311315z5215.01N/02055.60Er145.650"));
    QCOMPARE(copy.information, sent.information);
}

void FallbackTest::fates_data()
{
    QTest::addColumn<Frame>("frame");
    QTest::addColumn<bool>("wentOut");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<int>("fate");
    QTest::addRow("on the air, watched") << beacon() << true << true << int(Fate::Waiting);
    QTest::addRow("NOGATE") << beacon("WIDE2-1,NOGATE") << true << true << int(Fate::KeptOnAir);
    QTest::addRow("RFONLY, not watched")
        << beacon("RFONLY") << true << false << int(Fate::KeptOnAir);
    QTest::addRow("radio did not take it") << beacon() << false << true << int(Fate::NotSent);
    QTest::addRow("no APRS-IS watcher") << beacon() << true << false << int(Fate::NotWatched);
}

void FallbackTest::fates()
{
    QFETCH(Frame, frame);
    QFETCH(bool, wentOut);
    QFETCH(bool, listening);
    QFETCH(int, fate);
    FallbackTracker tracker;
    tracker.track(7, {{0, frame, wentOut}}, kHandedOver, listening, 30);
    QCOMPARE(int(*tracker.fate(7, 0)), fate);
    QCOMPARE(tracker.waiting(7), fate == int(Fate::Waiting));
    // Only a waiting frame is ever submitted, whatever the time.
    const QList<FallbackTracker::Submission> due = tracker.due(kHandedOver.addSecs(3600));
    QCOMPARE(due.size(), fate == int(Fate::Waiting) ? 1 : 0);
}

void FallbackTest::submitsOnlyWhenDueAndOnce()
{
    FallbackTracker tracker;
    tracker.track(1, {{0, beacon(), true}}, kHandedOver, true, 30);
    QVERIFY(tracker.due(kHandedOver.addSecs(29).addMSecs(999)).isEmpty());
    const QList<FallbackTracker::Submission> due = tracker.due(kHandedOver.addSecs(30));
    QCOMPARE(due.size(), 1);
    QCOMPARE(due[0].send, 1);
    QCOMPARE(due[0].seconds, 30);
    QCOMPARE(due[0].entries, QList<int>{0});
    QCOMPARE(due[0].frames, QList<Frame>{internetCopy(beacon())});
    QCOMPARE(*tracker.fate(1, 0), Fate::Submitted);
    QVERIFY(tracker.due(kHandedOver.addSecs(90)).isEmpty());
    QVERIFY(!tracker.nextDue());

    // Gated in time: nothing at all.
    tracker.track(2, {{0, beacon(), true}}, kHandedOver, true, 30);
    tracker.gated(2, 0);
    QCOMPARE(*tracker.fate(2, 0), Fate::Gated);
    QVERIFY(tracker.due(kHandedOver.addSecs(31)).isEmpty());
}

void FallbackTest::oneSubmissionPerSendWithTheUngatedFrames()
{
    FallbackTracker tracker;
    tracker.track(
        3, {{0, beacon(), true}, {1, object("TESTREP  "), true}, {2, object("DRUGI    "), true}},
        kHandedOver, true, 20);
    tracker.gated(3, 1);
    tracker.gated(3, 4); // no such entry in the send
    tracker.gated(9, 0); // no such send
    const QList<FallbackTracker::Submission> due = tracker.due(kHandedOver.addSecs(20));
    QCOMPARE(due.size(), 1);
    QCOMPARE(due[0].entries, (QList<int>{0, 2}));
    QCOMPARE(due[0].frames,
             (QList<Frame>{internetCopy(beacon()), internetCopy(object("DRUGI    "))}));
    QCOMPARE(*tracker.fate(3, 1), Fate::Gated);
}

void FallbackTest::gatedAfterSubmittingChangesNothing()
{
    FallbackTracker tracker;
    tracker.track(4, {{0, beacon(), true}}, kHandedOver, true, 10);
    QCOMPARE(tracker.due(kHandedOver.addSecs(10)).size(), 1);
    tracker.gated(4, 0);
    QCOMPARE(*tracker.fate(4, 0), Fate::Submitted);
    tracker.forget(4);
    QVERIFY(!tracker.fate(4, 0));
}

void FallbackTest::nextDueIsTheEarliestWaitingSend()
{
    FallbackTracker tracker;
    tracker.track(1, {{0, beacon(), true}}, kHandedOver.addSecs(5), true, 30);
    tracker.track(2, {{1, object("TESTREP  "), true}}, kHandedOver, true, 30);
    tracker.track(3, {{0, beacon("RFONLY"), true}}, kHandedOver.addSecs(-20), true, 30);
    QCOMPARE(*tracker.nextDue(), kHandedOver.addSecs(30));
    tracker.gated(2, 1);
    QCOMPARE(*tracker.nextDue(), kHandedOver.addSecs(35));
}

void FallbackTest::secondsAreBounded_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("seconds");
    QTest::addRow("nothing") << QString() << 30;
    QTest::addRow("not a number") << QStringLiteral("pół minuty") << 30;
    QTest::addRow("in bounds") << QStringLiteral(" 45 ") << 45;
    QTest::addRow("too short") << QStringLiteral("3") << 10;
    QTest::addRow("too long") << QStringLiteral("600") << 120;
}

void FallbackTest::secondsAreBounded()
{
    QFETCH(QString, text);
    QFETCH(int, seconds);
    QCOMPARE(FallbackTracker::secondsFrom(text), seconds);
    FallbackTracker tracker;
    tracker.track(1, {{0, beacon(), true}}, kHandedOver, true, FallbackTracker::secondsFrom(text));
    QCOMPARE(*tracker.nextDue(), kHandedOver.addSecs(seconds));
}

QTEST_GUILESS_MAIN(FallbackTest)
#include "test_fallback.moc"
