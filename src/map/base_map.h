#pragma once

#include "geopackage.h"
#include "map_view.h"

#include <QList>
#include <QObject>
#include <QPolygonF>
#include <QRectF>
#include <QString>
#include <array>
#include <atomic>
#include <memory>

class QPainter;
class CallQueue;
class QThread;

// The offline base map: the borders of countries and of their provinces, projected once
// into world units and kept at a few levels of detail, so that a redraw of the whole world
// touches only as many points as its pixels can show and skips what is out of view.
class BaseMap {
public:
    // Detail kept for zoom levels up to 0, 2, 4 and 6; from 7 on every point is drawn.
    static constexpr int kLevels = 5;
    static constexpr std::array<double, kLevels - 1> kLevelZooms{0, 2, 4, 6};
    // Provinces are drawn from this zoom level on; below it they are a blur of lines.
    static constexpr double kProvinceZoom = 4.0;

    static constexpr char kCountries[] = "countries";
    static constexpr char kProvinces[] = "states_provinces";
    // Where Debian's qgis-common puts Natural Earth's borders.
    static constexpr char kDebianPath[] = "/usr/share/qgis/resources/data/world_map.gpkg";

    struct Feature {
        QRectF bounds;
        // Rings per level of detail, the last level being every point.
        std::array<QList<QPolygonF>, kLevels> rings;
        std::array<QList<QPolygonF>, kLevels> lines;
    };
    struct Layer {
        QString name;
        QList<Feature> features;
    };

    static std::shared_ptr<const BaseMap> fromGeoPackage(const GeoPackageRead &read);

    // Land on the sea, country borders, and from kProvinceZoom on the provinces' borders.
    void paint(QPainter &painter, const MapView &view) const;

    const QList<Layer> &layers() const { return layers_; }
    qsizetype pointCount(int level) const;
    // The level of detail drawn at `zoom`.
    static int levelFor(double zoom);

private:
    QList<Layer> layers_;
};

// Reads a base map on a thread of its own and hands it to the thread that asked.
class BaseMapLoader : public QObject {
    Q_OBJECT

public:
    explicit BaseMapLoader(QObject *parent = nullptr);
    ~BaseMapLoader() override;

    // A load still under way is given up (its result is never delivered).
    void load(const QString &path);

signals:
    // `map` is null when nothing could be read, and `error` then says why.
    void loaded(std::shared_ptr<const BaseMap> map, const QString &error);

private:
    std::shared_ptr<std::atomic<int>> generation_ = std::make_shared<std::atomic<int>>(0);
    QList<QThread *> threads_;
    CallQueue *results_; // on this object's thread
};
