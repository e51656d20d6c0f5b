/*
 * Feeds canned HTTP replies to HttpReplyReader and compares what it reports: whether the head and
 * the whole reply were read, the status, the reason and the failure text. Each row of the table is
 * one reply plus a flag for the peer closing afterwards, and replies() runs it through
 * readInPieces three times, split differently, so a result that depends on where the network cuts
 * the bytes fails. The limits are tiny, which lets rows sit exactly at a limit or just past it. A
 * last test checks that a finished reader stays finished whatever arrives later.
 */
#include "transport/http_reply.h"

#include <QTest>

namespace {

// Small limits, so that each one is reached by a reply of a few hundred bytes.
constexpr HttpReplyLimits kLimits{40, 60, 200, 100};

// A snapshot of the reader after the last byte. readInPieces fills it by position, so the order of
// the fields has to match its return statement.
struct Read {
    bool headRead = false;
    bool complete = false;
    int status = 0;
    QByteArray reason;
    QString failure;
    qint64 body = 0;
};

// The piece size must be at least 1, or the loop would not advance. An empty reply feeds nothing,
// which leaves the close as the one event the reader sees.
Read readInPieces(const QByteArray &reply, qsizetype piece, bool close)
{
    HttpReplyReader reader(kLimits);
    for (qsizetype at = 0; at < reply.size(); at += piece)
        reader.feed(QByteArrayView(reply).sliced(at, qMin(piece, reply.size() - at)));
    // Without the close the reader must be able to tell a reply that is finished from one that is
    // still on its way.
    if (close)
        reader.endOfStream();
    return {reader.headRead(), reader.complete(), reader.status(),
            reader.reason(),   reader.failure(),  reader.bodyBytes()};
}

} // namespace

// Reading an HTTP reply as it comes: the framings, the limits, replies that are not HTTP or
// end early, and the same result however the bytes are split.
class HttpReplyTest : public QObject {
    Q_OBJECT

private slots:
    void replies_data();
    void replies();
    void bytesAfterTheEndAreIgnored();
};

void HttpReplyTest::replies_data()
{
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("close"); // the peer closes after the bytes
    QTest::addColumn<bool>("headRead");
    QTest::addColumn<bool>("complete");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reason");
    QTest::addColumn<QString>("failure");

    const QByteArray ok = "HTTP/1.1 200 OK\r\n";
    QTest::addRow("no body") << ok + "Content-Length: 0\r\n\r\n"
                             << false << true << true << 200 << QByteArray("OK") << "";
    QTest::addRow("length") << ok + "Content-Length: 5\r\n\r\nhello" << false << true << true << 200
                            << QByteArray("OK") << "";
    // Three of five bytes with the connection open is not an error: the reply is incomplete and
    // the failure stays empty. The next row differs just by the close, and that makes it a
    // failure.
    QTest::addRow("length, not all there") << ok + "Content-Length: 5\r\n\r\nhel" << false << true
                                           << false << 200 << QByteArray("OK") << "";
    QTest::addRow("length, closed early")
        << ok + "Content-Length: 5\r\n\r\nhel" << true << true << false << 200 << QByteArray("OK")
        << "serwer zamknął połączenie przed końcem odpowiedzi";
    // The second chunk has an extension, ";x=y", that must not disturb its size of 3, and a
    // trailer field follows the last chunk. The reply is complete only after the blank line that
    // ends the trailers.
    QTest::addRow("chunked") << ok + "Transfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n"
                                     "3;x=y\r\nabc\r\n0\r\nTrailer: t\r\n\r\n"
                             << false << true << true << 200 << QByteArray("OK") << "";
    // Size "A" is ten, matching the ten digits that follow. The capital C in "Chunked" checks that
    // the coding's name is compared without regard to case.
    QTest::addRow("chunked, upper-case size and LF only")
        << QByteArray("HTTP/1.0 200 OK\nTransfer-Encoding: Chunked\n\nA\n0123456789\n0\n\n")
        << false << true << true << 200 << QByteArray("OK") << "";
    // With neither a length nor chunks the body runs to the end of the stream, so here the close
    // completes the reply instead of breaking it.
    QTest::addRow("until the close")
        << ok + "\r\nsome text" << true << true << true << 200 << QByteArray("OK") << "";
    QTest::addRow("until the close, still open")
        << ok + "\r\nsome text" << false << true << false << 200 << QByteArray("OK") << "";
    // There is no Content-Length, yet the reply must be complete without a close, because the
    // status alone rules out a body.
    QTest::addRow("204 has no body") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << false
                                     << true << true << 204 << QByteArray("No Content") << "";
    // Two 1xx heads come before the real answer. Status and reason must be those of the 403, with
    // nothing left over from the 100 or the 102.
    QTest::addRow("interim answers skipped")
        << QByteArray("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\n"
                      "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n")
        << false << true << true << 403 << QByteArray("Forbidden") << "";
    QTest::addRow("no reason") << QByteArray("HTTP/1.1 503\r\nContent-Length: 0\r\n\r\n") << false
                               << true << true << 503 << QByteArray() << "";
    // Blanks around the reason are cut off, while the bytes above 127 come through unchanged. The
    // literal is split before "d" because the compiler would otherwise read that letter as part of
    // the hex escape.
    QTest::addRow("reason with blanks and bytes above 127")
        << QByteArray("HTTP/1.1 500  B\xc5\x82\xc4\x85"
                      "d  \r\nContent-Length: 0\r\n\r\n")
        << false << true << true << 500
        << QByteArray("B\xc5\x82\xc4\x85"
                      "d")
        << "";
    // Taken by its length the body would end after two bytes, "4" and CR. The framing is not
    // compared directly here; the row asks that such a reply completes without a failure.
    QTest::addRow("chunked wins over a length")
        << ok + "Content-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n"
        << false << true << true << 200 << QByteArray("OK") << "";

    const QString notHttp = "serwer nie odpowiedział w protokole HTTP";
    // A first line that isn't HTTP leaves status 0 and an empty reason, so nothing from it can
    // pass for an answer.
    QTest::addRow("not HTTP") << QByteArray("SSH-2.0-OpenSSH\r\n") << false << false << false << 0
                              << QByteArray() << notHttp;
    QTest::addRow("status not three digits") << QByteArray("HTTP/1.1 20 OK\r\n\r\n") << false
                                             << false << false << 0 << QByteArray() << notHttp;
    // Three digits are not enough: the value must not be below 100 either.
    QTest::addRow("status 099") << QByteArray("HTTP/1.1 099 Odd\r\n\r\n") << false << false << false
                                << 0 << QByteArray() << notHttp;
    // A close before any byte has a message of its own, different from that of a reply cut short.
    QTest::addRow("closed before a byte")
        << QByteArray() << true << false << false << 0 << QByteArray()
        << "serwer zamknął połączenie bez odpowiedzi";
    // The status line was already read, so 200 and "OK" are reported although the head never
    // ended. A caller must therefore not take a status as proof that headRead() is true.
    QTest::addRow("closed inside the head")
        << ok + "Content-" << true << false << false << 200 << QByteArray("OK")
        << "serwer zamknął połączenie przed końcem odpowiedzi";
    // Contradictory lengths fail inside the head, so headRead stays false.
    QTest::addRow("two lengths") << ok + "Content-Length: 2\r\nContent-Length: 3\r\n\r\n"
                                 << false << false << false << 200 << QByteArray("OK")
                                 << "serwer podał błędną długość treści (Content-Length)";
    QTest::addRow("negative length") << ok + "Content-Length: -1\r\n\r\n"
                                     << false << false << false << 200 << QByteArray("OK")
                                     << "serwer podał błędną długość treści (Content-Length)";
    const QString badChunks = "serwer przysłał błędny podział treści na porcje (chunked)";
    // The head was fine and stays read; the failure belongs to the body. This holds for the other
    // chunk errors below too.
    QTest::addRow("chunk size not hex")
        << ok + "Transfer-Encoding: chunked\r\n\r\nzz\r\n"
        << false << true << false << 200 << QByteArray("OK") << badChunks;
    // The size needs more than 64 bits, so it has to be refused and not wrapped round to a small
    // number that looks valid.
    QTest::addRow("chunk size overflows")
        << ok + "Transfer-Encoding: chunked\r\n\r\n1000000000000000000\r\n"
        << false << true << false << 200 << QByteArray("OK") << badChunks;
    // After the two announced bytes a line end is due, but "c" comes instead.
    QTest::addRow("chunk data longer than its size")
        << ok + "Transfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n"
        << false << true << false << 200 << QByteArray("OK") << badChunks;

    // The limits: 40 bytes of status line, 60 of a header line, 200 of head, 100 of body.
    QTest::addRow("status line at its limit")
        << "HTTP/1.1 200 " + QByteArray(27, 'r') + "\r\n\r\n"
        << true << true << true << 200 << QByteArray(27, 'r') << "";
    // "HTTP/1.1 200 " is 13 bytes, so 27 more make 40, which passes above, and 28 make 41, which
    // fails here. The line end is not counted. The refused line leaves no status behind.
    QTest::addRow("status line past its limit")
        << "HTTP/1.1 200 " + QByteArray(28, 'r') + "\r\n\r\n"
        << true << false << false << 0 << QByteArray()
        << "serwer przysłał wiersz statusu dłuższy niż 40 B";
    // No line end ever comes, so the limit has to apply to an unfinished line; waiting for its end
    // would mean buffering without bound.
    QTest::addRow("endless status line")
        << QByteArray(10'000, 'H') << false << false << false << 0 << QByteArray()
        << "serwer przysłał wiersz statusu dłuższy niż 40 B";
    QTest::addRow("endless header line")
        << ok + "X-Long: " + QByteArray(10'000, 'x') << false << false << false << 200
        << QByteArray("OK") << "serwer przysłał wiersz nagłówka dłuższy niż 60 B";
    // Each field is far below the 60 bytes of a header line, so it is their sum that must trip the
    // limit of 200 for the head.
    QByteArray manyFields = ok;
    for (int i = 0; i < 100; ++i)
        manyFields += "X-Field: " + QByteArray::number(i) + "\r\n";
    QTest::addRow("endless head") << manyFields << false << false << false << 200
                                  << QByteArray("OK")
                                  << "serwer przysłał nagłówek odpowiedzi dłuższy niż 200 B";
    // One interim answer is 25 bytes and twenty are 500. The head's limit has to count across
    // them; if it started afresh with each, a server could send them for ever. The status reported
    // is that of the last interim read.
    QByteArray interims;
    for (int i = 0; i < 20; ++i)
        interims += "HTTP/1.1 100 Continue\r\n\r\n";
    QTest::addRow("endless interim answers")
        << interims << false << false << false << 100 << QByteArray("Continue")
        << "serwer przysłał nagłówek odpowiedzi dłuższy niż 200 B";
    const QString longBody = "serwer przysłał treść odpowiedzi dłuższą niż 100 B";
    QTest::addRow("body by length past its limit")
        << ok + "Content-Length: 1000000\r\n\r\n" + QByteArray(500, 'b') << false << true << false
        << 200 << QByteArray("OK") << longBody;
    QTest::addRow("body until the close past its limit")
        << ok + "\r\n" + QByteArray(500, 'b') << false << true << false << 200 << QByteArray("OK")
        << longBody;
    // The hundred chunks carry 100 bytes of data, exactly the limit and not past it. The failure
    // therefore shows that size lines and line ends count towards the body's limit as well.
    QByteArray endless = ok + "Transfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 100; ++i)
        endless += "1\r\nx\r\n";
    QTest::addRow("endless chunked body")
        << endless << false << true << false << 200 << QByteArray("OK") << longBody;
    // The announced size, 16777215, is refused at once, before any of the chunk's data has come.
    QTest::addRow("one chunk larger than the limit")
        << ok + "Transfer-Encoding: chunked\r\n\r\nffffff\r\n"
        << false << true << false << 200 << QByteArray("OK") << longBody;
    // Each trailer line is 50 bytes, under the limit of 60 for a line, but three of them pass 100.
    // Trailers count towards the body's limit, not the head's.
    QTest::addRow("endless trailers")
        << ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n" + QByteArray(50, 'T') + "\r\n" +
               QByteArray(50, 'T') + "\r\n" + QByteArray(50, 'T') + "\r\n"
        << false << true << false << 200 << QByteArray("OK") << longBody;
    // Found by fuzzing: a line after the head that passes the body's limit before its own
    // is named by the body's, whole or in pieces.
    QTest::addRow("long trailer past the body's limit first")
        << ok + "Transfer-Encoding: chunked\r\n\r\n0\r\n" + QByteArray(40, 'T') + "\r\n" +
               QByteArray(70, 'T') + "\r\n"
        << false << true << false << 200 << QByteArray("OK") << longBody;
}

void HttpReplyTest::replies()
{
    QFETCH(QByteArray, reply);
    QFETCH(bool, close);
    QFETCH(bool, headRead);
    QFETCH(bool, complete);
    QFETCH(int, status);
    QFETCH(QByteArray, reason);
    QFETCH(QString, failure);

    // Whole, byte by byte, and in pieces of 7.
    for (const qsizetype piece : {qMax<qsizetype>(reply.size(), 1), qsizetype(1), qsizetype(7)}) {
        const Read read = readInPieces(reply, piece, close);
        // Goes into each failure message, since the row's name alone doesn't tell which way of
        // splitting went wrong.
        const QByteArray where = "pieces of " + QByteArray::number(piece);
        QVERIFY2(read.headRead == headRead, where);
        QVERIFY2(read.complete == complete, where);
        QVERIFY2(read.status == status, where);
        QVERIFY2(read.reason == reason, where);
        QVERIFY2(read.failure == failure, where + ": " + read.failure.toUtf8());
    }
}

void HttpReplyTest::bytesAfterTheEndAreIgnored()
{
    HttpReplyReader reader(kLimits);
    reader.feed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nab");
    QVERIFY(reader.complete());
    // Far more than any of the limits, so a reader that still counted after the end would report a
    // failure here.
    reader.feed(QByteArray(10'000, 'z'));
    // The close after a complete reply must not turn into "closed early".
    reader.endOfStream();
    QVERIFY(reader.complete());
    // The body still counts the two bytes of "ab" and none of the later ones.
    QCOMPARE(reader.bodyBytes(), 2);
    QCOMPARE(reader.failure(), QString());
}

QTEST_GUILESS_MAIN(HttpReplyTest)
#include "test_http_reply.moc"
