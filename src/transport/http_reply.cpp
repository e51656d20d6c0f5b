/*
 * Parses an HTTP reply as a state machine fed with pieces of any size. In the stages that carry
 * body data feed() only counts bytes; in the others takeLine() gathers a line in line_ and line()
 * passes it to the handler of the current stage, which picks the next one. headEnded() chooses the
 * body's framing from what the header lines left behind. Done and Failed both end the loop and are
 * not left again, so a reader serves one reply. The owner has to report the close through
 * endOfStream(), which alone completes a body without a stated length.
 */
#include "http_reply.h"

#include <QList>

namespace {

// Whole multiples of 1024 read as KiB: 65536 gives "64 KiB", 1000 gives "1000 B".
QString sizeText(qint64 bytes)
{
    if (bytes % 1024 == 0)
        return QStringLiteral("%1 KiB").arg(bytes / 1024);
    return QStringLiteral("%1 B").arg(bytes);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

int hexValue(char c)
{
    if (isDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A decimal number of at most 18 digits (no sign, nothing else), or -1.
qint64 decimal(const QByteArray &text)
{
    // Eighteen nines still fit a qint64, so the sum below cannot overflow.
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (const char c : text) {
        if (!isDigit(c))
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

HttpReplyReader::HttpReplyReader(HttpReplyLimits limits)
    : limits_(limits)
{}

void HttpReplyReader::fail(const QString &reason)
{
    // The first failure is the one reported, and a reply already complete cannot turn into a
    // failed one.
    if (stage_ == Stage::Failed || stage_ == Stage::Done)
        return;
    stage_ = Stage::Failed;
    failure_ = reason;
    line_.clear();
}

qsizetype HttpReplyReader::lineLimit() const
{
    return stage_ == Stage::StatusLine ? limits_.statusLine : limits_.headerLine;
}

qsizetype HttpReplyReader::takeLine(QByteArrayView bytes)
{
    const qsizetype lf = bytes.indexOf('\n');
    const qsizetype take = lf < 0 ? bytes.size() : lf;
    // A CR before the LF is part of the line end, not of the line.
    if (line_.size() + take > lineLimit() + 1) {
        fail(stage_ == Stage::StatusLine
                 ? QStringLiteral("serwer przysłał wiersz statusu dłuższy niż %1")
                       .arg(sizeText(limits_.statusLine))
                 : QStringLiteral("serwer przysłał wiersz nagłówka dłuższy niż %1")
                       .arg(sizeText(limits_.headerLine)));
        return bytes.size();
    }
    line_.append(bytes.first(take));
    lineDone_ = lf >= 0;
    return lf < 0 ? take : take + 1;
}

void HttpReplyReader::feed(QByteArrayView bytes)
{
    qsizetype at = 0;
    while (at < bytes.size() && !finished()) {
        const QByteArrayView rest = bytes.sliced(at);
        // Everything after the head counts against the body's limit, the framing too.
        const auto countBody = [this](qint64 count) {
            bodyBytes_ += count;
            if (bodyBytes_ > limits_.body)
                fail(QStringLiteral("serwer przysłał treść odpowiedzi dłuższą niż %1")
                         .arg(sizeText(limits_.body)));
        };
        switch (stage_) {
        case Stage::Length:
        case Stage::ChunkData: {
            const qsizetype part = qsizetype(qMin<qint64>(rest.size(), remaining_));
            at += part;
            remaining_ -= part;
            // Counted before the stage changes: fail() does nothing once the stage is Done, so a
            // last part that passes the limit would otherwise count as a complete reply.
            countBody(part);
            if (remaining_ == 0 && !failed())
                stage_ = stage_ == Stage::Length ? Stage::Done : Stage::ChunkEnd;
            break;
        }
        case Stage::UntilClose:
            at = bytes.size();
            countBody(rest.size());
            break;
        // The extra byte in the slice lets countBody() see the limit passed. Without it, a body
        // standing exactly at the limit would offer takeLine() an empty slice, `at` would not move
        // and the loop would never end.
        default: {
            // After the head a line ends at the body's limit as well: whichever limit a byte
            // passes first is the one named, however the bytes came in pieces.
            const qsizetype used =
                takeLine(headRead_ ? rest.first(qsizetype(
                                         qMin<qint64>(rest.size(), limits_.body - bodyBytes_ + 1)))
                                   : rest);
            at += used;
            // Counted before the line is handled, so a line that passes the body's limit fails
            // here and is not acted on.
            if (headRead_)
                countBody(used);
            if (lineDone_ && !finished()) {
                lineDone_ = false;
                QByteArray text = std::exchange(line_, QByteArray());
                if (text.endsWith('\r'))
                    text.chop(1);
                line(std::move(text));
            }
            break;
        }
        }
    }
}

void HttpReplyReader::line(QByteArray text)
{
    if (stage_ == Stage::StatusLine || stage_ == Stage::Headers || stage_ == Stage::Trailers) {
        // The added one stands for the LF; a CR is already cut off. "HTTP/1.1 200 OK" adds 16.
        // Trailer lines do not fail here, as feed() has already held them to the body's limit.
        headBytes_ += text.size() + 1;
        if (headBytes_ > limits_.head && stage_ != Stage::Trailers) {
            fail(QStringLiteral("serwer przysłał nagłówek odpowiedzi dłuższy niż %1")
                     .arg(sizeText(limits_.head)));
            return;
        }
    }
    switch (stage_) {
    case Stage::StatusLine:
        statusLine(text);
        break;
    case Stage::Headers:
        if (text.isEmpty())
            headEnded();
        else
            headerLine(text);
        break;
    case Stage::ChunkSize:
        chunkSizeLine(text);
        break;
    // The data of a chunk must be followed directly by a line end, so anything but an empty line
    // means the chunk's size was not true.
    case Stage::ChunkEnd:
        if (!text.isEmpty())
            fail(QStringLiteral("serwer przysłał błędny podział treści na porcje (chunked)"));
        else
            stage_ = Stage::ChunkSize;
        break;
    case Stage::Trailers:
        if (text.isEmpty())
            stage_ = Stage::Done;
        break;
    default:
        break;
    }
}

void HttpReplyReader::statusLine(const QByteArray &text)
{
    // Empty lines before the status line are tolerated, as they are before a request.
    if (text.isEmpty())
        return;
    // "HTTP/1.1 200 OK": the version, a blank, three digits, and a reason after a blank.
    const bool form = text.size() >= 12 && text.startsWith("HTTP/") && isDigit(text[5]) &&
                      text[6] == '.' && isDigit(text[7]) && text[8] == ' ' && isDigit(text[9]) &&
                      isDigit(text[10]) && isDigit(text[11]) &&
                      (text.size() == 12 || text[12] == ' ');
    // Refusing a leading zero keeps status_ at 100 or more once set; endOfStream() relies on 0
    // meaning that no status line was read.
    if (!form || text[9] == '0') {
        fail(QStringLiteral("serwer nie odpowiedział w protokole HTTP"));
        return;
    }
    status_ = (text[9] - '0') * 100 + (text[10] - '0') * 10 + (text[11] - '0');
    // The reason starts after the 12 characters of version and code and one blank; for a bare
    // "HTTP/1.1 200" mid() gives an empty array.
    reason_ = text.mid(13).trimmed();
    // An interim answer may have had framing fields of its own, which must not frame the final
    // answer's body.
    chunked_ = false;
    bodyFramedByClose_ = false;
    contentLength_ = -1;
    stage_ = Stage::Headers;
}

void HttpReplyReader::headerLine(const QByteArray &text)
{
    const qsizetype colon = text.indexOf(':');
    // A line without a name (or an obsolete folded continuation) says nothing of the framing.
    if (colon <= 0 || text[0] == ' ' || text[0] == '\t')
        return;
    const QByteArray name = text.left(colon).trimmed().toLower();
    const QByteArray value = text.mid(colon + 1).trimmed();
    if (name == "content-length") {
        const qint64 length = decimal(value);
        // A repeated length is accepted when it is the same number; two different ones would leave
        // the body's end undecided.
        if (length < 0 || (contentLength_ >= 0 && contentLength_ != length)) {
            fail(QStringLiteral("serwer podał błędną długość treści (Content-Length)"));
            return;
        }
        contentLength_ = length;
    } else if (name == "transfer-encoding") {
        // split() gives at least one item even for an empty value, so last() has one to return.
        // "gzip, chunked" is read in chunks, "chunked, gzip" until the close. When the field is
        // repeated, the later line decides.
        const QList<QByteArray> codings = value.toLower().split(',');
        // Only the last coding frames the body; chunked anywhere else, or another coding
        // last, leaves the body to run until the close.
        if (codings.last().trimmed() == "chunked") {
            chunked_ = true;
            bodyFramedByClose_ = false;
        } else {
            chunked_ = false;
            bodyFramedByClose_ = true;
        }
    }
}

void HttpReplyReader::headEnded()
{
    // headBytes_ runs on across interim answers, so a long series of them ends at the head's
    // limit.
    if (status_ >= 100 && status_ < 200 && status_ != 101) {
        // An interim answer: the final one follows.
        stage_ = Stage::StatusLine;
        return;
    }
    headRead_ = true;
    // The order of these tests matters: a 304 with "Content-Length: 500" is done at once instead
    // of waiting for bytes, and chunked wins over a Content-Length.
    if ((status_ >= 100 && status_ < 200) || status_ == 204 || status_ == 304)
        stage_ = Stage::Done;
    else if (chunked_)
        stage_ = Stage::ChunkSize;
    else if (bodyFramedByClose_ || contentLength_ < 0)
        stage_ = Stage::UntilClose;
    else if (contentLength_ == 0)
        stage_ = Stage::Done;
    else {
        remaining_ = contentLength_;
        stage_ = Stage::Length;
    }
}

void HttpReplyReader::chunkSizeLine(const QByteArray &text)
{
    qint64 size = 0;
    qsizetype digits = 0;
    for (; digits < text.size(); ++digits) {
        const int value = hexValue(text[digits]);
        if (value < 0)
            break;
        // Fifteen hex digits stay below 2^60, so `size` cannot overflow; a sixteenth is refused,
        // leading zeros included. "1a;x=1" stops at the semicolon with 1 * 16 + 10 = 26.
        if (digits >= 15) {
            fail(QStringLiteral("serwer przysłał błędny podział treści na porcje (chunked)"));
            return;
        }
        size = size * 16 + value;
    }
    // After the size only blanks or a chunk extension (";name=value") may follow.
    const QByteArray after = text.mid(digits).trimmed();
    if (digits == 0 || (!after.isEmpty() && !after.startsWith(';'))) {
        fail(QStringLiteral("serwer przysłał błędny podział treści na porcje (chunked)"));
        return;
    }
    if (size == 0) {
        stage_ = Stage::Trailers;
        return;
    }
    // Refused on the announced size, before the data comes. bodyBytes_ already holds this size
    // line: under a 65536 limit a first chunk of "10000" with CR LF has used 7 bytes, and 65536 is
    // more than the 65529 left.
    if (size > limits_.body - bodyBytes_) {
        fail(QStringLiteral("serwer przysłał treść odpowiedzi dłuższą niż %1")
                 .arg(sizeText(limits_.body)));
        return;
    }
    remaining_ = size;
    stage_ = Stage::ChunkData;
}

void HttpReplyReader::endOfStream()
{
    if (stage_ == Stage::UntilClose) {
        stage_ = Stage::Done;
        return;
    }
    if (finished())
        return;
    // Only a connection that brought nothing counts as no answer; a blank line, part of a line or
    // an interim answer before the close makes it a reply cut short.
    if (stage_ == Stage::StatusLine && status_ == 0 && line_.isEmpty() && headBytes_ == 0)
        fail(QStringLiteral("serwer zamknął połączenie bez odpowiedzi"));
    else
        fail(QStringLiteral("serwer zamknął połączenie przed końcem odpowiedzi"));
}
