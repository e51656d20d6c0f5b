/*
 * Checks the APRS-IS passcode computed from a callsign and the comparison of a typed passcode with
 * it. The hash ignores the SSID and letter case, and gives -1 when no callsign is left. The
 * comparison takes the passcode as text, so the rows also cover input that is not a plain number.
 */
#include "aprs/passcode.h"

#include <QTest>

// The pairs below were worked out by hand from the published hash (seed 0x73e2, characters
// in pairs into the high and the low byte, 15 bits kept), independently of the code.
class PasscodeTest : public QObject {
    Q_OBJECT

private slots:
    void hash_data();
    void hash();
    void matches_data();
    void matches();
};

void PasscodeTest::hash_data()
{
    QTest::addColumn<QString>("callSign");
    QTest::addColumn<int>("passcode");
    QTest::addRow("the callsign of the examples") << "N0CALL" << 13023;
    QTest::addRow("SSID left out") << "N0CALL-1" << 13023;
    QTest::addRow("lower case") << "n0call-15" << 13023;
    QTest::addRow("Polish station") << "SP5ABC" << 22448;
    QTest::addRow("Polish station with SSID") << "SP5ABC-9" << 22448;
    QTest::addRow("another one") << "SQ7XYZ" << 20145;
    // A is 0x41 and goes into the high byte: 0x73e2 xor 0x4100 is 0x32e2, or 13026. In the next
    // row B, 0x42, goes into the low byte: 0x32a0, or 12960.
    QTest::addRow("odd length, one character") << "A" << 13026;
    QTest::addRow("even length, two characters") << "AB" << 12960;
    QTest::addRow("digit first") << "3Z0X" << 28896;
    QTest::addRow("empty") << "" << -1;
    // Cutting off the SSID leaves nothing, so this counts as an empty callsign.
    QTest::addRow("SSID alone") << "-9" << -1;
}

void PasscodeTest::hash()
{
    QFETCH(QString, callSign);
    QFETCH(int, passcode);
    QCOMPARE(aprsIsPasscode(callSign), passcode);
}

void PasscodeTest::matches_data()
{
    QTest::addColumn<QString>("callSign");
    QTest::addColumn<QString>("passcode");
    QTest::addColumn<bool>("matches");
    QTest::addRow("right") << "N0CALL-1"
                           << "13023" << true;
    QTest::addRow("right, SSID of two digits") << "SP5ABC-10"
                                               << "22448" << true;
    QTest::addRow("leading zero") << "N0CALL"
                                  << "013023" << true;
    QTest::addRow("one off") << "N0CALL-1"
                             << "13024" << false;
    QTest::addRow("another callsign's") << "SP5ABC"
                                        << "13023" << false;
    QTest::addRow("receive only") << "N0CALL"
                                  << "-1" << false;
    QTest::addRow("empty passcode") << "N0CALL"
                                    << "" << false;
    QTest::addRow("the field's initial text") << "N0CALL"
                                              << "?" << false;
    QTest::addRow("blank around it") << "N0CALL"
                                     << " 13023" << false;
    // 29666 is 0x73e2, the bare seed. An empty callsign must not match it, although hashing no
    // characters would leave just that value.
    QTest::addRow("empty callsign") << ""
                                    << "29666" << false;
    // The same number as in the accepted leading zero row, but 16 characters long: the length of
    // the text counts, not only its value.
    QTest::addRow("far too long") << "N0CALL"
                                  << "0000000000013023" << false;
}

void PasscodeTest::matches()
{
    QFETCH(QString, callSign);
    QFETCH(QString, passcode);
    QFETCH(bool, matches);
    QCOMPARE(passcodeMatches(callSign, passcode), matches);
}

QTEST_GUILESS_MAIN(PasscodeTest)
#include "test_passcode.moc"
