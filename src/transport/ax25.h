#pragma once

#include "aprs/frames.h"

#include <QByteArray>
#include <QString>

// A frame as an AX.25 UI frame, the form a KISS modem or TNC puts on the air (AX.25 2.2):
// the destination, source and digipeater addresses, control 0x03 (UI), PID 0xF0 (no layer 3)
// and the information bytes. No flags and no frame check sequence: the modem adds those.

// A frame has at most this many digipeaters.
inline constexpr int kMaxDigipeaters = 8;

// The bytes, or why the frame cannot go out as AX.25 (a text the log shows).
struct Ax25Encoding {
    QByteArray bytes;
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// Each address is a callsign of up to 6 capital letters and digits with an optional SSID
// "-0" to "-15"; a path entry may end in "*" for a digipeater that has already repeated
// the frame. In the order the frame travels, every digipeater before a starred one has
// repeated it as well, so those are marked repeated too. An empty path means no
// digipeaters. The information goes out byte for byte.
Ax25Encoding encodeAx25(const Frame &frame);

// The frame back from AX.25 bytes, or why the bytes are not an APRS UI frame.
struct Ax25Decoding {
    Frame frame;
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// SSID 0 is written without "-0"; the last digipeater marked repeated gets the "*".
Ax25Decoding decodeAx25(const QByteArray &bytes);
