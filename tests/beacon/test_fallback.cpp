/*
 * Checks the APRS-IS fallback on two levels, without a network. One group of tests drives a
 * FallbackTracker by hand: track() takes in a send, gated() ends the waiting of an entry, and
 * due() hands over what still waits. The desk tests add time: a FallbackDesk with a shortened
 * second emits submit() by itself, and the test plays the login by calling submitted() with a
 * made-up result. After submit() the desk stays busy until that answer. What the user would read
 * is caught from told().
 */
#include "aprs/path.h"
#include "beacon/fallback.h"
#include "beacon/fallback_desk.h"

#include <QSignalSpy>

#include <QTest>

using Fate = FallbackTracker::Fate;

// addColumn() and QFETCH find a column's type through the meta type system, so a type used as test
// data has to be known there.
Q_DECLARE_METATYPE(ChannelResult)
Q_DECLARE_METATYPE(ConnectionSettings)

namespace {
Frame beacon(const QByteArray &path = "WIDE2-1")
{
    return {"N0TAV-1", "APZTAV", path, "!5215.01N/02055.60E-Dom"};
}

// The name is put in as it is, without padding. An APRS object name fills nine characters, so a
// caller writes the blanks itself: "TESTREP  " is seven letters and two blanks.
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
    void submitsOnce();
    void oneSubmissionPerSendWithTheUngatedFrames();
    void gatedAfterSubmittingChangesNothing();
    void secondsAreBounded_data();
    void secondsAreBounded();

    void deskSubmitsWhenTheTimeIsUp();
    void deskSubmitsNothingGatedInTime();
    void deskTellsOnceWhenNothingIsKnown();
    void deskReportsEachSubmittedFrame_data();
    void deskReportsEachSubmittedFrame();
    void deskTriesARefusedLoginNoMore();
    void serverFieldsProblems_data();
    void serverFieldsProblems();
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
    // Both entries contain a keyword, one at its start and one at its end, so a plain substring
    // search would fail here.
    QTest::addRow("only a part of an entry") << QByteArray("NOGATEX,XRFONLY") << false;
}

void FallbackTest::keepsOnAir()
{
    QFETCH(QByteArray, path);
    QFETCH(bool, kept);
    QCOMPARE(pathKeepsOnAir(path), kept);
}

// The copy for APRS-IS swaps the radio path for TCPIP* and leaves the information byte for byte:
// the object's padding and its time stamp have to survive as they went on the air.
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
    // Two reasons apply at once, a path that forbids gating and a missing watcher. The path wins:
    // the fate is KeptOnAir and not NotWatched.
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
    tracker.track(7, {{0, frame, wentOut}}, listening, 30);
    QCOMPARE(int(*tracker.fate(7, 0)), fate);
    // Asked before due(), which turns waiting entries into submitted ones and would change the
    // answer.
    QCOMPARE(tracker.waiting(7), fate == int(Fate::Waiting));
    // Only a waiting frame is ever submitted.
    QCOMPARE(tracker.due(7).has_value(), fate == int(Fate::Waiting));
}

// due() takes rather than looks: the first call returns the submission and marks its entries
// Submitted, so the second finds nothing waiting and returns nothing. This keeps a frame from
// going out twice.
void FallbackTest::submitsOnce()
{
    FallbackTracker tracker;
    tracker.track(1, {{0, beacon(), true}}, true, 30);
    const std::optional<FallbackTracker::Submission> due = tracker.due(1);
    QVERIFY(due);
    QCOMPARE(due->send, 1);
    QCOMPARE(due->seconds, 30);
    QCOMPARE(due->entries, QList<int>{0});
    QCOMPARE(due->frames, QList<Frame>{internetCopy(beacon())});
    QCOMPARE(*tracker.fate(1, 0), Fate::Submitted);
    QVERIFY(!tracker.waiting(1));
    QVERIFY(!tracker.due(1));

    // Gated in time: nothing at all.
    tracker.track(2, {{0, beacon(), true}}, true, 30);
    tracker.gated(2, 0);
    QCOMPARE(*tracker.fate(2, 0), Fate::Gated);
    QVERIFY(!tracker.due(2));
    QVERIFY(!tracker.due(3)); // never tracked

    // What it is given is bounded as the setting is.
    tracker.track(4, {{0, beacon(), true}}, true, 3);
    tracker.track(5, {{0, beacon(), true}}, true, 500);
    // The limits are 10 and 120 seconds: 3 is raised to 10 and 500 is cut to 120.
    QCOMPARE(tracker.due(4)->seconds, 10);
    QCOMPARE(tracker.due(5)->seconds, 120);
}

void FallbackTest::oneSubmissionPerSendWithTheUngatedFrames()
{
    FallbackTracker tracker;
    tracker.track(
        3, {{0, beacon(), true}, {1, object("TESTREP  "), true}, {2, object("DRUGI    "), true}},
        true, 20);
    tracker.gated(3, 1);
    tracker.gated(3, 4); // no such entry in the send
    tracker.gated(9, 0); // no such send
    const std::optional<FallbackTracker::Submission> due = tracker.due(3);
    QVERIFY(due);
    QCOMPARE(due->seconds, 20);
    // The entries keep their numbers from the send instead of being counted anew, and stand in the
    // order of the frames: the second frame belongs to entry 2, not 1.
    QCOMPARE(due->entries, (QList<int>{0, 2}));
    QCOMPARE(due->frames,
             (QList<Frame>{internetCopy(beacon()), internetCopy(object("DRUGI    "))}));
    QCOMPARE(*tracker.fate(3, 1), Fate::Gated);
}

// An iGate's copy can turn up after the time is over. The frame has been handed over by then, so
// Submitted stays and is not rewritten to Gated.
void FallbackTest::gatedAfterSubmittingChangesNothing()
{
    FallbackTracker tracker;
    tracker.track(4, {{0, beacon(), true}}, true, 10);
    QVERIFY(tracker.due(4));
    tracker.gated(4, 0);
    QCOMPARE(*tracker.fate(4, 0), Fate::Submitted);
    tracker.forget(4);
    QVERIFY(!tracker.fate(4, 0));
}

// Text that is no number falls back to 30, while a number out of range moves to the nearer limit:
// "3" becomes 10 and not 30. Blanks around the digits do no harm.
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
}

namespace {
using namespace std::chrono_literals;

const AprsIsTarget kServer{"127.0.0.1", "14580", "N0TAV-1", "16275"};

// The verdict is worked out from the received text by the real loginVerdict(), so a test cannot
// build a result whose text and verdict disagree.
ChannelResult result(ChannelResult::Outcome outcome, const QByteArray &received,
                     const QString &error = {})
{
    ChannelResult sent;
    sent.outcome = outcome;
    sent.receivedText = received;
    sent.loginVerdict = loginVerdict(received);
    sent.error = error;
    return sent;
}
} // namespace

void FallbackTest::deskSubmitsWhenTheTimeIsUp()
{
    FallbackDesk desk(5ms);
    desk.setOn(true);
    desk.setSeconds(10); // 50 ms here
    QSignalSpy submits(&desk, &FallbackDesk::submit);
    QSignalSpy busy(&desk, &FallbackDesk::busyChanged);
    // The object asks for NOGATE, so of the two frames just the beacon may be in the submission.
    desk.handedOver(1, {{0, beacon(), true}, {1, object("TESTREP  ", "WIDE2-1,NOGATE"), true}},
                    true, kServer);
    QVERIFY(desk.busy());
    QCOMPARE(submits.size(), 0);
    QTRY_COMPARE(submits.size(), 1);
    const auto submission = submits[0][0].value<FallbackTracker::Submission>();
    QCOMPARE(submission.frames, QList<Frame>{internetCopy(beacon())});
    QCOMPARE(submits[0][1].value<AprsIsTarget>().host, kServer.host);
    QVERIFY(desk.busy()); // until the submission ends
    desk.submitted(
        submission, kServer,
        result(ChannelResult::Outcome::Sent, "# logresp N0TAV-1 verified, server T2\r\n"));
    QVERIFY(!desk.busy());
    // Once on at the handover and once off after the result; the end of the waiting time itself
    // does not change the state.
    QCOMPARE(busy.size(), 2);
}

void FallbackTest::deskSubmitsNothingGatedInTime()
{
    FallbackDesk desk(5ms);
    desk.setOn(true);
    desk.setSeconds(10);
    QSignalSpy submits(&desk, &FallbackDesk::submit);
    QSignalSpy told(&desk, &FallbackDesk::told);
    desk.handedOver(2, {{0, beacon(), true}, {1, object("TESTREP  "), true}}, true, kServer);
    desk.gated(2, 0);
    QVERIFY(desk.busy());
    desk.gated(2, 1);
    QVERIFY(!desk.busy());
    // Twice the waiting time of 10 × 5 = 50 ms, so a timer left running would have fired by now.
    QTest::qWait(100);
    QCOMPARE(submits.size(), 0);
    QCOMPARE(told.size(), 0);

    // A send given up is never submitted either.
    desk.handedOver(3, {{0, beacon(), true}}, true, kServer);
    desk.forget(3);
    QTest::qWait(100);
    QCOMPARE(submits.size(), 0);
}

// With no working watch nobody can say whether the frames were gated, so the desk does not submit.
// It says so once for the send, not once for each of the two frames.
void FallbackTest::deskTellsOnceWhenNothingIsKnown()
{
    FallbackDesk desk(5ms);
    desk.setOn(true);
    QSignalSpy submits(&desk, &FallbackDesk::submit);
    QSignalSpy told(&desk, &FallbackDesk::told);
    desk.handedOver(4, {{0, beacon(), true}, {1, object("TESTREP  "), true}}, false, kServer);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told[0][0].toString(),
             QStringLiteral("Rezerwa przez APRS-IS: obserwacja serwera 127.0.0.1:14580 nie "
                            "działała, więc nie wiadomo, czy iGate przekazał ramki – nic nie "
                            "wysłano."));
    QVERIFY(!desk.busy());
    // No seconds were set, so the desk would wait its default 30, here 30 × 5 = 150 ms; 200 ms
    // goes beyond that.
    QTest::qWait(200);
    QCOMPARE(submits.size(), 0);
}

void FallbackTest::deskReportsEachSubmittedFrame_data()
{
    QTest::addColumn<ChannelResult>("sent");
    QTest::addColumn<QStringList>("lines");
    const QString beaconHead = QStringLiteral("Bikon: żaden iGate nie przekazał go w ciągu 30 s");
    const QString objectHead =
        QStringLiteral("Obiekt TESTREP: żaden iGate nie przekazał go w ciągu 30 s");
    QTest::addRow("verified")
        << result(ChannelResult::Outcome::Sent, "# aprsc\r\n# logresp N0TAV-1 verified\r\n")
        << QStringList{beaconHead + QStringLiteral(" – wysłano przez APRS-IS (127.0.0.1:14580)"),
                       objectHead + QStringLiteral(" – wysłano przez APRS-IS (127.0.0.1:14580)")};
    // The outcome is Sent, yet the login was turned down, so the frames count as not sent. The
    // pause is told once, after the lines for the frames, and no other row has it.
    QTest::addRow("unverified")
        << result(ChannelResult::Outcome::Sent, "# logresp N0TAV-1 unverified, server T2\r\n")
        << QStringList{beaconHead + QStringLiteral(" – nie wysłano przez APRS-IS: serwer "
                                                   "127.0.0.1:14580 nie przyjął hasła dla N0TAV-1"),
                       objectHead + QStringLiteral(" – nie wysłano przez APRS-IS: serwer "
                                                   "127.0.0.1:14580 nie przyjął hasła dla N0TAV-1"),
                       QStringLiteral("Rezerwa przez APRS-IS wstrzymana do zmiany hasła lub "
                                      "serwera.")};
    // The channel's own error text is passed on after the common beginning. A failed connection
    // says nothing about the password, so no pause follows.
    QTest::addRow("no connection")
        << result(ChannelResult::Outcome::ConnectFailed, {},
                  QStringLiteral("APRS-IS 127.0.0.1:14580: Connection refused."))
        << QStringList{beaconHead + QStringLiteral(" – nie wysłano przez APRS-IS: APRS-IS "
                                                   "127.0.0.1:14580: Connection refused."),
                       objectHead + QStringLiteral(" – nie wysłano przez APRS-IS: APRS-IS "
                                                   "127.0.0.1:14580: Connection refused.")};
    // With no logresp line there is no verdict, and Sent alone is not enough to report success.
    QTest::addRow("sent, but no verdict")
        << result(ChannelResult::Outcome::Sent, "# aprsc\r\n")
        << QStringList{beaconHead + QStringLiteral(" – nie wysłano przez APRS-IS: serwer "
                                                   "127.0.0.1:14580 nie potwierdził logowania"),
                       objectHead + QStringLiteral(" – nie wysłano przez APRS-IS: serwer "
                                                   "127.0.0.1:14580 nie potwierdził logowania")};
}

void FallbackTest::deskReportsEachSubmittedFrame()
{
    QFETCH(ChannelResult, sent);
    QFETCH(QStringList, lines);
    FallbackDesk desk(1ms);
    desk.setOn(true);
    QSignalSpy submits(&desk, &FallbackDesk::submit);
    QSignalSpy told(&desk, &FallbackDesk::told);
    desk.handedOver(5, {{0, beacon(), true}, {1, object("TESTREP  "), true}}, true, kServer);
    QTRY_COMPARE(submits.size(), 1);
    desk.submitted(submits[0][0].value<FallbackTracker::Submission>(), kServer, sent);
    QStringList said;
    for (const QList<QVariant> &line : told)
        said.append(line[0].toString());
    QCOMPARE(said, lines);
}

// A refused login blocks the fallback for the same server fields. Without that, each interval
// would bring another refusal and the same lines for the user.
void FallbackTest::deskTriesARefusedLoginNoMore()
{
    FallbackDesk desk(1ms);
    desk.setOn(true);
    QSignalSpy submits(&desk, &FallbackDesk::submit);
    desk.handedOver(1, {{0, beacon(), true}}, true, kServer);
    QTRY_COMPARE(submits.size(), 1);
    desk.submitted(submits[0][0].value<FallbackTracker::Submission>(), kServer,
                   result(ChannelResult::Outcome::Sent, "# logresp N0TAV-1 unverified\r\n"));
    // The next interval's send with the same fields: nothing is tried, nothing said.
    QSignalSpy told(&desk, &FallbackDesk::told);
    // The spy is made after the first refusal, so it counts what this send says and nothing from
    // before.
    desk.handedOver(2, {{0, beacon(), true}}, true, kServer);
    QVERIFY(!desk.busy());
    QTest::qWait(100);
    QCOMPARE(submits.size(), 1);
    QCOMPARE(told.size(), 0);
    // A corrected passcode: the fallback works again.
    AprsIsTarget corrected = kServer;
    // One changed field makes it another target, and the block does not hold for that.
    corrected.passcode = QStringLiteral("16276");
    desk.handedOver(3, {{0, beacon(), true}}, true, corrected);
    QTRY_COMPARE(submits.size(), 2);
}

// The passcode has to allow sending: an empty one and the receive-only -1 give the same text. An
// empty problem means the fields are complete.
void FallbackTest::serverFieldsProblems_data()
{
    QTest::addColumn<ConnectionSettings>("fields");
    QTest::addColumn<QString>("problem");
    const auto fields = [](const char *host, const char *port, const char *passcode) {
        ConnectionSettings settings;
        settings.ipoption = QString::fromUtf8(host);
        settings.portoption = QString::fromUtf8(port);
        settings.passcode = QString::fromUtf8(passcode);
        return settings;
    };
    QTest::addRow("complete") << fields("rotate.aprs.net", "14580", "16275") << QString();
    QTest::addRow("no server") << fields(" ", "14580", "16275")
                               << QStringLiteral("Rezerwa przez APRS-IS nie zadziała: brak "
                                                 "adresu serwera.");
    QTest::addRow("bad port") << fields("rotate.aprs.net", "port", "16275")
                              << QStringLiteral("Rezerwa przez APRS-IS nie zadziała: brak "
                                                "poprawnego portu serwera.");
    QTest::addRow("no passcode") << fields("rotate.aprs.net", "14580", "")
                                 << QStringLiteral("Rezerwa przez APRS-IS nie zadziała: brak "
                                                   "hasła.");
    QTest::addRow("receive only") << fields("rotate.aprs.net", "14580", "-1")
                                  << QStringLiteral("Rezerwa przez APRS-IS nie zadziała: brak "
                                                    "hasła.");
}

void FallbackTest::serverFieldsProblems()
{
    QFETCH(ConnectionSettings, fields);
    QFETCH(QString, problem);
    QCOMPARE(FallbackDesk::problem(fields, QStringLiteral("N0TAV-1")), problem);
}

// The desk's timer needs an event loop but no window, so a main without a GUI will do.
QTEST_GUILESS_MAIN(FallbackTest)
#include "test_fallback.moc"
