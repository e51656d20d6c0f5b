#pragma once

#include "frames.h"
#include "geo_point.h"

#include <QChar>
#include <optional>

// Where a station says it is: the position and symbol of a position report it sent of
// itself ("!", "=", "/" and "@" reports, plain or compressed). Objects, items and Mic-E
// reports give nothing: an object is not where its sender is, and Mic-E hides the position
// in the destination, which no digipeater or iGate beacon uses.
struct ReportedPosition {
    GeoPoint point;
    QChar table;
    QChar symbol;

    bool operator==(const ReportedPosition &) const = default;
};

std::optional<ReportedPosition> reportedPosition(const Frame &frame);
