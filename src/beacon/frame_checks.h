#pragma once

#include "aprs/frames.h"
#include "transport/channel.h"

#include <QStringList>

// What receivers and servers do with a frame that breaks the format: they drop it without
// a word. These limits let the program say so before it goes out. A radio channel is any
// kind but the two ways to APRS-IS (the serial modem now, and any modem kind added later).
namespace frame_limits {

// AX.25 2.2, section 3.12.2 (address field encoding): a callsign of up to six upper-case
// letters and digits, and a four-bit SSID, 0 to 15.
inline constexpr int kRadioCallLength = 6;
inline constexpr int kRadioMaxSsid = 15;
// APRS Protocol Reference 1.0.1, chapter 3 (AX.25 UI-frame format, p. 12): up to eight
// digipeater addresses.
inline constexpr int kRadioMaxPathEntries = 8;
// AX.25 2.2, section 6.7.2.3 (N1, the default largest information field) and APRS Protocol
// Reference 1.0.1, chapter 3 (p. 12): the information field takes 1 to 256 bytes.
inline constexpr int kRadioInformationLimit = 256;

// The APRS-IS servers (javAPRSSrvr, aprsc; aprs-is.net "Connecting to APRS-IS") take a
// source callsign of up to 9 characters with its "-SSID": letters, digits and '-'...
inline constexpr int kServerCallLength = 9;
// ...and lines of up to 512 bytes, the CR LF included.
inline constexpr int kServerLineLimit = 512;
inline constexpr int kServerLineEndBytes = 2;

// APRS Protocol Reference 1.0.1, chapter 6 (time formats, p. 22): "DDHHMMz", 7 characters.
inline constexpr int kTimeStampLength = 7;
// Chapter 6 (latitude and longitude formats, p. 23-24): "DDMM.mmN", 8 characters, and
// "DDDMM.mmE", 9; up to four trailing digits may be blanks (position ambiguity).
inline constexpr int kLatitudeLength = 8;
inline constexpr int kLongitudeLength = 9;
inline constexpr int kMaxAmbiguousDigits = 4;
inline constexpr int kMaxLatitude = 90;
inline constexpr int kMaxLongitude = 180;
// Chapter 11 (object report format, p. 58): the object name is exactly 9 characters,
// printable ASCII, filled up with blanks.
inline constexpr int kObjectNameBytes = 9;
// Chapter 8 (position report formats, p. 32-33) and chapter 11 (p. 58): the comment after
// the symbol code takes at most 43 characters in a position report and in an object report
// alike (36 after a 7-byte data extension such as PHG or course/speed, the same 43 in all).
inline constexpr int kCommentLimit = 43;
// Chapter 20 (symbols): the symbol code is one printable ASCII character, '!' to '~'.
inline constexpr char kFirstSymbolCode = '!';
inline constexpr char kLastSymbolCode = '~';

} // namespace frame_limits

// Short Polish warnings about `frame` as it would go out on a channel of `kind`; empty when
// nothing is wrong. Beacon ('!') and object (';') reports are checked field by field; any
// frame for its addresses, its bytes and its length.
QStringList checkFrame(const Frame &frame, Channel::Kind kind);

// The interval field's text in minutes ("05" is 5); 0 for a text that is none.
int intervalMinutes(const QString &timing);

// Short Polish warnings where `frame`, sent every `minutes` (0: not known) on a channel of
// `kind`, goes against the good practice of the Polish APRS network: on the radio no more
// than two hops (no WIDE3-3 and up, not WIDE2-2 twice; the regional SP3-3 aside), a home
// station's beacon through digipeaters at most every 10 minutes, through two hops every 20,
// through SP3-3 every 30; a repeater (frequency) object neither to APRS-IS nor over more
// than one hop. Warnings only: the frame goes out as asked.
QStringList checkNetworkPractice(const Frame &frame, Channel::Kind kind, int minutes);

// Everything shown about a frame before and at sending: checkFrame, then checkNetworkPractice.
QStringList frameWarnings(const Frame &frame, Channel::Kind kind, int minutes);
