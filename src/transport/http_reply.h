#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QtGlobal>

// What one HTTP reply may hold before reading it is given up. Nothing of it is kept but
// the status line: header lines and body are looked at as they pass and dropped.
struct HttpReplyLimits {
    qsizetype statusLine = 4 * 1024;
    // One header field line; also a chunk's size line and a trailer line.
    qsizetype headerLine = 8 * 1024;
    // Every line of the head together (interim 1xx answers and trailers included).
    qsizetype head = 64 * 1024;
    // The body's bytes (a chunked body's data, without its size lines).
    qint64 body = 64 * 1024;
};

// Reads one HTTP/1.x reply to a request as its bytes arrive, in pieces of any size: the
// status line, the header fields, then the body as Content-Length, chunked transfer coding
// or the end of the connection frames it. Interim answers (1xx but 101) are skipped.
// Whatever the peer sends, the reader holds at most one line (bounded by the limits), and
// gives up past a limit, on a reply that is not HTTP, or on a framing it cannot follow.
class HttpReplyReader {
public:
    explicit HttpReplyReader(HttpReplyLimits limits = {});

    // The bytes that came next; bytes after the reply's end (or after a failure) are
    // ignored.
    void feed(QByteArrayView bytes);
    // The peer closed the connection: a body that runs to the close ends here; a reply
    // cut short fails.
    void endOfStream();

    // The final answer's status line and header fields have arrived: status() and reason()
    // hold, whatever becomes of the body.
    bool headRead() const { return headRead_; }
    // The reply ended where its framing says.
    bool complete() const { return stage_ == Stage::Done; }
    bool failed() const { return stage_ == Stage::Failed; }
    bool finished() const { return complete() || failed(); }
    // Why reading was given up; empty unless failed().
    const QString &failure() const { return failure_; }

    int status() const { return status_; }
    // The reason phrase as its bytes came, without the blanks around it.
    const QByteArray &reason() const { return reason_; }
    // What came after the head so far, a chunked body's framing and trailers included: all of
    // it counts against the body's limit.
    qint64 bodyBytes() const { return bodyBytes_; }

    // What the reader holds now: the part of a line not yet ended, never more than the
    // longest line the limits allow.
    qsizetype held() const { return line_.size(); }

    const HttpReplyLimits &limits() const { return limits_; }

private:
    enum class Stage {
        StatusLine,
        Headers,
        ChunkSize,
        ChunkData,
        ChunkEnd, // the line end after a chunk's data
        Trailers,
        Length,     // Content-Length bytes
        UntilClose, // whatever comes until the peer closes
        Done,
        Failed,
    };

    void fail(const QString &reason);
    // Takes bytes into the current line up to its LF; returns how many were used. Sets
    // lineDone_ once the LF is in.
    qsizetype takeLine(QByteArrayView bytes);
    qsizetype lineLimit() const;
    void line(QByteArray text);
    void statusLine(const QByteArray &text);
    void headerLine(const QByteArray &text);
    void headEnded();
    void chunkSizeLine(const QByteArray &text);
    qsizetype bodyPart(QByteArrayView bytes, qint64 wanted);

    HttpReplyLimits limits_;
    Stage stage_ = Stage::StatusLine;
    QByteArray line_;
    bool lineDone_ = false;
    qsizetype headBytes_ = 0;
    int status_ = 0;
    QByteArray reason_;
    bool headRead_ = false;
    bool chunked_ = false;
    bool bodyFramedByClose_ = false;
    qint64 contentLength_ = -1;
    qint64 remaining_ = 0; // of the current chunk, or of the Content-Length
    qint64 bodyBytes_ = 0;
    QString failure_;
};
