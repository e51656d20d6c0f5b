#pragma once

#include "aprs/geo_point.h"

#include <QPointF>

// Web Mercator, the projection of the web's raster tiles, in world units: the whole world is
// the square 0..1, x growing east from the date line, y growing south from the top edge. Zoom
// level z shows the world as 2^z tiles of 256 pixels a side.
namespace mercator {

// The square's top and bottom edges: beyond them the projection runs off to infinity.
inline constexpr double kMaxLatitude = 85.05112877980659;
inline constexpr int kTileSize = 256;

// Longitude brought into -180 (included) .. 180 (excluded).
double normalizedLongitude(double longitude);

// Latitudes beyond kMaxLatitude land on the edge; longitudes are normalised first.
QPointF toWorld(const GeoPoint &point);
// The same without bringing the longitude into range, for shapes drawn as they are stored
// (a border that runs along 180° stays on the world's east edge).
QPointF toWorldUnwrapped(const GeoPoint &point);
// Any x is taken modulo the world's width (a point east of the date line on a map that has
// been panned across it); y outside 0..1 lands on the edge.
GeoPoint fromWorld(const QPointF &world);

// World units per pixel at zoom level `zoom` (fractional levels allowed).
double worldPerPixel(double zoom);

} // namespace mercator
