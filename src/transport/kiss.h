#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>

// KISS framing between the computer and a modem or TNC: each frame between two FEND bytes,
// led by its command byte, with FEND and FESC inside it escaped.
namespace kiss {

inline constexpr char kFend = char(0xC0);
inline constexpr char kFesc = char(0xDB);
inline constexpr char kTfend = char(0xDC);
inline constexpr char kTfesc = char(0xDD);
// A data frame for the modem's first port (port 0 in the high nibble, command 0).
inline constexpr char kDataFrame = 0x00;

// FEND, the data-frame command, the escaped frame, FEND.
QByteArray encode(const QByteArray &frame);

// The longest frame a decoder keeps by default, its command byte included: an AX.25 UI
// frame with eight digipeaters and 256 bytes of information takes about 330.
inline constexpr qsizetype kFrameLimit = 1024;

// One frame read from a KISS stream.
struct Received {
    quint8 command = 0; // the port in the high nibble, the command in the low one
    QByteArray data;    // unescaped

    // A data frame (an AX.25 frame to or from the air) for any port of the modem.
    bool isData() const { return (command & 0x0F) == kDataFrame; }

    bool operator==(const Received &) const = default;
};

// Reads a KISS stream in pieces as they arrive. Bytes before the first FEND and empty
// frames (FEND FEND) are skipped; FESC followed by anything but TFEND or TFESC gives that
// byte as it is. A frame longer than `limit` bytes (unescaped, the command byte included)
// is dropped whole, and reading goes on at the next FEND, so a peer that never sends one
// costs no more than the limit.
class Decoder {
public:
    explicit Decoder(qsizetype limit = kFrameLimit)
        : limit_(limit)
    {}

    QList<Received> feed(const QByteArray &bytes);

private:
    qsizetype limit_;
    QByteArray frame_;
    bool inFrame_ = false;
    bool escaped_ = false;
    bool skipping_ = false; // the frame under way passed the limit
};

} // namespace kiss
