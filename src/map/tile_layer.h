#pragma once

#include "map_view.h"
#include "tile_loader.h"

#include <QCache>
#include <QImage>
#include <QList>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QThread>

class CallQueue;
class QPainter;

// Raster tiles under the map: draws those in memory for the view, asks a TileLoader on a
// thread of its own for the ones missing (the view's own tiles only), and keeps a bounded
// number of decoded tiles. While a tile is missing a coarser one in memory stands in, and
// where there is none the vector map below shows through. The attribution of the map data
// is drawn whenever tiles are.
class TileLayer : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxTileZoom = 19;
    static constexpr qint64 kDefaultMemoryBytes = 48LL * 1024 * 1024;
    static constexpr char kAttribution[] = "© OpenStreetMap contributors";

    explicit TileLayer(TileLoader::Options options, qint64 memoryBytes = kDefaultMemoryBytes,
                       QObject *parent = nullptr);
    ~TileLayer() override;

    void setUrlTemplate(const QString &urlTemplate);
    bool isOn() const { return on_; }

    // Draws the tiles in view and the attribution; asks for the missing tiles.
    void paint(QPainter &painter, const MapView &view);

    // The tile zoom level for a view's zoom, and the tiles covering the view at it, those
    // nearest the centre first.
    static int tileZoom(double zoom);
    static QList<TileKey> keysInView(const MapView &view, int z);
    // The attribution in the bottom right corner of `area`, on a light box.
    static void paintAttribution(QPainter &painter, const QRectF &area);

    qint64 memoryBytes() const;
    int tilesInMemory() const { return int(cache_.count()); }
    bool hasTile(const TileKey &key) const { return cache_.contains(key); }
    const QString &lastFailure() const { return lastFailure_; }

signals:
    // A tile arrived: the map should be drawn again.
    void changed();
    // A tile could not be had; `reason` is short, for a status line.
    void tileFailed(const QString &reason);

private:
    void stored(const TileKey &key, const QImage &image);
    const QImage *standIn(const TileKey &key, QRectF &source) const;

    QThread thread_;
    TileLoader *loader_;
    // Calls to the loader's thread and results back, each through a queue with a lock of
    // its own, which a race detector sees (it cannot see into Qt's event queue).
    CallQueue *toLoader_;
    CallQueue *fromLoader_;
    QCache<TileKey, QImage> cache_;
    QList<TileKey> asked_;
    QString lastFailure_;
    bool on_ = false;
};
