#include "aprs/frames.h"

#include <QTest>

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
};

void FramesTest::beaconFrame_data()
{
    QTest::addColumn<StationEntry>("station");
    QTest::addColumn<QByteArray>("frame");

    QTest::addRow("worked example")
        << StationEntry{"N0CALL-1", "WIDE2-1", "5215.01N/02055.60E", "-Home station", "05"}
        << QByteArray("N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station");
    QTest::addRow("empty path") << StationEntry{"N0CALL-1", "", "5215.01N/02055.60E", "-", "05"}
                                << QByteArray("N0CALL-1>APZTAV,:!5215.01N/02055.60E-");
    QTest::addRow("first path item")
        << StationEntry{"N0CALL", "Path", "P", "-", "05"} << QByteArray("N0CALL>APZTAV,Path:!P-");
    QTest::addRow("initial texts")
        << StationEntry{}
        << QByteArray("ZNAK STACJI Z SSID>APZTAV,Ścieżka:!PozycjaSymbol+Komentarz");
    QTest::addRow("nothing trimmed or changed")
        << StationEntry{" n0call ", " WIDE1-1 ", " 5215.01N\\02055.60E", "k ", "05"}
        << QByteArray(" n0call >APZTAV, WIDE1-1 :! 5215.01N\\02055.60Ek ");
}

void FramesTest::beaconFrame()
{
    QFETCH(StationEntry, station);
    QFETCH(QByteArray, frame);
    QCOMPARE(composeBeaconFrame(station).tnc2(), frame);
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
    QTest::addRow("empty name and path") << "N0CALL" << ObjectEntry{"", "", "r", "P", "00"}
                                         << QByteArray("N0CALL>APZTAV,:;         *111111zPr");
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
    QTest::addRow("non-ASCII over 9 bytes") << "ŁĄŚĆŻ" << QByteArray("ŁĄŚĆŻ");
}

void FramesTest::padObjectName()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, padded);
    QCOMPARE(::padObjectName(name), padded);
}

void FramesTest::objectIsActive_data()
{
    QTest::addColumn<QString>("timing");
    QTest::addColumn<bool>("active");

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

QTEST_GUILESS_MAIN(FramesTest)
#include "test_frames.moc"
