/*
 * Checks the conversion of a typed position into the APRS form: degrees and minutes to two
 * decimals, with the symbol table character between latitude and longitude. Accepted rows compare
 * the whole text, refused rows look for a piece of the Polish error message. A third table covers
 * the comma, which can be a decimal mark or a separator, and checks how the input was understood.
 * Many rows sit right at a limit or a rounding step, where a small change in the arithmetic would
 * show.
 */
#include "aprs/position.h"

#include <QTest>

class PositionTest : public QObject {
    Q_OBJECT

private slots:
    void converted_data();
    void converted();
    void refused_data();
    void refused();
    void decimalComma_data();
    void decimalComma();
};

void PositionTest::converted_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QChar>("table");
    QTest::addColumn<QString>("text");

    // Warsaw: 52.25025° is 52° 15.015', rounded half up to 15.02.
    QTest::addRow("decimal degrees") << "52.25025, 20.92667" << QChar('/') << "5215.02N/02055.60E";
    QTest::addRow("alternate table")
        << "52.25025, 20.92667" << QChar('\\') << "5215.02N\\02055.60E";
    // An overlay character takes the place of the table character, and a blank alone is enough to
    // separate the two numbers.
    QTest::addRow("overlay") << "52.25025 20.92667" << QChar('D') << "5215.02ND02055.60E";
    QTest::addRow("degrees and minutes")
        << "52 15.015, 20 55.6" << QChar('/') << "5215.02N/02055.60E";
    QTest::addRow("degree and minute marks")
        << "52°15.015'N 20°55.600'E" << QChar('/') << "5215.02N/02055.60E";
    QTest::addRow("letters first") << "N52 15.015 E20 55.6" << QChar('/') << "5215.02N/02055.60E";
    QTest::addRow("letters after decimals")
        << "52.25025n; 20.92667e" << QChar('/') << "5215.02N/02055.60E";
    // 0.9 seconds are 0.015 minutes, so this is again 15.015, and 36 seconds are 0.6 minutes,
    // giving 55.60.
    QTest::addRow("seconds") << "52°15'0.9\" 20°55'36\"" << QChar('/') << "5215.02N/02055.60E";
    // Polish longitudes run from 14° to 24°: three digits, the first a zero.
    QTest::addRow("western Poland") << "53.43, 14.55" << QChar('/') << "5325.80N/01433.00E";
    QTest::addRow("eastern Poland") << "50.0, 24.1" << QChar('/') << "5000.00N/02406.00E";
    // Latitude degrees are filled up to two digits and longitude degrees to three: 9.5 becomes
    // 0930.00 and 7.25 becomes 00715.00.
    QTest::addRow("under ten degrees") << "9.5, 7.25" << QChar('/') << "0930.00N/00715.00E";
    // The sign only picks the letter; the size is rounded without it. 0.8688° is 52.128 minutes,
    // so 52.13.
    QTest::addRow("southern and western by sign")
        << "-33.8688, -70.5" << QChar('/') << "3352.13S/07030.00W";
    QTest::addRow("southern and western by letter")
        << "33.8688S 70.5W" << QChar('/') << "3352.13S/07030.00W";
    QTest::addRow("zero is north and east") << "0, 0" << QChar('/') << "0000.00N/00000.00E";
    // 0.00001° is 0.0006 minutes and rounds to 0.00. The letter must follow the rounded value, or
    // this would come out as zero south and west.
    QTest::addRow("tiny negative rounds to zero")
        << "-0.00001, -0.00001" << QChar('/') << "0000.00N/00000.00E";
    // 59.995 minutes round up to 60: the degree goes up, the minutes to 00.00.
    QTest::addRow("minutes carry into the degrees")
        << "52 59.995, 20 59.995" << QChar('/') << "5300.00N/02100.00E";
    // 0.9999999° is 59.999994 minutes, which rounds to 60.00 and so has to become the next full
    // degree.
    QTest::addRow("decimal carries into the degrees")
        << "14.9999999, 23.99999" << QChar('/') << "1500.00N/02400.00E";
    QTest::addRow("just below the carry")
        << "52 59.994, 20 59.9949" << QChar('/') << "5259.99N/02059.99E";
    // 0.005 minutes go up to 0.01 while 0.004999 go down to 0.00. The half must be met exactly,
    // which binary fractions do not guarantee for such decimals.
    QTest::addRow("exact half rounds up")
        << "0 0.005, 0 0.004999" << QChar('/') << "0000.01N/00000.00E";
    // 0.000125° is 0.0075 minutes and rounds up to 0.01; 0.0000833° is 0.004998 minutes and rounds
    // down to 0.00.
    QTest::addRow("three quarters of a hundredth")
        << "0.000125, 0.0000833" << QChar('/') << "0000.01N/00000.00E";
    QTest::addRow("many decimals")
        << "52.250251234567891, 20.926671234567891" << QChar('/') << "5215.02N/02055.60E";
    // The limits themselves are allowed, and -180 keeps its W instead of turning into 180 east.
    QTest::addRow("the poles and the date line")
        << "90, -180" << QChar('/') << "9000.00N/18000.00W";
    QTest::addRow("rounds up to the pole")
        << "89.9999999, 179.9999999" << QChar('/') << "9000.00N/18000.00E";
}

void PositionTest::converted()
{
    QFETCH(QString, input);
    QFETCH(QChar, table);
    QFETCH(QString, text);
    const PositionConversion result = aprsPositionFrom(input, table);
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.text, text);
}

void PositionTest::refused_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QChar>("table");
    QTest::addColumn<QString>("reason");

    // 0.0001° past the pole is 0.006 minutes, enough to be refused.
    QTest::addRow("latitude past the pole") << "90.0001, 20" << QChar('/') << "najwyżej 90°";
    QTest::addRow("longitude past the date line") << "52, 180.5" << QChar('/') << "najwyżej 180°";
    QTest::addRow("southern past the pole") << "91S, 20E" << QChar('/') << "najwyżej 90°";
    // Typed minutes must stay below 60; the carry into the next degree is only for minutes that
    // reach 60 by rounding.
    QTest::addRow("sixty minutes") << "52 60, 20 55" << QChar('/') << "minuty";
    QTest::addRow("sixty seconds") << "52 15 60, 20 55 0" << QChar('/') << "sekundy";
    // A fraction may stand only in the last part: 52.5 followed by minutes would give the minutes
    // twice.
    QTest::addRow("fraction before minutes") << "52.5 15, 20 55" << QChar('/') << "ułamek";
    QTest::addRow("sign and letter") << "-52N, 20E" << QChar('/') << "nie oba";
    QTest::addRow("longitude first") << "20E, 52N" << QChar('/') << "Najpierw szerokość";
    QTest::addRow("one number") << "52.25" << QChar('/') << "Wpisz szerokość i długość";
    QTest::addRow("empty") << "" << QChar('/') << "Wpisz szerokość i długość";
    QTest::addRow("three separators") << "52, 20, 1" << QChar('/') << "przecinkiem";
    QTest::addRow("letters of a word") << "Warszawa" << QChar('/') << "znaku";
    QTest::addRow("two points") << "52.2.5, 20" << QChar('/') << "nie rozumiem";
    // Overlays are upper case only: D is accepted among the converted rows, d is not.
    QTest::addRow("lower-case overlay") << "52, 20" << QChar('d') << "Tablica symboli";
    QTest::addRow("symbol code as table") << "52, 20" << QChar('-') << "Tablica symboli";
}

void PositionTest::refused()
{
    QFETCH(QString, input);
    QFETCH(QChar, table);
    QFETCH(QString, reason);
    const PositionConversion result = aprsPositionFrom(input, table);
    QVERIFY2(!result.ok(), qPrintable(result.text));
    // A refusal must leave no text behind that a caller could take for a position.
    QVERIFY(result.text.isEmpty());
    QVERIFY2(result.error.contains(reason), qPrintable(result.error));
}

void PositionTest::decimalComma_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("text");       // empty: refused
    QTest::addColumn<QString>("understood"); // or the reason of the refusal
    // Kraków: 50.0755° is 50° 4.53', 19.9445° is 19° 56.67'.
    const QString krakow = "5004.53N/01956.67E";
    const QString read = "szerokość 50.0755, długość 19.9445";
    QTest::addRow("blank between") << "50,0755 19,9445" << krakow << read;
    QTest::addRow("semicolon between") << "50,0755; 19,9445" << krakow << read;
    QTest::addRow("comma and blank between") << "50,0755, 19,9445" << krakow << read;
    QTest::addRow("with letters") << "50,0755N 19,9445E" << krakow
                                  << "szerokość 50.0755 N, długość 19.9445 E";
    // The comma can also be the decimal mark of the minutes. The echoed reading shows it as a
    // point.
    QTest::addRow("minutes") << "50 4,53; 19 56,67" << krakow
                             << "szerokość 50 4.53, długość 19 56.67";
    QTest::addRow("signs") << "-33,8688; -70,5"
                           << "3352.13S/07030.00W"
                           << "szerokość -33.8688, długość -70.5";
    // Where only the separator makes a position, the comma is the separator.
    QTest::addRow("points and a comma") << "52.25025,20.92667"
                                        << "5215.02N/02055.60E"
                                        << "szerokość 52.25025, długość 20.92667";
    // With a decimal comma this would be the single number 50.19, which is no position, so the
    // comma has to separate 50 from 19.
    QTest::addRow("whole degrees") << "50,19"
                                   << "5000.00N/01900.00E"
                                   << "szerokość 50, długość 19";
    // This can be 52.5 and 20, or 52 and 5 degrees 20 minutes. Both are valid, so the input is
    // refused rather than guessed at.
    QTest::addRow("both readings make a position") << "52,5 20" << QString() << "Niejednoznaczny";
    // Decimal commas leave three numbers with nothing to show where the latitude ends, and
    // separating commas leave three parts.
    QTest::addRow("both readings fail") << "50,0755 19,9445 7" << QString() << "Wpisz szerokość";
}

void PositionTest::decimalComma()
{
    QFETCH(QString, input);
    QFETCH(QString, text);
    QFETCH(QString, understood);
    const PositionConversion result = aprsPositionFrom(input, u'/');
    QCOMPARE(result.text, text);
    if (text.isEmpty()) {
        QVERIFY2(result.error.contains(understood), qPrintable(result.error));
        // A refused input has no reading to report; the third column then holds a piece of the
        // error instead.
        QVERIFY(result.understood.isEmpty());
    } else {
        QVERIFY2(result.ok(), qPrintable(result.error));
        QCOMPARE(result.understood, understood);
    }
}

QTEST_GUILESS_MAIN(PositionTest)
#include "test_position.moc"
