/*
 * Table-driven checks of TelnetCodec in both directions, plus one test of when its answers appear.
 * The encode rows pair plain bytes with the bytes due on the wire. The decode rows pair received
 * bytes with the text left over and the replies owed, and run twice, once in a single call and
 * once one byte at a time. Both runs must give the same totals, so the codec has to carry
 * half-read commands from call to call. It also remembers which options it has answered, which is
 * why a row's two runs start from fresh codecs.
 */
#include "transport/telnet_codec.h"

#include <QTest>

namespace {
// Takes ints because values above 127 would be narrowing errors in a list of char. Zeros are kept
// as data, since bytes are appended one by one and not read as a C string.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int value : values)
        out.append(char(value));
    return out;
}

constexpr int IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
// The answer carries 0 after option 24, where the request in the rows below carries 1. The name
// goes between them as bare text with no terminator.
const QByteArray kTerminalTypeAnswer = bytes({IAC, SB, 24, 0}) + "SYNAPSE" + bytes({IAC, SE});
} // namespace

class TelnetCodecTest : public QObject {
    Q_OBJECT

private slots:
    void encode_data();
    void encode();
    void decode_data();
    void decode();
    void commandsSplitAcrossReads();
};

void TelnetCodecTest::encode_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QByteArray>("wire");

    QTest::addRow("empty") << QByteArray() << QByteArray();
    QTest::addRow("frame unchanged")
        << QByteArray("N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-\r\n")
        << QByteArray("N0CALL-1>APZTAV,WIDE2-1:!5215.01N/02055.60E-\r\n");
    // UTF-8 never uses the byte 255, so there is nothing to double.
    QTest::addRow("UTF-8 unchanged")
        << QByteArray("Ścieżka żółć\r") << QByteArray("Ścieżka żółć\r");
    // Three 255s among seven bytes give ten on the wire. 254 and 240 stay single, because they
    // mean something only after a 255.
    QTest::addRow("every 255 doubled") << bytes({255, 'a', 255, 255, 0, 254, 240})
                                       << bytes({255, 255, 'a', 255, 255, 255, 255, 0, 254, 240});
    QTest::addRow("other commands untouched")
        << bytes({251, 3, 250, 24}) << bytes({251, 3, 250, 24});
}

void TelnetCodecTest::encode()
{
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, wire);
    QCOMPARE(TelnetCodec::encode(sent), wire);
}

void TelnetCodecTest::decode_data()
{
    QTest::addColumn<QByteArray>("received");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("replies");

    QTest::addRow("plain text") << QByteArray("# aprsc 2.1.10\r\n")
                                << QByteArray("# aprsc 2.1.10\r\n") << QByteArray();
    // Pairs are taken from the left, so four in a row make two data bytes, not one or three.
    QTest::addRow("255 255 is one 255") << bytes({'a', IAC, IAC, 'b', IAC, IAC, IAC, IAC})
                                        << bytes({'a', 255, 'b', 255, 255}) << QByteArray();
    // These commands are two bytes long. A decoder that expected an option byte after them would
    // swallow the next 255 or the "b". SE outside a subnegotiation is dropped in the same way.
    QTest::addRow("simple commands removed")
        << QByteArray("a") + bytes({IAC, 241, IAC, 249, IAC, 246, IAC, 242, IAC, SE}) + "b"
        << QByteArray("ab") << QByteArray();
    QTest::addRow("WILL 3 accepted")
        << QByteArray("x") + bytes({IAC, WILL, 3}) + "y" << QByteArray("xy") << bytes({IAC, DO, 3});
    QTest::addRow("DO 24 accepted")
        << bytes({IAC, DO, 24}) << QByteArray() << bytes({IAC, WILL, 24});
    // Acceptance depends on the direction as well as the option: 24 is agreed to in a DO but
    // refused in a WILL, and the next row shows the reverse for 3.
    QTest::addRow("other WILL refused") << bytes({IAC, WILL, 1, IAC, WILL, 24}) << QByteArray()
                                        << bytes({IAC, DONT, 1, IAC, DONT, 24});
    QTest::addRow("other DO refused")
        << bytes({IAC, DO, 3, IAC, DO, 31}) << QByteArray() << bytes({IAC, WONT, 3, IAC, WONT, 31});
    QTest::addRow("WONT and DONT not answered")
        << bytes({IAC, WONT, 3, IAC, DONT, 24, IAC, WONT, 1, IAC, DONT, 1}) << QByteArray()
        << QByteArray();
    // 35 is the code of '#', so an option byte that leaked into the text would pass for a real
    // character.
    QTest::addRow("option 35 is no text") << bytes({IAC, DO, 35, IAC, WILL, 35}) << QByteArray()
                                          << bytes({IAC, WONT, 35, IAC, DONT, 35});
    QTest::addRow("request answered once while it stands")
        << bytes({IAC, WILL, 3, IAC, WILL, 3, IAC, DO, 24, IAC, DO, 24, IAC, WILL, 1, IAC, WILL, 1})
        << QByteArray() << bytes({IAC, DO, 3, IAC, WILL, 24, IAC, DONT, 1});
    // A server that flips an option back and forth gets one answer per connection, so the
    // answers cannot pile up towards a server that never reads them.
    QTest::addRow("request after WONT not answered again")
        << bytes({IAC, WILL, 3, IAC, WONT, 3, IAC, WILL, 3}) << QByteArray() << bytes({IAC, DO, 3});
    // Seven commands get two answers: a refusal is remembered past a DONT just as an acceptance
    // is.
    QTest::addRow("DO and DONT pairs answered once")
        << bytes({IAC, DO,  1,  IAC, DONT, 1,    IAC, DO,  1,  IAC, DONT,
                  1,   IAC, DO, 24,  IAC,  DONT, 24,  IAC, DO, 24})
        << QByteArray() << bytes({IAC, WONT, 1, IAC, WILL, 24});
    QTest::addRow("terminal type asked") << QByteArray("a") + bytes({IAC, SB, 24, 1, IAC, SE}) + "b"
                                         << QByteArray("ab") << kTerminalTypeAnswer;
    QTest::addRow("terminal type asked twice, answered once")
        << bytes({IAC, SB, 24, 1, IAC, SE, IAC, SB, 24, 1, IAC, SE}) << QByteArray()
        << kTerminalTypeAnswer;
    // 24 followed by 0 is the form of an answer, not a request. In the second block 24 is mere
    // content of option 31 and must not be taken for an option.
    QTest::addRow("other subnegotiation removed unanswered")
        << QByteArray("a") +
               bytes({IAC, SB, 24, 0, 'V', 'T', IAC, SE, IAC, SB, 31, 0, 80, 0, 24, IAC, SE}) + "b"
        << QByteArray("ab") << QByteArray();
    // The doubled 255 stands for one content byte and does not end the block. The content is then
    // 24, 255, 1, which is not the request 24, 1.
    QTest::addRow("255 inside a subnegotiation")
        << QByteArray("a") + bytes({IAC, SB, 24, IAC, IAC, 1, IAC, SE}) + "b" << QByteArray("ab")
        << QByteArray();
    QTest::addRow("longer subnegotiation is no terminal-type request")
        << bytes({IAC, SB, 24, 1, 1, IAC, SE}) << QByteArray() << QByteArray();
    // A command other than SE abandons the open block, and the half-made request gets no answer.
    // WILL 3 is then handled as usual and "b" is text again, instead of being swallowed in wait of
    // an SE.
    QTest::addRow("subnegotiation cut short by a command")
        << QByteArray("a") + bytes({IAC, SB, 24, 1, IAC, WILL, 3}) + "b" << QByteArray("ab")
        << bytes({IAC, DO, 3});
    // Replies keep the order of the requests, so the terminal type comes before the refusal of 31.
    QTest::addRow("mixed, as a server might send")
        << QByteArray("# gr") + bytes({IAC, WILL, 3}) + "eet" + bytes({IAC, IAC}) + "\r\n" +
               bytes({IAC, DO, 24, IAC, SB, 24, 1, IAC, SE, IAC, DO, 31})
        << QByteArray("# greet") + bytes({255}) + "\r\n"
        << bytes({IAC, DO, 3, IAC, WILL, 24}) + kTerminalTypeAnswer + bytes({IAC, WONT, 31});
}

void TelnetCodecTest::decode()
{
    QFETCH(QByteArray, received);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, replies);

    TelnetCodec whole;
    const TelnetCodec::Decoded decoded = whole.decode(received);
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.replies, replies);

    // Byte by byte, as the slowest of connections would deliver it.
    TelnetCodec split;
    QByteArray splitText, splitReplies;
    for (const char byte : received) {
        // The view covers a loop variable that is gone after this pass, so the codec must hold
        // whatever it still needs in its own state.
        const TelnetCodec::Decoded part = split.decode(QByteArrayView(&byte, 1));
        splitText += part.text;
        splitReplies += part.replies;
    }
    QCOMPARE(splitText, text);
    QCOMPARE(splitReplies, replies);
}

void TelnetCodecTest::commandsSplitAcrossReads()
{
    // Answers come as soon as a request is complete, not before, and the text around a
    // command cut in two reads joins up.
    TelnetCodec codec;
    TelnetCodec::Decoded part = codec.decode(QByteArray("ab") + bytes({IAC}));
    QCOMPARE(part.text, QByteArray("ab"));
    QVERIFY(part.replies.isEmpty());
    part = codec.decode(bytes({WILL}));
    QVERIFY(part.text.isEmpty());
    QVERIFY(part.replies.isEmpty());
    // The 3 completes the WILL from two reads, and the last 255 is left pending.
    part = codec.decode(bytes({3, 'c', IAC}));
    QCOMPARE(part.text, QByteArray("c"));
    QCOMPARE(part.replies, bytes({IAC, DO, 3}));
    // The first 255 pairs with the pending one and becomes data; the second opens the
    // subnegotiation.
    part = codec.decode(bytes({IAC, IAC, SB, 24}));
    QCOMPARE(part.text, bytes({255}));
    QVERIFY(part.replies.isEmpty());
    // The request's content is now whole, but without SE it may still grow, so no answer is due
    // yet.
    part = codec.decode(bytes({1, IAC}));
    QVERIFY(part.text.isEmpty());
    QVERIFY(part.replies.isEmpty());
    part = codec.decode(QByteArray(bytes({SE})) + "d");
    QCOMPARE(part.text, QByteArray("d"));
    QCOMPARE(part.replies, kTerminalTypeAnswer);
}

QTEST_GUILESS_MAIN(TelnetCodecTest)
#include "test_telnet.moc"
