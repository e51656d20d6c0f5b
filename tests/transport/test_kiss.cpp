#include "pty_pair.h"
#include "recording_server.h"
#include "scripted_server.h"
#include "slow_peer.h"
#include "transport/ax25.h"
#include "transport/channel.h"
#include "transport/kiss.h"
#include "transport/kiss_tcp.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <future>
#include <memory>
#include <termios.h>

using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ChannelResult::Outcome)
Q_DECLARE_METATYPE(kiss::Received)
Q_DECLARE_METATYPE(SendRules)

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
const QByteArray kUiNoLayer3 = QByteArray::fromHex("03 f0");

const QByteArray kBeaconLine = "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home station";
const QByteArray kReportLine =
    "N0CALL-1>APZTAV,WIDE1-1:;TESTREP  *111111z5217.14N\\02056.32Er145.600MHz test";

// A line as this program composes it (source>destination,path:information) in pieces.
Frame frameOf(const QByteArray &line)
{
    const qsizetype gt = line.indexOf('>');
    const qsizetype comma = line.indexOf(',', gt);
    const qsizetype colon = line.indexOf(':', comma);
    return {line.left(gt), line.mid(gt + 1, comma - gt - 1), line.mid(comma + 1, colon - comma - 1),
            line.mid(colon + 1)};
}

QByteArray kissOf(const QByteArray &line)
{
    const Ax25Encoding ax25 = encodeAx25(frameOf(line));
    return ax25.ok() ? kiss::encode(ax25.bytes) : QByteArray();
}

ChannelSeams quickSeams(QList<std::chrono::milliseconds> *pauses = nullptr)
{
    ChannelSeams seams;
    seams.aprsIs.connect = 2s;
    seams.aprsIs.send = 1s;
    seams.pause = [pauses](const Interrupt &, std::chrono::milliseconds pause) {
        if (pauses)
            pauses->append(pause);
        return true;
    };
    return seams;
}

Channel channelOf(const QString &connoption, const QString &speed = "9600")
{
    ConnectionSettings settings;
    settings.connoption = connoption;
    settings.pspeed = speed;
    return Channel::fromSettings(settings, "N0CALL-1");
}

QString closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return QString::number(probe.serverPort());
}

} // namespace

class KissTest : public QObject {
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

    void hostAndPort_data();
    void hostAndPort();

    void channelOutcomes_data();
    void channelOutcomes();
    void refusedFrameIsLeftOut_data();
    void refusedFrameIsLeftOut();
    void serialIsEightNOneWithoutPauses_data();
    void serialIsEightNOneWithoutPauses();
    void lineBreaksGoOutAsSpaces();
    void interruptEndsTheConnect();
    void deliveryToASlowModem_data();
    void deliveryToASlowModem();
    void doneWithoutWaitingForTheModemsClose();
};

void KissTest::addressesAndFrameBytes_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("addresses"); // hex, destination first
    QTest::addRow("beacon") << kBeaconLine
                            << QByteArray("82a0b4a882ace0 9c608682989862 "
                                          "ae92888a644063");
    QTest::addRow("object report")
        << kReportLine << QByteArray("82a0b4a882ace0 9c608682989862 ae92888a624063");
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
    QTest::addRow("FEND and FESC in the information")
        << QByteArray("N0CALL-1>APZTAV,:>\xC0\xDB") << QByteArray("82a0b4a882ace0 9c608682989863");
}

void KissTest::addressesAndFrameBytes()
{
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, addresses);
    const Frame frame = frameOf(line);
    const Ax25Encoding ax25 = encodeAx25(frame);
    QVERIFY2(ax25.ok(), qPrintable(ax25.error));
    QCOMPARE(ax25.bytes.toHex(' '),
             (QByteArray::fromHex(addresses) + kUiNoLayer3 + frame.information).toHex(' '));
}

void KissTest::lineFrameLineRoundTrip_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addRow("beacon") << kBeaconLine;
    QTest::addRow("object report") << kReportLine;
    QTest::addRow("empty path") << QByteArray("N0CALL-1>APZTAV,:>status");
    QTest::addRow("repeated digipeater") << QByteArray("N0CALL>APZTAV,SR5DZ-3*,WIDE2-1:>digi");
    QTest::addRow("eight digipeaters")
        << QByteArray("N0CALL-1>APZTAV,WIDE1-1,WIDE2-2,A,B,C,D,E,SP5ABC-15:>far");
    QTest::addRow("SSID 15 everywhere") << QByteArray("N0CALL-15>APZTAV-15,WIDE7-15:>x");
    QTest::addRow("UTF-8 and control bytes")
        << QByteArray("N0CALL-1>APZTAV,WIDE2-1:>zażółć \x01\x7f\xC0\xDB\xff");
    QTest::addRow("no information") << QByteArray("N0CALL-1>APZTAV,WIDE2-1:");
}

void KissTest::lineFrameLineRoundTrip()
{
    QFETCH(QByteArray, line);
    const Ax25Encoding ax25 = encodeAx25(frameOf(line));
    QVERIFY2(ax25.ok(), qPrintable(ax25.error));
    const Ax25Decoding back = decodeAx25(ax25.bytes);
    QVERIFY2(back.ok(), qPrintable(back.error));
    QCOMPARE(back.frame, frameOf(line));
    QCOMPARE(back.frame.tnc2(), line);
}

void KissTest::decodingNormalises_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("decoded");
    QTest::addRow("SSID 0") << QByteArray("N0CALL-0>APZTAV,WIDE2-0:>x")
                            << QByteArray("N0CALL>APZTAV,WIDE2:>x");
    QTest::addRow("SSID with a leading zero")
        << QByteArray("N0CALL-01>APZTAV,:>x") << QByteArray("N0CALL-1>APZTAV,:>x");
    QTest::addRow("every repeated digipeater starred")
        << QByteArray("N0CALL>APZTAV,RELAY*,WIDE1*,WIDE2-1:>x")
        << QByteArray("N0CALL>APZTAV,RELAY,WIDE1*,WIDE2-1:>x");
}

void KissTest::decodingNormalises()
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

void KissTest::framesThatCannotGoOut_data()
{
    QTest::addColumn<QByteArray>("source");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("reason");
    QTest::addRow("lower case") << QByteArray("n0call-1") << QByteArray("WIDE2-1")
                                << "znak stacji „n0call-1” zawiera małe litery";
    QTest::addRow("seven characters") << QByteArray("N0CALLX-1") << QByteArray("WIDE2-1")
                                      << "znak stacji „N0CALLX-1” ma więcej niż 6 znaków";
    QTest::addRow("slash") << QByteArray("N0CALL/P") << QByteArray("WIDE2-1")
                           << "znak stacji „N0CALL/P” zawiera znaki inne niż A-Z i 0-9";
    QTest::addRow("star on the source") << QByteArray("N0CALL*") << QByteArray("")
                                        << "znak stacji „N0CALL*” zawiera znaki inne niż A-Z i 0-9";
    QTest::addRow("SSID 16") << QByteArray("N0CALL-16") << QByteArray("WIDE2-1")
                             << "znak stacji „N0CALL-16” ma SSID spoza zakresu 0-15";
    QTest::addRow("SSID 100") << QByteArray("N0CALL-100") << QByteArray("WIDE2-1")
                              << "znak stacji „N0CALL-100” ma SSID spoza zakresu 0-15";
    QTest::addRow("SSID a letter") << QByteArray("N0CALL-A") << QByteArray("WIDE2-1")
                                   << "znak stacji „N0CALL-A” ma SSID, które nie jest liczbą";
    QTest::addRow("SSID missing") << QByteArray("N0CALL-") << QByteArray("WIDE2-1")
                                  << "znak stacji „N0CALL-” ma SSID, które nie jest liczbą";
    QTest::addRow("SSID alone") << QByteArray("-1") << QByteArray("WIDE2-1")
                                << "znak stacji „-1” nie ma znaku przed SSID";
    QTest::addRow("empty source") << QByteArray("") << QByteArray("WIDE2-1") << "brak znaku stacji";
    // The window's placeholders fall under the character rules: no list of them is kept.
    QTest::addRow("callsign placeholder")
        << QByteArray("ZNAK STACJI Z SSID") << QByteArray("WIDE2-1")
        << "znak stacji „ZNAK STACJI Z SSID” zawiera znaki inne niż A-Z i 0-9";
    QTest::addRow("path placeholder") << QByteArray("N0CALL-1") << QString("Ścieżka").toUtf8()
                                      << "pozycja ścieżki „Ścieżka” zawiera małe litery";
    QTest::addRow("Path") << QByteArray("N0CALL-1") << QByteArray("Path")
                          << "pozycja ścieżki „Path” zawiera małe litery";
    QTest::addRow("lower-case path entry")
        << QByteArray("N0CALL-1") << QByteArray("WIDE1-1,wide2-1")
        << "pozycja ścieżki „wide2-1” zawiera małe litery";
    QTest::addRow("blank after a comma")
        << QByteArray("N0CALL-1") << QByteArray("WIDE1-1, WIDE2-1")
        << "pozycja ścieżki „ WIDE2-1” zawiera znaki inne niż A-Z i 0-9";
    QTest::addRow("path SSID 16") << QByteArray("N0CALL-1") << QByteArray("WIDE2-16")
                                  << "pozycja ścieżki „WIDE2-16” ma SSID spoza zakresu 0-15";
    QTest::addRow("path entry too long") << QByteArray("N0CALL-1") << QByteArray("TCPIPXY*")
                                         << "pozycja ścieżki „TCPIPXY” ma więcej niż 6 znaków";
    QTest::addRow("empty entry") << QByteArray("N0CALL-1") << QByteArray("WIDE1-1,,WIDE2-1")
                                 << "ścieżka „WIDE1-1,,WIDE2-1” ma pustą pozycję";
    QTest::addRow("comma at the end") << QByteArray("N0CALL-1") << QByteArray("WIDE2-1,")
                                      << "ścieżka „WIDE2-1,” ma pustą pozycję";
    QTest::addRow("nine entries") << QByteArray("N0CALL-1") << QByteArray("A,B,C,D,E,F,G,H,I")
                                  << "ścieżka „A,B,C,D,E,F,G,H,I” ma więcej niż 8 pozycji";
}

void KissTest::framesThatCannotGoOut()
{
    QFETCH(QByteArray, source);
    QFETCH(QByteArray, path);
    QFETCH(QString, reason);
    const Ax25Encoding ax25 = encodeAx25({source, "APZTAV", path, ">x"});
    QVERIFY(!ax25.ok());
    QCOMPARE(ax25.error, reason);
    QVERIFY(ax25.bytes.isEmpty());
}

void KissTest::bytesThatAreNotAnAprsFrame_data()
{
    QTest::addColumn<QByteArray>("hex");
    QTest::addColumn<QString>("reason");
    const QByteArray source = "9c608682989863";
    QTest::addRow("nothing") << QByteArray() << "pole adresowe nie ma końca";
    QTest::addRow("half an address") << QByteArray("82a0b4a882") << "pole adresowe nie ma końca";
    QTest::addRow("no end bit") << QByteArray("82a0b4a882ace0 9c608682989862 03f0")
                                << "pole adresowe nie ma końca";
    QTest::addRow("destination alone")
        << QByteArray("82a0b4a882ace1 03f0") << "brak adresu nadawcy";
    QTest::addRow("no control field")
        << kDestination.toHex() + source << "to nie jest ramka UI z PID F0";
    QTest::addRow("I frame") << kDestination.toHex() + source + "00f0"
                             << "to nie jest ramka UI z PID F0";
    QTest::addRow("other protocol") << kDestination.toHex() + source + "03cc"
                                    << "to nie jest ramka UI z PID F0";
    QTest::addRow("lower-case letter") << QByteArray("c2a0b4a882ace0") + source + "03f0"
                                       << "adres 1 nie jest znakiem stacji";
    QTest::addRow("blank inside") << kDestination.toHex() + "9c406086829863 03f0"
                                  << "adres 2 nie jest znakiem stacji";
    QTest::addRow("blanks only") << kDestination.toHex() + "40404040404063 03f0"
                                 << "adres 2 nie jest znakiem stacji";
    QTest::addRow("end bit inside a callsign") << kDestination.toHex() + "9d608682989863 03f0"
                                               << "adres 2 nie jest znakiem stacji";
    QByteArray nine = kDestination.toHex() + "9c608682989860";
    for (int i = 0; i < 9; ++i)
        nine += i == 8 ? "ae92888a644063" : "ae92888a644062";
    QTest::addRow("nine digipeaters") << nine + "03f0"
                                      << "więcej niż 8 digipeaterów";
}

void KissTest::bytesThatAreNotAnAprsFrame()
{
    QFETCH(QByteArray, hex);
    QFETCH(QString, reason);
    const Ax25Decoding decoded = decodeAx25(QByteArray::fromHex(hex));
    QVERIFY(!decoded.ok());
    QCOMPARE(decoded.error, reason);
}

void KissTest::kissEscapes_data()
{
    QTest::addColumn<QByteArray>("frame");
    QTest::addColumn<QByteArray>("kiss"); // hex
    QTest::addRow("plain") << QByteArray("\x82\x03\xf0>x") << QByteArray("c0 00 8203f03e78 c0");
    QTest::addRow("FEND and FESC") << QByteArray("a\xC0"
                                                 "b\xDB"
                                                 "c")
                                   << QByteArray("c0 00 61 dbdc 62 dbdd 63 c0");
    QTest::addRow("escapes side by side")
        << QByteArray("\xDB\xC0\xDB\xDC\xDD") << QByteArray("c0 00 dbdd dbdc dbdd dc dd c0");
    QTest::addRow("empty") << QByteArray() << QByteArray("c0 00 c0");
}

void KissTest::kissEscapes()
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
    QCOMPARE(
        kiss::encode(ax25.bytes).toHex(' '),
        QByteArray::fromHex("c0 00 82a0b4a882ace0 9c608682989863 03f0 3e dbdc dbdd c0").toHex(' '));
}

void KissTest::kissStreamInPieces_data()
{
    QTest::addColumn<QByteArray>("stream"); // hex
    QTest::addColumn<QList<kiss::Received>>("frames");
    QTest::addRow("two frames back to back") << QByteArray("c0 00 4142 c0 c0 00 43 c0")
                                             << QList<kiss::Received>{{0x00, "AB"}, {0x00, "C"}};
    QTest::addRow("shared FEND") << QByteArray("c0 00 41 c0 00 42 c0")
                                 << QList<kiss::Received>{{0x00, "A"}, {0x00, "B"}};
    QTest::addRow("noise before the first FEND, empty frames")
        << QByteArray("4142 c0 c0 c0 00 dbdc c0 c0")
        << QList<kiss::Received>{{0x00, QByteArray("\xC0")}};
    QTest::addRow("second port, another command")
        << QByteArray("c0 10 41 c0 c0 01 32 c0") << QList<kiss::Received>{{0x10, "A"}, {0x01, "2"}};
    QTest::addRow("FESC before an ordinary byte keeps the byte")
        << QByteArray("c0 00 db41 c0") << QList<kiss::Received>{{0x00, "A"}};
    QTest::addRow("unfinished frame")
        << QByteArray("c0 00 41 c0 00 42") << QList<kiss::Received>{{0x00, "A"}};
}

void KissTest::kissStreamInPieces()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<kiss::Received>, frames);
    const QByteArray bytes = QByteArray::fromHex(stream);
    kiss::Decoder whole;
    QCOMPARE(whole.feed(bytes), frames);
    // One byte at a time: an escape split between two reads is still one byte.
    kiss::Decoder piecewise;
    QList<kiss::Received> pieces;
    for (const char c : bytes)
        pieces += piecewise.feed(QByteArray(1, c));
    QCOMPARE(pieces, frames);
}

void KissTest::kissDecoderBound_data()
{
    QTest::addColumn<QByteArray>("stream"); // hex, through a decoder keeping 4 bytes
    QTest::addColumn<QList<kiss::Received>>("frames");
    QTest::addRow("at the limit") << QByteArray("c0 00 414243 c0")
                                  << QList<kiss::Received>{{0x00, "ABC"}};
    QTest::addRow("over it, dropped whole")
        << QByteArray("c0 00 41424344 c0 00 45 c0") << QList<kiss::Received>{{0x00, "E"}};
    QTest::addRow("an escape is one byte")
        << QByteArray("c0 00 41 dbdc dbdd c0") << QList<kiss::Received>{{0x00, "A\xC0\xDB"}};
    QTest::addRow("no FEND for long: nothing kept, the next frame read")
        << QByteArray("c0 00 " + QByteArray("41").repeated(100) + " c0 c0 10 46 c0")
        << QList<kiss::Received>{{0x10, "F"}};
}

// A frame over the decoder's limit costs no more than the limit and is never returned.
void KissTest::kissDecoderBound()
{
    QFETCH(QByteArray, stream);
    QFETCH(QList<kiss::Received>, frames);
    const QByteArray bytes = QByteArray::fromHex(stream);
    kiss::Decoder whole(4);
    QCOMPARE(whole.feed(bytes), frames);
    kiss::Decoder piecewise(4);
    QList<kiss::Received> pieces;
    for (const char c : bytes)
        pieces += piecewise.feed(QByteArray(1, c));
    QCOMPARE(pieces, frames);
    // The default keeps what a station can send.
    QCOMPARE(kiss::Decoder().feed(kiss::encode(QByteArray(kiss::kFrameLimit - 1, 'A'))).size(), 1);
    QCOMPARE(kiss::Decoder().feed(kiss::encode(QByteArray(kiss::kFrameLimit, 'A'))).size(), 0);
}

void KissTest::hostAndPort_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("error");
    QTest::addRow("address") << "127.0.0.1:8001"
                             << "127.0.0.1" << 8001 << "";
    QTest::addRow("name") << "localhost:8001"
                          << "localhost" << 8001 << "";
    QTest::addRow("IPv6 in brackets") << "[::1]:8001"
                                      << "::1" << 8001 << "";
    QTest::addRow("no port") << "127.0.0.1"
                             << "" << 0 << "„127.0.0.1” nie ma postaci host:port";
    QTest::addRow("no host") << ":8001"
                             << "" << 0 << "„:8001” nie ma postaci host:port";
    QTest::addRow("IPv6 without brackets") << "::1:8001"
                                           << "" << 0 << "„::1:8001” nie ma postaci host:port";
    QTest::addRow("empty port") << "127.0.0.1:"
                                << "" << 0 << "„” nie jest numerem portu";
    QTest::addRow("port by name") << "localhost:kiss"
                                  << "" << 0 << "„kiss” nie jest numerem portu";
    QTest::addRow("port too big") << "localhost:65536"
                                  << "" << 0 << "„65536” nie jest numerem portu";
    QTest::addRow("empty") << ""
                           << "" << 0 << "„” nie ma postaci host:port";
}

void KissTest::hostAndPort()
{
    QFETCH(QString, text);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, error);
    const HostAndPort parsed = parseHostAndPort(text);
    QCOMPARE(parsed.error, error);
    QCOMPARE(parsed.ok(), error.isEmpty());
    if (parsed.ok()) {
        QCOMPARE(parsed.host, host);
        QCOMPARE(int(parsed.port), port);
    }
}

void KissTest::channelOutcomes_data()
{
    // "{modem}" is a recording server's port, "{closed}" a port nobody listens on, "{pty}"
    // the slave of a pseudo-terminal pair.
    QTest::addColumn<QString>("connoption");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<ChannelResult::Outcome>("outcome");
    QTest::addColumn<QString>("error");
    using O = ChannelResult::Outcome;
    QTest::addRow("modem") << "KISS-TCP 127.0.0.1:{modem}"
                           << "" << O::Sent << "";
    QTest::addRow("modem, blanks around the address") << "KISS-TCP  127.0.0.1:{modem} "
                                                      << "" << O::Sent << "";
    QTest::addRow("modem refuses")
        << "KISS-TCP 127.0.0.1:{closed}"
        << "" << O::ConnectFailed << "Nie można połączyć się z modemem KISS 127.0.0.1:{closed}: ";
    QTest::addRow("no port in the address")
        << "KISS-TCP 127.0.0.1"
        << "" << O::ConnectFailed
        << "Nie można połączyć się z modemem KISS 127.0.0.1: „127.0.0.1” nie ma postaci host:port";
    QTest::addRow("port not a number")
        << "KISS-TCP 127.0.0.1:80o1"
        << "" << O::ConnectFailed
        << "Nie można połączyć się z modemem KISS 127.0.0.1:80o1: „80o1” nie jest numerem portu";
    QTest::addRow("TNC") << "KISS {pty}"
                         << "9600" << O::Sent << "";
    QTest::addRow("TNC missing") << "KISS ttyNOSUCHPORT"
                                 << "9600" << O::OpenFailed
                                 << "Nie można otworzyć portu \"ttyNOSUCHPORT\": ";
    QTest::addRow("TNC speed not a number")
        << "KISS {pty}"
        << "fast" << O::InvalidSpeed
        << "Prędkość portu \"fast\" nie jest dodatnią liczbą całkowitą.";
}

void KissTest::channelOutcomes()
{
    QFETCH(QString, connoption);
    QFETCH(QString, speed);
    QFETCH(ChannelResult::Outcome, outcome);
    QFETCH(QString, error);
    RecordingServer modem(kissOf("SP5ABC>APDW16,WIDE1-1:>heard on the air"));
    PtyPair pty;
    QVERIFY(pty.isValid());
    const QString closed = closedPort();
    const auto filled = [&](QString text) {
        return text.replace("{modem}", modem.portText())
            .replace("{closed}", closed)
            .replace("{pty}", pty.slavePath());
    };
    const Channel channel = channelOf(filled(connoption), speed);
    QVERIFY(channel.kind != Channel::Kind::Serial && channel.kind != Channel::Kind::AprsIs);

    QList<std::chrono::milliseconds> pauses;
    Interrupt interrupt;
    const ChannelResult result =
        sendFrames({channel, {frameOf(kBeaconLine), frameOf(kReportLine)}, SendRules::objects()},
                   interrupt, quickSeams(&pauses));
    QCOMPARE(result.outcome, outcome);
    QCOMPARE(result.error.left(filled(error).size()), filled(error));
    QCOMPARE(result.ok(), error.isEmpty());
    QCOMPARE(result.linesHandedOver, result.ok() ? 2 : 0);
    QCOMPARE(result.lines, QList<QByteArray>({kBeaconLine, kReportLine}));
    QCOMPARE(result.refusals, QStringList());
    QCOMPARE(pauses, QList<std::chrono::milliseconds>());

    const QByteArray wire = result.ok() ? kissOf(kBeaconLine) + kissOf(kReportLine) : QByteArray();
    if (channel.kind == Channel::Kind::KissTcp) {
        QTRY_COMPARE(modem.connections().size(), result.ok() ? 1 : 0);
        if (result.ok())
            QCOMPARE(modem.connections()[0].toHex(' '), wire.toHex(' '));
    } else {
        QCOMPARE(pty.read(wire.size(), 200ms).toHex(' '), wire.toHex(' '));
        QVERIFY(serialPortIsFree(pty.slavePath()));
    }
}

void KissTest::deliveryToASlowModem_data()
{
    QTest::addColumn<int>("stallMs"); // negative: the modem reads nothing while we are there
    QTest::addColumn<int>("frames");
    QTest::addColumn<QString>("error");

    // The modem keeps sending what it hears while its small window holds our frames back;
    // a close that resets the connection would drop those still on their way.
    QTest::addRow("reads late: every frame arrives") << 300 << 10'000 << QString();
    QTest::addRow("never reads: not reported sent")
        << -1 << 150 << QStringLiteral("modem nie odebrał danych w ciągu 0.5 s");
}

void KissTest::deliveryToASlowModem()
{
    QFETCH(int, stallMs);
    QFETCH(int, frames);
    QFETCH(QString, error);

    SlowPeer modem({{}, kissOf("SP5ABC>APDW16,WIDE1-1:>heard on the air"), 2, stallMs});
    const QByteArray bytes = kissOf(kBeaconLine).repeated(frames);
    AprsIsTimeouts timeouts;
    timeouts.connect = 2s;
    timeouts.send = stallMs < 0 ? 500ms : 5s;
    timeouts.slice = 20ms;
    Interrupt interrupt;
    const KissTcpResult result =
        sendKissTcp(parseHostAndPort("127.0.0.1:" + modem.portText()), bytes, interrupt, timeouts);
    modem.readNow();
    const QByteArray received = modem.finish();
    QVERIFY(result.connected);
    QCOMPARE(result.error, error);
    QCOMPARE(result.ok(), error.isEmpty());
    if (result.ok())
        QVERIFY(received == bytes);
}

void KissTest::doneWithoutWaitingForTheModemsClose()
{
    // A modem that notices a client's close only when it next looks, and meanwhile goes on
    // sending what it hears. Once it has acknowledged every byte the send is done: the close
    // it has not made yet holds neither the result nor the next job.
    SlowPeer modem({{}, kissOf("SP5ABC>APDW16,WIDE1-1:>heard on the air"), 2, 0, true});
    const QByteArray bytes = kissOf(kBeaconLine) + kissOf(kReportLine);
    AprsIsTimeouts timeouts;
    timeouts.connect = 2s;
    timeouts.send = 5s;
    timeouts.close = 1h; // a close waited for would never come in time
    timeouts.slice = 20ms;
    Interrupt interrupt;
    std::future<KissTcpResult> sending = std::async(std::launch::async, [&] {
        return sendKissTcp(parseHostAndPort("127.0.0.1:" + modem.portText()), bytes, interrupt,
                           timeouts);
    });
    const bool done = sending.wait_for(10s) == std::future_status::ready;
    if (!done)
        interrupt.request();
    const KissTcpResult result = sending.get();
    modem.release();
    QVERIFY2(done, "the send waited for the modem to close its side");
    QVERIFY(result.ok());
    QCOMPARE(modem.finish().toHex(' '), bytes.toHex(' '));
}

void KissTest::refusedFrameIsLeftOut_data()
{
    QTest::addColumn<QString>("connoption");
    QTest::addRow("modem") << "KISS-TCP 127.0.0.1:{modem}";
    QTest::addRow("TNC") << "KISS {pty}";
}

void KissTest::refusedFrameIsLeftOut()
{
    QFETCH(QString, connoption);
    RecordingServer modem;
    PtyPair pty;
    QVERIFY(pty.isValid());
    const Channel channel = channelOf(
        connoption.replace("{modem}", modem.portText()).replace("{pty}", pty.slavePath()));
    const QByteArray refused = "N0CALL-1>APZTAV,wide1-1:;TESTREP  *111111z";
    Interrupt interrupt;
    const ChannelResult result =
        sendFrames({channel,
                    {frameOf(kBeaconLine), frameOf(refused), frameOf(kReportLine)},
                    SendRules::scheduler()},
                   interrupt, quickSeams());
    QVERIFY2(result.ok(), qPrintable(result.error));
    QCOMPARE(result.linesHandedOver, 2);
    // One line per frame of the request, in its order, the refused one included.
    QCOMPARE(result.lines, QList<QByteArray>({kBeaconLine, refused, kReportLine}));
    QCOMPARE(result.refusals, QStringList{"Nie wysłano ramki „" + QString::fromUtf8(refused) +
                                          "”: pozycja ścieżki „wide1-1” zawiera małe litery."});
    const QByteArray wire = kissOf(kBeaconLine) + kissOf(kReportLine);
    if (channel.kind == Channel::Kind::KissTcp) {
        QTRY_COMPARE(modem.connections().size(), 1);
        QCOMPARE(modem.connections()[0].toHex(' '), wire.toHex(' '));
    } else {
        QCOMPARE(pty.read(wire.size()).toHex(' '), wire.toHex(' '));
    }
}

void KissTest::serialIsEightNOneWithoutPauses_data()
{
    QTest::addColumn<SendRules>("rules");
    QTest::addColumn<QString>("speed");
    QTest::addColumn<bool>("sent");
    QTest::addRow("beacon, speed trimmed") << SendRules::beacon() << " 1200 " << true;
    QTest::addRow("objects, one and a half stop bits and pauses for text")
        << SendRules::objects() << "1200" << true;
    QTest::addRow("objects, speed not trimmed") << SendRules::objects() << " 1200 " << false;
    QTest::addRow("scheduler") << SendRules::scheduler() << "1200" << true;
}

void KissTest::serialIsEightNOneWithoutPauses()
{
    QFETCH(SendRules, rules);
    QFETCH(QString, speed);
    QFETCH(bool, sent);
    PtyPair pty;
    QVERIFY(pty.isValid());
    // More than the pseudo-terminal holds, so that the port is still open, and set as the
    // send set it, when the first bytes arrive (closing it puts the old settings back).
    constexpr int kFrames = 2000;
    const QList<Frame> frames(kFrames, frameOf(kBeaconLine));
    QList<std::chrono::milliseconds> pauses;
    Interrupt interrupt;
    ChannelResult result;
    // QThread::wait() syncs inside Qt, where ThreadSanitizer cannot see it; this flag orders
    // the sender's writes before the checks below for it.
    std::atomic<bool> done = false;
    std::unique_ptr<QThread> sender(QThread::create([&] {
        result = sendFrames({channelOf("KISS " + pty.slavePath(), speed), frames, rules}, interrupt,
                            quickSeams(&pauses));
        done.store(true, std::memory_order_release);
    }));
    sender->start();
    // A check that fails returns at once: the send is stopped and waited for first.
    const auto joinSender = qScopeGuard([&] {
        interrupt.request();
        sender->wait();
    });

    QByteArray wire;
    termios line{};
    if (sent) {
        wire = pty.read(1);
        QVERIFY(!wire.isEmpty());
        QVERIFY(!serialPortIsFree(pty.slavePath()));
        line = pty.lineSettings();
    }
    const QByteArray expected = sent ? kissOf(kBeaconLine).repeated(kFrames) : QByteArray();
    wire += pty.read(expected.size() - wire.size(), 2s);
    QVERIFY(sender->wait(10'000));
    QVERIFY(done.load(std::memory_order_acquire));
    QCOMPARE(result.ok(), sent);
    QCOMPARE(result.linesHandedOver, sent ? kFrames : 0);
    QCOMPARE(wire.size(), expected.size());
    QVERIFY(wire == expected);
    QCOMPARE(pauses, QList<std::chrono::milliseconds>());
    if (!sent) {
        QCOMPARE(pty.readAvailable(), QByteArray());
        return;
    }
    QCOMPARE(cfgetospeed(&line), speed_t(B1200));
    QCOMPARE(line.c_cflag & CSIZE, tcflag_t(CS8));
    QCOMPARE(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
    QCOMPARE(line.c_iflag & (IXON | IXOFF), tcflag_t(0));
}

void KissTest::lineBreaksGoOutAsSpaces()
{
    RecordingServer modem;
    Frame forged = frameOf(kBeaconLine);
    forged.information = "!5215.01N/02055.60E-Home\r\nN0CALL-1>APZTAV:>forged";
    Interrupt interrupt;
    const ChannelResult result = sendFrames(
        {channelOf("KISS-TCP 127.0.0.1:" + modem.portText()), {forged}, SendRules::beacon()},
        interrupt, quickSeams());
    QVERIFY2(result.ok(), qPrintable(result.error));
    const QByteArray line =
        "N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-Home  N0CALL-1>APZTAV:>forged";
    QCOMPARE(result.lines, QList<QByteArray>{line});
    QTRY_COMPARE(modem.connections().size(), 1);
    QCOMPARE(modem.connections()[0].toHex(' '), kissOf(line).toHex(' '));
}

void KissTest::interruptEndsTheConnect()
{
    UnansweringListener silent;
    ChannelSeams seams = quickSeams();
    seams.aprsIs.connect = 20s;
    Interrupt interrupt;
    // The connect waits in an event loop of its own, where this timer fires.
    QTimer::singleShot(50ms, [&interrupt] { interrupt.request(); });
    QElapsedTimer waited;
    waited.start();
    const ChannelResult result = sendFrames({channelOf("KISS-TCP 127.0.0.1:" + silent.portText()),
                                             {frameOf(kBeaconLine)},
                                             SendRules::beacon()},
                                            interrupt, seams);
    QCOMPARE(result.outcome, ChannelResult::Outcome::Interrupted);
    QCOMPARE(result.error,
             "Połączenie z modemem KISS 127.0.0.1:" + silent.portText() + " przerwane.");
    QCOMPARE(result.linesHandedOver, 0);
    QVERIFY(waited.elapsed() < 5000);
}

QTEST_GUILESS_MAIN(KissTest)
#include "test_kiss.moc"
