// The map's cost: a redraw of the whole view over the real base map (Natural Earth's
// borders from qgis-common) at three zoom levels, against the same polygons drawn by a bare
// QPainter loop (every point, nothing skipped); and the memory the tiles take after a pan
// across a country, from a tile server on 127.0.0.1.

#include "map/base_map.h"
#include "map/tile_layer.h"
#include "tile_server.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr int kRuns = 15;
const QSize kScreen(1280, 800);

// The middle of the sorted samples: with 15 runs that is index 7, seven runs below it and seven
// above, so a slow first run or a stray interruption does not move the figure. The vector must not
// be empty.
double medianMs(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    return samples[samples.size() / 2];
}

// One image serves all the runs and is wiped before the clock starts, so neither its allocation
// nor the fill counts towards the drawing time.
template <typename Draw> double timeDraw(Draw draw)
{
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> samples;
    for (int run = 0; run < kRuns; ++run) {
        image.fill(Qt::white);
        QElapsedTimer timer;
        timer.start();
        {
            // The painter's scope closes before the clock is read: ending the painter belongs to
            // the measured time, and the next run's fill finds no painter active on the image.
            QPainter painter(&image);
            draw(painter);
        }
        samples.push_back(timer.nsecsElapsed() / 1e6);
    }
    return medianMs(samples);
}

// Every ring of every layer drawn in view, at full detail, through the painter's transform.
void bareLoop(QPainter &painter, const BaseMap &map, const MapView &view)
{
    const double scale = 1.0 / view.worldPerPixel();
    // Qt applies the last call first: a point is moved so that the view's centre is the origin,
    // then scaled from world units to pixels, then shifted to the middle of the image, (640, 400)
    // for 1280x800.
    painter.setTransform(QTransform::fromTranslate(view.size.width() / 2, view.size.height() / 2)
                             .scale(scale, scale)
                             .translate(-view.center.x(), -view.center.y()));
    QPen pen(QColor(0x8a, 0x85, 0x7a));
    // A cosmetic pen keeps its width in pixels; otherwise the transform's scale would widen the
    // borders along with the map.
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(QColor(0xf2, 0xef, 0xe6));
    for (const BaseMap::Layer &layer : map.layers()) {
        if (layer.name != QLatin1String(BaseMap::kCountries) && view.zoom < BaseMap::kProvinceZoom)
            continue;
        for (const BaseMap::Feature &feature : layer.features) {
            for (const QPolygonF &ring : feature.rings[BaseMap::kLevels - 1])
                painter.drawPolygon(ring);
        }
    }
}

// Current resident memory, not the peak, or -1 when it cannot be read. From "VmRSS:   5120 kB",
// mid(6) drops the label, trimming leaves "5120 kB", and the first word gives 5120.
long residentKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Adds up file lengths, not the disk blocks they occupy; a folder that does not exist counts as 0.
qint64 folderBytes(const QString &folder)
{
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        bytes += it.fileInfo().size();
    }
    return bytes;
}

void redraws(const QString &path)
{
    QElapsedTimer timer;
    timer.start();
    const GeoPackageRead read = readGeoPackage(path, {BaseMap::kCountries, BaseMap::kProvinces});
    if (!read.ok()) {
        std::printf("base map: %s, skipped\n", qPrintable(read.error));
        return;
    }
    const std::shared_ptr<const BaseMap> map = BaseMap::fromGeoPackage(read);
    // The timer is read only here, after fromGeoPackage, so the printed time covers both reading
    // the file and building the map.
    std::printf("base map: %s read and prepared in %.0f ms; points: %lld in all, %lld at the "
                "coarsest detail\n",
                qPrintable(path), timer.nsecsElapsed() / 1e6,
                (long long)map->pointCount(BaseMap::kLevels - 1), (long long)map->pointCount(0));
    std::printf("%-34s %10s %12s %8s\n", "full redraw, 1280x800", "map (ms)", "bare (ms)", "ratio");
    struct Case {
        const char *name;
        GeoPoint centre;
        double zoom;
    };
    const Case cases[] = {{"world (zoom 2)", {20, 0}, 2},
                          {"country: Poland (zoom 6)", {52, 19}, 6},
                          {"region: Mazovia (zoom 9)", {52.2, 21.0}, 9}};
    for (const Case &c : cases) {
        MapView view;
        view.size = kScreen;
        view.zoom = c.zoom;
        view.center = mercator::toWorld(c.centre);
        // Both loops get the same view and the same timing, so a ratio below 1 means the map's own
        // paint is faster than the bare loop.
        const double ours = timeDraw([&](QPainter &p) { map->paint(p, view); });
        const double bare = timeDraw([&](QPainter &p) { bareLoop(p, *map, view); });
        std::printf("%-34s %10.2f %12.2f %8.3f\n", c.name, ours, bare, ours / bare);
    }
}

// Pans at zoom 10 from the Oder to the Bug (about 700 km), a screen's fifth at a time,
// drawing each step and letting its tiles arrive.
void tileMemory()
{
    TileServer server;
    server.setCacheHeaders("Cache-Control: max-age=3600\r\n");
    QTemporaryDir dir;
    TileLoader::Options options;
    options.urlTemplate = server.urlTemplate();
    options.cacheFolder = dir.filePath("tiles");
    // Taken before the layer and the image exist, so the growth reported at the end includes the
    // image's own 1280 x 800 x 4 bytes, about 3.9 MiB, besides the tiles.
    const long before = residentKiB();
    TileLayer layer(options);
    MapView view;
    view.size = kScreen;
    view.zoom = 10;
    view.center = mercator::toWorld({52.2, 14.2});
    const double east = mercator::toWorld({52.2, 24.1}).x();
    QImage image(kScreen, QImage::Format_ARGB32_Premultiplied);
    int steps = 0;
    long highest = before;
    while (view.center.x() < east) {
        {
            QPainter painter(&image);
            layer.paint(painter, view);
        }
        QElapsedTimer wait;
        wait.start();
        const QList<TileKey> wanted = TileLayer::keysInView(view, 10);
        // No event loop runs here, so events must be processed by hand for tiles to arrive. After
        // 5 s the step goes on without those still missing, which keeps one lost tile from hanging
        // the benchmark.
        while (wait.elapsed() < 5000 &&
               !std::all_of(wanted.begin(), wanted.end(),
                            [&](const TileKey &key) { return layer.hasTile(key); }))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A fifth of 1280 is 256 pixels; the negative sign moves the view's centre east, which is
        // what brings the loop to its end.
        view.panBy(QPointF(-kScreen.width() / 5.0, 0));
        highest = std::max(highest, residentKiB());
        ++steps;
    }
    {
        QPainter painter(&image);
        layer.paint(painter, view);
    }
    std::printf("\ntiles, zoom 10, panned %d steps across Poland (1280x800 view)\n", steps);
    std::printf("%-40s %12s %12s\n", "", "figure", "cap");
    std::printf("%-40s %12lld\n", "tiles asked of the server", (long long)server.requests().size());
    std::printf("%-40s %12d\n", "tiles kept in memory", layer.tilesInMemory());
    std::printf("%-40s %12.1f %12.1f\n", "decoded tiles in memory (MiB)",
                layer.memoryBytes() / 1048576.0, TileLayer::kDefaultMemoryBytes / 1048576.0);
    // The temporary folder is deleted when this function returns, so the cache has to be summed
    // before then.
    std::printf("%-40s %12.1f %12.1f\n", "disk cache (MiB)",
                folderBytes(dir.filePath("tiles")) / 1048576.0,
                TileLoader::kDefaultDiskCache / 1048576.0);
    std::printf("%-40s %12.1f\n", "resident memory growth, highest (MiB)",
                (highest - before) / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    // Has to precede the QGuiApplication, which picks its platform plugin while it is constructed;
    // with offscreen no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString path =
        argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString::fromLatin1(BaseMap::kDebianPath);
    // A missing base map skips only the redraws: the tile measurement does not use it, and the
    // exit code stays 0.
    if (QFile::exists(path))
        redraws(path);
    else
        std::printf("base map: %s missing (Debian package qgis-common), redraws skipped\n",
                    qPrintable(path));
    tileMemory();
    return 0;
}
