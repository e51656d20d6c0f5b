/*
 * Converts between degrees and the unit square of Web Mercator, and gives the scale of a zoom
 * level. Longitude maps linearly to x, while latitude goes through the logarithm of a tangent and
 * comes back through its inverse.
 */
#include "projection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace mercator {

double normalizedLongitude(double longitude)
{
    // fmod() keeps the sign of its argument: 190 gives 10 and so -170, while -190 gives -10, is
    // lifted to 350 and ends as 170.
    double wrapped = std::fmod(longitude + 180.0, 360.0);
    if (wrapped < 0)
        wrapped += 360.0;
    return wrapped - 180.0;
}

QPointF toWorld(const GeoPoint &point)
{
    return toWorldUnwrapped({point.latitude, normalizedLongitude(point.longitude)});
}

QPointF toWorldUnwrapped(const GeoPoint &point)
{
    const double latitude = std::clamp(point.latitude, -kMaxLatitude, kMaxLatitude);
    const double phi = latitude * std::numbers::pi / 180.0;
    const double x = (point.longitude + 180.0) / 360.0;
    const double y =
        0.5 - std::log(std::tan(std::numbers::pi / 4 + phi / 2)) / (2 * std::numbers::pi);
    // Rounding at the latitude limit may overshoot the edge by a hair.
    return {x, std::clamp(y, 0.0, 1.0)};
}

GeoPoint fromWorld(const QPointF &world)
{
    const double y = std::clamp(world.y(), 0.0, 1.0);
    const double latitude =
        std::atan(std::sinh(std::numbers::pi * (1 - 2 * y))) * 180.0 / std::numbers::pi;
    return {latitude, normalizedLongitude(world.x() * 360.0 - 180.0)};
}

double worldPerPixel(double zoom)
{
    return 1.0 / (kTileSize * std::exp2(zoom));
}

} // namespace mercator
