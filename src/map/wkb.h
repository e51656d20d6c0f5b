#pragma once

#include <QByteArray>
#include <QList>
#include <QPolygonF>
#include <QString>

// Geometries as GeoPackage stores them: a small header ("GP", version, flags, SRS, an
// optional envelope), then standard Well-Known Binary. Only what a base map draws is read:
// polygons and lines (plain, multi, and inside collections), in x = longitude and
// y = latitude; points are skipped. Z and M values (ISO and extended codes) are skipped too.
// Everything is bounded by the blob's own length and a nesting depth, so a damaged blob
// gives an error, never a crash or a huge allocation.
struct WkbShapes {
    // Polygon rings, outer and inner alike (filled with the odd-even rule, holes stay open).
    QList<QPolygonF> rings;
    QList<QPolygonF> lines;
};

struct WkbResult {
    WkbShapes shapes;
    QString error; // empty on success
    bool ok() const { return error.isEmpty(); }
};

// A blob of a GeoPackage geometry column; an empty geometry reads as no shapes.
WkbResult readGeoPackageGeometry(const QByteArray &blob);
// Bare WKB.
WkbResult readWkb(const QByteArray &wkb);
