#include "aprs/frames.h"

#include <QTest>
#include <QTimeZone>

// Lets QTest::addColumn and QFETCH carry the two entry types, which works through QVariant.
Q_DECLARE_METATYPE(StationEntry)
Q_DECLARE_METATYPE(ObjectEntry)

class FramesTest : public QObject {
    Q_OBJECT

private slots:
    void beaconFrame_data();
    void beaconFrame();
    void objectFrame_data();
    void objectFrame();
    void padObjectName_data();
    void padObjectName();
    void objectIsActive_data();
    void objectIsActive();
    void objectTimeStamp_data();
    void objectTimeStamp();
    void withObjectTime_data();
    void withObjectTime();
    void killedObjectFrame_data();
    void killedObjectFrame();
};

void FramesTest::beaconFrame_data()
{
    QTest::addColumn<StationEntry>("station");
    QTest::addColumn<QByteArray>("frame");

    QTest::addRow("worked example")
        << StationEntry{"N0CALL-1", "WIDE2-1", "5215.01N/02055.60E", "-Home station", "05"}
        << QByteArray("N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station");
    // The comma before the path stays even when the path is empty, giving "APZTAV,:".
    QTest::addRow("empty path") << StationEntry{"N0CALL-1", "", "5215.01N/02055.60E", "-", "05"}
                                << QByteArray("N0CALL-1>APZTAV,:!5215.01N/02055.60E-");
    QTest::addRow("first path item")
        << StationEntry{"N0CALL", "Path", "P", "-", "05"} << QByteArray("N0CALL>APZTAV,Path:!P-");
    // A default-constructed entry is composed like any other, so the initial field texts reach the
    // frame unfiltered and non-ASCII letters go out as UTF-8.
    QTest::addRow("initial texts")
        << StationEntry{}
        << QByteArray("ZNAK STACJI Z SSID>APZTAV,Ścieżka:!PozycjaSymbol+Komentarz");
    // The blanks and the lower case must survive: composing joins the fields and does not clean
    // them. The last field, 05, is the timing and has no place in the frame.
    QTest::addRow("nothing trimmed or changed")
        << StationEntry{" n0call ", " WIDE1-1 ", " 5215.01N\\02055.60E", "k ", "05"}
        << QByteArray(" n0call >APZTAV, WIDE1-1 :! 5215.01N\\02055.60Ek ");
}

void FramesTest::beaconFrame()
{
    QFETCH(StationEntry, station);
    QFETCH(QByteArray, frame);
    QCOMPARE(composeBeaconFrame(station).tnc2(), frame);
    // And read back as it was written.
    QCOMPARE(Frame::fromTnc2(frame), std::optional(composeBeaconFrame(station)));
}

void FramesTest::objectFrame_data()
{
    QTest::addColumn<QString>("callSign");
    QTest::addColumn<ObjectEntry>("object");
    QTest::addColumn<QByteArray>("frame");

    QTest::addRow("worked example")
        << "N0CALL-1"
        << ObjectEntry{"TESTREP", "WIDE1-1", "r145.600MHz test", "5217.14N\\02056.32E", "10"}
        << QByteArray(
               "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  *111111z5217.14N\\02056.32Er145.600MHz test");
    // Nine blanks stand in for the empty name, so the * keeps its place. The timing 00 makes the
    // object inactive for objectIsActive, yet its frame is still composed in full.
    QTest::addRow("empty name and path") << "N0CALL" << ObjectEntry{"", "", "r", "P", "00"}
                                         << QByteArray("N0CALL>APZTAV,:;         *111111zPr");
    // Twelve bytes are not cut to nine; the * follows directly and everything behind it moves by
    // three bytes.
    QTest::addRow("long name kept whole")
        << "N0CALL" << ObjectEntry{"ABCDEFGHIJKL", "WIDE2-2", "r", "P", "05"}
        << QByteArray("N0CALL>APZTAV,WIDE2-2:;ABCDEFGHIJKL*111111zPr");
}

void FramesTest::objectFrame()
{
    QFETCH(QString, callSign);
    QFETCH(ObjectEntry, object);
    QFETCH(QByteArray, frame);
    QCOMPARE(composeObjectFrame(callSign, object).tnc2(), frame);
    QCOMPARE(Frame::fromTnc2(frame), std::optional(composeObjectFrame(callSign, object)));
}

void FramesTest::padObjectName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("padded");

    QTest::addRow("empty") << "" << QByteArray(9, ' ');
    QTest::addRow("short") << "AB" << QByteArray("AB       ");
    QTest::addRow("exactly 9 bytes") << "ABCDEFGHI" << QByteArray("ABCDEFGHI");
    QTest::addRow("longer") << "ABCDEFGHIJ" << QByteArray("ABCDEFGHIJ");
    // "Łódź" is 4 characters but 7 bytes, so only 2 spaces are added.
    QTest::addRow("non-ASCII counts bytes") << "Łódź" << QByteArray("Łódź  ");
    // Five letters of two bytes each make 10 bytes, so no blank is added. Counting characters
    // would wrongly add four.
    QTest::addRow("non-ASCII over 9 bytes") << "ŁĄŚĆŻ" << QByteArray("ŁĄŚĆŻ");
}

void FramesTest::padObjectName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, padded);
    // The leading :: is needed because the test slot has the same name and would hide the free
    // function.
    QCOMPARE(::padObjectName(name), padded);
}

void FramesTest::objectIsActive_data()
{
    QTest::addColumn<QString>("timing");
    QTest::addColumn<bool>("active");

    // Only the exact text 00 switches an object off. The comparison is of text, not of numbers, so
    // 0, 000 and 00 with a blank beside it all leave it active.
    QTest::addRow("00") << "00" << false;
    QTest::addRow("0") << "0" << true;
    QTest::addRow("000") << "000" << true;
    QTest::addRow(" 00") << " 00" << true;
    QTest::addRow("00 ") << "00 " << true;
    QTest::addRow("empty") << "" << true;
    QTest::addRow("05") << "05" << true;
    QTest::addRow("typed 17") << "17" << true;
}

void FramesTest::objectIsActive()
{
    QFETCH(QString, timing);
    QFETCH(bool, active);
    ObjectEntry object;
    object.Timing = timing;
    QCOMPARE(::objectIsActive(object), active);
}

void FramesTest::objectTimeStamp_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::addColumn<QByteArray>("stamp");
    // The 59 seconds are dropped, not rounded: 09:05:59 gives 0905.
    QTest::addRow("day, hour and minute")
        << QDateTime(QDate(2024, 3, 7), QTime(9, 5, 59), Qt::UTC) << QByteArray("070905z");
    QTest::addRow("last minute of a month")
        << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 0), Qt::UTC) << QByteArray("312359z");
    // Two hours east of UTC: the stamp is the UTC day and hour.
    QTest::addRow("local time taken to UTC")
        << QDateTime(QDate(2024, 6, 1), QTime(1, 30), QTimeZone(7200)) << QByteArray("312330z");
}

void FramesTest::objectTimeStamp()
{
    QFETCH(QDateTime, time);
    QFETCH(QByteArray, stamp);
    // In the local time row, 01:30 on 1 June at two hours east is 23:30 on 31 May in UTC, hence
    // 312330z: the day can fall back into the previous month.
    QCOMPARE(::objectTimeStamp(time), stamp);
}

void FramesTest::withObjectTime_data()
{
    QTest::addColumn<QString>("callSign");
    QTest::addColumn<ObjectEntry>("object");
    QTest::addColumn<QByteArray>("stamped");

    QTest::addRow("worked example")
        << "N0CALL-1"
        << ObjectEntry{"TESTREP", "WIDE1-1", "r145.600MHz test", "5217.14N\\02056.32E", "10"}
        << QByteArray(
               "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  *070905z5217.14N\\02056.32Er145.600MHz test");
    // Only the stamp behind the name changes, not the same text in the name or comment.
    QTest::addRow("stamp text in the name and comment")
        << "N0CALL" << ObjectEntry{"*111111z", "WIDE1-1", "r*111111z", "P", "10"}
        << QByteArray("N0CALL>APZTAV,WIDE1-1:;*111111z *070905zPr*111111z");
    QTest::addRow("long name kept whole")
        << "N0CALL" << ObjectEntry{"ABCDEFGHIJKL", "WIDE2-2", "r", "P", "05"}
        << QByteArray("N0CALL>APZTAV,WIDE2-2:;ABCDEFGHIJKL*070905zPr");
    // With a 12-byte name the stamp is not at the usual offset, and the comment repeats its text.
    // Neither a fixed position nor a search for the last match would find the right place.
    QTest::addRow("long name, stamp text in the comment")
        << "N0CALL" << ObjectEntry{"ABCDEFGHIJKL", "WIDE2-2", "r*111111z", "P", "05"}
        << QByteArray("N0CALL>APZTAV,WIDE2-2:;ABCDEFGHIJKL*070905zPr*111111z");
}

void FramesTest::withObjectTime()
{
    QFETCH(QString, callSign);
    QFETCH(ObjectEntry, object);
    QFETCH(QByteArray, stamped);
    const Frame frame = composeObjectFrame(callSign, object);
    QCOMPARE(::withObjectTime(frame, "070905z").tnc2(), stamped);
    // A beacon, or a report stamped already, stays as it is.
    const Frame beacon =
        composeBeaconFrame({"N0CALL", "WIDE1-1", "5215.01N/02055.60E", "-*111111z", "05"});
    // The beacon's comment holds *111111z, so a plain search and replace over the whole frame
    // would change it.
    QCOMPARE(::withObjectTime(beacon, "070905z"), beacon);
    const Frame once = ::withObjectTime(frame, "070905z");
    // The second stamp differs from the first, so a repeated stamping would show up here.
    QCOMPARE(::withObjectTime(once, "080000z"), once);
}

void FramesTest::killedObjectFrame_data()
{
    QTest::addColumn<ObjectEntry>("object");
    QTest::addColumn<bool>("utc"); // the current time put in, as when handed to the channel
    QTest::addColumn<QByteArray>("frame");

    const ObjectEntry example{"TESTREP", "WIDE1-1", "r145.600MHz test", "5217.14N\\02056.32E",
                              "10"};
    QTest::addRow("name filled up, fixed stamp")
        << example << false
        << QByteArray(
               "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  _111111z5217.14N\\02056.32Er145.600MHz test");
    // Stamping has to recognise the _ mark as well as the * of a live report.
    QTest::addRow("name filled up, current time")
        << example << true
        << QByteArray(
               "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  _070905z5217.14N\\02056.32Er145.600MHz test");
    QTest::addRow("nine bytes, no blank")
        << ObjectEntry{"ABCDEFGHI", "WIDE2-2", "r", "P", "05"} << false
        << QByteArray("N0CALL-1>APZTAV,WIDE2-2:;ABCDEFGHI_111111zPr");
    QTest::addRow("non-ASCII counts bytes") << ObjectEntry{"Łódź", "", "r", "P", "05"} << true
                                            << QByteArray("N0CALL-1>APZTAV,:;Łódź  _070905zPr");
    // The comment holds _111111z, the killed form of the mark and stamp, and must keep it while
    // the real stamp behind the long name changes.
    QTest::addRow("long name kept whole, current time")
        << ObjectEntry{"ABCDEFGHIJKL", "WIDE2-2", "r_111111z", "P", "05"} << true
        << QByteArray("N0CALL-1>APZTAV,WIDE2-2:;ABCDEFGHIJKL_070905zPr_111111z");
}

void FramesTest::killedObjectFrame()
{
    QFETCH(ObjectEntry, object);
    QFETCH(bool, utc);
    QFETCH(QByteArray, frame);
    Frame killed = composeKilledObjectFrame("N0CALL-1", object);
    if (utc)
        killed = ::withObjectTime(killed, "070905z");
    QCOMPARE(killed.tnc2(), frame);
    // The live report of the same entries differs in the one mark alone.
    QByteArray live = composeObjectFrame("N0CALL-1", object).tnc2();
    // Holds for stamped rows too, since both stamps are seven bytes long.
    QCOMPARE(live.size(), frame.size());
    // The mark stands one byte behind the semicolon plus the padded name. For TESTREP the
    // semicolon is at index 24 and the name takes 9 bytes, so the mark is at 34. Stamped rows are
    // left out because the live frame here still has the fixed stamp.
    if (!utc)
        QCOMPARE(live.replace(1 + live.indexOf(";") + ::padObjectName(object.O).size(), 1, "_"),
                 frame);
}

QTEST_GUILESS_MAIN(FramesTest)
#include "test_frames.moc"
