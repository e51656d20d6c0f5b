#pragma once

#include "aprs/position_field.h"
#include "config/configuration.h"

#include <QList>
#include <QString>
#include <optional>

// The station and the five objects as the map shows them, from the fields as they are.
struct MapEntry {
    int row = 0;  // 0 the station, 1 to 5 the objects
    QString name; // callsign or object name, as typed
    QChar table = u'/';
    QChar symbol;       // the symbol code: the first character of "Symbol+Komentarz"
    bool active = true; // an object whose interval is "00" is switched off
    std::optional<GeoPoint> point;
    QString error; // why the position does not parse, when there is no point

    bool operator==(const MapEntry &) const = default;
};

QList<MapEntry> mapEntries(const Configuration &configuration);

// "Obiekt 2 (TESTREP): nie wpisano pozycji": a row the map cannot place.
QString unplacedLine(const MapEntry &entry);
// "Bikon", "Obiekt 3": the row's name in the row chooser and the lists.
QString rowTitle(int row);
