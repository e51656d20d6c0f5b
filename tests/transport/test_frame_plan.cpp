/*
 * Checks how planFrames turns a list of frames into what one send puts on a channel of a given
 * kind. Two data-driven tests run over the same five kinds: the first plans a frame that goes out
 * and compares its bytes and its printed line, the second mixes refused frames with a good one and
 * checks that positions, reasons and counts still match the input. The expected KISS bytes come
 * from encodeAx25 and kiss::encode, so those rows check the plan against the encoders, not against
 * fixed bytes.
 */
#include "transport/ax25.h"
#include "transport/frame_plan.h"
#include "transport/kiss.h"

#include <QTest>

Q_DECLARE_METATYPE(Channel::Kind)

namespace {

// The information field holds a CR and an LF on purpose; the plan has to replace them before the
// text reaches a channel.
const Frame kBeacon{"N0CALL-1", "APZTAV", "WIDE2-1", "!5215.01N/02055.60E-Home\r\nstation"};
const Frame kInitial{"N0CALL-1", "APZTAV", "WIDE1-1",
                     ";Obiekt 2 *111111z5217.14N\\02056.32Er145.600MHz"};
// The second path entry has eleven characters where an AX.25 address holds six, so the frame can
// be written as text but not encoded for KISS.
const Frame kLongPath{"N0CALL-1", "APZTAV", "WIDE1-1,TOOLONGCALL",
                      ";OBJ3     *111111z5217.14N\\02056.32Er145.600MHz"};
// CR and LF each become one blank, hence the two blanks before "station".
const QByteArray kBeaconText = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home  station";

} // namespace

// The one decision of what a send puts on each kind of channel.
class FramePlanTest : public QObject {
    Q_OBJECT

private slots:
    void everyKindGetsItsBytes_data();
    void everyKindGetsItsBytes();
    void refusedFramesKeepTheirSlots_data();
    void refusedFramesKeepTheirSlots();
};

void FramePlanTest::everyKindGetsItsBytes_data()
{
    QTest::addColumn<Channel::Kind>("kind");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("line");
    // Encoded from the text with its blanks already in place, so the KISS rows fail if the raw
    // line break gets into the AX.25 frame.
    const QByteArray kissFrame = kiss::encode(
        encodeAx25(Frame{"N0CALL-1", "APZTAV", "WIDE2-1", "!5215.01N/02055.60E-Home  station"})
            .bytes);
    QTest::newRow("APRS-IS") << Channel::Kind::AprsIs << kBeaconText + "\r" << kBeaconText + "\r";
    // The HTTP row expects no line end, in the bytes or in the line, although the rules set one
    // for APRS-IS.
    QTest::newRow("HTTP") << Channel::Kind::AprsIsHttp << kBeaconText << kBeaconText;
    QTest::newRow("KISS-TCP") << Channel::Kind::KissTcp << kissFrame << kBeaconText;
    QTest::newRow("KISS") << Channel::Kind::KissSerial << kissFrame << kBeaconText;
    QTest::newRow("COM") << Channel::Kind::Serial << kBeaconText + "\n" << kBeaconText + "\n";
}

void FramePlanTest::everyKindGetsItsBytes()
{
    QFETCH(Channel::Kind, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, line);
    SendRules rules;
    // The two line ends differ so that a plan using the wrong one for a kind shows up in the
    // bytes.
    rules.aprsIsLineEnd = "\r";
    rules.serialLineEnd = "\n";
    const FramePlan plan = planFrames({kBeacon}, kind, rules);
    QCOMPARE(plan.frames.size(), 1);
    const PlannedFrame &planned = plan.frames[0];
    QVERIFY(planned.goesOut());
    // The line break inside the comment goes out as blanks, on every channel.
    QCOMPARE(planned.text, kBeaconText);
    QCOMPARE(planned.bytes, bytes);
    QCOMPARE(planned.line, line);
    QCOMPARE(plan.bytes(), QList<QByteArray>{bytes});
    QCOMPARE(plan.refusals(), QStringList());
    // The AX.25 form is filled for the two KISS kinds and stays empty for the text channels.
    QCOMPARE(planned.ax25.isEmpty(),
             kind != Channel::Kind::KissTcp && kind != Channel::Kind::KissSerial);
}

void FramePlanTest::refusedFramesKeepTheirSlots_data()
{
    QTest::addColumn<Channel::Kind>("kind");
    QTest::addColumn<bool>("kiss");
    QTest::newRow("APRS-IS") << Channel::Kind::AprsIs << false;
    QTest::newRow("HTTP") << Channel::Kind::AprsIsHttp << false;
    QTest::newRow("KISS-TCP") << Channel::Kind::KissTcp << true;
    QTest::newRow("KISS") << Channel::Kind::KissSerial << true;
    QTest::newRow("COM") << Channel::Kind::Serial << false;
}

void FramePlanTest::refusedFramesKeepTheirSlots()
{
    QFETCH(Channel::Kind, kind);
    QFETCH(bool, kiss);
    // The good frame comes last, so a plan that stopped at the first refusal would fail here.
    const FramePlan plan = planFrames({kLongPath, kInitial, kBeacon}, kind, SendRules::objects());
    QCOMPARE(plan.frames.size(), 3);
    // An initial text is refused everywhere; a path AX.25 cannot carry only over KISS.
    QCOMPARE(plan.wentOut(), (QList<bool>{!kiss, false, true}));
    // Over KISS the beacon alone is left; elsewhere the long path goes out too, which makes two.
    QCOMPARE(plan.goingOut(), kiss ? 1 : 2);
    const PlannedFrame &initial = plan.frames[1];
    QCOMPARE(initial.refusal, PlannedFrame::Refusal::InitialText);
    QCOMPARE(initial.reason(), "tekst początkowy w polu: nazwa obiektu");
    QCOMPARE(initial.refusalLine(), "Nie wysłano ramki „" + QString::fromUtf8(kInitial.tnc2()) +
                                        "”: pole z tekstem początkowym (nazwa obiektu).");
    QVERIFY(initial.bytes.isEmpty());
    // A refused frame's slot holds its text without a line end.
    QCOMPARE(initial.line, kInitial.tnc2());
    // Over KISS the frame refused for its text still shows the size it would have.
    QCOMPARE(initial.ax25.isEmpty(), !kiss);
    const PlannedFrame &longPath = plan.frames[0];
    if (kiss) {
        QCOMPARE(longPath.refusal, PlannedFrame::Refusal::NotAx25);
        QVERIFY(longPath.reason().contains("TOOLONGCALL"));
        // Refusals keep the order of the frames: the long path is slot 0, the initial text slot 1.
        QCOMPARE(plan.refusals(), (QStringList{longPath.refusalLine(), initial.refusalLine()}));
        // Unlike frames, bytes() has no entry for a refused frame, so its indexes don't match the
        // slots.
        QCOMPARE(plan.bytes().size(), 1);
    } else {
        // A frame that goes out has the channel's line end in its line, in contrast to the refused
        // one above.
        QCOMPARE(longPath.line, kLongPath.tnc2() + SendRules::objects().lineEnd(kind));
        QCOMPARE(plan.refusals(), QStringList{initial.refusalLine()});
    }
    // Refused frames get a result line as well, so there are three whatever the kind.
    QCOMPARE(plan.resultLines().size(), 3);
}

QTEST_GUILESS_MAIN(FramePlanTest)
#include "test_frame_plan.moc"
