/*
 * Turns a point into a grid locator and computes distance and initial bearing on a sphere. The
 * functions keep no state and take angles in degrees, converting to radians only inside.
 */
#include "locator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kEarthRadiusKm = 6371.0088;

double radians(double degrees)
{
    return degrees * std::numbers::pi / 180.0;
}

} // namespace

QString maidenheadLocator(const GeoPoint &point, int pairs)
{
    pairs = std::clamp(pairs, 1, 4);
    // Offsets from the south-west corner of the grid.
    double lon = mercator::normalizedLongitude(point.longitude) + 180.0;
    double lat = std::clamp(point.latitude, -90.0, 90.0) + 90.0;
    // Each pair divides the cell of the one before: fields of 20° x 10°, squares of 2° x 1°,
    // subsquares of 5' x 2.5', extended squares of 30" x 15".
    static constexpr int kDivisions[] = {18, 10, 24, 10};
    double lonCell = 360.0;
    double latCell = 180.0;
    QString text;
    // Longitude 21.02 and latitude 52.23 start as 201.02 and 142.23. The 20° x 10° cells give K
    // and O and leave 1.02 and 2.23, the squares give 0 and 2, and the subsquares give m and f:
    // KO02mf.
    for (int pair = 0; pair < pairs; ++pair) {
        const int divisions = kDivisions[pair];
        lonCell /= divisions;
        latCell /= divisions;
        const int x = std::clamp(int(std::floor(lon / lonCell)), 0, divisions - 1);
        // At the pole 180 / 10 is 18, one past the last row, and is held at 17; the remainder of a
        // full cell then gives the last row in each later pair too.
        const int y = std::clamp(int(std::floor(lat / latCell)), 0, divisions - 1);
        lon = std::max(0.0, lon - x * lonCell);
        lat = std::max(0.0, lat - y * latCell);
        const char base = pair == 0 ? 'A' : pair == 2 ? 'a' : '0';
        text += QChar(base + x);
        text += QChar(base + y);
    }
    return text;
}

double distanceKm(const GeoPoint &from, const GeoPoint &to)
{
    const double phi1 = radians(from.latitude);
    const double phi2 = radians(to.latitude);
    const double dPhi = phi2 - phi1;
    // The difference needs no wrapping: 179° to -179° gives -358°, whose squared half-angle sine
    // equals that of 2°.
    const double dLambda = radians(to.longitude - from.longitude);
    const double a = std::sin(dPhi / 2) * std::sin(dPhi / 2) + std::cos(phi1) * std::cos(phi2) *
                                                                   std::sin(dLambda / 2) *
                                                                   std::sin(dLambda / 2);
    // Rounding can push the root just above 1 for opposite points, where asin() would give NaN.
    return 2 * kEarthRadiusKm * std::asin(std::min(1.0, std::sqrt(a)));
}

double bearingDegrees(const GeoPoint &from, const GeoPoint &to)
{
    const double phi1 = radians(from.latitude);
    const double phi2 = radians(to.latitude);
    const double dLambda = radians(to.longitude - from.longitude);
    const double y = std::sin(dLambda) * std::cos(phi2);
    const double x =
        std::cos(phi1) * std::sin(phi2) - std::sin(phi1) * std::cos(phi2) * std::cos(dLambda);
    double bearing = std::atan2(y, x) * 180.0 / std::numbers::pi;
    if (bearing < 0)
        bearing += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360, which must be returned as 0.
    return bearing >= 360.0 ? 0.0 : bearing;
}
