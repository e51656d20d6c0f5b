/*
 * Feeds APRS frames, written as TNC2 text, to the functions that produce Polish warnings and
 * compares the lists that come back with expected ones. An expected entry is only a fragment, so
 * the wording around it may change, but the number and order of the warnings may not. Tables hold
 * a frame or path, a channel kind and the expected fragments; the test of the same name parses the
 * text with frameOf and calls checkFrame for format or checkNetworkPractice for path and interval
 * habits. A last test covers frameWarnings, which joins both.
 */
#include "beacon/frame_checks.h"
#include "tnc2_frame.h"

#include <QTest>

// Lets Channel::Kind serve as a column type: addColumn and QFETCH pass values through Qt's
// meta-type system.
Q_DECLARE_METATYPE(Channel::Kind)

namespace {

const QByteArray kBeacon = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station";
// The name field is nine characters wide, so "TESTREP" carries two blanks before the "*". Behind
// the position come symbol "r" and a comment with a frequency; together they matter to the
// repeater rules as well as to the format checks.
const QByteArray kObject =
    "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  *111111z5217.14N\\02056.32Er145.600MHz test";

// The beacon with its position, symbol and comment replaced.
QByteArray beaconWith(const QByteArray &information)
{
    // The "!" in front of the position is the data type and already belongs to the information
    // field, so it counts towards its length.
    return "N0CALL-1>APZTAV,WIDE2-1:!" + information;
}

QByteArray objectWith(const QByteArray &nameToEnd)
{
    // The argument must begin with the name padded to nine characters and bring its own "*" or "_"
    // mark; nothing is added here, which lets rows leave out or damage each part.
    return "N0CALL-1>APZTAV,WIDE1-1:;" + nameToEnd;
}

// The serial kind stands for radio in the tables. Rows that use Kiss show where a KISS link agrees
// with it or, as with an empty path, differs.
constexpr auto Radio = Channel::Kind::Serial;
constexpr auto Server = Channel::Kind::AprsIs;
constexpr auto Kiss = Channel::Kind::KissTcp;

// A repeater object from the station, with `path` and `comment` behind "r".
QByteArray repeaterObject(const QByteArray &path, const QByteArray &name = "145.650  ",
                          const QByteArray &comment = "T110 -060 R30k")
{
    // A name passed in must fill nine characters itself. With the defaults, "145.650  " is a
    // frequency used as the object name and "-060" is an offset of 600 kHz.
    return "N0CALL-1>APZTAV," + path + ":;" + name + "*111111z5224.50N/01655.20Er" + comment;
}

// Each warning in order holds the text of its entry; no more warnings than entries.
void compareWarnings(const QStringList &found, const QStringList &expected)
{
    // The sizes are compared first because the loop indexes `expected` by the positions of
    // `found`. A failing QVERIFY2 returns from this helper only, so a caller still runs the
    // statements after it.
    QVERIFY2(found.size() == expected.size(), qPrintable(found.join(" | ")));
    for (qsizetype i = 0; i < found.size(); ++i)
        QVERIFY2(found[i].contains(expected[i]), qPrintable(found[i]));
}

} // namespace

// QTest runs the private slots as tests; a slot ending in _data fills the table for the slot named
// without that ending, which then runs once per row. As the class is defined in a .cpp file, the
// .moc include at the end must stay, or its meta-object code is missing.
class FrameChecksTest : public QObject {
    Q_OBJECT

private slots:
    void checks_data();
    void checks();
    void anyKindButAprsIsIsRadio();
    void networkPractice_data();
    void networkPractice();
    void intervals_data();
    void intervals();
    void frameWarningsAreBoth();
};

// Table for checkFrame. Limits are mostly tested in pairs, the last value that passes here and the
// first that fails further down, so a changed limit needs both rows moved.
void FrameChecksTest::checks_data()
{
    // Column names and types must match the QFETCH lines in checks(), which look them up by name
    // at run time.
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<Channel::Kind>("kind");
    // Each warning in order holds the text of its entry; no more warnings than entries.
    QTest::addColumn<QStringList>("warnings");
    // An empty list demands that no warning at all comes back.
    const QStringList clean;

    // The program's own worked examples.
    QTest::addRow("beacon example, radio") << kBeacon << Radio << clean;
    QTest::addRow("beacon example, APRS-IS") << kBeacon << Server << clean;
    QTest::addRow("object example, radio") << kObject << Radio << clean;
    // checkFrame accepts this frequency object for APRS-IS; the objection to sending it there
    // comes from checkNetworkPractice.
    QTest::addRow("object example, APRS-IS") << kObject << Server << clean;
    QTest::addRow("object with the current time")
        << objectWith("TESTREP  *070905z5217.14N\\02056.32Er145.600MHz") << Radio << clean;
    // "_" in place of "*" marks the object as killed and is an equally valid tenth character.
    QTest::addRow("killed object")
        << objectWith("TESTREP  _111111z5217.14N\\02056.32Er") << Radio << clean;
    // Blanks in place of the last digits make a position deliberately vague; the width of the
    // field stays the same.
    QTest::addRow("position ambiguity") << beaconWith("5215.  N/02055.  E-") << Radio << clean;
    // All four minute digits may be blank, leaving whole degrees: 52 and 020. Blanking a fifth
    // digit, as in "5   .  N", is rejected below.
    QTest::addRow("four digits ambiguous") << beaconWith("52  .  N/020  .  E-") << Radio << clean;
    // Exactly 90 and 180 degrees are still in range; 9000.01N, a hundredth of a minute more, is
    // not.
    QTest::addRow("the pole and the date line")
        << beaconWith("9000.00S/18000.00W-") << Radio << clean;
    // The character between latitude and longitude is a digit here, which is accepted as an
    // overlay in place of "/" or "\".
    QTest::addRow("overlay table") << beaconWith("5215.01N802055.60E&") << Radio << clean;
    // This row ends in "!", the lowest code, and the next one in "~", the highest; together they
    // hold both ends of the range.
    QTest::addRow("lowest and highest symbol code")
        << beaconWith("5215.01N/02055.60E!") << Radio << clean;
    QTest::addRow("SSID 15 and two digipeaters")
        << QByteArray("N0CALL-15>APZTAV,WIDE1-1,WIDE2-2:!5215.01N/02055.60E~") << Radio << clean;
    QTest::addRow("eight digipeaters")
        << QByteArray("N0CALL>APZTAV,A,B,C,D,E,F,G,H:!5215.01N/02055.60E-") << Radio << clean;
    QTest::addRow("comment of 43")
        << beaconWith("5215.01N/02055.60E-" + QByteArray(43, 'x')) << Radio << clean;
    // The ">" counts too: 1 + 255 = 256 bytes.
    QTest::addRow("information field of 256")
        << QByteArray("N0CALL>APZTAV,WIDE1-1:>" + QByteArray(255, 'x')) << Radio << clean;
    // The whole line counts here: 22 bytes up to and including the colon, 1 for ">", 487 for the
    // text and 2 for CR LF make 512.
    QTest::addRow("APRS-IS line of 512 with CR LF")
        << QByteArray("N0CALL>APZTAV,WIDE1-1:>" + QByteArray(487, 'x')) << Server << clean;
    QTest::addRow("APRS-IS callsign of 9 with letters in the SSID")
        << QByteArray("SP5ABC-AB>APZTAV,WIDE1-1:!5215.01N/02055.60E-") << Server << clean;
    // CR and LF remain in the parsed frame, since checks() compares tnc2() with the input, yet
    // they bring no control-character warning. A tab does.
    QTest::addRow("line breaks go out as blanks")
        << beaconWith("5215.01N/02055.60E-Home\r\nstation") << Radio << clean;

    // What the window starts with.
    QTest::addRow("initial texts")
        << QByteArray("ZNAK STACJI Z SSID>APZTAV,Ścieżka:!PozycjaSymbol+Komentarz") << Radio
        << QStringList{"Znak stacji: wpisz", "Ścieżka: wybierz", "Pozycja: wpisz",
                       "Symbol+Komentarz: wpisz", "spoza ASCII: Ś ż"};
    // The placeholder gets its own message telling the user to choose a path, in place of the
    // complaint about a bad address.
    QTest::addRow("first path item") << QByteArray("N0CALL>APZTAV,Path:!5215.01N/02055.60E-")
                                     << Server << QStringList{"Ścieżka: wybierz"};
    // Read as plain data this would pass: "S" is a valid symbol code and "ymbol+Komentarz" a short
    // comment. The placeholder therefore has to be recognised as a whole.
    QTest::addRow("comment placeholder after a good position")
        << beaconWith("5215.01N/02055.60ESymbol+Komentarz") << Radio
        << QStringList{"Symbol+Komentarz: wpisz"};
    // "Obiekt 1 " fills exactly nine characters, so the object is well formed and each field is
    // judged on its own, in frame order.
    QTest::addRow("object with initial texts")
        << QByteArray("N0CALL>APZTAV,Path:;Obiekt 1 *111111zPozycjaSymbol+Komentarz") << Radio
        << QStringList{"Ścieżka: wybierz", "Nazwa obiektu: wpisz", "Pozycja: wpisz",
                       "Symbol+Komentarz: wpisz"};

    // Callsigns.
    QTest::addRow("SSID 16 on radio") << QByteArray("N0CALL-16>APZTAV,WIDE1-1:!5215.01N/02055.60E-")
                                      << Radio << QStringList{"Znak stacji „N0CALL-16”: w radiu"};
    // The 0-15 range for the SSID is a radio rule. For APRS-IS the length decides, and "N0CALL-16"
    // has just the nine characters allowed.
    QTest::addRow("SSID 16 on APRS-IS")
        << QByteArray("N0CALL-16>APZTAV,WIDE1-1:!5215.01N/02055.60E-") << Server << clean;
    QTest::addRow("seven characters on radio")
        << QByteArray("SP5ABCD>APZTAV,WIDE1-1:!5215.01N/02055.60E-") << Radio
        << QStringList{"w radiu 1-6 znaków"};
    QTest::addRow("SSID with a leading zero")
        << QByteArray("N0CALL-05>APZTAV,WIDE1-1:!5215.01N/02055.60E-") << Radio
        << QStringList{"Znak stacji"};
    QTest::addRow("dash without SSID") << QByteArray("N0CALL->APZTAV,WIDE1-1:!5215.01N/02055.60E-")
                                       << Radio << QStringList{"Znak stacji"};
    QTest::addRow("two SSIDs") << QByteArray("N0CALL-1-2>APZTAV,WIDE1-1:!5215.01N/02055.60E-")
                               << Radio << QStringList{"Znak stacji"};
    QTest::addRow("lower case on radio") << QByteArray("n0call>APZTAV,WIDE1-1:!5215.01N/02055.60E-")
                                         << Radio << QStringList{"Znak stacji „n0call”"};
    QTest::addRow("ten characters on APRS-IS")
        << QByteArray("SP5ABCD-10>APZTAV,WIDE1-1:!5215.01N/02055.60E-") << Server
        << QStringList{"w APRS-IS do 9 znaków"};
    QTest::addRow("blank in the callsign")
        << QByteArray("N0 CALL>APZTAV,WIDE1-1:!5215.01N/02055.60E-") << Server
        << QStringList{"Znak stacji „N0 CALL”"};

    // Paths.
    QTest::addRow("empty path") << QByteArray("N0CALL>APZTAV,:!5215.01N/02055.60E-") << Radio
                                << QStringList{"Ścieżka pusta"};
    // The doubled comma leaves an empty entry between two good ones, quoted as „”. A path that is
    // empty altogether has a message of its own.
    QTest::addRow("empty entry") << QByteArray("N0CALL>APZTAV,WIDE1-1,,NOGATE:!5215.01N/02055.60E-")
                                 << Radio << QStringList{"Ścieżka: „” to nie adres"};
    QTest::addRow("lower-case entry on radio")
        << QByteArray("N0CALL>APZTAV,wide2-1:!5215.01N/02055.60E-") << Radio
        << QStringList{"Ścieżka: „wide2-1”"};
    QTest::addRow("lower-case entry on APRS-IS")
        << QByteArray("N0CALL>APZTAV,wide2-1:!5215.01N/02055.60E-") << Server << clean;
    QTest::addRow("nine digipeaters")
        << QByteArray("N0CALL>APZTAV,A,B,C,D,E,F,G,H,I:!5215.01N/02055.60E-") << Radio
        << QStringList{"9 adresów, najwyżej 8"};
    // In TNC2 text a trailing "*" marks a digipeater that has already repeated the frame. The
    // warning quotes the entry with its star.
    QTest::addRow("used-up mark") << QByteArray("N0CALL>APZTAV,WIDE2-1*:!5215.01N/02055.60E-")
                                  << Radio << QStringList{"„WIDE2-1*”"};

    // Positions and symbols.
    QTest::addRow("sixty minutes of latitude")
        << beaconWith("5260.00N/02055.60E-") << Radio << QStringList{"minuty szerokości"};
    QTest::addRow("latitude 91") << beaconWith("9100.00N/02055.60E-") << Radio
                                 << QStringList{"szerokość większa niż 90°"};
    // The degrees alone are still 90, so the minutes have to take part in the comparison.
    QTest::addRow("just past the pole")
        << beaconWith("9000.01N/02055.60E-") << Radio << QStringList{"większa niż 90°"};
    QTest::addRow("sixty minutes of longitude")
        << beaconWith("5215.01N/02060.00E-") << Radio << QStringList{"minuty długości"};
    QTest::addRow("longitude 181")
        << beaconWith("5215.01N/18100.00E-") << Radio << QStringList{"długość większa niż 180°"};
    // Minutes and range are checked separately for each coordinate: 9960.00 has 60 minutes and
    // also exceeds 90 degrees. Latitude comes before longitude, minutes before range.
    QTest::addRow("both out of range") << beaconWith("9960.00N/18160.00W-") << Radio
                                       << QStringList{"minuty szerokości", "większa niż 90°",
                                                      "minuty długości", "większa niż 180°"};
    // A position that does not fit the pattern gives one warning about the expected notation, with
    // no further warnings on its parts.
    QTest::addRow("hemisphere letter")
        << beaconWith("5215.01X/02055.60E-") << Radio << QStringList{"oczekiwany zapis"};
    QTest::addRow("lower-case hemisphere")
        << beaconWith("5215.01n/02055.60e-") << Radio << QStringList{"oczekiwany zapis"};
    QTest::addRow("decimal comma")
        << beaconWith("5215,01N/02055,60E-") << Radio << QStringList{"oczekiwany zapis"};
    // With the zero gone, the longitude is eight characters instead of nine and everything behind
    // it moves by one place.
    QTest::addRow("longitude without its leading zero")
        << beaconWith("5215.01N/2055.60E-") << Radio << QStringList{"oczekiwany zapis"};
    QTest::addRow("five digits ambiguous")
        << beaconWith("5   .  N/02055.60E-") << Radio << QStringList{"oczekiwany zapis"};
    // Blanks may only run on from the right; here digits follow the blank.
    QTest::addRow("blank inside the digits")
        << beaconWith("52 5.01N/02055.60E-") << Radio << QStringList{"oczekiwany zapis"};
    QTest::addRow("table character")
        << beaconWith("5215.01N|02055.60E-") << Radio << QStringList{"znak tablicy „|”"};
    QTest::addRow("lower-case overlay")
        << beaconWith("5215.01Nd02055.60E-") << Radio << QStringList{"znak tablicy „d”"};
    QTest::addRow("no symbol code")
        << beaconWith("5215.01N/02055.60E") << Radio << QStringList{"brak znaku symbolu"};
    // A blank lies one code below "!", so it is out of range even though a comment follows.
    QTest::addRow("blank as symbol code")
        << beaconWith("5215.01N/02055.60E Home") << Radio << QStringList{"od „!” do „~”"};
    QTest::addRow("comment of 44") << beaconWith("5215.01N/02055.60E-" + QByteArray(44, 'x'))
                                   << Radio << QStringList{"Komentarz: 44 bajty, najwyżej 43"};
    // Objects have the same 43-byte comment limit as beacons, and it holds for APRS-IS as well.
    QTest::addRow("object comment of 44")
        << objectWith("TESTREP  *111111z5217.14N\\02056.32Er" + QByteArray(44, 'x')) << Server
        << QStringList{"Komentarz: 44 bajty"};

    // Objects.
    QTest::addRow("empty object name")
        << objectWith("         *111111z5217.14N\\02056.32Er") << Radio << QStringList{"pusta"};
    // The mark is found although it is not in the tenth place, so the user reads that the name is
    // too long and not that the object is malformed.
    QTest::addRow("object name of 12") << objectWith("ABCDEFGHIJKL*111111z5217.14N\\02056.32Er")
                                       << Radio << QStringList{"Nazwa obiektu: dłuższa niż 9"};
    // Length is counted in UTF-8 bytes: Ż, ó and ł take two each and the other six characters one,
    // 6 + 6 = 12. The second warning lists the letters outside ASCII.
    QTest::addRow("object name of 9 letters in 12 bytes")
        << objectWith("Żółwiowo1*111111z5217.14N\\02056.32Er") << Radio
        << QStringList{"Nazwa obiektu: dłuższa niż 9", "spoza ASCII: Ż ó ł"};
    QTest::addRow("object time stamp") << objectWith("TESTREP  *1111a1z5217.14N\\02056.32Er")
                                       << Radio << QStringList{"Czas obiektu: „1111a1z”"};
    QTest::addRow("object without its mark") << objectWith("TESTREP  5217.14N\\02056.32Er") << Radio
                                             << QStringList{"Obiekt: oczekiwany zapis"};

    // Bytes and length.
    QTest::addRow("Polish letters in the comment")
        << beaconWith("5215.01N/02055.60E-Zażółć") << Radio << QStringList{"spoza ASCII: ż ó ł ć"};
    QTest::addRow("tab") << beaconWith("5215.01N/02055.60E-a\tb") << Server
                         << QStringList{"Znaki sterujące"};
    QTest::addRow("information field of 257")
        << QByteArray("N0CALL>APZTAV,WIDE1-1:>" + QByteArray(256, 'x')) << Radio
        << QStringList{"pole informacyjne 257 bajtów, w radiu najwyżej 256"};
    // The 256-byte limit is for radio only. For APRS-IS the line is 22 + 257 + 2 = 281 bytes, far
    // below 512.
    QTest::addRow("information field of 257 on APRS-IS")
        << QByteArray("N0CALL>APZTAV,WIDE1-1:>" + QByteArray(256, 'x')) << Server << clean;
    // One byte more than the passing row: 22 + 1 + 488 + 2 = 513.
    QTest::addRow("APRS-IS line of 513 with CR LF")
        << QByteArray("N0CALL>APZTAV,WIDE1-1:>" + QByteArray(488, 'x')) << Server
        << QStringList{"513 bajtów z końcem linii, APRS-IS przyjmuje najwyżej 512"};

    // An empty path is no digipeater at all in an AX.25 frame.
    QTest::addRow("empty path over KISS")
        << QByteArray("N0CALL>APZTAV,:!5215.01N/02055.60E-") << Kiss << clean;
    QTest::addRow("empty path over a serial KISS TNC")
        << QByteArray("N0CALL>APZTAV,:!5215.01N/02055.60E-") << Channel::Kind::KissSerial << clean;

    // Frequency objects: their fields are checked behind the symbol code.
    QTest::addRow("repeater object in form") << repeaterObject("WIDE1-1") << Radio << clean;
    // The offset counts in steps of 10 kHz, so "-600" means -6 MHz, while the default "-060" means
    // -600 kHz.
    QTest::addRow("repeater object with the offset in kHz")
        << repeaterObject("WIDE1-1", "145.650  ", "T110 -600 R30k") << Radio
        << QStringList{"Przesunięcie „-600” to -6 MHz"};
    // A frequency with two letters behind it still makes a frequency object. "-760" passes; the
    // tone with a decimal point and the range ending in "km" each bring a warning.
    QTest::addRow("repeater object with its suffix")
        << repeaterObject("WIDE1-1", "438.650PO", "T88.5 -760 R30km") << Radio
        << QStringList{"Ton „T88.5”", "Zasięg „R30km”"};
    // The name holds no frequency, so the one in the comment has to switch on the field checks.
    // "T110" passes and only the offset is reported.
    QTest::addRow("frequency in the comment of a named object")
        << repeaterObject("WIDE1-1", "SR3PO    ", "145.650MHz T110 +600") << Server
        << QStringList{"Przesunięcie „+600”"};
}

void FrameChecksTest::checks()
{
    QFETCH(QByteArray, frame);
    QFETCH(Channel::Kind, kind);
    QFETCH(QStringList, warnings);
    const Frame parsed = frameOf(frame);
    // The parsed frame must give back the same text; otherwise the warnings would be about
    // something other than the row's input, broken or odd as that may be.
    QCOMPARE(parsed.tnc2(), frame);
    const QStringList found = checkFrame(parsed, kind);
    QVERIFY2(found.size() == warnings.size(), qPrintable(found.join(" | ")));
    for (qsizetype i = 0; i < found.size(); ++i)
        QVERIFY2(found[i].contains(warnings[i]), qPrintable(found[i]));
}

void FrameChecksTest::anyKindButAprsIsIsRadio()
{
    // A kind added later (a KISS modem, say) is held to the radio rules like the serial one.
    const auto later = static_cast<Channel::Kind>(int(Channel::Kind::Serial) + 1);
    const Frame frame = frameOf("N0CALL-16>APZTAV,WIDE1-1:!5215.01N/02055.60E-");
    // The SSID of 16 separates the rule sets: radio warns about it, APRS-IS does not.
    QCOMPARE(checkFrame(frame, later), checkFrame(frame, Channel::Kind::Serial));
    // Without this, two empty lists would satisfy the comparison above.
    QCOMPARE(checkFrame(frame, later).size(), 1);
}

// Table for checkNetworkPractice. These rows are about hops and repeater objects; format faults
// belong to checkFrame and stay unmentioned here, as the lower-case path shows.
void FrameChecksTest::networkPractice_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<Channel::Kind>("kind");
    QTest::addColumn<QStringList>("warnings");
    const QStringList clean;

    // What the Polish guidance recommends passes.
    for (const QByteArray path : {"WIDE1-1", "WIDE2-1", "WIDE2-2", "WIDE1-1,WIDE2-1", "SP3-3",
                                  "RFONLY", "NOGATE", "WIDE2-2,NOGATE", "SR3DGT", ""}) {
        // NOGATE adds no hop, so "WIDE2-2,NOGATE" stays at two. SP3-3 passes with three because a
        // regional path standing alone may have that many.
        QTest::addRow("beacon through %s", path.constData())
            << QByteArray("N0CALL>APZTAV," + path + ":!5215.01N/02055.60E-") << Radio << clean;
        QTest::addRow("object through %s", path.constData())
            << QByteArray("N0CALL>APZTAV," + path + ":;TESTREP  *111111z5215.01N/02055.60E-")
            << Kiss << clean;
    }

    // More than two hops.
    QTest::addRow("WIDE3-3") << QByteArray("N0CALL>APZTAV,WIDE3-3:!5215.01N/02055.60E-") << Radio
                             << QStringList{"Ścieżka: „WIDE3-3” – stacja domowa nie używa "
                                            "WIDE3-3"};
    QTest::addRow("WIDE7-7") << QByteArray("N0CALL>APZTAV,WIDE7-7:!5215.01N/02055.60E-") << Kiss
                             << QStringList{"„WIDE7-7”"};
    // The sum is only 1 + 1 = 2 hops, so the warning comes from the entry itself, whose first
    // number is above two.
    QTest::addRow("WIDE3-1 behind WIDE1-1")
        << QByteArray("N0CALL>APZTAV,WIDE1-1,WIDE3-1:!5215.01N/02055.60E-") << Radio
        << QStringList{"„WIDE3-1”"};
    // Here the second number is the one above two.
    QTest::addRow("WIDE2-3") << QByteArray("N0CALL>APZTAV,WIDE2-3:!5215.01N/02055.60E-") << Radio
                             << QStringList{"„WIDE2-3”"};
    QTest::addRow("lower case is read as upper")
        << QByteArray("N0CALL>APZTAV,wide3-3:!5215.01N/02055.60E-") << Radio
        << QStringList{"„WIDE3-3”"};
    // 2 + 2 = 4 hops, but this case has its own message, given instead of the general count.
    QTest::addRow("WIDE2-2 twice")
        << QByteArray("N0CALL>APZTAV,WIDE2-2,WIDE2-2:!5215.01N/02055.60E-") << Radio
        << QStringList{"WIDE2-2 dwa razy to cztery skoki"};
    QTest::addRow("WIDE1-1,WIDE2-2 is three hops")
        << QByteArray("N0CALL>APZTAV,WIDE1-1,WIDE2-2:!5215.01N/02055.60E-") << Radio
        << QStringList{"Ścieżka: skoków 3 – stacja domowa najwyżej dwa"};
    // Each named digipeater is one hop. The "-1" and "-2" are SSIDs; read as hop counts they would
    // give 1 + 1 + 2 = 4 instead of 3.
    QTest::addRow("three named digipeaters")
        << QByteArray("N0CALL>APZTAV,SR3DGT,SR3DGP-1,SP3YOR-2:!5215.01N/02055.60E-") << Radio
        << QStringList{"skoków 3"};
    QTest::addRow("SP4-4 is more than the regional three")
        << QByteArray("N0CALL>APZTAV,SP4-4:!5215.01N/02055.60E-") << Radio
        << QStringList{"skoków 4"};
    // 1 + 3 = 4: the allowance for three regional hops does not extend to a path with something in
    // front.
    QTest::addRow("SP3-3 behind WIDE1-1")
        << QByteArray("N0CALL>APZTAV,WIDE1-1,SP3-3:!5215.01N/02055.60E-") << Radio
        << QStringList{"skoków 4"};
    QTest::addRow("APRS-IS does not digipeat")
        << QByteArray("N0CALL>APZTAV,WIDE3-3:!5215.01N/02055.60E-") << Server << clean;

    // Repeater objects belong to the digipeater at the repeater.
    QTest::addRow("repeater object without a path") << repeaterObject("") << Kiss << clean;
    QTest::addRow("repeater object through WIDE1-1") << repeaterObject("WIDE1-1") << Radio << clean;
    // Two hops are fine for a beacon, but a repeater object may have one at most.
    QTest::addRow("repeater object through WIDE2-2")
        << repeaterObject("WIDE2-2") << Radio
        << QStringList{"Obiekt przemiennika: skoków 2 – najwyżej jeden"};
    QTest::addRow("repeater object through WIDE1-1,WIDE2-1")
        << repeaterObject("WIDE1-1,WIDE2-1") << Kiss << QStringList{"Obiekt przemiennika"};
    QTest::addRow("repeater object to APRS-IS")
        << repeaterObject("WIDE1-1") << Server
        << QStringList{"Obiekt przemiennika w APRS-IS: stacja domowa go tam nie wysyła"};
    // The HTTP kind counts as APRS-IS too, even with an empty path.
    QTest::addRow("repeater object over HTTP")
        << repeaterObject("") << Channel::Kind::AprsIsHttp << QStringList{"w APRS-IS"};
    QTest::addRow("frequency named in the comment")
        << repeaterObject("WIDE2-2", "SR3PO    ", "145.650MHz T110") << Radio
        << QStringList{"Obiekt przemiennika"};
    // The warning about the object comes before the one about the path entry.
    QTest::addRow("repeater object through WIDE3-3: both rules")
        << repeaterObject("WIDE3-3") << Radio
        << QStringList{"Obiekt przemiennika: skoków 3", "„WIDE3-3”"};
    QTest::addRow("the program's example object to APRS-IS: a frequency object")
        << kObject << Server << QStringList{"Obiekt przemiennika w APRS-IS"};
    // Unlike kObject, this one has the symbol "-" and no frequency in its comment, so it is no
    // repeater object.
    QTest::addRow("another object to APRS-IS")
        << objectWith("TESTREP  *111111z5217.14N\\02056.32E-Home") << Server << clean;
}

void FrameChecksTest::networkPractice()
{
    QFETCH(QByteArray, frame);
    QFETCH(Channel::Kind, kind);
    QFETCH(QStringList, warnings);
    const Frame parsed = frameOf(frame);
    QCOMPARE(parsed.tnc2(), frame);
    // With an interval that no rule minds: only the path counts.
    compareWarnings(checkNetworkPractice(parsed, kind, 60), warnings);
}

// Table for the shortest beacon intervals: 10 minutes through digipeaters, 20 for two hops and 30
// for SP3-3. The timing is text, as typed, and goes through intervalMinutes first.
void FrameChecksTest::intervals_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("timing");
    QTest::addColumn<Channel::Kind>("kind");
    QTest::addColumn<QStringList>("warnings");
    const QStringList clean;

    QTest::addRow("no path every 5") << QByteArray("") << "05" << Kiss << clean;
    // NOGATE is a path entry but no digipeater, so five minutes is accepted as with an empty path.
    QTest::addRow("NOGATE every 5") << QByteArray("NOGATE") << "05" << Radio << clean;
    QTest::addRow("WIDE1-1 every 5")
        << QByteArray("WIDE1-1") << "05" << Radio
        << QStringList{"Bikon co 5 min przez digipeatery: stacja domowa najczęściej co 10"};
    // Five minutes is below both the 10 and the 20 minute limit, yet only one warning may appear.
    QTest::addRow("WIDE2-2 every 5, told once")
        << QByteArray("WIDE2-2") << "05" << Radio << QStringList{"Bikon co 5 min"};
    QTest::addRow("WIDE1-1 every 10") << QByteArray("WIDE1-1") << "10" << Radio << clean;
    // The number behind the dash sets the hops: WIDE2-1 is one hop, so 10 minutes is enough.
    QTest::addRow("WIDE2-1 every 10") << QByteArray("WIDE2-1") << "10" << Radio << clean;
    QTest::addRow("WIDE2-2 every 10")
        << QByteArray("WIDE2-2") << "10" << Radio
        << QStringList{"Bikon co 10 min przez dwa skoki: najczęściej co 20"};
    // Hops are added over the entries, 1 + 1 = 2, which makes 15 minutes too short.
    QTest::addRow("WIDE1-1,WIDE2-1 every 15")
        << QByteArray("WIDE1-1,WIDE2-1") << "15" << Kiss << QStringList{"co 15 min przez dwa"};
    QTest::addRow("WIDE2-2 every 20") << QByteArray("WIDE2-2") << "20" << Radio << clean;
    QTest::addRow("SP3-3 every 20")
        << QByteArray("SP3-3") << "20" << Radio
        << QStringList{"Bikon co 20 min przez SP3-3: najczęściej co 30"};
    QTest::addRow("SP3-3 every 30") << QByteArray("SP3-3") << "30" << Radio << clean;
    QTest::addRow("SP2-2 every 20") << QByteArray("SP2-2") << "20" << Radio << clean;
    QTest::addRow("typed interval with a blank")
        << QByteArray("WIDE1-1") << " 5" << Radio << QStringList{"co 5 min"};
    // Two hops would bring a warning below 20 minutes, so this shows that text which is not a
    // number switches the interval rules off.
    QTest::addRow("interval not known") << QByteArray("WIDE2-2") << "xx" << Radio << clean;
    QTest::addRow("APRS-IS every 5") << QByteArray("WIDE2-2") << "05" << Server << clean;
}

// Runs each row twice, as a beacon with the row's warnings and as an object with none.
void FrameChecksTest::intervals()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, timing);
    QFETCH(Channel::Kind, kind);
    QFETCH(QStringList, warnings);
    const Frame beacon = frameOf("N0CALL>APZTAV," + path + ":!5215.01N/02055.60E-");
    compareWarnings(checkNetworkPractice(beacon, kind, intervalMinutes(timing)), warnings);
    // The interval rules are about the home station's beacon, not its objects.
    const Frame object =
        frameOf("N0CALL>APZTAV," + path + ":;TESTREP  *111111z5215.01N/02055.60E-");
    // The object has the symbol "-" and no frequency, so the repeater rules stay out of it and an
    // empty list is right for each path in the table.
    compareWarnings(checkNetworkPractice(object, kind, intervalMinutes(timing)), {});
}

void FrameChecksTest::frameWarningsAreBoth()
{
    // The format first, then the practice.
    const Frame frame = frameOf("N0CALL-16>APZTAV,WIDE3-3:!5215.01N/02055.60E-");
    // checkFrame supplies the SSID warning, then checkNetworkPractice the path and the interval,
    // in that order. The interval is passed as a number of minutes, already converted.
    compareWarnings(frameWarnings(frame, Radio, 5),
                    {"Znak stacji „N0CALL-16”", "„WIDE3-3”", "Bikon co 5 min"});
}

// Supplies main() with a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(FrameChecksTest)
#include "test_frame_checks.moc"
