#pragma once

#include "entries.h"

#include <QByteArray>

// APRS frames in TNC2 text form: source>destination,path:payload, UTF-8 bytes,
// without a line terminator (the channel adds that).

inline constexpr char destinationCall[] = "APZTAV";

QByteArray composeBeaconFrame(const StationEntry &station,
                              const QByteArray &destination = destinationCall);

// Fills the name up with spaces to 9 bytes; a longer name stays whole.
QByteArray padObjectName(const QString &name);

// The station is always the sender of its objects, so the report carries its callsign.
QByteArray composeObjectFrame(const QString &callSign, const ObjectEntry &object,
                              const QByteArray &destination = destinationCall);

// An object is switched off only by the interval text "00" exactly.
bool objectIsActive(const ObjectEntry &object);
