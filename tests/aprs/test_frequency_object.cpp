/*
 * Checks the text of a repeater's APRS object in both directions: built from a RepeaterInput, and
 * examined in a name and comment that already exist. Each data function feeds the test slot of the
 * same name, and the helpers above the class keep a row to one expression. A successful build
 * gives a name, a symbol table and code, a comment and warnings; a refused one gives an error and
 * empty texts. The last test joins both directions: what buildRepeaterObject writes must be read
 * back by frequencyOfObject and raise nothing in checkFrequencyObject.
 */
#include "aprs/frequency_object.h"

#include <QTest>

// Makes the struct known to Qt's metatype system, so that it can be a column of test data and be
// fetched back with QFETCH.
Q_DECLARE_METATYPE(RepeaterInput)

namespace {

// Sets the frequency and the tone and leaves the other fields at their defaults, so a row shows
// just what it changes. Frequencies are whole kilohertz: 145'650 is 145.650 MHz.
RepeaterInput repeater(int kilohertz, RepeaterTone tone = {})
{
    RepeaterInput input;
    input.kilohertz = kilohertz;
    input.tone = tone;
    return input;
}

// The braces fill the tone by position: kind, hertz, DCS code, narrow. The code is 0 here because
// a CTCSS tone is given in hertz.
RepeaterTone ctcss(double hertz, bool narrow = false)
{
    return {RepeaterTone::Kind::Ctcss, hertz, 0, narrow};
}

// Takes the input by value, lets `change` edit that copy and returns it. A row can so set optional
// fields inside its own expression without a named variable.
RepeaterInput with(RepeaterInput input, auto change)
{
    change(input);
    return input;
}

} // namespace

class FrequencyObjectTest : public QObject {
    Q_OBJECT

private slots:
    void built_data();
    void built();
    void refused_data();
    void refused();
    void rowEdited_data();
    void rowEdited();
    void checked_data();
    void checked();
    void builtObjectsPassTheirOwnCheck_data();
    void builtObjectsPassTheirOwnCheck();
};

void FrequencyObjectTest::built_data()
{
    QTest::addColumn<RepeaterInput>("input");
    // The names the other object rows hold; the build has to avoid them.
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("symbol"); // table and code
    QTest::addColumn<QString>("comment");
    // Each warning in order holds its entry's text; no more warnings than entries.
    QTest::addColumn<QStringList>("warnings");
    // Serves two columns: no names taken, and no warnings expected.
    const QStringList none;

    // 2 m: the usual offset is -600 kHz, written in tens of kHz.
    QTest::addRow("2 m, CTCSS 110.9 Hz, usual offset, range")
        << with(repeater(145'650, ctcss(110.9)), [](RepeaterInput &i) { i.rangeKilometres = 30; })
        << none << "145.650"
        << "/r"
        << "T110 -060 R30k" << none;
    // The fraction of the tone is cut off, not rounded, and the rest is padded to three digits:
    // 88.5 becomes 088, as 94.8 becomes 094 further down.
    QTest::addRow("2 m, tone under 100 Hz keeps three digits")
        << repeater(145'600, ctcss(88.5)) << none << "145.600"
        << "/r"
        << "T088 -060" << none;
    // A narrow tone differs from a wide one by its small letter alone: 71.9 Hz gives t071 where
    // wide would be T071.
    QTest::addRow("2 m, narrow CTCSS") << repeater(145'725, ctcss(71.9, true)) << none << "145.725"
                                       << "/r"
                                       << "t071 -060" << none;
    QTest::addRow("2 m, tone squelch")
        << repeater(145'675, {RepeaterTone::Kind::ToneSquelch, 127.3}) << none << "145.675"
        << "/r"
        << "C127 -060" << none;
    // The same rule for tone squelch: C becomes c when narrow, and 254.1 loses its fraction.
    QTest::addRow("2 m, narrow tone squelch")
        << repeater(145'675, {RepeaterTone::Kind::ToneSquelch, 254.1, 0, true}) << none << "145.675"
        << "/r"
        << "c254 -060" << none;
    // The hertz value stays 0 for DCS; the code 23 is written as its digits, padded to 023.
    QTest::addRow("2 m, DCS 023") << repeater(145'700, {RepeaterTone::Kind::Dcs, 0, 23}) << none
                                  << "145.700"
                                  << "/r"
                                  << "D023 -060" << none;
    QTest::addRow("2 m, no tone") << repeater(145'625) << none << "145.625"
                                  << "/r"
                                  << "Toff -060" << none;
    // An offset given by the caller replaces the band's usual one. 600 kHz / 10 = 60, written with
    // its sign and three digits as +060.
    QTest::addRow("2 m, positive offset")
        << with(repeater(145'650, ctcss(110.9)), [](RepeaterInput &i) { i.offsetKilohertz = 600; })
        << none << "145.650"
        << "/r"
        << "T110 +060" << none;
    // Zero is a value of its own and differs from an offset left unset: unset would give -060 on
    // this band, while 0 gives +000.
    QTest::addRow("simplex: a zero offset is written")
        << with(repeater(145'500), [](RepeaterInput &i) { i.offsetKilohertz = 0; }) << none
        << "145.500"
        << "/r"
        << "Toff +000" << none;
    // 70 cm: -7.6 MHz is -760.
    QTest::addRow("70 cm, usual offset")
        << with(repeater(438'650, ctcss(118.8)), [](RepeaterInput &i) { i.rangeKilometres = 40; })
        << none << "438.650"
        << "/r"
        << "T118 -760 R40k" << none;
    // 5000 kHz / 10 = 500, so the sign and three digits suffice for shifts of several MHz.
    QTest::addRow("70 cm, +5 MHz")
        << with(repeater(439'125, ctcss(94.8)), [](RepeaterInput &i) { i.offsetKilohertz = 5000; })
        << none << "439.125"
        << "/r"
        << "T094 +500" << none;
    // -1600 kHz / 10 = -160; the sign comes from the input and not from the band.
    QTest::addRow("70 cm, -1.6 MHz")
        << with(repeater(438'025), [](RepeaterInput &i) { i.offsetKilohertz = -1600; }) << none
        << "438.025"
        << "/r"
        << "Toff -160" << none;
    // With no usual offset for the band and none given, the offset field is left out altogether
    // instead of being written as +000.
    QTest::addRow("no usual offset off 2 m and 70 cm")
        << repeater(223'500, ctcss(100.0)) << none << "223.500"
        << "/r"
        << "T100" << none;
    // The range takes two digits, so 1 km is padded to R01k.
    QTest::addRow("range of one km")
        << with(repeater(145'650), [](RepeaterInput &i) { i.rangeKilometres = 1; }) << none
        << "145.650"
        << "/r"
        << "Toff -060 R01k" << none;
    // Blanks at both ends are dropped and the three in the middle become one, so the text costs no
    // more bytes of the comment than it needs.
    QTest::addRow("free text after the fields, blanks folded")
        << with(repeater(145'650, ctcss(110.9)),
                [](RepeaterInput &i) {
                    i.rangeKilometres = 30;
                    i.text = "  SR3PO   Poznan ";
                })
        << none << "145.650"
        << "/r"
        << "T110 -060 R30k SR3PO Poznan" << none;
    // The expected text is two characters, a backslash for the table and r for the code; the
    // doubled backslash is C++ escaping.
    QTest::addRow("alternate table")
        << with(repeater(145'650), [](RepeaterInput &i) { i.alternateTable = true; }) << none
        << "145.650"
        << "\\r"
        << "Toff -060" << none;
    // The suffix follows the frequency directly: seven characters and two make nine, the full
    // length of an APRS object name.
    QTest::addRow("own suffix") << with(repeater(145'650),
                                        [](RepeaterInput &i) { i.suffix = "PO"; })
                                << none << "145.650PO"
                                << "/r"
                                << "Toff -060" << none;

    // Another object row already has the name.
    QTest::addRow("collision gets the first free letter")
        << repeater(145'650) << QStringList{"145.650  ", "Obiekt 3"} << "145.650A"
        << "/r"
        << "Toff -060"
        << QStringList{"Nazwę 145.650 ma już inny obiekt: ten dostaje nazwę "
                       "145.650A."};
    // A and B are already held by other rows, so the search goes on to C.
    QTest::addRow("collision skips letters in use")
        << repeater(145'650) << QStringList{"145.650", "145.650A", "145.650B"} << "145.650C"
        << "/r"
        << "Toff -060" << QStringList{"145.650C"};
    // 145.650P has eight characters, which leaves room for one more: the letter is appended.
    QTest::addRow("collision with a one-letter suffix")
        << with(repeater(145'650), [](RepeaterInput &i) { i.suffix = "P"; })
        << QStringList{"145.650P"} << "145.650PA"
        << "/r"
        << "Toff -060" << QStringList{"145.650PA"};
    // 145.650PO already fills nine characters. Appending would make ten, so the last letter gives
    // way and PO becomes PA.
    QTest::addRow("collision with a two-letter suffix changes its last")
        << with(repeater(145'650), [](RepeaterInput &i) { i.suffix = "PO"; })
        << QStringList{"145.650PO"} << "145.650PA"
        << "/r"
        << "Toff -060" << QStringList{"145.650PA"};
    // Names are compared as a whole; a row on 145.600 does not stand in the way of 145.650.
    QTest::addRow("another frequency is no collision")
        << repeater(145'650) << QStringList{"145.600"} << "145.650"
        << "/r"
        << "Toff -060" << none;

    // 4 + 1 + 4 + 1 + 4 + 1 + 29 = 44 bytes: one over what an object report takes.
    QTest::addRow("comment too long for the report")
        << with(repeater(145'650, ctcss(110.9)),
                [](RepeaterInput &i) {
                    i.rangeKilometres = 30;
                    i.text = QString(29, u'x');
                })
        << none << "145.650"
        << "/r"
        << "T110 -060 R30k " + QString(29, u'x')
        << QStringList{"Komentarz: 44 bajtów, w raporcie obiektu najwyżej 43"};
    // One x fewer than in the row above: 15 bytes of fields and blanks and 28 of text make 43,
    // which passes without a warning. The two rows together fix the limit on both sides.
    QTest::addRow("comment of 43 fits") << with(repeater(145'650, ctcss(110.9)),
                                                [](RepeaterInput &i) {
                                                    i.rangeKilometres = 30;
                                                    i.text = QString(28, u'x');
                                                })
                                        << none << "145.650"
                                        << "/r"
                                        << "T110 -060 R30k " + QString(28, u'x') << none;
}

// A warning does not make a build fail: rows with a collision or a comment that is too long still
// have to be ok() and carry their full texts.
void FrequencyObjectTest::built()
{
    QFETCH(RepeaterInput, input);
    QFETCH(QStringList, taken);
    QFETCH(QString, name);
    QFETCH(QString, symbol);
    QFETCH(QString, comment);
    QFETCH(QStringList, warnings);

    const RepeaterObjectText built = buildRepeaterObject(input, taken);
    QVERIFY2(built.ok(), qPrintable(built.error));
    QCOMPARE(built.name, name);
    // Holds for each row, also those where a letter was added to avoid a collision.
    QVERIFY(built.name.size() <= kObjectNameLength);
    // Table and code are separate characters in the result; they are joined here to compare with
    // the single symbol column.
    QCOMPARE(QString(built.table) + built.code, symbol);
    QCOMPARE(built.comment, comment);
    // The sizes are compared first because the loop below indexes both lists; a failed check
    // leaves the function before it could read past the end.
    QVERIFY2(built.warnings.size() == warnings.size(), qPrintable(built.warnings.join(" | ")));
    for (int i = 0; i < warnings.size(); ++i)
        QVERIFY2(built.warnings[i].contains(warnings[i]), qPrintable(built.warnings[i]));
}

// Each row breaks one rule, and the error column holds a part of the message that tells which rule
// it was.
void FrequencyObjectTest::refused_data()
{
    QTest::addColumn<RepeaterInput>("input");
    QTest::addColumn<QString>("error");

    QTest::addRow("under 100 MHz") << repeater(29'620) << "Częstotliwość";
    // 1'000'000 kHz would be 1000.000 MHz, with four digits before the point where the names have
    // three.
    QTest::addRow("1 GHz and up") << repeater(1'000'000) << "Częstotliwość";
    QTest::addRow("CTCSS too low") << repeater(145'650, ctcss(60.0)) << "Ton CTCSS";
    QTest::addRow("CTCSS too high") << repeater(145'650, ctcss(300.0)) << "Ton CTCSS";
    // DCS codes are written in octal digits, so 128 is refused for its 8 although it has three
    // digits.
    QTest::addRow("DCS with an 8")
        << repeater(145'650, {RepeaterTone::Kind::Dcs, 0, 128}) << "Kod DCS";
    QTest::addRow("DCS of four digits")
        << repeater(145'650, {RepeaterTone::Kind::Dcs, 0, 1023}) << "Kod DCS";
    // -605 kHz is 60.5 steps of 10 kHz, which the three-digit field cannot express; it is refused
    // and not rounded.
    QTest::addRow("offset not in tens of kHz")
        << with(repeater(145'650), [](RepeaterInput &i) { i.offsetKilohertz = -605; })
        << "w krokach po 10 kHz";
    // 10'000 / 10 = 1000 has four digits. The largest offset that fits is 9990 kHz, written as
    // 999.
    QTest::addRow("offset over three digits")
        << with(repeater(438'650), [](RepeaterInput &i) { i.offsetKilohertz = 10'000; })
        << "najwyżej ±9990";
    // The range has two digits, so 99 is the most that can be written; the last test of the class
    // builds one with 99.
    QTest::addRow("range of 100 km")
        << with(repeater(145'650), [](RepeaterInput &i) { i.rangeKilometres = 100; }) << "Zasięg";
    // Seven characters of frequency and three of suffix would make a name of ten.
    QTest::addRow("suffix of three")
        << with(repeater(145'650), [](RepeaterInput &i) { i.suffix = "POZ"; }) << "Przyrostek";
    QTest::addRow("suffix with a blank")
        << with(repeater(145'650), [](RepeaterInput &i) { i.suffix = "P O"; }) << "Przyrostek";
}

// A refusal leaves no half-built result: the error is set while name and comment stay empty.
void FrequencyObjectTest::refused()
{
    QFETCH(RepeaterInput, input);
    QFETCH(QString, error);
    const RepeaterObjectText built = buildRepeaterObject(input, {});
    QVERIFY2(built.error.contains(error), qPrintable(built.error));
    QVERIFY(built.name.isEmpty());
    QVERIFY(built.comment.isEmpty());
    // Nothing is written into the row.
    const ObjectEntry row;
    // withRepeaterObject hands the row back unchanged when the build has failed, so a refused
    // input cannot wipe what the operator typed.
    QCOMPARE(withRepeaterObject(row, built), row);
}

// The symbol table's character sits inside the position, between latitude and longitude, so
// choosing a table means editing that one character.
void FrequencyObjectTest::rowEdited_data()
{
    QTest::addColumn<QString>("position");
    QTest::addColumn<bool>("alternate");
    QTest::addColumn<QString>("edited");

    QTest::addRow("primary table set") << "5224.50N\\01655.20E" << false << "5224.50N/01655.20E";
    QTest::addRow("alternate table set") << "5224.50N/01655.20E" << true << "5224.50N\\01655.20E";
    // A letter or digit in the table's place is an overlay; it is exchanged like the two plain
    // tables' characters.
    QTest::addRow("overlay replaced") << "5224.50NA01655.20E" << false << "5224.50N/01655.20E";
    // Blanks in place of digits are a less precise but valid position; they are kept and just the
    // table character changes.
    QTest::addRow("ambiguous position") << "5224.  N\\01655.  E" << false << "5224.  N/01655.  E";
    // A text that does not have the form of a position is left alone, since it has no known place
    // for the table character.
    QTest::addRow("initial text stays") << "Pozycja" << false << "Pozycja";
    QTest::addRow("other text stays") << "52.41, 16.92" << true << "52.41, 16.92";
}

// The built object is spread over the row: the name goes to O, the symbol code and the comment
// together to C, and the table character into Pos.
void FrequencyObjectTest::rowEdited()
{
    QFETCH(QString, position);
    QFETCH(bool, alternate);
    QFETCH(QString, edited);

    ObjectEntry row;
    row.O = "Obiekt 2";
    row.Path = "WIDE1-1";
    row.Pos = position;
    row.Timing = "30";
    RepeaterInput input = repeater(145'650, ctcss(110.9));
    input.alternateTable = alternate;
    const ObjectEntry result = withRepeaterObject(row, buildRepeaterObject(input, {}));
    QCOMPARE(result.O, QString("145.650"));
    // The first character is the symbol code r; the comment T110 -060 follows it without a blank.
    QCOMPARE(result.C, QString("rT110 -060"));
    QCOMPARE(result.Pos, edited);
    // The path and the interval are the operator's.
    QCOMPARE(result.Path, row.Path);
    QCOMPARE(result.Timing, row.Timing);
}

// Rows pair an object's name and comment with the warnings they should raise, first those in good
// form and then one fault after another.
void FrequencyObjectTest::checked_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("comment");
    // Each warning in order holds its entry's text; no more warnings than entries.
    QTest::addColumn<QStringList>("warnings");
    const QStringList clean;

    // In form.
    QTest::addRow("standard order")
        << QByteArray("145.650") << QByteArray("T110 -060 R30k SR3PO") << clean;
    QTest::addRow("suffix, 70 cm")
        << QByteArray("438.650PO") << QByteArray("T118 -760 R40k") << clean;
    // Two decimals are accepted in a name: 145.65 is read as 145.650 MHz.
    QTest::addRow("10 kHz name") << QByteArray("145.65") << QByteArray("T110 -060") << clean;
    QTest::addRow("narrow tone, miles")
        << QByteArray("145.650") << QByteArray("t071 +060 R25m") << clean;
    QTest::addRow("tone squelch, DCS") << QByteArray("145.650") << QByteArray("C127 -060") << clean;
    QTest::addRow("DCS") << QByteArray("145.650") << QByteArray("D023 -060") << clean;
    QTest::addRow("no tone") << QByteArray("145.650") << QByteArray("Toff -060") << clean;
    // 1750 stands in the tone's place without a letter in front and is still accepted.
    QTest::addRow("1750 Hz burst") << QByteArray("145.650") << QByteArray("1750 -060") << clean;
    QTest::addRow("range only") << QByteArray("145.650") << QByteArray("R30k Poznan") << clean;
    QTest::addRow("free text only") << QByteArray("145.650") << QByteArray("Przemiennik") << clean;
    // The name holds no frequency here, so it is taken from the start of the comment and the
    // fields are looked for after it.
    QTest::addRow("frequency in the comment")
        << QByteArray("SR3PO") << QByteArray("145.650MHz T110 -060 R30k") << clean;
    QTest::addRow("10 kHz frequency in the comment")
        << QByteArray("SR3PO") << QByteArray("146.52 MHz Toff") << clean;
    QTest::addRow("the program's own example object")
        << QByteArray("TESTREP") << QByteArray("145.600MHz test") << clean;
    // With a frequency in the name and another in the comment, the comment's one is skipped and
    // the fields after it are checked as usual.
    QTest::addRow("crossband repeater: its other frequency first")
        << QByteArray("145.650") << QByteArray("438.650MHz T110 R30k") << clean;
    // Neither name nor comment holds a frequency, so this is not a frequency object and its T88.5
    // and -600 are not judged.
    QTest::addRow("no frequency object")
        << QByteArray("TESTREP") << QByteArray("T88.5 -600") << clean;

    // The usual faults.
    QTest::addRow("offset in kHz: -600 on 2 m is 6 MHz")
        << QByteArray("145.650") << QByteArray("T110 -600 R30k")
        << QStringList{"Przesunięcie „-600” to -6 MHz"};
    // The field counts tens of kHz: 600 x 10 kHz = 6 MHz, too much for 2 m. The form is right, so
    // the warning is about the value.
    QTest::addRow("offset in kHz in the comment form")
        << QByteArray("SR3PO") << QByteArray("145.650MHz T110 +600")
        << QStringList{"Przesunięcie „+600” to 6 MHz"};
    // Here the form itself is wrong, four digits instead of three, and the warning names the form
    // and not a value in MHz.
    QTest::addRow("offset of 4 digits") << QByteArray("438.650") << QByteArray("T118 -7600")
                                        << QStringList{"Przesunięcie „-7600”: znak i trzy"};
    QTest::addRow("offset in MHz")
        << QByteArray("145.650") << QByteArray("T110 -0.6") << QStringList{"Przesunięcie „-0.6”"};
    QTest::addRow("offset of 2 digits")
        << QByteArray("145.650") << QByteArray("T110 -60") << QStringList{"Przesunięcie „-60”"};
    QTest::addRow("tone with decimals") << QByteArray("145.650") << QByteArray("T88.5 -060")
                                        << QStringList{"Ton „T88.5”: litera T, C lub D"};
    QTest::addRow("tone of 2 digits")
        << QByteArray("145.650") << QByteArray("T88 -060") << QStringList{"Ton „T88”"};
    QTest::addRow("tone of 4 digits")
        << QByteArray("145.650") << QByteArray("T1109 -060") << QStringList{"Ton „T1109”"};
    QTest::addRow("no tone in lower case")
        << QByteArray("145.650") << QByteArray("toff -060") << QStringList{"Ton „toff”"};
    // T050 has the right form, a letter and three digits, but lies below 067, the lowest tone
    // accepted.
    QTest::addRow("CTCSS out of range") << QByteArray("145.650") << QByteArray("T050 -060")
                                        << QStringList{"Ton „T050”: CTCSS od T067 do T254"};
    QTest::addRow("DCS with an 8")
        << QByteArray("145.650") << QByteArray("D128 -060") << QStringList{"Ton „D128”: kod DCS"};
    QTest::addRow("range in km spelled out")
        << QByteArray("145.650") << QByteArray("T110 -060 R30km") << QStringList{"Zasięg „R30km”"};
    QTest::addRow("range of one digit")
        << QByteArray("145.650") << QByteArray("R5k") << QStringList{"Zasięg „R5k”"};
    QTest::addRow("range without unit")
        << QByteArray("145.650") << QByteArray("Toff R30") << QStringList{"Zasięg „R30”"};
    QTest::addRow("range of three digits")
        << QByteArray("145.650") << QByteArray("R100k") << QStringList{"Zasięg „R100k”"};
    QTest::addRow("fields out of order") << QByteArray("145.650") << QByteArray("-060 T110 R30k")
                                         << QStringList{"Pola: ton, przesunięcie, zasięg"};
    QTest::addRow("range before offset")
        << QByteArray("145.650") << QByteArray("T110 R30k -060") << QStringList{"Pola:"};
    // Two fields are repeated, yet the warning about the fields' order comes once for the whole
    // comment.
    QTest::addRow("a field twice, told once")
        << QByteArray("145.650") << QByteArray("T110 T110 -060 -060") << QStringList{"Pola:"};
    // Without a blank between them the two fields are one word, which is reported as a faulty tone
    // and not a second time as an offset.
    QTest::addRow("fields run together")
        << QByteArray("145.650") << QByteArray("T110-060") << QStringList{"Ton „T110-060”"};
    QTest::addRow("leading blank") << QByteArray("145.650") << QByteArray(" T110 -060")
                                   << QStringList{"bez spacji na początku"};
    QTest::addRow("decimal comma in the name")
        << QByteArray("145,650") << QByteArray("T110 -060") << QStringList{"kropka, nie przecinek"};
    QTest::addRow("name finer than 1 kHz")
        << QByteArray("145.6125") << QByteArray("Toff -060") << QStringList{"najwyżej do 1 kHz"};
    // The order is fixed: name, tone, offset, range. A decimal comma still lets the name count as
    // a frequency, otherwise the rest would not be examined.
    QTest::addRow("every fault at once")
        << QByteArray("145,650") << QByteArray("T88.5 -600 R30km")
        << QStringList{"kropka", "Ton „T88.5”", "Przesunięcie „-600”", "Zasięg „R30km”"};
    // Przemiennik is no field, so the check stops there; the -600 and R30km behind it count as
    // free text.
    QTest::addRow("fields end at the first word")
        << QByteArray("145.650") << QByteArray("T110 Przemiennik -600 R30km") << clean;
}

// Like built(), compares the number of warnings before looking into them, then asks of each just
// that it contains the row's text.
void FrequencyObjectTest::checked()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, comment);
    QFETCH(QStringList, warnings);

    const QStringList found = checkFrequencyObject(name, comment);
    QVERIFY2(found.size() == warnings.size(), qPrintable(found.join(" | ")));
    for (int i = 0; i < warnings.size(); ++i)
        QVERIFY2(found[i].contains(warnings[i]), qPrintable(found[i]));
}

// The rows lean towards the limits: a full nine-character name, a range of 99 km and the largest
// offset.
void FrequencyObjectTest::builtObjectsPassTheirOwnCheck_data()
{
    QTest::addColumn<RepeaterInput>("input");
    QTest::addColumn<int>("kilohertz");

    QTest::addRow("2 m") << repeater(145'650, ctcss(110.9)) << 145'650;
    QTest::addRow("70 cm, suffix") << with(repeater(438'650, {RepeaterTone::Kind::Dcs, 0, 754}),
                                           [](RepeaterInput &i) {
                                               i.suffix = "PO";
                                               i.rangeKilometres = 99;
                                           })
                                   << 438'650;
    // 9990 / 10 = 999, the largest number the offset field can hold.
    QTest::addRow("+9.99 MHz") << with(repeater(430'000), [](RepeaterInput &i) {
        i.offsetKilohertz = 9990;
    }) << 430'000;
}

// Guards against the builder and the checker drifting apart when a rule is changed in one of them
// only.
void FrequencyObjectTest::builtObjectsPassTheirOwnCheck()
{
    QFETCH(RepeaterInput, input);
    QFETCH(int, kilohertz);
    const RepeaterObjectText built = buildRepeaterObject(input, {});
    QVERIFY(built.ok());
    // The frequency must come back in the same unit it went in, whole kilohertz. The reading
    // functions take bytes, hence the conversions.
    QCOMPARE(frequencyOfObject(built.name.toLatin1(), built.comment.toLatin1()), kilohertz);
    QCOMPARE(checkFrequencyObject(built.name.toLatin1(), built.comment.toLatin1()), QStringList());
}

// Runs the slots with a core application, so no display is needed. The include below brings in the
// moc output, which a Q_OBJECT class declared in a .cpp file requires.
QTEST_GUILESS_MAIN(FrequencyObjectTest)
#include "test_frequency_object.moc"
