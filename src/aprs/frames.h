#pragma once

#include "entries.h"

#include <QByteArray>

// APRS frames in TNC2 text form: source>destination,path:payload, UTF-8 bytes,
// without a line terminator (the channel adds that).

// The destination address of every frame.
inline constexpr char destinationCall[] = "APZTAV";

// One frame as its pieces. The path is the path field's text as it stands (it may hold
// several entries separated by commas, or nothing at all).
struct Frame {
    QByteArray source;
    QByteArray destination;
    QByteArray path;
    QByteArray information;

    // source>destination,path:information
    QByteArray tnc2() const;

    bool operator==(const Frame &) const = default;
};

Frame composeBeaconFrame(const StationEntry &station);

// Fills the name up with spaces to 9 bytes; a longer name stays whole.
QByteArray padObjectName(const QString &name);

// The station is always the sender of its objects, so the report carries its callsign.
Frame composeObjectFrame(const QString &callSign, const ObjectEntry &object);

// An object is switched off only by the interval text "00" exactly.
bool objectIsActive(const ObjectEntry &object);
