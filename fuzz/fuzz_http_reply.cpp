// Reading an HTTP reply from any bytes: the first byte chooses where the reply is split
// into pieces, the second whether the peer closes after it. Read whole and read in pieces,
// the reply gives the same status, reason, end and failure; the reader never holds more
// than one line within its limits; a reply that ended has its head, one that failed says
// why, and the body never passes its limit unnoticed.
#include "fuzz_check.h"
#include "transport/http_reply.h"

#include <cstddef>
#include <cstdint>

namespace {
// Small, so that every limit is within reach of the fuzzer's inputs.
constexpr HttpReplyLimits kLimits{64, 96, 512, 1024};

struct Outcome {
    bool headRead;
    bool complete;
    bool failed;
    int status;
    QByteArray reason;
    QString failure;
    qint64 body;

    bool operator==(const Outcome &) const = default;
};

Outcome read(QByteArrayView reply, qsizetype piece, bool close)
{
    HttpReplyReader reader(kLimits);
    const qsizetype longestLine = qMax(kLimits.statusLine, kLimits.headerLine) + 1;
    for (qsizetype at = 0; at < reply.size(); at += piece) {
        reader.feed(reply.sliced(at, qMin(piece, reply.size() - at)));
        FUZZ_CHECK(reader.held() <= longestLine);
        FUZZ_CHECK(reader.failed() || reader.bodyBytes() <= kLimits.body);
    }
    if (close)
        reader.endOfStream();
    FUZZ_CHECK(!reader.complete() || reader.headRead());
    FUZZ_CHECK(reader.failed() == !reader.failure().isEmpty());
    FUZZ_CHECK(!reader.headRead() || (reader.status() >= 100 && reader.status() <= 999));
    // After the close nothing is left open.
    FUZZ_CHECK(!close || reader.finished());
    return {reader.headRead(), reader.complete(), reader.failed(),   reader.status(),
            reader.reason(),   reader.failure(),  reader.bodyBytes()};
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    const qsizetype piece = 1 + data[0] % 32;
    const bool close = data[1] & 1;
    const QByteArrayView reply(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const Outcome whole = read(reply, qMax<qsizetype>(reply.size(), 1), close);
    const Outcome pieces = read(reply, piece, close);
    // The body's count may differ only where a failure cut it at another point.
    FUZZ_CHECK(whole.headRead == pieces.headRead && whole.complete == pieces.complete &&
               whole.failed == pieces.failed && whole.status == pieces.status &&
               whole.reason == pieces.reason && whole.failure == pieces.failure);
    FUZZ_CHECK(whole.failed || whole.body == pieces.body);
    return 0;
}
