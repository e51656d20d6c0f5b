/*
 * Draws raster tiles for a view from a memory cache and has a loader on another thread fetch the
 * rest. Each paint works out the tiles in view, draws those it holds or part of a coarser one, and
 * posts the list of missing tiles when it differs from the last one posted. Arriving images come
 * back through a second queue, enter the cache and raise changed(), which is the cue to paint
 * again. The cache and the list asked for belong to this object's thread; the loader is reached by
 * posted calls.
 */
#include "tile_layer.h"

#include "transport/call_queue.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace {

// How many levels coarser a tile in memory may be to stand in for a missing one.
constexpr int kStandInLevels = 4;

// The % operator keeps the sign of x, so column -1 of 8 first gives -1, then 7.
int wrapped(int x, int n)
{
    return ((x % n) + n) % n;
}

} // namespace

// The loader and its queue get no parent, since an object with a parent cannot be moved to another
// thread; the thread's finished signal deletes them. Cache costs are in KiB: the default 48 MiB is
// 49152, or 192 tiles of 256 by 256 pixels at four bytes each.
TileLayer::TileLayer(TileLoader::Options options, qint64 memoryBytes, QObject *parent)
    : QObject(parent)
    , loader_(new TileLoader(options))
    , toLoader_(new CallQueue)
    , fromLoader_(new CallQueue(this))
    , cache_(std::max<qint64>(1, memoryBytes / 1024))
    , on_(!options.urlTemplate.trimmed().isEmpty())
{
    loader_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, loader_, &QObject::deleteLater);
    toLoader_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, toLoader_, &QObject::deleteLater);
    CallQueue *back = fromLoader_;
    // Connected directly, this runs on the loader's thread, so it must do no more than post;
    // members are touched inside the posted call.
    connect(
        loader_, &TileLoader::loaded, loader_,
        [this, back](const TileKey &key, const QImage &image) {
            back->post([this, key, image] { stored(key, image); });
        },
        Qt::DirectConnection);
    connect(
        loader_, &TileLoader::failed, loader_,
        [this, back](const TileKey &, const QString &reason) {
            back->post([this, reason] {
                lastFailure_ = reason;
                emit tileFailed(reason);
            });
        },
        Qt::DirectConnection);
    thread_.start();
}

TileLayer::~TileLayer()
{
    // The wait must come before members and children are destroyed, as the loader's callbacks hold
    // `this` and the returning queue.
    thread_.quit();
    thread_.wait();
}

void TileLayer::setUrlTemplate(const QString &urlTemplate)
{
    on_ = !urlTemplate.trimmed().isEmpty();
    cache_.clear();
    // With the old list kept, a paint missing the same tiles would find nothing new and never ask
    // for them under the new template.
    asked_.clear();
    lastFailure_.clear();
    toLoader_->post([loader = loader_, urlTemplate] { loader->setUrlTemplate(urlTemplate); });
}

int TileLayer::tileZoom(double zoom)
{
    return std::clamp(int(std::lround(zoom)), 0, kMaxTileZoom);
}

QList<TileKey> TileLayer::keysInView(const MapView &view, int z)
{
    const int n = 1 << z;
    const QRectF visible = view.visibleWorld();
    // Columns are not yet wrapped here. With n = 8, a view from 0.9 to 1.2 gives left 7 and right
    // 9, whose keys are columns 7, 0 and 1. Rows have no neighbour past the poles and are cut off
    // instead.
    const int left = int(std::floor(visible.left() * n));
    // The right and bottom edges belong to the next tile: a view ending on a tile's edge
    // does not ask for the tile beyond it.
    const int right = int(std::ceil(visible.right() * n)) - 1;
    const int top = std::max(0, int(std::floor(visible.top() * n)));
    const int bottom = std::min(n - 1, int(std::ceil(visible.bottom() * n)) - 1);
    QList<std::pair<double, TileKey>> keys;
    const QPointF centre = view.center * n;
    // The second condition stops after one turn round the world, so a view wider than the world
    // lists no tile twice.
    for (int x = left; x <= right && x - left < n; ++x) {
        for (int y = top; y <= bottom; ++y) {
            const double dx = x + 0.5 - centre.x();
            const double dy = y + 0.5 - centre.y();
            keys.append({dx * dx + dy * dy, TileKey{z, wrapped(x, n), y}});
        }
    }
    std::stable_sort(keys.begin(), keys.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<TileKey> result;
    for (const auto &key : keys)
        result.append(key.second);
    return result;
}

const QImage *TileLayer::standIn(const TileKey &key, QRectF &source) const
{
    for (int up = 1; up <= kStandInLevels && key.z - up >= 0; ++up) {
        const TileKey parent{key.z - up, key.x >> up, key.y >> up};
        if (const QImage *image = cache_.object(parent)) {
            // One level up, column 5 has parent 2 and is its part 5 % 2 = 1, the right half: in a
            // 256 pixel image the source starts at 128.
            const int parts = 1 << up;
            const double size = double(image->width()) / parts;
            source = QRectF((key.x % parts) * size, (key.y % parts) * size, size, size);
            return image;
        }
    }
    return nullptr;
}

void TileLayer::paint(QPainter &painter, const MapView &view)
{
    if (!on_)
        return;
    const int z = tileZoom(view.zoom);
    const int n = 1 << z;
    // 256 at a whole zoom level; at zoom 7.5, drawn from level 8, about 181.
    const double tilePixels = 1.0 / n / view.worldPerPixel();
    const QRectF visible = view.visibleWorld();
    const int left = int(std::floor(visible.left() * n));
    QList<TileKey> missing;
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, std::abs(view.zoom - z) > 1e-6);
    for (const TileKey &key : keysInView(view, z)) {
        // The copy of the tile in view: the column east or west of the date line.
        int column = key.x;
        while (column < left)
            column += n;
        const QPointF corner = view.toScreen(QPointF(double(column) / n, double(key.y) / n));
        const QRectF target(corner, QSizeF(tilePixels, tilePixels));
        if (const QImage *image = cache_.object(key)) {
            painter.drawImage(target, *image);
            continue;
        }
        missing.append(key);
        QRectF source;
        if (const QImage *image = standIn(key, source))
            painter.drawImage(target, *image, source);
    }
    painter.restore();
    paintAttribution(painter, QRectF(QPointF(0, 0), view.size));
    // Repainting an unchanged view posts nothing. An empty list is posted too when it is a change,
    // and clears the loader's queue.
    if (missing != asked_) {
        asked_ = missing;
        toLoader_->post([loader = loader_, missing] { loader->want(missing); });
    }
}

void TileLayer::paintAttribution(QPainter &painter, const QRectF &area)
{
    painter.save();
    QFont font = painter.font();
    // A font sized in pixels reports -1 points; the lower bound covers that as well.
    font.setPointSizeF(std::max(7.0, font.pointSizeF() * 0.85));
    painter.setFont(font);
    const QString text = QString::fromUtf8(kAttribution);
    const QFontMetricsF metrics(font);
    const QSizeF box(metrics.horizontalAdvance(text) + 8, metrics.height() + 2);
    const QRectF rect(area.right() - box.width(), area.bottom() - box.height(), box.width(),
                      box.height());
    painter.fillRect(rect, QColor(255, 255, 255, 210));
    painter.setPen(QColor(0x33, 0x33, 0x33));
    painter.drawText(rect, Qt::AlignCenter, text);
    painter.restore();
}

qint64 TileLayer::memoryBytes() const
{
    qint64 bytes = 0;
    for (const TileKey &key : cache_.keys())
        bytes += cache_.object(key)->sizeInBytes();
    return bytes;
}

void TileLayer::stored(const TileKey &key, const QImage &image)
{
    if (!on_)
        return;
    auto *kept = new QImage(image);
    // The cache owns the image from here and may delete it at once if it exceeds the whole limit,
    // so `kept` must not be used afterwards.
    cache_.insert(key, kept, std::max<qsizetype>(1, kept->sizeInBytes() / 1024));
    // Keeps the list equal to what the next paint finds missing, so an arrival alone does not
    // cause another request.
    asked_.removeOne(key);
    emit changed();
}
