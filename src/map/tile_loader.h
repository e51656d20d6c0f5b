#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <chrono>

class QNetworkAccessManager;
class QNetworkReply;

// One raster tile of the web's tile scheme: zoom level, column from the date line east, row
// from the north edge down.
struct TileKey {
    int z = 0;
    int x = 0;
    int y = 0;

    bool operator==(const TileKey &) const = default;
};

inline size_t qHash(const TileKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.z, key.x, key.y);
}

// The tile's address from a template with {z}, {x} and {y} ("https://tile.example.org/{z}/
// {x}/{y}.png"). Empty when the template is not an http or https address holding all three.
QString tileUrl(const QString &urlTemplate, const TileKey &key);

// Downloads the tiles asked for, and nothing else, by the tile servers' rules of use: it
// names the program and its version in the User-Agent, keeps what it got in a disk cache of
// bounded size and takes a tile from there while the server's cache headers say it is
// fresh (asking again, conditionally, once they say it is not), never asks for a tile not
// wanted now, runs at most two requests at a time, and gives a tile up quietly when the
// server refuses it or stops sending (that tile is not asked for again until the template
// changes). It decodes the images on its own thread: move it to one.
class TileLoader : public QObject {
    Q_OBJECT

public:
    static constexpr int kMaxConnections = 2;
    static constexpr qint64 kDefaultDiskCache = 200LL * 1024 * 1024;
    static constexpr std::chrono::milliseconds kDefaultStall{20000};

    struct Options {
        QString urlTemplate;
        QString cacheFolder;
        QByteArray userAgent; // "Taviron/1.4.2"
        qint64 diskCacheBytes = kDefaultDiskCache;
        // A request that receives nothing for this long is given up.
        std::chrono::milliseconds stall = kDefaultStall;
    };

    explicit TileLoader(Options options, QObject *parent = nullptr);
    ~TileLoader() override;

    static QByteArray defaultUserAgent();
    // The user's cache folder for tiles: `$XDG_CACHE_HOME/taviron/tiles`.
    static QString defaultCacheFolder();

public slots:
    // The tiles in view now, the most wanted first. Those asked for before and not started
    // yet are forgotten; requests under way finish and land in the cache.
    void want(const QList<TileKey> &keys);
    void setUrlTemplate(const QString &urlTemplate);

signals:
    void loaded(const TileKey &key, const QImage &image);
    void failed(const TileKey &key, const QString &reason);

private:
    void startNext();
    void finished(QNetworkReply *reply, const TileKey &key);
    void ensureNetwork();

    Options options_;
    QNetworkAccessManager *network_ = nullptr;
    QList<TileKey> queue_;
    QSet<TileKey> running_;
    QSet<TileKey> refused_;
};

Q_DECLARE_METATYPE(TileKey)
