/*
 * Turns border shapes into polygons in world units, paints them and loads them on a worker thread.
 * Projection and thinning are done once, when the map is built; painting picks a level from the
 * zoom, skips features out of view and only scales and shifts points. A finished map is handed
 * over as a shared pointer to const and is not changed after that. The loader numbers its loads in
 * a shared atomic counter, and a read whose number is no longer the current one stops or has its
 * result dropped.
 */
#include "base_map.h"

#include "transport/call_queue.h"

#include <QPainter>
#include <QThread>
#include <cmath>

namespace {

const QColor kLand(0xf2, 0xef, 0xe6);
const QColor kCountryBorder(0x8a, 0x85, 0x7a);
const QColor kProvinceBorder(0xc4, 0xbe, 0xb0);

// Drops every point closer than `tolerance` to the one kept before it; the last point stays.
QPolygonF simplified(const QPolygonF &points, double tolerance)
{
    if (points.size() < 3 || tolerance <= 0)
        return points;
    QPolygonF kept;
    kept.append(points.first());
    const double squared = tolerance * tolerance;
    // The last point is left to the append below, so a closed ring stays closed. With tolerance 1
    // and points at x = 0, 0.4, 0.9, 1.2 and 3, the result is 0, 1.2 and 3: distance is measured
    // from the last kept point, not from the neighbour.
    for (qsizetype i = 1; i + 1 < points.size(); ++i) {
        const QPointF d = points[i] - kept.last();
        if (d.x() * d.x() + d.y() * d.y() >= squared)
            kept.append(points[i]);
    }
    kept.append(points.last());
    return kept;
}

QPolygonF projected(const QPolygonF &lonLat)
{
    QPolygonF world;
    world.reserve(lonLat.size());
    // The source points hold longitude in x and latitude in y, while GeoPoint takes latitude
    // first, hence the swap.
    for (const QPointF &p : lonLat)
        world.append(mercator::toWorldUnwrapped({p.y(), p.x()}));
    return world;
}

void addLevels(std::array<QList<QPolygonF>, BaseMap::kLevels> &levels, const QPolygonF &world,
               qsizetype minimum)
{
    // A shape thinned below `minimum` points is left out of that level: a closed ring smaller than
    // half a pixel shrinks to its first and last point and vanishes there. The last level takes
    // each shape whole, without this check.
    for (int level = 0; level < BaseMap::kLevels - 1; ++level) {
        // Half a pixel at the level's zoom.
        const double tolerance = mercator::worldPerPixel(BaseMap::kLevelZooms[level]) / 2;
        const QPolygonF simple = simplified(world, tolerance);
        if (simple.size() >= minimum)
            levels[level].append(simple);
    }
    levels[BaseMap::kLevels - 1].append(world);
}

// Draws `shapes` moved by `offset` world units into `scratch`, then as polygons or lines.
void drawShapes(QPainter &painter, const QList<QPolygonF> &shapes, const MapView &view,
                double offset, bool closed, QPolygonF &scratch)
{
    // Screen position is (world - centre) * scale + half the view size, with the constant part
    // folded into dx and dy. With scale 1000, width 800, centre x 0.5 and offset 0, dx is -100,
    // and world x 0.5 lands at 400, the middle.
    const double scale = 1.0 / view.worldPerPixel();
    const double dx = view.size.width() / 2 - (view.center.x() - offset) * scale;
    const double dy = view.size.height() / 2 - view.center.y() * scale;
    for (const QPolygonF &shape : shapes) {
        // The caller's buffer is reused from shape to shape, which saves an allocation for each
        // polygon.
        scratch.resize(shape.size());
        QPointF *out = scratch.data();
        for (const QPointF &p : shape)
            *out++ = QPointF(p.x() * scale + dx, p.y() * scale + dy);
        if (closed)
            painter.drawPolygon(scratch);
        else
            painter.drawPolyline(scratch);
    }
}

} // namespace

int BaseMap::levelFor(double zoom)
{
    // Zoom 2 gives level 1, 2.5 gives level 2 and 6.5 gives level 4. The small margin keeps a zoom
    // that rounding left just above a limit on the coarser level.
    for (int level = 0; level < kLevels - 1; ++level) {
        if (zoom <= kLevelZooms[level] + 1e-9)
            return level;
    }
    return kLevels - 1;
}

std::shared_ptr<const BaseMap> BaseMap::fromGeoPackage(const GeoPackageRead &read)
{
    auto map = std::make_shared<BaseMap>();
    for (const GeoPackageLayer &source : read.layers) {
        Layer layer{source.name, {}};
        layer.features.reserve(source.features.size());
        for (const WkbShapes &shapes : source.features) {
            Feature feature;
            for (const QPolygonF &ring : shapes.rings) {
                const QPolygonF world = projected(ring);
                // The bounds come from the full set of points, so they hold for the thinned levels
                // too.
                feature.bounds = feature.bounds.united(world.boundingRect());
                addLevels(feature.rings, world, 3);
            }
            for (const QPolygonF &line : shapes.lines) {
                const QPolygonF world = projected(line);
                feature.bounds = feature.bounds.united(world.boundingRect());
                addLevels(feature.lines, world, 2);
            }
            layer.features.append(std::move(feature));
        }
        map->layers_.append(std::move(layer));
    }
    return map;
}

qsizetype BaseMap::pointCount(int level) const
{
    qsizetype n = 0;
    for (const Layer &layer : layers_) {
        for (const Feature &feature : layer.features) {
            for (const QPolygonF &ring : feature.rings[level])
                n += ring.size();
            for (const QPolygonF &line : feature.lines[level])
                n += line.size();
        }
    }
    return n;
}

void BaseMap::paint(QPainter &painter, const MapView &view) const
{
    const int level = levelFor(view.zoom);
    const QRectF visible = view.visibleWorld();
    QPolygonF scratch;
    painter.save();
    // Layers paint in stored order. load() asks for countries first, so their land fill goes under
    // the province lines instead of hiding them.
    for (const Layer &layer : layers_) {
        const bool countries = layer.name == QLatin1String(kCountries);
        if (!countries && view.zoom < kProvinceZoom)
            continue;
        QPen pen(countries ? kCountryBorder : kProvinceBorder);
        // A cosmetic pen keeps its width in pixels whatever transform the painter has.
        pen.setCosmetic(true);
        pen.setWidthF(countries ? 1.0 : 0.7);
        painter.setPen(pen);
        painter.setBrush(countries ? QBrush(kLand) : QBrush(Qt::NoBrush));
        // The world's copies east and west of the date line that are in view.
        for (double offset = std::floor(visible.left()); offset < visible.right(); offset += 1) {
            for (const Feature &feature : layer.features) {
                // A view from x = -0.2 to 0.9 runs offsets -1 and 0. A feature spanning 0.85 to
                // 0.95 passes this test in both and is drawn at each edge.
                if (!feature.bounds.translated(offset, 0).intersects(visible))
                    continue;
                drawShapes(painter, feature.rings[level], view, offset, true, scratch);
                drawShapes(painter, feature.lines[level], view, offset, false, scratch);
            }
        }
    }
    painter.restore();
}

BaseMapLoader::BaseMapLoader(QObject *parent)
    : QObject(parent)
    , results_(new CallQueue(this))
{}

BaseMapLoader::~BaseMapLoader()
{
    // A read under way stops at its next feature; waiting for it keeps the threads from
    // outliving the program's objects.
    ++*generation_;
    // The list can also hold threads that ended but whose finished handler is still queued. wait()
    // returns at once for those, and the handler is dropped with this object.
    for (QThread *thread : threads_) {
        thread->wait();
        delete thread;
    }
}

void BaseMapLoader::load(const QString &path)
{
    // Raising the counter cancels the load before: once it is 2, the thread holding 1 sees itself
    // as cancelled.
    const int generation = ++*generation_;
    const std::shared_ptr<std::atomic<int>> current = generation_;
    // The destructor waits for every read, so `this` outlives the thread; a result queued
    // to an object deleted meanwhile is dropped with it.
    CallQueue *results = results_;
    QThread *thread = QThread::create([this, results, path, generation, current] {
        const auto cancelled = [&] {
            return current->load() != generation;
        };
        const GeoPackageRead read = readGeoPackage(
            path,
            {QString::fromLatin1(BaseMap::kCountries), QString::fromLatin1(BaseMap::kProvinces)},
            cancelled);
        // The map stays null both when the read failed and when it worked but found no layer; the
        // second case has no error from the reader, so it gets a text of its own below.
        std::shared_ptr<const BaseMap> map;
        if (read.ok() && !read.layers.isEmpty())
            map = BaseMap::fromGeoPackage(read);
        const QString error = read.ok() && read.layers.isEmpty()
                                  ? QStringLiteral("w pliku nie ma warstw granic")
                                  : read.error;
        if (cancelled())
            return;
        // Through a queue with a lock of its own, which a race detector sees.
        results->post([this, map, error, generation, current] {
            // Checked again on the receiving thread, since another load may have started while
            // this result waited in the queue.
            if (current->load() == generation)
                emit loaded(map, error);
        });
    });
    threads_.append(thread);
    // Connected before start(), so a quick thread cannot finish unnoticed. The handler runs on
    // this object's thread, so threads_ needs no lock as long as load() is called there too.
    connect(thread, &QThread::finished, this, [this, thread] {
        threads_.removeOne(thread);
        thread->deleteLater();
    });
    thread->start();
}
