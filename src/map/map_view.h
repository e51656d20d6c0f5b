#pragma once

#include "projection.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

// What part of the world a map shows: its centre in world units (see mercator), a zoom level
// and the size in pixels. Panning east past the date line goes on round the world.
class MapView {
public:
    static constexpr double kMinZoom = 1.0;
    static constexpr double kMaxZoom = 18.0;

    QPointF center{0.5, 0.5};
    double zoom = 3.0;
    QSizeF size{800, 600};

    double worldPerPixel() const { return mercator::worldPerPixel(zoom); }
    QPointF toScreen(const QPointF &world) const;
    QPointF toWorld(const QPointF &screen) const;
    // The world rectangle in view; x may run beyond 0..1 when the view crosses the date line.
    QRectF visibleWorld() const;

    // Zooms by `levels` (fractions allowed) keeping the world point under `screen` in place.
    void zoomAbout(const QPointF &screen, double levels);
    // Moves the map as a drag by `delta` pixels moves it.
    void panBy(const QPointF &delta);
    // Shows every point with `margin` pixels to spare at the closest zoom that does, at most
    // `maxZoom` (a single point is not shown at street level). Nothing changes without points.
    void fit(const QList<GeoPoint> &points, double margin = 40, double maxZoom = 12);

    // "52.25000 20.90000 7.50": the centre and zoom, to be remembered.
    QString text() const;
    static std::optional<MapView> fromText(const QString &text, const QSizeF &size);

private:
    void keepInWorld();
};
