/*
 * Pins down what the user is shown before a send: framePreview() turns a Configuration, an
 * object-time mode and a clock value into rows and notes, and previewText() turns those into text.
 * Most tests take the entries of examples(), change a few and compare the result with literal
 * Polish strings. Row 0 is the beacon and row n is object n, whose entries sit in c.objects[n -
 * 1], so the indexes of rows and objects differ by one throughout. The tests share only constants
 * and examples(), which builds a new Configuration on each call, so their order does not matter.
 */
#include "beacon/feedback.h"
#include "beacon/frame_preview.h"
#include "transport/ax25.h"

#include <QTest>
#include <algorithm>

namespace {

// The day, hour and minute need a leading zero, and the 59 seconds would show up rounding: the
// stamp has to be 070905z, not 070906z.
const QDateTime kNow(QDate(2024, 3, 7), QTime(9, 5, 59), Qt::UTC);

// The worked examples: the beacon (every 10 minutes, as often as a home station's beacon
// through digipeaters goes), and object 1 active; objects 2 to 5 switched off.
Configuration examples(const QString &connoption)
{
    Configuration c;
    // The values are positional, so they must follow the order of the struct's fields: callsign,
    // path, position, comment, timing. The first character of the comment is the map symbol, here
    // "-".
    c.station = {"N0CALL-1", "WIDE2-1", "5215.01N/02055.60E", "-Home station", "10"};
    // Every object starts switched off with timing "00"; the entry for object 1 is then
    // overwritten below. The names run from OBJ1, so objects[3] is OBJ4.
    for (int n = 0; n < kObjectCount; ++n)
        c.objects[n] = {QStringLiteral("OBJ%1").arg(n + 1), "WIDE1-1", "r145.600MHz",
                        "5217.14N\\02056.32E", "00"};
    c.objects[0] = {"TESTREP", "WIDE1-1", "r145.600MHz test", "5217.14N\\02056.32E", "10"};
    c.connection.connoption = connoption;
    c.connection.ipoption = "127.0.0.1";
    c.connection.portoption = "14580";
    // This passcode fits N0CALL. With it passcodeNoteOnlyForAprsIs() gets no note, so a test that
    // wants the note has to change it.
    c.connection.passcode = "13023";
    return c;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot named like another with _data added
// supplies that test's rows. A new test only has to be declared here to run.
class FramePreviewTest : public QObject {
    Q_OBJECT

private slots:
    void linesAndLineEndsPerChannel();
    void warningsFollowTheEntries();
    void objectTime();
    void passcodeNoteOnlyForAprsIs();
    void spacedFramesShowWhenTheyGo();
    void practiceNoteWhileAnActiveFrameGoesAgainstIt();
    void noChannel();
    void submitPortSendsFramesWithoutLineEnds();
    void visibleLineEnd_data();
    void visibleLineEnd();
    void text();
    void kissShowsTheAx25Frame_data();
    void kissShowsTheAx25Frame();
    void initialTextsAreNotSent_data();
    void initialTextsAreNotSent();
    void hiddenCharactersShownVisibly();
};

void FramePreviewTest::linesAndLineEndsPerChannel()
{
    for (const QString &connoption : {QStringLiteral("APRSIS"), QStringLiteral("ttyUSB0")}) {
        const bool server = connoption == "APRSIS";
        const FramePreview preview = framePreview(examples(connoption), ObjectTime::Fixed, kNow);
        QCOMPARE(preview.rows.size(), 1 + kObjectCount);
        const PreviewRow &beacon = preview.rows[0];
        QCOMPARE(beacon.title, "Bikon (F9)");
        QVERIFY(beacon.active);
        QVERIFY(!beacon.object);
        // The line holds the frame's text without its line end, which has a field of its own
        // because it differs by key and channel.
        QCOMPARE(beacon.line, "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station");
        // F9 ends its line with CR LF on the server and LF CR on the modem; F10 with CR.
        QCOMPARE(beacon.lineEnd, server ? "\r\n" : "\n\r");
        QCOMPARE(beacon.warnings, QStringList());
        const PreviewRow &object = preview.rows[1];
        QCOMPARE(object.title, "Obiekt 1 (F10)");
        QVERIFY(object.active);
        // An object name fills nine characters, so TESTREP gets two spaces before the "*". With
        // ObjectTime::Fixed the stamp is 111111z whatever kNow says.
        QCOMPARE(object.line, "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  *111111z5217.14N\\02056.32Er145."
                              "600MHz test");
        QCOMPARE(object.lineEnd, "\r");
        // The example object names a frequency: a repeater object, which belongs on the
        // radio only.
        QCOMPARE(object.warnings.size(), server ? 1 : 0);
        if (server)
            QVERIFY(object.warnings[0].startsWith("Obiekt przemiennika w APRS-IS"));
        // Switched-off objects keep their rows, so a row's index stays the object's number however
        // many are active.
        for (int n = 2; n <= kObjectCount; ++n) {
            QCOMPARE(preview.rows[n].title, QStringLiteral("Obiekt %1 (F10)").arg(n));
            QVERIFY(!preview.rows[n].active);
            QVERIFY(preview.rows[n].object);
        }
        QCOMPARE(preview.channel, server ? "APRS-IS 127.0.0.1:14580" : "COM ttyUSB0");
    }
}

void FramePreviewTest::warningsFollowTheEntries()
{
    Configuration c = examples("APRSIS");
    // Minutes of latitude stay below 60, so 5260.00N is the smallest value that breaks the rule
    // while keeping the right shape.
    c.station.CPos = "5260.00N/02055.60E";
    c.objects[2].C = "Symbol+Komentarz";
    const FramePreview preview = framePreview(c, ObjectTime::Fixed, kNow);
    QCOMPARE(preview.rows[0].warnings.size(), 1);
    QVERIFY(preview.rows[0].warnings[0].contains("minuty szerokości"));
    // Object 1 still has only the warning it had before: the bad entries of the beacon and of
    // object 3 stay in their own rows.
    QCOMPARE(preview.rows[1].warnings.size(), 1);
    QVERIFY(preview.rows[1].warnings[0].startsWith("Obiekt przemiennika w APRS-IS"));
    // How often it goes counts too: the beacon every 5 minutes through a digipeater.
    c.connection.connoption = "ttyUSB0";
    c.station.CallSignTiming = "05";
    // The position is still wrong, so the timing warning comes as the second one, after the one
    // about the minutes.
    QCOMPARE(framePreview(c, ObjectTime::Fixed, kNow).rows[0].warnings.size(), 2);
    QVERIFY(framePreview(c, ObjectTime::Fixed, kNow).rows[0].warnings[1].startsWith("Bikon co 5"));
    c.connection.connoption = "APRSIS";
    // A switched-off object still shows what is wrong with it.
    QCOMPARE(preview.rows[3].warnings.size(), 1);
    QVERIFY(preview.rows[3].warnings[0].startsWith("Symbol+Komentarz"));
    // Radio rules on the modem: the same callsign with SSID 16 passes only on APRS-IS.
    c = examples("APRSIS");
    c.station.CallSign = "N0CALL-16";
    QCOMPARE(framePreview(c, ObjectTime::Fixed, kNow).rows[0].warnings, QStringList());
    c.connection.connoption = "ttyUSB0";
    // An AX.25 address has four bits for the SSID, so 15 is the highest a radio frame can carry.
    QCOMPARE(framePreview(c, ObjectTime::Fixed, kNow).rows[0].warnings.size(), 1);
}

void FramePreviewTest::objectTime()
{
    Configuration c = examples("APRSIS");
    FramePreview fixed = framePreview(c, ObjectTime::Fixed, kNow);
    QVERIFY(fixed.notes.contains(fixedObjectTimeNote()));

    // Only the stamp may change with the mode. The beacon carries no time, so its line has to be
    // the same in both previews, and the object's warnings must not depend on the clock.
    const FramePreview utc = framePreview(c, ObjectTime::Utc, kNow);
    QVERIFY(!utc.notes.contains(fixedObjectTimeNote()));
    QVERIFY(utc.rows[1].line.contains(";TESTREP  *070905z5217.14N"));
    // OBJ4 is padded with five spaces to nine characters. Being switched off does not keep an
    // object from getting the current stamp in its row.
    QVERIFY(utc.rows[4].line.contains(";OBJ4     *070905z5217.14N"));
    QCOMPARE(utc.rows[0].line, fixed.rows[0].line);
    QCOMPARE(utc.rows[1].warnings, fixed.rows[1].warnings);

    // No object active: nothing goes out with the fixed stamp, nothing to warn about.
    c.objects[0].Timing = "00";
    QVERIFY(!framePreview(c, ObjectTime::Fixed, kNow).notes.contains(fixedObjectTimeNote()));
}

void FramePreviewTest::practiceNoteWhileAnActiveFrameGoesAgainstIt()
{
    // On the modem the examples follow the practice.
    Configuration c = examples("ttyUSB0");
    QVERIFY(!framePreview(c, ObjectTime::Fixed, kNow).notes.contains(networkPracticeNote()));
    // A switched-off repeater object through WIDE3-3 shows its warnings (a repeater object
    // over three hops, and three hops at all), but sends nothing.
    c.objects[2].Path = "WIDE3-3";
    // Row 3 is objects[2]. The warnings belong to the row and appear even when the object is off;
    // the note belongs to the whole preview and needs a frame that really goes out.
    FramePreview preview = framePreview(c, ObjectTime::Fixed, kNow);
    QCOMPARE(preview.rows[3].warnings.size(), 2);
    QVERIFY(!preview.notes.contains(networkPracticeNote()));
    // Switched on, the recommendations and their sources come with it.
    c.objects[2].Timing = "30";
    preview = framePreview(c, ObjectTime::Fixed, kNow);
    QVERIFY(preview.notes.contains(networkPracticeNote()));
    QVERIFY(networkPracticeNote().contains("Polska Grupa APRS, „Zasady dobrej pracy”"));
    QVERIFY(networkPracticeNote().contains("SP3LYR"));
    QVERIFY(previewText(preview).contains("! " + networkPracticeNote()));
    // The beacon too: every 5 minutes through WIDE2-1.
    c = examples("ttyUSB0");
    c.station.CallSignTiming = "05";
    QVERIFY(framePreview(c, ObjectTime::Fixed, kNow).notes.contains(networkPracticeNote()));
}

void FramePreviewTest::spacedFramesShowWhenTheyGo()
{
    Configuration c = examples("KISS-TCP 127.0.0.1:8001");
    c.objects[2].Timing = "10";
    c.objects[3].Timing = "10";
    c.objects[3].Path = "wide1-1"; // refused over KISS: it does not go, nor take a turn
    c.objects[4].Timing = "30";
    // F10 sends objects 1, 3 and 5 here, as 2 is off and 4 is refused. Their turns are 0, 1 and 2,
    // which at 5 s apart gives 0, 5 and 10 s. Counting the refused one would put object 5 at 15 s.
    FramePreview preview = framePreview(c, ObjectTime::Fixed, kNow, std::chrono::seconds(5));
    // The beacon goes with its own key, F9, so it neither waits nor takes a turn among the
    // objects. Zero therefore stands for the first frame as well as for one that does not go.
    QCOMPARE(preview.rows[0].secondsAfterFirst, 0);
    QCOMPARE(preview.rows[1].secondsAfterFirst, 0);
    QCOMPARE(preview.rows[2].secondsAfterFirst, 0); // switched off
    QCOMPARE(preview.rows[3].secondsAfterFirst, 5);
    QCOMPARE(preview.rows[4].secondsAfterFirst, 0);
    QCOMPARE(preview.rows[5].secondsAfterFirst, 10);
    QVERIFY(preview.notes.contains(spacingNote(std::chrono::seconds(5))));
    // The note promises "at least" 5 s, so the times in the rows are the earliest ones.
    QVERIFY(spacingNote(std::chrono::seconds(5)).contains("co najmniej 5 s"));
    const QString text = previewText(preview);
    QVERIFY2(text.contains("Obiekt 3 (F10): aktywny, ramka AX.25 ") &&
                 text.contains(", wyjdzie 5 s po pierwszej\n"),
             qPrintable(text));
    QVERIFY2(text.contains(", wyjdzie 10 s po pierwszej\n"), qPrintable(text));
    // Back to back, or not over KISS: nothing to show.
    preview = framePreview(c, ObjectTime::Fixed, kNow, std::chrono::seconds(0));
    QCOMPARE(preview.rows[5].secondsAfterFirst, 0);
    QVERIFY(!previewText(preview).contains("wyjdzie"));
    c.connection.connoption = "ttyUSB0";
    // The spacing is still 5 s, but the text modem does not use it: the offsets fall back to zero
    // and the note goes away.
    preview = framePreview(c, ObjectTime::Fixed, kNow, std::chrono::seconds(5));
    QCOMPARE(preview.rows[5].secondsAfterFirst, 0);
    QVERIFY(!preview.notes.contains(spacingNote(std::chrono::seconds(5))));
}

void FramePreviewTest::passcodeNoteOnlyForAprsIs()
{
    Configuration c = examples("APRSIS");
    // With no active object the note about the fixed object time stays out, so the whole list of
    // notes can be compared.
    c.objects[0].Timing = "00";
    QCOMPARE(framePreview(c, ObjectTime::Fixed, kNow).notes, QStringList());
    c.connection.passcode = "12345";
    const QStringList notes = framePreview(c, ObjectTime::Fixed, kNow).notes;
    QCOMPARE(notes.size(), 1);
    // The passcode is checked against the callsign without its SSID, so N0CALL-1 is named as
    // N0CALL. The passcode itself must not appear in a text that may be shown or copied.
    QVERIFY(notes[0].contains("nie pasuje do znaku N0CALL"));
    QVERIFY(!notes[0].contains("12345"));
    c.connection.connoption = "ttyUSB0";
    QCOMPARE(framePreview(c, ObjectTime::Fixed, kNow).notes, QStringList());
}

void FramePreviewTest::noChannel()
{
    for (const QString &connoption : {QStringLiteral("?"), QString()}) {
        const FramePreview preview = framePreview(examples(connoption), ObjectTime::Fixed, kNow);
        QVERIFY2(preview.channel.contains("nie wybrano"), qPrintable(preview.channel));
        // Without a channel the rows are still there, so the entries can be checked before one is
        // chosen.
        QCOMPARE(preview.rows.size(), 1 + kObjectCount);
    }
}

void FramePreviewTest::submitPortSendsFramesWithoutLineEnds()
{
    Configuration c = examples("APRS-IS HTTP");
    c.station.CallSign = "N0CALL-16"; // fine on APRS-IS, not on the radio
    c.connection.passcode = "12345";
    const FramePreview preview = framePreview(c, ObjectTime::Fixed, kNow);
    QCOMPARE(preview.channel, "APRS-IS HTTP 127.0.0.1:14580");
    for (const PreviewRow &row : preview.rows)
        QCOMPARE(row.lineEnd, QByteArray());
    QCOMPARE(preview.rows[0].warnings, QStringList());
    // Object 1 is active with the fixed time, so other notes may stand beside this one; the test
    // looks for it at any position.
    QVERIFY(std::any_of(preview.notes.begin(), preview.notes.end(), [](const QString &note) {
        return note.contains("nie pasuje do znaku N0CALL");
    }));
}

void FramePreviewTest::visibleLineEnd_data()
{
    QTest::addColumn<QByteArray>("lineEnd");
    QTest::addColumn<QString>("shown");
    QTest::addRow("CR LF") << QByteArray("\r\n") << "<CR><LF>";
    QTest::addRow("LF CR") << QByteArray("\n\r") << "<LF><CR>";
    QTest::addRow("CR") << QByteArray("\r") << "<CR>";
    QTest::addRow("none") << QByteArray() << "";
    // A byte other than CR and LF is written as two hex digits, so 0x04 gives <04> and cannot
    // vanish from the text.
    QTest::addRow("other byte") << QByteArray("\x04") << "<04>";
}

void FramePreviewTest::visibleLineEnd()
{
    QFETCH(QByteArray, lineEnd);
    QFETCH(QString, shown);
    // The leading :: is needed because the test slot has the same name and would hide the free
    // function.
    QCOMPARE(::visibleLineEnd(lineEnd), shown);
}

void FramePreviewTest::text()
{
    // The preview is built by hand, so only the layout of previewText() is tested. The row values
    // are positional: title, object, active, line, line end, warnings.
    FramePreview preview;
    preview.channel = "APRS-IS 127.0.0.1:14580";
    preview.notes = {"Uwaga: pierwsza."};
    preview.rows.append({"Bikon (F9)", false, true, "N0CALL>APZTAV,WIDE1-1:!x", "\r\n", {}});
    preview.rows.append({"Obiekt 1 (F10)", true, true, "ab", "\r", {"Pozycja: zła.", "Inna."}});
    preview.rows.append({"Obiekt 2 (F10)", true, false, "a", "\r", {}});
    preview.rows.append({"Obiekt 3 (F10)", true, true, "abc", "", {}});
    // The byte count leaves out the line end: the beacon's 24 bytes are the text up to "x". The
    // counts 1, 2, 3 and 24 also cover the Polish forms "bajt" and "bajty". Blank lines stand
    // between the blocks, but nothing follows the last one, not even a newline.
    QCOMPARE(previewText(preview),
             QStringLiteral("Kanał: APRS-IS 127.0.0.1:14580\n"
                            "! Uwaga: pierwsza.\n"
                            "\n"
                            "Bikon (F9): 24 bajty + koniec linii <CR><LF>\n"
                            "N0CALL>APZTAV,WIDE1-1:!x<CR><LF>\n"
                            "  bez uwag\n"
                            "\n"
                            "Obiekt 1 (F10): aktywny, 2 bajty + koniec linii <CR>\n"
                            "ab<CR>\n"
                            "  ! Pozycja: zła.\n"
                            "  ! Inna.\n"
                            "\n"
                            "Obiekt 2 (F10): nieaktywny (00) – F10 go nie wyśle, 1 bajt + koniec "
                            "linii <CR>\n"
                            "a<CR>\n"
                            "  bez uwag\n"
                            "\n"
                            "Obiekt 3 (F10): aktywny, 3 bajty bez końca linii\n"
                            "abc\n"
                            "  bez uwag"));
}

void FramePreviewTest::kissShowsTheAx25Frame_data()
{
    QTest::addColumn<QString>("connoption");
    QTest::addRow("KISS modem") << "KISS-TCP 127.0.0.1:8001";
    QTest::addRow("KISS TNC") << "KISS ttyUSB0";
}

void FramePreviewTest::kissShowsTheAx25Frame()
{
    QFETCH(QString, connoption);
    Configuration c = examples(connoption);
    c.objects[1].O = "obj2"; // a name is no address: lower case goes out
    // This entry is part of an AX.25 address, which holds capital letters and digits only, so the
    // frame cannot be encoded.
    c.objects[2].Path = "wide1-1";
    const FramePreview preview = framePreview(c, ObjectTime::Fixed, kNow);
    QVERIFY(preview.kiss);
    QCOMPARE(preview.channel, connoption);
    const PreviewRow &beacon = preview.rows[0];
    QCOMPARE(beacon.lineEnd, QByteArray());
    // The expected size comes from the encoder itself, so the test checks that the preview agrees
    // with what is encoded, not that the encoding is right.
    const Ax25Encoding ax25 = encodeAx25(composeBeaconFrame(c.station));
    QVERIFY(ax25.ok());
    QCOMPARE(beacon.ax25Bytes, ax25.bytes.size());
    QVERIFY(beacon.refusal.isEmpty());
    QCOMPARE(preview.rows[2].ax25Bytes,
             encodeAx25(composeObjectFrame("N0CALL-1", c.objects[1])).bytes.size());
    const PreviewRow &refused = preview.rows[3];
    // The size -1 means that there is no AX.25 frame; the reason is then in refusal.
    QCOMPARE(refused.ax25Bytes, -1);
    QCOMPARE(refused.refusal, "pozycja ścieżki „wide1-1” zawiera małe litery");

    const QString text = previewText(preview);
    QVERIFY2(text.contains("Kanał: " + connoption + "\n"), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Bikon (F9): ramka AX.25 %1, bez końca linii\n"
                                          "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home "
                                          "station\n  bez uwag")
                               .arg(bytesText(ax25.bytes.size()))),
             qPrintable(text));
    // Object 3 is both switched off and refused, and the text has to tell both: the state in the
    // heading, the reason in a line below.
    QVERIFY2(text.contains("Obiekt 3 (F10): nieaktywny (00) – F10 go nie wyśle, bez ramki AX.25\n"),
             qPrintable(text));
    QVERIFY(text.contains("  ✗ nie zostanie wysłana: pozycja ścieżki „wide1-1” zawiera małe "
                          "litery"));
    // KISS marks the ends of a frame with its own framing, so no CR or LF may show up for any row.
    QVERIFY(!text.contains("<CR>"));
    QVERIFY(!text.contains("<LF>"));
}

void FramePreviewTest::initialTextsAreNotSent_data()
{
    QTest::addColumn<QString>("connoption");
    QTest::addRow("APRS-IS") << "APRSIS";
    QTest::addRow("text modem") << "ttyUSB0";
    QTest::addRow("KISS modem") << "KISS-TCP 127.0.0.1:8001";
}

void FramePreviewTest::initialTextsAreNotSent()
{
    QFETCH(QString, connoption);
    // The window's initial texts, untouched.
    Configuration c;
    c.connection.connoption = connoption;
    const FramePreview preview = framePreview(c, ObjectTime::Fixed, kNow);
    QCOMPARE(preview.rows[0].refusal, "tekst początkowy w polu: znak stacji, ścieżka, pozycja");
    // An object goes out under the station's callsign, so an untouched station field refuses the
    // objects as well.
    QCOMPARE(preview.rows[1].refusal,
             "tekst początkowy w polu: znak stacji, ścieżka, pozycja, nazwa obiektu");
    // The newline after "pozycja" ties this to the beacon's row, as the object's list goes on with
    // the name.
    QVERIFY(previewText(preview).contains(
        "  ✗ nie zostanie wysłana: tekst początkowy w polu: znak stacji, ścieżka, pozycja\n"));
}

void FramePreviewTest::hiddenCharactersShownVisibly()
{
    // What goes out as a space shows as one; what goes out as it is, but would reorder or
    // hide the text of the line, shows written out.
    Configuration c = examples("APRSIS");
    c.station.CCallSign = QStringLiteral("-a") + QChar(0x2029) + "b" + QChar(0x202E) + "c" +
                          QChar(0) + "d" + QChar(0x200B) + "e";
    // An invalid time is enough here, since the fixed stamp does not need the clock.
    const QString text = previewText(framePreview(c, ObjectTime::Fixed, QDateTime()));
    QVERIFY2(
        text.contains("N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-a b\\u202Ec d\\u200Be<CR><LF>"),
        qPrintable(text));
    for (const char16_t hidden : {u'\u2029', u'\u202e', u'\0', u'\u200b'})
        QVERIFY(!text.contains(QChar(hidden)));
}

// Runs without a display, as only QCoreApplication is created. The .moc include after it is needed
// because the class with Q_OBJECT is defined in a .cpp file.
QTEST_GUILESS_MAIN(FramePreviewTest)
#include "test_frame_preview.moc"
