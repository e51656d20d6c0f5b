/*
 * Draws the map's overlays (grid, heard links, known stations and entries) and finds which of them
 * lies under a screen position. Nothing is kept between calls, and each paint function restores
 * the painter it was given. Links, stations and entries are placed through screenOf() both when
 * drawn and when hit-tested, so the two agree for the same view. A hit carries an index into the
 * list passed in, so the caller has to test against the lists it painted.
 */
#include "map_painter.h"

#include "locator.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

namespace mapdraw {

namespace {

constexpr double kMarkerRadius = 9;
constexpr double kHitRadius = 12;
constexpr double kLineHitDistance = 5;

const QColor kGrid(0x70, 0x8c, 0xa8, 110);
const QColor kGridLabel(0x40, 0x5a, 0x78, 200);
const QColor kDigipeater(0x1f, 0x5f, 0xbf);
const QColor kIGate(0x1f, 0x8f, 0x3f);
const QColor kStation(0xc0, 0x30, 0x20);
const QColor kObject(0xd0, 0x80, 0x10);

double distanceToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double length2 = QPointF::dotProduct(ab, ab);
    // The clamp keeps the nearest point on the segment. For a segment from (0,0) to (10,0) and the
    // point (13,4), t is 1.3, held at 1, and the distance is 5. A segment of no length counts as
    // its start point.
    const double t =
        length2 > 0 ? std::clamp(QPointF::dotProduct(p - a, ab) / length2, 0.0, 1.0) : 0.0;
    const QPointF nearest = a + t * ab;
    return std::hypot(p.x() - nearest.x(), p.y() - nearest.y());
}

// A step in degrees that puts lines at least `pixels` apart at `degreesPerPixel`.
double gridStep(double degreesPerPixel, double pixels)
{
    // The steps rise, so the first that fits is the finest. At 0.05° per pixel and 70 pixels the
    // step must reach 3.5°, which gives 5°. When none fits, 30° is used even though its lines
    // stand closer than asked.
    static constexpr double kSteps[] = {1.0 / 24, 1.0 / 12, 0.25, 0.5, 1, 2, 5, 10, 20, 30};
    for (const double step : kSteps) {
        if (step / degreesPerPixel >= pixels)
            return step;
    }
    return 30;
}

void drawLabel(QPainter &painter, const QPointF &at, const QString &text, const QColor &colour)
{
    const QFontMetricsF metrics(painter.font());
    // `at` is the middle of the top edge, with 3 pixels of padding on each side: a text 40 wide at
    // x = 100 fills 77 to 123.
    const QRectF box(at.x() - metrics.horizontalAdvance(text) / 2 - 3, at.y(),
                     metrics.horizontalAdvance(text) + 6, metrics.height());
    painter.fillRect(box, QColor(255, 255, 255, 190));
    painter.setPen(colour);
    painter.drawText(box, Qt::AlignCenter, text);
}

} // namespace

QPointF screenOf(const MapView &view, const GeoPoint &point)
{
    QPointF world = mercator::toWorld(point);
    // The world repeats each whole unit of x, and this picks the copy nearest the view's centre.
    // With the centre at 1.02, a point at 0.05 moves by round(0.97) = 1 to 1.05.
    world.setX(world.x() + std::round(view.center.x() - world.x()));
    return view.toScreen(world);
}

void paintGrid(QPainter &painter, const MapView &view)
{
    const QRectF visible = view.visibleWorld();
    const GeoPoint topLeft = mercator::fromWorld(visible.topLeft());
    const GeoPoint bottomRight = mercator::fromWorld(visible.bottomRight());
    // Computed straight from world x, so the values may pass ±180° and west stays below east when
    // the view crosses the date line: x = -0.1 gives -216°.
    const double west = visible.left() * 360.0 - 180.0;
    const double east = visible.right() * 360.0 - 180.0;
    const double step = gridStep((east - west) / view.size.width(), 70);
    painter.save();
    QPen pen(kGrid);
    pen.setCosmetic(true);
    painter.setPen(pen);
    // Starting at a multiple of the step ties the lines to the ground while the map is moved: with
    // west at -7° and a step of 5°, the first line is at -5°.
    for (double lon = std::ceil(west / step) * step; lon <= east; lon += step) {
        const double x = view.toScreen({(lon + 180.0) / 360.0, 0}).x();
        painter.drawLine(QPointF(x, 0), QPointF(x, view.size.height()));
    }
    const double north = topLeft.latitude;
    const double south = bottomRight.latitude;
    // Degrees per pixel are averaged over the view's height here, as the projection stretches
    // latitudes unevenly.
    const double latStep = std::max(step / 2, gridStep((north - south) / view.size.height(), 50));
    for (double lat = std::ceil(south / latStep) * latStep; lat <= north; lat += latStep) {
        const double y = view.toScreen(mercator::toWorld({lat, 0})).y();
        painter.drawLine(QPointF(0, y), QPointF(view.size.width(), y));
    }
    // The locator of each cell, at the finest precision (fields, squares or subsquares)
    // whose cells leave room for their labels.
    const double degreesPerPixel = (east - west) / view.size.width();
    // A cell must be at least 110 pixels wide. At 0.01° per pixel a subsquare takes about 8 pixels
    // and a square 200, so two pairs are shown.
    const int pairs = 2.0 / 24 / degreesPerPixel >= 110 ? 3 : 2.0 / degreesPerPixel >= 110 ? 2 : 1;
    const double cellLon = pairs == 1 ? 20 : pairs == 2 ? 2 : 2.0 / 24;
    const double cellLat = cellLon / 2;
    // Rounded down, unlike the lines above, so that a cell cut by the west or south edge is
    // labelled too.
    const double firstLon = std::floor(west / cellLon) * cellLon;
    const double firstLat = std::floor(std::max(south, -90.0) / cellLat) * cellLat;
    // Counts over both loops, which caps the labels of one paint at 400.
    int labels = 0;
    for (double lon = firstLon; lon < east && labels < 400; lon += cellLon) {
        for (double lat = firstLat; lat < north && lat < 90 && labels < 400; lat += cellLat) {
            const GeoPoint centre{lat + cellLat / 2, lon + cellLon / 2};
            // World x is again taken from the unwrapped longitude, so the label falls in the copy
            // being drawn; maidenheadLocator() does its own wrapping.
            QPointF at =
                view.toScreen({(centre.longitude + 180.0) / 360.0, mercator::toWorld(centre).y()});
            drawLabel(painter, at, maidenheadLocator(centre, pairs), kGridLabel);
            ++labels;
        }
    }
    painter.restore();
}

void paintLinks(QPainter &painter, const MapView &view, const QList<HeardLink> &links,
                int highlighted)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (qsizetype i = 0; i < links.size(); ++i) {
        const HeardLink &link = links[i];
        const bool igate = link.kind == HeardLink::Kind::IGate;
        // An index outside the list, such as -1, highlights nothing.
        QPen pen(igate ? kIGate : kDigipeater, i == highlighted ? 4 : 2.2);
        if (igate)
            pen.setStyle(Qt::DashLine);
        painter.setPen(pen);
        const QPointF from = screenOf(view, link.from);
        QPointF to = screenOf(view, link.to);
        painter.drawLine(from, to);
    }
    painter.restore();
}

void paintKnown(QPainter &painter, const MapView &view, const QList<KnownStation> &stations)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const KnownStation &station : stations) {
        const QPointF at = screenOf(view, station.point);
        // The margin of 50 pixels keeps a station just past the left edge, whose callsign,
        // starting 7 pixels to its right, can still reach into view.
        if (!QRectF(QPointF(-50, -50), view.size + QSizeF(100, 100)).contains(at))
            continue;
        painter.setPen(QPen(QColor(0x30, 0x30, 0x30), 1));
        painter.setBrush(QColor(0xf0, 0xf0, 0xf0));
        painter.drawRect(QRectF(at - QPointF(4, 4), QSizeF(8, 8)));
        painter.setPen(QColor(0x20, 0x20, 0x20));
        painter.drawText(at + QPointF(7, 4), station.callsign);
    }
    painter.restore();
}

void paintEntries(QPainter &painter, const MapView &view, const QList<MapEntry> &entries,
                  int selectedRow)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QFont bold = painter.font();
    bold.setBold(true);
    for (const MapEntry &entry : entries) {
        if (!entry.point)
            continue;
        const QPointF at = screenOf(view, *entry.point);
        // Set anew for each entry, so a faded one does not affect the next. It covers the ring and
        // the name label too.
        painter.setOpacity(entry.active ? 1.0 : 0.35);
        if (entry.row == selectedRow) {
            painter.setPen(QPen(QColor(0x10, 0x10, 0x10), 2, Qt::DotLine));
            painter.setBrush(Qt::NoBrush);
            painter.drawEllipse(at, kMarkerRadius + 5, kMarkerRadius + 5);
        }
        painter.setPen(QPen(Qt::white, 2));
        painter.setBrush(entry.row == 0 ? kStation : kObject);
        painter.drawEllipse(at, kMarkerRadius, kMarkerRadius);
        // The bold font stays set for the name label, which drawLabel() measures with the
        // painter's current font.
        painter.setFont(bold);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(at - QPointF(kMarkerRadius, kMarkerRadius),
                                QSizeF(2 * kMarkerRadius, 2 * kMarkerRadius)),
                         Qt::AlignCenter, QString(entry.symbol));
        const QString name = entry.name.isEmpty() ? rowTitle(entry.row) : entry.name;
        drawLabel(painter, at + QPointF(0, kMarkerRadius + 1), name, QColor(0x20, 0x20, 0x20));
    }
    painter.restore();
}

// Entries are tried first, then known stations, then links, so a marker wins over a line that ends
// under it.
Hit hitTest(const MapView &view, const QList<MapEntry> &entries,
            const QList<KnownStation> &stations, const QList<HeardLink> &links,
            const QPointF &position)
{
    const auto near = [&](const GeoPoint &point, double radius) {
        const QPointF d = screenOf(view, point) - position;
        return std::hypot(d.x(), d.y()) <= radius;
    };
    // The last drawn lies on top.
    for (qsizetype i = entries.size() - 1; i >= 0; --i) {
        if (entries[i].point && near(*entries[i].point, kHitRadius))
            return {Hit::Kind::Entry, int(i)};
    }
    for (qsizetype i = stations.size() - 1; i >= 0; --i) {
        // The square's corners are about 5.7 pixels from its middle, so a radius of 7 covers all
        // of it.
        if (near(stations[i].point, 7))
            return {Hit::Kind::Known, int(i)};
    }
    // Links are tried from the front: where several pass within 5 pixels, the first in the list is
    // returned, not the nearest.
    for (qsizetype i = 0; i < links.size(); ++i) {
        if (distanceToSegment(position, screenOf(view, links[i].from),
                              screenOf(view, links[i].to)) <= kLineHitDistance)
            return {Hit::Kind::Link, int(i)};
    }
    return {};
}

} // namespace mapdraw
