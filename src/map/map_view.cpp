/*
 * Arithmetic of the map's window, turning world units into pixels and back and moving the view.
 * Both conversions work from the centre, the zoom and the size in pixels, so a change to any of
 * these shows in the next conversion. The operations that move the view end in keepInWorld(),
 * which holds the centre inside the world square. The view can also be written as text and read
 * back, but without its size, which the reader supplies.
 */
#include "map_view.h"

#include <QStringList>
#include <algorithm>
#include <cmath>

QPointF MapView::toScreen(const QPointF &world) const
{
    // At zoom 3 a pixel is 1/2048 of the world: with the centre at 0.5 and 800 pixels of width,
    // world x 0.6 lands at 0.1 * 2048 + 400 = 604.8.
    const double scale = worldPerPixel();
    return {(world.x() - center.x()) / scale + size.width() / 2,
            (world.y() - center.y()) / scale + size.height() / 2};
}

QPointF MapView::toWorld(const QPointF &screen) const
{
    const double scale = worldPerPixel();
    return {center.x() + (screen.x() - size.width() / 2) * scale,
            center.y() + (screen.y() - size.height() / 2) * scale};
}

QRectF MapView::visibleWorld() const
{
    return QRectF(toWorld({0, 0}), toWorld({size.width(), size.height()}));
}

void MapView::zoomAbout(const QPointF &screen, double levels)
{
    const QPointF fixed = toWorld(screen);
    zoom = std::clamp(zoom + levels, kMinZoom, kMaxZoom);
    // Read after the clamp, so at a zoom limit the scale is unchanged and the map does not creep.
    const double scale = worldPerPixel();
    center = {fixed.x() - (screen.x() - size.width() / 2) * scale,
              fixed.y() - (screen.y() - size.height() / 2) * scale};
    keepInWorld();
}

void MapView::panBy(const QPointF &delta)
{
    // Minus, because dragging the map right brings its western part to the middle.
    center -= delta * worldPerPixel();
    keepInWorld();
}

void MapView::fit(const QList<GeoPoint> &points, double margin, double maxZoom)
{
    if (points.isEmpty())
        return;
    // By hand: QRectF::united() passes over rectangles of no size, which single points are.
    QPointF low = mercator::toWorld(points.first());
    QPointF high = low;
    for (const GeoPoint &point : points) {
        const QPointF world = mercator::toWorld(point);
        low = {std::min(low.x(), world.x()), std::min(low.y(), world.y())};
        high = {std::max(high.x(), world.x()), std::max(high.y(), world.y())};
    }
    const QRectF box(low, high);
    // At least one pixel, so margins wider than the window cannot make the divisor zero or
    // negative.
    const double width = std::max(1.0, size.width() - 2 * margin);
    const double height = std::max(1.0, size.height() - 2 * margin);
    // The tighter side decides. A box 0.5 wide and flat in 720 pixels needs 0.000694 a pixel,
    // which gives zoom 2.49.
    const double needed = std::max(box.width() / width, box.height() / height);
    // worldPerPixel(z) = 1 / (256 * 2^z): the zoom at which the box just fits.
    const double fitting = needed > 0 ? -std::log2(needed * mercator::kTileSize) : maxZoom;
    zoom = std::clamp(std::min(fitting, maxZoom), kMinZoom, kMaxZoom);
    center = box.center();
    keepInWorld();
}

QString MapView::text() const
{
    const GeoPoint point = mercator::fromWorld(center);
    return QStringLiteral("%1 %2 %3")
        .arg(point.latitude, 0, 'f', 5)
        .arg(point.longitude, 0, 'f', 5)
        .arg(zoom, 0, 'f', 2);
}

std::optional<MapView> MapView::fromText(const QString &text, const QSizeF &size)
{
    const QStringList parts = text.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != 3)
        return std::nullopt;
    bool ok[3] = {};
    const double latitude = parts[0].toDouble(&ok[0]);
    const double longitude = parts[1].toDouble(&ok[1]);
    const double zoom = parts[2].toDouble(&ok[2]);
    if (!ok[0] || !ok[1] || !ok[2] || !std::isfinite(latitude) || !std::isfinite(longitude) ||
        !std::isfinite(zoom) || std::abs(latitude) > 90 || std::abs(longitude) > 180)
        return std::nullopt;
    MapView view;
    view.size = size;
    view.zoom = std::clamp(zoom, kMinZoom, kMaxZoom);
    view.center = mercator::toWorld({latitude, longitude});
    return view;
}

void MapView::keepInWorld()
{
    // Round the world east and west; north and south no further than the edges.
    center.setX(center.x() - std::floor(center.x()));
    center.setY(std::clamp(center.y(), 0.0, 1.0));
}
