#pragma once

#include "beacon/heard.h"
#include "beacon/heard_texts.h"
#include "config/known_stations.h"
#include "projection.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>

// What the map draws of a heard copy: one line from the entry's position to each station
// that carried the frame and whose position is known.

struct HeardLink {
    enum class Kind { Digipeater, IGate };

    int entry = 0;
    Kind kind = Kind::Digipeater;
    QString callsign;
    GeoPoint from;
    GeoPoint to;
    std::chrono::milliseconds delay{0};
    QString qConstruct;
    double km = 0;
    double bearing = 0; // degrees from the entry's position

    bool operator==(const HeardLink &) const = default;
};

// The lines of a copy of entry `entry`'s frame (0 the beacon, 1 to 5 the objects) that
// travelled by `route` after `delay`, from `from` (where the entry stands): one per
// digipeater that repeated it and one for the iGate that gated it, for those `known` has a
// position of. A station named twice gets one line, and an iGate that also repeated the
// frame gets both kinds.
QList<HeardLink> heardLinks(const GeoPoint &from, int entry, const HeardRoute &route,
                            std::chrono::milliseconds delay, const KnownStations &known);

// "SP5DIG-1 · 3,2 s · qAR · 12,4 km, 87°": what hovering a line tells.
QString linkText(const HeardLink &link);
