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

// One frame read from a KISS stream.
struct Received {
    quint8 command = 0; // the port in the high nibble, the command in the low one
    QByteArray data;    // unescaped

    bool operator==(const Received &) const = default;
};

// Reads a KISS stream in pieces as they arrive. Bytes before the first FEND and empty
// frames (FEND FEND) are skipped; FESC followed by anything but TFEND or TFESC gives that
// byte as it is.
class Decoder {
public:
    QList<Received> feed(const QByteArray &bytes);

private:
    QByteArray frame_;
    bool inFrame_ = false;
    bool escaped_ = false;
};

} // namespace kiss
