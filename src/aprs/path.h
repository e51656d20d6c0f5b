#pragma once

#include "frames.h"

#include <QByteArray>
#include <QList>

// The digipeater path of a frame: the entries between the destination and the information
// field, as TNC2 text writes them ("WIDE1-1,WIDE2-1"; "N0DIG-1*,WIDE2-1" once repeated).

// The path's entries in order, blanks around each dropped; none for an empty path.
QList<QByteArray> pathEntries(const QByteArray &path);

// The path asks that the frame stay on the air: an entry NOGATE or RFONLY (in any case, with
// or without the repeated mark), which iGates do not pass to APRS-IS.
bool pathKeepsOnAir(const QByteArray &path);

// The path of a frame that enters APRS-IS from the Internet rather than from the air.
inline constexpr char kInternetPath[] = "TCPIP*";

// The copy of `frame` to submit to an APRS-IS server itself: the same source, destination
// and information field, byte for byte, with the path replaced by TCPIP*.
Frame internetCopy(const Frame &frame);
