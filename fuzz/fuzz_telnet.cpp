// The telnet decoder on any bytes from a server: the first byte chooses where the rest is
// split into reads. Whatever the split, the text and the replies are the same; the text
// holds no byte 255 that was not sent as 255 255; replies are whole commands; and what
// encode() sends, decode() gives back unchanged.
#include "fuzz_check.h"
#include "transport/telnet_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int step = 1 + data[0] % 7;
    const QByteArray wire(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));

    TelnetCodec whole;
    const TelnetCodec::Decoded all = whole.decode(wire);
    TelnetCodec pieces;
    QByteArray text;
    QByteArray replies;
    for (qsizetype at = 0; at < wire.size(); at += step) {
        const TelnetCodec::Decoded part = pieces.decode(wire.mid(at, step));
        text += part.text;
        replies += part.replies;
    }
    FUZZ_CHECK(text == all.text);
    FUZZ_CHECK(replies == all.replies);

    qsizetype doubled = 0;
    for (qsizetype i = 0; i + 1 < wire.size(); ++i) {
        if (uchar(wire[i]) == 255 && uchar(wire[i + 1]) == 255) {
            ++doubled;
            ++i;
        }
    }
    FUZZ_CHECK(all.text.count(char(255)) <= doubled);
    FUZZ_CHECK(all.text.size() <= wire.size());
    FUZZ_CHECK(all.replies.isEmpty() || uchar(all.replies[0]) == 255);

    TelnetCodec fresh;
    const TelnetCodec::Decoded back = fresh.decode(TelnetCodec::encode(wire));
    FUZZ_CHECK(back.text == wire);
    FUZZ_CHECK(back.replies.isEmpty());
    return 0;
}
