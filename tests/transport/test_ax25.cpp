/*
 * Tests the two layers a packet line passes on its way to a KISS modem: encodeAx25 turns a Frame
 * into the bytes of an AX.25 UI frame, and kiss::encode wraps bytes between FEND marks with
 * escapes. The way back runs through kiss::Decoder, which keeps its state between feeds, and
 * decodeAx25. Expected bytes are written out as hex and not taken from the encoder, so a mistake
 * made alike in both directions still shows. Refusals are checked by their exact text.
 */
#include "transport/ax25.h"
#include "transport/kiss.h"
#include "worked_lines.h"

#include <QTest>

// Lets lists of received frames be a column of the stream tables; it has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(kiss::Received)

namespace {

// The address fields below are worked out by hand from the AX.25 2.2 rules: each character
// shifted left one bit, blanks (0x40) to fill six, then the SSID byte 0b CRR SSSS E with
// the reserved bits RR set (0x60); C is 1 in the destination (a command), 0 in the source
// and the has-been-repeated bit in a digipeater; E ends the address field.
//   APZTAV     82 a0 b4 a8 82 ac, SSID byte e0 (C set)
//   N0CALL     9c 60 86 82 98 98
//   WIDE2-1    ae 92 88 8a 64 40, 63 as the last address
//   WIDE1-1    ae 92 88 8a 62 40
const QByteArray kDestination = QByteArray::fromHex("82a0b4a882ac e0");
// Control byte 03 marks a UI frame and PID f0 says that no layer 3 protocol follows. The two stand
// between the last address and the information.
const QByteArray kUiNoLayer3 = QByteArray::fromHex("03 f0");

} // namespace

// Lines as AX.25 UI frames and KISS framing: the address bytes worked out by hand, the way
// back, what cannot go out, bytes that are no APRS frame, escapes, a stream in pieces and
// the decoder's bound.
class Ax25Test : public QObject {
    Q_OBJECT

private slots:
    void addressesAndFrameBytes_data();
    void addressesAndFrameBytes();
    void lineFrameLineRoundTrip_data();
    void lineFrameLineRoundTrip();
    void decodingNormalises_data();
    void decodingNormalises();
    void framesThatCannotGoOut_data();
    void framesThatCannotGoOut();
    void bytesThatAreNotAnAprsFrame_data();
    void bytesThatAreNotAnAprsFrame();
    void kissEscapes_data();
    void kissEscapes();
    void kissStreamInPieces_data();
    void kissStreamInPieces();
    void kissDecoderBound_data();
    void kissDecoderBound();
};

// The hex is grouped by address for reading only, as fromHex skips the blanks. Every expected
// field starts with the destination, although the line names the source first.
void Ax25Test::addressesAndFrameBytes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("addresses"); // hex, destination first
    // The last byte of the source is 60 | 02 = 62 for SSID 1; that of WIDE2-1 is 60 | 02 | 01 =
    // 63, since it ends the field.
    QTest::addRow("beacon") << kBeaconLine
                            << QByteArray("82a0b4a882ace0 9c608682989862 "
                                          "ae92888a644063");
    QTest::addRow("object report")
        << kReportLine << QByteArray("82a0b4a882ace0 9c608682989862 ae92888a624063");
    // With no digipeater the end bit moves to the source: 62 becomes 63.
    QTest::addRow("empty path: the source ends the field")
        << QByteArray("N0CALL-1>APZTAV,:>status") << QByteArray("82a0b4a882ace0 9c608682989863");
    // SR5DZ-3: a6 a4 6a 88 b4 40; repeated, SSID 3: 80 | 60 | 06.
    QTest::addRow("repeated digipeater")
        << QByteArray("N0CALL>APZTAV,SR5DZ-3*,WIDE2-1:>digi")
        << QByteArray("82a0b4a882ace0 9c608682989860 a6a46a88b440e6 ae92888a644063");
    // RELAY (a4 8a 98 82 b2 40) came before WIDE1, which has repeated: so has it.
    QTest::addRow("digipeaters before a repeated one")
        << QByteArray("N0CALL>APZTAV,RELAY,WIDE1*,WIDE2-1:>x")
        << QByteArray("82a0b4a882ace0 9c608682989860 a48a9882b240e0 ae92888a6240e0 "
                      "ae92888a644063");
    // SSID 15: 60 | 1e; WIDE2-2 last: 60 | 04 | 01.
    QTest::addRow("SSID 15") << QByteArray("N0CALL-15>APZTAV,WIDE2-2:>x")
                             << QByteArray("82a0b4a882ace0 9c60868298987e ae92888a644065");
    // K1A: 96 62 82 and three blanks.
    QTest::addRow("short callsign, SSID 0 written out")
        << QByteArray("K1A-0>APZTAV,:>x") << QByteArray("82a0b4a882ace0 96628240404061");
    // Both bytes stay as they are at this layer. Escaping belongs to kiss::encode; doing it here
    // as well would escape them twice.
    QTest::addRow("FEND and FESC in the information")
        << QByteArray("N0CALL-1>APZTAV,:>\xC0\xDB") << QByteArray("82a0b4a882ace0 9c608682989863");
}

void Ax25Test::addressesAndFrameBytes()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, addresses);
    const Frame frame = frameOf(line);
    const Ax25Encoding ax25 = encodeAx25(frame);
    QVERIFY2(ax25.ok(), qPrintable(ax25.error));
    // The information follows the PID unchanged and nothing comes after it, neither a line end nor
    // a checksum. Comparing as hex keeps a failure readable.
    QCOMPARE(ax25.bytes.toHex(' '),
             (QByteArray::fromHex(addresses) + kUiNoLayer3 + frame.information).toHex(' '));
}

// Lines already in the form the decoder writes, so text and bytes can be compared exactly.
// Spellings that change on the way are in decodingNormalises.
void Ax25Test::lineFrameLineRoundTrip_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addRow("beacon") << kBeaconLine;
    QTest::addRow("object report") << kReportLine;
    QTest::addRow("empty path") << QByteArray("N0CALL-1>APZTAV,:>status");
    QTest::addRow("repeated digipeater") << QByteArray("N0CALL>APZTAV,SR5DZ-3*,WIDE2-1:>digi");
    // Eight is the most a path may hold; nine are refused in both directions by the tables further
    // down.
    QTest::addRow("eight digipeaters")
        << QByteArray("N0CALL-1>APZTAV,WIDE1-1,WIDE2-2,A,B,C,D,E,SP5ABC-15:>far");
    QTest::addRow("SSID 15 everywhere") << QByteArray("N0CALL-15>APZTAV-15,WIDE7-15:>x");
    // The information is treated as bytes, not text: FEND, FESC and a byte that is not valid UTF-8
    // must all come back.
    QTest::addRow("UTF-8 and control bytes")
        << QByteArray("N0CALL-1>APZTAV,WIDE2-1:>zażółć \x01\x7f\xC0\xDB\xff");
    // The line ends at its colon, and the frame ends right after the PID.
    QTest::addRow("no information") << QByteArray("N0CALL-1>APZTAV,WIDE2-1:");
}

void Ax25Test::lineFrameLineRoundTrip()
{
    QFETCH(QByteArray, line);
    const Ax25Encoding ax25 = encodeAx25(frameOf(line));
    QVERIFY2(ax25.ok(), qPrintable(ax25.error));
    const Ax25Decoding back = decodeAx25(ax25.bytes);
    QVERIFY2(back.ok(), qPrintable(back.error));
    // Compared twice: field by field, and as the line rebuilt from the fields, so a fault in
    // either shows.
    QCOMPARE(back.frame, frameOf(line));
    QCOMPARE(back.frame.tnc2(), line);
}

// Several spellings share the same bytes, so decoding can give back only one of them. SSID 0 is
// left out and a leading zero is dropped.
void Ax25Test::decodingNormalises_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("decoded");
    QTest::addRow("SSID 0") << QByteArray("N0CALL-0>APZTAV,WIDE2-0:>x")
                            << QByteArray("N0CALL>APZTAV,WIDE2:>x");
    QTest::addRow("SSID with a leading zero")
        << QByteArray("N0CALL-01>APZTAV,:>x") << QByteArray("N0CALL-1>APZTAV,:>x");
    // Only the last repeated digipeater keeps its star, because it implies that the ones before it
    // have repeated too. The address bytes carry the bit on both.
    QTest::addRow("every repeated digipeater starred")
        << QByteArray("N0CALL>APZTAV,RELAY*,WIDE1*,WIDE2-1:>x")
        << QByteArray("N0CALL>APZTAV,RELAY,WIDE1*,WIDE2-1:>x");
}

void Ax25Test::decodingNormalises()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, decoded);
    const Ax25Encoding ax25 = encodeAx25(frameOf(line));
    QVERIFY2(ax25.ok(), qPrintable(ax25.error));
    const Ax25Decoding back = decodeAx25(ax25.bytes);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.frame.tnc2(), decoded);
    // The normal form gives the same bytes.
    QCOMPARE(encodeAx25(back.frame).bytes.toHex(), ax25.bytes.toHex());
}

// The text names the part at fault, callsign or path entry, and quotes it as given. Only the first
// fault is reported, so the order of the checks is part of what these rows fix.
void Ax25Test::framesThatCannotGoOut_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("reason");
    QTest::addRow("lower case") << QByteArray("n0call-1") << QByteArray("WIDE2-1")
                                << "znak stacji „n0call-1” zawiera małe litery";
    // The six characters are counted without the SSID: "N0CALLX" has seven, and "-1" is not
    // included.
    QTest::addRow("seven characters") << QByteArray("N0CALLX-1") << QByteArray("WIDE2-1")
                                      << "znak stacji „N0CALLX-1” ma więcej niż 6 znaków";
    QTest::addRow("slash") << QByteArray("N0CALL/P") << QByteArray("WIDE2-1")
                           << "znak stacji „N0CALL/P” zawiera znaki inne niż A-Z i 0-9";
    // A star marks a digipeater that has repeated, so it is allowed in the path only; on the
    // source it counts as a wrong character.
    QTest::addRow("star on the source") << QByteArray("N0CALL*") << QByteArray("")
                                        << "znak stacji „N0CALL*” zawiera znaki inne niż A-Z i 0-9";
    // The SSID has four bits in the address byte, so 15 is the highest that fits.
    QTest::addRow("SSID 16") << QByteArray("N0CALL-16") << QByteArray("WIDE2-1")
                             << "znak stacji „N0CALL-16” ma SSID spoza zakresu 0-15";
    QTest::addRow("SSID 100") << QByteArray("N0CALL-100") << QByteArray("WIDE2-1")
                              << "znak stacji „N0CALL-100” ma SSID spoza zakresu 0-15";
    QTest::addRow("SSID a letter") << QByteArray("N0CALL-A") << QByteArray("WIDE2-1")
                                   << "znak stacji „N0CALL-A” ma SSID, które nie jest liczbą";
    // A hyphen promises a number. With nothing after it the callsign is refused rather than read
    // as SSID 0.
    QTest::addRow("SSID missing") << QByteArray("N0CALL-") << QByteArray("WIDE2-1")
                                  << "znak stacji „N0CALL-” ma SSID, które nie jest liczbą";
    QTest::addRow("SSID alone") << QByteArray("-1") << QByteArray("WIDE2-1")
                                << "znak stacji „-1” nie ma znaku przed SSID";
    QTest::addRow("empty source") << QByteArray("") << QByteArray("WIDE2-1") << "brak znaku stacji";
    // The window's placeholders fall under the character rules: no list of them is kept.
    QTest::addRow("callsign placeholder")
        << QByteArray("ZNAK STACJI Z SSID") << QByteArray("WIDE2-1")
        << "znak stacji „ZNAK STACJI Z SSID” zawiera znaki inne niż A-Z i 0-9";
    // Holds a non-ASCII letter as well as lower-case ones, and the text speaks of lower case: that
    // check comes before the one for other characters.
    QTest::addRow("path placeholder") << QByteArray("N0CALL-1") << QString("Ścieżka").toUtf8()
                                      << "pozycja ścieżki „Ścieżka” zawiera małe litery";
    QTest::addRow("Path") << QByteArray("N0CALL-1") << QByteArray("Path")
                          << "pozycja ścieżki „Path” zawiera małe litery";
    // The first entry is valid, and the text quotes only the second.
    QTest::addRow("lower-case path entry")
        << QByteArray("N0CALL-1") << QByteArray("WIDE1-1,wide2-1")
        << "pozycja ścieżki „wide2-1” zawiera małe litery";
    // Entries are not trimmed: the blank is part of the entry, and the quotation shows it.
    QTest::addRow("blank after a comma")
        << QByteArray("N0CALL-1") << QByteArray("WIDE1-1, WIDE2-1")
        << "pozycja ścieżki „ WIDE2-1” zawiera znaki inne niż A-Z i 0-9";
    QTest::addRow("path SSID 16") << QByteArray("N0CALL-1") << QByteArray("WIDE2-16")
                                  << "pozycja ścieżki „WIDE2-16” ma SSID spoza zakresu 0-15";
    // The star is taken off before the length is checked, which is why the text quotes "TCPIPXY"
    // without it: seven characters.
    QTest::addRow("path entry too long") << QByteArray("N0CALL-1") << QByteArray("TCPIPXY*")
                                         << "pozycja ścieżki „TCPIPXY” ma więcej niż 6 znaków";
    // An empty entry has no text of its own to quote, so the whole path is shown. A path that is
    // empty altogether is allowed.
    QTest::addRow("empty entry") << QByteArray("N0CALL-1") << QByteArray("WIDE1-1,,WIDE2-1")
                                 << "ścieżka „WIDE1-1,,WIDE2-1” ma pustą pozycję";
    QTest::addRow("comma at the end") << QByteArray("N0CALL-1") << QByteArray("WIDE2-1,")
                                      << "ścieżka „WIDE2-1,” ma pustą pozycję";
    // Nine one-letter entries, each valid alone, so only their number can be the reason.
    QTest::addRow("nine entries") << QByteArray("N0CALL-1") << QByteArray("A,B,C,D,E,F,G,H,I")
                                  << "ścieżka „A,B,C,D,E,F,G,H,I” ma więcej niż 8 pozycji";
}

void Ax25Test::framesThatCannotGoOut()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, path);
    QFETCH(QString, reason);
    // Destination and information are fixed and valid, so the refusal has to come from the source
    // or the path.
    const Ax25Encoding ax25 = encodeAx25({source, "APZTAV", path, ">x"});
    QVERIFY(!ax25.ok());
    QCOMPARE(ax25.error, reason);
    // A refused frame leaves no bytes behind, not even the addresses that were valid.
    QVERIFY(ax25.bytes.isEmpty());
}

// Frames broken in one place each, in the order of the layout: the end of the address field, the
// source, control and PID, then the addresses themselves. The number in the text counts addresses
// from 1, the destination being the first.
void Ax25Test::bytesThatAreNotAnAprsFrame_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QString>("reason");
    // Ends in 63, so the address field stops here and the bytes appended by the rows are read as
    // control and PID.
    const QByteArray source = "9c608682989863";
    QTest::addRow("nothing") << QByteArray() << "pole adresowe nie ma końca";
    QTest::addRow("half an address") << QByteArray("82a0b4a882") << "pole adresowe nie ma końca";
    // The source ends in 62, without the end bit, and the two bytes left over are too few for
    // another address of seven.
    QTest::addRow("no end bit") << QByteArray("82a0b4a882ace0 9c608682989862 03f0")
                                << "pole adresowe nie ma końca";
    // e1 is e0 with the end bit set: the field closes properly but holds no source.
    QTest::addRow("destination alone")
        << QByteArray("82a0b4a882ace1 03f0") << "brak adresu nadawcy";
    QTest::addRow("no control field")
        << kDestination.toHex() + source << "to nie jest ramka UI z PID F0";
    // The PID is right and the control byte 00 is not; the next row has it the other way round.
    // Both must match.
    QTest::addRow("I frame") << kDestination.toHex() + source + "00f0"
                             << "to nie jest ramka UI z PID F0";
    QTest::addRow("other protocol") << kDestination.toHex() + source + "03cc"
                                    << "to nie jest ramka UI z PID F0";
    // c2 is 61 shifted left, the letter "a". The encoder refuses lower case, and so does the
    // decoder.
    QTest::addRow("lower-case letter") << QByteArray("c2a0b4a882ace0") + source + "03f0"
                                       << "adres 1 nie jest znakiem stacji";
    // Blanks may only fill up the end of a callsign. Here 40 stands second, with more characters
    // after it.
    QTest::addRow("blank inside") << kDestination.toHex() + "9c406086829863 03f0"
                                  << "adres 2 nie jest znakiem stacji";
    QTest::addRow("blanks only") << kDestination.toHex() + "40404040404063 03f0"
                                 << "adres 2 nie jest znakiem stacji";
    // 9d is 9c with its lowest bit set. The end bit belongs in the seventh byte, so the address is
    // refused.
    QTest::addRow("end bit inside a callsign") << kDestination.toHex() + "9d608682989863 03f0"
                                               << "adres 2 nie jest znakiem stacji";
    // The source ends in 60, so the field goes on. Eight digipeaters follow with 62 and the ninth
    // closes with 63: the field is well formed and only too long.
    QByteArray nine = kDestination.toHex() + "9c608682989860";
    for (int i = 0; i < 9; ++i)
        nine += i == 8 ? "ae92888a644063" : "ae92888a644062";
    QTest::addRow("nine digipeaters") << nine + "03f0"
                                      << "więcej niż 8 digipeaterów";
}

void Ax25Test::bytesThatAreNotAnAprsFrame()
{
    QFETCH(QByteArray, hex);
    QFETCH(QString, reason);
    const Ax25Decoding decoded = decodeAx25(QByteArray::fromHex(hex));
    QVERIFY(!decoded.ok());
    QCOMPARE(decoded.error, reason);
}

// In the expected bytes 00 is the command byte, then FEND c0 becomes db dc and FESC db becomes db
// dd.
void Ax25Test::kissEscapes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("kiss"); // hex
    QTest::addRow("plain") << QByteArray("\x82\x03\xf0>x") << QByteArray("c0 00 8203f03e78 c0");
    // The literal is split because "b" and "c" are hex digits and would be taken into the escapes
    // before them.
    QTest::addRow("FEND and FESC") << QByteArray("a\xC0"
                                                 "b\xDB"
                                                 "c")
                                   << QByteArray("c0 00 61 dbdc 62 dbdd 63 c0");
    // dc and dd are special only after an FESC. Standing alone they pass unchanged, as the last
    // two bytes show.
    QTest::addRow("escapes side by side")
        << QByteArray("\xDB\xC0\xDB\xDC\xDD") << QByteArray("c0 00 dbdd dbdc dbdd dc dd c0");
    // An empty frame still has its command byte and is returned with empty data, unlike two FENDs
    // in a row, which give nothing.
    QTest::addRow("empty") << QByteArray() << QByteArray("c0 00 c0");
}

void Ax25Test::kissEscapes()
{
    QFETCH(QByteArray, frame);
    QFETCH(QByteArray, kiss);
    const QByteArray encoded = kiss::encode(frame);
    QCOMPARE(encoded.toHex(' '), QByteArray::fromHex(kiss).toHex(' '));
    kiss::Decoder decoder;
    const QList<kiss::Received> back = decoder.feed(encoded);
    QCOMPARE(back.size(), 1);
    QCOMPARE(back[0].command, quint8(0));
    QCOMPARE(back[0].data.toHex(), frame.toHex());

    // A whole frame through the codec: a payload holding FEND and FESC comes back whole.
    const Ax25Encoding ax25 = encodeAx25(frameOf("N0CALL-1>APZTAV,:>\xC0\xDB"));
    // The order of the layers matters: addresses first, escapes last. Of the information 3e c0 db
    // only the last two bytes grow, to dbdc dbdd.
    QCOMPARE(
        kiss::encode(ax25.bytes).toHex(' '),
        QByteArray::fromHex("c0 00 82a0b4a882ace0 9c608682989863 03f0 3e dbdc dbdd c0").toHex(' '));
}

void Ax25Test::kissStreamInPieces_data()
{
    QTest::addColumn<QByteArray>("stream"); // hex
    QTest::addColumn<QList<kiss::Received>>("frames");
    QTest::addRow("two frames back to back") << QByteArray("c0 00 4142 c0 c0 00 43 c0")
                                             << QList<kiss::Received>{{0x00, "AB"}, {0x00, "C"}};
    // One FEND may close a frame and open the next, so the decoder must not wait for a second one.
    QTest::addRow("shared FEND") << QByteArray("c0 00 41 c0 00 42 c0")
                                 << QList<kiss::Received>{{0x00, "A"}, {0x00, "B"}};
    // 41 42 come before any FEND and are dropped, and the runs of FENDs give no frames. What
    // remains is 00 dbdc: command 0 with the single byte C0.
    QTest::addRow("noise before the first FEND, empty frames")
        << QByteArray("4142 c0 c0 c0 00 dbdc c0 c0")
        << QList<kiss::Received>{{0x00, QByteArray("\xC0")}};
    // The byte after the FEND is returned whole. In KISS its high half is the port and its low
    // half the command, so 0x10 is data on port 1 and 0x01 is another command on port 0.
    QTest::addRow("second port, another command")
        << QByteArray("c0 10 41 c0 c0 01 32 c0") << QList<kiss::Received>{{0x10, "A"}, {0x01, "2"}};
    // The FESC is dropped and 41 kept, so one bad escape does not cost the frame.
    QTest::addRow("FESC before an ordinary byte keeps the byte")
        << QByteArray("c0 00 db41 c0") << QList<kiss::Received>{{0x00, "A"}};
    // The second frame has no closing FEND. Its bytes are held for a later feed and not returned
    // early.
    QTest::addRow("unfinished frame")
        << QByteArray("c0 00 41 c0 00 42") << QList<kiss::Received>{{0x00, "A"}};
}

void Ax25Test::kissStreamInPieces()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<kiss::Received>, frames);
    const QByteArray bytes = QByteArray::fromHex(stream);
    kiss::Decoder whole;
    QCOMPARE(whole.feed(bytes), frames);
    // One byte at a time: an escape split between two reads is still one byte.
    kiss::Decoder piecewise;
    // Collects what each feed returns. A frame comes out with the byte that closes it, so most
    // calls add nothing, and the sum must equal the result of the single feed.
    QList<kiss::Received> pieces;
    for (const char c : bytes)
        pieces += piecewise.feed(QByteArray(1, c));
    QCOMPARE(pieces, frames);
}

void Ax25Test::kissDecoderBound_data()
{
    QTest::addColumn<QByteArray>("stream"); // hex, through a decoder keeping 4 bytes
    QTest::addColumn<QList<kiss::Received>>("frames");
    // The command byte counts towards the limit: 00 41 42 43 are exactly 4 bytes.
    QTest::addRow("at the limit") << QByteArray("c0 00 414243 c0")
                                  << QList<kiss::Received>{{0x00, "ABC"}};
    // 00 and four letters make 5 bytes. The frame is dropped and not cut to its first 4, and the
    // one after it is read normally.
    QTest::addRow("over it, dropped whole")
        << QByteArray("c0 00 41424344 c0 00 45 c0") << QList<kiss::Received>{{0x00, "E"}};
    // Six bytes on the wire after the command byte's own, minus the two escape marks, plus nothing
    // else: the limit counts 00 41 c0 db, which is 4 after unescaping.
    QTest::addRow("an escape is one byte")
        << QByteArray("c0 00 41 dbdc dbdd c0") << QList<kiss::Received>{{0x00, "A\xC0\xDB"}};
    // The overflow has to last until the next FEND and end there. Were it not cleared, the frame
    // with command 0x10 would be lost as well.
    QTest::addRow("no FEND for long: nothing kept, the next frame read")
        << QByteArray("c0 00 " + QByteArray("41").repeated(100) + " c0 c0 10 46 c0")
        << QList<kiss::Received>{{0x10, "F"}};
}

// A frame over the decoder's limit costs no more than the limit and is never returned.
void Ax25Test::kissDecoderBound()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<kiss::Received>, frames);
    const QByteArray bytes = QByteArray::fromHex(stream);
    kiss::Decoder whole(4);
    QCOMPARE(whole.feed(bytes), frames);
    // Fed byte by byte, the limit must hold across calls and not for each feed by itself.
    kiss::Decoder piecewise(4);
    QList<kiss::Received> pieces;
    for (const char c : bytes)
        pieces += piecewise.feed(QByteArray(1, c));
    QCOMPARE(pieces, frames);
    // The default keeps what a station can send.
    QCOMPARE(kiss::Decoder().feed(kiss::encode(QByteArray(kiss::kFrameLimit - 1, 'A'))).size(), 1);
    // With its command byte this frame is kFrameLimit + 1 bytes and is dropped; the one above, a
    // byte shorter, just fits.
    QCOMPARE(kiss::Decoder().feed(kiss::encode(QByteArray(kiss::kFrameLimit, 'A'))).size(), 0);
}

QTEST_GUILESS_MAIN(Ax25Test)
#include "test_ax25.moc"
